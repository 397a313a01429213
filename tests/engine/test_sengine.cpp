// The engine's configuration: the section dispatcher and its errors, the
// RENDERING and SOUNDSYSTEM blocks, effect ids and links, the file order of
// Init over a folder of loose files (later files overriding earlier ones,
// mod files adding ids, no mod files, no files at all), the hooks, the
// re-reading of the effects, and the real input-error report in a child.
#include "dos.h"
#include "hsfiles.h"
#include "hstest.h"
#include "dflares.h"
#include "sengine.h"
#include "sparticles.h"
#include "test_sengine_fixtures.h"

#include <cmath>
#include <memory>

#ifdef _WIN32
#include "pilot.h"
#endif

using namespace efxtest;

namespace {

// The effect defaults are set here because Init and ParseSections rely on the caller having done
// so. The caller owns the engine.
SEngine* NewEngine()
{
    SEngine* e = new SEngine;
    e->SetEfxDefaults();
    return e;
}

// An engine that reads sections from scripts, without Init's files.
struct Sections : ConfigTest {
    std::unique_ptr<SEngine> E;
    void SetUp() override
    {
        ConfigTest::SetUp();
        E.reset(NewEngine());
        // Init would normally provide these two. The SOUNDS, SOUNDGROUPS and MUSIC sections write
        // into their tables, so they must exist before any such section is read.
        E->Sound = new SSoundSystem;
        E->Music = new SMusic;
    }
    // The engine is not renewed between calls, so ids and settings from one Read are still there
    // in the next. The name is what an input error reports as its file.
    Reported Read(const std::vector<std::string>& lines, const char* name = "universe\\engine\\efx.ini")
    {
        return RunScript(Crlf(lines), [&](DFile* f) { E->ParseSections(f); }, name);
    }
};

// A program folder with loose files under universe\engine\.
struct Files : ConfigTest {
    // Runs the real Init and ReloadEffects against files on disk. It swaps the global FileSystem
    // for one rooted in a scratch folder, and TearDown puts back the globals the engine has
    // changed.
    std::string Folder;
    DFileSystem* Saved = nullptr;
    std::unique_ptr<SEngine> E;
    void SetUp() override
    {
        ConfigTest::SetUp();
        Folder = HsScratchFolder("engineini");
        Saved = FileSystem;
        FileSystem = HsLooseFileSystem(Folder + HsSep());
        // A failure here skips the test body, but TearDown still runs and restores the saved file
        // system.
        ASSERT_TRUE(FileSystem);
        Mkdir("universe");
        // The separator is made a string first, since adding a char to a literal would move the
        // pointer instead of joining text.
        Mkdir("universe" + std::string(1, HsSep()) + "engine");
    }
    void TearDown() override
    {
        // The engine goes first, while the particles its effects point to and the file system
        // still exist. The base class is torn down last, the reverse of SetUp.
        E.reset();
        SEngine::DeleteParticles();
        ResetAniTables();
        // Clears the hooks so that SeeShot, set by one test, is not called by an engine in a later
        // one.
        EngineHooks = SEngineHooks();
        delete FileSystem;
        FileSystem = Saved;
        ConfigTest::TearDown();
    }
    void Mkdir(const std::string& sub) { OsCreateFolder((Folder + HsSep() + sub).c_str()); }
    // Writes universe\engine\<name> (a sub folder may be part of the name).
    void Write(const std::string& name, const std::vector<std::string>& lines)
    {
        // Names may use either slash; the loop below turns both into the platform's separator.
        // Writing a name again replaces the earlier file, which is how tests change the content
        // between two runs.
        std::string path = Folder + HsSep() + "universe" + HsSep() + "engine" + HsSep() + name;
        for (char& c : path)
            if (c == '\\' || c == '/')
                c = HsSep();
        ASSERT_TRUE(HsWriteFile(path, Crlf(lines)));
    }
    // Writes one particle file with a minimal entry per name. Files from earlier calls stay in the
    // folder, so a second call with another file name adds particles and does not replace them.
    void Particles(const std::string& file, const std::vector<std::string>& names)
    {
        Mkdir("universe" + std::string(1, HsSep()) + "engine" + HsSep() + "particles");
        std::vector<std::string> lines;
        for (const std::string& n : names)
            lines.push_back("PARTICLE \"" + n + "\" duration 1 END");
        Write("particles\\" + file, lines);
    }
    // Init's result as an input error, if any.
    Reported Init()
    {
        // Each call starts with a new engine but the same folder, so a test can change files and
        // run Init again. The new engine is built before the old one is deleted, because the
        // argument is evaluated first.
        E.reset(NewEngine());
        // Emptied so that text left by an earlier error cannot be taken for a report from this
        // run.
        LastBoxText().clear();
        try {
            // In these tests the error box throws BoxThrown instead of ending the program, so Init
            // stops at the first input error and leaves the engine partly filled.
            E->Init(nullptr, nullptr, nullptr);
        } catch (BoxThrown&) {
            return LastReport();
        }
        return Reported();
    }
    // Works on the engine that Init left behind, so Init must have been called before. Keeping
    // that engine is the point: the tests look at which of its tables survive a reload.
    Reported Reload()
    {
        LastBoxText().clear();
        try {
            E->ReloadEffects();
        } catch (BoxThrown&) {
            return LastReport();
        }
        return Reported();
    }
};

std::string ShotFormatSeen;
int ShotQualitySeen;
// Installed as the ShotSettings hook. It keeps its arguments in the two variables above, so a test
// can see the values as they were at the moment of the call.
void SeeShot(const char* format, int quality)
{
    ShotFormatSeen = format;
    ShotQualitySeen = quality;
}

} // namespace

