// The .prt reader: records and defaults per keyword, every value, variable
// and effector kind, the name map, the loading order over the base and mod
// folders, and the input errors (in process through the box hook).
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"
#include "dos.h"
#include "hsfiles.h"
#include "hstest.h"
#include "sparticledef.h"
#include "hsscript.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Joins lines with CR LF, as the scripts are written.
std::string Crlf(const std::vector<std::string>& lines)
{
    // Each line gets its own ending, the last one included, so line numbers in error reports match
    // positions in the vector counted from 1.
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

DFile* MakeScript(const std::string& text)
{
    // The path is only a label for the in-memory text, but error reports print it and one test
    // compares it. Whoever calls this closes the file.
    return HsScriptFile(text, "universe\\engine\\particles\\test.prt");
}

// An empty tag type: the throw carries no data, and the message is kept in LastBoxText instead.
struct BoxThrown {};
std::string LastBoxText;
void ThrowingHook(const char* text, const char*, unsigned)
{
    LastBoxText = text;
    // Throwing leaves the reader at the point of the error and returns control to the test, so one
    // process can go through many bad scripts.
    throw BoxThrown{};
}

// Cuts the description out of the last box text. From "Description: Not a float", followed by the
// quit line, it returns "Not a float". With no description heading it returns an empty string.
std::string LastDescription()
{
    const std::string head = "\n\nDescription: ", quit = "\n\n(Press OK to quit)";
    size_t at = LastBoxText.rfind(head);
    if (at == std::string::npos)
        return "";
    std::string rest = LastBoxText.substr(at + head.size());
    // The tail is removed by length, without comparing it; the size test keeps the subtraction
    // from wrapping below zero on a short text.
    return rest.size() >= quit.size() ? rest.substr(0, rest.size() - quit.size()) : rest;
}

struct Prt : ::testing::Test {
    SParticleDefs Defs;
    void SetUp() override
    {
        // The hook and the named constants are global, so they are set here and reset in TearDown
        // to keep one test from affecting the next.
        FatalBoxHook = ThrowingHook;
        NamedConstants.clear();
        LastBoxText.clear();
    }
    void TearDown() override
    {
        FatalBoxHook = nullptr;
        NamedConstants.clear();
    }
    // Meant for scripts that are expected to parse. Scripts expected to fail go through ErrorOf,
    // which catches the exception and still closes the file.
    void Parse(const std::string& text)
    {
        DFile* file = MakeScript(text);
        Defs.ParseFile(file);
        CloseFile(file);
    }
    // The one definition of a script that holds a single unnamed block.
    const SParticleDef& One(const std::vector<std::string>& body)
    {
        // The block is always named x, and the first definition of a name wins. A test that calls
        // this repeatedly must clear Defs in between, or it would get the old definition back.
        // That Clear also ends the use of the reference returned before.
        std::vector<std::string> lines = {"PARTICLE \"x\""};
        lines.insert(lines.end(), body.begin(), body.end());
        lines.push_back("END");
        Parse(Crlf(lines));
        const SParticleDef* d = Defs.FindDefinition("x");
        EXPECT_NE(d, nullptr);
        // Static, so the returned reference stays valid when the lookup fails; the test then goes
        // on with default values after the failure is recorded.
        static SParticleDef none;
        return d ? *d : none;
    }
    // The description of the input error a script ends with ("" if none).
    std::string ErrorOf(const std::string& text)
    {
        DFile* file = MakeScript(text);
        // Remains the result when parsing succeeds, so a missing error cannot be confused with a
        // box that has no description.
        std::string description = "(no error)";
        try {
            Defs.ParseFile(file);
        } catch (BoxThrown&) {
            description = LastDescription();
        }
        CloseFile(file);
        // Drops whatever was read before the error, so the next script starts with no names taken.
        Defs.Clear();
        return description;
    }
};

// An exponent of 0 marks a constant held in Min. Max has no meaning then and is deliberately not
// compared.
void ExpectConstant(const SRandomScalar& s, float value)
{
    EXPECT_EQ(s.Exponent, 0.0f);
    EXPECT_EQ(s.Min, value);
}

void ExpectVector(const DVector& v, float x, float y, float z)
{
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

// A defaulted initial variable: a kind-0 constant with a constant factor of
// 1, so that the value it gives is the constant itself.
void ExpectDefault(const SScalarVar& v, float value)
{
    EXPECT_EQ(v.Kind, PVAR_VALUE);
    ExpectConstant(v.Value, value);
    ExpectConstant(v.Factor, 1.0f);
}

void ExpectDefault(const SVectorVar& v, float value)
{
    EXPECT_EQ(v.Kind, PVAR_VALUE);
    EXPECT_EQ(v.Value.Exponent, 0.0f);
    ExpectVector(v.Value.Min, value, value, value);
    EXPECT_EQ(v.Factor.Exponent, 0.0f);
    ExpectVector(v.Factor.Min, 1, 1, 1);
}

} // namespace

TEST_F(Prt, FreshDefinitionDefaults)
{
    const SParticleDef& d = One({});
    ExpectConstant(d.Duration, FLT_MAX);
    EXPECT_EQ(d.Position.Initial.Kind, PVAR_VALUE);
    ExpectVector(d.Position.Initial.Value.Min, 0, 0, 0);
    // An untouched position has a factor of 0, unlike the defaults checked by ExpectDefault, which
    // need a factor of 1. Flare size and sequence rotation below follow the same pattern.
    EXPECT_EQ(d.Position.Initial.Factor.Min.x, 0.0f);
    EXPECT_EQ(d.Position.Effectors.Count, 0);
    EXPECT_EQ(d.Flare.Type, 0);
    ExpectDefault(d.Flare.Pulse.Initial, 1.0f);
    EXPECT_EQ(d.Flare.Size.Initial.Factor.Min, 0.0f);
    EXPECT_EQ(d.Flare.ReflectF, 1.0f);
    EXPECT_EQ(d.Sequence.Enabled, 0);
    ExpectConstant(d.Sequence.Fps, 25.0f);
    ExpectDefault(d.Sequence.HeightF.Initial, 1.0f);
    ExpectDefault(d.Sequence.Alpha.Initial, 1.0f);
    ExpectDefault(d.Sequence.Color.Initial, 1.0f);
    EXPECT_EQ(d.Sequence.Rotation.Initial.Factor.Min, 0.0f);
    ExpectDefault(d.Strip.Pulse.Initial, 1.0f);
    EXPECT_EQ(d.Strip.Type, 0);
    EXPECT_EQ(d.Snake.Type, 0);
    // This is the period without any snake block. Opening a block changes it to 0.05, as
    // BlockStartsResetTypes shows.
    EXPECT_FLOAT_EQ(d.Snake.Period, 0.1f);
    EXPECT_FLOAT_EQ(d.Snake.Attack, 0.1f);
    EXPECT_EQ(d.Snake.Sustain, 0.0f);
    EXPECT_EQ(d.Snake.Decay, 1.0f);
    EXPECT_EQ(d.Snake.TextureScale, 1.0f);
    EXPECT_EQ(d.Emitters.Count, 0);
}

// A plain number gives exponent 0. A range without a third number gets exponent 1, a slash after
// the bracket sets the random sign, and an explicit 0 as in [1, 2, 0] is accepted as written.
TEST_F(Prt, ScalarValues)
{
    struct Case {
        const char* Text;
        float Min, Max, Exponent;
        int Sign;
    } cases[] = {
        {"2", 2, 0, 0, 0},
        {"-1.5", -1.5f, 0, 0, 0},
        {"[1, 3]", 1, 3, 1, 0},
        {"[/5, 10]", 5, 10, 1, 1},
        {"[1, 2, 0]", 1, 2, 0, 0},
        {"[0.5, 4, 2.5]", 0.5f, 4, 2.5f, 0},
        {"#LIFE", 7.25f, 0, 0, 0},
    };
    // Defined before any script is read, because the reader replaces #LIFE with 7.25 while
    // parsing.
    DefineConstant("LIFE", 7.25f);
    for (const Case& c : cases) {
        Defs.Clear();
        const SParticleDef& d = One({std::string("duration ") + c.Text});
        EXPECT_EQ(d.Duration.Min, c.Min) << c.Text;
        // Max is compared for real ranges only. The row [1, 2, 0] lists 2, but with exponent 0
        // that value is not checked.
        if (c.Exponent != 0) {
            EXPECT_EQ(d.Duration.Max, c.Max) << c.Text;
        }
        EXPECT_EQ(d.Duration.Exponent, c.Exponent) << c.Text;
        EXPECT_EQ(d.Duration.RandomSign, c.Sign) << c.Text;
    }
}

TEST_F(Prt, VectorValuesAndVariables)
{
    // Covers both ways to give an initial vector: a random range with literal ends, and a
    // reference to another quantity times a factor.
    const SParticleDef& d = One({
        "position [/<1,2,3>, <4,5,6>, 2]",
        "velocity p.velocity * 0.5",
    });
    const SVectorVar& p = d.Position.Initial;
    EXPECT_EQ(p.Kind, PVAR_VALUE);
    EXPECT_EQ(p.Value.RandomSign, 1);
    ExpectVector(p.Value.Min, 1, 2, 3);
    ExpectVector(p.Value.Max, 4, 5, 6);
    EXPECT_EQ(p.Value.Exponent, 2.0f);
    // Without a '*' the factor is 1 in each component, so the value is used unscaled.
    ExpectVector(p.Factor.Min, 1, 1, 1);
    const SVectorVar& v = d.Velocity.Initial;
    EXPECT_EQ(v.Kind, PVAR_OWN);
    // A reference stores which quantity to read, not a value; Kind says whose quantity it is.
    EXPECT_EQ(v.Offset, PQ_VELOCITY);
    ExpectVector(v.Factor.Min, 0.5f, 0.5f, 0.5f);  // a single number is allowed after '*'
    EXPECT_EQ(v.Factor.Exponent, 0.0f);
}

// The prefix alone does not settle the kind: e.gravity and e.wind belong to the environment, while
// e.position and the other e. names belong to the emitter. Upper and lower case are treated alike.
TEST_F(Prt, VariableNames)
{
    struct Case {
        const char* Text;
        int Kind, Offset;
    } cases[] = {
        {"e.gravity", PVAR_ENVIRONMENT, PQ_GRAVITY},
        {"E.WIND", PVAR_ENVIRONMENT, PQ_WIND},
        {"E.Position", PVAR_EMITTER, PQ_POSITION},
        {"p.velocity", PVAR_OWN, PQ_VELOCITY},
        {"e.flare.size", PVAR_EMITTER, PQ_FLARE_SIZE},
        {"p.flare.color", PVAR_OWN, PQ_FLARE_COLOR},
        {"p.Flare.ColorB", PVAR_OWN, PQ_FLARE_COLORB},
        {"e.sequence.size", PVAR_EMITTER, PQ_SEQUENCE_SIZE},
        {"p.sequence.color", PVAR_OWN, PQ_SEQUENCE_COLOR},
    };
    for (const Case& c : cases) {
        Defs.Clear();
        // All names are read through the scalar size property, including vector ones such as
        // p.flare.color. The reader accepts them there and only records kind and offset.
        const SParticleDef& d = One({"FLARE", std::string("size ") + c.Text + " * [1, 2]", "END"});
        const SScalarVar& v = d.Flare.Size.Initial;
        EXPECT_EQ(v.Kind, c.Kind) << c.Text;
        EXPECT_EQ(v.Offset, c.Offset) << c.Text;
        EXPECT_EQ(v.Factor.Min, 1.0f) << c.Text;
        EXPECT_EQ(v.Factor.Max, 2.0f) << c.Text;
        EXPECT_EQ(v.Factor.Exponent, 1.0f) << c.Text;
    }
    Defs.Clear();
    const SParticleDef& plain = One({"FLARE", "size p.position", "END"});
    // Leaving out the '*' part must still give a factor of 1; a factor of 0 would wipe out the
    // referenced value.
    ExpectConstant(plain.Flare.Size.Initial.Factor, 1.0f);
}

// A "to" window begins where the previous effector ended, so "to 2" covers 0 to 2 and "to 4" then
// covers 2 to 4. "intv" states both ends, "dur" stores a random length, and "cont" and "any" have
// no upper end.
TEST_F(Prt, EffectorKindsAndWindows)
{
    const SParticleDef& d = One({
        "FLARE",
        "size 1 { to 2 cons 3 } { to 4 lerp 1, p.flare.size * 2 } { intv 5, 6 lerp 0, 1, 3 }",
        "  { dur [1, 2] lerpto 7 } { cont lerpto 8, 0.5 } { any vel -1 }",
        "END",
    });
    const auto& e = d.Flare.Size.Effectors;
    ASSERT_EQ(e.Count, 6);
    EXPECT_EQ(e.Data[0].Type, PEFF_CONS);
    EXPECT_EQ(e.Data[0].Start, 0.0f);
    EXPECT_EQ(e.Data[0].End, 2.0f);
    // cons and vel keep their operand in A. The lerpto target goes into B, the same place as the
    // end value of a lerp.
    EXPECT_EQ(e.Data[0].A.Value.Min, 3.0f);
    EXPECT_EQ(e.Data[1].Type, PEFF_LERP);
    EXPECT_EQ(e.Data[1].Start, 2.0f);
    EXPECT_EQ(e.Data[1].End, 4.0f);
    EXPECT_EQ(e.Data[1].B.Kind, PVAR_OWN);
    EXPECT_EQ(e.Data[1].B.Offset, PQ_FLARE_SIZE);
    // The number after the two lerp operands is the exponent. It is 1 when left out, as here, and
    // 3 in the next effector.
    EXPECT_EQ(e.Data[1].Exponent, 1.0f);
    EXPECT_EQ(e.Data[2].Start, 5.0f);
    EXPECT_EQ(e.Data[2].End, 6.0f);
    EXPECT_EQ(e.Data[2].B.Value.Min, 1.0f);
    EXPECT_EQ(e.Data[2].Exponent, 3.0f);
    EXPECT_EQ(e.Data[3].Type, PEFF_LERPTO);
    EXPECT_EQ(e.Data[3].ByDuration, 1);
    EXPECT_EQ(e.Data[3].Duration.Max, 2.0f);
    EXPECT_EQ(e.Data[3].B.Value.Min, 7.0f);
    EXPECT_EQ(e.Data[3].Exponent, 1.0f);
    EXPECT_EQ(e.Data[3].End, FLT_MAX);
    // An open window starts at 0 again and does not continue from the effectors before it.
    EXPECT_EQ(e.Data[4].Start, 0.0f);
    EXPECT_EQ(e.Data[4].End, FLT_MAX);
    EXPECT_EQ(e.Data[4].Exponent, 0.5f);
    EXPECT_EQ(e.Data[5].Type, PEFF_VEL);
    EXPECT_EQ(e.Data[5].A.Value.Min, -1.0f);
    EXPECT_EQ(e.Data[5].End, FLT_MAX);
}

TEST_F(Prt, PropertyOfEffectorsOnlyAndRepeatsAppend)
{
    const SParticleDef& d = One({
        "velocity { to 1 vel <1,0,0> }",
        "velocity <0,2,0> { to 3 lerpto <0,0,1> }",
        "position { cont cons e.position }",
    });
    // A property given only as effectors keeps its default start value, here a zero constant.
    EXPECT_EQ(d.Position.Initial.Kind, PVAR_VALUE);
    ExpectVector(d.Position.Initial.Value.Min, 0, 0, 0);
    ASSERT_EQ(d.Velocity.Effectors.Count, 2);
    // The second velocity line replaces the start value but keeps the effector from the first
    // line, so both effectors end up in one list.
    ExpectVector(d.Velocity.Initial.Value.Min, 0, 2, 0);
    EXPECT_EQ(d.Velocity.Effectors.Data[1].Start, 1.0f);  // continues after the first one
    EXPECT_EQ(d.Velocity.Effectors.Data[1].End, 3.0f);
    EXPECT_EQ(d.Position.Effectors.Data[0].A.Kind, PVAR_EMITTER);
}

TEST_F(Prt, ManyEffectorsGrowTheArray)
{
    std::string effectors;
    for (int i = 1; i <= 10; ++i)
        effectors += "{ to " + std::to_string(i) + " cons " + std::to_string(i * 10) + " } ";
    const SParticleDef& d = One({"SEQUENCE", "alpha " + effectors, "END"});
    const auto& e = d.Sequence.Alpha.Effectors;
    ASSERT_EQ(e.Count, 10);
    // Pins how the array grows: ten entries leave room for twelve. A different growth step would
    // need a new number here.
    EXPECT_EQ(e.Capacity, 12);
    // Checks that entries survive each move of the array. Entry 3 comes from "to 4 cons 40", so it
    // starts at 3, where entry 2 ended, and holds 40.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(e.Data[i].Start, (float)i);
        EXPECT_EQ(e.Data[i].A.Value.Min, (float)(i + 1) * 10);
    }
}

