#include "engine/restartremoval.h"

#include "base/pathkeys.h"
#include "engine/treeremover.h"
#include "platform/ownfiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace appinstaller {

namespace {

using PathKeys::cleaned;
using PathKeys::kCase;

bool isRefusal(LeftItem::Reason reason)
{
    return reason == LeftItem::Reason::ProtectedPath || reason == LeftItem::Reason::InvalidPath;
}

} // namespace

RestartRemoval::System RestartRemoval::platformSystem()
{
    return System{&platform::finalPath,  &platform::makeHoldingFolder, &platform::moveEntry,
                  &platform::makeFolder, &platform::removeEmptyFolder,  &platform::removeAtRestart};
}

RestartRemoval::RestartRemoval(const QString &installFolder, const QStringList &ownFiles, const System &system)
    : m_installFolder(installFolder)
    , m_ownFiles(ownFiles)
    , m_system(system)
{
}

// One spelling per entry: the system's while it exists, else the path's own.
QString RestartRemoval::key(const QString &path) const
{
    const QString found = m_system.finalPath ? m_system.finalPath(path) : QString();
    return found.isEmpty() ? cleaned(path) : cleaned(found);
}

bool RestartRemoval::inInstallFolder(const LeftItem &item) const
{
    return isWithin(key(item.path), m_root) || isWithin(item.path, m_installFolder);
}

bool RestartRemoval::canPass(LeftItem::Reason reason)
{
    switch (reason) {
    case LeftItem::Reason::InUse:
    case LeftItem::Reason::AccessDenied:
    case LeftItem::Reason::Unreachable:
    case LeftItem::Reason::DeletePending:
        return true;
    default:
        return false;
    }
}

bool RestartRemoval::worthRunningAgain(const LeftItems &left, const QString &installFolder)
{
    return std::any_of(left.cbegin(), left.cend(), [&installFolder](const LeftItem &item) {
        const bool goesByItself =
            item.reason == LeftItem::Reason::DeletePending && PathKeys::same(item.path, installFolder);
        return (canPass(item.reason) || item.reason == LeftItem::Reason::KeptForRerun) && !goesByItself
            && isWithin(item.path, installFolder);
    });
}

bool RestartRemoval::isWithin(const QString &path, const QString &folder)
{
    return PathKeys::isWithin(path, folder);
}

bool RestartRemoval::moveOut(LeftItems &left)
{
    m_root = m_system.finalPath(m_installFolder);
    if (m_root.isEmpty() || !QDir::isAbsolutePath(cleaned(m_installFolder)))
        return false;
    m_root = cleaned(m_root);
    for (const QString &file : qAsConst(m_ownFiles)) {
        const QString at = key(file);
        if (!PathKeys::same(at, m_root) && isWithin(at, m_root) && !m_inside.contains(at, kCase))
            m_inside.append(at);
    }
    // Only from a folder that was meant to go and stayed.
    const bool tried = std::any_of(left.cbegin(), left.cend(), [this](const LeftItem &item) {
        return !isRefusal(item.reason) && PathKeys::same(key(item.path), m_root);
    });
    if (m_inside.isEmpty() || !tried) {
        m_inside.clear();
        return false;
    }

    // Something else may go on a later run: that run needs the program
    // where the product's entry says it is.
    const bool otherCanPass = std::any_of(left.cbegin(), left.cend(), [this](const LeftItem &item) {
        return inInstallFolder(item) && canPass(item.reason) && !m_inside.contains(key(item.path), kCase);
    });
    if (otherCanPass) {
        m_keptForRerun = true;
        return false;
    }

    m_holding = m_system.makeHoldingFolder(m_root);
    if (m_holding.isEmpty()) {
        m_keptForRerun = true;
        return false;
    }
    m_holding = cleaned(m_holding);
    for (int i = 0; i < m_inside.size(); ++i) {
        const QString &file = m_inside.at(i);
        // Numbered: plugins of different folders may share a name.
        const QString target =
            m_holding + QLatin1Char('/') + QString::number(i + 1) + QLatin1Char('-') + QFileInfo(file).fileName();
        long error = 0;
        if (m_system.move(file, target, error)) {
            m_moved.append(target);
            continue;
        }
        // Held by another program (or a scanner): all of it stays for a
        // second run, the held file named.
        m_stuck = file;
        m_stuckError = error;
        m_keptForRerun = true;
        if (moveBack(m_moved.size())) {
            m_system.removeEmptyFolder(m_holding);
            m_holding.clear();
        }
        return false;
    }

    left.erase(std::remove_if(left.begin(), left.end(), [this](const LeftItem &item) { return inInstallFolder(item); }),
               left.end());
    return true;
}

bool RestartRemoval::moveBack(int count)
{
    bool all = true;
    for (int i = count - 1; i >= 0; --i) {
        const QString &back = m_inside.at(i);
        // The second removal may have taken the file's emptied folders.
        QStringList missing;
        for (QString folder = PathKeys::parentOf(back); isWithin(folder, m_root) && !TreeRemover::isPresent(folder);
             folder = PathKeys::parentOf(folder))
            missing.prepend(folder);
        for (const QString &folder : qAsConst(missing))
            m_system.makeFolder(folder);
        long error = 0;
        if (m_system.move(m_moved.at(i), back, error))
            m_moved.removeAt(i);
        else
            all = false;
    }
    m_programInPlace = all;
    return all;
}

void RestartRemoval::markKept(LeftItems &left) const
{
    for (const QString &file : m_inside) {
        const QString shown = QDir::toNativeSeparators(file);
        const bool stuck = PathKeys::same(file, m_stuck);
        const LeftItem kept = stuck ? LeftItem{shown, LeftItem::fromError(m_stuckError), m_stuckError}
                                    : LeftItem{shown, LeftItem::Reason::KeptForRerun, 0};
        auto at = std::find_if(left.begin(), left.end(), [&](const LeftItem &item) {
            return PathKeys::same(key(item.path), file);
        });
        if (at == left.end()) {
            left.append(kept);
        } else {
            at->reason = kept.reason;
            if (stuck)
                at->error = kept.error;
        }
    }
}

void RestartRemoval::finish(LeftItems &left)
{
    if (!m_keptForRerun && !m_moved.isEmpty()) {
        // A holder that came between the two removals keeps the folder for a
        // second run, which needs the program back where the entry says.
        const bool stayed = std::any_of(left.cbegin(), left.cend(), [this](const LeftItem &item) {
            return inInstallFolder(item) && canPass(item.reason)
                && !(item.reason == LeftItem::Reason::DeletePending
                     && (PathKeys::same(key(item.path), m_root) || PathKeys::same(item.path, m_installFolder)));
        });
        if (stayed) {
            m_keptForRerun = true;
            if (moveBack(m_moved.size())) {
                m_system.removeEmptyFolder(m_holding);
                m_holding.clear();
            }
        }
    }
    if (m_keptForRerun && m_programInPlace)
        markKept(left);
    if (m_holding.isEmpty() || m_moved.isEmpty())
        return;
    // Only the holding folder's own entries, its files first: a folder only
    // goes once it is empty.
    bool scheduled = true;
    for (const QString &file : qAsConst(m_moved))
        scheduled = m_system.schedule(file) && scheduled;
    scheduled = m_system.schedule(m_holding) && scheduled;
    left.append(LeftItem{QDir::toNativeSeparators(m_holding),
                         scheduled ? LeftItem::Reason::HoldingFolder : LeftItem::Reason::NotRemoved, 0});
}

} // namespace appinstaller
