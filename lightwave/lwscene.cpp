// The scene file reader: LightWave scene text (.lws) into scene items with
// their channels and named animation clips, and a lone object turned into
// the same items.
//
// The text is read line by line (CR LF or LF; a carriage return is never
// part of a token), each line's first token compared caselessly with the
// keywords.  Newer scene files (format 4 and later) carry an item id before
// the object path of LoadObjectLayer and before the name of AddNullObject;
// it is skipped, since the numbering of the lines gives the same ids.  The
// older form, LoadObject with a path and no layer, loads the first layer.
// Only formats 3 to 5 are read: a newer one may place its fields where this
// reader does not look, and an older one keeps its motion in blocks this
// reader does not know, so either fails with a message rather than silently
// losing objects or animation.  So does text without the LWSC header, and a
// scene whose object file or layer cannot be loaded.
#include "lwconvert.h"

#include "dcore.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

static const char DELIMITERS[] = " \t\r\n";

static bool IsDelimiter(char c) { return c && std::strchr(DELIMITERS, c); }

const char* LwNextToken(char** cursor)
{
    char* p = *cursor;
    while (IsDelimiter(*p))
        ++p;
    if (!*p) {
        *cursor = p;
        return nullptr;
    }
    char* start = p;
    while (*p && !IsDelimiter(*p))
        ++p;
    if (*p)
        *p++ = 0;
    *cursor = p;
    return start;
}

const char* LwNextName(char** cursor)
{
    char* p = *cursor;
    while (*p == ' ' || *p == '\t')
        ++p;
    char* start = p;
    while (*p && *p != '\n' && *p != '\r')
        ++p;
    *p = 0;
    *cursor = p;
    const char* name = start;
    for (const char* q = start; *q; ++q)
        if (*q == '/' || *q == '\\')
            name = q + 1;
    return name;
}

int32_t LwNextInt(char** cursor)
{
    const char* t = LwNextToken(cursor);
    return t ? (int32_t)std::strtol(t, nullptr, 10) : 0;
}

float LwNextFloat(char** cursor)
{
    const char* t = LwNextToken(cursor);
    if (!t)
        return 0;
    if (DStrICmp(t, "(envelope)") == 0)
        return LW_ENVELOPE_MARKER;
    float v = 0;
    if (std::sscanf(t, "%f", &v) != 1)
        return 0;
    return v;
}

void LwNextVector(char** cursor, float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = LwNextFloat(cursor);
}

uint32_t LwNextHex(char** cursor)
{
    const char* t = LwNextToken(cursor);
    unsigned v = 0;
    if (!t || std::sscanf(t, "%X", &v) != 1)
        return 0;
    return v;
}

// Copies the next line (at most 499 characters; a longer line arrives in
// pieces) into `line`; false at the end of the text.
static bool ReadLine(const char* text, size_t size, size_t* position, char* line, size_t capacity)
{
    size_t p = *position;
    if (p >= size)
        return false;
    size_t n = 0;
    while (p < size && n + 1 < capacity) {
        char c = text[p++];
        if (c == 0)
            c = ' ';
        line[n++] = c;
        if (c == '\n')
            break;
    }
    line[n] = 0;
    *position = p;
    return true;
}

bool LwConverter::NextLine()
{
    if (!ReadLine(SceneText, SceneSize, &ScenePosition, Line, sizeof Line))
        return false;
    Cursor = Line;
    return true;
}

// ---- items ----------------------------------------------------------------------
bool LwSceneItem::Init(LwConverter* converter, uint32_t id, const char* name, int32_t layer)
{
    Converter = converter;
    converter->Items.AddTail(this);
    LwPutU32(Node, LWN_ID, id);
    char* field = (char*)Node + LWN_NAME;
    if (layer != 0) {
        Frame = converter->FindFrame(name, layer);
        if (!Frame)
            return false;
        char text[400];
        std::snprintf(text, sizeof text, "%s:%u", name, (unsigned)layer);
        DStrCopy(field, LWC_NAME_FIELD, text);
    } else {
        DStrCopy(field, LWC_NAME_FIELD, name);
    }
    return true;
}

bool LwConverter::OpenChannel()
{
    if (!CurrentItem || CurrentChannel)
        return false;
    LwChannel* c = new LwChannel;
    if (!c)
        return Fail("out of memory");
    CurrentItem->Channels.AddTail(c);
    ++CurrentItem->ChannelCount;
    CurrentChannel = c;
    return true;
}

bool LwConverter::CloseChannel()
{
    CurrentChannel = nullptr;
    return true;
}

