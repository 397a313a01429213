// The archive directory: the hand-made archive against the reader and the
// test-side writer, path lookup, and every kind of damaged directory, which
// must fail Init cleanly and leave the file system usable on loose files.
#include "dfile.h"
#include "hsarchive.h"
#include "hstest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// orvik_00.dat made by hand: the root holds the folder "Docs" with the
// scrambled member "Read.txt" ("hello", offset 0) and the member "raw.bin"
// (00 01 02 03, offset 5) stored without scrambling.  The directory is
// 75 bytes after the 5-byte magic, so the data area starts at 80.
const uint8_t HandArchive[] = {
    0xC8, 0x90, 0x6B, 0x31, 0xF8, 0xCF, 0x09, 0x44, 0x7F, 0xBA, 0xF5, 0x30,
    0x6B, 0xA6, 0xE1, 0x1C, 0x57, 0x90, 0xCD, 0x08, 0x43, 0x7F, 0xBD, 0xF4,
    0x6B, 0x05, 0xC6, 0x93, 0x1B, 0x56, 0x91, 0xCC, 0x07, 0x42, 0x7D, 0xB8,
    0xF3, 0x2F, 0x69, 0xA4, 0xDF, 0x1A, 0x5D, 0x90, 0x99, 0x63, 0x20, 0x18,
    0x99, 0x86, 0x55, 0x1C, 0xA3, 0xDE, 0x19, 0x54, 0x8A, 0xCA, 0x05, 0x40,
    0x7A, 0xB6, 0xF6, 0x2C, 0x15, 0xC3, 0xAA, 0x36, 0x31, 0xE7, 0xA7, 0x01,
    0x3F, 0x7A, 0xB5, 0xF4, 0x2B, 0x66, 0xA1, 0xDC, 0x7F, 0x37, 0xE1, 0xA4,
    0x6C, 0x00, 0x01, 0x02, 0x03,
};

// Serves a directory from memory, so a node tree can be read without a file on disk or a magic in
// front. Running out of bytes shows only as a short count.
struct MemorySource : DArchiveSource {
    std::string Bytes;
    size_t At = 0;
    explicit MemorySource(std::string b) : Bytes(std::move(b)) {}
    uint32_t ReadBytes(void* destination, uint32_t n) override
    {
        // At grows only by the clamped m, so it cannot pass Bytes.size() and the subtraction
        // cannot wrap. With 3 bytes left, a request for 8 copies 3 and returns 3.
        size_t m = std::min<size_t>(n, Bytes.size() - At);
        std::memcpy(destination, Bytes.data() + At, m);
        At += m;
        return (uint32_t)m;
    }
    uint64_t Remaining() override { return Bytes.size() - At; }
};

// Reads until Read returns 0. Appending by count keeps zero bytes, such as the first byte of
// raw.bin.
std::string ReadAll(DFile* f)
{
    std::string s;
    char buffer[333];
    while (uint32_t n = f->Read(buffer, sizeof buffer))
        s.append(buffer, n);
    return s;
}

struct ArchiveFixture : ::testing::Test {
    std::string dir;
    // The separator at the end of dir lets Put and the tests join a file name by plain
    // concatenation.
    void SetUp() override { dir = HsScratchFolder("arc") + HsSep(); }
    // Returns the full path for passing straight to Init. Tests reuse a name and rely on the new
    // bytes replacing the old ones.
    std::string Put(const std::string& name, const std::string& bytes)
    {
        EXPECT_TRUE(HsWriteFile(dir + name, bytes));
        return dir + name;
    }
};

} // namespace

