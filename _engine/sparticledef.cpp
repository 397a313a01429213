// The .prt reader and the name map of particle definitions.
//
// Grammar (keywords are identifiers compared without case; every body ends
// at END):
//   file      := { PARTICLE ["name"] body }
//   scalar    := number | "[" ["/"] number "," number ["," exponent] "]"
//   vector    := <x,y,z> | "[" ["/"] <..> "," <..> ["," exponent] "]"
//   variable  := value | e.gravity | e.wind | (e.|p.)quantity ["*" factor]
//   property  := [variable] { "{" timeword typeword ... "}" }
// Syntax errors end the program through DFile::InputError.
#include "sparticledef.h"

#include "dfile.h"

#include <cstring>

// ---- records --------------------------------------------------------------

namespace {

// RandomSign is left alone, so this suits freshly built records, where it is still 0. Exponent 0
// is what marks the value as a constant.
void SetConstant(SRandomScalar& s, float value)
{
    s.Min = s.Max = value;
    s.Exponent = 0;
}

void SetConstant(SRandomVector& v, float value)
{
    v.Min = v.Max = DVector{value, value, value};
    v.Exponent = 0;
}

DMatrix IdentityMatrix()
{
    DMatrix m;
    std::memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// A defaulted initial variable: the constant times a constant factor of 1.
// Every other initial variable keeps value 0 and factor 0.
template <typename Var>
void SetDefault(Var& v, float value)
{
    // Value and Factor both have to be set, since a default-built variable has factor 0 and would
    // scale the constant away.
    SetConstant(v.Value, value);
    SetConstant(v.Factor, 1.0f);
}

} // namespace

SFlareDef::SFlareDef()
{
    // A pulse property that is absent, or that starts straight with an effector, keeps this 1.
    // Size has no such default and stays 0 until the script sets it.
    SetDefault(Pulse.Initial, 1.0f);
}

SSequenceDef::SSequenceDef()
{
    // Fps is a bare range and not a property, so it has no factor to set. The three below are
    // initial variables; Color becomes 1 in all three components.
    SetConstant(Fps, 25.0f);
    SetDefault(HeightF.Initial, 1.0f);
    SetDefault(Color.Initial, 1.0f);
    SetDefault(Alpha.Initial, 1.0f);
}

SStripDef::SStripDef()
{
    SetDefault(Pulse.Initial, 1.0f);
}

SEmitterDef::SEmitterDef() : Orientation(IdentityMatrix()) {}

SEmitterDef::~SEmitterDef()
{
    // Frees an inline EMIT body, which in turn destroys its own emitters and their bodies. A
    // definition found by name belongs to the name map and is only forgotten here.
    SetEmit(nullptr, false);
}

// SGrowArray copies elements with plain assignment and then deletes the old array. Taking a
// non-const source lets this operator empty it, so the old element's destructor finds nothing to
// free.
SEmitterDef& SEmitterDef::operator=(SEmitterDef& other)
{
    if (this == &other)
        return *this;
    // The pointer and its ownership flag leave the source together, before this emitter drops
    // whatever it held. Two owners of one body would delete it twice.
    SParticleDef* emit = other.Emit;
    bool owned = other.OwnsEmit != 0;
    other.Emit = nullptr;
    other.OwnsEmit = 0;
    SetEmit(nullptr, false);
    Shape = other.Shape;
    Orientation = other.Orientation;
    ConeAngle = other.ConeAngle;
    Radius = other.Radius;
    HasMaxCount = other.HasMaxCount;
    MaxCount = other.MaxCount;
    HasPeriod = other.HasPeriod;
    Period = other.Period;
    HasDistancePeriod = other.HasDistancePeriod;
    DistancePeriod = other.DistancePeriod;
    Speed = other.Speed;
    Emit = emit;
    OwnsEmit = owned;
    return *this;
}

// Replaces the current target, so a second EMIT in one emitter frees the first inline body. The
// old body is deleted before the new pointer is stored, so def must not be the body this emitter
// already owns.
void SEmitterDef::SetEmit(SParticleDef* def, bool owned)
{
    if (OwnsEmit)
        delete Emit;
    Emit = def;
    OwnsEmit = owned;
}

SParticleDef::SParticleDef()
{
    // Without a duration line the particle gets the largest float as its lifetime, which is no
    // limit in practice.
    SetConstant(Duration, FLT_MAX);
}

// ---- reader ---------------------------------------------------------------

namespace {

// A recursive-descent reader with one method per grammar rule. Each block method runs until its
// END word, and each value method consumes exactly its own tokens, so the next keyword is always
// the next token. InputError is taken not to return, which is why no error branch has a fallback.
struct Reader {
    DFile* File;
    SParticleDefs* Defs;
    int Nesting = 0;

