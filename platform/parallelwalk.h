#pragma once

#include "platform/nativefolder.h"
#include "platform/treeremoval.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace appinstaller {
namespace platform {

// Empties a folder with a pool of worker threads that share the work by
// folder. The folders near the top are each a task of their own: a worker
// lists one, hands its subfolders to the pool and removes the rest, and the
// last task to finish below a folder removes it. Deeper down a worker empties
// a whole branch with a TreeWalk, so that each worker keeps a bounded number
// of folders open, however deep the tree. The rules for each entry are
// TreeWalk's, and every folder is reached from the open folder above it.
//
// Failures are reported once the walk is over, on the calling thread, in the
// order a TreeWalk of the whole tree would report them.
class ParallelWalk
{
public:
    // workers: the threads that remove, the calling one among them.
    ParallelWalk(const QString &top, const FailedEntry &failed, int workers);
    ~ParallelWalk();

    // As TreeWalk::empty().
    bool empty(NativeFolder top, NativeFolder &emptied);

    // The workers used when none are asked for.
    static int defaultWorkers();

private:
    struct Node;

    void work();
    void run(Node &node);
    void split(Node &node);
    void finish(Node *node);
    void flatten(Node &node);
    QString pathOf(const Node &node) const;

    QString m_top;
    const FailedEntry &m_failed;
    int m_workers;
    Node *m_root = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Node *> m_ready; // last in, first out: depth first, few folders open
    bool m_done = false;
};

} // namespace platform
} // namespace appinstaller
