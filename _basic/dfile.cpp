// DFile: one open file of the virtual file system.  It reads a loose file
// through the platform, an archive member through its own DStream on the
// archive (which stops at the member's end), or, once loaded, its Content in
// memory.  Content always carries a zero byte after its Size bytes, so the
// tokenizer may read one byte past the text.  After loading, the disk handle
// and the stream are released: a loaded file holds no platform resources.
//
// The RIFF-style chunk readers sit here as well, because they only need
// Read, Tell and Seek.
#include "dfile.h"

#include <cctype>
#include <cstring>

namespace {

// A drive letter with a colon is enough, so "C:a.txt" counts as absolute too. The cast matters
// because isalpha is undefined for negative char values.
bool IsAbsolute(const char* name)
{
    return name[0] == '\\' || name[0] == '/' || (std::isalpha((unsigned char)name[0]) && name[1] == ':');
}

} // namespace

bool JoinBaseFolder(char* out, const char* base, const char* name)
{
    if (!base || !base[0] || IsAbsolute(name))
        return DStrCopy(out, DPATH, name);
    if (!DStrCopy(out, DPATH, base))
        return false;
    // The base is known to be non-empty here, so n - 1 is a valid index. "data" and "a.txt" become
    // "data\a.txt", and a base that already ends in a separator gets no second one.
    size_t n = std::strlen(out);
    if (out[n - 1] != '\\' && out[n - 1] != '/' && !DStrAppend(out, DPATH, "\\"))
        return false;
    return DStrAppend(out, DPATH, name);
}

void CloseFile(DFile* file)
{
    if (!file)
        return;
    file->Close();
    delete file;
}

DFile::~DFile()
{
    Close();
}

// Moves the file from its present owner's open list to that of fs; null only detaches it. Each
// list is changed under its own file system's lock, and the first lock is released before the
// second is taken, so the two are never held together.
void DFile::Attach(DFileSystem* fs)
{
    Stream.Close();
    if (Owner == fs)
        return;
    if (Owner) {
        OsLockEnter(&Owner->Lock);
        Owner->OpenFiles.Remove(this);
        OsLockLeave(&Owner->Lock);
    }
    Owner = fs;
    if (fs) {
        OsLockEnter(&fs->Lock);
        fs->OpenFiles.AddTail(this);
        OsLockLeave(&fs->Lock);
    }
}

// Opens name from one of three sources: a scrambled file with its own magic, a loose file, or an
// archive member. The file must be attached to a file system first. Passing a magic forces the
// disk and loads the content even when loadIntoMemory is false.
bool DFile::OpenAt(const char* name, const char* searchPath, bool loadIntoMemory, bool diskOnly,
                   const char* magic, bool compressed, uint32_t maxSize)
{
    // A file object is reused for every candidate name: start clean.
    OsClose(Handle);
    Handle = nullptr;
    Stream.Close();
    delete[] Content;
    Content = nullptr;
    Size = Position = TokenStart = MemberStart = 0;
    Line = 0;
    IncludePath[0] = 0;

    if (!Owner || !name || !DStrCopy(Name, sizeof Name, name))
        return false;
    OnDisk = diskOnly || Owner->NoArchive || magic != nullptr;
    char path[DPATH];
    if (OnDisk && !JoinBaseFolder(path, Owner->BaseFolder, name))
        return false;

    if (magic) {
        // A standalone scrambled file, loaded whole after its magic.
        if (!Stream.Open(path, magic, false, true, compressed, maxSize ? 1 : 0))
            return false;
        uint64_t rest = Stream.TotalSize - Stream.Position;
        if (rest >= UINT32_MAX - 1) {
            Stream.Close();
            return false;
        }
        // Size counts one extra zero byte unless maxSize cuts it off. With 100 bytes left and no
        // limit, Size is 101 and 100 bytes are read; with maxSize 50, both are 50. The allocation
        // is one byte larger still, for the terminator.
        uint64_t size = rest + 1;
        if (maxSize && size > maxSize)
            size = maxSize;
        uint32_t take = (uint32_t)(size < rest ? size : rest);
        Content = new uint8_t[size + 1]();
        if (!Content || Stream.Read(Content, take) != take) {
            Stream.Close();
            delete[] Content;
            Content = nullptr;
            return false;
        }
        Stream.Close();
        Size = (uint32_t)size;
    } else if (OnDisk) {
        Handle = OsOpenRead(path);
        if (!Handle)
            return false;
        uint64_t size = OsFileSize(Handle);
        if (size >= UINT32_MAX) {
            OsClose(Handle);
            Handle = nullptr;
            return false;
        }
        Size = (uint32_t)size;
    } else {
        DArchiveNode* node = Owner->Find(name);
        if (!node || node->IsDir)
            return false;
        uint64_t start = (uint64_t)Owner->DataOffset + node->Offset;
        // The sum is made in 64 bits, so a large offset cannot wrap round. With DataOffset 1000,
        // Offset 200 and Size 50, the member spans positions 1200 to 1250 of the archive.
        if (start + node->Size >= UINT32_MAX
            || !Stream.Open(Owner->ArchivePath, Owner->Magic, false, true, false))
            return false;
        MemberStart = (uint32_t)start;
        Stream.EndLimit = MemberStart + node->Size;
        Size = node->Size;
        // The archive is opened as scrambled, but each member carries its own flag, so the stream
        // has to be told when this one is stored plain.
        Stream.Plain = node->Scrambled == 0;
        Stream.Seek(MemberStart);
        // Seek returns nothing, so the resulting position is the only sign that it reached the
        // member.
        if (Stream.Position != MemberStart) {
            // The archive changed since it was mounted.
            Stream.Close();
            return false;
        }
    }

    if (loadIntoMemory && !Content) {
        // maxSize shortens loaded files only; a file read in place keeps its full Size.
        if (maxSize && Size > maxSize)
            Size = maxSize;
        // Read serves from Content as soon as that is set, so the bytes are gathered in a local
        // buffer and published only after the disk handle or stream has been drained.
        uint8_t* bytes = new uint8_t[(uint64_t)Size + 1]();
        if (!bytes || Read(bytes, Size) != Size) {
            delete[] bytes;
            OsClose(Handle);
            Handle = nullptr;
            Stream.Close();
            return false;
        }
        OsClose(Handle);
        Handle = nullptr;
        Stream.Close();
        Content = bytes;
    }
    if (Content) {
        Content[Size] = 0;
        Position = 0;
        Line = 1;
        // The include search list: this file's drive and folder, then the
        // caller's list.
        const char* cut = nullptr;
        for (const char* p = Name; *p; ++p)
            if (*p == '\\' || *p == '/' || *p == ':')
                cut = p;
        // For "scripts\main.txt" the folder part is the 8 characters "scripts\", separator
        // included. A name without a folder leaves this part empty.
        size_t folder = cut ? (size_t)(cut - Name + 1) : 0;
        if (folder >= sizeof IncludePath)
            folder = sizeof IncludePath - 1;
        std::memcpy(IncludePath, Name, folder);
        IncludePath[folder] = 0;
        if (searchPath) {
            DStrAppend(IncludePath, sizeof IncludePath, ";");
            DStrAppend(IncludePath, sizeof IncludePath, searchPath);
        }
    }
    return true;
}

