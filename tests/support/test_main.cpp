#include "hstest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#endif

namespace {
std::map<std::string, HsChildFn>& Children()
{
    static std::map<std::string, HsChildFn> table;
    return table;
}

void RemoveTree(const std::string& path)
{
#ifdef _WIN32
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string full = path + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(h, &data));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
#else
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
#endif
}
#ifdef _WIN32
// The threads of this process that Wine's Direct3D made to run a device's
// command stream ("wined3d_cs"): one for each device not yet destroyed.  A
// device's last release stops its thread without waiting for it to end, so
// threads still ending are waited for, until `settleMs` has passed.
int CountDeviceThreads(DWORD settleMs)
{
    typedef HRESULT(WINAPI * DescriptionFn)(HANDLE, PWSTR*);
    DescriptionFn description = (DescriptionFn)(void*)GetProcAddress(GetModuleHandleA("kernelbase.dll"),
                                                                      "GetThreadDescription");
    if (!description)
        description = (DescriptionFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadDescription");
    if (!description)
        return 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    std::vector<HANDLE> threads;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId())
            continue;
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ThreadID);
        if (!thread)
            continue;
        PWSTR text = nullptr;
        bool device = SUCCEEDED(description(thread, &text)) && text && wcscmp(text, L"wined3d_cs") == 0;
        if (text)
            LocalFree(text);
        if (device)
            threads.push_back(thread);
        else
            CloseHandle(thread);
    }
    CloseHandle(snapshot);
    int count = 0;
    const DWORD start = GetTickCount();
    for (HANDLE thread : threads) {
        DWORD spent = GetTickCount() - start;
        if (WaitForSingleObject(thread, spent < settleMs ? settleMs - spent : 0) != WAIT_OBJECT_0)
            ++count;
        CloseHandle(thread);
    }
    return count;
}
#endif
} // namespace

#ifdef _WIN32
int HsLiveDeviceThreads(unsigned settleMs)
{
    return CountDeviceThreads(settleMs);
}
#endif

HsChildReg::HsChildReg(const char* name, HsChildFn fn)
{
    Children()[name] = fn;
}

char HsSep()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string HsTextBytes(const std::string& text)
{
#ifdef _WIN32
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

std::string HsSelfPath()
{
#ifdef _WIN32
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
#else
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    return path;
#endif
}

std::string HsScratchFolder(const char* tag)
{
    std::string self = HsSelfPath();
    std::string dir = self.substr(0, self.find_last_of("\\/") + 1) + "scratch";
#ifdef _WIN32
    CreateDirectoryA(dir.c_str(), nullptr);
#else
    mkdir(dir.c_str(), 0755);
#endif
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(tag ? tag : "") + (info ? std::string("_") + info->test_suite_name() + "_" + info->name() : "");
    for (char& c : name)
        if (!isalnum((unsigned char)c) && c != '_')
            c = '_';
    std::string full = dir + HsSep() + name;
    RemoveTree(full);
#ifdef _WIN32
    CreateDirectoryA(full.c_str(), nullptr);
#else
    mkdir(full.c_str(), 0755);
#endif
    return full;
}

std::string HsReadFile(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

bool HsWriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool HsFileExists(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        auto it = Children().find(argv[2]);
        if (it == Children().end()) {
            std::fprintf(stderr, "no child named %s\n", argv[2]);
            return 99;
        }
        return it->second(argc - 3, argv + 3);
    }
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
#ifdef _WIN32
    // Every device a test made must be gone by now: a device still alive
    // means something holds a reference to it (a resource not given back,
    // a cache that outlived its owner), and its thread would run on into
    // the process's exit.
    if (int live = HsLiveDeviceThreads(5000)) {
        std::fprintf(stderr, "FAILED: %d Direct3D device(s) still alive after the last test\n", live);
        result = 1;
    }
    // Every test has run and the result is known.
    // What is left is the process's teardown, which under Wine ends in the
    // host C library's exit(): the destructors of the host's GL and X
    // libraries run there while Wine kills the threads still about (the
    // test framework's thread-exit watcher, those of a device still alive),
    // whatever they are doing.  On a loaded machine a program whose tests
    // had all passed was now and then killed by the wineserver inside that
    // exit(), aborted by a heap check there, or hung.  Ending the process
    // here, once the output is flushed, skips that teardown and keeps the
    // exit code.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), (UINT)result);
#endif
    return result;
}
