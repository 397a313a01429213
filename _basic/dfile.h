// The virtual file system: loose files on disk merged with scrambled
// archives (the main archive "orvik_00.dat", its patch archive, a mod's
// archive), looked up in a fixed order so that a mod overrides the patch,
// the patch the main archive, and loose files the archive they sit beside.
//
// A DFile is either read in place (a loose file or an archive member read
// through a DStream) or loaded whole into memory; a file in memory is also
// the script tokenizer's input (dtoken.cpp) and always ends in a zero byte.
//
// The archive layout and its scrambling are described in README.md; the
// directory is parsed by darchive.cpp, which checks every count, length and
// offset against the bytes the archive really holds.
#pragma once

#include "dcore.h"
#include "dlist.h"
#include "dos.h"

#include <cstdint>

struct DFile;
struct DFileSearch;
struct DFileSystem;

enum {
    DPATH = 260,
    INCLUDE_PATH = 1300,
    STREAM_BUFFER = 10240,
};

// Scrambling of the archive format: every byte at position p is stored XORed
// with (ARCHIVE_K0 + p * ARCHIVE_K1) mod 256.
enum : uint8_t { ARCHIVE_K0 = 0xA7, ARCHIVE_K1 = 0x3B };
inline uint8_t ArchiveKey(uint64_t position)
{
    return (uint8_t)(ARCHIVE_K0 + (uint8_t)position * ARCHIVE_K1);
}
// A little-endian 32-bit field of the archive and block formats.
inline uint32_t ArchiveU32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
// XORs n bytes that start at archive position `position`.
void ArchiveXor(uint8_t* bytes, uint32_t n, uint64_t position);
// The same from `in` into `out` (a copy that unscrambles on the way).
void ArchiveXorCopy(uint8_t* out, const uint8_t* in, uint32_t n, uint64_t position);
// The XOR uses the widest vector unit the processor has.  For tests: lets
// it use only the narrowest `limit` of those present (0: all of them) and
// returns how many are present (at least one, eight-byte words).
int ArchiveXorUnits(int limit);

// Where a directory is read from: a byte source that knows how much is left.
struct DArchiveSource {
    virtual uint32_t ReadBytes(void* destination, uint32_t n) = 0;
    virtual uint64_t Remaining() = 0;
    virtual ~DArchiveSource() {}
};

struct DArchiveNode {
    enum { MAX_DEPTH = 64, MAX_NAME = 259, RECORD_MIN = 12 };

    uint8_t IsDir = 0;
    char* Name = nullptr;
    uint32_t Offset = 0;
    uint32_t Size = 0;
    uint8_t Scrambled = 0;
    DArchiveNode* Parent = nullptr;
    int ChildCount = 0;
    DArchiveNode* Children = nullptr;

    virtual ~DArchiveNode();
    void FreeTree();
    // Reads one node record with its children.  False when the record does
    // not fit in what the source has left or nests too deep.
    bool Read(DArchiveSource& source, int depth = 0);
    // Every file member lies inside a data area of `dataSize` bytes.
    bool MembersFit(uint64_t dataSize) const;
    DArchiveNode* Find(const char* path);
};

struct DStream {
    char Name[DPATH];
    uint32_t EndLimit = 0;
    bool Plain = false;
    bool IsOpen = false;
    bool WriteMode = false;
    uint32_t TotalSize = 0;
    uint32_t Position = 0;
    DOsFile* Handle = nullptr;
    DFile* File = nullptr;  // owned when set
    uint8_t* Buffer = nullptr;
    uint32_t Capacity = 0;
    uint32_t BufPos = 0;
    uint32_t BufFill = 0;
    bool Compressed = false;
    bool Scrambled = false;
    uint8_t Key = 0;
    // Write mode with compression: how many packed bytes went out so far
    // (the key of packed bytes runs on from block to block).
    uint64_t PackedWritten = 0;

    ~DStream();
    bool Open(const char* name, const char* magic, bool throughFileSystem, bool scrambled,
              bool compressed, uint32_t blockLimit = 0);
    bool OpenWrite(const char* name, bool scrambled, bool compressed);
    bool ReadByte(uint8_t* out);
    uint32_t Read(void* destination, uint32_t n);
    DStream& ReadU8(uint8_t* out);
    DStream& ReadU32(uint32_t* out);
    DStream& ReadDword(uint32_t* out);
    DStream& ReadString16(char* buffer);  // buffer of DPATH bytes
    void Seek(uint32_t position);
    bool Write(const void* source, uint32_t n);
    bool WriteByte(uint8_t b);
    bool Flush();
    bool FlushPacked();
    void Close();

    bool Refill();
    uint32_t RawRead(void* destination, uint32_t n);
    bool ReadBlocks(uint32_t blockLimit);
};

