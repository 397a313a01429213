// The older LWOB object format, read into the same model as LWO2.
//
// An LWOB file has one layer; polygons carry their surface number (from 1,
// into the SRFS names) instead of a PTAG chunk; a negative number marks a
// polygon with detail polygons, which follow as ordinary polygons.  Its SURF
// chunks describe textures inline: a type string ("Planar Image Map",
// "Fractal Noise", ...) opens a texture layer that the following sub-chunks
// fill; image names become image clips and texture velocities become
// position envelopes, so that the converter sees what an LWO2 file would
// give it.
#include "lwlocal.h"

#include <cmath>

namespace {
const uint32_t ID_FORM = LwId("FORM");
const uint32_t ID_LWOB = LwId("LWOB");

// The whole sub-chunk as a NUL-terminated string (null on failure).
char* ReadWholeString(LwStream* s, uint32_t size)
{
    // The bytes pass through a temporary buffer, because the reader's array has no room for a
    // terminator. The caller owns the returned string and releases it with delete[].
    uint8_t* bytes = LwReadBytes(s, size);
    if (!bytes)
        return nullptr;
    // The sum is done in 64 bits so that a size of 0xFFFFFFFF cannot wrap to 0. The copy fills
    // size bytes and leaves the extra one alone, so the terminator depends on LwAllocArray
    // returning zeroed memory.
    char* text = LwAllocArray<char>((int64_t)size + 1);
    if (text)
        std::memcpy(text, bytes, size);
    else
        LwFailRead();
    delete[] bytes;
    return text;
}
} // namespace

// Picks the kind of texture by substring: a name containing "Image Map" makes an IMAP texture, any
// other name a PROC texture that keeps the whole string as its procedural name. The caller owns
// the result and still has to set Channel and link it into a list. Null means that an allocation
// failed.
LwTexture* LwTexture::CreateFromTypeName(const char* name)
{
    bool image = std::strstr(name, "Image Map") != nullptr;
    LwTexture* t = CreateDefault(image ? LwId("IMAP") : LwId("PROC"));
    if (!t)
        return nullptr;
    if (image) {
        // The first matching word wins, and a name with none of them stays planar. "Cubic Image
        // Map" gives LW_PROJ_CUBIC.
        int32_t projection = LW_PROJ_PLANAR;
        if (std::strstr(name, "Planar"))
            projection = LW_PROJ_PLANAR;
        else if (std::strstr(name, "Cylindrical"))
            projection = LW_PROJ_CYLINDRICAL;
        else if (std::strstr(name, "Spherical"))
            projection = LW_PROJ_SPHERICAL;
        else if (std::strstr(name, "Cubic"))
            projection = LW_PROJ_CUBIC;
        else if (std::strstr(name, "Front"))
            projection = LW_PROJ_FRONT;
        t->ImageMap.Projection = projection;
        t->ImageMap.AaStrength = 1.0f;
        t->ImageMap.Amplitude.Value = 1.0f;
    } else {
        t->Procedural.Name = LwStrDup(name);
        if (!t->Procedural.Name) {
            Free(t);
            return nullptr;
        }
    }
    return t;
}

// Appends a clip to the object and returns its index. Indices start at 1, which leaves 0 free to
// report failure; callers must treat 0 as an error. Each call makes a new clip, even for a name
// seen before. A null name is stored as an empty string.
int32_t LwObject::AddOldClip(const char* name)
{
    LwImageClip* clip = LwImageClip::CreateDefault();
    char* copy = clip ? LwStrDup(name ? name : "") : nullptr;
    if (!copy) {
        LwImageClip::Free(clip);
        return 0;
    }
    // The string is cut in place and then handed to the clip as either Prefix or FileName. For
    // "walk (sequence)" the mark is at offset 5, so the byte at offset 4 becomes the terminator
    // and the prefix is "walk".
    if (char* mark = std::strstr(copy, "(sequence)")) {
        // "name (sequence)": the separator before the mark ends the prefix.
        if (mark > copy)
            mark[-1] = 0;
        else
            mark[0] = 0;
        clip->SourceType = LwId("ISEQ");
        clip->Prefix = copy;
        clip->Digits = 3;
    } else {
        clip->SourceType = LwId("STIL");
        clip->FileName = copy;
    }
    clip->Index = ++ClipCount;
    Clips.AddTail(clip);
    return clip->Index;
}

