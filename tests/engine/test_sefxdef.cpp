// Effect definitions: the defaults of every block, every keyword setting
// its own field, the last value winning, colours, ShakeFactor, blocks
// closed by the end of the file, Particle names, the checked ranges and
// clamped counts, and the input errors with their lines.
#include "sefxdef.h"
#include "sparticledef.h"
#include "test_sengine_fixtures.h"

#include <cstddef>
#include <memory>

using namespace efxtest;

namespace {

// The static local gives the same address on each call, so a test can tell by pointer comparison
// that Parse stored exactly what the finder returned. The definition itself is never filled in.
SParticleDef* KnownParticle()
{
    static SParticleDef def;
    return &def;
}
// Passed to Parse as its particle lookup. It compares without regard to case, so "SMOKE" finds the
// one known particle; a name it does not know gives nullptr, which Parse must turn into the input
// error "Particle not defined".
SParticleDef* FindTestParticle(const char* name)
{
    return DStrICmp(name, "smoke") == 0 ? KnownParticle() : nullptr;
}

// Holds one effect definition and reads it back as raw bytes at table offsets, so a single loop
// can check fields of different blocks and types. Each parse starts on a new definition with
// defaults set, and nothing carries over from the script before.
struct Efx : ConfigTest {
    std::unique_ptr<SEfxDef> D{new SEfxDef};
    void SetUp() override
    {
        ConfigTest::SetUp();
        D->SetDefaults();
    }
    Reported Parse(const std::vector<std::string>& lines)
    {
        D.reset(new SEfxDef);
        D->SetDefaults();
        return RunScript(Crlf(lines), [&](DFile* f) { D->Parse(f, FindTestParticle); });
    }
    // Takes the text exactly as given, with no line end added. Parse cannot express a script whose
    // last byte belongs to a keyword, so the end-of-text cases come through here.
    Reported ParseText(const std::string& text)
    {
        D.reset(new SEfxDef);
        D->SetDefaults();
        return RunScript(text, [&](DFile* f) { D->Parse(f, FindTestParticle); });
    }
    const uint8_t* Bytes() const { return (const uint8_t*)D.get(); }
    float FloatAt(size_t offset) const
    {
        // Copying the bytes out avoids reading the definition through a pointer of another type,
        // which the language's aliasing rules forbid for a float or an int32_t at an arbitrary
        // offset.
        float v;
        std::memcpy(&v, Bytes() + offset, sizeof v);
        return v;
    }
    int32_t IntAt(size_t offset) const
    {
        int32_t v;
        std::memcpy(&v, Bytes() + offset, sizeof v);
        return v;
    }
};

// Adds the offset of the block within SEfxDef to the offset of the field within that block's own
// type, found with decltype. The sum is a byte offset from the start of the definition, as Bytes,
// FloatAt and IntAt expect.
#define AT(block, field) (offsetof(SEfxDef, block) + offsetof(decltype(SEfxDef::block), field))

// The kind decides three things for a table row: how many bytes the field covers, what text is
// written after its keyword, and how the stored value is checked. SHAKE is apart from FLOAT
// because its stored value differs from the written one.
enum Kind { INT, FLOAT, FLAG, COLOR, RANGE, MULTIPLY, SHAKE };

// One row ties a keyword to the place it must write and the value that place holds before parsing.
// A new keyword needs a row here, or the table-driven tests pass over it.
struct Field {
    const char* Block;
    const char* Keyword;
    Kind Type;
    size_t Offset;
    float Default;  // colours: all four channels; ranges and multiply: 0
};

const DColor WhiteColor = {1, 1, 1, 1};

// Every field of every block with its keyword and its default.
const Field Fields[] = {
    {"FLARE", "Type", INT, AT(Flare, Type), 0},
    {"FLARE", "NoZTest", FLAG, AT(Flare, NoZTest), 0},
    {"FLARE", "Behind", FLAG, AT(Flare, Behind), 0},
    {"FLARE", "Distant", FLAG, AT(Flare, Distant), 0},
    {"FLARE", "Size", FLOAT, AT(Flare, Size), 0},
    {"FLARE", "Color", COLOR, AT(Flare, Color), 1},
    {"FLARE", "ColorB", COLOR, AT(Flare, ColorB), 0},
    {"FLARE", "Heat", FLOAT, AT(Flare, Heat), 0},
    {"FLARE", "HeatB", FLOAT, AT(Flare, HeatB), 0},
    {"FLARE", "Planck", FLAG, AT(Flare, Planck), 0},
    {"FLARE", "RFactor", FLOAT, AT(Flare, RFactor), 0},
    {"FLARE", "Delay", FLOAT, AT(Flare, Delay), 0},
    {"FLARE", "Attack", FLOAT, AT(Flare, Attack), 0},
    {"FLARE", "Sustain", FLOAT, AT(Flare, Sustain), 0},
    {"FLARE", "Decay", FLOAT, AT(Flare, Decay), -1},
    {"FLARE", "PulseFactor", FLOAT, AT(Flare, PulseFactor), 0},
    {"FLARE", "ShakeFactor", SHAKE, AT(Flare, ShakeFactor), 0},
    {"FLARE", "Multiply", MULTIPLY, AT(Flare, Multiply), 0},
    {"ANI", "Index", RANGE, AT(Ani, First), 0},
    {"ANI", "Speed", FLOAT, AT(Ani, Speed), 1},
    {"ANI", "Size", FLOAT, AT(Ani, Size), 0},
    {"ANI", "Color", COLOR, AT(Ani, Color), 1},
    {"ANI", "Delay", FLOAT, AT(Ani, Delay), 0},
    {"ANI", "Multiply", MULTIPLY, AT(Ani, Multiply), 0},
    {"STRIP", "Texture", INT, AT(Strip, Texture), 0},
    {"STRIP", "Ani", RANGE, AT(Strip, AniFirst), 0},
    {"STRIP", "AniSpeed", FLOAT, AT(Strip, AniSpeed), 1},
    {"STRIP", "Length", FLOAT, AT(Strip, Length), 0},
    {"STRIP", "Radius", FLOAT, AT(Strip, Radius), 0},
    {"STRIP", "Color", COLOR, AT(Strip, Color), 1},
    {"STRIP", "ColorB", COLOR, AT(Strip, ColorB), 0},
    {"STRIP", "Heat", FLOAT, AT(Strip, Heat), 0},
    {"STRIP", "HeatB", FLOAT, AT(Strip, HeatB), 0},
    {"STRIP", "Planck", FLAG, AT(Strip, Planck), 0},
    {"STRIP", "Additive", FLAG, AT(Strip, Additive), 0},
    {"STRIP", "Delay", FLOAT, AT(Strip, Delay), 0},
    {"STRIP", "Attack", FLOAT, AT(Strip, Attack), 0},
    {"STRIP", "Sustain", FLOAT, AT(Strip, Sustain), 0},
    {"STRIP", "Decay", FLOAT, AT(Strip, Decay), -1},
    {"STRIP", "PulseFactor", FLOAT, AT(Strip, PulseFactor), 0},
    {"STRIP", "Multiply", MULTIPLY, AT(Strip, Multiply), 0},
    {"SNAKE", "Texture", INT, AT(Snake, Texture), 0},
    {"SNAKE", "TexScale", FLOAT, AT(Snake, TexScale), 20},
    {"SNAKE", "CrSect", FLAG, AT(Snake, CrSect), 0},
    {"SNAKE", "Period", FLOAT, AT(Snake, Period), 0.1f},
    {"SNAKE", "Speed", FLOAT, AT(Snake, Speed), 0},
    {"SNAKE", "SRadius", FLOAT, AT(Snake, SRadius), 0},
    {"SNAKE", "ERadius", FLOAT, AT(Snake, ERadius), 0},
    {"SNAKE", "Color", COLOR, AT(Snake, Color), 1},
    {"SNAKE", "ColorB", COLOR, AT(Snake, ColorB), 0},
    {"SNAKE", "Heat", FLOAT, AT(Snake, Heat), 0},
    {"SNAKE", "HeatB", FLOAT, AT(Snake, HeatB), 0},
    {"SNAKE", "Planck", FLAG, AT(Snake, Planck), 0},
    {"SNAKE", "Additive", FLAG, AT(Snake, Additive), 0},
    {"SNAKE", "Delay", FLOAT, AT(Snake, Delay), 0},
    {"SNAKE", "Attack", FLOAT, AT(Snake, Attack), 0},
    {"SNAKE", "Sustain", FLOAT, AT(Snake, Sustain), 0},
    {"SNAKE", "Decay", FLOAT, AT(Snake, Decay), -1},
    {"SNAKE", "NodeAtt", FLOAT, AT(Snake, NodeAtt), 0},
    {"SNAKE", "NodeSus", FLOAT, AT(Snake, NodeSus), 0},
    {"SNAKE", "NodeDec", FLOAT, AT(Snake, NodeDec), 0},
    {"COMBUST", "Size", FLOAT, AT(Combust, Size), 0},
    {"COMBUST", "Intensity", FLOAT, AT(Combust, Intensity), 0},
    {"COMBUST", "Spread", FLOAT, AT(Combust, Spread), 0},
    {"COMBUST", "Heat", FLOAT, AT(Combust, Heat), 1},
    {"COMBUST", "Delay", FLOAT, AT(Combust, Delay), 0},
    {"COMBUST", "Attack", FLOAT, AT(Combust, Attack), 0},
    {"COMBUST", "Sustain", FLOAT, AT(Combust, Sustain), 0},
    {"COMBUST", "Decay", FLOAT, AT(Combust, Decay), -1},
    {"SPARK", "Count", INT, AT(Spark, Count), 0},
    {"SPARK", "Heat", FLOAT, AT(Spark, Heat), 1},
    {"SPARK", "HeatDecay", FLOAT, AT(Spark, HeatDecay), 0.1f},
    {"SPARK", "MinSpeed", FLOAT, AT(Spark, MinSpeed), 0},
    {"SPARK", "MaxSpeed", FLOAT, AT(Spark, MaxSpeed), 0},
    {"RING", "Color", COLOR, AT(Ring, Color), 1},
    {"RING", "Delay", FLOAT, AT(Ring, Delay), 0},
    {"RING", "Speed", FLOAT, AT(Ring, Speed), 0},
    {"RING", "Reverse", FLAG, AT(Ring, Reverse), 0},
    {"FLASH", "Type", INT, AT(Flash, Type), 0},
    {"FLASH", "Radius", FLOAT, AT(Flash, Radius), 0},
    {"FLASH", "Color", COLOR, AT(Flash, Color), 0},
    {"FLASH", "Heat", FLOAT, AT(Flash, Heat), 0},
    {"FLASH", "Delay", FLOAT, AT(Flash, Delay), 0},
    {"FLASH", "Attack", FLOAT, AT(Flash, Attack), 0},
    {"FLASH", "Sustain", FLOAT, AT(Flash, Sustain), 0},
    {"FLASH", "Decay", FLOAT, AT(Flash, Decay), 0},
    {"FLASH", "PulseFactor", FLOAT, AT(Flash, PulseFactor), 0},
    {"SOUND", "Index", RANGE, AT(Sound, First), 0},
    {"SOUND", "Level", FLOAT, AT(Sound, Level), 0},
    {"SOUND", "Delay", FLOAT, AT(Sound, Delay), 0},
};

// A colour is four floats, a range two 32-bit integers (first and last), and a multiply one
// integer count followed by three floats. INT, FLOAT and SHAKE share the default of four bytes.
size_t SizeOf(Kind k)
{
    switch (k) {
    case FLAG: return 1;
    case COLOR: return 16;
    case RANGE: return 8;
    case MULTIPLY: return 16;
    default: return 4;
    }
}

} // namespace

