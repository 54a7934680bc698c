#pragma once

#include "engine/leftitem.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class InstallingUI;
}

namespace appinstaller {

class UnInstallThread;

// The page shown while the uninstall runs: starts the worker, shows each of
// the engine's reports and announces the worker's end.
class InstallingPage : public QWidget
{
    Q_OBJECT

public:
    explicit InstallingPage(QWidget *parent = nullptr);
    // Waits for a worker that is still running, so it never outlives its page.
    ~InstallingPage() override;

    void startUnInstall();
    bool isUnInstalling() const;
    // What the last run could not remove, as the engine reported it.
    LeftItems leftItems() const { return m_leftItems; }
    // The product's folder as the engine read and judged it: what stayed is
    // told apart by the same path, whatever the registry says by now.
    QString installPath() const { return m_installPath; }
    // Says, on the page and to a screen reader, why closing is refused.
    void showCloseRefused();

signals:
    void signalClose();
    void signalunInstallFinished();

public slots:
    void onProcessInfo(int iProcess, const QString &strProcessName);

private:
    void init();
    void onLeftItems(const appinstaller::LeftItems &items, const QString &installPath);

    std::unique_ptr<Ui::InstallingUI> m_ui;
    UnInstallThread *m_pThread = nullptr;
    LeftItems m_leftItems;
    QString m_installPath;
    QLabel *m_pCloseRefusedLabel = nullptr;
    bool m_bRunning = false;
};

} // namespace appinstaller
