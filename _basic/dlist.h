// Intrusive lists: the links live inside the elements, and a list owns
// nothing (removing an element never frees it).
//
// DList<T> is doubly linked through T::prev and T::next (other link pairs
// are named as template arguments), DSList<T> singly linked through T::next,
// and DLink is a hook whose pprev points at the field that points at it.
// An element counts as linked when its next is set or it is the tail.
#pragma once

template <class T, T* T::*Prev = &T::prev, T* T::*Next = &T::next>
struct DList {
    T* head = nullptr;
    T* tail = nullptr;
    int count = 0;

    bool IsLinked(const T* e) const { return e->*Next != nullptr || e == tail; }

    // Links `e` after `after`, or at the front when `after` is null.
    T* InsertAfter(T* e, T* after)
    {
        e->*Prev = after;
        T** slot = after ? &(after->*Next) : &head;
        e->*Next = *slot;
        *slot = e;
        if (e->*Next)
            (e->*Next)->*Prev = e;
        else
            tail = e;
        ++count;
        return e;
    }

    T* AddTail(T* e)
    {
        e->*Prev = tail;
        e->*Next = nullptr;
        if (tail)
            tail->*Next = e;
        else
            head = e;
        tail = e;
        ++count;
        return e;
    }

    T* Remove(T* e)
    {
        if (!IsLinked(e))
            return e;
        T* prev = e->*Prev;
        T* next = e->*Next;
        if (prev)
            prev->*Next = next;
        else
            head = next;
        if (next)
            next->*Prev = prev;
        else
            tail = prev;
        e->*Prev = nullptr;
        e->*Next = nullptr;
        --count;
        return e;
    }
};

template <class T, T* T::*Next = &T::next>
struct DSList {
    T* head = nullptr;
    T* tail = nullptr;
    int count = 0;

    T* AddTail(T* e)
    {
        e->*Next = nullptr;
        if (tail)
            tail->*Next = e;
        else
            head = e;
        tail = e;
        ++count;
        return e;
    }

    T* AddHead(T* e)
    {
        e->*Next = head;
        head = e;
        if (!tail)
            tail = e;
        ++count;
        return e;
    }

    void Remove(T* e)
    {
        if (e->*Next == nullptr && e != tail)
            return;
        T* prev = nullptr;
        for (T* p = head; p; prev = p, p = p->*Next) {
            if (p != e)
                continue;
            if (prev)
                prev->*Next = e->*Next;
            else
                head = e->*Next;
            if (tail == e)
                tail = prev;
            e->*Next = nullptr;
            --count;
            return;
        }
    }
};

// Destroys every element of a heap-allocated list and then the list record.
// Each element is unlinked before it is destroyed, so the walk never looks
// at a freed element and cannot loop; an element's destructor that unlinks
// itself finds it gone, and elements it takes along leave the list themselves.
template <class List>
void DestroyListAndElements(List*& list)
{
    if (!list)
        return;
    while (auto* e = list->head) {
        list->Remove(e);
        delete e;
    }
    delete list;
    list = nullptr;
}

struct DLink {
    DLink* next = nullptr;
    DLink** pprev = nullptr;

    bool IsLinked() const { return pprev != nullptr; }

    // Links this hook at the front of the chain whose first hook is *head.
    void LinkAt(DLink** head)
    {
        next = *head;
        if (next)
            next->pprev = &next;
        pprev = head;
        *head = this;
    }

    void Unlink()
    {
        if (pprev)
            *pprev = next;
        if (next)
            next->pprev = pprev;
        next = nullptr;
        pprev = nullptr;
    }
};
