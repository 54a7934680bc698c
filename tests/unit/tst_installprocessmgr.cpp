#include "config/appconfig.h"
#include "config/registrymgr.h"
#include "engine/installprocessmgr.h"
#include "engine/treeremover.h"
#include "engine/uninstallthread.h"
#include "platform/publicdesktop.h"
#include "platform/registrystore.h"

#include "codepageargument.h"
#include "entrylocks.h"
#include "programcopy.h"
#include "shortcutwriter.h"
#include "treelayout.h"
#include "treelisting.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#ifdef Q_OS_WIN
#include <QSettings>

#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using appinstaller::InstallProcessMgr;
using appinstaller::LeftItem;
using appinstaller::LeftItems;
using appinstaller::RegistryMgr;

namespace {

// Unique to this test: on Windows the entry lies in the real registry.
const QByteArray kGuid = QByteArrayLiteral("{5B1D6A7E-1111-4000-8000-0123456789AB}");
#ifndef Q_OS_WIN
constexpr uid_t kNobody = 65534;
#endif

QString reasonName(LeftItem::Reason reason)
{
    switch (reason) {
    case LeftItem::Reason::NotRemoved: return QStringLiteral("NotRemoved");
    case LeftItem::Reason::ProtectedPath: return QStringLiteral("ProtectedPath");
    case LeftItem::Reason::InvalidPath: return QStringLiteral("InvalidPath");
    case LeftItem::Reason::UnsafeName: return QStringLiteral("UnsafeName");
    case LeftItem::Reason::InUse: return QStringLiteral("InUse");
    case LeftItem::Reason::AccessDenied: return QStringLiteral("AccessDenied");
    case LeftItem::Reason::Unreachable: return QStringLiteral("Unreachable");
    case LeftItem::Reason::DeletePending: return QStringLiteral("DeletePending");
    case LeftItem::Reason::KeptForRerun: return QStringLiteral("KeptForRerun");
    case LeftItem::Reason::HoldingFolder: return QStringLiteral("HoldingFolder");
    case LeftItem::Reason::EntryKept: return QStringLiteral("EntryKept");
    case LeftItem::Reason::NotAFolder: return QStringLiteral("NotAFolder");
    case LeftItem::Reason::LinkKept: return QStringLiteral("LinkKept");
    }
    return QString();
}

// Marks every text with the context it was translated in.
class TaggingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(sourceText);
    }
    bool isEmpty() const override { return false; }
};

// Child mode: runs the engine as the progress page does (objects created on
// this thread, the sequence on an UnInstallThread, every signal received
// through automatic connections) and prints what arrived, in order, as JSON.
int runEngine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TaggingTranslator translator;
    app.installTranslator(&translator);

    InstallProcessMgr *engine = Base::CSingleton<InstallProcessMgr>::instance();
    const appinstaller::AppConfig *config = Base::CSingleton<appinstaller::AppConfig>::instance();
    const RegistryMgr *registry = Base::CSingleton<RegistryMgr>::instance();

    const QString installPath = QString::fromUtf8(registry->getInstallPath());
    const QString shortcut = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
        + QLatin1Char('/') + QString::fromUtf8(config->getSoftwareNameEN()) + QStringLiteral(".lnk");

    QObject receiver;
    QJsonArray events;
    // Written on the worker only, read after it has been joined.
    QJsonArray states;
    QAtomicInt onGuiThread;
    QThread *guiThread = QThread::currentThread();

    auto state = [&]() {
        return QStringLiteral("install=%1 shortcut=%2 registry=%3")
            .arg(appinstaller::TreeRemover::isPresent(installPath))
            .arg(appinstaller::TreeRemover::isPresent(shortcut))
            .arg(registry->isInstalled());
    };
    QObject::connect(engine, &InstallProcessMgr::signalProcess, [&](int percent, const QString &) {
        if (QThread::currentThread() == guiThread)
            onGuiThread.ref();
        states.append(QStringLiteral("%1: ").arg(percent) + state());
    });
    QObject::connect(engine, &InstallProcessMgr::signalLeftItems, [&](const LeftItems &) {
        if (QThread::currentThread() == guiThread)
            onGuiThread.ref();
        states.append(QStringLiteral("left: ") + state());
    });

    QObject::connect(engine, &InstallProcessMgr::signalProcess, &receiver,
                     [&](int percent, const QString &text) {
                         events.append(QJsonObject{{"kind", "process"}, {"value", percent}, {"text", text}});
                     });
    QObject::connect(engine, &InstallProcessMgr::signalLeftItems, &receiver,
                     [&](const LeftItems &items) {
                         QJsonArray list;
                         for (const LeftItem &item : items)
                             list.append(reasonName(item.reason) + QLatin1Char(':') + item.path);
                         events.append(QJsonObject{{"kind", "left"}, {"items", list}});
                     });

    auto *thread = new appinstaller::UnInstallThread(&receiver);
    QObject::connect(thread, &QThread::finished, &receiver, [&]() {
        events.append(QJsonObject{{"kind", "finished"}});
        QCoreApplication::quit();
    });
    thread->start(QThread::InheritPriority);
    const int code = app.exec();
    thread->wait();

    const QJsonObject result{{"events", events}, {"states", states},
                             {"emittedOnGuiThread", onGuiThread.loadAcquire()}};
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(QJsonDocument(result).toJson(QJsonDocument::Compact));
    return code;
}