TEST_F(Prt, Visuals)
{
    // Several properties share a line and blocks run over two lines, which also shows that line
    // breaks do not end a property.
    const SParticleDef& d = One({
        "FLARE nocovertest size 2 pulse 0.5 heatcolorB <1,0,0> reflectf 0.25 END",
        "SEQUENCE type [1, 3] startframe 2 fps 12 size 4 heightf 2 rotation 90 color <0.5,0.5,0.5>",
        "  heatcolor <1,1,0> alpha 0.5 END",
        "STRIP type 7 endposition <0,0,1> endvelocity <0,1,0> radius 3 pulse 2 colorB <1,1,1> END",
        "SNAKE type 4 period 0.2 attack 0.3 sustain 0.4 decay 0.6 nodevelocity <1,2,3>",
        "  startradius 1 endradius 2 heatcolor <1,0,1> texturescale 3 crosssectcircles END",
    });
    EXPECT_EQ(d.Flare.Type, 1);  // a flare block without "type"
    EXPECT_EQ(d.Flare.Flags, (uint32_t)PFLARE_NOCOVERTEST);
    EXPECT_EQ(d.Flare.Size.Initial.Value.Min, 2.0f);
    EXPECT_EQ(d.Flare.Pulse.Initial.Value.Min, 0.5f);
    EXPECT_EQ(d.Flare.HeatColorB, 1);
    // heatcolorB is stored in the ordinary ColorB variable and raises two flags, one for the
    // presence of a second colour and one for heat. The strip's plain colorB below raises only the
    // first.
    EXPECT_EQ(d.Flare.HasColorB, 1);
    EXPECT_EQ(d.Flare.HeatColor, 0);
    ExpectVector(d.Flare.ColorB.Initial.Value.Min, 1, 0, 0);
    EXPECT_EQ(d.Flare.ReflectF, 0.25f);

    EXPECT_EQ(d.Sequence.Enabled, 1);
    // The upper end of a whole-number range is raised by 0.99, from 3 to 3.99, so that cutting a
    // drawn value down to an integer can still give 3. The lower end stays at 1.
    EXPECT_FLOAT_EQ(d.Sequence.Type.Max, 3.99f);
    EXPECT_EQ(d.Sequence.Type.Min, 1.0f);
    ExpectConstant(d.Sequence.StartFrame, 2.0f);  // a constant stays 2
    ExpectConstant(d.Sequence.Fps, 12.0f);
    EXPECT_EQ(d.Sequence.HeightF.Initial.Value.Min, 2.0f);
    EXPECT_EQ(d.Sequence.Rotation.Initial.Value.Min, 90.0f);
    EXPECT_EQ(d.Sequence.HeatColor, 1);
    // color and heatcolor write to the same variable, so the later heatcolor replaces the 0.5 grey
    // and only the flag records which keyword was used.
    ExpectVector(d.Sequence.Color.Initial.Value.Min, 1, 1, 0);
    EXPECT_EQ(d.Sequence.Alpha.Initial.Value.Min, 0.5f);

    EXPECT_EQ(d.Strip.Type, 7);
    ExpectVector(d.Strip.EndPosition.Initial.Value.Min, 0, 0, 1);
    ExpectVector(d.Strip.EndVelocity.Initial.Value.Min, 0, 1, 0);
    EXPECT_EQ(d.Strip.Radius.Initial.Value.Min, 3.0f);
    EXPECT_EQ(d.Strip.Pulse.Initial.Value.Min, 2.0f);
    EXPECT_EQ(d.Strip.HasColorB, 1);
    EXPECT_EQ(d.Strip.HeatColorB, 0);

    EXPECT_EQ(d.Snake.Type, 4);
    EXPECT_FLOAT_EQ(d.Snake.Period, 0.2f);
    EXPECT_FLOAT_EQ(d.Snake.Attack, 0.3f);
    EXPECT_FLOAT_EQ(d.Snake.Sustain, 0.4f);
    EXPECT_FLOAT_EQ(d.Snake.Decay, 0.6f);
    ExpectVector(d.Snake.NodeVelocity.Initial.Value.Min, 1, 2, 3);
    EXPECT_EQ(d.Snake.StartRadius.Initial.Value.Min, 1.0f);
    EXPECT_EQ(d.Snake.EndRadius.Initial.Value.Min, 2.0f);
    EXPECT_EQ(d.Snake.HeatColor, 1);
    EXPECT_EQ(d.Snake.TextureScale, 3.0f);
    EXPECT_EQ(d.Snake.CrossSectCircles, 1);
}

