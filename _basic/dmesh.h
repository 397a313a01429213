// The shared, counted mesh: one vertex array and one 16-bit index array
// (system copies, plus device buffers once a device exists), a list of parts
// with their level-of-detail groups, surfaces, shadow and decal data and
// special points, a node hierarchy with key-framed tracks, and up to 20
// named animation sequences.
//
// The module is split in two.  Everything here that is parsing or geometry
// (the .msh reader, bounds, node matrices, tangents, check markers, shadow
// silhouettes, the ring and sphere builders, random points) runs on the
// system copies only and builds and is tested without a device.  What needs
// the device object (buffer creation and upload, textures by name, the mesh
// cache) goes through DMeshHost: the default host has no device, so a mesh
// then gets no device buffers and no textures.  The Windows program installs
// a host that forwards to DS.
//
// The reader trusts nothing in a file: every count is checked against the
// bytes that remain before anything is allocated, every range and index
// against what it points into, every name field is terminated, and a damaged
// file fails its load without touching memory outside the mesh.
#pragma once

#include "dlist.h"
#include "dmath.h"
#include "lwobject.h"

#include <cstddef>
#include <cstdint>

struct DMesh;
struct DMeshPart;
struct DMeshLod;
struct DMeshSurface;
struct DMeshNode;
struct DMeshPoint;
struct DTexture;
struct DVertexBuffer;
struct DIndexBuffer;
struct DDynVertexBuffer;
struct DSpace;
struct DFile;

enum : uint32_t {
    FVF_XYZ = 0x2,
    FVF_XYZ_DIFFUSE = 0x42,
    FVF_XYZ_NORMAL_TEX1 = 0x112,
    FVF_SCREEN = 0x144,
    FVF_TRAIL = 0x1C2,
    FVF_XYZ_DIFFUSE_TEX3 = 0x10142,
    FVF_MESH = 0x140312,
};

enum {
    MESH_NAME = 260,
    MESH_TEXTURE_SLOTS = 5,
    MESH_MAX_SEQUENCES = 20,
    MESH_TRACK_SLOTS = 20,
    MESH_SEQUENCE_NAME = 24,
    MESH_NODE_NAME = 51,
    MESH_HEADER_SIZE = 29,
    MESH_VERTEX_SIZE = 56,
    MESH_PART_SIZE = 12,
    MESH_LOD_SIZE = 14,
    MESH_SURFACE_SIZE = 353,
    MESH_POINT_SIZE = 165,
    MESH_NODE_SIZE = 166,
    MESH_TRACK_SIZE = 9,
    MESH_KEY_SIZE = 37,
    MESH_SEQUENCE_SIZE = 29,
    MESH_SHADOW_POSITION_SIZE = 12,
    MESH_SHADOW_EDGE_SIZE = 4,
    MESH_SHADOW_FACE_SIZE = 19,
    MESH_DECAL_VERTEX_SIZE = 28,
};

// Direct3D codes kept in the surfaces.
enum {
    D3DPT_POINTLIST_ = 1,
    D3DPT_LINELIST_ = 2,
    D3DPT_TRIANGLELIST_ = 4,
    D3DPT_TRIANGLESTRIP_ = 5,
    D3DPT_TRIANGLEFAN_ = 6,
    D3DPT_LINESTRIP_ = 3,
    D3DTADDRESS_WRAP_ = 1,
    D3DTADDRESS_MIRROR_ = 2,
    D3DTADDRESS_CLAMP_ = 3,
    D3DTADDRESS_BORDER_ = 4,
};

extern const char MESH_MAGIC[12];

// Stride of a vertex format code; 0 for a code the mesh does not accept.
int MeshVertexStride(uint32_t format);

// ---- file records as they sit in a mesh -------------------------------------
struct DMeshShadowEdge {
    uint16_t P[2];
};
struct DMeshShadowFace {
    uint16_t Edge[3];
    uint8_t Directions;  // bit k: the face runs along edge k from its second position to its first
    DVector Normal;
};
struct DMeshDecalVertex {  // 28 bytes as in the file
    DVector Position;
    uint8_t Reserved[8];
    float U, V;
};
struct DMeshMaterial {  // Direct3D material layout
    float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
    float Power;
};
struct DMeshSequence {
    char Name[MESH_SEQUENCE_NAME];
    float Start;
    float Length;
};
// The check-marker vertex (format 0x42).
struct DMarkerVertex {
    float x, y, z;
    uint32_t Color;
};
// The mesh statistics: the nine counters of the device's frame statistics,
// field for field (triangles, lines, points, world sets, box tests,
// surfaces, three unused), so the record can be copied into one.
struct DMeshStats {
    int Triangles, Lines, Points, WorldSets, BoxTests, Surfaces, Unused6, Unused7, Unused8;
};

