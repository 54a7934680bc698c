#include "engine/restartremoval.h"

#include "engine/treeremover.h"

#include <QDir>

#include <algorithm>

namespace appinstaller {

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif

QString cleaned(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool samePath(const QString &a, const QString &b)
{
    return cleaned(a).compare(cleaned(b), kCase) == 0;
}

} // namespace

bool RestartRemoval::isWithin(const QString &path, const QString &folder)
{
    const QString p = cleaned(path);
    const QString f = cleaned(folder);
    if (p.isEmpty() || f.isEmpty())
        return false;
    if (p.compare(f, kCase) == 0)
        return true;
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    return p.startsWith(prefix, kCase);
}

void RestartRemoval::schedule(const QString &installFolder, const QStringList &ownFiles,
                              bool (*schedule)(const QString &path), LeftItems &left)
{
    const QString root = cleaned(installFolder);
    if (root.isEmpty() || !QDir::isAbsolutePath(root))
        return;
    // Only when the folder itself was meant to go and stayed.
    const auto rootLeft = std::find_if(left.cbegin(), left.cend(), [&root](const LeftItem &item) {
        return item.reason == LeftItem::Reason::NotRemoved && samePath(item.path, root);
    });
    if (rootLeft == left.cend())
        return;

    QStringList scheduledFiles;
    for (const QString &file : ownFiles) {
        const QString path = cleaned(file);
        if (path.compare(root, kCase) == 0 || !isWithin(path, root) || !TreeRemover::isPresent(path))
            continue;
        if (schedule(path))
            scheduledFiles.append(path);
    }
    if (scheduledFiles.isEmpty())
        return;

    // The files' left items now say when they go; their folders follow them
    // unless something else that stayed lies inside.
    for (LeftItem &item : left) {
        for (const QString &file : qAsConst(scheduledFiles)) {
            if (item.reason == LeftItem::Reason::NotRemoved && samePath(item.path, file))
                item.reason = LeftItem::Reason::RemovedAtRestart;
        }
    }
    // A recorded list is bounded, so a scheduled file may be missing from it.
    for (const QString &file : qAsConst(scheduledFiles)) {
        const bool listed = std::any_of(left.cbegin(), left.cend(), [&file](const LeftItem &item) {
            return item.reason == LeftItem::Reason::RemovedAtRestart && samePath(item.path, file);
        });
        if (!listed)
            left.append(LeftItem{QDir::toNativeSeparators(file), LeftItem::Reason::RemovedAtRestart});
    }

    QStringList folders;
    for (const QString &file : qAsConst(scheduledFiles)) {
        for (QString folder = QDir::cleanPath(file + QStringLiteral("/.."));
             isWithin(folder, root); folder = QDir::cleanPath(folder + QStringLiteral("/.."))) {
            if (!folders.contains(folder, kCase))
                folders.append(folder);
            if (folder.compare(root, kCase) == 0)
                break;
        }
    }
    // Deepest first: a folder can only go once it is empty.
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString &folder : qAsConst(folders)) {
        const bool holdsOther = std::any_of(left.cbegin(), left.cend(), [&folder](const LeftItem &item) {
            return item.reason != LeftItem::Reason::RemovedAtRestart && isWithin(item.path, folder)
                && !samePath(item.path, folder);
        });
        if (holdsOther || !schedule(folder))
            continue;
        left.erase(std::remove_if(left.begin(), left.end(), [&folder](const LeftItem &item) {
                       return item.reason == LeftItem::Reason::NotRemoved && samePath(item.path, folder);
                   }),
                   left.end());
    }
}

} // namespace appinstaller
