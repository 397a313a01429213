// The virtual file system over real folders and archives made by the
// test-side writer: the lookup order across mod, patch, loose files and the
// main archive; search-path lists; members read back exactly; files loaded
// into memory; standalone scrambled and compressed files; block streams;
// the chunk readers; and folder searches with filters and continuation.
#include "dfile.h"
#include "hsarchive.h"
#include "hstest.h"
#include "lzrw3a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Paths handed straight to the operating system go through here, while names given to the file
// system keep '\' on every platform. On a platform with '/', "mods\G" becomes "mods/G".
std::string Native(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', HsSep());
    return path;
}

// Stops at the first read that returns 0, so a short read is not taken for the end. A 10-byte file
// with the default chunk gives one read of 10 and then one of 0. The chunk must be above zero, or
// the result is empty.
std::string ReadAll(DFile* f, uint32_t chunk = 333)
{
    std::string s;
    std::vector<char> buffer(chunk);
    while (uint32_t n = f->Read(buffer.data(), chunk))
        s.append(buffer.data(), n);
    return s;
}

// The same seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of one generator output. Such data hardly compresses, which matters for the
// packed stream tests.
std::string RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (char& c : s)
        c = (char)rng();
    return s;
}

// Works inside a fresh scratch folder, made current for the test (the main
// file system's loose folder is the current folder).
struct FsFixture : ::testing::Test {
    std::string root;
    char saved[DPATH];
    // Owned by the fixture and null until Mount is called. A test that deletes it must set it back
    // to null, because TearDown deletes it too.
    DFileSystem* fs = nullptr;

    // The old folder has to be saved before the scratch folder becomes current, since TearDown
    // goes back to it.
    void SetUp() override
    {
        ASSERT_TRUE(OsGetCurrentFolder(saved, sizeof saved));
        root = HsScratchFolder("fs");
        ASSERT_TRUE(OsSetCurrentFolder(root.c_str()));
    }
    // The file system goes first, while the scratch folder it was mounted on is still current. The
    // global is then cleared so that it does not point at the deleted object in the next test.
    void TearDown() override
    {
        delete fs;
        FileSystem = nullptr;
        OsSetCurrentFolder(saved);
    }
    // Writes a file at a relative '\' path, making its folders.
    void Put(const std::string& path, const std::string& bytes)
    {
        // Makes each parent before its child: "mods\G\G.dat" creates "mods", then "mods\G", and
        // then no separator is left. The results are ignored because a folder may exist already
        // from an earlier Put.
        for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
            OsCreateFolder(Native(path.substr(0, cut)).c_str());
        // A failed assertion in a helper returns from the helper alone, so the calling test is
        // marked as failed but runs on.
        ASSERT_TRUE(HsWriteFile(Native(path), bytes));
    }
    // Archives are put in place before this call, so a test that adds or deletes one mounts again.
    // Loose files can be added later and are still found. The previous file system is deleted
    // first, which makes repeated calls within a test possible.
    void Mount(const char* game = "")
    {
        delete fs;
        fs = MountFileSystem("", game);
        FileSystem = fs;
    }
    // Gives "(none)" for a name that is not found, which keeps it apart from an empty file, whose
    // result is "". The file is closed before returning, so callers can check that the count of
    // open files is back at zero.
    std::string Read(const char* name, const char* searchPath = nullptr, bool diskOnly = false,
                     std::string* foundAs = nullptr)
    {
        DFile* f = fs->Open(name, searchPath, false, diskOnly);
        if (!f)
            return "(none)";
        // The name is copied while the file is still open, because f must not be used after
        // CloseFile.
        if (foundAs)
            *foundAs = f->Name;
        std::string s = ReadAll(f);
        CloseFile(f);
        return s;
    }
};

} // namespace

// ---- lookup order ------------------------------------------------------------

