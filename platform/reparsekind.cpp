#include "platform/reparsekind.h"

#include <QString>

namespace appinstaller {
namespace platform {

namespace {

constexpr quint32 kTagMountPoint = 0xA0000003; // IO_REPARSE_TAG_MOUNT_POINT: junction or mounted volume
constexpr quint32 kTagSymlink = 0xA000000C;    // IO_REPARSE_TAG_SYMLINK
constexpr int kHeader = 8;                      // tag, length of the data after it, reserved
constexpr int kMountPointFields = 8;            // offset and length of the target, and of the name shown
constexpr int kSymlinkFields = 12;              // the same, and the flags

quint32 littleEndian(const QByteArray &data, int at, int bytes)
{
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(data.at(at + i));
    return value;
}

// "\??\C:\..." (a folder on a drive), the only target of a junction.
bool isDriveTarget(const QByteArray &data, int at, int bytes)
{
    QString target;
    for (int i = 0; i + 1 < bytes; i += 2)
        target.append(QChar(ushort(littleEndian(data, at + i, 2))));
    return target.size() >= 7 && target.startsWith(QLatin1String("\\??\\")) && target.at(4).isLetter()
        && target.at(4).unicode() < 0x80 && target.at(5) == QLatin1Char(':') && target.at(6) == QLatin1Char('\\');
}

} // namespace

ReparseKind reparseKind(const QByteArray &data)
{
    if (data.size() < kHeader)
        return ReparseKind::VolumeMountPoint;
    const quint32 tag = littleEndian(data, 0, 4);
    const int length = int(littleEndian(data, 4, 2));
    if (kHeader + length > data.size())
        return ReparseKind::VolumeMountPoint;
    if (tag == kTagSymlink)
        return length >= kSymlinkFields ? ReparseKind::SymbolicLink : ReparseKind::VolumeMountPoint;
    if (tag != kTagMountPoint)
        return ReparseKind::Other;
    if (length < kMountPointFields)
        return ReparseKind::VolumeMountPoint;
    const int offset = int(littleEndian(data, kHeader, 2));
    const int bytes = int(littleEndian(data, kHeader + 2, 2));
    const int names = kHeader + kMountPointFields;
    if (offset % 2 != 0 || bytes % 2 != 0 || names + offset + bytes > kHeader + length)
        return ReparseKind::VolumeMountPoint;
    // A volume by its GUID, or any other target (a device), is mounted here.
    return isDriveTarget(data, names + offset, bytes) ? ReparseKind::Junction : ReparseKind::VolumeMountPoint;
}

} // namespace platform
} // namespace appinstaller
