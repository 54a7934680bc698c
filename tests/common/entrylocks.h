#pragma once

#include <QString>
#include <QStringList>

#ifdef Q_OS_WIN
#include <memory>
#include <vector>

class HeldFile;
#endif

// Makes files and folders undeletable for as long as it lives, so a test can
// watch a removal fail: on Windows each is held open without delete sharing,
// elsewhere it is made immutable (chattr +i, which needs root and a file
// system that supports it).
class EntryLocks
{
public:
    EntryLocks();
    ~EntryLocks();
    EntryLocks(const EntryLocks &) = delete;
    EntryLocks &operator=(const EntryLocks &) = delete;

    // False when the system refused; what was locked before stays locked.
    bool lock(const QString &path);
    // Lets every entry go again, so the fixture can be removed.
    void releaseAll();

private:
#ifdef Q_OS_WIN
    std::vector<std::unique_ptr<HeldFile>> m_held;
#else
    QStringList m_locked;
#endif
};
