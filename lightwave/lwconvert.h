// The LightWave converter: a scene (.lws) or a lone object (.lwo) in, the
// content of one .msh mesh out.
//
// The scene reader (lwscene.cpp) makes one LwSceneItem per object layer,
// null object, light and camera, with its animation channels, and the named
// clips.  Ordering (lwconvert.cpp) puts parents before children and moves
// the "#red" layers into their parent's part as levels of detail.  Building
// turns every frame's polygons into materials (lwmaterial.cpp): triangle,
// line and point lists in one shared vertex array and one 16-bit index
// array, with welded vertices, merged equal surfaces, tangents, stencil
// shadow data, decal arrays and special points.  The writer (lwwritemesh.cpp)
// stores the result in the .msh layout.
//
// File records are kept as byte arrays in their file layout (little-endian,
// packed), filled field by field through the Put helpers, so that writing
// them is a plain copy and the merge test of two surfaces is one compare.
//
// Limits: the .msh format's narrow counts (16-bit indices, parts, nodes and
// shadow arrays, 8-bit tracks and channel numbers) and the converter's
// fixed rooms are checked as they fill; a source that does not fit fails the
// conversion with a message that says which limit it broke.  Welding and the
// shadow and decal joins use a spatial hash that returns the lowest matching
// index, so the result is the one a first-match linear search would give;
// the joins run once per welded vertex rather than per triangle corner, and
// shadow edges, being exact pairs of indices, are found on a short chain per
// position instead.
//
// Files are read and written on the disk directly (dos.h), not through the
// virtual file system.  Nothing here needs Windows.
#pragma once

#include "dlist.h"
#include "dmath.h"
#include "lwobject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- sizes and rooms ------------------------------------------------------------
enum : int32_t {
    LWC_HEADER = 29,
    LWC_VERTEX = 56,
    LWC_PART = 12,
    LWC_GROUP = 14,
    LWC_SURFACE = 353,
    LWC_SURFACE_KEY = 337,  // the bytes two mergeable surfaces share: up to the primitive kind
    LWC_POINT = 165,
    LWC_NODE = 166,
    LWC_TRACK = 9,
    LWC_KEY = 37,
    LWC_CLIP = 29,
    LWC_DECAL_VERTEX = 28,
    LWC_SHADOW_FACE = 19,

    LWC_MAX_VERTICES = 65536,
    LWC_MAX_INDICES = 1048576,
    LWC_MAX_CORNERS = 100,
    LWC_MAX_POINT_POSITIONS = 36863,
    LWC_MAX_U16 = 65535,
    LWC_MAX_CLIPS = 20,     // the mesh keeps 20 sequences
    LWC_CHANNEL_SLOTS = 20, // and 20 track slots per node
    LWC_MESSAGE = 501,
    LWC_PATH = 263,
    LWC_NAME_FIELD = 51,
    LWC_TEXTURE_NAME = 260,
    LWC_POINT_NAME = 101,
    LWC_CLIP_NAME = 21,
    LWC_LIST_NAME = 31,
};

// Node record offsets.
enum : int32_t {
    LWN_ID = 0, LWN_PARENT = 4, LWN_NAME = 8, LWN_PART = 59, LWN_PIVOT = 61, LWN_REST = 73,
    LWN_EDGE_COLOUR = 85, LWN_TARGET = 125, LWN_EDGE_FLAG = 129, LWN_TRACKS = 165,
};
// Surface record offsets.
enum : int32_t {
    LWS_DIFFUSE = 0, LWS_AMBIENT = 16, LWS_SPECULAR = 32, LWS_EMISSIVE = 48, LWS_POWER = 64,
    LWS_GLOW = 68, LWS_TEXTURE = 72, LWS_ADDRESS_U = 332, LWS_ADDRESS_V = 333, LWS_OPTION = 334,
    LWS_BLEND = 335, LWS_PRIMITIVE = 336, LWS_LOWEST = 337, LWS_VERTEX_COUNT = 341,
    LWS_FIRST_INDEX = 345, LWS_PRIMITIVES = 349,
};
enum : int32_t { LWC_POINTS = 0, LWC_LINES = 1, LWC_TRIANGLES = 2 };

