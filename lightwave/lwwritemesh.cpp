// Writing the converter's content as a .msh file: header, vertices,
// indices, parts (levels of detail first, then the part's own group, its
// shadow arrays and special points), nodes with their tracks and keys, and
// the sequences.
//
// The file is written under a temporary name next to the output and renamed
// over it only when every byte is written, so a failed or interrupted write
// never leaves a file that looks newer than its source.
#include "lwconvert.h"

#include "dcore.h"
#include "dos.h"

#include <cstdio>

namespace {

// A buffered writer over an OS file, or a growing block in memory when
// there is no file; the first failed write sticks.
struct MeshOut {
    DOsFile* File = nullptr;
    uint8_t* Buffer = nullptr;
    size_t Capacity = 0;
    size_t Used = 0;
    bool Ok = true;

    ~MeshOut() { delete[] Buffer; }
    void Flush()
    {
        if (File && Ok && Used && OsWrite(File, Buffer, (uint32_t)Used) != Used)
            Ok = false;
        if (File)
            Used = 0;
    }
    void Put(const void* data, size_t n)
    {
        if (!Ok)
            return;
        if (File && Used + n > Capacity)
            Flush();
        if (File && n >= 65536) {  // large arrays go straight to the file
            if (OsWrite(File, data, (uint32_t)n) != n)
                Ok = false;
            return;
        }
        if (Used + n > Capacity) {
            size_t capacity = File ? 65536 : Capacity * 2 + 65536;
            while (capacity < Used + n)
                capacity *= 2;
            uint8_t* grown = new uint8_t[capacity];
            if (!grown) {
                Ok = false;
                return;
            }
            if (Used)
                std::memcpy(grown, Buffer, Used);
            delete[] Buffer;
            Buffer = grown;
            Capacity = capacity;
        }
        std::memcpy(Buffer + Used, data, n);
        Used += n;
    }
};

}  // namespace

static void WriteGroup(const LwFrame* f, MeshOut& out)
{
    out.Put(f->GroupRecord, LWC_GROUP);
    for (const LwMaterial* m = f->Materials.head; m; m = m->next)
        out.Put(m->Record, LWC_SURFACE);
    if (f->DecalVertexCount) {
        out.Put(f->DecalVertices, (size_t)f->DecalVertexCount * LWC_DECAL_VERTEX);
        if (f->DecalIndexCount)
            out.Put(f->DecalIndices, (size_t)f->DecalIndexCount * 2);
    }
}

bool LwFrame::Write(void* file) const
{
    MeshOut& out = *(MeshOut*)file;
    if (Parent) {
        WriteGroup(this, out);
        return out.Ok;
    }
    out.Put(PartRecord, LWC_PART);
    for (const LwFrame* g = Groups.head; g; g = g->next)
        g->Write(file);
    WriteGroup(this, out);
    if (ShadowFaceCount) {
        out.Put(ShadowPositions, (size_t)ShadowPositionCount * 12);
        out.Put(ShadowEdges, (size_t)ShadowEdgeCount * 4);
        out.Put(ShadowFaces, (size_t)ShadowFaceCount * LWC_SHADOW_FACE);
    }
    for (const LwPointSet* p = Points.head; p; p = p->next) {
        out.Put(p->Record, LWC_POINT);
        if (p->PositionCount)
            out.Put(p->Positions, (size_t)p->PositionCount * 12);
    }
    return out.Ok;
}

bool LwSceneItem::Write(void* file) const
{
    MeshOut& out = *(MeshOut*)file;
    out.Put(Node, LWC_NODE);
    for (const LwChannel* c = Channels.head; c; c = c->next) {
        out.Put(c->Header, LWC_TRACK);
        for (const LwChannelKey* k = c->Keys.head; k; k = k->next)
            out.Put(k->Record, LWC_KEY);
    }
    return out.Ok;
}

void LwConverter::WriteRecords(void* file) const
{
    MeshOut* out = (MeshOut*)file;
    out->Put(Header, LWC_HEADER);
    if (VertexCount)
        out->Put(Vertices, (size_t)VertexCount * LWC_VERTEX);
    if (IndexCount)
        out->Put(Indices, (size_t)IndexCount * 2);
    for (const LwFrame* f = Frames.head; f; f = f->next)
        f->Write(out);
    for (const LwSceneItem* i = Items.head; i; i = i->next)
        i->Write(out);
    for (const LwAnimClip* c = Clips.head; c; c = c->next)
        out->Put(c->Record, LWC_CLIP);
}

uint8_t* LwConverter::WriteMeshMemory(size_t* size)
{
    MeshOut* out = new MeshOut;
    if (!out)
        return nullptr;
    WriteRecords(out);
    uint8_t* bytes = out->Ok ? out->Buffer : nullptr;
    *size = out->Ok ? out->Used : 0;
    if (bytes)
        out->Buffer = nullptr;
    delete out;
    return bytes;
}

bool LwConverter::WriteMesh(const char* path)
{
    char temporary[LWC_PATH + 16];
    if (!DStrCopy(temporary, sizeof temporary, path) ||
        !DStrAppend(temporary, sizeof temporary, ".part"))
        return Fail("cannot create output file");
    MeshOut* out = new MeshOut;
    if (!out)
        return Fail("out of memory");
    out->File = OsCreateWrite(temporary);
    if (!out->File) {
        delete out;
        return Fail("cannot create output file");
    }
    Fail("error writing output file");
    WriteRecords(out);
    out->Flush();
    bool ok = out->Ok;
    OsClose(out->File);
    delete out;
    if (!ok || !OsRename(temporary, path)) {
        OsDelete(temporary);
        return false;
    }
    Message[0] = 0;
    return true;
}