#ifdef Q_OS_WIN
using ChildProcess = QProcess;

// The user's shell folders the engine takes its shortcut paths from; the
// test points them into its sandbox (Wine links the Desktop to the Unix
// home, which a test must not touch).
const QString kShellFolders = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
#else
// Starts the child as "nobody" when asked, so that a removal reaching outside
// the sandbox would find nothing of its own to remove.
class ChildProcess : public QProcess
{
public:
    bool dropToNobody = false;

protected:
    void setupChildProcess() override
    {
        if (dropToNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(97);
    }
};

bool chownTree(const QString &root, uid_t uid)
{
    if (::lchown(QFile::encodeName(root).constData(), uid, uid) != 0)
        return false;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, uid) != 0)
            return false;
    }
    return true;
}
#endif

bool isAtOrBelow(const QString &entry, const QString &prefix)
{
    QString e = entry;
    if (e.endsWith(QLatin1Char('/')))
        e.chop(1);
    return e == prefix || e.startsWith(prefix + QLatin1Char('/'));
}

// The shortcuts and Start-menu folders of a product called Kestrel / 凯斯特,
// relative to the sandbox, and the fixed-name ones that are its own: on the
// desktop, Mendaro.lnk leads into its install folder, Orvessa.lnk elsewhere.
const QStringList kNamedShortcuts = {
    "D/Kestrel.lnk", "D/凯斯特.lnk", "P/Kestrel.lnk", "P/凯斯特.lnk", "A/Kestrel", "A/凯斯特",
};
const QStringList kFixedShortcuts = {"D/Mendaro.lnk"};
const QStringList kProductShortcuts = kNamedShortcuts + kFixedShortcuts;

} // namespace

class tst_InstallProcessMgr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void uninstall_data();
    void uninstall();
    void reportsFollowTheWork();
    void unopenableFolderRunsAgain();

private:
    QString expand(QString text) const;
    QString rel(const QString &text) const;
    QString path(const QString &relative) const;
    QStringList listing() const;
    bool stage(const QString &en, const QString &ch, const QString &installValue, bool writeConfig);
    bool lock(const QStringList &paths);
    bool runAsNobodyWhenRoot();
    bool run(const QString &workingDir, QJsonObject &result);

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<ProgramCopy> m_copy;
    EntryLocks m_locks;
    bool m_asNobody = false;
#ifdef Q_OS_WIN
    QVariantMap m_savedShellFolders;
    QStringList m_publicStaged;
#endif
};

void tst_InstallProcessMgr::initTestCase()
{
    qRegisterMetaType<LeftItems>();
}

void tst_InstallProcessMgr::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // In the system's temporary folder, which "nobody" can reach whatever
    // folders the build lies in.
    m_copy = std::make_unique<ProgramCopy>(QDir::tempPath());
    QVERIFY(m_copy->isValid());
    m_asNobody = false;
#ifdef Q_OS_WIN
    QSettings shellFolders(kShellFolders, QSettings::NativeFormat);
    for (const QString &name : {QStringLiteral("Desktop"), QStringLiteral("Programs")})
        m_savedShellFolders.insert(name, shellFolders.value(name));
    const QString desktop = m_root->path() + "/home/Desktop";
    const QString programs = m_root->path() + "/data/applications";
    QVERIFY(QDir().mkpath(desktop) && QDir().mkpath(programs));
    shellFolders.setValue("Desktop", QDir::toNativeSeparators(desktop));
    shellFolders.setValue("Programs", QDir::toNativeSeparators(programs));
    shellFolders.sync();
    QCOMPARE(shellFolders.status(), QSettings::NoError);
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), desktop);
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation), programs);
#else
    // The parent stages the registry entry where the child will look for it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root->path() + "/config"));
