// LWO2 surfaces, their texture layers and shaders, and image clips.
//
// A SURF chunk is a name, a source name and a run of sub-chunks; texture
// layers come as BLOK sub-chunks whose header names the channel they feed
// and whose ordinal string orders them within it.  A CLIP chunk is an index,
// one source sub-chunk (still image, sequence, animation, reference, colour
// cycle) and optional modifiers.  Every walk goes through LwWalkSubChunks,
// which keeps each field group inside its own sub-chunk.
//
// Everything is kept, though the converter reads only the basic channels,
// the colour image maps and still-image clips.
#include "lwlocal.h"

// ---- defaults and release --------------------------------------------------
LwSurface* LwSurface::CreateDefault()
{
    // LwAllocRecord must hand back a record whose pointers are null and lists empty:
    // ReadSurfaceChunk passes a half-read surface to Free, which deletes each pointer whether or
    // not it was ever filled.
    LwSurface* s = LwAllocRecord<LwSurface>();
    if (!s)
        return nullptr;
    for (float& c : s->Colour.Rgb)
        c = 0.78431f;
    // These values stand for channels the chunk does not mention, since ReadSurfaceChunk
    // overwrites a field only when its sub-chunk turns up. A surface without DIFF therefore stays
    // fully diffuse instead of turning black.
    s->Diffuse.Value = 1.0f;
    s->Glossiness.Value = 0.4f;
    s->RefractionIndex.Value = 1.0f;
    s->Bump.Value = 1.0f;
    s->SideFlags = 1;
    return s;
}

// Releases shaders and clip filters alike. A filter never gets an ordinal, so that pointer is
// still null here and its delete does nothing. Null is accepted.
void LwPluginFree(LwPlugin* plugin)
{
    if (!plugin)
        return;
    delete[] plugin->Ordinal;
    delete[] plugin->Name;
    delete[] plugin->Data;
    delete plugin;
}

// Starts a layer of the given block type with values that hold when the matching sub-chunks are
// absent: no SIZE means a scale of 1 on each axis, no OPAC full opacity, and no ENAB an enabled
// layer.
LwTexture* LwTexture::CreateDefault(uint32_t type)
{
    LwTexture* t = LwAllocRecord<LwTexture>();
    if (!t)
        return nullptr;
    t->Type = type;
    for (float& v : t->Mapping.Size.Value)
        v = 1.0f;
    t->Opacity.Value = 1.0f;
    t->Enabled = 1;
    return t;
}

// Frees the strings and arrays of all three texture kinds without looking at Type. A layer fills
// just one kind, so the pointers of the other two must still be null from allocation.
void LwTexture::Free(LwTexture* t)
{
    if (!t)
        return;
    delete[] t->Ordinal;
    delete[] t->ImageMap.UvMapName;
    delete[] t->Procedural.Name;
    delete[] t->Procedural.Data;
    delete[] t->Gradient.ParameterName;
    delete[] t->Gradient.ItemName;
    delete[] t->Gradient.Keys;
    delete[] t->Gradient.IntKeys;
    delete[] t->Mapping.ReferenceObject;
    delete t;
}

void LwSurface::Free(LwSurface* s)
{
    if (!s)
        return;
    delete[] s->Name;
    delete[] s->SourceName;
    // These are the same ten lists that AddTexture can file a layer into. A channel added there
    // needs its list here too, or its layers leak with the surface.
    DList<LwTexture>* lists[] = {
        &s->Colour.Textures,       &s->Luminosity.Textures,   &s->Diffuse.Textures,
        &s->Specularity.Textures,  &s->Glossiness.Textures,   &s->Reflection.Textures,
        &s->Transparency.Textures, &s->RefractionIndex.Textures, &s->Translucency.Textures,
        &s->Bump.Textures,
    };
    for (DList<LwTexture>* list : lists)
        LwListFree(list, LwTexture::Free);
    LwListFree(&s->Shaders, LwPluginFree);
    delete s;
}