TEST_F(Sections, RenderingValues)
{
    // FOV is written in degrees and stored in radians: 90 becomes 1.5708 and 60 becomes 1.0472.
    // The backslash before the closing quote of EmvPath is an ordinary character and does not
    // escape the quote.
    Reported r = Read({"RENDERING", "  FOV 90 60 45", "  ShotFormat JPG 85", "  Inscriptions",
                       "  EmvPath \"textures\\env\\\"", "  fakelods", "RENDERING"});
    ASSERT_FALSE(r.Any) << r.Description;
    const SRenderingSettings& s = E->Rendering;
    EXPECT_NEAR(s.FOV[0], 1.5708f, 1e-4);
    EXPECT_NEAR(s.FOV[1], 1.0472f, 1e-4);
    EXPECT_NEAR(s.FOV[2], 0.7854f, 1e-4);
    // The format is stored in lower case, whatever the case in the file.
    EXPECT_STREQ(s.ShotFormat, "jpg");
    EXPECT_EQ(s.JpegQuality, 85);
    EXPECT_EQ(s.Inscriptions, 1);
    EXPECT_EQ(s.FakeLods, 1);
    EXPECT_STREQ(s.EmvPath, "textures\\env\\");
    // bmp reads no quality: the next word is a keyword again.
    ASSERT_FALSE(Read({"RENDERING ShotFormat bmp FOV 10 20 30 RENDERING"}).Any);
    EXPECT_STREQ(s.ShotFormat, "bmp");
    // Still the 85 from the script before: bmp leaves the quality alone, and the second Read goes
    // to the same engine.
    EXPECT_EQ(s.JpegQuality, 85);
    EXPECT_NEAR(s.FOV[0], 0.17453f, 1e-4);
    // Six characters fit.
    ASSERT_FALSE(Read({"RENDERING ShotFormat TIFFXX RENDERING"}).Any);
    EXPECT_STREQ(s.ShotFormat, "tiffxx");
}

