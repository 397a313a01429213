// VScreenText: a retained text layer in the virtual 1024 x 768 screen.
//
// Every glyph or solid box added is a node that keeps one six-vertex slot of
// its page's vertex buffer until it is removed; its vertices are written
// once when it is placed, and afterwards only their colours change (fades,
// blinking).  The layer keeps a copy of every page's vertices and uploads a
// page only when something in it changed (and all of them after a device
// reset, which empties the device's buffers).  A freed slot is moved off
// screen and reused first by the next glyph of its page.  A page holds 500
// glyphs and the box page 50 boxes: a glyph or box past that is refused,
// so nothing is ever written past a buffer.
//
// Adding is queued: each new glyph waits its style's delay after the
// previous queued command and becomes visible in an Update once the delay
// has passed, never before the next Update.  Groups and sub-keys name what
// RemoveGroup takes away, at once or queued; group -10000 stands for every
// group whose key is not negative.  A style's flash time adds a white copy
// of every glyph that fades out over that time.
//
// The owner sets the style fields directly; ResetStyle clears them.  Every
// byte of a string is a character 0 to 255.
#pragma once

#include "vglyph.h"

struct DSpace;
struct DTexture;
struct DDynVertexBuffer;

enum : int {
    TEXT_BOX_PAGE = 10,         // the page index of solid boxes
    TEXT_ALL_GROUPS = -10000,   // RemoveGroup: every group with a key >= 0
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
    VGlyphQuad Quad;
    int Slot;
    int State;            // 1: fading out for removal
    bool Shown;           // in the visible list
};

struct VTextCommand {
    VTextCommand* Next;
    float Delay;
    int Type;             // 1 show Node, 2 remove (Group, From, To)
    int Group, From, To;
    VTextNode* Node;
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
    VTextCommand* QueueHead = nullptr;
    VTextCommand* QueueTail = nullptr;
    float Credit = 0;
    VTextNode* VisibleHead = nullptr;
    VTextNode* VisibleTail = nullptr;
    VTextNode* FreeNodes = nullptr;
    VTextCommand* FreeCommands = nullptr;
    VTextPage Pages[TEXT_PAGES + 1] = {};
    int PageCount = 0;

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
    void Update(float dt);
    void Render();
    // The device's buffers are empty after a reset: upload everything again.
    void OnDeviceReset();

    // For tests and panels: nodes shown, commands pending.
    int VisibleCount() const;
    int PendingCount() const;

private:
    bool InitPage(VTextPage* page, int slots);
    VTextNode* NewNode();
    VTextCommand* NewCommand(int type, float delay);
    void Queue(VTextCommand* command);
    bool Place(VTextNode* node);
    void AddFlashCopy(const VTextNode* node, float flashTime);
    void WriteColours(VTextNode* node, float factor);
    void FreeNode(VTextNode* node);
    void ShowNode(VTextNode* node);
    void RemoveNow(int group, int from, int to);
};
