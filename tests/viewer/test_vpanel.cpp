// The pointer list with its node pool, and the overlay panels: dispatch
// order, activation by name, deactivation at once and after a delay.
#include "vpanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests compare this shared record of calls, in order, with an expected list. Probe and Child
// append "name.event" to it from their overrides and destructors, so one vector shows how calls to
// panels and to their children interleave. Set-up steps such as ActivatePanels write here too, so
// a test clears it just before the step it wants to check.
std::vector<std::string> Trace;

struct Child : VListItem {
    std::string Name;
    explicit Child(const char* name) : Name(name) {}
    void Notify() override { Trace.push_back(Name + ".notify"); }
    void Update(float dt) override { Trace.push_back(Name + ".update"); }
    ~Child() override { Trace.push_back(Name + ".delete"); }
};

// Writes every operation it runs into Trace; Takes says which messages it
// handles.
struct Probe : VPanel {
    std::string Name;
    // False lets a message pass on to the next active panel; true ends the walk at this one.
    bool Takes = false;
    explicit Probe(const char* name) : Name(name) {}
    void Log(const char* what) { Trace.push_back(Name + "." + what); }
    const char* GetName() override { return Name.c_str(); }
    void RenderPass1() override { Log("render1"); }
    void RenderPass2() override { Log("render2"); }
    bool OnInput(uint32_t, uintptr_t, intptr_t) override
    {
        Log("input");
        return Takes;
    }
    bool OnMessage(uint32_t, uintptr_t, intptr_t) override
    {
        Log("message");
        return Takes;
    }
    void OnDelayStarted() override { Log("delay"); }
    bool OnActivate() override
    {
        Log("activate");
        return true;
    }
    void ClearChildrenB() override
    {
        // Logged before the base call, so "A.clearB" stands ahead of the "b1.delete" which that
        // call causes.
        Log("clearB");
        VPanel::ClearChildrenB();
    }
    void NotifyChildren() override
    {
        Log("notify");
        VPanel::NotifyChildren();
    }
    void OnActivated() override { Log("activated"); }
    void OnDeactivated() override { Log("deactivated"); }
    void Update(float) override { Log("update"); }
};

struct Panels : ::testing::Test {
    void SetUp() override { Trace.clear(); }
    // Probes local to a test body are already destroyed when this runs, and each leaves PanelList
    // as it goes, so a nonzero count means one was leaked.
    void TearDown() override { EXPECT_EQ(PanelList.Count, 0) << "a test left a panel behind"; }
};

std::vector<void*> Items(const VPtrList& list)
{
    std::vector<void*> items;
    // Follows only the Next links, so it shows order and duplicates but does not check Prev.
    for (VPtrNode* n = list.Head; n; n = n->Next)
        items.push_back(n->Item);
    return items;
}

TEST(PtrList, AppendRemoveAndClearRecycleNodes)
{
    int a, b, c;
    VPtrList list;
    EXPECT_EQ(list.Append(&a), &a);
    list.Append(&b);
    list.Append(&c);
    list.Append(&b);
    EXPECT_EQ(list.Count, 4);
    // The pool outlives a single list, so the counts below are relative to this one. With four
    // items in the list, Remove gives pooled + 1, the next Append brings it back to pooled, and
    // Clear returns all four nodes for pooled + 4.
    int pooled = VPtrNodePoolCount();
    // The first b from the head goes; an item not in the list changes nothing.
    int missing;
    EXPECT_EQ(list.Remove(&b), &b);
    EXPECT_EQ(list.Remove(&missing), nullptr);
    EXPECT_EQ(Items(list), (std::vector<void*>{&a, &c, &b}));
    EXPECT_EQ(list.Tail->Item, &b);
    EXPECT_EQ(list.Head->Prev, nullptr);
    EXPECT_EQ(VPtrNodePoolCount(), pooled + 1);
    // Appending takes the pooled node back.
    list.Append(&a);
    EXPECT_EQ(VPtrNodePoolCount(), pooled);
    list.Clear();
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(list.Head, nullptr);
    EXPECT_EQ(list.Tail, nullptr);
    EXPECT_EQ(VPtrNodePoolCount(), pooled + 4);
    // Removing the only item, the tail and the head keeps the links sound.
    list.Append(&a);
    list.Remove(&a);
    EXPECT_EQ(list.Head, nullptr);
    EXPECT_EQ(list.Tail, nullptr);
}