// ---- what the mesh needs from the device object -----------------------------
// The default has no device: no buffers, no textures, detail drop 0.
struct DMeshHost {
    virtual ~DMeshHost() {}
    // Device buffers for the mesh's counts and format (system copies exist).
    virtual bool CreateDeviceBuffers(DMesh* mesh, bool dynamic) { return true; }
    virtual bool UploadDeviceBuffers(DMesh* mesh) { return true; }
    virtual void ReleaseDeviceBuffers(DMesh* mesh) {}
    // Textures by name: null when missing.  Uses are counted by the host.
    virtual DTexture* GetTexture(const char* name) { return nullptr; }
    // A surface's texture name that the reader refused to look up (it would
    // lead outside the program's folders); the viewer reports it.
    virtual void RefusedTextureName(const char* name) {}
    virtual void ReleaseTexture(DTexture* texture) {}
    virtual int TextureMemory(DTexture* texture) { return 0; }
    virtual bool TextureHasAlpha(DTexture* texture) { return false; }
    // "fx\illum_map" is wanted for 56-byte meshes when bump mapping is on.
    virtual bool BumpMapping() { return false; }
    // Check markers built from the part's marker arrays.
    virtual void UploadMarkers(DMeshPart* part) {}
    virtual void ReleaseMarkers(DMeshPart* part) {}
    // A mesh left the cache list (destructor).
    virtual void Unlink(DMesh* mesh) {}
    // After a successful load: cache trimming and the resources-changed flag.
    virtual void MeshLoaded(DMesh* mesh) {}
    // The cache: a mesh by name (with one more use), or null.  The default
    // host has no cache and makes a fresh mesh.
    virtual DMesh* GetMesh(const char* name);
};
extern DMeshHost* MeshHost;  // never null
DMeshHost* DefaultMeshHost();

// Called once at the end of every mesh read; null is fine.
extern void (*MeshLoadingTick)();
// Which bump variant SelectBumpTexture picks: 0 "__bump", 1 "__bumh", else "__bumc".
extern int BumpTextureMode;

// ---- the byte source of the reader ------------------------------------------
struct DMeshSource {
    virtual ~DMeshSource() {}
    virtual uint32_t Read(void* destination, uint32_t n) = 0;
    virtual uint64_t Remaining() = 0;
};
struct DMeshMemorySource : DMeshSource {
    const uint8_t* Data;
    size_t Size;
    size_t Position = 0;
    DMeshMemorySource(const void* data, size_t size) : Data((const uint8_t*)data), Size(size) {}
    uint32_t Read(void* destination, uint32_t n) override;
    uint64_t Remaining() override { return Size - Position; }
};

// Where a load by name looks: the mesh search path, and the texture search
// path that the load extends while it reads (restored afterwards).
struct DMeshLoadPaths {
    const char* MeshPath = nullptr;
    char* TexturePath = nullptr;
    size_t TextureCapacity = 0;
    const char* RelativeFolders = nullptr;
};

struct DMeshReadOptions {
    int DetailDrop = 0;                         // 2 minus the mesh quality setting
    bool Dynamic = false;                       // dynamic vertex buffer usage
    const DMatrix* Transform = nullptr; // applied to every position as read
};

// ---- the objects ---------------------------------------------------------------
struct DMeshSurface {
    DMesh* Mesh = nullptr;
    DMeshLod* Group = nullptr;
    DMeshSurface* prev = nullptr;
    DMeshSurface* next = nullptr;
    DMeshMaterial Material;
    uint8_t Option = 0;
    float ColorScale[4] = {1, 1, 1, 1};
    float Glow = 0;
    bool Reflective = false;
    int TextureSlot = -1;
    DTexture* Texture = nullptr;
    char TextureName[MESH_NAME];  // the name the texture was got by
    DTexture* BumpTexture = nullptr;
    int AddressU = 0, AddressV = 0;
    int BlendKind = 0;
    int PrimitiveType = 0;
    int LowestVertex = 0, VertexCount = 0, FirstIndex = 0, PrimitiveCount = 0;
    DTexture* BumpVariants[3] = {nullptr, nullptr, nullptr};

