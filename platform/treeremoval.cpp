#include "platform/treeremoval.h"

#include "platform/nativefolder.h"

#include <QDir>
#include <QFileInfo>

#include <utility>
#include <vector>

namespace appinstaller {
namespace platform {

namespace {

// Empties a folder with an explicit stack instead of recursion, so that a
// tree of any depth costs neither the call stack nor more open folders than
// the system's limit allows.
class TreeWalk
{
public:
    TreeWalk(const QString &top, const FailedEntry &failed)
        : m_top(top)
        , m_failed(failed)
    {
    }

    // Empties the folder; true when nothing is left in it. It stays open in
    // emptied, for the removal of the folder itself.
    bool empty(NativeFolder top, NativeFolder &emptied);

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

// Reports an entry that stays, by the path the top was given by.
void TreeWalk::report(const NativeName *name, long error)
{
    if (!m_failed)
        return;
    QString path = m_top;
    auto append = [&path](const NativeName &part) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += NativeFolder::displayName(part);
    };
    for (std::size_t i = 1; i < m_stack.size(); ++i)
        append(m_stack[i].folder.name());
    if (name)
        append(*name);
    m_failed(path, error);
}

void TreeWalk::push(NativeFolder folder)
{
    m_stack.push_back(Frame{std::move(folder), {}, 0, true});
    long error = 0;
    if (!m_stack.back().folder.list(m_stack.back().entries, error)) {
        report(nullptr, error);
        m_stack.back().ok = false;
    }
    // Only the deepest folders stay open; the highest let theirs go.
    while (m_stack.size() - m_firstOpen > NativeFolder::openLimit())
        m_stack[m_firstOpen++].folder.release();
}

void TreeWalk::visit(const NativeFolder::Entry &entry)
{
    long error = 0;
    if (entry.kind == NativeFolder::Listed::Folder || entry.kind == NativeFolder::Listed::Unknown) {
        NativeFolder child;
        switch (m_stack.back().folder.openChild(entry, child, error)) {
        case NativeFolder::Opened::Gone:
            return;
        case NativeFolder::Opened::Failed:
            report(&entry.name, error);
            m_stack.back().ok = false;
            return;
        case NativeFolder::Opened::Folder:
            // Another file system mounted here is not the product's: the
            // mount point stays, and so does everything on it.
            if (!m_stack.front().folder.sameFileSystem(child)) {
                report(&entry.name, 0);
                m_stack.back().ok = false;
                return;
            }
            push(std::move(child));
            return;
        case NativeFolder::Opened::Other:
            break; // swapped for a file or a link since it was listed
        }
    }
    if (!m_stack.back().folder.removeEntry(entry, error)) {
        report(&entry.name, error);
        m_stack.back().ok = false;
    }
}

// Goes back up from an emptied folder and removes it; false when the way up
// no longer leads where it came from (the tree was moved meanwhile).
bool TreeWalk::leave()
{
    Frame &parent = m_stack[m_stack.size() - 2];
    if (!parent.folder.isOpen()) {
        if (!parent.folder.reopenAbove(m_stack.back().folder))
            return false;
        m_firstOpen = m_stack.size() - 2;
    }
    Frame done = std::move(m_stack.back());
    m_stack.pop_back();
    // What stayed inside was reported; the folder holding it stays silently.
    if (!done.ok) {
        m_stack.back().ok = false;
        return true;
    }
    long error = 0;
    if (!m_stack.back().folder.removeChild(done.folder, error)) {
        report(&done.folder.name(), error);
        m_stack.back().ok = false;
    }
    return true;
}

bool TreeWalk::empty(NativeFolder top, NativeFolder &emptied)
{
    push(std::move(top));
    while (true) {
        Frame &frame = m_stack.back();
        if (frame.next < frame.entries.size()) {
            // A copy: visit() may go down a level, moving the frames.
            const NativeFolder::Entry entry = frame.entries[frame.next++];
            visit(entry);
        } else if (m_stack.size() == 1) {
            break;
        } else if (!leave()) {
            report(nullptr, 0);
            return false;
        }
    }
    const bool ok = m_stack.back().ok;
    emptied = std::move(m_stack.back().folder);
    m_stack.clear();
    return ok;
}

} // namespace

bool removeTreeNoFollow(FolderHandle &top, const FailedEntry &failed)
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
        if (!TreeWalk(top.path(), failed).empty(NativeFolder::topOf(top), emptied)) {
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

bool removeTreeNoFollow(const QString &path, const FailedEntry &failed)
{
    // Without trailing separators, so that a link at the top is seen as a link.
    const QString shown = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (shown.isEmpty())
        return false;
    // A relative path is taken from the current folder, as the system would.
    const QString absolute = QDir::fromNativeSeparators(QFileInfo(shown).absoluteFilePath());
    FolderHandle top = FolderHandle::open(absolute);
    // Reported in the form path was given in.
    return removeTreeNoFollow(top, [&](const QString &entry, long error) {
        if (failed)
            failed(shown + entry.mid(absolute.size()), error);
    });
}

} // namespace platform
} // namespace appinstaller