TEST_F(Sections, KeywordAtTheLastByteIsNotActedOn)
{
    // Uses RunScript directly, because Read would add a line end after the last word and hide the
    // case.
    ASSERT_FALSE(RunScript("RENDERING\r\nInscriptions", [&](DFile* f) { E->ParseSections(f); }).Any);
    EXPECT_EQ(E->Rendering.Inscriptions, 0);
    ASSERT_FALSE(RunScript("RENDERING\r\nInscriptions\r\n", [&](DFile* f) { E->ParseSections(f); }).Any);
    EXPECT_EQ(E->Rendering.Inscriptions, 1);
    // The same for a section keyword.
    ASSERT_FALSE(RunScript("EFX", [&](DFile* f) { E->ParseSections(f); }).Any);
}

TEST_F(Sections, ErrorTable)
{
    // EMV_PATH counts the terminating zero, so a path of that many characters is one too long.
    std::string longPath(EMV_PATH, 'p');
    struct Case {
        const char* What;
        std::vector<std::string> Lines;
        unsigned Line;
        const char* Description;
    } cases[] = {
        {"duplicate effect", {"EFX 5 EFX", "", "EFX 5", "EFX"}, 3, "Effect ID already defined"},
        {"effect id 0", {"EFX 0", "EFX"}, 1, "Invalid effect ID"},
        {"effect id 400", {"EFX 1 EFX", "EFX 400", "EFX"}, 2, "Invalid effect ID"},
        {"unknown section", {"RENDERING RENDERING", "Flares", ""}, 2, "Invalid keyword"},
        {"number at the top", {"12"}, 1, "Not an identifier"},
        {"unknown rendering word", {"RENDERING", "  Fov2 1", "RENDERING"}, 2, "Invalid keyword"},
        {"unknown sound-system word", {"SOUNDSYSTEM", "MusicFade 2", "Volume 1"}, 3, "Invalid keyword"},
        {"shot format too long", {"RENDERING ShotFormat jpeg2000 RENDERING"}, 1,
         "Shot format longer than 6 characters"},
        {"path too long", {"RENDERING EmvPath \"" + longPath + "\""}, 1, "Path longer than 259 characters"},
        {"self link", {"EFX 7", "  Link 7", "EFX"}, 3, "Effect links form a cycle"},
        {"two-step cycle", {"EFX 8 Link 9 EFX", "EFX 10 Link 8 EFX", "EFX 9", "Link 8", "EFX"}, 5,
         "Effect links form a cycle"},
        {"three-step cycle", {"EFX 1 Link 2 EFX", "EFX 2 Link 3 EFX", "EFX 3 Link 1 EFX"}, 3,
         "Effect links form a cycle"},
        {"link 400", {"EFX 3 Link 400 EFX"}, 1, "Invalid effect link"},
        {"group out of range", {"SOUNDGROUPS", "1 4", "11 2", "SOUNDGROUPS"}, 3, "Invalid sound group"},
        {"sound name too long", {"SOUNDS", "4 1 n \"" + std::string(60, 's') + "\"", "END"}, 2,
         "File name longer than 51 characters"},
        {"particle not defined", {"EFX 3", "  Particle \"nope\" 1", "EFX"}, 2, "Particle not defined"},
        {"word in an EFX body", {"EFX 3", "  Flare Type 1 Flare", "  Sprite", "EFX"}, 3, "Invalid keyword"},
    };
    for (const Case& c : cases) {
        // A new engine for each row, since several rows use the same effect id and a definition
        // left from one row would turn the next into a duplicate.
        E.reset(NewEngine());
        E->Sound = new SSoundSystem;
        E->Music = new SMusic;
        Reported r = Read(c.Lines);
        EXPECT_TRUE(r.Any) << c.What;
        EXPECT_EQ(r.Description, c.Description) << c.What;
        EXPECT_EQ(r.Line, c.Line) << c.What;
        EXPECT_EQ(r.File, "universe\\engine\\efx.ini") << c.What;
    }
}

