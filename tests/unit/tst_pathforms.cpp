// The rules an install path's text is judged by, and the keys paths are
// compared by: pure functions, so every row runs on any machine (the
// Windows forms on Linux too).

#include "engine/pathforms.h"
#include "base/pathkeys.h"

#include <QtTest>

using namespace appinstaller;

// Data-driven Qt test: each *_data slot fills a table of named rows, and QtTest runs the matching
// slot once per row, fetching each column by its name.
class tst_PathForms : public QObject
{
    Q_OBJECT

private slots:
    void windowsForm_data();
    void windowsForm();
    void loopbackShare_data();
    void loopbackShare();
    void upSteps_data();
    void upSteps();
    void ancestry_data();
    void ancestry();
    void within_data();
    void within();
};

void tst_PathForms::windowsForm_data()
{
    QTest::addColumn<QString>("path");
    // invalid is what isWindowsFormInvalid is expected to return, so true means the text is
    // rejected as an install path.
    QTest::addColumn<bool>("invalid");
    QTest::newRow("drive") << "C:/Program Files/Orvessa" << false;
    QTest::newRow("drive, backslashes") << "C:\\Program Files\\Orvessa" << false;
    QTest::newRow("lower-case drive") << "d:\\Games\\Orvessa" << false;
    QTest::newRow("share") << "\\\\server\\share\\Orvessa" << false;
    QTest::newRow("empty") << "" << true;
    // This row and the next two expect rejection of anything not fully anchored: a root with no
    // drive, a drive letter with no separator after it, and a bare name.
    QTest::newRow("current drive's root") << "\\Orvessa" << true;
    QTest::newRow("drive-relative") << "C:Orvessa" << true;
    QTest::newRow("relative") << "Orvessa" << true;
    // Prefixed forms are expected to be rejected even when a drive follows the prefix.
    QTest::newRow("long-path prefix") << "\\\\?\\C:\\Orvessa" << true;
    QTest::newRow("device prefix") << "\\\\.\\C:\\Orvessa" << true;
    QTest::newRow("NT prefix") << "\\??\\C:\\Orvessa" << true;
    // A colon after the drive part is expected to be rejected, as it would name a stream.
    QTest::newRow("stream") << "C:\\Orvessa:data" << true;
    QTest::newRow("administrative share") << "\\\\host\\C$\\Orvessa" << true;
    // A step ending in a dot or a blank is rejected wherever it stands, as the next row shows; the
    // last row checks that a "." step alone does not count as one.
    QTest::newRow("trailing dot") << "C:\\Windows." << true;
    QTest::newRow("trailing blank inside") << "C:\\Program Files \\Orvessa" << true;
    QTest::newRow("dot steps are no trailing dots") << "C:\\Program Files\\.\\Orvessa" << false;
}

void tst_PathForms::windowsForm()
{
    QFETCH(QString, path);
    QFETCH(bool, invalid);
    QCOMPARE(PathForms::isWindowsFormInvalid(path), invalid);
}