    DMeshSurface();
    ~DMeshSurface();
    // A surface made without a file: white material, power 20, wrap addressing.
    void InitDefaults();
    bool Read(DMeshSource& src);
    void SelectBumpTexture();
    void GenerateTangents();
    // Generates one sphere patch (see CreateSphereSection).
    void Generate(int firstVertex, DMeshLod* group, int firstIndex, float lon0, float lon1,
                  int lonSteps, float lat0, float lat1, int latSteps, float u0, float u1,
                  float v0, float v1, bool wrap, uint32_t format);
    // Number of indices (or vertices without indices) the primitives use.
    uint64_t ElementsUsed() const;
    // The texture drawn: the mesh's texture slot when the surface names
    // one, else its own texture.
    DTexture* DrawnTexture() const;
    // The render mode (MESH_MODE_*) for shader or fixed-function drawing.
    int ChooseMode(bool shader, bool glowPass) const;
    // Device half (dmeshdraw.cpp).  Without `setup` only the draw call is
    // made, with whatever state the caller has set (depth passes).
    void Draw(bool setup, bool shader, int passBits, bool glowPass, int* lastMode);
};

struct DMeshLod {
    DMesh* Mesh = nullptr;
    DMeshPart* Part = nullptr;
    DMeshLod* prev = nullptr;
    DMeshLod* next = nullptr;
    float Threshold = 0;
    int PrimitiveTotal = 0;
    float RelativeDetail = 0;
    bool HasReflective = false;
    DList<DMeshSurface> Surfaces;
    DMeshSurface* FirstTransparent = nullptr;
    uint32_t DecalVertexCount = 0, DecalIndexCount = 0;
    DMeshDecalVertex* DecalVertices = nullptr;
    uint16_t* DecalIndices = nullptr;

    uint32_t SavedZWrite = 0;  // ZWRITEENABLE on entry to Draw

    ~DMeshLod();
    bool Read(DMeshSource& src);
    DMeshSurface* AddSurface();
    // Device half (dmeshdraw.cpp).
    void Draw(bool lit, bool second, int passBits);
    void DrawSurfaces(bool lit, bool shader, bool transparent, int* lastMode);
    void ResetStates();
};

struct DMeshPoint {
    DMeshPart* Part = nullptr;
    DMeshPoint* next = nullptr;
    char* Kind = nullptr;
    char* Label = nullptr;
    float Data[15];
    uint32_t PositionCount = 0;
    DVector* Positions = nullptr;

    ~DMeshPoint();
    bool Read(DMeshSource& src);
};

struct DMeshPart {
    DMesh* Mesh = nullptr;
    DMeshPart* next = nullptr;
    uint16_t Id = 0;
    DList<DMeshLod> Groups;
    DVector BoundsMin, BoundsMax;
    float SizeRatio = 0;
    bool LargestPart = false;
    bool RelativeDetail = false;
    uint16_t ShadowPositionCount = 0, ShadowEdgeCount = 0, ShadowFaceCount = 0;
    DVector* ShadowPositions = nullptr;
    DMeshShadowEdge* ShadowEdges = nullptr;
    DMeshShadowFace* ShadowFaces = nullptr;
    DSList<DMeshPoint> Points;
    // Check markers: triangles and lines in format 0x42, as built (C heap
    // arrays); the host copies them into its growable buffers.
    DMarkerVertex* MarkerTriangles = nullptr;
    int MarkerTriangleCount = 0;  // vertices
    DMarkerVertex* MarkerLines = nullptr;
    int MarkerLineCount = 0;      // vertices
    DDynVertexBuffer* MarkerTriangleBuf = nullptr;
    DDynVertexBuffer* MarkerLineBuf = nullptr;

    ~DMeshPart();
    bool Read(DMeshSource& src, int detailDrop);
    // Device half (dmeshdevice.cpp): the silhouette against the first
    // shader light, extruded by `extrusion`, into the shared shadow buffers.
    bool BuildShadowVolume(float extrusion);
    void DrawShadowVolume();
    DMeshLod* LastGroup() const { return Groups.tail; }
    // The group drawn for a distance value or (relative-detail parts) a
    // relative size; forced n > 0 counts n - 1 back from the finest group.
    // Null only for a part without groups.
    DMeshLod* ChooseGroup(float distance, float relativeSize, int forced) const;
    // Device half (dmeshdraw.cpp): draws the chosen group, returns it.
    DMeshLod* Draw(float distance, float relativeSize, bool lit, bool second, int forced, int passBits);
    void DrawCheckMarkers(float alpha);
    DMeshLod* AddGroup();
    void BuildCheckMarkers();
};