bool LwConverter::SetChannel(int32_t number, float value)
{
    if (!CurrentItem)
        return true;
    if (!OpenChannel())
        return false;
    LwPutU8(CurrentChannel->Header, 0, (uint32_t)number);
    if (value == 0)
        value = LwNextFloat(&Cursor);
    if (value == LW_ENVELOPE_MARKER)
        return true;
    LwPutF(CurrentChannel->Header, 1, value);
    return CloseChannel();
}

bool LwConverter::EndItem()
{
    if (CurrentChannel)
        return false;
    if (CurrentItem && !PolygonSizeGiven && !SetChannel(11, 1.0f))
        return false;
    CurrentItem = nullptr;
    return true;
}

bool LwConverter::AddKey()
{
    LwChannel* c = CurrentChannel;
    if (c->KeyCount >= LWC_MAX_U16)
        return Fail("\"%s\": more than %d keys in a channel", CurrentItem->Name(), LWC_MAX_U16);
    LwChannelKey* k = new LwChannelKey;
    if (!k)
        return Fail("out of memory");
    c->Keys.AddTail(k);
    ++c->KeyCount;
    LwPutU16(c->Header, 5, (uint32_t)c->KeyCount);
    LwPutF(k->Record, 0, LwNextFloat(&Cursor));
    float time = LwNextFloat(&Cursor);
    // A key off the time line cannot be evaluated; the mesh reader refuses it.
    if (!std::isfinite(time))
        return Fail("\"%s\": key time out of range", CurrentItem->Name());
    LwPutF(k->Record, 4, time);
    LwPutU8(k->Record, 8, (uint32_t)LwNextInt(&Cursor));
    for (int i = 0; i < 6; ++i)
        LwPutF(k->Record, 9 + 4 * i, LwNextFloat(&Cursor));
    return true;
}

bool LwConverter::AddObjectItem(int32_t layer)
{
    if (CurrentChannel || !EndItem())
        return false;
    ++ObjectCounter;
    const char* name = LwNextName(&Cursor);
    if (*name && std::strchr(name, '#')) {
        int32_t clips = 0;
        for (const char* open = std::strchr(name, '#'); open;) {
            const char* close = std::strchr(open + 1, '#');
            if (!close)
                break;
            char group[101];
            size_t n = (size_t)(close - open - 1);
            if (n > 100)
                n = 100;
            std::memcpy(group, open + 1, n);
            group[n] = 0;
            if (DStrNICmp(group, "anim ", 5) == 0) {
                char clipName[101] = {0};
                float start = 0, end = 0;
                std::sscanf(group + 5, "%100s%f%f", clipName, &start, &end);
                if (FramesPerSecond <= 0)
                    return Fail("\"%s\": animation clip before a FramesPerSecond line", clipName);
                if (std::strlen(clipName) >= LWC_CLIP_NAME)
                    return Fail("\"%s\": animation clip name longer than %d characters",
                                clipName, LWC_CLIP_NAME - 1);
                LwAnimClip* clip = new LwAnimClip;
                if (!clip)
                    return Fail("out of memory");
                clip->Converter = this;
                Clips.AddTail(clip);
                ++ClipCount;
                std::memcpy(clip->Record, clipName, std::strlen(clipName));
                LwPutF(clip->Record, 21, start / (float)FramesPerSecond);
                LwPutF(clip->Record, 25, end / (float)FramesPerSecond);
                ++clips;
            }
            open = std::strchr(close + 1, '#');
        }
        if (clips)
            return true;
    }
    LwSceneItem* item = new LwSceneItem;
    if (!item)
        return Fail("out of memory");
    CurrentItem = item;
    if (!item->Init(this, ObjectCounter - 1, name, layer)) {
        // A mesh without one of its objects is not what the artist made:
        // the conversion fails and says which object or layer is missing.
        LwSceneItem::Release(item);
        CurrentItem = nullptr;
        for (LwObjectFile* f = ObjectFiles.head; f; f = f->next)
            if (f->Object && DStrICmp(f->FileName, name) == 0)
                return Fail("\"%s\": cannot read layer %d", name, (int)layer);
        return Fail("\"%s\": cannot open object file", name);
    }
    PolygonSizeGiven = false;
    return true;
}

// Lights and cameras: the name from the line with a tag appended (a
// light's own tagged name stays as it is), the next id of `counter`, and no
// default polygon size.
bool LwConverter::AddNamedItem(uint32_t* counter, const char* tag, bool keepTagged)
{
    if (CurrentChannel || !EndItem())
        return false;
    const char* name = LwNextName(&Cursor);
    char text[LWC_NAME_FIELD + 20];
    if (keepTagged && std::strchr(name, '#'))
        DStrCopy(text, sizeof text, name);
    else
        // A long name is cut, never the tag that tells the item's kind.
        std::snprintf(text, sizeof text, "%.*s %s",
                      (int)(LWC_NAME_FIELD - 2 - std::strlen(tag)), name, tag);
    LwSceneItem* item = new LwSceneItem;
    if (!item)
        return Fail("out of memory");
    CurrentItem = item;
    item->Init(this, (*counter)++, text, 0);
    PolygonSizeGiven = true;
    return true;
}

