/*
 * Tests how AppConfig reads its XML file. AppConfigDump flattens every field and both getters into
 * a Record, and each test row compares only the keys it lists. In-process reads write config.xml
 * into a temporary folder. Reads from the program folder run a copy of this executable with
 * --dump, which prints the singleton's record as hex for parseDump to rebuild. main chooses
 * between that dump mode and the test run, where CodePageArgument supplies the arguments and an
 * ANSI code page that initTestCase checks.
 */
#include "config/appconfig.h"

#include "codepageargument.h"
#include "programcopy.h"

#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextStream>
#include <QtTest>

#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Every field of a configuration, by name.
using Record = QMap<QString, QByteArray>;
// Registering the map type lets it serve as a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Record)

namespace appinstaller {

// Integers are stored as decimal text. Components are joined as "Name|FilePath;" per component in
// order, so one component with neither child gives "|;". record() always inserts 14 keys, so a
// real read is never empty.
class AppConfigDump
{
public:
    static Record record(const AppConfig &c)
    {
        Record r;
        r.insert(QStringLiteral("GUID"), c.GUID);
        r.insert(QStringLiteral("Version"), c.Version);
        r.insert(QStringLiteral("CompanyName"), c.CompanyName);
        r.insert(QStringLiteral("Translator"), QByteArray::number(c.Translator));
        r.insert(QStringLiteral("VersionType"), QByteArray::number(c.VersionType));
        r.insert(QStringLiteral("SoftwareNameEN"), c.SoftwareNameEN);
        r.insert(QStringLiteral("SoftwareNameCH"), c.SoftwareNameCH);
        r.insert(QStringLiteral("LegalCopyright"), c.LegalCopyright);
        QByteArray components;
        for (const ComponentInfo &info : c.Components)
            components += info.Name.toUtf8() + '|' + info.FilePath.toUtf8() + ';';
        r.insert(QStringLiteral("Components"), components);
        r.insert(QStringLiteral("InstallPath"), c.InstallPath);
        r.insert(QStringLiteral("ProgramName"), c.ProgramName);
        r.insert(QStringLiteral("SettingFile"), c.SettingFile);
        r.insert(QStringLiteral("getGuid"), c.getGuid());
        r.insert(QStringLiteral("getProgramName"), c.getProgramName());
        return r;
    }

    // The program's own record, for the parent; values are hex so spaces and
    // line breaks survive.
    static void print()
    {
        // In the child run this is the singleton AppConfig, which readFromTheProgramFolder expects
        // to have been read from AppConfig.xml beside the program.
        const Record r = record(*Base::CSingleton<AppConfig>::instance());
        QTextStream out(stdout);
        // QMap iterates in key order. An empty value hex-encodes to nothing, leaving a line such
        // as "Version " with nothing after the space.
        for (auto it = r.cbegin(); it != r.cend(); ++it)
            out << it.key() << ' ' << it.value().toHex() << '\n';
    }
};

} // namespace appinstaller

namespace {

// The first space splits the key from its hex value. Lines with no space, or with the space at
// index 0, are skipped, which drops the empty piece after the final newline. A line like "Version
// " still inserts an empty value.
Record parseDump(const QByteArray &output)
{
    Record record;
    for (const QByteArray &line : output.split('\n')) {
        const int blank = line.indexOf(' ');
        if (blank > 0)
            record.insert(QString::fromLatin1(line.left(blank)), QByteArray::fromHex(line.mid(blank + 1)));
    }
    return record;
}

// True when the 8-bit code page (on Windows the ANSI one) holds every
// character of the text.
bool codePageHolds(const QString &text)
{
#ifdef Q_OS_WIN
    // WC_NO_BEST_FIT_CHARS stops unmappable characters from being replaced by look-alikes, so any
    // of them sets usedDefault. The null buffer of size 0 only measures the length, but the flag
    // is still reported.
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t *>(text.utf16()), text.size(),
                        nullptr, 0, nullptr, &usedDefault);
    return !usedDefault;
#else
    return QTextCodec::codecForLocale()->canEncode(text);
#endif
}

