#include "engine/runningclient.h"
#include "platform/processlist.h"

#include "codepageargument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextStream>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

using appinstaller::isProcessRunning;

namespace {

// A long but legal file name: 251 characters and ".exe" make 255 bytes.
QString longName()
{
    return QString(251, QLatin1Char('P')) + QStringLiteral(".exe");
}

std::u16string u16(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

// True when the 8-bit code page (on Windows the ANSI one) holds every
// character of the text.
bool codePageHolds(const QString &text)
{
#ifdef Q_OS_WIN
    // UTF-8 holds every character, and takes neither the flag nor the question.
    if (GetACP() == CP_UTF8)
        return true;
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t *>(text.utf16()), text.size(),
                        nullptr, 0, nullptr, &usedDefault);
    return !usedDefault;
#else
    return QTextCodec::codecForLocale()->canEncode(text);
#endif
}

// The processes the walk lists under a name.
QList<qint64> pidsNamed(const QString &name)
{
    QList<qint64> pids;
    const std::u16string wanted = u16(name);
    appinstaller::platform::walkProcesses([&](const appinstaller::platform::ProcessEntry &entry) {
        if (entry.exeName == wanted)
            pids.append(entry.pid);
        return true;
    });
    return pids;
}

// One character the 8-bit code page holds, in as many bytes as it takes:
// three in UTF-8, two in 936, one in 1252.
char16_t heldCharacter()
{
    return codePageHolds(QStringLiteral("\u4e2d")) ? u'\u4e2d' : u'\u00f6';
}

// Child mode: answers the running check for one name.
int queryForParent(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << (isProcessRunning(QString::fromUtf8(argv[2])) ? "running" : "not running");
    return 0;
}

// The ANSI code page the Wine runner set up ("--acp N"), or 0.
uint g_expectedCodePage = 0;

// The small program that is started under the configured names, and its
// arguments: "sleep" on Linux; on Windows this test program itself, which
// waits when asked to (a Windows program, listed by Toolhelp like any other).
QString sleeper()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationFilePath();
#else
    return QStandardPaths::findExecutable(QStringLiteral("sleep"));
#endif
}

QStringList sleeperArguments()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("--sleep"), QStringLiteral("600")};
#else
    return {QStringLiteral("600")};
#endif
}

} // namespace

// Copies of a small program, started under configured names.
class Programs
{
public:
    Programs()
        : m_sleep(sleeper())
    {
    }
    ~Programs() { stopAll(); }

    bool isValid() const { return m_dir.isValid() && !m_sleep.isEmpty(); }
    QString folder() const { return m_dir.path(); }

    QString error() const { return m_error; }

    QProcess *start(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile source(m_sleep);
        if (!QFileInfo::exists(path) && !source.copy(path)) {
            m_error = QStringLiteral("copy: ") + source.errorString();
            return nullptr;
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Wine now and then fails to create a process ("internal error") while
        // the machine is busy, though the same start works a moment later; the
        // helper program is not what is under test, so it gets three tries.
        m_error.clear();
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto process = std::make_unique<QProcess>();
            process->start(path, sleeperArguments());
            if (process->waitForStarted()) {
                m_processes.push_back(std::move(process));
                return m_processes.back().get();
            }
            m_error += QStringLiteral("start: ") + process->errorString() + QLatin1Char(' ');
            if (process->error() != QProcess::FailedToStart)
                break;
            QThread::msleep(200);
        }
        return nullptr;
    }

    static void stop(QProcess *process)
    {
        process->kill();
        process->waitForFinished();
    }

    void stopAll()
    {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning)
                stop(process.get());
        }
        m_processes.clear();
    }

private:
    QTemporaryDir m_dir;
    QString m_sleep;
    QString m_error;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

class tst_RunningClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void matchesByExactName_data();
    void matchesByExactName();
    void ownProcessNeverCounts();
    void walkStopsWhenTheVisitorSaysSo();
    void twoInstances();
    void deletedExecutableStillCounts();
    void roundTripLimit_data();
    void roundTripLimit();
    void lookAlikeNeverMatches_data();
    void lookAlikeNeverMatches();
    void charactersOutsideTheCodePage_data();
    void charactersOutsideTheCodePage();
    void noBestFitFlagWhereTaken_data();
    void noBestFitFlagWhereTaken();
