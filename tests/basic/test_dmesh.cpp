// The mesh module without a device: the .msh reader on files made by the
// test-side writer (records, mappings, conditional arrays, group dropping,
// every damaged case), and the geometry on the loaded or built records
// (bounds, node matrices, sequence marks, tangents, relative detail, check
// flags, silhouettes, ring and sphere, random points, slot binding).
#include "dmesh.h"
#include "dcore.h"
#include "dfile.h"
#include "dos.h"
#include "hstest.h"
#include "mshbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Textures by name without a device: any name not listed as missing is
// found; the handles are addresses inside a private array.
struct FakeHost : DMeshHost {
    std::vector<std::string> asked;
    std::set<std::string> missing;
    int released = 0;
    int markerUploads = 0;
    uint8_t store[256];
    DTexture* GetTexture(const char* name) override
    {
        asked.push_back(name);
        if (missing.count(name))
            return nullptr;
        // The list is never empty here, and the handle is a non-null address in the array. Handles
        // repeat after 256 requests and are not meant to be read through.
        return (DTexture*)&store[asked.size() % sizeof store];
    }
    void ReleaseTexture(DTexture*) override { ++released; }
    int TextureMemory(DTexture*) override { return 1000; }
    void UploadMarkers(DMeshPart*) override { ++markerUploads; }
};

struct MeshDeleter {
    void operator()(DMesh* m) const { delete m; }
};
using MeshPtr = std::unique_ptr<DMesh, MeshDeleter>;

struct MeshTest : ::testing::Test {
    FakeHost host;
    // The host is a global. Meshes held by a test's locals are destroyed before TearDown runs, so
    // their destructors still find this host and not the default one.
    void SetUp() override { MeshHost = &host; }
    void TearDown() override { MeshHost = DefaultMeshHost(); }

    MeshPtr Load(const msh::File& f, int drop = 0)
    {
        // The bytes live only until Load returns, so the tests use the mesh after its source
        // buffer is gone. A refused file comes back as an empty pointer.
        std::string bytes = f.Build();
        DMeshReadOptions o;
        o.DetailDrop = drop;
        return MeshPtr(MeshFromMemory("test", bytes.data(), bytes.size(), o));
    }
};

bool Near(DVector a, DVector b, float eps = 1e-4f)
{
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

msh::Surface TriSurface(float alpha, const std::string& texture = "hull")
{
    msh::Surface s;
    s.diffuse[3] = alpha;
    s.texture = texture;
    s.count = 4;
    s.prims = 2;
    return s;
}

// ---- records --------------------------------------------------------------------

TEST_F(MeshTest, ReadsEveryRecordOfAFullFile)
{
    msh::File f = msh::QuadFile();
    f.fps = 25;
    msh::Part& part = f.parts[0];
    part.id = 7;
    msh::Lod& lod = part.lods[0];
    lod.threshold = 12.5f;
    lod.surfaces[0].glow = 0.05f;
    lod.surfaces[0].option = 9;
    lod.surfaces[0].blend = 3;
    lod.surfaces[0].addrU = 1;
    lod.surfaces[0].addrV = 3;
    lod.decalVertices = {{{0, 0, 0}, {0.5f, 0.25f}}, {{1, 0, 0}, {1, 0}}, {{1, 1, 0}, {1, 1}}};
    lod.decalIndices = {0, 1, 2};
    part.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    part.edges = {{0, 1}, {1, 2}, {2, 0}};
    part.faces = {{{0, 1, 2}, 5, {0, 0, -1}}};
    msh::Point pt;
    // The name is split where the digits begin: "slot" becomes the Kind and "12 front" the Label,
    // as checked below.
    pt.name = "slot12 front";
    pt.data[14] = 3.5f;
    pt.positions = {{1, 2, 3}, {4, 5, 6}};
    part.points.push_back(pt);
    f.nodes[0].id = 40;
    // Nodes refer to parts and parents by id, not by position: 7 is the id given to the part
    // above, and the child names its parent as 40.
    f.nodes[0].part = 7;
    f.nodes[0].name = "hull";
    msh::Node child;
    child.id = 41;
    child.parent = 40;
    child.name = "turret";
    f.nodes.push_back(child);
    f.sequences = {{"open", 1.0f, 3.5f}};

    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->FramesPerSecond, 25);
    EXPECT_EQ(m->VertexCount, 4);
    EXPECT_EQ(m->IndexCount, 6);
    // Fourteen floats of 4 bytes: position 3, normal 3, texture coordinates 2, tangent 3, binormal
    // 3.
    EXPECT_EQ(m->Stride, 56);
    EXPECT_EQ(m->VertexFormat, 0x140312u);
    EXPECT_EQ(m->Indices[5], 3);
    EXPECT_TRUE(Near(m->GetVertexPosition(2), Vec3(1, 1, 0)));

    ASSERT_EQ(m->Parts.count, 1);
    DMeshPart* p = m->Parts.head;
    EXPECT_EQ(p->Id, 7);
    ASSERT_EQ(p->Groups.count, 1);
    DMeshLod* g = p->Groups.head;
    EXPECT_FLOAT_EQ(g->Threshold, 12.5f);
    EXPECT_TRUE(g->HasReflective);
    ASSERT_EQ(g->DecalVertexCount, 3u);
    EXPECT_FLOAT_EQ(g->DecalVertices[0].U, 0.5f);
    EXPECT_FLOAT_EQ(g->DecalVertices[0].V, 0.25f);
    EXPECT_EQ(g->DecalIndices[2], 2);

    DMeshSurface* s = g->Surfaces.head;
    EXPECT_FLOAT_EQ(s->Material.Power, 20.0f);  // the file's 7 is ignored
    EXPECT_FLOAT_EQ(s->Material.Ambient[0], 0.2f);
    EXPECT_TRUE(s->Reflective);
    EXPECT_EQ(s->Option, 9);
    EXPECT_EQ(s->BlendKind, 3);
    EXPECT_EQ(s->AddressU, 3);  // file 1 clamp
    EXPECT_EQ(s->AddressV, 2);  // file 3 mirror
    EXPECT_EQ(s->PrimitiveType, 4);
    EXPECT_EQ(s->TextureSlot, -1);
    EXPECT_STREQ(s->TextureName, "hull");
    EXPECT_EQ(s->VertexCount, 4);
    EXPECT_EQ(s->PrimitiveCount, 2);
    // vertices 56 x 4 + indices 2 x 6 + decals 28 x 3 + 2 x 3 + one texture
    EXPECT_EQ(m->MemorySize, 224 + 12 + 84 + 6 + 1000);

    EXPECT_EQ(p->ShadowFaceCount, 1);
    EXPECT_EQ(p->ShadowFaces[0].Directions, 5);
    EXPECT_EQ(p->ShadowEdges[1].P[1], 2);
    EXPECT_FLOAT_EQ(p->ShadowFaces[0].Normal.z, -1.0f);

    ASSERT_EQ(p->Points.count, 1);
    DMeshPoint* point = p->Points.head;
    EXPECT_STREQ(point->Kind, "slot");
    EXPECT_STREQ(point->Label, "12 front");
    EXPECT_FLOAT_EQ(point->Data[14], 3.5f);
    ASSERT_EQ(point->PositionCount, 2u);
    EXPECT_FLOAT_EQ(point->Positions[1].z, 6.0f);

    ASSERT_EQ(m->Nodes.count, 2);
    DMeshNode* n0 = m->Nodes.head;
    DMeshNode* n1 = n0->next;
    EXPECT_EQ(n0->Part, p);
    EXPECT_STREQ(n0->Name, "hull");
    EXPECT_EQ(n0->Block1[0], 0);
    EXPECT_EQ(n0->Block2[39], 79);
    EXPECT_EQ(n1->Parent, n0);
    EXPECT_EQ(n1->Part, nullptr);

    ASSERT_EQ(m->SequenceCount, 1);
    EXPECT_STREQ(m->Sequences[0].Name, "open");
    EXPECT_FLOAT_EQ(m->Sequences[0].Start, 1.0f);
    // The file stores start and end; the record keeps the difference, 3.5 - 1.0 = 2.5.
    EXPECT_FLOAT_EQ(m->Sequences[0].Length, 2.5f);
    EXPECT_FLOAT_EQ(m->LampLevel, 1.0f);
    EXPECT_FLOAT_EQ(m->Alpha, 1.0f);
    EXPECT_TRUE(m->Bump);
}

TEST_F(MeshTest, AddressCodesAndPrimitiveKindsMap)
{
    struct Case {
        uint8_t code;
        int address;
    } address[] = {{0, 4}, {1, 3}, {2, 1}, {3, 2}, {4, 4}, {200, 4}};
    // Codes 1 to 3 have an address mode of their own; 0, 4 and 200 fall to mode 4, so an unknown
    // byte does not stop the load.
    for (const Case& c : address) {
        msh::File f = msh::QuadFile();
        f.parts[0].lods[0].surfaces[0].addrU = c.code;
        f.parts[0].lods[0].surfaces[0].addrV = c.code;
        MeshPtr m = Load(f);
        ASSERT_TRUE(m) << int(c.code);
        DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
        EXPECT_EQ(s->AddressU, c.address) << int(c.code);
        EXPECT_EQ(s->AddressV, c.address) << int(c.code);
    }
    struct Prim {
        uint8_t code;
        uint32_t prims;
        int type;  // 0: the load fails
    } prims[] = {{0, 6, 1}, {1, 3, 2}, {2, 2, 4}, {3, 1, 0}, {255, 1, 0}};
    // The counts are chosen to use up the six indices exactly: 6 points, 3 lines of 2, 2 triangles
    // of 3. The codes 3 and 255 fail even with a single primitive, so it is the code that is
    // refused and not the range.
    for (const Prim& c : prims) {
        msh::File f = msh::QuadFile();
        f.parts[0].lods[0].surfaces[0].prim = c.code;
        f.parts[0].lods[0].surfaces[0].prims = c.prims;
        MeshPtr m = Load(f);
        if (!c.type) {
            EXPECT_FALSE(m) << int(c.code);
            continue;
        }
        ASSERT_TRUE(m) << int(c.code);
        EXPECT_EQ(m->Parts.head->Groups.head->Surfaces.head->PrimitiveType, c.type);
    }
}