TEST_F(Prt, BlockStartsResetTypes)
{
    const SParticleDef& d = One({"FLARE behind type 9 END", "SNAKE END", "STRIP END"});
    // An explicit type overrides the 1 that a flare block gets by itself.
    EXPECT_EQ(d.Flare.Type, 9);
    // The single keyword behind sets both of the two lowest flag bits.
    EXPECT_EQ(d.Flare.Flags, 3u);
    EXPECT_EQ(d.Snake.Type, 0);
    // Starting a snake block sets this period, which differs from the 0.1 of a definition without
    // such a block.
    EXPECT_FLOAT_EQ(d.Snake.Period, 0.05f);
    EXPECT_EQ(d.Strip.Type, 0);
    Defs.Clear();
    const SParticleDef& again = One({"SNAKE type 3 END", "SNAKE END"});
    EXPECT_EQ(again.Snake.Type, 0);  // a repeated snake block starts over at type 0
}

TEST_F(Prt, Emitters)
{
    // Parsed first because EMIT with a name is looked up while the emitter is being read. A
    // definition that arrives later is not linked afterwards, as the third emitter shows.
    Parse(Crlf({"PARTICLE \"spark\" duration 1 END"}));
    const SParticleDef& d = One({
        "EMITTER sphere 2 maxcount [3, 5] period 0.25 distanceperiod 4 velocity 10 EMIT \"SPARK\" END",
        "EMITTER cone <0,1,0> 30 EMIT duration 2 END END",
        "EMITTER cylinder <1,0,0> [1, 2] EMIT \"later\" END",
    });
    ASSERT_EQ(d.Emitters.Count, 3);
    const SEmitterDef& a = d.Emitters.Data[0];
    EXPECT_EQ(a.Shape, PSHAPE_SPHERE);
    EXPECT_EQ(a.Radius.Min, 2.0f);
    // Without an axis the orientation keeps its identity values; only a few elements are sampled.
    EXPECT_EQ(a.Orientation._11, 1.0f);
    EXPECT_EQ(a.Orientation._22, 1.0f);
    EXPECT_EQ(a.Orientation._12, 0.0f);
    EXPECT_EQ(a.HasMaxCount, 1);
    EXPECT_EQ(a.MaxCount.Max, 5.0f);
    EXPECT_EQ(a.HasPeriod, 1);
    EXPECT_EQ(a.Period.Min, 0.25f);
    EXPECT_EQ(a.HasDistancePeriod, 1);
    EXPECT_EQ(a.DistancePeriod.Min, 4.0f);
    EXPECT_EQ(a.Speed.Min, 10.0f);
    // The name is matched without regard to case, and the pointer leads to the shared definition
    // in Defs. OwnsEmit is 0 because the emitter only borrows it.
    EXPECT_EQ(a.Emit, Defs.FindDefinition("spark"));
    EXPECT_EQ(a.OwnsEmit, 0);

    const SEmitterDef& b = d.Emitters.Data[1];
    EXPECT_EQ(b.Shape, PSHAPE_CONE);
    EXPECT_EQ(b.ConeAngle.Min, 30.0f);
    ASSERT_NE(b.Emit, nullptr);
    // An inline body has no name and is not in the map, so the emitter is marked as its owner.
    EXPECT_EQ(b.OwnsEmit, 1);
    EXPECT_EQ(b.Emit->Duration.Min, 2.0f);
    // The orientation maps +z onto the axis: its third row is the axis
    // transposed into the third column.
    DMatrix look = LookAlongMatrix(DVector{0, 1, 0});
    EXPECT_EQ(b.Orientation._13, look._31);
    EXPECT_EQ(b.Orientation._23, look._32);
    EXPECT_EQ(b.Orientation._33, look._33);
    // One more element off the diagonal, to show that the matrix as a whole is transposed and not
    // just its third column.
    EXPECT_EQ(b.Orientation._12, look._21);

    const SEmitterDef& c = d.Emitters.Data[2];
    EXPECT_EQ(c.Shape, PSHAPE_CYLINDER);
    EXPECT_EQ(c.Radius.Max, 2.0f);
    EXPECT_EQ(c.Emit, nullptr);  // not loaded yet: no emission
}

