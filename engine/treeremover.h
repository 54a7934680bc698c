#pragma once

#include "platform/folderhandle.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace appinstaller {

// Removes a file or a folder with everything below it, in place of
// QDir::removeRecursively: it goes on past what cannot be removed and retries
// a read-only file or folder once with write permission (Windows refuses to
// delete either while it is marked read-only), but it never follows a
// symbolic link or a junction: it works on the system's own calls, so that
// none is followed even when the tree changes meanwhile. A link, at the top or inside the tree, is
// removed as a link; what it points to is left alone. A Windows shortcut
// (".lnk") is a file like any other.
class TreeRemover
{
public:
    explicit TreeRemover(int maxRecorded = 50);

    // True when nothing is left at path afterwards (also when nothing was there).
    bool remove(const QString &path);

    // Removes the entry opened (and judged) before, working from that open
    // entry rather than from its path. True when it is gone (also when it
    // was missing): not when it is only marked for deletion while another
    // program holds it open.
    bool remove(platform::FolderHandle &folder);

    // True when the last remove() marked its entry for deletion, but it is
    // still there, held open by another program (with delete sharing).
    bool deletePending() const { return m_deletePending; }

    // The first entries that could not be removed, at most maxRecorded of them,
    // in the order met; failureCount() counts them all.
    QStringList failedEntries() const { return m_failed; }
    // The system's error for each of failedEntries(), in the same order (0
    // where none is known).
    QVector<long> failedErrors() const { return m_errors; }
    qint64 failureCount() const { return m_failureCount; }

    // How many threads remove a folder's contents (0, the default: two per
    // core, within a bound; 1: the calling one alone).
    void setWorkers(int workers) { m_workers = workers; }

    // True when something (a file, a folder, a link, also a dangling one) is at path.
    static bool isPresent(const QString &path);

private:
    void record(const QString &path, long error = 0);

    int m_maxRecorded;
    int m_workers = 0;
    QStringList m_failed;
    QVector<long> m_errors;
    qint64 m_failureCount = 0;
    bool m_deletePending = false;
};

} // namespace appinstaller