LwImageClip* LwImageClip::CreateDefault()
{
    LwImageClip* c = LwAllocRecord<LwImageClip>();
    if (!c)
        return nullptr;
    c->Contrast.Value = 1.0f;
    c->Brightness.Value = 1.0f;
    c->Saturation.Value = 1.0f;
    c->Gamma.Value = 1.0f;
    return c;
}

void LwImageClip::Free(LwImageClip* c)
{
    if (!c)
        return;
    delete[] c->FileName;
    delete[] c->Prefix;
    delete[] c->Suffix;
    delete[] c->ServerName;
    delete[] c->ServerData;
    LwListFree(&c->ImageFilters, LwPluginFree);
    LwListFree(&c->PixelFilters, LwPluginFree);
    delete c;
}

// Files a layer under the channel its header named. On true the surface owns the layer and Free
// releases it; on false, for a channel without a list, the layer still belongs to the caller.
bool LwSurface::AddTexture(LwSurface* s, LwTexture* t)
{
    DList<LwTexture>* list;
    switch (t->Channel) {
    case LwId("COLR"): list = &s->Colour.Textures; break;
    case LwId("LUMI"): list = &s->Luminosity.Textures; break;
    case LwId("DIFF"): list = &s->Diffuse.Textures; break;
    case LwId("SPEC"): list = &s->Specularity.Textures; break;
    case LwId("GLOS"): list = &s->Glossiness.Textures; break;
    case LwId("REFL"): list = &s->Reflection.Textures; break;
    case LwId("TRAN"): list = &s->Transparency.Textures; break;
    case LwId("RIND"): list = &s->RefractionIndex.Textures; break;
    case LwId("TRNL"): list = &s->Translucency.Textures; break;
    case LwId("BUMP"): list = &s->Bump.Textures; break;
    default: return false;
    }
    // Sorting on insertion keeps the list in ordinal order at all times, so the order of the BLOK
    // sub-chunks in the file does not decide the order of the layers.
    LwListInsertSorted(list, t, [](const LwTexture* a, const LwTexture* b) {
        return LwCompareOrdinals(a->Ordinal, b->Ordinal);
    });
    return true;
}

// ---- shared pieces ---------------------------------------------------------
uint8_t* LwReadRest(LwStream* s, uint32_t size, int32_t* outSize)
{
    // The read count must have started at zero at the beginning of this sub-chunk. With a size of
    // 20 and a name that took 4 bytes, 16 remain for the data. A negative result means the fields
    // before it ran past the declared size.
    int64_t n = (int64_t)size - LwGetReadCount();
    // On this path outSize keeps its old value and the result is null, so callers go by the
    // failure flag, as LwReadFilterPlugin does.
    if (LwReadFailed() || n < 0) {
        LwFailRead();
        return nullptr;
    }
    *outSize = (int32_t)n;
    return LwReadBytes(s, n);
}

// Reads an IFLT or PFLT body: name, flags, then the remaining bytes as data. The caller owns the
// result; null means failure, with the partial record already released.
LwPlugin* LwReadFilterPlugin(LwStream* s, uint32_t size)
{
    LwPlugin* p = LwAllocRecord<LwPlugin>();
    if (!p) {
        LwFailRead();
        return nullptr;
    }
    // The name and flags must be read before LwReadRest, which takes whatever the count says is
    // left over.
    p->Name = LwReadS0(s);
    p->Flags = (int32_t)LwReadU2(s);
    p->Data = LwReadRest(s, size, &p->DataSize);
    if (LwReadFailed()) {
        LwPluginFree(p);
        return nullptr;
    }
    return p;
}

namespace {
// A FUNC sub-chunk: a name, then the rest as the plug-in's data.
void ReadFunction(LwStream* s, uint32_t size, char** name, uint8_t** data, int32_t* dataSize)
{
    LwReadS0Into(s, name);
    // A block may hold more than one FUNC, and the last one wins. The old array is released first,
    // and the pointer is overwritten at once, with null if the read fails, so a later Free cannot
    // delete it twice.
    delete[] *data;
    *data = LwReadRest(s, size, dataSize);
}
} // namespace