TEST_F(FsFixture, LookupOrderAcrossModPatchLooseAndArchives)
{
    // One bit for each place, in the order they are tried when everything exists; ALL is
    // 1+2+4+8+16+32 = 63. The same bits say which archives are made and which places hold the
    // file. PROG and MODFOLDER have no meaning in the archives field, so passing ALL there is
    // harmless.
    enum { PROG = 1, MODPATCH = 2, MODFOLDER = 4, MODARCHIVE = 8, MAINPATCH = 16, MAIN = 32, ALL = 63 };
    // Which archives exist, which places hold "x.txt", and what is read.
    struct Case {
        const char* what;
        int archives;  // MODPATCH | MODARCHIVE | MAINPATCH | MAIN
        bool mod;
        // An archive's bit counts here only if the archive is made at all. The places left out are
        // the point of a row: ALL & ~PROG is 62, so the mod's patch is the first holder left.
        int holders;
        bool diskOnly;
        // Each copy of x.txt contains the label of its own place, so the text read tells which
        // copy was chosen.
        const char* expected;
    } cases[] = {
        {"everything: the program folder first", ALL, true, ALL, false, "prog"},
        {"then the mod's patch", ALL, true, ALL & ~PROG, false, "modpatch"},
        {"then the mod folder", ALL, true, MODFOLDER | MODARCHIVE | MAINPATCH | MAIN, false, "modfolder"},
        {"then the mod archive", ALL, true, MODARCHIVE | MAINPATCH | MAIN, false, "modarchive"},
        {"then the main patch", ALL, true, MAINPATCH | MAIN, false, "mainpatch"},
        {"then the main archive", ALL, true, MAIN, false, "main"},
        {"main archive only: loose before member", MAIN, false, PROG | MAIN, false, "prog"},
        {"main patch: loose before patch", MAIN | MAINPATCH, false, PROG | MAINPATCH | MAIN, false, "prog"},
        {"mod archive and patch: program folder beats the mod", ALL, true, PROG | MODFOLDER | MODARCHIVE, false, "prog"},
        {"mod archive only: mod folder beats program folder", MODARCHIVE | MAIN, true, PROG | MODFOLDER, false, "modfolder"},
        {"mod archive only: mod archive beats program folder", MODARCHIVE | MAIN, true, PROG | MODARCHIVE, false, "modarchive"},
        {"mod without archive: mod folder first", MAIN | MAINPATCH, true, PROG | MODFOLDER | MAIN, false, "modfolder"},
        {"mod without archive: then the program folder", MAIN | MAINPATCH, true, PROG | MAIN, false, "prog"},
        {"no main archive: loose only", 0, false, PROG, false, "prog"},
        {"found nowhere", ALL, true, 0, false, "(none)"},
        {"disk only skips every archive", ALL, true, MODPATCH | MODARCHIVE | MAINPATCH | MAIN, true, "(none)"},
        {"disk only finds the mod folder", ALL, true, MODFOLDER | MAIN, true, "modfolder"},
        {"disk only finds the program folder", ALL, true, PROG | MAIN, true, "prog"},
    };
    int index = 0;
    // The rows show that the program folder has no fixed rank. With all four archives it comes
    // before the mod folder, but with only the mod archive and the main archive it comes after
    // both the mod folder and the mod archive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so files of one case cannot answer a lookup in the next.
        // The path is built from root because the current folder is by then that of the previous
        // case.
        std::string folder = root + HsSep() + "case" + std::to_string(index++);
        ASSERT_TRUE(OsCreateFolder(folder.c_str()));
        ASSERT_TRUE(OsSetCurrentFolder(folder.c_str()));
        // Writes the archive only if the case asks for it, and adds x.txt only if that place is a
        // holder. An archive that exists without x.txt tests that the lookup passes through it to
        // the next place.
        auto archive = [&](int place, const char* path, const char* label) {
            if (!(c.archives & place))
                return;
            // This member keeps the archive from being empty when it does not hold x.txt.
            std::vector<HsArchiveEntry> entries = {{"other.txt", label}};
            if (c.holders & place)
                entries.push_back({"x.txt", label});
            Put(path, HsArchive(entries));
        };
        archive(MODPATCH, "mods\\G\\G.dap", "modpatch");
        archive(MODARCHIVE, "mods\\G\\G.dat", "modarchive");
        archive(MAINPATCH, "orvik_00.dap", "mainpatch");
        archive(MAIN, "orvik_00.dat", "main");
        // Needed for cases with a mod that has neither an archive nor a file, where no Put would
        // have made its folder. The parent has to come first.
        OsCreateFolder("mods");
        OsCreateFolder(Native("mods\\G").c_str());
        if (c.holders & PROG)
            Put("x.txt", "prog");
        if (c.holders & MODFOLDER)
            Put("mods\\G\\x.txt", "modfolder");
        Mount(c.mod ? "G" : "");
        EXPECT_EQ(fs->NoArchive, !(c.archives & MAIN));
        // This equality holds because each case with a main patch also has a main archive. A patch
        // alone is not mounted, as the test of damaged archives shows, so a new row of that kind
        // would fail here.
        EXPECT_EQ(fs->PatchFs != nullptr, (c.archives & MAINPATCH) != 0);
        if (c.mod) {
            ASSERT_NE(fs->ModFs, nullptr);
            EXPECT_EQ(fs->ModFs->NoArchive, !(c.archives & MODARCHIVE));
            EXPECT_STREQ(fs->ModFs->BaseFolder, "mods\\G\\");
        }
        EXPECT_EQ(Read("x.txt", nullptr, c.diskOnly), c.expected);
        // Read has closed its file, and a failed lookup must not leave an entry behind either.
        EXPECT_EQ(fs->OpenFiles.count, 0);
        if (fs->ModFs) {
            EXPECT_EQ(fs->ModFs->OpenFiles.count, 0);
        }
    }
}

TEST_F(FsFixture, DamagedArchivesAreMountedAsLooseFoldersAlone)
{
    std::string damaged = HsArchive({{"a.txt", "abcd"}});
    // The entry still promises the four bytes of "abcd", but only two of them remain.
    damaged.resize(damaged.size() - 2);  // the member runs past the end
    Put("orvik_00.dat", damaged);
    Put("orvik_00.dap", HsArchive({{"p.txt", "patch"}}));
    // A second kind of damage: five scrambled bytes and then plain text, in place of what
    // HsArchive writes.
    Put("mods\\G\\G.dat", HsXor("orvix", 0) + "rest");
    Put("mods\\G\\m.txt", "mod folder");
    Put("x.txt", "loose");
    Mount("G");
    EXPECT_TRUE(fs->NoArchive);
    EXPECT_EQ(fs->PatchFs, nullptr);  // no patch without its main archive
    ASSERT_NE(fs->ModFs, nullptr);
    EXPECT_TRUE(fs->ModFs->NoArchive);
    EXPECT_EQ(Read("x.txt"), "loose");
    EXPECT_EQ(Read("m.txt"), "mod folder");
    // The damaged archive is refused as a whole, so its members are not offered even by name.
    EXPECT_EQ(Read("a.txt"), "(none)");
    EXPECT_EQ(Read("p.txt"), "(none)");
}