// Each emitter owns its inline body, so the pointers must stay correct while further emitters are
// added to the array. The durations 1 to 8 show if one was lost, shared or swapped.
TEST_F(Prt, ManyEmittersKeepTheirInlineBodies)
{
    std::vector<std::string> body;
    for (int i = 0; i < 8; ++i)
        body.push_back("EMITTER EMIT duration " + std::to_string(i + 1) + " END END");
    const SParticleDef& d = One(body);
    ASSERT_EQ(d.Emitters.Count, 8);
    for (int i = 0; i < 8; ++i) {
        // Stops the test on a null pointer, which the next line would otherwise follow.
        ASSERT_NE(d.Emitters.Data[i].Emit, nullptr);
        EXPECT_EQ(d.Emitters.Data[i].Emit->Duration.Min, (float)(i + 1));
    }
}

TEST_F(Prt, FirstDefinitionOfANameWins)
{
    Parse(Crlf({"// sparks", "PARTICLE \"Spark\" duration 1 END", "PARTICLE \"spark\" duration 2 END",
                "PARTICLE duration 3 END", "particle duration 4 END", "Particle \"b\" END"}));
    ASSERT_NE(Defs.FindDefinition("SPARK"), nullptr);
    EXPECT_EQ(Defs.FindDefinition("SPARK")->Duration.Min, 1.0f);
    // A block without a name is stored under the empty string. Two such blocks therefore clash,
    // and the first, with duration 3, wins.
    ASSERT_NE(Defs.FindDefinition(""), nullptr);
    EXPECT_EQ(Defs.FindDefinition("")->Duration.Min, 3.0f);
    // Spark, the empty name and b make three. The repeated definitions are parsed but not counted.
    EXPECT_EQ(Defs.Count, 3);
    EXPECT_EQ(Defs.FindDefinition("c"), nullptr);
}

