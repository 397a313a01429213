// hullscope9.exe driven step by step under Wine and Xvfb (see
// test_vprogram): the browser's commands on the demo ship, the validation
// lines of a faulty ship in the log window with their colours, and effects
// and particles named on the command line.
#include "mshbuilder.h"
#include "programfixture.h"
#include "validatefixtures.h"
#include "vdemo.h"

#include <algorithm>

namespace {
// ---- the browser's commands on a ship -----------------------------------------------------

struct DemoShip : ViewerProgramSession {
    std::string ship;

    void SetUp() override
    {
        ViewerProgramSession::SetUp();
        if (HasFatalFailure())
            return;
        std::string error;
        ASSERT_TRUE(MakeDemo(folder, "Z:\\usr\\share\\fonts\\truetype\\dejavu", &error)) << error;
        ship = folder + "art\\scenes\\demo_ship.lws";
        // The engine's own textures, which the demo does not make: white
        // flares, sprites, shield layers and damage decals, so that effects,
        // particles, the shield and the decals show.
        CreateDirectoryA((folder + "fx").c_str(), nullptr);
        std::string white = WriteTexFile(8, 8, {{TPF_A8R8G8B8, {{8, 32, 0xFF}}}});
        for (const char* name : {"flare_disca", "flare_disc", "flare_glow", "flare_star", "flare_gring", "flare_ring",
                                 "flare_streak", "flare_refl_ring", "flare_refl_even", "flare_refl_dim",
                                 "flare_refl_rainbow", "beam", "flame", "cloud_snake", "cloud_snake_circ",
                                 "explosion_A", "explosion_B", "explosion_C", "explosion_D", "ionize_A", "ebomb_A",
                                 "fireadd_08", "part_glow", "mecha", "shgrid_A", "expring", "damage"})
            ASSERT_TRUE(HsWriteFile(folder + "fx\\" + name + ".tex", white)) << name;
    }
    // A picture, also kept under what it shows.
    bool Keep(ViewerSession* s, DImage* picture, const std::string& what)
    {
        if (!Picture(s, picture))
            return false;
        CopyFileA(s->ShotPath.c_str(), (folder + what + ".png").c_str(), FALSE);
        return true;
    }
};

// Each option key rewrites its line of the panel; the ones that change
// what is drawn change the scene's pixels (right of the panel, whose text
// changes with every key) while the rest of the scene stands still: the
// flashing mesh-error markers and the blinking lamps are switched off
// first.
TEST_F(DemoShip, OptionKeysChangeThePanelAndTheWindow)
{
    ViewerSession s;
    if (!Start(&s, PilotQuote(ship)))
        return;
    ASSERT_TRUE(WaitInfo(&s, "Type", "Sereth Mesh", 60000));
    const int left = WIDTH * 3 / 8;  // the panel's text stays left of this
    DImage before;
    ASSERT_TRUE(Keep(&s, &before, "start"));
    struct Toggle {
        unsigned key;
        std::string label, before, after;
        bool drawn;  // the scene changes
    } toggles[] = {
        {'R', "Mesh Errors (R)", "ON", "OFF", true},
        {'A', "Lamps (A)", "ON", "OFF", true},
        {0, "", "", "", false},  // here the scene stands still
        {'L', "Lights (L)", "SINGLE", "DOUBLE", true},
        {'F', "Lens Flares (F)", "ON", "OFF", false},
        {'C', "Cannons (C)", "INACTIVE", "ACTIVE", false},
        {'C', "Cannons (C)", "ACTIVE", "INACTIVE", false},
        // Where the decals go is random, often where this view does not
        // reach: DecalShip looks at them.
        {'D', "Damage (D)", "0%", "25%", false},
        {'D', "Damage (D)", "25%", "50%", false},
        {'D', "Damage (D)", "50%", "75%", false},
        {'D', "Damage (D)", "75%", "100%", false},
        {'D', "Damage (D)", "100%", "0%", false},
        // The engine flames are not looked for in the picture: neither from
        // its end nor from its side does the demo ship show them.
        {'E', "Engines (E)", "OFF", "MAIN", false},
        {'E', "Engines (E)", "MAIN", "AUX", false},
        {'E', "Engines (E)", "AUX", "OFF", false},
        {'A', "Lamps (A)", "OFF", "ON", true},
        // Last: the raised shield shimmers.
        {'S', "Shield (S)", "OFF", "ON", true},
    };
    int noise = -1;
    for (const Toggle& t : toggles) {
        if (!t.key) {
            // Lamps fade over two seconds; then two pictures show what
            // changes by itself.
            s.Pause(2500);
            DImage still;
            ASSERT_TRUE(Keep(&s, &still, "still"));
            s.Pause(500);
            ASSERT_TRUE(Keep(&s, &before, "still_again"));
            noise = Differing(still, before, 8, left, 0);
            EXPECT_LT(noise, 20) << "the scene moves by itself";
            continue;
        }
        EXPECT_EQ(s.InfoValue(t.label), t.before) << t.label;
        // Once the scene stands still, each change is measured against a
        // picture taken just before its key.
        if (t.drawn && noise >= 0 && !Keep(&s, &before, t.label.substr(0, t.label.find(' ')) + "_before"))
            continue;
        s.Key(t.key);
        if (!WaitInfo(&s, t.label, t.after) || !t.drawn)
            continue;
        s.Pause(1500);
        DImage after;
        if (!Keep(&s, &after, t.label.substr(0, t.label.find(' ')) + "_" + t.after))
            continue;
        EXPECT_GT(Differing(before, after, 8, left, 0), noise < 0 ? 100 : 5 * noise + 100) << t.label << " " << t.after;
        if (noise < 0)
            before.Swap(after);
    }
    ExpectQuitWithZero(&s);
}

// ---- validation in the log window ---------------------------------------------------------

// A ship that breaks three rules: an angle number out of range, an unknown
// marker kind, and no breaching points.
msh::File FaultyShip()
{
    msh::File f = validatefix::CleanShip();
    std::vector<msh::Point>& sets = f.parts[0].points;
    for (size_t i = 0; i < sets.size(); ++i)
        if (sets[i].name == "breach")
            sets.erase(sets.begin() + (long)i--);
    sets.push_back(validatefix::Set("angle19"));
    sets.push_back(validatefix::Set("bogus"));
    return f;
}

// Each finding is its own line in dark red (128), not bold; the opened
// file's line above them is teal (0x808000) and bold.  The clean ship next
// to it in the folder gives no finding.
TEST_F(ViewerProgramSession, ValidationLinesOfAFaultyShipInTheirColours)
{
    std::string faulty = folder + "art\\faulty.msh", clean = folder + "art\\clean.msh";
    ASSERT_TRUE(HsWriteFile(faulty, FaultyShip().Build()));
    ASSERT_TRUE(HsWriteFile(clean, validatefix::CleanShip().Build()));
    ASSERT_TRUE(HsWriteFile(folder + "textures\\hull.tex", SmallTex()));
    // The plate's stand-in, so that no surface is untextured.
    ASSERT_TRUE(HsWriteFile(folder + "textures\\__inscription__.tex", SmallTex()));
    ViewerSession s;
    if (!Start(&s, PilotQuote(clean)))
        return;
    ASSERT_TRUE(WaitInfo(&s, "File (PgDn/PgUp)", "clean.msh (1 of 2)"));
    s.Key(VK_NEXT);
    ASSERT_TRUE(WaitInfo(&s, "File (PgDn/PgUp)", "faulty.msh (2 of 2)"));
    const std::vector<std::string> findings = {
        "***** #angle 19#: slot number must fall into 14 - 28 or 20 - 26",
        "***** #bogus#: invalid keyword",
        "***** no breaching points defined",
    };
    ASSERT_TRUE(WaitLog(&s, findings.back()));
    std::vector<PilotLogLine> lines = s.LogLines();
    const std::string cleanOpened = ">>>>> " + clean, faultyOpened = ">>>>> " + faulty;
    size_t at = 0, cleanAt = lines.size(), faultyAt = lines.size();
    for (const PilotLogLine& l : lines) {
        if (l.Text == cleanOpened)
            cleanAt = at;
        if (l.Text == faultyOpened)
            faultyAt = at;
        ++at;
    }
    ASSERT_LT(cleanAt, faultyAt) << s.LogText();
    ASSERT_LT(faultyAt, lines.size()) << s.LogText();
    EXPECT_EQ(lines[faultyAt].Colour, 0x808000u);
    EXPECT_TRUE(lines[faultyAt].Bold);
    for (size_t i = cleanAt; i < faultyAt; ++i)
        EXPECT_EQ(lines[i].Text.find("*****"), std::string::npos) << "clean ship: " << lines[i].Text;
    size_t next = faultyAt;
    for (const std::string& f : findings) {
        size_t i = faultyAt;
        while (i < lines.size() && lines[i].Text != f)
            ++i;
        if (i == lines.size()) {
            ADD_FAILURE() << "missing: " << f << "\n" << s.LogText();
            continue;
        }
        EXPECT_GT(i, next) << f << ": out of order";
        next = i;
        EXPECT_EQ(lines[i].Colour, 128u) << f;
        EXPECT_FALSE(lines[i].Bold) << f;
    }
    // Every finding line of the faulty ship is one of the three.
    for (size_t i = faultyAt + 1; i < lines.size(); ++i) {
        if (lines[i].Text.find("*****") == 0) {
            EXPECT_NE(std::find(findings.begin(), findings.end(), lines[i].Text), findings.end()) << lines[i].Text;
        }
    }
    ExpectQuitWithZero(&s);
}

// ---- effects and particles on the command line ----------------------------------------------

// "/efx:N" shows effect N and "/part:Name" the particle system Name at the
// scene's centre; a number or a name that does not exist shows nothing but
// is still named on the panel.
TEST_F(DemoShip, EffectAndParticleArgumentsShowThem)
{
    struct Case {
        std::string argument, label, value;
        bool shown;
    } cases[] = {
        {"/efx:399", "Effect", "399", false},
        {"/efx:7", "Effect", "7", true},
        {"/PART:probe_spray", "Particle", "probe_spray", true},
        {"/part:probe_glow", "Particle", "probe_glow", true},
        {"/part:no_such_system", "Particle", "no_such_system", false},
    };
    // A system that glows and keeps emitting (the demo's own sparks last
    // a second).
    ASSERT_TRUE(HsWriteFile(folder + "universe\\engine\\particles\\probe.prt",
                            Crlf({"PARTICLE \"probe_spark\" duration 2 velocity <0,1,0>",
                                  "  FLARE nocovertest size 20 color <1,0.5,0> END",
                                  "END",
                                  "PARTICLE \"probe_spray\"",
                                  "  FLARE nocovertest size 50 color <1,1,1> END",
                                  "  EMITTER period 0.05 EMIT \"probe_spark\" END",
                                  "END",
                                  "PARTICLE \"probe_glow\" FLARE nocovertest size 50 color <1,1,1> END END"})));
    // An effect of its own with a large flare (the demo's are a few pixels
    // from where the camera starts).
    std::string efx = HsReadFile(folder + "universe\\engine\\efx.ini");
    ASSERT_FALSE(efx.empty());
    ASSERT_TRUE(HsWriteFile(folder + "universe\\engine\\efx.ini",
                            efx + Crlf({"EFX 7", "  FLARE Type 2 Size 40 Color 1 1 1 FLARE", "EFX"})));
    const int x0 = WIDTH / 2 - 120, y0 = HEIGHT / 2 - 120, x1 = WIDTH / 2 + 120, y1 = HEIGHT / 2 + 120;
    for (const Case& c : cases) {
        ViewerSession s;
        if (!Start(&s, c.argument))
            return;
        if (!WaitInfo(&s, c.label, c.value))
            continue;
        s.Pause(1000);
        // Shown: in one of a few pictures (a periodic activation makes it
        // again, and a new one draws nothing in its first frame); not shown:
        // in none of them.
        int lit = 0;
        for (int i = 0; i < (c.shown ? 5 : 2) && (lit == 0 || !c.shown); ++i) {
            DImage picture;
            if (!Keep(&s, &picture, c.argument.substr(1, c.argument.find(':') - 1) + "_" + c.value))
                break;
            int n = Lit(picture, 40, x0, y0, x1, y1);
            lit = n > lit ? n : lit;
            s.Pause(200);
        }
        if (c.shown)
            EXPECT_GT(lit, 30) << c.argument;
        else
            EXPECT_EQ(lit, 0) << c.argument;
        // PgDn has nothing to step through: nothing opened, the panel the same.
        std::string info = s.Info();
        info = info.substr(info.find('\n'));
        s.Key(VK_NEXT);
        s.Pause(500);
        std::string now = s.Info();
        EXPECT_EQ(now.substr(now.find('\n')), info) << c.argument;
        EXPECT_EQ(s.LogText().find(">>>>>"), std::string::npos) << c.argument;
        EXPECT_EQ(Faults(s.LogText()), "") << c.argument << "\n" << s.LogText();
        ExpectQuitWithZero(&s);
    }
}


// ---- the mesh's own lines of the panel --------------------------------------------------------

// The top block describes the mesh: its box, parts, the ship's items and
// the counts of its statistics.
TEST_F(ViewerProgramSession, MeshPanelDescribesTheMesh)
{
    std::string mesh = WriteQuadMesh("art\\quad.msh");
    ViewerSession s;
    if (!Start(&s, PilotQuote(mesh)))
        return;
    ASSERT_TRUE(WaitInfo(&s, "Type", "Sereth Mesh"));
    EXPECT_NE(s.Info().find("\nBounding Box\t(-1.00, -1.00, 0.00)\n\t(1.00, 1.00, 0.00)\n"), std::string::npos)
        << s.Info();
    struct Line {
        const char* label;
        const char* value;
    } lines[] = {{"Layers", "1"}, {"Items", "1"}, {"Surfaces", "1"}, {"Polygons", "2"},
                 {"Lines", "0"}, {"Points", "0"}, {"Bump (F9-F11)", "FULL"}};
    for (const Line& l : lines)
        EXPECT_EQ(s.InfoValue(l.label), l.value) << l.label;
    ExpectQuitWithZero(&s);
}

// Damage decals at random points of a ship whose one face is all the
// camera sees: every damage level shows them (the decals are large: the
// first quarter may already cover the face), and they are gone again after
// the fifth press.
TEST_F(ViewerProgramSession, DamageKeyShowsDecals)
{
    std::string ship = folder + "art\\plate.msh";
    ASSERT_TRUE(HsWriteFile(ship, FlapShip(true)));
    ASSERT_TRUE(HsWriteFile(folder + "textures\\hull.tex", WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0x80}}}})));
    CreateDirectoryA((folder + "fx").c_str(), nullptr);
    // Opaque red decals on the grey body.
    std::string decal = WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0}}}});
    for (size_t i = decal.size() - 64; i < decal.size(); i += 4)
        decal[i + 2] = (char)0xFF, decal[i + 3] = (char)0xFF;
    ASSERT_TRUE(HsWriteFile(folder + "fx\\damage.tex", decal));
    ViewerSession s;
    if (!Start(&s, PilotQuote(ship)))
        return;
    ASSERT_TRUE(WaitInfo(&s, "Type", "Sereth Mesh"));
    const int left = WIDTH * 3 / 8;
    DImage clean;
    ASSERT_TRUE(SettledPicture(&s, &clean));
    for (const char* level : {"25%", "50%", "75%", "100%"}) {
        s.Key('D');
        if (!WaitInfo(&s, "Damage (D)", level))
            continue;
        DImage damaged;
        if (!SettledPicture(&s, &damaged))
            continue;
        EXPECT_GT(Differing(clean, damaged, 8, left, 0), 1000) << level;
    }
    s.Key('D');
    WaitInfo(&s, "Damage (D)", "0%");
    DImage again;
    ASSERT_TRUE(SettledPicture(&s, &again));
    EXPECT_LT(Differing(clean, again, 8, left, 0), 20);
    ExpectQuitWithZero(&s);
}

} // namespace
