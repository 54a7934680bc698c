#include "engine/treeremover.h"

#include "treelisting.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>

using appinstaller::TreeRemover;

Q_DECLARE_METATYPE(TreeRemover::Method)

namespace {

#ifdef Q_OS_WIN
std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Wine gives Windows programs no way to make or remove a Unix link: links are
// staged on the Unix side there, and a link cannot go without its target.
bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Where links are removed as links; elsewhere (Wine) they must stay, be
// reported, and what they point to must be left alone all the same.
bool systemRemovesLinks()
{
    return !underWine();
}
#else
bool systemRemovesLinks()
{
    return true;
}
#endif

// Builds a layout below root. Each line is one entry:
//   "a/b/"         folder
//   "a/f"          file (with content)
//   "a/f=ro"       read-only file
//   "a/d/=ro"      read-only folder (its entries come first in the list)
//   "a/f=locked"   file that cannot be deleted: immutable (chattr +i), or on
//                  Windows held open without delete sharing
//   "a/d/=locked"  empty folder that cannot be deleted, likewise
//   "a/l->target"  symbolic link ("@" in target stands for root)
//   "a/p=fifo"     named pipe (not on Windows)
// Parent folders are created as needed.
class Layout
{
public:
    explicit Layout(const QString &root)
        : m_root(root)
    {
    }

    ~Layout() { unlock(); }

    bool build(const QStringList &lines)
    {
        for (const QString &line : lines) {
            if (!add(line))
                return false;
        }
        return true;
    }

    // Releases every entry it made undeletable, so the fixture can be removed.
    void unlock()
    {
#ifdef Q_OS_WIN
        for (HANDLE handle : m_held)
            ::CloseHandle(handle);
        m_held.clear();
        removeUnixLinks();
#else
        for (const QString &path : qAsConst(m_locked))
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        m_locked.clear();
#endif
    }

    bool lockFailed() const { return m_lockFailed; }
    // Why a line could not be staged on this system (empty when it could).
    QString unsupported() const { return m_unsupported; }
    // False when a staged link carries no reparse tag (Wine), the only way
    // Qt has to tell a link from a folder on Windows.
    bool linksTagged() const { return m_linksTagged; }

private:
    bool add(const QString &line)
    {
        const int arrow = line.indexOf(QLatin1String("->"));
        if (arrow > 0) {
            const QString link = m_root + QLatin1Char('/') + line.left(arrow);
            QString target = line.mid(arrow + 2);
            target.replace(QLatin1Char('@'), m_root);
            return QDir().mkpath(QFileInfo(link).path()) && makeLink(target, link);
        }
        QString name = line;
        QString attribute;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0) {
            name = line.left(eq);
            attribute = line.mid(eq + 1);
        }
        const QString path = m_root + QLatin1Char('/') + name;
        const bool folder = name.endsWith(QLatin1Char('/'));
        if (folder) {
            if (!QDir().mkpath(path))
                return false;
        } else {
            if (!QDir().mkpath(QFileInfo(path).path()))
                return false;
            if (attribute == QLatin1String("fifo")) {
#ifdef Q_OS_WIN
                return false;
#else
                if (::mkfifo(QFile::encodeName(path).constData(), 0644) != 0)
                    return false;
#endif
            } else {
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write("content\n") != 8)
                    return false;
            }
        }
        if (attribute == QLatin1String("ro"))
            return makeReadOnly(path, folder);
        if (attribute == QLatin1String("locked"))
            return lock(path, folder);
        return true;
    }

    bool makeReadOnly(const QString &path, bool folder)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(folder)
        const std::wstring native = wide(path);
        const DWORD attributes = ::GetFileAttributesW(native.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES
            || !::SetFileAttributesW(native.c_str(), attributes | FILE_ATTRIBUTE_READONLY))
            return false;
        if (!(::GetFileAttributesW(native.c_str()) & FILE_ATTRIBUTE_READONLY)) {
            m_unsupported = QStringLiteral("this system keeps no read-only mark on a folder (Wine)");
            return false;
        }
        return true;
#else
        const QFile::Permissions permissions = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        return QFile::setPermissions(path, folder ? permissions | QFile::ExeOwner | QFile::ExeGroup
                                                          | QFile::ExeOther
                                                  : permissions);
