#include "engine/installpathguard.h"
#include "engine/treeremover.h"

#include "entrylocks.h"
#include "treelayout.h"
#include "treelisting.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>

using appinstaller::InstallPathGuard;
using appinstaller::TreeRemover;

namespace {

// Where links are removed as links; elsewhere (Wine) they must stay, be
// reported, and what they point to must be left alone all the same.
bool systemRemovesLinks()
{
    return !TreeLayout::underWine();
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Sentinels beside the tree that a removal must never reach.
const QStringList kOutside = {
    QStringLiteral("outside/"), QStringLiteral("outside/keep"),
    QStringLiteral("outside/sub/"), QStringLiteral("outside/sub/deep"),
};

} // namespace

class tst_TreeRemover : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void removesTree_data();
    void removesTree();
    void isPresent_data();
    void isPresent();
    void failuresAreBounded();
    void everyWorkerCountReportsAlike_data();
    void everyWorkerCountReportsAlike();
    void deepTree();
    void judgedFolderIsRemoved_data();
    void judgedFolderIsRemoved();
    void outsideFileKeepsItsMode_data();
    void outsideFileKeepsItsMode();
#ifdef Q_OS_WIN
    void namesEndingInDotsOrBlanks();
#else
    void deeperThanTheOpenFileLimit();
    void deeperThanAnyLimit();
    void wideTreeWithFewDescriptors();
    void staysOnItsFileSystem_data();
    void staysOnItsFileSystem();
    void undecodableNames();
#endif

private:
    void addRow(const char *name, const QStringList &layout, const QString &target,
                const QStringList &remaining, bool result, const QStringList &failed = {},
                bool needsLock = false, const QStringList &links = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TreeLayout> m_layout;
};

void tst_TreeRemover::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_layout = std::make_unique<TreeLayout>(m_dir->path());
    QVERIFY(m_layout->build({QStringLiteral("outside/keep"), QStringLiteral("outside/sub/deep")}));
}

void tst_TreeRemover::cleanup()
{
    if (m_layout)
        m_layout->unlock();
    // A deep tree that stayed is more than QTemporaryDir can remove.
    if (m_dir && QTest::currentTestFailed())
        TreeRemover().remove(m_dir->path() + QStringLiteral("/tree"));
    m_layout.reset();
    m_dir.reset();
}

// links: the links of the layout that the removal meets (in the order met),
// which stay and are reported where the system cannot remove a link.
void tst_TreeRemover::addRow(const char *name, const QStringList &layout, const QString &target,
                             const QStringList &remaining, bool result, const QStringList &failed,
                             bool needsLock, const QStringList &links)
{
    QTest::newRow(name) << layout << target << sorted(kOutside + remaining) << result << failed << needsLock
                        << links;
}

void tst_TreeRemover::removesTree_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<bool>("needsLock");
    QTest::addColumn<QStringList>("links");

    QStringList nested = {
        "tree/a/b/c/file", "tree/a/b/other", "tree/a/x", "tree/.hidden", "tree/.dir/inner",
        "tree/empty/", "tree/with space/file", "tree/Kestrel.lnk",
    };
#ifndef Q_OS_WIN
    nested << "tree/with space/and\nnewline" << "tree/pipe=fifo";
