#include "engine/restartremoval.h"
#include "platform/ownfiles.h"
#include "base/pathkeys.h"

#include "treelayout.h"
#include "treelisting.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

using appinstaller::LeftItem;
using appinstaller::LeftItems;
using appinstaller::RestartRemoval;

namespace {

// What the stand-in for the system call was asked to schedule, in order.
QStringList g_scheduled;

// Stored with forward slashes so relativeTo and PathKeys::isWithin compare it with the
// forward-slash root; it always reports success, so every request is kept.
bool recordSchedule(const QString &path)
{
    g_scheduled.append(QDir::fromNativeSeparators(path));
    return true;
}

// "R:path" with R one of N (not removed), P (protected), I (in use), A
// (access denied), D (delete pending), K (kept for a second run), H (holding
// folder); paths are relative to the fixture root.
LeftItems parseLeft(const QStringList &lines, const QString &root)
{
    LeftItems items;
    for (const QString &line : lines) {
        LeftItem item;
        // mid(2) drops the "R:" prefix, so each line needs at least its letter and colon; N and
        // any unknown letter both give NotRemoved.
        item.path = QDir::toNativeSeparators(root + QLatin1Char('/') + line.mid(2));
        switch (line.at(0).toLatin1()) {
        case 'P': item.reason = LeftItem::Reason::ProtectedPath; break;
        case 'D': item.reason = LeftItem::Reason::DeletePending; break;
        case 'I': item.reason = LeftItem::Reason::InUse; break;
        case 'A': item.reason = LeftItem::Reason::AccessDenied; break;
        case 'K': item.reason = LeftItem::Reason::KeptForRerun; break;
        case 'H': item.reason = LeftItem::Reason::HoldingFolder; break;
        default: item.reason = LeftItem::Reason::NotRemoved; break;
        }
        items.append(item);
    }
    return items;
}

// Inverse of parseLeft, made relative to root so that expected rows need no temporary path;
// NotRemoved and any reason not listed print as N.
QStringList formatLeft(const LeftItems &items, const QString &root)
{
    QStringList lines;
    for (const LeftItem &item : items) {
        char reason = 'N';
        switch (item.reason) {
        case LeftItem::Reason::ProtectedPath: reason = 'P'; break;
        case LeftItem::Reason::DeletePending: reason = 'D'; break;
        case LeftItem::Reason::InUse: reason = 'I'; break;
        case LeftItem::Reason::AccessDenied: reason = 'A'; break;
        case LeftItem::Reason::KeptForRerun: reason = 'K'; break;
        case LeftItem::Reason::HoldingFolder: reason = 'H'; break;
        default: break;
        }
        lines.append(QString(QLatin1Char(reason)) + QLatin1Char(':')
                     + QDir(root).relativeFilePath(QDir::fromNativeSeparators(item.path)));
    }
    return lines;
}

// The holding folder the stand-in makes, or none.
QString g_holding;
QStringList g_refuseMove; // file names the stand-in will not move

// Returns an empty path when no holding folder is set for the row or mkpath fails, which the
// engine sees as having no holding folder; the argument is ignored.
QString makeHolding(const QString &)
{
    if (g_holding.isEmpty() || !QDir().mkpath(g_holding))
        return QString();
    return g_holding;
}

// The error a file held by another program gives.
#ifdef Q_OS_WIN
constexpr long kInUse = 32; // ERROR_SHARING_VIOLATION
#else
constexpr long kInUse = EBUSY;
#endif

// Refusal goes by file name alone, so "qwindows.dll" blocks the move out of App/platforms and
// "1-Uninstall.exe" blocks the move back out of Hold; error is set only on refusal, not when
// rename fails.
bool moveFile(const QString &path, const QString &target, long &error)
{
    if (g_refuseMove.contains(QFileInfo(path).fileName())) {
        error = kInUse;
        return false;
    }
    return QFile::rename(path, target);
}

bool makeFolder(const QString &path)
{
    // mkdir makes one level only; the parent must exist.
    return QDir().mkdir(path);
}

bool removeEmptyFolder(const QString &path)
{
    // rmdir fails on a folder that still holds anything, which is what keeps such folders.
    return QDir().rmdir(path);
}

QStringList relativeTo(const QString &root, const QStringList &paths)
{
    QStringList found;
    for (const QString &path : paths)
        found.append(QDir(root).relativeFilePath(QDir::fromNativeSeparators(path)));
    return found;
}

// Stands in for the removal of folder: all goes but the files of left.
void removeExcept(const QString &folder, const LeftItems &left)
{
    QStringList keep;
    for (const LeftItem &item : left)
        keep.append(QFileInfo(item.path).canonicalFilePath());
    const QString top = QFileInfo(folder).canonicalFilePath();
    // The folder is gone, as in the "Gone" row: nothing to remove.
    if (top.isEmpty())
        return;
    for (const LeftItem &item : left) {
        if (item.reason == LeftItem::Reason::ProtectedPath && QFileInfo(item.path).canonicalFilePath() == top)
            return; // refused: nothing was tried
    }
    // Iterating below the canonical top yields paths in the same form as keep.
    QDirIterator files(top, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (!keep.contains(file))
            QFile::remove(file);
    }
    // Folders deepest first; one that still holds something stays.
    QStringList folders;
    QDirIterator dirs(top, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (dirs.hasNext())
        folders.append(dirs.next());
    // Longest path first puts every child before its parent, since a child's path always extends
    // its parent's; a parent left non-empty by a kept file then fails rmdir and stays.
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &path : qAsConst(folders))
        QDir().rmdir(path);
    QDir().rmdir(top);
}

// The files and links below root, relative and sorted.
QStringList filesBelow(const QString &root)
{
    QStringList found = treeListing(root);
    // Drops entries ending in a slash, leaving the files and links that the row's files column
    // lists.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const QString &entry) { return entry.endsWith(QLatin1Char('/')); }),
                found.end());
    return found;
}

} // namespace