TEST_F(MeshTest, MissingTextureLeavesSurfaceUntexturedAndLoads)
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].addrU = 1;
    f.parts[0].lods[0].surfaces[0].blend = 3;
    // With the texture missing, the address mode and blend kind set above are not taken over: both
    // stay 0, and the mesh carries the HasUntextured mark.
    host.missing.insert("hull");
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    EXPECT_EQ(s->Texture, nullptr);
    EXPECT_EQ(s->AddressU, 0);
    EXPECT_EQ(s->BlendKind, 0);
    EXPECT_TRUE(m->HasUntextured);
}

TEST_F(MeshTest, TextureNamesLeadingOutsideAreNeverAsked)
{
    const char* names[] = {"..\\..\\secret", "c:\\windows\\x", "\\root", "/root", "a\\..\\b", "..", "d:x"};
    for (const char* name : names) {
        // Cleared for each name, so an empty list proves that the name was turned away before the
        // host was asked. The mesh still loads, just without that texture.
        host.asked.clear();
        msh::File f = msh::QuadFile();
        f.parts[0].lods[0].surfaces[0].texture = name;
        MeshPtr m = Load(f);
        ASSERT_TRUE(m) << name;
        EXPECT_TRUE(host.asked.empty()) << name;
        EXPECT_EQ(m->Parts.head->Groups.head->Surfaces.head->Texture, nullptr) << name;
    }
    // Two dots count as a step to the parent folder only when they are a whole path component;
    // inside a longer name they are ordinary characters.
    EXPECT_TRUE(MeshTextureNameSafe("ships\\a..b"));
    EXPECT_TRUE(MeshTextureNameSafe("ships\\..hull"));
}

TEST_F(MeshTest, UnterminatedNamesAreCut)
{
    msh::File f = msh::QuadFile();
    // Each string is longer than its field, so the field holds no terminator and the reader has to
    // cut: 300 characters become 259, 60 become 50, 120 become 100 and 30 become 20.
    f.parts[0].lods[0].surfaces[0].texture = std::string(300, 'x');
    f.nodes[0].name = std::string(60, 'n');
    msh::Point pt;
    pt.name = std::string(120, 'k');
    f.parts[0].points.push_back(pt);
    f.sequences = {{std::string(30, 's'), 0, 1}};
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    EXPECT_EQ(host.asked.at(0), std::string(259, 'x'));
    EXPECT_EQ(std::string(m->Nodes.head->Name), std::string(50, 'n'));
    EXPECT_EQ(std::string(m->Parts.head->Points.head->Kind), std::string(100, 'k'));
    EXPECT_EQ(std::string(m->Sequences[0].Name), std::string(20, 's'));
}

TEST_F(MeshTest, OpaqueSurfacesComeBeforeTransparentOnes)
{
    msh::File f = msh::QuadFile();
    msh::Lod& lod = f.parts[0].lods[0];
    lod.surfaces = {TriSurface(0.5f, "a"), TriSurface(1.0f, "b"), TriSurface(0.99f, "c"),
                    TriSurface(1.0f, "d"), TriSurface(1.5f, "e")};
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    DMeshLod* g = m->Parts.head->Groups.head;
    std::string order;
    for (DMeshSurface* s = g->Surfaces.head; s; s = s->next)
        order += s->TextureName;
    // An alpha of 1 or more counts as opaque, so b, d and e (1.5) come first and a and c (0.99)
    // after them, both groups in file order.
    EXPECT_EQ(order, "bdeac");
    ASSERT_TRUE(g->FirstTransparent);
    EXPECT_STREQ(g->FirstTransparent->TextureName, "a");
    // back links agree with the forward order
    std::string back;
    for (DMeshSurface* s = g->Surfaces.tail; s; s = s->prev)
        back = s->TextureName + back;
    EXPECT_EQ(back, order);
}

TEST_F(MeshTest, FinestGroupsDropByQuality)
{
    struct Case {
        int groups, drop, kept;
    } cases[] = {{3, 0, 3}, {3, 1, 2}, {3, 2, 1}, {2, 2, 1}, {1, 2, 1}, {2, 1, 1}, {1, 0, 1}, {3, -1, 3}};
    // The drop takes groups from the fine end and leaves at least one: 3 groups with drop 1 keep
    // thresholds 100 and 90, and a lone group survives drop 2. A drop of -1 acts like 0.
    for (const Case& c : cases) {
        msh::File f = msh::QuadFile();
        msh::Lod base = f.parts[0].lods[0];
        f.parts[0].lods.clear();
        for (int i = 0; i < c.groups; ++i) {
            base.threshold = 100.0f - 10.0f * (float)i;
            f.parts[0].lods.push_back(base);
        }
        MeshPtr m = Load(f, c.drop);
        ASSERT_TRUE(m);
        DMeshPart* p = m->Parts.head;
        EXPECT_EQ(p->Groups.count, c.kept) << c.groups << " " << c.drop;
        EXPECT_FLOAT_EQ(p->Groups.head->Threshold, 100.0f);
        EXPECT_FLOAT_EQ(p->LastGroup()->Threshold, 100.0f - 10.0f * (float)(c.kept - 1));
    }
}

TEST_F(MeshTest, ConditionalArraysAreSkippedByTheirCounts)
{
    // Decal indices without decal vertices are absent; shadow positions and
    // edges without faces are absent.  The next record must parse.
    msh::File f = msh::QuadFile();
    msh::Lod second = f.parts[0].lods[0];
    second.threshold = -1;
    // These counts stand in the headers with no data behind them. A reader that believed them
    // would step into the next record and miss the point named dock.
    f.parts[0].lods[0].niOverride = 9;
    f.parts[0].lods.push_back(second);
    f.parts[0].npOverride = 4;
    f.parts[0].neOverride = 5;
    msh::Point pt;
    pt.name = "dock";
    f.parts[0].points.push_back(pt);
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    DMeshPart* p = m->Parts.head;
    EXPECT_EQ(p->Groups.count, 2);
    EXPECT_EQ(p->Groups.head->DecalIndexCount, 0u);
    EXPECT_EQ(p->Groups.head->DecalIndices, nullptr);
    EXPECT_TRUE(p->RelativeDetail);
    EXPECT_EQ(p->ShadowFaceCount, 0);
    EXPECT_EQ(p->ShadowPositions, nullptr);
    ASSERT_EQ(p->Points.count, 1);
    EXPECT_STREQ(p->Points.head->Kind, "dock");
    EXPECT_STREQ(p->Points.head->Label, "");
}

TEST_F(MeshTest, EmptyAndDegenerateFilesLoad)
{
    msh::File empty;
    MeshPtr m = Load(empty);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Parts.count, 0);
    EXPECT_EQ(m->Nodes.count, 0);
    // Without vertices the bounds keep their starting values, inverted so that a first point would
    // replace both. GetRadius and GetRandomPoint still answer with zeros.
    EXPECT_FLOAT_EQ(m->BoundsMin.x, 3.402823e38f);
    EXPECT_FLOAT_EQ(m->BoundsMax.x, -3.402823e38f);
    EXPECT_EQ(m->GetRadius(IDENTITY_MATRIX), 0.0f);
    EXPECT_TRUE(Near(m->GetRandomPoint(), Vec3(0, 0, 0)));

    // A part without groups, carried by a node; a group without surfaces.
    msh::File f = msh::QuadFile();
    f.parts[0].lods.clear();
    msh::Part second;
    second.id = 2;
    second.lods.push_back(msh::Lod());
    f.parts.push_back(second);
    msh::Node n;
    n.id = 2;
    n.part = 2;
    f.nodes.push_back(n);
    m = Load(f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Parts.head->Groups.count, 0);
    EXPECT_FLOAT_EQ(m->BoundsMin.x, 3.402823e38f);
    EXPECT_EQ(m->Parts.head->SizeRatio, 0.0f);
    EXPECT_TRUE(Near(m->GetRandomPoint(), Vec3(0, 0, 0)));
    DMeshStats st;
    m->GetStats(&st);
    EXPECT_EQ(st.Surfaces, 0);
}

TEST_F(MeshTest, ProceduralNameNeedsNoFile)
{
    MeshHost = DefaultMeshHost();
    // The name with @ is answered without a file, and the vertex count of 0 shows that the
    // geometry is not built yet. Uses is already 1, and the test deletes the mesh itself.
    DMesh* m = MeshHost->GetMesh("@Ring 1 2 3");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Uses, 1);
    EXPECT_EQ(m->VertexCount, 0);
    EXPECT_STREQ(m->Name, "@Ring 1 2 3");
    delete m;
    EXPECT_EQ(MeshHost->GetMesh("ships\\x"), nullptr);
}