#ifndef Q_OS_WIN
    void unreadableProcessList();
#endif

private:
    std::unique_ptr<Programs> m_programs;
};

void tst_RunningClient::initTestCase()
{
    QVERIFY2(!sleeper().isEmpty(), "sleep is needed");
    // The runner names the ANSI code page it set up; the run must really have it.
    if (g_expectedCodePage != 0)
        QCOMPARE(CodePageArgument::system(), g_expectedCodePage);
}

void tst_RunningClient::cleanup()
{
    m_programs.reset();
}

void tst_RunningClient::matchesByExactName_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("expected");

    QTest::newRow("exact name") << "Product.exe" << "Product.exe" << true;
    QTest::newRow("wrong case") << "Product.exe" << "product.exe" << false;
    QTest::newRow("no extension") << "Product.exe" << "Product" << false;
    QTest::newRow("prefix of the name") << "Product.exe" << "Product.ex" << false;
    QTest::newRow("blank before") << "Product.exe" << " Product.exe" << false;
    QTest::newRow("blank after") << "Product.exe" << "Product.exe " << false;
    QTest::newRow("folder with slash reduced") << "Product.exe" << "C:/Apps/Product.exe" << true;
    QTest::newRow("posix folder reduced") << "Product.exe" << "/opt/apps/Product.exe" << true;
    QTest::newRow("backslash never reduced") << "Product.exe" << "C:\\Apps\\Product.exe" << false;
    QTest::newRow("only the last slash counts") << "Product.exe" << "a/Product.exe/Product.exe" << true;
    QTest::newRow("backslash before the last slash") << "Product.exe" << "a/b\\c/Product.exe" << true;
    QTest::newRow("folder only") << "Product.exe" << "C:/Apps/" << false;
    QTest::newRow("trailing slash leaves nothing") << "Product.exe" << "Product.exe/" << false;
    QTest::newRow("empty") << "Product.exe" << "" << false;
    QTest::newRow("name with blanks") << "My Product.exe" << "My Product.exe" << true;
    // Found when the name survives the 8-bit code page (on Windows the ANSI one).
    const QString greek = QStringLiteral("Prod\u03bb.exe");
    QTest::newRow("non-ASCII name") << greek << greek << codePageHolds(greek);
    const QString chinese = QStringLiteral("\u5965\u7ef4\u8428.exe");
    QTest::newRow("Chinese name") << chinese << chinese << codePageHolds(chinese);
    const QString western = QStringLiteral("Pr\u00f6d\u00fcct.exe");
    QTest::newRow("Western name") << western << western << codePageHolds(western);
    const QString cyrillic = QStringLiteral("\u0401.exe");
    QTest::newRow("Cyrillic name") << cyrillic << cyrillic << codePageHolds(cyrillic);
    const QString macron = QStringLiteral("\u0101pp.exe");
    QTest::newRow("Latin name with a macron") << macron << macron << codePageHolds(macron);
    QTest::newRow("255-byte name") << longName() << longName() << true;
    QTest::newRow("long folder cut before the limit")
        << longName() << QString(300, QLatin1Char('d')) + QLatin1Char('/') + longName() << true;
    QTest::newRow("over-long name") << longName() << QString(300, QLatin1Char('P')) + ".exe" << false;
    // The folder is cut off before the length counts.
    QTest::newRow("long folder, short name")
        << "Product.exe" << QString(300, QLatin1Char('d')) + QStringLiteral("/Product.exe") << true;
    QTest::newRow("long folder, over-long name")
        << "Product.exe" << QString(300, QLatin1Char('d')) + QLatin1Char('/') + QString(260, QLatin1Char('a')) << false;
    QTest::newRow("over-long name ending in the running one")
        << "Product.exe" << QString(300, QLatin1Char('x')) + "Product.exe" << false;
}

