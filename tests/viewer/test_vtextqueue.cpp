// The text layer's command queue: when chained delays come due under
// different update steps, the credit's reset when the queue runs empty, the
// key and purge rules of a removal at once, and the list kept whole while
// commands are dropped, cancelled and reused.
#include "vtextqueue.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Runs one update: the values of the commands that came due, in order.
std::vector<int> Step(VTextQueue& q, float dt)
{
    std::vector<int> ran;
    q.Begin(dt);
    while (VTextCommand* c = q.PopDue()) {
        ran.push_back(c->Value);
        q.Recycle(c);
    }
    q.End();
    return ran;
}

void Push(VTextQueue& q, int type, float delay, int value, int group = 0, int from = 0, int to = 0)
{
    VTextCommand* c = q.Make(type, delay);
    ASSERT_NE(c, nullptr);
    c->Value = value;
    c->Group = group;
    c->From = from;
    c->To = to;
    q.Push(c);
}

// The values in the queue, front to back, checked against Tail.
std::vector<int> Values(const VTextQueue& q)
{
    std::vector<int> out;
    const VTextCommand* last = nullptr;
    for (const VTextCommand* c = q.Head; c; c = c->Next) {
        out.push_back(c->Value);
        last = c;
    }
    EXPECT_EQ(q.Tail, last);
    return out;
}