bool LwConverter::AddLightItem() { return AddNamedItem(&LightCounter, "#__light__#", true); }

bool LwConverter::AddCameraItem() { return AddNamedItem(&CameraCounter, "#__camera__#", false); }

// ---- the scene ----------------------------------------------------------------------
// Three floats of the line, times `scale`, into a node field.
static void PutVector(LwSceneItem* item, int offset, char** cursor, float scale)
{
    float v[3];
    LwNextVector(cursor, v);
    for (int i = 0; i < 3; ++i)
        LwPutF(item->Node, offset + 4 * i, v[i] * scale);
}

bool LwConverter::ParseScene()
{
    ObjectCounter = 0x10000000;
    LightCounter = 0x20000000;
    CameraCounter = 0x30000000;
    CurrentItem = nullptr;
    CurrentChannel = nullptr;
    ScenePosition = 0;
    SceneVersion = 0;
    bool first = true;
    while (NextLine()) {
        const char* key = LwNextToken(&Cursor);
        if (!key)
            continue;
        if (first) {
            // Any other text (an empty file, another program's file) is
            // refused rather than read as a scene without items.
            first = false;
            if (DStrICmp(key, "LWSC") != 0)
                return Fail("not a LightWave scene file");
            if (NextLine())
                SceneVersion = LwNextInt(&Cursor);
            // Formats before 3 keep their motion in blocks of bare numbers
            // that this reader would skip, losing the animation.
            if (SceneVersion < 3)
                return Fail("scene format version %d is not supported (at least 3)",
                            SceneVersion);
            if (SceneVersion > 5)
                return Fail("scene format version %d is not supported (at most 5)",
                            SceneVersion);
            Fail("syntax error in scene file");
            continue;
        }
        bool ok = true;
        LwSceneItem* item = CurrentItem;
        if (DStrICmp(key, "FramesPerSecond") == 0) {
            FramesPerSecond = LwNextInt(&Cursor);
        } else if (DStrICmp(key, "ParentItem") == 0) {
            if (item)
                LwPutU32(item->Node, LWN_PARENT, LwNextHex(&Cursor));
        } else if (DStrICmp(key, "PivotPosition") == 0) {
            if (item)
                PutVector(item, LWN_PIVOT, &Cursor, 1.0f);
        } else if (DStrICmp(key, "PivotRotation") == 0) {
            if (item)
                PutVector(item, LWN_REST, &Cursor, 0.017453292f);
        } else if (DStrICmp(key, "LoadObjectLayer") == 0) {
            int32_t layer = LwNextInt(&Cursor);
            if (SceneVersion >= 4)
                LwNextToken(&Cursor);  // the item id
            ok = AddObjectItem(layer);
        } else if (DStrICmp(key, "LoadObject") == 0) {
            ok = AddObjectItem(1);
        } else if (DStrICmp(key, "AddNullObject") == 0) {
            if (SceneVersion >= 4)
                LwNextToken(&Cursor);
            ok = AddObjectItem(0);
        } else if (DStrICmp(key, "MorphTarget") == 0) {
            if (item)
                LwPutU32(item->Node, LWN_TARGET, (uint32_t)LwNextInt(&Cursor) + 0x0FFFFFFFu);
        } else if (DStrICmp(key, "ObjectDissolve") == 0 || DStrICmp(key, "BlurLength") == 0) {
            ok = SetChannel(10, 0);
        } else if (DStrICmp(key, "PolygonSize") == 0) {
            ok = SetChannel(11, 0);
            if (ok)
                PolygonSizeGiven = true;
        } else if (DStrICmp(key, "MorphAmount") == 0) {
            ok = SetChannel(12, 0);
        } else if (DStrICmp(key, "PolygonEdgeFlags") == 0) {
            if (item && (LwNextInt(&Cursor) & 1))
                LwPutU32(item->Node, LWN_EDGE_FLAG, 1);
        } else if (DStrICmp(key, "PolygonEdgeColor") == 0) {
            if (item)
                PutVector(item, LWN_EDGE_COLOUR, &Cursor, 1.0f);
        } else if (DStrICmp(key, "LightName") == 0) {
            ok = AddLightItem();
        } else if (DStrICmp(key, "LightIntensity") == 0) {
            ok = SetChannel(11, 0);
        } else if (DStrICmp(key, "LensFlare") == 0) {
            if (item)
                LwPutU32(item->Node, LWN_TARGET, 1);
        } else if (DStrICmp(key, "CameraName") == 0) {
            ok = AddCameraItem();
        } else if (DStrICmp(key, "TargetItem") == 0) {
            if (item)
                LwPutU32(item->Node, LWN_TARGET, LwNextHex(&Cursor));
        } else if (DStrICmp(key, "ZoomFactor") == 0) {
            ok = SetChannel(15, 0);
        } else if (DStrICmp(key, "Channel") == 0) {
            if (item) {
                int32_t n = LwNextInt(&Cursor);
                if (n < 0 || n >= LWC_CHANNEL_SLOTS)
                    return Fail("\"%s\": channel %d out of range (0 to %d)", item->Name(), n,
                                LWC_CHANNEL_SLOTS - 1);
                ok = OpenChannel();
                if (ok)
                    LwPutU8(CurrentChannel->Header, 0, (uint32_t)n);
            }
        } else if (std::strcmp(key, "}") == 0) {
            if (item)
                CloseChannel();
        } else if (DStrICmp(key, "Key") == 0) {
            if (CurrentChannel && !AddKey())
                return false;
        } else if (DStrICmp(key, "Behaviors") == 0) {
            if (CurrentChannel) {
                LwPutU8(CurrentChannel->Header, 7, (uint32_t)LwNextInt(&Cursor));
                LwPutU8(CurrentChannel->Header, 8, (uint32_t)LwNextInt(&Cursor));
            }
        }
        if (!ok)
            return false;
    }
    if (first)
        return Fail("not a LightWave scene file");
    if (!EndItem())
        return false;
    Message[0] = 0;
    return true;
}

