// Reading LightWave's big-endian IFF data: the input stream over a file or
// a memory block, the byte counter with its error state, and the field
// readers from the stream and from memory.
//
// Every reader first looks at the counter: once it holds the error value
// nothing is read until somebody sets it again, so a chunk reader can read a
// whole group of fields and check once at the end.  The memory readers are
// bounded by their cursor's end as the stream readers are by the stream's
// limit, so neither can run past its data.
#include "lwlocal.h"

namespace {
int32_t ReadCount;
}

void LwSetReadCount(int32_t n) { ReadCount = n; }
int32_t LwGetReadCount() { return ReadCount; }
bool LwReadFailed() { return ReadCount == LW_READ_ERROR; }
void LwFailRead() { ReadCount = LW_READ_ERROR; }

void LwAddRead(int64_t n)
{
    if (ReadCount == LW_READ_ERROR)
        return;
    int64_t sum = (int64_t)ReadCount + n;
    ReadCount = (sum > INT32_MAX || sum < INT32_MIN + 1) ? LW_READ_ERROR : (int32_t)sum;
}

// ---- stream ----------------------------------------------------------------
bool LwStream::OpenFile(const char* path)
{
    std::memset(this, 0, sizeof *this);
    File = std::fopen(path, "rb");
    if (!File)
        return false;
    // Positions are 32-bit in this format's world; a longer file is refused.
    if (std::fseek(File, 0, SEEK_END) != 0) {
        Close();
        return false;
    }
    long size = std::ftell(File);
    if (size < 0 || size > INT32_MAX || std::fseek(File, 0, SEEK_SET) != 0) {
        Close();
        return false;
    }
    Size = Limit = size;
    return true;
}

void LwStream::OpenMemory(const void* bytes, size_t size)
{
    std::memset(this, 0, sizeof *this);
    Data = (const uint8_t*)bytes;
    Size = Limit = size > (size_t)INT32_MAX ? INT32_MAX : (int64_t)size;
}

void LwStream::Close()
{
    if (File)
        std::fclose(File);
    File = nullptr;
    Data = nullptr;
    DropWindow();
}

void LwStream::DropWindow()
{
    delete[] Window;
    Window = nullptr;
    WindowCapacity = WindowStart = WindowEnd = 0;
}

namespace {
// Moves the file to the stream's position when a read needs it there.
bool PlaceFile(LwStream* s)
{
    if (s->FilePos == s->Pos)
        return true;
    if (std::fseek(s->File, (long)s->Pos, SEEK_SET) != 0) {
        s->Error = true;
        return false;
    }
    s->FilePos = s->Pos;
    return true;
}
} // namespace

size_t LwStream::Read(void* destination, size_t n)
{
    int64_t left = Limit - Pos;
    if (left <= 0)
        return 0;
    if ((uint64_t)n > (uint64_t)left)
        n = (size_t)left;
    if (const uint8_t* p = InMemory((int64_t)n)) {
        std::memcpy(destination, p, n);
        Pos += (int64_t)n;
        return n;
    }
    if (!PlaceFile(this))
        return 0;
    size_t got = std::fread(destination, 1, n, File);
    if (got < n)
        Error = true;
    Pos += (int64_t)got;
    FilePos = Pos;
    return got;
}

bool LwStream::Seek(int64_t position)
{
    if (position < 0 || position > Limit)
        return false;
    Pos = position;
    return true;
}

void LwStream::Buffer(int64_t end)
{
    if (!File || end > Limit)
        return;
    int64_t n = end - Pos;
    if (n <= 0 || InMemory(n))
        return;
    if (n > WindowCapacity) {
        delete[] Window;
        WindowStart = WindowEnd = 0;
        Window = LwAllocArray<uint8_t>(n);
        WindowCapacity = Window ? n : 0;
        if (!Window)
            return;  // the readers go to the file field by field
    }
    if (!PlaceFile(this))
        return;
    size_t got = std::fread(Window, 1, (size_t)n, File);
    WindowStart = Pos;
    WindowEnd = Pos + (int64_t)got;
    FilePos = WindowEnd;
}

