#include "platform/parallelwalk.h"

#include "platform/treewalk.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace appinstaller {
namespace platform {

namespace {

// Folders above this depth are tasks of their own; below it a worker empties
// the whole branch alone. Each worker then holds at most this many folders
// open, plus what its TreeWalk holds.
constexpr int kSplitDepth = 8;

// A removal waits on the disk (and under Wine on its server) more than it
// computes: several workers per core keep the disk's queue full. Measured on
// 2 cores (docs/hacking.md has the figures): on Linux 16 workers beat eight
// rm -rf at once, 8 only matched them; under Wine 8 and 16 were as fast, 4
// slower. Each worker holds at most kSplitDepth folders open: more workers
// than these add open folders, not speed.
#ifdef Q_OS_WIN
constexpr int kWorkersPerCore = 4;
constexpr int kMaxWorkers = 8;
#else
constexpr int kWorkersPerCore = 8;
constexpr int kMaxWorkers = 16;
#endif

constexpr std::ptrdiff_t kBeforeEntries = -1;
constexpr std::ptrdiff_t kAfterEntries = std::numeric_limits<std::ptrdiff_t>::max();

} // namespace

struct ParallelWalk::Node
{
    // A failure, or a subfolder whose reports go here; ordered by the
    // index of the entry in the listing.
    struct Item
    {
        std::ptrdiff_t index;
        Node *child;
        QString path;
        long error;
    };

    Node *parent = nullptr;
    NativeFolder::Entry entry; // as listed in parent
    int depth = 0;
    NativeFolder folder;
    std::size_t pending = 1;  // itself and its unfinished subfolders; under m_mutex
    std::atomic<bool> ok{true};
    bool settled = false;     // nothing of it is left to remove (gone, or removed as an entry)
    std::vector<Item> items;
    std::vector<std::unique_ptr<Node>> children;
};

ParallelWalk::ParallelWalk(const QString &top, const FailedEntry &failed, int workers)
    : m_top(top)
    , m_failed(failed)
    , m_workers(std::max(1, workers))
{
}

ParallelWalk::~ParallelWalk() = default;

int ParallelWalk::defaultWorkers()
{
    return std::clamp(QThread::idealThreadCount() * kWorkersPerCore, 1, kMaxWorkers);
}

QString ParallelWalk::pathOf(const Node &node) const
{
    std::vector<const Node *> chain;
    for (const Node *n = &node; n->parent; n = n->parent)
        chain.push_back(n);
    QString path = m_top;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = TreeWalk::childPath(path, (*it)->entry.name);
    return path;
}

bool ParallelWalk::empty(NativeFolder top, NativeFolder &emptied)
{
    Node root;
    root.folder = std::move(top);
    m_root = &root;
    m_done = false;
    m_ready.assign(1, &root);

    // The calling thread is one of the workers. A thread that cannot be
    // started (std::thread tells so only by throwing) leaves its share to
    // the others.
    std::vector<std::thread> threads;
    for (int i = 1; i < m_workers; ++i) {
        try {
            threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (std::thread &thread : threads)
        thread.join();

    flatten(root);
    m_root = nullptr;
    const bool ok = root.ok;
    emptied = std::move(root.folder);
    return ok;
}

void ParallelWalk::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_done || !m_ready.empty(); });
        if (m_ready.empty())
            return;
        Node *node = m_ready.back();
        m_ready.pop_back();
        lock.unlock();
        run(*node);
        lock.lock();
    }
}

// Opens a subfolder from the folder above (not before, so that folders
// waiting for a worker hold nothing open) and empties it.
void ParallelWalk::run(Node &node)
{
    if (node.parent) {
        long error = 0;
        switch (TreeWalk::step(node.parent->folder, m_root->folder, node.entry, node.folder, error)) {
        case TreeWalk::Step::Done:
            node.settled = true;
            return finish(&node);
        case TreeWalk::Step::Failed:
            node.items.push_back({kBeforeEntries, nullptr, pathOf(node), error});
            node.ok = false;
            return finish(&node);
        case TreeWalk::Step::Descend:
            break;
        }
    }
    if (node.depth < kSplitDepth) {
        split(node);
        return finish(&node);
    }
    NativeFolder emptied;
    const FailedEntry collect = [&node](const QString &path, long error) {
        node.items.push_back({0, nullptr, path, error});
    };
    if (!TreeWalk(pathOf(node), collect).empty(std::move(node.folder), emptied))
        node.ok = false;
    node.folder = std::move(emptied);
    finish(&node);
}

void ParallelWalk::split(Node &node)
{
    std::vector<NativeFolder::Entry> entries;
    long error = 0;
    if (!node.folder.list(entries, error)) {
        node.items.push_back({kBeforeEntries, nullptr, pathOf(node), error});
        node.ok = false;
    }
    // The subfolders first, so that idle workers get them at once.
    std::vector<Node *> subfolders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NativeFolder::Listed kind = entries[i].kind;
        if (kind != NativeFolder::Listed::Folder && kind != NativeFolder::Listed::Unknown)
            continue;
        auto child = std::make_unique<Node>();
        child->parent = &node;
        child->entry = entries[i];
        child->depth = node.depth + 1;
        node.items.push_back({std::ptrdiff_t(i), child.get(), QString(), 0});
        subfolders.push_back(child.get());
        node.children.push_back(std::move(child));
    }
    if (!subfolders.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        node.pending += subfolders.size();
        // Reversed, so that the first listed is taken first.
        m_ready.insert(m_ready.end(), subfolders.rbegin(), subfolders.rend());
        m_wake.notify_all();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const NativeFolder::Listed kind = entries[i].kind;
        if (kind == NativeFolder::Listed::Folder || kind == NativeFolder::Listed::Unknown)
            continue;
        NativeFolder unused;
        if (TreeWalk::step(node.folder, m_root->folder, entries[i], unused, error) == TreeWalk::Step::Failed) {
            node.items.push_back({std::ptrdiff_t(i), nullptr, TreeWalk::childPath(pathOf(node), entries[i].name), error});
            node.ok = false;
        }
    }
}

// One task below node (or node itself) is over; the last one removes node
// from the folder above, and so on up.
void ParallelWalk::finish(Node *node)
{
    while (true) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--node->pending > 0)
                return;
            if (!node->parent) {
                m_done = true;
                m_wake.notify_all();
                return;
            }
        }
        Node *parent = node->parent;
        if (!node->ok) {
            // What stayed inside was reported; the folder holding it stays
            // silently.
            node->folder.release();
            parent->ok = false;
        } else if (!node->settled) {
            long error = 0;
            if (!parent->folder.removeChild(node->folder, error)) {
                node->items.push_back({kAfterEntries, nullptr, pathOf(*node), error});
                parent->ok = false;
            }
        }
        node = parent;
    }
}

void ParallelWalk::flatten(Node &node)
{
    std::stable_sort(node.items.begin(), node.items.end(),
                     [](const Node::Item &a, const Node::Item &b) { return a.index < b.index; });
    for (const Node::Item &item : node.items) {
        if (item.child)
            flatten(*item.child);
        else if (m_failed)
            m_failed(item.path, item.error);
    }
}

} // namespace platform
} // namespace appinstaller
