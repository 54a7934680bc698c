/*
 * Makes entries undeletable for a test: on Windows each is held open exclusively by a HeldFile
 * kept in a list; elsewhere chattr +i is run and the path kept for chattr -i. The destructor lets
 * every entry go.
 */
#include "entrylocks.h"

#ifdef Q_OS_WIN
#include "heldfile.h"

#include <QDir>
#else
#include <QProcess>
#endif

EntryLocks::EntryLocks() = default;

EntryLocks::~EntryLocks()
{
    releaseAll();
}

#ifdef Q_OS_WIN

bool EntryLocks::lock(const QString &path)
{
    auto held = std::make_unique<HeldFile>(QDir::toNativeSeparators(path).toStdWString().c_str(),
                                           HeldFile::Sharing::Exclusive);
    if (!held->isHeld())
        return false;
    m_held.push_back(std::move(held));
    return true;
}

void EntryLocks::releaseAll()
{
    m_held.clear();
}

#else

bool EntryLocks::lock(const QString &path)
{
    QProcess chattr;
    chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
    // Only a normal exit with code 0 counts as locked; if chattr cannot start, waitForFinished()
    // returns false.
    if (!chattr.waitForFinished() || chattr.exitStatus() != QProcess::NormalExit || chattr.exitCode() != 0)
        return false;
    m_locked.append(path);
    return true;
}

void EntryLocks::releaseAll()
{
    // Each path is unlocked in the order it was locked, and the list is then emptied so a second
    // call does nothing.
    for (const QString &path : qAsConst(m_locked))
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    m_locked.clear();
}

#endif
