#include "engine/shortcutfile.h"

#include "shortcutwriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using appinstaller::ShortcutFile;

// Where a shortcut leads, read from files the tests write: the file may come
// from anyone, so damaged ones must give nothing rather than a wrong place.
class tst_ShortcutFile : public QObject
{
    Q_OBJECT

private slots:
    void target_data();
    void target();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
};

void tst_ShortcutFile::target_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("target");

    const QString native = QStringLiteral("C:\\Program Files\\Orvessa\\Orvessa.exe");
    const QString &path = native;
    QTest::newRow("8-bit path") << shortcutTo(path) << native;
    QTest::newRow("UTF-16 path") << shortcutTo(path, true) << native;
    QTest::newRow("UTF-16 path beyond the code page")
        << shortcutTo(QString::fromUtf8("C:\\\xe4\xba\xa7\xe5\x93\x81\\a.exe"), true)
        << QString::fromUtf8("C:\\\xe4\xba\xa7\xe5\x93\x81\\a.exe");
    QTest::newRow("after an item list") << shortcutTo(path, false, 20) << native;
    // As Wine's shell writes one (WScript.Shell's CreateShortcut, which an
    // installer's IShellLink calls come to): an item list, then the path.
    QTest::newRow("written by Wine's shell") << QByteArray::fromHex(
        "4c0000000114020000000000c00000000000004693000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000001000000000000000000000000000000010114001f00e04fd020ea3a6910a2d808002b30"
        "309d190023433a5c000000000000000000000000000000000000004e003100000000008c5d09aa100050726f6772616d"
        "2046696c65730032000000000000008c5d09aa8c5da5a600000000500072006f006700720061006d002000460069006c"
        "006500730000001c003c003100000000008c5d09aa10004f7276657373610026000000000000008c5d09aa8c5d09aa00"
        "0000004f007200760065007300730061000000160048003200000000000000000000004f7276657373612e657865002e"
        "000000000000000000000000000000000000004f007200760065007300730061002e0065007800650000001a00000053"
        "0000001c000000010000001c0000002d00000000000000520000001100000003000000000000431000000000433a5c50"
        "726f6772616d2046696c65735c4f7276657373615c4f7276657373612e6578650000190043003a005c00500072006f00"
        "6700720061006d002000460069006c00650073005c004f00720076006500730073006100000000000000") << native;

    const QByteArray good = shortcutTo(path);
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("not a shortcut") << QByteArray("[InternetShortcut]\nURL=file:///C:/\n") << QString();
    QTest::newRow("cut in the header") << good.left(0x30) << QString();
    QTest::newRow("cut in the path") << good.left(good.indexOf("Orvessa.exe")) << QString();
    QByteArray noInfo = good;
    noInfo[0x14] = 0;
    QTest::newRow("no link info") << noInfo << QString();
    QByteArray farList = good;
    farList[0x14] = 0x3;
    QTest::newRow("item list past the end") << farList << QString();
    QByteArray farPath = good;
    farPath.replace(0x4C + 16, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QTest::newRow("path offset past the end") << farPath << QString();
}

void tst_ShortcutFile::target()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, target);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("x.lnk")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
    file.close();
    QCOMPARE(ShortcutFile::target(file.fileName()), target);
    QVERIFY(ShortcutFile::target(dir.filePath(QStringLiteral("missing.lnk"))).isEmpty());
}

// What is at a shortcut's name but no regular file of its own: never read,
// and never waited on (a FIFO or a pipe blocks whoever opens or reads it
// until a writer comes, which would hang the uninstall for ever).
void tst_ShortcutFile::onlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
#ifdef Q_OS_WIN
    QTest::newRow("pipe") << "pipe";
#else
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to a shortcut") << "link";
#endif
    QTest::newRow("folder named x.lnk") << "folder";
}

void tst_ShortcutFile::onlyRegularFiles()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("Orvessa.lnk"));
    // Lets a blocked reader go, so that a fault fails the test instead of hanging it.
    std::function<void()> release = []() {};
#ifdef Q_OS_WIN
    QString path = name;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    if (kind == "pipe") {
        path = QStringLiteral("\\\\.\\pipe\\tst_shortcutfile-%1").arg(::GetCurrentProcessId());
        pipe = ::CreateNamedPipeW(reinterpret_cast<const wchar_t *>(path.utf16()), PIPE_ACCESS_OUTBOUND,
                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        QVERIFY(pipe != INVALID_HANDLE_VALUE);
        release = [pipe]() { ::CloseHandle(pipe); };
    }
#else
    const QString &path = name;
    const QByteArray native = QFile::encodeName(name);
    if (kind == "fifo") {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        release = [native]() {
            const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        };
    } else if (kind == "link") {
        const QString shortcut = dir.filePath(QStringLiteral("real.lnk"));
        QFile file(shortcut);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(shortcutTo(QStringLiteral("C:\\App\\App.exe"))) > 0);
        file.close();
        QCOMPARE(ShortcutFile::target(shortcut), QStringLiteral("C:\\App\\App.exe"));
        QVERIFY(QFile::link(shortcut, name));
    }
#endif
    if (kind == "folder")
        QVERIFY(QDir().mkpath(name));

    std::future<QString> read = std::async(std::launch::async, [path]() { return ShortcutFile::target(path); });
    const bool returned = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned)
        release();
    const QString target = read.get();
#ifdef Q_OS_WIN
    if (returned && pipe != INVALID_HANDLE_VALUE)
        ::CloseHandle(pipe);
#endif
    QVERIFY2(returned, "blocked on what is no regular file");
    QCOMPARE(target, QString());
    // Qt on Windows takes a folder named *.lnk for a shortcut and would not
    // remove it with the temporary folder.
    if (kind == "folder")
        QVERIFY(QDir().rmdir(name));
}

QTEST_GUILESS_MAIN(tst_ShortcutFile)

#include "tst_shortcutfile.moc"
