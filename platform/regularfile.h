#pragma once

#include "platform/nativehandle.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace appinstaller {
namespace platform {

// Reads a file that anyone may have placed, such as a shortcut on a desktop,
// only when it is a regular file on disk: opened without following a link
// and without waiting (a FIFO, or a pipe name on Windows, would block the
// open or the read for ever; a pipe server could act with our rights), and
// checked on the open handle. False when it is anything else, cannot be
// opened, or holds more than maxSize bytes; data then stays empty.
bool readRegularFile(const QString &path, qint64 maxSize, QByteArray &data);

// The two calls per system behind it. An invalid handle when path is not a
// regular file on disk (or cannot be opened).
NativeHandle openRegularFile(const QString &path);
// Up to size bytes at the file's position: the count, 0 at its end, -1 on an error.
qint64 readSome(NativeHandle::Value file, char *buffer, qint64 size);

} // namespace platform
} // namespace appinstaller