// Shared by the three texture kinds, which call it for their TMAP sub-chunk. TMAP has no fields of
// its own before its sub-chunks, so the nested walk starts at the current position with the full
// size.
bool LwTexture::ReadMapping(LwStream* s, uint32_t size)
{
    LwMapping* m = &Mapping;
    return LwWalkSubChunks(s, s->Tell(), size, [&](uint32_t id, uint32_t) {
        switch (id) {
        case LwId("CNTR"): LwReadVParam(s, &m->Centre); break;
        case LwId("SIZE"): LwReadVParam(s, &m->Size); break;
        case LwId("ROTA"): LwReadVParam(s, &m->Rotation); break;
        case LwId("FALL"):
            m->FalloffType = (int32_t)LwReadU2(s);
            LwReadVParam(s, &m->Falloff);
            break;
        case LwId("OREF"):
            LwReadS0Into(s, &m->ReferenceObject);
            break;
        case LwId("CSYS"): m->CoordinateSystem = (int32_t)LwReadU2(s); break;
        }
        return true;
    });
}

// Reads the ordinal string and then the header's sub-chunks, among them CHAN, which AddTexture
// later needs to pick a list. ReadBlock must call this before the body readers, as it leaves the
// stream at the first byte of the body.
bool LwTexture::ReadHeader(LwStream* s, uint32_t size)
{
    LwTexture* t = this;
    int64_t start = s->Tell();
    // Set before the ordinal is read, so that a string without its terminator fails at the end of
    // the header instead of running on into the body.
    LwLimitScope scope(s, start + LwEven(size));
    LwSetReadCount(0);
    t->Ordinal = LwReadS0(s);
    if (LwReadFailed())
        return false;
    // The walk is given the header's start rather than the current position, because size also
    // counts the ordinal. Passing the position after it would move the end too far by the length
    // of that string.
    bool ok = LwWalkSubChunks(s, start, size, [&](uint32_t id, uint32_t) {
        switch (id) {
        case LwId("CHAN"): t->Channel = LwReadU4(s); break;
        case LwId("OPAC"):
            t->OpacityType = (int16_t)LwReadU2(s);
            LwReadEParam(s, &t->Opacity);
            break;
        case LwId("ENAB"): t->Enabled = (int16_t)LwReadU2(s); break;
        case LwId("NEGA"): t->Negative = (int16_t)LwReadU2(s); break;
        case LwId("AXIS"): t->Axis = (int16_t)LwReadU2(s); break;
        }
        return true;
    });
    // Headers are padded to an even length: one of 37 bytes ends at start + 38. Without this step
    // the body walk could begin on the pad byte and misread the next id.
    return ok && LwSkipTo(s, start + LwEven(size));
}

bool LwTexture::ReadImageMap(LwStream* s, int64_t start, int64_t size)
{
    LwTexture* t = this;
    LwImageMap* m = &t->ImageMap;
    return LwWalkSubChunks(s, start, size, [&](uint32_t id, uint32_t sub) {
        switch (id) {
        // The nested result is returned directly, so a failure inside TMAP also ends this walk.
        // Ids without a case fall through to true and are passed over.
        case LwId("TMAP"): return t->ReadMapping(s, sub);
        case LwId("PROJ"): m->Projection = (int32_t)LwReadU2(s); break;
        case LwId("AXIS"): m->Axis = (int32_t)LwReadU2(s); break;
        case LwId("IMAG"): m->ClipIndex = (int32_t)LwReadVX(s); break;
        case LwId("VMAP"):
            LwReadS0Into(s, &m->UvMapName);
            break;
        case LwId("WRAP"):
            m->WrapWidthType = (int32_t)LwReadU2(s);
            m->WrapHeightType = (int32_t)LwReadU2(s);
            break;
        case LwId("WRPW"): LwReadEParam(s, &m->WrapWidth); break;
        case LwId("WRPH"): LwReadEParam(s, &m->WrapHeight); break;
        case LwId("AAST"):
            m->AaFlags = (int32_t)LwReadU2(s);
            m->AaStrength = LwReadF4(s);
            break;
        case LwId("PIXB"): m->PixelBlending = (int32_t)LwReadU2(s); break;
        case LwId("STCK"): LwReadEParam(s, &m->Sticky); break;
        case LwId("TAMP"): LwReadEParam(s, &m->Amplitude); break;
        }
        return true;
    });
}