#endif
    addRow("nested tree", nested, "tree", {}, true);
    addRow("trailing slash", nested, "tree/", {}, true);
    addRow("read-only entries", {"tree/ro=ro", "tree/sub/ro2=ro", "tree/sub/rw"}, "tree", {}, true);
    addRow("read-only shortcuts", {"tree/Kestrel.lnk=ro", "tree/sub/Other.lnk=ro", "tree/sub/rw"},
           "tree", {}, true);
    addRow("read-only folders", {"tree/sealed/inner", "tree/sealed/=ro", "tree/a/empty/=ro", "tree/a/=ro"},
           "tree", {}, true);
    addRow("top is a read-only shortcut", {"Kestrel.lnk=ro", "tree/keep"}, "Kestrel.lnk",
           {"tree/", "tree/keep"}, true);
    addRow("top is a read-only folder", {"tree/x=ro", "tree/=ro"}, "tree", {}, true);

    addRow("link inside to a folder outside", {"tree/a/file", "tree/a/link->@/outside"}, "tree",
           {}, true, {}, false, {"tree/a/link"});
    addRow("link inside to an empty folder outside", {"outside/empty/", "tree/elink->@/outside/empty", "tree/x"},
           "tree", {"outside/empty/"}, true, {}, false, {"tree/elink"});
    addRow("link inside to a file outside", {"tree/flink->@/outside/keep", "tree/x"}, "tree", {},
           true, {}, false, {"tree/flink"});
    addRow("relative link inside", {"tree/rel->../outside", "tree/x"}, "tree", {}, true, {}, false,
           {"tree/rel"});
    addRow("dangling link inside", {"tree/dangling->@/nowhere", "tree/x"}, "tree", {}, true, {},
           false, {"tree/dangling"});
    addRow("top is a link to a folder outside", {"link->@/outside"}, "link", {}, true, {}, false,
           {"link"});
    addRow("top is a link, given with a slash", {"link->@/outside"}, "link/", {}, true, {}, false,
           {"link"});
    addRow("top is a dangling link", {"link->@/nowhere"}, "link", {}, true, {}, false, {"link"});
    addRow("top is a link to a file outside", {"flink->@/outside/keep", "tree/keep"}, "flink",
           {"tree/", "tree/keep"}, true, {}, false, {"flink"});
    addRow("top is a file", {"file", "tree/keep"}, "file", {"tree/", "tree/keep"}, true);
    addRow("missing", {"tree/keep"}, "missing", {"tree/", "tree/keep"}, true);
    addRow("missing shortcut", {"tree/keep"}, "tree/Kestrel.lnk", {"tree/", "tree/keep"}, true);
    addRow("missing below a file", {"file"}, "file/missing", {"file"}, true);

    addRow("undeletable file", {"tree/a/locked=locked", "tree/a/other", "tree/b/x", "tree/c"},
           "tree", {"tree/", "tree/a/", "tree/a/locked"}, false, {"tree/a/locked"}, true);
    addRow("undeletable shortcut", {"tree/a/Kestrel.lnk=locked", "tree/a/other", "tree/b.lnk"},
           "tree", {"tree/", "tree/a/", "tree/a/Kestrel.lnk"}, false, {"tree/a/Kestrel.lnk"}, true);
    addRow("undeletable empty folder", {"tree/a/held/=locked", "tree/a/other", "tree/b"}, "tree",
           {"tree/", "tree/a/", "tree/a/held/"}, false, {"tree/a/held"}, true);
    addRow("undeletable top file", {"locked=locked"}, "locked", {"locked"}, false, {"locked"},
           true);
}

void tst_TreeRemover::removesTree()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, target);
    QFETCH(QStringList, remaining);
    QFETCH(bool, result);
    QFETCH(QStringList, failed);
    QFETCH(bool, needsLock);
    QFETCH(QStringList, links);

    if (!m_layout->build(layout)) {
        if (needsLock && m_layout->lockFailed())
            QSKIP("chattr +i is not available here (needs root and a supporting file system)");
        if (!m_layout->unsupported().isEmpty())
            QSKIP(qPrintable(m_layout->unsupported()));
        QFAIL("could not build the layout");
    }
    if (!systemRemovesLinks() && !links.isEmpty()) {
        // The link stays, reported, with the folders that hold it.
        for (const QString &link : qAsConst(links)) {
            remaining.append(link);
            for (int slash = link.indexOf(QLatin1Char('/')); slash > 0;
                 slash = link.indexOf(QLatin1Char('/'), slash + 1))
                remaining.append(link.left(slash + 1));
        }
        remaining.removeDuplicates();
        remaining.sort();
        failed = links;
        result = false;
    }

    const QString root = m_dir->path();
    TreeRemover remover;
    QCOMPARE(remover.remove(m_layout->path(target)), result);
    QCOMPARE(treeListing(root), remaining);
    QCOMPARE(remover.failedEntries(), m_layout->paths(failed));
    QCOMPARE(remover.failureCount(), qint64(failed.size()));
}

