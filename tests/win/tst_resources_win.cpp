// Reads the Windows resources back from a program file linked with
// resources/uninstall.rc, through the Windows API as Explorer and the loader
// do: the icon group IDI_ICON1 with its eleven images and the manifest
// (administrator rights, supported Windows versions, DPI and long-path
// awareness); with --version, also the version resource that Explorer, Task
// Manager and the elevation prompt show. With --library only the version
// resource of a DLL is read. Run under Wine (tests/win/CMakeLists.txt).
//
//   tst_resources_win [--library] [--version X.Y] --file PATH [Qt Test options]

#include <QCoreApplication>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// The resource types, as the wide-character API takes them.
const LPCWSTR kIcon = MAKEINTRESOURCEW(3);
const LPCWSTR kGroupIcon = MAKEINTRESOURCEW(14);
const LPCWSTR kManifest = MAKEINTRESOURCEW(24);

quint16 word(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 dword(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param)
{
    auto *out = reinterpret_cast<QStringList *>(param);
    if (IS_INTRESOURCE(name))
        out->append(QLatin1Char('#') + QString::number(reinterpret_cast<quintptr>(name)));
    else
        out->append(QString::fromWCharArray(name));
    return TRUE;
}

} // namespace

class tst_ResourcesWin : public QObject
{
    Q_OBJECT

public:
    tst_ResourcesWin(const QString &path, const QString &version)
        : m_path(path)
        , m_version(version)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void iconGroupIsTheOnlyOne();
    void iconImages_data();
    void iconImages();
    void manifestAsksForAdministratorRights();
    void manifestDeclares_data();
    void manifestDeclares();

    void fixedVersion();
    void versionStrings_data();
    void versionStrings();

private:
    // The bytes of a resource, empty when it does not exist.
    QByteArray bytesOf(HRSRC info) const;
    // Names of all resources of a type: strings as they are, numbers as "#N".
    QStringList namesOf(LPCWSTR type) const;
    QByteArray iconGroup() const;
    QString manifest() const;
    // The file's version information block.
    QByteArray versionInfo() const;

    const QString m_path;
    const QString m_version;
    HMODULE m_module = nullptr;
};

QByteArray tst_ResourcesWin::bytesOf(HRSRC info) const
{
    if (!info)
        return QByteArray();
    const HGLOBAL loaded = LoadResource(m_module, info);
    const void *data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return QByteArray();
    return QByteArray(static_cast<const char *>(data), int(SizeofResource(m_module, info)));
}

QStringList tst_ResourcesWin::namesOf(LPCWSTR type) const
{
    QStringList names;
    EnumResourceNamesW(m_module, type, collectName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

QByteArray tst_ResourcesWin::iconGroup() const
{
    return bytesOf(FindResourceExW(m_module, kGroupIcon, L"IDI_ICON1", kEnglishUs));
}

QString tst_ResourcesWin::manifest() const
{
    return QString::fromUtf8(bytesOf(FindResourceW(m_module, MAKEINTRESOURCEW(1), kManifest)));
}

QByteArray tst_ResourcesWin::versionInfo() const
{
    const std::wstring path = m_path.toStdWString();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    QByteArray info(int(size), '\0');
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data()))
        return QByteArray();
    return info;
}

void tst_ResourcesWin::initTestCase()
{
    m_module = LoadLibraryExW(m_path.toStdWString().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    QVERIFY2(m_module, qPrintable(QStringLiteral("cannot load %1 (error %2)").arg(m_path).arg(GetLastError())));
}

void tst_ResourcesWin::cleanupTestCase()
{
    if (m_module)
        FreeLibrary(m_module);
}

void tst_ResourcesWin::iconGroupIsTheOnlyOne()
{
    QCOMPARE(namesOf(kGroupIcon), QStringList{QStringLiteral("IDI_ICON1")});
    const QByteArray group = iconGroup();
    QVERIFY(group.size() >= 6);
    QCOMPARE(word(group, 0), quint16(0));
    QCOMPARE(word(group, 2), quint16(1));
    QCOMPARE(int(word(group, 4)), 11);
    QCOMPARE(group.size(), 6 + 14 * 11);
}

void tst_ResourcesWin::iconImages_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("bits");

    // Only the largest image is stored as PNG.
    QTest::newRow("256 px, PNG") << 256 << 32;
    for (const int size : {128, 96, 80, 72, 64, 48, 32, 24, 16})
        QTest::addRow("%d px, 32 bpp", size) << size << 32;
    QTest::newRow("16 px, 8 bpp") << 16 << 8;
}

// Each image of the group is there once, and is what the group says it is.
void tst_ResourcesWin::iconImages()
{
    QFETCH(int, size);
    QFETCH(int, bits);

    const QByteArray group = iconGroup();
    QVERIFY(group.size() >= 6);
    const int entries = word(group, 4);
    QVERIFY(group.size() >= 6 + 14 * entries);
    int found = 0;
    for (int i = 0; i < entries; ++i) {
        const int at = 6 + 14 * i;
        const int width = quint8(group.at(at)) == 0 ? 256 : quint8(group.at(at));
        const int height = quint8(group.at(at + 1)) == 0 ? 256 : quint8(group.at(at + 1));
        if (width != size || word(group, at + 6) != bits)
            continue;
        ++found;
        QCOMPARE(height, width);
        const QByteArray image =
            bytesOf(FindResourceExW(m_module, kIcon, MAKEINTRESOURCEW(word(group, at + 12)), kEnglishUs));
        QCOMPARE(quint32(image.size()), dword(group, at + 8));
        QVERIFY(image.size() >= 40);
        if (size == 256) {
            QVERIFY(image.startsWith("\x89PNG\r\n\x1a\n"));
            QCOMPARE(image.mid(12, 4), QByteArray("IHDR"));
            QCOMPARE(qFromBigEndian<quint32>(image.constData() + 16), quint32(256));
            QCOMPARE(qFromBigEndian<quint32>(image.constData() + 20), quint32(256));
        } else {
            // An icon's bitmap header counts the colour and the mask rows.
            QCOMPARE(dword(image, 0), quint32(40));
            QCOMPARE(int(dword(image, 4)), width);
            QCOMPARE(int(dword(image, 8)), 2 * height);
            QCOMPARE(int(word(image, 14)), bits);
        }
    }
    QCOMPARE(found, 1);
}

