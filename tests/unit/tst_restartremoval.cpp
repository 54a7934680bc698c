#include "engine/restartremoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

using appinstaller::LeftItem;
using appinstaller::LeftItems;
using appinstaller::RestartRemoval;

namespace {

// What the stand-in for the system call was asked to schedule, in order.
QStringList g_scheduled;
bool g_accept = true;

bool recordSchedule(const QString &path)
{
    g_scheduled.append(QDir::fromNativeSeparators(path));
    return g_accept;
}

// "R:path" with R one of N (not removed), P (protected), T (at restart);
// paths are relative to the fixture root.
LeftItems parseLeft(const QStringList &lines, const QString &root)
{
    LeftItems items;
    for (const QString &line : lines) {
        LeftItem item;
        item.path = QDir::toNativeSeparators(root + QLatin1Char('/') + line.mid(2));
        switch (line.at(0).toLatin1()) {
        case 'P': item.reason = LeftItem::Reason::ProtectedPath; break;
        case 'T': item.reason = LeftItem::Reason::RemovedAtRestart; break;
        default: item.reason = LeftItem::Reason::NotRemoved; break;
        }
        items.append(item);
    }
    return items;
}

QStringList formatLeft(const LeftItems &items, const QString &root)
{
    QStringList lines;
    for (const LeftItem &item : items) {
        const char reason = item.reason == LeftItem::Reason::ProtectedPath    ? 'P'
                            : item.reason == LeftItem::Reason::RemovedAtRestart ? 'T'
                                                                                : 'N';
        lines.append(QString(QLatin1Char(reason)) + QLatin1Char(':')
                     + QDir(root).relativeFilePath(QDir::fromNativeSeparators(item.path)));
    }
    return lines;
}

} // namespace

class tst_RestartRemoval : public QObject
{
    Q_OBJECT

private slots:
    void schedule_data();
    void schedule();
    void isWithin_data();
    void isWithin();
};

void tst_RestartRemoval::schedule_data()
{
    QTest::addColumn<QStringList>("own");      // files this process holds
    QTest::addColumn<QStringList>("left");     // left items after the removal
    QTest::addColumn<bool>("accept");          // whether the system takes the schedule
    QTest::addColumn<QStringList>("scheduled");
    QTest::addColumn<QStringList>("leftAfter");

    const QStringList program = {QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/platforms/qwindows.dll")};
    const QStringList leftOfProgram = {QStringLiteral("N:App"), QStringLiteral("N:App/Uninstall.exe"),
                                       QStringLiteral("N:App/platforms/qwindows.dll")};

    QTest::newRow("own files, then their folders deepest first")
        << program << leftOfProgram << true
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/platforms/qwindows.dll"),
                       QStringLiteral("App/platforms"), QStringLiteral("App")}
        << QStringList{QStringLiteral("T:App/Uninstall.exe"), QStringLiteral("T:App/platforms/qwindows.dll")};
    QTest::newRow("own files outside the install folder stay alone")
        << QStringList{QStringLiteral("Elsewhere/lib.dll"), QStringLiteral("App/Uninstall.exe")}
        << QStringList{QStringLiteral("N:App"), QStringLiteral("N:App/Uninstall.exe")} << true
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App")}
        << QStringList{QStringLiteral("T:App/Uninstall.exe")};
    QTest::newRow("a file another process holds keeps its folders")
        << program
        << (leftOfProgram + QStringList{QStringLiteral("N:App/data/held.dat")}) << true
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/platforms/qwindows.dll"),
                       QStringLiteral("App/platforms")}
        << QStringList{QStringLiteral("N:App"), QStringLiteral("T:App/Uninstall.exe"),
                       QStringLiteral("T:App/platforms/qwindows.dll"), QStringLiteral("N:App/data/held.dat")};
    QTest::newRow("a folder kept for safety is never scheduled")
        << program << QStringList{QStringLiteral("P:App")} << true << QStringList()
        << QStringList{QStringLiteral("P:App")};
    QTest::newRow("nothing when the folder went")
        << program << QStringList() << true << QStringList() << QStringList();
    QTest::newRow("the system refuses: all stays as it was")
        << program << leftOfProgram << false
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/platforms/qwindows.dll")}
        << leftOfProgram;
    QTest::newRow("an own file missing from the bounded list is added")
        << program << QStringList{QStringLiteral("N:App"), QStringLiteral("N:App/Uninstall.exe")} << true
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/platforms/qwindows.dll"),
                       QStringLiteral("App/platforms"), QStringLiteral("App")}
        << QStringList{QStringLiteral("T:App/Uninstall.exe"), QStringLiteral("T:App/platforms/qwindows.dll")};
    QTest::newRow("own files already gone are not scheduled")
        << QStringList{QStringLiteral("App/gone.dll"), QStringLiteral("App/Uninstall.exe")}
        << QStringList{QStringLiteral("N:App"), QStringLiteral("N:App/Uninstall.exe")} << true
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App")}
        << QStringList{QStringLiteral("T:App/Uninstall.exe")};
    QTest::newRow("a sibling sharing the name's start is outside")
        << QStringList{QStringLiteral("App2/Uninstall.exe")}
        << QStringList{QStringLiteral("N:App")} << true << QStringList()
        << QStringList{QStringLiteral("N:App")};
}