// Checks the definition from SetUp before anything is parsed. Zeros must come from constructing
// SEfxDef, since SetDefaults writes only the non-zero values; the next test holds it to that.
TEST_F(Efx, DefaultsOfEveryField)
{
    for (const Field& f : Fields) {
        std::string what = std::string(f.Block) + " " + f.Keyword;
        switch (f.Type) {
        case INT:
            EXPECT_EQ(IntAt(f.Offset), (int32_t)f.Default) << what;
            break;
        case FLAG:
            EXPECT_EQ(Bytes()[f.Offset], 0) << what;
            break;
        case FLOAT:
        case SHAKE:
            EXPECT_FLOAT_EQ(FloatAt(f.Offset), f.Default) << what;
            break;
        case COLOR:
            // The one default of the row applies to alpha too: FLARE Color starts as 1, 1, 1, 1,
            // while FLARE ColorB and FLASH Color start with all four channels 0.
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(FloatAt(f.Offset + 4 * c), f.Default) << what << " channel " << c;
            break;
        case RANGE:
        case MULTIPLY:
            // Steps through the field four bytes at a time, two steps for a range and four for a
            // multiply. The floats of a multiply are compared as integers, which works because a
            // float of 0 has all its bits clear.
            for (size_t i = 0; i < SizeOf(f.Type); i += 4)
                EXPECT_EQ(IntAt(f.Offset + i), 0) << what;
            break;
        }
    }
    // These three have no row in the table, as no block keyword sets them, so they are checked by
    // hand.
    EXPECT_EQ(D->Flare.Flag20, 0);
    EXPECT_EQ(D->Id, 0);
    EXPECT_EQ(D->Particle, nullptr);
}