struct DFile {
    DFileSystem* Owner = nullptr;
    DFile* prev = nullptr;
    DFile* next = nullptr;
    bool OnDisk = false;
    char Name[DPATH];
    uint32_t Size = 0;
    int Line = 0;
    DOsFile* Handle = nullptr;
    DStream Stream;
    uint32_t MemberStart = 0;
    uint8_t* Content = nullptr;
    uint32_t Position = 0;
    uint32_t TokenStart = 0;
    char IncludePath[INCLUDE_PATH];
    DFile* Include = nullptr;
    int IncludeDepth = 0;  // how deep this file sits in an include chain

    ~DFile();
    void Attach(DFileSystem* fs);
    bool OpenAt(const char* name, const char* searchPath, bool loadIntoMemory, bool diskOnly,
                const char* magic, bool compressed, uint32_t maxSize);
    uint32_t Read(void* destination, uint32_t n);
    uint32_t Tell();
    void Seek(uint32_t position);
    void Close();

    // RIFF-style chunks (the WAV reader).
    bool ReadChunkHeader(char id[5], uint32_t* size, uint32_t* remaining);
    bool ReadChunkData(void* destination, uint32_t n, uint32_t* remaining);
    bool FindChunk(const char* id, uint32_t* size, uint32_t* remaining);

    // ---- script tokenizer (dtoken.cpp) ----
    enum {
        TOKEN_WORD = 0,
        TOKEN_IDENTIFIER = 1,
        TOKEN_INTEGER = 2,
        TOKEN_FLOAT = 3,
        TOKEN_STRING = 4,
        TOKEN_SYMBOL = 5,
        TOKEN_HASH_NUMBER = 6,
        TOKEN_INVALID = 7,
        TOKEN_END = 8,
        TOKEN_BUFFER = 1004,
    };
    int NextToken(char* buffer, bool raw, uint32_t capacity = TOKEN_BUFFER);
    void SkipLineComment();
    // Puts the last token back: the file that gave it reads it again next.
    void UnreadToken();
    [[noreturn]] void InputError(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    char* ReadString(char* buffer, bool endAllowed);
    char* ReadIdentifier(char* buffer, const char* expected, bool endAllowed);
    int ReadInt(bool endAllowed);
    float ReadFloat(bool endAllowed);
    float ReadAngle(bool endAllowed);
    bool ExpectSymbol(const char* symbol, bool optional, bool endAllowed);
    float* ReadVector(float* out, bool scalarAllowed, bool bracketed);
    float* ReadColor(float* out, bool bracketed);
};

struct DFileSearch {
    DFileSystem* Owner = nullptr;
    DFileSearch* prev = nullptr;
    DFileSearch* next = nullptr;
    char FoundName[DPATH];
    char FoundPath[DPATH];
    bool IsFolder = false;
    DFileSystem* ContinueIn = nullptr;
    bool OnDisk = false;
    char Folder[DPATH];
    char Extension[11];
    DArchiveNode* ArchiveFolder = nullptr;
    int ChildIndex = 0;
    DOsFind* FindHandle = nullptr;

    ~DFileSearch();
    void Attach(DFileSystem* fs);
    // First and Next each leave one entry in FoundName, FoundPath and
    // IsFolder, and return false when there is none (in either mode).
    bool First(const char* folder, const char* filter, bool diskMode);
    bool Next();
    void Close();

    bool StartDisk();
    bool NextDisk();
    bool StartArchive();
    bool NextChild();
    bool ContinueArchive();
};

struct DFileSystem : DArchiveNode {
    char BaseFolder[DPATH];
    DFileSystem* PatchFs = nullptr;
    DFileSystem* ModFs = nullptr;
    bool NoArchive = false;
    char ArchivePath[DPATH];
    char Magic[31];
    uint32_t DataOffset = 0;
    DList<DFile> OpenFiles;
    DList<DFileSearch> Searches;
    DOsLock Lock;
    bool LockReady = false;

    ~DFileSystem() override;
    bool Init(const char* archivePath, const char* magic);
    DFile* Open(const char* name, const char* searchPath = nullptr, bool loadIntoMemory = false,
                bool diskOnly = false, const char* magic = nullptr, bool compressed = false,
                uint32_t maxSize = 0);
    DFile* OpenWithSearchPath(const char* name, const char* searchPath, bool loadIntoMemory,
                              bool diskOnly, const char* magic, bool compressed, uint32_t maxSize);
    DFileSearch* FindFirst(const char* folder, const char* filter, bool diskOnly, bool continueSearch);
    DFileSearch* NewSearch(const char* folder, const char* filter, bool diskMode);
};

extern DFileSystem* FileSystem;

// Closes and deletes a file (null is fine).
void CloseFile(DFile* file);

// `name` as seen from the folder `base` (empty or null: the current folder;
// an absolute name stays as it is).  False when it does not fit in DPATH.
bool JoinBaseFolder(char* out, const char* base, const char* name);

// Mounting as start-up does it: the main archive with its patch in
// `programFolder`, and the mod `gameName` (may be empty) below "mods\".
// The caller keeps the result in FileSystem.
DFileSystem* MountFileSystem(const char* programFolder, const char* gameName);
