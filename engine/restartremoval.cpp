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

// One spelling per entry: the system's while it exists, else the path's own.
QString keyOf(const RestartRemoval::System &system, const QString &path)
{
    const QString found = system.finalPath ? system.finalPath(path) : QString();
    return found.isEmpty() ? cleaned(path) : cleaned(found);
}

bool sameKey(const QString &a, const QString &b)
{
    return PathKeys::same(a, b);
}

} // namespace

RestartRemoval::System RestartRemoval::platformSystem()
{
    return System{&platform::finalPath, &platform::makeHoldingFolder, &platform::moveEntry,
                  &platform::removeAtRestart};
}

RestartRemoval::RestartRemoval(const QString &installFolder, const QStringList &ownFiles, const System &system)
    : m_installFolder(installFolder)
    , m_ownFiles(ownFiles)
    , m_system(system)
{
}

QString RestartRemoval::key(const QString &path) const
{
    return keyOf(m_system, path);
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

bool RestartRemoval::isWithin(const QString &path, const QString &folder)
{
    return PathKeys::isWithin(path, folder);
}

bool RestartRemoval::moveOut(LeftItems &left)
{
    const QString root = m_system.finalPath(m_installFolder);
    if (root.isEmpty() || !QDir::isAbsolutePath(cleaned(m_installFolder)))
        return false;
    for (const QString &file : qAsConst(m_ownFiles)) {
        const QString at = m_system.finalPath(file);
        if (!at.isEmpty() && !sameKey(cleaned(at), cleaned(root)) && isWithin(at, root)
            && !m_inside.contains(cleaned(at), kCase))
            m_inside.append(cleaned(at));
    }
    if (m_inside.isEmpty())
        return false;
    // Only from a folder that was meant to go and stayed.
    const bool tried = std::any_of(left.cbegin(), left.cend(), [&](const LeftItem &item) {
        return item.reason != LeftItem::Reason::ProtectedPath && item.reason != LeftItem::Reason::InvalidPath
            && sameKey(key(item.path), cleaned(root));
    });
    if (!tried) {
        m_inside.clear();
        return false;
    }

    // The install folder's items, told by what they are while they exist.
    QVector<bool> inFolder(left.size());
    for (int i = 0; i < left.size(); ++i) {
        const QString at = key(left.at(i).path);
        inFolder[i] = isWithin(at, root) || isWithin(left.at(i).path, m_installFolder);
        const bool own = m_inside.contains(at, kCase);
        // Something else may go on a later run: that run needs the program
        // where the product's entry says it is.
        if (inFolder.at(i) && !own && canPass(left.at(i).reason)) {
            m_keptForRerun = true;
            return false;
        }
    }

    m_holding = m_system.makeHoldingFolder(root);
    if (m_holding.isEmpty()) {
        m_notMoved = m_inside;
        return false;
    }
    for (int i = 0; i < m_inside.size(); ++i) {
        const QString &file = m_inside.at(i);
        // Numbered: plugins of different folders may share a name.
        const QString target = cleaned(m_holding) + QLatin1Char('/') + QString::number(i + 1) + QLatin1Char('-')
            + QFileInfo(file).fileName();
        if (m_system.move(file, target))
            m_moved.append(target);
        else
            m_notMoved.append(file);
    }
    if (m_moved.isEmpty())
        return false;
    LeftItems kept;
    for (int i = 0; i < left.size(); ++i) {
        if (!inFolder.at(i))
            kept.append(left.at(i));
    }
    left = kept;
    return true;
}

void RestartRemoval::finish(LeftItems &left)
{
    if (m_keptForRerun) {
        for (LeftItem &item : left) {
            if (m_inside.contains(key(item.path), kCase))
                item.reason = LeftItem::Reason::KeptForRerun;
        }
        return;
    }
    if (!m_holding.isEmpty()) {
        // Its files first: a folder only goes once it is empty.
        bool scheduled = true;
        for (const QString &file : qAsConst(m_moved))
            scheduled = m_system.schedule(file) && scheduled;
        scheduled = m_system.schedule(m_holding) && scheduled;
        left.append(LeftItem{QDir::toNativeSeparators(cleaned(m_holding)),
                             scheduled ? LeftItem::Reason::HoldingFolder : LeftItem::Reason::NotRemoved, 0});
    }
    if (!m_notMoved.isEmpty())
        schedule(m_installFolder, m_notMoved, m_system, left);
}

void RestartRemoval::schedule(const QString &installFolder, const QStringList &ownFiles,
                              bool (*schedule)(const QString &path), LeftItems &left)
{
    System system{&platform::finalPath, nullptr, nullptr, schedule};
    RestartRemoval::schedule(installFolder, ownFiles, system, left);
}

void RestartRemoval::schedule(const QString &installFolder, const QStringList &ownFiles, const System &system,
                              LeftItems &left)
{
    if (installFolder.isEmpty() || !QDir::isAbsolutePath(cleaned(installFolder)))
        return;
    const QString root = keyOf(system, installFolder);
    // Only when the folder itself was meant to go and stayed.
    const auto rootLeft = std::find_if(left.cbegin(), left.cend(), [&](const LeftItem &item) {
        return item.reason != LeftItem::Reason::ProtectedPath && item.reason != LeftItem::Reason::InvalidPath
            && item.reason != LeftItem::Reason::RemovedAtRestart && sameKey(keyOf(system, item.path), root);
    });
    if (rootLeft == left.cend())
        return;

    QStringList scheduledFiles;
    for (const QString &file : ownFiles) {
        const QString path = keyOf(system, file);
        if (sameKey(path, root) || !isWithin(path, root) || !TreeRemover::isPresent(path))
            continue;
        if (system.schedule(path))
            scheduledFiles.append(path);
    }
    if (scheduledFiles.isEmpty())
        return;

    // The files' left items now say when they go; their folders follow them
    // unless something else that stayed lies inside.
    QVector<QString> keys;
    for (const LeftItem &item : qAsConst(left))
        keys.append(keyOf(system, item.path));
    for (int i = 0; i < left.size(); ++i) {
        if (left.at(i).reason != LeftItem::Reason::ProtectedPath && scheduledFiles.contains(keys.at(i), kCase))
            left[i].reason = LeftItem::Reason::RemovedAtRestart;
    }
    // A recorded list is bounded, so a scheduled file may be missing from it.
    for (const QString &file : qAsConst(scheduledFiles)) {
        const bool listed = std::any_of(left.cbegin(), left.cend(), [&](const LeftItem &item) {
            return item.reason == LeftItem::Reason::RemovedAtRestart && sameKey(keyOf(system, item.path), file);
        });
        if (!listed)
            left.append(LeftItem{QDir::toNativeSeparators(file), LeftItem::Reason::RemovedAtRestart, 0});
    }

    QStringList folders;
    for (const QString &file : qAsConst(scheduledFiles)) {
        for (QString folder = PathKeys::parentOf(file); isWithin(folder, root); folder = PathKeys::parentOf(folder)) {
            if (!folders.contains(folder, kCase))
                folders.append(folder);
            if (sameKey(folder, root))
                break;
        }
    }
    // Deepest first: a folder can only go once it is empty.
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString &folder : qAsConst(folders)) {
        const bool holdsOther = std::any_of(left.cbegin(), left.cend(), [&](const LeftItem &item) {
            const QString at = keyOf(system, item.path);
            return item.reason != LeftItem::Reason::RemovedAtRestart && isWithin(at, folder) && !sameKey(at, folder);
        });
        if (holdsOther || !system.schedule(folder))
            continue;
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [&](const LeftItem &item) {
                                      return item.reason != LeftItem::Reason::RemovedAtRestart
                                          && item.reason != LeftItem::Reason::ProtectedPath
                                          && sameKey(keyOf(system, item.path), folder);
                                  }),
                   left.end());
    }
}

} // namespace appinstaller
