/*
 * Gathers what tells this machine apart from others when a share path is met: its names in every
 * computer-name format, the serials of its own volumes, and the file identity that a share path
 * reaches. Each call reads the system afresh and keeps no state.
 */
#include "platform/localmachine.h"

#include "base/pathkeys.h"
#include "platform/longpath.h"
#include "platform/nativehandle.h"

#include <windows.h>

namespace appinstaller {
namespace platform {

namespace {

QString computerName(COMPUTER_NAME_FORMAT format)
{
    // The sizing call writes no name and reports the size needed including the terminator; the
    // second call sets size to the characters written without it.
    DWORD size = 0;
    ::GetComputerNameExW(format, nullptr, &size);
    if (size == 0)
        return QString();
    std::wstring name(size, L'\0');
    if (!::GetComputerNameExW(format, &name[0], &size))
        return QString();
    return QString::fromWCharArray(name.data(), int(size));
}

// The serial of the volume at a root ("C:\\", "\\\\?\\Volume{...}\\"); 0 when
// it cannot be read (a drive without its disk).
quint64 serialAt(const wchar_t *root)
{
    DWORD serial = 0;
    // Because 0 also means unreadable, a volume whose serial really is 0 is never listed.
    if (!::GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return 0;
    return serial;
}

} // namespace

QStringList LocalMachine::names()
{
    QStringList names;
    // Names are kept in this order, and one that differs from an earlier one only in case is
    // skipped.
    for (COMPUTER_NAME_FORMAT format : {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified,
                                        ComputerNamePhysicalNetBIOS, ComputerNamePhysicalDnsHostname,
                                        ComputerNamePhysicalDnsFullyQualified}) {
        const QString name = computerName(format);
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

QVector<quint64> LocalMachine::volumeSerials()
{
    // No "insert a disk" box for an empty drive.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    QVector<quint64> serials;
    const auto addSerial = [&serials](const wchar_t *root) {
        const quint64 serial = serialAt(root);
        // A lettered drive is also met again as a volume, so duplicates are skipped.
        if (serial != 0 && !serials.contains(serial))
            serials << serial;
    };
    // Room for 27 strings such as "C:\" of four characters each, plus the final terminator; a
    // longer answer leaves the drives out.
    wchar_t drives[27 * 4 + 1] = {};
    const DWORD length = ::GetLogicalDriveStringsW(sizeof drives / sizeof drives[0] - 1, drives);
    if (length > 0 && length < sizeof drives / sizeof drives[0]) {
        // The answer is a run of terminated strings that ends with an empty one.
        for (const wchar_t *drive = drives; *drive; drive += wcslen(drive) + 1) {
            const UINT type = ::GetDriveTypeW(drive);
            // Network drives, letters without a root and drives of unknown type are left out.
            if (type != DRIVE_REMOTE && type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN)
                addSerial(drive);
        }
    }
    wchar_t volume[MAX_PATH + 1];
    // Volume paths in the "\\?\Volume{...}\" form, which include the volumes without a letter.
    const HANDLE search = ::FindFirstVolumeW(volume, MAX_PATH + 1);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            addSerial(volume);
        } while (::FindNextVolumeW(search, volume, MAX_PATH + 1));
        ::FindVolumeClose(search);
    }
    ::SetThreadErrorMode(previousMode, nullptr);
    return serials;
}

FileIdentity LocalMachine::reachedBy(const QString &clean)
{
    // Up to the share itself, a root: its parent is empty.
    for (QString level = clean; !level.isEmpty(); level = PathKeys::parentOf(level)) {
        // Backup semantics lets a folder be opened; the first level that opens and reports its
        // information decides.
        const NativeHandle handle(::CreateFileW(longPath(level).c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information = {};
        if (handle.isValid() && ::GetFileInformationByHandle(handle.get(), &information))
            return FileIdentity{information.dwVolumeSerialNumber,
                                (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    }
    // Volume 0 stands for no level being reachable.
    return FileIdentity();
}

} // namespace platform
} // namespace appinstaller
