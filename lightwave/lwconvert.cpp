// The converter's driver: reading the source, ordering the scene items
// (parents first, "#red" layers into their parent's part), building the
// header and the frames, and releasing everything.
//
// Ordering releases the items of level-of-detail layers only after the
// whole loop has run, so that no check of a later item reads a freed one.
#include "lwconvert.h"

#include "dcore.h"
#include "dos.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

// ---- spatial hash -----------------------------------------------------------------
bool LwSpatialHash::Init(int32_t capacity, float cellSize)
{
    Free();
    uint32_t buckets = 1024;
    // Doubling from 1024 keeps the bucket count a power of two, so Mask below is all ones. The
    // count is at least twice the capacity unless the cap of 1 << 22 stops it: a capacity of 3000
    // needs 6000 and gets 8192.
    while (buckets < (uint32_t)capacity * 2u && buckets < (1u << 22))
        buckets <<= 1;
    Heads = new int32_t[buckets];
    Entries = new Entry[capacity > 0 ? capacity : 1];
    if (!Heads || !Entries) {
        Free();
        return false;
    }
    // Bytes of 0xFF make each head -1, the end-of-chain mark that Clear also writes.
    std::memset(Heads, 0xFF, sizeof(int32_t) * buckets);
    Mask = buckets - 1;
    Capacity = capacity;
    Scale = 1.0 / (double)cellSize;
    return true;
}

// The cost follows the number of entries, not the size of the table. Each bucket is found again
// from the cell stored by Insert, so Cell must not change while an entry is in use.
void LwSpatialHash::Clear()
{
    // Only the buckets of the entries are in use.
    for (int32_t e = 0; e < Count; ++e) {
        const int32_t* c = Entries[e].Cell;
        Heads[Bucket(c[0], c[1], c[2])] = -1;
    }
    Count = 0;
}

// The nulled pointers and zeroed counts let this run twice in a row and let Init start with it.
// Build also tests Heads to see whether the table must be set up.
void LwSpatialHash::Free()
{
    delete[] Heads;
    delete[] Entries;
    Heads = nullptr;
    Entries = nullptr;
    Count = Capacity = 0;
    Mask = 0;
}

// Adds without looking for an equal point, and returns false once Capacity entries are in use. The
// new entry becomes the head of its chain: if entries 0 and 1 share a bucket, the head is 1, its
// Next is 0, and the Next of 0 is -1.
bool LwSpatialHash::Insert(const float p[3], int32_t index)
{
    if (Count >= Capacity)
        return false;
    int32_t e = Count++;
    Entry& entry = Entries[e];
    for (int a = 0; a < 3; ++a)
        entry.Cell[a] = CellOf(p[a]);
    uint32_t b = Bucket(entry.Cell[0], entry.Cell[1], entry.Cell[2]);
    entry.Index = index;
    entry.Next = Heads[b];
    Heads[b] = e;
    return true;
}

// ---- files ------------------------------------------------------------------------
uint8_t* LwFileSource::ReadAll(const char* path, size_t* size)
{
    DOsFile* f = OsOpenRead(path);
    if (!f)
        return nullptr;
    uint64_t n = OsFileSize(f);
    // An empty file still gets one byte, so it returns a non-null block with size 0 and differs
    // from a failure. The block is the caller's to release with delete[], and `size` is written
    // only on success.
    uint8_t* bytes = n < 0x7FFFFFFF ? new uint8_t[n ? n : 1] : nullptr;
    if (!bytes || OsRead(f, bytes, (uint32_t)n) != n) {
        delete[] bytes;
        OsClose(f);
        return nullptr;
    }
    OsClose(f);
    *size = (size_t)n;
    return bytes;
}

uint8_t* LwConverter::ReadFile(const char* path, size_t* size)
{
    static LwFileSource disk;
    return (Files ? Files : &disk)->ReadAll(path, size);
}

