// Loading the Planck colour table through the virtual file system: from an
// archive, from a loose file (short and long), and the cases that load
// nothing.  The files are written here: entry i is (i, i + 0.25, -i).
#include "dfile.h"
#include "dmath.h"
#include "dos.h"
#include "hsarchive.h"
#include "hsfiles.h"
#include "hstest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string PlanckFile(int entries)
{
    std::string bytes;
    for (int i = 0; i < entries; i++) {
        float values[3] = {(float)i, (float)i + 0.25f, -(float)i};
        for (float v : values) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            for (int k = 0; k < 4; k++)
                bytes += (char)(uint8_t)(bits >> (8 * k));
        }
    }
    return bytes;
}

void ExpectEntry(float t, float entry)
{
    DColor c = PlanckColor(t);
    EXPECT_EQ(c.r, entry) << t;
    EXPECT_EQ(c.g, entry + 0.25f) << t;
    EXPECT_EQ(c.b, -entry) << t;
    EXPECT_EQ(c.a, 1.0f) << t;
}

void ExpectBlack(float t)
{
    DColor c = PlanckColor(t);
    EXPECT_EQ(c.r, 0) << t;
    EXPECT_EQ(c.g, 0) << t;
    EXPECT_EQ(c.b, 0) << t;
    EXPECT_EQ(c.a, 1) << t;
}

struct PlanckFixture : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        dir = HsScratchFolder("planck") + HsSep();
        FreePlanckTable();
    }
    void TearDown() override
    {
        delete FileSystem;
        FileSystem = nullptr;
        FreePlanckTable();
    }
    // A file system without an archive whose loose files live in `dir`.
    void LooseFiles(const std::string& planck)
    {
        ASSERT_TRUE(OsCreateFolder((dir + "universe").c_str()));
        ASSERT_TRUE(OsCreateFolder((dir + "universe" + HsSep() + "engine").c_str()));
        ASSERT_TRUE(HsWriteFile(dir + "universe" + HsSep() + "engine" + HsSep() + "planck.col", planck));
        FileSystem = HsLooseFileSystem(dir);
        ASSERT_TRUE(FileSystem);
    }
};

} // namespace

TEST_F(PlanckFixture, FromTheArchive)
{
    ASSERT_TRUE(HsWriteFile(dir + "orvik_00.dat", HsArchive({{"universe\\engine\\planck.col", PlanckFile(PLANCK_ENTRIES)}})));
    FileSystem = MountFileSystem(dir.c_str(), "");
    ASSERT_NE(FileSystem, nullptr);
    ASSERT_TRUE(LoadPlanckTable(""));
    ASSERT_NE(PlanckTable, nullptr);
    ExpectEntry(0.0f, 0);
    ExpectEntry(0.6505f, 650);
    ExpectEntry(1.4999f, 1499);
    ExpectBlack(1.5f);
}

TEST_F(PlanckFixture, ShortAndLongLooseFiles)
{
    // 100 entries and a half: the rest stays black.
    LooseFiles(PlanckFile(101).substr(0, 100 * 12 + 6));
    ASSERT_TRUE(LoadPlanckTable(""));
    ExpectEntry(0.0995f, 99);
    DColor half = PlanckColor(0.1005f);
    EXPECT_EQ(half.r, 100);
    EXPECT_EQ(half.g, 0);
    ExpectBlack(0.1015f);
    ExpectBlack(1.2f);

    // A longer file: only the table's 18000 bytes count.
    TearDown();
    SetUp();
    std::string longer = PlanckFile(PLANCK_ENTRIES + 10);
    LooseFiles(longer);
    ASSERT_TRUE(LoadPlanckTable(""));
    ExpectEntry(1.4995f, 1499);
    ExpectBlack(1.5005f);
}

TEST_F(PlanckFixture, NothingToLoad)
{
    // A null search path loads nothing and succeeds.
    EXPECT_TRUE(LoadPlanckTable(nullptr));
    EXPECT_EQ(PlanckTable, nullptr);
    ExpectBlack(0.5f);
    // No file system, or no file: false, and no table.
    EXPECT_FALSE(LoadPlanckTable(""));
    FileSystem = HsLooseFileSystem(dir);
    ASSERT_TRUE(FileSystem);
    EXPECT_FALSE(LoadPlanckTable(""));
    EXPECT_EQ(PlanckTable, nullptr);
    ExpectBlack(0.5f);
}
