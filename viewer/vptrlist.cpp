// VPtrList and its node pool (see vptrlist.h).
#include "vptrlist.h"

namespace {

// A singly linked stack through the nodes' Next field.
VPtrNode* FreeNodes = nullptr;
// Must change together with the stack, since VPtrNodePoolCount returns it without walking the
// nodes.
int FreeCount = 0;

// A pooled node still carries its old Next link; Append overwrites the three fields before the
// node is used.
VPtrNode* TakeNode()
{
    VPtrNode* node = FreeNodes;
    if (node) {
        FreeNodes = node->Next;
        --FreeCount;
        return node;
    }
    return new VPtrNode;
}

// Overwrites Next, so the caller must have unlinked the node, or saved its successor, beforehand.
void GiveNode(VPtrNode* node)
{
    node->Prev = nullptr;
    node->Item = nullptr;
    node->Next = FreeNodes;
    FreeNodes = node;
    ++FreeCount;
}

} // namespace

VListItem::~VListItem() = default;

void* VPtrList::Append(void* item)
{
    VPtrNode* node = TakeNode();
    if (!node)
        return nullptr;
    node->Item = item;
    node->Next = nullptr;
    node->Prev = Tail;
    if (Tail)
        Tail->Next = node;
    else
        Head = node;
    Tail = node;
    ++Count;
    return item;
}

void* VPtrList::Remove(void* item)
{
    // An item appended twice loses only its first node, and the second stays linked. A node that
    // holds null can be removed too, though the result is null either way.
    for (VPtrNode* node = Head; node; node = node->Next) {
        if (node->Item != item)
            continue;
        if (node->Prev)
            node->Prev->Next = node->Next;
        else
            Head = node->Next;
        if (node->Next)
            node->Next->Prev = node->Prev;
        else
            Tail = node->Prev;
        --Count;
        GiveNode(node);
        return item;
    }
    return nullptr;
}

void VPtrList::Clear()
{
    VPtrNode* node = Head;
    Head = Tail = nullptr;
    Count = 0;
    while (node) {
        // Read before GiveNode redirects Next into the free stack; otherwise the walk would
        // continue through pooled nodes.
        VPtrNode* next = node->Next;
        GiveNode(node);
        node = next;
    }
}

void VPtrList::DeleteAll()
{
    // The list is detached first, so an item whose destructor touches this
    // list finds it empty instead of half walked.
    VPtrNode* node = Head;
    Head = Tail = nullptr;
    Count = 0;
    while (node) {
        VPtrNode* next = node->Next;
        // The cast from void* adjusts no address, so the stored pointer must have been a VListItem
        // pointer when it was appended. Deleting a null item does nothing.
        delete static_cast<VListItem*>(node->Item);
        GiveNode(node);
        node = next;
    }
}

int VPtrNodePoolCount() { return FreeCount; }

// Frees just the nodes on the stack. Nodes still linked in a list are untouched and would refill
// the pool when that list is cleared.
void VPtrNodePoolFree()
{
    while (FreeNodes) {
        VPtrNode* next = FreeNodes->Next;
        delete FreeNodes;
        FreeNodes = next;
    }
    FreeCount = 0;
}
