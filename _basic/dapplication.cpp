// The application frame's start-up, main window and shut-down (see
// dapplication.h).  The run loop, frame step and input are in dapprun.cpp.
#include "dapplication.h"

#include "dcore.h"
#include "dfile.h"
#include "dpool.h"
#include "dsettings.h"
#include "srendertarget.h"
#include "waveio.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstring>

// Set by the constructor and cleared by the destructor. Windows passes no object to WindowProc, so
// the window procedure finds the application here, as does DCursor::Draw.
DApplication* DApplication::Instance = nullptr;
const char* DApplication::SettingsKey = SETTINGS_KEY;

const char SHADER_REFUSAL_TEXT[] = "This version only works with video cards directly supporting DirectX 9";
const char START_PATH_REFUSAL_TEXT[] = "The program's folder and name cannot be read from its path (is the path too long?)";

namespace {

const char WINDOW_CLASS[] = "OrvikMainWindow";

// Takes the pointer by reference so that the caller's own variable becomes null. Releasing twice
// is then harmless, and the null tests around the frame stay valid.
void ReleaseTarget(SRenderTarget*& target)
{
    if (target) {
        target->Release();
        target = nullptr;
    }
}

} // namespace

// Sets nothing but Instance: the other fields rely on the zero-filling operator new, so the object
// must be created with new.
DApplication::DApplication()
{
    Instance = this;
}

// Clears Instance only if it still names this object, so destroying an older application does not
// disconnect a newer one.
DApplication::~DApplication()
{
    if (Instance == this)
        Instance = nullptr;
}

// ---- the base operations ---------------------------------------------------------
void DApplication::RequestQuitBase()
{
    // Activity 0 stops further frames, and the close is posted rather than run here. Cleanup
    // therefore happens when the message is dispatched, not underneath an Update that asked to
    // quit.
    QuitRequested = true;
    ResetTimer = true;
    Activity = 0;
    if (Window)
        PostMessageA(Window, WM_CLOSE, 0, 0);
}

void DApplication::RequestQuit()
{
    RequestQuitBase();
}
bool DApplication::Init()
{
    return true;
}
void DApplication::Shutdown() {}
void DApplication::OnDeviceLost() {}
void DApplication::OnDeviceReset() {}
void DApplication::Update(float) {}
void DApplication::Render() {}
void DApplication::RenderOverlay() {}
void DApplication::RenderSecondView() {}
bool DApplication::OnInput(UINT, WPARAM, LPARAM)
{
    // False lets FilterMessage go on to translate and dispatch the message; true would swallow it.
    return false;
}
bool DApplication::OnMessage(UINT, WPARAM, LPARAM)
{
    return false;
}
bool DApplication::OnTypedCode(const char*)
{
    return false;
}