    char* Keyword(char* buffer) { return File->ReadIdentifier(buffer, nullptr, false); }

    // The next token's kind, left unread.
    int Peek(char* buffer)
    {
        // The buffer keeps the token's text after the unread, so the caller can test both kind and
        // text.
        int kind = File->NextToken(buffer, false);
        File->UnreadToken();
        return kind;
    }

    void Scalar(SRandomScalar& s)
    {
        // Starting from a blank record clears an earlier reading of the same setting. A plain 3
        // gives Min 3, Max 0, Exponent 0, so users must look at Exponent before they touch Max.
        // "[/2,5]" gives RandomSign set, Min 2, Max 5, Exponent 1.
        s = SRandomScalar();
        if (!File->ExpectSymbol("[", true, false)) {
            s.Min = File->ReadFloat(false);
            return;
        }
        s.RandomSign = File->ExpectSymbol("/", true, false);
        s.Min = File->ReadFloat(false);
        File->ExpectSymbol(",", false, false);
        s.Max = File->ReadFloat(false);
        // A range without an exponent gets 1, not 0, because 0 would turn it back into the
        // constant Min.
        s.Exponent = File->ExpectSymbol(",", true, false) ? File->ReadFloat(false) : 1.0f;
        File->ExpectSymbol("]", false, false);
    }

    void Vector(DVector& v, bool scalarAllowed) { File->ReadVector(&v.x, scalarAllowed, true); }

    void VectorValue(SRandomVector& v, bool scalarAllowed)
    {
        // Same form as Scalar, with one exponent and one sign flag for the whole vector rather
        // than one for each component.
        v = SRandomVector();
        if (!File->ExpectSymbol("[", true, false)) {
            Vector(v.Min, scalarAllowed);
            return;
        }
        v.RandomSign = File->ExpectSymbol("/", true, false);
        Vector(v.Min, scalarAllowed);
        File->ExpectSymbol(",", false, false);
        Vector(v.Max, scalarAllowed);
        v.Exponent = File->ExpectSymbol(",", true, false) ? File->ReadFloat(false) : 1.0f;
        File->ExpectSymbol("]", false, false);
    }

    // A reference: sets kind and offset; false when the token is a value.
    bool Reference(int32_t& kind, int32_t& offset)
    {
        char text[DFile::TOKEN_BUFFER];
        // Values start with a number or a symbol, so any identifier here has to be a reference.
        // Other tokens are put back for Scalar or VectorValue to read.
        if (File->NextToken(text, false) != DFile::TOKEN_IDENTIFIER) {
            File->UnreadToken();
            return false;
        }
        if (DStrICmp(text, "e.gravity") == 0 || DStrICmp(text, "e.wind") == 0) {
            kind = PVAR_ENVIRONMENT;
            // The names differ in their third character, so that one letter, lowered by the OR
            // with 0x20, tells them apart: "E.Wind" has 'W', which becomes 'w' and gives PQ_WIND.
            offset = (text[2] | 0x20) == 'g' ? PQ_GRAVITY : PQ_WIND;
            return true;
        }
        char prefix = (char)(text[0] | 0x20);
        if ((prefix != 'e' && prefix != 'p') || text[1] != '.')
            File->InputError("Unrecognized particle variable");
        // Indexed by the PQ_ values, so the order must match that enum. Gravity and wind are
        // handled above; their null entries are skipped because the loop starts at PQ_POSITION.
        static const char* const names[PQ_COUNT] = {
            nullptr, nullptr, "position", "velocity", "flare.size", "flare.color",
            "flare.colorB", "sequence.size", "sequence.color",
        };
        for (int32_t q = PQ_POSITION; q < PQ_COUNT; ++q)
            if (DStrICmp(text + 2, names[q]) == 0) {
                // "P.Velocity" has prefix 'p' and remainder "Velocity", so it yields PVAR_OWN with
                // PQ_VELOCITY; "e.velocity" yields the same offset with PVAR_EMITTER.
                kind = prefix == 'e' ? PVAR_EMITTER : PVAR_OWN;
                offset = q;
                return true;
            }
        File->InputError("Unrecognized particle variable");
    }

