// Intrusive lists, block pools and small strings.
#include "dlist.h"
#include "dpool.h"
#include "dstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Two separate link pairs let one node be in two lists at once.
struct Node {
    int id = 0;
    Node* prev = nullptr;
    Node* next = nullptr;
    Node* other_prev = nullptr;
    Node* other_next = nullptr;
};

// Follows the next links alone, so a wrong prev link goes unnoticed here and has to be checked by
// itself.
template <class L>
std::vector<int> Ids(const L& list)
{
    std::vector<int> out;
    for (Node* n = list.head; n; n = n->next)
        out.push_back(n->id);
    return out;
}
} // namespace

TEST(DList, InsertRemoveAndCount)
{
    Node a{1}, b{2}, c{3}, stray{9};
    DList<Node> list;
    // A null predecessor puts the node first; in an empty list it becomes head and tail together.
    list.InsertAfter(&a, nullptr);
    EXPECT_EQ(list.head, &a);
    EXPECT_EQ(list.tail, &a);
    EXPECT_EQ(list.count, 1);
    list.AddTail(&c);
    // Inserting in the middle must also turn c.prev from a to b.
    list.InsertAfter(&b, &a);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c.prev, &b);
    list.Remove(&stray);  // not linked: nothing changes
    EXPECT_EQ(list.count, 3);
    list.Remove(&c);
    EXPECT_EQ(list.tail, &b);
    // A removed node gets its links cleared, so it no longer points into the list.
    EXPECT_EQ(c.next, nullptr);
    EXPECT_EQ(c.prev, nullptr);
    list.Remove(&a);
    EXPECT_EQ(list.head, &b);
    EXPECT_EQ(b.prev, nullptr);
    list.Remove(&b);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0);
}

TEST(DList, SecondLinkPair)
{
    Node a{1}, b{2};
    // The template arguments choose which members hold the links. Adding a to this list must leave
    // its place in main untouched.
    DList<Node, &Node::other_prev, &Node::other_next> other;
    DList<Node> main;
    main.AddTail(&a);
    other.AddTail(&b);
    other.AddTail(&a);
    EXPECT_EQ(a.other_prev, &b);
    EXPECT_EQ(main.count, 1);
    EXPECT_EQ(a.next, nullptr);
}

TEST(DSList, RemoveKeepsTail)
{
    Node a{1}, b{2}, c{3}, stray{9};
    DSList<Node> list;
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&c);
    list.Remove(&c);
    // The tail has to step back to b; left on c, the next AddTail would attach to a node outside
    // the list.
    EXPECT_EQ(list.tail, &b);
    EXPECT_EQ(list.count, 2);
    list.Remove(&stray);
    EXPECT_EQ(list.count, 2);
    list.Remove(&a);
    EXPECT_EQ(list.head, &b);
    list.Remove(&b);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.head, nullptr);
}

TEST(DLink, UnlinkFromAnyPlace)
{
    DLink* head = nullptr;
    DLink x, y, z;
    // LinkAt puts a node in front, so linking z, y, x gives the order x y z.
    z.LinkAt(&head);
    y.LinkAt(&head);
    x.LinkAt(&head);  // x y z
    y.Unlink();
    EXPECT_EQ(x.next, &z);
    // pprev holds the address of whichever pointer leads to the node, the head or the previous
    // node's next. That is why Unlink needs no list argument.
    EXPECT_EQ(z.pprev, &x.next);
    x.Unlink();
    EXPECT_EQ(head, &z);
    EXPECT_EQ(z.pprev, &head);
    y.Unlink();  // already free: nothing
    EXPECT_FALSE(y.IsLinked());
}