TEST_F(MeshTest, TransformIsAppliedToPositionsOnly)
{
    msh::File f = msh::QuadFile();
    std::string bytes = f.Build();
    // Scale first, then move: vertex 2 at (1, 1, 0) becomes (2, 2, 0) and then (2, 2, 5).
    DMatrix t = Scaling(Vec3(2, 2, 2)) * Translation(Vec3(0, 0, 5));
    DMeshReadOptions o;
    o.Transform = &t;
    MeshPtr m(MeshFromMemory("t", bytes.data(), bytes.size(), o));
    ASSERT_TRUE(m);
    EXPECT_TRUE(Near(m->GetVertexPosition(2), Vec3(2, 2, 5)));
    // Floats 3 to 5 of the 56-byte vertex are the normal; had it been scaled too, its z would be
    // 2.
    const float* v = (const float*)(m->Vertices + 2 * 56);
    EXPECT_FLOAT_EQ(v[5], 1.0f);  // the normal as read
    // The flat quad lies at z = 5, and the upper bound is raised by 0.001 so that the box has
    // depth.
    EXPECT_TRUE(Near(m->BoundsMax, Vec3(2, 2, 5.001f)));
}

TEST_F(MeshTest, LoadKeepsLogIndentAndTicksOnEveryExit)
{
    // The hook lambda captures nothing, so the counter it changes has to be static. A static
    // survives a repeated run of the test, which is why it is set to 0 again.
    static int ticks;
    ticks = 0;
    MeshLoadingTick = [] { ++ticks; };
    LogIndent = 3;
    msh::File good = msh::QuadFile();
    msh::File bad = msh::QuadFile();
    bad.magic[9] = 0x0A;
    EXPECT_TRUE(Load(good));
    EXPECT_FALSE(Load(bad));
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(LogIndent, 3);
    MeshLoadingTick = nullptr;
    LogIndent = 0;
    EXPECT_TRUE(Load(good));  // a null tick hook is harmless
}

// ---- loading by name through the file system ---------------------------------------------

// Loose files in a scratch folder made current, the file system mounted on it.
struct MeshFileTest : MeshTest {
    // The working folder belongs to the whole process, so it is saved here and put back in
    // TearDown.
    char saved[DPATH];
    DFileSystem* fs = nullptr;
    char texturePath[1300] = "textures\\;textures\\meshes\\";
    std::vector<std::string> pathsSeen;
    // PathHost is a nested class and holds no pointer to the fixture; it reaches the running test
    // through this static, which SetUp sets first.
    static MeshFileTest* current;

    // Notes the texture path as it stands at the moment of each lookup. Create changes the buffer
    // during a load and restores it afterwards, so the change can only be seen from inside the
    // load.
    struct PathHost : FakeHost {
        DTexture* GetTexture(const char* name) override
        {
            current->pathsSeen.push_back(current->texturePath);
            return FakeHost::GetTexture(name);
        }
    } pathHost;

    void SetUp() override
    {
        // The base SetUp is not called because it would install the plain host. The folder must be
        // current before the mount, which is given no path of its own.
        current = this;
        MeshHost = &pathHost;
        ASSERT_TRUE(OsGetCurrentFolder(saved, sizeof saved));
        ASSERT_TRUE(OsSetCurrentFolder(HsScratchFolder("meshfs").c_str()));
        fs = MountFileSystem("", "");
        FileSystem = fs;
    }
    void TearDown() override
    {
        delete fs;
        FileSystem = nullptr;
        OsSetCurrentFolder(saved);
        MeshTest::TearDown();
    }
    void Put(std::string path, const std::string& bytes)
    {
        // Creates the folders from the outside in: for meshes\ships\quad.msh first meshes, then
        // meshes\ships. A folder that exists already does no harm, since the result is not
        // checked.
        for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1)) {
            std::string folder = path.substr(0, cut);
            std::replace(folder.begin(), folder.end(), '\\', HsSep());
            OsCreateFolder(folder.c_str());
        }
        std::replace(path.begin(), path.end(), '\\', HsSep());
        ASSERT_TRUE(HsWriteFile(path, bytes));
    }
    DMeshLoadPaths Paths()
    {
        DMeshLoadPaths p;
        p.MeshPath = "meshes\\";
        // The loader gets the fixture's own buffer and its full size, so it can lengthen the path
        // in place and the tests can compare the buffer afterwards.
        p.TexturePath = texturePath;
        p.TextureCapacity = sizeof texturePath;
        p.RelativeFolders = "tex\\";
        return p;
    }
};
MeshFileTest* MeshFileTest::current;

TEST_F(MeshFileTest, TexturesAreSoughtNextToTheMeshDuringTheLoadOnly)
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces.push_back(TriSurface(1, "second"));
    Put("meshes\\ships\\quad.msh", f.Build());
    static int ticks;
    ticks = 0;
    MeshLoadingTick = [] { ++ticks; };
    DMeshReadOptions o;
    DMesh* m = DMesh::Create("ships\\quad", Paths(), o);
    MeshLoadingTick = nullptr;
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Uses, 1);
    EXPECT_STREQ(m->Name, "ships\\quad");
    EXPECT_EQ(m->Parts.head->Groups.head->Surfaces.count, 2);
    ASSERT_EQ(pathsSeen.size(), 2u);
    // The old path comes first, then the mesh's own folder, then that folder's tex subfolder from
    // RelativeFolders.
    EXPECT_EQ(pathsSeen[0],
              "textures\\;textures\\meshes\\;meshes\\ships\\;meshes\\ships\\tex\\");
    EXPECT_STREQ(texturePath, "textures\\;textures\\meshes\\");
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(LogIndent, 0);
    EXPECT_FALSE(m->Loading);
    delete m;
}

TEST_F(MeshFileTest, FailedLoadsLeaveNothingBehind)
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].prim = 7;  // fails after the texture was asked for
    Put("meshes\\bad.msh", f.Build());
    static int ticks;
    ticks = 0;
    MeshLoadingTick = [] { ++ticks; };
    DMeshReadOptions o;
    EXPECT_EQ(DMesh::Create("bad", Paths(), o), nullptr);
    EXPECT_EQ(ticks, 1);
    // One recorded lookup proves that the load had got as far as the textures, so the unchanged
    // buffer below shows a restore on the failing exit too.
    EXPECT_EQ(pathsSeen.size(), 1u);
    EXPECT_STREQ(texturePath, "textures\\;textures\\meshes\\");
    // A missing file fails before the load proper: no tick.
    EXPECT_EQ(DMesh::Create("missing", Paths(), o), nullptr);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(LogIndent, 0);
    MeshLoadingTick = nullptr;
    // A name too long for a file name fails the same way.
    EXPECT_EQ(DMesh::Create(std::string(300, 'a').c_str(), Paths(), o), nullptr);
    // A procedural name never reaches the file system.
    delete fs;
    // Cleared so that TearDown deletes a null pointer, which does nothing, and not the same object
    // twice.
    fs = nullptr;
    FileSystem = nullptr;
    DMesh* ring = DMesh::Create("@Ring 1 2 3", Paths(), o);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->VertexCount, 0);
    delete ring;
}

TEST_F(MeshFileTest, ATexturePathThatWouldNotFitStaysAsItWas)
{
    Put("meshes\\quad.msh", msh::QuadFile().Build());
    std::string longPath(1290, 'p');
    DStrCopy(texturePath, sizeof texturePath, longPath.c_str());
    DMeshReadOptions o;
    DMesh* m = DMesh::Create("quad", Paths(), o);
    ASSERT_TRUE(m);
    ASSERT_EQ(pathsSeen.size(), 1u);
    EXPECT_EQ(pathsSeen[0], longPath);
    EXPECT_EQ(std::string(texturePath), longPath);
    delete m;
}

// ---- damaged files ------------------------------------------------------------------

msh::File RichFile()
{
    // One part with decals, shadow data and a point, a node with a keyed track, and a sequence, so
    // that the damage cases below have a record of each of these kinds to spoil.
    msh::File f = msh::QuadFile();
    msh::Part& part = f.parts[0];
    part.lods[0].decalVertices = {{{0, 0, 0}, {0, 0}}, {{1, 0, 0}, {1, 0}}, {{1, 1, 0}, {1, 1}}};
    part.lods[0].decalIndices = {0, 1, 2};
    part.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    part.edges = {{0, 1}, {1, 2}, {2, 0}};
    part.faces = {{{0, 1, 2}, 1, {0, 0, 1}}};
    msh::Point pt;
    pt.name = "blink1";
    pt.positions = {{0, 0, 1}};
    part.points.push_back(pt);
    msh::Track t;
    t.channel = 0;
    t.keys = {{0, 0}, {1, 1}};
    f.nodes[0].tracks.push_back(t);
    f.sequences = {{"spin", 0, 1}};
    return f;
}

TEST_F(MeshTest, EveryTruncationFailsCleanly)
{
    std::string bytes = RichFile().Build();
    DMeshReadOptions o;
    MeshPtr whole(MeshFromMemory("rich", bytes.data(), bytes.size(), o));
    // The undamaged file has to load, or the failures below would prove nothing.
    ASSERT_TRUE(whole);
    // Runs from the empty buffer to one byte short of the file. None of these prefixes may load,
    // so the format has no optional tail.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // A copy of exactly n bytes, so that ASan sees any read past it.
        std::unique_ptr<char[]> cut(new char[n ? n : 1]);
        std::memcpy(cut.get(), bytes.data(), n);
        MeshPtr m(MeshFromMemory("cut", cut.get(), n, o));
        EXPECT_FALSE(m) << n << " of " << bytes.size();
    }
}

