// The retained text layer (see vscreentext.h).
#include "vscreentext.h"

#include "ddynres.h"
#include "dtexture.h"
#include "vfont.h"

#include <cstring>

namespace {

bool GroupMatches(int wanted, int group) { return wanted == TEXT_ALL_GROUPS ? group >= 0 : group == wanted; }
bool KeyInRange(int key, int from, int to) { return key >= from && key <= to; }

const float WHITE[4] = {1, 1, 1, 1};
const float MEASURE_EMPTY = 1e30f;

} // namespace

bool VScreenText::InitPage(VTextPage* page, int slots)
{
    page->Buffer = DDynVertexBuffer::Create(Device, 0, SCREEN_FVF, sizeof(VScreenVertex), false, true, true, true);
    page->Vertices = new VScreenVertex[(size_t)slots * 6];
    if (!page->Buffer || !page->Vertices || !page->Buffer->Reserve(slots * 6)) {
        delete page->Buffer;
        delete[] page->Vertices;
        page->Buffer = nullptr;
        page->Vertices = nullptr;
        return false;
    }
    page->Slots.Init(slots);
    page->Dirty = false;
    return true;
}

bool VScreenText::Init(DSpace* device)
{
    Device = device;
    Blink.Init();
    ResetStyle();
    return InitPage(&Pages[TEXT_BOX_PAGE], TEXT_BOX_SLOTS);
}

bool VScreenText::AddPage(const char* name)
{
    if (PageCount >= TEXT_PAGES)
        return false;
    VTextPage& page = Pages[PageCount];
    VGlyphTable* table = new VGlyphTable;
    DTexture* texture;
    if (!table || !LoadFontPage(Device, name, &texture, table)) {
        delete table;
        return false;
    }
    if (!InitPage(&page, TEXT_PAGE_SLOTS)) {
        delete table;
        texture->Release();
        return false;
    }
    page.Texture = texture;
    page.Table = table;
    ++PageCount;
    return true;
}

void VScreenText::ResetStyle()
{
    std::memset(&Style, 0, sizeof Style);
    Style.Scale = 1;
    Style.BlinkRate = 1;
    Style.Clip = FULL_SCREEN_CLIP;
    Style.Measured = {MEASURE_EMPTY, MEASURE_EMPTY, -MEASURE_EMPTY, -MEASURE_EMPTY};
}

VScreenText::~VScreenText()
{
    while (QueueHead) {
        VTextCommand* c = QueueHead;
        QueueHead = c->Next;
        if (c->Type == 1 && c->Node)
            FreeNode(c->Node);
        delete c;
    }
    while (VisibleHead)
        FreeNode(VisibleHead);
    while (FreeNodes) {
        VTextNode* n = FreeNodes;
        FreeNodes = n->Next;
        delete n;
    }
    while (FreeCommands) {
        VTextCommand* c = FreeCommands;
        FreeCommands = c->Next;
        delete c;
    }
    for (VTextPage& page : Pages) {
        delete page.Buffer;
        delete[] page.Vertices;
        delete page.Table;
        if (page.Texture)
            page.Texture->Release();
    }
}

VTextNode* VScreenText::NewNode()
{
    VTextNode* n = FreeNodes;
    if (n)
        FreeNodes = n->Next;
    else
        n = new VTextNode;
    if (n)
        std::memset(n, 0, sizeof *n);
    return n;
}

VTextCommand* VScreenText::NewCommand(int type, float delay)
{
    VTextCommand* c = FreeCommands;
    if (c)
        FreeCommands = c->Next;
    else
        c = new VTextCommand;
    if (!c)
        return nullptr;
    std::memset(c, 0, sizeof *c);
    c->Type = type;
    c->Delay = delay;
    return c;
}

void VScreenText::Queue(VTextCommand* c)
{
    c->Next = nullptr;
    if (QueueTail)
        QueueTail->Next = c;
    else
        QueueHead = c;
    QueueTail = c;
}

// Takes the node's slot and writes its quad, invisible until it is shown.
bool VScreenText::Place(VTextNode* n)
{
    VTextPage& page = Pages[n->Page];
    n->Slot = page.Slots.Take();
    if (n->Slot < 0)
        return false;
    const uint32_t none[4] = {0, 0, 0, 0};
    WriteQuadVertices(n->Quad, none, Device->ScaleX, Device->ScaleY, page.Vertices + 6 * n->Slot);
    page.Dirty = true;
    return true;
}

void VScreenText::WriteColours(VTextNode* n, float factor)
{
    uint32_t corners[4];
    if (n->Page == TEXT_BOX_PAGE)
        BoxCornerColours(n->Colour, n->Char - 0x100, factor, corners);
    else
        GlyphCornerColours(n->Colour, factor, corners);
    VTextPage& page = Pages[n->Page];
    WriteQuadColours(corners, page.Vertices + 6 * n->Slot);
    page.Dirty = true;
    n->Anim.LastFactor = factor;
}

