#include "engine/protectedplaces.h"

#include "base/pathkeys.h"
#include "engine/pathforms.h"
#include "platform/publicdesktop.h"
#include "platform/systemfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace appinstaller {

namespace {

using Scope = ProtectedPlace::Scope;

struct Row
{
    const char *path; // "%VARIABLE%" at the start stands for its value
    Scope scope;
};

// The system, every user's profile but one's own, the files all programs
// share and the folders products go to, where the system keeps them.
// ProgramData holds Windows' own data (the all-users Start menu, keys) beside
// the products': a path there cannot tell them apart.
struct SystemRow
{
    platform::SystemFolder folder;
    Scope scope;
};
const SystemRow kWindowsSystemTable[] = {
    {platform::SystemFolder::Windows, Scope::Below},          {platform::SystemFolder::ProgramFiles, Scope::Itself},
    {platform::SystemFolder::ProgramFilesX86, Scope::Itself}, {platform::SystemFolder::ProgramFilesX64, Scope::Itself},
    {platform::SystemFolder::CommonFiles, Scope::Below},      {platform::SystemFolder::CommonFilesX86, Scope::Below},
    {platform::SystemFolder::CommonFilesX64, Scope::Below},   {platform::SystemFolder::ProgramData, Scope::Below},
    {platform::SystemFolder::Public, Scope::Itself},          {platform::SystemFolder::UserProfiles, Scope::Below},
};

// The same places as the environment and the usual paths name them, as more
// rows: an elevated program inherits the user's own variables, which may name
// any folder, so these only ever add protection (none is a ProductRoot). A
// 32-bit program sees only the x86 variables. "?:" is every drive.
const Row kWindowsTable[] = {
    {"%SystemDrive%", Scope::Itself},
    {"%SystemRoot%", Scope::Below},
    {"%windir%", Scope::Below},
    {"%ProgramFiles%", Scope::Itself},
    {"%ProgramFiles(x86)%", Scope::Itself},
    {"%ProgramW6432%", Scope::Itself},
    {"%CommonProgramFiles%", Scope::Below},
    {"%CommonProgramFiles(x86)%", Scope::Below},
    {"%CommonProgramW6432%", Scope::Below},
    {"%ProgramFiles%/Common Files", Scope::Below},
    {"%ProgramFiles(x86)%/Common Files", Scope::Below},
    {"%ProgramW6432%/Common Files", Scope::Below},
    {"%ProgramData%", Scope::Below},
    {"%ALLUSERSPROFILE%", Scope::Below},
    {"%PUBLIC%", Scope::Itself},
    {"%APPDATA%", Scope::Itself},
    {"%LOCALAPPDATA%", Scope::Itself},
    {"%LOCALAPPDATA%/Programs", Scope::Itself}, // every per-user installation
    {"%USERPROFILE%", Scope::Itself},
    {"%TEMP%", Scope::Itself},
    {"%TMP%", Scope::Itself},
    {"C:/Windows", Scope::Below},
    {"C:/Windows/System32", Scope::Itself},
    {"C:/Windows/SysWOW64", Scope::Itself},
    {"C:/Program Files", Scope::Itself},
    {"C:/Program Files (x86)", Scope::Itself},
    {"C:/Program Files/Common Files", Scope::Below},
    {"C:/Program Files (x86)/Common Files", Scope::Below},
    {"C:/ProgramData", Scope::Below},
    {"C:/Users", Scope::Below},
    {"C:/Users/Public", Scope::Itself},
    {"C:/Users/Public/Desktop", Scope::Itself},
    // The system's own folders at the top of a drive, which no product installs into.
    {"?:/$Recycle.Bin", Scope::BelowByName},
    {"?:/$WinREAgent", Scope::BelowByName},
    {"?:/$Windows.~BT", Scope::BelowByName},
    {"?:/$Windows.~WS", Scope::BelowByName},
    {"?:/$SysReset", Scope::BelowByName},
    {"?:/$GetCurrent", Scope::BelowByName},
    {"?:/Boot", Scope::BelowByName},
    {"?:/Config.Msi", Scope::BelowByName},
    {"?:/Documents and Settings", Scope::BelowByName},
    {"?:/MSOCache", Scope::BelowByName},
    {"?:/PerfLogs", Scope::BelowByName},
    {"?:/Recovery", Scope::BelowByName},
    {"?:/System Volume Information", Scope::BelowByName},
};

// The system's folders, and those that hold what users and products mount
// or keep. /usr/local is where products go, but not its standard folders.
const Row kPosixTable[] = {
    {"/bin", Scope::Below},
    {"/boot", Scope::Below},
    {"/dev", Scope::Below},
    {"/etc", Scope::Below},
    {"/home", Scope::Below},
    {"/lib", Scope::Below},
    {"/lib32", Scope::Below},
    {"/lib64", Scope::Below},
    {"/libx32", Scope::Below},
    {"/lost+found", Scope::Below},
    {"/media", Scope::Itself},
    {"/mnt", Scope::Itself},
    {"/opt", Scope::Itself},
    {"/proc", Scope::Below},
    {"/root", Scope::Below},
    {"/run", Scope::Below},
    {"/sbin", Scope::Below},
    {"/snap", Scope::Below},
    {"/srv", Scope::Below},
    {"/sys", Scope::Below},
    {"/tmp", Scope::Itself},
    {"/usr", Scope::Below},
    {"/var", Scope::Below},
    {"/usr/local", Scope::ProductRoot},
    {"/usr/local/bin", Scope::Below},
    {"/usr/local/etc", Scope::Below},
    {"/usr/local/games", Scope::Below},
    {"/usr/local/include", Scope::Below},
    {"/usr/local/lib", Scope::Below},
    {"/usr/local/lib64", Scope::Below},
    {"/usr/local/libexec", Scope::Below},
    {"/usr/local/man", Scope::Below},
    {"/usr/local/sbin", Scope::Below},
    {"/usr/local/share", Scope::Below},
    {"/usr/local/src", Scope::Below},
};

// A row's paths: its variable expanded, its "?:" made every drive letter.
QStringList pathsOf(const char *row, const ProtectedPlaces::Sources &sources)
{
    QString path = QString::fromLatin1(row);
    if (path.startsWith(QLatin1Char('%'))) {
        const int end = path.indexOf(QLatin1Char('%'), 1);
        const QString value = sources.variable ? sources.variable(path.mid(1, end - 1)) : QString();
        if (value.isEmpty())
            return QStringList();
        path = value + path.mid(end + 1);
    }
    if (!path.startsWith(QLatin1String("?:")))
        return QStringList(path);
    QStringList drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        drives << QLatin1Char(letter) + path.mid(1);
    return drives;
}

// A path cleaned as the system would: the running one's own way, the other's
// by its rules on the text.
QString cleanedFor(ProtectedPlaces::System system, const QString &path)
{
#ifdef Q_OS_WIN
    const bool running = system == ProtectedPlaces::System::Windows;
#else
    const bool running = system == ProtectedPlaces::System::Posix;
#endif
    if (running)
        return PathKeys::cleaned(path);
    return system == ProtectedPlaces::System::Windows ? PathForms::cleanedWindowsPath(path) : QDir::cleanPath(path);
}

// Only a path that names a place whatever the current folder is protects one.
bool isAbsoluteFor(ProtectedPlaces::System system, const QString &clean)
{
    return system == ProtectedPlaces::System::Windows ? PathForms::isWindowsAbsolute(clean)
                                                      : clean.startsWith(QLatin1Char('/'));
}

void add(QVector<ProtectedPlace> &places, ProtectedPlaces::System system, const QString &path, Scope scope)
{
    const QString clean = cleanedFor(system, path);
    if (!path.isEmpty() && isAbsoluteFor(system, clean))
        places.append(ProtectedPlace{clean, scope});
}

// The user's own folders, wherever the system keeps them.
void addUserFolders(QVector<ProtectedPlace> &places, ProtectedPlaces::System system)
{
    const QString home = PathKeys::cleaned(QDir::homePath());
    add(places, system, home, Scope::Itself);
    add(places, system, QFileInfo(home).path(), Scope::Itself); // the folder that holds the users' homes
    const QStandardPaths::StandardLocation standard[] = {
        QStandardPaths::HomeLocation,         QStandardPaths::DesktopLocation,
        QStandardPaths::DocumentsLocation,    QStandardPaths::DownloadLocation,
        QStandardPaths::MusicLocation,        QStandardPaths::PicturesLocation,
        QStandardPaths::MoviesLocation,       QStandardPaths::ApplicationsLocation,
        QStandardPaths::FontsLocation,        QStandardPaths::TempLocation,
        QStandardPaths::GenericDataLocation,  QStandardPaths::GenericConfigLocation,
        QStandardPaths::GenericCacheLocation, QStandardPaths::ConfigLocation,
        QStandardPaths::AppDataLocation,      QStandardPaths::AppLocalDataLocation,
    };
    for (QStandardPaths::StandardLocation location : standard)
        add(places, system, QStandardPaths::writableLocation(location), Scope::Itself);
    add(places, system, platform::publicDesktopFolder(), Scope::Itself);
}

} // namespace

