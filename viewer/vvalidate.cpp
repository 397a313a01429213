// Ship, boat and cannon validation (see vvalidate.h).
#include "vvalidate.h"

#include "dcore.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Checks a loaded mesh against the game's marker conventions and reports each breach as a line of
// text. One walk over the point sets raises flags and hands cannon places to the sink; the flags
// are judged only after the walk, since a missing marker shows only once every set has been seen.
// They first settle whether the mesh is a ship or a cannon, and the matching group of checks
// follows. The helpers at the end work out item, lamp and booster facts from the mesh, which the
// caller passes back in as input.
enum { DOCKS = 20 };

// Kinds are compared without case; a kind is only the letters of the name.
bool IsKind(const DMeshPoint& set, const char* kind)
{
    // A set without a kind matches no keyword, so the walk reports it as invalid.
    return set.Kind && DStrICmp(set.Kind, kind) == 0;
}

// The label as a decimal number (leading blanks allowed, as in "slot 3");
// anything else is a number no rule accepts.
long LabelNumber(const char* label)
{
    if (!label)
        return -1;
    char* end = nullptr;
    // Parsing stops at the first character that is not a digit, so "12b" gives 12.
    long n = std::strtol(label, &end, 10);
    // No digits were read. Without this test such a label would come back as 0, which is a valid
    // dock number.
    if (end == label)
        return -1;
    return n;
}

// Formats a finding, counts it and passes it on in one step, so Findings always equals the number
// of lines sent through it. It only refers to the sink and the result, which must outlive it.
struct Reporter {
    VValidateSink& Sink;
    VValidateResult& Result;

    void Line(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        char text[512];
        va_list args;
        va_start(args, format);
        // Cuts a line at 511 characters; set names are at most 255 long, so the messages here fit.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        ++Result.Findings;
        Sink.Finding(VALIDATE_COLOUR, 0, text);
    }
};

// What the walk over the sets has seen.
struct Seen {
    // Flags are only ever raised during the walk, so the order of parts and sets does not matter.
    // The struct must start zeroed.
    bool ShipKeyword, CannonKeyword;
    bool NormalSlot, SiegeSlot, FlakSlot;
    bool ShieldAngle, MainAngle, AuxAngle, SpecialAngle;
    bool DockingPoints, BreachingPoints;
    bool Center, Fire;
    bool Dock[DOCKS];
    bool Door[DOCKS];
};

// Picks the cannon kind from the slot number, then checks the number of places and, on ships only,
// turns each point triple into a place for the sink. The slot's flag is raised before anything can
// return early, so a slot counts as defined even when its cannon mesh is not loaded.
void WalkSlot(const VValidateInput& in, const DMeshPoint& set, const char* name, bool boat, Seen& seen,
              Reporter& out)
{
    long n = LabelNumber(set.Label);
    DMesh* cannon = nullptr;
    if (n >= 1 && n <= 8) {
        seen.NormalSlot = true;
        cannon = in.CannonMeshes[CANNON_NORMAL];
    } else if (n == 9) {
        seen.SiegeSlot = true;
        cannon = in.CannonMeshes[CANNON_SIEGE];
    } else if (n >= 10 && n <= 13) {
        seen.FlakSlot = true;
        cannon = in.CannonMeshes[CANNON_FLAK];
    } else {
        out.Line("***** %s: slot number must fall into 1 - 13", name);
        return;
    }
    // Without a cannon mesh there is nothing to place, and the checks on the number of places are
    // skipped too.
    if (!cannon)
        return;
    // Whole triples only: 7 points make 2 places and the last point is ignored.
    uint32_t places = set.PositionCount / 3;
    if (boat) {
        if (places > 1)
            out.Line("***** %s: slot can have only one cannon place", name);
        return;
    }
    bool siege = n == 9;
    // The siege slot, number 9, may have a single place; the other slots need two.
    if (!siege && places < 2)
        out.Line("***** %s: slot must have at least 2 cannon places", name);
    float scale = ValidateSlotScale(set);
    DVector normals[2] = {};
    bool normalValid[2] = {false, false};
    for (uint32_t k = 0; k < places; ++k) {
        const DVector* p = set.Positions + 3 * k;
        DMatrix place;
        DVector normal;
        // The skipped triple is not counted and leaves its normalValid entry false, which also
        // switches off the pair test below.
        if (!ValidateCannonPlace(p[0], p[1], p[2], &place, &normal))
            continue;  // collinear points give no orientation
        if (k < 2) {
            normals[k] = normal;
            normalValid[k] = true;
        }
        ++out.Result.CannonPlaces;
        out.Sink.CannonPlace(cannon, place, scale, siege);
    }
    // Normals facing exactly opposite ways give -1 and perpendicular ones 0, so the pair passes
    // only when they are at least about 143 degrees apart. The stored normals are raw cross
    // products whose length depends on the triangle's size, hence the normalising. Slots with
    // three or more places are not tested.
    if (places == 2 && normalValid[0] && normalValid[1] &&
        Dot(Normalized(normals[1]), Normalized(normals[0])) > -0.8f)
        out.Line("***** %s: cannon pair must be placed on opposite sides", name);
}