class tst_RestartRemoval : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void holding_data();
    void holding();
    void worthRunningAgain_data();
    void worthRunningAgain();

private:
    // A fresh temporary directory per row, made in init and deleted in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Below the folder's canonical path, as the engine reports paths.
    std::unique_ptr<TreeLayout> m_layout;
};

void tst_RestartRemoval::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_layout = std::make_unique<TreeLayout>(QDir(m_dir->path()).canonicalPath());
}

void tst_RestartRemoval::cleanup()
{
    // The layout goes before the temporary directory that holds its tree.
    m_layout.reset();
    m_dir.reset();
}

void tst_RestartRemoval::holding_data()
{
    QTest::addColumn<QString>("installFolder"); // as the entry spells it
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<QStringList>("left");        // after the first removal
    QTest::addColumn<bool>("holdingMade");
    QTest::addColumn<QStringList>("refuseMove");
    QTest::addColumn<bool>("moved");              // moveOut's verdict
    QTest::addColumn<QStringList>("secondLeft");  // the second removal's items
    QTest::addColumn<QStringList>("scheduled");
    QTest::addColumn<QStringList>("leftAfter");
    QTest::addColumn<QStringList>("files");       // on disk afterwards
    QTest::addColumn<bool>("inPlace");            // the program where the entry names it

    // The program's own files; leftOfProgram is what a first removal that could not delete them
    // reports.
    const QStringList program = {QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/platforms/qwindows.dll")};
    const QStringList leftOfProgram = {QStringLiteral("N:App"), QStringLiteral("A:App/Uninstall.exe"),
                                       QStringLiteral("A:App/platforms/qwindows.dll")};
    // Where moveOut is expected to put them: numbered in the order of own, starting at 1.
    const QStringList held = {QStringLiteral("Hold/1-Uninstall.exe"), QStringLiteral("Hold/2-qwindows.dll")};
    const QString app = QStringLiteral("App");

    // Both files leave App, the second removal takes App, and only the holding folder's contents
    // and then the folder itself are scheduled, files first.
    QTest::newRow("own files moved out, only the holding folder scheduled")
        << app << program << leftOfProgram << true << QStringList() << true << QStringList()
        << (held + QStringList{QStringLiteral("Hold")}) << QStringList{QStringLiteral("H:Hold")}
        << (held + QStringList{QStringLiteral("Other/keep.dat")}) << true;
    // Another program's file in use makes moveOut refuse; the program's files turn from A to K,
    // and the holding folder made for the attempt must not stay.
    QTest::newRow("another program's file in use: own files stay for a second run")
        << app << program << (leftOfProgram + QStringList{QStringLiteral("I:App/data/held.dat")}) << true
        << QStringList() << false << QStringList() << QStringList()
        << QStringList{QStringLiteral("N:App"), QStringLiteral("K:App/Uninstall.exe"),
                       QStringLiteral("K:App/platforms/qwindows.dll"), QStringLiteral("I:App/data/held.dat")}
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/data/held.dat"),
                       QStringLiteral("App/platforms/qwindows.dll"), QStringLiteral("Other/keep.dat")} << true;
    // A file kept for good does not stop the move; the first run's entries for App and the moved
    // files give way to the second removal's own report.
    QTest::newRow("something kept for good: own files still move out")
        << app << program << (leftOfProgram + QStringList{QStringLiteral("N:App/data/held.dat")}) << true
        << QStringList() << true
        << QStringList{QStringLiteral("N:App"), QStringLiteral("N:App/data/held.dat")}
        << (held + QStringList{QStringLiteral("Hold")})
        << QStringList{QStringLiteral("N:App"), QStringLiteral("N:App/data/held.dat"), QStringLiteral("H:Hold")}
        << (QStringList{QStringLiteral("App/data/held.dat")} + held + QStringList{QStringLiteral("Other/keep.dat")}) << true;
    // Nothing is ever scheduled in place: another user may hold a file of the
    // program, and a restart must not delete what a reinstall puts there.
    const QStringList keptInPlace = {QStringLiteral("N:App"), QStringLiteral("K:App/Uninstall.exe"),
                                     QStringLiteral("K:App/platforms/qwindows.dll")};
    const QStringList programInPlace = {QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/platforms/qwindows.dll"),
                                        QStringLiteral("Other/keep.dat")};
    QTest::newRow("no holding folder: the program stays for a second run")
        << app << program << leftOfProgram << false << QStringList() << false << QStringList() << QStringList()
        << keptInPlace << programInPlace << true;
    // Uninstall.exe had already moved and comes back to App, while the refused file is reported in
    // use.
    QTest::newRow("a file that cannot move: those moved come back, the held one is named")
        << app << program << leftOfProgram << true << QStringList{QStringLiteral("qwindows.dll")} << false
        << QStringList() << QStringList()
        << QStringList{QStringLiteral("N:App"), QStringLiteral("K:App/Uninstall.exe"),
                       QStringLiteral("I:App/platforms/qwindows.dll")}
        << programInPlace << true;
    // The second removal finds held.dat in use, so both files return to App as K and nothing is
    // scheduled.
    QTest::newRow("a holder comes between the removals: the program moves back")
        << app << program << (leftOfProgram + QStringList{QStringLiteral("N:App/data/held.dat")}) << true
        << QStringList() << true
        << QStringList{QStringLiteral("N:App"), QStringLiteral("I:App/data/held.dat")} << QStringList()
        << QStringList{QStringLiteral("N:App"), QStringLiteral("I:App/data/held.dat"),
                       QStringLiteral("K:App/Uninstall.exe"), QStringLiteral("K:App/platforms/qwindows.dll")}
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/data/held.dat"),
                       QStringLiteral("App/platforms/qwindows.dll"), QStringLiteral("Other/keep.dat")} << true;
    // Uninstall.exe cannot return, so it stays scheduled in Hold, qwindows.dll goes back, and the
    // program is no longer in place.
    QTest::newRow("a file that cannot come back: the program is not in place")
        << app << program << (leftOfProgram + QStringList{QStringLiteral("N:App/data/held.dat")}) << true
        << QStringList{QStringLiteral("1-Uninstall.exe")} << true
        << QStringList{QStringLiteral("N:App"), QStringLiteral("I:App/data/held.dat")}
        << QStringList{QStringLiteral("Hold/1-Uninstall.exe"), QStringLiteral("Hold")}
        << QStringList{QStringLiteral("N:App"), QStringLiteral("I:App/data/held.dat"), QStringLiteral("H:Hold")}
        << QStringList{QStringLiteral("App/data/held.dat"), QStringLiteral("App/platforms/qwindows.dll"),
                       QStringLiteral("Hold/1-Uninstall.exe"), QStringLiteral("Other/keep.dat")}
        << false;
    // The install folder itself is pending deletion after the second removal, and the moved files
    // stay scheduled in Hold.
    QTest::newRow("the emptied folder goes when its holder lets go: the program stays out")
        << app << program << leftOfProgram << true << QStringList() << true << QStringList{QStringLiteral("D:App")}
        << (held + QStringList{QStringLiteral("Hold")})
        << QStringList{QStringLiteral("D:App"), QStringLiteral("H:Hold")}
        << (held + QStringList{QStringLiteral("Other/keep.dat")}) << true;
    // removeExcept stops at once, since the install folder itself is refused.
    QTest::newRow("a folder a safety rule refused: nothing moves")
        << app << program << QStringList{QStringLiteral("P:App")} << true << QStringList() << false
        << QStringList() << QStringList() << QStringList{QStringLiteral("P:App")}
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/data/held.dat"),
                       QStringLiteral("App/platforms/qwindows.dll"), QStringLiteral("Other/keep.dat")} << true;
