// The thin operating-system layer under the file system: disk files, folder
// listings, a lock and the current folder.  dos_win.cpp serves the Windows
// programs; dos_posix.cpp serves the native build of the portable code
// (it accepts '\' as a separator, so the same relative names work).
#pragma once

#include <cstdint>

struct DOsFile;  // opaque disk file handle
struct DOsFind;  // opaque folder listing
struct DOsLock { void* Impl = nullptr; };

DOsFile* OsOpenRead(const char* path);   // shared reading; null when missing
DOsFile* OsCreateWrite(const char* path); // create or truncate
uint32_t OsRead(DOsFile* f, void* destination, uint32_t n);
uint32_t OsWrite(DOsFile* f, const void* source, uint32_t n);
bool OsSeek(DOsFile* f, uint64_t position);
uint64_t OsTell(DOsFile* f);
uint64_t OsFileSize(DOsFile* f);
void OsClose(DOsFile* f);
bool OsRename(const char* from, const char* to);  // replaces `to`
bool OsDelete(const char* path);
bool OsCreateFolder(const char* path);

// Lists `pattern` (a folder followed by a name pattern with '*' and '?').
// The first entry (or null for none) fills name and isFolder.
DOsFind* OsFindFirst(const char* pattern, char* name, uint32_t nameCapacity, bool* isFolder);
bool OsFindNext(DOsFind* find, char* name, uint32_t nameCapacity, bool* isFolder);
void OsFindClose(DOsFind* find);

void OsLockInit(DOsLock* lock);
void OsLockEnter(DOsLock* lock);
void OsLockLeave(DOsLock* lock);
void OsLockDelete(DOsLock* lock);

// The current folder, without a trailing separator.
bool OsGetCurrentFolder(char* buffer, uint32_t capacity);
bool OsSetCurrentFolder(const char* path);
