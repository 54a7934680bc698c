#include "engine/shortcutremoval.h"

#include "shortcutwriter.h"
#include "treelayout.h"
#include "treelisting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using appinstaller::LeftItem;
using appinstaller::LeftItems;
using appinstaller::ShortcutRemoval;

namespace {

QString reasonName(LeftItem::Reason reason)
{
    switch (reason) {
    case LeftItem::Reason::NotRemoved: return QStringLiteral("NotRemoved");
    case LeftItem::Reason::ProtectedPath: return QStringLiteral("ProtectedPath");
    case LeftItem::Reason::InvalidPath: return QStringLiteral("InvalidPath");
    case LeftItem::Reason::NotAFolder: return QStringLiteral("NotAFolder");
    case LeftItem::Reason::Unreachable: return QStringLiteral("Unreachable");
    default: break;
    }
    return QStringLiteral("Other");
}

bool isAtOrBelow(const QString &entry, const QString &prefix)
{
    QString e = entry;
    if (e.endsWith(QLatin1Char('/')))
        e.chop(1);
    return e == prefix || e.startsWith(prefix + QLatin1Char('/'));
}

} // namespace

// The Start-menu steps on a real folder: the folder Programs\<name>\ is
// judged as the install folder is, Windows' own folders there are never taken
// whole, and another installed product's shortcut keeps the folder it is in.
class tst_ShortcutRemoval : public QObject
{
    Q_OBJECT

private slots:
    void startMenuFolder_data();
    void startMenuFolder();
};

void tst_ShortcutRemoval::startMenuFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("layout");    // TreeLayout lines; "x.lnk=>target": a shortcut to target
    QTest::addColumn<QString>("programs");      // the Start-menu Programs folder ("@": the sandbox)
    QTest::addColumn<QStringList>("others");    // other installed products' folders
    QTest::addColumn<QStringList>("removed");   // what must go, with all below it
    QTest::addColumn<QStringList>("left");      // "Reason:path", in the order met

    // The product is installed in "Kestrel"; another one in "OtherApp".
    const QStringList products = {"Kestrel/Kestrel.exe", "Kestrel/manual.txt", "OtherApp/other.exe"};
    const QStringList otherApp = {"@/OtherApp"};

    const QStringList startup = QStringList(products) << "apps/Startup/Other.lnk=>@/OtherApp/other.exe"
                                                      << "apps/Startup/Kestrel.lnk=>@/Kestrel/Kestrel.exe"
                                                      << "apps/Startup/Manual.lnk=>@/Kestrel/manual.txt"
                                                      << "apps/Startup/notes.txt" << "apps/Startup/sub/x.lnk";
    QTest::newRow("product named Startup")
        << "Startup" << startup << "@/apps" << otherApp
        << QStringList({"apps/Startup/Kestrel.lnk", "apps/Startup/Manual.lnk"}) << QStringList();
    // Not even another product's shortcut in it: the table is Windows' own.
    QTest::newRow("product named Startup, no other product known")
        << "Startup" << startup << "@/apps" << QStringList()
        << QStringList({"apps/Startup/Kestrel.lnk", "apps/Startup/Manual.lnk"}) << QStringList();
#ifdef Q_OS_WIN
    // Named by the short name Windows gives that folder ("ADMINI~1").
    QTest::newRow("product named by a system folder's short name")
        << "@short:Administrative Tools"
        << (QStringList(products) << "apps/Administrative Tools/Other.lnk=>@/OtherApp/other.exe"
                                  << "apps/Administrative Tools/Kestrel.lnk=>@/Kestrel/Kestrel.exe")
        << "@/apps" << QStringList() << QStringList({"apps/Administrative Tools/Kestrel.lnk"}) << QStringList();
#endif
    QTest::newRow("product named system tools, in another letter case")
        << "system tools"
        << (QStringList(products) << "apps/system tools/Other.lnk=>@/OtherApp/other.exe"
                                  << "apps/system tools/Kestrel.lnk=>@/Kestrel/Kestrel.exe")
        << "@/apps" << otherApp << QStringList({"apps/system tools/Kestrel.lnk"}) << QStringList();

    // The product's own folder holding another installed product's shortcut,
    // also one level down: those and the folders holding them stay.
    const QStringList mixed = QStringList(products) << "apps/Kestrel/Kestrel.lnk=>@/Kestrel/Kestrel.exe"
                                                    << "apps/Kestrel/Other.lnk=>@/OtherApp/other.exe"
                                                    << "apps/Kestrel/Tools/Other tool.lnk=>@/OtherApp/other.exe"
                                                    << "apps/Kestrel/Tools/Kestrel tool.lnk=>@/Kestrel/Kestrel.exe"
                                                    << "apps/Kestrel/Help/manual.lnk=>@/Kestrel/manual.txt"
                                                    << "apps/Kestrel/readme.txt";
    QTest::newRow("shortcuts into another installed product")
        << "Kestrel" << mixed << "@/apps" << otherApp
        << QStringList({"apps/Kestrel/Kestrel.lnk", "apps/Kestrel/Tools/Kestrel tool.lnk", "apps/Kestrel/Help",
                        "apps/Kestrel/readme.txt"})
        << QStringList();
    // A folder the registry records no product for is no product's: it goes.
    QTest::newRow("shortcuts into a folder no product records")
        << "Kestrel" << mixed << "@/apps" << QStringList() << QStringList({"apps/Kestrel"}) << QStringList();

    // The folder above comes from the user's shell-folder settings: where it
    // leads is judged, and a refused folder stays and is reported.
    QTest::newRow("Start-menu folder that is another product's")
        << "Kestrel" << (QStringList(products) << "apps/Kestrel/Kestrel.lnk=>@/Kestrel/Kestrel.exe")
        << "@/apps" << QStringList({"@/apps/Kestrel"}) << QStringList()
        << QStringList({"ProtectedPath:@/apps/Kestrel"});