// ---- start-up ---------------------------------------------------------------------------
bool DApplication::Startup(HINSTANCE instance, const char* commandLine, const char* title,
                           const char* planckSearchPath)
{
    DXCheck(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx(NULL, COINIT_MULTITHREADED)",
            __FILE__, __LINE__);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    LoadLibraryA("Riched20.dll");

    // Program folder, base name, the log beside the program and the start
    // folder.  A program path that was cut or cannot be split fails the
    // start before anything is written.
    char modulePath[MAX_PATH + 1] = {0};
    DWORD pathLength = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
    // When the path does not fit, the call returns the buffer size, 261, instead of the path's
    // length. The >= test thus catches a cut path, and the emptied string is left for
    // DeriveStartPaths to refuse.
    if (pathLength == 0 || pathLength >= sizeof modulePath)
        modulePath[0] = 0;
    char current[260] = {0};
    if (!OsGetCurrentFolder(current, sizeof current))
        current[0] = 0;
    DStartPaths paths;
    if (!DeriveStartPaths(modulePath, current, &paths)) {
        MessageBoxA(nullptr, START_PATH_REFUSAL_TEXT, "ORVIK ERROR", MB_OK);
        return false;
    }
    DStrCopy(ProgramName, sizeof ProgramName, paths.ProgramName);
    DStrCopy(ProgramFolder, sizeof ProgramFolder, paths.ProgramFolder);
    DStrCopy(LogFileName, sizeof LogFileName, paths.LogFileName);
    DStrCopy(StartFolder, sizeof StartFolder, paths.StartFolder);
    // The current folder was read into the start paths above, so it must not be changed any
    // earlier than this.
    if (ProgramFolder[0])
        OsSetCurrentFolder(ProgramFolder);

    DBlockPools::Install();

    LogEnabled = true;
    LogPrintf(nullptr);
    LogIndent++;

    // Only the pointer is kept, so the caller's string must live as long as the application reads
    // it.
    CommandLine = commandLine;
    Dedicated = CommandLineHasDedicated(commandLine);
    ModuleInstance = instance;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // CounterNow needs this to convert counter readings, so it must be set before the first
    // StepFrame.
    PerfFrequency = frequency.QuadPart;

    // Settings.  The window mode is forced without touching what Save writes:
    // the registry keeps the game's own display mode.
    Settings.Load(SettingsKey);
    if (Dedicated)
        Settings.ResetDisplay();
    Settings.ForceWindowed();

    SetLanguageCodePage(Settings.Misc_Language);

    Settings.CheckGameName(ProgramFolder);
    FileSystem = MountFileSystem(ProgramFolder, Settings.Misc_GameName);

    LoadPlanckTable(planckSearchPath);

    // Window and device.
    MainClientSize(Settings.Display_Width, Settings.Display_Height, Settings.Display_TripleHead != 0,
                   Settings.Display_Mode == DSettings::MODE_WINDOW, GetSystemMetrics(SM_CXSCREEN),
                   &Width, &Height);
    // Width and Height must already be computed: the window, the device and the full-size render
    // targets all take their size from them.
    CreateMainWindow(title);

    DS = new DSpace;
    DASSERT(DS);
    ::DS = DS;
    // A device that must fall back to 1024 x 768 saves the size (only) where
    // the settings came from.
    DS->SettingsKey = SettingsKey;
    DS->Init(Window, (uint32_t)Settings.Display_Adapter, Width, Height, Settings.Display_Mode, true);

#if defined(HS_D3D9)
    if (!DS->Shader20) {
        MessageBoxA(Window, SHADER_REFUSAL_TEXT, "ORVIK ERROR", MB_OK);
        return false;
    }
#endif

    // A dedicated run keeps its window hidden and makes no glow targets; RenderFrame also returns
    // at once for it.
    if (Dedicated) {
        ShowWindow(Window, SW_HIDE);
    } else {
        ShowWindow(Window, SW_SHOW);
        SetFocus(Window);
        UpdateWindow(Window);
        if (DS->Glow)
            CreateGlowTargets(true);
        // The pointer's position is converted to client coordinates, so the first frame starts
        // from where the mouse really is and sees no jump from 0, 0.
        POINT cursor = {0, 0};
        GetCursorPos(&cursor);
        ScreenToClient(Window, &cursor);
        SetMousePos(cursor.x, cursor.y);
    }

    if (!Init())
        return false;

    TypedIndex = -1;
    // Set only after Init succeeds. Creating and showing the window already sends messages to
    // WindowProc, and until this point HandleWindowMessage turns them away, so OnMessage is not
    // called on a half-built application.
    Running = true;
    LogIndent--;
    return true;
}

