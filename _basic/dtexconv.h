// The texture converter: turns an image file into a .tex texture of the
// engine (or, for a sequence of numbered frames, into one BMP atlas).
//
// Convert loads the image (and optionally a companion image whose
// brightness becomes alpha), can turn a height image into a normal map or
// pack numbered frames into an atlas, builds the mip chain with a box
// filter, and converts every level to the pixel format that the kind and
// the alpha give:
//
//   kind 0  X8R8G8B8 / A8R8G8B8     kind 2  DXT1 / DXT3
//   kind 1  R5G6B5   / A4R4G4B4     kind 3  R8G8B8 atlas, saved as BMP
//
// Save writes the result; a .tex file may collect the same image in several
// formats, one appended per conversion.  A side file with the image's base
// name and ".aux" becomes the .tex file's extra block.
//
// All of it runs on the project's own image back end (dimage.h), never on
// the device, so both programs and the native build produce the same bytes.
// Save writes a temporary file next to the target and renames it into
// place: an interrupted conversion never leaves a file that looks newer than
// its source.
#pragma once

#include "dimage.h"
#include "dtexfile.h"

#include <cstdio>

struct DSpace;

// A level of the result in its file form.
struct DTexConvLevel {
    uint16_t Rows = 0;
    uint16_t RowSize = 0;
    uint8_t* Bytes = nullptr;  // Rows x RowSize
};

// (0.30 R + 0.59 G + 0.11 B) / 255 of an X8R8G8B8 pixel, in [0, 1].
float PixelLuminance(uint32_t pixel);

class DTextureConverter {
public:
    enum { KIND_32BIT = 0, KIND_16BIT = 1, KIND_BLOCK = 2, KIND_ATLAS = 3 };
    enum { BUMP_FULL = 0, BUMP_HALF = 1, BUMP_BLOCK = 2 };
    enum { MAX_FRAMES = 9999 };

    DSpace* DS = nullptr;
    bool Bump = false;
    int BumpMode = 0;
    float BumpStrength = 0.0f;
    // The result: its levels as pixels (level 0 only for an atlas) and, for
    // the .tex kinds, as the rows WriteTex writes.
    DImage Result[TEX_MAX_LEVELS];
    DTexConvLevel ResultRows[TEX_MAX_LEVELS];
    int ResultLevels = 0;
    int Width = 0;
    int Height = 0;
    int Kind = 0;
    int FormatIndex = -1;  // -1 for an atlas
    uint8_t* ExtraData = nullptr;
    int ExtraSize = 0;

    ~DTextureConverter();
    void Init(DSpace* ds);
    bool Convert(const char* imagePath, const char* companionPath, int kind, bool mip, bool invert);
    bool Save(const char* path, bool append);
    bool WriteTex(FILE* file, bool append);
    static void MakeNormalMap(const uint32_t* source, int sourcePitch, int width, int height,
                              uint32_t* target, int targetPitch, float strength);

    // The format slot of a kind (0 to 2) with or without alpha; -1 otherwise.
    static int FormatForKind(int kind, bool alpha);

private:
    void FreeResult();
    bool CountFrames(const char* drive, const char* folder, const char* base, const char* ext,
                     int* frames);
    bool ReadAux(const char* path);
};
