// The field readers, the byte counter, the list and vector helpers.
#include "lwlocal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Tests the low-level helpers of the converter on small byte strings held in memory. Most reader
// tests wrap their bytes in a MemStream or an LwCursor, reset the shared read count, read, and
// then compare both the value and the count, which turns into LW_READ_ERROR on failure. That count
// belongs to no single stream, so a test must reset it before a read that should succeed after an
// error. The later tests cover the sub-chunk walk, sorted list insertion, ordinal comparison and
// vector arithmetic.
struct MemStream {
    std::string bytes;
    LwStream s;
    // Opens the stream on the member string, not on the parameter, so the bytes last as long as
    // the stream. Since s is declared after bytes, it is also destroyed first.
    explicit MemStream(std::string b) : bytes(std::move(b)) { s.OpenMemory(bytes.data(), bytes.size()); }
};
} // namespace

TEST(LwReaders, FieldsAndCounts)
{
    enum Kind { U1, U2, U4, VX, F4 };
    // The expected value is 0 wherever the count is an error. For VX, a first byte of FF selects
    // the four-byte form with a 24-bit value, so FF 01 02 03 gives 0x010203, while FE FF is still
    // a two-byte value. Strings holding NUL bytes need an explicit length, or they would be cut at
    // the first one.
    struct Case {
        std::string bytes;
        Kind kind;
        uint32_t value;
        int32_t count;
    } cases[] = {
        {std::string("\xAB", 1), U1, 0xAB, 1},
        {"\x12\x34", U2, 0x1234, 2},
        {"\x12\x34\x56\x78", U4, 0x12345678, 4},
        {"\x12\x34", VX, 0x1234, 2},
        {"\xFF\x01\x02\x03", VX, 0x010203, 4},
        {std::string("\xFE\xFF", 2), VX, 0xFEFF, 2},
        {std::string("\x3F\x80\x00\x00", 4), F4, 0x3F800000, 4},  // 1.0f
        {"", U1, 0, LW_READ_ERROR},
        {"\x12", U2, 0, LW_READ_ERROR},
        {"\x12\x34\x56", U4, 0, LW_READ_ERROR},
        {"\xFF\x01\x02", VX, 0, LW_READ_ERROR},  // long form cut short
        {"\x12", VX, 0, LW_READ_ERROR},
    };
    for (const Case& c : cases) {
        MemStream m(c.bytes);
        // Without this reset, the error left by one failing case would make the next case fail
        // too.
        LwSetReadCount(0);
        uint32_t got = 0;
        switch (c.kind) {
        case U1: got = LwReadU1(&m.s); break;
        case U2: got = LwReadU2(&m.s); break;
        case U4: got = LwReadU4(&m.s); break;
        case VX: got = LwReadVX(&m.s); break;
        case F4: {
            float f = LwReadF4(&m.s);
            // Compares the float by its bits, so every kind shares one integer check.
            std::memcpy(&got, &f, 4);
            break;
        }
        }
        EXPECT_EQ(got, c.value) << "case with " << c.bytes.size() << " bytes, kind " << c.kind;
        EXPECT_EQ(LwGetReadCount(), c.count) << "case with " << c.bytes.size() << " bytes";
    }
}

TEST(LwReaders, PaddedStrings)
{
    // The count covers the terminator and the pad byte: "ab" takes 4 bytes and so does "abc". An
    // empty string gives null with a count of 2, so only the count tells it from a failure.
    struct Case {
        std::string bytes;
        const char* text;  // null: no string
        int32_t count;
    } cases[] = {
        {std::string("\0\0", 2), nullptr, 2},
        {std::string("ab\0\0", 4), "ab", 4},
        {std::string("abc\0", 4), "abc", 4},
        {std::string("a\0", 2), "a", 2},
        {"abc", nullptr, LW_READ_ERROR},                  // no terminator
        {std::string("ab\0", 3), nullptr, LW_READ_ERROR},  // pad byte missing
        {std::string("\0", 1), nullptr, LW_READ_ERROR},    // empty string without its pad
    };
    for (const Case& c : cases) {
        // The stream reader and the memory reader follow the same rules.
        MemStream m(c.bytes);
        LwCursor cur{(const uint8_t*)c.bytes.data(), (const uint8_t*)c.bytes.data() + c.bytes.size()};
        for (int reader = 0; reader < 2; ++reader) {
            LwSetReadCount(0);
            char* text = reader ? LwTakeS0(&cur) : LwReadS0(&m.s);
            EXPECT_EQ(LwGetReadCount(), c.count) << c.bytes << " reader " << reader;
            if (c.text)
                EXPECT_STREQ(text, c.text);
            else
                EXPECT_EQ(text, nullptr);
            // The caller owns the text from either reader; deleting null is harmless.
            delete[] text;
        }
    }
}