TEST_F(MeshTest, DamagedFilesFail)
{
    struct Case {
        const char* what;
        void (*damage)(msh::File&);
    } cases[] = {
        {"bad magic", [](msh::File& f) { f.magic[11] = 0; }},
        {"vertex count beyond the file", [](msh::File& f) { f.vOverride = 0x40000000; }},
        {"index count beyond the file", [](msh::File& f) { f.iOverride = 0x7FFFFFFF; }},
        {"index past the vertices", [](msh::File& f) { f.indices[4] = 4; }},
        {"surface vertex range past the vertices",
         [](msh::File& f) { f.parts[0].lods[0].surfaces[0].lowest = 1; }},
        {"surface vertex count wrapping",
         [](msh::File& f) {
             // In 32 bits 2 + 0xFFFFFFFF wraps to 1, which a plain comparison with the 4 vertices
             // would accept.
             f.parts[0].lods[0].surfaces[0].lowest = 2;
             f.parts[0].lods[0].surfaces[0].count = 0xFFFFFFFF;
         }},
        {"surface index range past the indices",
         [](msh::File& f) { f.parts[0].lods[0].surfaces[0].first = 1; }},
        {"surface primitives past the indices",
         [](msh::File& f) { f.parts[0].lods[0].surfaces[0].prims = 3; }},
        {"surface primitive count huge",
         [](msh::File& f) { f.parts[0].lods[0].surfaces[0].prims = 0x80000000u; }},
        {"unindexed surface past the vertices",
         [](msh::File& f) {
             // Without indices two triangles take their corners straight from the vertices and
             // need 6, but the quad has 4.
             f.indices.clear();
             f.parts[0].lods[0].surfaces[0].prims = 2;
         }},
        {"decal index past the decal vertices",
         [](msh::File& f) { f.parts[0].lods[0].decalIndices[1] = 3; }},
        {"decal count beyond the file",
         [](msh::File& f) { f.parts[0].lods[0].niOverride = 100000; }},
        {"shadow edge past the positions", [](msh::File& f) { f.parts[0].edges[2].second = 3; }},
        {"shadow face edge past the edges", [](msh::File& f) { f.parts[0].faces[0].e[1] = 3; }},
        {"shadow counts beyond the file", [](msh::File& f) { f.parts[0].npOverride = 60000; }},
        {"parent appearing later",
         [](msh::File& f) {
             // The parent exists in the file but follows its child. Parents have to come first,
             // which also rules out cycles.
             msh::Node later;
             later.id = 9;
             f.nodes[0].parent = 9;
             f.nodes.push_back(later);
         }},
        {"parent is the node itself", [](msh::File& f) { f.nodes[0].parent = f.nodes[0].id; }},
        {"part id unknown", [](msh::File& f) { f.nodes[0].part = 2; }},
        {"channel 20", [](msh::File& f) { f.nodes[0].tracks[0].channel = 20; }},
        {"key time not a number", [](msh::File& f) { f.nodes[0].tracks[0].keys[1].time = NAN; }},
        {"key time infinite", [](msh::File& f) { f.nodes[0].tracks[0].keys[0].time = -INFINITY; }},
        {"channel 255", [](msh::File& f) { f.nodes[0].tracks[0].channel = 255; }},
        {"21 sequences",
         [](msh::File& f) {
             f.sequences.assign(21, msh::Sequence{"s", 0, 1});
         }},
        {"sequence count beyond the file", [](msh::File& f) { f.sOverride = 5; }},
        {"point positions beyond the file",
         [](msh::File& f) { f.parts[0].points[0].countOverride = 0x10000000; }},
        {"point positions just past the file",
         [](msh::File& f) {
             // With nodes and sequences gone, little follows the point record, so a count of 2
             // with one position stored reads just past the end.
             f.nodes.clear();
             f.sequences.clear();
             f.parts[0].points[0].countOverride = 2;
         }},
        {"key count beyond the file",
         [](msh::File& f) {
             // The second track, on channel 1, is left without keys at the end of the node, and
             // the sequences are removed so that its header stands almost last. Its key count is
             // then patched in the finished bytes by the loop below.
             f.nodes[0].tracks[0].keys.resize(1);
             f.sequences.clear();
             f.nodes[0].tracks.push_back(f.nodes[0].tracks[0]);
             f.nodes[0].tracks[1].keys.clear();
             f.nodes[0].tracks[1].channel = 1;
             // the last track says it has keys that are not there
         }},
    };
    for (const Case& c : cases) {
        msh::File f = RichFile();
        c.damage(f);
        std::string bytes = f.Build();
        // The case is recognised by its text, so changing the text in the table would leave the
        // key count as written. The offset is taken from the end of the file and so depends on
        // this track being the last one.
        if (std::string(c.what) == "key count beyond the file")
            bytes[bytes.size() - 2 - 2] = 1;  // K of the last track header
        DMeshReadOptions o;
        MeshPtr m(MeshFromMemory("damaged", bytes.data(), bytes.size(), o));
        EXPECT_FALSE(m) << c.what;
    }
}

TEST_F(MeshTest, NonFiniteVertexPositionsAndNormalsAreDamage)
{
    // A quad followed by enough spare vertices that the last one is read
    // well after the first: each case damages one float of one vertex.
    const float inf = INFINITY;
    struct Case {
        const char* what;
        int field;  // float of the 56-byte vertex: 0-2 position, 3-5 normal, 6-7 uv, 8-13 tangent, binormal
        float value;
        bool loads;
    } cases[] = {
        {"position x NaN", 0, NAN, false},
        {"position y infinite", 1, inf, false},
        {"position z minus infinite", 2, -inf, false},
        {"normal x NaN", 3, -NAN, false},
        {"normal y infinite", 4, inf, false},
        {"normal z NaN", 5, NAN, false},
        {"position at the largest float", 0, FLT_MAX, true},
        {"normal at minus the largest float", 5, -FLT_MAX, true},
        {"position denormal", 1, 1e-40f, true},
        {"normal minus zero", 4, -0.0f, true},
        {"texture coordinate NaN", 6, NAN, true},
        {"tangent infinite", 8, inf, true},
        {"binormal NaN", 13, NAN, true},
    };
    for (const Case& c : cases)
        for (int at : {1, 1299}) {
            msh::File f = msh::QuadFile();
            // The surface still uses the first four vertices, so vertex 1299 belongs to nothing
            // that is drawn; its values are checked all the same.
            f.vertices.resize(1300);
            msh::Vertex& v = f.vertices[at];
            // Pointers to the floats in file order, so that the field number of a case picks its
            // member: 5 is the normal's z, 8 the tangent's x.
            float* fields[14] = {&v.p[0], &v.p[1], &v.p[2], &v.n[0], &v.n[1], &v.n[2], &v.uv[0],
                                 &v.uv[1], &v.t[0], &v.t[1], &v.t[2], &v.bn[0], &v.bn[1], &v.bn[2]};
            *fields[c.field] = c.value;
            MeshPtr m = Load(f);
            // Position and normal must be finite, and the largest finite float passes. Texture
            // coordinates and tangents may hold NaN or infinity without failing the load.
            EXPECT_EQ(m != nullptr, c.loads) << c.what << " in vertex " << at;
        }
}

TEST_F(MeshTest, RepeatedChannelReplacesTheEarlierTrack)
{
    msh::File f = RichFile();
    msh::Track again;
    again.channel = 0;
    again.constant = 4;
    f.nodes[0].tracks.push_back(again);
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    DMeshNode* n = m->Nodes.head;
    // The first track on channel 0 had two keys; a count of 0 and the constant 4 at time 0.5 show
    // that it was replaced and not merged.
    EXPECT_EQ(n->Tracks[0]->Keys.KeyCount, 0);
    EXPECT_FLOAT_EQ(n->ChannelValue(0, 0.5f), 4.0f);
}

// ---- bounds, detail, matrices ------------------------------------------------------------

TEST_F(MeshTest, BoundsFollowNodesAndFlatAxesGetDepth)
{
    msh::File f = msh::QuadFile();
    msh::Track tx;
    tx.channel = 0;
    tx.constant = 10;
    f.nodes[0].tracks.push_back(tx);
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    EXPECT_TRUE(Near(m->BoundsMin, Vec3(10, 0, 0)));
    EXPECT_TRUE(Near(m->BoundsMax, Vec3(11, 1, 0.001f)));
    EXPECT_FLOAT_EQ(m->LargestExtent, 1.0f);
    // The radius is measured from the origin to the farthest corner of the box (11, 1, 0.001), not
    // from the middle of the box.
    EXPECT_NEAR(m->Radius, std::sqrt(11.0f * 11 + 1 + 0.001f * 0.001f), 1e-4);
    // The box matrix maps the unit cube's corners onto the box; the inverse undoes it.
    EXPECT_TRUE(Near(TransformCoordW(Vec3(-1, -1, -1), m->BoxMatrix), m->BoundsMin));
    EXPECT_TRUE(Near(TransformCoordW(m->BoundsMax, m->InvBoxMatrix), Vec3(1, 1, 1)));
    // Part bounds are untransformed.
    EXPECT_TRUE(Near(m->Parts.head->BoundsMin, Vec3(0, 0, 0)));
    EXPECT_NEAR(m->Parts.head->SizeRatio, 1.0f, 1e-5);
    EXPECT_TRUE(m->Parts.head->LargestPart);
    EXPECT_NEAR(m->GetRadius(IDENTITY_MATRIX), std::sqrt(11.0f * 11 + 1), 1e-4);
    // The given matrix acts after the node's own: moving back by 10 leaves (1, 1, 0) as the
    // farthest point, at the square root of 2.
    EXPECT_NEAR(m->GetRadius(Translation(Vec3(-10, 0, 0))), std::sqrt(2.0f), 1e-4);
}

