#include "platform/nativefolder.h"

#include "platform/treeremoval.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace appinstaller {
namespace platform {

namespace {

// The mount fd is on, where the system tells it (0 otherwise): a bind mount
// of the same file system keeps the device number, not the mount.
quint64 mountOf(int fd)
{
#ifdef STATX_MNT_ID
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
        return sx.stx_mnt_id;
#else
    Q_UNUSED(fd)
#endif
    return 0;
}

// Only a plain file, checked again on the open descriptor, gets its mode
// changed: nothing reached through a link and no device is touched. A file
// with another name (a hard link) or on another mount than its folder (a
// file bound over the entry) is shared with what lies outside the tree, so
// its mode stays too.
bool unlinkWithWritePermission(int dirFd, const char *name)
{
    struct stat before;
    if (::fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)
        || (before.st_mode & S_IWUSR) || before.st_nlink != 1)
        return false;
    const NativeHandle file(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat opened;
    struct stat folder;
    if (!file.isValid() || ::fstat(file.get(), &opened) != 0 || ::fstat(dirFd, &folder) != 0 || !S_ISREG(opened.st_mode)
        || opened.st_nlink != 1 || FileIdentity::of(opened) != FileIdentity::of(before)
        || opened.st_dev != folder.st_dev || mountOf(file.get()) != mountOf(dirFd))
        return false;
    return ::fchmod(file.get(), (opened.st_mode & 07777) | S_IWUSR) == 0 && ::unlinkat(dirFd, name, 0) == 0;
}

// Removes the folder name below dirFd, emptied before as the folder id.
bool removeEmptied(int dirFd, const char *name, const FileIdentity &id, long &error)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return errno == ENOENT;
    }
    if (FileIdentity::of(st) != id) {
        error = 0;
        return false;
    }
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    error = errno;
    return false;
}

} // namespace

bool NativeFolder::adopt(NativeHandle::Value value)
{
    m_handle.reset(value);
    struct stat st;
    if (value < 0 || ::fstat(value, &st) != 0)
        return false;
    m_identity = FileIdentity::of(st);
    m_mount = mountOf(value);
    return true;
}

NativeFolder NativeFolder::topOf(const FolderHandle &top)
{
    NativeFolder folder;
    folder.adopt(::fcntl(top.handle(), F_DUPFD_CLOEXEC, 0));
    return folder;
}

std::size_t NativeFolder::openLimit()
{
    return 16;
}

QString NativeFolder::displayName(const NativeName &name)
{
    return QFile::decodeName(QByteArray(name.data(), int(name.size())));
}

bool NativeFolder::list(std::vector<Entry> &entries, long &error)
{
    // Through a description of its own, so that the folder's descriptor
    // keeps no reading position.
    const int readFd = ::openat(m_handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = readFd >= 0 ? ::fdopendir(readFd) : nullptr;
    if (!dir) {
        error = errno;
        if (readFd >= 0)
            ::close(readFd);
        return false;
    }
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        const Listed kind = entry->d_type == DT_DIR ? Listed::Folder
            : entry->d_type == DT_LNK               ? Listed::Link
            : entry->d_type == DT_UNKNOWN           ? Listed::Unknown
                                                    : Listed::Other;
        entries.push_back(Entry{n, kind, FileIdentity()});
    }
    error = errno;
    ::closedir(dir);
    // A read-only folder keeps its entries from being unlinked here, though
    // not on Windows, where the product comes from: it is about to go.
    struct stat st;
    constexpr mode_t needed = S_IWUSR | S_IXUSR;
    if (!entries.empty() && ::fstat(m_handle.get(), &st) == 0 && (st.st_mode & needed) != needed)
        ::fchmod(m_handle.get(), (st.st_mode & 07777) | needed);
    return error == 0;
}

NativeFolder::Opened NativeFolder::openChild(const Entry &entry, NativeFolder &child, long &error) const
{
    const int fd = ::openat(m_handle.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = errno;
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
        return Opened::Other;
    if (fd < 0)
        return errno == ENOENT ? Opened::Gone : Opened::Failed;
    if (!child.adopt(fd)) {
        error = errno;
        return Opened::Failed;
    }
    child.m_name = entry.name;
    return Opened::Folder;
}

bool NativeFolder::removeEntry(const Entry &entry, long &error) const
{
    const char *name = entry.name.c_str();
    if (::unlinkat(m_handle.get(), name, 0) == 0 || errno == ENOENT)
        return true;
    // A folder by now (EISDIR) is left for a later run.
    error = errno;
    return error != EISDIR && unlinkWithWritePermission(m_handle.get(), name);
}

bool NativeFolder::removeChild(NativeFolder &child, long &error) const
{
    child.release();
    return removeEmptied(m_handle.get(), child.m_name.c_str(), child.m_identity, error);
}

bool NativeFolder::removeTopFolder(FolderHandle &top, NativeFolder &emptied, long &error)
{
    emptied.release();
    return removeEmptied(top.parentHandle(), top.nativeName().constData(), emptied.m_identity, error);
}

bool NativeFolder::removeTopEntry(FolderHandle &top, long &error)
{
    NativeFolder parent;
    parent.m_handle.reset(::fcntl(top.parentHandle(), F_DUPFD_CLOEXEC, 0));
    const QByteArray name = top.nativeName();
    return parent.removeEntry(Entry{std::string(name.constData(), std::size_t(name.size())), Listed::Other, {}},
                              error);
}

bool NativeFolder::sameFileSystem(const NativeFolder &child) const
{
    return child.m_identity.volume == m_identity.volume
        && (child.m_mount == 0 || m_mount == 0 || child.m_mount == m_mount);
}

bool NativeFolder::reopenAbove(const NativeFolder &child)
{
    // ".." is checked to be the folder that was left there: were the tree
    // moved meanwhile, it would lead elsewhere.
    NativeHandle up(::openat(child.m_handle.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!up.isValid() || ::fstat(up.get(), &st) != 0 || FileIdentity::of(st) != m_identity)
        return false;
    m_handle = std::move(up);
    return true;
}

} // namespace platform
} // namespace appinstaller
