/*
 * End-to-end check of an uninstall run in two processes. The parent copies the built translations
 * and rcc folders into a ProgramCopy, builds a sandbox tree with an install folder and desktop
 * files, and writes the registry entry and AppConfig.xml that name the same guid. It then runs the
 * copy with --child and a screenshot path. The child starts the real main window, runs the
 * uninstall until the completion page shows, saves pictures and prints three "name value" lines
 * that the parent matches against the English translation. main picks the mode from argv before
 * any Qt application object exists.
 */
#include "app/application.h"
#include "app/producttranslator.h"
#include "controls/varnel.h"
#include "engine/installprocessmgr.h"
#include "engine/leftitem.h"
#include "platform/registrystore.h"
#include "ui/installingpage.h"
#include "ui/mainwindow.h"
#include "ui/uninstallcompletedpage.h"

#include "programcopy.h"
#include "treelayout.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTranslator>
#include <QtTest>

#include <cstring>

using namespace appinstaller;

namespace {

// The same guid names the registry key and goes into AppConfig.xml, so the run can find its entry.
const char guid[] = "{7E57-0001}";

// Child mode: the window as the program runs it after confirmation, until the
// completion page shows; then what the page says, and a picture of it.
int runChild(int argc, char **argv, const QString &screenshot)
{
    // As the program starts, with the copied translations and style sheet.
    Application app(argc, argv);
    QString styleSheet;
    // The style-sheet resource is read from the rcc folder copied next to the running executable.
    Varnel::InitResource(QCoreApplication::applicationDirPath() + QStringLiteral("/rcc/guiresource.rcc"), styleSheet,
                         false);
    app.setStyleSheet(styleSheet);
    MainWindow window(nullptr);
    // Connected after the page, so the picture shows the report 30 taken in.
    QObject::connect(Base::CSingleton<InstallProcessMgr>::instance(), &InstallProcessMgr::signalProcess, &window,
                     [&window, &screenshot](int percent, const QString &) {
                         // At 30 percent a picture is saved beside the final one, its name with
                         // "completion-" replaced by "progress-", e.g. progress-clean.png.
                         if (percent == 30)
                             window.grab().save(QString(screenshot).replace(QStringLiteral("completion-"),
                                                                            QStringLiteral("progress-")));
                     });
    window.show();
    window.onUninstall();
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("m_pInstallStackedWidget"));
    auto *completed = window.findChild<UnInstallCompletedPage *>();
    // Waits up to 30 seconds; exit code 3 makes the parent's exitCode check fail.
    if (!QTest::qWaitFor([&] { return stack->currentWidget() == completed; }, 30000))
        return 3;
    // Lets pending events, such as the page's paint, run before the final grab.
    QCoreApplication::processEvents();
    window.grab().save(screenshot);

    auto *message = completed->findChild<QLabel *>(QStringLiteral("m_pInstallInfoLabel"));
    auto *list = completed->findChild<QListWidget *>(QStringLiteral("m_pLeftItemsList"));
    QTextStream out(stdout);
    out << "message " << message->text() << '\n';
    // A list that is missing or hidden is printed as zero entries.
    out << "listed " << (list && list->isVisibleTo(completed) ? list->count() : 0) << '\n';
    out << "icon " << (completed->findChild<QWidget *>(QStringLiteral("m_pIconToolBtn"))->isVisibleTo(completed) ? 1 : 0)
        << '\n';
    return 0;
}

} // namespace

class tst_UninstallRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void run_data();
    void run();

private:
    QString m_shots;
};

void tst_UninstallRun::initTestCase()
{
    // Pictures go to screenshots/pages beside the test's own folder, created if needed.
    m_shots = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/pages");
    QVERIFY(QDir().mkpath(m_shots));
}

void tst_UninstallRun::run_data()
{
    // Each row places the install folder at a different path under the sandbox; clean says whether
    // it should be gone after the run.
    QTest::addColumn<QString>("installPath"); // relative to the sandbox
    QTest::addColumn<bool>("clean");

    QTest::newRow("everything removed") << "Programs/Orvessa" << true;
    // The home folder is protected: the run refuses it and says so.
    QTest::newRow("protected install path left") << "home" << false;
}

