#include "engine/installpathguard.h"

#include "platform/publicdesktop.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace appinstaller {

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif

QString cleaned(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// Absolute on the file system: Qt also takes ":/..." for absolute, a path
// into its own resources, which names no folder on disk.
bool isAbsoluteOnDisk(const QString &path)
{
    return QDir::isAbsolutePath(path) && !path.startsWith(QLatin1Char(':'));
}

void addLocation(QStringList &list, const QString &path)
{
    if (path.isEmpty() || !isAbsoluteOnDisk(path))
        return;
    const QString clean = cleaned(path);
    if (!list.contains(clean, kCase))
        list.append(clean);
    // A location reached through a link ("/var/run") is protected under its
    // real path as well.
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    if (!canonical.isEmpty() && !list.contains(canonical, kCase))
        list.append(canonical);
}

// A cleaned path as a key of the spelling: Windows ignores the letter case.
QString spellingKey(const QString &clean)
{
#ifdef Q_OS_WIN
    return clean.toLower();
#else
    return clean;
#endif
}

// "C:/", "//server" or "//server/share": the roots of a path.
bool isRoot(const QString &path)
{
#ifdef Q_OS_WIN
    if (path.size() <= 3 && path.size() >= 2 && path.at(1) == QLatin1Char(':'))
        return true;
    if (path.startsWith(QLatin1String("//"))) {
        const QStringList parts = path.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return parts.size() <= 2;
    }
#endif
    return path == QLatin1String("/");
}

// The keys of a cleaned path and of each folder above it, nearest first.
QStringList spellingChain(const QString &clean)
{
    QStringList chain;
    QString current = clean;
    while (!current.isEmpty()) {
        chain.append(spellingKey(current));
        if (isRoot(current))
            break;
        const int slash = current.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        // "C:/a" -> "C:/", "/a" -> "/", "//server/share" -> "//server".
        const QString parent = slash == 0 || (slash == 2 && current.at(1) == QLatin1Char(':'))
            ? current.left(slash + 1)
            : current.left(slash);
        // A form with no parent above it ("x:/" where it is no drive) ends here.
        if (parent == current)
            break;
        current = parent;
    }
    return chain;
}

// What is protected, once by spelling and once by what is on disk.
struct Places
{
    QSet<QString> covered; // protected locations and every folder above one
    QSet<QString> trees;   // nothing below these may go either...
    QSet<QString> roots;   // ...except below these, where products are installed
};

class Protection
{
public:
    // A location that may not go itself, nor any folder above it.
    void exact(const QString &path)
    {
        forEachForm(path, [this](const QStringList &chain, Places &places) {
            for (const QString &key : chain) {
                if (!key.isEmpty())
                    places.covered.insert(key);
            }
        });
    }

    // A system folder: nothing below it either.
    void tree(const QString &path)
    {
        exact(path);
        forEachForm(path, [](const QStringList &chain, Places &places) { places.trees.insert(chain.first()); });
    }

    // A folder below a system folder that products are installed into.
    void root(const QString &path)
    {
        exact(path);
        forEachForm(path, [](const QStringList &chain, Places &places) { places.roots.insert(chain.first()); });
    }

#ifdef Q_OS_WIN
    // A system folder by its name alone, nothing opened to place it (a drive
    // of a disk not inserted or a share not reached would stall): what is on
    // disk is keyed by the final path, in the same form.
    void treeByName(const QString &path)
    {
        const QStringList chain = spellingChain(cleaned(path));
        for (Places *places : {&m_spelling, &m_disk}) {
            for (const QString &key : chain)
                places->covered.insert(key);
            places->trees.insert(chain.first());
        }
    }
#endif

    const Places &bySpelling() const { return m_spelling; }
    const Places &byDisk() const { return m_disk; }

private:
    template<typename F>
    void forEachForm(const QString &path, F add)
    {
        if (path.isEmpty() || !isAbsoluteOnDisk(path))
            return;
        const QString clean = cleaned(path);
        add(spellingChain(clean), m_spelling);
        // A location reached through a link ("/var/run") under its real path as well.
        const QString canonical = QFileInfo(clean).canonicalFilePath();
        if (!canonical.isEmpty())
            add(spellingChain(canonical), m_spelling);
        const QStringList disk = platform::FolderHandle::locationChain(clean);
        if (!disk.isEmpty())
            add(disk, m_disk);
    }

    Places m_spelling;
    Places m_disk;
};

// The verdict on an entry placed by chain (nearest first; empty keys for
// levels that do not exist).
bool refuses(const QStringList &chain, const Places &places)
{
    if (!chain.isEmpty() && places.covered.contains(chain.first()))
        return true;
    for (int i = 0; i < chain.size(); ++i) {
        const QString &key = chain.at(i);
        if (key.isEmpty())
            continue;
        if (i > 0 && places.roots.contains(key))
            return false;
        if (places.trees.contains(key))
            return true;
    }
    return false;
}

QStringList userHomes()
{
    QStringList homes{QDir::homePath()};
#ifdef Q_OS_WIN
    homes << QDir::fromNativeSeparators(qEnvironmentVariable("USERPROFILE"));
#else
    // Also the home the system gives the user the program runs as (root's
    // is /root, whatever HOME says).
    if (const passwd *entry = ::getpwuid(::geteuid()))
        homes << QFile::decodeName(entry->pw_dir);
#endif
    QStringList result;
    for (const QString &home : qAsConst(homes)) {
        if (!home.isEmpty() && QDir::isAbsolutePath(home) && !isRoot(cleaned(home)))
            result << cleaned(home);
    }
    return result;
}

#ifdef Q_OS_WIN
QString environmentPath(const char *name)
{
    return QDir::fromNativeSeparators(qEnvironmentVariable(name));
}
#endif

Protection buildProtection(const QStringList &otherProducts)
{
    Protection protection;
    for (const QString &location : InstallPathGuard::protectedLocations())
        protection.exact(location);
    for (const QString &other : otherProducts)
        protection.exact(QDir::fromNativeSeparators(other));

    const QStringList homes = userHomes();
#ifdef Q_OS_WIN
    // The system, every user's profile but one's own, and the files all
    // programs share.
    const char *trees[] = {"SystemRoot", "windir", "CommonProgramFiles", "CommonProgramFiles(x86)",
                           "CommonProgramW6432"};
    for (const char *variable : trees)
        protection.tree(environmentPath(variable));
    // A 32-bit program sees only the x86 variables: the 64-bit folders are
    // derived from the program folders too.
    const char *programs[] = {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"};
    for (const char *variable : programs) {
        const QString folder = environmentPath(variable);
        if (!folder.isEmpty())
            protection.tree(folder + QStringLiteral("/Common Files"));
    }
    // ProgramData holds Windows' own data (the all-users Start menu, keys)
    // beside the products': a path there cannot tell them apart.
    const char *data[] = {"ProgramData", "ALLUSERSPROFILE"};
    for (const char *variable : data)
        protection.tree(environmentPath(variable));
    const char *fixed[] = {"C:/Windows", "C:/Program Files/Common Files", "C:/Program Files (x86)/Common Files",
                           "C:/Users", "C:/ProgramData"};
    for (const char *path : fixed)
        protection.tree(QString::fromLatin1(path));
    // The system's own folders at the top of a drive, which no product
    // installs into, on every drive.
    const char *belowDrive[] = {"$Recycle.Bin", "$WinREAgent", "$Windows.~BT", "$Windows.~WS", "$SysReset",
                                "$GetCurrent", "Boot", "Config.Msi", "Documents and Settings", "MSOCache",
                                "PerfLogs", "Recovery", "System Volume Information"};
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        for (const char *name : belowDrive)
            protection.treeByName(QLatin1Char(letter) + QStringLiteral(":/") + QString::fromLatin1(name));
    }
    for (const QString &home : homes) {
        protection.tree(QFileInfo(home).path());
        protection.root(home);
    }
#else
    const char *trees[] = {
        "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64", "/libx32", "/lost+found",
        "/proc", "/root", "/run", "/sbin", "/snap", "/srv", "/sys", "/usr", "/var",
        "/usr/local/bin", "/usr/local/etc", "/usr/local/games", "/usr/local/include", "/usr/local/lib",
        "/usr/local/lib64", "/usr/local/libexec", "/usr/local/man", "/usr/local/sbin",
        "/usr/local/share", "/usr/local/src",
    };
    QStringList treeList;
    for (const char *path : trees) {
        treeList << QString::fromLatin1(path);
        protection.tree(treeList.last());
    }
    protection.root(QStringLiteral("/usr/local"));
    // The user's own folders, also where the home lies in a system folder
    // (below /home, every user's profile), unless it is one.
    for (const QString &home : homes) {
        if (home == QLatin1String("/root") || !treeList.contains(home))
            protection.root(home);
    }
#endif
    return protection;
}

// Only "C:/..." and "//server/share/...": "/x" and "C:x" depend on the
// current drive and folder, "\\?\..." and "\\.\..." reach the file system
// past the names Windows would check, and an administrative share
// ("\\host\C$") is a whole drive under another name.
#ifdef Q_OS_WIN
bool isWindowsFormInvalid(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (slashed.startsWith(QLatin1String("//?/")) || slashed.startsWith(QLatin1String("//./"))
        || slashed.startsWith(QLatin1String("/?\?/")))
        return true;
    const ushort letter = slashed.at(0).toUpper().unicode();
    const bool drive = slashed.size() >= 3 && letter >= 'A' && letter <= 'Z'
                       && slashed.at(1) == QLatin1Char(':') && slashed.at(2) == QLatin1Char('/');
    const bool unc = slashed.startsWith(QLatin1String("//"));
    if (!drive && !unc)
        return true;
    // A colon past the drive names a stream of a file.
    if (slashed.indexOf(QLatin1Char(':'), drive ? 2 : 0) >= 0)
        return true;
    const QStringList names = slashed.split(QLatin1Char('/'));
    if (unc) {
        const QStringList parts = slashed.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() >= 2 && parts.at(1).endsWith(QLatin1Char('$')))
            return true;
    }
    // Windows drops dots and blanks at the end of a name, so "C:/Windows."
    // would open "C:/Windows".
    for (const QString &name : names) {
        if (name != QLatin1String(".") && name != QLatin1String("..")
            && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))) {
            return true;
        }
    }
    return false;
}
#endif

