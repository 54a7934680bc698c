/*
 * Tests the verdicts InstallPathGuard gives on candidate install folders (Invalid, Protected,
 * Allowed, Unreachable, NotAFolder) through Qt Test data tables, with separate rows for Windows
 * and for other systems. Table paths carry placeholders such as @HOME or @ROOT, which expand()
 * turns into real folders. initTestCase must run first, because it builds the temporary tree and,
 * on Linux, the symbolic links and the HOME and XDG variables the rows rely on. The Windows-only
 * slots change environment variables or registry values, ask for one verdict, then put the old
 * values back before comparing. On Linux, judgedByWhatIsThere relaunches this executable under
 * unshare with --bound-verdict, and main routes that call to boundVerdict, which bind-mounts a
 * folder and prints the verdict as a number.
 */
#include "engine/installpathguard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include "platform/systemfolders.h"

#include <QSettings>

#include <windows.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>

using appinstaller::InstallPathGuard;
using Verdict = InstallPathGuard::Verdict;

// Registers Verdict with Qt's meta-type system, so QTest::addColumn<Verdict> and QFETCH can carry
// it through the data tables.
Q_DECLARE_METATYPE(InstallPathGuard::Verdict)

// On Linux the user's folders come from a private HOME and XDG folders below a
// temporary root: @ROOT, @HOME, @DATA and @CONFIG in the tables stand for them.
// On Windows they are the system's own (Wine's C:/users/<user>): @HOME, @LOCAL
// (the local application data) and @DESKTOP stand for them, @ROOT for a
// temporary folder there. Only verdicts are
// asked for: nothing is removed.
class tst_InstallPathGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void checkInstallPath_data();
    void checkInstallPath();
    void otherProducts_data();
    void otherProducts();
    void protectedLocationsAreClean();
    void isPlainName_data();
    void isPlainName();
#ifdef Q_OS_WIN
    void systemFoldersFromTheSystem_data();
    void systemFoldersFromTheSystem();
    void relocatedProgramFiles_data();
    void relocatedProgramFiles();
    void systemFoldersIgnoreTheEnvironment();
    void shareOfThisMachine_data();
    void shareOfThisMachine();
#else
    void judgedByWhatIsThere_data();
    void judgedByWhatIsThere();
#endif

private:
    QString expand(QString path) const;

    // Temporary folder that lives for the whole run. On Linux it holds the private home, data and
    // config folders and the link fixtures, so every @ROOT row resolves below it, and the folder
    // is removed along with the test object.
    QTemporaryDir m_root;
};