void WalkAngle(const DMeshPoint& set, const char* name, Seen& seen, Reporter& out)
{
    long n = LabelNumber(set.Label);
    if (n == 14)
        seen.ShieldAngle = true;
    else if (n == 15)
        seen.MainAngle = true;
    else if (n == 16)
        seen.AuxAngle = true;
    else if (n == 17 || n == 18)
        seen.SpecialAngle = true;
    else if (n >= 20 && n <= 26)
        ;  // accepted; nothing here gives them a meaning
    else
        out.Line("***** %s: slot number must fall into 14 - 28 or 20 - 26", name);
}

// Tallies all boosters first and reports afterwards, so each shortage gives one line however many
// boosters there are. Only the non-main emitter finding is written per booster. With no boosters
// at all, every count stays 0 and all the shortage lines that apply are written.
void CheckBoosters(const VValidateInput& in, bool boat, Reporter& out)
{
    bool aux = false, emittingAux = false, emittingMain = false;
    int right = 0, left = 0, top = 0, bottom = 0, brake = 0, main = 0;
    for (int i = 0; i < in.BoosterCount; ++i) {
        const VBoosterInfo& b = in.Boosters[i];
        if (b.Aux)
            aux = true;
        if (b.Emitter) {
            if (b.Main) {
                // An emitting aux booster does not count as an emitting main one, so a ship needs
                // one of each.
                if (b.Aux)
                    emittingAux = true;
                else
                    emittingMain = true;
            } else {
                out.Line("***** non-main booster defined as emitter");
            }
        }
        DVector d = b.Direction;
        // Each comparison adds 0 or 1, and the axes are tested separately, so a slanted flame can
        // count for two sides: (0.6, 0.6, 0.53) adds to both left and top.
        right += d.x < -0.5f;
        left += d.x > 0.5f;
        top += d.y < -0.5f;
        bottom += d.y > 0.5f;
        brake += d.z < -0.5f;
        // Counts the flag rather than the direction, so aux boosters that are also main are
        // included.
        main += b.Main;
    }
    if (!emittingMain)
        out.Line("***** no emitting main boosters defined");
    // Boats are excused from having aux boosters; the side, brake and main counts apply to them as
    // well.
    if (!boat) {
        if (!aux)
            out.Line("***** no aux boosters defined");
        if (!emittingAux)
            out.Line("***** no emitting aux boosters defined");
    }
    if (right < 2)
        out.Line("***** number of right side boosters less than 2");
    if (left < 2)
        out.Line("***** number of left side boosters less than 2");
    if (top < 2)
        out.Line("***** number of top side boosters less than 2");
    if (bottom < 2)
        out.Line("***** number of bottom side boosters less than 2");
    if (!brake)
        out.Line("***** no brake boosters defined");
    if (!main)
        out.Line("***** no main boosters defined");
}

}  // namespace

void ValidateSetName(char* out, size_t capacity, const DMeshPoint& set)
{
    // With no room even for the terminator, nothing may be written.
    if (!capacity)
        return;
    // A missing kind or label becomes an empty string, because %s must not be given null.
    const char* kind = set.Kind ? set.Kind : "";
    const char* label = set.Label ? set.Label : "";
    std::snprintf(out, capacity, "#%s%s%s#", kind, *label ? " " : "", label);
}

bool ValidateIsBoat(const DMesh& mesh)
{
    DVector m = mesh.BoundsMax;
    // Looks at the maximum corner only, not at the full extent: (10, 12, 29.9) is a boat, while a
    // largest value of exactly 30 is a ship.
    float largest = std::fmax(m.x, std::fmax(m.y, m.z));
    return largest < VALIDATE_BOAT_SIZE;
}

