// The viewer's bitmap font (VFont) behind the engine's text-font face, so
// that text drawn into textures (SRenderToTexture, the ship inscription)
// uses the viewer's fonts while the engine knows nothing of the viewer.
//
// BindTextFont installs the maker once at start-up.  Each font it makes is
// a fresh VFont on the device whose screen scale factors are 1, so its
// virtual units are the target's pixels; size, scale, colour, flags and clip
// keep VFont's defaults (size 0, scale 1, colour 0, 0, 0, 0, the 1024 x 768
// virtual screen) until the owner sets them, through the face (SetColour,
// SetSize) or on the VFont itself, which TextFontOf reaches (flags, clip).
#pragma once

#include "senvmap.h"
#include "vfont.h"

struct VTextFont : STextFont {
    VFont Font;

    bool AddPage(const char* name) override { return Font.AddPage(name); }
    void DrawString(const char* text) override { Font.DrawString(text); }
    void SetPen(float x, float y) override
    {
        Font.PenX = x;
        Font.PenY = y;
    }
    void Flush() override { Font.Flush(); }
    void SetColour(const float colour[4]) override
    {
        for (int i = 0; i < 4; ++i)
            Font.Colour[i] = colour[i];
    }
    void SetSize(float size, float scale) override
    {
        Font.Size = size;
        Font.Scale = scale;
    }
};

// A font for the device, or null when memory runs out.
STextFont* MakeViewerTextFont(DSpace* ds);
// Makes MakeViewerTextFont the engine's text-font maker.
void BindTextFont();
// The VFont behind a font made by MakeViewerTextFont; null for none or for
// a font of another maker.
VFont* TextFontOf(STextFont* font);
