#include "engine/treeremover.h"

#include "platform/treeremoval.h"

#include <QDir>

namespace appinstaller {

TreeRemover::TreeRemover(int maxRecorded)
    : m_maxRecorded(maxRecorded)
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
    platform::removeTreeNoFollow(
        cleaned, [this](const QString &failed, long error) { record(failed, error); }, m_workers);
    return !isPresent(cleaned);
}

bool TreeRemover::remove(platform::FolderHandle &folder)
{
    const QStringList place = folder.kind() == platform::FolderHandle::Kind::Missing ? QStringList() : folder.chain();
    m_deletePending = false;
    if (!platform::removeTreeNoFollow(
            folder, [this](const QString &failed, long error) { record(failed, error); }, m_workers))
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

} // namespace appinstaller