TEST_F(Efx, SetDefaultsTouchesOnlyTheDefaults)
{
    // Bytes outside the fields with a non-zero default keep what they held.
    std::vector<bool> isDefault(sizeof(SEfxDef), false);
    // Marks the bytes SetDefaults may write. FLARE Color marks 16 of them and FLARE Decay, with
    // its -1, marks 4; a row whose default is 0 marks none.
    for (const Field& f : Fields)
        if (f.Default != 0)
            for (size_t i = 0; i < SizeOf(f.Type); ++i)
                isDefault[f.Offset + i] = true;
    std::unique_ptr<SEfxDef> r(new SEfxDef);
    // The pattern replaces the zeros left by construction. Without it, a SetDefaults that wrote a
    // needless 0 somewhere would go unnoticed.
    std::memset((void*)r.get(), 0x5A, sizeof *r);
    r->SetDefaults();
    const uint8_t* b = (const uint8_t*)r.get();
    for (size_t i = 0; i < sizeof *r; ++i)
        if (!isDefault[i])
            EXPECT_EQ(b[i], 0x5A) << "byte " << i;
}

// Gives each row a script of its own: the block keyword opens the block, the field keyword and its
// value follow, the block keyword again closes it, and EFX ends the body.
TEST_F(Efx, EveryKeywordSetsItsField)
{
    for (const Field& f : Fields) {
        std::string what = std::string(f.Block) + " " + f.Keyword;
        std::string value;
        switch (f.Type) {
        case INT: value = " 7"; break;
        case FLOAT: value = " 2.5"; break;
        // ShakeFactor is stored at 100000 times the written value, so 0.00002 must read back as
        // 2.0.
        case SHAKE: value = " 0.00002"; break;
        case FLAG: value = ""; break;
        case COLOR: value = " 0.25 0.5 0.75"; break;
        case RANGE: value = " 3 5"; break;
        case MULTIPLY: value = " 4 1.5 0.25 #HALF"; break;
        }
        // The multiply text ends in #HALF, which shows that a named constant is accepted where a
        // number is expected: its last float must be 0.5. The constant has to exist before the
        // script is parsed.
        DefineConstant("HALF", 0.5f);
        Reported r = Parse({f.Block, std::string("  ") + f.Keyword + value, f.Block, "EFX"});
        ASSERT_FALSE(r.Any) << what << ": " << r.Description;
        switch (f.Type) {
        case INT: EXPECT_EQ(IntAt(f.Offset), 7) << what; break;
        case FLOAT: EXPECT_FLOAT_EQ(FloatAt(f.Offset), 2.5f) << what; break;
        case SHAKE: EXPECT_FLOAT_EQ(FloatAt(f.Offset), 2.0f) << what; break;
        case FLAG: EXPECT_EQ(Bytes()[f.Offset], 1) << what; break;
        case COLOR:
            // The script names three channels only. Alpha must still end up 1, also for colours
            // such as FLARE ColorB whose default alpha is 0.
            EXPECT_EQ(FloatAt(f.Offset), 0.25f) << what;
            EXPECT_EQ(FloatAt(f.Offset + 4), 0.5f) << what;
            EXPECT_EQ(FloatAt(f.Offset + 8), 0.75f) << what;
            EXPECT_EQ(FloatAt(f.Offset + 12), 1.0f) << what;  // alpha
            break;
        case RANGE:
            EXPECT_EQ(IntAt(f.Offset), 3) << what;
            EXPECT_EQ(IntAt(f.Offset + 4), 5) << what;
            break;
        case MULTIPLY:
            EXPECT_EQ(IntAt(f.Offset), 4) << what;
            EXPECT_EQ(FloatAt(f.Offset + 4), 1.5f) << what;
            EXPECT_EQ(FloatAt(f.Offset + 8), 0.25f) << what;
            EXPECT_EQ(FloatAt(f.Offset + 12), 0.5f) << what;
            break;
        }
        // Keywords are caseless.
        std::string upper = f.Keyword;
        // The cast keeps the argument in the range toupper accepts; a negative char would be
        // undefined behaviour.
        for (char& c : upper)
            c = (char)std::toupper((unsigned char)c);
        // This script has no closing EFX, so the end of the text ends the body. Only acceptance is
        // checked here, not the stored value.
        EXPECT_FALSE(Parse({f.Block, upper + value, f.Block}).Any) << what;
        NamedConstants.clear();
    }
}

