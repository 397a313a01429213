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
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Builds a mesh tree from a byte source and tears it down again. MeshFromMemory wraps the bytes in
// a source and calls DMesh::ReadFrom, which creates the vertex and index arrays, then reads parts,
// nodes and sequences in stream order. That order matters: surfaces check their ranges against the
// mesh's counts, and nodes look up parts and earlier nodes by id. A child gets its owner pointers
// and joins the owner's list before its own Read runs, so a failed load leaves nothing outside the
// tree. Textures and device buffers go through the shared MeshHost pointer, during loading and in
// the destructors alike.
const char MESH_MAGIC[12] = {'M', 'E', 'S', 'H', '1', '9', '9', '9', 'J', 0x0D, 0x0A, 0x1A};

// The function-local static is constructed on the first call, so MeshHost can be initialised from
// it during static initialisation, and later calls return the same object.
DMeshHost* DefaultMeshHost()
{
    static DMeshHost host;
    return &host;
}
// Used without a null test by the readers and the destructors, so it must point at a live host for
// as long as a mesh exists. Textures are released through whatever host is set at that moment, not
// the one that supplied them.
DMeshHost* MeshHost = DefaultMeshHost();
// Optional callback. MeshFromMemory calls it once after the read, whether the load succeeded or
// not, and before a failed mesh is deleted.
void (*MeshLoadingTick)() = nullptr;
// Picks the bump suffix in SelectBumpTexture: 0 gives __bump, 1 gives __bumh, other values give
// __bumc. A change reaches a surface when SelectBumpTexture next runs on it.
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

// Zero marks an unknown format, which CreateBuffers turns into a failure. The FVF_MESH stride has
// to equal MESH_VERTEX_SIZE, because ReadFrom allocates by the one and steps through the array by
// the other.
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

