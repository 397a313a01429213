// Named constants: the caseless, sanitised table, its file format, and
// loading "universe\consts.ini" through the file system.
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"
#include "hsfiles.h"
#include "hstest.h"
#include "hsscript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The file carries a script path although its text comes from memory. The caller must close it.
DFile* MakeScript(const std::string& text)
{
    return HsScriptFile(text, "universe\\consts.ini");
}

// The hook is a plain function and cannot carry state, so it leaves the last report in these
// globals.
std::string LastText;
unsigned LastFlags;
// Thrown to get out of the fatal path, which would otherwise end the process.
struct BoxThrown {};
void ThrowingHook(const char* text, const char*, unsigned flags)
{
    LastText = text;
    LastFlags = flags;
    throw BoxThrown{};
}

struct Constants : ::testing::Test {
    // The constants table is shared by the whole process, so names left by another test would
    // count as second definitions.
    void SetUp() override
    {
        FatalBoxHook = ThrowingHook;
        NamedConstants.clear();
        LastText.clear();
    }
    void TearDown() override
    {
        // Without this reset, a fatal report in a later test would throw BoxThrown where nobody
        // catches it.
        FatalBoxHook = nullptr;
        NamedConstants.clear();
    }
    // Reads a constants script; false when it ended in a report.
    bool Read(const std::string& text)
    {
        DFile* file = MakeScript(text);
        bool ok = true;
        // Only a report is turned into false; any other exception passes on to the test. Catching
        // it here lets both outcomes reach CloseFile.
        try {
            ReadConstants(file);
        } catch (BoxThrown&) {
            ok = false;
        }
        CloseFile(file);
        return ok;
    }
    float Value(const char* name)
    {
        // A failed lookup leaves v alone, so a missing name comes back as -999 and also fails the
        // caller's comparison.
        float v = -999;
        EXPECT_TRUE(FindConstant(name, &v)) << name;
        return v;
    }
};

} // namespace

TEST_F(Constants, NamesAreCaselessAndSanitised)
{
    // The dash, the space and the dot each become an underscore. The letters keep their case in
    // the stored key; only comparison ignores it.
    EXPECT_TRUE(DefineConstant("Ship-Speed 2.0", 7.5f));
    EXPECT_EQ(Value("SHIP_SPEED_2_0"), 7.5f);
    EXPECT_EQ(Value("ship_speed_2_0"), 7.5f);
    // Lookups are not sanitised.
    float untouched = 42;
    EXPECT_FALSE(FindConstant("Ship-Speed 2.0", &untouched));
    EXPECT_EQ(untouched, 42.0f);
    ASSERT_EQ(NamedConstants.size(), 1u);
    EXPECT_STREQ(NamedConstants.begin()->first.Text, "Ship_Speed_2_0");
}

TEST_F(Constants, SecondDefinitionIsFatal)
{
    // "max.speed" is stored as max_speed, which equals MAX_SPEED without case. The report shows
    // the second spelling, and the first value stays.
    DefineConstant("max.speed", 1);
    EXPECT_THROW(DefineConstant("MAX_SPEED", 2), BoxThrown);
    EXPECT_EQ(LastText, "Constant \"MAX_SPEED\" already defined\n\n(Press OK to quit)");
    EXPECT_EQ(LastFlags, 0x12010u);
    EXPECT_EQ(Value("max_speed"), 1.0f);
}

TEST_F(Constants, LongNamesAreCutTo255Characters)
{
    std::string name(300, 'n');
    DefineConstant(name.c_str(), 3);
    // Lookup uses exactly the 255 characters that were kept, in the other case.
    EXPECT_EQ(Value(std::string(255, 'N').c_str()), 3.0f);
    EXPECT_EQ(std::strlen(NamedConstants.begin()->first.Text), 255u);
    // A different long name that shares the first 255 characters collides.
    EXPECT_THROW(DefineConstant((std::string(255, 'n') + "other").c_str(), 4), BoxThrown);
}

TEST_F(Constants, FileFormat)
{
    // "#ship_speed" takes the value of a constant defined earlier, so TWICE is 250 and not 500.
    // The hex form 0x10 reads as 16.
    ASSERT_TRUE(Read("// engine constants\r\nSHIP_SPEED 250\r\nfactor -0.5 /* half */\r\n"
                     "TWICE #ship_speed\r\nhex 0x10\r\nlast"));
    EXPECT_EQ(Value("SHIP_SPEED"), 250.0f);
    EXPECT_EQ(Value("factor"), -0.5f);
    EXPECT_EQ(Value("TWICE"), 250.0f);
    EXPECT_EQ(Value("hex"), 16.0f);
    float v;
    EXPECT_FALSE(FindConstant("last", &v));  // no value: ignored
    EXPECT_EQ(NamedConstants.size(), 4u);
}