// Little-endian field access in the byte records (both targets are
// little-endian; memcpy keeps the packed offsets legal).
inline void LwPutU8(uint8_t* r, int off, uint32_t v) { r[off] = (uint8_t)v; }
inline void LwPutU16(uint8_t* r, int off, uint32_t v) { uint16_t x = (uint16_t)v; std::memcpy(r + off, &x, 2); }
inline void LwPutU32(uint8_t* r, int off, uint32_t v) { std::memcpy(r + off, &v, 4); }
inline void LwPutF(uint8_t* r, int off, float v) { std::memcpy(r + off, &v, 4); }
inline uint16_t LwGetU16(const uint8_t* r, int off) { uint16_t x; std::memcpy(&x, r + off, 2); return x; }
inline uint32_t LwGetU32(const uint8_t* r, int off) { uint32_t x; std::memcpy(&x, r + off, 4); return x; }
inline float LwGetF(const uint8_t* r, int off) { float x; std::memcpy(&x, r + off, 4); return x; }

// The 56-byte mesh vertex.
struct LwVertex {
    float Position[3];
    float Normal[3];
    float U, V;
    float Tangent[3];
    float Binormal[3];
};
static_assert(sizeof(LwVertex) == LWC_VERTEX, "mesh vertex layout");

struct LwDecalVertex {  // 28 bytes as in the file
    float Position[3];
    uint8_t Reserved[8];
    float U, V;
};
static_assert(sizeof(LwDecalVertex) == LWC_DECAL_VERTEX, "decal vertex layout");

// A hash over grid cells that answers "the lowest index whose value lies
// within the tolerance", checking only the cells the tolerance can reach.
// Cells are floor(v / cell size) in double precision, so the search box
// (widened by 1% against rounding) always holds every match; clearing
// resets only the buckets that entries used.
struct LwSpatialHash {
    struct Entry {
        int32_t Next;   // older entry in the same bucket, -1 none
        int32_t Index;  // the caller's index
        int32_t Cell[3];
    };
    int32_t* Heads = nullptr;  // bucket -> newest entry, -1 none
    Entry* Entries = nullptr;
    int32_t Count = 0;
    int32_t Capacity = 0;
    uint32_t Mask = 0;
    double Scale = 0;  // 1 / cell size

    bool Init(int32_t capacity, float cellSize);
    void Clear();
    void Free();
    bool Insert(const float p[3], int32_t index);
    // Calls match(index) for every entry in the cells within `tolerance` of
    // p and returns the lowest index for which it is true, or -1.
    template <class F>
    int32_t FindLowest(const float p[3], float tolerance, F match) const;
    uint32_t Bucket(int32_t x, int32_t y, int32_t z) const
    {
        uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)z * 83492791u;
        return (h ^ (h >> 15)) & Mask;
    }
    // The cell of a scaled coordinate; NaN gives cell 0, far values are
    // clamped (their matches, if any, share the clamped cell).
    static int32_t CellOfScaled(double s)
    {
        if (!(s > -1e9))
            return s != s ? 0 : -1000000000;
        if (s > 1e9)
            return 1000000000;
        int32_t i = (int32_t)s;
        return i - (s < (double)i);
    }
    int32_t CellOf(float v) const { return CellOfScaled((double)v * Scale); }
};

struct LwConverter;
struct LwFrame;
struct LwSceneItem;

struct LwObjectFile {
    LwConverter* Converter;
    LwObjectFile* next;
    LwObjectFile* prev;
    char FileName[260];
    LwObject* Object;

    bool Load(LwConverter* converter, const char* name);
};

struct LwMaterial {
    LwConverter* Converter;
    LwFrame* Frame;
    LwFrame* Part;
    LwMaterial* next;
    LwMaterial* prev;
    uint8_t Record[LWC_SURFACE];
    LwSurface* Surface;
    LwTexture* Texture;
    uint64_t KeyHash;  // of the record's first LWC_SURFACE_KEY bytes, set by Init
    LwMaterial* SameKey;  // while the frame is built: the next material with that hash

    bool Init(LwFrame* frame, LwSurface* surface, LwTexture* texture, LwImageClip* clip,
              int32_t kind);
    bool AddPolygons(LwSurface* surface, LwTexture* texture);
    bool ComputeTangents();
    // The index of an equal vertex of this material or of the appended one;
    // -1 when the vertex array is full.
    int32_t AddVertex(const LwVertex& vertex);
    // AddVertex for the vertex of a corner on `point` of the frame's layer,
    // remembering the answer per point (see LwConverter::PointWelds).
    int32_t AddPointVertex(const LwVertex& vertex, int32_t point);
    int32_t Kind() const { return Record[LWS_PRIMITIVE]; }
};

struct LwPointSet {
    LwConverter* Converter;
    LwFrame* Part;
    LwPointSet* next;
    LwPointSet* prev;
    uint8_t Record[LWC_POINT];
    float* Positions;  // three floats each
    int32_t PositionCount;

    bool InitFromSurface(LwFrame* frame, LwSurface* surface);
    static void Free(LwPointSet* point);
};

