// VController: what the application drives each frame (the browser of
// vbrowser.h is the one controller).
//
// Init takes the device, the sound output and the information layer from
// the viewer application and registers the controller as its current one;
// the destructor clears that registration when this is the current one.
#pragma once

#include "vapplicationrules.h"

struct DSpace;
struct VScreenText;
struct WaveIO;

struct VController {
    // ---- operations, in slot order --------------------------------------------
    virtual ~VController();
    virtual void Update(float dt) {}
    virtual void Render() {}
    virtual void RenderLate() {}
    // Sources changed while the application was in the background are
    // converted and loaded again (the browser's; nothing here).
    virtual void ReloadChangedSources() {}

    DSpace* DS = nullptr;
    WaveIO* Sound = nullptr;
    VScreenText* InfoText = nullptr;

    void Init();
};