// Names arrive in ascending order, the worst case for a search tree: without rebalancing, 500
// nodes would form a chain 500 deep.
TEST_F(Prt, NameMapStaysBalancedAndOrdered)
{
    std::string text;
    for (int i = 0; i < 500; ++i) {
        char name[16];
        // Zero padding makes alphabetical order equal to numeric order; without it n10 would sort
        // before n2.
        std::snprintf(name, sizeof name, "n%04d", i);
        text += std::string("PARTICLE \"") + name + "\" duration " + std::to_string(i) + " END\r\n";
    }
    Parse(text);
    EXPECT_EQ(Defs.Count, 500);
    ASSERT_NE(Defs.Root, nullptr);
    // The height of an AVL tree stays below about 1.44 times the base-2 logarithm of the node
    // count plus two. For 500 nodes that is just under 13.
    EXPECT_LE(Defs.Root->Height, 13);  // an AVL tree of 500 nodes
    SParticleIterator it(Defs.Root);
    std::string last;
    int n = 0;
    while (SParticleNode* node = it.Next()) {
        // Strictly greater, so a name visited twice fails as well as one out of order. The first
        // comparison is against the empty string, which sorts before any of these names.
        EXPECT_GT(std::string(node->Name.c_str()), last);
        EXPECT_GE(node->Balance, -1);
        EXPECT_LE(node->Balance, 1);
        last = node->Name.c_str();
        ++n;
    }
    EXPECT_EQ(n, 500);
    EXPECT_EQ(Defs.FindDefinition("N0321")->Duration.Min, 321.0f);
}