bool LwConverter::LoadObjectAsScene(const char* fileName)
{
    LwObjectFile* file = FindObjectFile(fileName);
    if (!file)
        return false;
    for (LwLayer* l = file->Object->Layers.head; l; l = l->next) {
        LwSceneItem* item = new LwSceneItem;
        if (!item)
            return Fail("out of memory");
        if (!item->Init(this, 0x10000000u + (uint32_t)l->Index, fileName, l->Index + 1)) {
            LwSceneItem::Release(item);
            return Fail("\"%s\": cannot read layer %d", fileName, l->Index + 1);
        }
        if (l->Parent >= 0)
            LwPutU32(item->Node, LWN_PARENT, 0x10000000u + (uint32_t)l->Parent);
    }
    return true;
}

bool LwListSceneObjects(const char* scenePath, char* folder, char (*names)[LWC_LIST_NAME],
                        int32_t capacity, int32_t* count, LwFileSource* files)
{
    *count = 0;
    DStrCopy(folder, LWC_PATH, scenePath);
    char* cut = folder;
    for (char* p = folder; *p; ++p)
        if (*p == '/' || *p == '\\')
            cut = p + 1;
    *cut = 0;
    if (!DStrAppend(folder, LWC_PATH, "..\\obj\\"))
        return false;
    static LwFileSource disk;
    size_t size = 0;
    uint8_t* text = (files ? files : &disk)->ReadAll(scenePath, &size);
    if (!text)
        return false;
    size_t position = 0;
    char line[500];
    bool ok = true;
    int32_t version = 0;
    bool first = true;
    while (ok && ReadLine((const char*)text, size, &position, line, sizeof line)) {
        char* cursor = line;
        const char* key = LwNextToken(&cursor);
        if (!key)
            continue;
        if (first) {
            first = false;
            if (DStrICmp(key, "LWSC") == 0) {
                if (ReadLine((const char*)text, size, &position, line, sizeof line)) {
                    cursor = line;
                    version = LwNextInt(&cursor);
                }
                continue;
            }
        }
        bool layered = DStrICmp(key, "LoadObjectLayer") == 0;
        if (!layered && DStrICmp(key, "LoadObject") != 0)
            continue;
        if (layered) {
            LwNextToken(&cursor);
            if (version >= 4)
                LwNextToken(&cursor);
        }
        const char* name = LwNextName(&cursor);
        bool listed = false;
        for (int32_t i = 0; i < *count && !listed; ++i)
            listed = DStrICmp(names[i], name) == 0;
        if (listed)
            continue;
        // A name that does not fit its slot, or more names than slots,
        // cannot be listed truthfully.
        ok = *count < capacity && DStrCopy(names[*count], LWC_LIST_NAME, name);
        if (ok)
            ++*count;
    }
    delete[] text;
    return ok;
}
