// Core services of the base library: the log file, the code page, file
// times, identifier sanitising, the error-context excerpt, the caseless name
// key, and the one fatal-report path with its three front ends (formatted
// error, failed assertion, failed DirectX call).
//
// Every unrecoverable failure ends in FatalErrorBox: it logs the message
// between "\n***** ERROR" and "*****\n", shows a system-modal box and ends the
// process with exit code 3 without running exit handlers.  Tests replace the
// box through FatalBoxHook; the real path is proved in a child process.
//
// This header includes no platform header: it is shared by the Windows
// programs and the native build of the portable code.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- log --------------------------------------------------------------------
extern char LogFileName[260];
extern bool LogEnabled;
extern int LogIndent;

void LogPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Writes one entry without formatting (the fatal reports use it).
void LogWrite(const char* text);

// ---- language ---------------------------------------------------------------
extern int CurrentLanguage;
extern int CurrentCodePage;
// Chooses the code page for a language index and applies it to the run-time
// library; returns the code page in force.
int SetLanguageCodePage(int index);
// The code page of a language index, or `current` for an unknown index.
int CodePageForLanguage(int index, int current);

// ---- files ------------------------------------------------------------------
struct DFileTime {
    uint32_t Low;
    uint32_t High;
};
bool GetFileWriteTime(const char* path, DFileTime* time);

// ---- text -------------------------------------------------------------------
char* SanitizeIdentifier(char* destination, const char* source);
char* MarkErrorContext(char* destination, const char* text, size_t textLength,
                       size_t markStart, size_t markEnd);
// Bounded form: never writes more than `capacity` bytes (terminator included).
char* MarkErrorContextN(char* destination, size_t capacity, const char* text,
                        size_t textLength, size_t markStart, size_t markEnd);
// ASCII caseless comparison (letters folded), like stricmp.
int DStrICmp(const char* a, const char* b);
int DStrNICmp(const char* a, const char* b, size_t n);
// Bounded copy and append: always terminate, return false when cut.
bool DStrCopy(char* destination, size_t capacity, const char* source);
bool DStrAppend(char* destination, size_t capacity, const char* source);

// The caseless key of the ordered name maps.  Lookups borrow the caller's
// text; insertions store an owned copy.  Exactly one key frees a text.
struct DNameKey {
    char* Text = nullptr;
    bool Owned = false;

    DNameKey() = default;
    static DNameKey Borrow(const char* text);
    static DNameKey Copy(const char* text);
    DNameKey(DNameKey&& other) noexcept;
    DNameKey& operator=(DNameKey&& other) noexcept;
    DNameKey(const DNameKey& other);  // copies own their text
    DNameKey& operator=(const DNameKey& other);
    ~DNameKey();
    bool operator<(const DNameKey& other) const;
};

// ---- fatal reports ----------------------------------------------------------
// Replaces the message box for in-process tests.  When the hook returns, the
// process still ends with exit code 3; a hook may instead leave by throwing.
typedef void (*DFatalBoxHook)(const char* text, const char* caption, unsigned flags);
extern DFatalBoxHook FatalBoxHook;

enum : unsigned {
    FATAL_BOX_FLAGS = 0x12010,  // MB_OK | MB_ICONHAND | MB_SYSTEMMODAL | MB_SETFOREGROUND
    INPUT_BOX_FLAGS = 0x10010,  // MB_OK | MB_ICONHAND | MB_SETFOREGROUND
    REPORT_BUFFER = 1004,
};

[[noreturn]] void FatalErrorBox(const char* message);
[[noreturn]] void FatalError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
[[noreturn]] void AssertFailed(const char* expression, const char* file, unsigned line);
void DXCheck(int32_t result, const char* expression, const char* file, unsigned line);

// Shows the box through the hook or the platform, then ends the process:
// raise(SIGABRT) followed by an immediate exit with code 3.
[[noreturn]] void ShowReportAndExit(const char* text, unsigned flags);
// Logs `message` between `head` and "*****\n" with logging forced on at
// indent 0, then restores both settings.
void LogReport(const char* head, const char* message);
// "Name.ext" of a path (both separators).
const char* FileNamePart(const char* path);
// The assertion and DirectX report texts, bounded so that the quit line still
// fits in REPORT_BUFFER bytes.
void ComposeAssertText(char* out, const char* expression, const char* file, unsigned line);
void ComposeDXText(char* out, const char* expression, const char* file, unsigned line,
                   const char* codeName, const char* description);

#define DASSERT(x) ((x) ? (void)0 : AssertFailed(#x, __FILE__, __LINE__))
#define DXCHECK(x) DXCheck((int32_t)(x), #x, __FILE__, __LINE__)

// ---- loading tick -------------------------------------------------------------
// The texture loader calls this after every load so that the viewer's busy
// animation keeps moving; null (no viewer) does nothing.
extern void (*LoadingTickHook)();
inline void LoadingTick()
{
    if (LoadingTickHook)
        LoadingTickHook();
}

// ---- allocation count ----------------------------------------------------------
// How many blocks operator new has handed out so far (dalloc.cpp).
uint64_t AllocationCount();

// ---- shared trivial bodies ---------------------------------------------------
void EmptyMethod();
void EmptyMethod1(const void*);
bool ReturnTrue();
bool ReturnFalse1(const void*);
bool ReturnFalse3(const void*, const void*, const void*);
