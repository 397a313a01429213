// The application frame's portable rules (see dframe.h).
#include "dframe.h"

#include "dcore.h"

#include <cstring>

// ---- frame clock ------------------------------------------------------------
int64_t CounterToTenthMs(int64_t counter, int64_t frequency)
{
    // A frequency of zero or below gives time 0, which keeps the divisions below from dividing by
    // zero.
    if (frequency <= 0)
        return 0;
    // Whole seconds and the remainder apart: remainder x 10000 stays below
    // frequency x 10000, which fits for any counter frequency below 9e14 Hz.
    int64_t seconds = counter / frequency;
    int64_t rest = counter % frequency;
    // With frequency 10000000 and counter 25000000, seconds is 2 and rest 5000000, so the result
    // is 20000 + 5000 = 25000, or 2.5 s.
    return seconds * 10000 + rest * 10000 / frequency;
}

float FrameTimeStep(const DTimeStepState& state, int64_t now, int64_t lastTime)
{
    // The three fixed steps come before the pause test and ignore the clock, so they advance time
    // even while paused or inactive.
    if (state.FixedRate != 0)
        return 1.0f / (float)state.FixedRate;
    if (state.SingleStep)
        return 0.1f;
    if (state.Sequence)
        return 1.0f / 30.0f;
    // Idle stepping (Activity 1) gets a zero step just like an inactive or paused program.
    if (state.Paused || state.Activity < 2)
        return 0.0f;
    if (now <= lastTime)
        return 0.0f;
    int64_t elapsed = now - lastTime;
    // A long stall counts as one second at most; below that, 166 units give 0.0166 s.
    if (elapsed >= 10000)
        return 1.0f;
    return (float)elapsed * 0.0001f;
}

bool NewWholeSecond(int64_t lastTime, int64_t now)
{
    // Compares whole-second numbers, not the distance: 9999 and 10000 differ, while 10000 and
    // 19999 do not.
    return lastTime / 10000 != now / 10000;
}

// ---- keys -------------------------------------------------------------------
namespace {

int ModifierBit(uint64_t key)
{
    switch (key) {
    case FRAME_VK_SHIFT:
        return KEY_SHIFT;
    case FRAME_VK_CONTROL:
        return KEY_CTRL;
    case FRAME_VK_MENU:
        return KEY_ALT;
    }
    return 0;
}

} // namespace

DKeyVerdict FilterKeyMessage(const DKeyState& state, uint32_t* message, uint64_t* wParam)
{
    // Alt and F10 are "system keys" to Windows; every other system key is
    // an Alt combination, which the frame keeps from the window (Alt+F4
    // included).
    if (*message == FRAME_WM_SYSKEYDOWN || *message == FRAME_WM_SYSKEYUP) {
        // Alt combinations leave here, before they can touch the modifiers or the recorder. Alt
        // and F10 alone are turned into ordinary key messages, so the branches below handle them
        // like other keys.
        if (*wParam != FRAME_VK_MENU && *wParam != FRAME_VK_F10)
            return KEY_DROP;
        *message = *message == FRAME_WM_SYSKEYDOWN ? FRAME_WM_KEYDOWN : FRAME_WM_KEYUP;
    }
    if (*message == FRAME_WM_KEYDOWN) {
        int bit = ModifierBit(*wParam);
        // A modifier only sets its bit and passes with wParam unchanged, even during a recording;
        // repeated key-downs set the same bit again.
        if (bit) {
            *state.Modifiers |= bit;
            return KEY_PASS;
        }
        // The modifier bits lie above the low 16, so they cannot collide with the key's byte: Tab
        // (0x09) with Ctrl and Shift held gives 0x30009, the code that starts a recording.
        uint64_t code = (*wParam & 0xFF) | (uint32_t)*state.Modifiers;
        *wParam = code;
        // Tested before the recorder, so the same chord during a recording starts it over from the
        // first character.
        if (code == KEY_TYPED_CODE_START) {
            *state.TypedIndex = 0;
            return KEY_CONSUMED;
        }
        // While recording, each non-modifier key is swallowed. After seven characters further ones
        // are dropped and the index stays at 7, which leaves the eighth byte for the terminator.
        // Only the key's byte is stored, without modifiers.
        if (*state.TypedIndex >= 0) {
            if (*state.TypedIndex < (int)TYPED_CODE_CHARS)
                state.TypedCode[(*state.TypedIndex)++] = (char)(code & 0xFF);
            return KEY_CONSUMED;
        }
        return KEY_PASS;
    }
    if (*message == FRAME_WM_KEYUP) {
        // Tab's release ends the recording, so a code is typed while Tab is held down. Clearing
        // the modifiers here does no harm when Ctrl and Shift are released later: their bits are
        // already 0.
        if (*wParam == FRAME_VK_TAB && *state.TypedIndex >= 0) {
            state.TypedCode[*state.TypedIndex] = 0;
            *state.TypedIndex = -1;
            *state.Modifiers = 0;
            return KEY_TYPED_CODE;
        }
        // A released key passes without modifiers folded into wParam, unlike a pressed one.
        int bit = ModifierBit(*wParam);
        if (bit)
            *state.Modifiers &= ~bit;
        return KEY_PASS;
    }
    return KEY_PASS;
}

