// The ship validation's rules on test-side .msh files: a clean ship, a clean
// boat and a clean cannon give no finding; each fixture of the table is one
// of them changed to have one fault, and must give exactly its lines, in
// colour 128 at indentation 0.  Then the cannon places (matrices, sizes,
// collinear points) and the facts the ship object supplies.
#include "vvalidate.h"

#include "validatefixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace validatefix;

// MeshFromMemory hands back a raw pointer that the caller must delete; MeshPtr does this when a
// test or one pass of its loop ends, also when an ASSERT leaves early.
struct MeshDeleter {
    void operator()(DMesh* m) const { delete m; }
};
using MeshPtr = std::unique_ptr<DMesh, MeshDeleter>;

// The arguments of one CannonPlace call. Mesh is borrowed from the fixture's cannon meshes, so a
// Place must not be used after they are gone.
struct Place {
    DMesh* Mesh;
    DMatrix Matrix;
    float Scale;
    bool Siege;
};

// Keeps what the validation reports in the order of the calls, so a test can compare the whole
// sequence. The colour flag starts true and is never set back to true, so one check after the run
// covers every finding.
struct RecordingSink : VValidateSink {
    std::vector<std::string> lines;
    std::vector<Place> places;
    bool allColour128AtZero = true;
    void Finding(uint32_t colour, int indent, const char* text) override
    {
        lines.push_back(text);
        if (colour != 128 || indent != 0)
            allColour128AtZero = false;
    }
    void CannonPlace(DMesh* mesh, const DMatrix& place, float scale, bool siege) override
    {
        places.push_back({mesh, place, scale, siege});
    }
};

// Removes the first set of part 0 with exactly this name, upper and lower case being distinct.
// Further sets of the same name stay, so a file with two "boosters" sets needs two calls. A
// missing name fails the test, so a case cannot pass without its change having been made.
void RemoveSet(msh::File& f, const std::string& name)
{
    std::vector<msh::Point>& s = f.parts[0].points;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i].name == name) {
            // Erasing shifts the later sets and makes the loop's position stale, so the function
            // returns straight after it.
            s.erase(s.begin() + (long)i);
            return;
        }
    ADD_FAILURE() << "no set " << name;
}

// Finds a set by name and, when value5 is 0 or more, also by data[4]: FindSet(f, "boosters", 0.5f)
// passes over the "boosters" set whose data[4] is 1. The result refers into the points vector, so
// use it before adding or removing sets there.
msh::Point& FindSet(msh::File& f, const std::string& name, float value5 = -1)
{
    for (msh::Point& p : f.parts[0].points)
        if (p.name == name && (value5 < 0 || p.data[4] == value5))
            return p;
    ADD_FAILURE() << "no set " << name;
    // The failure is already recorded; the first set is returned just to have something to refer
    // to, so part 0 must have at least one set.
    return f.parts[0].points[0];
}

// The three cannons are loaded from the same file but are separate objects. Their addresses
// therefore tell which kind of cannon the validation chose for a place, which
// CannonPlacesCarryKindScaleAndSiege relies on.
struct ValidateTest : ::testing::Test {
    // Declared before the cannon meshes, so it is destroyed after them.
    FakeHost host;
    MeshPtr normalCannon, siegeCannon, flakCannon;
    void SetUp() override
    {
        // Must come before the first Load, because reading a mesh asks the host for its textures:
        // a name in host.missing ends up as an untextured polygon.
        MeshHost = &host;
        normalCannon = Load(CleanCannon());
        siegeCannon = Load(CleanCannon());
        flakCannon = Load(CleanCannon());
    }
    void TearDown() override { MeshHost = DefaultMeshHost(); }

    // Builds the file's bytes in memory and reads them with the default options. The result can be
    // empty when reading fails, so the tests assert on it before they pass the mesh to Run.
    MeshPtr Load(const msh::File& f)
    {
        std::string bytes = f.Build();
        DMeshReadOptions o;
        return MeshPtr(MeshFromMemory("test", bytes.data(), bytes.size(), o));
    }

