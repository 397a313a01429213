// VApplication: the viewer's application on the frame (dapplication.h).
//
// It owns what is the viewer's own at the top level: the log window, the
// engine object, the information and statistics text layers, the busy
// animation and the current controller.  Init brings them up in a fixed
// order and hands the command line to the controller; Update and Render
// turn the frame's calls into calls on the controller, the overlay panels
// and the text layers; the keys Ctrl+Q, Ctrl+S and Ctrl+Shift+F8 are the
// application's own, every other key goes to the panels.
//
// The busy animation runs from Init until the first Update: the readers'
// loading ticks (textures and meshes) draw its frames through LoadingTick
// while the engine's configuration and the first file load.
//
// Without a controller the application asks the frame to quit at once
// (waiting for a quit flag that only the next Update would act on would
// never end), and Render draws nothing that is missing.
//
// For pictures without a screen grabber: when the environment names a
// file in HULLSCOPE_SHOT, the application saves the back buffer there as a
// PNG after the fifth frame drawn past start-up and then quits
// (scripts/view --shot, and the tests that look at the window's pixels).
// When HULLSCOPE_KEYSHOT names a file instead, the program runs on and
// every Ctrl+S (the screenshot request) also saves the next frame's back
// buffer there: written beside it first and then moved into place, so
// that a reader never sees half a picture (the tests that press keys and
// compare what the window shows before and after).
#pragma once

#include "dapplication.h"
#include "vapplicationrules.h"

struct SEngine;
struct VBusyAnimation;
struct VController;
struct VScreenText;

struct VApplication : DApplication {
    SEngine* Engine = nullptr;
    VScreenText* InfoText = nullptr;
    VScreenText* StatsText = nullptr;
    VController* Controller = nullptr;
    bool ShowStatisticsOn = false;
    VStatMax StatMax = {};
    VBusyAnimation* Busy = nullptr;
    int32_t BusyActive = 0;
    // The picture request (see above): its path and the frames left.
    char ShotPath[APP_PATH] = {};
    int ShotCountdown = 0;
    // The picture on request (see above) and whether one is wanted.
    char KeyShotPath[APP_PATH] = {};
    bool KeyShotWanted = false;

    VApplication();

    void RequestQuit() override;
    bool Init() override;
    void Shutdown() override;
    void Update(float dt) override;
    void Render() override;
    bool OnInput(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    void LoadingTick();
    void BeginBusy();
    void ShowStatistics();
    // Reads the back buffer and writes it as a PNG; false when it cannot.
    bool SaveBackBuffer(const char* path);
};

// The one viewer application, set at the start of its Init.
extern VApplication* ViewerApp;
