// The retained text layer (see vscreentext.h).
#include "vscreentext.h"

#include "ddynres.h"
#include "dtexture.h"
#include "vfont.h"

#include <cstring>
#include <initializer_list>

// A device resource that only listens: after a reset the pages' device
// buffers are there again but empty.
struct VTextResetWatch : DResource {
    // Points back to the layer that owns this watch. It is null until Init sets it, and a reset
    // arriving before that is ignored.
    VScreenText* Layer = nullptr;
    void OnResetDevice() override
    {
        if (Layer)
            Layer->OnDeviceReset();
    }
};

namespace {

const float WHITE[4] = {1, 1, 1, 1};
// The measured rectangle starts inside out, with its minimum at 1e30 and its maximum at -1e30, so
// the first glyph replaces all four sides.
const float MEASURE_EMPTY = 1e30f;
// Lets AddChar obtain the whole quad from PlaceGlyph, so that clipping stays a separate step that
// can be repeated after a move.
const VClipRect NO_CLIP = {-1e30f, -1e30f, 1e30f, 1e30f};

} // namespace

bool VScreenText::InitPage(VTextPage* page, int slots)
{
    page->Buffer = DDynVertexBuffer::Create(Device, 0, SCREEN_FVF, sizeof(VScreenVertex), false, true, true, true);
    // A slot is six vertices, two triangles. The array from new is the working copy that the layer
    // edits; DrawPage copies it to the device buffer when the page is dirty.
    page->Vertices = new VScreenVertex[(size_t)slots * 6];
    if (!page->Buffer || !page->Vertices || !page->Buffer->Reserve(slots * 6)) {
        // Both halves are released and nulled whichever one failed, so the destructor can still
        // run over this page and AddPage can use the same entry again.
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
    PlacedScaleX = device ? device->ScaleX : 1;
    PlacedScaleY = device ? device->ScaleY : 1;
    Blink.Init();
    ResetStyle();
    if (!Watch) {
        Watch = new VTextResetWatch;
        if (!Watch)
            return false;
        Watch->DS = device;
        Watch->Layer = this;
    }
    // The box page gets slots but no texture or glyph table, because boxes are drawn from vertex
    // colours alone.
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
    // Raised only once the texture, table and buffers exist, so a failed call leaves the entry
    // free for the next one. Style.Page therefore counts successful calls from 0.
    ++PageCount;
    return true;
}

void VScreenText::ResetStyle()
{
    // Zero selects page 0, group 0, no delay and no flash; the fields for which zero is no usable
    // default are set below.
    std::memset(&Style, 0, sizeof Style);
    Style.Scale = 1;
    Style.BlinkRate = 1;
    Style.Clip = FULL_SCREEN_CLIP;
    Style.Measured = {MEASURE_EMPTY, MEASURE_EMPTY, -MEASURE_EMPTY, -MEASURE_EMPTY};
}

VScreenText::~VScreenText()
{
    // Goes first so that no device reset can reach a layer that is partly torn down.
    delete Watch;
    // The queue frees its commands; the nodes of pending show commands are
    // the layer's.
    for (VTextCommand* c = Queue.Head; c; c = c->Next)
        if (c->Type == TEXT_SHOW && c->Node) {
            FreeNode((VTextNode*)c->Node);
            c->Node = nullptr;
        }
    // FreeNode unlinks the head, which ends the loop. It also writes a hidden quad into the page's
    // vertices, so the pages must be released after this.
    while (VisibleHead)
        FreeNode(VisibleHead);
    while (FreeNodes) {
        VTextNode* n = FreeNodes;
        FreeNodes = n->Next;
        delete n;
    }
    for (VTextMarker* list : {Markers, FreeMarkers})
        while (list) {
            VTextMarker* m = list;
            list = m->Next;
            delete m;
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
    // Zeroing leaves Slot at 0, which is a real slot. StyleNode and FlashCopy set it to -1 before
    // anything can fail, or FreeNode would give away another glyph's slot.
    if (n)
        std::memset(n, 0, sizeof *n);
    return n;
}

// On success the queued command holds the node until it is shown or dropped; on false the caller
// still owns it and must free it. The node's key is copied so that a removal can match the pending
// command.
bool VScreenText::QueueShow(VTextNode* n, float delay)
{
    VTextCommand* c = Queue.Make(TEXT_SHOW, delay);
    if (!c)
        return false;
    c->Node = n;
    c->Group = n->Group;
    c->From = c->To = n->SubKey;
    Queue.Push(c);
    return true;
}

// The node's quad, clipped, in its slot without colour; a quad wholly
// outside its clip keeps the slot off screen.
void VScreenText::WritePosition(VTextNode* n)
{
    VTextPage& page = Pages[n->Page];
    VScreenVertex* out = page.Vertices + 6 * n->Slot;
    // A copy is clipped and the node keeps its whole quad, so a later move can bring a cut part
    // back into view.
    VGlyphQuad q = n->Quad;
    if (ClipGlyphQuad(&q, n->Clip)) {
        // The colours are wiped along with the position, so a node that is already shown needs
        // WriteColours straight afterwards.
        const uint32_t none[4] = {0, 0, 0, 0};
        WriteQuadVertices(q, none, PlacedScaleX, PlacedScaleY, out);
    } else {
        WriteHiddenQuad(out);
    }
    page.Dirty = true;
}

// Takes the node's slot and writes its quad, invisible until it is shown.
bool VScreenText::Place(VTextNode* n)
{
    n->Slot = Pages[n->Page].Slots.Take();
    if (n->Slot < 0)
        return false;
    WritePosition(n);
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
    // Remembered so that a move or a device reset can repaint the glyph at its current brightness
    // without stepping its animation.
    n->Anim.LastFactor = factor;
}

void VScreenText::FreeNode(VTextNode* n)
{
    // Nodes that were never shown come through here as well; they are in no list, so only the slot
    // has to be returned.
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
        // DrawPage draws the whole range up to Slots.End, so a freed slot inside it must hold a
        // quad that shows nothing.
        WriteHiddenQuad(page.Vertices + 6 * n->Slot);
        page.Slots.Give(n->Slot);
        page.Dirty = true;
    }
    n->Prev = nullptr;
    // Next now leads into the free stack, so a loop that frees nodes has to read the successor
    // first.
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
    // A step of zero time yields the starting factor without advancing the animation. The colours
    // written from it replace the blank ones from Place.
    StepGlyphAnim(&n->Anim, 0, Blink, &factor);
    WriteColours(n, factor);
}

// A white copy of the node in a slot of its own, fading out over the
// flash time; not yet shown.  Null when the page or memory is full.
VTextNode* VScreenText::FlashCopy(const VTextNode* from, float flashTime)
{
    VTextNode* n = NewNode();
    if (!n)
        return nullptr;
    n->Group = from->Group;
    n->SubKey = from->SubKey;
    n->Char = from->Char;
    n->Page = from->Page;
    std::memcpy(n->Colour, WHITE, sizeof WHITE);
    n->Clip = from->Clip;
    n->Quad = from->Quad;
    n->Anim.FadeOutTotal = n->Anim.FadeOutLeft = flashTime;
    // Marked as fading from the start, so RemoveNow and CopyNow pass the copy over, and MoveNow
    // moves it only when the command includes fading glyphs.
    n->Anim.Fading = true;
    n->Anim.BlinkRate = 1;
    n->State = 1;
    n->Slot = -1;
    if (!Place(n)) {
        FreeNode(n);
        return nullptr;
    }
    return n;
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
    // The page test also covers a layer without any font page, where PageCount is 0. These cases
    // return false, while a glyph with nothing to draw returns true.
    if (c < 0 || c >= GLYPH_CHARS || Style.Page < 0 || Style.Page >= PageCount)
        return false;
    const VGlyphTable& table = *Pages[Style.Page].Table;
    if (table.Glyphs[c].Advance == 0)
        return true;
    // The whole quad stays with the node; the clipped one decides whether
    // the glyph takes a slot at all.
    VGlyphQuad quad, clipped;
    // PlaceGlyph receives PenX by address, and AddString relies on it to carry the pen from one
    // character to the next. It runs before the clip test, so clipped glyphs go through it too.
    if (PlaceGlyph(table, c, Style.Size, Style.Scale, Style.Flags, NO_CLIP, &Style.PenX, Style.PenY, &quad) !=
        GLYPH_PLACED)
        return true;
    clipped = quad;
    // A glyph wholly outside the clip gets no node, so a later MoveGroup cannot bring it into
    // view.
    if (!ClipGlyphQuad(&clipped, Style.Clip))
        return true;
    VTextNode* n = NewNode();
    if (!n)
        return false;
    StyleNode(Style, n);
    n->Char = c;
    n->Page = Style.Page;
    n->Quad = quad;
    // Place comes first, so when queueing fails FreeNode also returns the slot that was taken.
    if (!Place(n) || !QueueShow(n, Style.Delay)) {
        FreeNode(n);
        return false;
    }
    quad = clipped;
    if (Style.Measure) {
        // Grows around the clipped quads until ResetStyle: glyphs spanning 10 to 18 and 20 to 30
        // give X0 = 10 and X1 = 30.
        VClipRect& m = Style.Measured;
        m.X0 = quad.X0 < m.X0 ? quad.X0 : m.X0;
        m.Y0 = quad.Y0 < m.Y0 ? quad.Y0 : m.Y0;
        m.X1 = quad.X1 > m.X1 ? quad.X1 : m.X1;
        m.Y1 = quad.Y1 > m.Y1 ? quad.Y1 : m.Y1;
    }
    if (Style.FlashTime > 0) {
        VTextNode* copy = FlashCopy(n, Style.FlashTime);
        // The flash copy is queued with a delay of 0 rather than the style's delay. Failing to
        // make or queue it does not fail the call, because the glyph itself is already queued.
        if (copy && !QueueShow(copy, 0))
            FreeNode(copy);
    }
    return true;
}

bool VScreenText::AddString(const char* text)
{
    if (!text)
        return true;
    // The alignment moves the pen once, by the width of the whole string, before the first glyph
    // is placed.
    Style.PenX = AlignedPenX(Style.PenX, Style.Flags, StringWidth(text));
    // Reading unsigned bytes keeps characters above 127 positive: 0xE9 is 233, where a signed char
    // would give -23 and AddChar would refuse it. A character that fails is skipped and the rest
    // still follow.
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
        AddChar(*p);
    return true;
}

bool VScreenText::AddBox(float x0, float y0, float x1, float y1, int mask)
{
    VGlyphQuad quad = {x0, y0, x1, y1, 0, 0, 0, 0};
    VGlyphQuad clipped = quad;
    if (!ClipGlyphQuad(&clipped, Style.Clip))
        return true;
    VTextNode* n = NewNode();
    if (!n)
        return false;
    StyleNode(Style, n);
    // Only the low four bits of the mask are kept: 0x13 is stored as 0x103.
    n->Char = 0x100 + (mask & 15);
    n->Page = TEXT_BOX_PAGE;
    n->Quad = quad;
    if (!Place(n) || !QueueShow(n, Style.Delay)) {
        FreeNode(n);
        return false;
    }
    if (Style.FlashTime > 0) {
        VTextNode* copy = FlashCopy(n, Style.FlashTime);
        if (copy && !QueueShow(copy, 0))
            FreeNode(copy);
    }
    return true;
}

float VScreenText::StringWidth(const char* text)
{
    if (Style.Page < 0 || Style.Page >= PageCount)
        return 0;
    return GlyphStringWidth(*Pages[Style.Page].Table, text, Style.Size, Style.Scale);
}

void VScreenText::DropShow(void* layer, VTextCommand* c)
{
    if (c->Type == TEXT_SHOW && c->Node)
        ((VScreenText*)layer)->FreeNode((VTextNode*)c->Node);
    // Cleared after the node went to the free stack, so that the purged command cannot lead to a
    // second release.
    c->Node = nullptr;
}

void VScreenText::RemoveNow(int group, int from, int to)
{
    // Pending commands first: a pending glyph goes with its node, a pending
    // removal or done call comes due in the next Update.
    Queue.Purge(group, from, to, DropShow, this);
    for (VTextNode *n = VisibleHead, *next; n; n = next) {
        next = n->Next;
        // Glyphs that are already fading are skipped, so a repeated removal does not restart their
        // fade.
        if (!TextKeyMatches(group, from, to, n->Group, n->SubKey) || n->Anim.Fading)
            continue;
        // A glyph with a fade-out time stays in the list and keeps its slot until Update sees
        // ANIM_FREE; one without is freed at once.
        if (n->Anim.FadeOutTotal > 0) {
            n->Anim.Fading = true;
            n->Anim.FadeOutLeft = n->Anim.FadeOutTotal;
            n->State = 1;
        } else {
            FreeNode(n);
        }
    }
    // Markers have no fade, so they disappear immediately, even while glyphs with the same key are
    // still fading.
    for (VTextMarker *m = Markers, *next; m; m = next) {
        next = m->Next;
        if (!TextKeyMatches(group, from, to, m->Group, m->SubKey))
            continue;
        if (m->Prev)
            m->Prev->Next = m->Next;
        else
            Markers = m->Next;
        if (m->Next)
            m->Next->Prev = m->Prev;
        m->Next = FreeMarkers;
        FreeMarkers = m;
    }
}

bool VScreenText::RemoveGroup(int group, int from, int to, bool now)
{
    if (now) {
        RemoveNow(group, from, to);
        return true;
    }
    // The key is matched when the command comes due, not now, so glyphs shown in the meantime are
    // removed as well.
    VTextCommand* c = Queue.Make(TEXT_REMOVE, Style.Delay);
    if (!c)
        return true;
    c->Group = group;
    c->From = from;
    c->To = to;
    Queue.Push(c);
    return true;
}

bool VScreenText::MoveGroup(int group, int from, int to, float dx, float dy, bool fading)
{
    VTextCommand* c = Queue.Make(TEXT_MOVE, Style.Delay);
    if (!c)
        return false;
    c->Group = group;
    c->From = from;
    c->To = to;
    c->Dx = dx;
    c->Dy = dy;
    c->Fading = fading;
    Queue.Push(c);
    return true;
}

bool VScreenText::CopyGroup(int group, int from, int to, float flashTime)
{
    VTextCommand* c = Queue.Make(TEXT_COPY, Style.Delay);
    if (!c)
        return false;
    c->Group = group;
    c->From = from;
    c->To = to;
    c->FlashTime = flashTime;
    Queue.Push(c);
    return true;
}

bool VScreenText::QueueCall(VTextCallee* callee, int type, int value)
{
    // Other command types are refused, since Run would read fields that are not filled in here.
    // The callee is stored as a plain pointer and must outlive the command or be withdrawn with
    // CancelCalls.
    if (!callee || (type != TEXT_CUE && type != TEXT_DONE))
        return false;
    VTextCommand* c = Queue.Make(type, Style.Delay);
    if (!c)
        return false;
    c->Group = Style.Group;
    c->From = c->To = Style.SubKey;
    c->Callee = callee;
    c->Value = value;
    Queue.Push(c);
    return true;
}

void VScreenText::CancelCalls(const VTextCallee* callee) { Queue.CancelCalls(callee); }

int VScreenText::AddMarker(float x, float y)
{
    VTextMarker* m = FreeMarkers;
    if (m)
        FreeMarkers = m->Next;
    else
        m = new VTextMarker;
    // Zero reports failure, which is why the ids below skip it.
    if (!m)
        return 0;
    // Also clears Prev, which must be null for the new head because RemoveNow uses that to decide
    // whether to update Markers.
    std::memset(m, 0, sizeof *m);
    // Ids run on and skip 0 when they wrap; a marker lives far shorter than
    // two billion others.
    LastMarkerId = LastMarkerId == 0x7FFFFFFF ? 1 : LastMarkerId + 1;
    m->Id = LastMarkerId;
    m->Group = Style.Group;
    m->SubKey = Style.SubKey;
    m->X = x;
    m->Y = y;
    m->Next = Markers;
    if (Markers)
        Markers->Prev = m;
    Markers = m;
    return m->Id;
}

bool VScreenText::MarkerPosition(int id, float* x, float* y) const
{
    for (const VTextMarker* m = Markers; m; m = m->Next)
        if (m->Id == id) {
            *x = m->X;
            *y = m->Y;
            return true;
        }
    // An unknown or removed id leaves *x and *y untouched.
    return false;
}

void VScreenText::MoveNow(const VTextCommand& c)
{
    if (!TextMoveApplies(c.Dx, c.Dy))
        return;
    // This walks shown glyphs only; one still waiting in the queue keeps its place.
    for (VTextNode* n = VisibleHead; n; n = n->Next) {
        if (!TextKeyMatches(c.Group, c.From, c.To, n->Group, n->SubKey) || (n->Anim.Fading && !c.Fading))
            continue;
        // The whole quad moves but the clip stays: with a clip of 0 to 100, a glyph at 95 to 105
        // moved by -10 lands at 85 to 95 and becomes fully visible.
        n->Quad.X0 += c.Dx;
        n->Quad.X1 += c.Dx;
        n->Quad.Y0 += c.Dy;
        n->Quad.Y1 += c.Dy;
        WritePosition(n);
        WriteColours(n, n->Anim.LastFactor);
    }
    for (VTextMarker* m = Markers; m; m = m->Next)
        if (TextKeyMatches(c.Group, c.From, c.To, m->Group, m->SubKey)) {
            m->X += c.Dx;
            m->Y += c.Dy;
        }
}

void VScreenText::CopyNow(const VTextCommand& c)
{
    // The negated test turns away zero, negative and NaN times alike.
    if (!(c.FlashTime > 0))
        return;
    // The copies join the end of the list; they fade, so they would not
    // match anyway, but the walk stops at the last node that was there.
    VTextNode* last = VisibleTail;
    for (VTextNode* n = VisibleHead; n; n = n->Next) {
        if (TextKeyMatches(c.Group, c.From, c.To, n->Group, n->SubKey) && !n->Anim.Fading) {
            VTextNode* copy = FlashCopy(n, c.FlashTime);
            if (copy)
                ShowNode(copy);
        }
        if (n == last)
            break;
    }
}

void VScreenText::Run(VTextCommand* c)
{
    switch (c->Type) {
    case TEXT_SHOW:
        if (c->Node)
            ShowNode((VTextNode*)c->Node);
        // The visible list holds the node from here on, so the command must let go of it before it
        // is recycled.
        c->Node = nullptr;
        break;
    case TEXT_REMOVE: RemoveNow(c->Group, c->From, c->To); break;
    case TEXT_MOVE: MoveNow(*c); break;
    case TEXT_COPY: CopyNow(*c); break;
    case TEXT_CUE:
        if (c->Callee)
            c->Callee->OnTextCue(this, c->Value);
        break;
    case TEXT_DONE:
        if (c->Callee)
            c->Callee->OnTextDone(this, c->Value);
        break;
    default: break;
    }
}

void VScreenText::Update(float dt)
{
    Queue.Begin(dt);
    // Commands run before the animation walk, so a glyph shown in this Update is also stepped by
    // the full dt below. A command is recycled only after Run has finished reading it.
    while (VTextCommand* c = Queue.PopDue()) {
        Run(c);
        Queue.Recycle(c);
    }
    Queue.End();
    // Stepped once per Update, before the walk, so the glyphs stepped below read the same blink
    // state.
    Blink.Step(dt);
    for (VTextNode *n = VisibleHead, *next; n; n = next) {
        // Saved first because ANIM_FREE puts the node on the free stack.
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
    // Covers the slots up to End, free ones included: an End of 10 gives 60 vertices and 20
    // triangles.
    int vertices = page.Slots.End * 6;
    if (vertices == 0 || !page.Buffer)
        return;
    // One changed glyph is enough to copy the page's whole used range. When the lock fails the
    // page stays dirty, so the next frame tries again.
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
    // Boxes are drawn before the font pages, with the texture stage disabled, so text lies on top
    // of them.
    DrawPage(Device, Pages[TEXT_BOX_PAGE]);
    // Turns the stage disabled for the boxes back on: texture times vertex colour, so the factor
    // written by WriteColours dims the glyph.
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
    // The working copies survive the reset, so marking the pages dirty is enough for the next
    // Render to refill the device buffers.
    for (VTextPage& page : Pages)
        page.Dirty = page.Buffer != nullptr;
    // With an unchanged scale the stored vertices are still right and need no rewriting.
    if (!Device || (Device->ScaleX == PlacedScaleX && Device->ScaleY == PlacedScaleY))
        return;
    // A new back-buffer size: every placed quad moves to its new pixels,
    // shown or still waiting in the queue.
    PlacedScaleX = Device->ScaleX;
    PlacedScaleY = Device->ScaleY;
    for (VTextNode* n = VisibleHead; n; n = n->Next) {
        WritePosition(n);
        // WritePosition has just blanked the colours. The pending nodes below go without this
        // step, because ShowNode colours them later.
        WriteColours(n, n->Anim.LastFactor);
    }
    for (VTextCommand* c = Queue.Head; c; c = c->Next)
        if (c->Type == TEXT_SHOW && c->Node)
            WritePosition((VTextNode*)c->Node);
}

// Counts by walking the list, and includes flash copies and glyphs that are still fading out.
int VScreenText::VisibleCount() const
{
    int n = 0;
    for (const VTextNode* node = VisibleHead; node; node = node->Next)
        ++n;
    return n;
}

int VScreenText::PendingCount() const { return Queue.Count(); }

int VScreenText::MarkerCount() const
{
    int n = 0;
    for (const VTextMarker* m = Markers; m; m = m->Next)
        ++n;
    return n;
}