    // Validates a mesh with the facts its ship object would have.
    VValidateResult Run(DMesh* mesh, RecordingSink& sink, bool withCannons = true)
    {
        // The input holds a pointer to this array, so the array has to live until
        // VValidateMeshCore returns. ValidatePointBoosters is told its size, 64, and returns the
        // count that goes with it.
        VBoosterInfo boosters[64];
        VValidateInput in;
        in.Mesh = mesh;
        in.ItemCount = ValidateItemCount(*mesh);
        in.BoosterCount = ValidatePointBoosters(*mesh, boosters, 64);
        in.Boosters = boosters;
        in.BlinkLightCount = ValidateBlinkLightCount(*mesh);
        // Without cannons the CannonMeshes entries keep the values VValidateInput starts with,
        // which stands for a ship whose cannon meshes were not loaded.
        if (withCannons) {
            in.CannonMeshes[CANNON_NORMAL] = normalCannon.get();
            in.CannonMeshes[CANNON_SIEGE] = siegeCannon.get();
            in.CannonMeshes[CANNON_FLAK] = flakCannon.get();
        }
        // This serves as a recognisable address: InscriptionGoesIntoTextureSlotZero looks for the
        // same pointer in the mesh's texture table afterwards.
        in.Inscription = (DTexture*)&host.store[1];
        VValidateResult r;
        VValidateMeshCore(in, sink, &r);
        return r;
    }
};

using Lines = std::vector<std::string>;

// The clean ship's 4 places are two from slot1 and two from slot10, and the place counts in the
// fault table below start from them. The cannon is expected to count as a boat by its size, yet it
// must give no boat findings.
TEST_F(ValidateTest, CleanMeshesGiveNoFinding)
{
    struct Case {
        const char* what;
        msh::File (*make)();
        bool boat;
        int places;
        int flames;
    } cases[] = {
        {"ship", CleanShip, false, 4, 200},
        {"boat", CleanBoat, true, 0, 210},
        {"cannon", CleanCannon, true, 0, -1},  // small: the boat rule does not matter to a cannon
    };
    for (const Case& c : cases) {
        MeshPtr m = Load(c.make());
        ASSERT_TRUE(m) << c.what;
        RecordingSink sink;
        VValidateResult r = Run(m.get(), sink);
        EXPECT_EQ(sink.lines, Lines{}) << c.what;
        EXPECT_EQ(r.Findings, 0) << c.what;
        EXPECT_EQ(r.Boat, c.boat) << c.what;
        // The number of places is checked twice, as calls to the sink and as the count in the
        // result, so the two cannot drift apart.
        EXPECT_EQ((int)sink.places.size(), c.places) << c.what;
        EXPECT_EQ(r.CannonPlaces, c.places) << c.what;
        EXPECT_EQ(r.FlameDefinition, c.flames) << c.what;
    }
}

