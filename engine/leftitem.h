#pragma once

#include <QDebug>
#include <QMetaType>
#include <QString>
#include <QVector>

namespace appinstaller {

// Something an uninstall run meant to remove and that is still there, or that
// a safety rule kept it from touching. Handed from the worker to the
// interface by value, so the two threads share no data.
struct LeftItem
{
    enum class Reason {
        NotRemoved,    // still exists after the removal was tried
        ProtectedPath, // a protected location (root, home, system folder...)
        InvalidPath,   // empty or relative install path
        UnsafeName,    // a product name that is not a plain file name
        InUse,            // another program holds it open (sharing violation)
        AccessDenied,     // the system refused access
        Unreachable,      // its drive or share cannot be reached
        DeletePending,    // marked for deletion; goes when its last holder closes it
        KeptForRerun,     // a file of this very program, left in place so that
                          // the uninstall can run again once the rest is free
        HoldingFolder,    // the folder this program's own files were moved to:
                          // not the product, deleted at the next start
        EntryKept,        // the product's registry entry, kept so that the
                          // uninstall can run again
        NotAFolder,       // the install path names a file or a device
        LinkKept,         // the install path was a link or a junction: the
                          // link went, the folder it led to (target) stayed
    };

    // Why an entry stayed, from the system's error (never from its path).
    static Reason fromError(long error);

    LeftItem() = default;
    LeftItem(const QString &path, Reason reason, long error = 0)
        : path(path)
        , reason(reason)
        , error(error)
    {
    }

    QString path;
    Reason reason = Reason::NotRemoved;
    // The system's error code behind the reason (errno, or GetLastError() on
    // Windows); 0 where there is none.
    long error = 0;
    // LinkKept: the folder the link led to.
    QString target;

    bool operator==(const LeftItem &other) const
    {
        return path == other.path && reason == other.reason;
    }
};

using LeftItems = QVector<LeftItem>;

// The item with its reason's name and the system's error, for the log.
QDebug operator<<(QDebug debug, const LeftItem &item);

} // namespace appinstaller

Q_DECLARE_METATYPE(appinstaller::LeftItem)
Q_DECLARE_METATYPE(appinstaller::LeftItems)