TEST_F(Sections, EffectsAndLinks)
{
    // The chain runs 1 to 3 to 2, so effect 1 links to an entry that has not been read yet. The
    // last section is written in lower case to show that section keywords are caseless too.
    Reported r = Read({"EFX 1", "  Link 3", "  FLARE Type 2 FLARE", "EFX", "EFX 3", "  Link 2", "EFX", "efx 2",
                       "EFX"});
    ASSERT_FALSE(r.Any) << r.Description;
    EXPECT_EQ(E->Efx[1].Id, 1);
    EXPECT_EQ(E->Efx[1].Flare.Type, 2);
    // A link may point forwards, to an entry defined later or never.
    EXPECT_EQ(E->Efx[1].LinkDef, &E->Efx[3]);
    EXPECT_EQ(E->Efx[3].LinkDef, &E->Efx[2]);
    EXPECT_EQ(E->Efx[2].Link, 0);
    // Link 0 means no link, so LinkDef stays null and does not point at entry 0.
    EXPECT_EQ(E->Efx[2].LinkDef, nullptr);
    ASSERT_FALSE(Read({"EFX 20 Link 21 EFX"}).Any);
    // LinkDef is the address of a slot in the engine's own table, so it can be set even though
    // effect 21 is never defined; that slot keeps Id 0.
    EXPECT_EQ(E->Efx[20].LinkDef, &E->Efx[21]);
    EXPECT_EQ(E->Efx[21].Id, 0);
    EXPECT_EQ(E->Efx[0].Id, 0);
}

TEST_F(Sections, SoundSectionsGoToTheTables)
{
    // SOUNDGROUPS takes pairs of group and voice count, so 1 8 3 4 gives group 1 eight voices and
    // group 3 four. SOUNDS and MUSIC are closed by END, the other sections by repeating their
    // keyword.
    Reported r = Read({"SOUNDSYSTEM", "  MusicFade 3.5", "SOUNDSYSTEM", "SOUNDGROUPS 1 8 3 4 SOUNDGROUPS",
                       "SOUNDS", "  12 3 nl \"a.wav\"", "END", "MUSIC", "  2 0.5 \"m.wav\"", "END"},
                      "universe\\engine\\sound.ini");
    ASSERT_FALSE(r.Any) << r.Description;
    EXPECT_FLOAT_EQ(E->MusicFade, 3.5f);
    EXPECT_EQ(E->Sound->Groups[1].VoiceCount, 8);
    EXPECT_EQ(E->Sound->Groups[3].VoiceCount, 4);
    EXPECT_EQ(E->Sound->Defs[12].N, 1);
    EXPECT_EQ(E->Sound->Defs[12].L, 1);
    EXPECT_FLOAT_EQ(E->Music->Table[2].Level, 0.5f);
}

TEST_F(Sections, AniLines)
{
    // The Ani tables are global and outlive the engine, so this test clears them before and after
    // itself.
    ResetAniTables();
    // Taken before reading because the count need not start at 0. The new texture gets the old
    // count as its index and the count rises by one.
    int textures = AniTextureCount;
    Reported r = Read({"Ani 40 \"fx\\boom\" 3 0 16 4 4", "EFX 1 EFX"});
    ASSERT_FALSE(r.Any) << r.Description;
    EXPECT_EQ(AniTextureCount, textures + 1);
    EXPECT_EQ(AniIds[40].Frames, 16);
    EXPECT_EQ(AniIds[40].Texture, textures);
    EXPECT_EQ(E->Efx[1].Id, 1);
    r = Read({"", "ani 40 \"fx\\other\" 3 0 8 2 4"});
    EXPECT_EQ(r.Description, "Ani ID already defined");
    EXPECT_EQ(r.Line, 2u);
    EXPECT_EQ(Read({"Ani 41 boom 3 0 16 4 4"}).Description, "Not a string");
    ResetAniTables();
}