// The record of a readable file that holds no key at all.
Record defaults()
{
    // Only these four keys take a value from a readable file that has no keys. Every other key
    // stays empty.
    return {{QStringLiteral("SoftwareNameEN"), "Orvessa"},
            {QStringLiteral("InstallPath"), "C:\\Program Files\\Orvessa"},
            {QStringLiteral("Translator"), "0"},
            {QStringLiteral("VersionType"), "0"}};
}

// `record` is taken by value. Each entry in `changes` replaces or adds one key.
Record with(Record record, const Record &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

} // namespace

class tst_AppConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void record_data();
    void record();
    void missingFile();
    void chineseNameInLocalCodePage();
    void readFromTheProgramFolder_data();
    void readFromTheProgramFolder();

public:
    // An expected code page of 0 means the check in initTestCase is skipped.
    explicit tst_AppConfig(unsigned expectedCodePage)
        : m_expectedCodePage(expectedCodePage)
    {
    }

private:
    const unsigned m_expectedCodePage;
    QTemporaryDir m_dir;
    // The record of a file holding xml (none when null), read in this process.
    Record read(const QByteArray *xml);
    // The record the program reads from its folder, where xml is written
    // under fileName: a copy of this test program, run once.
    static Record runWith(const QByteArray &xml, const QString &fileName);
};

// Any earlier config.xml is removed first, so a null `xml` tests a missing file rather than the
// previous row's file. A failed write returns an empty Record, which callers reject through
// isEmpty.
Record tst_AppConfig::read(const QByteArray *xml)
{
    const QString path = m_dir.filePath(QStringLiteral("config.xml"));
    QFile::remove(path);
    if (xml) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*xml) != xml->size())
            return Record();
    }
    return appinstaller::AppConfigDump::record(appinstaller::AppConfig(path));
}

// The XML is written beside a fresh copy of this program, which is then run with --dump. A failed
// copy, a failed write, a crash or a nonzero exit code each yields an empty Record.
Record tst_AppConfig::runWith(const QByteArray &xml, const QString &fileName)
{
    ProgramCopy copy;
    if (!copy.isValid() || !copy.writeFile(fileName, xml))
        return Record();
    const ProgramCopy::Result result = copy.run({QStringLiteral("--dump")});
    if (result.crashed || result.exitCode != 0)
        return Record();
    return parseDump(result.out);
}

void tst_AppConfig::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The runner names the ANSI code page it set up; the run must really have it.
    if (m_expectedCodePage != 0)
        QCOMPARE(CodePageArgument::system(), m_expectedCodePage);
}