    void Variable(SScalarVar& v)
    {
        v = SScalarVar();
        // A fresh variable has factor 0. Setting 1 here leaves plain values and references without
        // "*" unscaled.
        SetConstant(v.Factor, 1.0f);
        if (!Reference(v.Kind, v.Offset)) {
            Scalar(v.Value);
            return;
        }
        if (File->ExpectSymbol("*", true, false))
            Scalar(v.Factor);
    }

    void Variable(SVectorVar& v)
    {
        v = SVectorVar();
        SetConstant(v.Factor, 1.0f);
        if (!Reference(v.Kind, v.Offset)) {
            // A vector value must be written as a vector, but the factor below may also be a
            // single number, as in "p.velocity * 0.5".
            VectorValue(v.Value, false);
            return;
        }
        if (File->ExpectSymbol("*", true, false))
            VectorValue(v.Factor, true);
    }

    // The time word of an effector.
    template <typename E>
    void Window(E& e, float previousEnd)
    {
        char word[DFile::TOKEN_BUFFER];
        Keyword(word);
        if (DStrICmp(word, "intv") == 0) {
            e.Start = File->ReadFloat(false);
            File->ExpectSymbol(",", false, false);
            e.End = File->ReadFloat(false);
        } else if (DStrICmp(word, "to") == 0) {
            e.Start = previousEnd;
            e.End = File->ReadFloat(false);
        } else if (DStrICmp(word, "dur") == 0) {
            // The length may be random, so no fixed End can be worked out here. The range is
            // stored and ByDuration tells the user of the record to take it instead of Start and
            // End.
            e.ByDuration = 1;
            Scalar(e.Duration);
        } else if (DStrICmp(word, "cont") == 0) {
            e.Start = 0;
            e.End = FLT_MAX;
        }
    }

    template <typename E>
    void Effector(E& e, float previousEnd)
    {
        // The opening brace was already consumed by Property; this reads the time word, then the
        // type word with its operands, and finally the closing brace.
        Window(e, previousEnd);
        char word[DFile::TOKEN_BUFFER];
        Keyword(word);
        if (DStrICmp(word, "cons") == 0) {
            e.Type = PEFF_CONS;
            Variable(e.A);
        } else if (DStrICmp(word, "lerp") == 0) {
            e.Type = PEFF_LERP;
            Variable(e.A);
            File->ExpectSymbol(",", false, false);
            Variable(e.B);
            e.Exponent = File->ExpectSymbol(",", true, false) ? File->ReadFloat(false) : 1.0f;
        } else if (DStrICmp(word, "lerpto") == 0) {
            e.Type = PEFF_LERPTO;
            // Only the target is read, into B as for lerp, so B means the end value in both types.
            // A stays blank.
            Variable(e.B);
            e.Exponent = File->ExpectSymbol(",", true, false) ? File->ReadFloat(false) : 1.0f;
        } else if (DStrICmp(word, "vel") == 0) {
            e.Type = PEFF_VEL;
            Variable(e.A);
        } else {
            File->InputError("Unrecognized effector type");
        }
        File->ExpectSymbol("}", false, false);
    }

    template <typename P>
    void Property(P& p)
    {
        char text[DFile::TOKEN_BUFFER];
        int kind = Peek(text);
        // A leading brace means that no initial variable was given, so the one set by the
        // constructor stays, for example pulse 1. Otherwise Variable overwrites it completely.
        if (!(kind == DFile::TOKEN_SYMBOL && text[0] == '{'))
            Variable(p.Initial);
        while (File->ExpectSymbol("{", true, false)) {
            // "to" starts where the effector before it ended (0 for the first).
            float previousEnd = p.Effectors.Count ? p.Effectors.Data[p.Effectors.Count - 1].End : 0.0f;
            // The previous end has to be read before this call, because Append raises Count and
            // would make the blank new effector the last one. With "{intv 0,2 ...} {to 5 ...}" the
            // second effector runs from 2 to 5.
            auto* e = p.Effectors.Append();
            if (!e)
                File->InputError("More than %d effectors in one property", (int)MAX_PARTICLE_EFFECTORS);
            Effector(*e, previousEnd);
        }
    }

