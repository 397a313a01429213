// makefont: renders a TrueType font into a .tex font page of the viewer.
//
//   makefont FONT.ttf OUT.tex [HEIGHT [OVERHANG_X [OVERHANG_Y]]]
//
// HEIGHT is the design height in texels (24 by default); the code page is
// 1252.  Used to make the fonts of the sample game folder ("fonts\ocr" and
// "fonts\earth") from Debian's DejaVu fonts.
#include "vfontmaker.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 6) {
        std::fprintf(stderr, "usage: makefont FONT.ttf OUT.tex [HEIGHT [OVERHANG_X [OVERHANG_Y]]]\n");
        return 2;
    }
    VFontMakerOptions options;
    if (argc > 3)
        options.PixelHeight = std::atoi(argv[3]);
    if (argc > 4)
        options.OverhangX = std::atoi(argv[4]);
    if (argc > 5)
        options.OverhangY = std::atoi(argv[5]);
    const char* error = nullptr;
    if (!MakeFontFile(argv[1], argv[2], options, &error)) {
        std::fprintf(stderr, "makefont: %s: %s\n", argv[1], error ? error : "failed");
        return 1;
    }
    std::printf("makefont: %s written (%d texels high)\n", argv[2], options.PixelHeight);
    return 0;
}