void tst_TreeRemover::isPresent_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("present");

    QTest::newRow("file") << QStringList{"tree/file"} << "tree/file" << true;
    QTest::newRow("folder") << QStringList{"tree/"} << "tree" << true;
    QTest::newRow("folder with a slash") << QStringList{"tree/"} << "tree/" << true;
    QTest::newRow("shortcut") << QStringList{"tree/Kestrel.lnk"} << "tree/Kestrel.lnk" << true;
    QTest::newRow("read-only shortcut") << QStringList{"tree/Kestrel.lnk=ro"} << "tree/Kestrel.lnk" << true;
    QTest::newRow("link to a folder") << QStringList{"link->@/outside"} << "link" << true;
    QTest::newRow("dangling link") << QStringList{"link->@/nowhere"} << "link" << true;
    QTest::newRow("missing file") << QStringList{"tree/"} << "tree/file" << false;
    QTest::newRow("missing shortcut") << QStringList{"tree/"} << "tree/Kestrel.lnk" << false;
    QTest::newRow("missing shortcut, upper case") << QStringList{"tree/"} << "tree/KESTREL.LNK" << false;
    QTest::newRow("shortcut in a missing folder") << QStringList() << "nowhere/Kestrel.lnk" << false;
    QTest::newRow("below a file") << QStringList{"file"} << "file/Kestrel.lnk" << false;
    QTest::newRow("empty path") << QStringList() << "" << false;
}

void tst_TreeRemover::isPresent()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, path);
    QFETCH(bool, present);

    if (!m_layout->build(layout)) {
        if (!m_layout->unsupported().isEmpty())
            QSKIP(qPrintable(m_layout->unsupported()));
        QFAIL("could not build the layout");
    }
    const QString full = path.isEmpty() ? QString() : m_dir->path() + QLatin1Char('/') + path;
    QCOMPARE(TreeRemover::isPresent(full), present);
#ifdef Q_OS_WIN
    QCOMPARE(TreeRemover::isPresent(QDir::toNativeSeparators(full)), present);
#endif
}

void tst_TreeRemover::failuresAreBounded()
{
    QStringList layout;
    for (int i = 0; i < 8; ++i)
        layout << QStringLiteral("tree/d%1/locked=locked").arg(i) << QStringLiteral("tree/d%1/free").arg(i);
    if (!m_layout->build(layout)) {
        if (m_layout->lockFailed())
            QSKIP("chattr +i is not available here (needs root and a supporting file system)");
        QFAIL("could not build the layout");
    }

    TreeRemover remover(3);
    QVERIFY(!remover.remove(m_dir->path() + QStringLiteral("/tree")));
    QCOMPARE(remover.failureCount(), qint64(8));
    QCOMPARE(remover.failedEntries().size(), 3);
    for (const QString &entry : remover.failedEntries())
        QVERIFY2(entry.endsWith(QLatin1String("/locked")), qPrintable(entry));
    // Everything that could go went.
    const QStringList left = treeListing(m_dir->path());
    QCOMPARE(left.filter(QStringLiteral("free")), QStringList());
    QCOMPARE(left.filter(QStringLiteral("/locked")).size(), 8);
}

void tst_TreeRemover::everyWorkerCountReportsAlike_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
    QTest::newRow("eight") << 8;
}

