// makedemo ROOT [FONT_FOLDER]: writes the demo content below ROOT (see
// vdemo.h); the fonts come from FONT_FOLDER, by default Debian's DejaVu
// folder.  Exit code 0 on success, 1 with a message otherwise.
#include "vdemo.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: makedemo ROOT [FONT_FOLDER]\n");
        return 1;
    }
    std::string error;
    const char* fonts = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu";
    if (!MakeDemo(argv[1], fonts, &error)) {
        fprintf(stderr, "makedemo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