TEST_F(Files, FileOrderAndOverrides)
{
    // The same settings are given different values in several files, so the final value shows
    // which file was read last. sound.ini also holds a RENDERING section, since a section is not
    // tied to a particular file.
    Write("rendering.ini", {"RENDERING", "FOV 90 90 90", "ShotFormat jpg 70", "RENDERING"});
    Write("sound.ini", {"RENDERING FOV 30 30 30 RENDERING", "SOUNDSYSTEM MusicFade 1 SOUNDSYSTEM",
                        "SOUNDGROUPS 1 8 SOUNDGROUPS", "SOUNDS 5 1 l \"a.wav\" END"});
    Write("mod_sound.ini", {"SOUNDSYSTEM MusicFade 4 SOUNDSYSTEM", "SOUNDGROUPS 1 2 SOUNDGROUPS",
                            "SOUNDS 6 1 - \"b.wav\" END"});
    Write("efx.ini", {"EFX 1", "  Particle \"Smoke\" 2", "EFX"});
    Write("mod_efx.ini", {"EFX 2 Link 1 EFX"});
    Particles("a.prt", {"smoke"});
    EngineHooks.ShotSettings = SeeShot;
    ShotFormatSeen.clear();
    Reported r = Init();
    ASSERT_FALSE(r.Any) << r.File << ":" << r.Line << " " << r.Description;
    // The frame gets rendering.ini's values, before later files change them.
    EXPECT_EQ(ShotFormatSeen, "jpg");
    EXPECT_EQ(ShotQualitySeen, 70);
    // 30 degrees from sound.ini, not the 90 of rendering.ini.
    EXPECT_NEAR(E->Rendering.FOV[0], 0.5236f, 1e-4);
    EXPECT_FLOAT_EQ(E->MusicFade, 4.0f);
    EXPECT_FLOAT_EQ(E->Music->FadeTime, 4.0f);
    // A group may be set again, so the 2 from mod_sound.ini replaces the 8. Sound ids work
    // differently: 5 and 6 from the two files stand side by side.
    EXPECT_EQ(E->Sound->Groups[1].VoiceCount, 2);
    EXPECT_EQ(E->Sound->Defs[5].Id, 5);
    EXPECT_EQ(E->Sound->Defs[6].Id, 6);
    // The second number of a SOUNDS line names the group, and after Init the definition points
    // directly at that group's entry.
    EXPECT_EQ(E->Sound->Defs[5].Group, &E->Sound->Groups[1]);
    ASSERT_NE(E->Efx[1].Particle, nullptr);
    // The particle files must be read before efx.ini, because Particle is looked up while the
    // effect is being parsed. The names "Smoke", "smoke" and "SMOKE" all lead to the same
    // definition.
    EXPECT_EQ(E->Efx[1].Particle, SEngine::FindParticle("SMOKE"));
    EXPECT_EQ(E->Efx[2].LinkDef, &E->Efx[1]);
    EXPECT_EQ(E->Sound->Output, nullptr);
}

TEST_F(Files, NoModFilesAndNoFiles)
{
    // The folder is still empty at this point. Missing files are no error; Init simply leaves the
    // values that were set before.
    Reported r = Init();
    ASSERT_FALSE(r.Any) << r.Description;
    EXPECT_EQ(E->Efx[1].Id, 0);
    EXPECT_EQ(E->Efx[1].Flare.Color.r, 1.0f);  // defaults were set before
    EXPECT_EQ(E->Music->FadeTime, 0.0f);       // MusicFade 0 replaces Init's 2.0
    EXPECT_EQ(E->Rendering.ShotFormat[0], 0);

    Write("rendering.ini", {"RENDERING FOV 60 60 60 RENDERING"});
    Write("sound.ini", {"SOUNDS 1 1 - \"a.wav\" END"});
    Write("efx.ini", {"EFX 9 FLASH Type 1 FLASH EFX"});
    r = Init();
    ASSERT_FALSE(r.Any) << r.Description;
    EXPECT_EQ(E->Efx[9].Flash.Type, 1);
    EXPECT_EQ(E->Sound->Defs[1].Id, 1);
    EXPECT_NEAR(E->Rendering.FOV[1], 1.0472f, 1e-4);
}

