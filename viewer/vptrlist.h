// VPtrList: a list of borrowed pointers whose nodes come from one
// process-wide pool.
//
// The viewer keeps small lists (the panel list, a panel's children, the
// browser's per-load texture and cannon lists) that change every load but
// stay short.  A node given back by Remove or Clear goes on a free stack that
// the next Append takes from, so after warm-up these lists allocate nothing.
// Nodes are never freed while the program runs; VPtrNodePoolFree releases
// the stack at exit (after the panel list has been cleared).
//
// The list does not own its items.  DeleteAll is the one exception: it
// deletes every item, which must then be a VListItem.
#pragma once

#include <cstdint>

// The items that a panel keeps in its child lists: a notification, an
// update with the time step and the deleting destructor, in that order.
struct VListItem {
    virtual void Notify() {}
    virtual void Update(float dt) {}
    virtual ~VListItem();
};

struct VPtrNode {
    VPtrNode* Prev;
    VPtrNode* Next;
    void* Item;
};

struct VPtrList {
    int32_t Count = 0;
    VPtrNode* Head = nullptr;
    VPtrNode* Tail = nullptr;

    VPtrList() = default;
    VPtrList(const VPtrList&) = delete;
    VPtrList& operator=(const VPtrList&) = delete;
    ~VPtrList() { Clear(); }

    // Links the item at the tail; returns it, or null when no node could be
    // had (the list is then unchanged).
    void* Append(void* item);
    // Unlinks the first node from the head that holds the item; the item, or
    // null when it is not in the list.
    void* Remove(void* item);
    // Unlinks every node; the items are untouched.
    void Clear();
    // As Clear, but every non-null item is deleted first (as a VListItem).
    void DeleteAll();
};

// The pool's free stack: its size, and the release of every pooled node.
int VPtrNodePoolCount();
void VPtrNodePoolFree();
