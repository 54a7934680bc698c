/*
 * Fills the AppConfig record from an XML file once, at construction: the default constructor reads
 * AppConfig.xml in the program's folder, and the other constructor reads a given path. Each field
 * takes the text of the element with the same name, numbers go through toDecimal, and each child
 * of Components adds one entry.
 */
#include "config/appconfig.h"

#include "config/xmlelement.h"
#include "platform/ownfiles.h"

namespace appinstaller {

namespace {

qint32 toDecimal(const QString &text)
{
    // Anything but a plain decimal integer, empty text included, reads as 0.
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

AppConfig::AppConfig()
    : AppConfig(configFilePath())
{
}

AppConfig::AppConfig(const QString &filePath)
{
    readConfigFile(filePath);
}

QString AppConfig::configFilePath()
{
    return platform::programFolder() + QStringLiteral("/AppConfig.xml");
}

void AppConfig::readConfigFile(const QString &filePath)
{
    XmlElement root;
    // A file that fails to load leaves every field empty or 0, so the English name and the install
    // folder get no default either.
    if (!root.load(filePath))
        return;

    auto textOf = [&root](const char *key) {
        return root.findElement(QString::fromLatin1(key)).text();
    };

    GUID = textOf("GUID").toUtf8();
    Translator = toDecimal(textOf("Translator"));
    VersionType = toDecimal(textOf("VersionType"));
    const QString nameEN = textOf("SoftwareNameEN");
    SoftwareNameEN = nameEN.toUtf8();
    SoftwareNameCHText = textOf("SoftwareNameCH");
    SoftwareNameCH = SoftwareNameCHText.toLocal8Bit();
    SettingFile = textOf("SettingFile").toUtf8();
    // The default name is set before InstallPath, which is built from it.
    if (nameEN.isEmpty())
        SoftwareNameEN = QByteArrayLiteral("Orvessa");
    Version = textOf("Version").toUtf8();
    CompanyName = textOf("CompanyName").toUtf8();
    LegalCopyright = textOf("LegalCopyright").toUtf8();
    // The folder is joined to the name as it stands: no separator is added.
    const QString installPath = textOf("InstallPath");
    // For example, "D:\Apps\" gives "D:\Apps\Orvessa", but "D:\Apps" gives "D:\AppsOrvessa".
    if (!installPath.isEmpty())
        InstallPath = installPath.toUtf8() + SoftwareNameEN;
    else
        InstallPath = QByteArrayLiteral("C:\\Program Files\\") + SoftwareNameEN;
    ProgramName = textOf("ProgramName").toUtf8();

    Components.clear();
    const XmlElement components = root.findElement(QStringLiteral("Components"));
    const int count = components.childElementCount();
    // Each child element adds one entry, kept in document order.
    for (int i = 0; i < count; ++i) {
        const XmlElement component = components.childElement(i);
        Components.append({component.findElement(QStringLiteral("Name")).text(),
                           component.findElement(QStringLiteral("FilePath")).text()});
    }
}

} // namespace appinstaller