#endif
}

void tst_InstallProcessMgr::cleanup()
{
    m_locks.releaseAll();
#ifdef Q_OS_WIN
    QSettings shellFolders(kShellFolders, QSettings::NativeFormat);
    for (auto it = m_savedShellFolders.cbegin(); it != m_savedShellFolders.cend(); ++it) {
        if (it.value().isValid())
            shellFolders.setValue(it.key(), it.value());
        else
            shellFolders.remove(it.key());
    }
    m_savedShellFolders.clear();
    for (const QString &file : qAsConst(m_publicStaged)) {
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(file);
    }
    m_publicStaged.clear();
    appinstaller::platform::openRegistryKey(RegistryMgr::keyPath(kGuid))->remove(QString());
    // Windows will not remove a read-only file: what the engine was made to
    // leave must be writable for the sandbox to go.
    for (const char *readOnly : {"/Programs/Kestrel/readonly.txt", "/Programs/Kestrel/lnk/inner.lnk"})
        QFile::setPermissions(m_root->path() + readOnly, QFile::ReadOwner | QFile::WriteOwner);
#endif
    m_copy.reset();
    m_root.reset();
}

// The sandbox's entries and, on Windows, the fixed public desktop's, there
// under "public/".
QStringList tst_InstallProcessMgr::listing() const
{
    QStringList entries = treeListing(m_root->path());
#ifdef Q_OS_WIN
    for (const QString &entry : treeListing(appinstaller::platform::publicDesktopFolder()))
        entries << "public/" + entry;
    entries.sort();
#endif
    return entries;
}

QString tst_InstallProcessMgr::path(const QString &relative) const
{
#ifdef Q_OS_WIN
    if (relative.startsWith("public/"))
        return appinstaller::platform::publicDesktopFolder() + relative.mid(7);
#endif
    return m_root->path() + '/' + relative;
}

QString tst_InstallProcessMgr::rel(const QString &text) const
{
    QString s = text;
    if (s.startsWith("D/"))
        s = "home/Desktop/" + s.mid(2);
    else if (s.startsWith("P/"))
#ifdef Q_OS_WIN
        s = "public/" + s.mid(2);
#else
        s = "data/appinstaller/PublicDesktop/" + s.mid(2);
#endif
    else if (s.startsWith("A/"))
        s = "data/applications/" + s.mid(2);
    return s;
}

QString tst_InstallProcessMgr::expand(QString text) const
{
    const QString root = m_root->path();
    text.replace("@KEY", RegistryMgr::keyPath(kGuid));
    text.replace("@D/", root + "/home/Desktop/");
#ifdef Q_OS_WIN
    text.replace("@P/", appinstaller::platform::publicDesktopFolder());
#else
    text.replace("@P/", root + "/data/appinstaller/PublicDesktop/");
#endif
    text.replace("@A/", root + "/data/applications/");
    text.replace("@HOME", root + "/home");
    text.replace("@ROOT", root);
    return text;
}