// Runs once before any data function, so the tables and expand() already see the private HOME and
// XDG folders when they build rows such as the upper-cased home or the temp path.
void tst_InstallPathGuard::initTestCase()
{
    QVERIFY(m_root.isValid());
    {
        // An empty file for the NotAFolder row that names @ROOT/keep.txt. The inner scope closes
        // it before any verdict is asked.
        QFile keep(m_root.path() + "/keep.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
    }
#ifdef Q_OS_WIN
    // The Windows rows expand these placeholders from the running system. The test stops here
    // rather than let rows run on paths with a part missing.
    QVERIFY(QDir::isAbsolutePath(expand("@HOME")));
    QVERIFY(QDir::isAbsolutePath(expand("@LOCAL")));
    QVERIFY(QDir::isAbsolutePath(expand("@DESKTOP")));
    // @HOST names this machine in a loopback-share row. An empty COMPUTERNAME would turn
    // '//@HOST/Users/other' into '///Users/other'.
    QVERIFY(!expand("@HOST").isEmpty());
    // The tables take the home folder to lie two levels below a drive.
    QCOMPARE(QDir::cleanPath(expand("@HOME/../..")).size(), 3);
    // A product installed for the user alone, and another user's profile.
    QVERIFY(QDir().mkpath(expand("@LOCAL/Programs/Orvessa")));
    // (Only where the profiles may be written to; rows on it skip elsewhere.)
    QDir().mkpath(expand("@HOME/../Administrator/Documents"));
#else
    // Linux layout below the temporary root: a home with a Desktop, a data folder with
    // applications (for the start-menu rows), a config folder, and a Programs folder holding two
    // products, one with a Plugin subfolder for the inside-another-product rows.
    const QString root = m_root.path();
    QVERIFY(QDir().mkpath(root + "/home/Desktop"));
    QVERIFY(QDir().mkpath(root + "/data/applications"));
    QVERIFY(QDir().mkpath(root + "/config"));
    QVERIFY(QDir().mkpath(root + "/Programs/Orvessa"));
    QVERIFY(QDir().mkpath(root + "/Programs/Other/Plugin"));
    // Links for the link rows: toroot leads to the file system's root, tohome to the private home,
    // and tosandbox back to the temporary root itself.
    QVERIFY(QFile::link("/", root + "/toroot"));
    QVERIFY(QFile::link(root + "/home", root + "/tohome"));
    QVERIFY(QFile::link(root, root + "/tosandbox"));
    // Points the user's folders into the sandbox, so verdicts about home, desktop, data and config
    // concern only folders made here. The two comparisons below confirm that Qt picked up the
    // variables.
    qputenv("HOME", QFile::encodeName(root + "/home"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    QCOMPARE(QDir::homePath(), root + "/home");
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), root + "/home/Desktop");
#endif
}

// Removes only the user product folder made under the real local application data. rmdir leaves it
// in place if anything was put inside it. The Linux fixtures go away with m_root.
void tst_InstallPathGuard::cleanupTestCase()
{
#ifdef Q_OS_WIN
    QDir().rmdir(expand("@LOCAL/Programs/Orvessa"));
#endif
}

// Replaces placeholders with real folders. path is taken by value and edited in place. Example on
// Linux with root /tmp/x: '@HOME/Apps/Orvessa' becomes '/tmp/x/home/Apps/Orvessa'.
QString tst_InstallPathGuard::expand(QString path) const
{
#ifdef Q_OS_WIN
    // "@SHORT{path}": the short (8.3) name the system gives path.
    const int shortAt = path.indexOf("@SHORT{");
    // Only the first @SHORT{...} is resolved, and its inner path is expanded first, so
    // '@SHORT{@HOME/Documents}' works. 7 is the length of '@SHORT{'.
    if (shortAt >= 0) {
        const int end = path.indexOf('}', shortAt);
        const QString inner = expand(path.mid(shortAt + 7, end - shortAt - 7));
        const std::wstring native = QDir::toNativeSeparators(inner).toStdWString();
        wchar_t buffer[MAX_PATH];
        // GetShortPathNameW returns the length without the terminator on success, zero on failure,
        // and the size it needs when the buffer is too small. Only a length from 1 to MAX_PATH-1
        // is therefore taken as a name.
        const DWORD length = ::GetShortPathNameW(native.c_str(), buffer, MAX_PATH);
        const QString shortName = length > 0 && length < MAX_PATH ? QString::fromWCharArray(buffer, int(length))
                                                                  : QString();
        // With no short name the long inner path goes back in its place. checkInstallPath()
        // detects this and skips the row.
        path.replace(shortAt, end - shortAt + 1, shortName.isEmpty() ? inner : shortName);
    }
    // These placeholders come from the running system, so the rows' real paths differ from machine
    // to machine. LOCALAPPDATA is turned to forward slashes to match the other values.
    path.replace("@HOME", QDir::homePath());
    path.replace("@LOCAL", QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA")));
    path.replace("@DESKTOP", QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    path.replace("@ROOT", m_root.path());
    path.replace("@HOST", qEnvironmentVariable("COMPUTERNAME"));
#else
    const QString root = m_root.path();
    // Mirrors the folders initTestCase created and pointed HOME, XDG_DATA_HOME and XDG_CONFIG_HOME
    // at.
    path.replace("@HOME", root + "/home");
    path.replace("@DATA", root + "/data");
    path.replace("@CONFIG", root + "/config");
    path.replace("@ROOT", root);
#endif
    return path;
}

// Rows of a path and its expected verdict. Most paths stay symbolic here and are expanded in
// checkInstallPath(); a few need the real value while the table is built.
void tst_InstallPathGuard::checkInstallPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Verdict>("verdict");

#ifdef Q_OS_WIN
    // Invalid covers spellings that do not name one fixed folder: empty, relative, resource,
    // drive-relative, rooted without a drive, device and long-path prefixes, administrative
    // shares, streams, names Windows would trim, and '..' detours. A '..' path that lands on a
    // protected folder is still Protected, as rows further down show.
    QTest::newRow("empty") << "" << Verdict::Invalid;
    QTest::newRow("relative") << "Program Files/Orvessa" << Verdict::Invalid;
    // Qt takes ":/..." for a path into its resources, and for absolute.
    QTest::newRow("a path into Qt's resources") << ":/Orvessa" << Verdict::Invalid;
    QTest::newRow("a drive-like resource path") << "::/P/Orvessa" << Verdict::Invalid;
    // A QChar(0) inside the path. The row expects Invalid rather than a verdict on the text before
    // the zero.
    QTest::newRow("zero character") << QString("C:/Program Files/Orvessa") + QChar(0) + "/x" << Verdict::Invalid;
    QTest::newRow("drive letter only") << "C:" << Verdict::Invalid;
    // 'C:Orvessa' is relative to the current folder of drive C, and '/Program Files' is relative
    // to the current drive, so neither names one fixed folder.
    QTest::newRow("drive-relative") << "C:Orvessa" << Verdict::Invalid;
    QTest::newRow("drive-relative windows") << "C:Windows" << Verdict::Invalid;
    QTest::newRow("rooted on the current drive") << "/Program Files/Orvessa" << Verdict::Invalid;
    QTest::newRow("rooted backslash") << "\\Windows" << Verdict::Invalid;
    // Qt reads the long-path prefix away; no installer records these forms.
    QTest::newRow("long-path prefix") << "\\\\?\\C:\\Windows" << Verdict::Invalid;
    QTest::newRow("long-path prefix to a product") << "\\\\?\\C:\\Program Files\\Orvessa" << Verdict::Invalid;
    QTest::newRow("device namespace to the users") << "\\\\.\\C:\\Users" << Verdict::Invalid;
    QTest::newRow("device namespace to a product") << "\\\\.\\C:\\Program Files\\Orvessa" << Verdict::Invalid;
    QTest::newRow("administrative share") << "\\\\localhost\\C$\\Windows" << Verdict::Invalid;
    QTest::newRow("administrative share, slashes") << "//localhost/c$/Windows" << Verdict::Invalid;
    QTest::newRow("administrative share to a product") << "\\\\localhost\\C$\\Program Files\\Orvessa"
                                                        << Verdict::Invalid;
    QTest::newRow("administrative share root") << "\\\\localhost\\ADMIN$" << Verdict::Invalid;
    QTest::newRow("device path with slashes") << "//?/C:/Windows" << Verdict::Invalid;
    QTest::newRow("device namespace") << "\\\\.\\C:\\Windows" << Verdict::Invalid;
    QTest::newRow("UNC device path") << "\\\\?\\UNC\\server\\share" << Verdict::Invalid;
    // 'name:stream' and '::$INDEX_ALLOCATION' address an NTFS stream of the folder rather than the
    // folder itself.
    QTest::newRow("stream of a folder") << "C:/Program Files:$DATA" << Verdict::Invalid;
    QTest::newRow("stream of a product") << "C:/Program Files/Orvessa::$INDEX_ALLOCATION" << Verdict::Invalid;
    // Windows drops trailing dots and blanks from a name, so 'C:/Windows.' would open the Windows
    // folder. The rows expect such spellings to be refused outright.
    QTest::newRow("trailing dot") << "C:/Windows." << Verdict::Invalid;
    QTest::newRow("trailing blank") << "C:/Program Files " << Verdict::Invalid;
    QTest::newRow("trailing dots inside") << "C:/Program Files../Orvessa" << Verdict::Invalid;
    // 'C:/..' cannot go above the drive root. The next row shows that a detour through a sibling
    // is refused as well, even when it ends at an ordinary product folder.
    QTest::newRow("climbs above the drive") << "C:/../Orvessa" << Verdict::Invalid;
    QTest::newRow("down and up again") << "C:/Program Files/Other/../Orvessa" << Verdict::Invalid;

    // Protected places match regardless of case, slash direction or a trailing slash, as the
    // paired rows show.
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
    // @HOME/.. is the folder that holds the profiles. initTestCase requires it to lie one level
    // below the drive root.
    QTest::newRow("folder of the homes") << "@HOME/.." << Verdict::Protected;
    QTest::newRow("home") << "@HOME" << Verdict::Protected;
    // Expanded at table time, because toUpper() must act on the real path. Upper-casing the
    // placeholder itself would break it.
    QTest::newRow("home, other case") << expand("@HOME").toUpper() << Verdict::Protected;
    QTest::newRow("desktop") << "@DESKTOP" << Verdict::Protected;
    QTest::newRow("local application data") << "@LOCAL" << Verdict::Protected;
    QTest::newRow("user's programs") << "@LOCAL/Programs" << Verdict::Protected;
    // QDir::tempPath() is read while the table is built, so the row checks whatever temp folder
    // this machine uses.
    QTest::newRow("temp") << QDir::tempPath() << Verdict::Protected;
    QTest::newRow("public desktop") << "C:/Users/Public/Desktop" << Verdict::Protected;
    // Two '..' steps out of a product land on C:/Windows, and that landing place decides the
    // verdict, unlike 'down and up again' above.
    QTest::newRow("back into windows") << "C:/Program Files/Orvessa/../../Windows" << Verdict::Protected;
    // A server alone, or a share's root, is treated like a drive root.
    QTest::newRow("server") << "//server" << Verdict::Protected;
    QTest::newRow("share") << "//server/share" << Verdict::Protected;
    QTest::newRow("share, backslashes") << "\\\\server\\share\\" << Verdict::Protected;

    // Nothing below the system, other users' profiles or the shared files.
    QTest::newRow("below windows") << "C:/Windows/Fonts" << Verdict::Protected;
    // The folder does not need to exist: the verdict comes from where the path lies.
    QTest::newRow("below windows, missing") << "C:/Windows/Orvessa" << Verdict::Protected;
    QTest::newRow("below system32") << "C:/Windows/System32/drivers" << Verdict::Protected;
    // The row does not create 'Someone', so the verdict cannot rest on that folder being there.
    QTest::newRow("another user's profile") << "@HOME/../Someone" << Verdict::Protected;
    QTest::newRow("below another user's profile") << "@HOME/../Someone/AppData/Local/Programs/Orvessa"
                                                   << Verdict::Protected;
    QTest::newRow("below the public profile") << "C:/Users/Public/Documents/Orvessa" << Verdict::Protected;
    QTest::newRow("common files") << "C:/Program Files/Common Files" << Verdict::Protected;
    QTest::newRow("below common files") << "C:/Program Files/Common Files/Orvessa" << Verdict::Protected;
    QTest::newRow("below common files (x86)") << "C:/Program Files (x86)/Common Files/Orvessa" << Verdict::Protected;
    QTest::newRow("below common files, other case") << "c:/program files/COMMON FILES/system" << Verdict::Protected;
    // @LOCAL itself is protected, but a new name directly below it is allowed.
    QTest::newRow("below the user's standard folder") << "@LOCAL/Orvessa" << Verdict::Allowed;
    // ProgramData holds Windows' own data beside the products'.
    QTest::newRow("below program data") << "C:/ProgramData/Microsoft" << Verdict::Protected;
    QTest::newRow("below program data, missing") << "C:/ProgramData/Vendor/Orvessa" << Verdict::Protected;
    QTest::newRow("all-users start menu") << "C:/ProgramData/Microsoft/Windows/Start Menu/Programs"
                                          << Verdict::Protected;
    // The system's folders at the top of a drive.
    QTest::newRow("recovery") << "C:/Recovery" << Verdict::Protected;
    // Config.Msi and $RECYCLE.BIN are protected below as well as themselves, with case ignored.
    QTest::newRow("below config.msi") << "C:/Config.Msi/Orvessa" << Verdict::Protected;
    QTest::newRow("recycle bin, other case") << "c:/$RECYCLE.BIN/S-1-5-21" << Verdict::Protected;
    QTest::newRow("system volume information") << "C:/System Volume Information" << Verdict::Protected;
    QTest::newRow("perflogs") << "C:/PerfLogs" << Verdict::Protected;
    // Drives Z: and Q: show that these top-level names are protected on other drive letters too,
    // whether the drive is present or not.
    QTest::newRow("recovery on the other drive") << "Z:/Recovery" << Verdict::Protected;
    QTest::newRow("recycle bin of a drive not there") << "Q:/$Recycle.Bin/S-1-5-21" << Verdict::Protected;

    // Short (8.3) names are other spellings of the same folders.
    QTest::newRow("short name of program files") << "@SHORT{C:/Program Files}" << Verdict::Protected;
    QTest::newRow("short name of program files (x86)") << "@SHORT{C:/Program Files (x86)}" << Verdict::Protected;
    QTest::newRow("short name of common files") << "@SHORT{C:/Program Files/Common Files}" << Verdict::Protected;
    QTest::newRow("below a short name of common files") << "@SHORT{C:/Program Files/Common Files}/Orvessa"
                                                        << Verdict::Protected;
    QTest::newRow("below windows, by a short name") << "@SHORT{C:/Windows/globalization}" << Verdict::Protected;
    QTest::newRow("below windows, missing, by a short name") << "@SHORT{C:/Windows/globalization}/Orvessa"
                                                             << Verdict::Protected;
    // The Administrator profile is made in initTestCase only where the profiles folder can be
    // written. Elsewhere the row skips because the folder is missing.
    QTest::newRow("short name of the documents") << "@SHORT{@HOME/Documents}" << Verdict::Protected;
    QTest::newRow("short name of another user's profile") << "@SHORT{@HOME/../Administrator}" << Verdict::Protected;
    // A product below a short spelling of Program Files is allowed, just as it is below the long
    // spelling.
    QTest::newRow("product below a short name") << "@SHORT{C:/Program Files}/Orvessa" << Verdict::Allowed;

    QTest::newRow("product folder") << "C:/Program Files/Orvessa" << Verdict::Allowed;
    QTest::newRow("product folder, backslashes") << "C:\\Program Files\\Orvessa\\" << Verdict::Allowed;
    QTest::newRow("product folder, lower case") << "c:/program files/orvessa" << Verdict::Allowed;
    QTest::newRow("product folder (x86)") << "C:/Program Files (x86)/Orvessa" << Verdict::Allowed;
    QTest::newRow("user's product folder") << "@LOCAL/Programs/Orvessa" << Verdict::Allowed;
    // Only some names below a drive root are protected. Other new folders there, like this one,
    // are allowed.
    QTest::newRow("below a drive root") << "C:/Orvessa" << Verdict::Allowed;
    // Not known to be gone where the drive or the share cannot be reached.
    QTest::newRow("on a drive not there") << "Q:/Prodex" << Verdict::Unreachable;
    // A share of this machine leads back to its own folders.
    QTest::newRow("loopback share to another profile") << "\\\\localhost\\Users\\other" << Verdict::Protected;
    // Host names compare without regard to case. The loopback address and the name from @HOST
    // reach the same machine as localhost.
    QTest::newRow("loopback share, upper case") << "//LOCALHOST/Users/other" << Verdict::Protected;
    QTest::newRow("loopback address") << "//127.0.0.1/Users/other" << Verdict::Protected;
    QTest::newRow("loopback IPv6 literal") << "//0--1.ipv6-literal.net/Users/other" << Verdict::Protected;
    QTest::newRow("this machine by name") << "//@HOST/Users/other" << Verdict::Protected;
    // A share that cannot be reached gives Unreachable for folders below it, while its root alone
    // gave Protected above.
    QTest::newRow("below a share not reached") << "//server/share/Orvessa" << Verdict::Unreachable;
    // A dot inside a name is not a trailing dot, so the name is not refused.
    QTest::newRow("name with dots inside") << "C:/Program Files/Orvessa.2" << Verdict::Allowed;
#else
    // Linux rows. The relative, resource and zero-character cases match the Windows ones.
    QTest::newRow("empty") << "" << Verdict::Invalid;
    QTest::newRow("relative") << "Programs/Orvessa" << Verdict::Invalid;
    // Qt takes ":/..." for a path into its resources, and for absolute.
    QTest::newRow("a path into Qt's resources") << ":/Orvessa" << Verdict::Invalid;
    QTest::newRow("a drive-like resource path") << "::/P/Orvessa" << Verdict::Invalid;
    // './' and '../' forms are relative, whatever the current folder is.
    QTest::newRow("dot relative") << "./Orvessa" << Verdict::Invalid;
    QTest::newRow("parent relative") << "../Orvessa" << Verdict::Invalid;
    QTest::newRow("zero character") << QString("@ROOT/Programs/Orvessa") + QChar(0) + "/x" << Verdict::Invalid;
    QTest::newRow("climbs above the root") << "/../Orvessa" << Verdict::Invalid;

    // '//' and '/.' clean to the root. '/usr/bin/..' and '/opt/../etc' are judged by where they
    // land, here /usr and /etc.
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

    // The top-level folders are protected themselves, but new folders below /opt, /usr/local and
    // /tmp are allowed. /usr/local/bin, /usr/local/share and /usr/local/lib stay protected.
    QTest::newRow("below opt") << "/opt/Orvessa" << Verdict::Allowed;
    QTest::newRow("deeper below opt") << "/opt/vendor/Orvessa" << Verdict::Allowed;
    QTest::newRow("below usr/local") << "/usr/local/Orvessa" << Verdict::Allowed;
    QTest::newRow("below tmp") << "/tmp/some/Orvessa" << Verdict::Allowed;
    // A folder right below /home is a user's profile.
    QTest::newRow("another user's home") << "/home/someone" << Verdict::Protected;
    // The whole profile of another user is closed, not only its top folder.
    QTest::newRow("below another user's home") << "/home/someone/Apps/Orvessa" << Verdict::Protected;

    // Nothing below the system folders, whether it is there or not.
    QTest::newRow("below var/lib") << "/var/lib/orvessa" << Verdict::Protected;
    QTest::newRow("below usr/share") << "/usr/share/doc" << Verdict::Protected;
    QTest::newRow("below usr/lib") << "/usr/lib/x86_64-linux-gnu" << Verdict::Protected;
    QTest::newRow("below etc") << "/etc/ssl" << Verdict::Protected;
    QTest::newRow("below etc, missing") << "/etc/orvessa" << Verdict::Protected;
    QTest::newRow("below boot") << "/boot/grub" << Verdict::Protected;
    QTest::newRow("below proc") << "/proc/self" << Verdict::Protected;
    QTest::newRow("below sys") << "/sys/kernel" << Verdict::Protected;
    QTest::newRow("below dev") << "/dev/shm" << Verdict::Protected;
    QTest::newRow("below run") << "/run/lock" << Verdict::Protected;
    QTest::newRow("below srv") << "/srv/orvessa" << Verdict::Protected;
    QTest::newRow("below bin") << "/bin/orvessa" << Verdict::Protected;
    QTest::newRow("below lib") << "/lib/modules" << Verdict::Protected;
    QTest::newRow("below sbin") << "/sbin/orvessa" << Verdict::Protected;
    // /var/tmp stays closed even though folders below /tmp are allowed.
    QTest::newRow("below var/tmp") << "/var/tmp/Orvessa" << Verdict::Protected;
    QTest::newRow("below usr/local/bin") << "/usr/local/bin/orvessa" << Verdict::Protected;
    QTest::newRow("below usr/local/share") << "/usr/local/share/orvessa" << Verdict::Protected;
    QTest::newRow("usr/local/lib itself") << "/usr/local/lib" << Verdict::Protected;

    // Each user folder is protected itself. Products may still go below the home and below the
    // start menu, as later rows show.
    QTest::newRow("home") << "@HOME" << Verdict::Protected;
    QTest::newRow("home with slash") << "@HOME/" << Verdict::Protected;
    // @ROOT is the parent of the private home. Parents of protected folders are protected as well,
    // as the next rows also show.
    QTest::newRow("folder of the homes") << "@ROOT" << Verdict::Protected;
    // QTemporaryDir places m_root below QDir::tempPath(), so the temp folder is an ancestor of the
    // private home.
    QTest::newRow("ancestor of home") << QDir::cleanPath(QDir::tempPath()) << Verdict::Protected;
    QTest::newRow("desktop") << "@HOME/Desktop" << Verdict::Protected;
    QTest::newRow("documents") << "@HOME/Documents" << Verdict::Protected;
    QTest::newRow("downloads") << "@HOME/Downloads" << Verdict::Protected;
    QTest::newRow("data") << "@DATA" << Verdict::Protected;
    QTest::newRow("config") << "@CONFIG" << Verdict::Protected;
    QTest::newRow("start menu") << "@DATA/applications" << Verdict::Protected;
    // The public desktop lies at appinstaller/PublicDesktop under the data folder, so both it and
    // its parent are protected.
    QTest::newRow("public desktop") << "@DATA/appinstaller/PublicDesktop/" << Verdict::Protected;
    QTest::newRow("ancestor of the public desktop") << "@DATA/appinstaller" << Verdict::Protected;
    // Climbing out of a product back into the private home is judged by the place it lands.
    QTest::newRow("back into home") << "@ROOT/Programs/Orvessa/../../home" << Verdict::Protected;
    // A '..' path that does not land on a protected folder is Invalid, whether it stops at
    // Programs or goes on to a sibling product.
    QTest::newRow("another product's parent") << "@ROOT/Programs/Other/.." << Verdict::Invalid;
    QTest::newRow("down and up again") << "@ROOT/Programs/Other/../Orvessa" << Verdict::Invalid;

    // Allowed cases: product folders that exist, one that is missing, one below the home and one
    // below the start menu. A trailing slash makes no difference.
    QTest::newRow("product folder") << "@ROOT/Programs/Orvessa" << Verdict::Allowed;
    QTest::newRow("product folder with slash") << "@ROOT/Programs/Orvessa/" << Verdict::Allowed;
    QTest::newRow("product folder below home") << "@HOME/Apps/Orvessa" << Verdict::Allowed;
    QTest::newRow("missing product folder") << "@ROOT/Programs/Missing" << Verdict::Allowed;
    QTest::newRow("product in the start menu") << "@DATA/applications/Orvessa" << Verdict::Allowed;

    // Links are resolved before judging, so a path through toroot reaches the real /usr, /etc and
    // /opt and gets their verdicts.
    QTest::newRow("through a link to the root") << "@ROOT/toroot/usr" << Verdict::Protected;
    QTest::newRow("through a link to the root, below usr") << "@ROOT/toroot/usr/share/doc" << Verdict::Protected;
    QTest::newRow("through a link to the root, below etc") << "@ROOT/toroot/etc/orvessa" << Verdict::Protected;
    QTest::newRow("through a link to the root, below opt") << "@ROOT/toroot/opt/Orvessa" << Verdict::Allowed;
    // tosandbox/home is the private home reached by another path, and tohome/Apps is a new folder
    // below that home.
    QTest::newRow("through a link to the sandbox") << "@ROOT/tosandbox/home" << Verdict::Protected;
    QTest::newRow("through a link below home") << "@ROOT/tohome/Apps" << Verdict::Allowed;
    // The last component is removed as a link, never followed.
    QTest::newRow("a link to the root itself") << "@ROOT/toroot" << Verdict::Allowed;
#endif
    // An install folder is a folder: a file the path names is not the product.
    QTest::newRow("a file") << "@ROOT/keep.txt" << Verdict::NotAFolder;
}

// Rows add the install folders recorded for other products. A candidate that equals, holds or lies
// inside one of them is protected; a sibling is not.
void tst_InstallPathGuard::otherProducts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<Verdict>("verdict");

#ifdef Q_OS_WIN
    // One other product, shared by the first rows.
    const QStringList other{"C:/Apps/Other"};
    QTest::newRow("beside another product") << "C:/Apps/Orvessa" << other << Verdict::Allowed;
    QTest::newRow("folder holding another product") << "C:/Apps" << other << Verdict::Protected;
    QTest::newRow("folder holding it, other case") << "c:/APPS" << other << Verdict::Protected;
    QTest::newRow("another product itself, backslashes") << "C:\\Apps\\Other\\" << other << Verdict::Protected;
    // Nothing inside another product's folder is this product's.
    QTest::newRow("inside another product") << "C:/Apps/Other/Plugin" << other << Verdict::Protected;
    QTest::newRow("deep inside another product, other case") << "c:/apps/OTHER/a/b" << other << Verdict::Protected;
    // Matching goes by whole path components: Other2 is not inside Other.
    QTest::newRow("beside another product, a longer name") << "C:/Apps/Other2" << other << Verdict::Allowed;
    // A damaged entry recording a protected place, or a folder above one,
    // leaves the products below it alone.
    QTest::newRow("another product recorded as the drive")
        << "C:/Apps/Orvessa" << QStringList{"C:\\"} << Verdict::Allowed;
    QTest::newRow("another product recorded as Program Files")
        << "C:/Program Files/Orvessa" << QStringList{"C:/Program Files"} << Verdict::Allowed;
    // The short spelling of Program Files is recognised in a record as well.
    QTest::newRow("another product recorded as Program Files, by a short name")
        << "C:/Program Files/Orvessa" << QStringList{"@SHORT{C:/Program Files}"} << Verdict::Allowed;
    QTest::newRow("another product recorded as the user's programs")
        << "@LOCAL/Programs/Orvessa" << QStringList{"@LOCAL/Programs"} << Verdict::Allowed;
    QTest::newRow("another product recorded as the profiles' folder")
        << "@LOCAL/Programs/Orvessa" << QStringList{"@HOME/.."} << Verdict::Allowed;
    // Records are compared after slashes and case are normalised, so 'c:\apps\OTHER\' still makes
    // C:/Apps hold a product.
    QTest::newRow("recorded with backslashes and another case")
        << "C:/Apps" << QStringList{"c:\\apps\\OTHER\\"} << Verdict::Protected;
    // A product recorded below the candidate protects the candidate, because the candidate holds
    // it.
    QTest::newRow("another product inside this one")
        << "@LOCAL/Programs/Orvessa" << QStringList{"@LOCAL/Programs/Orvessa/Addon"} << Verdict::Protected;
    // Records on shares count the same way, so the share folder holding one is Protected rather
    // than Unreachable.
    QTest::newRow("another product on a share")
        << "//server/share/Apps" << QStringList{"\\\\server\\share\\Apps\\Other"} << Verdict::Protected;
    // A relative record cannot be placed, so it is dropped instead of being matched.
    QTest::newRow("relative record ignored") << "C:/Apps/Orvessa" << QStringList{"Apps/Orvessa"} << Verdict::Allowed;
#else
    // Linux records sit in the sandbox's Programs folder that initTestCase made.
    const QStringList other{"@ROOT/Programs/Other"};
    QTest::newRow("beside another product") << "@ROOT/Programs/Orvessa" << other << Verdict::Allowed;
    QTest::newRow("folder holding another product") << "@ROOT/Programs" << other << Verdict::Protected;
    QTest::newRow("another product itself") << "@ROOT/Programs/Other/" << other << Verdict::Protected;
    // Nothing inside another product's folder is this product's.
    QTest::newRow("inside another product") << "@ROOT/Programs/Other/Plugin" << other << Verdict::Protected;
    QTest::newRow("deep inside another product") << "@ROOT/Programs/Other/a/b" << other << Verdict::Protected;
    // Links in the candidate are resolved before comparing: tosandbox leads back into
    // @ROOT/Programs/Other.
    QTest::newRow("inside another product, through a link") << "@ROOT/tosandbox/Programs/Other/Plugin" << other
                                                           << Verdict::Protected;
    QTest::newRow("beside another product, a longer name") << "@ROOT/Programs/Other2" << other << Verdict::Allowed;
    // A damaged entry recording a protected place, or a folder above one,
    // leaves the products below it alone.
    QTest::newRow("another product recorded as the root") << "@ROOT/Programs/Orvessa" << QStringList{"/"}
                                                          << Verdict::Allowed;
    QTest::newRow("another product recorded as /opt") << "/opt/Orvessa" << QStringList{"/opt"} << Verdict::Allowed;
    QTest::newRow("another product recorded as the home") << "@HOME/Apps/Orvessa" << QStringList{"@HOME"}
                                                          << Verdict::Allowed;
    // The record is resolved too. tohome names the private home, which is protected, so the record
    // is ignored.
    QTest::newRow("another product recorded as the home, through a link")
        << "@HOME/Apps/Orvessa" << QStringList{"@ROOT/tohome"} << Verdict::Allowed;
    QTest::newRow("another product inside this one") << "@ROOT/Programs/Orvessa"
                                                     << QStringList{"@ROOT/Programs/Orvessa/Addon"} << Verdict::Protected;
    // './' and the trailing slash are cleaned from the record before it is compared.
    QTest::newRow("recorded with a slash at the end and a detour")
        << "@ROOT/Programs" << QStringList{"@ROOT/Programs/./Other/"} << Verdict::Protected;
    QTest::newRow("relative record ignored") << "@ROOT/Programs/Orvessa" << QStringList{"Programs/Orvessa"}
                                             << Verdict::Allowed;
    // A resource-style record is ignored, like a relative one.
    QTest::newRow("resource path record ignored") << "@ROOT/Programs/Orvessa" << QStringList{"::/P/x"}
                                                  << Verdict::Allowed;
#endif
}

// Expands the candidate and each record separately, then passes the records as the second argument
// to checkInstallPath.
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

// Expands the row and asks for its verdict. Rows with @SHORT{} are first checked for a real short
// spelling on this machine.
void tst_InstallPathGuard::checkInstallPath()
{
    QFETCH(QString, path);
    QFETCH(Verdict, verdict);
    const QString expanded = expand(path);
    if (path.contains("@SHORT{")) {
        // Without a short name the row would only repeat the long one.
        const QString inner = path.mid(7, path.indexOf('}') - 7);
        // A folder that is missing here has no short name to test.
        if (!QFileInfo::exists(expand(inner)))
            QSKIP("the folder is not on this system");
        // If the expansion still starts with the long path (case ignored), no different spelling
        // was produced, and the row would only repeat a long-name row.
        if (QDir::fromNativeSeparators(expanded).startsWith(QDir::cleanPath(expand(inner)), Qt::CaseInsensitive))
            QSKIP("this file system gives the folder no short name");
        qDebug() << "short name:" << expanded;
    }
    QCOMPARE(InstallPathGuard::checkInstallPath(expanded), verdict);
}

// Checks a few expected entries of protectedLocations(), then that every entry is absolute and
// already in QDir::cleanPath form.
void tst_InstallPathGuard::protectedLocationsAreClean()
{
    const QStringList locations = InstallPathGuard::protectedLocations();
#ifdef Q_OS_WIN
    QVERIFY(locations.contains(expand("@HOME")));
    QVERIFY(locations.contains(expand("@DESKTOP")));
    QVERIFY(locations.contains(expand("@LOCAL/Programs")));
    // The Windows folder is matched without regard to case, because its spelling comes from the
    // system.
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

// A plain name is a single path component. Empty names, names made only of dots or blanks,
// separators and zero characters are refused; a leading dot, doubled dots inside a name, blanks
// between words and non-Latin letters are accepted.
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

#ifdef Q_OS_WIN
// Rows name the environment variables to overwrite, the folder to write into them, the path to
// judge and the expected verdict.
void tst_InstallPathGuard::systemFoldersFromTheSystem_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Verdict>("verdict");

    // An elevated program inherits the user's own variables (HKCU\Environment).
    const QStringList system{"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
                             "CommonProgramFiles", "CommonProgramFiles(x86)", "CommonProgramW6432",
                             "ProgramData", "ALLUSERSPROFILE", "PUBLIC", "USERPROFILE"};
    // Every listed variable points at a new, harmless folder, yet the real system folders stay
    // protected.
    QTest::newRow("system32") << system << "@ROOT/harmless" << "C:/Windows/System32/x" << Verdict::Protected;
    QTest::newRow("program files") << system << "@ROOT/harmless" << "C:/Program Files" << Verdict::Protected;
    QTest::newRow("below program data") << system << "@ROOT/harmless" << "C:/ProgramData/x" << Verdict::Protected;
    QTest::newRow("below common files") << system << "@ROOT/harmless" << "C:/Program Files/Common Files/x"
                                        << Verdict::Protected;
    QTest::newRow("below the public profile") << system << "@ROOT/harmless" << "C:/Users/Public/Documents/x"
                                              << Verdict::Protected;
    // Below the user's profile products may go: a profile named by the
    // environment would open a system folder to them.
    QTest::newRow("profile named as the Windows folder")
        << QStringList{"USERPROFILE"} << "C:/Windows" << "C:/Windows/System32/x" << Verdict::Protected;
    QTest::newRow("profile named as ProgramData")
        << QStringList{"USERPROFILE"} << "C:/ProgramData" << "C:/ProgramData/Microsoft/x" << Verdict::Protected;
    QTest::newRow("profile named as Common Files")
        << QStringList{"USERPROFILE"} << "C:/Program Files/Common Files" << "C:/Program Files/Common Files/x/y"
        << Verdict::Protected;
    // Even with every listed variable set to C:/Windows, a product below the real local
    // application data is still allowed, so the verdict does not follow these variables into the
    // Windows folder.
    QTest::newRow("the real profile still takes products")
        << system << "C:/Windows" << "@LOCAL/Programs/Orvessa" << Verdict::Allowed;
}

// Sets the row's variables for the span of a single verdict and restores the saved values before
// comparing, so a failing row does not leave the environment changed for later rows.
void tst_InstallPathGuard::systemFoldersFromTheSystem()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, value);
    QFETCH(QString, path);
    QFETCH(Verdict, verdict);

    // The folder is created first and written with backslashes, the form Windows variables hold.
    const QString folder = QDir::toNativeSeparators(expand(value));
    QVERIFY(QDir().mkpath(folder));
    QHash<QString, QByteArray> saved;
    for (const QString &name : qAsConst(variables)) {
        saved.insert(name, qgetenv(name.toLatin1().constData()));
        qputenv(name.toLatin1().constData(), folder.toLocal8Bit());
    }
    const Verdict judged = InstallPathGuard::checkInstallPath(expand(path));
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        qputenv(it.key().toLatin1().constData(), it.value());
    QCOMPARE(judged, verdict);
}

