// The browser (see vbrowser.h).
#include "vbrowser.h"

#include "acosmic.h"
#include "dmesh.h"
#include "dspace.h"
#include "dstring.h"
#include "dtexture.h"
#include "sscene.h"
#include "sshield.h"
#include "sshipmesh.h"
#include "vapplication.h"
#include "vloader.h"
#include "vlogwindow.h"
#include "vplanet.h"
#include "vprobe.h"
#include "vscreentext.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const int INFO_GROUP = 2000;

bool LeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

const size_t NAME_OFFSET = offsetof(WIN32_FIND_DATAA, cFileName);

void LogError(const char* format, const char* text)
{
    if (LogWindow)
        LogWindow->Print(LOG_ERROR, 0, format, text);
}

} // namespace

// ---- the panel -------------------------------------------------------------------

bool VBrowserPanel::OnInput(uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message != WM_KEYDOWN)
        return false;
    if (Browser())
        Browser()->OnKey((uint32_t)wParam);
    return true;
}

bool VBrowserPanel::OnMessage(uint32_t message, uintptr_t wParam, intptr_t)
{
    VBrowser* b = Browser();
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return true;
    case WM_MOUSEWHEEL: {
        float d[3];
        WheelDelta((int)(short)HIWORD(wParam), d);
        if (b)
            b->MoveCamera(DVector{d[0], d[1], d[2]}, false);
        return true;
    }
    case WM_MOUSEMOVE: {
        VApplication* app = ViewerApp;
        if (b && app && b->DS) {
            float d[3];
            bool model = false;
            if (MouseMoveDelta(app->MouseX - app->PrevMouseX, app->MouseY - app->PrevMouseY, (uint32_t)app->Buttons,
                               (uint32_t)app->Modifiers, b->DS->ScaleX, b->DS->ScaleY, d, &model))
                b->MoveCamera(DVector{d[0], d[1], d[2]}, model);
        }
        return true;
    }
    default:
        return false;
    }
}

// ---- start and end ------------------------------------------------------------------

VBrowser::~VBrowser()
{
    FileIndex = -1;
    Unload();
    delete Panel;
    Panel = nullptr;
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
    delete Loader;  // before the scene: its objects live there
    Loader = nullptr;
    delete Scene;   // takes the sky along
    Scene = nullptr;
    Sky = nullptr;
    if (InfoText)
        InfoText->RemoveGroup(INFO_GROUP, INT_MIN, INT_MAX, true);
    delete[] Files;
    Files = nullptr;
}

bool VBrowser::Init(const char* argument)
{
    VController::Init();
    Files = new WIN32_FIND_DATAA[BROWSER_MAX_FILES];
    Scene = new SScene;
    if (Scene) {
        Scene->Init(ViewerApp ? ViewerApp->Engine : nullptr, DS, true);
        float aspect = DS && DS->Height > 0 ? (float)DS->Width / (float)DS->Height : 4.0f / 3.0f;
        PerspectiveMatrix(&Scene->Projection, 1.0f, 500000.0f, 1.2217305f, aspect);
        static const float palette[8] = {0.3f, 0.6f, 0.97f, 1.2f, 0.63f, 0.69f, 0.75f, 0.67f};
        Sky = new ACosmicSky;
        if (Sky && !Sky->Init(Scene, palette, 2600)) {
            delete Sky;
            Sky = nullptr;
        }
    }
    // Missing, the texture view simply has no backdrop.
    Backdrop = DS ? DS->GetTexture("starfields\\mist") : nullptr;
    Loader = Scene ? new VLoader(Scene) : nullptr;

    Light1 = DS ? DLight::Create(DS) : nullptr;
    Light2 = DS ? DLight::Create(DS) : nullptr;
    if (Light1) {
        Light1->Light.Type = D3DLIGHT_DIRECTIONAL;
        DVector d = Normalized(DVector{-1, 0, 0.7f});
        Light1->Light.Direction = {d.x, d.y, d.z};
    }
    if (Light2) {
        Light2->Light.Type = D3DLIGHT_DIRECTIONAL;
        DVector d = Normalized(DVector{2, -1.5f, 0.5f});
        Light2->Light.Direction = {d.x, d.y, d.z};
    }
    LensFlares = true;
    ApplyLights();
    BlendMode = 1;

    ViewCamera.MinDistance = 1;
    ViewCamera.MaxDistance = 100000;
    ViewCamera.SetView(DVector{0, 0, -100}, DVector{0, 0, 0}, 0);
    ModelCamera = ViewCamera;
    ModelCamera.SetView(DVector{0, 0, 1}, DVector{0, 0, 0}, 0);

    Lamps = true;
    MeshErrors = true;
    EngineIntensity.SetImmediate(DVector{1, 0, 0});
    ThrustDirection.SetImmediate(DVector{0, 0, 1});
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
        ShowInfo();

    Panel = new VBrowserPanel;
    if (Panel)
        Panel->InitWithOwner(this);
    static const char* const names[] = {"Browser", nullptr};
    ActivatePanels(names);
    return true;
}

