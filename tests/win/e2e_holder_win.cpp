// A stand-in process for the end-to-end cases under Wine.
//
//   e2e_holder.exe sleep        runs for ten minutes (the running product,
//                               copied under the product's program name)
//   e2e_holder.exe hold FILE    opens FILE without delete sharing, says
//                               "held", and keeps it open for ten minutes, so
//                               that no one else can delete it meanwhile
//   e2e_holder.exe share PATH   the same with delete sharing, also for a
//                               folder: PATH can be marked for deletion, and
//                               goes only once the holder lets it go
//   e2e_holder.exe short PATH   prints the 8.3 short name Windows gives PATH
//   e2e_holder.exe launch NAME=VALUE... -- PROGRAM [ARG]...
//                               runs PROGRAM with those variables in the
//                               environment it inherits (as an elevated
//                               program inherits the user's own) and ends
//                               with its exit code
//   e2e_holder.exe run COMMAND  runs the command line COMMAND as it stands,
//                               as Windows' list of programs runs an entry's
//                               UninstallString, and ends with its exit code
//   e2e_holder.exe seen NAME    waits (up to a minute) until a process of the
//                               file name NAME is in the system's list of
//                               processes, as the uninstaller reads it, and
//                               says "seen"; exit code 1 if none came
//   e2e_holder.exe debug NAME=VALUE... -- PROGRAM [ARG]...
//                               launch, as the program's debugger: prints
//                               what it writes to the debugger output
//                               (OutputDebugString), as DebugView shows it
//
// hold and share end earlier when their standard input is closed.

#include "heldfile.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

DWORD WINAPI waitForInputEnd(void *)
{
    char buffer[64];
    DWORD read = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    ExitProcess(0);
    return 0;
}

bool processListed(const wchar_t *name)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (bool more = Process32FirstW(snapshot, &entry) != FALSE; more && !found;
         more = Process32NextW(snapshot, &entry) != FALSE)
        found = _wcsicmp(entry.szExeFile, name) == 0;
    CloseHandle(snapshot);
    return found;
}

// One debugger-output string of the debugged process, as UTF-8.
std::string debugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO &info)
{
    const size_t unit = info.fUnicode ? sizeof(wchar_t) : 1;
    std::vector<char> data(size_t(info.nDebugStringLength) * unit + sizeof(wchar_t), 0);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, data.data(), data.size() - sizeof(wchar_t), &read))
        return std::string();
    if (!info.fUnicode)
        return std::string(data.data());
    const auto *wide = reinterpret_cast<const wchar_t *>(data.data());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], length, nullptr, nullptr);
    return text.c_str();
}

// Follows the process as its debugger until it ends; its own exceptions go
// back to it unhandled, so that it runs as it would alone.
DWORD followAsDebugger(const PROCESS_INFORMATION &process)
{
    DWORD code = 1;
    for (;;) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, INFINITE))
            return code;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT:
            std::fputs(debugString(process.hProcess, event.u.DebugString).c_str(), stdout);
            std::fflush(stdout);
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            code = event.u.ExitProcess.dwExitCode;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            return code;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
}

int runCommandLine(std::wstring command, bool debug = false)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, debug ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr,
                        nullptr, &startup, &process))
        return 3;
    DWORD code = 1;
    if (debug) {
        code = followAsDebugger(process);
    } else {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

int launch(int argc, wchar_t **argv)
{
    int at = 2;
    for (; at < argc && std::wcscmp(argv[at], L"--") != 0; ++at) {
        const std::wstring assignment(argv[at]);
        const size_t equals = assignment.find(L'=');
        if (equals == std::wstring::npos
            || !SetEnvironmentVariableW(assignment.substr(0, equals).c_str(), assignment.c_str() + equals + 1))
            return 2;
    }
    if (at + 1 >= argc)
        return 2;
    std::wstring command;
    for (int i = at + 1; i < argc; ++i)
        command += (i > at + 1 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    return runCommandLine(command, std::wcscmp(argv[1], L"debug") == 0);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc >= 2 && (std::wcscmp(argv[1], L"launch") == 0 || std::wcscmp(argv[1], L"debug") == 0))
        return launch(argc, argv);
    if (argc == 3 && std::wcscmp(argv[1], L"run") == 0)
        return runCommandLine(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"seen") == 0) {
        for (int i = 0; i < 600; ++i) {
            if (processListed(argv[2])) {
                std::printf("seen\n");
                return 0;
            }
            Sleep(100);
        }
        return 1;
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"sleep") == 0) {
        // Stays until killed: the uninstaller must see it running.
        std::printf("running\n");
        std::fflush(stdout);
        Sleep(600000);
        return 0;
    }
    const bool share = argc >= 3 && std::wcscmp(argv[1], L"share") == 0;
    if (argc >= 3 && (share || std::wcscmp(argv[1], L"hold") == 0)) {
        const HeldFile held(argv[2], share ? HeldFile::Sharing::AllowDelete : HeldFile::Sharing::Exclusive);
        if (!held.isHeld()) {
            std::printf("error %lu\n", held.error());
            std::fflush(stdout);
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        CreateThread(nullptr, 0, waitForInputEnd, nullptr, 0, nullptr);
        Sleep(600000);
        return 0;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"short") == 0) {
        wchar_t name[MAX_PATH];
        const DWORD length = GetShortPathNameW(argv[2], name, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return 1;
        // The name is plain ASCII: that is what a short name is made of.
        for (DWORD i = 0; i < length; ++i)
            std::putchar(name[i] < 128 ? static_cast<char>(name[i]) : '?');
        std::putchar('\n');
        std::fflush(stdout);
        return 0;
    }
    std::printf("usage: e2e_holder sleep | hold FILE | share PATH | short PATH"
                " | seen NAME | launch|debug NAME=VALUE... -- PROGRAM [ARG]... | run COMMAND\n");
    return 2;
}