// Covers the keywords that stand directly in the effect body, outside any block. The name is kept
// as written, in capitals, although the finder matched it to "smoke".
TEST_F(Efx, BodyKeywords)
{
    Reported r = Parse({"Link 12", "noModColor", "Particle \"SMOKE\" 1.5", "EFX"});
    ASSERT_FALSE(r.Any) << r.Description;
    EXPECT_EQ(D->Link, 12);
    EXPECT_EQ(D->NoModColor, 1);
    EXPECT_STREQ(D->ParticleName, "SMOKE");
    EXPECT_EQ(D->Particle, KnownParticle());
    EXPECT_FLOAT_EQ(D->ParticleScale, 1.5f);
    EXPECT_EQ(D->LinkDef, nullptr);  // the engine resolves it
}

TEST_F(Efx, LastValueWins)
{
    // Line ends do not matter between keywords, so a whole block fits on one line. Opening FLARE
    // again continues with the values already there: Delay goes 1, 2, 4, while Size 3 from the
    // first block survives.
    ASSERT_FALSE(Parse({"FLARE Delay 1 Delay 2 Size 3 FLARE", "FLARE Delay 4 FLARE", "Link 3 Link 5",
                        "EFX"})
                     .Any);
    EXPECT_FLOAT_EQ(D->Flare.Delay, 4.0f);
    EXPECT_FLOAT_EQ(D->Flare.Size, 3.0f);
    EXPECT_EQ(D->Link, 5);
}

