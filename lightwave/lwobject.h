// LightWave objects in memory, and the readers that fill them.
//
// An object file (LWO2, or the older LWOB) is read into one LwObject: its
// layers with points, polygons and vertex maps, the object's tag strings,
// surfaces with their texture layers, image clips and envelopes.  After the
// chunks are read every layer gets its derived data: a bounding box, polygon
// normals, the polygons of each point, polygon surfaces resolved from tags,
// smoothed corner normals and the links from points and corners to their
// vertex-map entries.  The converter turns the result into a mesh.
//
// Every record comes zero-filled from operator new; text fields are owned
// NUL-terminated strings (null when missing); lists are intrusive, linked
// through the records' own next and prev fields.  Loading returns null on
// any damage: every length, count and index read from the file is checked
// against what its chunk, sub-chunk and form really hold, and against the
// arrays it indexes; point positions and the values of UV and normal maps
// must be finite numbers.
//
// LwKeyTrack is also the animation track of meshes: LwKeyTrack::Evaluate is
// the one curve evaluator of the program.
//
// Nothing here needs Windows; the native build tests and fuzzes it.
#pragma once

#include "dlist.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

// A four-character ID as read big-endian: first character in the top byte.
constexpr uint32_t LwId(const char (&s)[5])
{
    return ((uint32_t)(uint8_t)s[0] << 24) | ((uint32_t)(uint8_t)s[1] << 16) |
           ((uint32_t)(uint8_t)s[2] << 8) | (uint32_t)(uint8_t)s[3];
}

struct LwStream;  // the input of every reader (lwlocal.h)

enum : int32_t { LW_READ_ERROR = INT_MIN };

// ---- the byte counter ------------------------------------------------------
// One per process (the readers are used from the main thread only).  Every
// reader adds the bytes it consumed; LW_READ_ERROR marks a failed read, after
// which every reader returns 0 or null without touching its stream until the
// counter is set again.
void LwSetReadCount(int32_t n);
int32_t LwGetReadCount();

