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
//
// hold and share end earlier when their standard input is closed.

#include "heldfile.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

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

int runCommandLine(std::wstring command)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 3;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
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
    return runCommandLine(command);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc >= 2 && std::wcscmp(argv[1], L"launch") == 0)
        return launch(argc, argv);
    if (argc == 3 && std::wcscmp(argv[1], L"run") == 0)
        return runCommandLine(argv[2]);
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
                " | launch NAME=VALUE... -- PROGRAM [ARG]... | run COMMAND\n");
    return 2;
}