void tst_RunningClient::matchesByExactName()
{
    QFETCH(QString, running);
    QFETCH(QString, query);
    QFETCH(bool, expected);

    m_programs = std::make_unique<Programs>();
    QVERIFY(m_programs->isValid());
#ifdef Q_OS_WIN
    if (QDir::toNativeSeparators(m_programs->folder() + QLatin1Char('/') + running).size() >= MAX_PATH)
        QSKIP("Windows starts no program by a path of MAX_PATH characters or more");
#endif
    QProcess *process = m_programs->start(running);
    QVERIFY2(process, qPrintable(m_programs->error()));
    // The walk lists it under its full name whatever the code page holds;
    // only the configured name goes through the code page.
    QVERIFY(pidsNamed(running).contains(process->processId()));
    QCOMPARE(isProcessRunning(query), expected);
    // Once it has ended, nothing of that name is found.
    m_programs->stopAll();
    QVERIFY(pidsNamed(running).isEmpty());
    QCOMPARE(isProcessRunning(query), false);
}

void tst_RunningClient::ownProcessNeverCounts()
{
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const auto self = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
    QCOMPARE(appinstaller::platform::currentProcessId(), self);
    // The walk does see this process, once, under that name, among others...
    QStringList seenAs;
    bool others = false;
    QVERIFY(appinstaller::platform::walkProcesses([&](const appinstaller::platform::ProcessEntry &e) {
        if (e.pid == self)
            seenAs.append(QString::fromStdU16String(e.exeName));
        else
            others = true;
        return true;
    }));
    QCOMPARE(seenAs, QStringList{own});
    QVERIFY(others);
    // ...but it is not the product.
    QCOMPARE(isProcessRunning(own), false);

    // Another process of the same name does count, by any folder.
    m_programs = std::make_unique<Programs>();
    QVERIFY(m_programs->isValid());
    QVERIFY(m_programs->start(own));
    QCOMPARE(isProcessRunning(own), true);
    QCOMPARE(isProcessRunning(QStringLiteral("Z:/somewhere/") + own), true);
    m_programs->stopAll();
    QCOMPARE(isProcessRunning(own), false);
}

void tst_RunningClient::walkStopsWhenTheVisitorSaysSo()
{
    int visits = 0;
    QVERIFY(appinstaller::platform::walkProcesses([&](const appinstaller::platform::ProcessEntry &) {
        ++visits;
        return false;
    }));
    QCOMPARE(visits, 1);
}

void tst_RunningClient::twoInstances()
{
    m_programs = std::make_unique<Programs>();
    QVERIFY(m_programs->isValid());
    QProcess *first = m_programs->start(QStringLiteral("Twice.exe"));
    QProcess *second = m_programs->start(QStringLiteral("Twice.exe"));
    QVERIFY(first && second);
    const QList<qint64> pids = pidsNamed(QStringLiteral("Twice.exe"));
    QCOMPARE(pids.size(), 2);
    QVERIFY(pids.contains(first->processId()) && pids.contains(second->processId()));
    QCOMPARE(isProcessRunning(QStringLiteral("Twice.exe")), true);
    Programs::stop(first);
    QCOMPARE(isProcessRunning(QStringLiteral("Twice.exe")), true);
    Programs::stop(second);
    QCOMPARE(isProcessRunning(QStringLiteral("Twice.exe")), false);
}

void tst_RunningClient::deletedExecutableStillCounts()
{
    m_programs = std::make_unique<Programs>();
    QVERIFY(m_programs->isValid());
    QVERIFY(m_programs->start(QStringLiteral("Gone.exe")));
#ifdef Q_OS_WIN
    // Windows keeps a running program's file; it can only be renamed away.
    QVERIFY(QFile::rename(m_programs->folder() + QStringLiteral("/Gone.exe"),
                          m_programs->folder() + QStringLiteral("/Moved.exe")));
#else
    QVERIFY(QFile::remove(m_programs->folder() + QStringLiteral("/Gone.exe")));
#endif
    QCOMPARE(isProcessRunning(QStringLiteral("Gone.exe")), true);
    QCOMPARE(isProcessRunning(QStringLiteral("Gone.exe (deleted)")), false);
}

void tst_RunningClient::lookAlikeNeverMatches_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("configured");

    // Where the code page lacks a letter, a best-fit conversion would put a
    // look-alike in its place: 'A' for 'Ā' in 1252, 'ā' for 'Ā' in 936.
    QTest::newRow("plain letter for a macron") << "App.exe" << "\u0100pp.exe";
    QTest::newRow("small letter for a capital") << "\u0101pp.exe" << "\u0100pp.exe";
}