    // color, colorB, heatcolor, heatcolorB: shared by flares, strips and snakes.
    template <typename V>
    bool Colors(const char* word, V& visual)
    {
        if (DStrICmp(word, "color") == 0) {
            Property(visual.Color);
        } else if (DStrICmp(word, "colorB") == 0) {
            Property(visual.ColorB);
            visual.HasColorB = 1;
        } else if (DStrICmp(word, "heatcolor") == 0) {
            Property(visual.Color);
            visual.HeatColor = 1;
        } else if (DStrICmp(word, "heatcolorB") == 0) {
            Property(visual.ColorB);
            visual.HeatColorB = 1;
            // Either spelling of the second colour must raise HasColorB, since that flag is what
            // records that ColorB was given.
            visual.HasColorB = 1;
        } else {
            return false;
        }
        return true;
    }

    static bool IsEnd(const char* word) { return DStrICmp(word, "END") == 0; }

    void Flare(SFlareDef& f)
    {
        char word[DFile::TOKEN_BUFFER];
        while (!IsEnd(Keyword(word))) {
            if (DStrICmp(word, "type") == 0)
                f.Type = File->ReadInt(false);
            else if (DStrICmp(word, "nocovertest") == 0)
                f.Flags |= PFLARE_NOCOVERTEST;
            else if (DStrICmp(word, "behind") == 0)
                f.Flags |= PFLARE_BEHIND;
            else if (DStrICmp(word, "size") == 0)
                Property(f.Size);
            else if (DStrICmp(word, "pulse") == 0)
                Property(f.Pulse);
            else if (DStrICmp(word, "reflectf") == 0)
                f.ReflectF = File->ReadFloat(false);
            else if (!Colors(word, f))
                File->InputError("Unrecognized flare property");
        }
    }

    void Sequence(SSequenceDef& s)
    {
        char word[DFile::TOKEN_BUFFER];
        while (!IsEnd(Keyword(word))) {
            if (DStrICmp(word, "type") == 0) {
                Scalar(s.Type);
                // Widens the top of a range so that a draw cut to an integer can still reach the
                // last number: [0,3] becomes [0,3.99]. A constant is not affected, because its
                // exponent is 0 and Max is then ignored.
                s.Type.Max += 0.99f;
            } else if (DStrICmp(word, "fps") == 0) {
                Scalar(s.Fps);
            } else if (DStrICmp(word, "startframe") == 0) {
                Scalar(s.StartFrame);
                s.StartFrame.Max += 0.99f;
            } else if (DStrICmp(word, "size") == 0) {
                Property(s.Size);
            } else if (DStrICmp(word, "heightf") == 0) {
                Property(s.HeightF);
            } else if (DStrICmp(word, "rotation") == 0) {
                Property(s.Rotation);
            } else if (DStrICmp(word, "alpha") == 0) {
                Property(s.Alpha);
            } else if (DStrICmp(word, "color") == 0) {
                Property(s.Color);
            } else if (DStrICmp(word, "heatcolor") == 0) {
                Property(s.Color);
                s.HeatColor = 1;
            } else {
                File->InputError("Unrecognized sequence property");
            }
        }
    }

    void Strip(SStripDef& s)
    {
        char word[DFile::TOKEN_BUFFER];
        while (!IsEnd(Keyword(word))) {
            if (DStrICmp(word, "type") == 0)
                s.Type = File->ReadInt(false);
            else if (DStrICmp(word, "endposition") == 0)
                Property(s.EndPosition);
            else if (DStrICmp(word, "endvelocity") == 0)
                Property(s.EndVelocity);
            else if (DStrICmp(word, "radius") == 0)
                Property(s.Radius);
            else if (DStrICmp(word, "pulse") == 0)
                Property(s.Pulse);
            else if (!Colors(word, s))
                File->InputError("Unrecognized strip property");
        }
    }

