// Sound tables, music table and the voice choice: the three sections with
// their errors, a later SOUNDGROUPS line replacing voices, the voice choice
// over variants and by audibility, channels, the idle paths without a sound
// output, and the clamped volume formulas.
#include "dmath.h"
#include "ssound.h"
#include "test_sengine_fixtures.h"

#include <cmath>
#include <memory>

using namespace efxtest;

namespace {

// Googletest builds a new fixture for each test, so a test starts with empty tables in S and M.
// The helpers come in two kinds: Groups, Sounds and Music push text through the real parsers,
// while Define writes a definition straight into the table so that the voice choice can be tested
// without sound files.
struct Sound : ConfigTest {
    std::unique_ptr<SSoundSystem> S{new SSoundSystem};
    std::unique_ptr<SMusic> M{new SMusic};
    // A stand-in for a loaded buffer: the voice choice only asks whether
    // there is one, and the native build frees none.
    DStaticSoundBuffer* Loaded = reinterpret_cast<DStaticSoundBuffer*>(&Loaded);

    // The stand-ins are no buffers to free.
    void TearDown() override
    {
        for (SSoundDef& d : S->Defs)
            if (d.Buffer == Loaded)
                d.Buffer = nullptr;
        ConfigTest::TearDown();
    }

    // Parses the lines as one script and returns what was reported; Any is false when nothing was.
    // S is kept between calls, so a second call in the same test works on top of the first one's
    // tables. The script name is what TableErrors expects back in File.
    Reported Groups(const std::vector<std::string>& lines)
    {
        return RunScript(Crlf(lines), [&](DFile* f) { S->ParseGroups(f); }, "universe\\engine\\sound.ini");
    }
    Reported Sounds(const std::vector<std::string>& lines)
    {
        return RunScript(Crlf(lines), [&](DFile* f) { S->ParseSounds(f); }, "universe\\engine\\sound.ini");
    }
    Reported Music(const std::vector<std::string>& lines)
    {
        return RunScript(Crlf(lines), [&](DFile* f) { M->ParseTable(f); }, "universe\\engine\\sound.ini");
    }
    // Defines ids with a group, flags and a buffer as if loaded.
    void Define(int id, int group, const char* flags = "-")
    {
        // GroupNumber and Group name the same group and must be set together. The group need not
        // have voices yet: DistanceAndMask defines a sound in group 4, which has none, to get a
        // refusal.
        SSoundDef& d = S->Defs[id];
        d.Id = id;
        d.GroupNumber = group;
        d.Group = &S->Groups[group];
        d.SetFlags(flags);
        d.Buffer = Loaded;
    }
    void GiveVoices(int group, int n)
    {
        // Going through the parser gives voices that already have their Owner and are idle, and it
        // replaces an earlier set for the same group. ASSERT in a helper leaves the helper alone,
        // so the calling test runs on after a failure.
        ASSERT_FALSE(Groups({std::to_string(group) + " " + std::to_string(n), "SOUNDGROUPS"}).Any);
    }
};

} // namespace

// Group 2 is not named between 1 and 3 and must stay without voices. In the one-line form, "5 2 6
// 0" reads as two pairs: group 5 with two voices and group 6 with none, where a count of zero
// leaves the Voices pointer null. The closing keyword is matched in lower case as well.
TEST_F(Sound, GroupsSection)
{
    Reported r = Groups({"1 8", "3 4", "SOUNDGROUPS"});
    ASSERT_FALSE(r.Any) << r.Description;
    EXPECT_EQ(S->Groups[1].Id, 1);
    EXPECT_EQ(S->Groups[1].VoiceCount, 8);
    EXPECT_EQ(S->Groups[3].VoiceCount, 4);
    EXPECT_EQ(S->Groups[2].VoiceCount, 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(S->Groups[1].Voices[i].Owner, S.get());
        EXPECT_TRUE(S->Groups[1].Voices[i].Idle);
    }
    // The numbers may share one line: only the tokens count.
    ASSERT_FALSE(Groups({"5 2 6 0 soundgroups"}).Any);
    EXPECT_EQ(S->Groups[5].VoiceCount, 2);
    EXPECT_EQ(S->Groups[6].VoiceCount, 0);
    EXPECT_EQ(S->Groups[6].Voices, nullptr);
}

