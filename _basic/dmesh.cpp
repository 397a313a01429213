// The mesh objects and the .msh reader.
//
// A .msh file is a packed little-endian record stream: a 29-byte header, V
// vertices of 56 bytes, I 16-bit indices, P part blocks (each with its
// level-of-detail groups, their surfaces and decal arrays, the part's shadow
// arrays and special points), N node blocks with their tracks and keys, and S
// sequence records.  The format has no length fields besides the counts, so
// the reader checks each count times its record size against the bytes the
// source still holds before it allocates or reads, and checks every range,
// index and id against what it refers to once it is read.  Anything that does
// not hold fails the load; the half-built mesh is then destroyed by its
// owner, and every object unlinks itself from its list on the way.
//
// The reader runs on the system copies; device buffers and textures come
// from MeshHost (see dmesh.h).
#include "dmesh.h"

#include "dcore.h"

#include <cctype>
#include <cmath>
#include <cstring>

const char MESH_MAGIC[12] = {'M', 'E', 'S', 'H', '1', '9', '9', '9', 'J', 0x0D, 0x0A, 0x1A};

DMeshHost* DefaultMeshHost()
{
    static DMeshHost host;
    return &host;
}
DMeshHost* MeshHost = DefaultMeshHost();
void (*MeshLoadingTick)() = nullptr;
int BumpTextureMode = 0;

DMesh* DMeshHost::GetMesh(const char* name)
{
    // Without a device there is no cache and no file system: only the
    // procedural names make a mesh, empty and with one use.
    if (!name || name[0] != '@')
        return nullptr;
    DMesh* mesh = new DMesh;
    if (!mesh)
        return nullptr;
    mesh->SetName(name);
    mesh->Touch();
    return mesh;
}

int MeshVertexStride(uint32_t format)
{
    switch (format) {
    case FVF_XYZ: return 12;
    case FVF_XYZ_DIFFUSE: return 16;
    case FVF_XYZ_NORMAL_TEX1: return 32;
    case FVF_SCREEN: return 28;
    case FVF_TRAIL: return 28;
    case FVF_XYZ_DIFFUSE_TEX3: return 28;
    case FVF_MESH: return 56;
    default: return 0;
    }
}

uint32_t DMeshMemorySource::Read(void* destination, uint32_t n)
{
    size_t left = Size - Position;
    if (n > left)
        n = (uint32_t)left;
    std::memcpy(destination, Data + Position, n);
    Position += n;
    return n;
}