void VBrowser::ApplyLights()
{
    if (!Light1)
        return;
    if (DoubleLights) {
        Light1->Light.Ambient = {0.1f, 0.1f, 0.1f, 0.1f};
        Light1->Light.Diffuse = {0.8f, 0.8f, 0.8f, 0.8f};
        Light1->Light.Specular = {1, 1, 1, 1};
        Light1->Apply();
        Light1->Enable(true);
        if (Light2) {
            Light2->Light.Ambient = {0.1f, 0.1f, 0.1f, 0.1f};
            Light2->Light.Diffuse = {0.4f, 0.35f, 0.3f, 0.4f};
            Light2->Light.Specular = {0.5f, 0.45f, 0.4f, 0.5f};
            Light2->Apply();
            Light2->Enable(true);
        }
    } else {
        Light1->Light.Ambient = {0.2f, 0.2f, 0.2f, 0.2f};
        Light1->Light.Diffuse = {0.8f, 0.8f, 0.8f, 0.8f};
        Light1->Light.Specular = {1, 1, 1, 1};
        Light1->Apply();
        Light1->Enable(true);
        if (Light2)
            Light2->Enable(false);
    }
}

// ---- opening and listing ------------------------------------------------------------

void VBrowser::Open(const char* argument)
{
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
            CurrentName[0] = 0;
            LogError("***** argument too long: \"%s\"", argument);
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
    ListFolder();
    LoadCurrentFile();
}

void VBrowser::ListFolder()
{
    FileCount = 0;
    for (const char* pattern : BrowserPatterns)
        AddPattern(pattern);
    FileIndex = FindListingIndex(Files, sizeof *Files, NAME_OFFSET, FileCount, CurrentName, LeadByte);
    if (FileCount > 1) {
        SortListing(Files, sizeof *Files, NAME_OFFSET, FileCount, LeadByte);
        FileIndex = FindListingIndex(Files, sizeof *Files, NAME_OFFSET, FileCount, CurrentName, LeadByte);
    }
}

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
        if (ListingAccepts(slot->cFileName, (slot->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
            ++FileCount;
            // The listing is full: the rest of the folder is not shown.
            if (FileCount >= BROWSER_MAX_FILES)
                break;
        }
        slot = &Files[FileCount];
        if (!FindNextFileA(find, slot))
            break;
    }
    FindClose(find);
}

// ---- loading ------------------------------------------------------------------------