void tst_PathForms::loopbackShare_data()
{
    // clean is a path already cleaned, with forward slashes; loopback is the answer expected from
    // isLoopbackShare.
    QTest::addColumn<QString>("clean");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("localhost") << "//localhost/Users/other" << true;
    QTest::newRow("upper case") << "//LOCALHOST/Users/other" << true;
    QTest::newRow("localhost, domain") << "//localhost.localdomain/c" << true;
    QTest::newRow("127.0.0.1") << "//127.0.0.1/Users" << true;
    QTest::newRow("127.8.9.10") << "//127.8.9.10/Users" << true;
    QTest::newRow("IPv6") << "//[::1]/Users" << true;
    QTest::newRow("IPv6 literal name") << "//0--1.ipv6-literal.net/Users" << true;
    QTest::newRow("machine's own name") << "//Workstation7/Users" << true;
    QTest::newRow("machine's own name, domain") << "//workstation7.corp.example/Users" << true;
    QTest::newRow("machine's DNS name, fully qualified") << "//ws7.corp.example/Users" << true;
    QTest::newRow("machine's DNS name, other case") << "//WS7.Corp.Example/Users" << true;
    // The machine's names come from the list passed in loopbackShare(), so these rows hold on any
    // machine; a dotted name whose first label is one of them is also expected to match.
    QTest::newRow("machine's DNS name, short") << "//ws7/Users" << true;
    // IP addresses in every spelling Windows reads: any may be this machine's own.
    QTest::newRow("LAN address") << "//192.168.1.20/Users" << true;
    // A host written as one number, in hexadecimal, in octal or with fewer dotted parts is still
    // an address, and every address is expected to count.
    QTest::newRow("decimal address") << "//2130706433/Users" << true;
    QTest::newRow("hexadecimal, short") << "//0x7f.1/Users" << true;
    QTest::newRow("hexadecimal, upper case") << "//0X7F000001/Users" << true;
    QTest::newRow("short dotted") << "//127.1/Users" << true;
    QTest::newRow("octal") << "//0177.0.0.1/Users" << true;
    QTest::newRow("full-width digits") << QString::fromUtf8("//１２７．０．０．１/Users") << true;
    QTest::newRow("ideographic full stops") << QString::fromUtf8("//10。0。0。5/Users") << true;
    QTest::newRow("IPv6, bare") << "//::1/Users" << true;
    QTest::newRow("IPv6, another address") << "//fe80::1%4/Users" << true;
    QTest::newRow("IPv6 literal name, another address") << "//fe80--1s4.IPV6-LITERAL.NET/Users" << true;
    // The WebDAV redirector reaches any web server, this machine's too.
    QTest::newRow("WebDAV over SSL") << "//host@SSL/Users" << true;
    QTest::newRow("WebDAV on a port") << "//host@8080/Users" << true;
    QTest::newRow("WebDAV over SSL on a port") << "//host@SSL@443/DavWWWRoot/Users" << true;
    QTest::newRow("WebDAV root share") << "//fileserver/DavWWWRoot/Products/Orvessa" << true;
    QTest::newRow("WebDAV root share, lower case") << "//fileserver/davwwwroot/x" << true;
    // An empty label: the resolver drops a trailing dot.
    QTest::newRow("trailing dot") << "//host.local./Users" << true;
    QTest::newRow("localhost with a trailing dot") << "//localhost./Users" << true;
    QTest::newRow("two dots") << "//host..local/Users" << true;
    // False is expected only for hosts that are no address, no name of this machine, not localhost
    // and no WebDAV form; the rows below check near misses such as a name that merely starts with
    // 0x or with localhost.
    QTest::newRow("another machine") << "//fileserver/Products/Orvessa" << false;
    QTest::newRow("another machine, fully qualified") << "//fileserver.corp.example/apps/Product" << false;
    QTest::newRow("another machine, digits in its name") << "//srv01.corp7/apps/Product" << false;
    QTest::newRow("another machine, a hex-like name") << "//0xdeadbeefhost/apps" << false;
    // DavWWWRoot counts only as the share itself, right after the host.
    QTest::newRow("DavWWWRoot below the share") << "//fileserver/apps/DavWWWRoot" << false;
    QTest::newRow("a name that only starts so") << "//localhostile/Products" << false;
    QTest::newRow("a drive") << "C:/Users/other" << false;
}

void tst_PathForms::loopbackShare()
{
    QFETCH(QString, clean);
    QFETCH(bool, loopback);
    // The second argument lists the names this machine is known by; matching is expected to ignore
    // letter case, as the upper- and mixed-case rows show.
    QCOMPARE(PathForms::isLoopbackShare(clean, {QStringLiteral("WORKSTATION7"), QString(), QStringLiteral("WS7"),
                                                QStringLiteral("ws7.corp.example")}),
             loopback);
}

void tst_PathForms::upSteps_data()
{
    QTest::addColumn<QString>("path");
    // climbs is checked on the cleaned path, upStep on the raw text: "/opt/Other/../Orvessa" has
    // an up step but cleans to "/opt/Orvessa", which does not climb.
    QTest::addColumn<bool>("climbs"); // once cleaned
    QTest::addColumn<bool>("upStep");
    QTest::newRow("plain") << "/opt/Orvessa" << false << false;
    QTest::newRow("up inside") << "/opt/Other/../Orvessa" << false << true;
#ifdef Q_OS_WIN
    QTest::newRow("up, backslashes") << "C:\\Programs\\Other\\..\\Orvessa" << false << true;
#else
    // Off Windows a backslash is an ordinary character, so "..\\" inside a name is no up step.
    QTest::newRow("a backslash is part of a name") << "/opt/Other\\..\\Orvessa" << false << false;
#endif
    // "/../Orvessa" tries to go above "/", so it both has an up step and climbs once cleaned.
    QTest::newRow("above the root") << "/../Orvessa" << true << true;
    // Only a whole ".." step counts; "Orvessa..2" is just a name.
    QTest::newRow("dots in a name") << "/opt/Orvessa..2" << false << false;
}