TEST_F(FsFixture, SearchPathItemsAreTriedAfterTheBareName)
{
    Put("orvik_00.dat", HsArchive({{"a.tex", "archive bare"}, {"textures\\b.tex", "archive prefixed"}}));
    const char* list = "textures\\;textures\\meshes\\;textures\\planets\\";
    Mount();
    std::string as;
    // The bare "b.tex" is nowhere, so the first list item is put in front of it. The file then
    // carries the full name under which it was found, not the one asked for.
    EXPECT_EQ(Read("b.tex", list, false, &as), "archive prefixed");
    EXPECT_EQ(as, "textures\\b.tex");

    Put("textures\\planets\\a.tex", "planets");
    // The archive holds a bare "a.tex", yet the loose file under the last list item wins. The bare
    // name and all the items are tried at one place before the lookup goes to the next place, so
    // the place outranks the position in the list.
    EXPECT_EQ(Read("a.tex", list, false, &as), "planets");  // loose stage before the archive
    EXPECT_EQ(as, "textures\\planets\\a.tex");
    Put("textures\\meshes\\a.tex", "meshes");
    EXPECT_EQ(Read("a.tex", list), "meshes");
    // Commas separate items just as semicolons do. No "textures\a.tex" exists yet, so the first
    // item misses and the second, planets, is taken before meshes.
    EXPECT_EQ(Read("a.tex", "textures\\,textures\\planets\\,textures\\meshes\\"), "planets");
    EXPECT_EQ(Read("a.tex", "textures\\planets\\;textures\\meshes\\"), "planets");
    Put("textures\\a.tex", "textures");
    EXPECT_EQ(Read("a.tex", list), "textures");
    Put("a.tex", "bare");
    EXPECT_EQ(Read("a.tex", list, false, &as), "bare");
    EXPECT_EQ(as, "a.tex");
    // Items that do not fit a name field are skipped, empty ones retry the bare name.
    std::string longItem(300, 'x');
    // The list has three items: one of 301 characters, an empty one, and "textures\". Neither of
    // the first two may end the search, or the third would not be reached.
    EXPECT_EQ(Read("b.tex", (longItem + "\\;;textures\\").c_str()), "archive prefixed");
    EXPECT_EQ(Read("missing.tex", list), "(none)");
}

// ---- reading -----------------------------------------------------------------

TEST_F(FsFixture, MembersReadBackExactlyAndStopAtTheirSize)
{
    std::string big = RandomBytes(50000, 1), plain = RandomBytes(30001, 2);
    // The small members around the large ones would show up in the result if a read ran over a
    // member's end. The third value of an entry chooses scrambled storage, so big and plain take
    // the two different reading paths.
    Put("orvik_00.dat", HsArchive({{"first.txt", "0123456789"},
                                   {"data\\big.bin", big, true},
                                   {"data\\plain.bin", plain, false},
                                   {"data\\empty.bin", ""},
                                   {"last.txt", "tail"}}));
    Mount();
    // The sizes run from single bytes to more than the whole member. With 13001, the 50000 bytes
    // come as three full reads and a last one of 10997; with 100000 the first read is already
    // short.
    for (uint32_t chunk : {1u, 7u, 4096u, 10240u, 13001u, 100000u}) {
        SCOPED_TRACE(chunk);
        DFile* f = fs->Open("data\\big.bin");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Size, big.size());
        EXPECT_EQ(ReadAll(f, chunk), big);
        EXPECT_EQ(f->Tell(), big.size());
        CloseFile(f);
        // Member names match without regard to case, and '/' is accepted for '\'.
        f = fs->Open("DATA/PLAIN.BIN");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ReadAll(f, chunk), plain);
        CloseFile(f);
    }
    EXPECT_EQ(Read("data\\empty.bin"), "");
    EXPECT_EQ(Read("last.txt"), "tail");
    EXPECT_EQ(Read("first.txt"), "0123456789");
    EXPECT_EQ(Read("data"), "(none)");  // a folder is not a file

    // A read that passes the buffer by, then a short seek back.
    for (const char* name : {"data\\big.bin", "data\\plain.bin"}) {
        DFile* f = fs->Open(name);
        ASSERT_NE(f, nullptr);
        // Index 5 is the first letter after "data\", so 'b' means big.bin and 'p' means plain.bin.
        const std::string& bytes = name[5] == 'b' ? big : plain;
        std::string got(25000, 0);
        ASSERT_EQ(f->Read(&got[0], 100), 100u);
        ASSERT_EQ(f->Read(&got[100], 24900), 24900u);
        EXPECT_TRUE(got == bytes.substr(0, 25000));
        // The file stands at 25000, so this goes back ten bytes and the next read covers 24990 to
        // 25009, across the end of the large read. Stale buffer contents or a wrong key position
        // would give other bytes.
        f->Seek(24990);
        ASSERT_EQ(f->Read(&got[0], 20), 20u);
        EXPECT_EQ(got.substr(0, 20), bytes.substr(24990, 20));
        f->Seek(50);
        ASSERT_EQ(f->Read(&got[0], 20), 20u);
        EXPECT_EQ(got.substr(0, 20), bytes.substr(50, 20));
        CloseFile(f);
    }

    // Seeking inside a member, before and past its end, and byte reads.
    for (const std::string* bytes : {&big, &plain}) {
        DFile* f = fs->Open(bytes == &big ? "data\\big.bin" : "data\\plain.bin");
        ASSERT_NE(f, nullptr);
        char b[100];
        // The order matters. It jumps both ways, and 20010 is where the read at 20000 ended, so
        // that seek does not move at all. The highest offset, 29990, leaves room for ten bytes in
        // the smaller member of 30001. The byte reads below rely on 25000 being last.
        for (uint32_t at : {12345u, 5u, 20000u, 20010u, 0u, 29990u, 25000u}) {
            f->Seek(at);
            EXPECT_EQ(f->Tell(), at);
            ASSERT_EQ(f->Read(b, 10), 10u);
            EXPECT_EQ(std::string(b, 10), bytes->substr(at, 10)) << at;
        }
        for (int i = 0; i < 300; ++i) {
            uint8_t one;
            ASSERT_TRUE(f->Stream.ReadByte(&one));
            EXPECT_EQ((char)one, (*bytes)[25000 + 10 + i]);
        }
        // 70000 lies beyond both members, so the position is held at the member's size and does
        // not run into the next member.
        f->Seek(70000);
        EXPECT_EQ(f->Tell(), bytes->size());
        EXPECT_EQ(f->Read(b, 10), 0u);
        uint8_t one;
        EXPECT_FALSE(f->Stream.ReadByte(&one));
        f->Seek((uint32_t)bytes->size() - 3);
        EXPECT_EQ(f->Read(b, 100), 3u);
        CloseFile(f);
    }
}