TEST_F(MeshTest, RelativeDetailAndLargestPart)
{
    msh::File f = msh::QuadFile();
    // A second, larger part (the quad scaled by 2 via its own vertices).
    for (int i = 0; i < 4; ++i) {
        msh::Vertex v = f.vertices[i];
        v.p[0] *= 2, v.p[1] *= 2;
        f.vertices.push_back(v);
    }
    msh::Part big;
    big.id = 2;
    struct Group {
        uint32_t prims;
        float expect;
    } groups[] = {{20, 1.0f}, {10, 0.0625f}, {2, 0.05f}, {20, 1.0f}};
    // Thresholds do not matter here: primitives differ by group.
    f.indices.assign(60, 4);
    // The expected values fit the fourth power of the share in the largest count, 20: 10 / 20
    // gives 0.5 and then 0.0625, while 2 / 20 gives 0.0001 and is raised to 0.05.
    for (const Group& g : groups) {
        msh::Lod lod;
        msh::Surface s;
        s.lowest = 4;
        s.count = 4;
        s.prims = g.prims;
        lod.surfaces.push_back(s);
        big.lods.push_back(lod);
    }
    f.parts.push_back(big);
    msh::Node n;
    n.id = 2;
    n.part = 2;
    f.nodes.push_back(n);
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    DMeshPart* p1 = m->Parts.head;
    DMeshPart* p2 = p1->next;
    EXPECT_FALSE(p1->LargestPart);
    EXPECT_TRUE(p2->LargestPart);
    EXPECT_NEAR(p1->SizeRatio, 0.5f, 1e-4);
    int i = 0;
    for (DMeshLod* g = p2->Groups.head; g; g = g->next, ++i) {
        EXPECT_EQ(g->PrimitiveTotal, (int)groups[i].prims);
        EXPECT_FLOAT_EQ(g->RelativeDetail, groups[i].expect) << i;
    }
}

TEST_F(MeshTest, NodeMatricesFromTracks)
{
    struct Case {
        const char* what;
        std::vector<msh::Track> tracks;
        float pivot[3];
        DVector in, out;
        bool scaled;
    } cases[] = {
        {"no channel 0: identity despite rotation and scale",
         {{3, 1.0f, {}, 1, 1}, {6, 2.0f, {}, 1, 1}}, {0, 0, 0}, Vec3(1, 2, 3), Vec3(1, 2, 3), false},
        {"translation", {{0, 5, {}, 1, 1}, {1, -1, {}, 1, 1}}, {0, 0, 0}, Vec3(1, 2, 3), Vec3(6, 1, 3), false},
        {"scale exactly one is not scaled",
         {{0, 0, {}, 1, 1}, {6, 1, {}, 1, 1}, {7, 1, {}, 1, 1}, {8, 1, {}, 1, 1}}, {0, 0, 0},
         Vec3(1, 2, 3), Vec3(1, 2, 3), false},
        {"scale with pivot",
         {{0, 0, {}, 1, 1}, {6, 2, {}, 1, 1}, {7, 2, {}, 1, 1}, {8, 2, {}, 1, 1}}, {1, 1, 1},
         Vec3(2, 2, 2), Vec3(2, 2, 2), true},
        {"pivot moves the origin", {{0, 0, {}, 1, 1}}, {1, 2, 3}, Vec3(1, 2, 3), Vec3(0, 0, 0), false},
        // channel 3 feeds the yaw: a quarter turn takes +x to -z
        {"heading quarter turn", {{0, 0, {}, 1, 1}, {3, 1.5707964f, {}, 1, 1}}, {0, 0, 0}, Vec3(1, 0, 0),
         Vec3(0, 0, -1), false},
    };
    // Channels 0 to 2 move, 3 turns about y, 6 to 8 scale, and the pivot is subtracted before the
    // scale: (2, 2, 2) less (1, 1, 1), doubled, is (2, 2, 2) again. Without a track on channel 0
    // the other channels are ignored.
    for (const Case& c : cases) {
        msh::File f = msh::QuadFile();
        f.nodes[0].tracks = c.tracks;
        for (int k = 0; k < 3; ++k)
            f.nodes[0].pivot[k] = c.pivot[k];
        MeshPtr m = Load(f);
        ASSERT_TRUE(m) << c.what;
        DMeshNode* n = m->Nodes.head;
        EXPECT_TRUE(Near(TransformCoordW(c.in, n->Local), c.out)) << c.what;
        EXPECT_EQ(n->Scaled, c.scaled) << c.what;
    }
}

TEST_F(MeshTest, KeyedTrackAndParentWorld)
{
    msh::File f = msh::QuadFile();
    msh::Track t;
    t.channel = 0;
    // A key is a value and then a time: 0 at time 0 and 10 at time 2, so time 1 gives 5.
    t.keys = {{0, 0}, {10, 2}};
    f.nodes[0].tracks.push_back(t);
    f.nodes[0].angles[0] = 1.5707964f;  // rest a0: a quarter turn like channel 3
    msh::Node child;
    child.id = 2;
    child.parent = 1;
    child.tracks = {{0, 0, {}, 1, 1}, {1, 3, {}, 1, 1}};
    f.nodes.push_back(child);
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    DMeshNode* n = m->Nodes.head;
    DMatrix at1;
    // Starts out true, so the check below proves that GetMatrix wrote it.
    bool scaled = true;
    n->GetMatrix(&at1, 1.0f, &scaled);
    EXPECT_FALSE(scaled);
    // The quarter turn takes +x to (0, 0, -1), and the interpolated 5 is added afterwards.
    EXPECT_TRUE(Near(TransformCoordW(Vec3(1, 0, 0), at1), Vec3(5, 0, -1)));
    // World still holds the pose of time 0, where the parent has not moved yet; the parent's turn
    // about y does not affect the child's offset of 3 along y.
    EXPECT_TRUE(Near(TransformCoordW(Vec3(0, 0, 0), n->next->World), Vec3(0, 3, 0)));
}

TEST_F(MeshTest, SequencesMarkNodesWithKeysInside)
{
    struct Case {
        float keyTime;
        bool marked;
    } cases[] = {{0.99f, false}, {0.995f, true}, {2.0f, true}, {3.0f, true}, {3.0099f, true}, {3.02f, false}};
    // A key counts as inside up to about 0.01 before the start and after the end: with 1 to 3,
    // times 0.995 and 3.0099 still mark the node and 0.99 and 3.02 do not.
    for (const Case& c : cases) {
        msh::File f = msh::QuadFile();
        msh::Track t;
        t.channel = 4;
        t.keys = {{0, c.keyTime}};
        f.nodes[0].tracks.push_back(t);
        // The marks are kept per sequence: the key can only fall in the second one, index 1, and
        // the first one must stay unmarked.
        f.sequences = {{"other", 10, 11}, {"open", 1.0f, 3.0f}};
        MeshPtr m = Load(f);
        ASSERT_TRUE(m);
        DMeshNode* n = m->Nodes.head;
        EXPECT_EQ(n->InSequence[1], c.marked) << c.keyTime;
        EXPECT_FALSE(n->InSequence[0]);
        EXPECT_EQ(n->Animated, c.marked) << c.keyTime;
    }
}

TEST_F(MeshTest, TangentsFollowTextureAxes)
{
    msh::File f = msh::QuadFile();
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    s->GenerateTangents();
    for (int v = 0; v < 4; ++v) {
        const float* p = (const float*)(m->Vertices + v * 56);
        // u grows with x, v falls with y
        EXPECT_TRUE(Near(Vec3(p[8], p[9], p[10]), Vec3(1, 0, 0))) << v;
        EXPECT_TRUE(Near(Vec3(p[11], p[12], p[13]), Vec3(0, -1, 0))) << v;
    }
}

// ---- check flags -------------------------------------------------------------------------

TEST_F(MeshTest, CheckFlagsAndMarkers)
{
    struct Case {
        const char* what;
        bool textured;
        bool collapseUv;
        int extraFaces;  // faces added on edge 0
        bool untextured, badProjection, sharedEdges;
        int triangleVertices, lineVertices;
    } cases[] = {
        {"clean", true, false, 0, false, false, false, 0, 0},
        {"untextured", false, false, 0, true, false, false, 6, 0},
        {"two equal texture coordinates", true, true, 0, false, true, false, 3, 0},
        {"edges shared by three faces", true, false, 2, false, false, true, 0, 6},
        {"edge shared by two faces", true, false, 1, false, false, false, 0, 0},
    };
    // Marked triangles add three vertices each: the untextured quad has two, so 6, and the equal
    // coordinates touch one, so 3. Three shared edges add two line ends each, again 6.
    for (const Case& c : cases) {
        msh::File f = msh::QuadFile();
        if (!c.textured)
            f.parts[0].lods[0].surfaces[0].texture = "";
        if (c.collapseUv) {
            f.vertices[2].uv[0] = f.vertices[1].uv[0] + 0.00005f;
            f.vertices[2].uv[1] = f.vertices[1].uv[1];
        }
        msh::Part& p = f.parts[0];
        p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        p.edges = {{0, 1}, {1, 2}, {2, 0}};
        p.faces = {{{0, 1, 2}, 0, {0, 0, 1}}};
        // Each added face uses the same three edges, so two of them bring the edges to three
        // faces; two faces per edge are still normal.
        for (int i = 0; i < c.extraFaces; ++i)
            p.faces.push_back({{0, 1, 2}, 0, {0, 0, 1}});
        host.markerUploads = 0;
        MeshPtr m = Load(f);
        ASSERT_TRUE(m) << c.what;
        DMeshPart* part = m->Parts.head;
        EXPECT_EQ(m->HasUntextured, c.untextured) << c.what;
        EXPECT_EQ(m->HasBadProjection, c.badProjection) << c.what;
        EXPECT_EQ(m->HasSharedEdges, c.sharedEdges) << c.what;
        EXPECT_EQ(part->MarkerTriangleCount, c.triangleVertices) << c.what;
        EXPECT_EQ(part->MarkerLineCount, c.lineVertices) << c.what;
        // The upload happens once for the part even when there is nothing to mark.
        EXPECT_EQ(host.markerUploads, 1) << c.what;
        if (c.untextured) {
            EXPECT_EQ(part->MarkerTriangles[0].Color, 0xffff00u);
        }
        if (c.badProjection) {
            EXPECT_EQ(part->MarkerTriangles[0].Color, 0xff0000u);
        }
        if (c.sharedEdges) {
            EXPECT_EQ(part->MarkerLines[1].Color, 0xffff00u);
            EXPECT_FLOAT_EQ(part->MarkerLines[1].x, 1.0f);
        }
    }
}

