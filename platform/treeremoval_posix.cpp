#include "platform/treeremoval.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace appinstaller {
namespace platform {

namespace {

// Descriptors kept open on the way down; the folders above them are opened
// again from below when the walk comes back up.
constexpr std::size_t kOpenWindow = 16;

struct Entry
{
    std::string name;
    unsigned char type;
};

struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    quint64 mount = 0;
    bool hasMount = false;

    bool sameFile(const struct stat &st) const { return st.st_dev == device && st.st_ino == inode; }
};

// The file's identity and, where the system tells it, the mount it is on: a
// bind mount of the same file system has the same device number.
bool identify(int fd, Identity &id)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.hasMount = false;
#ifdef STATX_MNT_ID
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID)) {
        id.mount = sx.stx_mnt_id;
        id.hasMount = true;
    }
#endif
    return true;
}

// One folder on the way down: its descriptor (-1 while closed), what it is,
// and what of it is left to do.
struct Frame
{
    int fd = -1;
    Identity id;
    std::string name; // in the folder above
    std::vector<Entry> entries;
    std::size_t next = 0;
    bool ok = true;
};

class Remover
{
public:
    Remover(const QByteArray &topPath, const FailedEntry &failed)
        : m_top(topPath.constData(), static_cast<std::size_t>(topPath.size()))
        , m_failed(failed)
    {
    }

    ~Remover() { closeAll(); }

    bool removeEntry(int parentFd, const char *name);
    bool removeFolder(int parentFd, const char *name, int folderFd);

private:
    bool emptyFolder(int folderFd);
    void closeAll();
    bool push(int fd, const Identity &id, const std::string &name);
    bool readEntries(Frame &frame);
    bool reopenParent();
    void limitOpen();
    bool removeNonDirectory(int dirFd, const char *name);
    bool retryWithWritePermission(int dirFd, const char *name);
    static void makeWritable(int dirFd);
    void report(const char *name);

    std::string m_top;
    const FailedEntry &m_failed;
    std::vector<Frame> m_stack;
    std::size_t m_firstOpen = 0;
    Identity m_topId;
};

void Remover::report(const char *name)
{
    // Reports follow the failing call.
    const int error = errno;
    if (!m_failed)
        return;
    // Only made into text when something stays.
    std::string full = m_top;
    for (std::size_t i = 1; i < m_stack.size(); ++i) {
        if (full.empty() || full.back() != '/')
            full += '/';
        full += m_stack[i].name;
    }
    if (name) {
        if (full.empty() || full.back() != '/')
            full += '/';
        full += name;
    }
    m_failed(QFile::decodeName(QByteArray(full.data(), static_cast<int>(full.size()))), error);
}

bool Remover::retryWithWritePermission(int dirFd, const char *name)
{
    // Only a plain file, checked again on the open descriptor, gets its mode
    // changed: nothing reached through a link and no device is touched. A
    // file with another name (a hard link) or on another mount than its
    // folder (a file bound over the entry) is shared with what lies outside
    // the tree, so its mode stays too.
    struct stat before;
    if (::fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)
        || (before.st_mode & S_IWUSR) || before.st_nlink != 1)
        return false;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    Identity folder;
    Identity file;
    struct stat opened;
    const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1
        && opened.st_ino == before.st_ino && opened.st_dev == before.st_dev && identify(dirFd, folder)
        && identify(fd, file) && file.device == folder.device
        && (!file.hasMount || !folder.hasMount || file.mount == folder.mount);
    const bool changed = same && ::fchmod(fd, (opened.st_mode & 07777) | S_IWUSR) == 0;
    ::close(fd);
    return changed && ::unlinkat(dirFd, name, 0) == 0;
}

// A read-only folder keeps its entries from being unlinked here, though not
// on Windows, where the product comes from. The folder is about to go, so it
// is made writable first; the descriptor was opened without following links.
void Remover::makeWritable(int dirFd)
{
    struct stat st;
    constexpr mode_t needed = S_IWUSR | S_IXUSR;
    if (::fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & needed) != needed)
        ::fchmod(dirFd, (st.st_mode & 07777) | needed);
}

bool Remover::removeNonDirectory(int dirFd, const char *name)
{
    if (::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT)
        return true;
    if (retryWithWritePermission(dirFd, name))
        return true;
    report(name);
    return false;
}