TEST_F(FsFixture, ScrambledMembersReadBackAtOddOffsetsAndLengths)
{
    // Reads that start anywhere in the key period and end anywhere, through
    // the stream's buffer (short reads) and past it (reads of a buffer or
    // more), against the stored bytes; with every vector unit in turn.
    std::string data = RandomBytes(70001, 9);
    // The 77 bytes in front move the start of member.bin, so offsets in the member and in the
    // archive file differ.
    Put("orvik_00.dat", HsArchive({{"pad.bin", RandomBytes(77, 3), true}, {"member.bin", data, true}}));
    Mount();
    // Called with 0, it gives the number of units the loop counts down from. The choice made
    // inside the loop is not tied to the open file, so the test calls it with 0 again at the end.
    int units = ArchiveXorUnits(0);
    for (int use = units; use >= 1; --use) {
        ArchiveXorUnits(use);
        DFile* f = fs->Open("member.bin");
        ASSERT_NE(f, nullptr);
        // Seeding with the unit number gives each unit its own offsets, and the same ones on every
        // run.
        std::mt19937 rng(use);
        const uint32_t lengths[] = {1, 3, 255, 257, 4097, 10239, 10240, 10241, 20001};
        std::string got(20001, 0);
        for (int i = 0; i < 60; ++i) {
            // Offsets stay below 60000, but the longest read can still cross the end. At 59999 a
            // request for 20001 bytes gets 70001 - 59999 = 10002, which is why the expected count
            // is a minimum.
            uint32_t at = rng() % 60000, n = lengths[i % 9];
            f->Seek(at);
            ASSERT_EQ(f->Read(&got[0], n), std::min<uint32_t>(n, (uint32_t)data.size() - at));
            ASSERT_TRUE(got.compare(0, std::min<uint32_t>(n, (uint32_t)data.size() - at), data, at,
                                    std::min<uint32_t>(n, (uint32_t)data.size() - at)) == 0)
                << use << " units, " << n << " bytes at " << at;
        }
        CloseFile(f);
    }
    ArchiveXorUnits(0);
}

