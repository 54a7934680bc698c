#include "platform/ownfiles.h"

#include <QDir>

#include <windows.h>
#include <tlhelp32.h>

namespace appinstaller {
namespace platform {

QStringList ownModuleFiles()
{
    QStringList files;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE)
        return files;
    MODULEENTRY32W entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    for (bool more = Module32FirstW(snapshot, &entry) != FALSE; more;
         more = Module32NextW(snapshot, &entry) != FALSE) {
        files.append(QDir::fromNativeSeparators(QString::fromWCharArray(entry.szExePath)));
    }
    CloseHandle(snapshot);
    return files;
}

bool removeAtRestart(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    return MoveFileExW(reinterpret_cast<const wchar_t *>(native.utf16()), nullptr,
                       MOVEFILE_DELAY_UNTIL_REBOOT)
        != FALSE;
}

} // namespace platform
} // namespace appinstaller