bool tst_InstallProcessMgr::stage(const QString &en, const QString &ch, const QString &installValue,
                                  bool writeConfig)
{
    const QString root = m_root->path();
    QStringList entries = {
        // The install folder, with a read-only file, a read-only folder
        // (last: see below), a read-only shortcut, a hidden file and an
        // empty folder.
        "Programs/Kestrel/Kestrel.exe", "Programs/Kestrel/lib/a/b/c.dat", "Programs/Kestrel/lib/x.dll",
        "Programs/Kestrel/sealed/inner.dat", "Programs/Kestrel/readonly.txt=ro", "Programs/Kestrel/.hidden",
        "Programs/Kestrel/lnk/inner.lnk=ro", "Programs/Kestrel/empty/",
        // The eight places.
        "D/Kestrel.lnk", "D/凯斯特.lnk", "P/Kestrel.lnk", "P/凯斯特.lnk", "A/Kestrel/Kestrel.desktop",
        "A/Kestrel/sub/x", "A/凯斯特/y", "D/Orvessa.lnk", "D/Mendaro.lnk",
        // What must stay: other shortcuts, look-alikes, the fixed names off the user desktop.
        "D/Other.lnk", "D/kestrel.lnk", "D/Kestrel.lnk.bak", "D/notes.txt", "P/Other.lnk",
        "P/Orvessa.lnk", "P/Mendaro.lnk", "A/Other/z", "A/Kestrel.desktop", "A/Empty/", "Programs/Other/keep",
        "home/keep.txt", "home/Documents/doc.txt", "outside/keep", "outside/sub/deep", "keep.txt",
        "Programs/Tree/own",
#ifndef Q_OS_WIN
        // Links on Windows are the business of tst_treeremover: Wine can
        // neither make nor remove them from a Windows program.
        "Programs/KLink->@/outside", "Programs/Tree/outside-link->@/outside",
        "Programs/Tree/file-link->@/outside/keep",
#endif
    };
    // Shortcuts under the configured names, whatever they are.
    for (const QString &name : {en, ch}) {
        if (name.isNull())
            continue;
        entries << "D/" + name + ".lnk" << "P/" + name + ".lnk" << "A/" + name + "/inside";
    }
    // On Windows the fixed public desktop ("public/") lies outside the
    // sandbox: cleanup() removes what was staged there.
    QStringList inSandbox;
    QStringList onPublicDesktop;
    for (const QString &entry : qAsConst(entries)) {
        const QString relative = rel(entry);
        if (relative.startsWith("public/"))
            onPublicDesktop << relative.mid(7);
        else
            inSandbox << relative;
    }
    TreeLayout sandbox(root);
    // Wine keeps no read-only mark on a folder; the case does without it.
    if (!sandbox.build(inSandbox)
        || (!sandbox.build({"Programs/Kestrel/sealed/=ro"}) && sandbox.unsupported().isEmpty()))
        return false;
#ifdef Q_OS_WIN
    TreeLayout publicDesktop(QDir::cleanPath(appinstaller::platform::publicDesktopFolder()));
    m_publicStaged += publicDesktop.paths(onPublicDesktop);
    if (!publicDesktop.build(onPublicDesktop))
        return false;
#endif
    // Real shortcuts for the fixed names: one into the install folder, one
    // to a file elsewhere.
    const struct
    {
        const char *shortcut;
        const char *target;
    } fixed[] = {{"D/Mendaro.lnk", "/Programs/Kestrel/Kestrel.exe"}, {"D/Orvessa.lnk", "/outside/keep"}};
    for (const auto &link : fixed) {
        QFile f(path(rel(QString::fromLatin1(link.shortcut))));
        const QByteArray data = shortcutTo(QDir::toNativeSeparators(root + QString::fromLatin1(link.target)));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return false;
    }

    if (writeConfig) {
        QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AppConfig>\n  <GUID>"
            + QString::fromUtf8(kGuid) + "</GUID>\n  <ProgramName>Kestrel.exe</ProgramName>\n";
        if (!en.isNull())
            xml += "  <SoftwareNameEN>" + en.toHtmlEscaped() + "</SoftwareNameEN>\n";
        if (!ch.isNull())
            xml += "  <SoftwareNameCH>" + ch.toHtmlEscaped() + "</SoftwareNameCH>\n";
        xml += "</AppConfig>\n";
        if (!m_copy->writeFile("AppConfig.xml", xml.toUtf8()))
            return false;
    }

    // The registry entry, written as a user staging it by hand would.
#ifdef Q_OS_WIN
    const auto key = appinstaller::platform::openRegistryKey(RegistryMgr::keyPath(kGuid));
    key->setValue("DisplayName", "Kestrel");
    key->setValue("Publisher", "Kestrel Ltd");
    // "\\0" stands for a zero character, as in the INI files of other systems.
    if (!installValue.isNull())
        key->setValue("installpath", expand(installValue).replace("\\0", QString(QChar(0))));
    key->setValue("Extra/Value", 1);
    key->sync();
    return key->status() == QSettings::NoError;
#else
    const QString keyFile = appinstaller::platform::registryKeyFile(RegistryMgr::keyPath(kGuid));
    if (!QDir().mkpath(QFileInfo(keyFile).path()))
        return false;
    QByteArray ini = "[General]\nDisplayName=Kestrel\nPublisher=Kestrel Ltd\n";
    if (!installValue.isNull())
        ini += "installpath=" + expand(installValue).toUtf8() + "\n";
    ini += "\n[Extra]\nValue=1\n";
    QFile key(keyFile);
    return key.open(QIODevice::WriteOnly) && key.write(ini) == ini.size();
#endif
}