TEST_F(FsFixture, FilesLoadedIntoMemoryEndInZeroAndCarryTheirIncludePath)
{
    std::string text = "PARTICLE \"spark\"\r\nEND\r\n";
    Put("orvik_00.dat", HsArchive({{"universe\\engine\\efx.ini", text}, {"top.ini", "x"}}));
    Put("universe\\engine\\loose.ini", text);
    Mount();
    for (const char* name : {"universe\\engine\\efx.ini", "universe\\engine\\loose.ini"}) {
        SCOPED_TRACE(name);
        // The third argument loads the whole file. The opened file's own folder is put in front of
        // the given search path, so names it includes are looked for beside it first.
        DFile* f = fs->Open(name, "textures\\;x\\", true);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->Content, nullptr);
        EXPECT_EQ(f->Size, text.size());
        EXPECT_EQ(std::string((char*)f->Content, f->Size), text);
        // The zero stands after the counted bytes, so the content can be used as a C string while
        // Size stays the true length of 23.
        EXPECT_EQ(f->Content[f->Size], 0);
        EXPECT_EQ(f->Line, 1);
        EXPECT_EQ(f->Position, 0u);
        EXPECT_STREQ(f->IncludePath, "universe\\engine\\;textures\\;x\\");
        // Once the content is in memory, no handle or stream stays open, and reads and seeks work
        // on Content alone. Reading in fives gives 5, 5, 5, 5 and 3 bytes.
        EXPECT_EQ(f->Handle, nullptr);
        EXPECT_FALSE(f->Stream.IsOpen);
        EXPECT_EQ(ReadAll(f, 5), text);
        f->Seek(9);
        EXPECT_EQ(f->Tell(), 9u);
        f->Seek(1000);
        EXPECT_EQ(f->Tell(), f->Size);
        CloseFile(f);

        // The last argument limits how much is loaded. Eight bytes give exactly "PARTICLE", still
        // closed by a zero. Without a search path, the include path is just the file's folder.
        f = fs->Open(name, nullptr, true, false, nullptr, false, 8);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Size, 8u);
        EXPECT_EQ(std::string((char*)f->Content), text.substr(0, 8));
        EXPECT_STREQ(f->IncludePath, "universe\\engine\\");
        CloseFile(f);
    }
    DFile* f = fs->Open("top.ini", "a\\", true);
    ASSERT_NE(f, nullptr);
    // A name without a folder leaves the first item empty but keeps the separator. In a search, an
    // empty item means the bare name.
    EXPECT_STREQ(f->IncludePath, ";a\\");
    CloseFile(f);
}

TEST_F(FsFixture, StandaloneScrambledFilesWithMagic)
{
    std::string text = "some scrambled text";
    Put("plain.scr", HsXor("HSMG" + text, 0));
    std::string part1(1000, 'a'), part2 = "and the end";
    // A block stream: the packed bytes of both blocks carry one running key.
    std::string p1 = std::string("\1\0\0\0", 4) + "HSMG" + part1, p2 = std::string("\1\0\0\0", 4) + part2;
    // Both packed parts are scrambled in one run and then cut apart, so the second starts at key
    // position 1008, not at 0. The block headers are added afterwards, so they stay in clear and
    // do not advance the key. The raw sizes are 1004, magic included, and 11.
    std::string x = HsXor(p1 + p2, 0);
    Put("packed.scr", HsBlock((uint32_t)(p1.size() - 4), x.substr(0, p1.size()))
                          + HsBlock((uint32_t)(p2.size() - 4), x.substr(p1.size())));
    Mount();
    DFile* f = fs->Open("plain.scr", nullptr, false, false, "HSMG");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->OnDisk);
    // The magic is taken off, and Size is one more than the text: 19 characters give 20. The byte
    // at Content[20] is zero as well. This differs from the loaded files in the test above, where
    // Size is the text length alone.
    EXPECT_EQ(f->Size, text.size() + 1);
    EXPECT_EQ(std::string((char*)f->Content), text);
    EXPECT_EQ(f->Content[f->Size], 0);
    CloseFile(f);
    EXPECT_EQ(fs->Open("plain.scr", nullptr, false, false, "HSMX"), nullptr);

    f = fs->Open("packed.scr", nullptr, false, false, "HSMG", true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string((char*)f->Content), part1 + part2);
    CloseFile(f);
    // A maximum size reads the first block only.
    f = fs->Open("packed.scr", nullptr, false, false, "HSMG", true, 5000);
    ASSERT_NE(f, nullptr);
    // The limit of 5000 is well above the 1015 raw bytes of both blocks, so it is the presence of
    // a limit, not its value, that stops after the first block.
    EXPECT_EQ(std::string((char*)f->Content), part1);
    CloseFile(f);
}

TEST_F(FsFixture, StreamFieldReadersAndStreamsThroughTheFileSystem)
{
    std::string name(300, 'n');
    // Strings are stored as a 16-bit length, low byte first, and then their characters: 2C 01 is
    // 300. The length fields are built with an explicit count because a plain literal would end at
    // the zero byte.
    std::string fields = std::string("MAGC") + "\x7F" + HsU32(0x12345678) + std::string("\x05\x00", 2) + "hello"
                         + std::string("\x2C\x01", 2) + name + HsU32(0xCAFEBABE);
    Put("fields.bin", HsXor(fields, 0));
    // The same file as an archive member: the stream reads the member's
    // (de-scrambled) bytes through the file system and de-scrambles again.
    Put("orvik_00.dat", HsArchive({{"pad.bin", "12345"}, {"inner\\fields.bin", HsXor(fields, 0)}}));
    Mount();
    for (bool throughFs : {false, true}) {
        SCOPED_TRACE(throughFs);
        DStream s;
        ASSERT_TRUE(s.Open(throughFs ? "inner\\fields.bin" : "fields.bin", "MAGC", throughFs, true, false));
        EXPECT_EQ(s.File != nullptr, throughFs);
        uint8_t b = 0;
        uint32_t u = 0, v = 0;
        char text[DPATH], cut[DPATH];
        // The calls must follow the order in which the fields were written, since each one starts
        // where the one before it stopped.
        s.ReadU8(&b).ReadU32(&u).ReadString16(text).ReadString16(cut).ReadDword(&v);
        EXPECT_EQ(b, 0x7F);
        EXPECT_EQ(u, 0x12345678u);
        EXPECT_STREQ(text, "hello");
        // A string too long for the buffer is cut to DPATH - 1 characters plus the closing zero.
        // The rest is still consumed, or the value read after it would not be 0xCAFEBABE.
        EXPECT_EQ(std::string(cut), name.substr(0, DPATH - 1));
        EXPECT_EQ(v, 0xCAFEBABEu);
        EXPECT_FALSE(s.ReadByte(&b));
        // The variable still holds 0x12345678 here, so the zero shows that a read past the end
        // clears its target and does not leave the old value.
        s.ReadU32(&u);
        EXPECT_EQ(u, 0u);
        s.Close();
        // A wrong magic must undo the opening completely. For the member this includes the file
        // opened underneath, which the count after the loop confirms.
        EXPECT_FALSE(s.Open(throughFs ? "inner\\fields.bin" : "fields.bin", "MAGX", throughFs, true, false));
        EXPECT_FALSE(s.IsOpen);
    }
    EXPECT_EQ(fs->OpenFiles.count, 0);
}

