// DStream: a buffered byte stream over a disk file or over an open DFile,
// with the archive format's scrambling and, optionally, a block stream of
// LZRW3-A blocks ("BBBB", raw size, packed size, packed bytes).
//
// Reading copies whole runs out of the 10240-byte buffer, XORing them with
// the position-dependent key on the way (ArchiveXorCopy); reads of a
// buffer's size or more bypass the buffer and are XORed in place
// (ArchiveXor, darchive.cpp).  The key of byte p is ArchiveKey(p), so a
// seek only has to recompute it.  `Plain` passes bytes unchanged (archive
// members stored without scrambling).  A compressed stream is decompressed
// whole at open; its packed bytes carry one key that runs across all blocks.
//
// Every size in the block stream is checked before it is trusted: a header
// cut short, a wrong id, a packed size beyond the file, a raw size larger
// than LZRW3-A could ever expand the packed bytes to, a total that does not
// fit in 32 bits, or a block that does not decompress to its raw size fails
// the open.
#include "dfile.h"
#include "lzrw3a.h"

#include <cstdlib>
#include <cstring>

namespace {

enum : uint32_t {
    BLOCK_HEADER = 12,
    WRITE_GROWTH = 0x80000,
    // 16 copy items of 18 bytes each from 34 packed bytes: no block expands
    // by more than this factor.
    MAX_EXPANSION = 9,
};

const uint8_t BlockId[4] = {'B', 'B', 'B', 'B'};

void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

} // namespace

DStream::~DStream()
{
    Close();
}

uint32_t DStream::RawRead(void* destination, uint32_t n)
{
    if (Handle)
        return OsRead(Handle, destination, n);
    if (File)
        return File->Read(destination, n);
    return 0;
}

bool DStream::Open(const char* name, const char* magic, bool throughFileSystem, bool scrambled,
                   bool compressed, uint32_t blockLimit)
{
    Close();
    if (!name || !DStrCopy(Name, sizeof Name, name))
        return false;
    if (throughFileSystem && FileSystem) {
        File = FileSystem->Open(name);
        if (!File)
            return false;
    } else {
        Handle = OsOpenRead(name);
        if (!Handle)
            return false;
    }
    IsOpen = true;
    WriteMode = false;
    Compressed = compressed;
    Scrambled = scrambled;
    Plain = false;
    Position = 0;
    EndLimit = 0;
    Key = ArchiveKey(0);
    if (compressed) {
        if (!ReadBlocks(blockLimit)) {
            Close();
            return false;
        }
    } else {
        uint64_t size = Handle ? OsFileSize(Handle) : File->Size;
        Buffer = new uint8_t[STREAM_BUFFER];
        if (size > UINT32_MAX || !Buffer) {
            Close();
            return false;
        }
        TotalSize = (uint32_t)size;
        Capacity = STREAM_BUFFER;
    }
    if (scrambled && magic) {
        // Read past the buffer: an archive member open seeks away at once,
        // so filling the buffer here would only be thrown away.
        size_t n = std::strlen(magic);
        uint8_t got[64];
        uint32_t have = 0;
        if (n < sizeof got && n <= TotalSize) {
            if (compressed) {
                have = Read(got, (uint32_t)n);
            } else {
                have = RawRead(got, (uint32_t)n);
                ArchiveXor(got, have, 0);
                Position = have;
                Key = ArchiveKey(Position);
            }
        }
        if (n >= sizeof got || have != n || std::memcmp(got, magic, n) != 0) {
            Close();
            return false;
        }
    }
    return true;
}