// Reads the whole folder before changing it, through a description of its
// own so that the frame's descriptor keeps no reading position.
bool Remover::readEntries(Frame &frame)
{
    const int readFd = ::openat(frame.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = readFd >= 0 ? ::fdopendir(readFd) : nullptr;
    if (!dir) {
        if (readFd >= 0)
            ::close(readFd);
        return false;
    }
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        frame.entries.push_back(Entry{n, entry->d_type});
    }
    const bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

// Keeps at most kOpenWindow descriptors: the highest folders let theirs go.
// The open frames are always the deepest ones, from m_firstOpen down.
void Remover::limitOpen()
{
    while (m_stack.size() - m_firstOpen > kOpenWindow) {
        Frame &frame = m_stack[m_firstOpen++];
        ::close(frame.fd);
        frame.fd = -1;
    }
}

bool Remover::push(int fd, const Identity &id, const std::string &name)
{
    m_stack.push_back(Frame());
    Frame &frame = m_stack.back();
    frame.fd = fd;
    frame.id = id;
    frame.name = name;
    if (!readEntries(frame)) {
        report(nullptr);
        frame.ok = false;
    }
    if (!frame.entries.empty())
        makeWritable(fd);
    limitOpen();
    return true;
}

// Opens the folder above the deepest one again by "..", and makes sure it is
// the folder that was left there: were the tree moved meanwhile, ".." would
// lead elsewhere, and the walk stops.
bool Remover::reopenParent()
{
    Frame &child = m_stack.back();
    Frame &parent = m_stack[m_stack.size() - 2];
    if (parent.fd >= 0)
        return true;
    const int fd = ::openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !parent.id.sameFile(st)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    parent.fd = fd;
    m_firstOpen = m_stack.size() - 2;
    return true;
}

void Remover::closeAll()
{
    for (Frame &frame : m_stack) {
        if (frame.fd >= 0)
            ::close(frame.fd);
    }
    m_stack.clear();
    m_firstOpen = 0;
}

bool Remover::emptyFolder(int folderFd)
{
    Identity id;
    const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || !identify(fd, id)) {
        if (fd >= 0)
            ::close(fd);
        report(nullptr);
        return false;
    }
    m_topId = id;
    push(fd, id, std::string());

    while (true) {
        Frame &frame = m_stack.back();
        if (frame.next == frame.entries.size()) {
            if (m_stack.size() == 1)
                break;
            if (!reopenParent()) {
                // The way back up no longer leads where it came from: the
                // rest stays.
                report(nullptr);
                return false;
            }
            Frame done = std::move(m_stack.back());
            ::close(done.fd);
            m_stack.pop_back();
            Frame &parent = m_stack.back();
            if (!done.ok) {
                parent.ok = false;
                continue;
            }
            // Removes the emptied folder only while the name still holds it.
            struct stat st;
            const char *name = done.name.c_str();
            if (::fstatat(parent.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    report(name);
                    parent.ok = false;
                }
            } else if (!done.id.sameFile(st) || (::unlinkat(parent.fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)) {
                report(name);
                parent.ok = false;
            }
            continue;
        }

        const Entry entry = frame.entries[frame.next++];
        const char *name = entry.name.c_str();
        bool isDirectory = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(frame.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    report(name);
                    frame.ok = false;
                }
                continue;
            }
            isDirectory = S_ISDIR(st.st_mode);
        }
        if (!isDirectory) {
            frame.ok = removeNonDirectory(frame.fd, name) && frame.ok;
            continue;
        }

        const int childFd = ::openat(frame.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) {
                // Swapped for a link or a file since it was listed.
                frame.ok = removeNonDirectory(frame.fd, name) && frame.ok;
            } else if (errno != ENOENT) {
                report(name);
                frame.ok = false;
            }
            continue;
        }
        Identity childId;
        if (!identify(childFd, childId)) {
            ::close(childFd);
            report(name);
            frame.ok = false;
            continue;
        }
        // Another file system mounted here is not the product's: the mount
        // point stays, and so does everything on it.
        if (childId.device != m_topId.device
            || (childId.hasMount && m_topId.hasMount && childId.mount != m_topId.mount)) {
            ::close(childFd);
            report(name);
            frame.ok = false;
            continue;
        }
        push(childFd, childId, entry.name);
    }
    return m_stack.back().ok;
}

bool Remover::removeFolder(int parentFd, const char *name, int folderFd)
{
    // A folder without a parent is the root of the file system.
    if (parentFd < 0) {
        report(nullptr);
        return false;
    }
    const bool emptied = emptyFolder(folderFd);
    closeAll();
    if (!emptied)
        return false;
    // The name must still hold the folder that was emptied.
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!m_topId.sameFile(st)) {
        report(nullptr);
        return false;
    }
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    report(nullptr);
    return false;
}

bool Remover::removeEntry(int parentFd, const char *name)
{
    if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno == EISDIR) {
        // Turned into a folder since it was opened: left for a later run.
        report(nullptr);
        return false;
    }
    if (retryWithWritePermission(parentFd, name))
        return true;
    report(nullptr);
    return false;
}

QByteArray nativePath(const QString &path)
{
    QByteArray native = QFile::encodeName(path);
    // A trailing slash would make the system follow a link at the top.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    return native;
}

} // namespace

bool removeTreeNoFollow(FolderHandle &top, const FailedEntry &failed)
{
    Remover remover(nativePath(top.path()), failed);
    switch (top.kind()) {
    case FolderHandle::Kind::Missing:
        return true;
    case FolderHandle::Kind::Other:
        return remover.removeEntry(int(top.parentHandle()), top.nativeName().constData());
    case FolderHandle::Kind::Folder:
        return remover.removeFolder(int(top.parentHandle()), top.nativeName().constData(), int(top.handle()));
    case FolderHandle::Kind::Unreadable:
        break;
    }
    if (failed)
        failed(top.path(), 0);
    return false;
}

bool removeTreeNoFollow(const QString &path, const FailedEntry &failed)
{
    if (path.isEmpty())
        return false;
    // A relative path is taken from the current folder, as the system would.
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    FolderHandle top = FolderHandle::open(absolute);
    // Reported in the form path was given in.
    return removeTreeNoFollow(top, [&](const QString &entry, long error) {
        if (failed)
            failed(path.startsWith(QLatin1Char('/')) ? entry : path + entry.mid(absolute.size()), error);
    });
}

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
    if (path.isEmpty())
        return false;
    struct stat st;
    return ::lstat(nativePath(path).constData(), &st) == 0;
}

} // namespace platform
} // namespace appinstaller
