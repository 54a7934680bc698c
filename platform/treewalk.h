#pragma once

#include "platform/nativefolder.h"
#include "platform/treeremoval.h"

#include <QString>

#include <vector>

namespace appinstaller {
namespace platform {

// Empties a folder on one thread, depth first, with an explicit stack instead
// of recursion, so that a tree of any depth costs neither the call stack nor
// more open folders than NativeFolder::openLimit().
class TreeWalk
{
public:
    // Reports are made below top, the path the folder to empty is shown by.
    TreeWalk(const QString &top, const FailedEntry &failed);

    // Empties the folder; true when nothing is left in it. It stays open in
    // emptied, for the removal of the folder itself. False with emptied
    // closed when the way back up was lost (the tree was moved meanwhile).
    bool empty(NativeFolder top, NativeFolder &emptied);

    // What became of one listed entry of folder.
    enum class Step {
        Done,    // removed, or gone already
        Failed,  // stays; error tells why (0: on another file system)
        Descend, // a folder on the file system of top, open in child
    };
    // The rules for one entry, the same for every walk: a folder (or an
    // entry the listing cannot tell) is opened without following it, and
    // entered only on top's file system; anything else, and a folder
    // swapped for a file or a link since it was listed, is removed as an
    // entry.
    static Step step(const NativeFolder &folder, const NativeFolder &top, const NativeFolder::Entry &entry,
                     NativeFolder &child, long &error);

    // path/name, as reports show it.
    static QString childPath(const QString &path, const NativeName &name);

private:
    struct Frame
    {
        NativeFolder folder;
        std::vector<NativeFolder::Entry> entries;
        std::size_t next = 0;
        bool ok = true;
    };

    void push(NativeFolder folder);
    void visit(const NativeFolder::Entry &entry);
    bool leave();
    void report(const NativeName *name, long error);

    QString m_top;
    const FailedEntry &m_failed;
    std::vector<Frame> m_stack;
    std::size_t m_firstOpen = 0; // the open frames are the deepest ones, from here down
};

} // namespace platform
} // namespace appinstaller
