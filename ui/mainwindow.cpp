/*
 * Builds the program's single frameless, translucent window and moves it between the progress page
 * and the completion page. onUninstall shows the progress page and starts its worker. When that
 * page reports the end, onFinishedUnInstall passes the leftovers and the install path on to the
 * completion page, switches to it and announces the result. closeEvent asks the progress page
 * whether a run is still going, and exitCode reads that page's unfiltered list of leftovers.
 */
#include "ui/mainwindow.h"

#include "controls/cfile.h"
#include "ui/accessiblewidget.h"
#include "engine/uninstalloutcome.h"
#include "ui/installingpage.h"
#include "ui/uninstallcompletedpage.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>

namespace appinstaller {

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::MainWindowUI>())
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // A plain widget reads as a filler; screen readers look for a window,
    // named by its title.
    AccessibleWidget::setRole(this, QAccessible::Window);
    m_ui->setupUi(this);
    init();
}

MainWindow::~MainWindow() = default;

void MainWindow::init()
{
    // A page is created only while its pointer is still null, so the stack gets one of each.
    if (!m_pInstallingPage) {
        m_pInstallingPage = new InstallingPage(this);
        m_ui->m_pInstallStackedWidget->addWidget(m_pInstallingPage);
    }
    if (!m_pCompletedPage) {
        m_pCompletedPage = new UnInstallCompletedPage(this);
        m_ui->m_pInstallStackedWidget->addWidget(m_pCompletedPage);
    }

    const QString qssDir = QStringLiteral(":/Uninstall/Qss/");
    // Every file in the resource folder is read and joined into one stylesheet, in the order QDir
    // lists them.
    const QStringList qssFiles = QDir(qssDir).entryList(QDir::Files);
    setStyleSheet(Varnel::CFile::ReadAll(qssFiles, qssDir));

    connect(m_pInstallingPage, &InstallingPage::signalunInstallFinished, this, &MainWindow::onFinishedUnInstall);
    connect(m_pInstallingPage, &InstallingPage::signalClose, this, &QWidget::close);
    connect(m_pCompletedPage, &UnInstallCompletedPage::signalClose, this, &QWidget::close);

    m_ui->m_pInstallStackedWidget->setCurrentWidget(m_pInstallingPage);

    // The shadow falls outside the stack. The transparent window background below lets it show
    // over the desktop.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 114));
    shadow->setBlurRadius(12.0);
    m_ui->m_pInstallStackedWidget->setGraphicsEffect(shadow);

    setAutoFillBackground(true);
    QPalette transparent = palette();
    transparent.setBrush(QPalette::Window, QBrush(Qt::transparent));
    setPalette(transparent);
    setWindowOpacity(1.0);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MainWindow::onFinishedUnInstall()
{
    // The completion page judges what belongs to the install folder by the same path the engine
    // used, not a fresh lookup.
    m_pCompletedPage->setLeftItems(m_pInstallingPage->leftItems(), m_pInstallingPage->installPath());
    m_ui->m_pInstallStackedWidget->setCurrentWidget(m_pCompletedPage);
    // Announced after the switch, so Done is on screen when it takes the focus.
    m_pCompletedPage->announceResult();
}

int MainWindow::exitCode() const
{
    // This is the full list, including holding-folder and rerun items that the completion page
    // leaves out of its own list.
    return UninstallOutcome::exitCode(m_pInstallingPage->leftItems());
}

void MainWindow::onUninstall()
{
    m_ui->m_pInstallStackedWidget->setCurrentWidget(m_pInstallingPage);
    m_pInstallingPage->startUnInstall();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_pInstallingPage && m_pInstallingPage->isUnInstalling()) {
        // Ignoring the event keeps the window open, and the page then shows why.
        event->ignore();
        m_pInstallingPage->showCloseRefused();
        return;
    }
    QWidget::closeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape closes, as the title bar's close button does (and is refused
    // the same way while the run goes on).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Goes through closeEvent, so a running uninstall refuses this too.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace appinstaller