bool tst_InstallProcessMgr::runAsNobodyWhenRoot()
{
#ifdef Q_OS_WIN
    return true;
#else
    if (::geteuid() != 0)
        return true;
    // As nobody, owner of the sandbox only, a removal that escaped it would
    // find nothing to remove.
    m_asNobody = chownTree(m_root->path(), kNobody)
        && ::chmod(QFile::encodeName(m_copy->folder()).constData(), 0755) == 0;
    return m_asNobody;
#endif
}

bool tst_InstallProcessMgr::lock(const QStringList &paths)
{
    for (const QString &p : paths) {
        if (!m_locks.lock(p.startsWith("@") ? expand(p) : path(rel(p))))
            return false;
    }
    return true;
}

bool tst_InstallProcessMgr::run(const QString &workingDir, QJsonObject &result)
{
    const QString root = m_root->path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    env.remove("XDG_RUNTIME_DIR");
    env.insert("LANG", "C.UTF-8");
    env.insert("LC_ALL", "C.UTF-8");
    // A child run as nobody cannot read the sanitizers' suppression files in a
    // clone below a private folder (mktemp -d): it gets readable copies, kept
    // apart from the sandbox whose listing the cases compare.
    QTemporaryDir suppressions;
    QFile::setPermissions(suppressions.path(), QFile::permissions(suppressions.path()) | QFile::ReadOther
                                                   | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    for (const char *name : {"TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        QStringList options = env.value(name).split(':');
        for (QString &option : options) {
            if (!option.startsWith("suppressions="))
                continue;
            const QString from = option.mid(int(qstrlen("suppressions=")));
            const QString copy = suppressions.filePath(QFileInfo(from).fileName());
            QFile::remove(copy);
            if (QFile::copy(from, copy))
                QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ReadOther | QFile::ReadGroup);
            option = "suppressions=" + copy;
        }
        if (env.contains(name))
            env.insert(name, options.join(':'));
    }

    ChildProcess child;
#ifndef Q_OS_WIN
    child.dropToNobody = m_asNobody;
#endif
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(workingDir.isEmpty() ? root : expand(workingDir));
    child.start(m_copy->program(), {"--engine-run"});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        qWarning("the engine run did not end");
        return false;
    }
    const QByteArray err = child.readAllStandardError();
    if (!err.isEmpty())
        qInfo("child: %s", err.constData());
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        qWarning("the engine run failed with %d", child.exitCode());
        return false;
    }
    QJsonParseError error;
    result = QJsonDocument::fromJson(child.readAllStandardOutput(), &error).object();
    return error.error == QJsonParseError::NoError;
}

