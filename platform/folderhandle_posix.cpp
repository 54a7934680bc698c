#include "platform/folderhandle.h"

#include "base/pathkeys.h"
#include "platform/fileidentity.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace appinstaller {
namespace platform {

namespace {

// Deeper than any real tree; stops a walk up that never meets the root.
constexpr int kMaxLevels = 4096;

// The keys of the folder held and of every folder above it, going up by
// ".." (which a link cannot stand in for), until the root, whose ".." is
// itself. Empty when the way up is cut.
QStringList chainFrom(NativeHandle folder)
{
    QStringList chain;
    struct stat st;
    if (!folder.isValid() || ::fstat(folder.get(), &st) != 0)
        return chain;
    chain.append(FileIdentity::of(st).key());
    for (int level = 0; level < kMaxLevels; ++level) {
        folder = NativeHandle(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above;
        if (!folder.isValid() || ::fstat(folder.get(), &above) != 0)
            break;
        if (FileIdentity::of(above) == FileIdentity::of(st))
            return chain;
        chain.append(FileIdentity::of(above).key());
        st = above;
    }
    return QStringList();
}

QStringList chainAt(int dirFd, const char *name)
{
    return chainFrom(NativeHandle(::openat(dirFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC)));
}

// True when the folder fd is the root of a mount its parent is not on: a
// bind mount of the same file system keeps the device number, not the mount.
bool isMountRoot(int parentFd, int fd)
{
    struct stat above;
    struct stat st;
    if (::fstat(parentFd, &above) != 0 || ::fstat(fd, &st) != 0)
        return true;
    if (above.st_dev != st.st_dev)
        return true;
#ifdef STATX_MNT_ID
    struct statx parentX;
    struct statx folderX;
    if (::statx(parentFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &parentX) == 0
        && ::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &folderX) == 0 && (parentX.stx_mask & STATX_MNT_ID)
        && (folderX.stx_mask & STATX_MNT_ID))
        return parentX.stx_mnt_id != folderX.stx_mnt_id;
#endif
    return false;
}

QByteArray nativePath(const QString &path)
{
    QByteArray native = QFile::encodeName(path);
    // A trailing slash would make the system follow a link at the end.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    return native;
}

// The chain of the nearest folder that exists at or above path, with an
// empty key for each missing level below it.
QStringList nearestChain(const QString &path)
{
    QStringList missing;
    for (QString clean = PathKeys::cleaned(path); !clean.isEmpty(); clean = PathKeys::parentOf(clean)) {
        NativeHandle folder(::open(QFile::encodeName(clean).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.isValid()) {
            const QStringList chain = chainFrom(std::move(folder));
            return chain.isEmpty() ? chain : missing + chain;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return QStringList();
        missing.append(QString());
    }
    return QStringList();
}

} // namespace

FolderHandle FolderHandle::open(const QString &path)
{
    FolderHandle result;
    result.m_path = path;
    const QByteArray native = nativePath(path);
    if (native.isEmpty() || !native.startsWith('/')) {
        result.m_kind = Kind::Unreadable;
        return result;
    }

    if (native == "/") {
        // The root has no parent to remove it from; it is only ever judged.
        result.m_handle.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        result.m_kind = result.m_handle.isValid() ? Kind::Folder : Kind::Unreadable;
        result.m_chain = chainAt(result.m_handle.get(), ".");
        return result;
    }

    const int slash = native.lastIndexOf('/');
    const QByteArray parentPath = slash == 0 ? QByteArray("/") : native.left(slash);
    result.m_name = native.mid(slash + 1);
    // The folders above may be reached through links; where they lead is
    // what counts, and it is judged by the chain below.
    const int opened = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int openError = errno;
    result.m_parent.reset(opened);
    const int parent = result.m_parent.get();
    if (parent < 0) {
        if (openError == ENOENT || openError == ENOTDIR) {
            result.m_kind = Kind::Missing;
            result.m_chain = nearestChain(path);
        } else {
            result.m_kind = Kind::Unreadable;
            result.m_error = openError;
        }
        return result;
    }

    struct stat st;
    if (::fstatat(parent, result.m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            result.m_kind = Kind::Missing;
            const QStringList above = chainAt(parent, ".");
            if (!above.isEmpty())
                result.m_chain = QStringList(QString()) + above;
        } else {
            result.m_kind = Kind::Unreadable;
            result.m_error = errno;
        }
        return result;
    }

    if (S_ISDIR(st.st_mode)) {
        const char *name = result.m_name.constData();
        result.m_handle.reset(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A folder the user may not list is still placed, and then left.
        if (!result.m_handle.isValid() && errno == EACCES)
            result.m_handle.reset(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const int fd = result.m_handle.get();
        struct stat opened;
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && FileIdentity::of(opened) == FileIdentity::of(st)) {
            result.m_kind = Kind::Folder;
            result.m_mountPoint = isMountRoot(parent, fd);
            result.m_chain = chainAt(fd, ".");
            return result;
        }
        result.m_handle.reset();
        // Swapped for something else while it was opened.
        result.m_kind = Kind::Unreadable;
        return result;
    }

    result.m_kind = Kind::Other;
    result.m_link = S_ISLNK(st.st_mode);
    if (result.m_link) {
        // Where it leads, for the report only: it is never followed.
        const QString target = QFileInfo(QFile::decodeName(native)).canonicalFilePath();
        result.m_linkTarget = target;
    }
    const QStringList above = chainAt(parent, ".");
    if (!above.isEmpty())
        result.m_chain = QStringList(FileIdentity::of(st).key()) + above;
    return result;
}

QStringList FolderHandle::locationChain(const QString &path)
{
    const QByteArray native = nativePath(path);
    if (native.isEmpty())
        return QStringList();
    return chainFrom(NativeHandle(::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
}

} // namespace platform
} // namespace appinstaller