// The vertex and index arrays grow by doubling instead of taking their full
// room (5.7 MB, zero-filled) for every conversion, small or large.
template <class T>
static bool Grow(T** array, int32_t count, int32_t* room, int32_t most, int32_t least)
{
    // True means there is room for one more element at index `count`. When the array has to grow
    // it moves, so pointers into it taken before the call no longer hold.
    if (count < *room)
        return true;
    if (*room >= most)
        return false;
    // Doubled in 64 bits so the product cannot overflow before it is cut to `most`. With a `least`
    // of 4096 the rooms run 4096, 8192, 16384 and so on, the last step being cut to `most`.
    int64_t wanted = *room < least ? least : 2 * (int64_t)*room;
    int32_t grown = wanted > most ? most : (int32_t)wanted;
    T* bigger = new T[grown];
    if (!bigger)
        return false;
    if (count)
        std::memcpy(bigger, *array, sizeof(T) * (size_t)count);
    delete[] *array;
    *array = bigger;
    *room = grown;
    return true;
}

// To be called before a vertex is stored at Vertices[VertexCount]; it makes the room but leaves
// the count to the caller.
bool LwConverter::RoomForVertex()
{
    return Grow(&Vertices, VertexCount, &VertexRoom, LWC_MAX_VERTICES, 4096);
}

bool LwConverter::RoomForIndex()
{
    return Grow(&Indices, IndexCount, &IndexRoom, LWC_MAX_INDICES, 16384);
}

// The result is false in every case, so a caller can report and leave in one statement. Message
// holds one text: a later call replaces it, and a long one is cut to the buffer.
bool LwConverter::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(Message, sizeof Message, format, args);
    va_end(args);
    return false;
}

