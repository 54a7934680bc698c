#include "config/registrymgr.h"

#include "config/appconfig.h"
#include "platform/registrystore.h"

#include <QSettings>
#include <QVariant>

namespace appinstaller {

namespace {

QByteArray configuredGuid()
{
    return Base::CSingleton<AppConfig>::instance()->getGuid();
}

// A folder as Windows' own tools read it from a value: installers also
// record it in quotes ("\"C:\\Program Files\\App\""), which name no folder.
QString folderOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"'))
        && trimmed.count(QLatin1Char('"')) == 2)
        return trimmed.mid(1, trimmed.size() - 2);
    return text;
}

// Appends the folders the entries below an Uninstall key record, but for the
// entry named ownName (none when empty).
void collectInstallPaths(const QString &uninstallKey, platform::RegistryView view, const QString &ownName,
                         QStringList &paths)
{
    for (const QString &name : platform::registryChildKeys(uninstallKey, view)) {
        if (name.isEmpty() || (!ownName.isEmpty() && platform::isSameKeyName(name, ownName)))
            continue;
        const QString key = uninstallKey + QLatin1Char('\\') + name;
        for (const char *value : {"installpath", "InstallLocation"}) {
            const QString path = folderOf(platform::readExpandedString(key, QLatin1String(value), view));
            if (!path.isEmpty() && !paths.contains(path))
                paths.append(path);
        }
    }
}

} // namespace

QByteArray RegistryMgr::uninstallKeyRoot()
{
    return QByteArrayLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
}

QString RegistryMgr::keyPath(const QByteArray &guid)
{
    // A GUID without a name character (empty, or separators only) would
    // address the Uninstall key itself, which holds every product's entry.
    bool namesSomething = false;
    for (const char c : guid) {
        if (c != '\\' && c != '/') {
            namesSomething = true;
            break;
        }
    }
    if (!namesSomething)
        return QString();
    const QString path = QString::fromUtf8(QByteArrayLiteral("HKEY_CURRENT_USER\\") + uninstallKeyRoot() + guid);
    // Where the store would merge the path with another ("x\\" with "x" in
    // the registry), it could name another product's entry.
    return platform::isDistinctKeyPath(path) ? path : QString();
}

bool RegistryMgr::hasEntry(const QByteArray &guid) const
{
    const QString path = keyPath(guid);
    if (path.isEmpty())
        return false;
    const auto settings = platform::openRegistryKey(path);
    return !settings->allKeys().isEmpty();
}

QByteArray RegistryMgr::readValue(const QByteArray &name, const QByteArray &guid) const
{
    const QString path = keyPath(guid);
    if (path.isEmpty())
        return QByteArray();
    const auto settings = platform::openRegistryKey(path);
    const QVariant value = settings->value(QString::fromUtf8(name), QVariant());
    if (!value.isValid())
        return QByteArray();
    return value.toString().toUtf8();
}

bool RegistryMgr::isInstalled() const
{
    return hasEntry(configuredGuid());
}

QByteArray RegistryMgr::getInstallPath() const
{
    if (!hasEntry(configuredGuid()))
        return QByteArray();
    return folderOf(platform::readExpandedString(keyPath(configuredGuid()), QStringLiteral("installpath"))).toUtf8();
}

QStringList RegistryMgr::otherInstallPaths() const
{
    QByteArray key = uninstallKeyRoot();
    key.chop(1);
    const QString uninstall = QString::fromUtf8(key);
    QStringList paths;
    // The user's products, but for the product's own entry (however the
    // store spells its name).
    collectInstallPaths(QStringLiteral("HKEY_CURRENT_USER\\") + uninstall, platform::RegistryView::Own,
                        QString::fromUtf8(configuredGuid()), paths);
    // The products installed for all users, as 64-bit and as 32-bit programs
    // register them. An entry there under the product's own GUID is another
    // installation of it, made for all users: its folder stays protected too.
    for (const platform::RegistryView view : {platform::RegistryView::Bits64, platform::RegistryView::Bits32})
        collectInstallPaths(QStringLiteral("HKEY_LOCAL_MACHINE\\") + uninstall, view, QString(), paths);
    return paths;
}

void RegistryMgr::clearUninstallEntry() const
{
    const QString path = keyPath(configuredGuid());
    if (path.isEmpty())
        return;
    const auto settings = platform::openRegistryKey(path);
    settings->clear();
}

} // namespace appinstaller