// Each case builds a fresh clean file, changes it, loads it and validates it. The lines are
// compared as a whole and in order, so an additional finding or a changed order fails as surely as
// a missing line.
TEST_F(ValidateTest, EachFaultGivesItsLines)
{
    struct Case {
        const char* what;
        msh::File (*base)();
        // The change also gets the host, because a missing texture is a fault of what the host can
        // supply, not of the file.
        std::function<void(msh::File&, FakeHost&)> change;
        Lines lines;
        int places;  // -1: not checked
    };
    const std::vector<Case> cases = {
        // What the reader flagged.
        {"untextured", CleanShip, [](msh::File&, FakeHost& h) { h.missing.insert("hull"); },
         {"***** untextured polygon (yellow flashing polygons)"}, 4},
        {"identical UV-s", CleanShip,
         [](msh::File& f, FakeHost&) {
             // Vertex 2 takes over both coordinates of vertex 1, so two different corners share
             // one point of the texture.
             f.vertices[2].uv[0] = f.vertices[1].uv[0];
             f.vertices[2].uv[1] = f.vertices[1].uv[1];
         },
         {"***** bad texture projection: identical UV-s (red flashing polygons)"}, 4},
        {"edge of three faces", CleanShip,
         [](msh::File& f, FakeHost&) {
             // Three faces use the same three edges, so each edge has three polygons instead of
             // two at most. All three edges are at fault, but one line is expected, not one per
             // edge. The point sets are untouched and the 4 places remain.
             msh::Part& p = f.parts[0];
             p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
             p.edges = {{0, 1}, {1, 2}, {2, 0}};
             p.faces = {{{0, 1, 2}, 0, {0, 0, 1}}, {{0, 1, 2}, 0, {0, 0, 1}}, {{0, 1, 2}, 0, {0, 0, 1}}};
         },
         {"***** more than two polygons shares the same edge (yellow flashing edges)"}, 4},
        // Weapon slots.
        {"slot 14", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("slot14")); },
         {"***** #slot 14#: slot number must fall into 1 - 13"}, 4},
        {"slot 0", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("slot0")); },
         {"***** #slot 0#: slot number must fall into 1 - 13"}, 4},
        {"slot without a number", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("slot")); },
         {"***** #slot#: slot number must fall into 1 - 13"}, 4},
        {"four points: one place", CleanShip,
         [](msh::File& f, FakeHost&) {
             // A cannon place takes three points, so four points make one place and the last is
             // left over. That one and the two of slot10 give 3 places, and the place is still
             // reported although the slot has too few.
             FindSet(f, "slot1").positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {9, 9, 9}};
         },
         {"***** #slot 1#: slot must have at least 2 cannon places"}, 3},
        {"siege slot with one place", CleanShip,
         [](msh::File& f, FakeHost&) {
             // A siege slot may have a single place, unlike slot1 in the case above. It adds one
             // to the clean ship's four, giving 5 and no finding.
             f.parts[0].points.push_back(Set("slot9", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}));
         },
         {}, 5},
        {"pair on one side", CleanShip,
         [](msh::File& f, FakeHost&) {
             // The second place is the first moved by 5 along z, so both have the normal (0, 0, 1)
             // x (1, 0, 0) = +y and face the same way. Both still count as places. With its middle
             // point at x = -1 the second normal would be -y.
             FindSet(f, "slot1").positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 5}, {1, 0, 5}, {0, 0, 6}};
         },
         {"***** #slot 1#: cannon pair must be placed on opposite sides"}, 4},
        {"collinear place skipped", CleanShip,
         [](msh::File& f, FakeHost&) {
             // The second triple lies wholly on the z axis and has no normal, so it gives no
             // cannon: 1 place here and 2 from slot10 make 3. No line about too few places is
             // expected, so that rule goes by the six points and not by the cannons made.
             FindSet(f, "slot1").positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 5}, {0, 0, 6}, {0, 0, 7}};
         },
         {}, 3},
        {"boat: two places", CleanBoat,
         [](msh::File& f, FakeHost&) { FindSet(f, "slot1").positions = OppositePair(); },
         {"***** #slot 1#: slot can have only one cannon place"}, 0},
        // Angles.
        {"angle 19", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("angle19")); },
         {"***** #angle 19#: slot number must fall into 14 - 28 or 20 - 26"}, 4},
        {"angle 27", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("angle27")); },
         {"***** #angle 27#: slot number must fall into 14 - 28 or 20 - 26"}, 4},
        {"angles 18 and 20 to 26", CleanShip,
         [](msh::File& f, FakeHost&) {
             // With angle17 gone, one of the added numbers has to count as a special engine angle,
             // or the line about missing ones would appear. Together with the two cases above this
             // fixes the edges: 18, 20 and 26 are accepted, 19 and 27 are not.
             RemoveSet(f, "angle17");
             for (const char* n : {"angle18", "angle20", "angle21", "angle22", "angle23", "angle24", "angle25",
                                   "angle26"})
                 f.parts[0].points.push_back(Set(n));
         },
         {}, 4},
        // Boat parameters.
        {"boat: dock 1", CleanBoat, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("dock1")); },
         {"***** #dock 1#: parameter invalid on boats"}, 0},
        {"boat: angle 14", CleanBoat, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("angle14")); },
         {"***** #angle 14#: parameter invalid on boats"}, 0},
        {"boat: angle 30", CleanBoat, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("angle30")); },
         {"***** #angle 30#: parameter invalid on boats",
          "***** #angle 30#: slot number must fall into 14 - 28 or 20 - 26"},
         0},
        {"boat: breach", CleanBoat, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("breach")); },
         {"***** #breach#: parameter invalid on boats"}, 0},
        // Keywords.
        {"unknown kind", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("hatch3")); },
         {"***** #hatch 3#: invalid keyword"}, 4},
        {"unknown kind, no label", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("Hatch")); },
         {"***** #Hatch#: invalid keyword"}, 4},
        {"kinds without case", CleanShip,
         [](msh::File& f, FakeHost&) {
             // Were the kinds compared with case, these sets would be invalid keywords, and the
             // lines for a missing shield angle and missing breaching points would follow.
             FindSet(f, "angle14").name = "ANGLE14";
             FindSet(f, "breach").name = "Breach";
         },
         {}, 4},
        {"mixed", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("center")); },
         {"***** mixed ship and cannon parameters"}, 4},
        {"no parameters", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].points = {Set("blink")}; },
         {"***** unrecognized mesh type: no parameters defined"}, 0},
        // What a ship lacks.
        {"no weapon slot", CleanShip, [](msh::File& f, FakeHost&) { RemoveSet(f, "slot1"); },
         {"***** no weapon slots defined"}, 2},
        {"no flak slot", CleanShip, [](msh::File& f, FakeHost&) { RemoveSet(f, "slot10"); },
         {"***** no flak slots defined"}, 2},
        {"no shield angle", CleanShip, [](msh::File& f, FakeHost&) { RemoveSet(f, "angle14"); },
         {"***** no shield angle defined"}, 4},
        {"no main angle", CleanShip, [](msh::File& f, FakeHost&) { RemoveSet(f, "angle15"); },
         {"***** no main engine angles defined"}, 4},
        {"no aux angle", CleanShip, [](msh::File& f, FakeHost&) { RemoveSet(f, "angle16"); },
         {"***** no aux engine angles defined"}, 4},
        {"no special angle", CleanShip, [](msh::File& f, FakeHost&) { RemoveSet(f, "angle17"); },
         {"***** no special engine angles defined"}, 4},
        {"no docking points", CleanShip, [](msh::File& f, FakeHost&) { RemoveSet(f, "dock0"); },
         {"***** no docking points defined", "***** dock 0 door has no dock points defined"}, 4},
        {"no breaching points", CleanShip, [](msh::File& f, FakeHost&) { RemoveSet(f, "breach"); },
         {"***** no breaching points defined"}, 4},
        {"dock without door", CleanShip, [](msh::File& f, FakeHost&) { f.sequences.clear(); },
         {"***** dock 0 has no door"}, 4},
        {"docks in order", CleanShip,
         [](msh::File& f, FakeHost&) {
             // The points of dock 19 are added before the door of dock 7, but the findings come in
             // order of dock number. The door's name in capitals must be recognised too.
             f.parts[0].points.push_back(Set("dock19"));
             f.sequences.push_back({"DOCK7", 0, 1});
         },
         {"***** dock 7 door has no dock points defined", "***** dock 19 has no door"}, 4},
        {"dock numbers outside the tables", CleanShip,
         [](msh::File& f, FakeHost&) {
             // Numbers just outside the range on both sides, a very large one and a name with no
             // number at all. They are passed over without a finding; dock 19 in the case above is
             // still reported.
             f.parts[0].points.push_back(Set("dock20"));
             f.parts[0].points.push_back(Set("dock-1"));
             f.sequences.push_back({"dock999999", 0, 1});
             f.sequences.push_back({"docking", 0, 1});
         },
         {}, 4},
        // Boosters.
        {"no emitting main", CleanShip, [](msh::File& f, FakeHost&) { FindSet(f, "boosters", 1).data[10] = 0; },
         {"***** no emitting main boosters defined"}, 4},
        {"non-main emitter", CleanShip,
         [](msh::File& f, FakeHost&) { f.parts[0].points.push_back(Set("boosters", {{1, 0, 0}, {0, 0, 0}}, 1, 1)); },
         {"***** non-main booster defined as emitter"}, 4},
        {"no aux", CleanShip, [](msh::File& f, FakeHost&) { FindSet(f, "boosters", 0.5f).data[4] = 1; },
         {"***** no aux boosters defined", "***** no emitting aux boosters defined"}, 4},
        {"aux not emitting", CleanShip, [](msh::File& f, FakeHost&) { FindSet(f, "boosters", 0.5f).data[10] = 0; },
         {"***** no emitting aux boosters defined"}, 4},
        {"no main", CleanShip,
         [](msh::File& f, FakeHost&) {
             // The main and the aux boosters are two sets of the same name and each call takes one
             // away, so both calls are needed.
             RemoveSet(f, "boosters");
             RemoveSet(f, "boosters");
         },
         {"***** no emitting main boosters defined", "***** no aux boosters defined",
          "***** no emitting aux boosters defined", "***** no main boosters defined"},
         4},
        {"sides, top, bottom, brake", CleanShip,
         [](msh::File& f, FakeHost&) {
             // The sets with data[10] at 0, the ones that do not emit, get new points. Points are
             // taken in pairs, so nine make four boosters, one each along -x, +x, -y and +y. Every
             // side then has 1 where 2 are wanted, and none is left to brake.
             for (msh::Point& q : f.parts[0].points)
                 if (q.name == "boosters" && q.data[10] == 0)
                     q.positions = {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0},
                                    {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};  // the odd point is dropped
         },
         {"***** number of right side boosters less than 2", "***** number of left side boosters less than 2",
          "***** number of top side boosters less than 2", "***** number of bottom side boosters less than 2",
          "***** no brake boosters defined"},
         4},
        {"boat without boosters", CleanBoat,
         [](msh::File& f, FakeHost&) {
             // As on the ship, two sets have to go. The expected lines differ: a boat is not asked
             // for aux boosters, so their two lines are absent.
             RemoveSet(f, "boosters");
             RemoveSet(f, "boosters");
         },
         {"***** no emitting main boosters defined", "***** number of right side boosters less than 2",
          "***** number of left side boosters less than 2", "***** number of top side boosters less than 2",
          "***** number of bottom side boosters less than 2", "***** no brake boosters defined",
          "***** no main boosters defined"},
         0},
        // Lamps and inscription.
        {"no lamps", CleanShip, [](msh::File& f, FakeHost&) { RemoveSet(f, "blink"); }, {"***** no lamps defined"}, 4},
        {"lamps on a part no node draws", CleanShip, [](msh::File& f, FakeHost&) { f.nodes[0].name = "#hidden#"; },
         {"***** no lamps defined"}, 4},
        {"no inscription", CleanShip, [](msh::File& f, FakeHost&) { f.parts[0].lods[0].surfaces.pop_back(); },
         {"***** no inscription added"}, 4},
        // Cannons.
        {"cannon with one item", CleanCannon, [](msh::File& f, FakeHost&) { f.nodes.pop_back(); },
         {"***** cannon must have 2 parts"}, 0},
        {"cannon with three items", CleanCannon, [](msh::File& f, FakeHost&) {
             // The copy gets its own id, so the file has a third node beside the two of the clean
             // cannon and the count of items becomes 3.
             msh::Node n = f.nodes.back();
             n.id = 3;
             f.nodes.push_back(n);
         },
         {"***** cannon must have 2 parts"}, 0},
        {"cannon without center", CleanCannon, [](msh::File& f, FakeHost&) { RemoveSet(f, "center"); },
         {"***** center point not defined"}, 0},
        {"cannon without fire", CleanCannon, [](msh::File& f, FakeHost&) { RemoveSet(f, "fire"); },
         {"***** fire point not defined"}, 0},
    };
    for (const Case& c : cases) {
        msh::File f = c.base();
        // The host is shared by all the cases of this test. Without the reset, the texture removed
        // by the "untextured" case would be missing in the later ones and add its line to them.
        host.missing.clear();
        // Both the file and the host must be changed before Load, since the reader looks up
        // textures and flags bad polygons and edges while it builds the mesh.
        c.change(f, host);
        MeshPtr m = Load(f);
        ASSERT_TRUE(m) << c.what;
        RecordingSink sink;
        VValidateResult r = Run(m.get(), sink);
        EXPECT_EQ(sink.lines, c.lines) << c.what;
        EXPECT_EQ(r.Findings, (int)c.lines.size()) << c.what;
        EXPECT_TRUE(sink.allColour128AtZero) << c.what;
        if (c.places >= 0)
            EXPECT_EQ((int)sink.places.size(), c.places) << c.what;
    }
}

