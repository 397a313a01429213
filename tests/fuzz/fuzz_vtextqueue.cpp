// Fuzz target: the text layer's command queue driven by a byte stream of
// pushes, updates, purges and cancellations, its list checked whole after
// every step (head to tail, the count, no command twice) and every dropped
// show command's node handed back exactly once.
#include "vtextqueue.h"

#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

struct NullCallee : VTextCallee {
    void OnTextCue(VScreenText*, int) override {}
    void OnTextDone(VScreenText*, int) override {}
};

struct Nodes {
    std::set<int> live;  // nodes of show commands still queued
    static void Drop(void* self, VTextCommand* c)
    {
        auto* n = (Nodes*)self;
        if (c->Type != TEXT_SHOW)
            return;
        int id = (int)(intptr_t)c->Node;
        if (!n->live.erase(id))
            abort();  // handed back twice, or never queued
    }
};

void Check(const VTextQueue& q, const Nodes& nodes)
{
    std::set<const VTextCommand*> seen;
    const VTextCommand* last = nullptr;
    size_t shows = 0;
    for (const VTextCommand* c = q.Head; c; c = c->Next) {
        if (!seen.insert(c).second)
            abort();
        shows += c->Type == TEXT_SHOW;
        last = c;
    }
    if (q.Tail != last || (int)seen.size() != q.Count() || shows != nodes.live.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VTextQueue q;
    Nodes nodes;
    NullCallee callees[2];
    int nextNode = 1;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        int op = data[i] % 6;
        int type = 1 + data[i + 1] % 6;
        int group = (int)(data[i + 1] >> 4) - 4;  // -4 .. 11
        int key = data[i + 2] % 8;
        float delay = (float)(data[i + 2] >> 3) / 8.0f;
        switch (op) {
        case 0:
        case 1: {
            VTextCommand* c = q.Make(type, delay);
            if (!c)
                return 0;
            c->Group = group;
            c->From = key;
            c->To = type == TEXT_REMOVE || type == TEXT_MOVE || type == TEXT_COPY ? key + data[i] % 4 : key;
            if (type == TEXT_SHOW) {
                c->Node = (void*)(intptr_t)nextNode;
                nodes.live.insert(nextNode++);
            }
            if (type == TEXT_CUE || type == TEXT_DONE)
                c->Callee = &callees[data[i] & 1];
            q.Push(c);
            break;
        }
        case 2: {
            q.Begin(delay);
            while (VTextCommand* c = q.PopDue()) {
                if (c->Type == TEXT_SHOW)
                    nodes.live.erase((int)(intptr_t)c->Node);
                q.Recycle(c);
            }
            q.End();
            if (!q.Head && q.Credit != 0)
                abort();
            break;
        }
        case 3:
            q.Purge(data[i + 1] & 1 ? TEXT_ALL_GROUPS : group, key, key + data[i + 2] % 5, Nodes::Drop, &nodes);
            break;
        case 4: q.CancelCalls(&callees[data[i + 1] & 1]); break;
        default: {
            VTextCommand* c = q.Make(type, delay);
            if (c)
                q.Recycle(c);  // made and never pushed
            break;
        }
        }
        Check(q, nodes);
    }
    return 0;
}
