/*
 * Moves the running program's own files out of an install folder that could not be removed, into a
 * holding folder beside it, so that a second removal can take the folder, then has the system
 * delete the holding folder at the next start. moveOut decides and moves; finish runs after the
 * second removal and either schedules the moved files or moves them back, when something else in
 * the folder stays and a rerun needs the program where the entry says it is. The members m_root,
 * m_inside, m_moved, m_holding and m_keptForRerun carry the state from one call to the next.
 */
#include "engine/restartremoval.h"

#include "base/logging.h"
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

// A refusal means the guard never let the removal touch the path, so that item does not count as a
// folder that was tried.
bool isRefusal(LeftItem::Reason reason)
{
    return reason == LeftItem::Reason::ProtectedPath || reason == LeftItem::Reason::InvalidPath;
}

} // namespace

RestartRemoval::System RestartRemoval::platformSystem()
{
    // Aggregate initialisation: the pointers fill System's members in declaration order.
    return System{&platform::finalPath,  &platform::makeHoldingFolder, &platform::moveEntry,
                  &platform::makeFolder, &platform::removeEmptyFolder,  &platform::removeAtRestart};
}

RestartRemoval::RestartRemoval(const QString &installFolder, const QStringList &ownFiles, const System &system)
    : m_installFolder(installFolder)
    , m_ownFiles(ownFiles)
    , m_system(system)
{
}

QString RestartRemoval::placeOf(const QString &path) const
{
    // The place the system resolves the entry to, through links, or the text as given when
    // finalPath is unset or returns nothing.
    const QString found = m_system.finalPath ? m_system.finalPath(path) : QString();
    return cleaned(found.isEmpty() ? path : found);
}

QStringList RestartRemoval::placesOf(const LeftItems &left) const
{
    QStringList places;
    places.reserve(left.size());
    for (const LeftItem &item : left)
        places.append(placeOf(item.path));
    return places;
}

// By its place, or by the install path's own spelling where it is gone.
bool RestartRemoval::inInstallFolder(const LeftItem &item, const QString &place) const
{
    return PathKeys::isWithin(place, m_root) || PathKeys::isWithin(item.path, m_installFolder);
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
    // True when any item inside the folder stayed for a reason that may pass (InUse, AccessDenied,
    // Unreachable, DeletePending) or was KeptForRerun. The folder itself pending deletion goes on
    // its own and does not count.
    return std::any_of(left.cbegin(), left.cend(), [&installFolder](const LeftItem &item) {
        const bool goesByItself =
            item.reason == LeftItem::Reason::DeletePending && PathKeys::same(item.path, installFolder);
        return (canPass(item.reason) || item.reason == LeftItem::Reason::KeptForRerun) && !goesByItself
            && PathKeys::isWithin(item.path, installFolder);
    });
}

bool RestartRemoval::moveOut(LeftItems &left)
{
    // An empty final path means the folder is gone or cannot be resolved. A relative install path
    // is refused too. In both cases nothing is moved.
    m_root = m_system.finalPath(m_installFolder);
    if (m_root.isEmpty() || !QDir::isAbsolutePath(cleaned(m_installFolder)))
        return false;
    m_root = cleaned(m_root);
    const QStringList places = placesOf(left);
    // Each step returns false when it cannot go on. moveAll has already moved everything back
    // before it returns false.
    if (!decide(left, places) || !makeHolding() || !moveAll())
        return false;
    // Runs backwards so that removeAt does not shift indices not yet visited. Every item inside
    // the folder leaves the list.
    for (int i = left.size() - 1; i >= 0; --i) {
        if (inInstallFolder(left.at(i), places.at(i)))
            left.removeAt(i);
    }
    return true;
}

bool RestartRemoval::decide(const LeftItems &left, const QStringList &places)
{
    // Only own files strictly below the root are taken, each place once. The root itself is never
    // moved.
    for (const QString &file : qAsConst(m_ownFiles)) {
        const QString at = placeOf(file);
        if (!PathKeys::same(at, m_root) && PathKeys::isWithin(at, m_root) && !m_inside.contains(at, kCase))
            m_inside.append(at);
    }
    // Only from a folder that was meant to go and stayed.
    bool tried = false;
    // Something else may go on a later run: that run needs the program
    // where the product's entry says it is.
    bool otherCanPass = false;
    for (int i = 0; i < left.size(); ++i) {
        const LeftItem &item = left.at(i);
        // tried: the root itself is in left for a reason other than a refusal, so its removal was
        // tried and it stayed.
        tried = tried || (!isRefusal(item.reason) && PathKeys::same(places.at(i), m_root));
        otherCanPass = otherCanPass
            || (inInstallFolder(item, places.at(i)) && canPass(item.reason) && !m_inside.contains(places.at(i), kCase));
    }
    if (m_inside.isEmpty() || !tried) {
        m_inside.clear();
        return false;
    }
    // Example: left holds the root (NotRemoved) and root/data.db (InUse), and the own file is
    // root/app.exe. data.db is not one of the program's files, so otherCanPass is true. Nothing
    // moves, and the program is kept for a rerun.
    m_keptForRerun = otherCanPass;
    return !otherCanPass;
}