TEST_F(Prt, LongNamesAreCut)
{
    std::string name(600, 'q');
    Parse("PARTICLE \"" + name + "\" END\r\n");
    // Only the stored name is shortened, not the one searched for, so the full 600 characters find
    // nothing while the first MAX_PARTICLE_NAME characters do.
    EXPECT_EQ(Defs.FindDefinition(name.c_str()), nullptr);
    EXPECT_NE(Defs.FindDefinition(name.substr(0, MAX_PARTICLE_NAME).c_str()), nullptr);
}

// Each script holds one mistake and must end with exactly the given description. Names are
// compared as whole words, so e.gravityx is not taken for e.gravity. A single number is refused
// for a vector, both as a start value and inside an effector.
TEST_F(Prt, InputErrors)
{
    struct Case {
        std::string Text, Description;
    } cases[] = {
        {"duration 1", "Invalid keyword"},
        {"\"x\" PARTICLE END", "Invalid keyword"},
        {"PARTICLE bogus END", "Unrecognized particle property"},
        {"PARTICLE FLARE bogus END END", "Unrecognized flare property"},
        {"PARTICLE SEQUENCE bogus END END", "Unrecognized sequence property"},
        {"PARTICLE STRIP bogus END END", "Unrecognized strip property"},
        {"PARTICLE SNAKE bogus END END", "Unrecognized snake property"},
        {"PARTICLE EMITTER bogus END END", "Unrecognized emitter property"},
        {"PARTICLE position { cont spin 1 } END", "Unrecognized effector type"},
        {"PARTICLE position q.velocity END", "Unrecognized particle variable"},
        {"PARTICLE position p.speed END", "Unrecognized particle variable"},
        {"PARTICLE position e.gravityx END", "Unrecognized particle variable"},
        {"PARTICLE duration x END", "Not a float"},
        {"PARTICLE position { to 1 cons 1 } END", "Not a vector"},
        {"PARTICLE duration \"x\" END", "Not a float"},
        {"PARTICLE FLARE type 1.5 END END", "Not an integer"},
        {"PARTICLE 5 END", "Not an identifier"},
        {"PARTICLE duration [1 2] END", "Not the expected symbol"},
        {"PARTICLE duration [1, 2 END", "Not the expected symbol"},
        {"PARTICLE position 5 END", "Not a vector"},
        {"PARTICLE EMITTER cone 1 30 END END", "Not a vector"},
        {"PARTICLE position { to 1 cons <1,1,1> END", "Not the expected symbol"},
        {"PARTICLE duration 1", "Unexpected end of file"},
        {"PARTICLE", "Unexpected end of file"},
    };
    // ErrorOf empties Defs after each script, so the cases do not depend on their order.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.Text + "\r\n"), c.Description) << c.Text;
}

