#include "platform/systemfolders.h"

#include "base/pathkeys.h"
#include "platform/registrystore.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace appinstaller {
namespace platform {

namespace {

QString knownFolder(REFKNOWNFOLDERID id)
{
    wchar_t *path = nullptr;
    // Not created, not checked: only where the system says it is.
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
    const QString folder = SUCCEEDED(result) && path ? QString::fromWCharArray(path) : QString();
    ::CoTaskMemFree(path);
    return folder;
}

// A 32-bit program on 64-bit Windows is given no 64-bit known folders; the
// system's own record of them is in the 64-bit view of the registry, where
// 64-bit programs read theirs. 32-bit Windows has none.
QString nativeFolder(REFKNOWNFOLDERID id, const char *recordName)
{
    const QString folder = knownFolder(id);
    BOOL wow64 = FALSE;
    if (!folder.isEmpty() || !::IsWow64Process(::GetCurrentProcess(), &wow64) || !wow64)
        return folder;
    return openRegistryKey(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                           RegistryView::Bits64)
        ->value(QLatin1String(recordName))
        .toString();
}

QString windowsFolder()
{
    wchar_t path[MAX_PATH + 1];
    const UINT length = ::GetSystemWindowsDirectoryW(path, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? QString::fromWCharArray(path, int(length)) : QString();
}

QString rawFolder(SystemFolder folder)
{
    switch (folder) {
    case SystemFolder::Windows:
        return windowsFolder();
    case SystemFolder::ProgramFiles:
        return knownFolder(FOLDERID_ProgramFiles);
    case SystemFolder::ProgramFilesX86:
        return knownFolder(FOLDERID_ProgramFilesX86);
    case SystemFolder::ProgramFilesX64:
        return nativeFolder(FOLDERID_ProgramFilesX64, "ProgramFilesDir");
    case SystemFolder::CommonFiles:
        return knownFolder(FOLDERID_ProgramFilesCommon);
    case SystemFolder::CommonFilesX86:
        return knownFolder(FOLDERID_ProgramFilesCommonX86);
    case SystemFolder::CommonFilesX64:
        return nativeFolder(FOLDERID_ProgramFilesCommonX64, "CommonFilesDir");
    case SystemFolder::ProgramData:
        return knownFolder(FOLDERID_ProgramData);
    case SystemFolder::Public:
        return knownFolder(FOLDERID_Public);
    case SystemFolder::UserProfiles:
        return knownFolder(FOLDERID_UserProfiles);
    case SystemFolder::Profile:
        return knownFolder(FOLDERID_Profile);
    }
    return QString();
}

} // namespace

QString systemFolder(SystemFolder folder)
{
    const QString path = rawFolder(folder);
    return path.isEmpty() ? QString() : PathKeys::cleaned(path);
}

} // namespace platform
} // namespace appinstaller