void tst_PathForms::upSteps()
{
    QFETCH(QString, path);
    QFETCH(bool, climbs);
    QFETCH(bool, upStep);
    QCOMPARE(PathForms::climbsAboveRoot(PathKeys::cleaned(path)), climbs);
    QCOMPARE(PathForms::hasUpStep(path), upStep);
}

void tst_PathForms::ancestry_data()
{
    QTest::addColumn<QString>("path");
    // keys is the expected ancestry of the cleaned path, from the path itself up to its root.
    QTest::addColumn<QStringList>("keys");
#ifdef Q_OS_WIN
    // On Windows keys are lower-cased with forward slashes; a trailing separator is dropped, but a
    // drive root keeps its "/".
    QTest::newRow("drive") << "C:\\Program Files\\Orvessa\\"
                           << QStringList{"c:/program files/orvessa", "c:/program files", "c:/"};
    // A share's chain stops at //server/share: the server alone is no folder.
    QTest::newRow("share") << "//Server/Share/Orvessa" << QStringList{"//server/share/orvessa", "//server/share"};
    QTest::newRow("drive root") << "D:/" << QStringList{"d:/"};
#else
    // Off Windows cleaning merges doubled slashes and drops the trailing one, but keeps letter
    // case.
    QTest::newRow("folder") << "/opt//Orvessa/" << QStringList{"/opt/Orvessa", "/opt", "/"};
    QTest::newRow("root") << "/" << QStringList{"/"};
    // "." and ".." steps are resolved before the chain is built.
    QTest::newRow("dot steps") << "/usr/./local/../local/Orvessa" << QStringList{"/usr/local/Orvessa", "/usr/local", "/usr", "/"};
#endif
}

void tst_PathForms::ancestry()
{
    QFETCH(QString, path);
    QFETCH(QStringList, keys);
    const QString clean = PathKeys::cleaned(path);
    QCOMPARE(PathKeys::ancestry(clean), keys);
    // Each folder above is within the ones above it, never the other way.
    for (int i = 1; i < keys.size(); ++i) {
        // The loop starts at 1 because keys[0] is the path itself, which counts as within itself
        // both ways.
        QVERIFY(PathKeys::isWithin(clean, keys.at(i)));
        QVERIFY(!PathKeys::isWithin(keys.at(i), clean));
    }
    // The last key must be a root once cleaned, or, for a share, the share itself, which starts
    // with "//".
    QVERIFY(PathKeys::isRoot(PathKeys::cleaned(keys.last())) || keys.last().startsWith(QLatin1String("//")));
}

void tst_PathForms::within_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("within");

    // A folder counts as within itself.
    QTest::newRow("the folder itself") << "/p/App" << "/p/App" << true;
    QTest::newRow("below") << "/p/App/x/y.dll" << "/p/App" << true;
    QTest::newRow("trailing separator") << "/p/App/x" << "/p/App/" << true;
    // Matching goes by whole steps, so "/p/AppData" is not within "/p/App".
    QTest::newRow("sibling with the same start") << "/p/AppData/x" << "/p/App" << false;
    QTest::newRow("above") << "/p" << "/p/App" << false;
    // Expected false: once ".." is resolved the path leads to /p/Other.
    QTest::newRow("climbing out") << "/p/App/../Other/x" << "/p/App" << false;
    // An empty path or an empty folder is within nothing.
    QTest::newRow("empty path") << "" << "/p/App" << false;
    QTest::newRow("empty folder") << "/p/App" << "" << false;
#ifdef Q_OS_WIN
    // On Windows letter case and separator style are ignored; elsewhere, as the next row shows,
    // case counts.
    QTest::newRow("letter case and separators") << "C:\\PROGRAM FILES\\app\\Uninstall.exe"
                                                << "C:/Program Files/App" << true;
#else
    QTest::newRow("letter case counts") << "/p/APP/x" << "/p/App" << false;
#endif
}

void tst_PathForms::within()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, within);
    QCOMPARE(PathKeys::isWithin(path, folder), within);
}

// Builds a main that runs every slot without a GUI application; the .moc include supplies the
// meta-object code for the Q_OBJECT class declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_PathForms)
#include "tst_pathforms.moc"