bool DApplication::CreateMainWindow(const char* title)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    // Without CS_DBLCLKS Windows would send no double-click messages, which HandleWindowMessage
    // expects.
    wc.style = CS_DBLCLKS | CS_OWNDC;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = ModuleInstance;
    wc.hIcon = LoadIconA(ModuleInstance, MAKEINTRESOURCEA(140));
    wc.hIconSm = LoadIconA(ModuleInstance, MAKEINTRESOURCEA(108));
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassExA(&wc))
        return false;

    bool windowed = Settings.Display_Mode == DSettings::MODE_WINDOW;
    RECT desktop;
    GetClientRect(GetDesktopWindow(), &desktop);
    int desktopW = desktop.right - desktop.left, desktopH = desktop.bottom - desktop.top;
    DWindowPlacement p = MainWindowStyle(windowed, Width, Height, desktopH);
    if (!windowed) {
        Window = CreateWindowExA(p.ExStyle, WINDOW_CLASS, title, p.Style, 0, 0, Width, Height, nullptr,
                                 nullptr, ModuleInstance, nullptr);
        return Window != nullptr;
    }
    // The window is first made at a provisional size so that its client area can be measured. The
    // difference between outer and client size shows what the border and caption really take, and
    // the final placement uses that measurement.
    Window = CreateWindowExA(p.ExStyle, WINDOW_CLASS, title, p.Style, 0, 0, PROBE_WINDOW_SIZE,
                             PROBE_WINDOW_SIZE, nullptr, nullptr, ModuleInstance, nullptr);
    if (!Window)
        return false;
    RECT client;
    GetClientRect(Window, &client);
    PlaceMainWindow(&p, Width, Height, client.right - client.left, client.bottom - client.top, desktopW,
                    desktopH);
    SetWindowPos(Window, nullptr, p.X, p.Y, p.Width, p.Height, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void DApplication::CreateGlowTargets(bool create)
{
    if (create) {
        // A second create call keeps the existing pair, and the release branch below accepts null
        // pointers, so either call may be repeated.
        if (GlowTarget)
            return;
        GlowTarget = new SRenderTarget;
        DASSERT(GlowTarget);
        GlowTarget->Init(DS, Width, Height, RENDER_TARGET_BACKBUFFER_FORMAT, true, nullptr);
        GlowBlurTarget = new SRenderTarget;
        DASSERT(GlowBlurTarget);
        // ComposeGlow draws into this target with a literal 256 x 256, so the two places must
        // change together.
        GlowBlurTarget->Init(DS, 256, 256, RENDER_TARGET_BACKBUFFER_FORMAT, false, nullptr);
        return;
    }
    ReleaseTarget(GlowBlurTarget);
    ReleaseTarget(GlowTarget);
}

void DApplication::CreateSceneTarget()
{
    // StepFrame calls this for every sub-frame step, so an existing target is kept.
    if (SceneTarget)
        return;
    SceneTarget = new SRenderTarget;
    DASSERT(SceneTarget);
    SceneTarget->Init(DS, Width, Height, RENDER_TARGET_BACKBUFFER_FORMAT, true, nullptr);
}

void DApplication::SetMousePos(int x, int y)
{
    // The previous position is set as well, so the jump does not look like mouse movement. The
    // float pair must follow, because MoveMouseRelative continues from it.
    MouseX = PrevMouseX = x;
    MouseY = PrevMouseY = y;
    MouseFX = (float)x;
    MouseFY = (float)y;
    if (!MouseDevice && Window) {
        POINT p = {x, y};
        ClientToScreen(Window, &p);
        SetCursorPos(p.x, p.y);
    }
}

void DApplication::SetActivity(int state)
{
    // At 0 no frames are stepped, at 1 PumpMessages waits for a message before each frame, and
    // from 2 up frames run continuously. The timer reset keeps time spent waiting in the old state
    // out of the next time step.
    Activity = state;
    ResetTimer = true;
}

// Releases the second-view source; when it holds the last reference and
// the scene target names the same object, the scene target is cleared first.
static void ReleaseSecondViewSource(DApplication* app)
{
    if (!app->SecondViewSource)
        return;
    // With a count of 1 both pointers share one reference, and releasing the scene target later
    // would touch a freed object. With a count of 2 each pointer has its own reference and both
    // must be released.
    if (app->SecondViewSource->RefCount <= 1 && app->SceneTarget == app->SecondViewSource)
        app->SceneTarget = nullptr;
    ReleaseTarget(app->SecondViewSource);
}

void DApplication::Cleanup()
{
    if (CleanedUp)
        return;
    // Set before anything is freed, so a second WM_CLOSE arriving during Shutdown returns at once.
    // The object itself survives until Run deletes it.
    CleanedUp = true;
    Running = false;
    SetCursor(LoadCursorA(nullptr, (LPCSTR)IDC_WAIT));

    // The application's own shut-down comes first, while the device, sound and file system still
    // exist.
    Shutdown();

    ReleaseTarget(AccumTargets[0]);
    ReleaseTarget(AccumTargets[1]);
    ReleaseTarget(GlowBlurTarget);
    ReleaseSecondViewSource(this);
    ReleaseTarget(SecondViewTarget);
    ReleaseTarget(GlowTarget);
    ReleaseTarget(SceneTarget);

    if (Cursor) {
        Cursor->ReleaseTextures();
        delete Cursor;
        Cursor = nullptr;
    }
    if (Sound) {
        Sound->Release();
        delete Sound;
        Sound = nullptr;
    }
    if (DS) {
        // The global is cleared only if it still names this device, and before the delete, so it
        // never points at freed memory.
        if (::DS == DS)
            ::DS = nullptr;
        delete DS;
        DS = nullptr;
    }
    if (MouseDevice) {
        MouseDevice->Unacquire();
        MouseDevice->Release();
        MouseDevice = nullptr;
    }
    if (DirectInput) {
        DirectInput->Release();
        DirectInput = nullptr;
    }
    delete FileSystem;
    FileSystem = nullptr;
    // Balances CoInitializeEx in Startup and comes last, after the COM interfaces above are
    // released.
    CoUninitialize();
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DApplication* app = DApplication::Instance;
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // Cleanup frees the device while the window still exists. DefWindowProcA then destroys the
        // window, which brings WM_DESTROY, the quit message and the end of Run.
        if (app)
            app->Cleanup();
        return DefWindowProcA(window, message, wParam, lParam);
    }
    if (app && app->HandleWindowMessage(message, wParam, lParam))
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// ---- the dormant software cursor -----------------------------------------------
const DCursor::Def DCursor::Defs[3] = {
    {3.0f, 3.0f, "gui\\cursor_main"},
    {14.0f, 12.0f, "misc\\targetcursor"},
    {0.0f, 0.0f, "misc\\resizecursor"},
};