// Paths below the Program Files location that the next test writes into the registry. None of
// these folders is created.
void tst_InstallPathGuard::relocatedProgramFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Verdict>("verdict");
    QTest::newRow("Program Files itself") << "C:/Relocated Programs" << Verdict::Protected;
    QTest::newRow("its Common Files") << "C:/Relocated Programs/Common Files/Vendor" << Verdict::Protected;
    QTest::newRow("a product in it") << "C:/Relocated Programs/Orvessa" << Verdict::Allowed;
}

// An administrator may have put Program Files elsewhere (another drive, another
// name): the system's record says where, the environment may say otherwise.
void tst_InstallPathGuard::relocatedProgramFiles()
{
    QFETCH(QString, path);
    QFETCH(Verdict, verdict);

    // The Program Files and Common Files entries are rewritten in both the 64-bit and the 32-bit
    // registry views, so the relocation shows whichever view is read.
    const QString key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const QString relocated = "C:\\Relocated Programs";
    QSettings native(key, QSettings::Registry64Format);
    QSettings x86(key, QSettings::Registry32Format);
    const QStringList names{"ProgramFilesDir", "ProgramFilesDir (x86)", "ProgramW6432Dir"};
    const QStringList commonNames{"CommonFilesDir", "CommonFilesDir (x86)", "CommonW6432Dir"};
    // Old values are saved in the order they are written and taken back in that same order. An
    // invalid QVariant marks an entry that did not exist, and that entry is removed again.
    QList<QVariant> saved;
    for (QSettings *view : {&native, &x86}) {
        for (const QString &name : names + commonNames) {
            saved << view->value(name);
            // Names from the first list get the relocated folder itself. The Common Files names
            // get its Common Files subfolder.
            view->setValue(name, names.contains(name) ? relocated : relocated + "\\Common Files");
        }
        // sync() writes the change out before any verdict is asked.
        view->sync();
    }
    const QString harmless = QDir::toNativeSeparators(expand("@ROOT/harmless"));
    QVERIFY(QDir().mkpath(harmless));
    // The matching environment variables point at a harmless temporary folder, so a Protected
    // verdict for the relocated folder can only come from the registry.
    QHash<QString, QByteArray> savedVariables;
    for (const char *name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "CommonProgramFiles",
                             "CommonProgramFiles(x86)", "CommonProgramW6432"}) {
        savedVariables.insert(name, qgetenv(name));
        qputenv(name, harmless.toLocal8Bit());
    }
    // The rows are literal paths, so no expand() is needed.
    const Verdict judged = InstallPathGuard::checkInstallPath(path);
    for (auto it = savedVariables.cbegin(); it != savedVariables.cend(); ++it)
        qputenv(it.key().toLatin1().constData(), it.value());
    for (QSettings *view : {&native, &x86}) {
        for (const QString &name : names + commonNames) {
            const QVariant value = saved.takeFirst();
            if (value.isValid())
                view->setValue(name, value);
            else
                view->remove(name);
        }
        view->sync();
    }
    QCOMPARE(judged, verdict);
}