bool LwTexture::ReadProcedural(LwStream* s, int64_t start, int64_t size)
{
    LwTexture* t = this;
    LwProcedural* p = &t->Procedural;
    return LwWalkSubChunks(s, start, size, [&](uint32_t id, uint32_t sub) {
        switch (id) {
        case LwId("TMAP"): return t->ReadMapping(s, sub);
        case LwId("AXIS"): p->Axis = (int32_t)LwReadU2(s); break;
        // The size tells how many values there are: 4 bytes give one, 8 give two and 12 give
        // three. Values not present keep what the record was created with.
        case LwId("VALU"):
            p->Values[0] = LwReadF4(s);
            if (sub >= 8)
                p->Values[1] = LwReadF4(s);
            if (sub >= 12)
                p->Values[2] = LwReadF4(s);
            break;
        case LwId("FUNC"):
            ReadFunction(s, sub, &p->Name, &p->Data, &p->DataSize);
            break;
        }
        return true;
    });
}

bool LwTexture::ReadGradient(LwStream* s, int64_t start, int64_t size)
{
    LwTexture* t = this;
    LwGradient* g = &t->Gradient;
    return LwWalkSubChunks(s, start, size, [&](uint32_t id, uint32_t sub) {
        switch (id) {
        case LwId("TMAP"): return t->ReadMapping(s, sub);
        case LwId("PNAM"):
            LwReadS0Into(s, &g->ParameterName);
            break;
        case LwId("INAM"):
            LwReadS0Into(s, &g->ItemName);
            break;
        case LwId("GRST"): g->Start = LwReadF4(s); break;
        case LwId("GREN"): g->End = LwReadF4(s); break;
        case LwId("GRPT"): g->Repeat = (int32_t)LwReadU2(s); break;
        case LwId("FKEY"): {
            int32_t n = (int32_t)(sub / 20);
            // A key takes 20 bytes, the value and its colour as 4-byte floats. Division rounds
            // down, so a sub-chunk of 45 bytes yields two keys and its last 5 bytes are not read
            // as a key.
            LwGradientKey* keys = LwAllocArray<LwGradientKey>(n);
            if (!keys)
                return false;
            for (int32_t i = 0; i < n; ++i) {
                keys[i].Value = LwReadF4(s);
                for (float& c : keys[i].Colour)
                    c = LwReadF4(s);
            }
            // The new array replaces that of an earlier FKEY, and the count changes with it so
            // that the two always agree.
            delete[] g->Keys;
            g->Keys = keys;
            g->KeyCount = n;
            break;
        }
        case LwId("IKEY"): {
            // Integer keys are 2 bytes each and have their own count, which is taken from this
            // sub-chunk's size and not matched against KeyCount.
            int32_t n = (int32_t)(sub / 2);
            int16_t* keys = LwAllocArray<int16_t>(n);
            if (!keys)
                return false;
            for (int32_t i = 0; i < n; ++i)
                keys[i] = (int16_t)LwReadU2(s);
            delete[] g->IntKeys;
            g->IntKeys = keys;
            g->IntKeyCount = n;
            break;
        }
        }
        return true;
    });
}