#endif
    }

    bool lock(const QString &path, bool folder)
    {
#ifdef Q_OS_WIN
        // Open without FILE_SHARE_DELETE: nobody can delete it meanwhile.
        HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0,
                                      nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            m_lockFailed = true;
            return false;
        }
        m_held.push_back(handle);
        return true;
#else
        Q_UNUSED(folder)
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
        if (!chattr.waitForFinished() || chattr.exitStatus() != QProcess::NormalExit
            || chattr.exitCode() != 0) {
            m_lockFailed = true;
            return false;
        }
        m_locked.append(path);
        return true;
#endif
    }

#ifdef Q_OS_WIN
    bool makeLink(const QString &target, const QString &link)
    {
        const QFileInfo resolved(QFileInfo(link).dir(), target);
        const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
            | (resolved.isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
        const std::wstring native = wide(link);
        ::CreateSymbolicLinkW(native.c_str(), wide(target).c_str(), flags);
        // Wine 8 reports success without making anything.
        if (::GetFileAttributesW(native.c_str()) == INVALID_FILE_ATTRIBUTES && underWine()
            && !makeUnixLink(target, link))
            return false;

        const DWORD attributes = ::GetFileAttributesW(native.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            m_unsupported = QStringLiteral("this system cannot show the staged link as a link (Wine "
                                           "hides a dangling Unix link and shows one to a file as a file)");
            return false;
        }
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW(native.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        ::FindClose(find);
        if (data.dwReserved0 == 0)
            m_linksTagged = false;
        return true;
    }

    // A Unix path of a Windows one, under Wine.
    static QString unixPath(const QString &path)
    {
        using UnixName = char *(CDECL *)(const wchar_t *);
        const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        char *name = unixName ? unixName(wide(path).c_str()) : nullptr;
        if (!name)
            return QString();
        const QString result = QString::fromUtf8(name);
        ::HeapFree(::GetProcessHeap(), 0, name);
        return result;
    }

    // Runs a Unix program through Wine, which starts those too, and waits
    // until path exists (or no longer does): Wine does not always let a Unix
    // child be waited for.
    static bool runUnix(const QString &program, const QStringList &arguments, const QString &path,
                        bool untilPresent)
    {
        QString line = program;
        for (const QString &argument : arguments)
            line += QStringLiteral(" \"") + argument + QLatin1Char('"');
        std::wstring command = line.toStdWString();
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        const std::wstring image = QDir::toNativeSeparators(QStringLiteral("Z:") + program).toStdWString();
        if (!::CreateProcessW(image.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process))
            return false;
        ::WaitForSingleObject(process.hProcess, 10000);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        const std::wstring native = wide(path);
        for (int i = 0; i < 20 && (::GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES) != untilPresent; ++i)
            ::Sleep(50);
        return true;
    }

    bool makeUnixLink(const QString &target, const QString &link)
    {
        const QString unixTarget = QDir::isRelativePath(target) ? target : unixPath(target);
        const QString unixLink = unixPath(link);
        if (unixTarget.isEmpty() || unixLink.isEmpty())
            return false;
        m_unixLinks.append(link);
        return runUnix(QStringLiteral("/bin/ln"), {QStringLiteral("-s"), unixTarget, unixLink}, link, true);
    }

    // A Unix link that Wine could not remove would have QTemporaryDir clear
    // what it points to and then fail: the links go first, on the Unix side.
    void removeUnixLinks()
    {
        for (const QString &link : qAsConst(m_unixLinks)) {
            const QString unixLink = unixPath(link);
            if (!unixLink.isEmpty())
                runUnix(QStringLiteral("/bin/rm"), {QStringLiteral("-f"), unixLink}, link, false);
        }
        m_unixLinks.clear();
    }

    QStringList m_unixLinks;
    std::vector<HANDLE> m_held;
#else
    bool makeLink(const QString &target, const QString &link) { return QFile::link(target, link); }

    QStringList m_locked;
#endif

    QString m_root;
    bool m_lockFailed = false;
    bool m_linksTagged = true;
    QString m_unsupported;
};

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

// Bench mode: removes the given folders and prints how many entries stayed.
int removeForBench(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 failures = 0;
    for (int i = 2; i < argc; ++i) {
        TreeRemover remover;
        if (!remover.remove(QFile::decodeName(argv[i])))
            failures += qMax<qint64>(1, remover.failureCount());
    }
    if (failures)
        QTextStream(stderr) << failures << " entries not removed\n";
    return failures ? 1 : 0;
}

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
    void failuresAreBounded_data();
    void failuresAreBounded();
    void deepTree_data();
    void deepTree();
#ifndef Q_OS_WIN
    void deeperThanTheOpenFileLimit();
    void undecodableNames();
#endif

private:
    void addMethods(const char *name, const QStringList &layout, const QString &target,
                    const QStringList &remaining, bool result, const QStringList &failed = {},
                    bool needsLock = false, const QStringList &links = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Layout> m_layout;
};

void tst_TreeRemover::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_layout = std::make_unique<Layout>(m_dir->path());
    QVERIFY(m_layout->build({QStringLiteral("outside/keep"), QStringLiteral("outside/sub/deep")}));
}