// Turns a constant velocity into three envelopes, one for each axis, and returns the index of the
// first, or 0 when memory runs out. The other two have the next two indices, so a single number in
// the texture's centre refers to all three.
int32_t LwObject::AddOldVelocity(const float velocity[3], const float centre[3])
{
    // Finished envelopes wait here until all three exist. A failure on a later axis can then free
    // them without having touched Envelopes or EnvelopeCount.
    LwEnvelope* made[3] = {};
    for (int i = 0; i < 3; ++i) {
        // Each allocation is tried only if the one before it succeeded, so a null name stands for
        // a failure anywhere in the chain. The keys are not linked to the envelope yet, which is
        // why the failure path deletes them separately.
        LwEnvelope* e = LwAllocRecord<LwEnvelope>();
        LwKey* k0 = e ? LwAllocRecord<LwKey>() : nullptr;
        LwKey* k1 = k0 ? LwAllocRecord<LwKey>() : nullptr;
        char* name = k1 ? LwStrDup("Position.X") : nullptr;
        if (!name) {
            delete k1;
            delete k0;
            delete e;
            for (LwEnvelope* m : made)
                LwEnvelopeFree(m);
            return 0;
        }
        // Offset 9 is the final letter of "Position.X", so the names end in X, Y and Z.
        name[9] = (char)('X' + i);
        e->Name = name;
        // EnvelopeCount does not change inside the loop. With 3 envelopes already present the new
        // ones get 4, 5 and 6, and the function returns 4.
        e->Index = EnvelopeCount + i + 1;
        e->Type = 0x0301 + i;
        e->Track.Before = e->Track.After = LW_BEH_LINEAR;
        k0->Shape = k1->Shape = (int32_t)LwId("LINE");
        k0->Time = 0;
        k0->Value = centre[i];
        k1->Time = 1.0f;
        // The second key is one time unit after the first. A centre of 2 and a velocity of 0.1
        // give the values 2 at time 0 and 5 at time 1.
        k1->Value = centre[i] + velocity[i] * 30;
        k0->next = k1;
        k1->prev = k0;
        e->Track.Keys = k0;
        e->Track.KeyCount = 2;
        made[i] = e;
    }
    for (LwEnvelope* e : made)
        Envelopes.AddTail(e);
    int32_t first = EnvelopeCount + 1;
    EnvelopeCount += 3;
    return first;
}

// ---- polygons --------------------------------------------------------------
bool LwObject::ReadOldPolygonChunk(LwStream* s, uint32_t size, LwPolygonList* polygons,
                                   int32_t pointOffset)
{
    if (size == 0)
        return true;
    // Clears the byte counter and with it any earlier error mark, which would make the next read
    // return null at once.
    LwSetReadCount(0);
    const uint8_t* block = LwReadView(s, size);
    // The callback decodes one polygon and must consume the same bytes whether or not it is given
    // storage. Without corners it skips the indices, 2 bytes each, and without a polygon record it
    // stores nothing, but it returns the corner count in either case.
    bool ok = block &&
              LwParsePolygons(block, size, polygons,
                              [&](LwBulk* c, LwPolygon* p, LwPolygonCorner* corners) {
                                  // Corner count, point indices, surface number.
                                  int32_t n = (int32_t)c->U2();
                                  if (!corners) {
                                      c->Skip(2 * (size_t)n);
                                  } else {
                                      for (int32_t k = 0; k < n; ++k)
                                          corners[k].Point = (int32_t)c->U2() + pointOffset;
                                  }
                                  int32_t surface = c->I2();
                                  // A stored -3 means surface 3 with a detail count after it,
                                  // which ends up as tag 2. The count has to be consumed even
                                  // though it is not used, or the next polygon would start reading
                                  // 2 bytes too early.
                                  if (surface < 0) {
                                      c->U2();  // the detail count: the details follow
                                      surface = -surface;
                                  }
                                  if (p) {
                                      p->Type = LwId("FACE");
                                      p->CornerCount = n;
                                      p->SurfaceTag = surface - 1;
                                  }
                                  return n;
                              });
    // This empties the whole list, including polygons from earlier POLS chunks. The caller gives
    // up the object when it gets false.
    if (!ok)
        polygons->Free();
    return ok;
}