// May return fewer bytes than asked for; at the end of a loaded file it returns 0.
uint32_t DFile::Read(void* destination, uint32_t n)
{
    if (Content) {
        uint32_t left = Position < Size ? Size - Position : 0;
        if (n > left)
            n = left;
        std::memcpy(destination, Content + Position, n);
        Position += n;
        return n;
    }
    if (Handle)
        return OsRead(Handle, destination, n);
    return Stream.Read(destination, n);
}

uint32_t DFile::Tell()
{
    if (Content)
        return Position;
    if (Handle) {
        uint64_t at = OsTell(Handle);
        return at > UINT32_MAX ? UINT32_MAX : (uint32_t)at;
    }
    // The stream counts from the start of the archive, callers from the start of the member.
    return Stream.Position - MemberStart;
}

// A loaded file clamps the position to its end. With no source open the call does nothing.
void DFile::Seek(uint32_t position)
{
    if (Content) {
        Position = position < Size ? position : Size;
    } else if (Handle) {
        OsSeek(Handle, position);
    } else if (Stream.IsOpen) {
        uint64_t to = (uint64_t)MemberStart + position;
        Stream.Seek(to > UINT32_MAX ? UINT32_MAX : (uint32_t)to);
    }
}

// Can run more than once, as CloseFile calls it and the destructor calls it again: each pointer is
// cleared once released. An included file is closed first, which takes its own includes with it.
// Leaving the owner's list keeps that list from pointing at a deleted file, and afterwards the
// file needs Attach before it can be opened again.
void DFile::Close()
{
    if (Include) {
        CloseFile(Include);
        Include = nullptr;
    }
    delete[] Content;
    Content = nullptr;
    OsClose(Handle);
    Handle = nullptr;
    if (Owner) {
        OsLockEnter(&Owner->Lock);
        Owner->OpenFiles.Remove(this);
        OsLockLeave(&Owner->Lock);
        Owner = nullptr;
    }
    Stream.Close();
}

// Reads a four-character id and a little-endian size. When remaining is given, the whole chunk is
// charged at once: 100 bytes left and a size of 20 leave 100 - 4 - 4 - 20 = 72. A failure can come
// after part of the header was consumed, with the file position and remaining already moved.
bool DFile::ReadChunkHeader(char id[5], uint32_t* size, uint32_t* remaining)
{
    uint8_t field[4];
    if (remaining && *remaining < 4)
        return false;
    if (Read(id, 4) != 4)
        return false;
    id[4] = 0;
    if (remaining) {
        *remaining -= 4;
        if (*remaining < 4)
            return false;
    }
    if (Read(field, 4) != 4)
        return false;
    *size = ArchiveU32(field);
    if (remaining) {
        *remaining -= 4;
        if (*remaining < *size)
            return false;
        *remaining -= *size;
    }
    return true;
}

// ReadChunkHeader has already deducted the chunk's data from its counter, so passing that same
// counter here would count the bytes twice.
bool DFile::ReadChunkData(void* destination, uint32_t n, uint32_t* remaining)
{
    if (remaining && *remaining < n)
        return false;
    if (Read(destination, n) != n)
        return false;
    if (remaining)
        *remaining -= n;
    return true;
}

// On success the file stands at the first data byte of the chunk and size holds its length. The
// search runs forward from the current position only.
bool DFile::FindChunk(const char* id, uint32_t* size, uint32_t* remaining)
{
    char got[5];
    while (ReadChunkHeader(got, size, remaining)) {
        // The comparison is exact, so an id shorter than four characters must be passed with its
        // padding, as in "fmt ".
        if (std::strcmp(got, id) == 0)
            return true;
        uint64_t next = (uint64_t)Tell() + *size;
        // A size reaching past the end of the file stops the search. The 64-bit sum keeps a huge
        // size from wrapping to an earlier position and looping.
        if (next > Size)
            return false;
        Seek((uint32_t)next);
    }
    return false;
}