TEST(LwReaders, ErrorStopsEveryReaderUntilReset)
{
    MemStream m(std::string("\x00\x01\x00\x02\x00\x03", 6));
    m.s.Limit = 3;  // a chunk that ends inside the second field
    LwSetReadCount(0);
    EXPECT_EQ(LwReadU2(&m.s), 1u);
    // Needs bytes 2 and 3, but the limit of 3 lets only byte 2 through.
    EXPECT_EQ(LwReadU2(&m.s), 0u);
    EXPECT_EQ(LwGetReadCount(), LW_READ_ERROR);
    int64_t at = m.s.Tell();
    // Now all six bytes are within reach, so the failures below can come only from the error still
    // standing.
    m.s.Limit = 6;
    EXPECT_EQ(LwReadU2(&m.s), 0u);
    EXPECT_EQ(LwReadS0(&m.s), nullptr);
    EXPECT_EQ(LwReadBytes(&m.s, 1), nullptr);
    EXPECT_EQ(m.s.Tell(), at);
    LwSetReadCount(0);
    // The target is a position in the stream, not a distance: bytes 4 and 5 hold the 3 read next.
    // The final count of 2 shows that the skip adds nothing.
    EXPECT_TRUE(LwSkipTo(&m.s, 4));
    EXPECT_EQ(LwReadU2(&m.s), 3u);
    EXPECT_EQ(LwGetReadCount(), 2);
}

TEST(LwReaders, BlocksAndSeeksStayInsideTheLimit)
{
    MemStream m(std::string(16, 'x'));
    m.s.Limit = 8;
    LwSetReadCount(0);
    EXPECT_EQ(LwReadBytes(&m.s, -1), nullptr);
    EXPECT_EQ(LwGetReadCount(), LW_READ_ERROR);
    LwSetReadCount(0);
    // More than the limit leaves fails before anything is allocated.
    EXPECT_EQ(LwReadBytes(&m.s, 0x7FFFFFFF), nullptr);
    EXPECT_EQ(LwGetReadCount(), LW_READ_ERROR);
    LwSetReadCount(0);
    // Exactly the 8 bytes the limit allows; getting them shows that the refused reads above
    // consumed nothing.
    uint8_t* block = LwReadBytes(&m.s, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LwGetReadCount(), 8);
    delete[] block;
    // The stream holds 16 bytes, so it is the limit of 8 that refuses position 9.
    EXPECT_FALSE(LwSkipTo(&m.s, 9));
    LwSetReadCount(0);
    EXPECT_FALSE(LwSkipTo(&m.s, -2));
}

TEST(LwReaders, ViewsCountLikeBlocks)
{
    // A view is a block without the copy: the same count, limit and error
    // rules, and the bytes are the stream's own.
    MemStream m("abcdefgh");
    m.s.Limit = 6;
    LwSetReadCount(0);
    const uint8_t* v = LwReadView(&m.s, 4);
    ASSERT_NE(v, nullptr);
    // The length is passed because a view has no terminator.
    EXPECT_EQ(std::string((const char*)v, 4), "abcd");
    EXPECT_EQ(LwGetReadCount(), 4);
    EXPECT_NE(LwReadView(&m.s, 0), nullptr);  // an empty view is not a failure
    EXPECT_EQ(LwGetReadCount(), 4);
    EXPECT_EQ(LwReadView(&m.s, 3), nullptr);  // past the limit
    EXPECT_EQ(LwGetReadCount(), LW_READ_ERROR);
    // The refused view leaves the position where the last good one ended.
    EXPECT_EQ(m.s.Tell(), 4);
    EXPECT_EQ(LwReadView(&m.s, 1), nullptr);  // nothing after an error
    EXPECT_EQ(m.s.Tell(), 4);
    LwSetReadCount(0);
    EXPECT_EQ(LwReadView(&m.s, -1), nullptr);
    EXPECT_EQ(LwGetReadCount(), LW_READ_ERROR);
}

TEST(LwReaders, CursorReadersStopAtTheEnd)
{
    // FF 00 00 07 is a long index with the value 7, 00 05 is the number 5, and the lone 80 is too
    // short for a two-byte read.
    const uint8_t bytes[] = {0xFF, 0x00, 0x00, 0x07, 0x00, 0x05, 0x80};
    LwCursor c{bytes, bytes + sizeof bytes};
    LwSetReadCount(0);
    EXPECT_EQ(LwTakeVX(&c), 7u);
    EXPECT_EQ(LwTakeU2(&c), 5u);
    EXPECT_EQ(LwGetReadCount(), 6);
    EXPECT_EQ(LwTakeI2(&c), 0);  // one byte left
    EXPECT_EQ(LwGetReadCount(), LW_READ_ERROR);
    LwSetReadCount(0);
    // Covers only the bytes 00 05, so the second read starts at an empty cursor.
    LwCursor d{bytes + 4, bytes + 6};
    EXPECT_EQ(LwTakeI2(&d), 5);
    EXPECT_EQ(LwTakeVX(&d), 0u);
    EXPECT_EQ(LwGetReadCount(), LW_READ_ERROR);
}

