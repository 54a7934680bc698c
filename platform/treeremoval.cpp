#include "platform/treeremoval.h"

#include "platform/nativefolder.h"
#include "platform/parallelwalk.h"
#include "platform/treewalk.h"

#include <QDir>
#include <QFileInfo>

namespace appinstaller {
namespace platform {

bool removeTreeNoFollow(FolderHandle &top, const FailedEntry &failed, int workers)
{
    long error = 0;
    bool removed = false;
    switch (top.kind()) {
    case FolderHandle::Kind::Missing:
        return true;
    case FolderHandle::Kind::Unreadable:
        break;
    case FolderHandle::Kind::Other:
        removed = NativeFolder::removeTopEntry(top, error);
        break;
    case FolderHandle::Kind::Folder: {
        // Nothing above it: the root of a file system or a drive.
        if (top.chain().size() == 1)
            break;
        NativeFolder emptied;
        if (workers <= 0)
            workers = ParallelWalk::defaultWorkers();
        const bool emptiedAll = workers == 1
            ? TreeWalk(top.path(), failed).empty(NativeFolder::topOf(top), emptied)
            : ParallelWalk(top.path(), failed, workers).empty(NativeFolder::topOf(top), emptied);
        if (!emptiedAll) {
            top.close();
            return false;
        }
        removed = NativeFolder::removeTopFolder(top, emptied, error);
        break;
    }
    }
    // An entry marked for deletion goes when the last handle to it closes.
    top.close();
    if (!removed && failed)
        failed(top.path(), error);
    return removed;
}

bool removeTreeNoFollow(const QString &path, const FailedEntry &failed, int workers)
{
    // Without trailing separators, so that a link at the top is seen as a link.
    const QString shown = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (shown.isEmpty())
        return false;
    // A relative path is taken from the current folder, as the system would.
    const QString absolute = QDir::fromNativeSeparators(QFileInfo(shown).absoluteFilePath());
    FolderHandle top = FolderHandle::open(absolute);
    // Reported in the form path was given in.
    return removeTreeNoFollow(
        top,
        [&](const QString &entry, long error) {
            if (failed)
                failed(shown + entry.mid(absolute.size()), error);
        },
        workers);
}

} // namespace platform
} // namespace appinstaller