#ifndef Q_OS_WIN
    // The entry names the folder in another spelling (Windows: its 8.3
    // name, shown under Wine end to end; here a link to it): the files are
    // judged by what they are.
    QTest::newRow("install folder in another spelling")
        << QStringLiteral("Alias") << program
        << QStringList{QStringLiteral("N:Alias"), QStringLiteral("A:Alias/Uninstall.exe"),
                       QStringLiteral("A:Alias/platforms/qwindows.dll")}
        << true << QStringList() << true << QStringList() << (held + QStringList{QStringLiteral("Hold")})
        << QStringList{QStringLiteral("H:Hold")} << (held + QStringList{QStringLiteral("Other/keep.dat")}) << true;
#endif
    // The one own file lies outside App, so there is nothing to move.
    QTest::newRow("own files outside the install folder: nothing moves")
        << app << QStringList{QStringLiteral("Other/keep.dat")} << QStringList{QStringLiteral("I:App/data/held.dat")}
        << true << QStringList() << false << QStringList() << QStringList()
        << QStringList{QStringLiteral("I:App/data/held.dat")}
        << QStringList{QStringLiteral("App/data/held.dat"), QStringLiteral("Other/keep.dat")} << true;
    // The named folder does not exist, so removeExcept does nothing and moveOut reports false.
    QTest::newRow("the folder went: nothing to do")
        << QStringLiteral("Gone") << program << QStringList() << true << QStringList() << false << QStringList()
        << QStringList() << QStringList()
        << QStringList{QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/data/held.dat"),
                       QStringLiteral("App/platforms/qwindows.dll"), QStringLiteral("Other/keep.dat")} << true;
}

