// The viewer application (see vapplication.h).
#include "vapplication.h"

#include "dconst.h"
#include "dcore.h"
#include "dmesh.h"
#include "dstring.h"
#include "sefx.h"
#include "sengine.h"
#include "sparticles_flares.h"
#include "vbusy.h"
#include "vbrowser.h"
#include "vcontroller.h"
#include "vloader.h"
#include "vlogwindow.h"
#include "vpanel.h"
#include "vplanet.h"
#include "vscreentext.h"
#include "vtextfont.h"

#include <mmsystem.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs the viewer's life around one global instance. The constructor reads the picture paths from
// the environment; Init sets up loading hooks, texts, device bindings and engine, then hands the
// command line to the browser. Each frame Update advances the controller, panels and texts, and
// Render draws them in layers and saves requested pictures last. Loading code reaches the busy
// animation through the hooks between BeginBusy and the next Update that finds a controller. Quit
// requests are only flags, which Update passes on to the base.
VApplication* ViewerApp = nullptr;

namespace {

// The hooks are plain function pointers without an object, so the call goes through the global.
void ViewerLoadingTick()
{
    if (ViewerApp)
        ViewerApp->LoadingTick();
}

// Clears a hook only while it still points at this file's function, so one installed by other code
// stays in place.
void RemoveLoadingHooks()
{
    if (LoadingTickHook == ViewerLoadingTick)
        LoadingTickHook = nullptr;
    if (MeshLoadingTick == ViewerLoadingTick)
        MeshLoadingTick = nullptr;
}

// The startup picture is taken at the end of the fifth Render: the countdown goes 4, 3, 2, 1, 0.
const int SHOT_FRAMES = 5;

} // namespace

// Both paths are optional. An unset or empty variable, or a failed copy, leaves an empty path,
// which turns that picture off.
VApplication::VApplication()
{
    const char* shot = std::getenv("HULLSCOPE_SHOT");
    if (shot && shot[0] && DStrCopy(ShotPath, sizeof ShotPath, shot))
        ShotCountdown = SHOT_FRAMES;
    else
        ShotPath[0] = 0;
    const char* keyShot = std::getenv("HULLSCOPE_KEYSHOT");
    if (!keyShot || !keyShot[0] || !DStrCopy(KeyShotPath, sizeof KeyShotPath, keyShot))
        KeyShotPath[0] = 0;
}

// Sets the flag only; the base is asked to quit in the next Update, so this can be called in the
// middle of a frame.
void VApplication::RequestQuit()
{
    QuitRequested = true;
}

bool VApplication::Init()
{
    // Set ahead of the hooks, because a tick finds its object through this pointer.
    ViewerApp = this;
    LoadingTickHook = ViewerLoadingTick;
    MeshLoadingTick = ViewerLoadingTick;
    ViewerDevice = DS;

    // The log window is never deleted: it lives until the process ends.
    new VLogWindow();

    DStrCopy(DS->TexturePath, sizeof DS->TexturePath, "textures\\;textures\\meshes\\;textures\\planets\\");
    DStrCopy(DS->MeshPath, sizeof DS->MeshPath, "meshes\\");
    LogEnabled = true;

    Busy = new VBusyAnimation;
    // In panel mode the animation starts a third of the way across: x is 512 for a width of 1536.
    if (Busy)
        Busy->Init(DS->PanelMode ? DS->Width / 3 : 0, 0);
    BeginBusy();

    // A sound output never exists in this program, so its folder is never set.

    InfoText = new VScreenText;
    if (InfoText && InfoText->Init(DS))
        InfoText->AddPage("fonts\\ocr");
    StatsText = new VScreenText;
    if (StatsText && StatsText->Init(DS))
        StatsText->AddPage("fonts\\ocr");

    LoadConstants("universe\\consts.ini");

    // The engine's device halves: flashes and rings, effects' sparks and
    // rings, particles drawn through the flare set, and the planet the
    // loader makes for an image opened as a planet.
    BindEngineDevice();
    BindEfxDevice();
    BindFlareSetVisuals();
    BindTextFont();
    VLoaderPlanetCreate = CreatePlanetObject;
    VLoaderPlanetDelete = DeletePlanetObject;
    Engine = new SEngine;
    if (!Engine)
        FatalError("Out of memory for the engine");
    Engine->SetEfxDefaults();
    Engine->Init(Window, DS, Sound);
    if (Engine->Music)
        DStrCopy(Engine->Music->Folder, sizeof Engine->Music->Folder, "music\\");

    // Seeds with the millisecond clock so that random effects differ from run to run.
    std::srand((unsigned)timeGetTime());

    char argument[APP_PATH];
    VArgumentKind kind = ResolveCommandLine(CommandLine, StartFolder, argument, sizeof argument);
    // The browser opens what the line names; a line too long to resolve
    // is logged and opens nothing.
    if (kind == ARGUMENT_TOO_LONG) {
        if (LogWindow)
            LogWindow->Print(LOG_ERROR, 0, "***** path too long: \"%s\"", argument);
        // Cleared only after the message above has printed it; the browser then gets an empty
        // name.
        argument[0] = 0;
    }
    VBrowser* browser = new VBrowser;
    if (browser)
        browser->Init(argument);

    SetActivity(2);
    return true;
}