#ifndef Q_OS_WIN
    QTest::newRow("Programs pointing at the folder holding the home")
        << "home" << (QStringList(products) << "home/Documents/doc.txt") << "@" << QStringList()
        << QStringList() << QStringList({"ProtectedPath:@/home"});
    // Wine gives a Windows program no way to make or remove a Unix link.
    QTest::newRow("link at Programs/<name>")
        << "Kestrel" << (QStringList(products) << "apps/Kestrel->@/Outside" << "Outside/keep.txt") << "@/apps"
        << QStringList() << QStringList({"apps/Kestrel"}) << QStringList();
#endif
    QTest::newRow("no folder of that name")
        << "Kestrel" << products << "@/apps" << otherApp << QStringList() << QStringList();
}

void tst_ShortcutRemoval::startMenuFolder()
{
    QFETCH(QString, name);
    QFETCH(QStringList, layout);
    QFETCH(QString, programs);
    QFETCH(QStringList, others);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, left);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
#ifndef Q_OS_WIN
    // The guard protects the home folder: the sandbox's, never the user's.
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/home")));
#endif
    auto expand = [&root](QString text) { return text.replace(QLatin1Char('@'), root); };

    QStringList lines;
    for (const QString &line : qAsConst(layout)) {
        if (!line.contains(QStringLiteral("=>")))
            lines << line;
    }
    TreeLayout sandbox(root);
    QVERIFY(sandbox.build(lines));
    for (const QString &line : qAsConst(layout)) {
        const int arrow = line.indexOf(QStringLiteral("=>"));
        if (arrow < 0)
            continue;
        const QString path = root + QLatin1Char('/') + line.left(arrow);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        const QByteArray data = shortcutTo(QDir::toNativeSeparators(expand(line.mid(arrow + 2))));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    }
    const QStringList before = treeListing(root);
#ifdef Q_OS_WIN
    if (name.startsWith("@short:")) {
        const QString folder = QDir::toNativeSeparators(expand(programs) + '/' + name.mid(7));
        wchar_t shortPath[MAX_PATH];
        const DWORD size = ::GetShortPathNameW(reinterpret_cast<const wchar_t *>(folder.utf16()), shortPath, MAX_PATH);
        QVERIFY(size > 0 && size < MAX_PATH);
        name = QFileInfo(QString::fromWCharArray(shortPath, int(size))).fileName();
        QVERIFY2(name.compare(folder.section('\\', -1), Qt::CaseInsensitive) != 0, "no short name here");
    }
#endif

    QStringList otherFolders;
    for (const QString &other : qAsConst(others))
        otherFolders << expand(other);
    ShortcutRemoval removal(name, QString(), root + QStringLiteral("/Kestrel"));
    removal.setOtherProducts(otherFolders);
    // Only the Start-menu steps: no desktop is given.
    removal.setFolders(QString(), QString(), expand(programs));
    LeftItems items;
    removal.remove(items);

    QStringList actualLeft;
    for (const LeftItem &item : qAsConst(items))
        actualLeft << reasonName(item.reason) + QLatin1Char(':') + item.path;
    QStringList expectedLeft;
    for (const QString &item : qAsConst(left)) {
        const int colon = item.indexOf(QLatin1Char(':'));
        expectedLeft << item.left(colon + 1) + QDir::toNativeSeparators(expand(item.mid(colon + 1)));
    }
    QCOMPARE(actualLeft, expectedLeft);

    QStringList expected;
    for (const QString &entry : before) {
        bool goes = false;
        for (const QString &r : qAsConst(removed))
            goes = goes || isAtOrBelow(entry, r);
        if (!goes)
            expected << entry;
    }
    QCOMPARE(treeListing(root), expected);
}

QTEST_GUILESS_MAIN(tst_ShortcutRemoval)

#include "tst_shortcutremoval.moc"