// Two billion still fits an int, so the number passes as an integer and it is the cap that must
// stop the allocation. The second line shows that a negative count ends as zero and replaces the
// voices given before.
TEST_F(Sound, HugeVoiceCountIsCapped)
{
    ASSERT_FALSE(Groups({"2 2000000000", "SOUNDGROUPS"}).Any);
    EXPECT_EQ(S->Groups[2].VoiceCount, (int)MAX_GROUP_VOICES);
    ASSERT_FALSE(Groups({"2 -5", "SOUNDGROUPS"}).Any);
    EXPECT_EQ(S->Groups[2].VoiceCount, 0);
}

TEST_F(Sound, LaterGroupLineDetachesOldVoices)
{
    GiveVoices(1, 2);
    Define(7, 1);
    SSoundVoice* v = S->PickVoice(DVector{1, 0, 0}, 7, 7, 1.0f);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(S->Defs[7].Voice, v);
    // Replacing the group's voices would leave Defs[7].Voice pointing into the old array. The
    // parser therefore has to clear that pointer and leave a pending stop, so that a sound started
    // on the old voice is ended.
    GiveVoices(1, 3);
    EXPECT_EQ(S->Defs[7].Voice, nullptr);
    EXPECT_EQ(S->Defs[7].Pending, SOUND_PENDING_STOP);
    EXPECT_EQ(S->Groups[1].VoiceCount, 3);
    // The new voices serve the definition again.
    v = S->PickVoice(DVector{1, 0, 0}, 7, 7, 1.0f);
    ASSERT_NE(v, nullptr);
    // The range check proves that the voice comes from the new array of three and is no leftover
    // of the old one.
    EXPECT_TRUE(v >= S->Groups[1].Voices && v < S->Groups[1].Voices + 3);
}

TEST_F(Sound, SoundsSection)
{
    Reported r = Sounds({"12 3 nl \"fx\\boom.wav\"", "13 9 - \"a.wav\"", "14 1 x \"b.wav\"",
                         "15 2 CDF 'c.wav'", "END"});
    ASSERT_FALSE(r.Any) << r.Description;
    const SSoundDef& a = S->Defs[12];
    EXPECT_EQ(a.Id, 12);
    EXPECT_EQ(a.GroupNumber, 3);
    EXPECT_EQ(a.Group, &S->Groups[3]);
    EXPECT_STREQ(a.FileName, "fx\\boom.wav");
    // The five flags are packed into one number, N = 1, L = 2, C = 4, D = 8, F = 16, so a single
    // comparison also catches a flag set by mistake. "nl" must give 1 + 2 = 3, and "CDF" below
    // gives 28, which shows that case does not matter. Both "-" and the unknown letter x give no
    // flag and no error.
    EXPECT_EQ(a.N + a.L * 2 + a.C * 4 + a.D * 8 + a.F * 16, 1 + 2);
    const SSoundDef& b = S->Defs[13];
    EXPECT_EQ(b.N + b.L + b.C + b.D + b.F, 0);
    const SSoundDef& x = S->Defs[14];
    EXPECT_EQ(x.N + x.L + x.C + x.D + x.F, 0);
    const SSoundDef& c = S->Defs[15];
    EXPECT_EQ(c.N + c.L * 2 + c.C * 4 + c.D * 8 + c.F * 16, 4 + 8 + 16);
    // Closed by its own keyword too.
    ASSERT_FALSE(Sounds({"20 1 l \"d.wav\"", "Sounds"}).Any);
    EXPECT_EQ(S->Defs[20].L, 1);
}

