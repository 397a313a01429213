// The browser (see vbrowser.h): start and end, opening and listing,
// loading, the information layer, and the frame's update and render.  The
// key and mouse commands and the dialogs are vbrowsercommands.cpp.
#include "vbrowser.h"

#include "acosmic.h"
#include "dcore.h"
#include "dflares.h"
#include "dmesh.h"
#include "dspace.h"
#include "dstring.h"
#include "dtexture.h"
#include "sbooster.h"
#include "sefx.h"
#include "sengine.h"
#include "senvmap.h"
#include "sparticles.h"
#include "sscene.h"
#include "sshield.h"
#include "sshipmesh.h"
#include "vapplication.h"
#include "vloader.h"
#include "vlogwindow.h"
#include "vplanet.h"
#include "vprobe.h"
#include "vscreentext.h"
#include "vvalidateship.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The text group that ShowInfo removes and fills again, so that its lines can be replaced without
// touching other groups on the layer.
const int INFO_GROUP = 2000;
const float PI = 3.14159265f;

// Gives the system's test the plain function form that the listing rules take as an argument.
bool LeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

// Together with the record size, this offset lets the sort and search routines find the names
// inside the records.
const size_t NAME_OFFSET = offsetof(WIN32_FIND_DATAA, cFileName);

// `format` must hold exactly one %s, for `text`. Without a log window the message is dropped.
void LogError(const char* format, const char* text)
{
    if (LogWindow)
        LogWindow->Print(LOG_ERROR, 0, format, text);
}

// The direction in which the light travels, as stored and not normalised; +z stands in when the
// light could not be made.
DVector LightDirection(const DLight* light)
{
    if (!light)
        return DVector{0, 0, 1};
    return DVector{light->Light.Direction.x, light->Light.Direction.y, light->Light.Direction.z};
}

// `l` must not be null; ApplyLights tests each light before calling.
void SetLight(DLight* l, DColor ambient, DColor diffuse, DColor specular)
{
    l->Light.Ambient = {ambient.r, ambient.g, ambient.b, ambient.a};
    l->Light.Diffuse = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
    l->Light.Specular = {specular.r, specular.g, specular.b, specular.a};
    l->Apply();
    l->Enable(true);
}

// The particle's frame pointing up (its z axis along +y).
DMatrix UpMatrix() { return Transposed(LookAlongMatrix(DVector{0, 1, 0})); }

const char* ProgramFolder() { return ViewerApp ? ViewerApp->ProgramFolder : ""; }

} // namespace

// ---- start and end ------------------------------------------------------------------

VBrowser::~VBrowser()
{
    FileIndex = -1;
    // The ship was given EnvMap and ShadowMap, so it goes before they are released. Unload also
    // clears Loader->Planet, so Loader must still exist here.
    Unload();
    delete Panel;
    Panel = nullptr;
    // The flares were created by Scene->Flares and are given back while the scene still exists.
    if (Flare2)
        Flare2->Release();
    if (Flare1)
        Flare1->Release();
    Flare1 = Flare2 = nullptr;
    if (Light2) {
        Light2->Enable(false);
        delete Light2;
    }
    if (Light1) {
        Light1->Enable(false);
        delete Light1;
    }
    Light1 = Light2 = nullptr;
    if (Backdrop)
        Backdrop->Release();
    Backdrop = nullptr;
    delete Inscription;
    Inscription = nullptr;
    // The shown particle and effect belong to the scene's world and are let go before it is
    // deleted.
    DropShown(false);
    if (ShadowMap)
        ShadowMap->Release();
    ShadowMap = nullptr;
    if (EnvMap) {
        // Render points the map at this browser's scene. The link is cut first, so that a map
        // still held elsewhere does not keep the address of a deleted scene.
        EnvMap->Scene = nullptr;
        EnvMap->Release();
    }
    EnvMap = nullptr;
    // Loaders go before the scene: the planet and the meshes they made are
    // used by objects that live there, which are gone by now.
    delete Loader;
    Loader = nullptr;
    for (int k = 0; k < CANNON_KINDS; ++k) {
        delete CannonLoaders[k];
        CannonLoaders[k] = nullptr;
        if (CannonFiles[k])
            CannonFiles[k]->Release();
        CannonFiles[k] = nullptr;
    }
    delete Scene;  // takes the sky and every effect along
    Scene = nullptr;
    Sky = nullptr;
    if (InfoText)
        InfoText->RemoveGroup(INFO_GROUP, INT_MIN, INT_MAX, true);
    Cannons.Clear();
    delete[] Files;
    Files = nullptr;
}

