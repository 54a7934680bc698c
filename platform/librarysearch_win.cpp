#include "platform/librarysearch.h"

#include <windows.h>

namespace appinstaller {
namespace platform {

bool restrictLibrarySearch()
{
    // Looked up, not imported: Windows 7 has it only with KB2533623.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI *)(DWORD);
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    // Whatever else happens, the current folder leaves the search.
    const bool dllDirectory = SetDllDirectoryW(L"") != FALSE;
    if (!setDefault)
        return false;
    const DWORD applicationDir = 0x00000200; // LOAD_LIBRARY_SEARCH_APPLICATION_DIR
    const DWORD system32 = 0x00000800;       // LOAD_LIBRARY_SEARCH_SYSTEM32
    return setDefault(applicationDir | system32) != FALSE && dllDirectory;
}

} // namespace platform
} // namespace appinstaller
