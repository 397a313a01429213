// The loader (see vloader.h).
#include "vloader.h"

#include "dfile.h"
#include "dmesh.h"
#include "dos.h"
#include "dspace.h"
#include "dtexconv.h"
#include "dtexture.h"
#include "lwconvert.h"
#include "sscene.h"
#include "vlogwindow.h"

#include <cstdarg>
#include <cstring>
#include <vector>

// Turns LightWave meshes and .tga images into converted files and loads them as the mesh or planet
// on show. LoadMesh runs ConvertMesh, deletes the old objects and reads the result while the
// loader is DS's texture hook, so that texture requests arrive at ResolveTexture and go on through
// LoadTexture to ConvertTexture and LoadConverted. SourceFolder, set by SetSource, and PlanetMode
// decide where ConvertTexture looks, so both must be right before textures are requested.
// ReloadMeshTextures swaps in textures whose sources have changed since.
VPlanetCreateFn VLoaderPlanetCreate;
VPlanetDeleteFn VLoaderPlanetDelete;

namespace {

// Declared apart from its definition because GCC takes an attribute after the parameter list on a
// declaration only; this one has the arguments checked against the format.
void Say(uint32_t colour, int indent, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
void Say(uint32_t colour, int indent, const char* format, ...)
{
    // Without a log window the line is dropped, so the loader also works where none exists.
    if (!LogWindow)
        return;
    va_list args;
    va_start(args, format);
    LogWindow->PrintV(colour, indent, format, args);
    va_end(args);
}

void RequestBlank()
{
    // Only a flag is set, so several requests in a row, as in LoadMesh, count as one.
    if (LogWindow)
        LogWindow->PendingBlank = true;
}

void RefuseName(const char* name)
{
    Say(LOG_ERROR, 0, "***** texture name \"%s\" leaves the texture folders", name);
}

void TooLong(const char* what)
{
    Say(LOG_ERROR, 0, "***** path too long: \"%s\"", what);
}

DFileTime TimeOf(const char* path)
{
    // Starts at zero so that a missing file compares older than an existing one.
    DFileTime t = {0, 0};
    GetFileWriteTime(path, &t);
    return t;
}

bool Exists(const char* path)
{
    DFileTime t;
    return GetFileWriteTime(path, &t);
}

// The cast relies on InstallHook, which stores the loader itself in TextureResolver.
DTexture* Resolve(void* resolver, const char* name) { return ((VLoader*)resolver)->ResolveTexture(name); }

void Refused(void*, const char* name) { RefuseName(name); }

// Installs the loader as DS's texture hook for the life of the guard.
struct HookGuard {
    VLoader* Loader;
    explicit HookGuard(VLoader* loader) : Loader(loader) { Loader->InstallHook(); }
    // Guards on one loader do not nest: the end of an inner one removes the hook for the outer one
    // as well.
    ~HookGuard() { Loader->RemoveHook(); }
};

enum { SCENE_OBJECTS = 512 };

} // namespace

// What one ReloadMeshTextures walk has replaced. Pairs lets further slots with the same old
// texture share its replacement; Replaced keeps the loader's old textures alive until the walk is
// over.
struct VLoader::Replacements {
    struct Pair {
        DTexture* Old;
        DTexture* New;
    };
    std::vector<Pair> Pairs;
    std::vector<DTexture*> Replaced;  // old textures taken from the loader's list
    DTexture* Find(DTexture* old) const
    {
        for (const Pair& p : Pairs)
            if (p.Old == old)
                return p.New;
        return nullptr;
    }
};

VLoader::VLoader(DSpace* device, SScene* scene) : Device(device), Scene(scene)
{
    TextureConverter = new DTextureConverter;
    if (TextureConverter)
        TextureConverter->Init(device);
    DStrCopy(TempFolder, sizeof TempFolder, "temp\\");
    OsCreateFolder("temp");
}

VLoader::VLoader(SScene* scene) : VLoader(scene ? scene->Device : nullptr, scene) {}

VLoader::~VLoader()
{
    RemoveHook();
    // The mesh goes before the textures below, which its surfaces still point to.
    Unload();
    for (VPtrNode* n = Textures.Head; n; n = n->Next)
        delete (DTexture*)n->Item;
    Textures.Clear();
    delete TextureConverter;
}

void VLoader::InstallHook()
{
    if (!Device)
        return;
    TextureResolveHook = Resolve;
    TextureRefusedHook = Refused;
    Device->TextureResolver = this;
}

void VLoader::RemoveHook()
{
    // If another loader has installed itself on the device since, its hook is left alone.
    if (Device && Device->TextureResolver == this)
        Device->TextureResolver = nullptr;
}

bool VLoader::SetSource(const char* sourcePath)
{
    char base[VLOADER_PATH];
    if (!DStrCopy(SourcePath, sizeof SourcePath, sourcePath) ||
        !VSplitSource(sourcePath, SourceFolder, sizeof SourceFolder, base, sizeof base, nullptr)) {
        // Both are emptied, so that a path is never kept beside the folder of another source.
        SourcePath[0] = SourceFolder[0] = 0;
        TooLong(sourcePath);
        return false;
    }
    return true;
}

// outName must have room for VLOADER_PATH characters and receives the output path without its
// extension: "art\ship.lwo" gives "temp\ship", and the file written is "temp\ship.msh".
int VLoader::ConvertMesh(const char* sourcePath, char* outName, bool checkOnly)
{
    RequestBlank();
    outName[0] = 0;
    if (!sourcePath || !SetSource(sourcePath))
        return -1;
    // Must come before the time comparison: a missing source and a missing output both have time
    // zero, and equal times count as up to date.
    if (!Exists(sourcePath)) {
        Say(LOG_ERROR, 0, "***** cannot find mesh \"%s\"", sourcePath);
        return -1;
    }
    DFileTime newest = TimeOf(sourcePath);
    if (VIsScenePath(sourcePath)) {
        char folder[LWC_PATH];
        char(*names)[LWC_LIST_NAME] = new char[SCENE_OBJECTS][LWC_LIST_NAME];
        int32_t count = 0;
        if (!names || !LwListSceneObjects(sourcePath, folder, names, SCENE_OBJECTS, &count)) {
            delete[] names;
            Say(LOG_ERROR, 0, "***** error reading LW scene \"%s\"", sourcePath);
            return -1;
        }
        for (int32_t i = 0; i < count; ++i) {
            char object[VLOADER_PATH];
            if (!VJoin(object, sizeof object, folder, names[i])) {
                TooLong(names[i]);
                delete[] names;
                return -1;
            }
            // A scene is as new as its newest part: with the .lws at time 100 and objects at 90
            // and 120, newest is 120 and a .msh from 110 is made again. A missing object has time
            // zero and changes nothing.
            newest = VNewerTime(newest, TimeOf(object));
        }
        delete[] names;
    }
    char folder[VLOADER_PATH], base[VLOADER_PATH], file[VLOADER_PATH];
    // The result needs no test: SetSource has already split the same path into buffers of the same
    // size.
    VSplitSource(sourcePath, folder, sizeof folder, base, sizeof base, nullptr);
    if (!VJoin(outName, VLOADER_PATH, TempFolder, base) || !VJoin(file, sizeof file, outName, ".msh")) {
        outName[0] = 0;
        TooLong(sourcePath);
        return -1;
    }
    if (VOutputUpToDate(TimeOf(file), newest))
        return 0;
    if (checkOnly)
        return 1;

    Say(LOG_CONVERTING_MESH, 0, "converting mesh \"%s\" ...", sourcePath);
    ++MeshConversions;
    // The converter of the previous conversion is kept until the next one or Unload, so it is
    // released here.
    if (Converter) {
        Converter->Release();
        delete Converter;
    }
    Converter = new LwConverter;
    if (!Converter) {
        Say(LOG_ERROR, 0, "***** %s", "out of memory");
        return -1;
    }
    Converter->DecalArrays = 1;
    if (!Converter->Convert(sourcePath)) {
        Say(LOG_ERROR, 0, "***** %s", Converter->Message);
        return -1;
    }
    if (!Converter->WriteMesh(file)) {
        Say(LOG_ERROR, 0, "***** cannot save converted mesh to \"%s\"", file);
        return -1;
    }
    return 1;
}

int VLoader::ConvertTexture(const char* name, char* outName)
{
    outName[0] = 0;
    VTextureRequest request;
    if (!name || !VTextureNameSafe(name)) {
        RefuseName(name ? name : "");
        return -1;
    }
    if (!VTextureRequestFor(name, &request)) {
        TooLong(name);
        return -1;
    }

    char folder[VLOADER_PATH], source[VLOADER_PATH];
    // A planet's images lie beside its source, a mesh's in a sibling folder:
    // "art\objects\ship.lwo" leads to "art\objects\..\textures\".
    bool fits = PlanetMode ? VJoin(folder, sizeof folder, SourceFolder)
                           : VJoin(folder, sizeof folder, SourceFolder, "..\\textures\\");
    if (!fits || !VJoin(source, sizeof source, folder, request.Source, ".tga")) {
        TooLong(name);
        return -1;
    }
    DFileTime sourceTime;
    if (!GetFileWriteTime(source, &sourceTime)) {
        // The second place to look. folder is overwritten, so the companion is then sought beside
        // the image that was found.
        if (!VJoin(folder, sizeof folder, "__work\\art\\textures\\meshes\\") ||
            !VJoin(source, sizeof source, folder, request.Source, ".tga")) {
            TooLong(name);
            return -1;
        }
        if (!GetFileWriteTime(source, &sourceTime)) {
            // A missing bump image gives -1 without a log line; other missing images are reported.
            if (!request.Bump)
                Say(LOG_ERROR, 0, "***** cannot find texture \"%s\"", request.Source);
            return -1;
        }
    }

    char companion[VLOADER_PATH] = {};
    DFileTime companionTime = {0, 0};
    bool hasCompanion = false;
    if (request.Companion[0]) {
        if (!VJoin(companion, sizeof companion, folder, request.Companion, ".tga")) {
            TooLong(name);
            return -1;
        }
        hasCompanion = GetFileWriteTime(companion, &companionTime);
        // A companion is optional: without one, its time plays no part below and the converter
        // gets null.
        if (!hasCompanion)
            companion[0] = 0;
    }

    char file[VLOADER_PATH];
    // The output is named after the request, not the source image, so "hull__bumh" and
    // "hull__bumc", both made from "hull__bump.tga", get a .tex each.
    if (!VJoin(outName, VLOADER_PATH, TempFolder, name) || !VJoin(file, sizeof file, outName, ".tex")) {
        outName[0] = 0;
        TooLong(name);
        return -1;
    }
    DFileTime output = TimeOf(file);
    // Both images count: an output at time 100 with its source at 90 and its companion at 110 is
    // converted again.
    if (VOutputUpToDate(output, sourceTime) && (!hasCompanion || VOutputUpToDate(output, companionTime)))
        return 0;

    Say(LOG_CONVERTING_TEXTURE, 1, "converting texture \"%s\"%s ...", request.Source,
        VCompanionSuffix(request, hasCompanion));
    ++TextureConversions;
    DTextureConverter* c = TextureConverter;
    if (!c) {
        Say(LOG_ERROR, 0, "***** error reading texture from \"%s\" / \"%s\"", source, companion);
        return -1;
    }
    // One converter serves all requests, so what the last one left in Bump and BumpMode must be
    // overwritten.
    c->Bump = request.Bump;
    c->BumpMode = request.BumpMode;
    if (request.Bump)
        c->BumpStrength = VBumpStrength(PlanetMode);
    if (!c->Convert(source, hasCompanion ? companion : nullptr, DTextureConverter::KIND_BLOCK, true, !request.Bump)) {
        Say(LOG_ERROR, 0, "***** error reading texture from \"%s\" / \"%s\"", source, companion);
        return -1;
    }
    if (!c->Save(file, false)) {
        Say(LOG_ERROR, 0, "***** cannot save converted texture to \"%s\"", file);
        return -1;
    }
    return 1;
}

void VLoader::DeleteObjects()
{
    delete Mesh;
    Mesh = nullptr;
    if (Planet) {
        if (VLoaderPlanetDelete)
            VLoaderPlanetDelete(Planet);
        Planet = nullptr;
    }
}

DMesh* VLoader::LoadMesh(const char* sourcePath)
{
    RequestBlank();
    char outName[VLOADER_PATH];
    // Both 0 and 1 mean that a current .msh exists. The old objects are deleted only after this,
    // so a failed conversion leaves them in place.
    if (ConvertMesh(sourcePath, outName, false) == -1)
        return nullptr;
    RequestBlank();
    DeleteObjects();

    DMesh* mesh;
    {
        HookGuard hook(this);
        // Set before DMesh::Create, since the textures requested during that call are looked up by
        // this mode.
        PlanetMode = false;
        DMeshLoadPaths paths;
        DMeshReadOptions options;
        if (Device) {
            paths.MeshPath = Device->MeshPath;
            paths.TexturePath = Device->TexturePath;
            paths.TextureCapacity = sizeof Device->TexturePath;
            paths.RelativeFolders = Device->RelTextureFolders;
            options.DetailDrop = Device->MeshDetailDrop;
        }
        mesh = DMesh::Create(outName, paths, options);
    }
    if (!mesh) {
        Say(LOG_ERROR, 0, "***** error loading mesh file \"%s\"", outName);
        return nullptr;
    }
    mesh->DS = Device;
    Mesh = mesh;  // with the one use DMesh::Create gave it: Unload's release frees it
    // ResolveTexture hands out listed textures without looking at file times; this pass replaces
    // those whose sources are newer.
    ReloadMeshTextures();
    return mesh;
}

VPlanet* VLoader::CreatePlanet(const char* sourcePath)
{
    // Done first, so a failure below leaves neither a mesh nor a planet.
    DeleteObjects();
    if (!sourcePath || !SetSource(sourcePath)) {
        Say(LOG_ERROR, 0, "***** error creating planet object");
        return nullptr;
    }
    char folder[VLOADER_PATH], base[VLOADER_PATH];
    VSplitSource(sourcePath, folder, sizeof folder, base, sizeof base, nullptr);
    VPlanet* planet = nullptr;
    {
        HookGuard hook(this);
        PlanetMode = true;
        if (VLoaderPlanetCreate)
            planet = VLoaderPlanetCreate(Scene, base);
    }
    if (!planet) {
        Say(LOG_ERROR, 0, "***** error creating planet object");
        return nullptr;
    }
    Planet = planet;
    return planet;
}

DTexture* VLoader::ResolveTexture(const char* name)
{
    if (!name)
        return nullptr;
    for (VPtrNode* n = Textures.Head; n; n = n->Next) {
        DTexture* t = (DTexture*)n->Item;
        if (DStrICmp(t->Name, name) == 0) {
            // Each request that finds a listed texture takes a use of its own, which
            // ReloadTextureSlot later gives back with Release.
            t->AddRef();
            return t;
        }
    }
    return LoadTexture(name, false);
}

DTexture* VLoader::LoadConverted(const char* name, const char* outName)
{
    DTexture* t = Device ? DTexture::CreateFromFile(Device, outName, 1) : nullptr;
    if (!t) {
        Say(LOG_ERROR, 0, "***** error loading texture file \"%s\"", outName);
        return nullptr;
    }
    t->Detach();
    // The asked-for name replaces the "temp\" path because ResolveTexture searches by it and
    // ReloadTextureSlot converts from it again.
    DStrCopy(t->Name, sizeof t->Name, name);
    // The list is what frees the texture in the end, so one that cannot be added is deleted at
    // once.
    if (!Textures.Append(t)) {
        delete t;
        return nullptr;
    }
    return t;
}

DTexture* VLoader::LoadTexture(const char* name, bool onlyIfConverted)
{
    char outName[VLOADER_PATH];
    int r = ConvertTexture(name, outName);
    // With onlyIfConverted, null can also mean that the file was already up to date, not just that
    // something failed.
    if (r == -1 || (onlyIfConverted && r == 0))
        return nullptr;
    return LoadConverted(name, outName);
}

void VLoader::ReloadTextureSlot(DTexture** slot, Replacements& replaced)
{
    DTexture* old = *slot;
    if (!old)
        return;
    // This lookup must precede ConvertTexture: the first slot's conversion has made the file
    // current, so a second slot with the same texture would get 0 and keep the old pointer.
    if (DTexture* done = replaced.Find(old)) {
        *slot = done;
        done->AddRef();
        old->Release();
        return;
    }
    char outName[VLOADER_PATH];
    // An error and an up-to-date file both leave the slot as it was.
    if (ConvertTexture(old->Name, outName) != 1)
        return;
    DTexture* fresh = LoadConverted(old->Name, outName);
    if (!fresh)
        return;
    replaced.Pairs.push_back({old, fresh});
    // Only textures from the loader's own list are marked for deletion; others just lose this
    // slot's use.
    if (Textures.Remove(old))
        replaced.Replaced.push_back(old);
    old->Release();
    *slot = fresh;
}

bool VLoader::ReloadMeshTextures()
{
    if (!Mesh)
        return false;
    RequestBlank();
    PlanetMode = false;
    Replacements replaced;
    for (DMeshPart* part = Mesh->Parts.head; part; part = part->next)
        for (DMeshLod* lod = part->Groups.head; lod; lod = lod->next)
            for (DMeshSurface* s = lod->Surfaces.head; s; s = s->next) {
                ReloadTextureSlot(&s->Texture, replaced);
                for (DTexture*& variant : s->BumpVariants)
                    ReloadTextureSlot(&variant, replaced);
                // BumpTexture borrows one of the variants without a use of its own, so it must be
                // set again after they may have changed. Modes other than 0 and 1 take the third.
                s->BumpTexture = s->BumpVariants[BumpTextureMode == 0 ? 0 : BumpTextureMode == 1 ? 1 : 2];
            }
    // Not earlier: until the walk ends, later slots may still hold these pointers and call Release
    // on them.
    for (DTexture* t : replaced.Replaced)
        delete t;
    return !replaced.Pairs.empty();
}

void VLoader::ReapplyTextures()
{
    if (!Mesh)
        return;
    // Keeps the loader as the texture source for whatever SelectBumpTexture asks for.
    HookGuard hook(this);
    for (DMeshPart* part = Mesh->Parts.head; part; part = part->next)
        for (DMeshLod* lod = part->Groups.head; lod; lod = lod->next)
            for (DMeshSurface* s = lod->Surfaces.head; s; s = s->next)
                s->SelectBumpTexture();
}

// Frees the objects and the mesh converter but keeps the texture list, so a later mesh can use
// those textures again.
void VLoader::Unload()
{
    if (Mesh && Mesh->Release() == 0)
        delete Mesh;  // in no cache: nothing else would free it
    Mesh = nullptr;
    if (Planet && VLoaderPlanetDelete)
        VLoaderPlanetDelete(Planet);
    Planet = nullptr;
    if (Converter) {
        Converter->Release();
        delete Converter;
        Converter = nullptr;
    }
}