struct DMeshTrack {
    float Constant = 0;
    LwKeyTrack Keys;
    ~DMeshTrack();
};

struct DMeshNode {
    DMesh* Mesh = nullptr;
    DMeshNode* next = nullptr;
    void* Item = nullptr;  // the scene item that shows this node
    uint32_t Id = 0;
    DMeshNode* Parent = nullptr;
    DMeshPart* Part = nullptr;
    char Name[MESH_NODE_NAME];
    uint8_t Block1[40], Block2[40];
    DMatrix Pivot, Rest;
    DMeshTrack* Tracks[MESH_TRACK_SLOTS];
    DMatrix Local, World;
    bool Scaled = false;
    bool Animated = false;
    bool InSequence[MESH_MAX_SEQUENCES];

    DMeshNode();
    ~DMeshNode();
    bool Read(DMeshSource& src);
    float ChannelValue(int channel, float time) const;
    void GetMatrix(DMatrix* out, float time, bool* scaled) const;
    void MarkSequences();
};

struct DMesh {
    DSpace* DS = nullptr;
    DMesh* prev = nullptr;
    DMesh* next = nullptr;
    char Name[MESH_NAME];
    int Uses = 0;
    bool DeleteWhenUnused = false;

    // per-draw parameters; the two Direct3D textures are held by their
    // base-texture interface (a cube texture for the environment)
    DTexture* MeshTextures[MESH_TEXTURE_SLOTS];
    float LampLevel = 0;
    float Alpha = 0;
    bool Detailed = false;
    void* EnvironmentCube = nullptr;
    void* ShadowTexture = nullptr;
    bool Bump = false;
    float ShadowStrength = 0;
    float Fade = 0;
    bool GlowFlag = false;
    bool ShadowedPass = false;

    uint8_t* PrivateBuffer = nullptr;
    bool Loading = false;
    uint32_t VertexFormat = 0;
    int Stride = 0;
    int VertexCount = 0;
    int IndexCount = 0;
    uint8_t* Vertices = nullptr;
    uint16_t* Indices = nullptr;
    DVertexBuffer* VertexBuf = nullptr;
    DIndexBuffer* IndexBuf = nullptr;
    int64_t MemorySize = 0;
    int64_t BumpMemory = 0;
    DVector BoundsMin, BoundsMax;
    DMatrix BoxMatrix, InvBoxMatrix;
    float LargestExtent = 0;
    float Radius = 0;
    DTexture* IllumTexture = nullptr;
    DSList<DMeshPart> Parts;
    DSList<DMeshNode> Nodes;
    int32_t FramesPerSecond = 0;
    int SequenceCount = 0;
    DMeshSequence Sequences[MESH_MAX_SEQUENCES];
    bool HasUntextured = false;
    bool HasBadProjection = false;
    bool HasSharedEdges = false;

    ~DMesh();
    void Touch() { ++Uses; }
    int Release();
    // Names the mesh; an '@' name is left empty for a procedural builder.
    void SetName(const char* name);
    // The system copies start zero-filled unless `zeroed` is false (a
    // reader that overwrites every byte before any use).
    bool CreateBuffers(int vertexCount, int indexCount, bool dynamic, uint32_t format, bool zeroed = true);
    // Reads a whole .msh stream: header to sequences, then bounds and upload.
    bool ReadFrom(DMeshSource& src, const DMeshReadOptions& options);
    // Names the mesh and reads "<name>.msh" through FileSystem; an '@' name
    // succeeds at once with an empty mesh.
    bool Load(const char* name, const DMeshLoadPaths& paths, const DMeshReadOptions& options);
    // A fresh mesh with one use, loaded; null (and nothing left) on failure.
    static DMesh* Create(const char* name, const DMeshLoadPaths& paths, const DMeshReadOptions& options);
    bool UploadBuffers(bool regenerateTangents);
    void ComputeBounds();
    float GetRadius(const DMatrix& matrix) const;
    void GetStats(DMeshStats* stats) const;
    void ReleaseBumpTextures();
    // Device half: preloads the buffers and every surface's textures.
    void Preload();
    DVector GetRandomPoint() const;
    bool BindTextureSlot(const char* textureName, int slot, float scale);

    DVector GetVertexPosition(int index) const;
    void SetVertexPosition(int index, DVector p);
    void SetVertexNormal(int index, DVector n);
    void SetVertexTexCoord(int index, float u, float v, float w);
    DMeshPart* FindPart(uint16_t id) const;
    DMeshNode* FindNode(uint32_t id) const;

