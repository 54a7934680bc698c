#include "platform/ownfiles.h"

#include "platform/longpath.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

namespace appinstaller {
namespace platform {

namespace {

// A module's file name at its full length: Toolhelp cuts it at MAX_PATH.
QString moduleFile(HMODULE module)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const DWORD length = ::GetModuleFileNameW(module, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return QString();
        if (length < buffer.size())
            return QString::fromWCharArray(buffer.data(), int(length));
        if (buffer.size() >= 32768)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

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
        QString file = moduleFile(entry.hModule);
        if (file.isEmpty())
            file = QString::fromWCharArray(entry.szExePath);
        if (file.startsWith(QLatin1String("\\\\?\\")))
            file = file.mid(4);
        files.append(QDir::fromNativeSeparators(file));
    }
    CloseHandle(snapshot);
    return files;
}

QString finalPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const HANDLE handle = ::CreateFileW(longPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return QString();
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), VOLUME_NAME_DOS);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), VOLUME_NAME_DOS);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= buffer.size()) {
        // Wine gives no final path past MAX_PATH: the long form of every
        // name (no 8.3 ones) is the next best single spelling.
        buffer.resize(32768);
        length = ::GetLongPathNameW(longPath(path).c_str(), buffer.data(), DWORD(buffer.size()));
        if (length == 0 || length >= buffer.size())
            return QString();
    }
    QString found = QString::fromWCharArray(buffer.data(), int(length));
    if (found.startsWith(QLatin1String("\\\\?\\UNC\\")))
        found = QLatin1String("\\\\") + found.mid(8);
    else if (found.startsWith(QLatin1String("\\\\?\\")))
        found = found.mid(4);
    return QDir::fromNativeSeparators(found);
}

QString makeHoldingFolder(const QString &path)
{
    const QString at = finalPath(path);
    if (at.isEmpty())
        return QString();
    std::vector<wchar_t> root(32768);
    if (!::GetVolumePathNameW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(at).utf16()), root.data(),
                              DWORD(root.size())))
        return QString();
    QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(root.data()));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // A name no one has chosen before: a folder already there (or a link
    // planted under a guessed name) is never taken over.
    folder += QStringLiteral("$UninstallHolding.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!::CreateDirectoryW(longPath(folder).c_str(), nullptr))
        return QString();
    ::SetFileAttributesW(longPath(folder).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return folder;
}

bool moveEntry(const QString &path, const QString &target, long &error)
{
    // Without MOVEFILE_COPY_ALLOWED: a rename within the volume or nothing.
    if (::MoveFileExW(longPath(path).c_str(), longPath(target).c_str(), 0))
        return true;
    error = long(::GetLastError());
    return false;
}

bool makeFolder(const QString &path)
{
    return ::CreateDirectoryW(longPath(path).c_str(), nullptr) != FALSE;
}

bool removeEmptyFolder(const QString &path)
{
    return ::RemoveDirectoryW(longPath(path).c_str()) != FALSE;
}

bool removeAtRestart(const QString &path)
{
    return ::MoveFileExW(longPath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

} // namespace platform
} // namespace appinstaller
