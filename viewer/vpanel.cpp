// Overlay panels and their dispatch (see vpanel.h).
#include "vpanel.h"

#include "dcore.h"

// Keeps the process-wide panel list and runs the active panels on it. A panel enters the list in
// its constructor and leaves it in its destructor, and the free functions walk the list to tick,
// draw and offer messages. ActivatePanels and Deactivate change the active set, while Tick
// finishes a delayed deactivation. A delay runs down only while the panel is ticked, so
// UpdatePanels has to be called regularly.
DSpace* ViewerDevice = nullptr;
VPtrList PanelList;

namespace {

// Destroyed before PanelList (it is defined after it): at exit the panel
// list gives its nodes back, then the pool is freed.
struct PanelExit {
    ~PanelExit()
    {
        PanelList.Clear();
        VPtrNodePoolFree();
    }
} panelExit;

VPanel* PanelOf(const VPtrNode* node) { return static_cast<VPanel*>(node->Item); }

} // namespace

VPanel::VPanel() { PanelList.Append(this); }

VPanel::~VPanel()
{
    ChildrenB.DeleteAll();
    ChildrenA.DeleteAll();
    PanelList.Remove(this);
    ChildrenA.Clear();
    ChildrenB.Clear();
}

void VPanel::NotifyChildren()
{
    // Next is read after the call, so an item must not take itself off the list in Notify.
    for (VPtrNode* node = ChildrenA.Head; node; node = node->Next)
        static_cast<VListItem*>(node->Item)->Notify();
}

bool VPanel::Init()
{
    Device = ViewerDevice;
    return true;
}

bool VPanel::InitWithOwner(void* owner)
{
    bool ok = Init();
    Owner = owner;
    return ok;
}

void VPanel::Deactivate()
{
    if (Delay != 0 && !Counting) {
        Countdown = Delay;
        Counting = true;
        OnDelayStarted();
        return;
    }
    if (Active) {
        // Cleared first, so the calls below already see an inactive panel.
        Active = false;
        ClearChildrenB();
        NotifyChildren();
        OnDeactivated();
    }
}

void VPanel::Tick(float dt)
{
    if (Counting) {
        Countdown -= dt;
        if (Countdown <= 0) {
            // Counting is still true here, which makes Deactivate skip its delay branch and end
            // the panel; clearing it earlier would start the countdown anew. With a Delay of 0.5
            // and ticks of 0.2 this happens on the third tick.
            Deactivate();
            Counting = false;
        }
        return;
    }
    Update(dt);
    for (VPtrNode* node = ChildrenA.Head; node; node = node->Next)
        static_cast<VListItem*>(node->Item)->Update(dt);
    for (VPtrNode* node = ChildrenB.Head; node; node = node->Next)
        static_cast<VListItem*>(node->Item)->Update(dt);
}

// The walks take the next node before calling out, so a panel may delete
// itself from inside its own operation.
void UpdatePanels(float dt)
{
    for (VPtrNode *node = PanelList.Head, *next; node; node = next) {
        next = node->Next;
        if (PanelOf(node)->Active)
            PanelOf(node)->Tick(dt);
    }
}

void RenderPanels1()
{
    for (VPtrNode *node = PanelList.Head, *next; node; node = next) {
        next = node->Next;
        if (PanelOf(node)->Active)
            PanelOf(node)->RenderPass1();
    }
}

void RenderPanels2()
{
    for (VPtrNode *node = PanelList.Head, *next; node; node = next) {
        next = node->Next;
        if (PanelOf(node)->Active)
            PanelOf(node)->RenderPass2();
    }
}

bool DispatchPanelInput(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    for (VPtrNode *node = PanelList.Head, *next; node; node = next) {
        next = node->Next;
        if (PanelOf(node)->Active && PanelOf(node)->OnInput(message, wParam, lParam))
            return true;
    }
    return false;
}

bool DispatchPanelMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    for (VPtrNode *node = PanelList.Head, *next; node; node = next) {
        next = node->Next;
        if (PanelOf(node)->Active && PanelOf(node)->OnMessage(message, wParam, lParam))
            return true;
    }
    return false;
}

void ActivatePanels(const char* const* names)
{
    VPtrList wasActive;
    for (VPtrNode* node = PanelList.Head; node; node = node->Next)
        if (PanelOf(node)->Active)
            wasActive.Append(node->Item);
    // A null list activates nothing, so the panels that were active are all left for the
    // deactivation below.
    for (; names && *names; ++names) {
        VPanel* found = nullptr;
        for (VPtrNode* node = PanelList.Head; node && !found; node = node->Next) {
            const char* name = PanelOf(node)->GetName();
            if (name && DStrICmp(name, *names) == 0)
                found = PanelOf(node);
        }
        if (!found)
            continue;
        // With "map" and "help" active and the names "help" and "info" given, "help" is taken out
        // here and stays active without new activation calls, "info" is activated, and "map"
        // remains for the last loop.
        wasActive.Remove(found);
        if (!found->Active) {
            found->Active = true;
            found->OnActivate();
            found->OnActivated();
        }
    }
    for (VPtrNode* node = wasActive.Head; node; node = node->Next)
        PanelOf(node)->Deactivate();
    wasActive.Clear();
}
