// Overlay panels: named objects that, while active, are updated every
// frame, drawn in two render passes and offered every input and window
// message.
//
// Every panel sits in one process-wide list in creation order; all walks go
// from its head and skip inactive panels, and the first panel that takes a
// message ends its dispatch.  ActivatePanels switches the active set by
// name (caseless); Deactivate ends a panel at once or, with a delay, after
// that many seconds of Tick, during which the panel stays active: drawn,
// offered messages, and updated only by its countdown.
//
// The code needs no device (the device pointer is only carried for the
// panels that draw), so it builds natively with its tests.
#pragma once

#include "vptrlist.h"

#include <cstdint>

struct DSpace;

// The viewer application's device object; the application sets it in its
// Init, before any panel is initialised.
extern DSpace* ViewerDevice;

struct VPanel {
    // ---- operations, in slot order (defaults as written) ----------------------
    virtual const char* GetName() { return ""; }
    virtual ~VPanel();
    virtual void Reserved2() {}
    virtual void RenderPass1() {}
    virtual void RenderPass2() {}
    virtual bool OnInput(uint32_t message, uintptr_t wParam, intptr_t lParam) { return false; }
    virtual bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) { return false; }
    virtual bool Reserved7(uint32_t, uintptr_t, intptr_t) { return false; }
    virtual void OnDelayStarted() {}
    virtual bool Reserved9() { return true; }
    virtual bool OnActivate() { return true; }
    virtual void ClearChildrenA() { ChildrenA.DeleteAll(); }
    virtual void ClearChildrenB() { ChildrenB.DeleteAll(); }
    virtual void NotifyChildren();
    virtual void Reserved14() {}
    virtual void Reserved15() {}
    virtual void OnActivated() {}
    virtual void OnDeactivated() {}
    virtual void Update(float dt) {}

    // ---- fields -------------------------------------------------------------------
    float Delay = 0;            // deactivation delay in seconds; 0 = at once
    DSpace* Device = nullptr;
    bool Active = false;
    float Countdown = 0;        // seconds left of a running delay
    bool Counting = false;
    VPtrList ChildrenA;         // items are VListItem objects
    VPtrList ChildrenB;
    void* Owner = nullptr;      // the object the panel serves

    // Appends the panel to the panel list (inactive).
    VPanel();
    VPanel(const VPanel&) = delete;
    VPanel& operator=(const VPanel&) = delete;

    bool Init();
    bool InitWithOwner(void* owner);
    void Deactivate();
    void Tick(float dt);
};

// Every panel in creation order.
extern VPtrList PanelList;

void UpdatePanels(float dt);
void RenderPanels1();
void RenderPanels2();
bool DispatchPanelInput(uint32_t message, uintptr_t wParam, intptr_t lParam);
bool DispatchPanelMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// names: a list ending in null.  The named panels become active (each once,
// the first panel of that name), every other active panel is deactivated.
void ActivatePanels(const char* const* names);
