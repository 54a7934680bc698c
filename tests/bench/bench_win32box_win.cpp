// The floor of a Windows program's start-up: one question asked with the
// system's own message box, no library beyond the system's.
//
//   bench_win32box [--exit]
//       --exit: ends at once: a process's start and end alone
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t **argv)
{
    if (argc == 2 && std::wcscmp(argv[1], L"--exit") == 0)
        return 0;
    return MessageBoxW(nullptr, L"Do you want to uninstall the product?", L"Uninstall",
                       MB_YESNO | MB_ICONQUESTION) == IDYES ? 0 : 1;
}
