#pragma once

#include "engine/leftitem.h"

#include <QWidget>

#include <memory>

class QListWidget;

namespace Ui {
class UnInstallCompletedUI;
}

namespace appinstaller {

// The last page: the result of the run and the button that ends it.
class UnInstallCompletedPage : public QWidget
{
    Q_OBJECT

public:
    explicit UnInstallCompletedPage(QWidget *parent = nullptr);
    ~UnInstallCompletedPage() override;

    // "Uninstalled" only when nothing was left behind (the program's own
    // files in the holding folder are not the product); otherwise the page
    // says so and lists what remains.
    void setLeftItems(const LeftItems &items, const QString &installPath = QString());
    // Once the page shows: the focus goes to Done, and the result with it
    // to a screen reader.
    void announceResult();

signals:
    void signalClose();

protected:
    // Fits the listed paths to the list's width whenever it changes.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void onCompletedBtnClicked();

private:
    // The result line, in one place: what stayed decides the wording.
    static QString resultText(int left, bool folderStayed, bool entryKept = false);
    static bool isOfInstallFolder(const LeftItem &item, const QString &installPath);
    static QString reasonText(const LeftItem &item);
    void copyCurrentPath();
    void elideLeftItems();

    std::unique_ptr<Ui::UnInstallCompletedUI> m_ui;
    QListWidget *m_pLeftItemsList = nullptr;
    LeftItems m_leftItems;
};

} // namespace appinstaller