// The folders the system records stay where they are whatever the
// environment says, and a 32-bit program on 64-bit Windows knows the 64-bit
// Program Files too.
void tst_InstallPathGuard::systemFoldersIgnoreTheEnvironment()
{
    using appinstaller::platform::SystemFolder;
    using appinstaller::platform::systemFolder;
    // The folder kinds asked for, in an order the index checks below rely on: 2 and 3 are the x86
    // and 64-bit Program Files, and 5 and 6 are the x86 and 64-bit Common Files.
    const SystemFolder all[] = {SystemFolder::Windows,        SystemFolder::ProgramFiles,
                                SystemFolder::ProgramFilesX86, SystemFolder::ProgramFilesX64,
                                SystemFolder::CommonFiles,    SystemFolder::CommonFilesX86,
                                SystemFolder::CommonFilesX64, SystemFolder::ProgramData,
                                SystemFolder::Public,         SystemFolder::UserProfiles,
                                SystemFolder::Profile};
    QStringList before;
    for (SystemFolder folder : all)
        before << systemFolder(folder);
    const QString harmless = QDir::toNativeSeparators(expand("@ROOT/harmless"));
    QVERIFY(QDir().mkpath(harmless));
    const char *variables[] = {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
                               "CommonProgramFiles", "CommonProgramFiles(x86)", "CommonProgramW6432",
                               "ProgramData", "ALLUSERSPROFILE", "PUBLIC", "USERPROFILE", "SystemDrive"};
    QHash<QByteArray, QByteArray> saved;
    // All thirteen variables, SystemDrive included, point at the same harmless folder while
    // systemFolder() is asked again. Each answer must match the one given before.
    for (const char *name : variables) {
        saved.insert(name, qgetenv(name));
        qputenv(name, harmless.toLocal8Bit());
    }
    QStringList redirected;
    for (SystemFolder folder : all)
        redirected << systemFolder(folder);
    // Restored before the comparison, so later slots see the real environment even if it fails.
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        qputenv(it.key().constData(), it.value());
    QCOMPARE(redirected, before);

    BOOL wow64 = FALSE;
    ::IsWow64Process(::GetCurrentProcess(), &wow64);
    // A 64-bit build, or a 32-bit process under WOW64, both mean 64-bit Windows.
    const bool windows64 = sizeof(void *) == 8 || wow64;
    for (int i = 0; i < before.size(); ++i) {
        const bool only64 = all[i] == SystemFolder::ProgramFilesX64 || all[i] == SystemFolder::CommonFilesX64;
        // On 32-bit Windows the 64-bit-only folders must come back empty. Each other folder must
        // be an existing absolute directory.
        if (only64 && !windows64)
            QVERIFY(before.at(i).isEmpty());
        else
            QVERIFY2(QDir::isAbsolutePath(before.at(i)) && QFileInfo(before.at(i)).isDir(),
                     qPrintable(QString::number(i) + ": " + before.at(i)));
    }
    if (windows64) {
        // On 64-bit Windows the 64-bit folders must differ from the x86 ones, and ProgramFilesX64
        // must equal the restored ProgramW6432 with its backslashes turned to slashes.
        QVERIFY(before.at(3).compare(before.at(2), Qt::CaseInsensitive) != 0);
        QVERIFY(before.at(6).compare(before.at(5), Qt::CaseInsensitive) != 0);
        QVERIFY(!before.at(3).compare(QString::fromLocal8Bit(qgetenv("ProgramW6432")).replace('\\', '/'),
                                      Qt::CaseInsensitive));
    }
}