// Whatever the number of threads, the same entries go, the same stay, and
// the report lists them in the same order as one thread does: folders that
// are tasks of their own, branches emptied whole deeper down, and a
// failure at every kind of place in between.
void tst_TreeRemover::everyWorkerCountReportsAlike()
{
    QFETCH(int, workers);

    QStringList shape;
    for (int d = 0; d < 6; ++d) {
        for (int s = 0; s < 3; ++s) {
            for (int f = 0; f < 4; ++f)
                shape << QStringLiteral("d%1/s%2/f%3").arg(d).arg(s).arg(f);
        }
    }
    shape << "d1/s0/locked=locked" << "d4/s2/locked=locked" << "top-locked=locked" << "d2/held/=locked"
          << "d5/empty/";
    QString deep = QStringLiteral("deep");
    for (int level = 0; level < 12; ++level) {
        deep += QStringLiteral("/l%1").arg(level);
        shape << deep + QStringLiteral("/file");
        if (level == 3 || level == 10)
            shape << deep + QStringLiteral("/locked=locked");
    }
    // The entries that stay and are reported, as named in shape.
    const QStringList locked = shape.filter(QStringLiteral("=locked"))
                                   .replaceInStrings(QRegularExpression(QStringLiteral("/?=locked$")), QString());

    QStringList layout;
    for (const QString &top : {QStringLiteral("one"), QStringLiteral("many")}) {
        for (const QString &line : shape)
            layout << top + QLatin1Char('/') + line;
    }
    if (!m_layout->build(layout)) {
        if (m_layout->lockFailed())
            QSKIP("chattr +i is not available here (needs root and a supporting file system)");
        QFAIL("could not build the layout");
    }

    const auto relative = [](const QStringList &paths, const QString &top) {
        QStringList out;
        for (const QString &path : paths)
            out << path.mid(path.indexOf(QLatin1Char('/') + top + QLatin1Char('/')) + top.size() + 2);
        return out;
    };
    TreeRemover one;
    one.setWorkers(1);
    QVERIFY(!one.remove(m_layout->path(QStringLiteral("one"))));
    TreeRemover many;
    many.setWorkers(workers);
    QVERIFY(!many.remove(m_layout->path(QStringLiteral("many"))));

    QCOMPARE(sorted(relative(one.failedEntries(), QStringLiteral("one"))), sorted(locked));
    QCOMPARE(relative(many.failedEntries(), QStringLiteral("many")), relative(one.failedEntries(), QStringLiteral("one")));
    QCOMPARE(many.failedErrors(), one.failedErrors());
    const QStringList left = treeListing(m_dir->path());
    QCOMPARE(left.filter(QRegularExpression(QStringLiteral("^many/"))).replaceInStrings(QRegularExpression(QStringLiteral("^many/")), QStringLiteral("one/")),
             left.filter(QRegularExpression(QStringLiteral("^one/"))));
    QCOMPARE(left.filter(QStringLiteral("/f")), QStringList());
    QCOMPARE(left.filter(QStringLiteral("/file")), QStringList());
}

void tst_TreeRemover::deepTree()
{
    // Far longer than MAX_PATH on Windows.
    QString path = QStringLiteral("tree");
    for (int i = 0; i < 120; ++i)
        path += QStringLiteral("/level%1").arg(i);
    QStringList layout = {path + QStringLiteral("/leaf"), QStringLiteral("tree/side/ro=ro")};
    // A link that must stay would keep the tree (shown by removesTree).
    if (systemRemovesLinks())
        layout << QStringLiteral("tree/side/link->@/outside");
    QVERIFY(m_layout->build(layout));

    TreeRemover remover;
    QVERIFY(remover.remove(m_dir->path() + QStringLiteral("/tree")));
    QCOMPARE(treeListing(m_dir->path()), kOutside);
}

void tst_TreeRemover::judgedFolderIsRemoved_data()
{
    QTest::addColumn<QStringList>("swap");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("failed");

    // Between the verdict on Programs/Orvessa and its removal, swap moves
    // ("mv A B") and links ("ln TARGET LINK", "@" for the root) entries.
    const QStringList bait = {"Bait/", "Bait/Orvessa/", "Bait/Orvessa/keep", "Bait/Orvessa/sub/", "Bait/Orvessa/sub/x"};
    QTest::newRow("nothing changed") << QStringList() << (QStringList(bait) << "Programs/") << true << QStringList();
    QTest::newRow("parent swapped for a link")
        << QStringList{"mv Programs Moved", "ln @/Bait Programs"} << (QStringList(bait) << "Moved/" << "Programs")
        << true << QStringList();
    QTest::newRow("folder swapped for a link")
        << QStringList{"mv Programs/Orvessa Programs/Old", "ln @/Bait/Orvessa Programs/Orvessa"}
        << (QStringList(bait) << "Programs/" << "Programs/Old/" << "Programs/Orvessa") << false
        << QStringList{"Programs/Orvessa"};
    QTest::newRow("folder moved away, another put in its place")
        << QStringList{"mv Programs/Orvessa Moved", "mv Bait/Orvessa Programs/Orvessa"}
        << QStringList{"Bait/", "Moved/", "Programs/", "Programs/Orvessa/", "Programs/Orvessa/keep",
                       "Programs/Orvessa/sub/", "Programs/Orvessa/sub/x"}
        << false << QStringList{"Programs/Orvessa"};
}