void tst_RunningClient::lookAlikeNeverMatches()
{
    QFETCH(QString, running);
    QFETCH(QString, configured);

    m_programs = std::make_unique<Programs>();
    QVERIFY(m_programs->isValid());
    QVERIFY2(m_programs->start(running), qPrintable(m_programs->error()));
    QCOMPARE(isProcessRunning(configured), false);
    QCOMPARE(isProcessRunning(QStringLiteral("C:/Apps/") + configured), false);
}

void tst_RunningClient::roundTripLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("fits");
    QTest::newRow("empty") << 0 << false << true;
    QTest::newRow("259 units") << 259 << false << true;
    QTest::newRow("260 units") << 260 << false << false;
    QTest::newRow("1000 units") << 1000 << false << false;
    // The limit counts UTF-16 units, not bytes of the code page.
    QTest::newRow("259 units of more bytes") << 259 << true << true;
    QTest::newRow("260 units of more bytes") << 260 << true << false;
}

void tst_RunningClient::roundTripLimit()
{
    QFETCH(int, length);
    QFETCH(bool, wide);
    QFETCH(bool, fits);
    const std::u16string name(static_cast<std::size_t>(length), wide ? heldCharacter() : u'a');
    std::u16string out = u"stale";
    QCOMPARE(appinstaller::platform::roundTripLocal8Bit(name, out), fits);
    QCOMPARE(out, fits ? name : std::u16string());
}

void tst_RunningClient::charactersOutsideTheCodePage_data()
{
    // The code page the row needs: on Linux the codec set for the check, on
    // Windows the ANSI code page of the run.
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    const QString greek = QStringLiteral("Prod\u03bb\u00e9.exe");
    const QString chinese = QStringLiteral("\u5965\u7ef4\u8428.exe");
#ifdef Q_OS_WIN
    // 'λ' does not survive a code page without it; 'é' does. No look-alike
    // letter stands in for a missing one: 'Ā' is not 'A'.
    QTest::newRow("greek in 1252") << QByteArray("1252") << greek << QStringLiteral("Prod?\u00e9.exe");
    QTest::newRow("chinese in 1252") << QByteArray("1252") << chinese << QStringLiteral("???.exe");
    QTest::newRow("no best fit in 1252") << QByteArray("1252") << QStringLiteral("\u0100pp.exe")
                                        << QStringLiteral("?pp.exe");
    QTest::newRow("chinese in 936") << QByteArray("936") << chinese << chinese;
    // UTF-8 as the system code page ("Use Unicode UTF-8 for worldwide
    // language support") holds every name; the conversion must not fail.
    QTest::newRow("greek in UTF-8") << QByteArray("65001") << greek << greek;
    QTest::newRow("chinese in UTF-8") << QByteArray("65001") << chinese << chinese;
    QTest::newRow("macron in UTF-8") << QByteArray("65001") << QStringLiteral("\u0100pp.exe")
                                     << QStringLiteral("\u0100pp.exe");
#else
    QTest::newRow("greek in Latin-1") << QByteArray("ISO-8859-1") << greek << QStringLiteral("Prod?\u00e9.exe");
    QTest::newRow("chinese in Latin-1") << QByteArray("ISO-8859-1") << chinese << QStringLiteral("???.exe");
    QTest::newRow("chinese in GBK") << QByteArray("GBK") << chinese << chinese;
    QTest::newRow("chinese in UTF-8") << QByteArray("UTF-8") << chinese << chinese;
#endif
}

void tst_RunningClient::charactersOutsideTheCodePage()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    std::u16string out;
#ifdef Q_OS_WIN
    if (QByteArray::number(uint(GetACP())) != codePage)
        QSKIP("needs a run under that ANSI code page (run-under-wine.sh --locale)");
    const bool ok = appinstaller::platform::roundTripLocal8Bit(u16(name), out);
#else
    QTextCodec *previous = QTextCodec::codecForLocale();
    QTextCodec *codec = QTextCodec::codecForName(codePage);
    QVERIFY(codec);
    QTextCodec::setCodecForLocale(codec);
    const bool ok = appinstaller::platform::roundTripLocal8Bit(u16(name), out);
    QTextCodec::setCodecForLocale(previous);
#endif
    QVERIFY(ok);
    QCOMPARE(QString::fromStdU16String(out), expected);
}

