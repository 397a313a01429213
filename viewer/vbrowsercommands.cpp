// The browser's commands (see vbrowser.h): the panel's key and mouse
// handlers over the table of vcommands.h, and the two file dialogs (a file
// to open, a cannon mesh of one kind).
#include "vbrowser.h"

#include "dmesh.h"
#include "dspace.h"
#include "dstring.h"
#include "sefx.h"
#include "sparticles.h"
#include "sshield.h"
#include "sshipmesh.h"
#include "vapplication.h"
#include "vloader.h"
#include "vlogwindow.h"

#include <commdlg.h>

#include <cfloat>
#include <cstring>

// ---- the panel -------------------------------------------------------------------

bool VBrowserPanel::OnInput(uint32_t message, uintptr_t wParam, intptr_t)
{
    // Anything but a key press is reported as not handled. A key press counts as handled even when
    // no browser is attached or the key has no command.
    if (message != WM_KEYDOWN)
        return false;
    if (Browser())
        Browser()->OnKey((uint32_t)wParam);
    return true;
}

bool VBrowserPanel::OnMessage(uint32_t message, uintptr_t wParam, intptr_t)
{
    switch (message) {
    // Button presses are claimed but trigger nothing themselves; dragging is worked out later, in
    // OnMouse, from the application's button state on each move.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return true;
    case WM_MOUSEWHEEL:
    case WM_MOUSEMOVE:
        if (Browser())
            Browser()->OnMouse(message, wParam);
        return true;
    default:
        return false;
    }
}

void VBrowser::OnMouse(uint32_t message, uintptr_t wParam)
{
    float d[3];
    if (message == WM_MOUSEWHEEL) {
        // HIWORD yields an unsigned value, so the cast to short restores the sign: a wheel turn of
        // -120 arrives as 65416 and would otherwise read as a large forward turn.
        WheelDelta((int)(short)HIWORD(wParam), d);
        MoveCamera(DVector{d[0], d[1], d[2]}, false);
        return;
    }
    VApplication* app = ViewerApp;
    if (message != WM_MOUSEMOVE || !app || !DS)
        return;
    bool model = false;
    // The move is the difference between the application's current and previous mouse positions,
    // not the message's own data, so both must be up to date before this runs. MouseMoveDelta also
    // decides, through `model`, which camera turns.
    if (MouseMoveDelta(app->MouseX - app->PrevMouseX, app->MouseY - app->PrevMouseY, (uint32_t)app->Buttons,
                       (uint32_t)app->Modifiers, DS->ScaleX, DS->ScaleY, d, &model))
        MoveCamera(DVector{d[0], d[1], d[2]}, model);
}

// ---- keys ---------------------------------------------------------------------------