    void Snake(SSnakeDef& s)
    {
        char word[DFile::TOKEN_BUFFER];
        while (!IsEnd(Keyword(word))) {
            if (DStrICmp(word, "type") == 0)
                s.Type = File->ReadInt(false);
            else if (DStrICmp(word, "period") == 0)
                s.Period = File->ReadFloat(false);
            else if (DStrICmp(word, "attack") == 0)
                s.Attack = File->ReadFloat(false);
            else if (DStrICmp(word, "sustain") == 0)
                s.Sustain = File->ReadFloat(false);
            else if (DStrICmp(word, "decay") == 0)
                s.Decay = File->ReadFloat(false);
            else if (DStrICmp(word, "nodevelocity") == 0)
                Property(s.NodeVelocity);
            else if (DStrICmp(word, "startradius") == 0)
                Property(s.StartRadius);
            else if (DStrICmp(word, "endradius") == 0)
                Property(s.EndRadius);
            else if (DStrICmp(word, "texturescale") == 0)
                s.TextureScale = File->ReadFloat(false);
            else if (DStrICmp(word, "crosssectcircles") == 0)
                s.CrossSectCircles = 1;
            else if (!Colors(word, s))
                File->InputError("Unrecognized snake property");
        }
    }

    // The shape axis of a cone or cylinder.
    void Axis(SEmitterDef& e)
    {
        DVector axis;
        Vector(axis, false);
        // A lone number is refused as an axis, since it has no direction. The matrix is stored
        // transposed, so code that uses Orientation must not transpose it again.
        e.Orientation = Transposed(LookAlongMatrix(axis));
    }

    void Emitter(SEmitterDef& e)
    {
        char word[DFile::TOKEN_BUFFER];
        while (!IsEnd(Keyword(word))) {
            if (DStrICmp(word, "sphere") == 0) {
                e.Shape = PSHAPE_SPHERE;
                Scalar(e.Radius);
            } else if (DStrICmp(word, "cone") == 0) {
                e.Shape = PSHAPE_CONE;
                // The axis comes before the angle or radius in the script, so these two reads
                // cannot be swapped.
                Axis(e);
                Scalar(e.ConeAngle);
            } else if (DStrICmp(word, "cylinder") == 0) {
                e.Shape = PSHAPE_CYLINDER;
                Axis(e);
                Scalar(e.Radius);
            } else if (DStrICmp(word, "maxcount") == 0) {
                e.HasMaxCount = 1;
                // Each of these three limits has its own flag, so a written 0 can be told from a
                // limit that was never given.
                Scalar(e.MaxCount);
            } else if (DStrICmp(word, "period") == 0) {
                e.HasPeriod = 1;
                Scalar(e.Period);
            } else if (DStrICmp(word, "distanceperiod") == 0) {
                e.HasDistancePeriod = 1;
                Scalar(e.DistancePeriod);
            } else if (DStrICmp(word, "velocity") == 0) {
                Scalar(e.Speed);
            } else if (DStrICmp(word, "EMIT") == 0) {
                char name[DFile::TOKEN_BUFFER];
                if (File->NextToken(name, false) == DFile::TOKEN_STRING) {
                    // The name is looked up at once, so it must belong to a definition already
                    // inserted, from this file or an earlier one. An unknown name leaves Emit
                    // null. The block being read is not in the map yet and cannot name itself.
                    e.SetEmit(Defs->FindDefinition(name), false);
                } else {
                    File->UnreadToken();
                    if (Nesting >= MAX_PARTICLE_NESTING)
                        File->InputError("EMIT bodies nested deeper than %d levels", MAX_PARTICLE_NESTING);
                    SParticleDef* def = new SParticleDef;
                    if (!def)
                        FatalError("Out of memory for a particle definition");
                    // Owned by the emitter before it is read.
                    e.SetEmit(def, true);
                    // Counts the inline bodies now open, which bounds the recursion between
                    // Particle and Emitter. The outermost block reads at 0, so 16 bodies may nest
                    // and an EMIT body inside the sixteenth is refused.
                    ++Nesting;
                    Particle(*def);
                    --Nesting;
                }
            } else {
                File->InputError("Unrecognized emitter property");
            }
        }
    }