void tst_TreeRemover::cleanup()
{
    if (m_layout)
        m_layout->unlock();
    m_layout.reset();
    m_dir.reset();
}

// links: the links of the layout that the removal meets (in the order met),
// which stay and are reported where the system cannot remove a link.
void tst_TreeRemover::addMethods(const char *name, const QStringList &layout, const QString &target,
                                 const QStringList &remaining, bool result,
                                 const QStringList &failed, bool needsLock, const QStringList &links)
{
    const struct
    {
        const char *suffix;
        TreeRemover::Method method;
    } methods[] = {{"native", TreeRemover::Method::Native}, {"portable", TreeRemover::Method::Portable}};
    for (const auto &m : methods) {
        QTest::addRow("%s/%s", name, m.suffix)
            << m.method << layout << target << sorted(kOutside + remaining) << result << failed
            << needsLock << links;
    }
}

void tst_TreeRemover::removesTree_data()
{
    QTest::addColumn<TreeRemover::Method>("method");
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
    addMethods("nested tree", nested, "tree", {}, true);
    addMethods("trailing slash", nested, "tree/", {}, true);
    addMethods("read-only entries", {"tree/ro=ro", "tree/sub/ro2=ro", "tree/sub/rw"}, "tree", {}, true);
    addMethods("read-only shortcuts", {"tree/Kestrel.lnk=ro", "tree/sub/Other.lnk=ro", "tree/sub/rw"},
               "tree", {}, true);
    addMethods("read-only folders", {"tree/sealed/inner", "tree/sealed/=ro", "tree/a/empty/=ro", "tree/a/=ro"},
               "tree", {}, true);
    addMethods("top is a read-only shortcut", {"Kestrel.lnk=ro", "tree/keep"}, "Kestrel.lnk",
               {"tree/", "tree/keep"}, true);
    addMethods("top is a read-only folder", {"tree/x=ro", "tree/=ro"}, "tree", {}, true);

    addMethods("link inside to a folder outside", {"tree/a/file", "tree/a/link->@/outside"}, "tree",
               {}, true, {}, false, {"tree/a/link"});
    addMethods("link inside to an empty folder outside", {"outside/empty/", "tree/elink->@/outside/empty", "tree/x"},
               "tree", {"outside/empty/"}, true, {}, false, {"tree/elink"});
    addMethods("link inside to a file outside", {"tree/flink->@/outside/keep", "tree/x"}, "tree", {},
               true, {}, false, {"tree/flink"});
    addMethods("relative link inside", {"tree/rel->../outside", "tree/x"}, "tree", {}, true, {}, false,
               {"tree/rel"});
    addMethods("dangling link inside", {"tree/dangling->@/nowhere", "tree/x"}, "tree", {}, true, {},
               false, {"tree/dangling"});
    addMethods("top is a link to a folder outside", {"link->@/outside"}, "link", {}, true, {}, false,
               {"link"});
    addMethods("top is a link, given with a slash", {"link->@/outside"}, "link/", {}, true, {}, false,
               {"link"});
    addMethods("top is a dangling link", {"link->@/nowhere"}, "link", {}, true, {}, false, {"link"});
    addMethods("top is a file", {"file", "tree/keep"}, "file", {"tree/", "tree/keep"}, true);
    addMethods("missing", {"tree/keep"}, "missing", {"tree/", "tree/keep"}, true);
    addMethods("missing shortcut", {"tree/keep"}, "tree/Kestrel.lnk", {"tree/", "tree/keep"}, true);
    addMethods("missing below a file", {"file"}, "file/missing", {"file"}, true);

    addMethods("undeletable file", {"tree/a/locked=locked", "tree/a/other", "tree/b/x", "tree/c"},
               "tree", {"tree/", "tree/a/", "tree/a/locked"}, false, {"tree/a/locked"}, true);
    addMethods("undeletable shortcut", {"tree/a/Kestrel.lnk=locked", "tree/a/other", "tree/b.lnk"},
               "tree", {"tree/", "tree/a/", "tree/a/Kestrel.lnk"}, false, {"tree/a/Kestrel.lnk"}, true);
    addMethods("undeletable empty folder", {"tree/a/held/=locked", "tree/a/other", "tree/b"}, "tree",
               {"tree/", "tree/a/", "tree/a/held/"}, false, {"tree/a/held"}, true);
    addMethods("undeletable top file", {"locked=locked"}, "locked", {"locked"}, false, {"locked"},
               true);
}