TEST_F(Sound, TableErrors)
{
    // SOUND_NAME characters are one too many, because the terminating zero needs a place as well.
    std::string longName(SOUND_NAME, 'a');
    struct Case {
        const char* What;
        int Section;  // 0 groups, 1 sounds, 2 music
        std::vector<std::string> Lines;
        // Lines count from 1. A section that simply runs out is reported on the line after the
        // last one: "groups at the end" has one line and expects 2.
        unsigned Line;
        const char* Description;
    } cases[] = {
        {"group 0", 0, {"1 4", "0 2", "SOUNDGROUPS"}, 2, "Invalid sound group"},
        {"group 10", 0, {"10 2", "SOUNDGROUPS"}, 1, "Invalid sound group"},
        {"groups not closed", 0, {"1 2", "SOUNDS"}, 2, "Section not closed by SOUNDGROUPS"},
        {"groups at the end", 0, {"1 2"}, 2, "Section not closed by SOUNDGROUPS"},
        {"groups voice count float", 0, {"1 2.5", "SOUNDGROUPS"}, 1, "Not an integer"},
        {"sound id 300", 1, {"300 1 - \"a.wav\"", "END"}, 1, "Invalid sound ID"},
        {"sound id 0", 1, {"0 1 - \"a.wav\"", "END"}, 1, "Invalid sound ID"},
        {"sound twice", 1, {"12 1 - \"a.wav\"", "12 1 - \"b.wav\"", "END"}, 2, "Sound ID already defined"},
        {"sound group 10", 1, {"12 10 - \"a.wav\"", "END"}, 1, "Invalid sound group"},
        {"sound group 0", 1, {"12 0 - \"a.wav\"", "END"}, 1, "Invalid sound group"},
        {"sound name too long", 1, {"12 1 - \"" + longName + "\"", "END"}, 1,
         "File name longer than 51 characters"},
        {"sound name not a string", 1, {"12 1 - a.wav", "END"}, 1, "Not a string"},
        {"sounds not closed", 1, {"12 1 - \"a.wav\"", "MUSIC"}, 2, "Section not closed by SOUNDS or END"},
        {"music id 50", 2, {"50 1 \"a.wav\"", "END"}, 1, "Invalid music ID"},
        {"music twice", 2, {"3 1 \"a.wav\"", "3 0.5 \"b.wav\"", "END"}, 2, "Music ID already defined"},
        {"music at another keyword", 2, {"3 1 \"a.wav\"", "SOUNDS"}, 2, "Section not closed by MUSIC or END"},
        {"music name too long", 2, {"3 1 \"" + longName + "\"", "END"}, 1,
         "File name longer than 51 characters"},
    };
    for (const Case& c : cases) {
        // Each case needs empty tables. Several of them define sound 12, and a definition left by
        // an earlier case could be reported as a duplicate in place of the error under test.
        S.reset(new SSoundSystem);
        M.reset(new SMusic);
        Reported r = c.Section == 0 ? Groups(c.Lines) : c.Section == 1 ? Sounds(c.Lines) : Music(c.Lines);
        EXPECT_TRUE(r.Any) << c.What;
        EXPECT_EQ(r.Description, c.Description) << c.What;
        EXPECT_EQ(r.Line, c.Line) << c.What;
        EXPECT_EQ(r.File, "universe\\engine\\sound.ini") << c.What;
    }
}

// The longest name that fits: SOUND_NAME - 1 characters and the terminating zero fill the field
// exactly. Comparing the whole string would also show a name cut short by one.
TEST_F(Sound, NameOfFiftyOneCharactersFits)
{
    std::string name(SOUND_NAME - 1, 'n');
    ASSERT_FALSE(Sounds({"4 1 - \"" + name + "\"", "END"}).Any);
    EXPECT_EQ(std::string(S->Defs[4].FileName), name);
    ASSERT_FALSE(Music({"4 0.5 \"" + name + "\"", "END"}).Any);
    EXPECT_EQ(std::string(M->Table[4].FileName), name);
}