// The guard opens the folder it judges, and the removal works from that
// open folder: what the path names by the time of the removal does not count.
void tst_TreeRemover::judgedFolderIsRemoved()
{
    QFETCH(QStringList, swap);
    QFETCH(QStringList, remaining);
    QFETCH(bool, result);
    QFETCH(QStringList, failed);

    const QString root = m_dir->path();
    QVERIFY(m_layout->build({"Programs/Orvessa/file", "Programs/Orvessa/sub/deep/x", "Programs/Orvessa/.hidden",
                             "Bait/Orvessa/keep", "Bait/Orvessa/sub/x"}));
    appinstaller::platform::FolderHandle folder;
    QCOMPARE(InstallPathGuard::checkInstallFolder(root + "/Programs/Orvessa", QStringList(), folder),
             InstallPathGuard::Verdict::Allowed);

    for (const QString &step : qAsConst(swap)) {
        const QStringList words = step.split(QLatin1Char(' '));
        QCOMPARE(words.size(), 3);
        const QString second = root + QLatin1Char('/') + words.at(2);
        if (words.at(0) == QLatin1String("mv")) {
            const bool moved = QDir().rename(root + QLatin1Char('/') + words.at(1), second);
#ifdef Q_OS_WIN
            // The judged folder is held without delete sharing: Windows lets
            // nobody move it (or a folder above it) away, and it goes as it is.
            if (!moved && swap.first() == step) {
                result = true;
                failed.clear();
                remaining = QStringList{"Bait/", "Bait/Orvessa/", "Bait/Orvessa/keep", "Bait/Orvessa/sub/",
                                        "Bait/Orvessa/sub/x", "Programs/"};
                break;
            }
#endif
            QVERIFY2(moved, qPrintable(step));
        } else {
            // Through the layout, which stages the link on the Unix side under Wine.
            QVERIFY2(m_layout->build({words.at(2) + QStringLiteral("->") + words.at(1)}), qPrintable(step));
        }
    }

    TreeRemover remover;
    const bool removed = remover.remove(folder);
#ifdef Q_OS_WIN
    // Wine lets a folder above the held one be renamed, and then deletes by
    // the old name, now through the link: the removal leaves the moved tree.
    if (!removed && result && TreeLayout::underWine() && swap.size() > 1 && swap.at(1).startsWith(QLatin1String("ln"))) {
        QCOMPARE(treeListing(root).filter(QStringLiteral("Bait/")), remaining.filter(QStringLiteral("Bait/")));
        QVERIFY(TreeRemover::isPresent(root + QStringLiteral("/Moved/Orvessa/file")));
        return;
    }
#endif
    QCOMPARE(removed, result);
    remaining = sorted(kOutside + remaining);
    QCOMPARE(treeListing(root), remaining);
    QCOMPARE(remover.failedEntries(), m_layout->paths(failed));
}

void tst_TreeRemover::outsideFileKeepsItsMode_data()
{
    QTest::addColumn<bool>("bound");
    // The entry cannot be unlinked, so the read-only retry runs on it; the
    // file it shares with the outside must keep its mode.
#ifdef Q_OS_WIN
    // The read-only mark lives on the file, shared by all its names. Where a
    // read-only entry is not deleted as it is (Wine, Windows before 10 1809),
    // the retry would clear the mark on the file outside too.
    QTest::newRow("hard link to a read-only file outside") << false;
#else
    QTest::newRow("hard link in a folder that refuses unlinking") << false;
    QTest::newRow("file bound over an entry") << true;
#endif
}

