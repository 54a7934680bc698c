#include "platform/registrystore.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QStringList>

namespace appinstaller {
namespace platform {

namespace {

// A name is used as a folder or file name only where it cannot climb out of
// the store or into another folder: '%' and '/' are always encoded, an empty
// or dots-only name entirely. The encoding is one-to-one, so distinct names
// stay distinct keys.
QString encodeName(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("%");
    bool dotsOnly = true;
    for (const QChar c : name) {
        if (c != QLatin1Char('.')) {
            dotsOnly = false;
            break;
        }
    }
    QString encoded;
    encoded.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('%'))
            encoded += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            encoded += QLatin1String("%2F");
        else if (c == QChar(0))
            encoded += QLatin1String("%00");
        else if (dotsOnly)
            encoded += QLatin1String("%2E");
        else
            encoded += c;
    }
    return encoded;
}

// Where a key path lies in the stand-in's one 64-bit registry: the 32-bit
// view of HKEY_LOCAL_MACHINE\SOFTWARE is its WOW6432Node sub-key, as on
// 64-bit Windows; every other key is shared by both views.
QString physicalPath(const QString &keyPath, RegistryView view)
{
    static const QString software = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE");
    if (view != RegistryView::Bits32 || !keyPath.startsWith(software))
        return keyPath;
    if (keyPath.size() == software.size())
        return keyPath + QLatin1String("\\WOW6432Node");
    if (keyPath.at(software.size()) != QLatin1Char('\\'))
        return keyPath;
    return software + QLatin1String("\\WOW6432Node") + keyPath.mid(software.size());
}

QString decodeName(const QString &encoded)
{
    if (encoded == QLatin1String("%"))
        return QString();
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

} // namespace

QString registryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1String("/appinstaller/registry");
}

QString registryKeyFile(const QString &keyPath, RegistryView view)
{
    QString file = registryFolder();
    const QStringList names = physicalPath(keyPath, view).split(QLatin1Char('\\'));
    for (const QString &name : names)
        file += QLatin1Char('/') + encodeName(name);
    return file + QLatin1String(".ini");
}

QStringList registryChildKeys(const QString &keyPath, RegistryView view)
{
    // A sub-key is a file "<name>.ini" beside the folder "<name>/" that holds
    // its own sub-keys; either may exist without the other.
    QString folder = registryKeyFile(keyPath, view);
    folder.chop(4);
    QStringList names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        QString name = entry.fileName();
        if (entry.isFile()) {
            if (!name.endsWith(QLatin1String(".ini")))
                continue;
            name.chop(4);
        }
        name = decodeName(name);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

bool isDistinctKeyPath(const QString &)
{
    return true;
}

bool isSameKeyName(const QString &a, const QString &b)
{
    return a == b;
}

std::unique_ptr<QSettings> openRegistryKey(const QString &keyPath, RegistryView view)
{
    auto settings = std::make_unique<QSettings>(registryKeyFile(keyPath, view), QSettings::IniFormat);
    // Entries staged by hand are plain UTF-8 text.
    settings->setIniCodec("UTF-8");
    return settings;
}

QString readExpandedString(const QString &keyPath, const QString &name, RegistryView view)
{
    return openRegistryKey(keyPath, view)->value(name).toString();
}

} // namespace platform
} // namespace appinstaller