void VBrowser::OnKey(uint32_t code)
{
    VCommand c = CommandForKey(code);
    // Cases that break go on to ShowInfo at the end, because they change something the information
    // layer may report. Cases that return skip that refresh, so a new command has to choose its
    // exit deliberately.
    switch (c.Kind) {
    case CMD_SPACE:
        if (Ship && Ship->Mesh && Scene) {
            // The random point is in the mesh's own space; the ship's world matrix carries it to
            // where the ship stands now.
            DVector p = TransformCoordW(Ship->Mesh->GetRandomPoint(), Ship->World);
            float scale = 0.2f + (float)Random() * 9.155274e-6f;
            // The hit lives on its own and goes back to the pool when done.
            SEfx::CreateByIndex(Scene, 1, scale, &p, nullptr);
        } else if (Particle || Effect) {
            // Open gets a copy, so its argument stays intact even if CurrentName is rewritten
            // while the particle system or effect is started again.
            char name[BROWSER_PATH];
            std::memcpy(name, CurrentName, sizeof name);
            Open(name);
        }
        return;
    case CMD_PAGE_UP:
    case CMD_PAGE_DOWN:
    case CMD_END:
    case CMD_HOME: {
        int target = PageTarget(c.Kind, FileIndex, FileCount);
        // A negative target means there is nowhere to go, and the current file stays loaded and
        // FileIndex unchanged.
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
            // A ship takes precedence over a planet here, so a ship without a shield leaves the
            // specular setting alone.
            if (Ship->Shield)
                Ship->Shield->Raised = !Ship->Shield->Raised;
        } else if (Planet) {
            SpecularOn = !SpecularOn;
        }
        break;
    case CMD_INTENSITY: ChangeEngineIntensity(0.05f * (float)c.Arg); return;
    case CMD_NUMPAD:
    case CMD_CHANNEL_DOWN: {
        float direction[3];
        // With a ship shown, a numpad key that names a direction steers the thrust and never
        // reaches the colours. Every other case, including each CMD_CHANNEL_DOWN, is tried as a
        // colour channel.
        if (c.Kind == CMD_NUMPAD && Ship && ThrustDirectionOf(c.Arg, direction)) {
            SetThrustDirection(DVector{direction[0], direction[1], direction[2]});
            break;
        }
        VColourGroup group;
        int channel;
        if (!ColourChannelOf(c.Arg, &group, &channel))
            return;
        float* colour = group == COLOUR_ATMOSPHERE ? AtmosphereColor
                        : group == COLOUR_SPECULAR ? SpecularColor : SurfColor;
        // Stepping a channel also switches its group on, even if it was turned off before, so the
        // flag must be picked by the same group as the colour array.
        bool* on = group == COLOUR_ATMOSPHERE ? &AtmosphereOn : group == COLOUR_SPECULAR ? &SpecularOn : &SurfColorOn;
        *on = true;
        colour[channel] = StepChannel(colour[channel], c.Kind == CMD_NUMPAD ? 0.05f : -0.05f);
        break;
    }
    case CMD_ZOOM: MoveCamera(DVector{0, 0, 0.7f * (float)c.Arg}, false); return;
    case CMD_BLEND: BlendMode = NextBlendMode(BlendMode); break;
    case CMD_OPEN_DIALOG: OpenFileDialog(); return;
    case CMD_CANNONS: ChangeCannons(c.Arg); return;
    case CMD_BUMP:
        // Only a converted mesh has its bump variants at hand.
        if (!Loader || !Loader->Mesh)
            return;
        // The mode is stored first so that ReapplyTextures runs with the new value.
        BumpTextureMode = c.Arg;
        Loader->ReapplyTextures();
        break;
    case CMD_RELOAD_EFFECTS:
        if (Ship || Particle || Effect)
            ReloadEffects();
        return;
    case CMD_SEQUENCE:
    case CMD_SEQUENCE_BACK: {
        DMesh* mesh = Ship ? Ship->Mesh : nullptr;
        // The key is checked against the ship's slots before c.Arg indexes Sequences below. A
        // non-null mesh also implies a ship, so SequenceSlots is not reached without one.
        if (!mesh || !SequenceKeyApplies(c.Arg, Ship->SequenceSlots()))
            return;
        // Sequences called "def" are started and stopped together by name; any other is played
        // alone by its slot, with the second argument telling the two key variants apart.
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
    case CMD_NONE:
    default:
        return;
    }
    ShowInfo();
}

// ---- dialogs ------------------------------------------------------------------------

// The standard open dialog over `folder`; true with the chosen path in
// `file` and the folder the user ended in in `endFolder`.  The program's
// folder is current again afterwards and the next frame starts a fresh
// time step, chosen or not.
bool VBrowser::AskFile(const char* title, const char* filter, const char* folder, char* file, char* endFolder)
{
    // The dialog reads this buffer as its initial file name, so it must start as an empty string;
    // it also makes a cancelled dialog return an empty path.
    file[0] = 0;
    OPENFILENAMEA o = {};
    o.lStructSize = sizeof o;
    o.hwndOwner = ViewerApp ? ViewerApp->Window : nullptr;
    o.lpstrFilter = filter;
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = BROWSER_PATH;
    o.lpstrInitialDir = folder;
    o.lpstrTitle = title;
    o.Flags = OFN_FILEMUSTEXIST;
    bool chosen = GetOpenFileNameA(&o) != 0;
    if (chosen && endFolder) {
        // The dialog leaves the current directory at the folder the user ended in, so this must be
        // read before the program's folder is restored below. A result of 0 is a failure, and one
        // of BROWSER_PATH or more means the path did not fit; both give an empty folder.
        DWORD n = GetCurrentDirectoryA(BROWSER_PATH, endFolder);
        if (n == 0 || n >= BROWSER_PATH)
            endFolder[0] = 0;
    }
    if (ViewerApp) {
        if (ViewerApp->ProgramFolder[0])
            SetCurrentDirectoryA(ViewerApp->ProgramFolder);
        ViewerApp->ResetTimer = true;
    }
    return chosen && file[0];
}

void VBrowser::OpenFileDialog()
{
    const char* program = ViewerApp ? ViewerApp->ProgramFolder : "";
    // The default folder is built only while none is remembered; later calls start where the last
    // successful choice ended.
    if (!DialogFolder[0] && !JoinBrowserPath(DialogFolder, sizeof DialogFolder, program, "__work\\art"))
        DialogFolder[0] = 0;
    char file[BROWSER_PATH], folder[BROWSER_PATH];
    // The filter list must end in two zero characters: the written one and the literal's own
    // terminator.
    static const char filter[] = "Mesh And Texture Files\0*.msh;*.tex;*.lwo;*.lws;*.tga\0";
    if (!AskFile(nullptr, filter, DialogFolder, file, folder))
        return;
    if (folder[0])
        std::memcpy(DialogFolder, folder, sizeof DialogFolder);
    Open(file);
}

// A ".msh" holds a use of the browser's own on the cached mesh; the
// kind's loader converts a LightWave source when needed.
void VBrowser::LoadCannon(int kind, const char* path)
{
    // The old use is given back and the pointer cleared first, so a failed load below leaves the
    // kind empty, not pointing at a released mesh.
    if (CannonFiles[kind]) {
        CannonFiles[kind]->Release();
        CannonFiles[kind] = nullptr;
    }
    VLoader* l = CannonLoaders[kind];
    if (FileKindOf(path) == FILE_MESH) {
        if (l)
            l->Unload();
        char name[BROWSER_PATH];
        if (!DStrCopy(name, sizeof name, path))
            return;
        // GetMesh is given the name without its four-character extension: "gun.msh" has length 7,
        // so the cut at index 3 leaves "gun".
        name[std::strlen(name) - 4] = 0;
        CannonFiles[kind] = DS ? DS->GetMesh(name) : nullptr;
        if (!CannonFiles[kind] && LogWindow)
            LogWindow->Print(LOG_ERROR, 0, "***** error loading mesh file \"%s\"", path);
        return;
    }
    if (!l)
        return;
    // CannonFiles stays null on this path, so the reference handed back is released at once.
    DMesh* mesh = l->LoadMesh(path);
    if (mesh)
        mesh->Release();
}

void VBrowser::ChangeCannons(int index)
{
    if (index < 0 || index >= CANNON_KINDS)
        return;
    const char* program = ViewerApp ? ViewerApp->ProgramFolder : "";
    char start[BROWSER_PATH], file[BROWSER_PATH];
    if (!JoinBrowserPath(start, sizeof start, program, "..\\art\\ingame"))
        start[0] = 0;
    static const char filter[] = "Mesh Files\0*.msh;*.lwo\0";
    if (!AskFile(CannonDialogTitle(index), filter, start[0] ? start : nullptr, file, nullptr))
        return;
    // Reached only after a file is chosen, so cancelling leaves the view untouched. The shown ship
    // goes first because LoadCannon replaces the cannon mesh without remaking it; LoadCurrentFile
    // then builds the view again with the new one.
    Unload();
    LoadCannon(index, file);
    LoadCurrentFile();
}