// Reads a texture block from just behind its 4-byte type; blockSize leaves that type out. The
// caller owns the result. On failure the layer is freed, the failure flag is raised and null is
// returned.
LwTexture* LwTexture::ReadBlock(LwStream* s, int64_t blockSize, uint32_t type)
{
    int64_t start = s->Tell();
    LwTexture* t = LwTexture::CreateDefault(type);
    if (!t)
        return nullptr;
    LwSetReadCount(0);
    uint32_t headerSize = LwReadU2(s);
    bool ok = !LwReadFailed() && t->ReadHeader(s, headerSize);
    // What is left for the body after the size field and the padded header. For a block of 100
    // bytes with a 40-byte header, 2 + 40 are used and 58 remain.
    int64_t rest = start + blockSize - s->Tell();
    if (ok) {
        // The caller lets just IMAP, PROC and GRAD through, so the last branch can take GRAD
        // without testing for it. A new block type needs a branch here as well as in
        // ReadSurfaceChunk.
        if (type == LwId("IMAP"))
            ok = t->ReadImageMap(s, s->Tell(), rest);
        else if (type == LwId("PROC"))
            ok = t->ReadProcedural(s, s->Tell(), rest);
        else
            ok = t->ReadGradient(s, s->Tell(), rest);
    }
    // The read count is a 32-bit signed number, so a larger block could not be reported to the
    // enclosing walk.
    if (!ok || blockSize > INT32_MAX) {
        LwTexture::Free(t);
        LwFailRead();
        return nullptr;
    }
    // The nested reads have changed the shared count, so it is set to the whole block. The caller
    // then adds 4 for the type: a BLOK of 104 bytes reports 100 + 4.
    LwSetReadCount((int32_t)blockSize);
    return t;
}

// Follows the same contract as LwTexture::ReadBlock: start behind the type, give ownership to the
// caller, and leave the read count at blockSize.
LwPlugin* LwPlugin::ReadShader(LwStream* s, int64_t blockSize)
{
    int64_t start = s->Tell();
    LwPlugin* p = LwAllocRecord<LwPlugin>();
    if (!p)
        return nullptr;
    LwSetReadCount(0);
    uint32_t headerSize = LwReadU2(s);
    int64_t headerStart = s->Tell();
    bool ok = !LwReadFailed();
    if (ok) {
        // The limit covers the header alone and ends with this block, before the skip and the body
        // walk below, which have to go beyond it.
        LwLimitScope scope(s, headerStart + LwEven(headerSize));
        p->Ordinal = LwReadS0(s);
        ok = !LwReadFailed() &&
             LwWalkSubChunks(s, headerStart, headerSize, [&](uint32_t id, uint32_t) {
                 if (id == LwId("ENAB"))
                     p->Flags = (int32_t)LwReadU2(s);
                 return true;
             });
    }
    // The chained tests keep the stream from being moved after a failure. They also fix the order:
    // the remaining size below is taken from the position after the skip, so the header's padding
    // is not counted as body.
    ok = ok && LwSkipTo(s, headerStart + LwEven(headerSize));
    ok = ok && LwWalkSubChunks(s, s->Tell(), start + blockSize - s->Tell(),
                               [&](uint32_t id, uint32_t sub) {
                                   if (id == LwId("FUNC"))
                                       ReadFunction(s, sub, &p->Name, &p->Data, &p->DataSize);
                                   return true;
                               });
    if (!ok || blockSize > INT32_MAX) {
        LwPluginFree(p);
        LwFailRead();
        return nullptr;
    }
    LwSetReadCount((int32_t)blockSize);
    return p;
}