void tst_InstallPathGuard::shareOfThisMachine_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Verdict>("verdict");

    // "fileserver" is no name of this machine; its share "apps" is a folder here.
    QTest::newRow("a folder on the share") << "//fileserver/apps/Orvessa" << Verdict::Protected;
    QTest::newRow("missing below the share") << "//fileserver/apps/Vendor/Orvessa" << Verdict::Protected;
    QTest::newRow("other letter case") << "//FILESERVER/Apps/orvessa" << Verdict::Protected;
    // A host name with no folder under the unc folder cannot be reached.
    QTest::newRow("a share of no machine") << "//nofileserver/apps/Orvessa" << Verdict::Unreachable;
}

// Wine reaches "\\server\share" through its prefix's dosdevices/unc folder,
// on this machine's own volumes, and gives the folders there the serial
// number of the drive they lie on, as Windows does for a share of this machine.
void tst_InstallPathGuard::shareOfThisMachine()
{
    QFETCH(QString, path);
    QFETCH(Verdict, verdict);

    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        QSKIP("a share of this machine is made through Wine's unc folder (WINEPREFIX is not set)");
    // The code takes drive Z: to reach the host's root, so 'Z:' plus the prefix path names the unc
    // folder from inside. Creating fileserver/apps/Orvessa there gives the share its folders.
    const QString share = "Z:" + prefix + "/dosdevices/unc/fileserver/apps";
    QVERIFY(QDir().mkpath(share + "/Orvessa"));
    // The rows' paths are literal and are not expanded.
    QCOMPARE(InstallPathGuard::checkInstallPath(path), verdict);
}
#else
// source is bound onto @ROOT/bound in a child process, and path is judged there. The verdict must
// follow the folder that is actually mounted.
void tst_InstallPathGuard::judgedByWhatIsThere_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Verdict>("verdict");

    // A folder bound to @ROOT/bound has another path, and is the same folder.
    QTest::newRow("system folder itself") << "/usr" << "@ROOT/bound" << Verdict::Protected;
    QTest::newRow("below a system folder") << "/usr" << "@ROOT/bound/share" << Verdict::Protected;
    QTest::newRow("two levels below a system folder") << "/usr" << "@ROOT/bound/share/doc" << Verdict::Protected;
    QTest::newRow("missing below a system folder") << "/etc" << "@ROOT/bound/orvessa" << Verdict::Protected;
    QTest::newRow("home itself") << "@HOME" << "@ROOT/bound" << Verdict::Protected;
    QTest::newRow("desktop below home") << "@HOME" << "@ROOT/bound/Desktop" << Verdict::Protected;
    QTest::newRow("product folder below home") << "@HOME" << "@ROOT/bound/Apps" << Verdict::Allowed;
    // Binding an ordinary folder carries its status along: a new name below it is allowed.
    QTest::newRow("product folder elsewhere") << "@ROOT/Programs" << "@ROOT/bound/Orvessa" << Verdict::Allowed;
    // A volume mounted at the install folder: its root, as "D:/" is.
    QTest::newRow("a mount point itself") << "@ROOT/Programs/Orvessa" << "@ROOT/bound" << Verdict::Protected;
}

