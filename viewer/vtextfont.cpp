// The viewer's font behind the engine's text-font face (see vtextfont.h).
#include "vtextfont.h"

STextFont* MakeViewerTextFont(DSpace* ds)
{
    VTextFont* f = new VTextFont;
    if (!f)
        return nullptr;
    f->Font.Init(ds);
    f->Font.ScreenScaleX = 1;
    f->Font.ScreenScaleY = 1;
    return f;
}

void BindTextFont() { MakeTextFont = MakeViewerTextFont; }

VFont* TextFontOf(STextFont* font)
{
    VTextFont* f = dynamic_cast<VTextFont*>(font);
    return f ? &f->Font : nullptr;
}