TEST(LwReaders, ReverseBytes)
{
    uint8_t a[] = {1, 2, 3, 4, 5, 6};
    LwReverseBytes(a, 2, 3);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 6), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5}));
    // Works on the result of the first call: 2 1 4 becomes 4 1 2, and 3 6 5 becomes 5 6 3.
    LwReverseBytes(a, 3, 2);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 6), (std::vector<uint8_t>{4, 1, 2, 5, 6, 3}));
}

TEST(LwSubChunks, WalkChecksEverySize)
{
    // Each body is a run of four-byte ids, two-byte big-endian sizes and data padded to an even
    // length. Some literals are split in two because a hex escape would otherwise swallow a
    // following letter such as E or A as another digit.
    struct Case {
        std::string body;  // sub-chunks after which the body ends
        bool ok;
        int seen;
    } cases[] = {
        {"", true, 0},
        {std::string("ABCD\0\x02\0\x01", 8), true, 1},
        {std::string("ABCD\0\x01\0\0", 8), true, 1},            // odd size, padded
        {std::string("ABCD\0\x04\0\x01", 8), false, 0},          // claims more than the body
        {std::string("ABCD\0\x02\0\x01" "EF", 10), false, 1},   // a header cut short
        {std::string("ABCD\0\x00" "ABCD\0\x02\0\x07", 14), true, 2},
    };
    for (const Case& c : cases) {
        // The extra bytes keep the stream longer than the body, so a size that claims too much
        // fails at the body's end and not at the end of the data.
        MemStream m(c.body + "tail");
        int seen = 0;
        bool ok = LwWalkSubChunks(&m.s, 0, (int64_t)c.body.size(), [&](uint32_t id, uint32_t size) {
            ++seen;
            // A one-byte sub-chunk is left unread here, so the walk itself must step over its data
            // and pad byte.
            if (size >= 2)
                LwReadU2(&m.s);
            return id == LwId("ABCD");
        });
        EXPECT_EQ(ok, c.ok) << c.body.size();
        EXPECT_EQ(seen, c.seen) << c.body.size();
        if (ok) {
            // A good walk stops at the end of the body, in front of "tail".
            EXPECT_EQ(m.s.Tell(), (int64_t)c.body.size());
        }
    }
    // A handler that reads past its sub-chunk fails the walk.
    MemStream m(std::string("ABCD\0\x02\0\x01\0\x02", 10));
    // The handler reads four bytes where its sub-chunk has two, and returns true, so its own
    // answer is not what fails the walk.
    EXPECT_FALSE(LwWalkSubChunks(&m.s, 0, 10, [&](uint32_t, uint32_t) {
        LwReadU4(&m.s);
        return true;
    }));
}

namespace {
// The links are part of the item, and id records the insertion order so that items with equal keys
// can be told apart.
struct Item {
    Item* next;
    Item* prev;
    int key;
    int id;
};
} // namespace

TEST(LwLists, InsertSortedKeepsEqualKeysInOrder)
{
    Item items[] = {{nullptr, nullptr, 3, 0}, {nullptr, nullptr, 1, 1}, {nullptr, nullptr, 3, 2},
                    {nullptr, nullptr, 2, 3}, {nullptr, nullptr, 0, 4}};
    DList<Item> list;
    // Ids 0 and 2 share key 3; the later one must land behind the earlier, which makes it the
    // tail.
    for (Item& i : items)
        LwListInsertSorted(&list, &i, [](const Item* a, const Item* b) { return a->key - b->key; });
    std::vector<int> ids;
    for (Item* i = list.head; i; i = i->next)
        ids.push_back(i->id);
    EXPECT_EQ(ids, (std::vector<int>{4, 1, 3, 0, 2}));
    EXPECT_EQ(list.tail, &items[2]);
    EXPECT_EQ(items[2].prev, &items[0]);
}

TEST(LwLists, OrdinalsCompareAsUnsignedBytes)
{
    // Where char is signed, 0x80 is negative and would sort below 0x7F; comparing unsigned bytes
    // puts it above. A prefix sorts before the longer text, and null before "a".
    EXPECT_LT(LwCompareOrdinals("\x80", "\x81"), 0);
    EXPECT_GT(LwCompareOrdinals("\x80", "\x7F"), 0);
    EXPECT_EQ(LwCompareOrdinals("ab", "ab"), 0);
    EXPECT_LT(LwCompareOrdinals("a", "ab"), 0);
    EXPECT_LT(LwCompareOrdinals(nullptr, "a"), 0);
}

TEST(LwVectors, CrossDotNormalize)
{
    float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3];
    LwCross(x, y, z);
    EXPECT_EQ(z[2], 1.0f);
    EXPECT_EQ(LwDot(x, z), 0.0f);
    // The length is 5, so the result is 0.6, 0, 0.8. Those fractions are not exact in binary,
    // hence the tolerant comparison.
    float v[3] = {3, 0, 4};
    LwNormalize(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
    // A zero vector has no direction and must stay zero instead of turning into NaN through a
    // division by its length.
    float zero[3] = {0, 0, 0};
    LwNormalize(zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_EQ(zero[1], 0.0f);
    EXPECT_EQ(zero[2], 0.0f);
}
