#include "engine/leftitem.h"

#include "platform/treeremoval.h"

namespace appinstaller {

LeftItem::Reason LeftItem::fromError(long error)
{
    switch (platform::errorKind(error)) {
    case platform::ErrorKind::InUse:
        return Reason::InUse;
    case platform::ErrorKind::AccessDenied:
        return Reason::AccessDenied;
    case platform::ErrorKind::Unreachable:
        return Reason::Unreachable;
    case platform::ErrorKind::DeletePending:
        return Reason::DeletePending;
    case platform::ErrorKind::Other:
        break;
    }
    return Reason::NotRemoved;
}

} // namespace appinstaller
