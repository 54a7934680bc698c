#include "engine/installpathguard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using appinstaller::InstallPathGuard;
using Verdict = InstallPathGuard::Verdict;

Q_DECLARE_METATYPE(InstallPathGuard::Verdict)

// On Linux the user's folders come from a private HOME and XDG folders below a
// temporary root: @ROOT, @HOME, @DATA and @CONFIG in the tables stand for them.
// On Windows they are the system's own (Wine's C:/users/<user>): @HOME, @LOCAL
// (the local application data) and @DESKTOP stand for them. Only verdicts are
// asked for: nothing is removed.
class tst_InstallPathGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checkInstallPath_data();
    void checkInstallPath();
    void otherProducts_data();
    void otherProducts();
    void protectedLocationsAreClean();
    void isPlainName_data();
    void isPlainName();

private:
    QString expand(QString path) const;

    QTemporaryDir m_root;
};

void tst_InstallPathGuard::initTestCase()
{
    QVERIFY(m_root.isValid());
#ifdef Q_OS_WIN
    QVERIFY(QDir::isAbsolutePath(expand("@HOME")));
    QVERIFY(QDir::isAbsolutePath(expand("@LOCAL")));
    QVERIFY(QDir::isAbsolutePath(expand("@DESKTOP")));
    // The tables take the home folder to lie two levels below a drive.
    QCOMPARE(QDir::cleanPath(expand("@HOME/../..")).size(), 3);
#else
    const QString root = m_root.path();
    QVERIFY(QDir().mkpath(root + "/home/Desktop"));
    QVERIFY(QDir().mkpath(root + "/data/applications"));
    QVERIFY(QDir().mkpath(root + "/config"));
    QVERIFY(QDir().mkpath(root + "/Programs/Orvessa"));
    QVERIFY(QFile::link("/", root + "/toroot"));
    QVERIFY(QFile::link(root + "/home", root + "/tohome"));
    QVERIFY(QFile::link(root, root + "/tosandbox"));
    qputenv("HOME", QFile::encodeName(root + "/home"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    QCOMPARE(QDir::homePath(), root + "/home");
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), root + "/home/Desktop");
#endif
}

