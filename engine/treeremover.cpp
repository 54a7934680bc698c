#include "engine/treeremover.h"

#include "platform/treeremoval.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace appinstaller {

TreeRemover::TreeRemover(Method method, int maxRecorded)
    : m_method(method)
    , m_maxRecorded(maxRecorded)
{
}

bool TreeRemover::isPresent(const QString &path)
{
    // Not QFileInfo: on Windows it takes every path ending in ".lnk" for a
    // link, there or not, so a removed shortcut would still seem present.
    return platform::entryExists(path);
}

void TreeRemover::record(const QString &path, long error)
{
    ++m_failureCount;
    if (m_failed.size() < m_maxRecorded) {
        m_failed.append(path);
        m_errors.append(error);
    }
}

bool TreeRemover::remove(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Without trailing separators, so that a link at the top is seen as a link.
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (m_method == Method::Native)
        platform::removeTreeNoFollow(cleaned, [this](const QString &failed, long error) { record(failed, error); });
    else
        removePortable(cleaned);
    return !isPresent(cleaned);
}

bool TreeRemover::remove(platform::FolderHandle &folder)
{
    const QStringList place = folder.kind() == platform::FolderHandle::Kind::Missing ? QStringList() : folder.chain();
    m_deletePending = false;
    if (!platform::removeTreeNoFollow(folder, [this](const QString &failed, long error) { record(failed, error); }))
        return false;
    if (place.isEmpty())
        return true;
    // Windows deletes a marked entry only when its last handle closes: one
    // held elsewhere (with delete sharing) is still there, where it was,
    // or cannot even be opened.
    const platform::FolderHandle again = platform::FolderHandle::open(folder.path());
    m_deletePending = again.kind() == platform::FolderHandle::Kind::Unreadable
        || (again.kind() != platform::FolderHandle::Kind::Missing && !again.chain().isEmpty()
            && again.chain().first() == place.first());
    return !m_deletePending;
}

// True for a symbolic link or a junction; a Windows shortcut (".lnk") is a
// plain file, which isSymLink() would take for a link.
static bool isLinkEntry(const QFileInfo &info)
{
    return info.isSymbolicLink() || info.isJunction();
}

// A folder of its own; isDir() is also true for a shortcut to a folder.
static bool isFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isShortcut();
}

// Adds write permission to an entry that is not a link: Windows refuses to
// delete a read-only file or folder, and a folder without it keeps its
// entries elsewhere.
static bool makeWritable(const QString &path)
{
    const QFile::Permissions permissions = QFile::permissions(path);
    const QFile::Permissions needed = isFolder(QFileInfo(path))
        ? QFile::WriteOwner | QFile::WriteUser | QFile::ExeOwner | QFile::ExeUser
        : QFile::WriteOwner | QFile::WriteUser;
    return QFile::setPermissions(path, permissions | needed);
}

bool TreeRemover::removeEntryPortable(const QString &path, bool isLink)
{
    if (QFile::remove(path))
        return true;
    if (isLink) {
        // A link to a folder (a junction, a folder symlink on Windows) is
        // removed as a folder without touching what it points to.
        if (QDir().rmdir(path) || !isPresent(path))
            return true;
    } else {
        // Once, as Qt's own removal does; never on a link, whose target the
        // change would reach.
        if (makeWritable(path) && QFile::remove(path))
            return true;
        if (!isPresent(path))
            return true;
    }
    record(path);
    return false;
}

bool TreeRemover::removePortable(const QString &path)
{
    // Not exists(): it looks at what a shortcut points to.
    if (!isPresent(path))
        return true;
    const QFileInfo top(path);
    const bool topIsLink = isLinkEntry(top);
    if (topIsLink || !isFolder(top))
        return removeEntryPortable(path, topIsLink);
    if (!top.isWritable())
        makeWritable(path);

    bool ok = true;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const bool isLink = isLinkEntry(info);
        if (!isLink && isFolder(info))
            ok = removePortable(it.filePath()) && ok;
        else
            ok = removeEntryPortable(it.filePath(), isLink) && ok;
    }
    if (!ok)
        return false;
    if (QDir().rmdir(path) || !isPresent(path))
        return true;
    if (makeWritable(path) && (QDir().rmdir(path) || !isPresent(path)))
        return true;
    record(path);
    return false;
}

} // namespace appinstaller