// 49 is the highest music id, as TableErrors has 50 refused. Like the sounds, the section closes
// with END or with its own keyword in either case.
TEST_F(Sound, MusicSection)
{
    ASSERT_FALSE(Music({"1 0.8 \"theme.wav\"", "49 1 \"last.wav\"", "END"}).Any);
    EXPECT_EQ(M->Table[1].Id, 1);
    EXPECT_FLOAT_EQ(M->Table[1].Level, 0.8f);
    EXPECT_STREQ(M->Table[49].FileName, "last.wav");
    ASSERT_FALSE(Music({"2 1 \"x.wav\"", "music"}).Any);
    EXPECT_EQ(M->Table[2].Id, 2);
}

// In the range 10 to 12, sound 11 is undefined and 10 is busy, so 12 is the one candidate left.
// The result must be the same whatever the random draw says, which is why the pick is repeated
// with fifty seeds.
TEST_F(Sound, VariantsSkipUndefinedAndBusy)
{
    GiveVoices(1, 4);
    Define(10, 1);
    Define(12, 1);
    ASSERT_NE(S->PickVoice(DVector{1, 0, 0}, 10, 10, 1.0f), nullptr);  // 10 now busy
    for (uint32_t seed = 0; seed < 50; ++seed) {
        SeedRandom(seed * 7919);
        SSoundVoice* v = S->PickVoice(DVector{1, 0, 0}, 10, 12, 1.0f);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Def, &S->Defs[12]) << seed;
        // Free 12 again for the next draw.
        v->Idle = 1;
    }
    // All busy: nothing.
    S->Defs[12].Voice->Idle = 0;
    // At most two of the group's four voices are taken here, so the refusal comes from the
    // definitions being busy and not from a lack of voices.
    EXPECT_EQ(S->PickVoice(DVector{1, 0, 0}, 10, 12, 1.0f), nullptr);
}

// Two voices are held at audibility 0.2 and 0.9. A third sound at 0.3 is louder than the quietest
// but below twice its value, 0.4, and gets nothing; at 0.5 it passes 0.4 and takes that voice. The
// margin keeps sounds of similar loudness from taking a voice from each other back and forth.
TEST_F(Sound, StealingNeedsTwiceTheAudibility)
{
    GiveVoices(2, 2);
    Define(1, 2);
    Define(2, 2);
    Define(3, 2);
    // The listener at the origin, sounds at distance 1: audibility = level.
    ASSERT_NE(S->PickVoice(DVector{0, 1, 0}, 1, 1, 0.2f), nullptr);
    ASSERT_NE(S->PickVoice(DVector{0, 1, 0}, 2, 2, 0.9f), nullptr);
    EXPECT_EQ(S->PickVoice(DVector{0, 1, 0}, 3, 3, 0.3f), nullptr);
    SSoundVoice* v = S->PickVoice(DVector{0, 1, 0}, 3, 3, 0.5f);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Def, &S->Defs[3]);
    EXPECT_FLOAT_EQ(v->Audibility, 0.5f);
    // The robbed definition is told to stop and has no voice.
    EXPECT_EQ(S->Defs[1].Voice, nullptr);
    // One theft leaves work on two definitions: the loser has to be stopped and the winner
    // started. Both are left as pending here.
    EXPECT_EQ(S->Defs[1].Pending, SOUND_PENDING_STOP);
    EXPECT_EQ(S->Defs[3].Pending, SOUND_PENDING_START);
}