TEST_F(MeshTest, StatsCountTheLastGroupOfPlacedParts)
{
    msh::File f = msh::QuadFile();
    msh::Surface lines = TriSurface(1, "l");
    lines.prim = 1;
    lines.prims = 3;
    msh::Surface points = TriSurface(1, "p");
    points.prim = 0;
    points.prims = 5;
    f.parts[0].lods[0].surfaces.push_back(lines);
    f.parts[0].lods[0].surfaces.push_back(points);
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    DMeshStats st;
    m->GetStats(&st);
    EXPECT_EQ(st.Surfaces, 3);
    EXPECT_EQ(st.Triangles, 2);
    EXPECT_EQ(st.Lines, 3);
    EXPECT_EQ(st.Points, 5);
}

TEST_F(MeshTest, BindTextureSlot)
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces.push_back(TriSurface(1, "__inscription__"));
    f.parts[0].lods[0].surfaces.push_back(TriSurface(0.5f, "glass"));
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    DMeshLod* g = m->Parts.head->Groups.head;
    EXPECT_FALSE(m->BindTextureSlot("nothing", 0, 1));
    EXPECT_FALSE(m->BindTextureSlot("__INSCRIPTION__", 5, 1));  // no sixth slot
    // The surface is found by its texture name regardless of case. The slot number 5 was refused
    // above, while 2 is within range and taken.
    EXPECT_TRUE(m->BindTextureSlot("__INSCRIPTION__", 2, 0.5f));
    DMeshSurface* s = g->Surfaces.head->next;
    EXPECT_EQ(s->TextureSlot, 2);
    EXPECT_FLOAT_EQ(s->Material.Specular[0], 0.25f);
    EXPECT_FLOAT_EQ(s->Material.Specular[3], 1.0f);
    EXPECT_EQ(s->AddressU, 4);
    EXPECT_EQ(g->Surfaces.head->TextureSlot, -1);
    // A negative slot removes the surface; removing the first transparent
    // one moves the mark on.
    EXPECT_FALSE(m->BindTextureSlot("glass", -1, 1));
    // Of the three surfaces glass is gone. It was the only transparent one, so FirstTransparent
    // has nothing to move on to and becomes null. A removal reports false, like a failed bind.
    EXPECT_EQ(g->Surfaces.count, 2);
    EXPECT_EQ(g->FirstTransparent, nullptr);
}

TEST_F(MeshTest, RandomPointLiesOnThePlacedSurface)
{
    msh::File f = msh::QuadFile();
    msh::Track tz;
    tz.channel = 2;
    tz.constant = 7;
    msh::Track tx;
    // The track on channel 0 looks idle but is needed: without it the node's matrix would be the
    // identity and the 7 along z would be lost.
    tx.channel = 0;
    f.nodes[0].tracks = {tx, tz};
    msh::Node bare;
    bare.id = 5;
    f.nodes.push_back(bare);
    MeshPtr m = Load(f);
    ASSERT_TRUE(m);
    SeedRandom(1);
    for (int i = 0; i < 50; ++i) {
        DVector p = m->GetRandomPoint();
        EXPECT_FLOAT_EQ(p.z, 7.0f);
        // The points are vertices of the quad, not places inside its triangles, so x is exactly 0
        // or 1.
        EXPECT_TRUE(p.x == 0 || p.x == 1);
    }
}

TEST(MeshGeometry, VerticesMatch)
{
    // Floats 0 to 2 and 5 to 6 are compared; 3 and 4 differ widely here and are ignored.
    // Differences of 0.00005 and 0.00009 pass, 0.0002 fails.
    float a[7] = {1, 2, 3, 99, 99, 0.5f, 0.25f};
    float b[7] = {1.00005f, 2, 3, -7, 8, 0.5f, 0.25009f};
    EXPECT_TRUE(VerticesMatch(a, b));
    b[2] = 3.0002f;
    EXPECT_FALSE(VerticesMatch(a, b));
    b[2] = 3;
    b[6] = 0.2502f;
    EXPECT_FALSE(VerticesMatch(a, b));
}

TEST(MeshGeometry, TexturePathDuringLoad)
{
    char out[64];
    EXPECT_TRUE(MeshTexturePath(out, sizeof out, "textures\\", "meshes\\ships\\a.msh", ""));
    EXPECT_STREQ(out, "textures\\;meshes\\ships\\");
    // A mesh name without a folder adds the current one, and a null list of extra folders is
    // accepted.
    EXPECT_TRUE(MeshTexturePath(out, sizeof out, "t\\", "a.msh", nullptr));
    EXPECT_STREQ(out, "t\\;.\\");
    // The drive prefix counts as the folder. The list may be split by commas or semicolons, an
    // empty entry at its end is skipped, and each folder is put behind the mesh's own.
    EXPECT_TRUE(MeshTexturePath(out, sizeof out, "t\\", "c:a.msh", "hi\\,lo\\;"));
    EXPECT_STREQ(out, "t\\;c:;c:hi\\;c:lo\\");
    // The full result needs 23 characters and the buffer is said to hold 16, so the call fails and
    // leaves the old path alone in out.
    EXPECT_FALSE(MeshTexturePath(out, 16, "textures\\", "meshes\\ships\\a.msh", ""));
    EXPECT_STREQ(out, "textures\\");
}

// ---- procedural meshes -------------------------------------------------------------------

TEST(MeshProcedural, Ring)
{
    DMesh* m = DMesh::CreateRing(nullptr, 10, 20, 4);
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->Name, "@Ring 10 20 4");
    // 4 segments need 5 steps, since the last repeats the first position; an inner and an outer
    // vertex on two sides make 5 * 2 * 2 = 20.
    EXPECT_EQ(m->VertexCount, 20);
    EXPECT_EQ(m->IndexCount, 0);
    EXPECT_EQ(m->VertexFormat, 0x112u);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    EXPECT_EQ(s->PrimitiveType, 5);
    // One strip covers both sides, and a strip of 20 vertices has 20 - 2 = 18 triangles.
    EXPECT_EQ(s->PrimitiveCount, 18);
    EXPECT_EQ(s->AddressU, 1);
    EXPECT_FLOAT_EQ(s->Material.Power, 20.0f);
    EXPECT_TRUE(Near(m->GetVertexPosition(0), Vec3(20, 0, 0)));
    EXPECT_TRUE(Near(m->GetVertexPosition(1), Vec3(10, 0, 0)));
    EXPECT_TRUE(Near(m->GetVertexPosition(3), Vec3(0, 10, 0)));
    EXPECT_TRUE(Near(m->GetVertexPosition(10), Vec3(10, 0, 0)));  // back side starts inside
    EXPECT_TRUE(Near(m->GetVertexPosition(11), Vec3(20, 0, 0)));
    // 32 bytes are eight floats: position, normal, then the two texture coordinates. The normal's
    // z is 1 on this side.
    const float* v11 = (const float*)(m->Vertices + 11 * 32);
    EXPECT_FLOAT_EQ(v11[5], 1.0f);
    EXPECT_FLOAT_EQ(v11[6], 0.0f);  // u
    EXPECT_FLOAT_EQ(v11[7], 1.0f);  // v
    EXPECT_TRUE(Near(m->BoundsMin, Vec3(-20, -20, 0)));
    EXPECT_NEAR(m->BoundsMax.z, 0.001f, 1e-6);
    delete m;
    EXPECT_EQ(DMesh::CreateRing(nullptr, 1, 2, 0), nullptr);
    // 16383 segments would need 4 * 16384 = 65536 vertices and are refused; 16382 need 65532 and
    // pass.
    EXPECT_EQ(DMesh::CreateRing(nullptr, 1, 2, 16383), nullptr);  // past 16-bit vertex counts
    DMesh* big = DMesh::CreateRing(nullptr, 1, 2, 16382);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->VertexCount, 65532);
    EXPECT_FALSE(big->BuildRing(1, 2, 3));  // never twice over existing geometry
    delete big;
}