TEST(TextQueue, ChainedDelaysUnderDifferentSteps)
{
    // Commands 1, 2, 3 with delays 0, 0.1 and 0.25 come due at 0, 0.1 and
    // 0.35 s after the first update's start, never before an update.
    struct Case {
        const char* name;
        std::vector<float> steps;
        std::vector<std::vector<int>> ran;
    } cases[] = {
        {"tenths", {0.1f, 0.1f, 0.1f, 0.1f}, {{1, 2}, {}, {}, {3}}},
        {"one long step", {1.0f}, {{1, 2, 3}}},
        {"zero steps show the undelayed only", {0, 0, 0.1f, 0.25f}, {{1}, {}, {2}, {3}}},
        {"just short of the last", {0.2f, 0.1499f, 0.0002f}, {{1, 2}, {}, {3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTextQueue q;
        Push(q, TEXT_SHOW, 0, 1);
        Push(q, TEXT_SHOW, 0.1f, 2);
        Push(q, TEXT_SHOW, 0.25f, 3);
        ASSERT_EQ(c.steps.size(), c.ran.size());
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(Step(q, c.steps[i]), c.ran[i]) << "update " << i;
        EXPECT_EQ(q.Count(), 0);
        EXPECT_EQ(q.Credit, 0.0f);
    }
}

TEST(TextQueue, AnEmptyQueueStartsTheNextDelayAfresh)
{
    VTextQueue q;
    Push(q, TEXT_SHOW, 0.5f, 1);
    EXPECT_EQ(Step(q, 2.0f), std::vector<int>{1});
    // The 1.5 s left over is not kept: idle time is no credit.
    EXPECT_EQ(q.Credit, 0.0f);
    EXPECT_TRUE(Step(q, 3.0f).empty());
    Push(q, TEXT_SHOW, 0.5f, 2);
    EXPECT_TRUE(Step(q, 0.375f).empty());
    EXPECT_EQ(Step(q, 0.125f), std::vector<int>{2});
    // A step that overshoots inside a chain is kept for the rest of it.
    Push(q, TEXT_SHOW, 0.5f, 3);
    Push(q, TEXT_SHOW, 0.5f, 4);
    EXPECT_EQ(Step(q, 0.75f), std::vector<int>{3});
    EXPECT_EQ(Step(q, 0.25f), std::vector<int>{4});
}

TEST(TextQueue, KeysAndAllGroups)
{
    struct Case {
        int group, from, to, nodeGroup, nodeKey;
        bool match;
    } cases[] = {
        {5, 0, 10, 5, 0, true},
        {5, 0, 10, 5, 10, true},
        {5, 0, 10, 5, 11, false},
        {5, 0, 10, 6, 3, false},
        {TEXT_ALL_GROUPS, 0, 10, 0, 3, true},
        {TEXT_ALL_GROUPS, 0, 10, 10000, 3, true},
        {TEXT_ALL_GROUPS, 0, 10, -1, 3, false},
        {TEXT_ALL_GROUPS, 0, 10, TEXT_ALL_GROUPS, 3, false},
        {-1, INT_MIN, INT_MAX, -1, -7, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextKeyMatches(c.group, c.from, c.to, c.nodeGroup, c.nodeKey), c.match)
            << c.group << " " << c.from << ".." << c.to << " node " << c.nodeGroup << "/" << c.nodeKey;
}

TEST(TextQueue, PurgeRules)
{
    // A removal at once of group 5, sub-keys 10 to 20.
    struct Case {
        int type, group, from, to;
        TextPurge rule;
    } cases[] = {
        {TEXT_SHOW, 5, 10, 10, PURGE_DROP},
        {TEXT_SHOW, 5, 21, 21, PURGE_KEEP},
        {TEXT_SHOW, 6, 10, 10, PURGE_KEEP},
        {TEXT_CUE, 5, 15, 15, PURGE_DROP},
        {TEXT_DONE, 5, 15, 15, PURGE_DUE_NOW},
        {TEXT_DONE, 5, 9, 9, PURGE_KEEP},
        {TEXT_REMOVE, 5, 10, 20, PURGE_DUE_NOW},
        {TEXT_REMOVE, 5, 12, 14, PURGE_DUE_NOW},
        {TEXT_REMOVE, 5, 0, 20, PURGE_KEEP},   // it also removes 0 to 9
        {TEXT_MOVE, 5, 10, 20, PURGE_DROP},
        {TEXT_MOVE, 5, 0, 100, PURGE_KEEP},    // still has 0 to 9 and 21 to 100 to move
        {TEXT_COPY, 5, 11, 19, PURGE_DROP},
        {TEXT_COPY, 4, 11, 19, PURGE_KEEP},
    };
    for (const Case& c : cases) {
        VTextCommand command = {};
        command.Type = c.type;
        command.Group = c.group;
        command.From = c.from;
        command.To = c.to;
        EXPECT_EQ(TextPurgeRule(command, 5, 10, 20), c.rule) << c.type << " " << c.from << ".." << c.to;
    }
    // Every group: negative ones and their commands survive.
    VTextCommand negative = {};
    negative.Type = TEXT_SHOW;
    negative.Group = -3;
    EXPECT_EQ(TextPurgeRule(negative, TEXT_ALL_GROUPS, INT_MIN, INT_MAX), PURGE_KEEP);
    negative.Group = 3;
    EXPECT_EQ(TextPurgeRule(negative, TEXT_ALL_GROUPS, INT_MIN, INT_MAX), PURGE_DROP);
}

TEST(TextQueue, MoveThreshold)
{
    struct Case {
        float dx, dy;
        bool applies;
    } cases[] = {{0, 0, false},       {0.0009f, -0.0009f, false}, {0.001f, 0, true},
                 {0, -0.001f, true}, {-50, 0, true},             {0, 0.0005f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(TextMoveApplies(c.dx, c.dy), c.applies) << c.dx << "," << c.dy;
}

struct Recorder {
    std::vector<int> dropped;
    static void Drop(void* self, VTextCommand* c) { ((Recorder*)self)->dropped.push_back(c->Value); }
};

TEST(TextQueue, PurgeKeepsTheListWholeAndMakesRemovalsDue)
{
    VTextQueue q;
    Push(q, TEXT_SHOW, 1, 1, 5, 0, 0);     // dropped: the head
    Push(q, TEXT_SHOW, 1, 2, 6, 0, 0);
    Push(q, TEXT_REMOVE, 9, 3, 5, 0, 0);   // due at once
    Push(q, TEXT_MOVE, 1, 4, 5, 0, 0);     // dropped: the middle
    Push(q, TEXT_DONE, 9, 5, 5, 0, 0);     // due at once
    Push(q, TEXT_CUE, 1, 6, 5, 0, 0);      // dropped: the tail
    Recorder r;
    q.Purge(5, 0, 0, Recorder::Drop, &r);
    EXPECT_EQ(r.dropped, (std::vector<int>{1, 4, 6}));
    EXPECT_EQ(Values(q), (std::vector<int>{2, 3, 5}));
    // A command pushed after the purge goes behind the new tail.
    Push(q, TEXT_SHOW, 0, 7, 6, 0, 0);
    EXPECT_EQ(Values(q), (std::vector<int>{2, 3, 5, 7}));
    EXPECT_EQ(Step(q, 1), (std::vector<int>{2, 3, 5, 7}));
    // Purging everything empties the queue.
    Push(q, TEXT_SHOW, 1, 8, 1, 0, 0);
    Push(q, TEXT_SHOW, 1, 9, 2, 0, 0);
    q.Purge(TEXT_ALL_GROUPS, INT_MIN, INT_MAX, nullptr, nullptr);
    EXPECT_EQ(Values(q), std::vector<int>{});
    EXPECT_EQ(q.Head, nullptr);
}

struct NullCallee : VTextCallee {
    void OnTextCue(VScreenText*, int) override {}
    void OnTextDone(VScreenText*, int) override {}
};

TEST(TextQueue, CancelledCallsAndReusedCommands)
{
    NullCallee a, b;
    VTextQueue q;
    Push(q, TEXT_CUE, 0, 1);
    q.Tail->Callee = &a;
    Push(q, TEXT_DONE, 0, 2);
    q.Tail->Callee = &b;
    Push(q, TEXT_SHOW, 0, 3);
    Push(q, TEXT_DONE, 0, 4);
    q.Tail->Callee = &a;
    q.CancelCalls(&a);
    EXPECT_EQ(Values(q), (std::vector<int>{2, 3}));
    Step(q, 0);
    // Warm: the commands come back from the free list, zeroed.
    VTextCommand* reused = q.Make(TEXT_MOVE, 0.5f);
    EXPECT_EQ(reused->Callee, nullptr);
    EXPECT_EQ(reused->Value, 0);
    EXPECT_EQ(reused->Type, TEXT_MOVE);
    EXPECT_EQ(reused->Delay, 0.5f);
    q.Recycle(reused);
    VTextCommand* again = q.Make(TEXT_SHOW, 0);
    EXPECT_EQ(again, reused);
    q.Recycle(again);
}

}  // namespace