TEST_F(ArchiveFixture, HandMadeArchiveMatchesReaderAndWriter)
{
    std::string hand((const char*)HandArchive, sizeof HandArchive);
    // The third field marks a scrambled member. The byte string needs its explicit length: from
    // the literal alone it would stop at the leading zero and be empty.
    std::string written = HsArchive({{"Docs\\Read.txt", "hello", true},
                                     {"raw.bin", std::string("\0\1\2\3", 4), false}});
    // The writer is held to the hand-made bytes here, which is what lets the other tests build
    // their archives with it.
    EXPECT_EQ(written, hand);

    DFileSystem* fs = new DFileSystem;
    ASSERT_TRUE(fs->Init(Put("orvik_00.dat", hand).c_str(), "orvik"));
    EXPECT_EQ(fs->DataOffset, 80u);
    EXPECT_EQ(fs->PatchFs, nullptr);
    ASSERT_EQ(fs->ChildCount, 2);
    EXPECT_STREQ(fs->Children[0].Name, "Docs");
    EXPECT_TRUE(fs->Children[0].IsDir);
    EXPECT_EQ(fs->Children[0].Parent, fs);
    DArchiveNode* read = fs->Find("docs/read.TXT");
    ASSERT_NE(read, nullptr);
    // Parent points at the folder's slot in the Children array, so that array must stay where it
    // is once its members are linked.
    EXPECT_EQ(read->Parent, &fs->Children[0]);
    EXPECT_EQ(read->Size, 5u);
    EXPECT_TRUE(read->Scrambled);

    DFile* f = fs->Open("Docs\\Read.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->OnDisk);
    // Member offsets count from the start of the data area: 80 + 0 for Read.txt.
    EXPECT_EQ(f->MemberStart, 80u);
    EXPECT_EQ(ReadAll(f), "hello");
    CloseFile(f);
    f = fs->Open("raw.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), std::string("\0\1\2\3", 4));
    CloseFile(f);
    delete fs;
}

TEST(ArchiveFind, PathsWithEitherSeparatorDotsAndCase)
{
    // Records stand depth first, each folder followed by as many children as it announces. The
    // root takes Universe and top.txt, Universe takes Engine and a.txt, and Engine takes Efx.ini,
    // so the order here alone decides who belongs to whom.
    std::string directory = HsRecord(true, "", 0, 0, false, 2) + HsRecord(true, "Universe", 0, 0, false, 2)
                            + HsRecord(true, "Engine", 0, 0, false, 1) + HsRecord(false, "Efx.ini", 0, 3, true)
                            + HsRecord(false, "a.txt", 3, 1, true) + HsRecord(false, "top.txt", 4, 1, true);
    MemorySource source(directory);
    DArchiveNode* root = new DArchiveNode;
    ASSERT_TRUE(root->Read(source));
    // Following the child counts must use up the directory exactly, with no byte left over.
    EXPECT_EQ(source.Remaining(), 0u);
    DArchiveNode* efx = root->Find("universe\\engine\\efx.ini");
    ASSERT_NE(efx, nullptr);
    EXPECT_STREQ(efx->Name, "Efx.ini");
    // Empty components and "." are skipped and ".." steps to the parent, so all of these reach the
    // same node, not merely one of the same name.
    const char* same[] = {"Universe/Engine/Efx.ini", "UNIVERSE\\ENGINE\\EFX.INI", "universe\\.\\engine/./efx.ini",
                          ".\\universe\\engine\\efx.ini", "universe\\engine\\..\\engine\\efx.ini",
                          "universe\\\\engine\\efx.ini"};
    for (const char* path : same)
        EXPECT_EQ(root->Find(path), efx) << path;
    // A path that names nothing stays at the root, and a trailing separator still yields the
    // folder itself.
    EXPECT_EQ(root->Find(""), root);
    EXPECT_EQ(root->Find("universe\\"), &root->Children[0]);
    EXPECT_EQ(root->Find("universe\\.."), root);
    // Going above the root fails even where the rest of the path would lead back in. A file has
    // nothing below it, not even ".", and names must match in full, so neither "efx.in" nor
    // "efx.inix" finds Efx.ini.
    const char* missing[] = {"..\\universe\\engine\\efx.ini", "..", "universe\\..\\..\\top.txt",
                             "universe\\engine\\efx.ini\\x", "top.txt\\.", "universe\\efx.ini", "efx.ini",
                             "universe\\engine\\efx.in", "universe\\engine\\efx.inix"};
    for (const char* path : missing)
        EXPECT_EQ(root->Find(path), nullptr) << path;
    // One component of 300 characters, longer than the 260 that the directory reader refuses as a
    // name, must simply not be found.
    std::string longPath(300, 'a');
    EXPECT_EQ(root->Find(longPath.c_str()), nullptr);
    delete root;
}

TEST(ArchiveFind, FirstMatchInFileOrderWins)
{
    std::string directory = HsRecord(true, "", 0, 0, false, 2) + HsRecord(false, "Same", 0, 1, true)
                            + HsRecord(false, "SAME", 1, 2, true);
    // Both names are equal without case, so only the address tells which node was returned.
    MemorySource source(directory);
    DArchiveNode root;
    ASSERT_TRUE(root.Read(source));
    EXPECT_EQ(root.Find("same"), &root.Children[0]);
}

TEST_F(ArchiveFixture, DamagedDirectoriesFailInitCleanly)
{
    auto file = [](const char* name, uint32_t offset, uint32_t size) {
        return HsRecord(false, name, offset, size, true);
    };
    // One member of 4 bytes at offset 0: it fits the data "abcd" and reaches one byte past "abc".
    std::string good = HsRecord(true, "", 0, 0, false, 1) + file("a.txt", 0, 4);
    // The first "d" serves as the root. Each of the 70 folders announces one child and gets it, so
    // the depth is the only thing wrong with this directory.
    std::string nested;
    for (int i = 0; i < 70; ++i)
        nested += HsRecord(true, "d", 0, 0, false, 1);
    nested += file("x", 0, 0);
    // Each case is a whole file image. A member is refused for where it lies even when it is
    // empty: offset 10 with size 0 fails against 4 bytes of data. In the wrapping case 0xFFFFFFF0
    // + 0x20 is 0x10 in 32 bits, far below the real end.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"shorter than the magic", HsXor("orv", 0)},
        {"wrong magic", HsArchiveFromParts("orvix", good, "abcd")},
        {"magic only", HsXor("orvik", 0)},
        {"truncated record", HsArchiveFromParts("orvik", good.substr(0, good.size() - 3), "")},
        {"truncated name", HsArchiveFromParts("orvik", good.substr(0, 20), "")},
        {"name longer than its field",
         HsArchiveFromParts("orvik", HsRecord(true, "", 0, 0, false, 1) + HsRecord(false, std::string(260, 'n'), 0, 0, true), "")},
        {"name length past the end",
         HsArchiveFromParts("orvik", HsRecord(true, "", 0, 0, false, 1) + HsRecord(false, "ab", 0, 0, true, 0, 200), "")},
        {"zero byte in a name",
         HsArchiveFromParts("orvik", HsRecord(true, "", 0, 0, false, 1) + HsRecord(false, std::string("a\0b", 3), 0, 0, true), "")},
        {"child count larger than the bytes left",
         HsArchiveFromParts("orvik", HsRecord(true, "", 0, 0, false, 3) + file("a", 0, 0) + file("b", 0, 0), std::string(20, 'z'))},
        {"huge child count", HsArchiveFromParts("orvik", HsRecord(true, "", 0, 0, false, 0xFFFFFFFF), std::string(64, 'z'))},
        {"member past the end of the file", HsArchiveFromParts("orvik", good, "abc")},
        {"member starting past the end", HsArchiveFromParts("orvik", HsRecord(true, "", 0, 0, false, 1) + file("a", 10, 0), "abcd")},
        {"offset plus size wraps",
         HsArchiveFromParts("orvik", HsRecord(true, "", 0, 0, false, 1) + file("a", 0xFFFFFFF0u, 0x20), "abcd")},
        {"absurd nesting", HsArchiveFromParts("orvik", nested, "")},
        {"root is a file", HsArchiveFromParts("orvik", file("root", 0, 0), "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Put("orvik_00.dat", c.bytes);
        DFileSystem* fs = new DFileSystem;
        EXPECT_FALSE(fs->Init(path.c_str(), "orvik"));
        // A failed Init must leave no partly read tree behind, because the same object is
        // initialised again below.
        EXPECT_EQ(fs->ChildCount, 0);
        EXPECT_EQ(fs->Children, nullptr);
        EXPECT_EQ(fs->PatchFs, nullptr);
        // The program goes on with loose files.
        ASSERT_TRUE(fs->Init(nullptr, nullptr));
        EXPECT_TRUE(fs->NoArchive);
        // The damaged archive itself is opened as a loose file. Its size must equal the bytes
        // written, which is 0 for the empty case.
        DFile* f = fs->Open(path.c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->OnDisk);
        EXPECT_EQ(f->Size, c.bytes.size());
        CloseFile(f);
        // Several cases carry a record for a.txt, and none of them may still be found after the
        // failure.
        EXPECT_EQ(fs->Open("a.txt"), nullptr);
        delete fs;
    }
    // The undamaged directory mounts, nested 64 deep still does.
    std::string deep;
    // With 70 levels refused above and 64 accepted here, the depth limit is pinned between the
    // two. The file x takes 2 of the 4 data bytes.
    for (int i = 0; i < 64; ++i)
        deep += HsRecord(true, "d", 0, 0, false, 1);
    deep += file("x", 0, 2);
    for (const std::string& dirBytes : {good, deep}) {
        std::string path = Put("orvik_00.dat", HsArchiveFromParts("orvik", dirBytes, "abcd"));
        DFileSystem* fs = new DFileSystem;
        EXPECT_TRUE(fs->Init(path.c_str(), "orvik"));
        delete fs;
    }
}

TEST_F(ArchiveFixture, PatchArchiveIsMountedBesideTheMainOne)
{
    std::string main = Put("base.dat", HsArchive({{"a.txt", "main"}, {"b.txt", "main b"}}));
    DFileSystem* fs = new DFileSystem;
    ASSERT_TRUE(fs->Init(main.c_str(), "orvik"));
    // The patch is looked for during Init, so a new file system is needed once base.dap has been
    // written.
    EXPECT_EQ(fs->PatchFs, nullptr);
    delete fs;

    Put("base.dap", HsArchive({{"a.txt", "patch"}}));
    fs = new DFileSystem;
    ASSERT_TRUE(fs->Init(main.c_str(), "orvik"));
    ASSERT_NE(fs->PatchFs, nullptr);
    EXPECT_STREQ(fs->PatchFs->ArchivePath, (dir + "base.dap").c_str());
    // A patch does not look for a patch of its own, which ends the chain at two archives.
    EXPECT_EQ(fs->PatchFs->PatchFs, nullptr);
    // a.txt exists in both archives and the patch wins. b.txt is missing from the patch and falls
    // through to the main archive.
    DFile* f = fs->Open("a.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "patch");
    CloseFile(f);
    f = fs->Open("b.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "main b");
    CloseFile(f);
    delete fs;

    // A damaged patch is dropped; the main archive still serves.
    Put("base.dap", HsXor("orvik", 0) + "junk");
    // The magic of this patch is right, so the failure comes from the directory behind it.
    fs = new DFileSystem;
    ASSERT_TRUE(fs->Init(main.c_str(), "orvik"));
    EXPECT_EQ(fs->PatchFs, nullptr);
    delete fs;
}

// ---- scrambling ----------------------------------------------------------------

TEST(ArchiveScrambling, EveryVectorUnitMatchesTheKeyByteByByte)
{
    // Each unit the processor has, from all of them down to eight-byte
    // words alone, against key(p) taken one byte at a time: at odd buffer
    // addresses, odd positions in the key period (and past 4 GiB), and
    // lengths on both sides of every step width, the 256-byte period and
    // the 4096-byte window, with guard bytes around the range untouched.
    std::mt19937 rng(5);
    // The longest copy reads 9000 bytes starting at most 57 bytes in, so 9300 bytes cover every
    // case. The fixed seed makes a failure repeatable.
    std::vector<uint8_t> source(9300);
    for (uint8_t& b : source)
        b = (uint8_t)rng();
    const uint64_t positions[] = {0, 1, 5, 127, 255, 256, 257, 1001, 4095, 4097, 0x100000003ull};
    const uint32_t lengths[] = {0,   1,   7,   8,   9,   15,  16,   17,   31,   33,   63,   64,   65,  127,
                                129, 191, 255, 256, 257, 300, 511,  513,  1000, 4095, 4096, 4097, 9000};
    // Zero selects every unit and returns how many there are; a positive number limits the choice
    // to that many.
    int units = ArchiveXorUnits(0);
    ASSERT_GE(units, 1);
    for (int use = units; use >= 1; --use) {
        ArchiveXorUnits(use);
        for (uint32_t shift : {0u, 1u, 3u, 13u, 63u})
            for (uint64_t position : positions)
                for (uint32_t n : lengths) {
                    SCOPED_TRACE(testing::Message() << use << " units, address +" << shift << ", position "
                                                    << position << ", " << n << " bytes");
                    // The expected bytes are built with the one-byte key function, independently
                    // of the wide steps under test.
                    std::vector<uint8_t> expected(source.begin(), source.begin() + n);
                    for (uint32_t i = 0; i < n; ++i)
                        expected[i] ^= ArchiveKey(position + i);

                    // With n + 200 bytes and a shift of at most 63, at least 137 guard bytes
                    // follow the range. For n = 0 the guards are the whole test.
                    std::vector<uint8_t> inPlace(n + 200, 0xEE);
                    std::memcpy(&inPlace[shift], source.data(), n);
                    ArchiveXor(&inPlace[shift], n, position);
                    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), inPlace.begin() + shift));
                    ASSERT_TRUE(std::all_of(inPlace.begin(), inPlace.begin() + shift, [](uint8_t b) { return b == 0xEE; }));
                    ASSERT_TRUE(std::all_of(inPlace.begin() + shift + n, inPlace.end(), [](uint8_t b) { return b == 0xEE; }));

                    std::vector<uint8_t> copied(n + 200, 0xEE);
                    // The shifts 0, 1, 3, 13 and 63 give source offsets 0, 7, 21, 27 and 57, so
                    // beyond the first, source and destination are aligned differently.
                    const uint8_t* from = source.data() + (shift * 7) % 64;
                    // The copy starts elsewhere in the source than the in-place run, so it needs
                    // its own expected bytes.
                    std::vector<uint8_t> expectedFrom(from, from + n);
                    for (uint32_t i = 0; i < n; ++i)
                        expectedFrom[i] ^= ArchiveKey(position + i);
                    ArchiveXorCopy(&copied[shift], from, n, position);
                    ASSERT_TRUE(std::equal(expectedFrom.begin(), expectedFrom.end(), copied.begin() + shift));
                    ASSERT_TRUE(std::all_of(copied.begin() + shift + n, copied.end(), [](uint8_t b) { return b == 0xEE; }));
                }
    }
    // The limit outlives the test, so every unit is switched on again for whatever runs next.
    ArchiveXorUnits(0);
}
