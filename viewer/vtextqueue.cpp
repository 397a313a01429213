// The text layer's command queue (see vtextqueue.h).
#include "vtextqueue.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// Keeps timed commands in a singly linked list, first asked at the head, and reuses spent ones
// through a second list. An update charges its elapsed time to Credit, pops commands from the head
// while they are due, then settles the credit. Purges and cancellations edit the same list in
// place, and the key tests decide which commands a removal touches.
bool TextGroupMatches(int wanted, int group) { return wanted == TEXT_ALL_GROUPS ? group >= 0 : group == wanted; }

bool TextKeyMatches(int group, int from, int to, int nodeGroup, int nodeKey)
{
    return TextGroupMatches(group, nodeGroup) && nodeKey >= from && nodeKey <= to;
}

TextPurge TextPurgeRule(const VTextCommand& c, int group, int from, int to)
{
    bool match;
    switch (c.Type) {
    case TEXT_REMOVE:
    case TEXT_MOVE:
    case TEXT_COPY:
        // A range command goes only when everything it names goes: a move
        // of sub-keys 0 to 100 still has work when 50 to 60 are removed.
        match = TextGroupMatches(group, c.Group) && c.From >= from && c.To <= to;
        break;
    default: match = TextKeyMatches(group, from, to, c.Group, c.From); break;
    }
    if (!match)
        return PURGE_KEEP;
    return c.Type == TEXT_REMOVE || c.Type == TEXT_DONE ? PURGE_DUE_NOW : PURGE_DROP;
}

bool TextMoveApplies(float dx, float dy) { return std::fabs(dx) >= 0.001f || std::fabs(dy) >= 0.001f; }

VTextQueue::~VTextQueue()
{
    for (VTextCommand* list : {Head, Free}) {
        while (list) {
            VTextCommand* c = list;
            list = c->Next;
            delete c;
        }
    }
}

VTextCommand* VTextQueue::Make(int type, float delay)
{
    VTextCommand* c = Free;
    if (c)
        Free = c->Next;
    else
        c = new VTextCommand;
    if (!c)
        return nullptr;
    // A recycled command still holds its former keys, node and callee; wiping it lets the caller
    // fill in only the fields its type uses.
    std::memset(c, 0, sizeof *c);
    c->Type = type;
    c->Delay = delay;
    return c;
}

void VTextQueue::Push(VTextCommand* c)
{
    c->Next = nullptr;
    if (Tail)
        Tail->Next = c;
    else
        Head = c;
    Tail = c;
}

void VTextQueue::Recycle(VTextCommand* c)
{
    c->Next = Free;
    Free = c;
}

void VTextQueue::Begin(float dt)
{
    if (Head)
        Credit -= dt;
}

VTextCommand* VTextQueue::PopDue()
{
    VTextCommand* c = Head;
    // With delays 0.5 and 0.2 after Begin(0.6), the first gives 0.5 - 0.6 = -0.1 and is popped,
    // leaving the credit at -0.1. The second gives 0.2 - 0.1 = 0.1 and waits, so the overshoot
    // already counts towards it.
    if (!c || c->Delay + Credit > 0)
        return nullptr;
    Head = c->Next;
    if (!Head)
        Tail = nullptr;
    c->Next = nullptr;
    Credit += c->Delay;
    return c;
}

void VTextQueue::End()
{
    if (!Head)
        Credit = 0;
}

void VTextQueue::Unlink(VTextCommand* prev, VTextCommand* command)
{
    if (prev)
        prev->Next = command->Next;
    else
        Head = command->Next;
    if (Tail == command)
        Tail = prev;
}

void VTextQueue::Purge(int group, int from, int to, void (*drop)(void*, VTextCommand*), void* context)
{
    VTextCommand* prev = nullptr;
    for (VTextCommand *c = Head, *next; c; c = next) {
        // Read before the command can be recycled, because Recycle points its Next into the free
        // list.
        next = c->Next;
        TextPurge rule = TextPurgeRule(*c, group, from, to);
        if (rule != PURGE_DROP) {
            // The command keeps its place in the list: it still waits for those kept ahead of it
            // and loses only its own delay.
            if (rule == PURGE_DUE_NOW)
                c->Delay = 0;
            prev = c;
            continue;
        }
        Unlink(prev, c);
        // Must come before Recycle, while the command still carries its node and cannot be handed
        // out again by Make.
        if (drop)
            drop(context, c);
        Recycle(c);
    }
}

void VTextQueue::CancelCalls(const VTextCallee* callee)
{
    VTextCommand* prev = nullptr;
    for (VTextCommand *c = Head, *next; c; c = next) {
        next = c->Next;
        if (!(c->Type == TEXT_CUE || c->Type == TEXT_DONE) || c->Callee != callee) {
            prev = c;
            continue;
        }
        Unlink(prev, c);
        Recycle(c);
    }
}

int VTextQueue::Count() const
{
    int n = 0;
    for (const VTextCommand* c = Head; c; c = c->Next)
        ++n;
    return n;
}