void tst_RestartRemoval::schedule()
{
    QFETCH(QStringList, own);
    QFETCH(QStringList, left);
    QFETCH(bool, accept);
    QFETCH(QStringList, scheduled);
    QFETCH(QStringList, leftAfter);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    // Real files: only what is still there is scheduled.
    const QStringList onDisk = {QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/platforms/qwindows.dll"),
                                QStringLiteral("App/data/held.dat"), QStringLiteral("App2/Uninstall.exe"),
                                QStringLiteral("Elsewhere/lib.dll")};
    for (const QString &rel : onDisk) {
        const QString path = root + QLatin1Char('/') + rel;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QStringList ownFiles;
    for (const QString &rel : own)
        ownFiles.append(root + QLatin1Char('/') + rel);
    LeftItems items = parseLeft(left, root);
    g_scheduled.clear();
    g_accept = accept;
    RestartRemoval::schedule(root + QStringLiteral("/App"), ownFiles, &recordSchedule, items);

    QStringList scheduledRel;
    for (const QString &path : qAsConst(g_scheduled))
        scheduledRel.append(QDir(root).relativeFilePath(path));
    QCOMPARE(scheduledRel, scheduled);
    QCOMPARE(formatLeft(items, root), leftAfter);
}

void tst_RestartRemoval::isWithin_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("within");

    QTest::newRow("the folder itself") << "/p/App" << "/p/App" << true;
    QTest::newRow("below") << "/p/App/x/y.dll" << "/p/App" << true;
    QTest::newRow("trailing separator") << "/p/App/x" << "/p/App/" << true;
    QTest::newRow("sibling with the same start") << "/p/AppData/x" << "/p/App" << false;
    QTest::newRow("above") << "/p" << "/p/App" << false;
    QTest::newRow("climbing out") << "/p/App/../Other/x" << "/p/App" << false;
    QTest::newRow("empty path") << "" << "/p/App" << false;
    QTest::newRow("empty folder") << "/p/App" << "" << false;
#ifdef Q_OS_WIN
    QTest::newRow("letter case and separators") << "C:\\PROGRAM FILES\\app\\Uninstall.exe"
                                                << "C:/Program Files/App" << true;
#else
    QTest::newRow("letter case counts") << "/p/APP/x" << "/p/App" << false;
#endif
}

void tst_RestartRemoval::isWithin()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, within);
    QCOMPARE(RestartRemoval::isWithin(path, folder), within);
}

QTEST_GUILESS_MAIN(tst_RestartRemoval)
#include "tst_restartremoval.moc"
