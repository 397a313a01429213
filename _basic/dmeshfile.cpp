// Loading a mesh by name through the virtual file system.
//
// "<name>.msh" is looked up with the mesh search path and read in place
// (not loaded into memory) through a 64 KiB buffer: the reader asks for one
// record at a time, and a loose file would otherwise take one system call
// per record.  Reads of a buffer's size or more (the vertex and index
// arrays) bypass the buffer.  While the mesh reads, the texture search path is extended by
// the mesh's own folder (and the relative texture folders below it), so that
// surface textures are found next to the mesh first; the path is restored on
// every exit.  A path that would not fit its field is left as it was.
#include "dmesh.h"

#include "dcore.h"
#include "dfile.h"

#include <cstring>

namespace {

struct DMeshFileSource : DMeshSource {
    enum { BUFFER = 65536 };
    DFile* File;
    uint64_t Left;  // bytes of the file not yet handed out
    uint8_t* Buffer;
    uint32_t Fill = 0, At = 0;

    DMeshFileSource(DFile* file, uint64_t size) : File(file), Left(size), Buffer(new uint8_t[BUFFER]) {}
    ~DMeshFileSource() override { delete[] Buffer; }

    uint32_t Read(void* destination, uint32_t n) override
    {
        uint8_t* out = (uint8_t*)destination;
        uint32_t done = 0;
        while (done < n) {
            if (At == Fill) {
                if (!Buffer)
                    break;
                if (n - done >= BUFFER) {
                    // A large array goes straight into place.
                    uint32_t got = File->Read(out + done, n - done);
                    if (got == 0)
                        break;
                    done += got;
                    continue;
                }
                At = 0;
                Fill = File->Read(Buffer, BUFFER);
                if (Fill == 0)
                    break;
            }
            uint32_t k = Fill - At < n - done ? Fill - At : n - done;
            std::memcpy(out + done, Buffer + At, k);
            At += k;
            done += k;
        }
        Left = Left > done ? Left - done : 0;
        return done;
    }
    uint64_t Remaining() override { return Left; }
};

}  // namespace

bool DMesh::Load(const char* name, const DMeshLoadPaths& paths, const DMeshReadOptions& options)
{
    SetName(name);
    if (Name[0] == '@')
        return true;  // built by a procedural builder
    ++LogIndent;
    char fileName[DPATH];
    DFile* file = nullptr;
    if (FileSystem && DStrCopy(fileName, sizeof fileName, Name) && DStrAppend(fileName, sizeof fileName, ".msh"))
        file = FileSystem->Open(fileName, paths.MeshPath, false, false);
    if (!file) {
        --LogIndent;
        return false;
    }
    Loading = true;
    char saved[INCLUDE_PATH];
    bool extend = paths.TexturePath && paths.TextureCapacity > 0;
    if (extend) {
        DStrCopy(saved, sizeof saved, paths.TexturePath);
        char extended[INCLUDE_PATH];
        size_t capacity = paths.TextureCapacity < sizeof extended ? paths.TextureCapacity : sizeof extended;
        if (MeshTexturePath(extended, capacity, saved, file->Name, paths.RelativeFolders))
            DStrCopy(paths.TexturePath, paths.TextureCapacity, extended);
    }
    bool ok;
    {
        DMeshFileSource source(file, file->Size);
        ok = source.Buffer && ReadFrom(source, options);
    }
    Loading = false;
    if (extend)
        DStrCopy(paths.TexturePath, paths.TextureCapacity, saved);
    CloseFile(file);
    --LogIndent;
    if (MeshLoadingTick)
        MeshLoadingTick();
    if (ok)
        MeshHost->MeshLoaded(this);
    return ok;
}

DMesh* DMesh::Create(const char* name, const DMeshLoadPaths& paths, const DMeshReadOptions& options)
{
    DMesh* mesh = new DMesh;
    if (!mesh)
        return nullptr;
    mesh->Touch();
    if (!mesh->Load(name, paths, options)) {
        delete mesh;
        return nullptr;
    }
    return mesh;
}
