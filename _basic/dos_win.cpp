// The operating-system layer on Windows: disk files through CreateFile,
// folder listings through FindFirstFile, the lock as a critical section.
// Files are opened for shared reading so that a file open here can still be
// read (and replaced) by others.
#include "dos.h"

#include <windows.h>

#include <cstring>

struct DOsFile {
    HANDLE Handle;
};

struct DOsFind {
    HANDLE Handle;
};

namespace {

// CreateFile reports failure as INVALID_HANDLE_VALUE, not as null; this turns it into the null
// that callers test. On success the new DOsFile owns the handle until OsClose.
DOsFile* Wrap(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    DOsFile* f = new DOsFile;
    if (!f) {
        CloseHandle(h);
        return nullptr;
    }
    f->Handle = h;
    return f;
}

// Returns false, with the outputs untouched, when the name and its terminator do not fit; the
// callers then go on to the next entry.
bool TakeEntry(const WIN32_FIND_DATAA& data, char* name, uint32_t capacity, bool* isFolder)
{
    size_t n = std::strlen(data.cFileName);
    if (n >= capacity)
        return false;
    std::memcpy(name, data.cFileName, n + 1);
    *isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

} // namespace

DOsFile* OsOpenRead(const char* path)
{
    // Sharing must also cover what others already do with the file: without FILE_SHARE_WRITE this
    // open would fail while a handle from OsCreateWrite is still open. FILE_SHARE_DELETE lets the
    // file be renamed or deleted meanwhile.
    return Wrap(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

DOsFile* OsCreateWrite(const char* path)
{
    // Others may read while this handle is open, but a second open for writing fails.
    return Wrap(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

uint32_t OsRead(DOsFile* f, void* destination, uint32_t n)
{
    uint32_t done = 0;
    while (done < n) {
        DWORD got = 0;
        // At the end of a file ReadFile succeeds with 0 bytes, so the count is tested as well;
        // otherwise the loop would not end.
        if (!ReadFile(f->Handle, (char*)destination + done, n - done, &got, nullptr) || got == 0)
            break;
        done += got;
    }
    return done;
}

uint32_t OsWrite(DOsFile* f, const void* source, uint32_t n)
{
    uint32_t done = 0;
    while (done < n) {
        DWORD put = 0;
        if (!WriteFile(f->Handle, (const char*)source + done, n - done, &put, nullptr) || put == 0)
            break;
        done += put;
    }
    return done;
}

bool OsSeek(DOsFile* f, uint64_t position)
{
    LARGE_INTEGER to;
    to.QuadPart = (LONGLONG)position;
    return SetFilePointerEx(f->Handle, to, nullptr, FILE_BEGIN) != 0;
}

uint64_t OsTell(DOsFile* f)
{
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    // A move by 0 from the current position only reports where the pointer is.
    if (!SetFilePointerEx(f->Handle, zero, &at, FILE_CURRENT))
        return 0;
    return (uint64_t)at.QuadPart;
}

uint64_t OsFileSize(DOsFile* f)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(f->Handle, &size) ? (uint64_t)size.QuadPart : 0;
}

void OsClose(DOsFile* f)
{
    if (!f)
        return;
    CloseHandle(f->Handle);
    delete f;
}

bool OsRename(const char* from, const char* to)
{
    // Without this flag the move fails when the target exists.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool OsDelete(const char* path)
{
    return DeleteFileA(path) != 0;
}

bool OsCreateFolder(const char* path)
{
    return CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

DOsFind* OsFindFirst(const char* pattern, char* name, uint32_t nameCapacity, bool* isFolder)
{
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    DOsFind* find = new DOsFind;
    if (!find) {
        FindClose(h);
        return nullptr;
    }
    find->Handle = h;
    // FindFirstFile has already delivered the first entry, so it is tried before any other. If its
    // name is too long, OsFindNext looks for one that fits; null is returned only when none does.
    if (TakeEntry(data, name, nameCapacity, isFolder) || OsFindNext(find, name, nameCapacity, isFolder))
        return find;
    OsFindClose(find);
    return nullptr;
}

bool OsFindNext(DOsFind* find, char* name, uint32_t nameCapacity, bool* isFolder)
{
    if (!find)
        return false;
    WIN32_FIND_DATAA data;
    while (FindNextFileA(find->Handle, &data))
        if (TakeEntry(data, name, nameCapacity, isFolder))
            return true;
    return false;
}

void OsFindClose(DOsFind* find)
{
    if (!find)
        return;
    FindClose(find->Handle);
    delete find;
}

void OsLockInit(DOsLock* lock)
{
    // Kept on the heap because a critical section must not be moved or copied, while a DOsLock
    // holds just the pointer. It also keeps windows.h out of the header.
    CRITICAL_SECTION* cs = new CRITICAL_SECTION;
    InitializeCriticalSection(cs);
    lock->Impl = cs;
}

void OsLockEnter(DOsLock* lock)
{
    if (lock->Impl)
        EnterCriticalSection((CRITICAL_SECTION*)lock->Impl);
}

void OsLockLeave(DOsLock* lock)
{
    if (lock->Impl)
        LeaveCriticalSection((CRITICAL_SECTION*)lock->Impl);
}

void OsLockDelete(DOsLock* lock)
{
    if (!lock->Impl)
        return;
    DeleteCriticalSection((CRITICAL_SECTION*)lock->Impl);
    delete (CRITICAL_SECTION*)lock->Impl;
    lock->Impl = nullptr;
}

bool OsGetCurrentFolder(char* buffer, uint32_t capacity)
{
    DWORD n = GetCurrentDirectoryA(capacity, buffer);
    // On success the count leaves out the terminator; when the buffer is too small it is the size
    // needed, terminator included. "C:\data" gives 7 with a capacity of 8, but 8 with a capacity
    // of 7, which is refused.
    if (n == 0 || n >= capacity)
        return false;
    // A drive root such as "C:\" has 3 characters and keeps its separator, since "C:" alone means
    // the current folder of that drive.
    if (n > 3 && (buffer[n - 1] == '\\' || buffer[n - 1] == '/'))
        buffer[n - 1] = 0;
    return true;
}

bool OsSetCurrentFolder(const char* path)
{
    return SetCurrentDirectoryA(path) != 0;
}