bool DStream::ReadBlocks(uint32_t blockLimit)
{
    uint64_t fileSize = Handle ? OsFileSize(Handle) : File->Size;
    uint64_t consumed = 0, packedSoFar = 0, total = 0, capacity = 0;
    uint8_t* out = nullptr;
    uint8_t* packed = nullptr;
    uint32_t packedCapacity = 0;
    void* work = std::malloc(LZRW3A_WORK_SIZE);
    bool ok = work != nullptr;
    for (uint32_t blocks = 0; ok && (!blockLimit || blocks < blockLimit); ++blocks) {
        uint8_t header[BLOCK_HEADER];
        uint32_t got = RawRead(header, BLOCK_HEADER);
        if (got == 0)
            break;
        consumed += got;
        uint32_t raw = ArchiveU32(header + 4), size = ArchiveU32(header + 8);
        if (got != BLOCK_HEADER || std::memcmp(header, BlockId, 4) != 0 || (uint64_t)size + consumed > fileSize
            || (uint64_t)raw > (uint64_t)size * MAX_EXPANSION || total + raw > UINT32_MAX) {
            ok = false;
            break;
        }
        if (size > packedCapacity) {
            std::free(packed);
            packed = (uint8_t*)std::malloc(size);
            packedCapacity = packed ? size : 0;
            if (!packed) {
                ok = false;
                break;
            }
        }
        if (RawRead(packed, size) != size) {
            ok = false;
            break;
        }
        consumed += size;
        if (Scrambled)
            ArchiveXor(packed, size, packedSoFar);
        packedSoFar += size;
        if (total + raw > capacity) {
            uint64_t grown = capacity * 2 > total + raw ? capacity * 2 : total + raw;
            if (grown > UINT32_MAX)
                grown = UINT32_MAX;
            uint8_t* bigger = (uint8_t*)std::realloc(out, grown ? grown : 1);
            if (!bigger) {
                ok = false;
                break;
            }
            out = bigger;
            capacity = grown;
        }
        uint32_t length = 0;
        if (!Lzrw3aDecompress(work, packed, size, out + total, raw, &length) || length != raw) {
            ok = false;
            break;
        }
        total += raw;
    }
    std::free(work);
    std::free(packed);
    if (!ok) {
        std::free(out);
        return false;
    }
    // The stream's buffer is released with delete[]: move the bytes over.
    Buffer = new uint8_t[total ? total : 1];
    if (!Buffer) {
        std::free(out);
        return false;
    }
    if (total)
        std::memcpy(Buffer, out, total);
    std::free(out);
    TotalSize = (uint32_t)total;
    Capacity = (uint32_t)total;
    BufFill = (uint32_t)total;
    BufPos = 0;
    return true;
}

bool DStream::OpenWrite(const char* name, bool scrambled, bool compressed)
{
    Close();
    if (!name || !DStrCopy(Name, sizeof Name, name))
        return false;
    Handle = OsCreateWrite(name);
    if (!Handle)
        return false;
    Capacity = compressed ? (uint32_t)WRITE_GROWTH : (uint32_t)STREAM_BUFFER;
    Buffer = new uint8_t[Capacity];
    if (!Buffer) {
        Close();
        return false;
    }
    IsOpen = true;
    WriteMode = true;
    Compressed = compressed;
    Scrambled = scrambled;
    Key = ArchiveKey(0);
    return true;
}

bool DStream::Refill()
{
    if (Compressed)
        return false;
    BufPos = 0;
    BufFill = RawRead(Buffer, Capacity);
    return BufFill != 0;
}

bool DStream::ReadByte(uint8_t* out)
{
    if (!IsOpen || WriteMode || Position >= TotalSize || (EndLimit && Position >= EndLimit))
        return false;
    if (BufPos == BufFill && !Refill())
        return false;
    uint8_t b = Buffer[BufPos++];
    if (Scrambled && !Compressed && !Plain)
        b ^= Key;
    Key = (uint8_t)(Key + ARCHIVE_K1);
    ++Position;
    *out = b;
    return true;
}

uint32_t DStream::Read(void* destination, uint32_t n)
{
    if (!IsOpen || WriteMode)
        return 0;
    uint32_t end = TotalSize;
    if (EndLimit && EndLimit < end)
        end = EndLimit;
    if (Position >= end)
        return 0;
    if (n > end - Position)
        n = end - Position;
    uint8_t* d = (uint8_t*)destination;
    bool descramble = Scrambled && !Compressed && !Plain;
    uint32_t done = 0;
    while (done < n) {
        uint32_t m;
        if (BufPos < BufFill) {
            m = BufFill - BufPos;
            if (m > n - done)
                m = n - done;
            if (descramble)
                ArchiveXorCopy(d + done, Buffer + BufPos, m, Position);
            else
                std::memcpy(d + done, Buffer + BufPos, m);
            BufPos += m;
        } else if (Compressed) {
            break;
        } else if (n - done >= Capacity) {
            // The buffer is used up and empty from now on, so that a seek
            // never finds stale bytes in it.
            BufPos = BufFill = 0;
            m = RawRead(d + done, n - done);
            if (m == 0)
                break;
            if (descramble)
                ArchiveXor(d + done, m, Position);
        } else {
            if (!Refill())
                break;
            continue;
        }
        Position += m;
        done += m;
    }
    Key = ArchiveKey(Position);
    return done;
}

DStream& DStream::ReadU8(uint8_t* out)
{
    *out = 0;
    ReadByte(out);
    return *this;
}

DStream& DStream::ReadU32(uint32_t* out)
{
    uint8_t b[4];
    *out = Read(b, 4) == 4 ? ArchiveU32(b) : 0;
    return *this;
}

DStream& DStream::ReadDword(uint32_t* out)
{
    return ReadU32(out);
}

