#pragma once

#include "entrylocks.h"

#include <QString>
#include <QStringList>

// Builds a layout of files and folders below root, one entry a line:
//   "a/b/"         folder
//   "a/f"          file (with content)
//   "a/f=ro"       read-only file
//   "a/d/=ro"      read-only folder (its entries come first in the list)
//   "a/f=locked"   file that cannot be deleted (see EntryLocks)
//   "a/d/=locked"  empty folder that cannot be deleted, likewise
//   "a/l->target"  symbolic link ("@" in target stands for root)
//   "a/p=fifo"     named pipe (not on Windows)
// Parent folders are made as needed. With treeListing() a test shows in one
// comparison what a removal took of such a layout and what it left.
class TreeLayout
{
public:
    explicit TreeLayout(const QString &root);
    ~TreeLayout();
    TreeLayout(const TreeLayout &) = delete;
    TreeLayout &operator=(const TreeLayout &) = delete;

    bool build(const QStringList &lines);

    // Releases every entry it made undeletable (and, under Wine, removes the
    // links it staged on the Unix side), so the fixture can be removed.
    void unlock();

    // True when building failed on a "locked" line: the system cannot lock.
    bool lockFailed() const { return m_lockFailed; }
    // Why a line could not be staged on this system (empty when it could).
    QString unsupported() const { return m_unsupported; }

    QString root() const { return m_root; }
    // The full paths of entries given relative to root.
    QString path(const QString &relative) const;
    QStringList paths(const QStringList &relative) const;

    // Wine gives Windows programs no way to make or remove a Unix link: the
    // layout stages links on the Unix side there, and tests expect a link to
    // stay.
    static bool underWine();

private:
    bool add(const QString &line);
    bool makeReadOnly(const QString &path, bool folder);
    bool makeLink(const QString &target, const QString &link);
#ifdef Q_OS_WIN
    bool makeUnixLink(const QString &target, const QString &link);
    void removeUnixLinks();

    QStringList m_unixLinks;
#endif

    QString m_root;
    EntryLocks m_locks;
    bool m_lockFailed = false;
    QString m_unsupported;
};
