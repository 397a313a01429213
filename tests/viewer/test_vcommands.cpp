// The browser's command table and the state steps of its commands.
#include "vcommands.h"

#include <gtest/gtest.h>

namespace {

TEST(BrowserCommands, KeyTable)
{
    struct Case {
        // The low 16 bits hold the key and the bits above them the modifiers: 0x10000 is Shift,
        // 0x20000 Ctrl and 0x40000 Alt, so 0x30058 is X with Ctrl and Shift.
        uint32_t code;
        VCommandKind kind;
        // What the number means depends on the command: the digit for the numpad, a direction of 1
        // or -1 for zoom and intensity, a zero-based index for sequences, so key 1 (0x31) gives 0
        // and key 9 (0x39) gives 8.
        int arg;
    } cases[] = {
        {0x20, CMD_SPACE, 0},
        {0x21, CMD_PAGE_UP, 0},
        {0x22, CMD_PAGE_DOWN, 0},
        {0x23, CMD_END, 0},
        {0x24, CMD_HOME, 0},
        {0x41, CMD_KEY_A, 0},
        {0x43, CMD_KEY_C, 0},
        {0x44, CMD_DAMAGE, 0},
        {0x45, CMD_ENGINES, 0},
        {0x46, CMD_FLARES, 0},
        {0x4C, CMD_LIGHTS, 0},
        {0x52, CMD_MESH_ERRORS, 0},
        {0x53, CMD_KEY_S, 0},
        {0x60, CMD_INTENSITY, 1},
        {0x20060, CMD_INTENSITY, -1},
        {0x61, CMD_NUMPAD, 1},
        {0x69, CMD_NUMPAD, 9},
        {0x20061, CMD_CHANNEL_DOWN, 1},
        {0x20069, CMD_CHANNEL_DOWN, 9},
        {0x6B, CMD_ZOOM, -1},
        {0x6D, CMD_ZOOM, 1},
        {0x6F, CMD_BLEND, 0},
        {0x72, CMD_OPEN_DIALOG, 0},
        {0x74, CMD_CANNONS, 0},
        {0x75, CMD_CANNONS, 1},
        {0x76, CMD_CANNONS, 2},
        {0x78, CMD_BUMP, 0},
        {0x79, CMD_BUMP, 1},
        {0x7A, CMD_BUMP, 2},
        {0x30058, CMD_RELOAD_EFFECTS, 0},
        {0x31, CMD_SEQUENCE, 0},
        {0x39, CMD_SEQUENCE, 8},
        {0x20031, CMD_SEQUENCE_BACK, 0},
        {0x20039, CMD_SEQUENCE_BACK, 8},
        // Exactly the modifiers of the table, nothing more or less.
        {0x10044, CMD_NONE, 0},        // Shift+D
        {0x20044, CMD_NONE, 0},        // Ctrl+D
        {0x40022, CMD_NONE, 0},        // Alt+PgDn
        {0x20058, CMD_NONE, 0},        // Ctrl+X without Shift
        {0x58, CMD_NONE, 0},
        {0x30060, CMD_NONE, 0},        // Ctrl+Shift+Numpad 0
        {0x10031, CMD_NONE, 0},        // Shift+1
        {0x20020, CMD_NONE, 0},
        {0x30, CMD_NONE, 0},           // 0 is no sequence key
        {0x3A, CMD_NONE, 0},
        {0x20060 | 0x40000, CMD_NONE, 0},
        {0x51 | 0x20000, CMD_NONE, 0}, // Ctrl+Q is the application's
        {0x53 | 0x20000, CMD_NONE, 0}, // Ctrl+S too
        {0x6A, CMD_NONE, 0},           // Numpad *
        {0x73, CMD_NONE, 0},           // F4
        {0x77, CMD_NONE, 0},           // F8
        {0x7B, CMD_NONE, 0},           // F12
    };
    for (const Case& c : cases) {
        VCommand got = CommandForKey(c.code);
        EXPECT_EQ(got.Kind, c.kind) << std::hex << c.code;
        EXPECT_EQ(got.Arg, c.arg) << std::hex << c.code;
    }
}

TEST(BrowserCommands, Cycles)
{
    // Five presses of D come back to 0 and never show 125%.
    float d = 0;
    // Each result is fed back in as the next input. The sixth value shows that the cycle starts
    // over at 0.25 after the wrap to 0.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 0.0f, 0.25f};
    for (float e : expected) {
        d = NextDamage(d);
        EXPECT_FLOAT_EQ(d, e);
    }
    // Engine modes run 0, 1, 2 and wrap after 2, while blend modes wrap after 3.
    EXPECT_EQ(NextEngineMode(0), 1);
    EXPECT_EQ(NextEngineMode(1), 2);
    EXPECT_EQ(NextEngineMode(2), 0);
    EXPECT_EQ(NextBlendMode(0), 1);
    EXPECT_EQ(NextBlendMode(3), 0);
}

TEST(BrowserCommands, ColourChannels)
{
    // Digits fall into three groups of three: the group is (digit - 1) / 3 and the channel (digit
    // - 1) % 3. Digit 6 gives 5 / 3 = 1, the specular group, and 5 % 3 = 2, its last channel.
    struct Case {
        int digit;
        VColourGroup group;
        int channel;
    } cases[] = {
        {1, COLOUR_ATMOSPHERE, 0}, {2, COLOUR_ATMOSPHERE, 1}, {3, COLOUR_ATMOSPHERE, 2},
        {4, COLOUR_SPECULAR, 0},   {5, COLOUR_SPECULAR, 1},   {6, COLOUR_SPECULAR, 2},
        {7, COLOUR_SURFACE, 0},    {8, COLOUR_SURFACE, 1},    {9, COLOUR_SURFACE, 2},
    };
    for (const Case& c : cases) {
        VColourGroup g;
        int ch;
        // This has to be an ASSERT: g and ch are uninitialised, and comparing them after a refused
        // digit would read garbage.
        ASSERT_TRUE(ColourChannelOf(c.digit, &g, &ch)) << c.digit;
        EXPECT_EQ(g, c.group);
        EXPECT_EQ(ch, c.channel);
    }
    VColourGroup g;
    int ch;
    EXPECT_FALSE(ColourChannelOf(0, &g, &ch));
    EXPECT_FALSE(ColourChannelOf(10, &g, &ch));
    // The sum is clamped to 0 to 1: 0.98 + 0.05 would be 1.03 and 0.02 - 0.05 would be -0.03.
    EXPECT_FLOAT_EQ(StepChannel(0.98f, 0.05f), 1.0f);
    EXPECT_FLOAT_EQ(StepChannel(0.02f, -0.05f), 0.0f);
    EXPECT_FLOAT_EQ(StepChannel(0.5f, 0.05f), 0.55f);
}

TEST(BrowserCommands, ThrustDirections)
{
    struct Case {
        int digit;
        bool sets;
        float v[3];
    } cases[] = {
        {1, false, {}}, {2, true, {0, 0, 1}},  {3, false, {}},        {4, true, {1, 0, 0}}, {5, false, {}},
        {6, true, {-1, 0, 0}}, {7, true, {0, 1, 0}}, {8, true, {0, 0, -1}}, {9, true, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        // 7 is no component of any expected direction, so a component that the call leaves
        // unwritten shows up in the comparison. For digits that set nothing, only the return value
        // is checked.
        float v[3] = {7, 7, 7};
        EXPECT_EQ(ThrustDirectionOf(c.digit, v), c.sets) << c.digit;
        if (c.sets) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(v[i], c.v[i]) << c.digit;
        }
    }
}

TEST(BrowserCommands, Paging)
{
    struct Case {
        VCommandKind kind;
        // The index is the current entry, -1 in an empty listing. The target is the entry to load,
        // where -1 means that nothing is loaded, which is also the answer for a command that does
        // not page.
        int index, count, target;
    } cases[] = {
        {CMD_PAGE_DOWN, 0, 3, 1},  {CMD_PAGE_DOWN, 2, 3, -1},  // the last entry: nothing
        {CMD_PAGE_UP, 1, 3, 0},    {CMD_PAGE_UP, 0, 3, -1},    // the first entry: nothing
        {CMD_END, 2, 3, 2},        {CMD_HOME, 0, 3, 0},        // always reload
        {CMD_PAGE_DOWN, -1, 0, -1}, {CMD_PAGE_UP, -1, 0, -1},  // empty listing
        {CMD_END, -1, 0, -1},      {CMD_HOME, -1, 0, -1},
        {CMD_DAMAGE, 0, 3, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageTarget(c.kind, c.index, c.count), c.target) << c.kind << " " << c.index;
}

TEST(BrowserCommands, SequenceKeysOnlyForSequencesTheMeshHas)
{
    // The first argument is a zero-based sequence index and the second the mesh's sequence count;
    // the index must be below the count, so a mesh with one sequence answers to index 0 alone.
    EXPECT_TRUE(SequenceKeyApplies(0, 1));
    EXPECT_FALSE(SequenceKeyApplies(1, 1));
    EXPECT_FALSE(SequenceKeyApplies(0, 0));
    EXPECT_TRUE(SequenceKeyApplies(8, 9));
}

TEST(BrowserCommands, Mouse)
{
    float d[3];
    // Starting at true makes the first EXPECT_FALSE(model) meaningful: the zoom call has to write
    // the flag, even though Ctrl is held.
    bool model = true;
    // A left drag without the right button does nothing.
    EXPECT_FALSE(MouseMoveDelta(10, 10, 1, 0, 1, 1, d, &model));
    EXPECT_FALSE(MouseMoveDelta(10, 10, 0, 0, 1, 1, d, &model));
    // Both buttons: zoom by the vertical move.
    ASSERT_TRUE(MouseMoveDelta(5, 70, 3, CMD_CTRL, 1, 2, d, &model));
    EXPECT_FLOAT_EQ(d[0], 0);
    EXPECT_FLOAT_EQ(d[1], 0);
    // The vertical move is divided by its scale before use: 70 / 2 = 35 virtual pixels, and 35 /
    // 70 gives a zoom of 0.5.
    EXPECT_FLOAT_EQ(d[2], 35 * 0.014285714f);
    EXPECT_FALSE(model);
    // The right button turns, pi/400 per virtual pixel.
    ASSERT_TRUE(MouseMoveDelta(400, -200, 2, 0, 2, 1, d, &model));
    // With a horizontal scale of 2 and a vertical scale of 1, both moves come to 200 virtual
    // pixels, which is a turn of pi / 2.
    EXPECT_FLOAT_EQ(d[0], -200 * 0.007853982f);
    EXPECT_FLOAT_EQ(d[1], 200 * 0.007853982f);
    EXPECT_FLOAT_EQ(d[2], 0);
    EXPECT_FALSE(model);
    // On a right drag, Ctrl alone sets the model flag; adding Shift clears it again.
    ASSERT_TRUE(MouseMoveDelta(1, 1, 2, CMD_CTRL, 1, 1, d, &model));
    EXPECT_TRUE(model);
    ASSERT_TRUE(MouseMoveDelta(1, 1, 2, CMD_CTRL | CMD_SHIFT, 1, 1, d, &model));
    EXPECT_FALSE(model);
    // A notch away from the user zooms in by 0.3.
    WheelDelta(120, d);
    // The wheel writes the same zoom slot as the two-button drag and is proportional: 120 is one
    // notch, so -240 is two notches the other way, 0.6.
    EXPECT_FLOAT_EQ(d[2], -0.3f);
    WheelDelta(-240, d);
    EXPECT_FLOAT_EQ(d[2], 0.6f);
}

} // namespace