// What moves out of the install folder, where to, and what is scheduled:
// real files, the system's scheduling stood in for.
void tst_RestartRemoval::holding()
{
    QFETCH(QString, installFolder);
    QFETCH(QStringList, own);
    QFETCH(QStringList, left);
    QFETCH(bool, holdingMade);
    QFETCH(QStringList, refuseMove);
    QFETCH(bool, moved);
    QFETCH(QStringList, secondLeft);
    QFETCH(QStringList, scheduled);
    QFETCH(QStringList, leftAfter);
    QFETCH(QStringList, files);
    QFETCH(bool, inPlace);

    const QString root = m_layout->root();
    QVERIFY(m_layout->build({QStringLiteral("App/Uninstall.exe"), QStringLiteral("App/platforms/qwindows.dll"),
                             QStringLiteral("App/data/held.dat"), QStringLiteral("Other/keep.dat")}));
#ifndef Q_OS_WIN
    // Only off Windows: the link Alias to App that the other-spelling row names as the install
    // folder.
    QVERIFY(m_layout->build({QStringLiteral("Alias->@/App")}));
#endif

    const QStringList ownFiles = m_layout->paths(own);
    LeftItems items = parseLeft(left, root);
    g_scheduled.clear();
    g_holding = holdingMade ? root + QStringLiteral("/Hold") : QString();
    g_refuseMove = refuseMove;
    // Given in the order that System lists its members; finalPath is the platform's own, so the
    // Alias row resolves through the real link.
    const RestartRemoval::System system{&appinstaller::platform::finalPath, &makeHolding, &moveFile,
                                        &makeFolder, &removeEmptyFolder, &recordSchedule};

    // The first removal took all but what it reports.
    removeExcept(root + QLatin1Char('/') + installFolder, items);
    // Built after the first removal has run, as in the engine's order.
    RestartRemoval removal(root + QLatin1Char('/') + installFolder, ownFiles, system);
    QCOMPARE(removal.moveOut(items), moved);
    if (moved) {
        // The caller removes the install folder again.
        removeExcept(root + QLatin1Char('/') + installFolder, parseLeft(secondLeft, root));
        // Appended after the first run's items, so finish sees both reports.
        items += parseLeft(secondLeft, root);
    }
    removal.finish(items);

    QCOMPARE(relativeTo(root, g_scheduled), scheduled);
    QCOMPARE(formatLeft(items, root), leftAfter);
    // Nothing inside the install folder is ever scheduled, and a holding
    // folder that holds nothing does not stay.
    for (const QString &path : qAsConst(g_scheduled))
        QVERIFY2(!appinstaller::PathKeys::isWithin(path, root + QStringLiteral("/App")), qPrintable(path));
    if (scheduled.isEmpty())
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Hold")));
    // The product's entry may name the program only while it is in place.
    QCOMPARE(removal.programInPlace(), inPlace);
    QStringList onDisk = filesBelow(root);
    // The Alias link is part of the setup, not a file the engine left.
    onDisk.removeAll(QStringLiteral("Alias"));
    QCOMPARE(onDisk, files);
}