bool LwSkipTo(LwStream* s, int64_t position)
{
    if (LwReadFailed())
        return false;
    if (position == s->Tell())
        return true;
    if (!s->Seek(position)) {
        LwFailRead();
        return false;
    }
    return true;
}

// ---- stream readers --------------------------------------------------------
namespace {
bool ReadExact(LwStream* s, void* out, size_t n)
{
    if (LwReadFailed())
        return false;
    if (s->Read(out, n) != n) {
        LwFailRead();
        return false;
    }
    LwAddRead((int64_t)n);
    return true;
}
} // namespace

uint32_t LwReadU1(LwStream* s)
{
    uint8_t b[1];
    return ReadExact(s, b, 1) ? b[0] : 0;
}

uint32_t LwReadU2(LwStream* s)
{
    uint8_t b[2];
    return ReadExact(s, b, 2) ? (uint32_t)(b[0] << 8 | b[1]) : 0;
}

uint32_t LwReadU4(LwStream* s)
{
    uint8_t b[4];
    if (!ReadExact(s, b, 4))
        return 0;
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

uint32_t LwReadVX(LwStream* s)
{
    uint8_t b[4];
    if (!ReadExact(s, b, 2))
        return 0;
    if (b[0] != 0xFF) {
        if (s->Error) {
            LwFailRead();
            return 0;
        }
        return (uint32_t)(b[0] << 8 | b[1]);
    }
    if (!ReadExact(s, b + 2, 2) || s->Error) {
        LwFailRead();
        return 0;
    }
    return (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

float LwReadF4(LwStream* s)
{
    uint32_t u = LwReadU4(s);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

char* LwReadS0(LwStream* s)
{
    if (LwReadFailed())
        return nullptr;
    int64_t start = s->Tell();
    int64_t length = 0;  // with the NUL
    for (;;) {
        uint8_t b;
        if (s->Read(&b, 1) != 1) {
            LwFailRead();
            return nullptr;
        }
        ++length;
        if (b == 0)
            break;
    }
    if (length == 1) {
        if (!s->Seek(start + 2)) {
            LwFailRead();
            return nullptr;
        }
        LwAddRead(2);
        return nullptr;
    }
    int64_t padded = (length + 1) & ~(int64_t)1;
    char* text = LwAllocArray<char>(padded);
    if (!text || !s->Seek(start) || s->Read(text, (size_t)padded) != (size_t)padded) {
        delete[] text;
        LwFailRead();
        return nullptr;
    }
    LwAddRead(padded);
    return text;
}

void LwReadS0Into(LwStream* s, char** field)
{
    delete[] *field;
    *field = LwReadS0(s);
}

uint8_t* LwReadBytes(LwStream* s, int64_t n)
{
    if (LwReadFailed())
        return nullptr;
    // A block larger than what is left fails before anything is allocated.
    if (n < 0 || n > s->Left()) {
        LwFailRead();
        return nullptr;
    }
    uint8_t* block = LwAllocArray<uint8_t>(n);
    if (!block || s->Read(block, (size_t)n) != (size_t)n) {
        delete[] block;
        LwFailRead();
        return nullptr;
    }
    LwAddRead(n);
    return block;
}

const uint8_t* LwReadView(LwStream* s, int64_t n)
{
    static const uint8_t empty[1] = {0};
    if (LwReadFailed())
        return nullptr;
    if (n < 0 || n > s->Left()) {
        LwFailRead();
        return nullptr;
    }
    const uint8_t* p = n == 0 ? empty : s->InMemory(n);
    if (!p) {
        s->Buffer(s->Tell() + n);
        p = s->InMemory(n);
    }
    if (!p) {
        LwFailRead();
        return nullptr;
    }
    s->Seek(s->Tell() + n);
    LwAddRead(n);
    return p;
}

void LwReadEParam(LwStream* s, LwEParam* p)
{
    p->Value = LwReadF4(s);
    p->Envelope = (int32_t)LwReadVX(s);
}

void LwReadVParam(LwStream* s, LwVParam* p)
{
    for (float& v : p->Value)
        v = LwReadF4(s);
    p->Envelope = (int32_t)LwReadVX(s);
}

// ---- buffer readers --------------------------------------------------------
namespace {
const uint8_t* Take(LwCursor* c, size_t n)
{
    if (LwReadFailed())
        return nullptr;
    if ((size_t)(c->End - c->P) < n || c->P > c->End) {
        LwFailRead();
        return nullptr;
    }
    const uint8_t* p = c->P;
    c->P += n;
    LwAddRead((int64_t)n);
    return p;
}
} // namespace

uint32_t LwTakeU2(LwCursor* c)
{
    const uint8_t* p = Take(c, 2);
    return p ? (uint32_t)(p[0] << 8 | p[1]) : 0;
}

int32_t LwTakeI2(LwCursor* c) { return (int16_t)(uint16_t)LwTakeU2(c); }

uint32_t LwTakeU4(LwCursor* c)
{
    const uint8_t* p = Take(c, 4);
    return p ? ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]) : 0;
}

uint32_t LwTakeVX(LwCursor* c)
{
    if (LwReadFailed() || c->P >= c->End) {
        LwFailRead();
        return 0;
    }
    if (*c->P != 0xFF)
        return LwTakeU2(c);
    return LwTakeU4(c) & 0xFFFFFF;
}

float LwTakeF4(LwCursor* c)
{
    uint32_t u = LwTakeU4(c);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

namespace {
// The padded length of the string at the cursor, or -1 when its terminator
// (or its pad byte) is missing.
int64_t PaddedLength(const LwCursor* c)
{
    if (c->P >= c->End)
        return -1;
    const void* nul = std::memchr(c->P, 0, (size_t)(c->End - c->P));
    if (!nul)
        return -1;
    int64_t n = (const uint8_t*)nul - c->P;
    int64_t padded = n == 0 ? 2 : ((n + 2) & ~(int64_t)1);
    // The pad byte of an odd-sized string may be the block's last byte
    // missing: that is a cut block.
    return padded <= c->End - c->P ? padded : -1;
}
} // namespace

bool LwSkipS0(LwCursor* c)
{
    if (LwReadFailed())
        return false;
    int64_t padded = PaddedLength(c);
    if (padded < 0) {
        LwFailRead();
        return false;
    }
    return Take(c, (size_t)padded) != nullptr;
}

char* LwTakeS0(LwCursor* c)
{
    if (LwReadFailed())
        return nullptr;
    int64_t padded = PaddedLength(c);
    if (padded < 0) {
        LwFailRead();
        return nullptr;
    }
    if (c->P[0] == 0) {
        Take(c, 2);
        return nullptr;
    }
    char* text = LwAllocArray<char>(padded);
    if (!text) {
        LwFailRead();
        return nullptr;
    }
    std::memcpy(text, c->P, (size_t)padded);
    Take(c, (size_t)padded);
    return text;
}

void LwReverseBytes(void* block, int32_t elementSize, int32_t count)
{
    uint8_t* p = (uint8_t*)block;
    for (int32_t i = 0; i < count; ++i, p += elementSize) {
        for (int32_t a = 0, b = elementSize - 1; a < b; ++a, --b) {
            uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
    }
}

char* LwStrDup(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    char* copy = LwAllocArray<char>((int64_t)n + 1);
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

int LwCompareOrdinals(const char* a, const char* b)
{
    const uint8_t* x = (const uint8_t*)(a ? a : "");
    const uint8_t* y = (const uint8_t*)(b ? b : "");
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return (int)*x - (int)*y;
}