TEST_F(Prt, ErrorReportNamesFileAndLine)
{
    ErrorOf(Crlf({"PARTICLE \"a\"", "  duration 1", "  wobble 2", "END"}));
    EXPECT_NE(LastBoxText.find("File: universe\\engine\\particles\\test.prt\nLine: 3\n"), std::string::npos)
        << LastBoxText;
    // The report marks the offending word itself, not just the line it is on.
    EXPECT_NE(LastBoxText.find(">>>wobble<<<"), std::string::npos) << LastBoxText;
}

TEST_F(Prt, HardLimits)
{
    std::string nested = "PARTICLE ";
    // One level more than allowed. The text has no END at all, so the limit has to be reported
    // before the reader runs into the end of the file.
    for (int i = 0; i < MAX_PARTICLE_NESTING + 1; ++i)
        nested += "EMITTER EMIT ";
    EXPECT_NE(ErrorOf(nested), "(no error)");
    // ErrorOf has returned, but the box text is still there and can be searched. The wording is
    // checked only loosely.
    EXPECT_NE(LastDescription().find("nested"), std::string::npos);

    std::string deep = "PARTICLE ";
    // Exactly the allowed depth must still parse, which fixes the limit from both sides.
    for (int i = 0; i < MAX_PARTICLE_NESTING; ++i)
        deep += "EMITTER EMIT ";
    // Each level needs two END words, one for the emitted body and one for the emitter around it.
    // The final END closes the outer particle.
    for (int i = 0; i < MAX_PARTICLE_NESTING; ++i)
        deep += "END END ";
    Parse(deep + "END\r\n");
    EXPECT_NE(Defs.FindDefinition(""), nullptr);

    std::string effectors = "PARTICLE position ";
    // The loop includes its upper bound, so it writes one effector more than the limit: 257 where
    // the message names 256. The emitter loop below does the same with 65 against 64.
    for (int i = 0; i <= MAX_PARTICLE_EFFECTORS; ++i)
        effectors += "{ cont cons <0,0,0> } ";
    // The message spells the number out, so changing the constant means changing this text too.
    EXPECT_EQ(ErrorOf(effectors + "END"), "More than 256 effectors in one property");

    std::string emitters = "PARTICLE ";
    for (int i = 0; i <= MAX_PARTICLE_EMITTERS; ++i)
        emitters += "EMITTER END ";
    EXPECT_EQ(ErrorOf(emitters + "END"), "More than 64 emitters in one particle");
}

// ---- loading order ---------------------------------------------------------

namespace {

// Replaces the global file system with one over a scratch folder, so the loading tests see only
// the files they write. Saved holds the previous pointer until TearDown.
struct PrtFolders : Prt {
    std::string Folder;
    DFileSystem* Saved = nullptr;
    void SetUp() override
    {
        // The base setup goes first so that the box hook is in place before any folder is read;
        // TearDown undoes the steps in reverse.
        Prt::SetUp();
        Folder = HsScratchFolder("prtfolders");
        Saved = FileSystem;
        FileSystem = HsLooseFileSystem(Folder + HsSep());
        ASSERT_TRUE(FileSystem);
    }
    void TearDown() override
    {
        // The temporary file system belongs to the fixture and is deleted before the saved pointer
        // is put back.
        delete FileSystem;
        FileSystem = Saved;
        Prt::TearDown();
    }
    void Write(const std::string& sub, const std::string& name, const std::string& text)
    {
        std::string dir = Folder + HsSep() + "universe";
        // Folders are created one level at a time, and the results are ignored because later calls
        // meet folders that already exist. A real failure shows up when the file itself is
        // written.
        OsCreateFolder(dir.c_str());
        dir += HsSep() + std::string("engine");
        OsCreateFolder(dir.c_str());
        dir += HsSep() + sub;
        OsCreateFolder(dir.c_str());
        ASSERT_TRUE(HsWriteFile(dir + HsSep() + name, text));
    }
};

} // namespace