QStringList ProtectedPlaces::userHomes()
{
    QStringList homes{QDir::homePath()};
#ifdef Q_OS_WIN
    // Not %USERPROFILE%: below a home products may go, so the environment
    // must not name it.
    homes << platform::systemFolder(platform::SystemFolder::Profile);
#else
    if (const passwd *entry = ::getpwuid(::geteuid()))
        homes << QFile::decodeName(entry->pw_dir);
#endif
    QStringList result;
    for (const QString &home : qAsConst(homes)) {
        const QString clean = PathKeys::cleaned(home);
        if (!home.isEmpty() && QDir::isAbsolutePath(clean) && !PathKeys::isRoot(clean))
            result << clean;
    }
    return result;
}

QVector<ProtectedPlace> ProtectedPlaces::systemTable(System system, const Sources &sources)
{
    QVector<ProtectedPlace> places;
    const bool windows = system == System::Windows;
    if (windows && sources.systemFolder) {
        for (const SystemRow &row : kWindowsSystemTable)
            add(places, system, sources.systemFolder(row.folder), row.scope);
    }
    QStringList below;
    const auto addRows = [&](const auto &table) {
        for (const Row &row : table) {
            for (const QString &path : pathsOf(row.path, sources)) {
                add(places, system, path, row.scope);
                if (row.scope == Scope::Below)
                    below << cleanedFor(system, path);
            }
        }
    };
    if (windows)
        addRows(kWindowsTable);
    else
        addRows(kPosixTable);
    // Every user's profile but one's own, where products may go: also where
    // the home lies in a system folder (below /home), unless it is one.
    for (const QString &home : sources.homes) {
        const QString clean = cleanedFor(system, home);
        if (windows) {
            add(places, system, PathKeys::parentOf(clean), Scope::Below);
            add(places, system, clean, Scope::ProductRoot);
        } else if (clean == QLatin1String("/root") || !below.contains(clean)) {
            add(places, system, clean, Scope::ProductRoot);
        }
    }
    return places;
}

QVector<ProtectedPlace> ProtectedPlaces::forThisSystem(const QStringList &otherProducts)
{
#ifdef Q_OS_WIN
    const System system = System::Windows;
    const auto systemFolder = &platform::systemFolder;
#else
    const System system = System::Posix;
    const std::function<QString(platform::SystemFolder)> systemFolder;
#endif
    QVector<ProtectedPlace> places;
    addUserFolders(places, system);
    places += systemTable(system,
                          Sources{systemFolder,
                                  [](const QString &name) { return qEnvironmentVariable(name.toLatin1().constData()); },
                                  userHomes()});
    for (const QString &other : otherProducts)
        add(places, system, other, Scope::OtherProduct);
    return places;
}

} // namespace appinstaller