// ---- program paths ----------------------------------------------------------
namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Cuts `folder` (which begins and ends with a separator, or is empty) at the
// first folder name for which `matches` holds: the separator before it stays.
template <typename Match>
void CutAtFolder(char* folder, Match matches)
{
    for (char* p = folder; *p; p++) {
        if (!IsSeparator(*p))
            continue;
        // Each separator starts a candidate name that runs to the next one. With "debug" as the
        // match, "\a\debug\b\" is cut to "\a\".
        const char* name = p + 1;
        const char* end = name;
        while (*end && !IsSeparator(*end))
            end++;
        if (!*end)
            return;  // no separator after it: not a folder name
        if (matches(name, (size_t)(end - name))) {
            p[1] = 0;
            return;
        }
    }
}

} // namespace

bool DeriveProgramPaths(const char* modulePath, char* name, size_t nameCapacity, char* folder,
                        size_t folderCapacity)
{
    if (!modulePath || nameCapacity == 0 || folderCapacity == 0)
        return false;
    name[0] = 0;
    folder[0] = 0;
    char path[260];
    if (!DStrCopy(path, sizeof path, modulePath))
        return false;
    // Lower case first, because the folder names below are compared byte by byte.
    for (char* p = path; *p; p++)
        *p = Lower(*p);

    // Drive ("c:" or "\\server\share" kept as folder text), folder up to the
    // last separator, base name up to the last '.'.
    char* last = nullptr;
    // A colon counts only as the second character, so "c:tool.exe" still yields the base name
    // "tool.exe".
    for (char* p = path; *p; p++)
        if (IsSeparator(*p) || (*p == ':' && p == path + 1))
            last = p;
    char* base = last ? last + 1 : path;
    // Searched from the base name on, so a dot in a folder name cannot cut the path.
    char* dot = std::strrchr(base, '.');
    char stem[260];
    DStrCopy(stem, sizeof stem, base);
    if (dot)
        stem[dot - base] = 0;

    char drive[3] = {0};
    const char* dirStart = path;
    if (path[0] && path[1] == ':') {
        drive[0] = path[0];
        drive[1] = ':';
        dirStart = path + 2;
    }
    char dir[260] = {0};
    // For "c:tool.exe" the last divider is the colon, which lies before dirStart, and dir stays
    // empty.
    if (last && last >= dirStart) {
        size_t n = (size_t)(last + 1 - dirStart);
        std::memcpy(dir, dirStart, n);
        dir[n] = 0;
    }
    // A folder begins with its separator when it is absolute; give relative
    // ones one too, so the first folder name is matched like the others.
    char scan[262] = "\\";
    bool addedLead = dir[0] && !IsSeparator(dir[0]);
    DStrCopy(addedLead ? scan + 1 : scan, addedLead ? sizeof scan - 1 : sizeof scan, dir);
    CutAtFolder(scan, [](const char* n, size_t len) {
        return len == 5 && std::memcmp(n, "debug", 5) == 0;
    });
    // Works on what the first cut left: "\orvik\mod_tools\debug\" becomes "\orvik\mod_tools\",
    // then "\orvik\".
    CutAtFolder(scan, [](const char* n, size_t len) {
        return len >= 6 && std::memcmp(n, "mod_to", 6) == 0;
    });
    // Leaves out the separator added above, so a relative folder stays relative; "debug\" ends up
    // empty.
    const char* cutDir = addedLead ? scan + 1 : scan;

    if (!DStrCopy(name, nameCapacity, stem))
        return false;
    // If drive and folder do not fit together, the folder is emptied, but the name stays filled
    // in.
    if (!DStrCopy(folder, folderCapacity, drive) || !DStrAppend(folder, folderCapacity, cutDir)) {
        folder[0] = 0;
        return false;
    }
    return true;
}