TEST_F(Files, ModFilesOnlyAdd)
{
    Write("efx.ini", {"EFX 5 EFX", "EFX 6 EFX"});
    // Id 7 is new and accepted, but 5 exists from efx.ini and is refused. A mod file can add
    // effects but not replace one, and the error names the mod file, where the second definition
    // stands.
    Write("mod_efx.ini", {"", "EFX 7 EFX", "EFX 5", "EFX"});
    Reported r = Init();
    EXPECT_EQ(r.Description, "Effect ID already defined");
    EXPECT_EQ(r.File, "universe\\engine\\mod_efx.ini");
    EXPECT_EQ(r.Line, 3u);

    // Removes the duplicate from the first half. Otherwise this run would have two errors to meet,
    // and the test could not be sure of seeing the music one.
    Write("mod_efx.ini", {"EFX 7 EFX"});
    // Written to disk first but read second: the error must name mod_sound.ini, which shows that
    // Init's order decides and not the order in which the files were made.
    Write("mod_sound.ini", {"MUSIC 2 1 \"x.wav\" END"});
    Write("sound.ini", {"MUSIC", "2 1 \"y.wav\"", "END"});
    r = Init();
    EXPECT_EQ(r.Description, "Music ID already defined");
    EXPECT_EQ(r.File, "universe\\engine\\mod_sound.ini");
}

TEST_F(Files, ParticleErrorNamesTheFile)
{
    Particles("a.prt", {"smoke"});
    // The first effect uses a particle that exists, so the error can only come from the second. It
    // must name efx.ini, not the particle file that was read before it.
    Write("efx.ini", {"EFX 1 Particle \"smoke\" 1 EFX", "EFX 2", "Particle \"nope\" 1", "EFX"});
    Reported r = Init();
    EXPECT_EQ(r.Description, "Particle not defined");
    EXPECT_EQ(r.File, "universe\\engine\\efx.ini");
    EXPECT_EQ(r.Line, 3u);
}

TEST_F(Files, ReloadKeepsTablesAndRebuildsParticlesFirst)
{
    Write("rendering.ini", {"RENDERING FOV 90 90 90 RENDERING"});
    Write("sound.ini", {"SOUNDGROUPS 1 4 SOUNDGROUPS", "SOUNDS 3 1 - \"a.wav\" END"});
    Write("efx.ini", {"EFX 1 FLARE Type 4 FLARE EFX", "EFX 2 Link 1 EFX"});
    Particles("a.prt", {"smoke"});
    ASSERT_FALSE(Init().Any);
    E->Efx[0].Id = 0;

    // New content: a changed effect, one gone, and a particle that exists
    // only once the particle files are read again.
    Write("efx.ini", {"EFX 1 FLARE Size 2 FLARE Particle \"fresh\" 0.5 EFX"});
    // Adds a second particle file beside a.prt. Effect 1 now refers to "fresh", so the reload
    // fails unless it reads the particles before the effects.
    Particles("b.prt", {"fresh"});
    Reported r = Reload();
    ASSERT_FALSE(r.Any) << r.Description;
    // Type 4 from the first efx.ini is gone, as effects return to their defaults before the file
    // is read again. The Decay of -1 below shows that the defaults were really set and the entry
    // not merely zeroed.
    EXPECT_EQ(E->Efx[1].Flare.Type, 0);
    EXPECT_FLOAT_EQ(E->Efx[1].Flare.Size, 2.0f);
    EXPECT_EQ(E->Efx[1].Flare.Decay, -1.0f);
    ASSERT_NE(E->Efx[1].Particle, nullptr);
    EXPECT_EQ(E->Efx[1].Particle, SEngine::FindParticle("fresh"));
    // Effect 2 is no longer in the file, so its id and its link must both be cleared.
    EXPECT_EQ(E->Efx[2].Id, 0);
    EXPECT_EQ(E->Efx[2].LinkDef, nullptr);
    // Entry 0 stays all zero, without even the defaults.
    std::unique_ptr<SEfxDef> zero(new SEfxDef);
    EXPECT_EQ(std::memcmp(&E->Efx[0], zero.get(), sizeof *zero), 0);
    // Sound tables and rendering stay.
    EXPECT_EQ(E->Sound->Groups[1].VoiceCount, 4);
    EXPECT_EQ(E->Sound->Defs[3].Id, 3);
    EXPECT_NEAR(E->Rendering.FOV[0], 1.5708f, 1e-4);

    // A table id in efx.ini is read a second time on reload.
    Write("efx.ini", {"SOUNDS 4 1 - \"b.wav\" END", "EFX 1 EFX"});
    // The first reload passes because sound id 4 is new to the table. Sound tables are not cleared
    // on reload, so the second one meets its own entry and is refused.
    ASSERT_FALSE(Reload().Any);
    r = Reload();
    EXPECT_EQ(r.Description, "Sound ID already defined");
}