void tst_RunningClient::noBestFitFlagWhereTaken_data()
{
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<uint>("flags");
    // The code page holds every character.
    QTest::addColumn<bool>("unicode");

    const uint noBestFit = appinstaller::platform::kNoBestFitChars;
    QTest::newRow("Western") << 1252u << noBestFit << false;
    QTest::newRow("Simplified Chinese") << 936u << noBestFit << false;
    QTest::newRow("Japanese") << 932u << noBestFit << false;
    QTest::newRow("OEM United States") << 437u << noBestFit << false;
    // These refuse the flag: a conversion with it fails as a whole.
    QTest::newRow("UTF-8") << 65001u << 0u << true;
    QTest::newRow("UTF-7") << 65000u << 0u << true;
    QTest::newRow("GB18030") << 54936u << 0u << true;
    QTest::newRow("ISO-2022 Japanese") << 50220u << 0u << false;
    QTest::newRow("ISO-2022 Traditional Chinese") << 50229u << 0u << false;
    QTest::newRow("first ISCII") << 57002u << 0u << false;
    QTest::newRow("last ISCII") << 57011u << 0u << false;
    QTest::newRow("Symbol") << 42u << 0u << false;
}

void tst_RunningClient::noBestFitFlagWhereTaken()
{
    QFETCH(uint, codePage);
    QFETCH(uint, flags);
    QFETCH(bool, unicode);

    QCOMPARE(uint(appinstaller::platform::conversionFlags(codePage)), flags);
#ifdef Q_OS_WIN
    // Where the system converts to the code page at all, it takes the flags
    // chosen for it, and the round trip through it keeps an ASCII name.
    const std::wstring name = L"Product.exe";
    const int length = static_cast<int>(name.size());
    if (WideCharToMultiByte(codePage, 0, name.data(), length, nullptr, 0, nullptr, nullptr) <= 0)
        QSKIP("the system has no conversion to this code page");
    QVERIFY(WideCharToMultiByte(codePage, flags, name.data(), length, nullptr, 0, nullptr, nullptr) > 0);
    if (codePage != 42) { // Symbol reads back into its private-use letters
        std::u16string out;
        QVERIFY(appinstaller::platform::roundTripCodePage(codePage, u"Product.exe", out));
        QCOMPARE(out, std::u16string(u"Product.exe"));
    }
    if (unicode) {
        const std::u16string mixed = u"Pr\u00f6d\u4e2d\u0100.exe";
        std::u16string out;
        QVERIFY(appinstaller::platform::roundTripCodePage(codePage, mixed, out));
        QCOMPARE(QString::fromStdU16String(out), QString::fromStdU16String(mixed));
    }
#else
    Q_UNUSED(unicode)
#endif
}

#ifndef Q_OS_WIN
void tst_RunningClient::unreadableProcessList()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || ::geteuid() != 0)
        QSKIP("needs unshare and root to hide /proc in a private mount namespace");

    m_programs = std::make_unique<Programs>();
    QVERIFY(m_programs->isValid());
    QVERIFY(m_programs->start(QStringLiteral("Hidden.exe")));

    auto ask = [&](bool hideProc) {
        QProcess child;
        const QString self = QCoreApplication::applicationFilePath();
        const QString script = hideProc
            ? QStringLiteral("mount -t tmpfs none /proc && exec \"$0\" --query Hidden.exe")
            : QStringLiteral("exec \"$0\" --query Hidden.exe");
        child.start(unshare, {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                              script, self});
        child.waitForFinished();
        return QString::fromUtf8(child.readAllStandardOutput()) + QString::fromUtf8(child.readAllStandardError());
    };
    const QString visible = ask(false);
    if (visible != QLatin1String("running"))
        QSKIP(qPrintable(QStringLiteral("a private mount namespace is not available here: ") + visible));
    QCOMPARE(ask(true), QStringLiteral("not running"));
}
#endif

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--query") == 0)
        return queryForParent(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
        return 0;
    }
    CodePageArgument args(argc, argv);
    g_expectedCodePage = args.expected();
    QCoreApplication app(args.argc(), args.argv());
    tst_RunningClient test;
    return QTest::qExec(&test, args.argc(), args.argv());
}

#include "tst_runningclient.moc"
