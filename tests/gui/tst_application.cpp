/*
 * Checks which translation files and product name the application object applies, by running a
 * copy of this test binary in child mode with a chosen locale. Each row places fixture .qm files,
 * or garbage files, in a translations folder beside that copy, and optionally an AppConfig.xml. It
 * then compares what the child prints for the keys K and K2 in context "Fixture". main decides
 * between child mode and the test run before any application object exists.
 */
#include "app/application.h"

#include "programcopy.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstring>

namespace {

// Child mode: the application object as the program builds it, then what
// two keys translate to.
int runChild(int argc, char **argv)
{
    // argv still holds "--child" and is passed on unchanged.
    appinstaller::Application app(argc, argv);
    // A key with no translation comes back as itself, so the output "K K2" means no translation
    // applied to either key.
    const QByteArray out = QCoreApplication::translate("Fixture", "K").toUtf8() + ' '
                           + QCoreApplication::translate("Fixture", "K2").toUtf8() + '\n';
    fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

} // namespace

class tst_Application : public QObject
{
    Q_OBJECT

private slots:
    void translations_data();
    void translations();
    void productNamePlaceholder_data();
    void productNamePlaceholder();
};

void tst_Application::translations_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("files"); // "fixture>name" pairs
    QTest::addColumn<QByteArray>("expected");

    // Each entry is "fixture>target name". A "garbage" entry writes a plain text file under that
    // name in place of a copied .qm.
    const QStringList all{"tr_app>app_en.qm", "tr_common>common_en.qm", "tr_upper>X_EN.QM", "tr_zh>app_zh.qm",
                          "garbage>bad_en.qm", "garbage>notes.txt"};
    QTest::newRow("English: later name wins, upper case counted") << "en_US.UTF-8" << all << QByteArray("common upper");
    QTest::newRow("another language takes English") << "de_DE.UTF-8" << all << QByteArray("common upper");
    QTest::newRow("C locale takes English") << "C" << all << QByteArray("common upper");
    QTest::newRow("simplified Chinese") << "zh_CN.UTF-8" << all << QByteArray("zh K2");
    QTest::newRow("traditional Chinese") << "zh_TW.UTF-8" << all << QByteArray("zh K2");
    QTest::newRow("only English files, Chinese locale") << "zh_CN.UTF-8"
                                                        << QStringList{"tr_app>app_en.qm"} << QByteArray("K K2");
    QTest::newRow("empty folder") << "en_US.UTF-8" << QStringList() << QByteArray("K K2");
    // "-" stands for no translations folder at all, which the test below checks before making one.
    QTest::newRow("no folder") << "en_US.UTF-8" << QStringList{"-"} << QByteArray("K K2");
    QTest::newRow("a file that is no translation changes nothing")
        << "en_US.UTF-8" << QStringList{"tr_app>a_en.qm", "garbage>b_en.qm"} << QByteArray("app K2");
}

void tst_Application::translations()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, expected);

    // Each row gets its own copy in its own temporary folder, so one row's files never reach
    // another row's child.
    ProgramCopy copy;
    QVERIFY(copy.isValid());
    const QString folder = copy.folder() + QStringLiteral("/translations/");
    if (files != QStringList{"-"})
        QVERIFY(QDir().mkpath(folder));
    for (const QString &pair : files) {
        if (pair == QLatin1String("-"))
            continue;
        const QString fixture = pair.section(QLatin1Char('>'), 0, 0);
        const QString name = pair.section(QLatin1Char('>'), 1, 1);
        if (fixture == QLatin1String("garbage")) {
            QFile file(folder + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a translation file");
        } else {
            // FIXTURE_QM_DIR is a macro naming the folder where the fixture .qm files are found.
            QVERIFY(QFile::copy(QStringLiteral(FIXTURE_QM_DIR "/") + fixture + QStringLiteral(".qm"), folder + name));
        }
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LANG are both set so the child's locale follows the row whatever the outer
    // environment holds. The offscreen platform lets the child run without a display.
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProgramCopy::Result result = copy.run({QStringLiteral("--child")}, env);
    // On failure, the child's stderr is shown as the message.
    QVERIFY2(!result.crashed && result.exitCode == 0, result.err.constData());
    // trimmed drops the newline that the child writes last.
    QCOMPARE(result.out.trimmed(), expected);
}

void tst_Application::productNamePlaceholder_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("config"); // AppConfig.xml beside the program; "-" for none
    QTest::addColumn<QString>("expected");

    const QString both = QStringLiteral("<AppConfig><SoftwareNameEN>Prodex</SoftwareNameEN>"
                                        "<SoftwareNameCH>\u4EA7\u54C1</SoftwareNameCH></AppConfig>");
    const QString englishOnly = QStringLiteral("<AppConfig><SoftwareNameEN>Prodex</SoftwareNameEN></AppConfig>");
    // A name containing both "{product}" and "%1" shows whether the inserted name is expanded
    // again.
    const QString tricky = QStringLiteral("<AppConfig><SoftwareNameEN>A{product}%1</SoftwareNameEN></AppConfig>");
    // K holds the placeholder twice; K2 names a product outright and stays.
    QTest::newRow("English takes the English name")
        << "en_US.UTF-8" << both << "Remove Prodex and all of Prodex's files? Orvessa";
    QTest::newRow("Chinese takes the Chinese name")
        << "zh_CN.UTF-8" << both << QStringLiteral("\u786E\u5B9A\u8981\u5378\u8F7D\u4EA7\u54C1\u5417\uFF1F Orvessa");
    QTest::newRow("Chinese without a Chinese name takes the English one")
        << "zh_CN.UTF-8" << englishOnly << QStringLiteral("\u786E\u5B9A\u8981\u5378\u8F7D" "Prodex\u5417\uFF1F Orvessa");
    QTest::newRow("no configuration: the default name")
        << "en_US.UTF-8" << "-" << "Remove Orvessa and all of Orvessa's files? Orvessa";
    QTest::newRow("a name holding the placeholder is not expanded again")
        << "en_US.UTF-8" << tricky << "Remove A{product}%1 and all of A{product}%1's files? Orvessa";
}

void tst_Application::productNamePlaceholder()
{
    QFETCH(QString, locale);
    QFETCH(QString, config);
    QFETCH(QString, expected);

    ProgramCopy copy;
    QVERIFY(copy.isValid());
    const QString folder = copy.folder() + QStringLiteral("/translations/");
    QVERIFY(QDir().mkpath(folder));
    // Both languages' product fixtures are copied under their own names for every row. Only the
    // locale and AppConfig.xml differ between rows.
    for (const char *language : {"en", "zh"}) {
        const QString name = QStringLiteral("tr_product_") + QLatin1String(language) + QStringLiteral(".qm");
        QVERIFY(QFile::copy(QStringLiteral(FIXTURE_QM_DIR "/") + name, folder + name));
    }
    if (config != QLatin1String("-")) {
        // Written beside the program copy, where the config column places it.
        QFile file(copy.folder() + QStringLiteral("/AppConfig.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config.toUtf8());
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProgramCopy::Result result = copy.run({QStringLiteral("--child")}, env);
    QVERIFY2(!result.crashed && result.exitCode == 0, result.err.constData());
    QCOMPARE(QString::fromUtf8(result.out.trimmed()), expected);
}

int main(int argc, char **argv)
{
    // Checked before any application object is made, because the child builds its own Application
    // and one process can hold only one.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