#ifdef Q_OS_WIN
// A share of this very machine ("\\\\localhost\\Users\\other") reaches local
// folders past the rules that place them: refused, whatever it shares.
bool isLoopbackShare(const QString &clean)
{
    if (!clean.startsWith(QLatin1String("//")))
        return false;
    const QString server = clean.mid(2).section(QLatin1Char('/'), 0, 0).toLower();
    const QString names[] = {
        QStringLiteral("localhost"), QStringLiteral("::1"), QStringLiteral("[::1]"),
        QStringLiteral("0--1.ipv6-literal.net"), QStringLiteral("0:0:0:0:0:0:0:1"),
        qEnvironmentVariable("COMPUTERNAME").toLower(), QSysInfo::machineHostName().toLower(),
    };
    for (const QString &name : names) {
        if (!name.isEmpty() && (server == name || server.startsWith(name + QLatin1Char('.'))))
            return true;
    }
    // The whole loopback network, 127.0.0.0/8.
    return server.startsWith(QLatin1String("127."));
}
#endif

} // namespace

QStringList InstallPathGuard::protectedLocations()
{
    QStringList list;

    const QString home = QDir::homePath();
    addLocation(list, home);
    // The folder that holds the users' home folders.
    addLocation(list, QFileInfo(cleaned(home)).path());

    const QStandardPaths::StandardLocation standard[] = {
        QStandardPaths::HomeLocation,          QStandardPaths::DesktopLocation,
        QStandardPaths::DocumentsLocation,     QStandardPaths::DownloadLocation,
        QStandardPaths::MusicLocation,         QStandardPaths::PicturesLocation,
        QStandardPaths::MoviesLocation,        QStandardPaths::ApplicationsLocation,
        QStandardPaths::FontsLocation,         QStandardPaths::TempLocation,
        QStandardPaths::GenericDataLocation,   QStandardPaths::GenericConfigLocation,
        QStandardPaths::GenericCacheLocation,  QStandardPaths::ConfigLocation,
        QStandardPaths::AppDataLocation,       QStandardPaths::AppLocalDataLocation,
    };
    for (QStandardPaths::StandardLocation location : standard)
        addLocation(list, QStandardPaths::writableLocation(location));

    addLocation(list, platform::publicDesktopFolder());

#ifdef Q_OS_WIN
    const char *variables[] = {
        "SystemDrive", "SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)",
        "ProgramW6432", "CommonProgramFiles", "CommonProgramFiles(x86)", "CommonProgramW6432", "ProgramData",
        "ALLUSERSPROFILE", "PUBLIC", "APPDATA", "LOCALAPPDATA", "USERPROFILE", "TEMP", "TMP",
    };
    for (const char *variable : variables)
        addLocation(list, qEnvironmentVariable(variable));
    // The user's own program folder, which holds every per-user installation.
    const QString localAppData = qEnvironmentVariable("LOCALAPPDATA");
    if (!localAppData.isEmpty())
        addLocation(list, localAppData + QStringLiteral("/Programs"));
    const char *fixed[] = {
        "C:/Windows", "C:/Windows/System32", "C:/Windows/SysWOW64", "C:/Program Files",
        "C:/Program Files (x86)", "C:/ProgramData", "C:/Users", "C:/Users/Public", "C:/Users/Public/Desktop",
    };
    for (const char *path : fixed)
        addLocation(list, QString::fromLatin1(path));
#else
    const char *system[] = {
        "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64", "/libx32",
        "/lost+found", "/media", "/mnt", "/opt", "/proc", "/root", "/run", "/sbin", "/snap",
        "/srv", "/sys", "/tmp", "/usr", "/var",
        "/usr/bin", "/usr/lib", "/usr/local", "/usr/sbin", "/usr/share", "/var/lib", "/var/tmp",
    };
    for (const char *path : system)
        addLocation(list, QString::fromLatin1(path));
#endif
    return list;
}