// ---- surfaces --------------------------------------------------------------
LwSurface* LwObject::ReadSurfaceChunk(LwStream* s, uint32_t size)
{
    // The surface belongs to this function until it is returned. Each failure below must free it,
    // along with any layers and shaders already attached.
    LwSurface* surface = LwSurface::CreateDefault();
    if (!surface)
        return nullptr;
    // Taken before the two names, because the chunk size includes them and the walk measures its
    // end from here.
    int64_t start = s->Tell();
    LwSetReadCount(0);
    surface->Name = LwReadS0(s);
    surface->SourceName = LwReadS0(s);
    bool ok = !LwReadFailed() && LwWalkSubChunks(s, start, size, [&](uint32_t id, uint32_t sub) {
        LwSurface* f = surface;
        // The common layout of a channel: a float value followed by a variable-length envelope
        // index. COLR has three floats instead of one and so is read separately.
        auto Channel = [s](auto& channel) {
            channel.Value = LwReadF4(s);
            channel.Envelope = (int32_t)LwReadVX(s);
        };
        switch (id) {
        case LwId("COLR"):
            for (float& c : f->Colour.Rgb)
                c = LwReadF4(s);
            f->Colour.Envelope = (int32_t)LwReadVX(s);
            break;
        case LwId("LUMI"): Channel(f->Luminosity); break;
        case LwId("DIFF"): Channel(f->Diffuse); break;
        case LwId("SPEC"): Channel(f->Specularity); break;
        case LwId("GLOS"): Channel(f->Glossiness); break;
        case LwId("REFL"): Channel(f->Reflection); break;
        case LwId("RFOP"): f->Reflection.Options = (int32_t)LwReadU2(s); break;
        case LwId("RIMG"): f->Reflection.ClipIndex = (int32_t)LwReadVX(s); break;
        case LwId("RSAN"): f->Reflection.SeamAngle = LwReadF4(s); break;
        case LwId("TRAN"): Channel(f->Transparency); break;
        case LwId("TROP"): f->Transparency.Options = (int32_t)LwReadU2(s); break;
        case LwId("TIMG"): f->Transparency.ClipIndex = (int32_t)LwReadVX(s); break;
        case LwId("RIND"): Channel(f->RefractionIndex); break;
        case LwId("TRNL"): Channel(f->Translucency); break;
        case LwId("BUMP"): Channel(f->Bump); break;
        case LwId("SMAN"): f->SmoothingAngle = LwReadF4(s); break;
        case LwId("SIDE"): f->SideFlags = (int32_t)LwReadU2(s); break;
        case LwId("CLRH"): LwReadEParam(s, &f->ColourHighlights); break;
        case LwId("CLRF"): LwReadEParam(s, &f->ColourFilter); break;
        case LwId("ADTR"): LwReadEParam(s, &f->AdditiveTransparency); break;
        case LwId("SHRP"): LwReadEParam(s, &f->DiffuseSharpness); break;
        case LwId("GVAL"): LwReadEParam(s, &f->Glow); break;
        // The mere presence of LINE turns the outline on. Its further fields depend on the size: 2
        // bytes bring the flags, 6 also the line size, 8 also the envelope. A 6-byte LINE thus
        // leaves the envelope at its default.
        case LwId("LINE"):
            f->Line.Enabled = 1;
            if (sub >= 2)
                f->Line.Flags = (uint16_t)LwReadU2(s);
            if (sub >= 6)
                f->Line.Size.Value = LwReadF4(s);
            if (sub >= 8)
                f->Line.Size.Envelope = (int32_t)LwReadVX(s);
            break;
        // ALPH sets both mode and value while AVAL sets the value alone, so if a surface has both,
        // the later one decides Alpha.
        case LwId("ALPH"):
            f->AlphaMode = (int32_t)LwReadU2(s);
            f->Alpha = LwReadF4(s);
            break;
        case LwId("AVAL"): f->Alpha = LwReadF4(s); break;
        case LwId("BLOK"): {
            uint32_t type = LwReadU4(s);
            // A BLOK shorter than its type field would give a negative block size below, so the
            // whole surface is refused.
            if (LwReadFailed() || sub < 4)
                return false;
            if (type == LwId("IMAP") || type == LwId("PROC") || type == LwId("GRAD")) {
                LwTexture* t = LwTexture::ReadBlock(s, (int64_t)sub - 4, type);
                if (!t)
                    return false;
                // A layer for an unlisted channel is dropped without failing the surface. It has
                // to be freed here because AddTexture did not take it.
                if (!LwSurface::AddTexture(f, t))
                    LwTexture::Free(t);
                // ReadBlock counted the block without its type; these 4 bytes bring the count up
                // to the full size of the sub-chunk.
                LwAddRead(4);
            } else if (type == LwId("SHDR")) {
                LwPlugin* p = LwPlugin::ReadShader(s, (int64_t)sub - 4);
                if (!p)
                    return false;
                // Shaders are kept in ordinal order like texture layers, but in one list for the
                // whole surface, with a count that must rise with each insertion.
                LwListInsertSorted(&f->Shaders, p, [](const LwPlugin* a, const LwPlugin* b) {
                    return LwCompareOrdinals(a->Ordinal, b->Ordinal);
                });
                ++f->ShaderCount;
                LwAddRead(4);
            }
            break;
        }
        }
        return true;
    });
    if (!ok) {
        LwSurface::Free(surface);
        return nullptr;
    }
    return surface;
}