bool ValidateCannonPlace(DVector p0, DVector p1, DVector p2, DMatrix* place, DVector* normal)
{
    // For p0 = (0,0,0), p1 = (1,0,0) and p2 = (0,0,1), a is (0,0,1), b is (1,0,0) and the normal
    // is (0,1,0). Swapping p1 and p2 would flip it.
    DVector a = p2 - p0, b = p1 - p0;
    DVector n = Cross(a, b);
    *place = IDENTITY_MATRIX;
    *normal = n;
    // Relative to the edge lengths, so that a small cannon place is as good
    // as a large one; exactly collinear points give 0.
    float nn = Dot(n, n), scale = Dot(a, a) * Dot(b, b);
    // nn / scale is the squared sine of the angle between the edges, so the limit is a sine of
    // about 1e-6 at any size. The negated comparison also rejects NaN, and coincident points,
    // where both sides are 0. On failure the normal has already been written, so callers must go
    // by the return value.
    if (!(nn > 1e-12f * scale) || !std::isfinite(nn))
        return false;
    *place = InverseMatrix(LookAtMatrix(p0, p2, n, 0));
    return true;
}

float ValidateSlotScale(const DMeshPoint& set)
{
    float s = set.Data[4];
    // NaN fails s > 0 and infinity fails the second test, so the factor returned is always
    // positive and finite.
    return s > 0 && std::isfinite(s) ? s : 1.0f;
}

void VValidateMeshCore(const VValidateInput& in, VValidateSink& sink, VValidateResult* result)
{
    // Findings build up in this local copy, which is stored only on leaving; the caller may pass a
    // null result.
    VValidateResult r;
    Reporter out{sink, r};
    DMesh* mesh = in.Mesh;
    if (!mesh) {
        if (result)
            *result = r;
        return;
    }

    // 1. What the reader flagged.
    if (mesh->HasUntextured)
        out.Line("***** untextured polygon (yellow flashing polygons)");
    if (mesh->HasBadProjection)
        out.Line("***** bad texture projection: identical UV-s (red flashing polygons)");
    if (mesh->HasSharedEdges)
        out.Line("***** more than two polygons shares the same edge (yellow flashing edges)");

    // 2. The inscription surfaces draw from texture slot 0.
    r.Inscribed = mesh->BindTextureSlot("__inscription__", 0, 0.2f);
    // Replaces whatever texture the mesh held in slot 0, with null if the input brings no
    // inscription. A mesh without inscription surfaces keeps its own.
    if (r.Inscribed)
        mesh->MeshTextures[0] = in.Inscription;

    // 3.
    bool boat = ValidateIsBoat(*mesh);
    r.Boat = boat;

    // 4. Every set of every part, in order.
    Seen seen = {};
    for (DMeshPart* part = mesh->Parts.head; part; part = part->next)
        for (DMeshPoint* set = part->Points.head; set; set = set->next) {
            char name[256];
            ValidateSetName(name, sizeof name, *set);
            // Accepted without marking the mesh as ship or cannon, so a mesh with nothing but
            // blink sets still ends up unrecognized.
            if (IsKind(*set, "blink")) {
            } else if (IsKind(*set, "boosters")) {
                seen.ShipKeyword = true;
            } else if (IsKind(*set, "slot")) {
                seen.ShipKeyword = true;
                WalkSlot(in, *set, name, boat, seen, out);
            } else if (IsKind(*set, "angle")) {
                seen.ShipKeyword = true;
                // The set is reported but still processed, so its number is checked on a boat as
                // well.
                if (boat)
                    out.Line("***** %s: parameter invalid on boats", name);
                WalkAngle(*set, name, seen, out);
            } else if (IsKind(*set, "dock")) {
                seen.ShipKeyword = true;
                if (boat)
                    out.Line("***** %s: parameter invalid on boats", name);
                seen.DockingPoints = true;
                long n = LabelNumber(set->Label);
                // Keeps the index inside the array. A dock set with a missing or larger number
                // still counts as docking points but takes no part in the door check.
                if (n >= 0 && n < DOCKS)
                    seen.Dock[n] = true;
            } else if (IsKind(*set, "breach")) {
                seen.ShipKeyword = true;
                if (boat)
                    out.Line("***** %s: parameter invalid on boats", name);
                seen.BreachingPoints = true;
            } else if (IsKind(*set, "center")) {
                seen.CannonKeyword = seen.Center = true;
            } else if (IsKind(*set, "fire")) {
                seen.CannonKeyword = seen.Fire = true;
            } else {
                out.Line("***** %s: invalid keyword", name);
            }
        }
    r.ShipKeywords = seen.ShipKeyword;
    r.CannonKeywords = seen.CannonKeyword;

    // 6. What kind of mesh it is.
    if (seen.ShipKeyword && seen.CannonKeyword) {
        // Neither the ship nor the cannon checks run on a mixed mesh, and its FlameDefinition
        // stays -1.
        out.Line("***** mixed ship and cannon parameters");
    } else if (!seen.ShipKeyword && !seen.CannonKeyword) {
        out.Line("***** unrecognized mesh type: no parameters defined");
    } else if (seen.ShipKeyword) {
        // 7. Ship and boat checks.
        if (!seen.NormalSlot)
            out.Line("***** no weapon slots defined");
        if (!boat) {
            if (!seen.FlakSlot)
                out.Line("***** no flak slots defined");
            if (!seen.ShieldAngle)
                out.Line("***** no shield angle defined");
            if (!seen.MainAngle)
                out.Line("***** no main engine angles defined");
            if (!seen.AuxAngle)
                out.Line("***** no aux engine angles defined");
            if (!seen.SpecialAngle)
                out.Line("***** no special engine angles defined");
            if (!seen.DockingPoints)
                out.Line("***** no docking points defined");
            if (!seen.BreachingPoints)
                out.Line("***** no breaching points defined");
            // Bounds the loop by MESH_MAX_SEQUENCES even if the mesh states a higher count.
            int sequences = mesh->SequenceCount < MESH_MAX_SEQUENCES ? mesh->SequenceCount : MESH_MAX_SEQUENCES;
            for (int i = 0; i < sequences; ++i) {
                const char* seqName = mesh->Sequences[i].Name;
                if (DStrNICmp(seqName, "dock", 4) != 0)
                    continue;
                // The number follows the four letters directly: "dock3" gives door 3, while
                // "docking" gives -1 and is passed over.
                long n = LabelNumber(seqName + 4);
                if (n >= 0 && n < DOCKS)
                    seen.Door[n] = true;
            }
            for (unsigned d = 0; d < DOCKS; ++d) {
                // Docks and doors must pair up by number: points for dock 2 without a "dock2"
                // sequence give the first message, the sequence without points the second. A
                // number with neither is silent.
                if (seen.Dock[d] && !seen.Door[d])
                    out.Line("***** dock %u has no door", d);
                else if (seen.Door[d] && !seen.Dock[d])
                    out.Line("***** dock %u door has no dock points defined", d);
            }
        }
        CheckBoosters(in, boat, out);
        if (!boat) {
            if (in.BlinkLightCount <= 0)
                out.Line("***** no lamps defined");
            if (!r.Inscribed)
                out.Line("***** no inscription added");
        }
        r.FlameDefinition = boat ? VALIDATE_BOAT_FLAMES : VALIDATE_SHIP_FLAMES;
    } else {
        // 8. Cannon checks.
        if (in.ItemCount != 2)
            out.Line("***** cannon must have 2 parts");
        if (!seen.Center)
            out.Line("***** center point not defined");
        if (!seen.Fire)
            out.Line("***** fire point not defined");
    }
    if (result)
        *result = r;
}