struct LwShadowEdge { uint16_t P[2]; };

struct LwFrame {
    LwConverter* Converter;
    LwFrame* Parent;
    LwFrame* next;
    LwFrame* prev;
    DList<LwFrame> Groups;
    uint8_t PartRecord[LWC_PART];
    uint8_t GroupRecord[LWC_GROUP];
    LwObjectFile* ObjectFile;
    char Label[300];  // "file:layer", for messages
    int32_t LayerNumber;
    LwLayer* Layer;
    DList<LwMaterial> Materials;
    // While the frame is built: the layer's polygon indices grouped by
    // surface (each group in polygon order), so that a material visits only
    // its own polygons.
    int32_t* PolygonsBySurface;

    float* ShadowPositions;  // three floats each
    int32_t ShadowPositionCount;
    LwShadowEdge* ShadowEdges;
    int32_t ShadowEdgeCount;
    uint8_t* ShadowFaces;  // 19-byte file records
    int32_t ShadowFaceCount;
    LwDecalVertex* DecalVertices;
    int32_t DecalVertexCount;
    uint16_t* DecalIndices;
    int32_t DecalIndexCount;
    DList<LwPointSet> Points;

    bool Init(LwConverter* converter, const char* name, int32_t layerNumber);
    bool Build();
    bool AddSurfacePasses(LwSurface* surface, LwTexture* texture, LwImageClip* clip);
    bool ChainEqualKeys();
    bool BuildShadowData();
    bool BuildDecalArrays();
    // Index of the first shadow position within 0.0001, appended when none; -1 when full.
    int32_t AddShadowPosition(const float p[3], LwSpatialHash& hash);
    int32_t AddDecalVertex(const LwDecalVertex& vertex, LwSpatialHash& hash);
    bool Write(void* file) const;
    static void Free(LwFrame* frame);
    uint16_t PartId() const { return LwGetU16(PartRecord, 0); }
};

struct LwChannelKey {
    LwChannelKey* next;
    uint8_t Record[LWC_KEY];
};

struct LwChannel {
    LwChannel* next;
    uint8_t Header[LWC_TRACK];
    DSList<LwChannelKey> Keys;
    int32_t KeyCount;
};

struct LwAnimClip {
    LwConverter* Converter;
    LwAnimClip* next;
    uint8_t Record[LWC_CLIP];
};

struct LwSceneItem {
    LwConverter* Converter;
    LwSceneItem* prev;
    LwSceneItem* next;
    LwSceneItem* ParentItem;
    uint8_t Node[LWC_NODE];
    LwFrame* Frame;
    DSList<LwChannel> Channels;
    int32_t ChannelCount;

    bool Init(LwConverter* converter, uint32_t id, const char* name, int32_t layer);
    // Unlinks the item from the converter's list (when linked) and frees it.
    static void Release(LwSceneItem* item);
    bool Write(void* file) const;
    uint32_t Id() const { return LwGetU32(Node, LWN_ID); }
    uint32_t ParentId() const { return LwGetU32(Node, LWN_PARENT); }
    const char* Name() const { return (const char*)Node + LWN_NAME; }
};

// Opens files for the scene reader and the object loader: the converter
// reads from the disk by default; tests and fuzz targets substitute bytes.
struct LwFileSource {
    virtual ~LwFileSource() {}
    // The whole file in a new[] block (the caller deletes it); null when it
    // cannot be read.
    virtual uint8_t* ReadAll(const char* path, size_t* size);
};

struct LwConverter {
    uint8_t FixedMaterial;
    uint8_t DecalArrays;
    uint8_t Header[LWC_HEADER];
    LwVertex* Vertices;
    int32_t VertexCount;
    int32_t VertexRoom;
    uint16_t* Indices;
    int32_t IndexCount;
    int32_t IndexRoom;
    DList<LwObjectFile> ObjectFiles;
    DList<LwFrame> Frames;
    DList<LwSceneItem> Items;
    DSList<LwAnimClip> Clips;
    int32_t ClipCount;
    char Message[LWC_MESSAGE];
    char ObjectFolder[LWC_PATH];
    LwFileSource* Files;  // null: the disk

    // scene parser state
    const char* SceneText;
    size_t SceneSize;
    size_t ScenePosition;
    int32_t SceneVersion;
    char Line[500];
    char* Cursor;  // the rest of the current line
    uint32_t ObjectCounter, LightCounter, CameraCounter;
    LwSceneItem* CurrentItem;
    LwChannel* CurrentChannel;
    bool PolygonSizeGiven;
    int32_t FramesPerSecond;

