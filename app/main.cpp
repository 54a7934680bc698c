#include "app/application.h"
#include "app/codeloading.h"
#include "base/logging.h"
#include "config/appconfig.h"
#include "config/registrymgr.h"
#include "controls/cmodaltipdialog.h"
#include "controls/varnel.h"
#include "engine/runningclient.h"
#include "platform/ownfiles.h"
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

using namespace appinstaller;

int main(int argc, char **argv)
{
    restrictCodeLoading(argc, argv);
    // Windows is mostly run at 125 or 150 %: the fixed window and its
    // pixel-sized style sheet follow the system's scale, by the exact factor.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // The program is usually started from the folder it removes; as the
    // current folder Windows would keep that folder from being deleted.
    QDir::setCurrent(QDir::tempPath());

    Application app(argc, argv);

    const QString resourcePath = platform::programFolder() + QStringLiteral("/rcc/guiresource.rcc");
    QString styleSheet;
    Varnel::InitResource(resourcePath, styleSheet, false);
    app.setStyleSheet(styleSheet);

    // Built before the checks, so the window and the engine exist on every path.
    MainWindow window(nullptr);

    int result = -1;
    const QByteArray programName = Base::CSingleton<AppConfig>::instance()->getProgramName();
    if (isProcessRunning(QString::fromUtf8(programName))) {
        Varnel::CModalTipDialog::ShowMessageWarn(QObject::tr("TheClientIsRunningPrnptTrdtT"),
                                                 Varnel::CModalTipDialog::SmallSize, nullptr);
    } else if (!Base::CSingleton<RegistryMgr>::instance()->isInstalled()) {
        Varnel::CModalTipDialog::ShowMessageWarn(QObject::tr("ThisSoftwareIsNotCurmXqDCfI"),
                                                 Varnel::CModalTipDialog::SmallSize, nullptr);
    } else {
        int answer = 0;
        {
            Varnel::CModalTipDialog confirmation(nullptr);
            confirmation.setDialogModel(3);
            confirmation.setContentText(QObject::tr("DetermineTheUninstalfYANYiIa"));
            confirmation.setDialogSize(1);
            answer = confirmation.exec();
        }
        if (answer != 0) {
            window.show();
            // Without a window manager nobody else gives the window the
            // keyboard, and every key would be lost.
            window.activateWindow();
            window.onUninstall();
            const int loop = Application::exec();
            // A caller learns from the code whether anything stayed.
            result = loop != 0 ? loop : window.exitCode();
        }
    }
    qCInfo(lcOutcome) << "exit code" << result;
    return result;
}