void tst_InstallProcessMgr::uninstall_data()
{
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("ch");
    QTest::addColumn<bool>("writeConfig");
    QTest::addColumn<QString>("installValue");  // null: no value
    QTest::addColumn<QString>("workingDir");
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<QStringList>("removed");   // relative to the sandbox, what must go
    QTest::addColumn<QStringList>("left");      // "Reason:path", in the order met
    QTest::addColumn<bool>("registryCleared");

    const QString en = "Kestrel";
    const QString ch = "凯斯特";
    const QString install = "@ROOT/Programs/Kestrel";
    const QStringList all = QStringList(kProductShortcuts) << "Programs/Kestrel";

    QTest::newRow("everything goes") << en << ch << true << install << "" << QStringList() << all
                                     << QStringList() << true;
    QTest::newRow("install path with a trailing slash")
        << en << ch << true << install + "/" << "" << QStringList() << all << QStringList() << true;
    // The value is read up to its first zero character.
    QTest::newRow("install path with a zero character")
        << en << ch << true << install + "\\0/../../home" << "" << QStringList() << all << QStringList()
        << true;
    QTest::newRow("install folder already missing")
        << en << ch << true << "@ROOT/Programs/Missing" << "" << QStringList() << kNamedShortcuts
        << QStringList() << true;

    // The system's error gives the reason: a file held open is in use on
    // Windows, which can pass, so the entry stays for a second run; an
    // immutable one elsewhere is kept for good, and the entry goes.
#ifdef Q_OS_WIN
    const QString held = "InUse:";
    const QStringList entryKept{"EntryKept:@KEY"};
#else
    const QString held = "NotRemoved:";
    const QStringList entryKept;
#endif
    QTest::newRow("undeletable entries")
        << en << ch << true << install << ""
        << QStringList({"Programs/Kestrel/lib/a/b/c.dat", "D/Kestrel.lnk", "A/Kestrel/sub/x"}) << all
        << (QStringList({"NotRemoved:@ROOT/Programs/Kestrel", held + "@ROOT/Programs/Kestrel/lib/a/b/c.dat",
                         "NotRemoved:@D/Kestrel.lnk", "NotRemoved:@A/Kestrel", held + "@A/Kestrel/sub/x"})
            + entryKept)
        << entryKept.isEmpty();
    // A shortcut that stays does not keep the entry: the product's folder went.
    QTest::newRow("undeletable shortcut only")
        << en << ch << true << install << "" << QStringList({"A/Kestrel/sub/x"}) << all
        << QStringList({"NotRemoved:@A/Kestrel", held + "@A/Kestrel/sub/x"}) << true;
#ifndef Q_OS_WIN
    QTest::newRow("registry entry that cannot be cleared")
        << en << ch << true << install << ""
        << QStringList({"@ROOT/config/appinstaller/registry/HKEY_CURRENT_USER/SOFTWARE/Microsoft/Windows/"
                        "CurrentVersion/Uninstall/" + QString::fromUtf8(kGuid) + ".ini"})
        << all << QStringList({"NotRemoved:@KEY"}) << false;
#endif

    // An install path the engine must refuse: the shortcuts and the entry
    // still go, the folder it names does not.
    QTest::newRow("no install path value") << en << ch << true << QString() << "" << QStringList()
                                           << kNamedShortcuts << QStringList({"InvalidPath:"}) << true;
#ifdef Q_OS_WIN
    // The registry keeps the text as it is; INI files read it as no value.
    QTest::newRow("invalid install path value") << en << ch << true << "@Invalid()" << "" << QStringList()
                                                << kNamedShortcuts << QStringList({"InvalidPath:@Invalid()"})
                                                << true;
#else
    QTest::newRow("invalid install path value") << en << ch << true << "@Invalid()" << "" << QStringList()
                                                << kNamedShortcuts << QStringList({"InvalidPath:"}) << true;
#endif
#ifdef Q_OS_WIN
    QTest::newRow("drive root") << en << ch << true << "C:/" << "" << QStringList() << kNamedShortcuts
                                << QStringList({"ProtectedPath:C:/"}) << true;
#else
    QTest::newRow("root") << en << ch << true << "/" << "" << QStringList() << kNamedShortcuts
                          << QStringList({"ProtectedPath:/"}) << true;
    QTest::newRow("home") << en << ch << true << "@HOME" << "" << QStringList() << kNamedShortcuts
                          << QStringList({"ProtectedPath:@HOME"}) << true;
    QTest::newRow("parent of home") << en << ch << true << "@ROOT" << "" << QStringList()
                                    << kNamedShortcuts << QStringList({"ProtectedPath:@ROOT"}) << true;
    QTest::newRow("back into home") << en << ch << true << "@ROOT/Programs/Kestrel/../../home" << ""
                                    << QStringList() << kNamedShortcuts
                                    << QStringList({"ProtectedPath:@ROOT/Programs/Kestrel/../../home"}) << true;
#endif
    QTest::newRow("relative") << en << ch << true << "Kestrel" << "@ROOT/Programs" << QStringList()
                              << kNamedShortcuts << QStringList({"InvalidPath:Kestrel"}) << true;
#ifndef Q_OS_WIN
    // The link goes as a link; the folder it led to stays whole, and the run
    // says so.
    QTest::newRow("link to a folder outside")
        << en << ch << true << "@ROOT/Programs/KLink" << "" << QStringList()
        << (QStringList(kNamedShortcuts) << "Programs/KLink") << QStringList({"LinkKept:@ROOT/Programs/KLink"})
        << true;
    QTest::newRow("install path naming a file")
        << en << ch << true << "@ROOT/keep.txt" << "" << QStringList() << kNamedShortcuts
        << QStringList({"NotAFolder:@ROOT/keep.txt"}) << true;
    QTest::newRow("tree holding links to outside")
        << en << ch << true << "@ROOT/Programs/Tree" << "" << QStringList()
        << (QStringList(kNamedShortcuts) << "Programs/Tree") << QStringList() << true;
#endif

    // Names that are not plain file names are not used; the rest goes on.
    const QStringList fixedAndInstall = QStringList(kFixedShortcuts) << "Programs/Kestrel";
    QTest::newRow("names dot-dot and a/b")
        << ".." << "a/b" << true << install << "" << QStringList() << fixedAndInstall
        << QStringList({"UnsafeName:..", "UnsafeName:a/b"}) << true;
    QTest::newRow("names dot and backslash")
        << "." << "a\\b" << true << install << "" << QStringList() << fixedAndInstall
        << QStringList({"UnsafeName:.", "UnsafeName:a\\b"}) << true;
    QTest::newRow("no Chinese name") << en << QString() << true << install << "" << QStringList()
                                     << (QStringList(fixedAndInstall) << "D/Kestrel.lnk" << "P/Kestrel.lnk"
                                                                      << "A/Kestrel")
                                     << QStringList() << true;
    QTest::newRow("empty Chinese name") << en << "" << true << install << "" << QStringList()
                                        << (QStringList(fixedAndInstall) << "D/Kestrel.lnk" << "P/Kestrel.lnk"
                                                                         << "A/Kestrel")
                                        << QStringList() << true;
    QTest::newRow("default English name") << QString() << ch << true << install << "" << QStringList()
                                          << (QStringList(fixedAndInstall) << "D/Orvessa.lnk" << "D/凯斯特.lnk"
                                                                           << "P/凯斯特.lnk"
                                                                           << "A/凯斯特" << "P/Orvessa.lnk"
                                                                           << "A/Orvessa")
                                          << QStringList() << true;
    // The fixed names are this product family's own.
    QTest::newRow("product named Mendaro")
        << "Mendaro" << ch << true << install << "" << QStringList()
        << (QStringList(fixedAndInstall) << "D/Orvessa.lnk" << "P/Mendaro.lnk" << "A/Mendaro" << "D/凯斯特.lnk"
                                         << "P/凯斯特.lnk" << "A/凯斯特")
        << QStringList() << true;
    // Without a configuration there is no GUID: no path, no entry, no names.
    QTest::newRow("no configuration file") << QString() << QString() << false << install << "" << QStringList()
                                           << QStringList() << QStringList({"InvalidPath:"}) << false;
}