bool RestartRemoval::makeHolding()
{
    // makeHoldingFolder returns an empty path on failure, and the cleaned result stays empty.
    m_holding = cleaned(m_system.makeHoldingFolder(m_root));
    if (m_holding.isEmpty()) {
        qCInfo(lcRestart).noquote() << "no holding folder could be made beside" << m_root;
        m_keptForRerun = true;
        return false;
    }
    qCInfo(lcRestart).noquote() << "holding folder" << m_holding << "for" << m_inside;
    return true;
}

bool RestartRemoval::moveAll()
{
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
        qCInfo(lcRestart).noquote() << "could not move" << file << "system error" << error << "- all moved back";
        m_keptForRerun = true;
        undo();
        return false;
    }
    return true;
}

bool RestartRemoval::moveBack(int count)
{
    bool all = true;
    // m_moved.at(i) pairs with m_inside.at(i) because moves append in order. Going downwards,
    // removeAt leaves the lower pairs aligned.
    for (int i = count - 1; i >= 0; --i) {
        const QString &back = m_inside.at(i);
        // The second removal may have taken the file's emptied folders.
        QStringList missing;
        // Gathers the missing parents up to the root. prepend puts the outermost first, so each
        // folder is made before its children.
        for (QString folder = PathKeys::parentOf(back);
             PathKeys::isWithin(folder, m_root) && !TreeRemover::isPresent(folder); folder = PathKeys::parentOf(folder))
            missing.prepend(folder);
        for (const QString &folder : qAsConst(missing))
            m_system.makeFolder(folder);
        long error = 0;
        if (m_system.move(m_moved.at(i), back, error))
            m_moved.removeAt(i);
        else
            all = false;
    }
    // True only when every file went back.
    m_programInPlace = all;
    return all;
}

void RestartRemoval::undo()
{
    // The holding folder is removed only when it is empty again. Otherwise it and the files left
    // in m_moved stay for schedule.
    if (moveBack(m_moved.size())) {
        m_system.removeEmptyFolder(m_holding);
        m_holding.clear();
    }
}

void RestartRemoval::markKept(LeftItems &left) const
{
    const QStringList places = placesOf(left);
    for (const QString &file : m_inside) {
        const QString shown = QDir::toNativeSeparators(file);
        const bool stuck = PathKeys::same(file, m_stuck);
        // The file whose move failed gets its reason from the system's error. Each other file is
        // marked KeptForRerun.
        const LeftItem kept = stuck ? LeftItem{shown, LeftItem::fromError(m_stuckError), m_stuckError}
                                    : LeftItem{shown, LeftItem::Reason::KeptForRerun, 0};
        const auto found = std::find_if(places.cbegin(), places.cend(),
                                        [&file](const QString &place) { return PathKeys::same(place, file); });
        const int at = found == places.cend() ? -1 : int(found - places.cbegin());
        // A file already in left has its reason replaced, so it is not listed twice.
        if (at < 0) {
            left.append(kept);
        } else {
            left[at].reason = kept.reason;
            if (stuck)
                left[at].error = kept.error;
        }
    }
}

void RestartRemoval::finish(LeftItems &left)
{
    // Only when files were moved and no rerun is already planned. If a later holder keeps an item
    // in the folder, the program is moved back.
    if (!m_keptForRerun && !m_moved.isEmpty()) {
        // A holder that came between the two removals keeps the folder for a
        // second run, which needs the program back where the entry says.
        const QStringList places = placesOf(left);
        for (int i = 0; i < left.size() && !m_keptForRerun; ++i) {
            const LeftItem &item = left.at(i);
            // The root or the install path pending deletion goes by itself and asks for no rerun.
            const bool goesByItself = item.reason == LeftItem::Reason::DeletePending
                && (PathKeys::same(places.at(i), m_root) || PathKeys::same(item.path, m_installFolder));
            m_keptForRerun = inInstallFolder(item, places.at(i)) && canPass(item.reason) && !goesByItself;
        }
        if (m_keptForRerun)
            undo();
    }
    // The kept files are listed only when all of them are back where the entry points.
    if (m_keptForRerun && m_programInPlace)
        markKept(left);
    schedule(left);
}

// Only the holding folder's own entries, its files first: a folder only
// goes once it is empty.
void RestartRemoval::schedule(LeftItems &left) const
{
    // There is nothing to schedule when no holding folder exists or nothing was moved.
    if (m_holding.isEmpty() || m_moved.isEmpty())
        return;
    bool scheduled = true;
    // The files are scheduled before the holding folder.
    for (const QString &entry : m_moved + QStringList(m_holding)) {
        const bool done = m_system.schedule(entry);
        qCInfo(lcRestart).noquote() << (done ? "deleted at the next start:" : "could not be scheduled:") << entry;
        scheduled = done && scheduled;
    }
    // One item stands for the holding folder: HoldingFolder when every entry was scheduled,
    // NotRemoved otherwise.
    left.append(LeftItem{QDir::toNativeSeparators(m_holding),
                         scheduled ? LeftItem::Reason::HoldingFolder : LeftItem::Reason::NotRemoved, 0});
}

} // namespace appinstaller