// ---- clips -----------------------------------------------------------------
LwImageClip* LwObject::ReadClipChunk(LwStream* s, uint32_t size)
{
    LwImageClip* clip = LwImageClip::CreateDefault();
    if (!clip)
        return nullptr;
    int64_t start = s->Tell();
    LwSetReadCount(0);
    clip->Index = (int32_t)LwReadU4(s);
    // The first sub-chunk is taken as the source whatever its id, and an unknown id is still
    // stored in SourceType. As this branch runs once per clip, the plain string assignments in it
    // cannot overwrite, and so leak, an earlier string.
    bool sourceRead = false;
    bool ok = !LwReadFailed() && LwWalkSubChunks(s, start, size, [&](uint32_t id, uint32_t sub) {
        LwImageClip* c = clip;
        if (!sourceRead) {
            sourceRead = true;
            c->SourceType = id;
            switch (id) {
            case LwId("STIL"): c->FileName = LwReadS0(s); break;
            case LwId("ISEQ"):
                c->Digits = (int32_t)LwReadU1(s);
                c->SequenceFlags = (int32_t)LwReadU1(s);
                c->Offset = LwReadI2(s);
                c->Start = LwReadI2(s);
                c->End = LwReadI2(s);
                c->Prefix = LwReadS0(s);
                c->Suffix = LwReadS0(s);
                break;
            case LwId("ANIM"):
                c->FileName = LwReadS0(s);
                c->ServerName = LwReadS0(s);
                // Must come last, since it takes everything the two names have left of the
                // sub-chunk.
                c->ServerData = LwReadRest(s, sub, &c->ServerDataSize);
                break;
            case LwId("XREF"):
                c->ReferencedIndex = (int32_t)LwReadU4(s);
                c->FileName = LwReadS0(s);
                break;
            case LwId("STCC"):
                c->Low = LwReadI2(s);
                c->High = LwReadI2(s);
                c->FileName = LwReadS0(s);
                break;
            }
            // Returning here keeps the source from also being tried as a modifier. Later
            // sub-chunks go to the switch below, where a second source id has no case and is
            // ignored.
            return true;
        }
        switch (id) {
        case LwId("TIME"):
            c->StartTime = LwReadF4(s);
            c->Duration = LwReadF4(s);
            c->FrameRate = LwReadF4(s);
            break;
        case LwId("CONT"): LwReadEParam(s, &c->Contrast); break;
        case LwId("BRIT"): LwReadEParam(s, &c->Brightness); break;
        case LwId("SATR"): LwReadEParam(s, &c->Saturation); break;
        case LwId("HUE "): LwReadEParam(s, &c->Hue); break;
        case LwId("GAMM"): LwReadEParam(s, &c->Gamma); break;
        case LwId("NEGA"): c->Negative = (int32_t)LwReadU2(s); break;
        case LwId("IFLT"):
        case LwId("PFLT"):
            // Filters have no ordinal to sort by, so they are appended in the order read. Image
            // and pixel filters share one layout but keep separate lists and counts, and the
            // result of the append decides whether the walk goes on.
            if (id == LwId("IFLT"))
                return LwAppendCounted(&c->ImageFilters, &c->ImageFilterCount, LwReadFilterPlugin(s, sub));
            return LwAppendCounted(&c->PixelFilters, &c->PixelFilterCount, LwReadFilterPlugin(s, sub));
        }
        return true;
    });
    // Free copes with a clip at any stage of reading, including one whose source was never
    // reached.
    if (!ok) {
        LwImageClip::Free(clip);
        return nullptr;
    }
    return clip;
}
