// Both systems' tables of protected places, built from given sources: the
// Windows rows run on Linux and the Linux rows under Wine, so a row lost
// or a rule changed fails on any machine.

#include "engine/pathforms.h"
#include "engine/protectedplaces.h"

#include <QtTest>

using namespace appinstaller;
using Scope = ProtectedPlace::Scope;
using System = ProtectedPlaces::System;
using platform::SystemFolder;

Q_DECLARE_METATYPE(System)

namespace {

// What a machine would tell: folders and variables from small maps.
ProtectedPlaces::Sources sourcesOf(const QHash<int, QString> &folders, const QHash<QString, QString> &variables,
                                   const QStringList &homes)
{
    return ProtectedPlaces::Sources{
        [folders](SystemFolder folder) { return folders.value(int(folder)); },
        [variables](const QString &name) { return variables.value(name); }, homes};
}

// The scopes the table gives path, in order; none where it has no row.
QList<int> scopesOf(const QVector<ProtectedPlace> &table, const QString &path)
{
    QList<int> scopes;
    for (const ProtectedPlace &place : table) {
        if (place.path == path && !scopes.contains(int(place.scope)))
            scopes.append(int(place.scope));
    }
    std::sort(scopes.begin(), scopes.end());
    return scopes;
}

} // namespace

class tst_ProtectedPlaces : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void nothingRelative_data();
    void nothingRelative();
    void everyDrive();
};

void tst_ProtectedPlaces::rows_data()
{
    QTest::addColumn<System>("system");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("scopes"); // none: no such place

    const auto add = [](const char *name, System system, const char *path, QList<int> scopes) {
        QTest::newRow(name) << system << QString::fromUtf8(path) << scopes;
    };
    // Windows, from the system's folders, on another drive than C: to tell
    // them from the fixed rows.
    add("win: Windows folder", System::Windows, "E:/Win", {int(Scope::Below)});
    add("win: Program Files", System::Windows, "E:/Apps", {int(Scope::Itself)});
    add("win: a product's folder is not protected", System::Windows, "E:/Apps/Orvessa", {});
    add("win: ProgramData", System::Windows, "E:/Data", {int(Scope::Below)});
    add("win: the profiles' folder", System::Windows, "E:/People", {int(Scope::Below)});
    // From the environment, backslashes and all, only ever adding places.
    add("win: %APPDATA% on a share", System::Windows, "//srv/profiles/me/AppData", {int(Scope::Itself)});
    add("win: %LOCALAPPDATA%/Programs", System::Windows, "E:/Local/Programs", {int(Scope::Itself)});
    add("win: %ProgramFiles%/Common Files", System::Windows, "F:/Progs/Common Files", {int(Scope::Below)});
    add("win: %TEMP%", System::Windows, "E:/Tmp", {int(Scope::Itself)});
    add("win: an unset variable adds nothing", System::Windows, "/Common Files", {});
    // The fixed rows.
    add("win: C:/Windows", System::Windows, "C:/Windows", {int(Scope::Below)});
    add("win: C:/Program Files (x86)", System::Windows, "C:/Program Files (x86)", {int(Scope::Itself)});
    add("win: C:/Users/Public/Desktop", System::Windows, "C:/Users/Public/Desktop", {int(Scope::Itself)});
    // The home: its parent holds other users' profiles; below it products go.
    add("win: the home", System::Windows, "D:/Home/me", {int(Scope::ProductRoot)});
    add("win: the folder of the homes", System::Windows, "D:/Home", {int(Scope::Below)});
    // The Linux table leaves the Windows rows out, and the other way round.
    add("win: no /etc", System::Windows, "/etc", {});
    add("posix: no C:/Windows", System::Posix, "C:/Windows", {});
    add("posix: /etc", System::Posix, "/etc", {int(Scope::Below)});
    add("posix: /opt", System::Posix, "/opt", {int(Scope::Itself)});
    add("posix: /usr/local", System::Posix, "/usr/local", {int(Scope::ProductRoot)});
    add("posix: /usr/local/share", System::Posix, "/usr/local/share", {int(Scope::Below)});
    add("posix: a product below /opt", System::Posix, "/opt/orvessa", {});
    // Below a home products go, also where it lies in a system folder, unless
    // it is one; root's is its own.
    add("posix: a home below /home", System::Posix, "/home/me", {int(Scope::ProductRoot)});
    add("posix: a home that is a system folder", System::Posix, "/var", {int(Scope::Below)});
    add("posix: /root", System::Posix, "/root", {int(Scope::Below), int(Scope::ProductRoot)});
    add("posix: a home elsewhere", System::Posix, "/data/me", {int(Scope::ProductRoot)});
}