void tst_InstallProcessMgr::uninstall()
{
    QFETCH(QString, en);
    QFETCH(QString, ch);
    QFETCH(bool, writeConfig);
    QFETCH(QString, installValue);
    QFETCH(QString, workingDir);
    QFETCH(QStringList, locked);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, left);
    QFETCH(bool, registryCleared);

    // The Chinese name makes its paths as the file holds it, also where the
    // ANSI code page cannot hold it (1252): its shortcuts go all the same.
    QVERIFY(stage(en, ch, installValue, writeConfig));
    QVERIFY(runAsNobodyWhenRoot());
    if (!m_asNobody && installValue == "/")
        QSKIP("runs only as root, with the engine dropped to nobody");
#ifdef Q_OS_WIN
    QVERIFY(lock(locked));
#else
    if (!locked.isEmpty() && !lock(locked))
        QSKIP("chattr +i is not available here (needs root and a supporting file system)");
#endif

    const QStringList before = listing();
    QJsonObject result;
    QVERIFY(run(workingDir, result));

    // The four reports in order, each once, translated in the context
    // "QObject"; the leftovers right before 100; then the thread's end.
    const QJsonArray events = result.value("events").toArray();
    QCOMPARE(events.size(), 6);
    const struct
    {
        int value;
        const char *key;
    } reports[] = {{0, "BeganToUnloadWkJrSaJaAq"}, {30, "DeleteShortcutULXVgdVTs"},
                   {60, "ClearTheRegistryeuyqTkYHjj"}, {100, "Uninstalled"}};
    const int reportAt[] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject event = events.at(reportAt[i]).toObject();
        QCOMPARE(event.value("kind").toString(), QString("process"));
        QCOMPARE(event.value("value").toInt(), reports[i].value);
        QCOMPARE(event.value("text").toString(), "QObject|" + QString::fromLatin1(reports[i].key));
    }
    QCOMPARE(events.at(3).toObject().value("kind").toString(), QString("left"));
    QCOMPARE(events.at(5).toObject().value("kind").toString(), QString("finished"));
    QCOMPARE(result.value("emittedOnGuiThread").toInt(), 0);

    QStringList expectedLeft;
    for (const QString &item : qAsConst(left)) {
#ifdef Q_OS_WIN
        // The engine names the install folder, the user desktop and the
        // Start-menu folders with backslashes, the fixed public desktop not.
        if (item.contains("@ROOT") || item.contains("@D/") || item.contains("@A/")) {
            expectedLeft << QDir::toNativeSeparators(expand(item));
            continue;
        }
#endif
        expectedLeft << expand(item);
    }
    QStringList actualLeft;
    for (const QJsonValue &item : events.at(3).toObject().value("items").toArray())
        actualLeft << item.toString();
    QCOMPARE(actualLeft, expectedLeft);

    // Exactly what was meant to go went; locked entries (and the folders
    // holding them) stayed; the registry store is looked at below.
    QStringList removedRel;
    for (const QString &r : qAsConst(removed))
        removedRel << rel(r);
    QStringList lockedRel;
    for (const QString &l : qAsConst(locked))
        lockedRel << (l.startsWith("@") ? expand(l).mid(m_root->path().size() + 1) : rel(l));
    QStringList expected;
    for (const QString &entry : before) {
        bool goes = false;
        for (const QString &r : qAsConst(removedRel))
            goes = goes || isAtOrBelow(entry, r);
        for (const QString &l : qAsConst(lockedRel))
            goes = goes && !isAtOrBelow(l, entry.endsWith('/') ? entry.chopped(1) : entry);
        if (!goes)
            expected << entry;
    }
    auto withoutStore = [](QStringList list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const QString &e) { return e.startsWith("config/") || e.startsWith("cache/"); }),
                   list.end());
        return list;
    };
    QCOMPARE(withoutStore(listing()), withoutStore(expected));

    const auto entry = appinstaller::platform::openRegistryKey(RegistryMgr::keyPath(kGuid));
    QCOMPARE(entry->allKeys().isEmpty(), registryCleared);
}