TEST_F(Files, UpdateStepsTheParticlesAndTheMusic)
{
    Particles("a.prt", {"smoke"});
    ASSERT_FALSE(Init().Any);
    ASSERT_NE(ParticleSystem, nullptr);
    // Update flips this value when it steps the particle system, so a change is enough to prove
    // that the step took place.
    uint8_t frame = ParticleSystem->AlternateFrame;
    E->Update(0.25f);
    EXPECT_NE(ParticleSystem->AlternateFrame, frame);
    EXPECT_TRUE(E->Music->UpdateSeen);
}

TEST_F(Files, ReloadKeepsAniIdsAndRefusesThemTwice)
{
    ResetAniTables();
    // Init reads this file but a reload does not; if it did, id 45 would be refused as already
    // defined in the reload below.
    Write("mod_ani.ini", {"Ani 45 \"fx\\flash\" 3 0 4 2 2"});
    Write("efx.ini", {"EFX 1 EFX"});
    ASSERT_FALSE(Init().Any);
    EXPECT_EQ(AniIds[45].Frames, 4);
    ASSERT_FALSE(Reload().Any);
    EXPECT_EQ(AniIds[45].Frames, 4);
    Write("efx.ini", {"EFX 1 EFX", "Ani 46 \"fx\\x\" 3 0 4 2 2"});
    ASSERT_FALSE(Reload().Any);  // 46 is new the first time
    Reported r = Reload();
    EXPECT_EQ(r.Description, "Ani ID already defined");
    EXPECT_EQ(r.Line, 2u);
    ResetAniTables();
}

TEST_F(Sections, FlashAccumulators)
{
    E->ResetFlashes();
    // The arguments are panel, type and colour. Calls for the same panel and type add up: red goes
    // 0.25 + 0.25 = 0.5, while green and blue come from the first call alone.
    E->AddFlash(0, 1, DColor{0.25f, 0.5f, 1, 0});
    E->AddFlash(0, 1, DColor{0.25f, 0, 0, 0});
    E->AddFlash(2, 4, DColor{1, 1, 1, 1});
    // Outside the four panels and the four types: nothing changes.
    E->AddFlash(4, 1, DColor{1, 1, 1, 1});
    E->AddFlash(-1, 1, DColor{1, 1, 1, 1});
    E->AddFlash(0, 0, DColor{1, 1, 1, 1});
    E->AddFlash(0, 5, DColor{1, 1, 1, 1});
    const DColor& a = E->Flashes[0][1];
    EXPECT_FLOAT_EQ(a.r, 0.5f);
    EXPECT_FLOAT_EQ(a.g, 0.5f);
    EXPECT_FLOAT_EQ(a.b, 1.0f);
    // Alpha is 1 because ResetFlashes sets it so, and the two calls with alpha 0 leave it there.
    EXPECT_FLOAT_EQ(a.a, 1.0f);
    EXPECT_FLOAT_EQ(E->Flashes[2][4].r, 1.0f);
    // Slot 0 exists in the array but is not a valid type; the call above with type 0 must not have
    // written to it.
    EXPECT_EQ(E->Flashes[0][0].r, 0.0f);
    // Starts at type 2, since type 1 of panel 0 was filled on purpose. The other filled entry,
    // panel 2 type 4, is left out by the condition.
    for (int p = 0; p < FLASH_PANELS; ++p)
        for (int t = 2; t < FLASH_TYPES; ++t)
            if (!(p == 2 && t == 4))
                EXPECT_EQ(E->Flashes[p][t].r + E->Flashes[p][t].g + E->Flashes[p][t].b, 0.0f) << p << " " << t;
    E->ResetFlashes();
    for (int p = 0; p < FLASH_PANELS; ++p)
        for (int t = 1; t < FLASH_TYPES; ++t) {
            EXPECT_EQ(E->Flashes[p][t].r + E->Flashes[p][t].g + E->Flashes[p][t].b, 0.0f);
            EXPECT_EQ(E->Flashes[p][t].a, 1.0f);
        }
}