TEST(DBlockPool, SizesFollowThePointerWidth)
{
    // Worked by hand: the size rounded up to a multiple of the link word,
    // plus the link word; 10240 bytes of chunk divided by that stride.
    // With 4-byte pointers these are the format's own examples (100 -> 104
    // and 98, 36 -> 40 and 256, 568 -> 572 and 17); with 8-byte pointers
    // 100 rounds to 104 + 8 = 112 (10240 / 112 = 91, 10192 bytes used),
    // 36 to 40 + 8 = 48 (213), 568 stays 568 + 8 = 576 (17, 9792 used).
    struct Case {
        int size, stride, blocks;
    };
    // For 13 bytes: rounded to 16, plus 4 is 20, and 10240 / 20 = 512. The last row, 10236 + 4,
    // fills a chunk with a single block.
    const Case pointer4[] = {
        {100, 104, 98}, {36, 40, 256}, {568, 572, 17}, {1, 8, 1280}, {13, 20, 512}, {16, 20, 512}, {10236, 10240, 1},
    };
    // For 13 bytes: rounded to 16, plus 8 is 24, and 10240 / 24 = 426 with 16 bytes unused.
    const Case pointer8[] = {
        {100, 112, 91}, {36, 48, 213}, {568, 576, 17}, {1, 16, 640}, {13, 24, 426}, {16, 24, 426}, {10232, 10240, 1},
    };
    ASSERT_TRUE(sizeof(void*) == 4 || sizeof(void*) == 8);
    for (const Case& c : sizeof(void*) == 8 ? pointer8 : pointer4) {
        DBlockPool pool(c.size);
        EXPECT_EQ(pool.Stride, c.stride) << c.size;
        EXPECT_EQ(pool.BlocksPerChunk, c.blocks) << c.size;
    }
}

TEST(DBlockPool, PoolsPerExactSize)
{
    DBlockPool* p36 = DBlockPools::GetPool(36);
    EXPECT_EQ(DBlockPools::GetPool(36), p36);
    // 33 and 36 round to the same stride, 40 or 48 by pointer width, yet pools are kept by the
    // requested size and not by stride.
    DBlockPool* p33 = DBlockPools::GetPool(33);
    EXPECT_NE(p33, p36);
    EXPECT_EQ(p33->Stride, p36->Stride);
    // Most recently requested first.
    EXPECT_EQ(DBlockPools::Get()->Head.next, p33);
    // Asking again for an existing pool moves it back to the front.
    DBlockPools::GetPool(36);
    EXPECT_EQ(DBlockPools::Get()->Head.next, p36);
}

TEST(DBlockPool, LastFreedFirstReused)
{
    DBlockPool pool(24);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    void* c = pool.Alloc();
    EXPECT_EQ(pool.InUse, 3);
    // A fresh chunk is handed out from its end toward its start.
    EXPECT_EQ((char*)a - (char*)b, pool.Stride);
    // Free blocks form a stack: b goes back first and a second, so a comes out first.
    pool.Free(b);
    pool.Free(a);
    EXPECT_EQ(pool.Alloc(), a);
    EXPECT_EQ(pool.Alloc(), b);
    EXPECT_EQ(pool.InUse, 3);
    std::vector<void*> many;
    // Three blocks are already out, so three more chunks' worth spills over into a fourth chunk.
    for (int i = 0; i < pool.BlocksPerChunk * 3; ++i) {
        void* p = pool.Alloc();
        // Fills all 24 requested bytes. The pool's link word lies outside them, so the frees below
        // still work.
        std::memset(p, 0x5A, 24);  // the caller's bytes are its own
        many.push_back(p);
    }
    EXPECT_EQ(pool.ChunkCount, 4);
    for (void* p : many)
        pool.Free(p);
    pool.Free(c);
    // Only a and b are still out.
    EXPECT_EQ(pool.InUse, 2);
}

TEST(DString, EmptyHasNoBuffer)
{
    // An empty string is a null Text with Length 0, so Text must not be read without a check.
    // Resize(0) and Clear return to this same state.
    DString a(""), b(nullptr), c;
    EXPECT_EQ(a.Length, 0);
    EXPECT_EQ(a.Text, nullptr);
    EXPECT_EQ(b.Text, nullptr);
    EXPECT_EQ(c.Length, 0);
}

TEST(DString, ResizeKeepsAndZeroes)
{
    DString s("abc");
    s.Resize(5);
    EXPECT_EQ(s.Length, 5);
    // Six bytes are compared: three kept, two zeroed by growing, and the terminator.
    EXPECT_EQ(std::memcmp(s.Text, "abc\0\0\0", 6), 0);
    s.Resize(2);
    EXPECT_STREQ(s.Text, "ab");
    s.Resize(0);
    EXPECT_EQ(s.Text, nullptr);
    s.Set("hello");
    s.Clear();
    EXPECT_EQ(s.Length, 0);
    EXPECT_EQ(s.Text, nullptr);
}
