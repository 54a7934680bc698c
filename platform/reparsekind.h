#pragma once

#include <QByteArray>

namespace appinstaller {
namespace platform {

// What a Windows reparse point leads to. A junction and a volume mounted in
// a folder carry the same tag; only the target they hold tells them apart,
// and a mounted volume is another file system: never removed through, and
// the product's only where it is not mounted.
enum class ReparseKind {
    Junction,         // a link to a folder on a drive ("\??\C:\x")
    VolumeMountPoint, // a volume mounted here ("\??\Volume{GUID}\"), or data that cannot be read
    SymbolicLink,
    Other,            // any other kind (a placeholder, a deduplicated file...): the entry itself
};

// The kind a reparse point's raw data (REPARSE_DATA_BUFFER, as
// FSCTL_GET_REPARSE_POINT gives it) says. Data that is cut short or does not
// hold together counts as a mounted volume, so nothing is removed through it.
ReparseKind reparseKind(const QByteArray &data);

#ifdef Q_OS_WIN
// The kind of the reparse point held (opened without following it); a
// mounted volume where its data cannot be read.
ReparseKind reparseKindOf(void *handle);
#endif

} // namespace platform
} // namespace appinstaller