void VBrowser::Unload()
{
    if (Texture) {
        Texture->Release();
        Texture = nullptr;
    }
    if (Ship) {
        delete Ship;
        Ship = nullptr;
    }
    if (Planet) {
        delete Planet;
        Planet = nullptr;
        if (Loader)
            Loader->Planet = nullptr;
    }
    LoadFailed = false;
}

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
        LoadFailed = true;
        ShowInfo();
        return;
    }
    if (LogWindow) {
        LogWindow->Print(0, 0, "");
        LogWindow->Print(LOG_OPENED, 0, ">>>>> %s", path);
    }
    DMesh* mesh = nullptr;
    bool ownUse = false;  // the browser holds a use of `mesh` to give back
    char name[BROWSER_PATH];
    std::memcpy(name, path, sizeof name);
    name[std::strlen(name) - 4] = 0;  // every listed kind has a four-character extension
    switch (FileKindOf(path)) {
    case FILE_TEXTURE:
        Texture = DS ? DTexture::CreateFromFile(DS, name, 1) : nullptr;
        if (Texture)
            TextureView.SetImmediate(DVector{0, 0, 1});
        else
            LogError("***** error loading texture file \"%s\"", path);
        break;
    case FILE_MESH:
        if (Loader)
            Loader->Unload();
        mesh = DS ? DS->GetMesh(name) : nullptr;
        ownUse = mesh != nullptr;
        if (!mesh)
            LogError("***** error loading mesh file \"%s\"", path);
        break;
    case FILE_LIGHTWAVE:
        // The loader keeps the mesh and its use.
        mesh = Loader ? Loader->LoadMesh(path) : nullptr;
        break;
    case FILE_PLANET:
        Planet = Loader ? Loader->CreatePlanet(path) : nullptr;
        if (Planet) {
            float r = Planet->PlanetRadius;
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
        if (ship && ship->Init(Scene, mesh, true, true, 100) && ship->InitTree()) {
            Ship = ship;
            mesh->GetStats(&MeshStats);
            DVector extent = mesh->BoundsMax - mesh->BoundsMin;
            float radius = Length(extent) * 0.5f;
            if (!(radius > 1e-4f))
                radius = 1.0f;
            ViewCamera.MinDistance = 0;
            DVector a = ViewCamera.Orbit.Position;
            ViewCamera.Orbit.SetImmediate(DVector{a.x, a.y, 2.0f * radius});
        } else {
            delete ship;
        }
    }
    // The ship holds its own use; a mesh that failed to show is let go too.
    if (mesh && ownUse)
        mesh->Release();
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
    float y = t->Style.PenY;
    t->Style.PenX = 10.0f;
    const float labelColour[4] = {0.2f, 0.4f, 0.6f, 1}, valueColour[4] = {0.3f, 0.6f, 0.9f, 1};
    std::memcpy(t->Style.Colour, labelColour, sizeof labelColour);
    t->AddString(label);
    t->Style.PenX = 150.0f;
    t->Style.PenY = y;
    std::memcpy(t->Style.Colour, valueColour, sizeof valueColour);
    t->AddString(value);
    t->Style.PenY = y + (bottom ? -19.2f : 19.2f);
}

void VBrowser::ShowInfo()
{
    VInfoLines lines = {};
    const char* rest;
    int effect;
    bool valid;
    VArgumentType type = ClassifyArgument(CurrentName, &rest, &effect, &valid);
    if (FileCount == 0 && type == ARG_PARTICLE) {
        AddInfo(&lines, "Particle", rest, false);
    } else if (FileCount == 0 && type == ARG_EFFECT) {
        AddInfo(&lines, "Effect", rest, false);
    } else {
        char value[INFO_VALUE];
        FileInfoValue(value, sizeof value, FileIndex >= 0 && Files ? Files[FileIndex].cFileName : nullptr,
                      FileIndex, FileCount);
        AddInfo(&lines, "File (PgDn/PgUp)", value, false);
        if (Texture) {
            VTextureInfo t = {(unsigned)Texture->Width, (unsigned)Texture->Height, (unsigned)Texture->FormatIndex,
                              (unsigned)Texture->LevelCount, 0, BlendMode, TextureView.EndPosition.z};
            TextureInfoLines(&lines, t);
        } else if (Ship) {
            VMeshInfo m = {};
            DMesh* mesh = Ship->Mesh;
            if (mesh) {
                m.BoxMin[0] = mesh->BoundsMin.x; m.BoxMin[1] = mesh->BoundsMin.y; m.BoxMin[2] = mesh->BoundsMin.z;
                m.BoxMax[0] = mesh->BoundsMax.x; m.BoxMax[1] = mesh->BoundsMax.y; m.BoxMax[2] = mesh->BoundsMax.z;
                m.Layers = (unsigned)mesh->Parts.count;
            }
            m.Surfaces = (unsigned)MeshStats.Surfaces;
            m.Polygons = (unsigned)MeshStats.Triangles;
            m.Lines = (unsigned)MeshStats.Lines;
            m.Points = (unsigned)MeshStats.Points;
            m.MeshErrors = MeshErrors;
            m.LensFlares = LensFlares;
            m.DoubleLights = DoubleLights;
            m.Damage = Damage;
            m.CannonsActive = CannonsActive;
            m.EngineMode = EngineMode;
            m.Lamps = Lamps;
            m.Shield = Ship->Shield && Ship->Shield->Raised;
            m.Distance = ViewCamera.GetDistance();
            MeshInfoLines(&lines, m);
        } else if (Planet) {
            VPlanetInfo p = {LensFlares, DoubleLights, AtmosphereOn, SpecularOn, SurfColorOn,
                             {AtmosphereColor[0], AtmosphereColor[1], AtmosphereColor[2]},
                             {SpecularColor[0], SpecularColor[1], SpecularColor[2]},
                             {SurfColor[0], SurfColor[1], SurfColor[2]}};
            PlanetInfoLines(&lines, p);
        } else if (FileCount > 0) {
            AddInfo(&lines, "", "(...could not load...)", false);
        }
    }
    ProbeInfoLines(lines);
    VScreenText* t = InfoText;
    if (!t)
        return;
    t->RemoveGroup(INFO_GROUP, INT_MIN, INT_MAX, true);
    t->ResetStyle();
    t->Style.Group = INFO_GROUP;
    t->Style.PenY = 10.0f;
    bool bottomStarted = false;
    for (int i = 0; i < lines.Count; ++i) {
        const VInfoLine& l = lines.Lines[i];
        if (l.Bottom && !bottomStarted) {
            bottomStarted = true;
            t->Style.PenY = 758.0f;
        }
        AddInfoLine(l.Label, l.Value, l.Bottom);
    }
}

