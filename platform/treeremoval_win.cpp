#include "platform/treeremoval.h"

#include "platform/longpath.h"

#include <windows.h>

namespace appinstaller {
namespace platform {

ErrorKind errorKind(long error)
{
    switch (DWORD(error)) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return ErrorKind::InUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return ErrorKind::AccessDenied;
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NET_NAME:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_UNEXP_NET_ERR:
        return ErrorKind::Unreachable;
    case ERROR_DELETE_PENDING:
    case ERROR_DIR_NOT_EMPTY:
        return ErrorKind::DeletePending;
    default:
        return ErrorKind::Other;
    }
}

bool entryExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    // The attributes of the entry itself: a link is not followed. Windows
    // refuses to read an entry marked for deletion but held open elsewhere:
    // it is still there.
    if (::GetFileAttributesW(longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING;
}

} // namespace platform
} // namespace appinstaller