TEST_F(Efx, EmptyBodyKeepsTheDefaults)
{
    ASSERT_FALSE(Parse({"EFX"}).Any);
    std::unique_ptr<SEfxDef> fresh(new SEfxDef);
    fresh->SetDefaults();
    // Compares the whole definition and not just the table's fields, so Parse may not leave a
    // trace anywhere when the body is empty.
    EXPECT_EQ(std::memcmp(D.get(), fresh.get(), sizeof *fresh), 0);
    EXPECT_EQ(D->Flare.Type, 0);
    EXPECT_EQ(D->Flare.Color.r, 1.0f);
}

TEST_F(Efx, UnclosedBlockRunsToTheEnd)
{
    // Neither FLARE nor the effect body is closed. The end of the text closes both without an
    // error, and the values read so far stay.
    Reported r = Parse({"FLARE", "  Type 3", "  Size 2"});
    ASSERT_FALSE(r.Any) << r.Description;
    EXPECT_EQ(D->Flare.Type, 3);
    EXPECT_FLOAT_EQ(D->Flare.Size, 2.0f);
    // A keyword at the very last byte of the text is not acted on.
    ASSERT_FALSE(ParseText("FLARE\r\n  Planck").Any);
    EXPECT_EQ(D->Flare.Planck, 0);
    // One space after the keyword is enough for it to take effect; a line end is not required.
    ASSERT_FALSE(ParseText("FLARE\r\n  Planck ").Any);
    EXPECT_EQ(D->Flare.Planck, 1);
}