void VBrowser::PlaceWindows()
{
    HWND main = ViewerApp ? ViewerApp->Window : nullptr;
    RECT work, window;
    // If there is no main window or one of the queries fails, both windows stay where they are.
    if (!main || !SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(main, &window))
        return;
    VRect m, l;
    PlaceBrowserWindows(VRect{work.left, work.top, work.right, work.bottom},
                        VRect{window.left, window.top, window.right, window.bottom}, &m, &l);
    // VRect holds edges while MoveWindow takes a size, hence the differences.
    MoveWindow(main, m.Left, m.Top, m.Right - m.Left, m.Bottom - m.Top, TRUE);
    if (LogWindow && LogWindow->Dialog)
        MoveWindow(LogWindow->Dialog, l.Left, l.Top, l.Right - l.Left, l.Bottom - l.Top, TRUE);
    // Neither moves nor resizes: the call just brings the main window to the top after the log
    // window was placed.
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The plate on inscribed hulls: a name and a registration in the "fonts\earth"
// face.  Without the font (or the font maker) the texture stays as made.
void VBrowser::MakeInscription()
{
    if (!DS)
        return;
    Inscription = new SRenderToTexture;
    if (!Inscription)
        return;
    if (!Inscription->Init(DS, 256, 64)) {
        delete Inscription;
        Inscription = nullptr;
        return;
    }
    if (!Inscription->Begin("fonts\\earth", 0x00000D1A)) {
        // Without the face there is no plate: inscribed surfaces keep
        // their own texture.
        delete Inscription;
        // ValidateMesh tests this pointer and then hands on a null inscription texture.
        Inscription = nullptr;
        return;
    }
    STextFont* f = Inscription->Font;
    const float colour[4] = {0, 0.05f, 0.1f, 1};
    f->SetColour(colour);
    f->SetPen(3, -8);
    f->SetSize(47, 0.7f);
    f->DrawString("ENTERPRISE");
    f->SetPen(3, 30);
    f->SetSize(34, 0.8f);
    f->DrawString("TVK 04.012");
    Inscription->Finish();
}

// Builds the scene first, then what needs it (sky, loaders, flares), then lights, cameras and
// switches, and opens the argument last, since loading uses all of these. A part that cannot be
// made stays null and is tested where it is used; the result is true in every case.
bool VBrowser::Init(const char* argument)
{
    ++LogIndent;
    VController::Init();
    PlaceWindows();
    Files = new WIN32_FIND_DATAA[BROWSER_MAX_FILES];

    Scene = new SScene;
    if (Scene) {
        Scene->Init(ViewerApp ? ViewerApp->Engine : nullptr, DS, true);
        // The device's own aspect wins, then its width over its height, and 4:3 serves when
        // neither is known.
        float aspect = DS && DS->Aspect > 0 ? DS->Aspect
                       : DS && DS->Height > 0 ? (float)DS->Width / (float)DS->Height : 4.0f / 3.0f;
        // The angle is 70 degrees in radians; Render gives the environment map the same distances
        // of 1 and 500000.
        PerspectiveMatrix(&Scene->Projection, 1.0f, 500000.0f, 1.2217305f, aspect);
    }
    // When the device does not offer these maps the pointers stay null, and the ship is later
    // given null.
    if (DS && DS->EnvMaps)
        EnvMap = SEnvMap::Acquire(DS);
    if (DS && DS->ShadowMaps)
        ShadowMap = SShadowMap::Acquire(DS);
    if (Scene) {
        static const float palette[8] = {0.3f, 0.6f, 0.97f, 1.2f, 0.63f, 0.69f, 0.75f, 0.67f};
        Sky = new ACosmicSky;
        // A sky that fails to start is deleted here; one that succeeds belongs to the scene and
        // must not be deleted by the browser.
        if (Sky && !Sky->Init(Scene, palette, 2600)) {
            delete Sky;
            Sky = nullptr;
        }
    }
    // Missing, the texture view simply has no backdrop.
    Backdrop = DS ? DS->GetTexture("starfields\\mist") : nullptr;
    Loader = Scene ? new VLoader(Scene) : nullptr;
    for (int k = 0; k < CANNON_KINDS; ++k) {
        char path[BROWSER_PATH];
        CannonLoaders[k] = Scene ? new VLoader(Scene) : nullptr;
        if (!JoinBrowserPath(path, sizeof path, ProgramFolder(), DefaultCannonSource(k))) {
            LogError("***** path too long: \"%s\"", DefaultCannonSource(k));
        } else if (CannonLoaders[k]) {
            // The loader keeps its own use of the mesh, which CannonMesh reads later, so the
            // returned use is given back at once.
            DMesh* mesh = CannonLoaders[k]->LoadMesh(path);
            if (mesh)
                mesh->Release();
        }
    }
    MakeInscription();

    Light1 = DS ? DLight::Create(DS) : nullptr;
    Light2 = DS ? DLight::Create(DS) : nullptr;
    if (Light1) {
        Light1->Light.Type = D3DLIGHT_DIRECTIONAL;
        Light1->Light.Direction = {-1, 0, 0.7f};
    }
    if (Light2) {
        Light2->Light.Type = D3DLIGHT_DIRECTIONAL;
        Light2->Light.Direction = {2, -1.5f, 0.5f};
    }
    DFlareSet* flares = Scene ? Scene->Flares : nullptr;
    if (flares) {
        Flare1 = flares->CreateFlare();
        Flare2 = flares->CreateFlare();
        // Both flares get the same settings except for the size; the second light's flare is the
        // smaller.
        DFlare* pair[2] = {Flare1, Flare2};
        for (int i = 0; i < 2; ++i) {
            if (!pair[i])
                continue;
            pair[i]->Flags = 0x1c;
            pair[i]->SetType(6, true);
            pair[i]->FlashFactor = 0.5f;
            pair[i]->Size = i == 0 ? 5.0f : 3.0f;
        }
    }
    // Must be set before ApplyLights, which copies it into the flares' Active.
    LensFlares = true;
    ApplyLights();
    BlendMode = 1;

    ViewCamera.MinDistance = 1;
    ViewCamera.MaxDistance = 100000;
    ViewCamera.SetView(DVector{0, 0, -100}, DVector{0, 0, 0}, 0);
    // The copy takes over the distance limits; the view is then replaced. ViewCamera moves the
    // eye, while ModelCamera's rotation turns the ship or planet in Update.
    ModelCamera = ViewCamera;
    ModelCamera.SetView(DVector{0, 0, 1}, DVector{0, 0, 0}, 0);

    Lamps = true;
    MeshErrors = true;
    // The intensity is a single number kept in x, so that it can use the same timed movement as
    // the vectors.
    EngineIntensity.SetImmediate(DVector{1, 0, 0});
    ThrustDirection.SetImmediate(DVector{0, 0, 1});
    SurfColorOn = false;
    SpecularOn = AtmosphereOn = true;
    const float white[4] = {1, 1, 1, 1}, specular[4] = {0.9f, 0.9f, 1, 1}, atmosphere[4] = {0.1f, 0.3f, 1, 1};
    std::memcpy(SurfColor, white, sizeof white);
    std::memcpy(SpecularColor, specular, sizeof specular);
    std::memcpy(AtmosphereColor, atmosphere, sizeof atmosphere);
    if (Scene)
        Scene->InitAll();

    if (argument && argument[0])
        Open(argument);
    else
        OpenFileDialog();
    // Open has already filled the layer; this call covers a dialog that ends without opening
    // anything.
    ShowInfo();

    Panel = new VBrowserPanel;
    if (Panel)
        Panel->InitWithOwner(this);
    // The list ends with a null pointer.
    static const char* const names[] = {"Browser", nullptr};
    ActivatePanels(names);
    --LogIndent;
    return true;
}

// Brings lights and flares in line with DoubleLights and LensFlares, so it has to run again after
// either changes. In each set the ambient colour is a fifth of the specular and the diffuse four
// fifths: a specular red of 0.8 goes with 0.16 and 0.64.
void VBrowser::ApplyLights()
{
    const DColor white = {1, 1, 1, 1};
    if (DoubleLights) {
        if (Light1)
            SetLight(Light1, {0.16f, 0.16f, 0.2f, 0.2f}, {0.64f, 0.64f, 0.8f, 0.8f}, {0.8f, 0.8f, 1, 1});
        if (Light2)
            SetLight(Light2, {0.16f, 0.12f, 0.04f, 0.2f}, {0.64f, 0.48f, 0.16f, 0.8f}, {0.8f, 0.6f, 0.2f, 1});
        if (Flare1) {
            Flare1->Color = white;
            // ColorB repeats the specular colour of the light this flare belongs to.
            Flare1->ColorB = {0.8f, 0.8f, 1, 1};
            Flare1->Active = LensFlares;
        }
        if (Flare2) {
            Flare2->Color = white;
            Flare2->ColorB = {0.8f, 0.6f, 0.2f, 1};
            Flare2->Active = LensFlares;
        }
    } else {
        if (Light1)
            SetLight(Light1, {0.2f, 0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f, 0.8f}, {1, 1, 1, 1});
        if (Light2)
            Light2->Enable(false);
        if (Flare1) {
            Flare1->Color = Flare1->ColorB = white;
            Flare1->Active = LensFlares;
        }
        // With a single light the second flare is off whatever LensFlares says.
        if (Flare2)
            Flare2->Active = 0;
    }
}

// ---- opening and listing ------------------------------------------------------------

// The particle and the effect go, and with `everything` every live particle.
void VBrowser::DropShown(bool everything)
{
    if (Particle) {
        Particle->Drop();
        Particle = nullptr;
    }
    ReleaseHeldEffect(&Effect);
    // Particle is already null here, so the browser keeps no pointer to a particle that this
    // destroys.
    if (everything && ParticleSystem)
        ParticleSystem->DestroyAll();
}

// A particle or effect is made directly and its argument kept in CurrentName, from which
// ReloadEffects can open it again. A path is split into Folder and CurrentName, listed and loaded.
// The listing is emptied first in both cases, so a FileIndex of -1 means that there is no file to
// load.
void VBrowser::Open(const char* argument)
{
    DropShown(true);
    Folder[0] = 0;
    FileCount = 0;
    FileIndex = -1;
    const char* rest;
    int effect;
    bool effectValid;
    VArgumentType type = ClassifyArgument(argument, &rest, &effect, &effectValid);
    if (type != ARG_PATH) {
        Unload();
        if (!DStrCopy(CurrentName, sizeof CurrentName, argument)) {
            // Too long to be remembered: nothing is made from it.
            CurrentName[0] = 0;
            LogError("***** argument too long: \"%s\"", argument);
            ShowInfo();
            return;
        }
        if (type == ARG_PARTICLE) {
            SParticleDef* def = ParticleSystem ? ParticleSystem->FindDefinition(rest) : nullptr;
            // An unknown name or a missing scene leaves Particle null, and the argument is still
            // remembered.
            Particle = def && Scene ? SParticle::Create(Scene->Flares, def, nullptr) : nullptr;
            if (Particle) {
                // The browser takes a use of its own because it keeps the pointer across frames.
                Particle->AddRef();
                Particle->EnvMatrix = UpMatrix();
            }
        } else if (effectValid && Scene) {
            // An effect number that ClassifyArgument found invalid makes nothing. The use taken
            // below is the one ReleaseHeldEffect is there for.
            Effect = SEfx::CreateByIndex(Scene, effect, 1.0f, nullptr, nullptr);
            if (Effect) {
                ++Effect->RefCount;
                if (Effect->Particle)
                    Effect->Particle->EnvMatrix = UpMatrix();
            }
        }
        ShowInfo();
        return;
    }
    char folder[BROWSER_PATH], name[BROWSER_PATH];
    if (!SplitBrowserPath(argument, folder, name)) {
        Unload();
        CurrentName[0] = 0;
        LogError("***** path too long: \"%s\"", argument);
        ShowInfo();
        return;
    }
    std::memcpy(Folder, folder, sizeof Folder);
    std::memcpy(CurrentName, name, sizeof CurrentName);
    // The order matters: ListFolder looks CurrentName up and sets FileIndex, which LoadCurrentFile
    // then reads.
    ListFolder();
    LoadCurrentFile();
}

void VBrowser::ListFolder()
{
    FileCount = 0;
    for (const char* pattern : BrowserPatterns)
        AddPattern(pattern);
    if (FileCount > 1)
        SortListing(Files, sizeof *Files, NAME_OFFSET, FileCount, LeadByte);
    // The search comes after the sort because sorting moves the records. LoadCurrentFile treats an
    // index outside 0 to FileCount - 1 as nothing to load.
    FileIndex = FindListingIndex(Files, sizeof *Files, NAME_OFFSET, FileCount, CurrentName, LeadByte);
}

// Appends the folder's matches for one pattern to Files. The system writes straight into the next
// free record, so nothing is copied.
void VBrowser::AddPattern(const char* pattern)
{
    if (!Files || FileCount >= BROWSER_MAX_FILES)
        return;
    char path[BROWSER_PATH];
    if (!JoinBrowserPath(path, sizeof path, Folder, pattern)) {
        LogError("***** path too long: \"%s\"", Folder);
        return;
    }
    WIN32_FIND_DATAA* slot = &Files[FileCount];
    HANDLE find = FindFirstFileA(path, slot);
    if (find == INVALID_HANDLE_VALUE)
        return;
    for (;;) {
        // A refused entry does not advance FileCount, so its record is overwritten: with 10 files
        // listed, Files[10] is reused until an entry is accepted.
        if (ListingAccepts(slot->cFileName, (slot->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
            ++FileCount;
            // The listing is full: the rest of the folder is not shown.
            if (FileCount >= BROWSER_MAX_FILES)
                break;
        }
        // Reached with FileCount below the limit only; the break above keeps this from pointing
        // past the last record.
        slot = &Files[FileCount];
        if (!FindNextFileA(find, slot))
            break;
    }
    FindClose(find);
}

// ---- loading ------------------------------------------------------------------------

void VBrowser::Unload()
{
    // Clears what came from a file; Particle and Effect are left to DropShown.
    if (Texture) {
        Texture->Release();
        Texture = nullptr;
    }
    if (Ship) {
        delete Ship;  // the cannons and the shield go with it
        Ship = nullptr;
    }
    if (Planet) {
        delete Planet;
        Planet = nullptr;
        // The loader made this planet and still points to it, so its pointer is cleared along with
        // the browser's.
        if (Loader)
            Loader->Planet = nullptr;
    }
    LoadFailed = false;
}

// A mesh in CannonFiles goes before the default from the cannon's loader. No use is added for the
// caller, who must not release the result; null means that there is no such cannon mesh.
DMesh* VBrowser::CannonMesh(int kind) const
{
    if (kind < 0 || kind >= CANNON_KINDS)
        return nullptr;
    if (CannonFiles[kind])
        return CannonFiles[kind];
    return CannonLoaders[kind] ? CannonLoaders[kind]->Mesh : nullptr;
}

VBrowserMode VBrowser::Mode() const
{
    // The first pointer set decides. LoadCurrentFile unloads before it loads and sets at most one
    // of Texture, Ship and Planet.
    if (Texture)
        return MODE_TEXTURE;
    if (Ship)
        return MODE_MESH;
    if (Planet)
        return MODE_PLANET;
    if (Particle)
        return MODE_PARTICLE;
    if (Effect)
        return MODE_EFFECT;
    return MODE_NONE;
}

void VBrowser::ValidateMesh()
{
    if (!Ship)
        return;
    // Collects what the validation needs in one record. Cannon meshes, inscription and maps may be
    // null in it.
    VShipValidation v;
    v.Browser = this;
    v.Ship = Ship;
    for (int k = 0; k < CANNON_KINDS; ++k)
        v.CannonMeshes[k] = CannonMesh(k);
    v.Inscription = Inscription ? Inscription->Texture : nullptr;
    v.EnvMap = EnvMap;
    v.ShadowMap = ShadowMap;
    ValidateShipObject(v);
}

void VBrowser::AttachShield()
{
    if (!Ship || !Scene)
        return;
    SShield* shield = new SShield;
    if (!shield)
        return;
    // The shield is tied to Ship by Init, and no pointer is kept here: ShowInfo reaches it through
    // Ship->Shield, and it is deleted with the ship. Its angle is 60 degrees.
    if (!shield->Init(Scene, Ship, PI / 3.0f, 5, 2, false) || !shield->InitTree()) {
        delete shield;  // clears the ship's link
        return;
    }
    // The colours are for two layers, so a shield with fewer keeps the ones it has.
    if (shield->LayerCount >= 2 && shield->Layers) {
        shield->Layers[0].ColorA = {0, 0.7f, 1, 1};
        shield->Layers[0].ColorB = {0, 1, 0.7f, 1};
        shield->Layers[1].ColorA = {1, 0.4f, 0, 1};
        shield->Layers[1].ColorB = {0.7f, 0.2f, 0, 1};
    }
}

// Replaces whatever is loaded with the entry at FileIndex: a texture, a planet, or a mesh that is
// wrapped in a ship. Success or failure, the paths end in ShowInfo, so the layer matches the new
// state.
void VBrowser::LoadCurrentFile()
{
    Unload();
    if (FileIndex < 0 || FileIndex >= FileCount || !Files) {
        ShowInfo();
        return;
    }
    char path[BROWSER_PATH];
    if (!JoinBrowserPath(path, sizeof path, Folder, Files[FileIndex].cFileName)) {
        LogError("***** path too long: \"%s\"", Files[FileIndex].cFileName);
        // Has to follow Unload, which clears the flag.
        LoadFailed = true;
        ShowInfo();
        return;
    }
    if (LogWindow) {
        LogWindow->Print(0, 0, "%s", "");
        LogWindow->Print(LOG_OPENED, 0, ">>>>> %s", path);
    }
    DMesh* mesh = nullptr;
    char name[BROWSER_PATH];
    std::memcpy(name, path, sizeof name);
    // "C:\x\hull.msh" becomes "C:\x\hull". The texture and mesh calls take this short name, while
    // the loader and the messages use the full path.
    name[std::strlen(name) - 4] = 0;  // every listed kind has a four-character extension
    switch (FileKindOf(path)) {
    case FILE_TEXTURE:
        Texture = DS ? DTexture::CreateFromFile(DS, name, 1) : nullptr;
        // x and y are the shift and z the scale, so a new texture starts centred at its own size.
        if (Texture)
            TextureView.SetImmediate(DVector{0, 0, 1});
        else
            LogError("***** error loading texture file \"%s\"", path);
        break;
    case FILE_MESH:
        // Emptying the loader marks the ship as having no source: ReloadChangedSources tests
        // Loader->Mesh for that.
        if (Loader)
            Loader->Unload();
        mesh = DS ? DS->GetMesh(name) : nullptr;
        if (!mesh)
            LogError("***** error loading mesh file \"%s\"", path);
        break;
    case FILE_LIGHTWAVE:
        mesh = Loader ? Loader->LoadMesh(path) : nullptr;
        break;
    case FILE_PLANET:
        Planet = Loader ? Loader->CreatePlanet(path) : nullptr;
        if (Planet) {
            if (Scene && Scene->Flares)
                Scene->Flares->LoadTextures(true, true, true, true, true);
            float r = Planet->PlanetRadius;
            // The camera may not come nearer than 2.5 radii and starts right there: radius 1000
            // gives 2500. x and y of the orbit are kept, so the viewing direction carries over
            // from the last file.
            ViewCamera.MinDistance = 2.5f * r;
            DVector a = ViewCamera.Orbit.Position;
            ViewCamera.Orbit.SetImmediate(DVector{a.x, a.y, 2.5f * r});
        }
        break;
    case FILE_OTHER:
        break;
    }
    if (mesh && Scene) {
        SShipMesh* ship = new SShipMesh;
        if (ship && ship->Init(Scene, mesh, true, true, OBJ_SHIP)) {
            if (LogWindow)
                LogWindow->PendingBlank = true;
            ship->EnvMap = EnvMap;
            ship->ShadowMap = ShadowMap;
            ship->SetCastsShadow(true);
            ship->CreateDamageDecals(0, "fx\\damage", 300.0f, 6, 0xffffff, 0, 0);
            // Set before ValidateMesh, which works on Ship and returns at once when it is null.
            Ship = ship;
            ValidateMesh();
            if (!ship->InitTree()) {
                // A ship that fails at this late step is removed again and the pointer cleared, so
                // that the file counts as failed below.
                delete ship;
                Ship = nullptr;
            } else {
                // Five percent is added as a margin: a radius of 40 gives 42. Update uses this
                // value to keep the eye out of the hull.
                ship->ShipRadius = 1.05f * mesh->GetRadius(ship->InvBoxMatrix);
                AttachShield();
                mesh->GetStats(&MeshStats);
                if (Scene->Flares)
                    Scene->Flares->LoadTextures(true, true, true, true, true);
                // No least distance is needed for a ship, because Update limits the eye by the
                // hull's own box instead.
                ViewCamera.MinDistance = 0;
                DVector a = ViewCamera.Orbit.Position;
                ViewCamera.Orbit.SetImmediate(DVector{a.x, a.y, 2.0f * ship->Radius});
            }
        } else {
            delete ship;
        }
    }
    // The browser's own use of the mesh; the ship holds one of its own, the
    // main loader another for a converted mesh.
    if (mesh)
        mesh->Release();
    // A kind that is not handled counts as failed too, since it sets none of the three.
    LoadFailed = !Texture && !Ship && !Planet;
    ShowInfo();
}

// ---- the information layer ------------------------------------------------------------

void VBrowser::AddInfoLine(const char* label, const char* value, bool bottom)
{
    VScreenText* t = InfoText;
    if (!t)
        return;
    t->Style.Flags = bottom ? TEXT_BOTTOM : 0;
    t->Style.Size = 16.0f;
    // AddString may move the pen, so the row is kept here and set again for the value, which puts
    // both texts on one line.
    float y = t->Style.PenY;
    t->Style.PenX = 10.0f;
    const float labelColour[4] = {0.2f, 0.4f, 0.6f, 1}, valueColour[4] = {0.3f, 0.6f, 0.9f, 1};
    std::memcpy(t->Style.Colour, labelColour, sizeof labelColour);
    t->AddString(label);
    t->Style.PenX = 150.0f;
    t->Style.PenY = y;
    std::memcpy(t->Style.Colour, valueColour, sizeof valueColour);
    t->AddString(value);
    // The step is 1.2 times the text size of 16. Top lines go down from 10 to 29.2, bottom lines
    // climb from 758 to 738.8.
    t->Style.PenY = y + (bottom ? -19.2f : 19.2f);
}

// Gathers the state into one record, has the rules turn it into lines, and rebuilds the text group
// from them. Nothing calls it per frame here, so code that changes a shown value has to call it
// afterwards.
void VBrowser::ShowInfo()
{
    // Starts from zero, so the parts that belong to other modes hold no stray values.
    VInfoState s = {};
    s.Mode = Mode();
    s.CurrentName = CurrentName;
    s.EntryName = FileIndex >= 0 && FileIndex < FileCount && Files ? Files[FileIndex].cFileName : nullptr;
    s.FileIndex = FileIndex;
    s.FileCount = FileCount;
    if (Texture) {
        // The scale shown is the one the view is moving to; the text is built when the movement
        // starts and would otherwise show a value on the way.
        s.Texture = {(unsigned)Texture->Width, (unsigned)Texture->Height, (unsigned)Texture->FormatIndex,
                     (unsigned)Texture->LevelCount, (unsigned)Texture->ExtraSize, BlendMode,
                     TextureView.EndPosition.z};
    } else if (Ship) {
        VMeshInfo& m = s.Mesh;
        DMesh* mesh = Ship->Mesh;
        if (mesh) {
            m.BoxMin[0] = mesh->BoundsMin.x; m.BoxMin[1] = mesh->BoundsMin.y; m.BoxMin[2] = mesh->BoundsMin.z;
            m.BoxMax[0] = mesh->BoundsMax.x; m.BoxMax[1] = mesh->BoundsMax.y; m.BoxMax[2] = mesh->BoundsMax.z;
            m.Layers = (unsigned)mesh->Parts.count;
        }
        m.Items = (unsigned)Ship->Items.count;
        // These counts were taken from the mesh at load time.
        m.Surfaces = (unsigned)MeshStats.Surfaces;
        m.Polygons = (unsigned)MeshStats.Triangles;
        m.Lines = (unsigned)MeshStats.Lines;
        m.Points = (unsigned)MeshStats.Points;
        m.BumpMode = BumpTextureMode;
        m.MeshErrors = MeshErrors;
        m.LensFlares = LensFlares;
        m.DoubleLights = DoubleLights;
        m.Damage = Damage;
        m.CannonsActive = CannonsActive;
        m.EngineMode = EngineMode;
        m.Lamps = Lamps;
        m.Shield = Ship->Shield && Ship->Shield->Raised;
        m.Distance = ViewCamera.GetDistance();
    } else if (Planet) {
        s.Planet = {LensFlares, DoubleLights, AtmosphereOn, SpecularOn, SurfColorOn,
                    {AtmosphereColor[0], AtmosphereColor[1], AtmosphereColor[2]},
                    {SpecularColor[0], SpecularColor[1], SpecularColor[2]},
                    {SurfColor[0], SurfColor[1], SurfColor[2]}};
    }
    BrowserInfoLines(s, &Info);
    ProbeInfoLines(Info);
    VScreenText* t = InfoText;
    if (!t)
        return;
    // The old lines go first, or the new ones would be drawn over them. The group number is set
    // after ResetStyle so that the next call finds these lines again.
    t->RemoveGroup(INFO_GROUP, INT_MIN, INT_MAX, true);
    t->ResetStyle();
    t->Style.Group = INFO_GROUP;
    t->Style.PenY = 10.0f;
    bool bottomStarted = false;
    for (int i = 0; i < Info.Count; ++i) {
        const VInfoLine& l = Info.Lines[i];
        // The pen jumps to the bottom once, at the first bottom line, and is not put back. The
        // layout therefore relies on the top lines coming first in Info.
        if (l.Bottom && !bottomStarted) {
            bottomStarted = true;
            t->Style.PenY = 758.0f;
        }
        AddInfoLine(l.Label, l.Value, l.Bottom);
    }
}

// ---- camera and engines ---------------------------------------------------------------

void VBrowser::MoveCamera(DVector delta, bool model)
{
    if (Texture) {
        // Steps are added to the end of the running movement, not to the current position, so
        // quick key presses add up in full. `model` has no meaning for a texture.
        DVector e = TextureView.EndPosition;
        const float end[3] = {e.x, e.y, e.z}, d[3] = {delta.x, delta.y, delta.z};
        float out[3];
        TextureViewTarget(end, d, out);
        TextureView.MoveTo(0.5f, DVector{out[0], out[1], out[2]});
    } else if (model) {
        ModelCamera.MoveBy(0.5f, delta);
    } else {
        ViewCamera.MoveBy(0.5f, delta);
    }
    ShowInfo();
}

void VBrowser::ChangeEngineIntensity(float delta)
{
    // Counted from the target as well, so that repeated changes add up while the value is still
    // moving.
    float target = IntensityTarget(EngineIntensity.EndPosition.x, delta);
    EngineIntensity.MoveTo(0.2f, DVector{target, 0, 0});
}

void VBrowser::SetThrustDirection(DVector direction) { ThrustDirection.MoveTo(1.0f, direction); }

// ---- effects and activation -------------------------------------------------------------

void VBrowser::ReloadEffects()
{
    // Noted before DropShown clears the pointers. The effects in the scene let go of their
    // particles before the engine reloads the definitions and get new ones afterwards, so none
    // keeps a particle made from an old definition.
    bool shown = Particle || Effect;
    DropShown(false);
    SScene::ObjectList* objects = Scene ? Scene->Objects : nullptr;
    if (objects)
        for (SObject* o = objects->head; o; o = o->SceneNext)
            if (o->TypeId == OBJ_EFFECT)
                ((SEfx*)o)->DropParticle();
    SEngine* engine = Scene ? Scene->Engine : nullptr;
    if (engine)
        engine->ReloadEffects();
    if (objects)
        for (SObject* o = objects->head; o; o = o->SceneNext)
            if (o->TypeId == OBJ_EFFECT)
                ((SEfx*)o)->CreateParticle();
    if (shown) {
        char name[BROWSER_PATH];
        // Open writes to CurrentName, so it must not be given that same buffer as its argument.
        std::memcpy(name, CurrentName, sizeof name);
        Open(name);
    }
}

// Each cannon loader is asked first: a cannon whose source changed is made
// again and the ship with it.  Otherwise a ship from a LightWave source is
// made again when its source changed; when it did not, only its changed
// textures are loaded again.  A ship from a ".msh" (the loader holds no
// mesh) is not reloaded unless a cannon changed; textures and planets
// reload nothing.
void VBrowser::ReloadChangedSources()
{
    if (Ship) {
        bool cannonChanged = false;
        for (int k = 0; k < CANNON_KINDS; ++k) {
            VLoader* l = CannonLoaders[k];
            if (!l || !l->Mesh)
                continue;
            char converted[VLOADER_PATH];
            int need = l->ConvertMesh(l->SourcePath, converted, true);
            // Either result keeps the cannon's mesh and looks at its textures alone; any other
            // value leads to a new load.
            if (need == 0 || need == -1) {
                l->ReloadMeshTextures();
                continue;
            }
            // The ship may be using the mesh about to be replaced, so it goes first. For a second
            // changed cannon there is nothing left to unload.
            Unload();
            char source[VLOADER_PATH];
            // The path is copied because LoadMesh works on the loader that owns the string.
            std::memcpy(source, l->SourcePath, sizeof source);
            DMesh* mesh = l->LoadMesh(source);
            if (mesh)
                mesh->Release();
            cannonChanged = true;
        }
        // Skipped after a cannon change, since LoadCurrentFile then loads the ship's own file
        // again in any case.
        if (!cannonChanged && Loader && Loader->Mesh) {
            char converted[VLOADER_PATH];
            int need = Loader->ConvertMesh(Loader->SourcePath, converted, true);
            if (need == 0 || need == -1) {
                Loader->ReloadMeshTextures();
                return;
            }
            LoadCurrentFile();
            return;
        }
        if (cannonChanged)
            LoadCurrentFile();
        return;
    }
    if (Particle || Effect)
        ReloadEffects();
}

// ---- every frame ----------------------------------------------------------------------

void VBrowser::Update(float dt)
{
    if (Texture) {
        TextureView.Advance(dt);
        return;
    }
    if (Ship) {
        ModelCamera.Update(dt);
        // The transpose of a rotation is its inverse, which turns the camera's rotation into one
        // for the object.
        Ship->Local = Transposed(ModelCamera.Rotation);
        Ship->LampFlag = Lamps ? 1 : 0;
        // The lamps fade by 0.5 a second, so going from 0 to 1 takes two seconds; the next line
        // holds the level within that range.
        float level = Ship->LampLevel + (Lamps ? dt * 0.5f : -dt * 0.5f);
        Ship->LampLevel = level < 0 ? 0 : level > 1 ? 1 : level;
        if (EngineMode != 0) {
            EngineIntensity.Advance(dt);
            ThrustDirection.Advance(dt);
            Ship->Acceleration = ThrustDirection.Position * EngineIntensity.Position.x;
            Ship->AuxEngines = EngineMode == 2 ? 1 : 0;
        } else {
            Ship->Acceleration = DVector{0, 0, 0};
        }
        if (CannonsActive) {
            // Counts down in seconds of dt; PickCannonTarget sets the next interval together with
            // the new target.
            CannonTimer -= dt;
            if (CannonTimer <= 0) {
                // Drawn one after the other in a declaration, because the order of calls among
                // function arguments is not fixed.
                int r1 = Random(), r2 = Random(), r3 = Random();
                float t[3];
                PickCannonTarget(r1, r2, r3, Ship->Radius, t, &CannonTimer);
                CannonTarget = DVector{t[0], t[1], t[2]};
            }
        }
        Ship->SetDamage(0, Damage);
        Ship->ShowCheckMarkers = MeshErrors ? 1 : 0;
    } else if (Planet) {
        ModelCamera.Update(dt);
        Planet->Orientation = Transposed(ModelCamera.Rotation);
        // Switching a colour off replaces it for the planet but leaves the chosen one stored: the
        // surface turns white, specular and atmosphere turn black.
        Planet->SurfaceColor = SurfColorOn ? DColor{SurfColor[0], SurfColor[1], SurfColor[2], SurfColor[3]}
                                           : DColor{1, 1, 1, 1};
        Planet->SpecularColor = SpecularOn
                                    ? DColor{SpecularColor[0], SpecularColor[1], SpecularColor[2], SpecularColor[3]}
                                    : DColor{0, 0, 0, 1};
        Planet->AtmosphereColor =
            AtmosphereOn ? DColor{AtmosphereColor[0], AtmosphereColor[1], AtmosphereColor[2], AtmosphereColor[3]}
                         : DColor{0, 0, 0, 1};
    }
    if (!Scene || (!Ship && !Planet && !Particle && !Effect))
        return;
    Scene->Update(dt);
    ViewCamera.Update(dt);
    DVector eye = ViewCamera.EyePosition;
    if (Ship) {
        // The eye is tested in the ship's box space, for which ShipRadius was measured, and a
        // corrected point is taken back to world space. It is stored in ViewCamera before
        // GetViewMatrix is called, so that the view starts from the corrected eye.
        DVector inBox = TransformCoordW(eye, Ship->GetWorldToBoxMatrix());
        const float e[3] = {inBox.x, inBox.y, inBox.z};
        float out[3];
        if (KeepEyeOutside(e, Ship->ShipRadius, out)) {
            eye = TransformCoordW(DVector{out[0], out[1], out[2]}, Ship->GetBoxMatrix());
            ViewCamera.EyePosition = eye;
        }
    }
    Scene->CameraPosition = eye;
    Scene->BaseView = ViewCamera.GetViewMatrix();
    // The flares stand against the light's direction and move with the eye, so travelling does not
    // bring them nearer. For Light1's initial direction (-1, 0, 0.7) that is the eye plus (1000,
    // 0, -700).
    if (Flare1)
        Flare1->Position = eye - LightDirection(Light1) * 1000.0f;
    if (Flare2)
        Flare2->Position = eye - LightDirection(Light2) * 1000.0f;
    Scene->AdvanceFlares(dt);
    Scene->UpdateEngine(dt);
}

void VBrowser::Render()
{
    if (Texture && DS) {
        // The pictures are flat and drawn back to front, so depth is switched off.
        DS->SetZBuffer(false, false);
        if (Backdrop && Backdrop->Texture) {
            DS->SetBlendPreset(0);
            Backdrop->SetScreenQuad(0, 0, (float)DS->Width, (float)DS->Height, 0xFF402020, nullptr, 0, 0, -1, -1,
                                    nullptr);
            Backdrop->DrawScreenQuad();
        }
        if (Texture->Texture) {
            DS->SetBlendPreset(BlendMode);
            DVector v = TextureView.Position;
            float w = (float)DS->Width, h = (float)DS->Height, tw = (float)Texture->Width,
                  th = (float)Texture->Height, s = v.z;
            // The shift counts texture pixels and grows with the scale. A 256 by 256 texture in a
            // 1024 by 768 window covers 384 to 640 across and 256 to 512 down at scale 1, and 256
            // to 768 across at scale 2.
            Texture->SetScreenQuad(w / 2 + (v.x - tw / 2) * s, h / 2 + (v.y - th / 2) * s, w / 2 + (v.x + tw / 2) * s,
                                   h / 2 + (v.y + th / 2) * s, 0xFFFFFFFF, nullptr, 0, 0, -1, -1, nullptr);
            Texture->DrawScreenQuad();
            // Goes back to preset 0 so that the texture's blend mode does not carry over to later
            // drawing.
            DS->SetBlendPreset(0);
        }
        return;
    }
    // The same condition as in Update, so a scene that was not advanced is not drawn either.
    if (!Scene || (!Ship && !Planet && !Particle && !Effect))
        return;
    if (Ship && DS) {
        if ((DS->CurrentPanel == 0 || DS->CurrentPanel == 1) && !EnvMapDone && EnvMap && DS->EnvMapWanted) {
            EnvMap->Scene = Scene;
            // A right angle with an aspect of 1 makes the view span 90 degrees both ways.
            PerspectiveMatrix(&EnvMap->Projection, 1.0f, 500000.0f, PI / 2.0f, 1.0f);
            // Without shaders the map follows the camera and is drawn again
            // whenever it is wanted; otherwise once, around the origin.
            bool centred = DS->EnvMapsNoShaders;
            EnvMap->BaseView = centred ? Scene->BaseView : Translation(-Scene->CameraPosition);
            EnvMap->Render();
            if (!centred) {
                EnvMap->ReleaseDepthSurface();
                EnvMapDone = true;
            }
            // The request is used up; the map is not drawn again until something asks for it.
            DS->EnvMapWanted = false;
        }
        if (ShadowMap) {
            // The first light alone casts shadows, and the ship is the one caster. Both maps are
            // made before Scene->Render because the ship was given them for its own drawing.
            ShadowMap->LightDirection = LightDirection(Light1);
            SObject* list[1] = {Ship};
            ShadowMap->Render(list, 1);
        }
    }
    Scene->Render();
    // Flares and then flashes come after the scene, so that they lie over the finished picture.
    Scene->DrawFlares();
    Scene->DrawScreenFlashes();
}