// ---- commands -------------------------------------------------------------------------

void VBrowser::MoveCamera(DVector delta, bool model)
{
    if (Texture) {
        DVector end = TextureView.EndPosition;
        float k = end.z > 0 ? 1.0f / end.z : 1.0f;
        float scale = std::exp(-delta.z) * end.z;
        if (scale < 0.01f)
            scale = 0.01f;
        TextureView.MoveTo(0.5f, DVector{end.x + k * delta.y * 500.0f, end.y + k * delta.x * 500.0f, scale});
    } else if (model) {
        ModelCamera.MoveBy(0.5f, delta);
    } else {
        ViewCamera.MoveBy(0.5f, delta);
    }
    ShowInfo();
}

void VBrowser::OnKey(uint32_t code)
{
    VCommand c = CommandForKey(code);
    switch (c.Kind) {
    case CMD_PAGE_UP:
    case CMD_PAGE_DOWN:
    case CMD_END:
    case CMD_HOME: {
        int target = PageTarget(c.Kind, FileIndex, FileCount);
        if (target >= 0) {
            FileIndex = target;
            LoadCurrentFile();
        }
        return;
    }
    case CMD_KEY_A:
        if (Planet)
            AtmosphereOn = !AtmosphereOn;
        else
            Lamps = !Lamps;
        break;
    case CMD_KEY_C:
        if (Planet)
            SurfColorOn = !SurfColorOn;
        else
            CannonsActive = !CannonsActive;
        break;
    case CMD_DAMAGE: Damage = NextDamage(Damage); break;
    case CMD_ENGINES: EngineMode = NextEngineMode(EngineMode); break;
    case CMD_FLARES: LensFlares = !LensFlares; ApplyLights(); break;
    case CMD_LIGHTS: DoubleLights = !DoubleLights; ApplyLights(); break;
    case CMD_MESH_ERRORS: MeshErrors = !MeshErrors; break;
    case CMD_KEY_S:
        if (Ship) {
            if (Ship->Shield)
                Ship->Shield->Raised = !Ship->Shield->Raised;
        } else if (Planet) {
            SpecularOn = !SpecularOn;
        }
        break;
    case CMD_SEQUENCE:
    case CMD_SEQUENCE_BACK: {
        DMesh* mesh = Ship ? Ship->Mesh : nullptr;
        if (!mesh || !SequenceKeyApplies(c.Arg, mesh->SequenceCount))
            return;
        bool def = DStrICmp(mesh->Sequences[c.Arg].Name, "def") == 0;
        if (c.Kind == CMD_SEQUENCE) {
            if (def)
                Ship->PlaySequencesByName("def", false, true, 0);
            else
                Ship->PlaySequence(c.Arg, false, false, FLT_MAX, 0);
        } else {
            if (def)
                Ship->StopSequencesByName("def", 0);
            else
                Ship->PlaySequence(c.Arg, true, false, FLT_MAX, 0);
        }
        return;
    }
    case CMD_BLEND: BlendMode = NextBlendMode(BlendMode); break;
    case CMD_ZOOM: MoveCamera(DVector{0, 0, 0.7f * (float)c.Arg}, false); return;
    case CMD_NUMPAD:
    case CMD_CHANNEL_DOWN: {
        float direction[3];
        if (c.Kind == CMD_NUMPAD && Ship && ThrustDirectionOf(c.Arg, direction)) {
            ThrustDirection.MoveTo(1.0f, DVector{direction[0], direction[1], direction[2]});
            break;
        }
        VColourGroup group;
        int channel;
        if (!ColourChannelOf(c.Arg, &group, &channel))
            return;
        float* colour = group == COLOUR_ATMOSPHERE ? AtmosphereColor
                        : group == COLOUR_SPECULAR ? SpecularColor : SurfColor;
        bool* on = group == COLOUR_ATMOSPHERE ? &AtmosphereOn : group == COLOUR_SPECULAR ? &SpecularOn : &SurfColorOn;
        *on = true;
        colour[channel] = StepChannel(colour[channel], c.Kind == CMD_NUMPAD ? 0.05f : -0.05f);
        break;
    }
    default:
        return;
    }
    ShowInfo();
}

