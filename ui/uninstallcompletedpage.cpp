#include "ui/uninstallcompletedpage.h"

#include "ui/upperwidget.h"
#include "ui_uninstallcompletedpage.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>

namespace appinstaller {

namespace {

// The widest the result message may grow: the page less the success mark
// and the margins.
constexpr int kMessageWidth = 600;

// A message longer than the usual one-word result is set in a smaller size
// until it fits the page on one line, rather than cut at its edge (a second
// line would not fit the fixed page in every font).
void fitOnOneLine(QLabel *label)
{
    QFont font = label->font();
    int size = font.pixelSize() > 0 ? font.pixelSize() : 20;
    for (; size > 11; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= kMessageWidth)
            break;
    }
    label->setStyleSheet(QStringLiteral("font-size: %1px;").arg(size));
}

} // namespace

UnInstallCompletedPage::UnInstallCompletedPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::UnInstallCompletedUI>())
{
    m_ui->setupUi(this);
    connect(m_ui->m_pUpperWidget, &UpperWidget::signalClose, this, &UnInstallCompletedPage::signalClose);
    connect(m_ui->m_pCompletedBtn, &QPushButton::clicked, this, &UnInstallCompletedPage::onCompletedBtnClicked);
}

UnInstallCompletedPage::~UnInstallCompletedPage() = default;

void UnInstallCompletedPage::onCompletedBtnClicked()
{
    emit signalClose();
}

QString UnInstallCompletedPage::reasonText(LeftItem::Reason reason)
{
    switch (reason) {
    case LeftItem::Reason::NotRemoved:
        return tr("CouldNotBeRemovedHxVmRaPe");
    case LeftItem::Reason::ProtectedPath:
        return tr("KeptForSafetyNcLdYwQu");
    case LeftItem::Reason::InvalidPath:
        return tr("InvalidInstallPathRtGeSoLa");
    case LeftItem::Reason::UnsafeName:
        return tr("UnsafeNameSkippedPwUcIeBn");
    case LeftItem::Reason::NotAFolder:
        return tr("NotAFolderKeptMxRfQaZe");
    case LeftItem::Reason::Unreachable:
        return tr("CouldNotBeReachedWpHsLeTu");
    case LeftItem::Reason::DeletePending:
        return tr("HeldOpenByAnotherProgramDgKvNy");
    case LeftItem::Reason::RemovedAtRestart:
        break;
    }
    return QString();
}

void UnInstallCompletedPage::setLeftItems(const LeftItems &all)
{
    // The program's own files go when Windows restarts: not left behind.
    LeftItems items;
    int atRestart = 0;
    for (const LeftItem &item : all) {
        if (item.reason == LeftItem::Reason::RemovedAtRestart)
            ++atRestart;
        else
            items.append(item);
    }
    m_leftItems = items;
    QLabel *label = m_ui->m_pInstallInfoLabel;
    label->setStyleSheet(QString());
    if (items.isEmpty()) {
        if (atRestart == 0) {
            label->setText(QCoreApplication::translate("UnInstallCompletedUI", "Uninstalled"));
        } else {
            QString message = tr("UninstalledRestartRemovesInUseFilesJqWmTe");
            if (message.contains(QLatin1String("%1")))
                message = message.arg(atRestart);
            label->setText(message);
            fitOnOneLine(label);
        }
        m_ui->m_pIconToolBtn->show();
        if (m_pLeftItemsList)
            m_pLeftItemsList->hide();
        return;
    }

    // The success mark would contradict the message.
    m_ui->m_pIconToolBtn->hide();
    QString message = tr("UninstalledItemsRemainQfTzWbKd");
    if (message.contains(QLatin1String("%1")))
        message = message.arg(items.size());
    m_ui->m_pInstallInfoLabel->setText(message);
    label->setStyleSheet(QStringLiteral("color: #D4380D;"));

    if (!m_pLeftItemsList) {
        // In place of the spacer left of the button: a short scrollable list.
        m_pLeftItemsList = new QListWidget(m_ui->m_pBottomWidget);
        m_pLeftItemsList->setObjectName(QStringLiteral("m_pLeftItemsList"));
        m_pLeftItemsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pLeftItemsList->viewport()->installEventFilter(this);
        m_pLeftItemsList->setSelectionMode(QAbstractItemView::NoSelection);
        m_pLeftItemsList->setFocusPolicy(Qt::NoFocus);
        m_pLeftItemsList->setStyleSheet(QStringLiteral(
            "QListWidget { border: 1px solid rgba(0,0,0,0.15); border-radius: 4px;"
            " font-size: 12px; color: rgba(0,0,0,0.70); }"));
        QLayoutItem *spacer = m_ui->horizontalLayout->takeAt(0);
        delete spacer;
        m_ui->horizontalLayout->insertWidget(0, m_pLeftItemsList, 1);
    }
    m_pLeftItemsList->clear();
    for (const LeftItem &item : items) {
        const QString path = item.path.isEmpty() ? QStringLiteral("\"\"") : item.path;
        auto *entry = new QListWidgetItem(m_pLeftItemsList);
        entry->setToolTip(path);
    }
    elideLeftItems();
    m_pLeftItemsList->show();
}

void UnInstallCompletedPage::elideLeftItems()
{
    if (!m_pLeftItemsList || m_pLeftItemsList->count() != m_leftItems.size())
        return;
    const QFontMetrics metrics(m_pLeftItemsList->font());
    // Before the list is laid out its width is not known yet: assume the room
    // the fixed page leaves it.
    int width = m_pLeftItemsList->viewport()->width();
    if (!m_pLeftItemsList->isVisible() || width < 100)
        width = 500;
    for (int i = 0; i < m_leftItems.size(); ++i) {
        const LeftItem &item = m_leftItems.at(i);
        const QString reason = QStringLiteral("  \u2014 ") + reasonText(item.reason);
        const QString path = item.path.isEmpty() ? QStringLiteral("\"\"") : item.path;
        // Paths differ most at their ends, so the middle gives way.
        const int room = qMax(40, width - metrics.horizontalAdvance(reason) - 12);
        m_pLeftItemsList->item(i)->setText(metrics.elidedText(path, Qt::ElideMiddle, room) + reason);
    }
}

bool UnInstallCompletedPage::eventFilter(QObject *watched, QEvent *event)
{
    if (m_pLeftItemsList && watched == m_pLeftItemsList->viewport() && event->type() == QEvent::Resize)
        elideLeftItems();
    return QWidget::eventFilter(watched, event);
}

} // namespace appinstaller
