#include "engine/installprocessmgr.h"

#include "base/queuedemitscope.h"
#include "config/appconfig.h"
#include "config/registrymgr.h"
#include "engine/installpathguard.h"
#include "engine/restartremoval.h"
#include "engine/shortcutfile.h"
#include "engine/treeremover.h"
#include "platform/ownfiles.h"
#include "platform/publicdesktop.h"
#include "platform/registrystore.h"
#include "platform/treeremoval.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <vector>

namespace appinstaller {

namespace {

// Leftovers of one tree: the tree itself and its first entries that stayed.
constexpr int kMaxEntriesPerTree = 50;

void removeFile(const QString &path, LeftItems &left)
{
    QFile::remove(path);
    if (TreeRemover::isPresent(path))
        left.append(LeftItem{path, LeftItem::Reason::NotRemoved});
}

// What of a tree stayed: the tree itself and its first entries, each with
// the error that kept it.
void reportLeft(const TreeRemover &remover, const QString &path, LeftItems &left)
{
    const QString top = QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    const QStringList entries = remover.failedEntries();
    const QVector<long> errors = remover.failedErrors();
    LeftItem topItem{top, LeftItem::Reason::NotRemoved, 0};
    LeftItems below;
    for (int i = 0; i < entries.size(); ++i) {
        const QString entry = QDir::toNativeSeparators(entries.at(i));
        const long error = i < errors.size() ? errors.at(i) : 0;
        const LeftItem item{entry, error ? LeftItem::fromError(error) : LeftItem::Reason::NotRemoved, error};
        if (entry == top)
            topItem = item;
        else
            below.append(item);
    }
    left.append(topItem);
    left += below;
}

void removeFolder(const QString &path, LeftItems &left)
{
    TreeRemover remover(kMaxEntriesPerTree);
    if (!remover.remove(path))
        reportLeft(remover, path, left);
}

// The install folder, removed from the very entry the guard judged.
void removeFolder(platform::FolderHandle &folder, LeftItems &left)
{
    TreeRemover remover(kMaxEntriesPerTree);
    const bool removed = remover.remove(folder);
    // A link or a junction goes as a link: the folder it led to stays whole,
    // and the product with it. Anyone who can write where the link lies could
    // point it at any folder, so it is never followed.
    if (folder.isLink()) {
        LeftItem kept{QDir::toNativeSeparators(QDir::cleanPath(folder.path())), LeftItem::Reason::LinkKept};
        kept.target = QDir::toNativeSeparators(folder.linkTarget());
        left.append(kept);
    }
    if (removed)
        return;
    if (remover.deletePending())
        left.append(LeftItem{QDir::toNativeSeparators(QDir::cleanPath(folder.path())), LeftItem::Reason::DeletePending});
    else
        reportLeft(remover, folder.path(), left);
}

// A product name as the installer used it in a file or folder name, or an
// empty text when it must not be used: an empty name is simply absent, an
// unsafe one is recorded once.
QString usableName(const QString &name, LeftItems &left)
{
    if (name.isEmpty())
        return QString();
    if (InstallPathGuard::isPlainName(name))
        return name;
    const LeftItem item{name, LeftItem::Reason::UnsafeName};
    if (!left.contains(item))
        left.append(item);
    return QString();
}

// True when a shortcut of a fixed name is the product's: the product is
// called so, or the shortcut leads into its install folder.
bool isProductShortcut(const QString &shortcut, const QStringList &family, const QString &en,
                       const QString &installFolder)
{
    if (family.contains(en, Qt::CaseInsensitive))
        return true;
    if (installFolder.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(installFolder));
    const QString target = QDir::cleanPath(QDir::fromNativeSeparators(ShortcutFile::target(shortcut)));
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif
    return !target.isEmpty() && target.startsWith(folder + QLatin1Char('/'), kCase);
}

// True when the product's entry still holds values after it was cleared.
bool entryStillHeld(const RegistryMgr &registry)
{
    if (registry.isInstalled())
        return true;
    const QString keyPath = RegistryMgr::keyPath(Base::CSingleton<AppConfig>::instance()->getGuid());
    if (keyPath.isEmpty())
        return false;
    // A settings object keeps a clearing it could not write as pending, and
    // later objects on the same key read that pending state. Writing it out
    // again tells whether the store really took it.
    const auto settings = platform::openRegistryKey(keyPath);
    settings->sync();
    return settings->status() != QSettings::NoError;
}

} // namespace

InstallProcessMgr::InstallProcessMgr()
    : QObject(nullptr)
{
    // Leftovers travel to the interface by queued connection.
    qRegisterMetaType<appinstaller::LeftItem>("appinstaller::LeftItem");
    qRegisterMetaType<appinstaller::LeftItems>("appinstaller::LeftItems");
}

InstallProcessMgr::~InstallProcessMgr() = default;

bool InstallProcessMgr::removeInstallFolder(const QString &path, LeftItems &left)
{
    // Another product's folder inside this one would go with it.
    const QStringList others = Base::CSingleton<RegistryMgr>::instance()->otherInstallPaths();
    platform::FolderHandle folder;
    switch (InstallPathGuard::checkInstallFolder(path, others, folder)) {
    case InstallPathGuard::Verdict::Invalid:
        left.append(LeftItem{path, LeftItem::Reason::InvalidPath});
        return false;
    case InstallPathGuard::Verdict::Protected:
        left.append(LeftItem{path, LeftItem::Reason::ProtectedPath});
        return false;
    case InstallPathGuard::Verdict::NotAFolder:
        left.append(LeftItem{path, LeftItem::Reason::NotAFolder});
        return false;
    case InstallPathGuard::Verdict::Unreachable:
        left.append(LeftItem{path, LeftItem::Reason::Unreachable});
        return false;
    case InstallPathGuard::Verdict::Unopenable: {
        // Not judged, not touched: why it would not open may pass.
        const LeftItem::Reason reason = LeftItem::fromError(folder.error());
        left.append(LeftItem{path, RestartRemoval::canPass(reason) ? reason : LeftItem::Reason::NotRemoved,
                             folder.error()});
        return false;
    }
    case InstallPathGuard::Verdict::Allowed:
        break;
    }
    removeFolder(folder, left);
    return true;
}

namespace {

// The program's own data files beside it (configuration, style sheet,
// translations), held open while the install folder is removed: should
// something else stay, a second run needs them where they are. Windows keeps
// a file open without delete sharing; elsewhere the hold changes nothing.
std::vector<std::unique_ptr<QFile>> holdProgramFiles(QStringList &held)
{
    const QString folder = QCoreApplication::applicationDirPath();
    QStringList names{QStringLiteral("AppConfig.xml"), QStringLiteral("rcc/guiresource.rcc")};
    const QStringList translations =
        QDir(folder + QStringLiteral("/translations")).entryList({QStringLiteral("*.qm")}, QDir::Files);
    for (const QString &name : translations)
        names.append(QStringLiteral("translations/") + name);
    std::vector<std::unique_ptr<QFile>> holds;
    for (const QString &name : qAsConst(names)) {
        auto file = std::make_unique<QFile>(folder + QLatin1Char('/') + name);
        if (file->open(QIODevice::ReadOnly)) {
            held.append(file->fileName());
            holds.push_back(std::move(file));
        }
    }
    return holds;
}

} // namespace

void InstallProcessMgr::unInstall()
{
    LeftItems left;
    RegistryMgr *registry = Base::CSingleton<RegistryMgr>::instance();

    const QByteArray pathBytes = registry->getInstallPath();
    const int zero = pathBytes.indexOf('\0');
    const QString installPath = QString::fromUtf8(zero < 0 ? pathBytes : pathBytes.left(zero));

    report(0, QObject::tr("BeganToUnloadWkJrSaJaAq"));
    QStringList own = platform::ownModuleFiles();
    bool allowed = false;
    {
        const std::vector<std::unique_ptr<QFile>> holds = holdProgramFiles(own);
        allowed = removeInstallFolder(installPath, left);
    }
    // The program's own files, when it runs from the folder it removes: moved
    // out, then the folder is removed again, judged afresh. Never from a
    // folder the guard refused.
    RestartRemoval ownFiles(installPath, allowed ? own : QStringList(), RestartRemoval::platformSystem());
    if (ownFiles.moveOut(left))
        removeInstallFolder(installPath, left);
    ownFiles.finish(left);
    // The entry leads the system's list of programs to this uninstaller: it
    // is kept only for a second run that can finish, from where it names.
    const bool keepEntry = ownFiles.programInPlace() && RestartRemoval::worthRunningAgain(left, installPath);

    report(30, QObject::tr("DeleteShortcutULXVgdVTs"));
    removeShortcuts(left, allowed ? installPath : QString());

    report(60, QObject::tr("ClearTheRegistryeuyqTkYHjj"));
    const QString keyPath = RegistryMgr::keyPath(Base::CSingleton<AppConfig>::instance()->getGuid());
    if (keepEntry) {
        left.append(LeftItem{keyPath, LeftItem::Reason::EntryKept, 0});
    } else {
        registry->clearUninstallEntry();
        if (entryStillHeld(*registry))
            left.append(LeftItem{keyPath, LeftItem::Reason::NotRemoved, 0});
    }

    {
        const Base::QueuedEmitScope handover;
        emit signalLeftItems(left);
    }
    report(100, QObject::tr("Uninstalled"));
}

void InstallProcessMgr::report(int percent, const QString &text)
{
    const Base::QueuedEmitScope handover;
    emit signalProcess(percent, text);
}

void InstallProcessMgr::removeShortcuts()
{
    LeftItems left;
    removeShortcuts(left);
}

void InstallProcessMgr::removeShortcuts(LeftItems &left, const QString &installFolder)
{
    const AppConfig *config = Base::CSingleton<AppConfig>::instance();
    const QString en = usableName(QString::fromUtf8(config->getSoftwareNameEN()), left);
    // Paths are made from the name as the file holds it, never from its
    // round trip through the code page.
    const QString ch = usableName(config->getSoftwareNameCHText(), left);

    // Without a folder the steps that use it are skipped: an empty folder
    // would turn each path into one at the top of the file system.
    const QString desktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString desk = desktopFolder.isEmpty()
        ? QString()
        : QDir::toNativeSeparators(desktopFolder + QLatin1Char('/'));
    const QString publicDesk = platform::publicDesktopFolder();
    const QString programs = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString lnk = QStringLiteral(".lnk");

    auto file = [&left](const QString &folder, const QString &name) {
        if (!folder.isEmpty() && !name.isEmpty())
            removeFile(folder + name, left);
    };
    auto folder = [&left, &programs](const QString &name) {
        if (!programs.isEmpty() && !name.isEmpty())
            removeFolder(programs + QLatin1Char('/') + name + QLatin1Char('/'), left);
    };

    file(desk, en.isEmpty() ? QString() : en + lnk);
    file(desk, ch.isEmpty() ? QString() : ch + lnk);
    file(publicDesk, en.isEmpty() ? QString() : en + lnk);
    file(publicDesk, ch.isEmpty() ? QString() : ch + lnk);
    folder(en);
    folder(ch);
    // Two desktop shortcuts of fixed names, which belong to one product
    // family: another product's only when it is not that family's.
    const QStringList family{QStringLiteral("Orvessa"), QStringLiteral("Mendaro")};
    for (const QString &name : family) {
        if (!desk.isEmpty() && isProductShortcut(desk + name + lnk, family, en, installFolder))
            file(desk, name + lnk);
    }
}

} // namespace appinstaller