TEST_F(PrtFolders, BaseFolderFirstThenMod)
{
    Write("particles", "base.prt", Crlf({"PARTICLE \"smoke\" duration 1 END", "PARTICLE \"fire\" duration 2 END"}));
    // Reading this file would end in an input error, since its first word is not PARTICLE. Passing
    // therefore proves that only .prt files are taken.
    Write("particles", "notes.txt", Crlf({"not a particle file"}));
    Write("mod_particles", "mod.prt",
          Crlf({"PARTICLE \"SMOKE\" duration 9 END", "PARTICLE \"dust\" EMITTER EMIT \"fire\" END END"}));
    Defs.LoadAll();
    // smoke, fire and dust; the mod's SMOKE is a repeat of an existing name and adds nothing.
    EXPECT_EQ(Defs.Count, 3);
    ASSERT_NE(Defs.FindDefinition("smoke"), nullptr);
    EXPECT_EQ(Defs.FindDefinition("smoke")->Duration.Min, 1.0f);  // the base file wins
    const SParticleDef* dust = Defs.FindDefinition("dust");
    ASSERT_NE(dust, nullptr);
    ASSERT_EQ(dust->Emitters.Count, 1);
    // The link works only because the base folder was read first: fire had to exist when the mod's
    // emitter named it.
    EXPECT_EQ(dust->Emitters.Data[0].Emit, Defs.FindDefinition("fire"));
}

TEST_F(PrtFolders, EmptyOrMissingFoldersLoadNothing)
{
    // Nothing has been written yet, so the folder does not exist; that counts as zero and is not
    // an error.
    EXPECT_EQ(Defs.LoadFolder("universe\\engine\\particles\\"), 0);
    Write("particles", "readme.txt", "x");
    // Now the folder exists but holds no .prt file, which gives the same result.
    EXPECT_EQ(Defs.LoadFolder("universe\\engine\\particles\\"), 0);
    Defs.LoadAll();
    EXPECT_EQ(Defs.Count, 0);
}

TEST_F(PrtFolders, ModFilesComeFirstAndHideBaseFilesOfTheirName)
{
    std::string mod = Folder + HsSep() + "mod";
    OsCreateFolder(mod.c_str());
    Write("particles", "b.prt", Crlf({"PARTICLE \"smoke\" duration 1 END", "PARTICLE \"fire\" duration 2 END"}));
    Write("particles", "same.prt", Crlf({"PARTICLE \"hidden\" END"}));
    // This is a second file system with its own root and the same folder layout below it, a
    // different mechanism from the mod_particles folder used earlier.
    FileSystem->ModFs = new DFileSystem;
    ASSERT_TRUE(FileSystem->ModFs->Init(nullptr, nullptr));
    // The root is written in directly after Init. It ends with a separator, like the one given to
    // HsLooseFileSystem in SetUp.
    DStrCopy(FileSystem->ModFs->BaseFolder, sizeof FileSystem->ModFs->BaseFolder, (mod + HsSep()).c_str());
    std::string modFolder = mod;
    for (const char* part : {"universe", "engine", "particles"}) {
        modFolder += HsSep() + std::string(part);
        OsCreateFolder(modFolder.c_str());
    }
    ASSERT_TRUE(HsWriteFile(modFolder + HsSep() + "m.prt", Crlf({"PARTICLE \"Smoke\" duration 5 END"})));
    ASSERT_TRUE(HsWriteFile(modFolder + HsSep() + "same.prt", Crlf({"PARTICLE \"shown\" END"})));
    Defs.LoadAll();
    ASSERT_NE(Defs.FindDefinition("smoke"), nullptr);
    // The 5 comes from the mod's m.prt. Sorted by file name alone, b.prt would come first and give
    // 1, so mod files must be read before base files.
    EXPECT_EQ(Defs.FindDefinition("smoke")->Duration.Min, 5.0f);
    EXPECT_NE(Defs.FindDefinition("fire"), nullptr);
    EXPECT_NE(Defs.FindDefinition("shown"), nullptr);
    // The name hidden occurs nowhere else, so it would be defined if the base same.prt were read
    // at all, even last. Its absence shows that the mod file replaces the whole base file.
    EXPECT_EQ(Defs.FindDefinition("hidden"), nullptr);
}

TEST_F(PrtFolders, IncludedTextIsParsedAndItsErrorsNameTheIncludedFile)
{
    // The block is opened and closed in main.prt while its properties come from the included file,
    // so the include must act as text inserted in the middle of a definition.
    Write("particles", "main.prt", Crlf({"PARTICLE \"a\"", "#include \"body.inc\"", "END"}));
    Write("particles", "body.inc", Crlf({"duration 3", "FLARE size 2 END"}));
    Defs.LoadAll();
    ASSERT_NE(Defs.FindDefinition("a"), nullptr);
    EXPECT_EQ(Defs.FindDefinition("a")->Duration.Min, 3.0f);
    // A 1 here shows that the flare block from the included text reached the definition opened in
    // main.prt.
    EXPECT_EQ(Defs.FindDefinition("a")->Flare.Type, 1);

    Defs.Clear();
    Write("particles", "body.inc", Crlf({"duration 3", "", "sparkle"}));
    EXPECT_THROW(Defs.LoadAll(), BoxThrown);
    EXPECT_NE(LastBoxText.find("body.inc\nLine: 3\n"), std::string::npos) << LastBoxText;
    EXPECT_EQ(LastDescription(), "Unrecognized particle property");
}