TEST_F(Efx, RangesAndCounts)
{
    // A range needs both ends inside the table and the last not below the first, with one
    // exception: a last of 0 is accepted after any valid first, as in 3 0 or 12 0. The highest
    // accepted index is 59 for ANI and 299 for SOUND.
    struct Case {
        std::string Line;
        bool Fails;
    } cases[] = {
        {"ANI Index 3 0 ANI", false},   {"ANI Index 0 59 ANI", false}, {"ANI Index 5 5 ANI", false},
        {"ANI Index 5 3 ANI", true},    {"ANI Index 0 60 ANI", true},  {"ANI Index -1 0 ANI", true},
        {"ANI Index 60 0 ANI", true},   {"STRIP Ani 2 9 STRIP", false}, {"STRIP Ani 9 2 STRIP", true},
        {"STRIP Ani 0 100 STRIP", true}, {"SOUND Index 1 299 SOUND", false},
        {"SOUND Index 12 0 SOUND", false}, {"SOUND Index 1 300 SOUND", true},
        {"SOUND Index 300 0 SOUND", true}, {"SOUND Index 20 10 SOUND", true},
    };
    for (const Case& c : cases) {
        Reported r = Parse({c.Line});
        EXPECT_EQ(r.Any, c.Fails) << c.Line;
        // Calling rfind with position 0 tests whether the description starts with these words;
        // whatever follows them is left open.
        if (c.Fails)
            EXPECT_EQ(r.Description.rfind("Invalid index range", 0), 0u) << c.Line << ": " << r.Description;
    }
    // Unlike a bad range, a count outside 0 to 100 is no error. It is pulled to the nearer limit,
    // so -5 is stored as 0 and 101 as 100.
    struct Count {
        const char* Value;
        int32_t Stored;
    } counts[] = {{"3", 3}, {"0", 0}, {"-5", 0}, {"100", 100}, {"101", 100}, {"2000000000", 100}};
    for (const Count& c : counts) {
        ASSERT_FALSE(Parse({std::string("ANI Multiply ") + c.Value + " 1 0 0 ANI"}).Any);
        EXPECT_EQ(D->Ani.Multiply.Count, c.Stored) << c.Value;
    }
}

TEST_F(Efx, InputErrors)
{
    // One character more than fits, because the buffer of EFX_PARTICLE_NAME bytes also holds the
    // terminating zero.
    std::string longName(EFX_PARTICLE_NAME, 'p');
    struct Case {
        std::vector<std::string> Lines;
        unsigned Line;
        std::string Description;
    } cases[] = {
        {{"FLARE", "  Colour 1 1 1", "FLARE"}, 2, "Invalid keyword"},
        {{"Link 3", "Sparkle", "EFX"}, 2, "Invalid keyword"},
        {{"RING Size 2 RING"}, 1, "Invalid keyword"},  // Size is no RING keyword
        {{"FLARE Color < 1, 0.5, 0 > FLARE"}, 1, "Not a float"},
        {{"FLARE Type 2.5 FLARE"}, 1, "Not an integer"},
        {{"FLARE Size \"big\" FLARE"}, 1, "Not a float"},
        {{"FLARE Size"}, 2, "Unexpected end of file"},
        {{"Particle \"nope\" 1"}, 1, "Particle not defined"},
        {{"", "Particle smoke 1"}, 2, "Not a string"},
        {{"Particle \"" + longName + "\" 1"}, 1, "Particle name longer than 51 characters"},
        {{"Link 400"}, 1, "Invalid effect link"},
        {{"Link -1"}, 1, "Invalid effect link"},
        {{"FLARE 12 FLARE"}, 1, "Not an identifier"},
    };
    for (const Case& c : cases) {
        Reported r = Parse(c.Lines);
        EXPECT_TRUE(r.Any) << c.Lines[0];
        EXPECT_EQ(r.Description, c.Description) << c.Lines[0];
        EXPECT_EQ(r.Line, c.Line) << c.Lines[0];
    }
}

TEST_F(Efx, ParticleNameOfFiftyOneCharacters)
{
    // The longest name that fits: 51 characters and the terminating zero fill the buffer exactly.
    // Together with longName in InputErrors this pins both sides of the limit.
    std::string name(EFX_PARTICLE_NAME - 1, 'q');
    // FindTestParticle knows only "smoke" and would refuse this name, so a finder that accepts any
    // name takes its place.
    SParticleFinder any = [](const char*) { return KnownParticle(); };
    D.reset(new SEfxDef);
    Reported r = RunScript(Crlf({"Particle \"" + name + "\" 2", "EFX"}), [&](DFile* f) { D->Parse(f, any); });
    ASSERT_FALSE(r.Any) << r.Description;
    EXPECT_EQ(std::string(D->ParticleName), name);
    // No finder: nothing is defined.
    r = RunScript(Crlf({"Particle \"smoke\" 2"}), [&](DFile* f) { D->Parse(f, nullptr); });
    // A null finder is allowed and acts like one that finds nothing: even "smoke" is refused with
    // the ordinary input error.
    EXPECT_EQ(r.Description, "Particle not defined");
}