#ifdef Q_OS_WIN
void tst_TreeRemover::outsideFileKeepsItsMode()
{
    const QString root = m_dir->path();
    const QString outside = root + QStringLiteral("/outside.txt");
    const QString hard = root + QStringLiteral("/tree/d/hard");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/tree/d")));
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("keep") == 4);
    }
    const std::wstring outsideNative = QDir::toNativeSeparators(outside).toStdWString();
    QVERIFY(::SetFileAttributesW(outsideNative.c_str(), FILE_ATTRIBUTE_READONLY));
    QVERIFY(::CreateHardLinkW(QDir::toNativeSeparators(hard).toStdWString().c_str(), outsideNative.c_str(), nullptr));

    TreeRemover remover;
    const bool removed = remover.remove(root + QStringLiteral("/tree"));
    const DWORD attributes = ::GetFileAttributesW(outsideNative.c_str());
    QVERIFY(attributes != INVALID_FILE_ATTRIBUTES);
    QVERIFY2(attributes & FILE_ATTRIBUTE_READONLY, "the file outside lost its read-only mark");
    QFile file(outside);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
    // Deleted as it is where the system can; else left and reported.
    if (!removed) {
        QVERIFY(QFileInfo::exists(hard));
        QVERIFY2(remover.failedEntries().contains(QDir::toNativeSeparators(hard), Qt::CaseInsensitive)
                     || remover.failedEntries().contains(hard, Qt::CaseInsensitive),
                 qPrintable(remover.failedEntries().join(QLatin1Char(' '))));
    }
    // Let the cleanup remove what stayed.
    ::SetFileAttributesW(outsideNative.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
void tst_TreeRemover::outsideFileKeepsItsMode()
{
    QFETCH(bool, bound);

    if (::geteuid() != 0)
        QSKIP("chattr +i and mounting need root");
    const QString root = m_dir->path();
    const QByteArray outside = QFile::encodeName(root + QStringLiteral("/outside.txt"));
    const QString folder = root + QStringLiteral("/tree/d");
    QVERIFY(QDir().mkpath(folder));
    {
        QFile file(QFile::decodeName(outside));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("keep") == 4);
    }
    QCOMPARE(::chmod(outside.constData(), 0444), 0);
    if (bound) {
        QFile entry(folder + QStringLiteral("/entry"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.close();
        const QString unshare = QStandardPaths::findExecutable("unshare");
        if (unshare.isEmpty())
            QSKIP("unshare (util-linux) is not installed");
        QProcess child;
        child.start(unshare, {"--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
                              "--remove-mounted", root, "tree", "bind outside.txt tree/d/entry"});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardError().constData());
    } else {
        QCOMPARE(::link(outside.constData(), QFile::encodeName(folder + QStringLiteral("/hard")).constData()), 0);
        EntryLocks locks;
        if (!locks.lock(folder))
            QSKIP("chattr +i is not available here (needs a supporting file system)");
        TreeRemover remover;
        QVERIFY(!remover.remove(root + QStringLiteral("/tree")));
        locks.releaseAll();
    }
    struct stat st;
    QCOMPARE(::stat(outside.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0444));
}
#endif

#ifdef Q_OS_WIN
// Names only the "\\?\" form can make: Windows drops dots and blanks at the
// end of a name everywhere else (and Wine in the final path it gives).
void tst_TreeRemover::namesEndingInDotsOrBlanks()
{
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/plain")));
    auto native = [&tree](const QString &relative) {
        return QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(tree + QLatin1Char('/') + relative);
    };
    QVERIFY(::CreateDirectoryW(native(QStringLiteral("folder.")).toStdWString().c_str(), nullptr));
    for (const QString &file : {QStringLiteral("dot."), QStringLiteral("blank "), QStringLiteral("folder./inner."),
                                QStringLiteral("plain/dots..")}) {
        const HANDLE handle = ::CreateFileW(native(file).toStdWString().c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY2(handle != INVALID_HANDLE_VALUE, qPrintable(file));
        ::CloseHandle(handle);
    }
    QCOMPARE(treeListing(m_dir->path()).filter(QStringLiteral("tree/")).size(), 7);

    TreeRemover remover;
    QVERIFY2(remover.remove(tree), qPrintable(remover.failedEntries().join(QLatin1Char(' '))));
    QCOMPARE(treeListing(m_dir->path()), kOutside);
}
#endif

#ifndef Q_OS_WIN
void tst_TreeRemover::deeperThanTheOpenFileLimit()
{
    // One descriptor is open per level: a tree deeper than the soft limit
    // still goes when the system allows more.
    struct rlimit saved;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    constexpr int levels = 200;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < rlim_t(levels + 64))
        QSKIP("the hard limit of open files is too low for this case");
    struct rlimit low = saved;
    low.rlim_cur = 64;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);

    QString path = QStringLiteral("tree");
    for (int i = 0; i < levels; ++i)
        path += QStringLiteral("/l%1").arg(i);
    const bool built = m_layout->build({path + QStringLiteral("/leaf")});
    TreeRemover remover;
    const bool removed = built && remover.remove(m_dir->path() + QStringLiteral("/tree"));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY(built);
    QVERIFY(removed);
    QCOMPARE(treeListing(m_dir->path()), kOutside);
}

