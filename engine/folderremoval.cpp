#include "engine/folderremoval.h"

#include "engine/treeremover.h"

#include <QDir>
#include <QStringList>
#include <QVector>

namespace appinstaller {

namespace {

// Leftovers of one tree: the tree itself and its first entries that stayed.
constexpr int kMaxEntriesPerTree = 50;

// What of a tree stayed: the tree itself and its first entries, each with
// the error that kept it.
void reportLeft(const TreeRemover &remover, const QString &path, LeftItems &left)
{
    const QString top = QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    const QStringList entries = remover.failedEntries();
    const QVector<long> errors = remover.failedErrors();
    LeftItem topItem{top, LeftItem::Reason::NotRemoved, 0};
    LeftItems below;
    for (int i = 0; i < entries.size(); ++i) {
        const QString entry = QDir::toNativeSeparators(entries.at(i));
        const long error = i < errors.size() ? errors.at(i) : 0;
        const LeftItem item{entry, error ? LeftItem::fromError(error) : LeftItem::Reason::NotRemoved, error};
        if (entry == top)
            topItem = item;
        else
            below.append(item);
    }
    left.append(topItem);
    left += below;
}

} // namespace

void FolderRemoval::remove(const QString &path, LeftItems &left)
{
    TreeRemover remover(kMaxEntriesPerTree);
    if (!remover.remove(path))
        reportLeft(remover, path, left);
}

void FolderRemoval::remove(platform::FolderHandle &folder, LeftItems &left)
{
    TreeRemover remover(kMaxEntriesPerTree);
    if (remover.remove(folder))
        return;
    if (remover.deletePending())
        left.append(LeftItem{QDir::toNativeSeparators(QDir::cleanPath(folder.path())), LeftItem::Reason::DeletePending});
    else
        reportLeft(remover, folder.path(), left);
}

LeftItem::Reason FolderRemoval::refusal(InstallPathGuard::Verdict verdict, long error)
{
    switch (verdict) {
    case InstallPathGuard::Verdict::Invalid:
        return LeftItem::Reason::InvalidPath;
    case InstallPathGuard::Verdict::Protected:
        return LeftItem::Reason::ProtectedPath;
    case InstallPathGuard::Verdict::NotAFolder:
        return LeftItem::Reason::NotAFolder;
    case InstallPathGuard::Verdict::Unreachable:
        return LeftItem::Reason::Unreachable;
    case InstallPathGuard::Verdict::Unopenable:
        // Not judged, not touched: why it would not open may pass.
        return LeftItem::fromError(error);
    case InstallPathGuard::Verdict::Allowed:
        break;
    }
    return LeftItem::Reason::NotRemoved;
}

} // namespace appinstaller