// ---- block streams -------------------------------------------------------------

TEST_F(FsFixture, CompressedBlockStreams)
{
    std::string a = RandomBytes(1000, 5), b(24, 'b');
    std::string text(5000, 0);
    std::vector<uint8_t> packed(text.size() + LZRW3A_OVERRUN);
    uint32_t n = 0;
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = "the quick brown fox "[i % 20];
    ASSERT_TRUE(Lzrw3a(LZRW3A_COMPRESS, (const uint8_t*)text.data(), (uint32_t)text.size(), packed.data(),
                       (uint32_t)packed.size(), &n));
    // Zero marks data that was really compressed, while stored blocks begin with 1. Without this
    // check the compressed case could pass without unpacking anything.
    ASSERT_EQ(packed[0], 0);
    std::string textBlock = HsBlock((uint32_t)text.size(), std::string((char*)packed.data(), n));
    std::string two = HsStoredBlock(a) + HsStoredBlock(b);
    struct Case {
        const char* what;
        std::string file;
        bool opens;
        std::string bytes;
    } cases[] = {
        {"two blocks of 1000 and 24", two, true, a + b},
        {"a compressed block between stored ones", HsStoredBlock(b) + textBlock + HsStoredBlock(a), true, b + text + a},
        {"no block at all", "", true, ""},
        {"ends in the middle of a header", two + "BBBB" + HsU32(5), false, ""},
        {"wrong block id", two + "BBBA" + HsU32(1) + HsU32(5) + std::string("\1\0\0\0x", 5), false, ""},
        {"packed bytes cut short", two + HsBlock(10, std::string("\1\0\0\0", 4) + "0123456789").substr(0, 20), false, ""},
        {"raw size does not match", HsBlock(30, std::string("\1\0\0\0", 4) + b), false, ""},
        {"raw size beyond any expansion", HsBlock(0xFFFFFFF0u, std::string("\0\0\0\0", 4)), false, ""},
        {"corrupt compressed block", HsBlock((uint32_t)text.size() + 1, std::string((char*)packed.data(), n)), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("s.bin", c.file);
        DStream s;
        // All blocks are checked while opening, so a bad one refuses the stream even after 1024
        // good bytes. The cut block shows how: it should have 12 header and 14 packed bytes, but
        // only 20 of the 26 are there. In the mismatch case, the header says 30 raw bytes and the
        // block stores 24.
        ASSERT_EQ(s.Open("s.bin", nullptr, false, false, true), c.opens);
        if (!c.opens)
            continue;
        EXPECT_EQ(s.TotalSize, c.bytes.size());
        // Asks for ten bytes more than exist, to prove that the count returned is the real one.
        // The spare bytes are cut off before the comparison.
        std::string got(c.bytes.size() + 10, 0);
        EXPECT_EQ(s.Read(&got[0], (uint32_t)got.size()), c.bytes.size());
        got.resize(c.bytes.size());
        EXPECT_TRUE(got == c.bytes);
        s.Close();
    }
}

TEST_F(FsFixture, StreamsWrittenAndReadBack)
{
    std::string data = RandomBytes(30000, 8) + std::string(40000, 'z');
    DStream w;
    ASSERT_TRUE(w.OpenWrite("plain.out", true, false));
    ASSERT_TRUE(w.Write(data.data(), 12345));
    // The second write has to carry the key on from position 12345. The file is then compared with
    // the same data scrambled in one go, which fails if the key starts again.
    ASSERT_TRUE(w.Write(data.data() + 12345, (uint32_t)data.size() - 12345));
    w.Close();
    EXPECT_EQ(HsReadFile("plain.out"), HsXor(data, 0));

    ASSERT_TRUE(w.OpenWrite("packed.out", true, true));
    ASSERT_TRUE(w.Write(data.data(), 1000));
    // Ends the current block early, so the first one holds 1000 raw bytes. Close writes the
    // remaining 69000 as the second block, and the key runs on between them.
    ASSERT_TRUE(w.FlushPacked());
    ASSERT_TRUE(w.Write(data.data() + 1000, (uint32_t)data.size() - 1000));
    w.Close();
    DStream r;
    ASSERT_TRUE(r.Open("packed.out", nullptr, false, true, true));
    EXPECT_EQ(r.TotalSize, data.size());
    std::string got(data.size(), 0);
    EXPECT_EQ(r.Read(&got[0], (uint32_t)got.size()), data.size());
    EXPECT_TRUE(got == data);
    r.Close();
    // Two blocks: the first holds exactly the first 1000 bytes.
    std::string file = HsReadFile("packed.out");
    ASSERT_GT(file.size(), 12u);
    // The id and the raw size can be read directly although the stream is scrambled, because only
    // the packed bytes are.
    EXPECT_EQ(file.substr(0, 4), "BBBB");
    EXPECT_EQ(file.substr(4, 4), HsU32(1000));
}

// ---- chunks --------------------------------------------------------------------

TEST_F(FsFixture, RiffChunkReaders)
{
    std::string fmt(16, '\x07');
    // The body has 4 + (8+3) + (8+16) + (8+5) = 52 bytes. No padding byte follows the chunk of
    // three bytes, so the readers must step by the exact size.
    std::string body = "WAVE" + std::string("junk") + HsU32(3) + "abc" + "fmt " + HsU32(16) + fmt + "data" + HsU32(5) + "hello";
    std::string riff = "RIFF" + HsU32((uint32_t)body.size()) + body;
    Put("loose.wav", riff);
    Put("orvik_00.dat", HsArchive({{"pad.bin", "123"}, {"member.wav", riff}, {"after.bin", "xyz"}}));
    Mount();
    for (const char* name : {"loose.wav", "member.wav"}) {
        SCOPED_TRACE(name);
        DFile* f = fs->Open(name);
        ASSERT_NE(f, nullptr);
        char id[5];
        uint32_t size = 0;
        ASSERT_TRUE(f->ReadChunkHeader(id, &size, nullptr));
        EXPECT_STREQ(id, "RIFF");
        ASSERT_EQ(size, body.size());
        // The count of bytes left in the enclosing chunk. Calls that get a pointer to it reduce it
        // and refuse to go beyond it, while those given null have no such limit.
        uint32_t remaining = size;
        char form[4];
        ASSERT_TRUE(f->ReadChunkData(form, 4, &remaining));
        EXPECT_EQ(std::string(form, 4), "WAVE");
        // After the form type 48 bytes are left, and 49 are asked for. The refusal must not use
        // anything up, since the search below goes on from the same place.
        EXPECT_FALSE(f->ReadChunkData(form, remaining + 1, &remaining));
        uint32_t at = f->Tell();
        ASSERT_TRUE(f->FindChunk("fmt ", &size, &remaining));
        EXPECT_EQ(size, 16u);
        // Skipping "junk" costs 11 and the found chunk 24, which leaves 13. The found chunk's data
        // is already subtracted although it has not been read, so the read that follows passes
        // null to avoid counting it twice.
        EXPECT_EQ(remaining, body.size() - 4 - (8 + 3) - (8 + 16));
        char got[16];
        ASSERT_TRUE(f->ReadChunkData(got, 16, nullptr));
        EXPECT_EQ(std::string(got, 16), fmt);
        ASSERT_TRUE(f->FindChunk("data", &size, nullptr));
        ASSERT_EQ(size, 5u);
        ASSERT_TRUE(f->ReadChunkData(got, 5, nullptr));
        EXPECT_EQ(std::string(got, 5), "hello");
        EXPECT_FALSE(f->FindChunk("LIST", &size, nullptr));
        // Exact case; a count too small for a header or for the chunk fails.
        f->Seek(at);
        uint32_t left = (uint32_t)body.size() - 4;
        EXPECT_FALSE(f->FindChunk("FMT ", &size, &left));
        f->Seek(at);
        left = 3;
        EXPECT_FALSE(f->ReadChunkHeader(id, &size, &left));
        f->Seek(at);
        left = 7;
        EXPECT_FALSE(f->ReadChunkHeader(id, &size, &left));
        f->Seek(at);
        // Ten bytes are enough for the 8-byte header but not for the three data bytes it
        // announces, so the call fails on the chunk's size. The counts 3 and 7 fail on the header
        // itself.
        left = 8 + 2;
        EXPECT_FALSE(f->ReadChunkHeader(id, &size, &left));
        CloseFile(f);
    }
}

// ---- searches ------------------------------------------------------------------

namespace {

// FindFirst already stands on its first match, so that name is taken before Next is called. The
// search is closed and deleted here and must not be used by the caller afterwards. A null search,
// meaning no match, gives an empty list.
std::vector<std::string> List(DFileSearch* s, std::vector<std::string>* paths = nullptr)
{
    std::vector<std::string> names;
    if (!s)
        return names;
    do {
        names.push_back(s->FoundName);
        if (paths)
            paths->push_back(s->FoundPath);
    } while (s->Next());
    s->Close();
    delete s;
    return names;
}

// Disk listings come in no fixed order: sort each run of loose names.
std::vector<std::string> Sorted(std::vector<std::string> v, size_t from, size_t to)
{
    // The range leaves out index to, so archive names outside the run keep their order and that
    // order is still tested.
    std::sort(v.begin() + from, v.begin() + to);
    return v;
}

} // namespace

TEST_F(FsFixture, FolderSearchesWithFiltersAndContinuation)
{
    const char* folder = "universe\\engine\\particles\\";
    Put("orvik_00.dat", HsArchive({{"universe\\engine\\particles\\a.prt", "1"},
                                   {"universe\\engine\\particles\\sub\\x.prt", "2"},
                                   {"universe\\engine\\particles\\c.txt", "3"},
                                   {"universe\\engine\\particles\\B.PRT", "4"},
                                   {"universe\\engine\\particles\\a.prtx", "5"},
                                   {"universe\\engine\\particles\\prt", "6"}}));
    Mount();
    // Archive only.
    std::vector<std::string> paths;
    // The filter ignores case but must match the whole ending: "a.prtx" and "prt" are left out,
    // and the member in "sub" is not listed because it lies one level deeper.
    EXPECT_EQ(List(fs->FindFirst(folder, ".prt", false, false), &paths), (std::vector<std::string>{"a.prt", "B.PRT"}));
    EXPECT_EQ(paths, (std::vector<std::string>{std::string(folder) + "a.prt", std::string(folder) + "B.PRT"}));
    paths.clear();
    // Six members share the folder "particles", yet it is listed once. Its path ends in '\', which
    // tells it from a file.
    EXPECT_EQ(List(fs->FindFirst("universe\\engine\\", nullptr, false, false), &paths),
              (std::vector<std::string>{"particles"}));
    EXPECT_EQ(paths[0], "universe\\engine\\particles\\");
    EXPECT_EQ(fs->FindFirst("universe\\engine\\particles\\c.txt", nullptr, false, false), nullptr);
    EXPECT_EQ(fs->FindFirst("universe\\nothing\\", nullptr, false, false), nullptr);
    EXPECT_EQ(fs->FindFirst(folder, ".prt", true, false), nullptr);  // disk only: no loose folder

    // Loose files first, then the same file system's archive.
    Put("universe\\engine\\particles\\d.prt", "l");
    Put("universe\\engine\\particles\\e.PRT", "l");
    Put("universe\\engine\\particles\\.hidden.prt", "l");
    Put("universe\\engine\\particles\\f.prtx", "l");
    Put("universe\\engine\\particles\\g.txt", "l");
    EXPECT_EQ(Sorted(List(fs->FindFirst(folder, ".prt", false, false)), 0, 2),
              (std::vector<std::string>{"d.prt", "e.PRT", "a.prt", "B.PRT"}));
    std::vector<std::string> all = List(fs->FindFirst(folder, nullptr, false, false));
    // Five loose files were added but only four count, because names that begin with a dot are
    // skipped. The archive gives five files and the folder "sub".
    EXPECT_EQ(all.size(), 4u + 6u);

    // A mod: its folder, then its archive; with continuation the main
    // archive follows (the main loose folder is not listed).
    Put("mods\\G\\universe\\engine\\particles\\m.prt", "m");
    Put("mods\\G\\G.dat", HsArchive({{"universe\\engine\\particles\\ma.prt", "ma"}}));
    Mount("G");
    EXPECT_EQ(List(fs->FindFirst(folder, ".prt", false, false)), (std::vector<std::string>{"m.prt", "ma.prt"}));
    DFileSearch* s = fs->FindFirst(folder, ".prt", false, true);
    ASSERT_NE(s, nullptr);
    // The search belongs to the mod's file system, where it began, and is counted there. When it
    // is closed after going on into the main archive, both counts must be zero.
    EXPECT_EQ(s->Owner, fs->ModFs);
    EXPECT_EQ(fs->ModFs->Searches.count, 1);
    EXPECT_EQ(List(s), (std::vector<std::string>{"m.prt", "ma.prt", "a.prt", "B.PRT"}));
    EXPECT_EQ(fs->Searches.count, 0);
    EXPECT_EQ(fs->ModFs->Searches.count, 0);

    // A mod without an archive goes on with the main loose folder.
    OsDelete(Native("mods\\G\\G.dat").c_str());
    // The deleted archive has to drop out of the mounted state, so the file system is built again.
    Mount("G");
    // The mod's file comes first and stays outside the sorted run; positions 1 and 2 are the main
    // loose files, whose order is not fixed.
    EXPECT_EQ(Sorted(List(fs->FindFirst(folder, ".prt", false, true)), 1, 3),
              (std::vector<std::string>{"m.prt", "d.prt", "e.PRT", "a.prt", "B.PRT"}));
    // Nothing in the mod: the main file system's own listing.
    EXPECT_EQ(List(fs->FindFirst(folder, ".txt", false, true)), (std::vector<std::string>{"g.txt", "c.txt"}));

    // Searches and files left open are closed by their owner.
    EXPECT_NE(fs->FindFirst(folder, ".prt", false, true), nullptr);
    EXPECT_NE(fs->Open("universe\\engine\\particles\\a.prt"), nullptr);
    EXPECT_NE(fs->Open("universe\\engine\\particles\\d.prt", nullptr, true), nullptr);
    // One file is still open in the archive, one is held in memory and one search is running, so
    // this covers their release by the destructor. The pointer is cleared next to keep TearDown
    // from deleting it a second time.
    delete fs;
    fs = nullptr;
}