// The example of a boat at the limit: (29, 10, 5) is a boat, 30 a ship.
TEST_F(ValidateTest, BoatLimit)
{
    // The limit itself belongs to the ships: 29.999 is still a boat and exactly 30 is not.
    struct Case {
        float x;
        bool boat;
    } cases[] = {{29, true}, {29.999f, true}, {30, false}, {31, false}};
    for (const Case& c : cases) {
        msh::File f = CleanBoat();
        // These three lines stretch the mesh to x by 10 by 5, with x as its longest side, so that
        // x alone decides.
        f.vertices[1].p[0] = c.x, f.vertices[2].p[0] = c.x;
        f.vertices[2].p[1] = 10, f.vertices[3].p[1] = 10;
        f.vertices[0].p[2] = 5;
        // A dock is refused on boats, while missing lamps and a missing inscription are reported
        // on ships. Exactly one of these two groups must appear, which shows that the rules follow
        // the size and not just the Boat flag.
        f.parts[0].points.push_back(Set("dock1"));
        MeshPtr m = Load(f);
        ASSERT_TRUE(m);
        // Makes sure that the size under test really reached the mesh's bounds before the limit is
        // judged by it.
        ASSERT_EQ(m->BoundsMax.x, c.x);
        EXPECT_EQ(ValidateIsBoat(*m), c.boat) << c.x;
        RecordingSink sink;
        VValidateResult r = Run(m.get(), sink);
        EXPECT_EQ(r.Boat, c.boat);
        bool boatLine = false, lampLine = false, inscriptionLine = false;
        // Once it is a ship, the boat's file lacks other things too, so the three lines are looked
        // for singly instead of comparing the whole list.
        for (const std::string& l : sink.lines) {
            boatLine |= l == "***** #dock 1#: parameter invalid on boats";
            lampLine |= l == "***** no lamps defined";
            inscriptionLine |= l == "***** no inscription added";
        }
        EXPECT_EQ(boatLine, c.boat) << c.x;
        EXPECT_EQ(lampLine, !c.boat) << c.x;
        EXPECT_EQ(inscriptionLine, !c.boat) << c.x;
    }
}

