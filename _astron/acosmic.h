// The cosmic sky: the background of every view.
//
// A dome of twelve curved panels around the camera, six textured star
// panels and six coloured mist panels along the six axis directions, plus
// optional point stars; it turns slowly and, in warp mode, stretches along
// the direction of flight.  ACosmic is the scene object that owns the panel
// set, the point stars and an optional array of lens flares; ACosmicSky adds
// the turning, the warp and the two transforms (panels and stars), and is
// what a viewer puts first into its scene.
//
// All panels share one vertex and one index buffer of the panel set, built
// when the panels change and never in a frame: colours are fixed when the
// dome is built, so a frame sets transforms, a texture factor and draws.
// Star density follows the zoom through a texture scaling instead of extra
// geometry: two passes cross-fade between successive tilings.
//
// The sky is drawn at a radius of 1000 around the camera with depth test and
// depth writes off, so whatever the scene draws after it lies in front.  The
// buffers are managed resources or rebuilt by the set's restore
// notification, so a device reset never finds one of them in its way; the
// textures come from DS's cache.
//
// The sky reads its scene's camera position (it is drawn around it), the
// environment-map pass (no point stars there) and the flare set (its own
// flares come from it).  ACosmicSky puts itself at the head of the scene's
// object list, so the scene draws it before anything else.
//
// Where it falls short: every panel is drawn each frame, in view or not
// (about 2000 triangles, 3000 when zoomed in); the warp stretches the dome
// along the flight but keeps it centred on the camera (the stretch's own
// push is replaced by the camera position); and the panel borders fade to
// black, so the dome is darkest where three panels meet.
#pragma once

#include "acosmiccore.h"
#include "ddynres.h"
#include "dlist.h"
#include "sobject.h"
#include "sscene.h"

struct DFlare;
struct DFlareSet;
struct DTexture;
struct ACosmicPanel;
struct ACosmicPanelSet;

struct ACosmic : SObject {
    uint8_t PanelsHidden;
    uint8_t StarsHidden;
    ACosmicPanelSet* Panels;
    int StarCount;
    DVertexBuffer* Stars;
    int FlareCount;
    DFlare** Flares;
    float Palette[8];  // four temperatures, then four intensity factors

    ~ACosmic() override;
    bool Init() override { return true; }
    void Update(float) override {}
    void Draw() override {}

    using SObject::Init;
    // Links into the scene, makes the panel set when asked and takes
    // `flareCount` flares (never tested for visibility) from the scene's
    // flare set.  False when the set or a flare cannot be made.
    bool Init(SScene* scene, bool withPanelSet, int flareCount, int32_t typeId);
    // Rebuilds the dome for a palette and star count; textured panels other
    // than star panels survive.  A negative count makes -count point stars
    // instead of the star panels.  False when a buffer cannot be made.
    bool Generate(const float palette[8], int starCount);
    void DrawStars();
};

struct ACosmicSky : ACosmic {
    float Warp;             // 0 = off
    DVector WarpDirection;  // (0, 0, 1) after Init
    float RotationSpeed;    // 0 = still
    DMatrix PanelMatrix;
    DMatrix StarMatrix;

    ~ACosmicSky() override;
    void Update(float dt) override;
    void Draw() override;

    using ACosmic::Init;
    // The scene's sky (type 34, drawn in the environment pass too), first in
    // the scene's list.
    bool Init(SScene* scene, const float palette[8], int starCount);
};

struct ACosmicPanel {
    DSpace* Device;
    ACosmicPanelSet* Set;
    ACosmicPanel* next;
    int OwnPass;
    DVector Position;
    float Distance;
    DMatrix InverseFrame;
    float Width, Height;
    int Columns, Rows;
    int BlendPreset;
    DTexture* Texture;
    uint8_t StarPanel;
    float* Temperatures;
    float* Intensities;
    float TintAmount;
    DColor Tint;
    DColor* Colours;
    float NearFade, FadeIn, FadeOut;
    int FirstVertex, VertexCount;
    int FirstIndex, TriangleCount;
    ACosmicVertex* Vertices;
    uint8_t Visible;
    float Alpha;

    ~ACosmicPanel();
    // Appends the panel to the set's list; columns and rows are clamped to
    // 2..256.  False only when memory runs out (the panel is then still
    // listed, without vertices, and draws nothing).
    bool Init(ACosmicPanelSet* set, DVector centre, DVector position, float roll, float width, float height,
              int columns, int rows, float uStart, float vStart, float uStep, float vStep, bool curved);
    // Random texture steps and starts; the panel then moves before the first
    // panel that is not farther away (mist before stars at equal distances).
    bool InitRandom(ACosmicPanelSet* set, DVector centre, DVector position, float roll, float width, float height,
                    int columns, int rows, float repeat, bool curved);
    bool PrepareColours(bool compute);
    void BorderFade(DColor c);
    void SetStarColours(const float palette[8], bool randomMode, float f);
    DColor VertexColour(float temperature, float intensity) const;
    void WriteColours(float factor);
    void UpdateFade(DVector position);
    void WriteBuffers(ACosmicVertex* vertices, uint16_t* indices, int firstVertex, int firstIndex);
    void Draw();
};

struct ACosmicPanelSet : DResource {
    typedef DSList<ACosmicPanel> PanelList;

    uint8_t TexturedHidden;
    DTexture* Mist;
    uint8_t DynamicBuffers;
    PanelList* Panels;
    uint8_t SeparatePass;
    float ShiftFactor;
    DMatrix ShiftMatrix;
    uint8_t Dirty;
    DDynVertexBuffer* Vertices;
    DDynIndexBuffer* Indices;
    int Rebuilds;  // how often the buffers were built (for tests and benchmarks)

    ~ACosmicPanelSet() override;
    void OnLostDevice() override;
    void OnRestore() override;

    // Loads the mist texture; false when it cannot be loaded.
    bool Init(DSpace* device);
    bool Build(const float palette[8], float intensity, int starCount, bool separatePass);
    // False (and no panel added) when the star texture cannot be loaded.
    bool AddStarPanel(DVector direction, float intensity, int starCount, bool ownPass);
    bool AddMistPanel(DVector direction, const float palette[8], float intensity, bool ownPass);
    void DeletePanels();
    // Total vertices, indices of every panel; false when there are none, or
    // more vertices than 16-bit indices reach.
    bool RebuildBuffers();
    void Draw(DVector position, int first, int last);
    // Unlocks both buffers (before drawing and before a reset).
    void UnlockBuffers();
};