DStream& DStream::ReadString16(char* buffer)
{
    uint8_t b[2] = {0, 0};
    uint32_t length = Read(b, 2) == 2 ? (uint32_t)(b[0] | (b[1] << 8)) : 0;
    uint32_t keep = length < DPATH - 1 ? length : DPATH - 1;
    uint32_t got = Read(buffer, keep);
    buffer[got] = 0;
    // A longer text is cut; its tail is skipped so the stream stays in step.
    for (uint32_t rest = length - keep; rest && got == keep; --rest) {
        uint8_t skip;
        if (!ReadByte(&skip))
            break;
    }
    return *this;
}

void DStream::Seek(uint32_t position)
{
    if (!IsOpen || Compressed)
        return;
    if (position > TotalSize)
        position = TotalSize;
    if (EndLimit && position > EndLimit)
        position = EndLimit;
    if (position == Position)
        return;
    if (WriteMode) {
        Flush();
    } else {
        // Inside the bytes already buffered: just move in the buffer.
        uint32_t bufferStart = Position - BufPos;
        if (position >= bufferStart && position - bufferStart <= BufFill) {
            BufPos = position - bufferStart;
            Position = position;
            Key = ArchiveKey(Position);
            return;
        }
    }
    if (Handle) {
        OsSeek(Handle, position);
        uint64_t at = OsTell(Handle);
        Position = at > UINT32_MAX ? UINT32_MAX : (uint32_t)at;
    } else if (File) {
        File->Seek(position);
        Position = File->Tell();
    }
    BufPos = BufFill = 0;
    Key = ArchiveKey(Position);
}

bool DStream::Write(const void* source, uint32_t n)
{
    if (!IsOpen || !WriteMode)
        return false;
    const uint8_t* s = (const uint8_t*)source;
    if (Compressed) {
        uint64_t need = (uint64_t)BufFill + n;
        if (need > UINT32_MAX - LZRW3A_OVERRUN)
            return false;
        if (need > Capacity) {
            uint64_t grown = Capacity;
            while (grown < need)
                grown += WRITE_GROWTH;
            uint8_t* bigger = new uint8_t[grown];
            if (!bigger)
                return false;
            std::memcpy(bigger, Buffer, BufFill);
            delete[] Buffer;
            Buffer = bigger;
            Capacity = (uint32_t)grown;
        }
        std::memcpy(Buffer + BufFill, s, n);
        BufFill += n;
        Position += n;
        TotalSize = Position;
        return true;
    }
    while (n) {
        if (BufFill == Capacity && !Flush())
            return false;
        uint32_t m = Capacity - BufFill;
        if (m > n)
            m = n;
        std::memcpy(Buffer + BufFill, s, m);
        if (Scrambled && !Plain)
            ArchiveXor(Buffer + BufFill, m, Position);
        BufFill += m;
        Position += m;
        s += m;
        n -= m;
    }
    if (Position > TotalSize)
        TotalSize = Position;
    Key = ArchiveKey(Position);
    return true;
}

bool DStream::WriteByte(uint8_t b)
{
    return Write(&b, 1);
}

bool DStream::Flush()
{
    if (!IsOpen || !WriteMode)
        return false;
    if (Compressed)
        return FlushPacked();
    bool ok = OsWrite(Handle, Buffer, BufFill) == BufFill;
    BufFill = 0;
    return ok;
}

bool DStream::FlushPacked()
{
    if (!IsOpen || !WriteMode || !Compressed)
        return false;
    if (BufFill == 0)
        return true;
    uint8_t* packed = new uint8_t[(uint64_t)BufFill + LZRW3A_OVERRUN];
    uint32_t size = 0;
    bool ok = packed && Lzrw3a(LZRW3A_COMPRESS, Buffer, BufFill, packed, BufFill + LZRW3A_OVERRUN, &size);
    if (ok) {
        if (Scrambled)
            ArchiveXor(packed, size, PackedWritten);
        PackedWritten += size;
        uint8_t header[BLOCK_HEADER];
        std::memcpy(header, BlockId, 4);
        PutU32(header + 4, BufFill);
        PutU32(header + 8, size);
        ok = OsWrite(Handle, header, BLOCK_HEADER) == BLOCK_HEADER && OsWrite(Handle, packed, size) == size;
    }
    delete[] packed;
    BufFill = 0;
    return ok;
}

void DStream::Close()
{
    if (IsOpen && WriteMode)
        Flush();
    if (File) {
        CloseFile(File);
        File = nullptr;
    }
    if (Handle) {
        OsClose(Handle);
        Handle = nullptr;
    }
    delete[] Buffer;
    Buffer = nullptr;
    Capacity = BufPos = BufFill = 0;
    TotalSize = Position = EndLimit = 0;
    IsOpen = WriteMode = Compressed = Scrambled = Plain = false;
    PackedWritten = 0;
    Key = ArchiveKey(0);
}