void tst_InstallProcessMgr::reportsFollowTheWork()
{
    QVERIFY(stage("Kestrel", "凯斯特", "@ROOT/Programs/Kestrel", true));
    QVERIFY(runAsNobodyWhenRoot());
    QJsonObject result;
    QVERIFY(run(QString(), result));
    // What the worker saw as each report left it: each one comes before the
    // work it names, the last one after the entry was cleared.
    QStringList states;
    for (const QJsonValue &state : result.value("states").toArray())
        states << state.toString();
    QCOMPARE(states, QStringList({
                         "0: install=1 shortcut=1 registry=1",
                         "30: install=0 shortcut=1 registry=1",
                         "60: install=0 shortcut=0 registry=1",
                         "left: install=0 shortcut=0 registry=0",
                         "100: install=0 shortcut=0 registry=0",
                     }));
}

// An install folder the system will not open (here: its parent unreadable
// to the engine) is not judged a protected place: nothing of it is touched,
// the entry stays, and once it opens a second run removes it.
void tst_InstallProcessMgr::unopenableFolderRunsAgain()
{
#ifdef Q_OS_WIN
    QSKIP("the folder's permissions are set through Unix modes here; Windows ignores them for an administrator");
#else
    QVERIFY(stage("Kestrel", "凯斯特", "@ROOT/Programs/Kestrel", true));
    QVERIFY(runAsNobodyWhenRoot());
    const QByteArray parent = QFile::encodeName(path("Programs"));
    QCOMPARE(::chmod(parent.constData(), 0), 0);
    QJsonObject result;
    const bool ran = run(QString(), result);
    QCOMPARE(::chmod(parent.constData(), 0755), 0);
    QVERIFY(ran);
    const auto leftOf = [](const QJsonObject &run) {
        QStringList left;
        for (const QJsonValue &event : run.value("events").toArray()) {
            for (const QJsonValue &item : event.toObject().value("items").toArray())
                left << item.toString();
        }
        return left;
    };
    QCOMPARE(leftOf(result), QStringList({expand("AccessDenied:@ROOT/Programs/Kestrel"), expand("EntryKept:@KEY")}));
    QVERIFY(QFileInfo::exists(path("Programs/Kestrel/Kestrel.exe")));
    QVERIFY(!appinstaller::platform::openRegistryKey(RegistryMgr::keyPath(kGuid))->allKeys().isEmpty());

    QVERIFY(run(QString(), result));
    QCOMPARE(leftOf(result), QStringList());
    QVERIFY(!QFileInfo::exists(path("Programs/Kestrel")));
    QVERIFY(appinstaller::platform::openRegistryKey(RegistryMgr::keyPath(kGuid))->allKeys().isEmpty());
#endif
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--engine-run") == 0)
        return runEngine(argc, argv);
    // The expectations follow the code page itself, not the one the runner names.
    CodePageArgument args(argc, argv);
    QCoreApplication app(args.argc(), args.argv());
    tst_InstallProcessMgr test;
    return QTest::qExec(&test, args.argc(), args.argv());
}

#include "tst_installprocessmgr.moc"
