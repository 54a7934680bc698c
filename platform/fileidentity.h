#pragma once

#include <QString>
#include <QtGlobal>

#ifndef Q_OS_WIN
struct stat;
#endif

namespace appinstaller {
namespace platform {

// Which file an open entry is, whatever name reached it: the device and the
// inode on Linux, the volume serial number and the file index on Windows.
struct FileIdentity
{
    quint64 volume = 0;
    quint64 file = 0;

    bool operator==(const FileIdentity &other) const { return volume == other.volume && file == other.file; }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }

#ifndef Q_OS_WIN
    static FileIdentity of(const struct ::stat &st);
#endif

    // The identity as a key of the places the install folder is judged by.
    QString key() const { return QString::number(volume) + QLatin1Char(':') + QString::number(file); }
};

} // namespace platform
} // namespace appinstaller
