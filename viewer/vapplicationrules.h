// The viewer application's rules that need no window: what the command
// line names, which application key a key code is, the statistics line and
// its per-second maxima, and which frame of the busy animation a draw shows.
// VApplication (vapplication.cpp) feeds them with what the frame reports;
// the tests feed them tables.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- command line -------------------------------------------------------------
enum : int {
    APP_PATH = 260,  // an argument's room, terminator included
};
enum VArgumentKind {
    ARGUMENT_EMPTY,     // nothing to open (also a line of only "")
    ARGUMENT_OPTION,    // begins with '/': passed on unchanged
    ARGUMENT_PATH,      // an absolute path
    ARGUMENT_TOO_LONG,  // its absolute form does not fit: treated as not found
};
// The argument the controller gets.  A line that begins with '/' is copied
// unchanged; otherwise the first token between double quotes is taken (one
// pair of surrounding quotes is dropped, an unquoted line is taken whole)
// and made absolute against `startFolder` (the folder current at start,
// ending in '\').  `out` always holds a string; for ARGUMENT_TOO_LONG it is
// the token as given, cut to fit, for the message.
VArgumentKind ResolveCommandLine(const char* commandLine, const char* startFolder, char* out, size_t capacity);
// `path` made absolute against `base` the way Windows does it: "X:\..." and
// "\\server\..." stand as they are, "\..." takes the base's drive, anything
// else is appended to the base; '/' becomes '\', "." and empty names go,
// ".." removes the name before it (never the drive or the server share).
// False when the result does not fit in `capacity` bytes.
bool MakeAbsolutePath(const char* base, const char* path, char* out, size_t capacity);

// ---- keys -----------------------------------------------------------------------
enum VAppKey {
    APP_KEY_NONE,        // handed to the panels
    APP_KEY_QUIT,        // Ctrl+Q
    APP_KEY_SCREENSHOT,  // Ctrl+S
    APP_KEY_STATISTICS,  // Ctrl+Shift+F8
};
// Only key-down messages (0x100) carry application keys; the key code has
// the frame's modifier bits folded in.
VAppKey AppKeyAction(uint32_t message, uint64_t keyCode);

// ---- statistics line ------------------------------------------------------------
enum : int {
    STAT_FIELDS = 9,        // the device's frame counters, in DStats order
    STAT_GROUP = 10000,     // the text group of the line on its layer
    STAT_LINE = 128,
};
extern const char STATISTICS_HEADER[];
// The values line: frames of the last second, the maxima of triangles,
// lines, points, world-matrix sets and box tests, and the free texture
// memory in bytes.  Returns its length.
int FormatStatisticsLine(char* out, size_t capacity, uint32_t framesLastSecond, const uint32_t max[STAT_FIELDS],
                         uint32_t freeTextureMemory);

// The per-field maxima over the current second.
struct VStatMax {
    uint32_t Max[STAT_FIELDS];

    void Zero();
    // Folds one frame's counters (negative counts as 0).
    void Fold(const int32_t frame[STAT_FIELDS]);
    // One frame of the application's update: folds the frame, and on the
    // first frame of a new second (framesLastSecond non-zero) returns true
    // with the maxima of the second just ended copied to `shown`, then
    // starts the next second from zero.
    bool Step(const int32_t frame[STAT_FIELDS], int framesLastSecond, uint32_t shown[STAT_FIELDS]);
};

// ---- busy animation ---------------------------------------------------------------
enum : int {
    BUSY_WIDTH = 125,
    BUSY_FRAME_HEIGHT = 66,
    BUSY_FRAMES = 15,
    BUSY_HEIGHT = BUSY_FRAME_HEIGHT * BUSY_FRAMES,  // 990
    BUSY_TICKS_PER_FRAME = 10,
};
// The bitmap row at which the frame of draw number `totalDraws` (counted
// from 1, after the draw's own increment) begins.
int BusyFrameTop(uint32_t totalDraws);