// ---- the real report in a child process -------------------------------------------

HS_CHILD(duplicateeffect)
{
    // argv[0]: the program folder, argv[1]: the log path.
    DStrCopy(LogFileName, sizeof LogFileName, argv[1]);
    LogEnabled = true;
    std::string folder = std::string(argv[0]) + HsSep();
    // The previous file system is not saved, as this code runs in a process of its own that ends
    // with the report.
    FileSystem = HsLooseFileSystem(folder);
    SEngine* engine = NewEngine();
    engine->Init(nullptr, nullptr, nullptr);
    return 0;  // not reached: the second EFX 5 ends the process
}

namespace {

// The arrows mark the word at which reading stopped, here the repeated id. Both versions of the
// child test compare the log with this text, wrapped in the log's own header and footer lines.
const std::string ChildReport = "File: universe\\engine\\efx.ini\nLine: 3\n\nEFX >>>5<<<"
                                "\n\nDescription: Effect ID already defined";

std::string ChildFolder()
{
    std::string folder = HsScratchFolder("enginechild");
    std::string sep(1, HsSep());
    OsCreateFolder((folder + sep + "universe").c_str());
    OsCreateFolder((folder + sep + "universe" + sep + "engine").c_str());
    HsWriteFile(folder + sep + "universe" + sep + "engine" + sep + "efx.ini",
                Crlf({"EFX 5", "EFX", "EFX 5", "EFX"}));
    return folder;
}

} // namespace

#ifdef _WIN32
// Starts this same test program again with --child, so the real error box and exit code can be
// observed from outside without ending the test run.
TEST(EngineChild, DuplicateEffectEndsTheProgram)
{
    std::string folder = ChildFolder();
    std::string log = folder + "\\child.log";
    PilotResult r = PilotRun(PilotQuote(HsSelfPath()) + " --child duplicateeffect " + PilotQuote(folder) + " " +
                             PilotQuote(log));
    ASSERT_TRUE(r.Started);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 3u);
    // An ASSERT, because the next line reads the first box and must not run when there is none.
    ASSERT_EQ(r.Boxes.size(), 1u);
    EXPECT_EQ(r.Boxes[0].Caption, "ERROR");
    EXPECT_EQ(HsReadFile(log), HsTextBytes("\n***** INPUT ERROR\n" + ChildReport + "\n*****\n\n"));
}
#else
TEST(EngineChild, DuplicateEffectEndsTheProgram)
{
    std::string folder = ChildFolder();
    std::string log = folder + "/child.log";
    // The child takes argv as writable char pointers, which c_str does not give, so both paths are
    // copied into local buffers.
    char a0[260], a1[260];
    DStrCopy(a0, sizeof a0, folder.c_str());
    DStrCopy(a1, sizeof a1, log.c_str());
    char* argv[] = {a0, a1, nullptr};
    // The statement runs in a separate process made by the death test, so the global changes in
    // the child do not reach this one. It must exit with code 3 and its error output must contain
    // the description.
    EXPECT_EXIT(HsChild_duplicateeffect(2, argv), ::testing::ExitedWithCode(3),
                "Description: Effect ID already defined");
    // The log is a file on disk, so what the child wrote can still be read here after it has
    // ended.
    EXPECT_EQ(HsReadFile(log), "\n***** INPUT ERROR\n" + ChildReport + "\n*****\n\n");
}
#endif