TEST_F(Sound, PlainSoundsStealWithoutTheMargin)
{
    GiveVoices(3, 1);
    Define(1, 3, "n");
    Define(2, 3, "n");
    // The group has a single voice, so the second pick can succeed only by taking it. Its level of
    // 0.1 is a quarter of the 0.4 that holds the voice, so the rule of twice the audibility cannot
    // be in force for sounds flagged n.
    ASSERT_NE(S->PickVoice(DVector{0, 0, 0}, 1, 1, 0.4f), nullptr);
    // A plain sound takes the quietest voice even when barely louder.
    EXPECT_NE(S->PickVoice(DVector{0, 0, 0}, 2, 2, 0.1f), nullptr);
}

TEST_F(Sound, DistanceAndMask)
{
    GiveVoices(1, 2);
    Define(5, 1);
    SSoundVoice* v = S->PickVoice(DVector{0, 0, 10}, 5, 5, 1.0f);
    ASSERT_NE(v, nullptr);
    // Audibility falls with the square of the distance: level 1 at distance 10 gives 1 / 100.
    EXPECT_FLOAT_EQ(v->Audibility, 0.01f);
    v->Idle = 1;
    // Bit 1 stands for group 1, and clearing it mutes that group; -1 has every bit set and lets
    // all groups through. The voice was made idle just before, so the null result is due to the
    // mask and not to sound 5 being busy.
    S->GroupMask = ~(1 << 1);
    EXPECT_EQ(S->PickVoice(DVector{0, 0, 10}, 5, 5, 1.0f), nullptr);
    S->GroupMask = -1;
    // Undefined, out of range, or without a buffer that can be loaded.
    EXPECT_EQ(S->PickVoice(DVector{0, 0, 10}, 6, 6, 1.0f), nullptr);
    EXPECT_EQ(S->PickVoice(DVector{0, 0, 10}, 0, 0, 1.0f), nullptr);
    EXPECT_EQ(S->PickVoice(DVector{0, 0, 10}, 300, 300, 1.0f), nullptr);
    Define(6, 1);
    S->Defs[6].Buffer = nullptr;
    // Sound 6 is now defined and its group has a free voice, so the missing buffer is the one
    // reason left for the refusal.
    EXPECT_EQ(S->PickVoice(DVector{0, 0, 10}, 6, 6, 1.0f), nullptr);
    // A group without voices.
    Define(8, 4);
    EXPECT_EQ(S->PickVoice(DVector{0, 0, 10}, 8, 8, 1.0f), nullptr);
}

// Dividing by a squared distance of zero would give infinity, which would then spread into the
// voice's audibility and level. Distance2 therefore has a lower bound, and a NaN position has to
// end at that bound too.
TEST_F(Sound, AtTheListenerStaysFinite)
{
    GiveVoices(1, 1);
    Define(5, 1, "c");
    S->ListenerPosition = DVector{3, 4, 5};
    EXPECT_EQ(S->Distance2(DVector{3, 4, 5}), MIN_SOUND_DISTANCE2);
    EXPECT_EQ(S->Distance2(DVector{NAN, 0, 0}), MIN_SOUND_DISTANCE2);
    // A second id of 0 asks for the first sound alone instead of a range.
    SSoundChannel* c = S->CreateChannel(5, 0);
    ASSERT_NE(c, nullptr);
    c->Position = DVector{3, 4, 5};
    c->Update(0.1f);
    SSoundVoice* v = S->Defs[5].Voice;
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(std::isfinite(v->Audibility));
    EXPECT_TRUE(std::isfinite(v->Level));
    EXPECT_FLOAT_EQ(v->Level, 500000.0f);
    EXPECT_TRUE(std::isfinite(v->Velocity.x) && std::isfinite(v->Velocity.y) && std::isfinite(v->Velocity.z));
    c->Release();
}