// ---- activation -------------------------------------------------------------------------

// A ship made from a LightWave source is made again when its source
// changed; when it did not, only its changed textures are loaded again.  A
// ship from a ".msh" (the loader holds no mesh) and the texture and planet
// views reload nothing.
void VBrowser::ReloadChangedSources()
{
    if (!Ship || !Loader || !Loader->Mesh)
        return;
    char converted[VLOADER_PATH];
    int need = Loader->ConvertMesh(Loader->SourcePath, converted, true);
    if (need == 0 || need == -1)
        Loader->ReloadMeshTextures();
    else
        LoadCurrentFile();
}

// ---- every frame ----------------------------------------------------------------------

void VBrowser::Update(float dt)
{
    if (Texture) {
        TextureView.Advance(dt);
        return;
    }
    if (Ship || Planet) {
        ModelCamera.Update(dt);
        DMatrix turn = Transposed(ModelCamera.Rotation);
        if (Ship) {
            Ship->Local = turn;
            Ship->LampFlag = Lamps ? 1 : 0;
            float level = Ship->LampLevel + (Lamps ? dt * 0.5f : -dt * 0.5f);
            Ship->LampLevel = level < 0 ? 0 : level > 1 ? 1 : level;
            Ship->SetDamage(0, Damage);
            Ship->ShowCheckMarkers = MeshErrors ? 1 : 0;
        }
    }
    if (!Scene || (!Ship && !Planet))
        return;
    Scene->Update(dt);
    ViewCamera.Update(dt);
    Scene->CameraPosition = ViewCamera.EyePosition;
    Scene->BaseView = ViewCamera.GetViewMatrix();
    Scene->AdvanceFlares(dt);
    Scene->UpdateEngine(dt);
}

void VBrowser::Render()
{
    if (Texture && DS) {
        DS->SetZBuffer(false, false);
        if (Backdrop && Backdrop->Texture) {
            DS->SetBlendPreset(0);
            Backdrop->SetScreenQuad(0, 0, (float)DS->Width, (float)DS->Height, 0xFF402020, nullptr, 0, 0, 1, 1,
                                    nullptr);
            Backdrop->DrawScreenQuad();
        }
        if (Texture->Texture) {
            DS->SetBlendPreset(BlendMode);
            DVector v = TextureView.Position;
            float w = (float)DS->Width, h = (float)DS->Height, tw = (float)Texture->Width,
                  th = (float)Texture->Height, s = v.z;
            Texture->SetScreenQuad(w / 2 + (v.x - tw / 2) * s, h / 2 + (v.y - th / 2) * s, w / 2 + (v.x + tw / 2) * s,
                                   h / 2 + (v.y + th / 2) * s, 0xFFFFFFFF, nullptr, 0, 0, 1, 1, nullptr);
            Texture->DrawScreenQuad();
            DS->SetBlendPreset(0);
        }
        return;
    }
    if (Scene && (Ship || Planet)) {
        Scene->Render();
        Scene->DrawFlares();
        Scene->DrawScreenFlashes();
    }
}