// Builds a chain of levels folders named "d" below root/tree, without
// paths (it is far longer than PATH_MAX) and with one descriptor at a time.
static bool buildChain(const QString &root, int levels)
{
    const QByteArray tree = QFile::encodeName(root + QStringLiteral("/tree"));
    if (::mkdir(tree.constData(), 0755) != 0)
        return false;
    int fd = ::open(tree.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        if (::mkdirat(fd, "d", 0755) != 0) {
            ::close(fd);
            return false;
        }
        if (level % 1000 == 0)
            ::close(::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void tst_TreeRemover::deeperThanAnyLimit()
{
    // 10,000 levels, removed by a child whose open-file limit (soft and hard)
    // is 64 and whose removal runs on a thread with a 128 KB stack: the walk
    // may neither hold a descriptor per level nor recurse per level. (The
    // hostile suite removes 40,000 levels through the program.)
    QVERIFY(buildChain(m_dir->path(), 10000));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--remove-limited", "64", "128", m_dir->path() + QStringLiteral("/tree")});
    QVERIFY(child.waitForFinished(240000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, "the removal crashed");
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(treeListing(m_dir->path()), kOutside);
}

void tst_TreeRemover::wideTreeWithFewDescriptors()
{
    // 300 folders side by side, each three levels deep, removed by eight
    // threads with 64 descriptors in all: folders waiting for a thread may
    // hold none open.
    QStringList layout;
    for (int i = 0; i < 300; ++i)
        layout << QStringLiteral("tree/w%1/sub/inner/file").arg(i);
    QVERIFY(m_layout->build(layout));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--remove-limited", "64", "512", m_dir->path() + QStringLiteral("/tree"), "8"});
    QVERIFY(child.waitForFinished(240000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, "the removal crashed");
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(treeListing(m_dir->path()), kOutside);
}

void tst_TreeRemover::staysOnItsFileSystem_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QStringList>("mounts");
    QTest::addColumn<QStringList>("seenInside"); // by the child, with its mounts
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("remaining"); // once the mounts are gone

    // "bind SRC DST" binds a folder (on the same file system), "tmpfs DST"
    // mounts a new file system, with a file "on-tmpfs" in it.
    QTest::newRow("folder outside bound inside")
        << QStringList{"tree/a/file", "tree/mnt/"} << QStringList{"bind outside tree/mnt"}
        << QStringList{"tree/", "tree/mnt/", "tree/mnt/keep", "tree/mnt/sub/", "tree/mnt/sub/deep"}
        << QStringList{"tree/mnt"} << QStringList{"tree/", "tree/mnt/"};
    QTest::newRow("folder outside bound deep inside")
        << QStringList{"tree/a/b/file", "tree/a/b/mnt/", "tree/c"} << QStringList{"bind outside tree/a/b/mnt"}
        << QStringList{"tree/", "tree/a/", "tree/a/b/", "tree/a/b/mnt/", "tree/a/b/mnt/keep", "tree/a/b/mnt/sub/",
                       "tree/a/b/mnt/sub/deep"}
        << QStringList{"tree/a/b/mnt"} << QStringList{"tree/", "tree/a/", "tree/a/b/", "tree/a/b/mnt/"};
    QTest::newRow("another file system inside")
        << QStringList{"tree/a/file", "tree/mnt/"} << QStringList{"tmpfs tree/mnt"}
        << QStringList{"tree/", "tree/mnt/", "tree/mnt/on-tmpfs"} << QStringList{"tree/mnt"}
        << QStringList{"tree/", "tree/mnt/"};
}

// The removal runs in a child with a mount namespace of its own, where the
// mounts are made; they end with it.
void tst_TreeRemover::staysOnItsFileSystem()
{
    QFETCH(QStringList, layout);
    QFETCH(QStringList, mounts);
    QFETCH(QStringList, seenInside);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, remaining);

    if (::geteuid() != 0)
        QSKIP("mounting needs root");
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
        QSKIP("unshare (util-linux) is not installed");
    QVERIFY(m_layout->build(layout));
    const QString root = m_dir->path();
    QStringList arguments{"--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
                          "--remove-mounted", root, "tree"};
    arguments << mounts;
    QProcess child;
    child.start(unshare, arguments);
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardError().constData());

    QStringList seen;
    QStringList reported;
    bool result = true;
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("left ")))
            seen << line.mid(5);
        else if (line.startsWith(QLatin1String("failed ")))
            reported << line.mid(7);
        else if (line == QLatin1String("result 1"))
            result = true;
        else if (line == QLatin1String("result 0"))
            result = false;
    }
    QVERIFY(!result);
    QCOMPARE(seen, sorted(kOutside + seenInside));
    QCOMPARE(reported, m_layout->paths(failed));
    // What was bound in is whole again outside the child.
    QCOMPARE(treeListing(root), sorted(kOutside + remaining));
}