void tst_TreeRemover::removesTree()
{
    QFETCH(TreeRemover::Method, method);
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
    if (method == TreeRemover::Method::Portable && !m_layout->linksTagged())
        QSKIP("Qt tells a link by its reparse tag, which this system does not give (Wine)");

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
    TreeRemover remover(method);
    QCOMPARE(remover.remove(root + QLatin1Char('/') + target), result);
    QCOMPARE(treeListing(root), remaining);

    QStringList expectedFailed;
    for (const QString &entry : qAsConst(failed))
        expectedFailed.append(root + QLatin1Char('/') + entry);
    QCOMPARE(remover.failedEntries(), expectedFailed);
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

void tst_TreeRemover::failuresAreBounded_data()
{
    QTest::addColumn<TreeRemover::Method>("method");
    QTest::newRow("native") << TreeRemover::Method::Native;
    QTest::newRow("portable") << TreeRemover::Method::Portable;
}

void tst_TreeRemover::failuresAreBounded()
{
    QFETCH(TreeRemover::Method, method);
    QStringList layout;
    for (int i = 0; i < 8; ++i)
        layout << QStringLiteral("tree/d%1/locked=locked").arg(i) << QStringLiteral("tree/d%1/free").arg(i);
    if (!m_layout->build(layout)) {
        if (m_layout->lockFailed())
            QSKIP("chattr +i is not available here (needs root and a supporting file system)");
        QFAIL("could not build the layout");
    }

    TreeRemover remover(method, 3);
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

void tst_TreeRemover::deepTree_data()
{
    failuresAreBounded_data();
}

void tst_TreeRemover::deepTree()
{
    // Far longer than MAX_PATH on Windows.
    QFETCH(TreeRemover::Method, method);
    QString path = QStringLiteral("tree");
    for (int i = 0; i < 120; ++i)
        path += QStringLiteral("/level%1").arg(i);
    QStringList layout = {path + QStringLiteral("/leaf"), QStringLiteral("tree/side/ro=ro")};
    // A link that must stay would keep the tree (shown by removesTree).
    if (systemRemovesLinks())
        layout << QStringLiteral("tree/side/link->@/outside");
    QVERIFY(m_layout->build(layout));
    if (method == TreeRemover::Method::Portable && !m_layout->linksTagged())
        QSKIP("Qt tells a link by its reparse tag, which this system does not give (Wine)");

    TreeRemover remover(method);
    QVERIFY(remover.remove(m_dir->path() + QStringLiteral("/tree")));
    QCOMPARE(treeListing(m_dir->path()), kOutside);
}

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
    TreeRemover remover(TreeRemover::Method::Native);
    const bool removed = built && remover.remove(m_dir->path() + QStringLiteral("/tree"));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY(built);
    QVERIFY(removed);
    QCOMPARE(treeListing(m_dir->path()), kOutside);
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

    TreeRemover remover(TreeRemover::Method::Native);
    QVERIFY(remover.remove(m_dir->path() + QStringLiteral("/tree")));
    QCOMPARE(treeListing(m_dir->path()), kOutside);
}
#endif

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--remove") == 0)
        return removeForBench(argc, argv);
    QCoreApplication app(argc, argv);
    tst_TreeRemover test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_treeremover.moc"