// Deletes the controller first, while the texts, engine and busy animation still exist. Pointers
// are nulled after deletion, so a tick that comes after Busy is gone draws nothing.
void VApplication::Shutdown()
{
    delete Controller;  // its destructor clears the pointer
    Controller = nullptr;
    delete InfoText;
    InfoText = nullptr;
    delete StatsText;
    StatsText = nullptr;
    delete Engine;
    Engine = nullptr;
    if (Busy) {
        Busy->Release();
        delete Busy;
    }
    Busy = nullptr;
    BusyActive = 0;
    RemoveLoadingHooks();
    // Cleared only if it still names this device.
    if (ViewerDevice == DS)
        ViewerDevice = nullptr;
}

// Does nothing outside a busy period, so loaders can call it at any time.
void VApplication::LoadingTick()
{
    if (Busy && BusyActive)
        Busy->Draw();
}

// Starts a busy period; there is no matching end call, as Update ends it. If FrameParity is
// nonzero, a whole frame is drawn and presented before the first animation picture.
void VApplication::BeginBusy()
{
    if (DS->FrameParity) {
        RenderFrame();
        DS->Present();
    }
    BusyActive = 1;
    if (Busy) {
        Busy->Draw();
        Busy->Ticks = 0;
    }
    ResetTimer = true;
}

void VApplication::Update(float dt)
{
    if (!Controller) {
        // The frame's own request: the quit flag alone would wait for an
        // Update that never gets past this point.
        RequestQuitBase();
        return;
    }
    // There is no return here: the rest of this Update still runs after the request.
    if (QuitRequested)
        RequestQuitBase();
    // Cleared before the controller runs, so that a BeginBusy called from within its Update stays
    // in force until the next one.
    BusyActive = 0;
    Controller->Update(dt);
    UpdatePanels(dt);
    if (InfoText)
        InfoText->Update(dt);
    uint32_t shown[STAT_FIELDS];
    // The counters are read as a flat array of 32-bit integers. The assertion below stops the
    // build if a field is added to DStats without changing STAT_FIELDS.
    const int32_t* frame = (const int32_t*)&DS->Stats;
    static_assert(sizeof(DStats) == STAT_FIELDS * sizeof(int32_t), "nine frame counters");
    if (StatMax.Step(frame, FramesLastSecond, shown)) {
        // ShowStatistics reads the maxima of the second just ended.
        std::memcpy(StatMax.Max, shown, sizeof shown);
        ShowStatistics();
        StatMax.Zero();
    }
    if (StatsText)
        StatsText->Update(dt);
}

