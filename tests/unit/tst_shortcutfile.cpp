#include "engine/shortcutfile.h"

#include "shortcutwriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using appinstaller::ShortcutFile;

// Where a shortcut leads, read from files the tests write: the file may come
// from anyone, so damaged ones must give nothing rather than a wrong place.
class tst_ShortcutFile : public QObject
{
    Q_OBJECT

private slots:
    void target_data();
    void target();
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

QTEST_GUILESS_MAIN(tst_ShortcutFile)

#include "tst_shortcutfile.moc"
