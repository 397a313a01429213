// DFileSystem: one mounted place (an archive with its loose folder, or a
// loose folder alone), chained to a patch archive and, for the main one, to
// a mod.  Open asks the mod first, then the patch, then its own loose
// folder, then its own archive, so that a mod overrides the patch, the patch
// the main archive, and loose files the archive they sit beside.
//
// Relative names are joined to BaseFolder (empty: the current folder); the
// process's current folder is never changed.  The archive is not kept open:
// every member open re-opens it and checks its magic.  A directory that
// fails any check (darchive.cpp) fails Init, and the caller goes on with
// loose files alone.
//
// DFileSearch lists a folder: first the loose files, then the archive's
// entries, then, when asked, the next file system's (see Next).
#include "dfile.h"

#include <cstring>

DFileSystem* FileSystem = nullptr;

namespace {

// The directory is read straight out of the de-scrambling stream.
struct StreamSource : DArchiveSource {
    DStream& Stream;
    explicit StreamSource(DStream& stream) : Stream(stream) {}
    uint32_t ReadBytes(void* destination, uint32_t n) override { return Stream.Read(destination, n); }
    uint64_t Remaining() override { return Stream.TotalSize - Stream.Position; }
};

bool EndsWithCaseless(const char* name, const char* suffix)
{
    size_t n = std::strlen(name), m = std::strlen(suffix);
    return n >= m && DStrICmp(name + n - m, suffix) == 0;
}

} // namespace

// Closes, in `fs` and the file systems chained to it, every open file that
// is not an include: each takes its chain of includes along, wherever they
// were found, while all of those file systems still exist.
static void CloseOuterFiles(DFileSystem* fs)
{
    if (!fs)
        return;
    CloseOuterFiles(fs->ModFs);
    CloseOuterFiles(fs->PatchFs);
    for (;;) {
        DFile* f = fs->OpenFiles.head;
        while (f && f->IncludeDepth > 0)
            f = f->next;
        if (!f)
            return;
        CloseFile(f);
    }
}

// Files and searches close before the mod and patch file systems go, since
// they and their includes may belong to those.
DFileSystem::~DFileSystem()
{
    CloseOuterFiles(this);
    while (DFileSearch* s = Searches.head) {
        s->Close();
        if (Searches.head == s)
            Searches.Remove(s);
        delete s;
    }
    while (DFile* f = OpenFiles.head) {
        f->Close();
        if (OpenFiles.head == f)
            OpenFiles.Remove(f);
        delete f;
    }
    delete ModFs;
    ModFs = nullptr;
    delete PatchFs;
    PatchFs = nullptr;
    if (LockReady)
        OsLockDelete(&Lock);
    LockReady = false;
}

bool DFileSystem::Init(const char* archivePath, const char* magic)
{
    if (!archivePath) {
        NoArchive = true;
        if (!LockReady)
            OsLockInit(&Lock);
        LockReady = true;
        return true;
    }
    if (!DStrCopy(ArchivePath, sizeof ArchivePath, archivePath)
        || !DStrCopy(Magic, sizeof Magic, magic ? magic : "")) {
        ArchivePath[0] = Magic[0] = 0;
        return false;
    }
    FreeTree();
    DStream stream;
    bool ok = stream.Open(ArchivePath, Magic, false, true, false);
    if (ok) {
        StreamSource source(stream);
        ok = Read(source) && IsDir;
        DataOffset = stream.Position;
        ok = ok && MembersFit((uint64_t)stream.TotalSize - DataOffset);
        stream.Close();
    }
    if (!ok) {
        FreeTree();
        ArchivePath[0] = Magic[0] = 0;
        DataOffset = 0;
        return false;
    }
    NoArchive = false;
    Parent = nullptr;

    size_t n = std::strlen(ArchivePath);
    if (ArchivePath[n - 1] != 'p') {
        char patch[DPATH];
        std::memcpy(patch, ArchivePath, n + 1);
        patch[n - 1] = 'p';
        DFileSystem* fs = new DFileSystem;
        if (fs && fs->Init(patch, Magic))
            PatchFs = fs;
        else
            delete fs;
    }
    if (!LockReady)
        OsLockInit(&Lock);
    LockReady = true;
    return true;
}

