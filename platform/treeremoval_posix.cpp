#include "platform/treeremoval.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>

namespace appinstaller {
namespace platform {

ErrorKind errorKind(long error)
{
    switch (error) {
    case EBUSY:
    case ETXTBSY:
        return ErrorKind::InUse;
    case EACCES:
        return ErrorKind::AccessDenied;
    // Not EPERM: an immutable or append-only entry is kept for good.
    case EIO:
    case ENXIO:
    case ENODEV:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
        return ErrorKind::Unreachable;
    default:
        return ErrorKind::Other;
    }
}

bool entryExists(const QString &path)
{
    QByteArray native = QFile::encodeName(path);
    // A trailing slash would make the system follow a link at the end.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    struct stat st;
    return !native.isEmpty() && ::lstat(native.constData(), &st) == 0;
}

} // namespace platform
} // namespace appinstaller