// ---- surfaces --------------------------------------------------------------
LwSurface* LwObject::ReadOldSurfaceChunk(LwStream* s, uint32_t size, LwObject* object)
{
    LwSurface* surface = LwSurface::CreateDefault();
    if (!surface)
        return nullptr;
    // These two point at the texture and shader opened last and keep their values from one
    // sub-chunk to the next. They do not own anything: the records belong to the surface's lists.
    LwTexture* texture = nullptr;
    LwPlugin* shader = nullptr;
    // Taken before the name is read, because the chunk size counts the name as well.
    int64_t start = s->Tell();
    LwSetReadCount(0);
    surface->Name = LwReadS0(s);
    // Each sub-chunk goes through up to two switches. The first handles surface values and texture
    // openers; anything it does not know goes on to the second, which fills the current texture.
    // Returning false stops the walk and discards the surface, while returning true without
    // reading skips the sub-chunk.
    bool ok = !LwReadFailed() && LwWalkSubChunks(s, start, size, [&](uint32_t id, uint32_t sub) {
        LwSurface* f = surface;
        DList<LwTexture>* list = nullptr;
        uint32_t channel = 0;
        switch (id) {
        case LwId("COLR"):
            for (float& c : f->Colour.Rgb)
                c = (float)LwReadU1(s) / 255.0f;
            break;
        case LwId("FLAG"): {
            uint32_t flags = LwReadU2(s);
            // 1.56207 radians is about 89.5 degrees. SMAN writes the same field, so whichever
            // comes later in the file decides.
            if (flags & 0x4)
                f->SmoothingAngle = 1.56207f;
            if (flags & 0x8)
                f->ColourHighlights.Value = 1.0f;
            if (flags & 0x10)
                f->ColourFilter.Value = 1.0f;
            if (flags & 0x80)
                f->DiffuseSharpness.Value = 0.5f;
            if (flags & 0x100)
                f->SideFlags = 3;
            if (flags & 0x200)
                f->AdditiveTransparency.Value = 1.0f;
            break;
        }
        // These words are fixed point with 256 as 1.0, so 128 gives 0.5. VLUM, VDIF and VSPC write
        // the same fields as floats, and the later sub-chunk wins.
        case LwId("LUMI"): f->Luminosity.Value = (float)LwReadI2(s) / 256.0f; break;
        case LwId("DIFF"): f->Diffuse.Value = (float)LwReadI2(s) / 256.0f; break;
        case LwId("SPEC"): f->Specularity.Value = (float)LwReadI2(s) / 256.0f; break;
        case LwId("REFL"): f->Reflection.Value = (float)LwReadI2(s) / 256.0f; break;
        case LwId("TRAN"): f->Transparency.Value = (float)LwReadI2(s) / 256.0f; break;
        case LwId("VLUM"): f->Luminosity.Value = LwReadF4(s); break;
        case LwId("VDIF"): f->Diffuse.Value = LwReadF4(s); break;
        case LwId("VSPC"): f->Specularity.Value = LwReadF4(s); break;
        case LwId("GLOS"): {
            // ln(0) has no value: a zero glossiness word gives glossiness 0.
            uint32_t g = LwReadU2(s);
            // A word of 1024 gives 6.931 * 0.04809, about 0.333; a word of 1 gives 0, and the
            // largest, 65535, about 0.533.
            f->Glossiness.Value = g ? (float)std::log((double)g) * 0.048089873f : 0.0f;
            break;
        }
        case LwId("RFLT"): f->Reflection.Options = (int32_t)LwReadU2(s); break;
        case LwId("RIMG"): {
            char* name = LwReadS0(s);
            if (LwReadFailed())
                return false;
            // The clip goes to the object, not the surface, and only its index is kept here.
            // AddOldClip copies the name, so this copy is deleted whether or not it succeeded.
            f->Reflection.ClipIndex = object->AddOldClip(name);
            f->Reflection.Options = 3;
            delete[] name;
            if (!f->Reflection.ClipIndex)
                return false;
            break;
        }
        case LwId("RSAN"): f->Reflection.SeamAngle = LwReadF4(s); break;
        case LwId("RIND"): f->RefractionIndex.Value = LwReadF4(s); break;
        case LwId("SMAN"): f->SmoothingAngle = LwReadF4(s); break;
        case LwId("CTEX"): list = &f->Colour.Textures; channel = LwId("COLR"); break;
        case LwId("DTEX"): list = &f->Diffuse.Textures; channel = LwId("DIFF"); break;
        case LwId("STEX"): list = &f->Specularity.Textures; channel = LwId("SPEC"); break;
        case LwId("RTEX"): list = &f->Reflection.Textures; channel = LwId("REFL"); break;
        case LwId("TTEX"): list = &f->Transparency.Textures; channel = LwId("TRAN"); break;
        case LwId("LTEX"): list = &f->Luminosity.Textures; channel = LwId("LUMI"); break;
        case LwId("BTEX"): list = &f->Bump.Textures; channel = LwId("BUMP"); break;
        case LwId("SHDR"): {
            LwPlugin* p = LwAllocRecord<LwPlugin>();
            if (!p)
                return false;
            // Until AddTail the plug-in belongs to this block, so a failed name read must free it
            // here.
            p->Name = ReadWholeString(s, sub);
            if (!p->Name) {
                LwPluginFree(p);
                return false;
            }
            f->Shaders.AddTail(p);
            ++f->ShaderCount;
            shader = p;
            break;
        }
        case LwId("SDAT"):
            // The data belongs to the latest SHDR. Without one it is ignored, and a second SDAT
            // replaces the first.
            if (shader) {
                uint8_t* data = LwReadBytes(s, sub);
                if (!data)
                    return false;
                delete[] shader->Data;
                shader->Data = data;
                shader->DataSize = (int32_t)sub;
            }
            break;
        default:
            if (texture)
                break;
            return true;  // texture sub-chunks before any texture are ignored
        }
        // An opener creates the texture and makes it current, replacing the previous one as the
        // target of later sub-chunks. It is linked to the surface at once, so a later failure
        // frees it together with the surface.
        if (list) {
            char* type = ReadWholeString(s, sub);
            LwTexture* t = type ? LwTexture::CreateFromTypeName(type) : nullptr;
            delete[] type;
            if (!t)
                return false;
            t->Channel = channel;
            list->AddTail(t);
            texture = t;
            return true;
        }
        if (!texture)
            return true;
        LwTexture* t = texture;
        bool image = t->Type == LwId("IMAP");
        switch (id) {
        case LwId("TFLG"): {
            uint32_t flags = LwReadU2(s);
            // The highest of the three axis bits wins: 6 has bits 4 and 2 set and gives axis 2.
            // With none set the axis stays as it was.
            int32_t axis = flags & 4 ? 2 : flags & 2 ? 1 : flags & 1 ? 0 : t->Axis;
            t->Axis = (int16_t)axis;
            (image ? t->ImageMap.Axis : t->Procedural.Axis) = axis;
            if (flags & 0x8)
                t->Mapping.CoordinateSystem = 1;
            if (flags & 0x10)
                t->Negative = 1;
            if (flags & 0x20)
                t->ImageMap.PixelBlending = 1;
            if (flags & 0x40) {
                t->ImageMap.AaStrength = 1.0f;
                t->ImageMap.AaFlags = 1;
            }
            break;
        }
        case LwId("TSIZ"):
            for (float& v : t->Mapping.Size.Value)
                v = LwReadF4(s);
            break;
        case LwId("TCTR"):
            for (float& v : t->Mapping.Centre.Value)
                v = LwReadF4(s);
            break;
        case LwId("TFAL"):
            for (float& v : t->Mapping.Falloff.Value)
                v = LwReadF4(s);
            break;
        case LwId("TVEL"): {
            float velocity[3];
            for (float& v : velocity)
                v = LwReadF4(s);
            // Failed reads return 0, so without this check a truncated sub-chunk would produce
            // envelopes with no motion.
            if (LwReadFailed())
                return false;
            // The keys are built from the centre known at this point, so they reflect a TCTR that
            // came earlier.
            t->Mapping.Centre.Envelope = object->AddOldVelocity(velocity, t->Mapping.Centre.Value);
            if (!t->Mapping.Centre.Envelope)
                return false;
            break;
        }
        case LwId("TCLR"):
            if (!image)
                for (float& v : t->Procedural.Values)
                    v = (float)LwReadU1(s) / 255.0f;
            break;
        case LwId("TVAL"):
            // Shares Values[0] with the first colour byte of TCLR; the later sub-chunk decides.
            if (!image)
                t->Procedural.Values[0] = (float)LwReadI2(s) / 256.0f;
            break;
        case LwId("TAMP"):
            if (image)
                t->ImageMap.Amplitude.Value = LwReadF4(s);
            break;
        case LwId("TIMG"): {
            char* name = LwReadS0(s);
            if (LwReadFailed())
                return false;
            t->ImageMap.ClipIndex = object->AddOldClip(name);
            delete[] name;
            if (!t->ImageMap.ClipIndex)
                return false;
            break;
        }
        case LwId("TAAS"):
            t->ImageMap.AaStrength = LwReadF4(s);
            t->ImageMap.AaFlags = 1;
            break;
        case LwId("TREF"):
            // A repeated TREF would otherwise leak the earlier string. The pointer is overwritten
            // straight away, with null if the read fails, so it never dangles.
            delete[] t->Mapping.ReferenceObject;
            t->Mapping.ReferenceObject = ReadWholeString(s, sub);
            if (!t->Mapping.ReferenceObject)
                return false;
            break;
        }
        return true;
    });
    // Clips and envelopes added along the way stay in the object, which the caller frees when the
    // load fails.
    if (!ok) {
        LwSurface::Free(surface);
        return nullptr;
    }
    return surface;
}