int ValidateItemCount(const DMesh& mesh)
{
    int n = 0;
    for (DMeshNode* node = mesh.Nodes.head; node; node = node->next)
        n += std::strchr(node->Name, '#') == nullptr;
    return n;
}

// Multiplies a part's blink sets by the nodes that draw it: 2 sets in a part drawn by 3 nodes make
// 6 lights. Nodes with '#' in their name add nothing, and neither does a part that no node draws.
int ValidateBlinkLightCount(const DMesh& mesh)
{
    int n = 0;
    for (DMeshPart* part = mesh.Parts.head; part; part = part->next) {
        int sets = 0;
        for (DMeshPoint* set = part->Points.head; set; set = set->next)
            sets += IsKind(*set, "blink");
        if (!sets)
            continue;
        for (DMeshNode* node = mesh.Nodes.head; node; node = node->next)
            if (node->Part == part && !std::strchr(node->Name, '#'))
                n += sets;
    }
    return n;
}

int ValidatePointBoosters(const DMesh& mesh, VBoosterInfo* out, int capacity)
{
    int n = 0;
    for (DMeshPart* part = mesh.Parts.head; part; part = part->next)
        for (DMeshPoint* set = part->Points.head; set; set = set->next) {
            if (!IsKind(*set, "boosters"))
                continue;
            // Adding 1 to i instead of subtracting from the unsigned count keeps an empty set from
            // wrapping round. An odd last point is dropped, so 5 points make 2 boosters, and the
            // capacity test guards the write to out.
            for (uint32_t i = 0; i + 1 < set->PositionCount && n < capacity; i += 2) {
                VBoosterInfo& b = out[n++];
                // Points from the pair's second point to its first: (0,0,5) and (0,0,3) give
                // (0,0,1), whose z of 1 makes the booster main.
                b.Direction = Normalized(set->Positions[i] - set->Positions[i + 1]);
                b.Main = b.Direction.z > 0.9f;
                b.Aux = b.Main && set->Data[4] < 1.0f;
                b.Emitter = set->Data[10] != 0;
            }
        }
    return n;
}