DFile* DFileSystem::Open(const char* name, const char* searchPath, bool loadIntoMemory, bool diskOnly,
                         const char* magic, bool compressed, uint32_t maxSize)
{
    if (!name)
        return nullptr;
    DFile* f = nullptr;
    if (ModFs && (f = ModFs->Open(name, searchPath, loadIntoMemory, diskOnly, magic, compressed, maxSize)))
        return f;
    if (PatchFs && (f = PatchFs->Open(name, searchPath, loadIntoMemory, diskOnly, magic, compressed, maxSize)))
        return f;
    if ((f = OpenWithSearchPath(name, searchPath, loadIntoMemory, true, magic, compressed, maxSize)))
        return f;
    if (NoArchive || diskOnly)
        return nullptr;
    return OpenWithSearchPath(name, searchPath, loadIntoMemory, false, magic, compressed, maxSize);
}

DFile* DFileSystem::OpenWithSearchPath(const char* name, const char* searchPath, bool loadIntoMemory,
                                       bool diskOnly, const char* magic, bool compressed, uint32_t maxSize)
{
    if (!name)
        return nullptr;
    DFile* f = new DFile;
    if (!f)
        return nullptr;
    f->Attach(this);
    if (f->OpenAt(name, searchPath, loadIntoMemory, diskOnly, magic, compressed, maxSize))
        return f;
    for (const char* item = searchPath; item && *item;) {
        const char* end = item;
        while (*end && *end != ';' && *end != ',')
            ++end;
        size_t n = (size_t)(end - item);
        char candidate[DPATH];
        if (n < sizeof candidate) {
            std::memcpy(candidate, item, n);
            candidate[n] = 0;
            if (DStrAppend(candidate, sizeof candidate, name)
                && f->OpenAt(candidate, searchPath, loadIntoMemory, diskOnly, magic, compressed, maxSize))
                return f;
        }
        item = *end ? end + 1 : end;
    }
    CloseFile(f);
    return nullptr;
}

DFileSearch* DFileSystem::FindFirst(const char* folder, const char* filter, bool diskOnly, bool continueSearch)
{
    if (ModFs) {
        if (DFileSearch* s = ModFs->FindFirst(folder, filter, diskOnly, false)) {
            if (continueSearch)
                s->ContinueIn = this;
            return s;
        }
    }
    if (DFileSearch* s = NewSearch(folder, filter, true))
        return s;
    if (NoArchive || diskOnly)
        return nullptr;
    return NewSearch(folder, filter, false);
}

DFileSearch* DFileSystem::NewSearch(const char* folder, const char* filter, bool diskMode)
{
    DFileSearch* s = new DFileSearch;
    if (!s)
        return nullptr;
    s->Attach(this);
    if (s->First(folder, filter, diskMode))
        return s;
    s->Close();
    delete s;
    return nullptr;
}

DFileSystem* MountFileSystem(const char* programFolder, const char* gameName)
{
    DFileSystem* fs = new DFileSystem;
    if (!fs)
        return nullptr;
    char path[DPATH];
    if (!JoinBaseFolder(path, programFolder, "orvik_00.dat") || !fs->Init(path, "orvik"))
        fs->Init(nullptr, nullptr);
    if (gameName && gameName[0]) {
        DFileSystem* mod = new DFileSystem;
        char folder[DPATH];
        bool named = mod && JoinBaseFolder(folder, programFolder, "mods\\")
                     && DStrAppend(folder, sizeof folder, gameName) && DStrAppend(folder, sizeof folder, "\\")
                     && DStrCopy(path, sizeof path, folder) && DStrAppend(path, sizeof path, gameName)
                     && DStrAppend(path, sizeof path, ".dat");
        if (named) {
            if (!mod->Init(path, "orvik"))
                mod->Init(nullptr, nullptr);
            DStrCopy(mod->BaseFolder, sizeof mod->BaseFolder, folder);
            fs->ModFs = mod;
        } else {
            delete mod;
        }
    }
    return fs;
}

// ---- folder searches ---------------------------------------------------------

DFileSearch::~DFileSearch()
{
    Close();
}

void DFileSearch::Attach(DFileSystem* fs)
{
    OsFindClose(FindHandle);
    FindHandle = nullptr;
    if (Owner == fs)
        return;
    if (Owner) {
        OsLockEnter(&Owner->Lock);
        Owner->Searches.Remove(this);
        OsLockLeave(&Owner->Lock);
    }
    Owner = fs;
    if (fs) {
        OsLockEnter(&fs->Lock);
        fs->Searches.AddTail(this);
        OsLockLeave(&fs->Lock);
    }
}