TEST(MeshProcedural, SphereSection)
{
    const float pi = 3.14159265f;
    DMesh* m = DMesh::CreateSphereSection(nullptr, 0, 2 * pi, 1, 30, -pi / 2, pi / 2, 1, 20, 0, 1, 0, 1,
                                          false, false, 0x112);
    ASSERT_TRUE(m);
    // 30 by 20 cells have 31 by 21 corners, 651 in all, and 600 cells of two triangles take 3600
    // indices.
    EXPECT_EQ(m->VertexCount, 31 * 21);
    EXPECT_EQ(m->IndexCount, 30 * 20 * 6);
    DMeshSurface* s = m->Parts.head->Groups.head->Surfaces.head;
    EXPECT_EQ(s->PrimitiveCount, 30 * 20 * 2);
    EXPECT_EQ(s->VertexCount, 31 * 21);
    EXPECT_EQ(s->AddressU, 3);  // no wrap: clamp
    EXPECT_TRUE(Near(m->GetVertexPosition(0), Vec3(0, -1, 0)));
    // Rows run along the first angle with 31 vertices each, so vertex 310 starts the middle row,
    // at latitude 0.
    EXPECT_TRUE(Near(m->GetVertexPosition(31 * 10), Vec3(1, 0, 0)));
    // The radius comes from the corner of the bounding box (1, 1, 1), not from the sphere's own
    // surface.
    EXPECT_NEAR(m->Radius, std::sqrt(3.0f), 0.01);
    // first cell: t = 31, s = 0
    EXPECT_EQ(m->Indices[0], 31);
    EXPECT_EQ(m->Indices[1], 0);
    EXPECT_EQ(m->Indices[2], 32);
    EXPECT_EQ(m->Indices[5], 1);
    for (int i = 0; i < m->IndexCount; ++i)
        ASSERT_LT(m->Indices[i], m->VertexCount);
    delete m;

    // Sections follow each other; a direction-coordinate format takes P.
    m = DMesh::CreateSphereSection(nullptr, 0, pi, 2, 4, 0, pi / 2, 3, 2, 0, 1, 0, 1, true, false, 0x10142);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Parts.head->Groups.head->Surfaces.count, 6);
    // 2 by 3 sections of 4 by 2 cells: each has 5 * 3 = 15 vertices and 8 * 6 = 48 indices, so the
    // sixth starts at vertex 75 and index 240.
    EXPECT_EQ(m->VertexCount, 6 * 15);
    DMeshSurface* last = m->Parts.head->Groups.head->Surfaces.tail;
    EXPECT_EQ(last->LowestVertex, 5 * 15);
    EXPECT_EQ(last->FirstIndex, 5 * 48);
    EXPECT_EQ(last->AddressU, 1);
    // 28 bytes are seven floats; the last three repeat the position as a texture direction.
    const float* v = (const float*)(m->Vertices + 7 * 28);
    EXPECT_FLOAT_EQ(v[4], v[0]);
    EXPECT_FLOAT_EQ(v[6], v[2]);
    delete m;

    EXPECT_EQ(DMesh::CreateSphereSection(nullptr, 0, 1, 0, 4, 0, 1, 1, 4, 0, 1, 0, 1, true, false, 0x112), nullptr);
    // 256 * 257 = 65792 vertices are more than 16-bit indices can address.
    EXPECT_EQ(DMesh::CreateSphereSection(nullptr, 0, 1, 1, 255, 0, 1, 1, 256, 0, 1, 0, 1, true, false, 0x112), nullptr);
    // Here the products reach 2 to the power of 32 and more; in 32 bits they could wrap to a small
    // count that looks acceptable.
    EXPECT_EQ(DMesh::CreateSphereSection(nullptr, 0, 1, 65536, 65536, 0, 1, 65536, 65536, 0, 1, 0, 1, true, false, 0x112), nullptr);
    EXPECT_EQ(DMesh::CreateSphereSection(nullptr, 0, 1, 1, 4, 0, 1, 1, 4, 0, 1, 0, 1, true, false, 0x7), nullptr);
    // 256 * 256 = 65536 vertices are the limit, since the highest index is then 65535.
    DMesh* edge = DMesh::CreateSphereSection(nullptr, 0, 1, 1, 255, 0, 1, 1, 255, 0, 1, 0, 1, true, false, 0x112);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->VertexCount, 65536);
    delete edge;
}

// ---- silhouettes ----------------------------------------------------------------------------

// A closed tetrahedron as shadow data: positions 0-3, six edges, four faces
// with outward normals; direction bits as a converter would set them.
struct Tetra {
    DMesh mesh;
    DMeshPart* part;
    Tetra()
    {
        // Nothing here deletes the part or its arrays; they are left to the mesh whose list the
        // part joins.
        part = new DMeshPart;
        part->Mesh = &mesh;
        mesh.Parts.AddTail(part);
        part->ShadowPositionCount = 4;
        part->ShadowPositions = new DVector[4]{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
        const uint16_t e[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
        part->ShadowEdgeCount = 6;
        part->ShadowEdges = new DMeshShadowEdge[6];
        for (int i = 0; i < 6; ++i)
            part->ShadowEdges[i] = DMeshShadowEdge{{e[i][0], e[i][1]}};
        part->ShadowFaceCount = 4;
        part->ShadowFaces = new DMeshShadowFace[4];
        part->ShadowFaces[0] = {{0, 1, 2}, 0, Vec3(0, 0, -1)};
        // Bit k of Directions, counted from 0, reverses the face's edge k. This face has edges
        // 0-1, 1-3 and 0-3; the value 4 turns the third into 3-0, and the outline closes as 0, 1,
        // 3, 0.
        part->ShadowFaces[1] = {{0, 4, 3}, 4, Vec3(0, -1, 0)};
        part->ShadowFaces[2] = {{3, 5, 2}, 2, Vec3(-1, 0, 0)};
        part->ShadowFaces[3] = {{1, 5, 4}, 6, Normalized(Vec3(1, 1, 1))};
    }
};

TEST(MeshShadow, SilhouetteOfAClosedPart)
{
    static DShadowWorkspace ws;
    Tetra t;
    // Light travelling up (+z, tilted so that no side face is edge-on): only
    // the bottom face (normal -z) faces it; its three edges are the
    // silhouette: 3 x 2 triangles over 3 x 2 vertices.
    ASSERT_TRUE(BuildShadowSilhouette(*t.part, Vec3(-1, -1, 10), ws));
    // A face is lit when its normal points against the light: the bottom gives (0, 0, -1) . (-1,
    // -1, 10) = -10, while the side at -y gives 1 and is dark.
    EXPECT_EQ(ws.TriangleCount, 6);
    EXPECT_EQ(ws.VertexCount, 6);
    // Vertices come in pairs: the position itself and the same point moved by the whole light
    // vector, which is not normalized.
    for (int v = 0; v < ws.VertexCount; v += 2) {
        EXPECT_TRUE(Near(ws.Vertices[v + 1] - ws.Vertices[v], Vec3(-1, -1, 10)));
        EXPECT_FLOAT_EQ(ws.Vertices[v].z, 0.0f);
    }
    // first edge (0, 1): a = 0, b = 2: (0, 1, 2), (2, 1, 3)
    const uint16_t expect[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ws.Indices[i], expect[i]);
    for (int i = 0; i < 3 * ws.TriangleCount; ++i)
        ASSERT_LT(ws.Indices[i], ws.VertexCount);

    // Light from (1,1,1) far side: the three axis faces face it; the edges
    // they share are used twice and drop out; the outer rim remains.
    ASSERT_TRUE(BuildShadowSilhouette(*t.part, Vec3(1, 1, 1), ws));
    // The light gives -1 for each of faces 0, 1 and 2. They share edges 0, 2 and 3, so edges 1, 4
    // and 5 are left.
    EXPECT_EQ(ws.TriangleCount, 6);
    // A direction bit swaps the ends of its edge: bit 0 flips edge 0.
    t.part->ShadowFaces[0].Directions = 1;
    ASSERT_TRUE(BuildShadowSilhouette(*t.part, Vec3(-1, -1, 10), ws));
    // An edge gives (a, a + 1, b) and (b, a + 1, b + 1). With the ends swapped a is 2 and b is 0,
    // which turns the winding of both triangles round.
    const uint16_t flipped[6] = {2, 3, 0, 0, 3, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ws.Indices[i], flipped[i]);
}

TEST(MeshShadow, NoLitFaceAndSharedEdges)
{
    static DShadowWorkspace ws;
    Tetra t;
    // Every face turned away is impossible for a closed part, so open it:
    // keep only the bottom face and light it from below.
    t.part->ShadowFaceCount = 1;
    // The light runs along the normal, a product of +1, so the single face is dark and the call
    // reports that there is nothing to cast.
    EXPECT_FALSE(BuildShadowSilhouette(*t.part, Vec3(0, 0, -1), ws));
    EXPECT_EQ(ws.TriangleCount, 0);
    // Three lit faces on the same edges: counters of 3 are no silhouette.
    t.part->ShadowFaces[1] = t.part->ShadowFaces[0];
    t.part->ShadowFaces[2] = t.part->ShadowFaces[0];
    t.part->ShadowFaceCount = 3;
    EXPECT_FALSE(BuildShadowSilhouette(*t.part, Vec3(0, 0, 1), ws));
    // 257 lit faces on one edge must not wrap the counter back to 1.
    delete[] t.part->ShadowFaces;
    t.part->ShadowFaces = new DMeshShadowFace[257];
    for (int i = 0; i < 257; ++i)
        t.part->ShadowFaces[i] = {{0, 0, 0}, 0, Vec3(0, 0, -1)};
    t.part->ShadowFaceCount = 257;
    EXPECT_FALSE(BuildShadowSilhouette(*t.part, Vec3(0, 0, 1), ws));
}

TEST(MeshShadow, PartsLargerThanTheWorkspaceCastNothing)
{
    static DShadowWorkspace ws;
    // A fan of lit, unshared triangles: every edge is a silhouette edge.
    auto fan = [](int triangles, DMeshPart& p) {
        p.ShadowPositionCount = (uint16_t)(3 * triangles);
        p.ShadowEdgeCount = (uint16_t)(3 * triangles);
        p.ShadowFaceCount = (uint16_t)triangles;
        p.ShadowPositions = new DVector[3 * triangles];
        p.ShadowEdges = new DMeshShadowEdge[3 * triangles];
        p.ShadowFaces = new DMeshShadowFace[triangles];
        for (int t = 0; t < triangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                p.ShadowPositions[3 * t + k] = Vec3((float)t, (float)k, 0);
                // The ends go from k to k + 1 modulo 3, so the third edge returns to the first
                // corner. No two triangles share an edge.
                p.ShadowEdges[3 * t + k] = {{(uint16_t)(3 * t + k), (uint16_t)(3 * t + (k + 1) % 3)}};
            }
            p.ShadowFaces[t] = {{(uint16_t)(3 * t), (uint16_t)(3 * t + 1), (uint16_t)(3 * t + 2)}, 0, Vec3(0, 0, -1)};
        }
    };
    struct Case {
        int triangles;
        bool built;
    } cases[] = {{1666, true}, {1667, false}, {10000, false}, {10001, false}};
    // 1666 triangles have 4998 edges and make 9996 shadow triangles, which fit; 1667 would make
    // 10002, and the part then casts nothing instead of a piece of its shadow.
    for (const Case& c : cases) {
        DMesh mesh;
        DMeshPart* p = new DMeshPart;
        p->Mesh = &mesh;
        mesh.Parts.AddTail(p);
        fan(c.triangles, *p);
        EXPECT_EQ(BuildShadowSilhouette(*p, Vec3(0, 0, 1), ws), c.built) << c.triangles;
        EXPECT_EQ(ws.TriangleCount, c.built ? 6 * c.triangles : 0);
    }
}

}  // namespace