TEST_F(Sound, ChannelsAndPool)
{
    GiveVoices(1, 2);
    Define(5, 1, "l");
    EXPECT_EQ(S->CreateChannel(0, 0), nullptr);
    EXPECT_EQ(S->CreateChannel(300, 0), nullptr);
    EXPECT_EQ(S->CreateChannel(5, 300), nullptr);
    EXPECT_EQ(S->Channels.count, 0);
    // Three refusals leave a single node in the pool, so each later attempt took the returned node
    // instead of allocating another.
    EXPECT_EQ(S->Pool.count, 1);  // the refused node went back to the pool
    SSoundChannel* a = S->CreateChannel(5, 0);
    SSoundChannel* b = S->CreateChannel(5, 5);
    ASSERT_TRUE(a && b);
    // The first channel used the pooled node and the second had to be allocated. New channels join
    // at the tail and get a rising Serial, so head is the oldest.
    EXPECT_EQ(S->Pool.count, 0);
    EXPECT_EQ(S->Channels.count, 2);
    EXPECT_EQ(S->Channels.head, a);
    EXPECT_EQ(S->Channels.tail, b);
    EXPECT_LT(a->Serial, b->Serial);
    EXPECT_EQ(a->Def, &S->Defs[5]);
    EXPECT_FLOAT_EQ(a->Level, 1.0f);
    EXPECT_FLOAT_EQ(a->PitchFactor, 1.0f);
    EXPECT_TRUE(a->Active);
    // A channel keeps its voice from frame to frame.
    a->Position = DVector{0, 0, 2};
    a->PitchFactor = 0.9f;
    a->Update(0.1f);
    SSoundVoice* v = S->Defs[5].Voice;
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->PitchFactor, 0.9f);
    // Each frame starts with every audibility cleared.
    v->Audibility = 0;
    // Moving from z = 2 to z = 3 in 0.5 s must keep the same voice and give it a velocity of 2
    // along z.
    a->Position = DVector{0, 0, 3};
    a->Update(0.5f);
    EXPECT_EQ(S->Defs[5].Voice, v);
    EXPECT_FLOAT_EQ(v->Velocity.z, 2.0f);  // (3 - 2) / 0.5
    // Random variants stay in range.
    for (int i = 0; i < 40; ++i) {
        // Sounds 20 to 25 are not defined, yet a channel can be made for them: creation checks the
        // range of the ids, not the definitions. Since r is released in each round, the forty
        // rounds share one node.
        SSoundChannel* r = S->CreateChannel(20, 25);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->Def >= &S->Defs[20] && r->Def <= &S->Defs[25]);
        r->Release();
    }
    // Releasing the head must also stop its sound and move head on to b. Releasing b then empties
    // the list, where both ends have to become null.
    a->Release();
    EXPECT_EQ(S->Defs[5].Pending, SOUND_PENDING_STOP);
    EXPECT_EQ(S->Channels.head, b);
    b->Release();
    EXPECT_EQ(S->Channels.count, 0);
    EXPECT_EQ(S->Channels.head, nullptr);
    EXPECT_EQ(S->Channels.tail, nullptr);
    EXPECT_EQ(S->Pool.count, 3);  // with the node of the variants' loop
    // Pooled nodes are reused.
    SSoundChannel* again = S->CreateChannel(5, 0);
    EXPECT_TRUE(again == a || again == b);
}