    // vertex welding of the current material
    LwSpatialHash WeldHash;
    // The last vertex welded for each point of the layer being built and
    // its answer, valid while its stamp is WeldStamp (one stamp per clear of
    // WeldHash): the same vertex again gets the same answer without a
    // search, since entries are only appended until the next clear.
    struct PointWeld {
        uint32_t Stamp;
        int32_t Index;
        float Key[8];  // position, normal, u, v
    };
    PointWeld* PointWelds;
    int32_t PointWeldRoom;
    uint32_t WeldStamp;

    bool Convert(const char* path);
    void Release();
    bool OrderItems();
    bool Build();
    bool WriteMesh(const char* path);
    // The same bytes in a new[] block (the caller deletes it); null when
    // memory runs out.
    uint8_t* WriteMeshMemory(size_t* size);
    void WriteRecords(void* out) const;

    // The scene reader runs over SceneText (the whole file).
    bool ParseScene();
    bool LoadObjectAsScene(const char* fileName);
    bool AddObjectItem(int32_t layer);
    bool AddLightItem();
    bool AddCameraItem();
    bool AddNamedItem(uint32_t* counter, const char* tag, bool keepTagged);
    bool EndItem();
    bool OpenChannel();
    bool CloseChannel();
    bool SetChannel(int32_t number, float value);
    bool NextLine();
    bool AddKey();

    LwObjectFile* FindObjectFile(const char* name);
    LwFrame* FindFrame(const char* name, int32_t layerNumber);
    void MakeVertex(const LwPolygonCorner& corner, LwVertex* out, const LwLayer* layer,
                    const LwPolygon& polygon, const LwTexture* texture, const DMatrix& matrix);
    // Room for one more vertex or index: the arrays start small and double
    // up to LWC_MAX_VERTICES and LWC_MAX_INDICES; false when full (or out
    // of memory).
    bool RoomForVertex();
    bool RoomForIndex();
    // Sets the message (printf form) and returns false.
    bool Fail(const char* format, ...);
    uint8_t* ReadFile(const char* path, size_t* size);
};

// The token readers of the scene parser, continuing the current line.
const char* LwNextToken(char** cursor);
const char* LwNextName(char** cursor);  // after the last '/' or '\'
int32_t LwNextInt(char** cursor);
float LwNextFloat(char** cursor);  // "(envelope)" gives LW_ENVELOPE_MARKER
void LwNextVector(char** cursor, float out[3]);
uint32_t LwNextHex(char** cursor);
constexpr float LW_ENVELOPE_MARKER = 3.4028235e38f;

// The object files a scene loads, for the loader's up-to-date check.
// `folder` (LWC_PATH bytes) gets the scene's folder followed by "..\obj\";
// `names` holds `capacity` slots of LWC_LIST_NAME bytes.  Fails when the
// scene cannot be read, or when its names do not fit the slots.
bool LwListSceneObjects(const char* scenePath, char* folder, char (*names)[LWC_LIST_NAME],
                        int32_t capacity, int32_t* count, LwFileSource* files = nullptr);

DMatrix LwRotationHPB(float heading, float pitch, float bank);
DMatrix LwTextureMatrix(const LwTexture* texture);
void LwProjectTexture(const float position[3], float* u, float* v, const LwLayer* layer,
                      const LwPolygon& polygon, const LwPolygonCorner& corner,
                      const LwTexture* texture);
// The dominant axis of a normal: 2 z, 1 y, 0 x.
int32_t LwDominantAxis(const float n[3]);

// ---- the spatial hash's search ---------------------------------------------------
template <class F>
int32_t LwSpatialHash::FindLowest(const float p[3], float tolerance, F match) const
{
    int32_t lo[3], hi[3];
    // A little wider than the tolerance: the cell bounds are rounded.
    double reach = (double)tolerance * 1.01 * Scale;
    for (int a = 0; a < 3; ++a) {
        double s = (double)p[a] * Scale;
        lo[a] = CellOfScaled(s - reach);
        hi[a] = CellOfScaled(s + reach);
    }
    int32_t best = -1;
    for (int32_t x = lo[0]; x <= hi[0]; ++x)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t z = lo[2]; z <= hi[2]; ++z)
                for (int32_t e = Heads[Bucket(x, y, z)]; e >= 0;) {
                    const Entry& entry = Entries[e];
                    e = entry.Next;
                    if (entry.Cell[0] != x || entry.Cell[1] != y || entry.Cell[2] != z)
                        continue;
                    if ((best < 0 || entry.Index < best) && match(entry.Index))
                        best = entry.Index;
                }
    return best;
}