void VScreenText::FreeNode(VTextNode* n)
{
    if (n->Shown) {
        if (n->Prev)
            n->Prev->Next = n->Next;
        else
            VisibleHead = n->Next;
        if (n->Next)
            n->Next->Prev = n->Prev;
        else
            VisibleTail = n->Prev;
        n->Shown = false;
    }
    if (n->Slot >= 0) {
        VTextPage& page = Pages[n->Page];
        WriteHiddenQuad(page.Vertices + 6 * n->Slot);
        page.Slots.Give(n->Slot);
        page.Dirty = true;
    }
    n->Prev = nullptr;
    n->Next = FreeNodes;
    FreeNodes = n;
}

void VScreenText::ShowNode(VTextNode* n)
{
    n->Prev = VisibleTail;
    n->Next = nullptr;
    if (VisibleTail)
        VisibleTail->Next = n;
    else
        VisibleHead = n;
    VisibleTail = n;
    n->Shown = true;
    float factor;
    StepGlyphAnim(&n->Anim, 0, Blink, &factor);
    WriteColours(n, factor);
}

void VScreenText::AddFlashCopy(const VTextNode* from, float flashTime)
{
    VTextNode* n = NewNode();
    if (!n)
        return;
    n->Group = from->Group;
    n->SubKey = from->SubKey;
    n->Char = from->Char;
    n->Page = from->Page;
    std::memcpy(n->Colour, WHITE, sizeof WHITE);
    n->Clip = from->Clip;
    n->Quad = from->Quad;
    n->Anim.FadeOutTotal = n->Anim.FadeOutLeft = flashTime;
    n->Anim.Fading = true;
    n->Anim.BlinkRate = 1;
    n->State = 1;
    VTextCommand* c = nullptr;
    if (!Place(n) || !(c = NewCommand(1, 0))) {
        FreeNode(n);
        return;
    }
    c->Node = n;
    Queue(c);
}

// A node from the style: colour, timing, clip and keys.
static void StyleNode(const VTextStyle& s, VTextNode* n)
{
    n->Group = s.Group;
    n->SubKey = s.SubKey;
    std::memcpy(n->Colour, s.Colour, sizeof n->Colour);
    n->Anim.AppearDelay = s.AppearDelay;
    n->Anim.BlinkTime = s.BlinkTime;
    n->Anim.BlinkRate = s.BlinkRate;
    n->Anim.FadeIn = s.FadeIn;
    n->Anim.FadeOutTotal = s.FadeOut;
    n->Clip = s.Clip;
    n->Slot = -1;
}

bool VScreenText::AddChar(int c)
{
    if (c < 0 || c >= GLYPH_CHARS || Style.Page < 0 || Style.Page >= PageCount)
        return false;
    const VGlyphTable& table = *Pages[Style.Page].Table;
    if (table.Glyphs[c].Advance == 0)
        return true;
    VGlyphQuad quad;
    if (PlaceGlyph(table, c, Style.Size, Style.Scale, Style.Flags, Style.Clip, &Style.PenX, Style.PenY, &quad) !=
        GLYPH_PLACED)
        return true;
    VTextNode* n = NewNode();
    if (!n)
        return false;
    StyleNode(Style, n);
    n->Char = c;
    n->Page = Style.Page;
    n->Quad = quad;
    VTextCommand* command = nullptr;
    if (!Place(n) || !(command = NewCommand(1, Style.Delay))) {
        FreeNode(n);
        return false;
    }
    command->Node = n;
    Queue(command);
    if (Style.Measure) {
        VClipRect& m = Style.Measured;
        m.X0 = quad.X0 < m.X0 ? quad.X0 : m.X0;
        m.Y0 = quad.Y0 < m.Y0 ? quad.Y0 : m.Y0;
        m.X1 = quad.X1 > m.X1 ? quad.X1 : m.X1;
        m.Y1 = quad.Y1 > m.Y1 ? quad.Y1 : m.Y1;
    }
    if (Style.FlashTime > 0)
        AddFlashCopy(n, Style.FlashTime);
    return true;
}

bool VScreenText::AddString(const char* text)
{
    if (!text)
        return true;
    Style.PenX = AlignedPenX(Style.PenX, Style.Flags, StringWidth(text));
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
        AddChar(*p);
    return true;
}

bool VScreenText::AddBox(float x0, float y0, float x1, float y1, int mask)
{
    VGlyphQuad quad = {x0, y0, x1, y1, 0, 0, 0, 0};
    if (!ClipGlyphQuad(&quad, Style.Clip))
        return true;
    VTextNode* n = NewNode();
    if (!n)
        return false;
    StyleNode(Style, n);
    n->Char = 0x100 + (mask & 15);
    n->Page = TEXT_BOX_PAGE;
    n->Quad = quad;
    VTextCommand* command = nullptr;
    if (!Place(n) || !(command = NewCommand(1, Style.Delay))) {
        FreeNode(n);
        return false;
    }
    command->Node = n;
    Queue(command);
    if (Style.FlashTime > 0)
        AddFlashCopy(n, Style.FlashTime);
    return true;
}