void tst_ResourcesWin::manifestAsksForAdministratorRights()
{
    QCOMPARE(namesOf(kManifest), QStringList{QStringLiteral("#1")});
    QXmlStreamReader xml(manifest());
    int levels = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("requestedExecutionLevel")) {
            ++levels;
            QCOMPARE(xml.attributes().value(QLatin1String("level")).toString(), QStringLiteral("requireAdministrator"));
            QCOMPARE(xml.attributes().value(QLatin1String("uiAccess")).toString(), QStringLiteral("false"));
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(levels, 1);
}

void tst_ResourcesWin::manifestDeclares_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("present");

    // Windows 7, 8, 8.1 and 10/11, by the identifiers Windows looks for.
    QTest::newRow("Windows 7") << "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>" << true;
    QTest::newRow("Windows 8") << "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>" << true;
    QTest::newRow("Windows 8.1") << "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>" << true;
    QTest::newRow("Windows 10 and 11") << "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>" << true;
    QTest::newRow("compatibility section") << "urn:schemas-microsoft-com:compatibility.v1" << true;
    // Per-monitor, version 1: what Qt asks for at run time, so the two agree.
    QTest::newRow("DPI aware per monitor") << ">true/pm</dpiAware>" << true;
    QTest::newRow("DPI awareness per monitor") << ">PerMonitor</dpiAwareness>" << true;
    QTest::newRow("long paths") << ">true</longPathAware>" << true;
    // The product's Chinese name travels in the system's ANSI code page.
    QTest::newRow("no code page of its own") << "activeCodePage" << false;
}

void tst_ResourcesWin::manifestDeclares()
{
    QFETCH(QString, text);
    QFETCH(bool, present);
    const QString declared = manifest();
    QVERIFY(declared.contains(QLatin1String("<assembly")));
    QCOMPARE(declared.contains(text), present);
}

void tst_ResourcesWin::fixedVersion()
{
    const QByteArray info = versionInfo();
    QVERIFY2(!info.isEmpty(), "no version resource");
    void *data = nullptr;
    UINT length = 0;
    QVERIFY(VerQueryValueW(info.constData(), L"\\", &data, &length));
    QVERIFY(data && length >= sizeof(VS_FIXEDFILEINFO));
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(data);
    QCOMPARE(quint32(fixed->dwSignature), quint32(0xFEEF04BD));
    QCOMPARE(QStringLiteral("%1.%2").arg(HIWORD(fixed->dwFileVersionMS)).arg(LOWORD(fixed->dwFileVersionMS)),
             m_version);
    QCOMPARE(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
}

void tst_ResourcesWin::versionStrings_data()
{
    QTest::addColumn<QString>("name");
    // Null: any text but none.
    QTest::addColumn<QString>("expected");

    for (const char *name : {"FileDescription", "ProductName", "CompanyName", "LegalCopyright"})
        QTest::newRow(name) << QString::fromLatin1(name) << QString();
    QTest::newRow("FileVersion") << "FileVersion" << m_version;
    QTest::newRow("ProductVersion") << "ProductVersion" << m_version;
    QTest::newRow("OriginalFilename") << "OriginalFilename"
                                      << m_path.mid(m_path.lastIndexOf(QRegularExpression(QStringLiteral("[\\\\/]"))) + 1);
}

void tst_ResourcesWin::versionStrings()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    const QByteArray info = versionInfo();
    QVERIFY2(!info.isEmpty(), "no version resource");
    void *data = nullptr;
    UINT length = 0;
    const std::wstring key = (QStringLiteral("\\StringFileInfo\\040904B0\\") + name).toStdWString();
    const QString value = VerQueryValueW(info.constData(), key.c_str(), &data, &length) && data && length > 0
        ? QString::fromWCharArray(static_cast<const wchar_t *>(data))
        : QString();
    QVERIFY2(!value.isEmpty(), qPrintable(name));
    if (!expected.isNull())
        QCOMPARE(value, expected);
}

int main(int argc, char **argv)
{
    // Own options first; what follows goes to Qt Test (the runner's log file).
    bool library = false;
    QString version;
    QString path;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0)
            library = true;
        else if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc)
            version = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc)
            path = QString::fromLocal8Bit(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    if (path.isEmpty() || (library && version.isEmpty())) {
        std::fprintf(stderr, "usage: tst_resources_win [--library] [--version X.Y] --file PATH\n");
        return 2;
    }
    // A library carries no icon or manifest of the program; a file without a
    // version given is read for those only.
    std::vector<QByteArray> functions;
    if (!library) {
        for (const char *name : {"iconGroupIsTheOnlyOne", "iconImages", "manifestAsksForAdministratorRights",
                                 "manifestDeclares"})
            functions.emplace_back(name);
    }
    if (!version.isEmpty()) {
        for (const char *name : {"fixedVersion", "versionStrings"})
            functions.emplace_back(name);
    }
    for (QByteArray &function : functions)
        rest.push_back(function.data());

    int count = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    QCoreApplication app(count, rest.data());
    tst_ResourcesWin test(path, version);
    return QTest::qExec(&test, count, rest.data());
}

#include "tst_resources_win.moc"