QString tst_InstallPathGuard::expand(QString path) const
{
#ifdef Q_OS_WIN
    path.replace("@HOME", QDir::homePath());
    path.replace("@LOCAL", QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA")));
    path.replace("@DESKTOP", QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
#else
    const QString root = m_root.path();
    path.replace("@HOME", root + "/home");
    path.replace("@DATA", root + "/data");
    path.replace("@CONFIG", root + "/config");
    path.replace("@ROOT", root);
#endif
    return path;
}

void tst_InstallPathGuard::checkInstallPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Verdict>("verdict");

#ifdef Q_OS_WIN
    QTest::newRow("empty") << "" << Verdict::Invalid;
    QTest::newRow("relative") << "Program Files/Orvessa" << Verdict::Invalid;
    QTest::newRow("zero character") << QString("C:/Program Files/Orvessa") + QChar(0) + "/x" << Verdict::Invalid;
    QTest::newRow("drive letter only") << "C:" << Verdict::Invalid;
    QTest::newRow("drive-relative") << "C:Orvessa" << Verdict::Invalid;
    QTest::newRow("drive-relative windows") << "C:Windows" << Verdict::Invalid;
    QTest::newRow("rooted on the current drive") << "/Program Files/Orvessa" << Verdict::Invalid;
    QTest::newRow("rooted backslash") << "\\Windows" << Verdict::Invalid;
    // Qt reads the long-path prefix away: this is C:/Windows itself.
    QTest::newRow("long-path prefix") << "\\\\?\\C:\\Windows" << Verdict::Protected;
    QTest::newRow("device path with slashes") << "//?/C:/Windows" << Verdict::Invalid;
    QTest::newRow("device namespace") << "\\\\.\\C:\\Windows" << Verdict::Invalid;
    QTest::newRow("UNC device path") << "\\\\?\\UNC\\server\\share" << Verdict::Invalid;
    QTest::newRow("stream of a folder") << "C:/Program Files:$DATA" << Verdict::Invalid;
    QTest::newRow("stream of a product") << "C:/Program Files/Orvessa::$INDEX_ALLOCATION" << Verdict::Invalid;
    QTest::newRow("trailing dot") << "C:/Windows." << Verdict::Invalid;
    QTest::newRow("trailing blank") << "C:/Program Files " << Verdict::Invalid;
    QTest::newRow("trailing dots inside") << "C:/Program Files../Orvessa" << Verdict::Invalid;
    QTest::newRow("climbs above the drive") << "C:/../Orvessa" << Verdict::Invalid;
    QTest::newRow("down and up again") << "C:/Program Files/Other/../Orvessa" << Verdict::Invalid;

    QTest::newRow("drive root") << "C:/" << Verdict::Protected;
    QTest::newRow("drive root, backslash") << "C:\\" << Verdict::Protected;
    QTest::newRow("drive root, lower case") << "c:/" << Verdict::Protected;
    QTest::newRow("another drive's root") << "D:/" << Verdict::Protected;
    QTest::newRow("drive root with dot") << "Z:/." << Verdict::Protected;
    QTest::newRow("windows") << "C:/Windows" << Verdict::Protected;
    QTest::newRow("windows, backslashes") << "C:\\Windows\\" << Verdict::Protected;
    QTest::newRow("windows, lower case") << "c:/windows" << Verdict::Protected;
    QTest::newRow("system32") << "C:/Windows/System32" << Verdict::Protected;
    QTest::newRow("program files") << "C:/Program Files" << Verdict::Protected;
    QTest::newRow("program files with slash") << "C:\\Program Files\\" << Verdict::Protected;
    QTest::newRow("program files, upper case") << "C:/PROGRAM FILES" << Verdict::Protected;
    QTest::newRow("program files (x86)") << "C:/Program Files (x86)" << Verdict::Protected;
    QTest::newRow("program data") << "C:/ProgramData" << Verdict::Protected;
    QTest::newRow("folder of the homes") << "@HOME/.." << Verdict::Protected;
    QTest::newRow("home") << "@HOME" << Verdict::Protected;
    QTest::newRow("home, other case") << expand("@HOME").toUpper() << Verdict::Protected;
    QTest::newRow("desktop") << "@DESKTOP" << Verdict::Protected;
    QTest::newRow("local application data") << "@LOCAL" << Verdict::Protected;
    QTest::newRow("user's programs") << "@LOCAL/Programs" << Verdict::Protected;
    QTest::newRow("temp") << QDir::tempPath() << Verdict::Protected;
    QTest::newRow("public desktop") << "C:/Users/Public/Desktop" << Verdict::Protected;
    QTest::newRow("back into windows") << "C:/Program Files/Orvessa/../../Windows" << Verdict::Protected;
    QTest::newRow("server") << "//server" << Verdict::Protected;
    QTest::newRow("share") << "//server/share" << Verdict::Protected;
    QTest::newRow("share, backslashes") << "\\\\server\\share\\" << Verdict::Protected;

    QTest::newRow("product folder") << "C:/Program Files/Orvessa" << Verdict::Allowed;
    QTest::newRow("product folder, backslashes") << "C:\\Program Files\\Orvessa\\" << Verdict::Allowed;
    QTest::newRow("product folder, lower case") << "c:/program files/orvessa" << Verdict::Allowed;
    QTest::newRow("product folder (x86)") << "C:/Program Files (x86)/Orvessa" << Verdict::Allowed;
    QTest::newRow("user's product folder") << "@LOCAL/Programs/Orvessa" << Verdict::Allowed;
    QTest::newRow("below a drive root") << "D:/Orvessa" << Verdict::Allowed;
    QTest::newRow("below a share") << "//server/share/Orvessa" << Verdict::Allowed;
    QTest::newRow("name with dots inside") << "C:/Program Files/Orvessa.2" << Verdict::Allowed;
#else
    QTest::newRow("empty") << "" << Verdict::Invalid;
    QTest::newRow("relative") << "Programs/Orvessa" << Verdict::Invalid;
    QTest::newRow("dot relative") << "./Orvessa" << Verdict::Invalid;
    QTest::newRow("parent relative") << "../Orvessa" << Verdict::Invalid;
    QTest::newRow("zero character") << QString("@ROOT/Programs/Orvessa") + QChar(0) + "/x" << Verdict::Invalid;
    QTest::newRow("climbs above the root") << "/../Orvessa" << Verdict::Invalid;

    QTest::newRow("root") << "/" << Verdict::Protected;
    QTest::newRow("double slash") << "//" << Verdict::Protected;
    QTest::newRow("root with dot") << "/." << Verdict::Protected;
    QTest::newRow("usr") << "/usr" << Verdict::Protected;
    QTest::newRow("usr with slash") << "/usr/" << Verdict::Protected;
    QTest::newRow("usr/bin/..") << "/usr/bin/.." << Verdict::Protected;
    QTest::newRow("opt/../etc") << "/opt/../etc" << Verdict::Protected;
    QTest::newRow("tmp") << "/tmp" << Verdict::Protected;
    QTest::newRow("var/lib") << "/var/lib" << Verdict::Protected;
    QTest::newRow("var") << "/var" << Verdict::Protected;
    QTest::newRow("home root") << "/home" << Verdict::Protected;
    QTest::newRow("opt") << "/opt" << Verdict::Protected;
    QTest::newRow("usr/share") << "/usr/share" << Verdict::Protected;

    QTest::newRow("below opt") << "/opt/Orvessa" << Verdict::Allowed;
    QTest::newRow("below usr/local") << "/usr/local/Orvessa" << Verdict::Allowed;
    QTest::newRow("below var/lib") << "/var/lib/orvessa" << Verdict::Allowed;
    QTest::newRow("below tmp") << "/tmp/some/Orvessa" << Verdict::Allowed;

    QTest::newRow("home") << "@HOME" << Verdict::Protected;
    QTest::newRow("home with slash") << "@HOME/" << Verdict::Protected;
    QTest::newRow("folder of the homes") << "@ROOT" << Verdict::Protected;
    QTest::newRow("ancestor of home") << QDir::cleanPath(QDir::tempPath()) << Verdict::Protected;
    QTest::newRow("desktop") << "@HOME/Desktop" << Verdict::Protected;
    QTest::newRow("documents") << "@HOME/Documents" << Verdict::Protected;
    QTest::newRow("downloads") << "@HOME/Downloads" << Verdict::Protected;
    QTest::newRow("data") << "@DATA" << Verdict::Protected;
    QTest::newRow("config") << "@CONFIG" << Verdict::Protected;
    QTest::newRow("start menu") << "@DATA/applications" << Verdict::Protected;
    QTest::newRow("public desktop") << "@DATA/appinstaller/PublicDesktop/" << Verdict::Protected;
    QTest::newRow("ancestor of the public desktop") << "@DATA/appinstaller" << Verdict::Protected;
    QTest::newRow("back into home") << "@ROOT/Programs/Orvessa/../../home" << Verdict::Protected;
    QTest::newRow("another product's parent") << "@ROOT/Programs/Other/.." << Verdict::Invalid;
    QTest::newRow("down and up again") << "@ROOT/Programs/Other/../Orvessa" << Verdict::Invalid;

    QTest::newRow("product folder") << "@ROOT/Programs/Orvessa" << Verdict::Allowed;
    QTest::newRow("product folder with slash") << "@ROOT/Programs/Orvessa/" << Verdict::Allowed;
    QTest::newRow("product folder below home") << "@HOME/Apps/Orvessa" << Verdict::Allowed;
    QTest::newRow("missing product folder") << "@ROOT/Programs/Missing" << Verdict::Allowed;
    QTest::newRow("product in the start menu") << "@DATA/applications/Orvessa" << Verdict::Allowed;

    QTest::newRow("through a link to the root") << "@ROOT/toroot/usr" << Verdict::Protected;
    QTest::newRow("through a link to the sandbox") << "@ROOT/tosandbox/home" << Verdict::Protected;
    QTest::newRow("through a link below home") << "@ROOT/tohome/Apps" << Verdict::Allowed;
    // The last component is removed as a link, never followed.
    QTest::newRow("a link to the root itself") << "@ROOT/toroot" << Verdict::Allowed;
#endif
}

void tst_InstallPathGuard::otherProducts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<Verdict>("verdict");

#ifdef Q_OS_WIN
    const QStringList other{"D:/Apps/Other"};
    QTest::newRow("beside another product") << "D:/Apps/Orvessa" << other << Verdict::Allowed;
    QTest::newRow("folder holding another product") << "D:/Apps" << other << Verdict::Protected;
    QTest::newRow("folder holding it, other case") << "d:/APPS" << other << Verdict::Protected;
    QTest::newRow("another product itself, backslashes") << "D:\\Apps\\Other\\" << other << Verdict::Protected;
    QTest::newRow("inside another product") << "D:/Apps/Other/Plugin" << other << Verdict::Allowed;
    QTest::newRow("recorded with backslashes and another case")
        << "D:/Apps" << QStringList{"d:\\apps\\OTHER\\"} << Verdict::Protected;
    QTest::newRow("another product inside this one")
        << "@LOCAL/Programs/Orvessa" << QStringList{"@LOCAL/Programs/Orvessa/Addon"} << Verdict::Protected;
    QTest::newRow("another product on a share")
        << "//server/share/Apps" << QStringList{"\\\\server\\share\\Apps\\Other"} << Verdict::Protected;
    QTest::newRow("relative record ignored") << "D:/Apps/Orvessa" << QStringList{"Apps/Orvessa"} << Verdict::Allowed;
#else
    const QStringList other{"@ROOT/Programs/Other"};
    QTest::newRow("beside another product") << "@ROOT/Programs/Orvessa" << other << Verdict::Allowed;
    QTest::newRow("folder holding another product") << "@ROOT/Programs" << other << Verdict::Protected;
    QTest::newRow("another product itself") << "@ROOT/Programs/Other/" << other << Verdict::Protected;
    QTest::newRow("inside another product") << "@ROOT/Programs/Other/Plugin" << other << Verdict::Allowed;
    QTest::newRow("another product inside this one") << "@ROOT/Programs/Orvessa"
                                                     << QStringList{"@ROOT/Programs/Orvessa/Addon"} << Verdict::Protected;
    QTest::newRow("recorded with a slash at the end and a detour")
        << "@ROOT/Programs" << QStringList{"@ROOT/Programs/./Other/"} << Verdict::Protected;
    QTest::newRow("relative record ignored") << "@ROOT/Programs/Orvessa" << QStringList{"Programs/Orvessa"}
                                             << Verdict::Allowed;
#endif
}

