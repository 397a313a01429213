// Strips and snakes: camera-facing ribbons in world space.
//
// A plain strip is one ribbon from its position (the tail) to its head.  A
// snake emits nodes over time into a fixed ring sized from its envelope;
// each node ages through attack, sustain and decay, drifts with the
// velocity it was given, and neighbouring nodes are joined by two ribbons
// (a wide one in the second colour, a narrow one in the first).  Where the
// snake runs towards the camera its ribbons thin out, and with the
// cross-section flag the node is drawn end-on as a round screen-space puff
// instead.  Texture coordinates run along the snake with the distance
// travelled; before they grow large enough to lose float precision they
// wrap behind an invisible (black) seam.
//
// A strip whose owner sets its ending flag stops emitting, lets its nodes
// die and gives itself back to the set once empty; a plain strip, or one
// that draws nothing, that is ending goes at its next render.  Owners must
// not touch a strip after they have set it ending.
#include "dflares.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace {

const DColor SEAM = {0, 0, 0, 1};

bool HasColour(DColor c) { return c.r != 0.0f || c.g != 0.0f || c.b != 0.0f; }

// Six trail vertices: a at (-side, +side), b likewise.
void AddRibbon(DVertexArray<DTrailVertex>& batch, DVector a, DVector sideA, DColor32 colorA, float va, DVector b,
               DVector sideB, DColor32 colorB, float vb, float u0, float u1)
{
    DTrailVertex* v = batch.Add(6);
    if (!v)
        return;
    DVector a0 = a - sideA, a1 = a + sideA, b0 = b - sideB, b1 = b + sideB;
    v[0] = DTrailVertex{a0.x, a0.y, a0.z, colorA, 0, u0, va};
    v[1] = DTrailVertex{a1.x, a1.y, a1.z, colorA, 0, u1, va};
    v[2] = DTrailVertex{b0.x, b0.y, b0.z, colorB, 0, u0, vb};
    v[3] = v[2];
    v[4] = v[1];
    v[5] = DTrailVertex{b1.x, b1.y, b1.z, colorB, 0, u1, vb};
}

} // namespace

bool DStrip::Init(DFlareSet* set)
{
    DS = set->DS;
    Set = set;
    set->Strips.AddTail(this);
    Texture = 11;
    AniFrameRate = 25.0f;
    TimeScale = 1.0f;
    BlendPreset = 2;
    UMin = 0;
    VMin = 0;
    UMax = 1;
    VMax = 1;
    Color = DColor{1, 1, 1, 1};
    Active = 1;
    return true;
}

void DStrip::SetEnvelope(float interval, float attack, float sustain, float decay)
{
    delete[] Nodes;
    Nodes = nullptr;
    RingSize = Head = NodeCount = 0;
    if (!(interval >= 0.01f))
        return;
    NodeInterval = interval;
    NodeAttack = attack;
    NodeSustain = sustain;
    NodeDecay = decay;
    NodeLifetime = attack + sustain + decay;
    // The ring holds a lifetime's worth of nodes; file data can ask for any
    // lifetime, so the ring is capped (EmitNode drops the oldest when full).
    double wanted = (double)(NodeLifetime / interval);
    int size = STRIP_MAX_NODES;
    if (wanted >= 0.0 && wanted < (double)(STRIP_MAX_NODES - 4))
        size = (int)wanted + 4;
    else if (!(wanted >= 0.0))
        size = 4;
    Nodes = new (std::nothrow) DStripNode[size];
    if (!Nodes)
        return;
    RingSize = size;
    UMin = 0;
    VMin = 0.5f;
    UMax = 1;
    VMax = 0.5f;
}

void DStrip::EmitNode()
{
    if (!Nodes || RingSize <= 0)
        return;
    if (NodeCount > 0) {
        DStripNode& head = NodeAt(0);
        head.Velocity = Velocity;
        head.RandomFactor = 0.7f + 0.6f * (float)Random() / 32768.0f;
    }
    if (NodeCount >= RingSize)
        NodeCount = RingSize - 1;  // the oldest node's slot becomes the new head
    Head = (Head + RingSize - 1) % RingSize;
    NodeCount++;
    std::memset((void*)&Nodes[Head], 0, sizeof(DStripNode));
}