void tst_AppConfig::record_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<Record>("expected");

    // InstallPath joins the given path and SoftwareNameEN with no separator added: "D:\\Apps\\"
    // plus "X" gives "D:\\Apps\\X", and the next row turns "D:\\Apps" into "D:\\AppsX".
    QTest::newRow("all keys")
        << QByteArray("<AppConfig><GUID>{1234}</GUID><Version>2.1</Version>"
                      "<CompanyName>Acme</CompanyName><Translator>7</Translator>"
                      "<VersionType>-3</VersionType><SoftwareNameEN>X</SoftwareNameEN>"
                      "<LegalCopyright>(c)</LegalCopyright><InstallPath>D:\\Apps\\</InstallPath>"
                      "<ProgramName>X.exe</ProgramName><SettingFile>s.ini</SettingFile></AppConfig>")
        << Record{{QStringLiteral("GUID"), "{1234}"}, {QStringLiteral("getGuid"), "{1234}"},
                  {QStringLiteral("Version"), "2.1"}, {QStringLiteral("CompanyName"), "Acme"},
                  {QStringLiteral("Translator"), "7"}, {QStringLiteral("VersionType"), "-3"},
                  {QStringLiteral("SoftwareNameEN"), "X"}, {QStringLiteral("LegalCopyright"), "(c)"},
                  {QStringLiteral("InstallPath"), "D:\\Apps\\X"}, {QStringLiteral("ProgramName"), "X.exe"},
                  {QStringLiteral("getProgramName"), "X.exe"}, {QStringLiteral("SettingFile"), "s.ini"},
                  {QStringLiteral("Components"), ""}};
    QTest::newRow("install path without separator")
        << QByteArray("<r><SoftwareNameEN>X</SoftwareNameEN><InstallPath>D:\\Apps</InstallPath></r>")
        << Record{{QStringLiteral("InstallPath"), "D:\\AppsX"}};
    // With an empty path, the name is appended to "C:\\Program Files\\". The following row shows
    // that the default name "Orvessa" is applied before this join, giving "/opt/Orvessa".
    QTest::newRow("empty install path falls back")
        << QByteArray("<r><SoftwareNameEN>X</SoftwareNameEN><InstallPath></InstallPath></r>")
        << Record{{QStringLiteral("InstallPath"), "C:\\Program Files\\X"}};
    QTest::newRow("default name before install path")
        << QByteArray("<r><InstallPath>/opt/</InstallPath><SoftwareNameEN/></r>")
        << Record{{QStringLiteral("SoftwareNameEN"), "Orvessa"}, {QStringLiteral("InstallPath"), "/opt/Orvessa"}};
    // Keys are matched at any depth, and the first match in document order wins, even when it sits
    // inside Components.
    QTest::newRow("nested key found, first occurrence wins")
        << QByteArray("<r><Components><c><GUID>inner</GUID></c></Components><GUID>outer</GUID>"
                      "<a><b><ProgramName>deep.exe</ProgramName></b></a></r>")
        << Record{{QStringLiteral("GUID"), "inner"}, {QStringLiteral("ProgramName"), "deep.exe"}};
    // Values are not trimmed and "\r\n" becomes "\n". The name " X " therefore carries its spaces
    // into the install path.
    QTest::newRow("values not trimmed, line ends translated")
        << QByteArray("<r><GUID>  {1234}\r\n</GUID><SoftwareNameEN> X </SoftwareNameEN></r>")
        << Record{{QStringLiteral("GUID"), "  {1234}\n"}, {QStringLiteral("SoftwareNameEN"), " X "},
                  {QStringLiteral("InstallPath"), "C:\\Program Files\\ X "}};
    // Only the element's first text child counts, and comments are skipped when looking for it.
    QTest::newRow("first text child only, comment skipped")
        << QByteArray("<r><GUID>first<b>inner</b>second</GUID><ProgramName><!-- note -->P.exe</ProgramName></r>")
        << Record{{QStringLiteral("GUID"), "first"}, {QStringLiteral("ProgramName"), "P.exe"}};
    QTest::newRow("element holding only elements has no text")
        << QByteArray("<r><GUID><x>1</x></GUID></r>")
        << Record{{QStringLiteral("GUID"), ""}};
    // The whole text must be a decimal integer: "12abc" and "0x10" both read as 0.
    QTest::newRow("integers that are not decimal read as 0")
        << QByteArray("<r><Translator>12abc</Translator><VersionType>0x10</VersionType></r>")
        << Record{{QStringLiteral("Translator"), "0"}, {QStringLiteral("VersionType"), "0"}};
    // Lowercase tags do not match, so the result equals the defaults with an empty GUID.
    QTest::newRow("tag match is case-sensitive")
        << QByteArray("<r><guid>x</guid><softwarenameen>Y</softwarenameen></r>")
        << with(defaults(), {{QStringLiteral("GUID"), ""}});
    // Any child of Components counts as a component, while text and comments between them are
    // ignored. Within a component, Name and FilePath are found at any depth, first match first, so
    // "three" wins over "ignored".
    QTest::newRow("components of any tag, in order")
        << QByteArray("<r><Components> text <!-- c -->"
                      "<A><Name>one</Name><FilePath>/1</FilePath></A> more "
                      "<B><FilePath>/2</FilePath></B><!-- c -->"
                      "<C><x><Name>three</Name></x><Name>ignored</Name><FilePath>/3</FilePath></C>"
                      "</Components></r>")
        << Record{{QStringLiteral("Components"), "one|/1;|/2;three|/3;"}};
    QTest::newRow("empty component still counted")
        << QByteArray("<r><Components><A/></Components></r>")
        << Record{{QStringLiteral("Components"), "|;"}};
    QTest::newRow("any root name, no keys")
        << QByteArray("<Whatever><Other>1</Other></Whatever>") << defaults();
    // Text that is not XML still gets the defaults, just like a readable file with no keys.
    QTest::newRow("not XML at all")
        << QByteArray("this is not xml") << with(defaults(), {{QStringLiteral("GUID"), ""}});
    // The declared ISO-8859-1 encoding turns the single byte 0xe9 into one character, which the
    // record holds as two UTF-8 bytes.
    QTest::newRow("declared encoding is honoured")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><ProgramName>Caf\xe9.exe</ProgramName></r>")
        << Record{{QStringLiteral("ProgramName"), "Caf\xc3\xa9.exe"}};
}

