// The archive directory: a tree of node records read depth-first from the
// (de-scrambled) bytes after the magic, and the lookup of a path in it.
//
// Nothing in a directory is trusted.  A record is refused when it does not
// fit in the bytes the source has left, when its name is longer than the
// 259 characters of a name field or holds a zero byte, when a folder claims
// more children than the bytes left could hold (every record takes at least
// RECORD_MIN bytes), or when folders nest deeper than MAX_DEPTH.  Once the
// tree is read, MembersFit checks every file member against the data area,
// with offset plus size summed in 64 bits so that no sum can wrap.
//
// The scrambling of the format is undone here too.  K1 is odd, so the key
// of position p repeats every 256 positions: the XOR runs over a window of
// a precomputed run of keys, as wide as the processor allows (AVX-512 or
// AVX2 when it has them, else SSE2, else eight-byte words), and a window of
// KEY_RUN bytes (a whole number of periods) ends where it began in the
// period.  Unscrambling is an extra pass over bytes that are still in the
// cache, so its width decides what a scrambled read costs over a plain one.
#include "dfile.h"

#include <atomic>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define HS_XOR_WIDE 1
#endif

namespace {

enum : uint32_t { KEY_RUN = 4096 };

struct KeyRun {
    uint8_t Bytes[KEY_RUN + 256];  // key(i) for the window and one more period
    KeyRun()
    {
        for (uint32_t i = 0; i < sizeof Bytes; ++i)
            Bytes[i] = ArchiveKey(i);
    }
};

const uint8_t* KeyWindow(uint64_t position)
{
    static const KeyRun keys;
    return keys.Bytes + (position & 255);
}

// Each of these XORs the first bytes of a window of n (at most KEY_RUN):
// out[i] = in[i] ^ key[i], `out` may be `in`; it returns how many it did,
// a multiple of its step, and leaves the rest to the narrower ones.
typedef uint32_t (*XorStep)(uint8_t* out, const uint8_t* in, const uint8_t* key, uint32_t n);

uint32_t XorWords(uint8_t* out, const uint8_t* in, const uint8_t* key, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, in + i, 8);
        std::memcpy(&b, key + i, 8);
        a ^= b;
        std::memcpy(out + i, &a, 8);
    }
    return i;
}

#if defined(__SSE2__)
uint32_t XorSse2(uint8_t* out, const uint8_t* in, const uint8_t* key, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (uint32_t k = i; k < i + 64; k += 16) {
            __m128i a = _mm_loadu_si128((const __m128i*)(in + k));
            __m128i b = _mm_loadu_si128((const __m128i*)(key + k));
            _mm_storeu_si128((__m128i*)(out + k), _mm_xor_si128(a, b));
        }
    return i;
}
#endif

#if HS_XOR_WIDE
__attribute__((target("avx2"))) uint32_t XorAvx2(uint8_t* out, const uint8_t* in, const uint8_t* key, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 128 <= n; i += 128)
        for (uint32_t k = i; k < i + 128; k += 32) {
            __m256i a = _mm256_loadu_si256((const __m256i*)(in + k));
            __m256i b = _mm256_loadu_si256((const __m256i*)(key + k));
            _mm256_storeu_si256((__m256i*)(out + k), _mm256_xor_si256(a, b));
        }
    return i;
}

__attribute__((target("avx512f"))) uint32_t XorAvx512(uint8_t* out, const uint8_t* in, const uint8_t* key, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 256 <= n; i += 256)
        for (uint32_t k = i; k < i + 256; k += 64) {
            __m512i a = _mm512_loadu_si512((const void*)(in + k));
            __m512i b = _mm512_loadu_si512((const void*)(key + k));
            _mm512_storeu_si512((void*)(out + k), _mm512_xor_si512(a, b));
        }
    return i;
}
#endif

// The units from the widest down; Unit picks the first the processor has.
struct XorUnit {
    XorStep Step;
    bool (*Present)();
};
bool Always() { return true; }
#if HS_XOR_WIDE
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
bool HasAvx512() { return __builtin_cpu_supports("avx512f"); }
#endif
const XorUnit Units[] = {
#if HS_XOR_WIDE
    {XorAvx512, HasAvx512},
    {XorAvx2, HasAvx2},
#endif
#if defined(__SSE2__)
    {XorSse2, Always},
#endif
    {XorWords, Always},
};
const int UNIT_COUNT = (int)(sizeof Units / sizeof Units[0]);

int Widest()
{
    static const int widest = [] {
        int i = 0;
        while (!Units[i].Present())
            ++i;
        return i;
    }();
    return widest;
}
std::atomic<int> Chosen{-1};  // index into Units; -1 until the first call

