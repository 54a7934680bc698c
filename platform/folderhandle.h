#pragma once

#include "platform/nativehandle.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace appinstaller {
namespace platform {

// An entry opened once by its path, its last name not followed when it is a
// link or a junction. The install folder is judged on this open entry and
// removed through it, so that a path changed between the two (a parent
// swapped for a link) cannot redirect the removal elsewhere.
class FolderHandle
{
public:
    enum class Kind {
        Missing,    // nothing at the path
        Folder,     // a folder of its own
        Other,      // a file, a link, a junction or a device: removed as it is
        Unreadable, // there, but it could not be opened or placed
    };

    FolderHandle() = default;
    FolderHandle(FolderHandle &&other) noexcept = default;
    FolderHandle &operator=(FolderHandle &&other) noexcept = default;

    // path: absolute and clean ("/" separators).
    static FolderHandle open(const QString &path);

    Kind kind() const { return m_kind; }
    // An Other entry that is a symbolic link or a junction itself.
    bool isLink() const { return m_link; }
    // A Folder that is the root of a mounted file system (another volume, a
    // bind mount): not the product's, whatever lies in it.
    bool isMountPoint() const { return m_mountPoint; }
    QString path() const { return m_path; }
    // Unreadable: the system's error, where it gave one (0 otherwise).
    long error() const { return m_error; }
    // A link or a junction: where it leads, as the system resolves it (empty
    // where it leads nowhere). Only ever shown, never removed.
    QString linkTarget() const { return m_linkTarget; }

    // Where the entry is, whatever spelling reached it: a key for the entry
    // and for each folder that holds it, nearest first, up to the root (device
    // and inode on Linux, the final path on Windows). A missing entry, and each
    // missing folder above it, has an empty key; an empty list means the
    // place could not be told.
    QStringList chain() const { return m_chain; }

    // The chain of a location given by its path, links followed throughout
    // (empty when it does not exist).
    static QStringList locationChain(const QString &path);

    // The native handles for the removal (the folder above is held on
    // Linux only). They stay owned by this object.
    NativeHandle::Value parentHandle() const { return m_parent.get(); }
    NativeHandle::Value handle() const { return m_handle.get(); }
    // The entry's name in its parent folder, as the system has it.
    QByteArray nativeName() const { return m_name; }

    // Lets the handles go (on Windows, an entry marked for deletion through
    // them goes then).
    void close()
    {
        m_parent.reset();
        m_handle.reset();
    }

private:
    Kind m_kind = Kind::Missing;
    bool m_link = false;
    bool m_mountPoint = false;
    QString m_path;
    long m_error = 0;
    QString m_linkTarget;
    QStringList m_chain;
    NativeHandle m_parent;
    NativeHandle m_handle;
    QByteArray m_name;
};

} // namespace platform
} // namespace appinstaller