float VScreenText::StringWidth(const char* text)
{
    if (Style.Page < 0 || Style.Page >= PageCount)
        return 0;
    return GlyphStringWidth(*Pages[Style.Page].Table, text, Style.Size, Style.Scale);
}

void VScreenText::RemoveNow(int group, int from, int to)
{
    // Pending commands first: a pending glyph goes with its node, a pending
    // removal runs in the next Update.
    VTextCommand* prev = nullptr;
    for (VTextCommand *c = QueueHead, *next; c; c = next) {
        next = c->Next;
        bool match = c->Type == 1 ? c->Node && GroupMatches(group, c->Node->Group) &&
                                        KeyInRange(c->Node->SubKey, from, to)
                                  : GroupMatches(group, c->Group) && KeyInRange(c->From, from, to);
        if (!match) {
            prev = c;
            continue;
        }
        if (c->Type == 2) {
            c->Delay = 0;
            prev = c;
            continue;
        }
        if (prev)
            prev->Next = next;
        else
            QueueHead = next;
        if (QueueTail == c)
            QueueTail = prev;
        if (c->Node)
            FreeNode(c->Node);
        c->Next = FreeCommands;
        FreeCommands = c;
    }
    for (VTextNode *n = VisibleHead, *next; n; n = next) {
        next = n->Next;
        if (!GroupMatches(group, n->Group) || !KeyInRange(n->SubKey, from, to) || n->Anim.Fading)
            continue;
        if (n->Anim.FadeOutTotal > 0) {
            n->Anim.Fading = true;
            n->Anim.FadeOutLeft = n->Anim.FadeOutTotal;
            n->State = 1;
        } else {
            FreeNode(n);
        }
    }
}

bool VScreenText::RemoveGroup(int group, int from, int to, bool now)
{
    if (now) {
        RemoveNow(group, from, to);
        return true;
    }
    VTextCommand* c = NewCommand(2, Style.Delay);
    if (!c)
        return true;
    c->Group = group;
    c->From = from;
    c->To = to;
    Queue(c);
    return true;
}

void VScreenText::Update(float dt)
{
    if (QueueHead) {
        Credit -= dt;
        while (QueueHead && QueueHead->Delay + Credit <= 0) {
            VTextCommand* c = QueueHead;
            QueueHead = c->Next;
            if (!QueueHead)
                QueueTail = nullptr;
            Credit += c->Delay;
            if (c->Type == 1 && c->Node)
                ShowNode(c->Node);
            else if (c->Type == 2)
                RemoveNow(c->Group, c->From, c->To);
            c->Next = FreeCommands;
            FreeCommands = c;
        }
        if (!QueueHead)
            Credit = 0;
    }
    Blink.Step(dt);
    for (VTextNode *n = VisibleHead, *next; n; n = next) {
        next = n->Next;
        float factor;
        switch (StepGlyphAnim(&n->Anim, dt, Blink, &factor)) {
        case ANIM_FREE: FreeNode(n); break;
        case ANIM_CHANGED: WriteColours(n, factor); break;
        default: break;
        }
    }
}

namespace {

void DrawPage(DSpace* ds, VTextPage& page)
{
    int vertices = page.Slots.End * 6;
    if (vertices == 0 || !page.Buffer)
        return;
    if (page.Dirty) {
        void* target = page.Buffer->LockRange(0, vertices);
        if (!target)
            return;
        std::memcpy(target, page.Vertices, (size_t)vertices * sizeof(VScreenVertex));
        page.Buffer->Unlock();
        page.Dirty = false;
    }
    if (!page.Buffer->Buffer)
        return;
    ds->SetStreamSource(0, page.Buffer->Buffer, sizeof(VScreenVertex));
    ds->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)(vertices / 3));
}

} // namespace

void VScreenText::Render()
{
    if (!Device)
        return;
    Device->SetPixelShader(-1);
    Device->SetFVF(SCREEN_FVF);
    Device->SetBlendPreset(1);
    Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    Device->DisableStage(0);
    DrawPage(Device, Pages[TEXT_BOX_PAGE]);
    Device->SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    for (int i = 0; i < PageCount; ++i) {
        if (Pages[i].Slots.End == 0)
            continue;
        Pages[i].Texture->SetToStage(0);
        DrawPage(Device, Pages[i]);
    }
    Device->SetBlendPreset(0);
}

void VScreenText::OnDeviceReset()
{
    for (VTextPage& page : Pages)
        page.Dirty = page.Buffer != nullptr;
}

int VScreenText::VisibleCount() const
{
    int n = 0;
    for (const VTextNode* node = VisibleHead; node; node = node->Next)
        ++n;
    return n;
}

int VScreenText::PendingCount() const
{
    int n = 0;
    for (const VTextCommand* c = QueueHead; c; c = c->Next)
        ++n;
    return n;
}