void tst_TreeRemover::undecodableNames()
{
    // File names are bytes: a name that is not valid UTF-8 is still removed.
    const QByteArray tree = QFile::encodeName(m_dir->path() + QStringLiteral("/tree"));
    QVERIFY(::mkdir(tree.constData(), 0755) == 0);
    const QByteArray odd = tree + "/bad\xff\xfe name";
    QVERIFY(::mkdir(odd.constData(), 0755) == 0);
    FILE *file = std::fopen((odd + "/x\xff").constData(), "w");
    QVERIFY(file);
    std::fclose(file);

    TreeRemover remover;
    QVERIFY(remover.remove(m_dir->path() + QStringLiteral("/tree")));
    QCOMPARE(treeListing(m_dir->path()), kOutside);
}
#endif

#ifndef Q_OS_WIN
namespace {

// Child mode: "--remove-limited FILES STACK_KB PATH [WORKERS]" removes PATH
// with at most FILES descriptors (soft and hard limit) from a thread of
// STACK_KB, with WORKERS threads (by default the engine's choice).
int removeLimited(int argc, char **argv)
{
    if (argc != 5 && argc != 6)
        return 2;
    const int workers = argc == 6 ? std::atoi(argv[5]) : 0;
    const rlim_t files = rlim_t(std::atoi(argv[2]));
    const struct rlimit limit = {files, files};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 3;
    QCoreApplication app(argc, argv);
    bool removed = false;
    QThread *thread = QThread::create([&removed, argv, workers] {
        TreeRemover remover;
        remover.setWorkers(workers);
        removed = remover.remove(QFile::decodeName(argv[4]));
    });
    thread->setStackSize(uint(std::atoi(argv[3])) * 1024);
    thread->start();
    thread->wait();
    delete thread;
    return removed ? 0 : 1;
}

// Child mode: "--remove-mounted ROOT TREE MOUNT..." makes the mounts below
// ROOT ("bind SRC DST", "tmpfs DST"), removes ROOT/TREE and prints what it
// reported and what is left below ROOT.
int removeMounted(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    QCoreApplication app(argc, argv);
    const QString root = QFile::decodeName(argv[2]);
    QTextStream out(stdout);
    for (int i = 4; i < argc; ++i) {
        const QStringList words = QFile::decodeName(argv[i]).split(QLatin1Char(' '));
        const QByteArray target = QFile::encodeName(root + QLatin1Char('/') + words.last());
        if (words.first() == QLatin1String("bind") && words.size() == 3) {
            const QByteArray source = QFile::encodeName(root + QLatin1Char('/') + words.at(1));
            if (::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
                return 3;
        } else if (words.first() == QLatin1String("tmpfs") && words.size() == 2) {
            if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=1m") != 0)
                return 3;
            QFile file(QFile::decodeName(target) + QStringLiteral("/on-tmpfs"));
            if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
                return 3;
        } else {
            return 2;
        }
    }
    TreeRemover remover;
    const bool result = remover.remove(root + QLatin1Char('/') + QFile::decodeName(argv[3]));
    out << "result " << (result ? 1 : 0) << '\n';
    for (const QString &entry : remover.failedEntries())
        out << "failed " << entry << '\n';
    for (const QString &entry : treeListing(root))
        out << "left " << entry << '\n';
    return 0;
}

} // namespace
#endif

int main(int argc, char **argv)
{
#ifndef Q_OS_WIN
    if (argc > 1 && std::strcmp(argv[1], "--remove-limited") == 0)
        return removeLimited(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--remove-mounted") == 0)
        return removeMounted(argc, argv);
#endif
    QCoreApplication app(argc, argv);
    tst_TreeRemover test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_treeremover.moc"