bool DStrip::Render(float dt, bool noDraw)
{
    DFlareSet* set = Set;
    if (!Active) {
        if (Ending) {
            Release();
            return false;
        }
        return true;
    }
    int kind = -1;
    if (!noDraw) {
        kind = FindTrailKind(Texture, BlendPreset);
        if (kind < 0) {
            if (Ending) {
                Release();
                return false;
            }
            return true;
        }
    }
    const DFlareView& view = set->View;
    DVertexArray<DTrailVertex>* batch = kind >= 0 ? &set->Trails[kind] : nullptr;
    if (!Nodes) {
        // A plain strip.
        if (noDraw)
            return true;
        if (Ending) {
            Release();
            return false;
        }
        DVector along = HeadPosition - Position;
        if (Vec3IsZero(along))
            return true;
        DVector side = Normalized(Cross(along, set->CameraPos - Position)) * FirstRadius;
        DColor cb = NegativeColor(set, ColorB);
        DColor ca = NegativeColor(set, Color);
        if (HasColour(cb))
            AddRibbon(*batch, Position, side, PackColor(cb), VMin, HeadPosition, side, PackColor(cb), VMax, UMin,
                      UMax);
        if (HasColour(ca))
            AddRibbon(*batch, Position, side * 0.2f, PackColor(ca), VMin, HeadPosition, side * 0.2f, PackColor(ca),
                      VMax, UMin, UMax);
        set->Stats.StripsDrawn++;
        return true;
    }

    float f = dt * TimeScale;
    if (!Ending && !(NodeSustain >= FLT_MAX)) {
        Countdown -= f;
        if (Countdown <= 0.0f) {
            bool still = NodeCount > 0 && Vec3IsZero(Velocity) && Vec3IsZero(Position - NodeAt(0).Position);
            if (!still)
                EmitNode();
            Countdown = NodeInterval;
        }
        if (NodeCount > 0) {
            DStripNode& n = NodeAt(0);
            n.Position = Position;
            n.StartRadius = FirstRadius;
            n.EndRadius = SecondRadius;
            n.Color = NegativeColor(set, Color);
            n.ColorB = NegativeColor(set, ColorB);
            n.Distance = 0.0f;
            if (TextureScale == 0.0f) {
                n.TexCoord = 0.5f;
            } else if (NodeCount < 2) {
                n.TexCoord = RandomUnit();
            } else {
                DStripNode& p = NodeAt(1);
                float distance = Length(n.Position - p.Position);
                n.Distance = distance;
                float t = p.TexCoord;
                if (n.StartRadius > 0.0f)
                    t += distance * p.RandomFactor / n.StartRadius / TextureScale;
                if (t >= 128.0f && std::isfinite(t)) {
                    n.Position = p.Position + (n.Position - p.Position) * 0.01f;
                    n.Color = n.ColorB = SEAM;
                    p.Color = p.ColorB = SEAM;
                    t -= std::floor(t);
                } else if (!std::isfinite(t)) {
                    t = 0.0f;
                }
                n.TexCoord = t;
            }
            n.Age = -f;
        }
    }

    int dead = 0;
    float attack = NodeAttack, sustain = NodeSustain, decay = NodeDecay;
    for (int i = 0; i < NodeCount; ++i) {
        DStripNode& n = NodeAt(i);
        if (i > 0)
            n.Position += n.Velocity * f;
        n.Radius = n.StartRadius;
        n.Age += f;
        if (n.Age < 0.0f) {
            n.Level = 0.0f;
        } else if (n.Age < attack) {
            n.Level = n.Age / attack;
        } else if (n.Age < attack + sustain) {
            n.Level = 1.0f;
        } else if (n.Age < attack + sustain + decay) {
            float v = decay > 0.0f ? (n.Age - attack - sustain) / decay : 0.0f;
            n.Level = (1.0f - v) * (1.0f - v);
            if (i > 0)
                n.Radius = n.StartRadius + v * v * v * (n.EndRadius - n.StartRadius);
        } else {
            n.Level = 0.0f;
            ++dead;
        }
        if (i == NodeCount - 1 || (i == 0 && Ending))
            n.Level = 0.0f;
    }

    if (!noDraw) {
        if (NodeCount > 0) {
            // Segment factors: a segment stretched past its length when the
            // coordinate was given fades; a node takes the mean of its two.
            DVector camera = set->CameraPos;
            float u0 = UMin, u1 = UMax;
            auto segmentFactor = [&](int i) -> float {
                DStripNode& a = NodeAt(i);
                DStripNode& b = NodeAt(i + 1);
                float d = Length(a.Position - b.Position);
                float d0 = a.Distance;
                if (!(d > 0.0f))
                    return d0 > 0.0f ? 1.0f : 0.0f;
                float r = std::fmin(1.0f, d0 / d);
                return r * r;
            };
            DVector prevSide = {0, 0, 0};
            DColor32 prevA = 0, prevB = 0;
            for (int i = 0; i < NodeCount; ++i) {
                DStripNode& n = NodeAt(i);
                float before = i > 0 ? segmentFactor(i - 1) : -1.0f;
                float after = i + 1 < NodeCount ? segmentFactor(i) : -1.0f;
                float mean = before >= 0 && after >= 0 ? (before + after) * 0.5f : before >= 0 ? before : after >= 0 ? after : 0.0f;
                DVector seg = i + 1 < NodeCount ? NodeAt(i + 1).Position - n.Position
                                                : (i > 0 ? n.Position - NodeAt(i - 1).Position : Vec3(0, 0, 0));
                DVector viewDir = Normalized(n.Position - camera);
                DVector c = Cross(Normalized(seg), viewDir);
                float k = 1.0f;
                if (CrossSection) {
                    k = (Length(c) - 0.1f) * 5.0f;
                    k = k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
                }
                DVector side = Normalized(c) * n.Radius;
                float level = k * n.Level * mean;
                DColor cb = ColorFromTemperature(level, n.ColorB, 0.0f, false);
                DColor ca = ColorFromTemperature(level, n.Color, 0.0f, false);
                DColor32 packedA = PackColor(ca), packedB = PackColor(cb);
                if (i > 0) {
                    DStripNode& p = NodeAt(i - 1);
                    AddRibbon(*batch, p.Position, prevSide, prevB, p.TexCoord, n.Position, side, packedB, n.TexCoord,
                              u0, u1);
                    AddRibbon(*batch, p.Position, prevSide * 0.5f, prevA, p.TexCoord, n.Position, side * 0.5f,
                              packedA, n.TexCoord, u0, u1);
                }
                prevSide = side;
                prevA = packedA;
                prevB = packedB;
                if (k < 1.0f) {
                    DVector s;
                    float rhw;
                    if (ProjectToView(view, n.Position, &s, &rhw) & CLIP_DEPTH) {
                        float size = set->SpriteScale * n.Radius * rhw * 600.0f;
                        if (size >= 0.003f) {
                            float li = (1.0f - k) * n.Level * mean;
                            DColor32 colB = PackColor(ColorFromTemperature(li, n.ColorB, 0.0f, false));
                            DColor32 colA = PackColor(ColorFromTemperature(li, n.Color, 0.0f, false));
                            AddCutQuad(view, &set->Rows[19], 14, s.x, s.y, size, size, s.z, rhw, colB);
                            AddCutQuad(view, &set->Rows[19], 14, s.x, s.y, size * 0.5f, size * 0.5f, s.z, rhw,
                                       colA);
                        }
                    }
                }
            }
            set->Stats.StripsDrawn++;
        } else if (Ending && f > 0.0f) {
            Release();
            return false;
        }
    }
    if (NodeCount > 0 && (dead >= 2 || dead == NodeCount))
        NodeCount--;
    return true;
}

void DStrip::Release()
{
    if (Set)
        Set->ReleaseStrip(this);
}