// With cannons loaded, a single place in slot1 gives the line about at least 2 cannon places. With
// none loaded the slot must be silent: no place and no complaint about their number.
TEST_F(ValidateTest, SlotWithoutLoadedCannonMakesNoCannonAndNoCountMessage)
{
    msh::File f = CleanShip();
    FindSet(f, "slot1").positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    RecordingSink sink;
    Run(m.get(), sink, false);
    EXPECT_EQ(sink.lines, Lines{});
    EXPECT_TRUE(sink.places.empty());
}

TEST_F(ValidateTest, CannonPlacesCarryKindScaleAndSiege)
{
    msh::File f = CleanShip();
    // For a weapon slot data[4] is the scale of its cannons, and both places of the slot carry it.
    FindSet(f, "slot1").data[4] = 2.5f;
    FindSet(f, "slot10").data[4] = 0;  // 0 or less counts as 1
    f.parts[0].points.push_back(Set("slot9", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, -3));
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    RecordingSink sink;
    Run(m.get(), sink);
    // The loop below indexes five places, so a wrong count has to end the test here.
    ASSERT_EQ(sink.places.size(), 5u);
    struct Want {
        DMesh* mesh;
        float scale;
        bool siege;
    } want[] = {{normalCannon.get(), 2.5f, false}, {normalCannon.get(), 2.5f, false},
                {flakCannon.get(), 1, false},      {flakCannon.get(), 1, false},
                {siegeCannon.get(), 1, true}};
    // The siege place is expected last, where its set was added, and not between slot1 and slot10
    // by number.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sink.places[i].Mesh, want[i].mesh) << i;
        EXPECT_EQ(sink.places[i].Scale, want[i].scale) << i;
        EXPECT_EQ(sink.places[i].Siege, want[i].siege) << i;
    }
}

