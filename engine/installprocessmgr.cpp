#include "engine/installprocessmgr.h"

#include "base/logging.h"
#include "base/queuedemitscope.h"
#include "config/appconfig.h"
#include "config/registrymgr.h"
#include "engine/folderremoval.h"
#include "engine/installpathguard.h"
#include "engine/restartremoval.h"
#include "engine/shortcutremoval.h"
#include "platform/ownfiles.h"
#include "platform/registrystore.h"

#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QSettings>

#include <algorithm>
#include <memory>
#include <vector>

namespace appinstaller {

namespace {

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
    const InstallPathGuard::Verdict verdict = InstallPathGuard::checkInstallFolder(path, others, folder);
    if (verdict != InstallPathGuard::Verdict::Allowed) {
        left.append(LeftItem{path, FolderRemoval::refusal(verdict, folder.error()), folder.error()});
        return false;
    }
    // A link or a junction goes as a link: the folder it led to stays whole,
    // and the product with it. Anyone who can write where the link lies could
    // point it at any folder, so it is never followed.
    if (folder.isLink()) {
        LeftItem kept{QDir::toNativeSeparators(QDir::cleanPath(folder.path())), LeftItem::Reason::LinkKept};
        kept.target = QDir::toNativeSeparators(folder.linkTarget());
        left.append(kept);
    }
    FolderRemoval::remove(folder, left);
    return true;
}

namespace {

// The program's own data files beside it (configuration, style sheet,
// translations), held open while the install folder is removed: should
// something else stay, a second run needs them where they are. Windows keeps
// a file open without delete sharing; elsewhere the hold changes nothing.
std::vector<std::unique_ptr<QFile>> holdProgramFiles(QStringList &held)
{
    const QString folder = platform::programFolder();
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

    for (const LeftItem &item : qAsConst(left))
        qCInfo(lcRemoval) << "stayed:" << item;
    {
        const Base::QueuedEmitScope handover;
        emit signalLeftItems(left, installPath);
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
    ShortcutRemoval::forProduct(installFolder).remove(left);
}

} // namespace appinstaller