void tst_RestartRemoval::worthRunningAgain_data()
{
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("worth");

    // True for what a second run might still remove inside App: files in use, denied, kept for
    // rerun, or pending deletion inside a folder.
    QTest::newRow("a file in use") << QStringList{QStringLiteral("N:App"), QStringLiteral("I:App/x.dll")} << true;
    QTest::newRow("access denied") << QStringList{QStringLiteral("A:App/x.dll")} << true;
    QTest::newRow("the program kept in place") << QStringList{QStringLiteral("K:App/Uninstall.exe")} << true;
    QTest::newRow("a file marked for deletion keeps its folders")
        << QStringList{QStringLiteral("N:App"), QStringLiteral("D:App/data/x.dat")} << true;
    // False once App itself is pending deletion, or when only files kept for good, refused paths
    // or files outside App remain.
    QTest::newRow("the emptied folder itself marked for deletion")
        << QStringList{QStringLiteral("D:App"), QStringLiteral("H:Hold")} << false;
    QTest::newRow("kept for good") << QStringList{QStringLiteral("N:App"), QStringLiteral("N:App/x.dll")} << false;
    QTest::newRow("refused") << QStringList{QStringLiteral("P:App")} << false;
    QTest::newRow("in use outside the install folder")
        << QStringList{QStringLiteral("I:Desktop/App.lnk"), QStringLiteral("I:App2/x.dll")} << false;
    QTest::newRow("nothing left") << QStringList() << false;
}

// Whether the product's entry is kept for a second run.
void tst_RestartRemoval::worthRunningAgain()
{
    QFETCH(QStringList, left);
    QFETCH(bool, worth);
    const QString root = m_layout->root();
    // Called statically, with App below the fixture root as the install folder.
    QCOMPARE(RestartRemoval::worthRunningAgain(parseLeft(left, root), root + QStringLiteral("/App")), worth);
}

QTEST_GUILESS_MAIN(tst_RestartRemoval)
#include "tst_restartremoval.moc"