TEST(PtrList, DeleteAllDeletesItemsAndSkipsNull)
{
    Trace.clear();
    VPtrList list;
    list.Append(new Child("x"));
    list.Append(nullptr);
    list.Append(new Child("y"));
    list.DeleteAll();
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(Trace, (std::vector<std::string>{"x.delete", "y.delete"}));
}

TEST_F(Panels, DispatchWalksActivePanelsInCreationOrderUntilOneTakes)
{
    Probe a("A"), b("B"), c("C");
    // The order here differs from the creation order on purpose: the calls must still come as A,
    // B, C. Names match without regard to case, and nullptr ends the array.
    const char* names[] = {"c", "A", "B", nullptr};
    ActivatePanels(names);
    b.Takes = true;
    Trace.clear();
    // B takes the input, so C is never asked and the trace holds no "C.input".
    EXPECT_TRUE(DispatchPanelInput(0x100, 0, 0));
    // The comma expression resets Takes before dispatching, so the message reaches all three
    // panels and the result is false.
    EXPECT_FALSE((b.Takes = false, DispatchPanelMessage(0x200, 0, 0)));
    RenderPanels1();
    RenderPanels2();
    EXPECT_EQ(Trace, (std::vector<std::string>{"A.input", "B.input", "A.message", "B.message", "C.message",
                                               "A.render1", "B.render1", "C.render1", "A.render2", "B.render2",
                                               "C.render2"}));
}

TEST_F(Panels, NoActivePanelDispatchesNothing)
{
    Probe a("A");
    Trace.clear();
    EXPECT_FALSE(DispatchPanelInput(0x100, 0, 0));
    EXPECT_FALSE(DispatchPanelMessage(0x100, 0, 0));
    UpdatePanels(0.1f);
    RenderPanels1();
    EXPECT_TRUE(Trace.empty());
}