void tst_ProtectedPlaces::rows()
{
    QFETCH(System, system);
    QFETCH(QString, path);
    QFETCH(QList<int>, scopes);
    const QHash<int, QString> folders{
        {int(SystemFolder::Windows), QStringLiteral("E:\\Win")},
        {int(SystemFolder::ProgramFiles), QStringLiteral("E:\\Apps\\")},
        {int(SystemFolder::ProgramData), QStringLiteral("E:\\Data")},
        {int(SystemFolder::UserProfiles), QStringLiteral("E:\\People")},
    };
    const QHash<QString, QString> variables{
        {QStringLiteral("APPDATA"), QStringLiteral("\\\\srv\\profiles\\me\\AppData")},
        {QStringLiteral("LOCALAPPDATA"), QStringLiteral("E:\\Local")},
        {QStringLiteral("ProgramFiles"), QStringLiteral("F:\\Progs")},
        {QStringLiteral("TEMP"), QStringLiteral("E:\\Tmp\\.")},
    };
    const QStringList homes = system == System::Windows
        ? QStringList{QStringLiteral("D:\\Home\\me")}
        : QStringList{QStringLiteral("/home/me"), QStringLiteral("/root"), QStringLiteral("/data/me"),
                        QStringLiteral("/var/")};
    const QVector<ProtectedPlace> table = ProtectedPlaces::systemTable(system, sourcesOf(folders, variables, homes));
    QCOMPARE(scopesOf(table, path), scopes);
}

// A value that names no place whatever the current folder is (an odd
// variable) adds nothing rather than a place the guard cannot compare.
void tst_ProtectedPlaces::nothingRelative_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("relative") << "Temp";
    QTest::newRow("drive-relative") << "C:Temp";
    QTest::newRow("the current drive's root") << "\\Temp";
}

void tst_ProtectedPlaces::nothingRelative()
{
    QFETCH(QString, value);
    const QVector<ProtectedPlace> table =
        ProtectedPlaces::systemTable(System::Windows, sourcesOf({}, {{QStringLiteral("TEMP"), value}}, {}));
    for (const ProtectedPlace &place : table)
        QVERIFY2(PathForms::isWindowsAbsolute(place.path), qPrintable(place.path));
    QCOMPARE(table.size(), ProtectedPlaces::systemTable(System::Windows, sourcesOf({}, {}, {})).size());
}

// The system's folders at the top of a drive are protected on every drive,
// by name: nothing is opened to place them.
void tst_ProtectedPlaces::everyDrive()
{
    const QVector<ProtectedPlace> table = ProtectedPlaces::systemTable(System::Windows, sourcesOf({}, {}, {}));
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString drive = QString(QLatin1Char(letter));
        QCOMPARE(scopesOf(table, drive + QStringLiteral(":/System Volume Information")), QList<int>{int(Scope::BelowByName)});
        QCOMPARE(scopesOf(table, drive + QStringLiteral(":/$Recycle.Bin")), QList<int>{int(Scope::BelowByName)});
    }
}

QTEST_GUILESS_MAIN(tst_ProtectedPlaces)
#include "tst_protectedplaces.moc"