// Compares each coordinate by itself with an absolute tolerance, since normalising and multiplying
// matrices leave small rounding errors.
bool Near(DVector a, DVector b, float eps = 1e-4f)
{
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

// The place matrix takes cannon space to the slot: the origin to p0, +z
// towards p2, +y along the place's normal.
TEST(ValidateCannonPlace, MapsCannonAxesOntoTheSlot)
{
    // The up column is the direction of (p2 - p0) x (p1 - p0). In the first case that is (0, 0, 1)
    // x (1, 0, 0) = (0, 1, 0); p1 on the other side, as in the second, turns it to -y.
    struct Case {
        DVector p0, p1, p2;
        bool valid;
        DVector up;  // the cannon's y in ship space
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, true, {0, 1, 0}},
        {{0, 0, 5}, {-1, 0, 5}, {0, 0, 6}, true, {0, -1, 0}},
        {{10, 2, 3}, {10, 2, 4}, {11, 2, 3}, true, {0, -1, 0}},  // (p2 - p0) x (p1 - p0) = -y
        {{0, 0, 0}, {0, 0, 2}, {0, 0, 1}, false, {0, 0, 0}},   // collinear
        {{1, 1, 1}, {2, 2, 2}, {1, 1, 1}, false, {0, 0, 0}},   // p2 on p0
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        DMatrix place;
        DVector normal;
        ASSERT_EQ(ValidateCannonPlace(c.p0, c.p1, c.p2, &place, &normal), c.valid);
        if (!c.valid) {
            // Three points without a normal must give the identity as well as the false result.
            EXPECT_EQ(place, IDENTITY_MATRIX);
            continue;
        }
        // The matrix is checked by where it takes points, so p0 is part of every expected value.
        // The unit steps along z and y must stay one unit long, which shows that the place itself
        // carries no scale.
        EXPECT_TRUE(Near(TransformCoord({0, 0, 0}, place), c.p0));
        DVector forward = Normalized(c.p2 - c.p0);
        EXPECT_TRUE(Near(TransformCoord({0, 0, 1}, place), c.p0 + forward));
        EXPECT_TRUE(Near(TransformCoord({0, 1, 0}, place), c.p0 + c.up));
    }
}