TEST_F(Constants, EndStopsReading)
{
    for (const char* end : {"end", "END", "End"}) {
        // Each round defines A again, which would be fatal with the old entry still in the table.
        NamedConstants.clear();
        // The text after the end word is malformed in two ways, so Read returning true shows that
        // it was never parsed.
        ASSERT_TRUE(Read(std::string("A 1\r\n") + end + "\r\n12 ??? \"unclosed"));
        EXPECT_EQ(NamedConstants.size(), 1u) << end;
    }
    NamedConstants.clear();
    ASSERT_TRUE(Read(""));
    ASSERT_TRUE(Read("  // nothing\r\n"));
    EXPECT_TRUE(NamedConstants.empty());
}

TEST_F(Constants, MalformedPairsAreInputErrors)
{
    struct Case {
        const char* Text;
        const char* Description;
    } cases[] = {
        {"12 3", "Not an identifier"},
        {"A b", "Not a float"},
        {"A \"1\"", "Not a float"},
        {"A #UNKNOWN", "Constant not defined"},
        {"A 1.5.2", "Not a float"},
        // Only a name directly at the end of the text goes without a value.
        {"A 1\r\nLAST\r\n", "Unexpected end of file"},
        {"A 1\r\nLAST // no value\r\n", "Unexpected end of file"},
    };
    for (const Case& c : cases) {
        // The last two cases define A before they fail, so the table must be emptied between
        // rounds.
        NamedConstants.clear();
        EXPECT_FALSE(Read(c.Text)) << c.Text;
        // Only the tail of the report is compared; what precedes the description is left open.
        std::string want = std::string("\n\nDescription: ") + c.Description + "\n\n(Press OK to quit)";
        // Keeps the subtraction below from wrapping when the report is shorter than expected.
        ASSERT_GE(LastText.size(), want.size()) << c.Text;
        EXPECT_EQ(LastText.substr(LastText.size() - want.size()), want) << c.Text;
        EXPECT_EQ(LastFlags, 0x10010u);
    }
}

TEST_F(Constants, LoadThroughTheFileSystem)
{
    std::string folder = HsScratchFolder("consts");
    std::string universe = folder + HsSep() + "universe";
    ASSERT_TRUE(OsCreateFolder(universe.c_str()));
    // more.ini is named without a folder and exists only beside consts.ini, so an include is
    // resolved from the including script's folder. It can use ONE, defined before it, and reading
    // goes on with THREE afterwards.
    ASSERT_TRUE(HsWriteFile(universe + HsSep() + "consts.ini", "ONE 1\r\n#include \"more.ini\"\r\nTHREE 3\r\nend\r\n"));
    ASSERT_TRUE(HsWriteFile(universe + HsSep() + "more.ini", "TWO #one\r\nTWO_B 2.25"));

    // FileSystem is global: the old one is kept aside and put back after the temporary one is
    // deleted.
    DFileSystem* saved = FileSystem;
    FileSystem = HsLooseFileSystem(folder + HsSep());
    ASSERT_TRUE(FileSystem);
    // An include as the last thing of its file is still read to its end;
    // only its final name, directly at the end of the text, has no value.
    ASSERT_TRUE(HsWriteFile(universe + HsSep() + "tail.ini", "FOUR 4\r\n#include \"last.ini\""));
    ASSERT_TRUE(HsWriteFile(universe + HsSep() + "last.ini", "FIVE 5\r\nSIX 6\r\nNONE"));
    LoadConstants("universe\\consts.ini");
    // A missing script is passed over without a report; a report would throw out of this test.
    LoadConstants("universe\\missing.ini");
    LoadConstants("universe\\tail.ini");
    delete FileSystem;
    FileSystem = saved;

    EXPECT_EQ(Value("four"), 4.0f);
    EXPECT_EQ(Value("five"), 5.0f);
    EXPECT_EQ(Value("six"), 6.0f);
    float v;
    EXPECT_FALSE(FindConstant("none", &v));
    // ONE, TWO, TWO_B, THREE, FOUR, FIVE and SIX; NONE has no value and is not counted.
    EXPECT_EQ(NamedConstants.size(), 7u);
    EXPECT_EQ(Value("one"), 1.0f);
    EXPECT_EQ(Value("two"), 1.0f);
    EXPECT_EQ(Value("two_b"), 2.25f);
    EXPECT_EQ(Value("three"), 3.0f);
}