void tst_UninstallRun::run()
{
    QFETCH(QString, installPath);
    QFETCH(bool, clean);

    ProgramCopy copy;
    QVERIFY(copy.isValid());
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/");
    // The translations and rcc folders are copied from the build's bin folder so the child finds
    // them next to its own executable.
    for (const QString &dir : {QStringLiteral("translations"), QStringLiteral("rcc")}) {
        QVERIFY(QDir().mkpath(copy.folder() + QLatin1Char('/') + dir));
        for (const QString &file : QDir(bin + dir).entryList(QDir::Files))
            QVERIFY(QFile::copy(bin + dir + QLatin1Char('/') + file, copy.folder() + QLatin1Char('/') + dir + QLatin1Char('/') + file));
    }
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString root = sandbox.path();
    const QString home = root + QStringLiteral("/home");
    const QString install = root + QLatin1Char('/') + installPath;
    QVERIFY(TreeLayout(root).build({installPath + QStringLiteral("/bin/Orvessa.exe"),
                                    installPath + QStringLiteral("/bin/plugins/a.dll"),
                                    installPath + QStringLiteral("/data/db.bin"),
                                    QStringLiteral("home/Desktop/Orvessa.lnk"), QStringLiteral("home/Desktop/keep.txt")}));

    // HOME, the XDG folders and the runtime folder point into the sandbox; offscreen rendering and
    // an English locale make the child's output predictable.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));

    // The registry entry, where the program's store looks for it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\")
                        + QLatin1String(guid);
    platform::openRegistryKey(key)->setValue(QStringLiteral("installpath"), install);
    QVERIFY(QFile::exists(platform::registryKeyFile(key)));

    copy.writeFile(QStringLiteral("AppConfig.xml"),
                   QByteArray("<c><GUID>") + guid + "</GUID><SoftwareNameEN>Orvessa</SoftwareNameEN></c>");
    const QString shot = m_shots + QStringLiteral("/completion-%1.png").arg(clean ? QStringLiteral("clean") : QStringLiteral("leftovers"));
    const ProgramCopy::Result result = copy.run({QStringLiteral("--child"), shot}, env);
    QVERIFY2(!result.crashed && result.exitCode == 0, result.err.constData());

    QVERIFY(!QFile::exists(home + QStringLiteral("/Desktop/Orvessa.lnk")));
    QVERIFY(QFile::exists(home + QStringLiteral("/Desktop/keep.txt")));
    // After the run the registry key must hold no values.
    QVERIFY(platform::openRegistryKey(key)->allKeys().isEmpty());
    // The fixture's product is the default one.
    appinstaller::ProductTranslator english(QStringLiteral("Orvessa"));
    QVERIFY(english.load(QStringLiteral("uninstaller_en.qm"), bin + QStringLiteral("translations")));
    const QByteArray uninstalled = english.translate("UnInstallCompletedUI", "Uninstalled").toUtf8();
    // The child shows the singular form with %n filled in, so the expected line uses count 1 and
    // replaces %n with "1".
    const QByteArray remaining =
        english.translate("appinstaller::UnInstallCompletedPage", "NotFullyUninstalledItemsRemainVcXoLs", nullptr, 1)
            .replace(QStringLiteral("%n"), QStringLiteral("1"))
            .toUtf8();
    QVERIFY(!uninstalled.isEmpty() && !remaining.isEmpty());
    // A clean run removes the install folder and shows no list but the icon; otherwise the
    // executable stays, one item is listed and the icon is hidden.
    if (clean) {
        QVERIFY(!QFileInfo::exists(install));
        QVERIFY2(result.out.contains("message " + uninstalled + '\n'), result.out.constData());
        QVERIFY(result.out.contains("listed 0\n"));
        QVERIFY(result.out.contains("icon 1\n"));
    } else {
        QVERIFY(QFileInfo::exists(install + QStringLiteral("/bin/Orvessa.exe")));
        QVERIFY2(result.out.contains("message " + remaining + '\n'), result.out.constData());
        QVERIFY(result.out.contains("listed 1\n"));
        QVERIFY(result.out.contains("icon 0\n"));
    }
    // The final picture must exist and not be empty.
    QVERIFY(QFileInfo(shot).size() > 0);
}

int main(int argc, char **argv)
{
    // Child mode needs both --child and the screenshot path, and runs before any QCoreApplication
    // is made, since runChild builds its own Application.
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    tst_UninstallRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uninstallrun.moc"
