/*
 * Turns the system's error behind a leftover entry into a Reason, through platform::errorKind, and
 * formats a LeftItem as one log line with its reason's name and error code.
 */
#include "engine/leftitem.h"

#include "platform/treeremoval.h"

namespace appinstaller {

LeftItem::Reason LeftItem::fromError(long error)
{
    // Every kind that has no Reason of its own, and any value outside the switch, falls through to
    // NotRemoved, so an unknown error still yields a valid reason.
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

namespace {

const char *nameOf(LeftItem::Reason reason)
{
    switch (reason) {
    case LeftItem::Reason::NotRemoved:
        return "NotRemoved";
    case LeftItem::Reason::ProtectedPath:
        return "ProtectedPath";
    case LeftItem::Reason::InvalidPath:
        return "InvalidPath";
    case LeftItem::Reason::UnsafeName:
        return "UnsafeName";
    case LeftItem::Reason::InUse:
        return "InUse";
    case LeftItem::Reason::AccessDenied:
        return "AccessDenied";
    case LeftItem::Reason::Unreachable:
        return "Unreachable";
    case LeftItem::Reason::DeletePending:
        return "DeletePending";
    case LeftItem::Reason::KeptForRerun:
        return "KeptForRerun";
    case LeftItem::Reason::HoldingFolder:
        return "HoldingFolder";
    case LeftItem::Reason::EntryKept:
        return "EntryKept";
    case LeftItem::Reason::NotAFolder:
        return "NotAFolder";
    case LeftItem::Reason::LinkKept:
        return "LinkKept";
    }
    // Reached only for a value outside the enum, such as a cast integer.
    return "?";
}

} // namespace

QDebug operator<<(QDebug debug, const LeftItem &item)
{
    const QDebugStateSaver saver(debug);
    // The saver restores the stream's quoting and spacing on return, so later output to the same
    // debug is not left without quotes or spaces.
    debug.nospace().noquote() << item.path << ": " << nameOf(item.reason) << ", system error " << item.error;
    if (!item.target.isEmpty())
        debug << ", led to " << item.target;
    return debug;
}

} // namespace appinstaller
