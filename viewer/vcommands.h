// The browser's key and mouse commands as pure rules: which command a key
// code names, and the small state steps the commands take (damage, engine
// and blend cycles, colour channels, paging through the listing, the
// mouse's camera deltas).  The browser panel asks these and acts on the
// browser; nothing here needs a window.
//
// Key codes are virtual-key codes plus the modifier bits Shift 0x10000,
// Ctrl 0x20000 and Alt 0x40000; a code matches only with exactly its set
// of modifiers.
#pragma once

#include <cstdint>

enum VCommandKind {
    CMD_NONE,             // not a command (the key is still consumed)
    CMD_SPACE,            // ship: an effect on the hull; particle/effect: make it again
    CMD_PAGE_UP,
    CMD_PAGE_DOWN,
    CMD_END,
    CMD_HOME,
    CMD_KEY_A,            // planet: atmosphere; otherwise lamps
    CMD_KEY_C,            // planet: surface colour; otherwise cannons
    CMD_DAMAGE,
    CMD_ENGINES,
    CMD_FLARES,
    CMD_LIGHTS,
    CMD_MESH_ERRORS,
    CMD_KEY_S,            // ship: shield; planet: specular
    CMD_INTENSITY,        // Arg +1 or -1 (steps of 0.05)
    CMD_NUMPAD,           // Arg 1 to 9: thrust direction with a ship, or a colour channel up
    CMD_CHANNEL_DOWN,     // Arg 1 to 9: the colour channel down, in every mode
    CMD_ZOOM,             // Arg -1 in, +1 out
    CMD_BLEND,
    CMD_OPEN_DIALOG,
    CMD_CANNONS,          // Arg 0 normal, 1 siege, 2 flak
    CMD_BUMP,             // Arg 0 FULL, 1 HALF, 2 COMPRESSED
    CMD_RELOAD_EFFECTS,
    CMD_SEQUENCE,         // Arg 0 to 8: play forward
    CMD_SEQUENCE_BACK,    // Arg 0 to 8: run back to the start
};

struct VCommand {
    VCommandKind Kind;
    int Arg;
};

enum : uint32_t {
    CMD_SHIFT = 0x10000,
    CMD_CTRL = 0x20000,
    CMD_ALT = 0x40000,
};

VCommand CommandForKey(uint32_t code);

// D: 0, 0.25, 0.5, 0.75, 1.0 and back to 0.
float NextDamage(float damage);
// E: OFF, MAIN, AUX.
int NextEngineMode(int mode);
// Numpad /: NONE, ALPHA, COLOR, ADD.
int NextBlendMode(int mode);

// The colour channel a numpad digit names: 1 to 3 atmosphere, 4 to 6
// specular, 7 to 9 surface; red, green, blue in that order.
enum VColourGroup { COLOUR_ATMOSPHERE, COLOUR_SPECULAR, COLOUR_SURFACE };
bool ColourChannelOf(int digit, VColourGroup* group, int* channel);
// A channel moved by `delta`, kept in [0, 1].
float StepChannel(float value, float delta);

// The thrust direction a numpad digit sets with a ship shown (digits 2, 4,
// 6, 7, 8, 9); false for the others, which change a colour instead.
bool ThrustDirectionOf(int digit, float out[3]);

// The entry PgUp, PgDn, Home or End moves to, or -1 when the key does
// nothing (PgDn on the last entry, PgUp on the first, an empty listing).
int PageTarget(VCommandKind kind, int index, int count);

// Sequence keys act only on sequences the mesh has.
bool SequenceKeyApplies(int sequence, int sequenceCount);

// The mouse: button bits 1 left, 2 right; modifier bits as for keys.
// Pixel deltas are divided by the screen scale factors.  Returns false
// when the message moves no camera; otherwise `delta` is (pitch, yaw,
// zoom) and `model` whether the model camera turns.
bool MouseMoveDelta(int dx, int dy, uint32_t buttons, uint32_t modifiers, float scaleX, float scaleY,
                    float delta[3], bool* model);
void WheelDelta(int wheelAmount, float delta[3]);