// Cuts a path right after its last '/' or '\' (to nothing without one).
static void CutAfterFolder(char* path)
{
    char* cut = path;
    for (char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            cut = p + 1;
    *cut = 0;
}

// ---- object files and frames ------------------------------------------------------------
bool LwObjectFile::Load(LwConverter* converter, const char* name)
{
    Converter = converter;
    // Linked before anything can fail, so the list owns the record either way and Release frees
    // it.
    converter->ObjectFiles.AddTail(this);
    DStrCopy(FileName, sizeof FileName, name);
    char path[LWC_PATH + 260];
    DStrCopy(path, sizeof path, converter->ObjectFolder);
    size_t size = 0;
    uint8_t* bytes = nullptr;
    // A path that does not fit leaves `bytes` null and ends in the same message as a file that
    // cannot be read.
    if (DStrAppend(path, sizeof path, name))
        bytes = converter->ReadFile(path, &size);
    if (bytes) {
        Object = LwObject::LoadMemory(bytes, size, nullptr, nullptr);
        delete[] bytes;
    }
    if (!Object)
        return converter->Fail("\"%s\": cannot open object file", name);
    return true;
}

// Frees a frame with its groups, materials, arrays and special points.
void LwFrame::Free(LwFrame* frame)
{
    // Groups are frames themselves, so they are freed by recursion. The frame passed in must
    // already be out of its own list. ObjectFile and Layer are left alone, since they belong to
    // the converter's object files.
    while (LwFrame* g = frame->Groups.head) {
        frame->Groups.Remove(g);
        Free(g);
    }
    while (LwMaterial* m = frame->Materials.head) {
        frame->Materials.Remove(m);
        delete m;
    }
    while (LwPointSet* p = frame->Points.head) {
        frame->Points.Remove(p);
        LwPointSet::Free(p);
    }
    delete[] frame->ShadowPositions;
    delete[] frame->ShadowEdges;
    delete[] frame->ShadowFaces;
    delete[] frame->DecalVertices;
    delete[] frame->DecalIndices;
    delete[] frame->PolygonsBySurface;
    delete frame;
}

void LwPointSet::Free(LwPointSet* point)
{
    delete[] point->Positions;
    delete point;
}

LwObjectFile* LwConverter::FindObjectFile(const char* name)
{
    for (LwObjectFile* f = ObjectFiles.head; f; f = f->next)
        if (DStrICmp(f->FileName, name) == 0)
            return f->Object ? f : nullptr;
    LwObjectFile* f = new LwObjectFile;
    if (!f)
        return nullptr;
    if (f->Load(this, name))
        return f;
    // Keep the failed record: a later reference to the same file fails at
    // once instead of reading it again.  No frame uses it.
    return nullptr;
}

// Items naming the same file (in any letter case) and layer share one frame; OrderItems relies on
// this to notice a cloned level-of-detail layer.
LwFrame* LwConverter::FindFrame(const char* name, int32_t layerNumber)
{
    for (LwFrame* f = Frames.head; f; f = f->next)
        if (f->LayerNumber == layerNumber && DStrICmp(f->ObjectFile->FileName, name) == 0)
            return f;
    LwFrame* f = new LwFrame;
    if (!f)
        return nullptr;
    if (f->Init(this, name, layerNumber))
        return f;
    // Init links the frame before its checks, so a failed one must leave the list before it is
    // freed. This also keeps frames without an ObjectFile out of the search above.
    Frames.Remove(f);
    LwFrame::Free(f);
    return nullptr;
}

bool LwFrame::Init(LwConverter* converter, const char* name, int32_t layerNumber)
{
    Converter = converter;
    converter->Frames.AddTail(this);
    LayerNumber = layerNumber;
    std::snprintf(Label, sizeof Label, "%s:%d", name, (int)layerNumber);
    ObjectFile = converter->FindObjectFile(name);
    if (!ObjectFile || layerNumber < 1)
        return false;
    // Layer numbers count from 1 and Index from 0: number 3 finds the layer whose Index is 2.
    for (LwLayer* l = ObjectFile->Object->Layers.head; l; l = l->next)
        if (l->Index + 1 == layerNumber) {
            Layer = l;
            return true;
        }
    return false;
}

// ---- items ----------------------------------------------------------------------
void LwSceneItem::Release(LwSceneItem* item)
{
    // An item that was never linked, or has no converter, is still freed here with its channels
    // and keys.
    if (item->Converter && item->Converter->Items.IsLinked(item))
        item->Converter->Items.Remove(item);
    while (LwChannel* c = item->Channels.head) {
        item->Channels.Remove(c);
        while (LwChannelKey* k = c->Keys.head) {
            c->Keys.Remove(k);
            delete k;
        }
        delete c;
    }
    delete item;
}

// ---- converting -----------------------------------------------------------------
bool LwConverter::Convert(const char* path)
{
    // A converter used again starts from nothing: what an earlier
    // conversion built is freed and its scene state cleared.
    Release();
    std::memset(Header, 0, sizeof Header);
    FramesPerSecond = 0;
    SceneVersion = 0;
    CurrentItem = nullptr;
    CurrentChannel = nullptr;
    PolygonSizeGiven = false;
    Message[0] = 0;
    if (!DStrCopy(ObjectFolder, sizeof ObjectFolder, path))
        return Fail("\"%s\": path too long", path);
    CutAfterFolder(ObjectFolder);
    size_t length = std::strlen(path);
    // The length test keeps the pointer from falling before the start of a short path. An object
    // file is looked up in its own folder, while a scene in "a\scenes\" takes its objects from
    // "a\scenes\..\obj\".
    if (length >= 4 && DStrICmp(path + length - 4, ".lwo") == 0) {
        if (!LoadObjectAsScene(FileNamePart(path)))
            return false;
    } else {
        if (!DStrAppend(ObjectFolder, sizeof ObjectFolder, "..\\obj\\"))
            return Fail("\"%s\": path too long", path);
        size_t size = 0;
        uint8_t* text = ReadFile(path, &size);
        if (!text)
            return Fail("cannot open scene file");
        // The text is only lent to the parser and goes away right after it, so nothing parsed may
        // point into it. The disk reader adds no closing NUL, which makes SceneSize the end of the
        // text.
        SceneText = (const char*)text;
        SceneSize = size;
        bool parsed = ParseScene();
        delete[] text;
        SceneText = nullptr;
        if (!parsed)
            return false;
    }
    // Ordering has to come first: it takes level-of-detail frames and items out of the lists that
    // Build counts and numbers.
    return OrderItems() && Build();
}

void LwConverter::Release()
{
    while (LwAnimClip* c = Clips.head) {
        Clips.Remove(c);
        delete c;
    }
    ClipCount = 0;
    // Items go before frames and frames before object files, so nothing is freed while something
    // that points to it remains. This loop ends because releasing an item unlinks it, which needs
    // its Converter to be set.
    while (LwSceneItem* i = Items.head)
        LwSceneItem::Release(i);
    while (LwFrame* f = Frames.head) {
        Frames.Remove(f);
        LwFrame::Free(f);
    }
    while (LwObjectFile* f = ObjectFiles.head) {
        ObjectFiles.Remove(f);
        if (f->Object)
            LwObject::Free(f->Object);
        delete f;
    }
    delete[] Vertices;
    delete[] Indices;
    Vertices = nullptr;
    Indices = nullptr;
    VertexCount = IndexCount = 0;
    // The rooms must drop to 0 with the arrays, or Grow would report space in a null array.
    VertexRoom = IndexRoom = 0;
    WeldHash.Free();
    delete[] PointWelds;
    PointWelds = nullptr;
    PointWeldRoom = 0;
}

static float RedThreshold(const char* red)
{
    // `red` points at "#red"; a separator after it starts the number.
    const char* after = red + 4;
    float threshold = -1.0f;
    // The character after "#red" is skipped whatever it is: "#red-12.5" gives 12.5, while "#red"
    // alone or "#red#" gives -1.
    if (*after && *after != '#') {
        float v;
        if (std::sscanf(after + 1, "%f", &v) == 1)
            threshold = v;  // without a number after the separator: none given (-1)
    }
    return threshold;
}

bool LwConverter::OrderItems()
{
    // 1. Parents first, in passes over the items not yet ordered.
    DList<LwSceneItem> ordered;
    // A pass that moves nothing ends the loop, so a cycle cannot keep it running. With C under B,
    // B under A, and the list in the order C, B, A, the first pass moves A, the second B and the
    // third C.
    for (bool moved = true; moved && Items.head;) {
        moved = false;
        for (LwSceneItem* i = Items.head; i;) {
            // Taken before the item is moved, because joining the other list changes its links.
            LwSceneItem* next = i->next;
            uint32_t parent = i->ParentId();
            LwSceneItem* p = nullptr;
            if (parent != 0)
                for (p = ordered.head; p && p->Id() != parent; p = p->next) {
                }
            if (parent == 0 || p) {
                i->ParentItem = p;
                Items.Remove(i);
                ordered.AddTail(i);
                moved = true;
            }
            i = next;
        }
    }
    // What is left names a parent that does not exist or is part of a cycle.
    bool circular = Items.head != nullptr;
    if (circular) {
        Fail("\"%s\": bad or circular parenting", Items.head->Name());
        while (Items.head)
            LwSceneItem::Release(Items.head);
    }
    // The ordered items return to the converter even on failure, so Release can free them.
    Items = ordered;
    if (circular)
        return false;

    // 2. Levels of detail.  Items of "#red" layers are collected and
    // released after the loop; a child of such an item cannot become a
    // loadable node (its parent node would be missing) and fails.
    bool ok = true;
    for (LwSceneItem* i = Items.head; i && ok; i = i->next) {
        const char* layerName = i->Frame && i->Frame->Layer->Name ? i->Frame->Layer->Name : "";
        const char* red = std::strstr(layerName, "#red");
        if (!red) {
            // Parents come first in the list, so a level-of-detail parent already has its frame's
            // Parent set by the time its child is checked.
            if (i->ParentItem && i->ParentItem->Frame && i->ParentItem->Frame->Parent)
                ok = Fail("\"%s\": bad or circular parenting", i->Name());
            continue;
        }
        LwFrame* f = i->Frame;
        // A second item on the same shared frame finds Parent set by the first one.
        if (f->Parent)
            ok = Fail("\"%s\": LOD layer cloned", i->Name());
        else if (!i->ParentItem)
            ok = Fail("\"%s\": LOD layer not parented", i->Name());
        else if (!i->ParentItem->Frame)
            ok = Fail("\"%s\": LOD layer parented to a null object", i->Name());
        else if (i->ParentItem->Frame->Parent)
            ok = Fail("\"%s\": LOD layer parented to a LOD layer", i->Name());
        if (!ok)
            break;
        float threshold = RedThreshold(red);
        LwPutF(f->GroupRecord, 0, threshold);
        LwFrame* part = i->ParentItem->Frame;
        // From here the frame belongs to the part's Groups: it no longer counts as a part, and
        // LwFrame::Free reaches it through its parent.
        Frames.Remove(f);
        f->Parent = part;
        LwFrame* before = part->Groups.head;
        // Keeps the groups in falling order of threshold: 30 goes between 50 and 20. An equal
        // threshold goes ahead of the one already there, and -1 goes behind all thresholds above
        // it.
        while (before && LwGetF(before->GroupRecord, 0) > threshold)
            before = before->next;
        part->Groups.InsertAfter(f, before ? before->prev : part->Groups.tail);
    }
    // Release the level-of-detail items now that no check reads them.
    for (LwSceneItem* i = Items.head; i;) {
        LwSceneItem* next = i->next;
        // Only the item goes; its frame lives on in the part's Groups. When the checks passed, no
        // remaining item has a released one as its parent.
        if (i->Frame && i->Frame->Parent)
            LwSceneItem::Release(i);
        i = next;
    }
    return ok;
}

bool LwConverter::Build()
{
    // Nine letters and digits plus three control bytes fill exactly 12 bytes, without the closing
    // NUL. The counts that follow are checked against their limits before they are stored in
    // 16-bit and 8-bit fields.
    std::memcpy(Header, "MESH1999J\x0D\x0A\x1A", 12);
    LwPutU32(Header, 12, (uint32_t)FramesPerSecond);
    if (Frames.count > LWC_MAX_U16)
        return Fail("too many parts (%d, at most %d)", Frames.count, LWC_MAX_U16);
    if (Items.count > LWC_MAX_U16)
        return Fail("too many nodes (%d, at most %d)", Items.count, LWC_MAX_U16);
    if (ClipCount > LWC_MAX_CLIPS)
        return Fail("too many animation clips (%d, at most %d)", ClipCount, LWC_MAX_CLIPS);
    LwPutU16(Header, 24, (uint32_t)Frames.count);
    LwPutU16(Header, 26, (uint32_t)Items.count);
    LwPutU8(Header, 28, (uint32_t)ClipCount);
    if (!WeldHash.Heads && !WeldHash.Init(LWC_MAX_VERTICES, 0.001f))
        return Fail("out of memory");
    // Part numbers start at 1 because a node without a frame stores 0 below.
    uint32_t id = 1;
    for (LwFrame* f = Frames.head; f; f = f->next) {
        LwPutU16(f->PartRecord, 0, id++);
        if (!f->Build())
            return false;
    }
    WeldHash.Free();
    // Written only after the loop, when the frames have been built and both totals are final.
    LwPutU32(Header, 16, (uint32_t)VertexCount);
    LwPutU32(Header, 20, (uint32_t)IndexCount);
    // The arrays keep their room: the writer writes only the counts.
    for (LwSceneItem* i = Items.head; i; i = i->next) {
        // The track count is stored in a single byte, so 255 is the most a node can hold.
        if (i->ChannelCount > 255)
            return Fail("\"%s\": too many channels (%d)", i->Name(), i->ChannelCount);
        LwPutU16(i->Node, LWN_PART, i->Frame ? i->Frame->PartId() : 0);
        LwPutU8(i->Node, LWN_TRACKS, (uint32_t)i->ChannelCount);
    }
    return true;
}