// The verdict is asked of a child in a mount namespace of its own, where
// source is bound to @ROOT/bound: the bind goes with the child.
void tst_InstallPathGuard::judgedByWhatIsThere()
{
    QFETCH(QString, source);
    QFETCH(QString, path);
    QFETCH(Verdict, verdict);

    if (::geteuid() != 0)
        QSKIP("binding a folder needs root");
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
        QSKIP("unshare (util-linux) is not installed");
    const QString bound = expand("@ROOT/bound");
    QVERIFY(QDir().mkpath(bound));
    QProcess child;
    // unshare --mount with private propagation gives the child its own mount namespace, so the
    // bind it makes never appears in this process or on the host.
    child.start(unshare, {"--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
                          "--bound-verdict", expand(source), bound, expand(path)});
    // A 30-second limit, so a hung child fails the row instead of blocking the run.
    QVERIFY(child.waitForFinished(30000));
    const QByteArray output = child.readAllStandardOutput().trimmed();
    // A non-zero exit code identifies the child's failure: 2 for a wrong argument count, 3 when
    // mount fails. Standard error carries mount's message.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardError().constData());
    // The child prints the verdict as its integer value, so the expected enum is converted the
    // same way.
    QCOMPARE(output, QByteArray::number(int(verdict)));
    // Removes the empty mount point. The bind existed only in the child's namespace.
    QDir().rmdir(bound);
}

// The child: binds source to target, prints the verdict on path.
static int boundVerdict(int argc, char **argv)
{
    // argv holds the program, --bound-verdict, source, target and path.
    if (argc != 5)
        return 2;
    // The bind is made before the guard runs, so the guard sees the bound folder at the target.
    if (::mount(argv[2], argv[3], nullptr, MS_BIND, nullptr) != 0) {
        std::perror("mount");
        return 3;
    }
    QCoreApplication app(argc, argv);
    // argv[4] was passed by QProcess from the expanded path, and decodeName turns it back into
    // that QString.
    const Verdict verdict = InstallPathGuard::checkInstallPath(QFile::decodeName(argv[4]));
    std::printf("%d\n", int(verdict));
    return 0;
}
#endif

int main(int argc, char **argv)
{
#ifndef Q_OS_WIN
    // The child branch is taken before QTest sees the arguments, so --bound-verdict never reaches
    // qExec.
    if (argc > 1 && std::strcmp(argv[1], "--bound-verdict") == 0)
        return boundVerdict(argc, argv);
#endif
    QCoreApplication app(argc, argv);
    tst_InstallPathGuard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_installpathguard.moc"
