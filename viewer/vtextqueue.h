// The command queue of the retained text layer (VScreenText), portable.
//
// Everything the layer is asked to do later goes through one queue in the
// order it was asked: show a glyph or box, remove, move or copy what a group
// holds, and two calls back into an object of the caller's.  Each command
// waits its own delay after the one before it.  The queue keeps a time
// credit: an update takes dt from it, and while the first command's delay
// plus the credit is 0 or less that command is due, runs, and gives its
// delay back to the credit.  So a chain of delays plays out one after the
// other however the updates fall, and a run of updates with the queue empty
// starts the next command's delay afresh (the credit goes back to 0 when
// the queue runs empty).
//
// Keys: a command or node belongs to a group and has a sub-key; a range
// command names a group and a sub-key range.  Group -10000 stands for every
// group whose key is not negative.  A removal that runs at once purges the
// queue first: commands that only touch what it removes are dropped (a
// dropped show command hands its node back), except removals and the "done"
// calls, which become due at once instead.
//
// The queue owns its commands and keeps a free list, so a steadily
// rewritten panel allocates nothing after warm-up.  Nodes and callees
// belong to the layer and to the caller.
#pragma once

enum : int {
    TEXT_ALL_GROUPS = -10000,   // every group with a key >= 0
};

enum VTextCommandType : int {
    TEXT_SHOW = 1,    // show Node
    TEXT_REMOVE = 2,  // remove Group, From .. To
    TEXT_MOVE = 3,    // move Group, From .. To by (Dx, Dy); fading nodes too when Fading
    TEXT_COPY = 4,    // white copies of Group, From .. To, fading out over FlashTime
    TEXT_CUE = 5,     // Callee->OnTextCue(Value)
    TEXT_DONE = 6,    // Callee->OnTextDone(Value); never dropped by a purge
};

struct VScreenText;

// An object of the caller's that the layer calls back when a cue or done
// command comes due, inside VScreenText::Update.  The callee may add text or
// remove groups from its handler, but must not destroy the layer.  It must
// outlive its pending commands, or take them back with
// VScreenText::CancelCalls before it goes.
struct VTextCallee {
    virtual ~VTextCallee() {}
    virtual void OnTextCue(VScreenText* layer, int value) = 0;
    virtual void OnTextDone(VScreenText* layer, int value) = 0;
};

struct VTextCommand {
    VTextCommand* Next;
    float Delay;
    int Type;
    int Group, From, To;  // a show, cue or done command: its node's (or own) key as From = To
    void* Node;           // TEXT_SHOW: the layer's node
    float Dx, Dy;         // TEXT_MOVE
    bool Fading;          // TEXT_MOVE: fading nodes move too
    float FlashTime;      // TEXT_COPY
    VTextCallee* Callee;  // TEXT_CUE, TEXT_DONE
    int Value;
};

bool TextGroupMatches(int wanted, int group);
// A node with this group and sub-key is in (group, from .. to).
bool TextKeyMatches(int group, int from, int to, int nodeGroup, int nodeKey);
// What a removal at once of (group, from .. to) does to a pending command.
enum TextPurge { PURGE_KEEP, PURGE_DROP, PURGE_DUE_NOW };
TextPurge TextPurgeRule(const VTextCommand& command, int group, int from, int to);
// A move smaller than 0.001 on both axes does nothing.
bool TextMoveApplies(float dx, float dy);

struct VTextQueue {
    VTextCommand* Head = nullptr;
    VTextCommand* Tail = nullptr;
    VTextCommand* Free = nullptr;
    float Credit = 0;

    VTextQueue() = default;
    VTextQueue(const VTextQueue&) = delete;
    VTextQueue& operator=(const VTextQueue&) = delete;
    // Frees the commands; nodes of pending show commands are the layer's.
    ~VTextQueue();

    // A zeroed command of this type and delay, not yet queued; null when
    // memory runs out.
    VTextCommand* Make(int type, float delay);
    void Push(VTextCommand* command);
    // Back to the free list (a command that ran, or one never pushed).
    void Recycle(VTextCommand* command);
    // Takes `command`, which follows `prev` (null: it is the head), out of the list.
    void Unlink(VTextCommand* prev, VTextCommand* command);

    // One update: Begin(dt), then PopDue until it returns null (running each
    // command and recycling it), then End.
    void Begin(float dt);
    VTextCommand* PopDue();
    void End();

    // Applies the purge rule of a removal at once; every dropped command is
    // passed to drop (which hands back its node) and then recycled.
    void Purge(int group, int from, int to, void (*drop)(void* context, VTextCommand* command), void* context);
    // Drops every pending call to this callee.
    void CancelCalls(const VTextCallee* callee);

    int Count() const;
};