namespace {

// Fills the found entry; false when the joined path does not fit.
bool TakeFound(DFileSearch* s, const char* name, bool isFolder)
{
    if (!DStrCopy(s->FoundName, sizeof s->FoundName, name) || !DStrCopy(s->FoundPath, sizeof s->FoundPath, s->Folder)
        || !DStrAppend(s->FoundPath, sizeof s->FoundPath, name)
        || (isFolder && !DStrAppend(s->FoundPath, sizeof s->FoundPath, "\\")))
        return false;
    s->IsFolder = isFolder;
    return true;
}

// A disk entry counts unless its name begins with '.'; the suffix is
// checked here too, as the platform's pattern match may be looser.
bool AcceptDisk(DFileSearch* s, const char* name, bool isFolder)
{
    if (name[0] == '.')
        return false;
    if (s->Extension[0] && !EndsWithCaseless(name, s->Extension))
        return false;
    return TakeFound(s, name, isFolder);
}

} // namespace

bool DFileSearch::First(const char* folder, const char* filter, bool diskMode)
{
    if (!Owner || !DStrCopy(Folder, sizeof Folder, folder ? folder : "")
        || !DStrCopy(Extension, sizeof Extension, filter ? filter : ""))
        return false;
    OnDisk = diskMode || Owner->NoArchive;
    return OnDisk ? StartDisk() : StartArchive() && NextChild();
}

bool DFileSearch::StartDisk()
{
    OsFindClose(FindHandle);
    FindHandle = nullptr;
    char pattern[DPATH];
    if (!JoinBaseFolder(pattern, Owner->BaseFolder, Folder) || !DStrAppend(pattern, sizeof pattern, "*")
        || !DStrAppend(pattern, sizeof pattern, Extension[0] ? Extension : ".*"))
        return false;
    char name[DPATH];
    bool isFolder = false;
    FindHandle = OsFindFirst(pattern, name, sizeof name, &isFolder);
    if (!FindHandle)
        return false;
    if (AcceptDisk(this, name, isFolder))
        return true;
    return NextDisk();
}

bool DFileSearch::NextDisk()
{
    char name[DPATH];
    bool isFolder = false;
    while (FindHandle && OsFindNext(FindHandle, name, sizeof name, &isFolder))
        if (AcceptDisk(this, name, isFolder))
            return true;
    OsFindClose(FindHandle);
    FindHandle = nullptr;
    return false;
}

bool DFileSearch::StartArchive()
{
    DArchiveNode* node = Owner->NoArchive ? nullptr : Owner->Find(Folder);
    ArchiveFolder = node && node->IsDir ? node : nullptr;
    ChildIndex = 0;
    return ArchiveFolder != nullptr;
}

bool DFileSearch::NextChild()
{
    while (ArchiveFolder && ChildIndex < ArchiveFolder->ChildCount) {
        const DArchiveNode& child = ArchiveFolder->Children[ChildIndex++];
        if (Extension[0] && !EndsWithCaseless(child.Name, Extension))
            continue;
        if (TakeFound(this, child.Name, child.IsDir != 0))
            return true;
    }
    ArchiveFolder = nullptr;
    return false;
}

bool DFileSearch::Next()
{
    if (!Owner)
        return false;
    if (OnDisk) {
        if (NextDisk())
            return true;
        if (!Owner->NoArchive) {
            OnDisk = false;
            if (StartArchive() && NextChild())
                return true;
            return ContinueArchive();
        }
        // The next file system, from its loose folder on.
        while (DFileSystem* next = ContinueIn) {
            ContinueIn = nullptr;
            Attach(next);
            OnDisk = true;
            if (StartDisk())
                return true;
            if (!next->NoArchive) {
                OnDisk = false;
                if (StartArchive() && NextChild())
                    return true;
            }
        }
        return false;
    }
    if (NextChild())
        return true;
    return ContinueArchive();
}

bool DFileSearch::ContinueArchive()
{
    while (DFileSystem* next = ContinueIn) {
        ContinueIn = nullptr;
        Attach(next);
        OnDisk = false;
        if (StartArchive() && NextChild())
            return true;
    }
    return false;
}

void DFileSearch::Close()
{
    OsFindClose(FindHandle);
    FindHandle = nullptr;
    ArchiveFolder = nullptr;
    if (Owner) {
        OsLockEnter(&Owner->Lock);
        Owner->Searches.Remove(this);
        OsLockLeave(&Owner->Lock);
        Owner = nullptr;
    }
}
