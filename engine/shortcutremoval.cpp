#include "engine/shortcutremoval.h"

#include "base/pathkeys.h"
#include "config/appconfig.h"
#include "config/registrymgr.h"
#include "engine/folderremoval.h"
#include "engine/installpathguard.h"
#include "engine/shortcutfile.h"
#include "engine/treeremover.h"
#include "platform/publicdesktop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace appinstaller {

namespace {

void removeFile(const QString &path, LeftItems &left)
{
    QFile::remove(path);
    if (TreeRemover::isPresent(path))
        left.append(LeftItem{path, LeftItem::Reason::NotRemoved});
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

// Windows' own folders in the Start menu's Programs, which other programs'
// shortcuts share: a product of the same name never takes them whole.
const char *const kSystemFolders[] = {
    "Startup",
    "Administrative Tools",
    "Windows Administrative Tools",
    "System Tools",
    "Windows System",
    "Accessibility",
    "Windows Ease of Access",
    "Accessories",
    "Windows Accessories",
    "Maintenance",
    "Windows PowerShell",
    "Windows Tools",
    "Games",
    "Tablet PC",
};

// Every entry of a folder, whatever Qt takes it for: on Windows it counts a
// ".lnk" file as a link to what it leads to, and would filter it by that.
constexpr QDir::Filters kEveryEntry = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

bool isShortcutName(const QString &name)
{
    return name.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive);
}

// True when a shortcut leads to folder or into it.
bool leadsInto(const QString &shortcut, const QString &folder)
{
    const QString target = ShortcutFile::target(shortcut);
    return !target.isEmpty() && !folder.isEmpty() && PathKeys::isWithin(target, folder);
}

// True when programs/name is one of Windows' own folders: by its name, in
// any letter case and without the dots and blanks at its end that Windows
// drops, or by being the same folder as one of them (a short name such as
// ADMINI~1).
bool isSystemFolder(const QString &programs, const QString &name)
{
    QString bare = name;
    while (bare.endsWith(QLatin1Char('.')) || bare.endsWith(QLatin1Char(' ')))
        bare.chop(1);
    const QString self = platform::FolderHandle::locationChain(programs + QLatin1Char('/') + name).value(0);
    for (const char *system : kSystemFolders) {
        const QString systemName = QLatin1String(system);
        if (bare.compare(systemName, Qt::CaseInsensitive) == 0)
            return true;
        if (self.isEmpty())
            continue;
        const QStringList chain = platform::FolderHandle::locationChain(programs + QLatin1Char('/') + systemName);
        if (chain.value(0) == self)
            return true;
    }
    return false;
}

// Everything in folder but the kept shortcuts and the folders holding them.
void removeAllBut(const QString &folder, const QStringList &kept, LeftItems &left)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(kEveryEntry);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        bool keep = false;
        bool holds = false;
        for (const QString &shortcut : kept) {
            keep = keep || PathKeys::same(shortcut, path);
            holds = holds || PathKeys::isWithin(shortcut, path);
        }
        if (keep)
            continue;
        if (holds && entry.isDir() && !entry.isSymLink())
            removeAllBut(path, kept, left);
        else
            FolderRemoval::remove(path, left);
    }
}

} // namespace

ShortcutRemoval::ShortcutRemoval(const QString &en, const QString &ch, const QString &installFolder)
    : m_en(en)
    , m_ch(ch)
    , m_installFolder(installFolder)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    setFolders(desktop, platform::publicDesktopFolder(),
               QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
}

ShortcutRemoval ShortcutRemoval::forProduct(const QString &installFolder)
{
    const AppConfig *config = Base::CSingleton<AppConfig>::instance();
    // Paths are made from the Chinese name as the file holds it, never from
    // its round trip through the code page.
    ShortcutRemoval removal(QString::fromUtf8(config->getSoftwareNameEN()), config->getSoftwareNameCHText(),
                            installFolder);
    removal.setOtherProducts(Base::CSingleton<RegistryMgr>::instance()->otherInstallPaths());
    return removal;
}

void ShortcutRemoval::setFolders(const QString &desktop, const QString &publicDesktop, const QString &programs)
{
    // Without a folder the steps that use it are skipped: an empty folder
    // would turn each path into one at the top of the file system.
    m_desktop = desktop.isEmpty() ? QString() : QDir::toNativeSeparators(desktop + QLatin1Char('/'));
    m_publicDesktop = publicDesktop;
    m_programs = programs;
}

void ShortcutRemoval::remove(LeftItems &left) const
{
    const QString en = usableName(m_en, left);
    const QString ch = usableName(m_ch, left);
    const QString &desk = m_desktop;
    const QString &publicDesk = m_publicDesktop;
    const QString &programs = m_programs;
    const QString lnk = QStringLiteral(".lnk");

    auto file = [&left](const QString &folder, const QString &name) {
        if (!folder.isEmpty() && !name.isEmpty())
            removeFile(folder + name, left);
    };
    auto folder = [this, &left, &programs](const QString &name) {
        if (!programs.isEmpty() && !name.isEmpty())
            removeStartMenuFolder(name, left);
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
        if (desk.isEmpty())
            continue;
        if (family.contains(en, Qt::CaseInsensitive) || leadsInto(desk + name + lnk, m_installFolder))
            file(desk, name + lnk);
    }
}

void ShortcutRemoval::removeStartMenuFolder(const QString &name, LeftItems &left) const
{
    // The folder above comes from the user's own shell-folder settings, and
    // the name from the configuration: the guard judges where they lead.
    const QString path = m_programs + QLatin1Char('/') + name;
    // Looked at before the folder is opened for its removal: Windows lets
    // no one else open or list it while that handle is open.
    const bool system = isSystemFolder(m_programs, name);
    const QStringList kept = system ? QStringList() : othersShortcuts(path);
    platform::FolderHandle folder;
    const InstallPathGuard::Verdict verdict = InstallPathGuard::checkInstallFolder(path, m_otherProducts, folder);
    if (verdict != InstallPathGuard::Verdict::Allowed) {
        if (TreeRemover::isPresent(path))
            left.append(LeftItem{QDir::toNativeSeparators(QDir::cleanPath(path)),
                                 FolderRemoval::refusal(verdict, folder.error()), folder.error()});
        return;
    }
    // Nothing there, or a link or a junction, which goes as a link.
    if (folder.kind() != platform::FolderHandle::Kind::Folder) {
        FolderRemoval::remove(folder, left);
        return;
    }
    if (system) {
        folder.close();
        removeOwnShortcuts(path, left);
    } else if (kept.isEmpty()) {
        FolderRemoval::remove(folder, left);
    } else {
        folder.close();
        removeAllBut(path, kept, left);
    }
}

void ShortcutRemoval::removeOwnShortcuts(const QString &folder, LeftItems &left) const
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(kEveryEntry)) {
        if (isShortcutName(name) && leadsInto(dir.filePath(name), m_installFolder))
            removeFile(QDir::toNativeSeparators(dir.filePath(name)), left);
    }
}

QStringList ShortcutRemoval::othersShortcuts(const QString &folder) const
{
    QStringList kept;
    // Links and junctions are not entered: they go as links.
    QDirIterator it(folder, kEveryEntry, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        if (!isShortcutName(it.fileName()))
            continue;
        for (const QString &other : m_otherProducts) {
            if (leadsInto(entry, other)) {
                kept.append(entry);
                break;
            }
        }
    }
    return kept;
}

} // namespace appinstaller