inline void XorWindow(uint8_t* out, const uint8_t* in, const uint8_t* key, uint32_t n)
{
    int first = Chosen.load(std::memory_order_relaxed);
    if (first < 0) {
        first = Widest();
        Chosen.store(first, std::memory_order_relaxed);
    }
    uint32_t i = 0;
    for (int u = first; u < UNIT_COUNT && n - i >= 8; ++u)
        i += Units[u].Step(out + i, in + i, key + i, n - i);
    for (; i < n; ++i)
        out[i] = in[i] ^ key[i];
}

} // namespace

int ArchiveXorUnits(int limit)
{
    int widest = Widest();
    int units = UNIT_COUNT - widest;
    if (limit > 0 && limit < units)
        units = limit;
    Chosen.store(UNIT_COUNT - units, std::memory_order_relaxed);
    return UNIT_COUNT - widest;
}

void ArchiveXorCopy(uint8_t* out, const uint8_t* in, uint32_t n, uint64_t position)
{
    const uint8_t* key = KeyWindow(position);
    while (n) {
        uint32_t m = n < KEY_RUN ? n : KEY_RUN;
        XorWindow(out, in, key, m);
        out += m;
        in += m;
        n -= m;
    }
}

void ArchiveXor(uint8_t* bytes, uint32_t n, uint64_t position)
{
    ArchiveXorCopy(bytes, bytes, n, position);
}

DArchiveNode::~DArchiveNode()
{
    FreeTree();
}

void DArchiveNode::FreeTree()
{
    delete[] Children;
    Children = nullptr;
    ChildCount = 0;
    delete[] Name;
    Name = nullptr;
    IsDir = 0;
    Offset = Size = 0;
    Scrambled = 0;
}

bool DArchiveNode::Read(DArchiveSource& source, int depth)
{
    if (depth > MAX_DEPTH)
        return false;
    uint8_t head[3];
    if (source.Remaining() < RECORD_MIN || source.ReadBytes(head, 3) != 3)
        return false;
    IsDir = head[0];
    uint32_t length = head[1] | ((uint32_t)head[2] << 8);
    uint32_t tail = 9 + (IsDir ? 4 : 0);  // offset, size, flag [, child count]
    if (length > MAX_NAME || source.Remaining() < (uint64_t)length + tail)
        return false;
    Name = new char[length + 1];
    if (!Name || source.ReadBytes(Name, length) != length)
        return false;
    Name[length] = 0;
    if (std::memchr(Name, 0, length))
        return false;
    uint8_t fields[13];
    if (source.ReadBytes(fields, tail) != tail)
        return false;
    Offset = ArchiveU32(fields);
    Size = ArchiveU32(fields + 4);
    Scrambled = fields[8];
    if (!IsDir)
        return true;
    uint32_t count = ArchiveU32(fields + 9);
    if (count == 0)
        return true;
    if (count > (uint32_t)INT32_MAX || count > source.Remaining() / RECORD_MIN)
        return false;
    Children = new DArchiveNode[count];
    if (!Children)
        return false;
    ChildCount = (int)count;
    for (uint32_t i = 0; i < count; ++i) {
        Children[i].Parent = this;
        if (!Children[i].Read(source, depth + 1))
            return false;
    }
    return true;
}

bool DArchiveNode::MembersFit(uint64_t dataSize) const
{
    if (!IsDir)
        return (uint64_t)Offset + Size <= dataSize;
    for (int i = 0; i < ChildCount; ++i)
        if (!Children[i].MembersFit(dataSize))
            return false;
    return true;
}

DArchiveNode* DArchiveNode::Find(const char* path)
{
    if (!path || std::strlen(path) > MAX_NAME)
        return nullptr;
    DArchiveNode* node = this;
    for (const char* p = path; *p;) {
        const char* end = p;
        while (*end && *end != '\\' && *end != '/')
            ++end;
        size_t n = (size_t)(end - p);
        if (n) {
            if (!node->IsDir)
                return nullptr;
            if (n == 2 && p[0] == '.' && p[1] == '.') {
                node = node->Parent;
                if (!node)
                    return nullptr;
            } else if (!(n == 1 && p[0] == '.')) {
                DArchiveNode* found = nullptr;
                for (int i = 0; i < node->ChildCount && !found; ++i) {
                    const char* name = node->Children[i].Name;
                    if (name && DStrNICmp(name, p, n) == 0 && name[n] == 0)
                        found = &node->Children[i];
                }
                if (!found)
                    return nullptr;
                node = found;
            }
        }
        p = *end ? end + 1 : end;
    }
    return node;
}