    void Particle(SParticleDef& p)
    {
        char word[DFile::TOKEN_BUFFER];
        while (!IsEnd(Keyword(word))) {
            if (DStrICmp(word, "duration") == 0) {
                Scalar(p.Duration);
            } else if (DStrICmp(word, "position") == 0) {
                Property(p.Position);
            } else if (DStrICmp(word, "velocity") == 0) {
                Property(p.Velocity);
            } else if (DStrICmp(word, "FLARE") == 0) {
                // Naming the block is enough to switch the flare on; a type line inside it can
                // still replace the 1. STRIP below sets no type, so its type stays 0 unless the
                // block gives one.
                p.Flare.Type = 1;
                Flare(p.Flare);
            } else if (DStrICmp(word, "SEQUENCE") == 0) {
                p.Sequence.Enabled = 1;
                Sequence(p.Sequence);
            } else if (DStrICmp(word, "STRIP") == 0) {
                Strip(p.Strip);
            } else if (DStrICmp(word, "SNAKE") == 0) {
                p.Snake.Type = 0;
                // Replaces the record's default of 0.1 and must come before the block is read, so
                // that a period line in the script wins.
                p.Snake.Period = 0.05f;
                Snake(p.Snake);
            } else if (DStrICmp(word, "EMITTER") == 0) {
                SEmitterDef* e = p.Emitters.Append();
                if (!e)
                    File->InputError("More than %d emitters in one particle", (int)MAX_PARTICLE_EMITTERS);
                // The pointer stays valid during this call, because nested bodies append to their
                // own definition's array and not to this one. It must not be kept past the next
                // Append, which may move the elements.
                Emitter(*e);
            } else {
                File->InputError("Unrecognized particle property");
            }
        }
    }
};

} // namespace

void SParticleDefs::ParseFile(DFile* file)
{
    Reader reader{file, this};
    char text[DFile::TOKEN_BUFFER];
    for (;;) {
        int kind = file->NextToken(text, false);
        if (kind == DFile::TOKEN_END)
            return;
        if (kind != DFile::TOKEN_IDENTIFIER || DStrICmp(text, "PARTICLE") != 0)
            file->InputError("Invalid keyword");
        char name[MAX_PARTICLE_NAME + 1];
        name[0] = 0;
        // The name is optional. Any other token is the first word of the body and goes back for
        // Particle to read.
        if (file->NextToken(text, false) == DFile::TOKEN_STRING)
            DStrCopy(name, sizeof name, text);  // cut to the name limit
        else
            file->UnreadToken();

        // Frees what an abandoned parse may have left behind. Reading then holds the new
        // definition until it is complete.
        delete Reading;
        Reading = new SParticleDef;
        if (!Reading)
            FatalError("Out of memory for a particle definition");
        reader.Particle(*Reading);
        SParticleDef* def = Reading;
        // Cleared before the insert, because from here either the map owns the definition or it is
        // deleted below. Leaving it set would free it a second time in Clear.
        Reading = nullptr;
        if (!Insert(name, def))
            delete def;  // a later duplicate: the first definition wins
    }
}

int SParticleDefs::LoadFolder(const char* folder)
{
    if (!FileSystem)
        return 0;
    DFileSearch* search = FileSystem->FindFirst(folder, ".prt", false, true);
    if (!search)
        return 0;
    int files = 0;
    do {
        // In a do-while loop, continue jumps to the condition, so a skipped entry still advances
        // the search.
        if (search->IsFolder)
            continue;
        DFile* file = FileSystem->Open(search->FoundPath, nullptr, true);
        if (!file)
            continue;
        // A file that opened without content is not parsed or counted, but it is still closed.
        if (file->Content) {
            ParseFile(file);
            ++files;
        }
        CloseFile(file);
    } while (search->Next());
    search->Close();
    delete search;
    return files;
}

void SParticleDefs::LoadAll()
{
    // The order matters: the first definition of a name wins, so the second folder can add names
    // but not replace those of the first. Its scripts can also EMIT anything the first folder
    // defined.
    LoadFolder("universe\\engine\\particles\\");
    LoadFolder("universe\\engine\\mod_particles\\");
}

// ---- name map ---------------------------------------------------------------

namespace {

int32_t HeightOf(SParticleNode* n) { return n ? n->Height : 0; }

// Derives both fields from the children's stored heights, so the children must be up to date
// first. A missing child counts as 0, which gives a leaf height 1 and balance 0.
SParticleNode* Update(SParticleNode* n)
{
    int32_t l = HeightOf(n->Left), r = HeightOf(n->Right);
    n->Height = (l > r ? l : r) + 1;
    n->Balance = r - l;
    return n;
}

SParticleNode* RotateLeft(SParticleNode* n)
{
    SParticleNode* r = n->Right;
    n->Right = r->Left;
    // The old top is now the lower node, so its height is refreshed before that of the new top.
    // The result must be stored where n was linked.
    r->Left = Update(n);
    return Update(r);
}

SParticleNode* RotateRight(SParticleNode* n)
{
    SParticleNode* l = n->Left;
    n->Left = l->Right;
    l->Right = Update(n);
    return Update(l);
}

SParticleNode* Rebalance(SParticleNode* n)
{
    Update(n);
    if (n->Balance > 1) {
        // A right child that leans left needs two rotations. Inserting a, c, b gives a balance 2
        // and c balance -1: turning c right puts b above c, then turning a left puts b on top with
        // a and c below.
        if (n->Right->Balance < 0)
            n->Right = RotateRight(n->Right);
        return RotateLeft(n);
    }
    if (n->Balance < -1) {
        if (n->Left->Balance > 0)
            n->Left = RotateLeft(n->Left);
        return RotateRight(n);
    }
    return n;
}

// Recursion depth is the tree's height, below 1.45 log2(count) + 2.
SParticleNode* InsertNode(SParticleNode* n, SParticleNode* add, bool* taken)
{
    // The new node fits here unchanged, since its default height 1 and balance 0 already describe
    // a leaf.
    if (!n)
        return add;
    int order = DStrICmp(add->Name.c_str(), n->Name.c_str());
    if (order == 0) {
        *taken = true;
        return n;
    }
    if (order < 0)
        n->Left = InsertNode(n->Left, add, taken);
    else
        n->Right = InsertNode(n->Right, add, taken);
    // Each level returns the top of its subtree, which a rotation may have changed, and the level
    // above relinks it. A taken name changes no links, so rebalancing is skipped.
    return *taken ? n : Rebalance(n);
}

} // namespace

bool SParticleDefs::Insert(const char* name, SParticleDef* def)
{
    // Checking first means no node is built for a duplicate, and taken stays false below. On any
    // false return the caller still owns def.
    if (FindDefinition(name))
        return false;
    SParticleNode* node = new SParticleNode;
    if (!node)
        return false;
    node->Name.Set(name);
    node->Def = def;
    bool taken = false;
    Root = InsertNode(Root, node, &taken);
    ++Count;
    return true;
}

SParticleDef* SParticleDefs::FindDefinition(const char* name) const
{
    for (SParticleNode* n = Root; n;) {
        // Must use the same comparison and argument order as InsertNode, or the walk would turn
        // away from existing nodes.
        int order = DStrICmp(name, n->Name.c_str());
        if (order == 0)
            return n->Def;
        n = order < 0 ? n->Left : n->Right;
    }
    return nullptr;
}

SParticleIterator::SParticleIterator(SParticleNode* root)
{
    // Pushes the left edge of the tree, so the smallest name is on top. The stack never holds more
    // than the tree's height: even with 2^31 nodes the bound is about 47, far below 256.
    for (SParticleNode* n = root; n && Depth < STACK; n = n->Left)
        Stack[Depth++] = n;
}

SParticleNode* SParticleIterator::Next()
{
    if (Depth == 0)
        return nullptr;
    SParticleNode* n = Stack[--Depth];
    // The successors of n are the left edge of its right subtree, pushed before n is returned. The
    // links must not change during a walk, so nodes may not be inserted or freed until it ends.
    for (SParticleNode* c = n->Right; c && Depth < STACK; c = c->Left)
        Stack[Depth++] = c;
    return n;
}

void SParticleDefs::Clear()
{
    // Definitions first, in order; then the nodes, children before parents.
    SParticleIterator it(Root);
    while (SParticleNode* n = it.Next()) {
        // Emitters that refer to other definitions by name do not own them, so definitions can be
        // destroyed in any order.
        delete n->Def;
        n->Def = nullptr;
    }
    // Free the nodes by flattening the tree: rotate left children up.
    SParticleNode* n = Root;
    while (n) {
        if (n->Left) {
            SParticleNode* l = n->Left;
            // With b above a and c, a moves up with b on its right; then a, b and c are freed in
            // turn along the right links. This needs no recursion or stack, and the stored heights
            // no longer matter.
            n->Left = l->Right;
            l->Right = n;
            n = l;
        } else {
            SParticleNode* next = n->Right;
            delete n;
            n = next;
        }
    }
    // Leaves an empty map that can be filled again, and lets the destructor call Clear once more
    // without harm.
    Root = nullptr;
    Count = 0;
    delete Reading;
    Reading = nullptr;
}
