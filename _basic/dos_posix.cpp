// The operating-system layer on Linux, for the native build of the portable
// code.  Names are taken as the Windows programs give them: '\' is a
// separator, and a folder listing matches its pattern without regard to
// letter case, with "*.*" matching every name, as the Windows listing does.
// Opening a name that is a folder fails, as it does on Windows.
#include "dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

struct DOsFile {
    int Fd;
};

// readdir yields bare names only, so the folder is kept for building full paths and the pattern
// for filtering each entry.
struct DOsFind {
    DIR* Dir;
    std::string Folder;
    std::string Pattern;
};

namespace {

// A null path becomes an empty one. Callers use c_str() on the returned temporary, which is valid
// only until the end of that statement.
std::string Native(const char* path)
{
    std::string s(path ? path : "");
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

// Matches the whole name, not a part of it: both strings must run out together. "*.COL" accepts
// "planck.col" but not "planck.col2".
bool Match(const char* pattern, const char* name)
{
    for (;;) {
        char p = *pattern;
        if (p == 0)
            return *name == 0;
        if (p == '*') {
            // The star is tried against every length, starting with nothing: for each tail of the
            // name, the empty one included, the rest of the pattern must match. The first fit
            // wins.
            for (const char* n = name;; ++n) {
                if (Match(pattern + 1, n))
                    return true;
                if (*n == 0)
                    return false;
            }
        }
        if (*name == 0)
            return false;
        if (p != '?' && std::tolower((unsigned char)p) != std::tolower((unsigned char)*name))
            return false;
        ++pattern;
        ++name;
    }
}

bool NextEntry(DOsFind* find, char* name, uint32_t capacity, bool* isFolder)
{
    while (dirent* e = readdir(find->Dir)) {
        // "*.*" is tested apart because Match would demand a dot and so drop a name such as
        // "readme".
        if (find->Pattern != "*.*" && !Match(find->Pattern.c_str(), e->d_name))
            continue;
        // The terminator needs room too: a capacity of 8 takes names of up to 7 characters, and
        // longer ones are passed over rather than cut.
        if (std::strlen(e->d_name) >= capacity)
            continue;
        std::strcpy(name, e->d_name);
        struct stat st;
        // The entry name is relative to the listed folder, not to the current one, so stat needs
        // both joined. If stat fails, the entry is reported as not a folder.
        std::string full = find->Folder + "/" + e->d_name;
        *isFolder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return true;
    }
    return false;
}

} // namespace

DOsFile* OsOpenRead(const char* path)
{
    int fd = open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // open with O_RDONLY succeeds on a folder, so the type is checked on the descriptor; only
    // regular files pass.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    DOsFile* f = new DOsFile;
    if (!f) {
        close(fd);
        return nullptr;
    }
    f->Fd = fd;
    return f;
}

DOsFile* OsCreateWrite(const char* path)
{
    int fd = open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    DOsFile* f = new DOsFile;
    if (!f) {
        close(fd);
        return nullptr;
    }
    f->Fd = fd;
    return f;
}

// A single read may return fewer bytes than asked, so it is repeated until n are in. A result
// below n means the end of the file or an error.
uint32_t OsRead(DOsFile* f, void* destination, uint32_t n)
{
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = read(f->Fd, (char*)destination + done, n - done);
        // A signal interrupted the call before any byte moved; this is no failure, so try again.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += (uint32_t)r;
    }
    return done;
}

// Repeats partial writes as OsRead does; a result below n tells the caller that the rest was not
// written.
uint32_t OsWrite(DOsFile* f, const void* source, uint32_t n)
{
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = write(f->Fd, (const char*)source + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += (uint32_t)r;
    }
    return done;
}

bool OsSeek(DOsFile* f, uint64_t position)
{
    return lseek(f->Fd, (off_t)position, SEEK_SET) == (off_t)position;
}

uint64_t OsTell(DOsFile* f)
{
    // Seeking by 0 from the current position moves nothing and returns the offset.
    off_t p = lseek(f->Fd, 0, SEEK_CUR);
    return p < 0 ? 0 : (uint64_t)p;
}

uint64_t OsFileSize(DOsFile* f)
{
    struct stat st;
    return fstat(f->Fd, &st) == 0 ? (uint64_t)st.st_size : 0;
}

void OsClose(DOsFile* f)
{
    if (!f)
        return;
    close(f->Fd);
    delete f;
}

bool OsRename(const char* from, const char* to)
{
    return rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

bool OsDelete(const char* path)
{
    return unlink(Native(path).c_str()) == 0;
}

// An existing folder counts as success. Only the last part of the path is created, so its parent
// must exist.
bool OsCreateFolder(const char* path)
{
    return mkdir(Native(path).c_str(), 0755) == 0 || errno == EEXIST;
}

DOsFind* OsFindFirst(const char* pattern, char* name, uint32_t nameCapacity, bool* isFolder)
{
    std::string p = Native(pattern);
    size_t cut = p.find_last_of('/');
    std::string folder = cut == std::string::npos ? "." : p.substr(0, cut);
    if (folder.empty())
        folder = "/";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return nullptr;
    DOsFind* find = new DOsFind;
    if (!find) {
        closedir(dir);
        return nullptr;
    }
    find->Dir = dir;
    find->Folder = folder;
    find->Pattern = cut == std::string::npos ? p : p.substr(cut + 1);
    if (!NextEntry(find, name, nameCapacity, isFolder)) {
        OsFindClose(find);
        return nullptr;
    }
    return find;
}

// At the end of the listing this returns false but leaves the listing open; the caller still has
// to call OsFindClose.
bool OsFindNext(DOsFind* find, char* name, uint32_t nameCapacity, bool* isFolder)
{
    return find && NextEntry(find, name, nameCapacity, isFolder);
}

void OsFindClose(DOsFind* find)
{
    if (!find)
        return;
    closedir(find->Dir);
    delete find;
}

void OsLockInit(DOsLock* lock)
{
    pthread_mutex_t* m = new pthread_mutex_t;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so that a thread already holding the lock can enter again, as with a Windows
    // critical section. Each enter needs its own leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    lock->Impl = m;
}

void OsLockEnter(DOsLock* lock)
{
    if (lock->Impl)
        pthread_mutex_lock((pthread_mutex_t*)lock->Impl);
}

void OsLockLeave(DOsLock* lock)
{
    if (lock->Impl)
        pthread_mutex_unlock((pthread_mutex_t*)lock->Impl);
}

void OsLockDelete(DOsLock* lock)
{
    if (!lock->Impl)
        return;
    pthread_mutex_destroy((pthread_mutex_t*)lock->Impl);
    delete (pthread_mutex_t*)lock->Impl;
    // Cleared so that a second delete returns early and later enter and leave calls do nothing.
    lock->Impl = nullptr;
}

bool OsGetCurrentFolder(char* buffer, uint32_t capacity)
{
    if (!getcwd(buffer, capacity))
        return false;
    size_t n = std::strlen(buffer);
    // The root "/" is one character long and keeps its slash.
    if (n > 1 && buffer[n - 1] == '/')
        buffer[n - 1] = 0;
    return true;
}

bool OsSetCurrentFolder(const char* path)
{
    return chdir(Native(path).c_str()) == 0;
}
