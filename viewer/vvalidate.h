// Ship, boat and cannon validation: the rules over a loaded mesh.
//
// A mesh carries its game conventions in its special point sets: the kind
// (the leading letters of the set's name) says what the points mark and the
// label (the rest) numbers it.  VValidateMeshCore walks every set of every
// part, decides whether the mesh is a ship, a boat or a cannon, and writes one
// "*****" line per finding to a sink.  It also works out what the markers
// build: one cannon place per full triple of points on a ship's weapon slot
// (handed to the sink with its place matrix and size factor), the binding of
// the inscription texture to the surfaces that name "__inscription__", and
// which booster-flame definition the ship takes.
//
// The rules need no device: the browser (or a test) gathers what the ship
// object knows - its item count, its booster flames and its blink lights -
// and the cannon meshes it has loaded, and implements the sink.  The helpers
// below derive those facts from the mesh alone, the way the ship object
// builds them, for callers that have no ship object.
//
// Validation never fails: a finding is a line and the ship is shown anyway.
#pragma once

#include "dmath.h"
#include "dmesh.h"

#include <cstdint>

enum : uint32_t { VALIDATE_COLOUR = 128 };  // dark red (COLORREF 0x00BBGGRR)

// The flame definitions the ship takes (engine effect numbers).
enum : int { VALIDATE_SHIP_FLAMES = 200, VALIDATE_BOAT_FLAMES = 210 };

// A boat is smaller than this in its largest maximum coordinate.
constexpr float VALIDATE_BOAT_SIZE = 30.0f;

enum VCannonKind : int { CANNON_NORMAL = 0, CANNON_SIEGE = 1, CANNON_FLAK = 2, CANNON_KINDS = 3 };

// One booster flame as the validation sees it: the normalised flame
// direction and its three flags.
struct VBoosterInfo {
    DVector Direction;
    bool Main, Aux, Emitter;
};

struct VValidateSink {
    virtual ~VValidateSink() {}
    // One finding, already formatted (no format characters are interpreted).
    virtual void Finding(uint32_t colour, int indent, const char* text) = 0;
    // A cannon place on a ship's weapon slot: the cannon mesh of its kind,
    // the place matrix (cannon space to ship space), the slot's size factor
    // and whether it is the siege slot.
    virtual void CannonPlace(DMesh* cannonMesh, const DMatrix& place, float scale, bool siege) {}
};

struct VValidateInput {
    DMesh* Mesh = nullptr;  // the shown mesh; its texture slot 0 may be bound
    int ItemCount = 0;      // the mesh object's items
    const VBoosterInfo* Boosters = nullptr;
    int BoosterCount = 0;
    int BlinkLightCount = 0;
    DMesh* CannonMeshes[CANNON_KINDS] = {nullptr, nullptr, nullptr};  // by VCannonKind; null: not loaded
    DTexture* Inscription = nullptr;  // goes into texture slot 0 of an inscribed mesh
};

struct VValidateResult {
    bool Boat = false;
    bool ShipKeywords = false;
    bool CannonKeywords = false;
    bool Inscribed = false;  // some surface names the inscription texture
    int FlameDefinition = -1;  // VALIDATE_*_FLAMES for a ship or boat, else -1
    int CannonPlaces = 0;      // places handed to the sink
    int Findings = 0;
};

// The display name of a set in messages: "#kind label#", without the blank
// when the label is empty.  Always terminated; cut to fit.
void ValidateSetName(char* out, size_t capacity, const DMeshPoint& set);

// Boat (true) or ship: the greatest coordinate of the bounding box's maximum
// corner is below VALIDATE_BOAT_SIZE.
bool ValidateIsBoat(const DMesh& mesh);

// The place matrix of a cannon on the slot triple p0, p1, p2: the inverse of
// the look-at matrix from p0 towards p2 with (p2 - p0) x (p1 - p0) as up.
// False (and the identity) when the points are collinear or p2 equals p0.
bool ValidateCannonPlace(DVector p0, DVector p1, DVector p2, DMatrix* place, DVector* normal);

// The slot's size factor: the fifth float of the set; 0 or less (or not a
// number) counts as 1.
float ValidateSlotScale(const DMeshPoint& set);

// Runs every rule; always completes.
void VValidateMeshCore(const VValidateInput& input, VValidateSink& sink, VValidateResult* result);

// ---- facts of the ship object, from the mesh alone --------------------------------

// The items a mesh object makes: one per node whose name holds no '#'.
int ValidateItemCount(const DMesh& mesh);
// The blink lights a blinking mesh with its lamps on makes: one per "blink"
// set of a part and item whose node draws that part.
int ValidateBlinkLightCount(const DMesh& mesh);
// The point boosters a booster mesh makes from its "boosters" sets: one per
// complete pair of points, direction normalise(first - second), main when
// its z > 0.9, aux when main and the set's fifth value is below 1, emitter
// when its eleventh value is not 0.  Writes at most `capacity`; returns the
// number written.
int ValidatePointBoosters(const DMesh& mesh, VBoosterInfo* out, int capacity);