bool DeriveStartPaths(const char* modulePath, const char* currentFolder, DStartPaths* out)
{
    std::memset(out, 0, sizeof *out);
    // A path that ends in a separator, or a file named just ".exe", gives an empty name and fails
    // here.
    if (!DeriveProgramPaths(modulePath, out->ProgramName, sizeof out->ProgramName, out->ProgramFolder,
                            sizeof out->ProgramFolder) ||
        !out->ProgramName[0])
        return false;
    if (!DStrCopy(out->LogFileName, sizeof out->LogFileName, out->ProgramFolder) ||
        !DStrAppend(out->LogFileName, sizeof out->LogFileName, out->ProgramName) ||
        !DStrAppend(out->LogFileName, sizeof out->LogFileName, ".log"))
        return false;
    // An unknown current folder is no failure: StartFolder stays empty from the memset.
    const char* current = currentFolder ? currentFolder : "";
    if (current[0]) {
        size_t n = std::strlen(current);
        bool ends = IsSeparator(current[n - 1]);
        if (!DStrCopy(out->StartFolder, sizeof out->StartFolder, current) ||
            (!ends && !DStrAppend(out->StartFolder, sizeof out->StartFolder, "\\")))
            return false;
    }
    return true;
}

bool CommandLineHasDedicated(const char* commandLine)
{
    if (!commandLine)
        return false;
    const char* p = commandLine;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            return false;
        const char* start;
        const char* end;
        // A quote counts only at the start of an argument, and one left unclosed runs to the end
        // of the line.
        if (*p == '"') {
            start = ++p;
            while (*p && *p != '"')
                p++;
            end = p;
            if (*p)
                p++;
        } else {
            start = p;
            while (*p && *p != ' ' && *p != '\t')
                p++;
            end = p;
        }
        // Length and case must match exactly: "-dedicated" has ten characters and does not count.
        if (end - start == 9 && std::memcmp(start, "dedicated", 9) == 0)
            return true;
    }
}

// ---- main window ------------------------------------------------------------
void MainClientSize(int displayWidth, int displayHeight, bool tripleHead, bool windowed,
                    int screenWidth, int* width, int* height)
{
    *width = displayWidth;
    *height = displayHeight;
    if (!tripleHead)
        return;
    // Tripled in 64 bits so that the product and the comparison cannot overflow.
    int64_t tripled = (int64_t)displayWidth * 3;
    *width = (int)tripled;
    // A 1920 x 1080 display triples to 5760; on a 3840 wide screen the window becomes 3840 x 720.
    if (windowed && screenWidth > 0 && tripled > screenWidth) {
        *width = screenWidth;
        *height = (int)((int64_t)screenWidth * displayHeight / tripled);
    }
}

DWindowPlacement MainWindowStyle(bool windowed, int width, int height, int desktopHeight)
{
    DWindowPlacement p = {};
    p.Width = width;
    p.Height = height;
    if (!windowed) {
        p.Style = FRAME_WS_POPUP | FRAME_WS_VISIBLE;
        p.ExStyle = FRAME_WS_EX_TOPMOST;
    } else if (height < desktopHeight) {
        // Neither windowed style has the visible bit, unlike the full-screen one.
        p.Style = FRAME_WS_OVERLAPPEDWINDOW;
    } else {
        p.Style = FRAME_WS_POPUP | FRAME_WS_BORDER | FRAME_WS_SYSMENU;
    }
    return p;
}

void PlaceMainWindow(DWindowPlacement* p, int width, int height, int probeClientW,
                     int probeClientH, int desktopW, int desktopH)
{
    // The probe's 200 minus its client size is the frame's thickness. A probe client 184 wide
    // means 16 of frame, so a client width of 800 needs 816 outside; on a 1920 desktop X is then
    // (1920 - 816) / 2 = 552.
    p->Width = width - probeClientW + PROBE_WINDOW_SIZE;
    p->Height = height - probeClientH + PROBE_WINDOW_SIZE;
    p->X = (desktopW + probeClientW - width - PROBE_WINDOW_SIZE) / 2;
    p->Y = (desktopH + probeClientH - height - PROBE_WINDOW_SIZE) / 2;
}
