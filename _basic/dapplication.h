// The application frame: one object per process that owns the main window,
// the device object, the glow and scene render targets and the input state,
// and drives the program through twelve virtual operations that a concrete
// application overrides.
//
// Start-up (Startup) brings up COM, the program's folders and log, the
// settings (always windowed), the file system, the window, the device and
// the glow targets, then calls Init.  The run loop (Run) pumps messages,
// handles device loss (the application hears of it once, then once again
// when the device is back, and no frame is drawn in between) and steps
// frames with a time step from the performance counter.  Keys pass a
// pre-filter that folds the modifier keys into the key code (dframe.h).
// Closing the window runs Cleanup, which runs once: after it the loop
// touches nothing that it freed and only waits for the quit message.
//
// Dormant paths that no part of this program switches on, kept so that
// their callers have their counterpart: fixed rate, pause, sub-frames,
// single step, the second view, image sequences, the DirectInput mouse and
// the software cursor.  DirectInput and DirectSound are reached only
// through interface pointers that nothing here creates, so the programs
// import neither.
#pragma once

#include "dframe.h"
#include "dspace.h"
#include "dtexture.h"

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>

struct SRenderTarget;
struct WaveIO;

// The dormant software cursor.
struct DCursor {
    struct Def {
        float HotX, HotY;
        char Texture[128];
    };
    static const Def Defs[3];

    DTexture* Textures[3];
    float AnimFrame;
    int CurrentCursor;
    bool Visible;

    void Draw();
    void ReleaseTextures();
};

struct DApplication {
    // ---- the twelve operations, in slot order ---------------------------------
    virtual void RequestQuit();
    virtual bool Init();
    virtual void Shutdown();
    virtual void OnDeviceLost();
    virtual void OnDeviceReset();
    virtual void Update(float dt);
    virtual void Render();
    virtual void RenderOverlay();
    virtual void RenderSecondView();
    virtual bool OnInput(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnTypedCode(const char* text);
    // After the twelve: an application's own fields are destroyed with it.
    virtual ~DApplication();

    DApplication();

    static DApplication* Instance;
    // The settings key that start-up loads (tests use a key of their own).
    static const char* SettingsKey;

    // ---- fields ---------------------------------------------------------------
    bool RestoreCursor;
    bool Running;
    bool Dedicated;
    char ProgramName[256];
    char ProgramFolder[260];
    char StartFolder[260];
    const char* CommandLine;
    char ShotFormat[8];
    int ShotQuality;
    int Width, Height;
    HINSTANCE ModuleInstance;
    HWND Window;
    DSpace* DS;
    WaveIO* Sound;
    SRenderTarget* SceneTarget;
    SRenderTarget* GlowTarget;
    bool KeepSecondView;
    SRenderTarget* SecondViewTarget;
    SRenderTarget* SecondViewSource;
    int64_t PerfFrequency;
    bool QuitRequested;
    bool ResetTimer;
    int Activity;
    bool Paused;
    int FixedRate;
    bool OffScreen;
    int SubFrames;
    bool SingleStep;
    bool ScreenshotRequested;
    bool SkipPresent;
    bool Sequence;
    char SequencePrefix[260];
    unsigned SequenceCounter;
    int FramesLastSecond;
    bool FirstSubFrame;
    bool HideCursor, HideInterface;
    int MouseX, MouseY;
    int Buttons;
    int PrevMouseX, PrevMouseY;
    int ButtonsAtRelease;
    int Modifiers;
    DCursor* Cursor;
    IDirectInput8A* DirectInput;
    IDirectInputDevice8A* MouseDevice;
    SRenderTarget* GlowBlurTarget;
    SRenderTarget* AccumTargets[2];
    int SavedMouseX, SavedMouseY;
    float MouseFX, MouseFY;
    DWORD LastLeftClick, LastRightClick;
    int64_t LastTime;
    int FrameCount;
    int TypedIndex;
    char TypedCode[8];
    // Not part of the frame's behaviour, only of its safety: Cleanup has run.
    bool CleanedUp;

    // ---- start-up and shut-down (dapplication.cpp) ----------------------------
    bool Startup(HINSTANCE instance, const char* commandLine, const char* title,
                 const char* planckSearchPath);
    bool CreateMainWindow(const char* title);
    void CreateGlowTargets(bool create);
    void CreateSceneTarget();
    void SetMousePos(int x, int y);
    void SetActivity(int state);
    void Cleanup();

    // ---- run loop, frame and input (dapprun.cpp) ---------------------------------
    void Run();
    bool PumpMessages();
    void StepFrame();
    void RenderFrame();
    void ComposeGlow();
    void FilterMessage(MSG* message);
    bool HandleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void MoveMouseRelative(int dx, int dy, int dz);
    void PollMouse();

    // The frame's base behaviour of slot 0, also called by applications.
    void RequestQuitBase();
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The message-box texts of the shader-model refusal and of a program path
// that gives no folder and name.
extern const char SHADER_REFUSAL_TEXT[];
extern const char START_PATH_REFUSAL_TEXT[];