namespace {

// ---- little-endian field access over a record read whole --------------------
inline uint16_t U16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t U32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline float F32(const uint8_t* p)
{
    uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline DVector F3(const uint8_t* p) { return DVector{F32(p), F32(p + 4), F32(p + 8)}; }

bool ReadRecord(DMeshSource& src, void* buffer, uint32_t n) { return src.Read(buffer, n) == n; }

// `count` records of `size` bytes are still in the source.
bool Fits(DMeshSource& src, uint64_t count, uint64_t size) { return count * size <= src.Remaining(); }

// Copies a fixed name field, whose terminator belongs inside the field,
// and terminates it whatever the file held.
void CopyName(char* out, size_t capacity, const uint8_t* field, size_t fieldSize)
{
    size_t n = fieldSize - 1 < capacity - 1 ? fieldSize - 1 : capacity - 1;
    std::memcpy(out, field, n);
    out[n] = 0;
}

char* CopyText(const char* text, size_t n)
{
    char* s = new char[n + 1];
    if (!s)
        return nullptr;
    std::memcpy(s, text, n);
    s[n] = 0;
    return s;
}

// Reads `count` little-endian values into `out` from a source in chunks.
template <class T, T (*Decode)(const uint8_t*)>
bool ReadArray(DMeshSource& src, T* out, uint64_t count)
{
    uint8_t buffer[4096];
    const uint32_t per = (uint32_t)(sizeof buffer / sizeof(T));
    while (count > 0) {
        uint32_t n = count > per ? per : (uint32_t)count;
        if (!ReadRecord(src, buffer, n * (uint32_t)sizeof(T)))
            return false;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = Decode(buffer + sizeof(T) * i);
        out += n;
        count -= n;
    }
    return true;
}
bool ReadFloats(DMeshSource& src, float* out, uint64_t count) { return ReadArray<float, F32>(src, out, count); }
bool ReadU16s(DMeshSource& src, uint16_t* out, uint64_t count) { return ReadArray<uint16_t, U16>(src, out, count); }

}  // namespace

bool MeshTextureNameSafe(const char* name)
{
    if (!name || name[0] == '\\' || name[0] == '/')
        return false;
    if (std::strchr(name, ':'))
        return false;
    // ".." as a whole path element (a name like "a..b" is harmless).
    for (const char* p = name; *p; ++p) {
        bool start = p == name || p[-1] == '\\' || p[-1] == '/';
        if (start && p[0] == '.' && p[1] == '.' && (p[2] == 0 || p[2] == '\\' || p[2] == '/'))
            return false;
    }
    return true;
}

bool MeshTexturePath(char* out, size_t capacity, const char* saved, const char* fileName,
                     const char* relativeFolders)
{
    char folder[MESH_NAME];
    const char* cut = nullptr;
    for (const char* p = fileName; *p; ++p)
        if (*p == '\\' || *p == ':')
            cut = p;
    if (cut) {
        size_t n = (size_t)(cut - fileName) + 1;
        if (n >= sizeof folder)
            n = sizeof folder - 1;
        std::memcpy(folder, fileName, n);
        folder[n] = 0;
    } else {
        DStrCopy(folder, sizeof folder, ".\\");
    }
    bool fits = DStrCopy(out, capacity, saved) && DStrAppend(out, capacity, ";") &&
                DStrAppend(out, capacity, folder);
    const char* p = relativeFolders ? relativeFolders : "";
    while (fits && *p) {
        const char* e = p;
        while (*e && *e != ';' && *e != ',')
            ++e;
        if (e > p) {
            char entry[MESH_NAME];
            size_t n = (size_t)(e - p) < sizeof entry ? (size_t)(e - p) : sizeof entry - 1;
            std::memcpy(entry, p, n);
            entry[n] = 0;
            fits = DStrAppend(out, capacity, ";") && DStrAppend(out, capacity, folder) &&
                   DStrAppend(out, capacity, entry);
        }
        p = *e ? e + 1 : e;
    }
    if (!fits)
        DStrCopy(out, capacity, saved);
    return fits;
}

// ---- surfaces -------------------------------------------------------------------

DMeshSurface::DMeshSurface()
{
    ColorScale[0] = ColorScale[1] = ColorScale[2] = ColorScale[3] = 1.0f;
    TextureSlot = -1;
}

DMeshSurface::~DMeshSurface()
{
    if (Texture)
        MeshHost->ReleaseTexture(Texture);
    for (DTexture*& t : BumpVariants)
        if (t)
            MeshHost->ReleaseTexture(t);
    if (Group) {
        if (Group->FirstTransparent == this)
            Group->FirstTransparent = next;
        Group->Surfaces.Remove(this);
    }
}

void DMeshSurface::InitDefaults()
{
    for (int i = 0; i < 4; ++i) {
        Material.Diffuse[i] = Material.Ambient[i] = Material.Specular[i] = 1.0f;
        Material.Emissive[i] = 0.0f;
    }
    Material.Emissive[3] = 1.0f;
    Material.Power = 20.0f;
    AddressU = AddressV = D3DTADDRESS_WRAP_;
    TextureSlot = -1;
    ColorScale[0] = ColorScale[1] = ColorScale[2] = ColorScale[3] = 1.0f;
}

uint64_t DMeshSurface::ElementsUsed() const
{
    uint64_t n = (uint64_t)(uint32_t)PrimitiveCount;
    switch (PrimitiveType) {
    case D3DPT_POINTLIST_: return n;
    case D3DPT_LINELIST_: return 2 * n;
    case D3DPT_TRIANGLELIST_: return 3 * n;
    case D3DPT_LINESTRIP_: return n ? n + 1 : 0;
    case D3DPT_TRIANGLESTRIP_:
    case D3DPT_TRIANGLEFAN_: return n ? n + 2 : 0;
    default: return 0;
    }
}

bool DMeshSurface::Read(DMeshSource& src)
{
    uint8_t r[MESH_SURFACE_SIZE];
    if (!ReadRecord(src, r, sizeof r))
        return false;
    float* m = &Material.Diffuse[0];
    for (int i = 0; i < 17; ++i)
        m[i] = F32(r + 4 * i);
    Material.Power = 20.0f;
    Option = r[334];
    ColorScale[0] = ColorScale[1] = ColorScale[2] = ColorScale[3] = 1.0f;
    Glow = F32(r + 68);
    if (Glow >= 0.05f) {
        Reflective = true;
        Group->HasReflective = true;
    }

    // Opaque surfaces ahead of transparent ones; the surface was appended.
    float alpha = Material.Diffuse[3];
    if (alpha < 1.0f) {
        if (!Group->FirstTransparent)
            Group->FirstTransparent = this;
    } else if (alpha >= 1.0f && Group->FirstTransparent) {
        Group->Surfaces.Remove(this);
        Group->Surfaces.InsertAfter(this, Group->FirstTransparent->prev);
    }

    char name[MESH_NAME];
    CopyName(name, sizeof name, r + 72, 260);
    if (name[0] && MeshTextureNameSafe(name)) {
        Texture = MeshHost->GetTexture(name);
        if (Texture) {
            DStrCopy(TextureName, sizeof TextureName, name);
            Mesh->MemorySize += MeshHost->TextureMemory(Texture);
            static const int address[4] = {D3DTADDRESS_BORDER_, D3DTADDRESS_CLAMP_,
                                           D3DTADDRESS_WRAP_, D3DTADDRESS_MIRROR_};
            AddressU = r[332] <= 3 ? address[r[332]] : D3DTADDRESS_BORDER_;
            AddressV = r[333] <= 3 ? address[r[333]] : D3DTADDRESS_BORDER_;
            BlendKind = r[335];
        }
    }
    SelectBumpTexture();

    switch (r[336]) {
    case 0: PrimitiveType = D3DPT_POINTLIST_; break;
    case 1: PrimitiveType = D3DPT_LINELIST_; break;
    case 2: PrimitiveType = D3DPT_TRIANGLELIST_; break;
    default: return false;
    }
    uint32_t lowest = U32(r + 337), count = U32(r + 341), first = U32(r + 345), prims = U32(r + 349);
    // Every range stays inside the arrays it names (and inside int).
    uint64_t vertices = (uint64_t)Mesh->VertexCount, indices = (uint64_t)Mesh->IndexCount;
    if ((uint64_t)lowest + count > vertices || prims > 0x7FFFFFFFu)
        return false;
    LowestVertex = (int)lowest;
    VertexCount = (int)count;
    FirstIndex = (int)first;
    PrimitiveCount = (int)prims;
    uint64_t used = ElementsUsed();
    if (indices > 0) {
        if ((uint64_t)first + used > indices)
            return false;
    } else if ((uint64_t)lowest + used > vertices) {
        return false;
    }
    return true;
}

void DMeshSurface::SelectBumpTexture()
{
    if (!Mesh->IllumTexture || !Texture)
        return;
    static const char* const suffix[3] = {"__bump", "__bumh", "__bumc"};
    int slot = BumpTextureMode == 0 ? 0 : BumpTextureMode == 1 ? 1 : 2;
    if (!BumpVariants[slot]) {
        char name[MESH_NAME + 8];
        DStrCopy(name, sizeof name, TextureName);
        DStrAppend(name, sizeof name, suffix[slot]);
        BumpVariants[slot] = MeshHost->GetTexture(name);
    }
    BumpTexture = BumpVariants[slot];
}

// ---- groups ---------------------------------------------------------------------

DMeshLod::~DMeshLod()
{
    while (Surfaces.head)
        delete Surfaces.head;
    delete[] DecalVertices;
    delete[] DecalIndices;
    if (Part)
        Part->Groups.Remove(this);
}

DMeshSurface* DMeshLod::AddSurface()
{
    DMeshSurface* s = new DMeshSurface;
    if (!s)
        return nullptr;
    s->Mesh = Mesh;
    s->Group = this;
    Surfaces.AddTail(s);
    return s;
}

bool DMeshLod::Read(DMeshSource& src)
{
    uint8_t r[MESH_LOD_SIZE];
    if (!ReadRecord(src, r, sizeof r))
        return false;
    Threshold = F32(r);
    if (Threshold < 0.0f)
        Part->RelativeDetail = true;
    uint16_t surfaces = U16(r + 4);
    uint32_t nd = U32(r + 6), ni = U32(r + 10);
    if (!Fits(src, surfaces, MESH_SURFACE_SIZE))
        return false;
    for (uint16_t i = 0; i < surfaces; ++i) {
        DMeshSurface* s = AddSurface();
        if (!s || !s->Read(src))
            return false;
    }
    if (nd == 0)
        return true;  // no decal arrays at all, whatever Ni says
    if (!Fits(src, 1, (uint64_t)nd * MESH_DECAL_VERTEX_SIZE + (uint64_t)ni * 2))
        return false;
    DecalVertices = new DMeshDecalVertex[nd];
    DecalIndices = ni ? new uint16_t[ni] : nullptr;
    if (!DecalVertices || (ni && !DecalIndices))
        return false;
    DecalVertexCount = nd;
    DecalIndexCount = ni;
    for (uint32_t i = 0; i < nd; ++i) {
        uint8_t v[MESH_DECAL_VERTEX_SIZE];
        if (!ReadRecord(src, v, sizeof v))
            return false;
        DecalVertices[i].Position = F3(v);
        std::memcpy(DecalVertices[i].Reserved, v + 12, 8);
        DecalVertices[i].U = F32(v + 20);
        DecalVertices[i].V = F32(v + 24);
    }
    if (!ReadU16s(src, DecalIndices, ni))
        return false;
    for (uint32_t i = 0; i < ni; ++i)
        if (DecalIndices[i] >= nd)
            return false;
    Mesh->MemorySize += (int64_t)nd * MESH_DECAL_VERTEX_SIZE + (int64_t)ni * 2;
    return true;
}

// ---- special points ---------------------------------------------------------------

DMeshPoint::~DMeshPoint()
{
    delete[] Kind;
    delete[] Label;
    delete[] Positions;
    if (Part)
        Part->Points.Remove(this);
}

bool DMeshPoint::Read(DMeshSource& src)
{
    uint8_t r[MESH_POINT_SIZE];
    if (!ReadRecord(src, r, sizeof r))
        return false;
    char name[102];
    CopyName(name, sizeof name, r, 101);
    size_t k = 0;
    while (name[k] && std::isalpha((unsigned char)name[k]))
        ++k;
    Kind = CopyText(name, k);
    Label = CopyText(name + k, std::strlen(name + k));
    if (!Kind || !Label)
        return false;
    for (int i = 0; i < 15; ++i)
        Data[i] = F32(r + 101 + 4 * i);
    uint32_t n = U32(r + 161);
    if (n == 0)
        return true;
    if (!Fits(src, n, 12))
        return false;
    Positions = new DVector[n];
    if (!Positions)
        return false;
    PositionCount = n;
    return ReadFloats(src, (float*)Positions, (uint64_t)n * 3);
}

// ---- parts ------------------------------------------------------------------------

DMeshPart::~DMeshPart()
{
    while (Groups.head)
        delete Groups.head;
    while (Points.head)
        delete Points.head;
    delete[] ShadowPositions;
    delete[] ShadowEdges;
    delete[] ShadowFaces;
    MeshHost->ReleaseMarkers(this);
    delete[] MarkerTriangles;
    delete[] MarkerLines;
    if (Mesh)
        Mesh->Parts.Remove(this);
}

DMeshLod* DMeshPart::AddGroup()
{
    DMeshLod* g = new DMeshLod;
    if (!g)
        return nullptr;
    g->Mesh = Mesh;
    g->Part = this;
    Groups.AddTail(g);
    return g;
}

bool DMeshPart::Read(DMeshSource& src, int detailDrop)
{
    uint8_t r[MESH_PART_SIZE];
    if (!ReadRecord(src, r, sizeof r))
        return false;
    Id = U16(r);
    int groups = U16(r + 2);
    uint16_t np = U16(r + 4), ne = U16(r + 6), nf = U16(r + 8), ns = U16(r + 10);
    for (int i = 0; i < groups; ++i) {
        DMeshLod* g = AddGroup();
        if (!g || !g->Read(src))
            return false;
        // The finest groups go by the quality setting; group 0 always stays.
        if (i > 0 && i + detailDrop >= groups)
            delete g;
    }
    if (nf) {
        if (!Fits(src, 1, (uint64_t)np * 12 + (uint64_t)ne * 4 + (uint64_t)nf * 19))
            return false;
        ShadowPositions = np ? new DVector[np] : nullptr;
        ShadowEdges = ne ? new DMeshShadowEdge[ne] : nullptr;
        ShadowFaces = new DMeshShadowFace[nf];
        if ((np && !ShadowPositions) || (ne && !ShadowEdges) || !ShadowFaces)
            return false;
        ShadowPositionCount = np;
        ShadowEdgeCount = ne;
        ShadowFaceCount = nf;
        if (!ReadFloats(src, (float*)ShadowPositions, (uint64_t)np * 3))
            return false;
        for (int i = 0; i < ne; ++i) {
            uint8_t e[4];
            if (!ReadRecord(src, e, 4))
                return false;
            ShadowEdges[i].P[0] = U16(e);
            ShadowEdges[i].P[1] = U16(e + 2);
            if (ShadowEdges[i].P[0] >= np || ShadowEdges[i].P[1] >= np)
                return false;
        }
        for (int i = 0; i < nf; ++i) {
            uint8_t f[MESH_SHADOW_FACE_SIZE];
            if (!ReadRecord(src, f, sizeof f))
                return false;
            DMeshShadowFace& face = ShadowFaces[i];
            for (int k = 0; k < 3; ++k) {
                face.Edge[k] = U16(f + 2 * k);
                if (face.Edge[k] >= ne)
                    return false;
            }
            face.Directions = f[6];
            face.Normal = F3(f + 7);
        }
    }
    if (!Fits(src, ns, MESH_POINT_SIZE))
        return false;
    for (int i = 0; i < ns; ++i) {
        DMeshPoint* p = new DMeshPoint;
        if (!p)
            return false;
        p->Part = this;
        Points.AddTail(p);
        if (!p->Read(src))
            return false;
    }
    BuildCheckMarkers();
    return true;
}

// ---- nodes ------------------------------------------------------------------------

DMeshTrack::~DMeshTrack() { delete[] Keys.Keys; }

DMeshNode::DMeshNode()
{
    Pivot = Rest = Local = World = IDENTITY_MATRIX;
}

DMeshNode::~DMeshNode()
{
    for (DMeshTrack*& t : Tracks)
        delete t;
    if (Mesh)
        Mesh->Nodes.Remove(this);
}

bool DMeshNode::Read(DMeshSource& src)
{
    uint8_t r[MESH_NODE_SIZE];
    if (!ReadRecord(src, r, sizeof r))
        return false;
    Id = U32(r);
    uint32_t parent = U32(r + 4);
    if (parent) {
        // Only nodes read before this one count.
        for (DMeshNode* n = Mesh->Nodes.head; n && n != this; n = n->next)
            if (n->Id == parent) {
                Parent = n;
                break;
            }
        if (!Parent)
            return false;
    }
    CopyName(Name, sizeof Name, r + 8, 51);
    uint16_t part = U16(r + 59);
    if (part) {
        Part = Mesh->FindPart(part);
        if (!Part)
            return false;
    }
    DVector pivot = F3(r + 61);
    DVector a = F3(r + 73);
    std::memcpy(Block1, r + 85, 40);
    std::memcpy(Block2, r + 125, 40);
    Pivot = Translation(-pivot);
    Rest = MatrixFromAngles(Vec3(0, 0, 0), Vec3(-a.y, a.x, -a.z));
    int tracks = r[165];
    if (!Fits(src, (uint64_t)tracks, MESH_TRACK_SIZE))
        return false;
    for (int i = 0; i < tracks; ++i) {
        uint8_t h[MESH_TRACK_SIZE];
        if (!ReadRecord(src, h, sizeof h))
            return false;
        int channel = h[0];
        if (channel >= MESH_TRACK_SLOTS)
            return false;
        uint16_t keys = U16(h + 5);
        if (!Fits(src, keys, MESH_KEY_SIZE))
            return false;
        DMeshTrack* t = new DMeshTrack;
        if (!t)
            return false;
        delete Tracks[channel];  // a repeated channel replaces the earlier track
        Tracks[channel] = t;
        t->Constant = F32(h + 1);
        t->Keys.Before = h[7];
        t->Keys.After = h[8];
        if (keys == 0)
            continue;
        LwKey* k = new LwKey[keys];
        if (!k)
            return false;
        t->Keys.Keys = k;
        t->Keys.KeyCount = keys;
        for (int j = 0; j < keys; ++j) {
            uint8_t kr[MESH_KEY_SIZE];
            if (!ReadRecord(src, kr, sizeof kr))
                return false;
            k[j].Value = F32(kr);
            k[j].Time = F32(kr + 4);
            // A key track is a time line: a key off it is damage.
            if (!std::isfinite(k[j].Time))
                return false;
            k[j].Shape = kr[8];
            k[j].Tension = F32(kr + 9);
            k[j].Continuity = F32(kr + 13);
            k[j].Bias = F32(kr + 17);
            for (int q = 0; q < 4; ++q)
                k[j].Params[q] = F32(kr + 21 + 4 * q);
            k[j].prev = j ? &k[j - 1] : nullptr;
            k[j].next = j + 1 < keys ? &k[j + 1] : nullptr;
        }
    }
    bool scaled = false;
    GetMatrix(&Local, 0.0f, &scaled);
    Scaled = scaled;
    World = Parent ? Local * Parent->World : Local;
    return true;
}

// ---- the mesh -----------------------------------------------------------------------

DMesh::~DMesh()
{
    while (Parts.head)
        delete Parts.head;
    while (Nodes.head)
        delete Nodes.head;
    MeshHost->ReleaseDeviceBuffers(this);
    if (IllumTexture)
        MeshHost->ReleaseTexture(IllumTexture);
    delete[] PrivateBuffer;
    delete[] Vertices;
    delete[] Indices;
    MeshHost->Unlink(this);
}

int DMesh::Release()
{
    if (Uses > 0)
        --Uses;
    int left = Uses;
    if (left == 0 && DeleteWhenUnused)
        delete this;
    return left;
}

void DMesh::SetName(const char* name) { DStrCopy(Name, sizeof Name, name ? name : ""); }

DMeshPart* DMesh::FindPart(uint16_t id) const
{
    for (DMeshPart* p = Parts.head; p; p = p->next)
        if (p->Id == id)
            return p;
    return nullptr;
}

DMeshNode* DMesh::FindNode(uint32_t id) const
{
    for (DMeshNode* n = Nodes.head; n; n = n->next)
        if (n->Id == id)
            return n;
    return nullptr;
}

bool DMesh::CreateBuffers(int vertexCount, int indexCount, bool dynamic, uint32_t format)
{
    int stride = MeshVertexStride(format);
    if (!stride || vertexCount < 0 || indexCount < 0 || Vertices || Indices)
        return false;
    VertexFormat = format;
    Stride = stride;
    if (vertexCount > 0) {
        Vertices = new uint8_t[(size_t)vertexCount * stride];
        if (!Vertices)
            return false;
        VertexCount = vertexCount;
        MemorySize += (int64_t)vertexCount * stride;
        if (MeshHost->BumpMapping() && format == FVF_MESH) {
            IllumTexture = MeshHost->GetTexture("fx\\illum_map");
            if (!IllumTexture)
                return false;
        }
    }
    if (indexCount > 0) {
        Indices = new uint16_t[(size_t)indexCount];
        if (!Indices)
            return false;
        IndexCount = indexCount;
        MemorySize += (int64_t)indexCount * 2;
    }
    if (!MeshHost->CreateDeviceBuffers(this, dynamic))
        return false;
    LampLevel = Alpha = ShadowStrength = Fade = 1.0f;
    Bump = true;
    return true;
}

bool DMesh::UploadBuffers(bool regenerateTangents)
{
    if (VertexCount > 0 && regenerateTangents && IllumTexture)
        for (DMeshPart* p = Parts.head; p; p = p->next)
            for (DMeshLod* g = p->Groups.head; g; g = g->next)
                for (DMeshSurface* s = g->Surfaces.head; s; s = s->next)
                    s->GenerateTangents();
    return MeshHost->UploadDeviceBuffers(this);
}

bool DMesh::ReadFrom(DMeshSource& src, const DMeshReadOptions& options)
{
    uint8_t h[MESH_HEADER_SIZE];
    if (!ReadRecord(src, h, sizeof h) || std::memcmp(h, MESH_MAGIC, 12) != 0)
        return false;
    int32_t fps = (int32_t)U32(h + 12);
    uint32_t v = U32(h + 16), i = U32(h + 20);
    uint16_t parts = U16(h + 24), nodes = U16(h + 26);
    uint8_t sequences = h[28];
    if (sequences > MESH_MAX_SEQUENCES)
        return false;
    if (!Fits(src, 1, (uint64_t)v * MESH_VERTEX_SIZE + (uint64_t)i * 2) || v > 0x7FFFFFFFu / 56 ||
        i > 0x7FFFFFFFu)
        return false;
    if (!CreateBuffers((int)v, (int)i, options.Dynamic, FVF_MESH))
        return false;
    if (!ReadFloats(src, (float*)Vertices, (uint64_t)v * 14) || !ReadU16s(src, Indices, i))
        return false;
    for (uint32_t k = 0; k < i; ++k)
        if (Indices[k] >= v)
            return false;
    if (options.Transform)
        for (uint32_t k = 0; k < v; ++k) {
            float* p = (float*)(Vertices + (size_t)k * MESH_VERTEX_SIZE);
            DVector q = TransformCoordW(Vec3(p[0], p[1], p[2]), *options.Transform);
            p[0] = q.x;
            p[1] = q.y;
            p[2] = q.z;
        }
    if (!Fits(src, parts, MESH_PART_SIZE))
        return false;
    for (int k = 0; k < parts; ++k) {
        DMeshPart* p = new DMeshPart;
        if (!p)
            return false;
        p->Mesh = this;
        Parts.AddTail(p);
        if (!p->Read(src, options.DetailDrop))
            return false;
    }
    if (!Fits(src, nodes, MESH_NODE_SIZE))
        return false;
    for (int k = 0; k < nodes; ++k) {
        DMeshNode* n = new DMeshNode;
        if (!n)
            return false;
        n->Mesh = this;
        Nodes.AddTail(n);
        if (!n->Read(src))
            return false;
    }
    ComputeBounds();
    FramesPerSecond = fps;
    if (!Fits(src, sequences, MESH_SEQUENCE_SIZE))
        return false;
    for (int k = 0; k < sequences; ++k) {
        uint8_t s[MESH_SEQUENCE_SIZE];
        if (!ReadRecord(src, s, sizeof s))
            return false;
        CopyName(Sequences[k].Name, MESH_SEQUENCE_NAME, s, 21);
        Sequences[k].Start = F32(s + 21);
        Sequences[k].Length = F32(s + 25) - Sequences[k].Start;
    }
    SequenceCount = sequences;
    for (DMeshNode* n = Nodes.head; n; n = n->next)
        n->MarkSequences();
    return UploadBuffers(false);
}

DMesh* MeshFromMemory(const char* name, const void* data, size_t size, const DMeshReadOptions& options)
{
    DMesh* mesh = new DMesh;
    if (!mesh)
        return nullptr;
    mesh->SetName(name);
    mesh->Touch();
    DMeshMemorySource src(data, size);
    mesh->Loading = true;
    ++LogIndent;
    bool ok = mesh->ReadFrom(src, options);
    mesh->Loading = false;
    --LogIndent;
    if (MeshLoadingTick)
        MeshLoadingTick();
    if (!ok) {
        delete mesh;
        return nullptr;
    }
    MeshHost->MeshLoaded(mesh);
    return mesh;
}