// The order of calls is the layering: the information text comes after the glow is composed, so
// the glow doesn't include it, and the statistics go over everything else. Pictures are saved last
// and so show the complete frame.
void VApplication::Render()
{
    if (Controller)
        Controller->Render();
    RenderPanels1();
    ComposeGlow();
    if (InfoText)
        InfoText->Render();
    RenderPanels2();
    if (Controller)
        Controller->RenderLate();
    if (StatsText)
        StatsText->Render();
    // The test for a positive count makes this happen once, since the countdown then rests at 0.
    // The program quits even if saving failed, so an unattended run still ends.
    if (ShotCountdown > 0 && --ShotCountdown == 0) {
        if (!SaveBackBuffer(ShotPath) && LogWindow)
            LogWindow->Print(LOG_ERROR, 0, "***** cannot save the picture \"%s\"", ShotPath);
        RequestQuit();
    }
    // The picture goes to a ".part" file that is then renamed over the target, so a program
    // waiting for the target never finds it half written.
    if (KeyShotWanted) {
        KeyShotWanted = false;
        char part[APP_PATH + 8];
        std::snprintf(part, sizeof part, "%s.part", KeyShotPath);
        if (!SaveBackBuffer(part) || !MoveFileExA(part, KeyShotPath, MOVEFILE_REPLACE_EXISTING)) {
            if (LogWindow)
                LogWindow->Print(LOG_ERROR, 0, "***** cannot save the picture \"%s\"", KeyShotPath);
        }
    }
}

// Application keys are taken before the panels see them. True means that the input was used up.
bool VApplication::OnInput(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (AppKeyAction(message, wParam)) {
    case APP_KEY_QUIT:
        RequestQuit();
        return true;
    case APP_KEY_SCREENSHOT:
        ScreenshotRequested = true;
        // Only noted here; the end of the next Render saves the file, and only if a path was
        // configured.
        KeyShotWanted = KeyShotPath[0] != 0;
        return true;
    case APP_KEY_STATISTICS:
        ShowStatisticsOn = !ShowStatisticsOn;
        // Starting from zero keeps peaks from before the switch out of the display. Switching on
        // shows nothing until the current second ends; switching off removes the line at once.
        StatMax.Zero();
        if (StatsText)
            StatsText->RemoveGroup(STAT_GROUP, INT_MIN, INT_MAX, true);
        return true;
    case APP_KEY_NONE:
        break;
    }
    return DispatchPanelInput(message, wParam, lParam);
}

// Without a controller no message is handled here, not even activation.
bool VApplication::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Controller)
        return false;
    if (message == WM_ACTIVATEAPP) {
        // On return to the program, files changed meanwhile are reloaded before activity goes back
        // up to 2; on leaving, it drops to 0.
        if (wParam)
            Controller->ReloadChangedSources();
        SetActivity(wParam ? 2 : 0);
        return true;
    }
    return DispatchPanelMessage(message, wParam, lParam);
}

// Called once a second from Update, which has just put that second's maxima into StatMax.Max and
// zeroes them afterwards.
void VApplication::ShowStatistics()
{
    if (!ShowStatisticsOn || !StatsText || !DS || !DS->Device)
        return;
    uint32_t freeMemory = DS->Device->GetAvailableTextureMem();
    char line[STAT_LINE];
    FormatStatisticsLine(line, sizeof line, (uint32_t)FramesLastSecond, StatMax.Max, freeMemory);

    VScreenText* t = StatsText;
    // The previous second's entries go first, otherwise the new line would be added on top of
    // them.
    t->RemoveGroup(STAT_GROUP, INT_MIN, INT_MAX, true);
    t->ResetStyle();
    t->Style.Group = STAT_GROUP;
    t->Style.PenX = 1022.0f;
    t->Style.PenY = 1.0f;
    t->Style.Flags = TEXT_RIGHT;
    t->Style.Size = 14.0f;
    const float black[4] = {0, 0, 0, 1};
    std::memcpy(t->Style.Colour, black, sizeof black);
    t->AddBox(1020.0f - t->StringWidth(line), 0.0f, 1024.0f, 16.0f, 15);
    const float values[4] = {0.6f, 0.8f, 1.0f, 1.0f};
    std::memcpy(t->Style.Colour, values, sizeof values);
    t->AddString(line);
    // Both strings align to the same right edge, so the pen is put back there before the header.
    t->Style.PenX = 1022.0f;
    const float header[4] = {0.3f, 0.4f, 0.5f, 1.0f};
    std::memcpy(t->Style.Colour, header, sizeof header);
    t->AddString(STATISTICS_HEADER);
}