TEST_F(Panels, ActivationByName)
{
    // The before names are activated first and their calls dropped; trace lists only what the
    // second activation causes, and a and b are the final Active states.
    struct Case {
        const char* what;
        std::vector<const char*> before, names;
        std::vector<std::string> trace;
        bool a, b;
    } cases[] = {
        {"activates once, OnActivate then OnActivated", {}, {"a"}, {"A.activate", "A.activated"}, true, false},
        {"the same name twice activates once", {}, {"A", "a"}, {"A.activate", "A.activated"}, true, false},
        {"an unknown name still deactivates the others",
         {"A"},
         {"nobody"},
         {"A.clearB", "A.notify", "A.deactivated"},
         false,
         false},
        {"an active panel named again is left alone", {"A"}, {"A"}, {}, true, false},
        {"a switch activates the new one before the old one goes",
         {"A"},
         {"B"},
         {"B.activate", "B.activated", "A.clearB", "A.notify", "A.deactivated"},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe a("A"), b("B");
        // Copied because the case is const and each array needs its nullptr terminator. An empty
        // before becomes a lone nullptr, which activates nothing.
        std::vector<const char*> before = c.before, names = c.names;
        before.push_back(nullptr);
        names.push_back(nullptr);
        ActivatePanels(before.data());
        Trace.clear();
        ActivatePanels(names.data());
        EXPECT_EQ(Trace, c.trace);
        EXPECT_EQ(a.Active, c.a);
        EXPECT_EQ(b.Active, c.b);
    }
}

TEST_F(Panels, FirstPanelOfANameIsTheOneActivated)
{
    Probe first("Browser"), second("browser");
    const char* names[] = {"BROWSER", nullptr};
    ActivatePanels(names);
    EXPECT_TRUE(first.Active);
    EXPECT_FALSE(second.Active);
}

TEST_F(Panels, DelayedDeactivationKeepsThePanelForItsDelay)
{
    Probe a("A");
    // 0.5 and 0.125 are exact in binary, so four steps use up the delay with no rounding error:
    // 0.375, 0.25, 0.125, 0.
    a.Delay = 0.5f;
    const char* names[] = {"A", nullptr};
    ActivatePanels(names);
    Trace.clear();
    // With a delay set this only starts the countdown; the clearing and notifying calls wait until
    // it runs out.
    a.Deactivate();
    EXPECT_EQ(Trace, (std::vector<std::string>{"A.delay"}));
    EXPECT_TRUE(a.Active);
    Trace.clear();
    // 0.125 s steps: four of them use up the delay; while it runs the panel
    // is neither updated nor ended, but still drawn and offered messages.
    for (int i = 0; i < 3; ++i) {
        UpdatePanels(0.125f);
        EXPECT_TRUE(a.Active) << i;
    }
    EXPECT_TRUE(DispatchPanelInput(0, 0, 0) == false);
    RenderPanels1();
    // The absence of "A.update" shows that the three ticks above skipped the panel's own update.
    EXPECT_EQ(Trace, (std::vector<std::string>{"A.input", "A.render1"}));
    Trace.clear();
    UpdatePanels(0.125f);
    EXPECT_FALSE(a.Active);
    EXPECT_FALSE(a.Counting);
    EXPECT_EQ(Trace, (std::vector<std::string>{"A.clearB", "A.notify", "A.deactivated"}));
    Trace.clear();
    // A further tick must not end the panel a second time.
    UpdatePanels(0.125f);
    EXPECT_TRUE(Trace.empty());
}

TEST_F(Panels, TickUpdatesPanelThenChildrenAThenB)
{
    Probe a("A");
    a.ChildrenA.Append(new Child("a1"));
    // Appended between a1 and a2 so that the expected order proves the A list is walked whole
    // before the B list.
    a.ChildrenB.Append(new Child("b1"));
    a.ChildrenA.Append(new Child("a2"));
    const char* names[] = {"A", nullptr};
    ActivatePanels(names);
    Trace.clear();
    UpdatePanels(0.1f);
    EXPECT_EQ(Trace, (std::vector<std::string>{"A.update", "a1.update", "a2.update", "b1.update"}));
    // Deactivating deletes the B children, then notifies the A children.
    Trace.clear();
    a.Deactivate();
    EXPECT_EQ(Trace, (std::vector<std::string>{"A.clearB", "b1.delete", "A.notify", "a1.notify", "a2.notify",
                                               "A.deactivated"}));
    EXPECT_EQ(a.ChildrenB.Count, 0);
    // The A children survive deactivation and are deleted with the panel.
    EXPECT_EQ(a.ChildrenA.Count, 2);
    Trace.clear();
}

TEST_F(Panels, DeletingAPanelRemovesItAndDeletesItsChildren)
{
    Probe* a = new Probe("A");
    Probe b("B");
    a->ChildrenA.Append(new Child("a1"));
    a->ChildrenB.Append(new Child("b1"));
    EXPECT_EQ(PanelList.Count, 2);
    Trace.clear();
    delete a;
    // No "A.clearB" appears: once the base destructor runs, Probe's overrides no longer apply.
    EXPECT_EQ(Trace, (std::vector<std::string>{"b1.delete", "a1.delete"}));
    // The list stores untyped pointers, so the expected address must be that of the VPanel part of
    // b.
    EXPECT_EQ(Items(PanelList), (std::vector<void*>{(VPanel*)&b}));
}

TEST_F(Panels, InitTakesTheViewerDeviceAndTheOwner)
{
    Probe a("A");
    DSpace* device = reinterpret_cast<DSpace*>(&a);  // any address: the panel only carries it
    // Must be set before InitWithOwner, which takes the device from this global.
    ViewerDevice = device;
    int owner;
    EXPECT_TRUE(a.InitWithOwner(&owner));
    EXPECT_EQ(a.Device, device);
    EXPECT_EQ(a.Owner, &owner);
    // The global points at a local probe, so it is reset before that probe goes out of scope.
    ViewerDevice = nullptr;
}

} // namespace