// Only the keys a row lists are compared, so rows stay short.
void tst_AppConfig::record()
{
    QFETCH(QByteArray, xml);
    QFETCH(Record, expected);

    const Record actual = read(&xml);
    QVERIFY(!actual.isEmpty());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(actual.value(it.key()), it.value());
}

// This contrasts with the unparseable-file row, where the defaults still apply.
void tst_AppConfig::missingFile()
{
    const Record actual = read(nullptr);
    QVERIFY(!actual.isEmpty());
    // No default applies when the file cannot be read.
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (it.key() != QLatin1String("Translator") && it.key() != QLatin1String("VersionType"))
            QVERIFY2(it.value().isEmpty(), qPrintable(it.key()));
    }
}

// The name is written into the XML as UTF-8, but SoftwareNameCH must hold the locale codec's bytes
// for it. When the code page cannot represent every character, the test only requires that the raw
// UTF-8 was not passed through.
void tst_AppConfig::chineseNameInLocalCodePage()
{
    const QString name = QString::fromUtf8("\xe5\xa5\xa5\xe7\xbb\xb4\xe8\x90\xa8");
    const QByteArray xml = "<r><SoftwareNameCH>" + name.toUtf8() + "</SoftwareNameCH></r>";
    const Record actual = read(&xml);
    QVERIFY(!actual.isEmpty());
    const QByteArray bytes = actual.value(QStringLiteral("SoftwareNameCH"));
    QTextCodec *codec = QTextCodec::codecForLocale();
    QCOMPARE(bytes, codec->fromUnicode(name));
    if (codePageHolds(name))
        QCOMPARE(codec->toUnicode(bytes), name);
    else
        QVERIFY2(bytes != name.toUtf8(), "UTF-8 given where the code page was wanted");
}

// On file systems that respect case, "appconfig.xml" is a different name, so the child reads as if
// no file were there.
void tst_AppConfig::readFromTheProgramFolder_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("found");

    QTest::newRow("AppConfig.xml") << QStringLiteral("AppConfig.xml") << true;
    // Windows' file names ignore case: there it is the same file.
#ifdef Q_OS_WIN
    QTest::newRow("name in another case") << QStringLiteral("appconfig.xml") << true;
#else
    QTest::newRow("name in another case") << QStringLiteral("appconfig.xml") << false;
#endif
}

// The program reads AppConfig.xml beside itself, as any file is read.
void tst_AppConfig::readFromTheProgramFolder()
{
    QFETCH(QString, fileName);
    QFETCH(bool, found);

    // The child's record must equal an in-process read of the same XML, or of a missing file, so
    // reading from the program folder behaves exactly like reading any file.
    const QByteArray xml("<r><GUID>x</GUID><Components><A><Name>n</Name></A></Components></r>");
    const Record actual = runWith(xml, fileName);
    QVERIFY2(!actual.isEmpty(), "the child run printed no record");
    QCOMPARE(actual, read(found ? &xml : nullptr));
}

// The child copy is started with --dump as its first argument, so this branch runs before any test
// setup and prints only the record. A normal run takes its argc and argv from CodePageArgument and
// passes the expected code page to the test object.
int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--dump") == 0) {
        QCoreApplication app(argc, argv);
        appinstaller::AppConfigDump::print();
        return 0;
    }
    CodePageArgument args(argc, argv);
    QCoreApplication app(args.argc(), args.argv());
    tst_AppConfig test(args.expected());
    return QTest::qExec(&test, args.argc(), args.argv());
}

#include "tst_appconfig.moc"