// ---- loading ---------------------------------------------------------------
LwObject* LwObject::LoadOldFormat(const char* path, uint32_t* failId, int32_t* failPosition)
{
    return LwLoadFile(path, LoadOldStream, failId, failPosition);
}

// Checks the form header, walks the chunks into the single layer, then derives the rest. Polygons
// hold only tag numbers during the walk, so SRFS and SURF may come after POLS, but PNTS must come
// before the POLS that uses it because its offset is added to the point indices.
LwObject* LwObject::LoadOldStream(LwStream* s, uint32_t* failId, int32_t* failPosition)
{
    uint32_t form, formSize, type;
    if (!LwReadFormHeader(s, &form, &formSize, &type))
        return nullptr;
    if (form != ID_FORM || type != ID_LWOB) {
        // 12 is the length of the header just read, three words of 4 bytes. The ID is 0 because no
        // chunk has been entered yet.
        LwSetFailure(failId, failPosition, 0, 12);
        return nullptr;
    }
    LwObject* object = LwNewObject();
    if (!object)
        return nullptr;
    LwLayer* layer = object->Layers.head;
    object->LayerCount = 1;
    uint32_t id = 0;
    bool ok = LwWalkChunks(s, formSize, &id, [&](uint32_t chunkId, uint32_t size) -> bool {
        switch (chunkId) {
        case LwId("PNTS"):
            return ReadPointChunk(s, size, &layer->Points);
        case LwId("POLS"):
            return ReadOldPolygonChunk(s, size, &layer->Polygons, layer->Points.Offset);
        case LwId("SRFS"):
            return ReadTagChunk(s, size, &object->Tags);
        case LwId("SURF"):
            return LwAppendCounted(&object->Surfaces, &object->SurfaceCount,
                                   ReadOldSurfaceChunk(s, size, object));
        default:
            return true;
        }
    });
    // The position is saved before the window is dropped, so that a failure reports where chunk
    // reading stopped.
    int64_t failAt = s->Tell();
    s->DropWindow();
    // Derivation runs only over a complete set of chunks. If it fails, the load is reported as
    // failed in the same way as a damaged chunk.
    ok = ok && LwDeriveLayer(layer, object, false);
    if (!ok) {
        LwSetFailure(failId, failPosition, id, failAt);
        Free(object);
        return nullptr;
    }
    return object;
}