// The blank is added when there is a label. A label's own leading blank is kept, so " 3" shows
// two.
TEST(ValidateSetName, KindBlankLabel)
{
    struct Case {
        const char* kind;
        const char* label;
        const char* shown;
    } cases[] = {{"dock", "1", "#dock 1#"}, {"breach", "", "#breach#"}, {"slot", " 3", "#slot  3#"}};
    for (const Case& c : cases) {
        DMeshPoint p;
        // The set's fields point at string literals here and have to be cleared before p is
        // destroyed. The checks in between are EXPECTs, which do not leave the loop, so that step
        // is reached even after a failure.
        p.Kind = const_cast<char*>(c.kind);
        p.Label = const_cast<char*>(c.label);
        char out[64];
        ValidateSetName(out, sizeof out, p);
        EXPECT_STREQ(out, c.shown);
        // Five bytes hold four characters and the terminator, so "#dock 1#" must be cut to "#doc"
        // and still end properly.
        char small[5];
        ValidateSetName(small, sizeof small, p);
        EXPECT_EQ(std::string(small), std::string(c.shown).substr(0, 4));
        p.Kind = p.Label = nullptr;  // not ours to free
    }
}

// The inscription's texture must be in slot 0 of the mesh's table, and exactly one surface of the
// first group must use that slot. A count of 0 would mean that nothing shows it, a higher one that
// other surfaces had lost their own texture to it.
TEST_F(ValidateTest, InscriptionGoesIntoTextureSlotZero)
{
    MeshPtr m = Load(CleanShip());
    ASSERT_TRUE(m);
    RecordingSink sink;
    VValidateResult r = Run(m.get(), sink);
    EXPECT_TRUE(r.Inscribed);
    EXPECT_EQ(m->MeshTextures[0], (DTexture*)&host.store[1]);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    int bound = 0;
    for (; s; s = s->next)
        bound += s->TextureSlot == 0;
    EXPECT_EQ(bound, 1);
}

}  // namespace
