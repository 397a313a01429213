// Benchmark: lines written to the log window, on Wine's rich-edit control.
//
// Writes 2,000 coloured lines of about 60 characters (every fourth bold,
// every tenth with a tab) into a real log window beside a hidden main
// window and prints the time per line: the first 1,000 (the control filling
// up) and the next 1,000 (each line also deleting the oldest, at the
// 1,000-line limit).  Then 300 lines of 1,000 characters, which reach the
// 200,000-character limit and trim by size.  Needs a display.
#include "dapplication.h"
#include "vlogwindow.h"

#include <cstdio>

namespace {

double Now()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart / (double)f.QuadPart;
}

double WriteLines(VLogWindow& log, int first, int count, int width)
{
    static const uint32_t colours[4] = {LOG_ERROR, 0, LOG_OPENED, LOG_CONVERTING_MESH};
    char filler[1001];
    int n = width < 1000 ? width : 1000;
    for (int i = 0; i < n; ++i)
        filler[i] = (char)('a' + i % 26);
    filler[n] = 0;
    double start = Now();
    for (int i = first; i < first + count; ++i)
        log.Print(colours[i % 4], i % 3, i % 10 == 0 ? "line %d\t%s" : "line %d %s", i, filler);
    return Now() - start;
}

} // namespace

int main()
{
    LoadLibraryA("riched20.dll");
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "HsBenchMain";
    RegisterClassA(&wc);
    HWND main = CreateWindowExA(0, wc.lpszClassName, "bench", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                wc.hInstance, nullptr);
    VLogWindow log(main);
    if (!log.Dialog) {
        std::printf("bench_vlogwindow: no log window (no display?)\n");
        return 1;
    }
    double filling = WriteLines(log, 0, 1000, 50);
    double trimming = WriteLines(log, 1000, 1000, 50);
    std::printf("bench_vlogwindow: 2000 lines of ~60 characters\n");
    std::printf("  lines 1-1000 (filling)           %8.3f ms per line\n", filling * 1000.0 / 1000);
    std::printf("  lines 1001-2000 (at 1000 lines)  %8.3f ms per line\n", trimming * 1000.0 / 1000);
    std::printf("  all 2000                         %8.3f ms per line, %.2f s in all\n",
                (filling + trimming) * 1000.0 / 2000, filling + trimming);
    double wide = WriteLines(log, 2000, 300, 1000);
    std::printf("  300 lines of ~1010 characters (size limit) %8.3f ms per line\n", wide * 1000.0 / 300);
    DestroyWindow(log.Dialog);
    DestroyWindow(main);
    return 0;
}
