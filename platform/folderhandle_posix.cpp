#include "platform/folderhandle.h"

#include <QFile>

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

QString keyOf(const struct stat &st)
{
    return QString::number(quint64(st.st_dev)) + QLatin1Char(':') + QString::number(quint64(st.st_ino));
}

// The keys of the folder fd and of every folder above it, going up by ".."
// (which a link cannot stand in for), until the root, whose ".." is itself.
// Takes over fd. Empty when the way up is cut.
QStringList chainFrom(int fd)
{
    QStringList chain;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return chain;
    }
    chain.append(keyOf(st));
    for (int level = 0; level < kMaxLevels; ++level) {
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        struct stat above;
        if (fd < 0 || ::fstat(fd, &above) != 0)
            break;
        if (above.st_dev == st.st_dev && above.st_ino == st.st_ino) {
            ::close(fd);
            return chain;
        }
        chain.append(keyOf(above));
        st = above;
    }
    if (fd >= 0)
        ::close(fd);
    return QStringList();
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

// The chain of the nearest folder that exists at or above native, with an
// empty key for each missing level below it.
QStringList nearestChain(QByteArray native)
{
    QStringList missing;
    while (!native.isEmpty()) {
        const int fd = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            const QStringList chain = chainFrom(fd);
            return chain.isEmpty() ? chain : missing + chain;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return QStringList();
        missing.append(QString());
        const int slash = native.lastIndexOf('/');
        native = slash > 0 ? native.left(slash) : (slash == 0 && native.size() > 1 ? QByteArray("/") : QByteArray());
    }
    return QStringList();
}

} // namespace

FolderHandle::~FolderHandle()
{
    close();
}

FolderHandle::FolderHandle(FolderHandle &&other) noexcept
{
    *this = std::move(other);
}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept
{
    if (this != &other) {
        close();
        m_kind = other.m_kind;
        m_link = other.m_link;
        m_mountPoint = other.m_mountPoint;
        m_path = std::move(other.m_path);
        m_chain = std::move(other.m_chain);
        m_parent = std::exchange(other.m_parent, -1);
        m_handle = std::exchange(other.m_handle, -1);
        m_name = std::move(other.m_name);
        other.m_kind = Kind::Missing;
    }
    return *this;
}

void FolderHandle::close()
{
    if (m_parent >= 0)
        ::close(int(m_parent));
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_parent = m_handle = -1;
}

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
        const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        result.m_kind = fd >= 0 ? Kind::Folder : Kind::Unreadable;
        result.m_handle = fd;
        result.m_chain = chainFrom(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        return result;
    }

    const int slash = native.lastIndexOf('/');
    const QByteArray parentPath = slash == 0 ? QByteArray("/") : native.left(slash);
    result.m_name = native.mid(slash + 1);
    // The folders above may be reached through links; where they lead is
    // what counts, and it is judged by the chain below.
    const int parent = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            result.m_kind = Kind::Missing;
            result.m_chain = nearestChain(native);
        } else {
            result.m_kind = Kind::Unreadable;
        }
        return result;
    }
    result.m_parent = parent;

    struct stat st;
    if (::fstatat(parent, result.m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            result.m_kind = Kind::Missing;
            const QStringList above = chainFrom(::openat(parent, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!above.isEmpty())
                result.m_chain = QStringList(QString()) + above;
        } else {
            result.m_kind = Kind::Unreadable;
        }
        return result;
    }

    if (S_ISDIR(st.st_mode)) {
        int fd = ::openat(parent, result.m_name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder the user may not list is still placed, and then left.
        if (fd < 0 && errno == EACCES)
            fd = ::openat(parent, result.m_name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened;
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino) {
            result.m_kind = Kind::Folder;
            result.m_handle = fd;
            result.m_mountPoint = isMountRoot(parent, fd);
            result.m_chain = chainFrom(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
            return result;
        }
        if (fd >= 0)
            ::close(fd);
        // Swapped for something else while it was opened.
        result.m_kind = Kind::Unreadable;
        return result;
    }

    result.m_kind = Kind::Other;
    result.m_link = S_ISLNK(st.st_mode);
    const QStringList above = chainFrom(::openat(parent, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!above.isEmpty())
        result.m_chain = QStringList(keyOf(st)) + above;
    return result;
}

QStringList FolderHandle::locationChain(const QString &path)
{
    const QByteArray native = nativePath(path);
    if (native.isEmpty())
        return QStringList();
    return chainFrom(::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

} // namespace platform
} // namespace appinstaller
