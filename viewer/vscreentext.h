// VScreenText: a retained text layer in the virtual 1024 x 768 screen.
//
// Every glyph or solid box added is a node that keeps one six-vertex slot of
// its page's vertex buffer until it is removed; its vertices are written
// once when it is placed, and afterwards only their colours change (fades,
// blinking) unless a move command shifts it.  The layer keeps a copy of
// every page's vertices and uploads a page only when something in it
// changed, and all of them after a device reset, which leaves the device's
// buffers empty (the layer hears of the reset through a device resource of
// its own); a reset that changed the back buffer's size rewrites every quad
// for the new screen scale.  A freed slot is moved off screen and reused first by the next
// glyph of its page.  A page holds 500 glyphs and the box page 50 boxes: a
// glyph or box past that is refused, so nothing is ever written past a
// buffer.
//
// Adding is queued (vtextqueue.h): each new glyph waits its style's delay
// after the previous queued command and becomes visible in an Update once
// the delay has passed, never before the next Update.  Groups and sub-keys
// name what RemoveGroup takes away, at once or queued, what MoveGroup
// shifts and what CopyGroup flashes; group -10000 stands for every group
// whose key is not negative.  A style's flash time adds a white copy of
// every glyph that fades out over that time.  QueueCall puts a call to an
// object of the caller's into the same chain of delays.
//
// A node keeps its quad unclipped with its clip rectangle, so a glyph moved
// back inside its clip shows whole again; one moved wholly outside keeps its
// slot with its vertices off screen.
//
// Markers are the layer's second list: points the layer does not draw,
// keyed by group and sub-key like glyphs, that removals take away and moves
// shift with the text, so a caller can keep something of its own (an icon,
// a pointer) at a place in the text.  They are reached by id.
//
// The owner sets the style fields directly; ResetStyle clears them.  Every
// byte of a string is a character 0 to 255.
#pragma once

#include "vglyph.h"
#include "vtextqueue.h"

struct DSpace;
struct DTexture;
struct DDynVertexBuffer;
struct VTextResetWatch;

enum : int {
    TEXT_BOX_PAGE = 10,         // the page index of solid boxes
};

struct VTextStyle {
    int Group;
    int SubKey;
    float Delay;
    float PenX, PenY;
    int Flags;
    int Page;
    float Size;
    float Scale;
    float Colour[4];
    float FlashTime;
    float AppearDelay;
    float BlinkTime;
    int BlinkRate;
    float FadeIn;
    float FadeOut;
    VClipRect Clip;
    bool Measure;
    VClipRect Measured;   // min x, min y, max x, max y of what was placed
};

struct VTextNode {
    VTextNode* Prev;
    VTextNode* Next;
    int Group, SubKey;
    int Char;             // a glyph's character, or 0x100 + corner mask for a box
    int Page;             // TEXT_BOX_PAGE for a box
    float Colour[4];
    VGlyphAnim Anim;
    VClipRect Clip;
    VGlyphQuad Quad;      // unclipped; clipped to Clip when its vertices are written
    int Slot;
    int State;            // 1: fading out for removal
    bool Shown;           // in the visible list
};

struct VTextMarker {
    VTextMarker* Prev;
    VTextMarker* Next;
    int Id;
    int Group, SubKey;
    float X, Y;
};

struct VTextPage {
    DTexture* Texture;        // null for the box page
    VGlyphTable* Table;
    DDynVertexBuffer* Buffer;
    VScreenVertex* Vertices;  // the layer's copy, six per slot
    VSlotList Slots;
    bool Dirty;
};

struct VScreenText {
    virtual ~VScreenText();

    VTextStyle Style;
    DSpace* Device = nullptr;
    VBlinkState Blink;
    VTextQueue Queue;
    VTextNode* VisibleHead = nullptr;
    VTextNode* VisibleTail = nullptr;
    VTextNode* FreeNodes = nullptr;
    VTextMarker* Markers = nullptr;
    VTextMarker* FreeMarkers = nullptr;
    int LastMarkerId = 0;
    VTextPage Pages[TEXT_PAGES + 1] = {};
    int PageCount = 0;
    VTextResetWatch* Watch = nullptr;  // tells the layer of device resets
    float PlacedScaleX = 1, PlacedScaleY = 1;  // the screen scale the vertices were written with

    VScreenText() = default;
    VScreenText(const VScreenText&) = delete;
    VScreenText& operator=(const VScreenText&) = delete;

    bool Init(DSpace* device);
    bool AddPage(const char* name);
    void ResetStyle();
    bool AddString(const char* text);
    bool AddChar(int c);
    bool AddBox(float x0, float y0, float x1, float y1, int mask);
    float StringWidth(const char* text);
    bool RemoveGroup(int group, int from, int to, bool now);
    // Queued with the style's delay: shift the group's shown glyphs and
    // boxes (and markers) by (dx, dy), fading ones too when `fading` is set;
    // flash white copies of its shown, not fading, nodes that fade out over
    // flashTime; call the callee's OnTextCue (TEXT_CUE) or OnTextDone
    // (TEXT_DONE) with value, keyed by the style's group and sub-key.  False
    // when memory runs out or for a call of another type or no callee.
    bool MoveGroup(int group, int from, int to, float dx, float dy, bool fading);
    bool CopyGroup(int group, int from, int to, float flashTime);
    bool QueueCall(VTextCallee* callee, int type, int value);
    // Drops every pending call to the callee (before it goes away).
    void CancelCalls(const VTextCallee* callee);
    // A marker at (x, y) with the style's group and sub-key, at once; its id
    // (> 0), or 0 when memory runs out.
    int AddMarker(float x, float y);
    // Where the marker is now; false once it has been removed.
    bool MarkerPosition(int id, float* x, float* y) const;
    void Update(float dt);
    void Render();
    // The device's buffers are empty after a reset: upload everything again,
    // every quad moved to new pixels when the screen scale changed.
    void OnDeviceReset();

    // For tests and panels: nodes shown, commands pending.
    int VisibleCount() const;
    int PendingCount() const;
    int MarkerCount() const;

private:
    bool InitPage(VTextPage* page, int slots);
    VTextNode* NewNode();
    bool QueueShow(VTextNode* node, float delay);
    bool Place(VTextNode* node);
    void WritePosition(VTextNode* node);
    VTextNode* FlashCopy(const VTextNode* node, float flashTime);
    void WriteColours(VTextNode* node, float factor);
    void FreeNode(VTextNode* node);
    void ShowNode(VTextNode* node);
    void RemoveNow(int group, int from, int to);
    void MoveNow(const VTextCommand& command);
    void CopyNow(const VTextCommand& command);
    void Run(VTextCommand* command);
    static void DropShow(void* layer, VTextCommand* command);
};