namespace {

// ---- drawing choices -------------------------------------------------------------

// Thresholds 100, 10, 0 (coarse to fine) with relative details 0.5, 0.1, 0.05.
TEST(MeshDrawChoice, GroupByDistanceRelativeSizeOrForce)
{
    std::unique_ptr<DMesh> mesh(new DMesh);
    // The part is a local and is not added to the mesh's list, so the mesh will not try to delete
    // it as well.
    DMeshPart part;
    part.Mesh = mesh.get();
    EXPECT_EQ(part.ChooseGroup(0, 1, 0), nullptr);  // no groups
    const float thresholds[3] = {100, 10, 0}, details[3] = {0.5f, 0.1f, 0.05f};
    DMeshLod* g[3];
    for (int i = 0; i < 3; ++i) {
        g[i] = part.AddGroup();
        g[i]->Threshold = thresholds[i];
        g[i]->RelativeDetail = details[i];
    }
    struct Case {
        bool relative;
        float distance, size;
        int forced, group;
    } cases[] = {
        {false, 200, 0, 0, 0}, {false, 100, 0, 0, 0}, {false, 99, 0, 0, 1}, {false, 10, 0, 0, 1},
        {false, 0, 0, 0, 2},   {false, -5, 0, 0, 2},  // no threshold at or below: the last group
        {false, 200, 0, 1, 2}, {false, 0, 0, 2, 1},   {false, 0, 0, 3, 0}, {false, 0, 0, 50, 0},
        {true, 0, 0.6f, 0, 2}, // no group detailed enough: the last
        {true, 0, 0.5f, 0, 0}, {true, 0, 0.3f, 0, 0}, {true, 500, 0.05f, 0, 0}, {true, 0, 0.05f, 2, 1},
    };
    // By distance the first group whose threshold is not above it wins: 99 is below 100 but above
    // 10, so group 1. By relative size it is the first group with enough detail, and the distance
    // is ignored. A forced number counts from the fine end, 1 being the last group, and stops at
    // the coarsest.
    for (const Case& c : cases) {
        part.RelativeDetail = c.relative;
        EXPECT_EQ(part.ChooseGroup(c.distance, c.size, c.forced), g[c.group])
            << c.relative << " " << c.distance << " " << c.size << " forced " << c.forced;
    }
    // Relative details falling from coarse to fine: the first at or above
    // the size wins.
    g[0]->RelativeDetail = 0.01f;
    g[1]->RelativeDetail = 0.05f;
    // Details are now 0.01, 0.05 and 0.05: group 0 is too coarse for 0.05, and of the two equal
    // ones the first is taken.
    part.RelativeDetail = true;
    EXPECT_EQ(part.ChooseGroup(0, 0.05f, 0), g[1]);
}

TEST(MeshDrawChoice, RenderModeFromDeviceMeshAndSurface)
{
    std::unique_ptr<DMesh> mesh(new DMesh);
    DMeshPart part;
    part.Mesh = mesh.get();
    DMeshSurface* s = part.AddGroup()->AddSurface();
    DTexture* fake = (DTexture*)&part;  // never dereferenced
    DTexture* slot = (DTexture*)&mesh;
    struct Case {
        bool textured, slotTexture, bump, bumpFlag, reflective, cube, shader, glow;
        int mode;
    } cases[] = {
        {true, false, false, true, false, false, true, false, MESH_MODE_TEXTURED},
        {false, false, false, true, false, false, true, false, MESH_MODE_UNTEXTURED},
        {false, false, true, true, false, false, true, false, MESH_MODE_UNTEXTURED},  // bump needs a texture
        {false, true, false, true, false, false, true, false, MESH_MODE_TEXTURED},    // the slot's texture
        {true, false, true, true, false, false, true, false, MESH_MODE_BUMP},
        {true, false, true, false, false, false, true, false, MESH_MODE_TEXTURED},    // bump flag off
        {true, false, true, true, true, true, true, true, MESH_MODE_BUMP},
        {true, false, false, true, false, false, false, false, MESH_MODE_FIXED},
        {true, false, false, true, true, false, false, false, MESH_MODE_FIXED},       // no cube
        {true, false, false, true, true, true, false, false, MESH_MODE_ENVIRONMENT},
        {false, false, false, true, true, true, false, false, MESH_MODE_ENVIRONMENT},
        {true, false, false, true, true, true, false, true, MESH_MODE_FIXED},         // not in the glow pass
        {true, false, false, true, false, true, false, false, MESH_MODE_FIXED},       // not reflective
    };
    // With shaders the order is bump, then textured, then untextured. Without them the environment
    // mode needs a reflective surface, a cube and a pass other than glow; otherwise the fixed mode
    // is used.
    for (const Case& c : cases) {
        s->Texture = c.textured ? fake : nullptr;
        s->TextureSlot = c.slotTexture ? 2 : -1;
        mesh->MeshTextures[2] = c.slotTexture ? slot : nullptr;
        s->BumpTexture = c.bump ? fake : nullptr;
        mesh->Bump = c.bumpFlag;
        s->Reflective = c.reflective;
        mesh->EnvironmentCube = c.cube ? (void*)fake : nullptr;
        EXPECT_EQ(s->ChooseMode(c.shader, c.glow), c.mode) << &c - cases;
    }
    // A slot number within range takes over completely: its empty texture is not replaced by the
    // surface's own.
    s->TextureSlot = 1;  // a slot whose texture is missing draws untextured
    EXPECT_EQ(s->DrawnTexture(), nullptr);
    s->TextureSlot = 7;  // past the slots: the surface's own texture
    s->Texture = fake;
    EXPECT_EQ(s->DrawnTexture(), fake);
    // The surface is destroyed with the part at the end of the scope, so the fake pointers are
    // taken out before that.
    s->Texture = s->BumpTexture = nullptr;
}

TEST(MeshDrawChoice, BlendingAndDepthWrites)
{
    struct Case {
        int kind;
        float fileAlpha, alpha;
        int passBits;
        bool shadowed;
        bool set;
        int preset;
        bool test;
        uint32_t ref;
        bool blended, zwrite;
    } cases[] = {
        {0, 1, 1, 1, false, true, 0, false, 0, false, true},
        {0, 0.99f, 0.99f, 1, false, true, 1, false, 0, true, false},
        {1, 0.99f, 0.99f, 1, false, true, 0, true, 0x80, true, true},
        {1, 1, 1, 1, false, true, 0, true, 0x80, true, true},
        {3, 1, 1, 1, false, true, 4, false, 0, true, false},
        {2, 1, 1, 1, false, true, 1, false, 0, true, false},
        {6, 0.5f, 0.5f, 1, false, true, 1, false, 0, true, false},
        {0, 1, 0.5f, 1, false, true, 1, false, 0, true, true},   // mesh alpha: the material is opaque
        {0, 1, 1, 1, true, true, 0, false, 0, false, false},     // shadowed pass
        {1, 1, 1, 1, true, true, 0, true, 0x80, true, false},
        {0, 1, 1, 2, false, true, 1, true, 0, false, false},     // shadow pass: alpha test at 0
        {1, 1, 1, 2, false, true, 0, true, 0x80, true, false},
        {0, 1, 1, 3, false, true, 1, true, 0, false, false},
        {0, 1, 1, 4, false, false, 0, false, 0, false, false},   // neither pass: blending kept
        {3, 0.5f, 0.5f, 4, false, false, 0, false, 0, false, false},
        {0, 1, 1, 5, false, true, 0, false, 0, false, true},
    };
    // For kind 0 the file alpha decides the depth writes and the current alpha the blending: 0.99
    // in the file switches the writes off, while a mesh faded to 0.5 over an opaque material
    // blends and still writes. Pass bit 2 wins over 1, and with neither set the blend state is
    // left alone.
    for (const Case& c : cases) {
        DMeshBlend b = MeshSurfaceBlend(c.kind, c.fileAlpha, c.alpha, c.passBits, c.shadowed);
        SCOPED_TRACE(::testing::Message() << "case " << &c - cases);
        EXPECT_EQ(b.SetBlend, c.set);
        EXPECT_EQ(b.ZWrite, c.zwrite);
        EXPECT_EQ(b.Blended, c.blended);
        // Preset and alpha test mean nothing when the blend state is not set, so they are not
        // compared; ZWrite and Blended above hold in either case.
        if (!c.set)
            continue;
        EXPECT_EQ(b.Preset, c.preset);
        EXPECT_EQ(b.AlphaTest, c.test);
        if (c.test)
            EXPECT_EQ(b.AlphaRef, c.ref);
    }
}

}  // namespace