void tst_InstallPathGuard::otherProducts()
{
    QFETCH(QString, path);
    QFETCH(QStringList, others);
    QFETCH(Verdict, verdict);

    QStringList expanded;
    for (const QString &other : qAsConst(others))
        expanded << expand(other);
    QCOMPARE(InstallPathGuard::checkInstallPath(expand(path), expanded), verdict);
}

void tst_InstallPathGuard::checkInstallPath()
{
    QFETCH(QString, path);
    QFETCH(Verdict, verdict);
    QCOMPARE(InstallPathGuard::checkInstallPath(expand(path)), verdict);
}

void tst_InstallPathGuard::protectedLocationsAreClean()
{
    const QStringList locations = InstallPathGuard::protectedLocations();
#ifdef Q_OS_WIN
    QVERIFY(locations.contains(expand("@HOME")));
    QVERIFY(locations.contains(expand("@DESKTOP")));
    QVERIFY(locations.contains(expand("@LOCAL/Programs")));
    QVERIFY(locations.contains("C:/Windows", Qt::CaseInsensitive));
#else
    QVERIFY(locations.contains(m_root.path() + "/home"));
    QVERIFY(locations.contains(m_root.path() + "/home/Desktop"));
    QVERIFY(locations.contains(m_root.path() + "/data/applications"));
#endif
    for (const QString &location : locations) {
        QVERIFY2(QDir::isAbsolutePath(location), qPrintable(location));
        QCOMPARE(location, QDir::cleanPath(location));
    }
}

void tst_InstallPathGuard::isPlainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("three dots") << "..." << false;
    QTest::newRow("blank") << " " << false;
    QTest::newRow("dots and blanks") << ". ." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("only slash") << "/" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("parent through slash") << "../x" << false;
    QTest::newRow("zero character") << QString("ab") + QChar(0) + "c" << false;
    QTest::newRow("plain") << "Orvessa" << true;
    QTest::newRow("with blank") << "Orvessa Notes" << true;
    QTest::newRow("chinese") << "奥维萨" << true;
    QTest::newRow("leading dot") << ".hidden" << true;
    QTest::newRow("dots inside") << "a..b" << true;
    // A colon names a stream on Windows; elsewhere it is a plain character.
#ifdef Q_OS_WIN
    QTest::newRow("colon") << "Orvessa:x" << false;
#else
    QTest::newRow("colon") << "Orvessa:x" << true;
#endif
}

void tst_InstallPathGuard::isPlainName()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(InstallPathGuard::isPlainName(name), plain);
}

QTEST_GUILESS_MAIN(tst_InstallPathGuard)

#include "tst_installpathguard.moc"
