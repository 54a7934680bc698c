#include "engine/shortcutremoval.h"

#include "config/appconfig.h"
#include "engine/folderremoval.h"
#include "engine/installpathguard.h"
#include "engine/shortcutfile.h"
#include "engine/treeremover.h"
#include "platform/publicdesktop.h"

#include <QDir>
#include <QFile>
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
    return ShortcutRemoval(QString::fromUtf8(config->getSoftwareNameEN()), config->getSoftwareNameCHText(),
                           installFolder);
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
    auto folder = [&left, &programs](const QString &name) {
        if (!programs.isEmpty() && !name.isEmpty())
            FolderRemoval::remove(programs + QLatin1Char('/') + name + QLatin1Char('/'), left);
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
        if (!desk.isEmpty() && isProductShortcut(desk + name + lnk, family, en, m_installFolder))
            file(desk, name + lnk);
    }
}

} // namespace appinstaller