// Having no sound output is not an error: Init reports success and leaves Enabled off. The calls
// that follow must then do nothing, without the caller having to check first.
TEST_F(Sound, IdleWithoutOutput)
{
    EXPECT_TRUE(S->Init(nullptr));
    EXPECT_FALSE(S->Enabled);
    M->Init(nullptr);
    EXPECT_FLOAT_EQ(M->FadeTime, 2.0f);
    EXPECT_FLOAT_EQ(M->Volume, 1.0f);
    GiveVoices(1, 2);
    ASSERT_FALSE(Sounds({"5 1 l \"loop.wav\"", "END"}).Any);
    // Nothing plays or loads: no voice, no buffer, no pending start.
    EXPECT_EQ(S->Play(DVector{0, 0, 1}, 5, 5, 1.0f), nullptr);
    SSoundChannel* c = S->CreateChannel(5, 0);
    ASSERT_NE(c, nullptr);
    S->Update(0.1f);
    EXPECT_EQ(S->Defs[5].Voice, nullptr);
    // This sound came through the parser and not through Define, so its Buffer was null from the
    // start; neither Play nor Update may try to load the file.
    EXPECT_EQ(S->Defs[5].Buffer, nullptr);
    EXPECT_EQ(S->Defs[5].Pending, SOUND_PENDING_NONE);
    M->Play(1);
    M->Update(0.1f);
    EXPECT_TRUE(M->UpdateSeen);
    EXPECT_EQ(M->Stream, nullptr);
    EXPECT_EQ(M->CurrentId, 0);
    c->Release();
    // The channel has to be released first, which puts its node into the pool; Shutdown then
    // empties the pool and frees the groups' voices.
    S->Shutdown();
    EXPECT_EQ(S->Groups[1].Voices, nullptr);
    EXPECT_EQ(S->Pool.count, 0);
}

TEST_F(Sound, MusicPathIsBounded)
{
    ASSERT_FALSE(Music({"1 1 \"theme.wav\"", "END"}).Any);
    char path[MUSIC_FOLDER];
    DStrCopy(M->Folder, sizeof M->Folder, "music\\");
    ASSERT_TRUE(M->MusicPath(path, sizeof path, 1));
    EXPECT_STREQ(path, "music\\theme.wav");
    // The folder leaves room for four characters and the zero, but "theme.wav" needs nine. The
    // path must be refused as a whole, since a shortened one could name another file.
    std::string folder(MUSIC_FOLDER - 5, 'f');
    DStrCopy(M->Folder, sizeof M->Folder, folder.c_str());
    EXPECT_FALSE(M->MusicPath(path, sizeof path, 1));
    EXPECT_FALSE(M->MusicPath(path, sizeof path, 2));   // no entry
    EXPECT_FALSE(M->MusicPath(path, sizeof path, 50));  // outside the table
}

// The formula is (factor - 1) * range, held between -10000 and 0, the limits of a DirectSound
// volume. A factor of 0.25 over 7000 gives -5250; -5 over 3000 would give -18000 and is held at
// -10000; 2 would give +3000 and is held at 0. NaN counts as silence.
TEST_F(Sound, VolumeFormulasAreClamped)
{
    struct Case {
        float Factor;
        int Range;
        int Volume;
    } cases[] = {
        {1.0f, 3000, 0},     {0.5f, 3000, -1500}, {0.0f, 3000, -3000}, {2.0f, 3000, 0},
        {-5.0f, 3000, -10000}, {1e30f, 7000, 0},  {-1e30f, 7000, -10000}, {NAN, 3000, -10000},
        {INFINITY, 4000, 0}, {0.25f, 7000, -5250},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundVolume(c.Factor, c.Range), c.Volume) << c.Factor << " " << c.Range;
    // A group factor of zero gives full silence and not the bottom of the scale: 0.5 gives -2000,
    // which is half of a 4000 range, but 0 gives -10000 instead of -4000.
    EXPECT_EQ(SoundGroupVolume(0.0f), -10000);
    EXPECT_EQ(SoundGroupVolume(-1.0f), -10000);
    EXPECT_EQ(SoundGroupVolume(0.5f), -2000);
    EXPECT_EQ(SoundGroupVolume(3.0f), 0);

    ASSERT_FALSE(Music({"1 0.5 \"a.wav\"", "END"}).Any);
    M->Volume = 1.0f;
    M->CurrentId = 1;
    // Level 0.5 times volume 1 over a range of 7000 gives -3500. With one of two fade seconds left
    // the factor is halved again to 0.25, hence the -5250 below.
    EXPECT_EQ(M->StreamVolume(), -3500);
    M->FadeTotal = 2.0f;
    M->FadeRemaining = 1.0f;
    EXPECT_EQ(M->StreamVolume(), -5250);
}