// ---- vectors ---------------------------------------------------------------
// Inline: the corner-normal loop calls them for every polygon around every
// corner.
inline float LwDot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline void LwCross(const float a[3], const float b[3], float out[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
// Divides by the length when it is above 0; a zero vector stays zero.
inline void LwNormalize(float v[3])
{
    float length = std::sqrt(LwDot(v, v));
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// ---- parameters ------------------------------------------------------------
struct LwEParam {  // a value with an envelope index (0 = none)
    float Value;
    int32_t Envelope;
};
struct LwVParam {  // a vector with an envelope index
    float Value[3];
    int32_t Envelope;
};

// ---- key tracks ------------------------------------------------------------
enum LwKeyShape : int32_t {
    LW_SHAPE_TCB = 0,
    LW_SHAPE_HERMITE = 1,
    LW_SHAPE_BEZIER = 2,
    LW_SHAPE_LINEAR = 3,
    LW_SHAPE_STEPPED = 4,
    LW_SHAPE_BEZIER2 = 5,
};
enum LwBehaviour : int32_t {
    LW_BEH_RESET = 0,
    LW_BEH_CONSTANT = 1,
    LW_BEH_REPEAT = 2,
    LW_BEH_OSCILLATE = 3,
    LW_BEH_OFFSET = 4,
    LW_BEH_LINEAR = 5,
};

struct LwKey {
    LwKey* next;
    LwKey* prev;
    float Value;
    float Time;
    int32_t Shape;  // governs the span that ends at this key
    float Tension;
    float Continuity;
    float Bias;
    float Params[4];  // Hermite/Bezier: in, out tangent; 2D Bezier: in dt, dv, out dt, dv
};

// A time-sorted key list with the behaviours before the first and after the
// last key.  The keys may live in a list or in an array linked the same way;
// at most KeyCount keys are visited.
struct LwKeyTrack {
    LwKey* Keys;
    int32_t KeyCount;
    int32_t Before;
    int32_t After;

    // The value at `time`: a pure function of the track and the time.
    static float Evaluate(const LwKeyTrack* track, float time);

    static float OutTangent(const LwKey* key, const LwKey* next);
    static float InTangent(const LwKey* key, const LwKey* prev);
    // Wraps v into [low, high]; `wraps` (may be null) gets the signed number
    // of whole periods between v and the result.
    static float WrapTime(float v, float low, float high, int32_t* wraps);
    static float FindBezierParameter(const float x[4], float time);
    static float EvaluateBezier2(const LwKey* k0, const LwKey* k1, float time);
};

// ---- plug-ins, textures, surfaces, clips -----------------------------------
struct LwPlugin {  // shaders, clip filters, envelope channel filters
    LwPlugin* next;
    LwPlugin* prev;
    char* Ordinal;
    char* Name;
    int32_t Flags;
    int32_t DataSize;
    uint8_t* Data;

    // A surface's SHDR block (`blockSize` bytes after the block type).
    static LwPlugin* ReadShader(LwStream* s, int64_t blockSize);
};

struct LwEnvelope {
    LwEnvelope* next;
    LwEnvelope* prev;
    int32_t Index;
    int32_t Type;
    char* Name;
    LwKeyTrack Track;
    DList<LwPlugin> Filters;
    int32_t FilterCount;
};

enum LwProjection : int32_t {
    LW_PROJ_PLANAR = 0,
    LW_PROJ_CYLINDRICAL = 1,
    LW_PROJ_SPHERICAL = 2,
    LW_PROJ_CUBIC = 3,
    LW_PROJ_FRONT = 4,
    LW_PROJ_UV = 5,
};
enum LwWrap : int32_t { LW_WRAP_RESET = 0, LW_WRAP_REPEAT = 1, LW_WRAP_MIRROR = 2, LW_WRAP_EDGE = 3 };

struct LwImageMap {
    int32_t ClipIndex;
    int32_t Projection;
    char* UvMapName;
    int32_t Axis;  // 0 x, 1 y, 2 z
    int32_t WrapWidthType;
    int32_t WrapHeightType;
    LwEParam WrapWidth;
    LwEParam WrapHeight;
    float AaStrength;
    int32_t AaFlags;
    int32_t PixelBlending;
    LwEParam Sticky;
    LwEParam Amplitude;
};

struct LwProcedural {
    int32_t Axis;
    float Values[3];
    char* Name;
    int32_t DataSize;
    uint8_t* Data;
};

struct LwGradientKey {
    float Value;
    float Colour[4];
};

struct LwGradient {
    char* ParameterName;
    char* ItemName;
    float Start;
    float End;
    int32_t Repeat;
    int32_t KeyCount;
    LwGradientKey* Keys;
    int32_t IntKeyCount;
    int16_t* IntKeys;
};

struct LwMapping {
    LwVParam Size;
    LwVParam Centre;
    LwVParam Rotation;  // heading, pitch, bank (radians)
    LwVParam Falloff;
    int32_t FalloffType;
    char* ReferenceObject;
    int32_t CoordinateSystem;  // 0 object, 1 world
};

struct LwTexture {
    LwTexture* next;
    LwTexture* prev;
    char* Ordinal;
    uint32_t Type;     // 'IMAP', 'PROC', 'GRAD'
    uint32_t Channel;  // 'COLR', 'DIFF', ...
    LwEParam Opacity;
    int16_t OpacityType;
    int16_t Enabled;
    int16_t Negative;
    int16_t Axis;
    LwImageMap ImageMap;
    LwProcedural Procedural;
    LwGradient Gradient;
    LwMapping Mapping;

    // A texture with the defaults: size 1, 1, 1, opacity 1, enabled.
    static LwTexture* CreateDefault(uint32_t type);
    // The old format's texture type string ("Planar Image Map", "Fractal
    // Noise", ...).
    static LwTexture* CreateFromTypeName(const char* name);
    static void Free(LwTexture* texture);

    // A surface's IMAP, PROC or GRAD block (`blockSize` bytes after the
    // block type), and its parts.
    static LwTexture* ReadBlock(LwStream* s, int64_t blockSize, uint32_t type);
    bool ReadHeader(LwStream* s, uint32_t size);
    bool ReadMapping(LwStream* s, uint32_t size);
    bool ReadImageMap(LwStream* s, int64_t start, int64_t size);
    bool ReadProcedural(LwStream* s, int64_t start, int64_t size);
    bool ReadGradient(LwStream* s, int64_t start, int64_t size);
};

struct LwTChannel {  // a scalar surface channel with its texture layers
    float Value;
    int32_t Envelope;
    DList<LwTexture> Textures;
};
struct LwCChannel {  // the colour channel
    float Rgb[3];
    int32_t Envelope;
    DList<LwTexture> Textures;
};
struct LwRChannel {  // reflection and transparency
    float Value;
    int32_t Envelope;
    DList<LwTexture> Textures;
    int32_t Options;
    int32_t ClipIndex;
    float SeamAngle;
};

struct LwLine {
    int16_t Enabled;
    uint16_t Flags;
    LwEParam Size;
};

struct LwSurface {
    LwSurface* next;
    LwSurface* prev;
    char* Name;
    char* SourceName;
    LwCChannel Colour;
    LwTChannel Luminosity;
    LwTChannel Diffuse;
    LwTChannel Specularity;
    LwTChannel Glossiness;
    LwRChannel Reflection;
    LwRChannel Transparency;
    LwTChannel RefractionIndex;
    LwTChannel Translucency;
    LwTChannel Bump;
    float SmoothingAngle;  // radians; 0 or less: flat
    int32_t SideFlags;     // 1 front only, 3 both sides
    float Alpha;
    int32_t AlphaMode;
    LwEParam ColourHighlights;
    LwEParam ColourFilter;
    LwEParam AdditiveTransparency;
    LwEParam DiffuseSharpness;
    LwEParam Glow;
    LwLine Line;
    DList<LwPlugin> Shaders;  // sorted by ordinal
    int32_t ShaderCount;

    static LwSurface* CreateDefault();
    // Links the texture into the list of its channel, by ordinal; false for
    // a channel that has no list.
    static bool AddTexture(LwSurface* surface, LwTexture* texture);
    static void Free(LwSurface* surface);
};

struct LwImageClip {
    LwImageClip* next;
    LwImageClip* prev;
    int32_t Index;
    uint32_t SourceType;  // 'STIL', 'ISEQ', 'ANIM', 'XREF', 'STCC'
    // STIL, ANIM and STCC file name; XREF name
    char* FileName;
    // ISEQ
    char* Prefix;
    char* Suffix;
    int32_t Digits;
    int32_t SequenceFlags;
    int32_t Offset;
    int32_t Start;
    int32_t End;
    // ANIM
    char* ServerName;
    int32_t ServerDataSize;
    uint8_t* ServerData;
    // XREF
    int32_t ReferencedIndex;
    // STCC
    int32_t Low;
    int32_t High;

    float StartTime;
    float Duration;
    float FrameRate;
    LwEParam Contrast;
    LwEParam Brightness;
    LwEParam Saturation;
    LwEParam Hue;
    LwEParam Gamma;
    int32_t Negative;
    DList<LwPlugin> ImageFilters;
    int32_t ImageFilterCount;
    DList<LwPlugin> PixelFilters;
    int32_t PixelFilterCount;

    static LwImageClip* CreateDefault();
    static void Free(LwImageClip* clip);
};

// ---- geometry --------------------------------------------------------------
struct LwVertexMap {
    LwVertexMap* next;
    LwVertexMap* prev;
    char* Name;
    uint32_t Type;  // 'TXUV', 'WGHT', 'MORF', ...
    int32_t Dimension;
    int32_t EntryCount;
    int32_t PerPolygon;     // 1 VMAD, 0 VMAP
    int32_t* PointIndices;  // one per entry
    int32_t* PolygonIndices;  // VMAD only
    float** Values;         // one pointer per entry into one block
};

struct LwVertexMapRef {
    LwVertexMap* Map;
    int32_t Entry;
};

// A point's polygon indices and vertex-map references are slices of blocks
// that its layer owns (LwPointList), one block of each per layer.
struct LwPoint {
    float Position[3];
    int32_t PolygonCount;
    int32_t* Polygons;  // ascending
    int32_t MapRefCount;
    LwVertexMapRef* MapRefs;
};

struct LwPolygonCorner {
    int32_t Point;
    float Normal[3];  // smoothed
    int32_t MapRefCount;
    LwVertexMapRef* MapRefs;  // slice of the layer's corner reference block
};

struct LwPolygon {
    // While the file is read: the surface tag index, stored in SurfaceTag;
    // after resolution Surface points at the surface (null when the object
    // has no tags).
    LwSurface* Surface;
    int32_t SurfaceTag;
    int32_t Part;            // tag index
    int32_t SmoothingGroup;  // tag index
    int32_t Flags;           // high six bits of the vertex-count word, in place
    uint32_t Type;           // 'FACE', 'CURV', 'PTCH', 'MBAL', 'BONE', ...
    float Normal[3];
    int32_t CornerCount;
    LwPolygonCorner* Corners;  // slice of the layer's corner array
};

struct LwPointList {
    int32_t Count;
    int32_t Offset;  // count before the most recent PNTS
    LwPoint* Points;
    int32_t* PolygonBlock;      // every point's Polygons, in point order
    LwVertexMapRef* MapRefBlock;  // every point's MapRefs, in point order
};

struct LwPolygonList {
    int32_t Count;
    int32_t Offset;  // count before the most recent POLS
    int32_t CornerCount;
    int32_t CornerOffset;
    LwPolygon* Polygons;
    LwPolygonCorner* Corners;  // shared by all polygons of the layer
    LwVertexMapRef* MapRefBlock;  // every corner's MapRefs, in corner order

    bool Grow(int32_t newPolygons, int32_t newCorners);
    void Free();
};

struct LwTagList {
    int32_t Count;
    int32_t Offset;  // count before the most recent TAGS or SRFS
    char** Tags;
};

struct LwSurfaceList;

struct LwLayer {
    LwLayer* next;
    LwLayer* prev;
    char* Name;
    int32_t Index;
    int32_t Parent;  // -1 for none
    int32_t Flags;
    float Pivot[3];
    float Bounds[6];  // min x, y, z, max x, y, z
    LwPointList Points;
    LwPolygonList Polygons;
    int32_t VertexMapCount;
    DList<LwVertexMap> VertexMaps;

    void ComputeBounds();
    void ComputePolygonNormals();
    bool LinkPointsToPolygons();
    bool ResolveSurfaces(const LwTagList* tags, DList<LwSurface>* surfaces, int32_t* surfaceCount);
    void ComputeCornerNormals();
    bool LinkPointMaps();
    bool LinkCornerMaps();
    // Every index the derivations follow stays inside the layer's arrays.
    bool CheckIndices() const;
    static void Free(LwLayer* layer);
};

struct LwObject {
    DList<LwLayer> Layers;
    DList<LwEnvelope> Envelopes;
    DList<LwImageClip> Clips;
    DList<LwSurface> Surfaces;
    LwTagList Tags;
    int32_t LayerCount;
    int32_t EnvelopeCount;
    int32_t ClipCount;
    int32_t SurfaceCount;

    // Reads an LWO2 or LWOB file.  On failure `failId` gets the ID of the
    // chunk being read and `failPosition` the position where reading failed
    // (12 for a file that is not a LightWave object); neither is written
    // when the first 12 bytes cannot be read.
    static LwObject* Load(const char* path, uint32_t* failId, int32_t* failPosition);
    static LwObject* LoadOldFormat(const char* path, uint32_t* failId, int32_t* failPosition);
    // The same over bytes in memory.
    static LwObject* LoadMemory(const void* bytes, size_t size, uint32_t* failId,
                                int32_t* failPosition);
    static void Free(LwObject* object);

    static LwImageClip* GetClipByIndex(LwImageClip* first, int32_t index);

    // Stream-level readers (lwlocal.h has the stream).
    static LwObject* LoadStream(LwStream* s, uint32_t* failId, int32_t* failPosition);
    static LwObject* LoadOldStream(LwStream* s, uint32_t* failId, int32_t* failPosition);
    static bool ReadPointChunk(LwStream* s, uint32_t size, LwPointList* points);
    static bool ReadPolygonChunk(LwStream* s, uint32_t size, LwPolygonList* polygons,
                                 int32_t pointOffset);
    static bool ReadPolygonTagChunk(LwStream* s, uint32_t size, const LwTagList* tags,
                                    LwPolygonList* polygons);
    static bool ReadTagChunk(LwStream* s, uint32_t size, LwTagList* tags);
    static LwVertexMap* ReadVertexMapChunk(LwStream* s, uint32_t size, int32_t pointOffset,
                                           int32_t polygonOffset, int32_t perPolygon);
    static LwSurface* ReadSurfaceChunk(LwStream* s, uint32_t size);
    static LwImageClip* ReadClipChunk(LwStream* s, uint32_t size);
    static LwEnvelope* ReadEnvelopeChunk(LwStream* s, uint32_t size);
    static bool ReadOldPolygonChunk(LwStream* s, uint32_t size, LwPolygonList* polygons,
                                    int32_t pointOffset);
    static LwSurface* ReadOldSurfaceChunk(LwStream* s, uint32_t size, LwObject* object);
    int32_t AddOldClip(const char* name);
    int32_t AddOldVelocity(const float velocity[3], const float centre[3]);
};

void LwEnvelopeFree(LwEnvelope* envelope);
void LwPluginFree(LwPlugin* plugin);