// Hands out what is left when asked for more, so callers detect the end by comparing the result
// with the request: with 10 bytes left, a request for 16 returns 10 and the next one returns 0.
uint32_t DMeshMemorySource::Read(void* destination, uint32_t n)
{
    // The clamp below keeps Position from passing Size, so this unsigned subtraction does not
    // wrap.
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
    // Each byte is widened before its shift; a plain int shifted by 24 would overflow into the
    // sign bit for a top byte of 0x80 or more.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline float F32(const uint8_t* p)
{
    // The bits are copied, not converted, and p may be unaligned. The bytes 00 00 80 3F form
    // 0x3F800000, which is 1.0f.
    uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline DVector F3(const uint8_t* p) { return DVector{F32(p), F32(p + 4), F32(p + 8)}; }

// A short read counts as failure; the buffer may then be partly filled and must not be used.
bool ReadRecord(DMeshSource& src, void* buffer, uint32_t n) { return src.Read(buffer, n) == n; }

// `count` records of `size` bytes are still in the source.
bool Fits(DMeshSource& src, uint64_t count, uint64_t size) { return count * size <= src.Remaining(); }

// Copies a fixed name field, whose terminator belongs inside the field,
// and terminates it whatever the file held.
void CopyName(char* out, size_t capacity, const uint8_t* field, size_t fieldSize)
{
    // The field's last byte is left out because it should be the terminator. A 51-byte field
    // yields at most 50 characters. Both sizes must be at least 1, or the subtraction wraps.
    size_t n = fieldSize - 1 < capacity - 1 ? fieldSize - 1 : capacity - 1;
    std::memcpy(out, field, n);
    out[n] = 0;
}

char* CopyText(const char* text, size_t n)
{
    // The caller owns the copy and frees it with delete[]. A length of 0 gives an allocated empty
    // string, so null means failure alone.
    char* s = new char[n + 1];
    if (!s)
        return nullptr;
    std::memcpy(s, text, n);
    s[n] = 0;
    return s;
}

// ---- arrays read whole --------------------------------------------------------
// The arrays whose records sit in memory as in the file (vertices, indices,
// shadow positions and edges, decal vertices, point positions) are read
// straight into place: on a little-endian host their bytes are already the
// values, and a big-endian host swaps every field in place afterwards.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const bool HOST_LITTLE_ENDIAN = false;
#else
// Compilers that do not define __BYTE_ORDER__ also land here and are taken as little-endian.
const bool HOST_LITTLE_ENDIAN = true;
#endif

// `count` is the number of 16-bit values, not of bytes or records: shadow edges hold two values,
// so their caller passes twice the edge count.
void Swap16(void* p, uint64_t count)
{
    if (HOST_LITTLE_ENDIAN)
        return;
    uint8_t* b = (uint8_t*)p;
    for (uint64_t i = 0; i < count; ++i, b += 2) {
        uint8_t t = b[0];
        b[0] = b[1], b[1] = t;
    }
}
void Swap32(void* p, uint64_t count)
{
    if (HOST_LITTLE_ENDIAN)
        return;
    uint8_t* b = (uint8_t*)p;
    for (uint64_t i = 0; i < count; ++i, b += 4) {
        uint8_t t0 = b[0], t1 = b[1];
        // Reverses four bytes, 0 1 2 3 becoming 3 2 1 0. The first two were saved above because
        // they are overwritten before they are needed.
        b[0] = b[3], b[1] = b[2], b[2] = t1, b[3] = t0;
    }
}

// `n` bytes in one read; the source checks them against what it holds.
bool ReadBlock(DMeshSource& src, void* out, uint64_t n)
{
    uint8_t* d = (uint8_t*)out;
    // With n of 0 the loop is skipped and `out` is not touched, so callers may pass a null pointer
    // for an empty array, as ReadFrom does for a mesh without indices.
    while (n > 0) {
        // The source takes a 32-bit count, so larger blocks go in pieces of 1 GiB: 2.5 GiB becomes
        // reads of 1, 1 and 0.5 GiB.
        uint32_t m = n > 0x40000000u ? 0x40000000u : (uint32_t)n;
        if (src.Read(d, m) != m)
            return false;
        d += m;
        n -= m;
    }
    return true;
}

// `count` is in floats, not bytes, and `out` needs room for four times that many bytes.
bool ReadFloats(DMeshSource& src, float* out, uint64_t count)
{
    if (!ReadBlock(src, out, count * 4))
        return false;
    Swap32(out, count);
    return true;
}

// Records that must be decoded (they are packed differently in memory) are
// read a few kilobytes at a time and decoded from the buffer: one source
// read per run instead of one per record.  `decode` returns false to fail.
template <class Decode>
bool ReadRecords(DMeshSource& src, uint64_t count, uint32_t size, Decode decode)
{
    uint8_t buffer[4096];
    // `size` must not exceed the buffer; otherwise this is 0 and the loop below makes no progress.
    // For 19-byte shadow faces it is 215, so 500 faces arrive in runs of 215, 215 and 70.
    const uint32_t per = (uint32_t)sizeof buffer / size;
    uint64_t index = 0;
    while (index < count) {
        uint32_t n = count - index > per ? per : (uint32_t)(count - index);
        if (!ReadRecord(src, buffer, n * size))
            return false;
        // `index` runs on across buffer refills, so the decoder sees the record's position in the
        // whole array and can link neighbours by it.
        for (uint32_t i = 0; i < n; ++i, ++index)
            if (!decode(buffer + (size_t)i * size, index))
                return false;
    }
    return true;
}

// True when none of the first `fields` floats of `count` records of
// `stride` bytes has the all-ones exponent of an infinity or a NaN.
// Branch-free, so that the loop vectorises.
bool AllFinite(const uint8_t* records, size_t stride, size_t count, size_t fields)
{
#if defined(__SSE2__)
    // The second load reaches byte 23 of a record, so a stride below 24 could read past the end of
    // the last one. Other shapes use the scalar loop.
    if (fields == 6 && stride >= 24) {
        // Floats 0-3 and 2-5 as two overlapping loads.
        const __m128i exponent = _mm_set1_epi32(0x7F800000), carry = _mm_set1_epi32(0x00800000);
        __m128i acc = _mm_setzero_si128();
        for (size_t i = 0; i < count; ++i, records += stride) {
            __m128i a = _mm_loadu_si128((const __m128i*)records);
            __m128i b = _mm_loadu_si128((const __m128i*)(records + 8));
            acc = _mm_or_si128(acc, _mm_add_epi32(_mm_and_si128(a, exponent), carry));
            acc = _mm_or_si128(acc, _mm_add_epi32(_mm_and_si128(b, exponent), carry));
        }
        // The mask gathers the top bit of the four lanes. That bit can only come from an all-ones
        // exponent, and OR-ing keeps it once set, so one test at the end covers the whole run.
        return (_mm_movemask_ps(_mm_castsi128_ps(acc)) & 15) == 0;
    }
#endif
    uint32_t bad = 0;
    for (size_t i = 0; i < count; ++i, records += stride)
        for (size_t k = 0; k < fields; ++k) {
            uint32_t u;
            std::memcpy(&u, records + 4 * k, 4);
            // Infinity gives 0x7F800000 + 0x00800000 = 0x80000000, while the largest finite
            // exponent gives 0x7F800000 and leaves bit 31 clear. Testing once after the loops
            // avoids a branch per float.
            bad |= (u & 0x7F800000u) + 0x00800000u;  // bit 31 only for an all-ones exponent
        }
    return (bad & 0x80000000u) == 0;
}

}  // namespace

// Accepts names that stay relative to the texture folders: no leading slash, no colon, no parent
// element. `fx\illum_map` passes and `a\..\b` does not. An empty name passes as well, so
// DMeshSurface::Read tests for that separately.
bool MeshTextureNameSafe(const char* name)
{
    if (!name || name[0] == '\\' || name[0] == '/')
        return false;
    if (std::strchr(name, ':'))
        return false;
    // ".." as a whole path element (a name like "a..b" is harmless).
    for (const char* p = name; *p; ++p) {
        // The p == name test comes first so that p[-1] is not read in front of the string.
        bool start = p == name || p[-1] == '\\' || p[-1] == '/';
        if (start && p[0] == '.' && p[1] == '.' && (p[2] == 0 || p[2] == '\\' || p[2] == '/'))
            return false;
    }
    return true;
}

// Builds a semicolon-separated search list: the saved path, the file's folder, then that folder
// joined with each relative entry. With saved `tex`, file `mesh\a.msh` and folders `x;y`, the
// result is `tex;mesh\;mesh\x;mesh\y`.
bool MeshTexturePath(char* out, size_t capacity, const char* saved, const char* fileName,
                     const char* relativeFolders)
{
    char folder[MESH_NAME];
    // Ends up at the last backslash or colon. A forward slash does not count, so `a/b.msh` is
    // treated as having no folder and gets `.\`.
    const char* cut = nullptr;
    for (const char* p = fileName; *p; ++p)
        if (*p == '\\' || *p == ':')
            cut = p;
    if (cut) {
        // The +1 keeps the separator, which lets entries be appended directly to the folder.
        size_t n = (size_t)(cut - fileName) + 1;
        if (n >= sizeof folder)
            n = sizeof folder - 1;
        std::memcpy(folder, fileName, n);
        folder[n] = 0;
    } else {
        DStrCopy(folder, sizeof folder, ".\\");
    }
    // The chain stops at the first piece that does not fit, and `fits` then also keeps the loop
    // below from adding entries.
    bool fits = DStrCopy(out, capacity, saved) && DStrAppend(out, capacity, ";") &&
                DStrAppend(out, capacity, folder);
    const char* p = relativeFolders ? relativeFolders : "";
    while (fits && *p) {
        const char* e = p;
        while (*e && *e != ';' && *e != ',')
            ++e;
        // Empty entries, as in `x;;y`, are skipped; they would only repeat the plain folder.
        if (e > p) {
            char entry[MESH_NAME];
            size_t n = (size_t)(e - p) < sizeof entry ? (size_t)(e - p) : sizeof entry - 1;
            std::memcpy(entry, p, n);
            entry[n] = 0;
            fits = DStrAppend(out, capacity, ";") && DStrAppend(out, capacity, folder) &&
                   DStrAppend(out, capacity, entry);
        }
        // Steps over a separator but stays on the terminator, so the loop ends there.
        p = *e ? e + 1 : e;
    }
    // A half-built list could end in a cut-off folder name, so it is dropped for the saved path
    // alone and the caller gets false.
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
    // BumpTexture is not released on its own, because it points at one of these variants;
    // releasing it too would give back the same reference twice.
    for (DTexture*& t : BumpVariants)
        if (t)
            MeshHost->ReleaseTexture(t);
    if (Group) {
        // Transparent surfaces sit at the end of the list, so the following one, or null, becomes
        // the new first. This has to happen before Remove, while the links are still those of the
        // list.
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
    // Must follow the loop, which cleared all four emissive values; the result is 0, 0, 0, 1.
    Material.Emissive[3] = 1.0f;
    Material.Power = 20.0f;
    AddressU = AddressV = D3DTADDRESS_WRAP_;
    TextureSlot = -1;
    ColorScale[0] = ColorScale[1] = ColorScale[2] = ColorScale[3] = 1.0f;
}

// Counts the indices, or the vertices in a mesh without indices, that the primitives consume. Four
// triangles take 12 elements as a list but 6 as a strip or fan. No primitives take none, and the
// 64-bit result cannot overflow for a 32-bit count.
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

// Expects AddSurface to have set Mesh and Group and to have linked the surface, and CreateBuffers
// to have set the mesh's counts, since both the reordering and the range checks rely on them.
bool DMeshSurface::Read(DMeshSource& src)
{
    uint8_t r[MESH_SURFACE_SIZE];
    if (!ReadRecord(src, r, sizeof r))
        return false;
    // Writes 17 consecutive floats starting at Diffuse[0], so the material's members must remain a
    // contiguous run of floats in file order.
    float* m = &Material.Diffuse[0];
    for (int i = 0; i < 17; ++i)
        m[i] = F32(r + 4 * i);
    // Placed after the loop so that 20 is the power that stays, whatever the record holds.
    Material.Power = 20.0f;
    Option = r[334];
    ColorScale[0] = ColorScale[1] = ColorScale[2] = ColorScale[3] = 1.0f;
    Glow = F32(r + 68);
    // One such surface is enough to flag the whole group. A NaN fails the comparison and leaves
    // both flags as they were.
    if (Glow >= 0.05f) {
        Reflective = true;
        Group->HasReflective = true;
    }

    // Opaque surfaces ahead of transparent ones; the surface was appended.
    float alpha = Material.Diffuse[3];
    if (alpha < 1.0f) {
        // Only the first transparent surface is recorded; later ones are already behind it because
        // they were appended.
        if (!Group->FirstTransparent)
            Group->FirstTransparent = this;
    } else if (alpha >= 1.0f && Group->FirstTransparent) {
        // Moves an opaque surface to just before the transparent run: with O1 T1 T2 in the list, a
        // new O2 gives O1 O2 T1 T2. Opaque surfaces thereby keep their file order.
        Group->Surfaces.Remove(this);
        Group->Surfaces.InsertAfter(this, Group->FirstTransparent->prev);
    }

    char name[MESH_NAME];
    CopyName(name, sizeof name, r + 72, 260);
    if (name[0] && MeshTextureNameSafe(name)) {
        Texture = MeshHost->GetTexture(name);
        // A texture that cannot be had is not a load error. The surface then keeps its earlier
        // address modes and blend kind, and the record's values for them are ignored.
        if (Texture) {
            DStrCopy(TextureName, sizeof TextureName, name);
            Mesh->MemorySize += MeshHost->TextureMemory(Texture);
            static const int address[4] = {D3DTADDRESS_BORDER_, D3DTADDRESS_CLAMP_,
                                           D3DTADDRESS_WRAP_, D3DTADDRESS_MIRROR_};
            // A byte above 3 would index past the table, so it falls back to border addressing.
            AddressU = r[332] <= 3 ? address[r[332]] : D3DTADDRESS_BORDER_;
            AddressV = r[333] <= 3 ? address[r[333]] : D3DTADDRESS_BORDER_;
            BlendKind = r[335];
        }
    } else if (name[0]) {
        MeshHost->RefusedTextureName(name);
    }
    // Has to follow the texture lookup, because it depends on Texture and builds its name from
    // TextureName.
    SelectBumpTexture();

    // Only the list types are accepted from a record; strips and fans, which ElementsUsed can
    // count, fail the load here.
    switch (r[336]) {
    case 0: PrimitiveType = D3DPT_POINTLIST_; break;
    case 1: PrimitiveType = D3DPT_LINELIST_; break;
    case 2: PrimitiveType = D3DPT_TRIANGLELIST_; break;
    default: return false;
    }
    uint32_t lowest = U32(r + 337), count = U32(r + 341), first = U32(r + 345), prims = U32(r + 349);
    // Every range stays inside the arrays it names (and inside int).
    uint64_t vertices = (uint64_t)Mesh->VertexCount, indices = (uint64_t)Mesh->IndexCount;
    // The sum is made in 64 bits: 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and pass. The
    // primitive count must also fit the int it is stored in.
    if ((uint64_t)lowest + count > vertices || prims > 0x7FFFFFFFu)
        return false;
    LowestVertex = (int)lowest;
    VertexCount = (int)count;
    FirstIndex = (int)first;
    PrimitiveCount = (int)prims;
    uint64_t used = ElementsUsed();
    // In an indexed mesh the primitives consume indices from FirstIndex on: 10 triangles starting
    // at index 6 need 36 indices. Without indices they consume vertices directly, starting at
    // LowestVertex.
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
    // IllumTexture is set by CreateBuffers when the host reports bump mapping and the format is
    // FVF_MESH; without it no variant is requested.
    if (!Mesh->IllumTexture || !Texture)
        return;
    static const char* const suffix[3] = {"__bump", "__bumh", "__bumc"};
    int slot = BumpTextureMode == 0 ? 0 : BumpTextureMode == 1 ? 1 : 2;
    // Variants are fetched on first use and kept, so switching modes back and forth does not take
    // further references. A lookup that returned null is tried again on the next call.
    if (!BumpVariants[slot]) {
        // The extra bytes leave room for the six-character suffix and the terminator: in mode 1,
        // `wall` becomes `wall__bumh`.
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
    // The loop ends because a surface's destructor removes it from this list, which advances head.
    // Without that unlinking it would delete the same object again. The part and mesh destructors
    // rely on the same rule.
    while (Surfaces.head)
        delete Surfaces.head;
    delete[] DecalVertices;
    delete[] DecalIndices;
    if (Part)
        Part->Groups.Remove(this);
}

// The group owns the new surface from AddTail on, so a caller whose Read fails just returns and
// leaves the deletion to the group.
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
    // One negative threshold switches the whole part, and the flag remains even if DMeshPart::Read
    // later drops this group.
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
    // The counts are stored once both arrays exist, so a failed allocation does not leave a count
    // describing a missing array.
    DecalVertexCount = nd;
    DecalIndexCount = ni;
    // The in-memory decal vertex is the file's 28-byte record.
    static_assert(sizeof(DMeshDecalVertex) == MESH_DECAL_VERTEX_SIZE, "decal vertex layout");
    if (!ReadBlock(src, DecalVertices, (uint64_t)nd * MESH_DECAL_VERTEX_SIZE))
        return false;
    if (!HOST_LITTLE_ENDIAN)
        for (uint32_t i = 0; i < nd; ++i) {
            Swap32(&DecalVertices[i].Position, 3);
            Swap32(&DecalVertices[i].U, 2);
        }
    if (!ReadBlock(src, DecalIndices, (uint64_t)ni * 2))
        return false;
    Swap16(DecalIndices, ni);
    // Taking the maximum first leaves a single comparison after the loop. With 4 vertices the
    // highest valid index is 3, so an index equal to the count already fails.
    uint16_t highest = 0;
    for (uint32_t i = 0; i < ni; ++i)
        highest = DecalIndices[i] > highest ? DecalIndices[i] : highest;
    if (ni && highest >= nd)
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
    // Splits the name at its first non-letter: `gun01` becomes Kind `gun` and Label `01`. A name
    // without leading letters gets an empty Kind. The unsigned char cast is needed because isalpha
    // is undefined for negative values.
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
    // Treats the vectors as a flat float array, which needs DVector to be three packed floats;
    // DMeshPart::Read asserts its size.
    return ReadFloats(src, (float*)Positions, (uint64_t)n * 3);
}

// ---- parts ------------------------------------------------------------------------

DMeshPart::~DMeshPart()
{
    // Groups and points go first, while this part is still whole, because their destructors remove
    // them from its lists.
    while (Groups.head)
        delete Groups.head;
    while (Points.head)
        delete Points.head;
    delete[] ShadowPositions;
    delete[] ShadowEdges;
    delete[] ShadowFaces;
    MeshHost->ReleaseMarkers(this);
    // These arrays are released with std::free, so code that fills them must allocate from the C
    // heap, not with new.
    std::free(MarkerTriangles);
    std::free(MarkerLines);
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
    // A group to be dropped is still read in full, since its length is known only by reading it.
    // With 4 groups and a detailDrop of 2, groups 2 and 3 are deleted and 0 and 1 stay; with 0,
    // none go.
    for (int i = 0; i < groups; ++i) {
        DMeshLod* g = AddGroup();
        if (!g || !g->Read(src))
            return false;
        // The finest groups go by the quality setting; group 0 always stays.
        if (i > 0 && i + detailDrop >= groups)
            delete g;
    }
    // The faces decide whether shadow data follows: with none, the position and edge counts are
    // ignored and no bytes are consumed for them.
    if (nf) {
        // One 64-bit sum covers the three arrays, so nothing is allocated unless all of them can
        // be present.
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
        static_assert(sizeof(DVector) == MESH_SHADOW_POSITION_SIZE, "shadow position layout");
        static_assert(sizeof(DMeshShadowEdge) == MESH_SHADOW_EDGE_SIZE, "shadow edge layout");
        if (!ReadFloats(src, (float*)ShadowPositions, (uint64_t)np * 3))
            return false;
        if (!ReadBlock(src, ShadowEdges, (uint64_t)ne * MESH_SHADOW_EDGE_SIZE))
            return false;
        Swap16(ShadowEdges, (uint64_t)ne * 2);
        uint16_t highest = 0;
        for (int i = 0; i < ne; ++i) {
            uint16_t a = ShadowEdges[i].P[0], b = ShadowEdges[i].P[1];
            highest = a > highest ? a : highest;
            highest = b > highest ? b : highest;
        }
        // Also refuses edges in a part without positions, since highest is then at least 0 and np
        // is 0.
        if (ne && highest >= np)
            return false;
        DMeshShadowFace* faces = ShadowFaces;
        // Faces are decoded field by field because the normal starts at byte 7 of a packed 19-byte
        // record. An edge number equal to ne is out of range, so a part with faces but no edges
        // fails on its first face.
        bool ok = ReadRecords(src, nf, MESH_SHADOW_FACE_SIZE, [faces, ne](const uint8_t* f, uint64_t i) {
            DMeshShadowFace& face = faces[i];
            for (int k = 0; k < 3; ++k) {
                face.Edge[k] = U16(f + 2 * k);
                if (face.Edge[k] >= ne)
                    return false;
            }
            face.Directions = f[6];
            face.Normal = F3(f + 7);
            return true;
        });
        if (!ok)
            return false;
    }
    if (!Fits(src, ns, MESH_POINT_SIZE))
        return false;
    for (int i = 0; i < ns; ++i) {
        DMeshPoint* p = new DMeshPoint;
        if (!p)
            return false;
        // Linked before it is read, so that a failed point is freed along with the part.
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
    // Id 0 means no parent. The search stops at this node, which was appended last, so a node
    // cannot become its own parent and cycles cannot form. Among duplicate ids the earliest node
    // wins.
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
    // Part number 0 means the node carries no part. Other numbers must match a part already
    // loaded, which is why the parts come first in the stream.
    if (part) {
        Part = Mesh->FindPart(part);
        if (!Part)
            return false;
    }
    DVector pivot = F3(r + 61);
    DVector a = F3(r + 73);
    std::memcpy(Block1, r + 85, 40);
    std::memcpy(Block2, r + 125, 40);
    // The negated vector moves the pivot to the origin: a pivot of 1, 2, 3 becomes a translation
    // by -1, -2, -3.
    Pivot = Translation(-pivot);
    // The first two angles trade places, and two signs flip: file values 1, 2, 3 are passed on as
    // -2, 1, -3.
    Rest = MatrixFromAngles(Vec3(0, 0, 0), Vec3(-a.y, a.x, -a.z));
    int tracks = r[165];
    if (!Fits(src, (uint64_t)tracks, MESH_TRACK_SIZE))
        return false;
    for (int i = 0; i < tracks; ++i) {
        uint8_t h[MESH_TRACK_SIZE];
        if (!ReadRecord(src, h, sizeof h))
            return false;
        int channel = h[0];
        // The channel indexes Tracks directly, so it is checked before use.
        if (channel >= MESH_TRACK_SLOTS)
            return false;
        uint16_t keys = U16(h + 5);
        if (!Fits(src, keys, MESH_KEY_SIZE))
            return false;
        DMeshTrack* t = new DMeshTrack;
        if (!t)
            return false;
        delete Tracks[channel];  // a repeated channel replaces the earlier track
        // From here the node owns the track, so the failure returns below need no clean-up of
        // their own.
        Tracks[channel] = t;
        t->Constant = F32(h + 1);
        t->Keys.Before = h[7];
        t->Keys.After = h[8];
        if (keys == 0)
            continue;
        // The keys form one array and their prev and next point into it, so they cannot be moved
        // or freed singly; the track's destructor releases the array as a whole.
        LwKey* k = new LwKey[keys];
        if (!k)
            return false;
        t->Keys.Keys = k;
        t->Keys.KeyCount = keys;
        bool ok = ReadRecords(src, keys, MESH_KEY_SIZE, [k, keys](const uint8_t* kr, uint64_t j) {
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
            // The first key has no prev and the last no next. Linking to k[j + 1] before it is
            // decoded is fine because the array already exists.
            k[j].prev = j ? &k[j - 1] : nullptr;
            k[j].next = j + 1 < keys ? &k[j + 1] : nullptr;
            return true;
        });
        if (!ok)
            return false;
    }
    bool scaled = false;
    // Comes after the track loop, because the starting pose is taken at time 0 from the finished
    // node.
    GetMatrix(&Local, 0.0f, &scaled);
    Scaled = scaled;
    // The parent was read earlier, so its World is already final and one multiplication is enough.
    // The product order, local first, must be kept, since matrix products do not commute.
    World = Parent ? Local * Parent->World : Local;
    return true;
}

// ---- the mesh -----------------------------------------------------------------------

DMesh::~DMesh()
{
    // Nodes may still point at parts deleted here; that works because a node's destructor touches
    // its tracks and the mesh's list but not its Part or Parent.
    while (Parts.head)
        delete Parts.head;
    while (Nodes.head)
        delete Nodes.head;
    MeshHost->ReleaseDeviceBuffers(this);
    if (IllumTexture)
        MeshHost->ReleaseTexture(IllumTexture);
    delete[] PrivateBuffer;
    // Pairs with the malloc or calloc in CreateBuffers; delete[] would be the wrong release.
    std::free(Vertices);
    std::free(Indices);
    MeshHost->Unlink(this);
}

int DMesh::Release()
{
    // The count stops at 0, so a surplus call does not make it negative. It can still delete a
    // mesh that has DeleteWhenUnused set.
    if (Uses > 0)
        --Uses;
    // Copied out because the object may be gone by the return. After a result of 0 the caller must
    // not use a mesh with DeleteWhenUnused set.
    int left = Uses;
    if (left == 0 && DeleteWhenUnused)
        delete this;
    return left;
}

void DMesh::SetName(const char* name) { DStrCopy(Name, sizeof Name, name ? name : ""); }

// Searches in file order, so with duplicate ids the first part read is the one found. Returns null
// when none matches.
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

bool DMesh::CreateBuffers(int vertexCount, int indexCount, bool dynamic, uint32_t format, bool zeroed)
{
    // The system copies come from the C heap, not operator new, so that a
    // reader that fills them whole can skip the zero-filling.
    auto allocate = [zeroed](size_t bytes) { return zeroed ? std::calloc(1, bytes) : std::malloc(bytes); };
    int stride = MeshVertexStride(format);
    // Refuses a mesh that already has an array, as a second allocation would lose the first. Zero
    // counts are allowed and simply leave that array out.
    if (!stride || vertexCount < 0 || indexCount < 0 || Vertices || Indices)
        return false;
    VertexFormat = format;
    Stride = stride;
    if (vertexCount > 0) {
        Vertices = (uint8_t*)allocate((size_t)vertexCount * stride);
        if (!Vertices)
            return false;
        // Set after the allocation has succeeded, together with the memory total, so neither
        // counts an array that does not exist.
        VertexCount = vertexCount;
        MemorySize += (int64_t)vertexCount * stride;
        // Once bump mapping is on, the illumination texture is required: failing to get it fails
        // the whole call, and what was allocated stays with the mesh for its destructor.
        if (MeshHost->BumpMapping() && format == FVF_MESH) {
            IllumTexture = MeshHost->GetTexture("fx\\illum_map");
            if (!IllumTexture)
                return false;
        }
    }
    if (indexCount > 0) {
        Indices = (uint16_t*)allocate((size_t)indexCount * 2);
        if (!Indices)
            return false;
        IndexCount = indexCount;
        MemorySize += (int64_t)indexCount * 2;
    }
    // The host receives only the mesh, so format, stride, counts and arrays have to be in place
    // before this call.
    if (!MeshHost->CreateDeviceBuffers(this, dynamic))
        return false;
    LampLevel = Alpha = ShadowStrength = Fade = 1.0f;
    Bump = true;
    return true;
}

bool DMesh::UploadBuffers(bool regenerateTangents)
{
    // Tangents are regenerated before the upload so that the device receives the new values.
    // ReadFrom passes false and skips this step.
    if (VertexCount > 0 && regenerateTangents && IllumTexture)
        for (DMeshPart* p = Parts.head; p; p = p->next)
            for (DMeshLod* g = p->Groups.head; g; g = g->next)
                for (DMeshSurface* s = g->Surfaces.head; s; s = s->next)
                    s->GenerateTangents();
    return MeshHost->UploadDeviceBuffers(this);
}

// Expects a fresh mesh, because CreateBuffers refuses one that already has arrays. On false the
// mesh is incomplete and the caller must delete it, as MeshFromMemory does.
bool DMesh::ReadFrom(DMeshSource& src, const DMeshReadOptions& options)
{
    uint8_t h[MESH_HEADER_SIZE];
    if (!ReadRecord(src, h, sizeof h) || std::memcmp(h, MESH_MAGIC, 12) != 0)
        return false;
    int32_t fps = (int32_t)U32(h + 12);
    uint32_t v = U32(h + 16), i = U32(h + 20);
    uint16_t parts = U16(h + 24), nodes = U16(h + 26);
    uint8_t sequences = h[28];
    // Checked before anything is stored, since the records are later written into the Sequences
    // array by number.
    if (sequences > MESH_MAX_SEQUENCES)
        return false;
    // The products are 64-bit, so huge counts cannot wrap and pass. The vertex limit of 38347922
    // keeps even the byte size, 2147483632, inside int.
    if (!Fits(src, 1, (uint64_t)v * MESH_VERTEX_SIZE + (uint64_t)i * 2) || v > 0x7FFFFFFFu / 56 ||
        i > 0x7FFFFFFFu)
        return false;
    // Every byte of both system copies is read below before anything looks
    // at it, so they are not zero-filled first.
    if (!CreateBuffers((int)v, (int)i, options.Dynamic, FVF_MESH, false))
        return false;
    // The vertices come in runs that stay in the cache while they are
    // checked (a position or normal that is not finite is damage) and, when
    // asked, transformed.
    const uint32_t RUN = 512;
    // 1000 vertices are handled as runs of 512 and 488.
    for (uint32_t k = 0; k < v; k += RUN) {
        uint32_t n = v - k < RUN ? v - k : RUN;
        uint8_t* run = Vertices + (size_t)k * MESH_VERTEX_SIZE;
        if (!ReadFloats(src, (float*)run, (uint64_t)n * (MESH_VERTEX_SIZE / 4)))
            return false;
        // Six floats are the position and the normal. The check precedes the transform, so the
        // transform works on finite positions.
        if (!AllFinite(run, MESH_VERTEX_SIZE, n, 6))
            return false;
        if (options.Transform)
            for (uint32_t q = 0; q < n; ++q) {
                float* p = (float*)(run + (size_t)q * MESH_VERTEX_SIZE);
                DVector t = TransformCoordW(Vec3(p[0], p[1], p[2]), *options.Transform);
                p[0] = t.x;
                p[1] = t.y;
                p[2] = t.z;
            }
    }
    if (!ReadBlock(src, Indices, (uint64_t)i * 2))
        return false;
    Swap16(Indices, i);
    uint16_t highest = 0;
    for (uint32_t k = 0; k < i; ++k)
        highest = Indices[k] > highest ? Indices[k] : highest;
    // With no vertices this refuses a mesh that still has indices, as highest is then at least v.
    if (i && highest >= v)
        return false;
    // Counts just the fixed part records, a lower bound that stops absurd counts early; the
    // variable data behind each record is checked as it is read.
    if (!Fits(src, parts, MESH_PART_SIZE))
        return false;
    for (int k = 0; k < parts; ++k) {
        DMeshPart* p = new DMeshPart;
        if (!p)
            return false;
        // The owner must be set before Read, which passes it down to the groups and surfaces for
        // their range checks.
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
        // The record holds a start and an end, the mesh a start and a length: 10 and 25 become a
        // length of 15.
        Sequences[k].Length = F32(s + 25) - Sequences[k].Start;
    }
    SequenceCount = sequences;
    // Runs after the table and SequenceCount are filled, in a pass of its own because the
    // sequences come last in the stream, behind the nodes.
    for (DMeshNode* n = Nodes.head; n; n = n->next)
        n->MarkSequences();
    return UploadBuffers(false);
}

// Returns a finished mesh or null. The data is copied out during the call, so the caller may
// release it afterwards.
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
    // The result is kept rather than returned at once, so that Loading and LogIndent are restored
    // on failure too.
    bool ok = mesh->ReadFrom(src, options);
    mesh->Loading = false;
    --LogIndent;
    if (MeshLoadingTick)
        MeshLoadingTick();
    if (!ok) {
        // The host has not been told of this mesh yet, although the destructor calls its Unlink,
        // so a host must accept a mesh it does not have listed.
        delete mesh;
        return nullptr;
    }
    // Reached only by a complete mesh, so the host does not get to register a half-read one.
    MeshHost->MeshLoaded(mesh);
    return mesh;
}