InstallPathGuard::Verdict InstallPathGuard::checkInstallFolder(const QString &path, const QStringList &otherProducts,
                                                               platform::FolderHandle &folder)
{
    folder = platform::FolderHandle();
    if (path.isEmpty() || path.contains(QChar(0)))
        return Verdict::Invalid;
#ifdef Q_OS_WIN
    if (isWindowsFormInvalid(path))
        return Verdict::Invalid;
#endif
    const QString absolute = QDir::fromNativeSeparators(path);
    if (!isAbsoluteOnDisk(absolute))
        return Verdict::Invalid;
    const QString clean = cleaned(absolute);
    // cleanPath keeps ".." that would climb above the root.
    if (clean.contains(QLatin1String("/../")) || clean.endsWith(QLatin1String("/..")))
        return Verdict::Invalid;

    const Protection protection = buildProtection(otherProducts);
    // First by the spelling, which also judges a folder that is not there.
    if (isRoot(clean) || refuses(spellingChain(clean), protection.bySpelling()))
        return Verdict::Protected;
#ifdef Q_OS_WIN
    if (isLoopbackShare(clean))
        return Verdict::Protected;
#endif
    // An installer records the folder it made, never a way up from another
    // one: "Programs/Other/.." names the folder that holds both products.
    if (absolute.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return Verdict::Invalid;

    // Then the folder itself, however the path reached it: short names,
    // links and junctions above it, letter case.
    platform::FolderHandle opened = platform::FolderHandle::open(clean);
    const QStringList chain = opened.chain();
    // Missing where not even the drive or the share can be reached (a drive
    // not there, a user's mapped drive an elevated program does not see) is
    // not known to be gone; what is there but cannot be placed stays.
    if (opened.kind() == platform::FolderHandle::Kind::Missing && chain.isEmpty())
        return Verdict::Unreachable;
    if (opened.kind() == platform::FolderHandle::Kind::Unreadable
        || (chain.isEmpty() && opened.kind() != platform::FolderHandle::Kind::Missing))
        return Verdict::Protected;
    // A volume mounted at the folder: its root, as "D:/" is.
    if (refuses(chain, protection.byDisk()) || opened.isMountPoint())
        return Verdict::Protected;
    if (opened.kind() == platform::FolderHandle::Kind::Other && !opened.isLink())
        return Verdict::NotAFolder;
    folder = std::move(opened);
    return Verdict::Allowed;
}

InstallPathGuard::Verdict InstallPathGuard::checkInstallPath(const QString &path, const QStringList &otherProducts)
{
    platform::FolderHandle folder;
    return checkInstallFolder(path, otherProducts, folder);
}

bool InstallPathGuard::isPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    bool onlyDots = true;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
#ifdef Q_OS_WIN
        if (c == QLatin1Char(':'))
            return false;
#endif
        if (c != QLatin1Char('.') && c != QLatin1Char(' '))
            onlyDots = false;
    }
    return !onlyDots;
}

} // namespace appinstaller