    // Procedural meshes: the build runs only on a mesh without geometry.
    bool BuildRing(float radius1, float radius2, uint32_t segments);
    bool BuildSphereSection(float lon0, float lon1, uint32_t lonSections, uint32_t lonSteps,
                            float lat0, float lat1, uint32_t latSections, uint32_t latSteps,
                            float u0, float u1, float v0, float v1, bool wrap, bool dynamic,
                            uint32_t format);
    static DMesh* CreateRing(DSpace* ds, float radius1, float radius2, uint32_t segments);
    static DMesh* CreateSphereSection(DSpace* ds, float lon0, float lon1, uint32_t lonSections,
                                      uint32_t lonSteps, float lat0, float lat1,
                                      uint32_t latSections, uint32_t latSteps, float u0, float u1,
                                      float v0, float v1, bool wrap, bool dynamic, uint32_t format);
};

// The device half (dmeshdevice.cpp, Windows programs only): makes MeshHost
// the host that creates buffers through DS and keeps DS's mesh cache.
void InstallMeshDeviceHost();

// Reads a mesh from memory into a fresh DMesh named `name`; null on failure.
DMesh* MeshFromMemory(const char* name, const void* data, size_t size,
                      const DMeshReadOptions& options);

// The texture search path of a load: `saved` + ";" + the folder of `fileName`
// (up to its last '\' or ':', ".\" without one) + for every entry of
// `relativeFolders` (';' or ',' separated) ";" + folder + entry.  False, and
// `out` holds `saved`, when the result does not fit.
bool MeshTexturePath(char* out, size_t capacity, const char* saved, const char* fileName,
                     const char* relativeFolders);
// True for a texture name that stays inside the program's folders: no drive,
// no "..", no leading separator.
bool MeshTextureNameSafe(const char* name);

// Two 28-byte vertices agree within 0.0001 in position and in the texture
// coordinates at bytes 20 and 24.
bool VerticesMatch(const void* a, const void* b);

// ---- drawing choices ------------------------------------------------------------
enum {
    MESH_MODE_FIXED = 0,        // fixed function, lit
    MESH_MODE_TEXTURED = 1,     // vertex shader 1 or 2, pixel shader 0
    MESH_MODE_UNTEXTURED = 2,   // vertex shader 1 or 2, pixel shader 1
    MESH_MODE_ENVIRONMENT = 9,  // fixed function with the reflected cube
    MESH_MODE_BUMP = 20,        // vertex shader 16 or 17, pixel shader 15 or 16
};
// How one surface blends and writes depth.
struct DMeshBlend {
    bool SetBlend = false;  // false: blending and alpha test are left as they are
    int Preset = 0;
    bool AlphaTest = false;
    uint32_t AlphaRef = 0;
    bool Blended = false;
    bool ZWrite = false;
};
// `fileAlpha` is the surface's own diffuse alpha, `alpha` the one drawn
// (times the mesh alpha); pass bits 1 normal, 2 shadow pass.
DMeshBlend MeshSurfaceBlend(int blendKind, float fileAlpha, float alpha, int passBits, bool shadowedPass);

// The application's glow target while it draws glowing meshes a second
// time; null when there is none or glow is switched off.
struct DMeshGlowTarget {
    virtual ~DMeshGlowTarget() {}
    virtual void Begin() = 0;  // without clearing
    virtual void End() = 0;
};
extern DMeshGlowTarget* MeshGlowTarget;

// ---- shadow silhouettes ----------------------------------------------------------
enum {
    SHADOW_WORKSPACE = 30000,
    SHADOW_MAX_EMITTED = 15000,
    SHADOW_MAX_SILHOUETTE = 5000,
};
// The workspace shared by every part: built volumes stay until the next build.
struct DShadowWorkspace {
    uint16_t Remap[SHADOW_WORKSPACE];
    uint8_t EdgeUses[SHADOW_WORKSPACE];
    uint8_t EdgeFlip[SHADOW_WORKSPACE];
    DVector Vertices[2 * SHADOW_MAX_EMITTED];
    uint16_t Indices[6 * SHADOW_MAX_SILHOUETTE];
    int VertexCount = 0;
    int TriangleCount = 0;
};
// Builds the extruded silhouette of `part` for the object-space extrusion
// vector `extrusion` into `ws`.  False (and an empty volume) when no
// triangle results or the part is larger than the workspace.
bool BuildShadowSilhouette(const DMeshPart& part, DVector extrusion, DShadowWorkspace& ws);
