#include "platform/treewalk.h"

#include <utility>

namespace appinstaller {
namespace platform {

TreeWalk::TreeWalk(const QString &top, const FailedEntry &failed)
    : m_top(top)
    , m_failed(failed)
{
}

QString TreeWalk::childPath(const QString &path, const NativeName &name)
{
    QString joined = path;
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    return joined + NativeFolder::displayName(name);
}

TreeWalk::Step TreeWalk::step(const NativeFolder &folder, const NativeFolder &top, const NativeFolder::Entry &entry,
                              NativeFolder &child, long &error)
{
    error = 0;
    if (entry.kind == NativeFolder::Listed::Folder || entry.kind == NativeFolder::Listed::Unknown) {
        switch (folder.openChild(entry, child, error)) {
        case NativeFolder::Opened::Gone:
            return Step::Done;
        case NativeFolder::Opened::Failed:
            return Step::Failed;
        case NativeFolder::Opened::Folder:
            // Another file system mounted here is not the product's: the
            // mount point stays, and so does everything on it.
            if (!top.sameFileSystem(child)) {
                child.release();
                error = 0;
                return Step::Failed;
            }
            return Step::Descend;
        case NativeFolder::Opened::Other:
            break; // swapped for a file or a link since it was listed
        }
    }
    return folder.removeEntry(entry, error) ? Step::Done : Step::Failed;
}

// Reports an entry that stays, by the path the top was given by.
void TreeWalk::report(const NativeName *name, long error)
{
    if (!m_failed)
        return;
    QString path = m_top;
    for (std::size_t i = 1; i < m_stack.size(); ++i)
        path = childPath(path, m_stack[i].folder.name());
    m_failed(name ? childPath(path, *name) : path, error);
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
    NativeFolder child;
    switch (step(m_stack.back().folder, m_stack.front().folder, entry, child, error)) {
    case Step::Done:
        return;
    case Step::Failed:
        report(&entry.name, error);
        m_stack.back().ok = false;
        return;
    case Step::Descend:
        push(std::move(child));
        return;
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
            m_stack.clear();
            return false;
        }
    }
    const bool ok = m_stack.back().ok;
    emptied = std::move(m_stack.back().folder);
    m_stack.clear();
    return ok;
}

} // namespace platform
} // namespace appinstaller
