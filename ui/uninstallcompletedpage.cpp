#include "ui/uninstallcompletedpage.h"

#include "base/pathkeys.h"
#include "ui/accessiblewidget.h"
#include "ui/upperwidget.h"
#include "ui_uninstallcompletedpage.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

namespace appinstaller {

namespace {

// The widest the result message may grow: the page less the success mark
// and the margins.
constexpr int kMessageWidth = 600;

// Where a list entry keeps the whole path it stands for.
constexpr int kPathRole = Qt::UserRole + 1;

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

    // The success mark is a picture drawn on a button: no Tab stop, and an
    // image to a screen reader.
    m_ui->m_pIconToolBtn->setFocusPolicy(Qt::NoFocus);
    AccessibleWidget::setRole(m_ui->m_pIconToolBtn, QAccessible::Graphic);
    m_ui->m_pIconToolBtn->setAccessibleName(tr("SucceededMarkPqLrWn"));
    // The window is no dialog, so Return reaches Done only through its own
    // default flag (and the page's key handling when the focus is elsewhere).
    m_ui->m_pCompletedBtn->setDefault(true);
}

UnInstallCompletedPage::~UnInstallCompletedPage() = default;

void UnInstallCompletedPage::onCompletedBtnClicked()
{
    emit signalClose();
}

QString UnInstallCompletedPage::reasonText(const LeftItem &item)
{
    switch (item.reason) {
    case LeftItem::Reason::NotRemoved:
        return tr("CouldNotBeRemovedHxVmRaPe");
    case LeftItem::Reason::ProtectedPath:
        return tr("KeptForSafetyNcLdYwQu");
    case LeftItem::Reason::InvalidPath:
        return tr("InvalidInstallPathRtGeSoLa");
    case LeftItem::Reason::UnsafeName:
        return tr("UnsafeNameSkippedPwUcIeBn");
    case LeftItem::Reason::InUse:
        return tr("InUseByAnotherProgramGtWsXe");
    case LeftItem::Reason::AccessDenied:
        return tr("AccessDeniedPbRnUy");
    case LeftItem::Reason::Unreachable:
        return tr("CannotBeReachedVmQaLo");
    case LeftItem::Reason::DeletePending:
        return tr("GoesWhenItsProgramEndsHsYcNd");
    case LeftItem::Reason::KeptForRerun:
        return tr("KeptToRunTheUninstallAgainZrEm");
    case LeftItem::Reason::EntryKept:
        return tr("EntryKeptRunAgainFromProgramsWqLs");
    case LeftItem::Reason::NotAFolder:
        return tr("NotAFolderKeptMxRfQaZe");
    case LeftItem::Reason::LinkKept:
        return tr("LinkRemovedFolderKeptLfTsQo").arg(item.target.isEmpty() ? QStringLiteral("?") : item.target);
    case LeftItem::Reason::HoldingFolder:
        break;
    }
    return QString();
}

QString UnInstallCompletedPage::resultText(int left, bool folderStayed, bool entryKept)
{
    if (left == 0)
        return QCoreApplication::translate("UnInstallCompletedUI", "Uninstalled");
    // Never "Uninstalled" while the product's own folder is still there;
    // with its entry kept the uninstall can run again once they are free.
    if (entryKept)
        return tr("NotUninstalledRunAgainLaterKwXb", nullptr, left);
    return folderStayed ? tr("NotFullyUninstalledItemsRemainVcXoLs", nullptr, left)
                        : tr("UninstalledItemsRemainQfTzWbKd", nullptr, left);
}

bool UnInstallCompletedPage::isOfInstallFolder(const LeftItem &item, const QString &installPath)
{
    switch (item.reason) {
    case LeftItem::Reason::ProtectedPath:
    case LeftItem::Reason::InvalidPath:
    case LeftItem::Reason::NotAFolder:
    case LeftItem::Reason::Unreachable:
    case LeftItem::Reason::LinkKept:
        // Verdicts on the install folder itself: it was not touched.
        return true;
    case LeftItem::Reason::NotRemoved:
    case LeftItem::Reason::InUse:
    case LeftItem::Reason::AccessDenied:
    case LeftItem::Reason::DeletePending:
        break;
    case LeftItem::Reason::UnsafeName:
    case LeftItem::Reason::KeptForRerun:
    case LeftItem::Reason::HoldingFolder:
    case LeftItem::Reason::EntryKept:
        return false;
    }
    if (installPath.isEmpty())
        return false;
    return PathKeys::isWithin(item.path, installPath);
}

void UnInstallCompletedPage::setLeftItems(const LeftItems &all, const QString &installPath)
{
    // The program's own files are not the product: those moved out of its
    // folder go when Windows restarts, and those kept for a second run lie
    // in the install folder, which is listed itself.
    LeftItems items;
    bool folderStayed = false;
    bool entryKept = false;
    for (const LeftItem &item : all) {
        entryKept = entryKept || item.reason == LeftItem::Reason::EntryKept;
        if (item.reason != LeftItem::Reason::HoldingFolder && item.reason != LeftItem::Reason::KeptForRerun) {
            items.append(item);
            folderStayed = folderStayed || isOfInstallFolder(item, installPath);
        }
    }
    m_leftItems = items;
    QLabel *label = m_ui->m_pInstallInfoLabel;
    label->setStyleSheet(QString());
    label->setText(resultText(items.size(), folderStayed, entryKept));
    if (items.isEmpty()) {
        m_ui->m_pIconToolBtn->show();
        if (m_pLeftItemsList)
            m_pLeftItemsList->hide();
        return;
    }

    // The success mark would contradict the message.
    m_ui->m_pIconToolBtn->hide();
    if (entryKept) {
        fitOnOneLine(label);
        label->setStyleSheet(label->styleSheet() + QStringLiteral(" color: #D4380D;"));
    } else {
        label->setStyleSheet(QStringLiteral("color: #D4380D;"));
    }

    if (!m_pLeftItemsList) {
        // In place of the spacer left of the button: a short scrollable list.
        m_pLeftItemsList = new QListWidget(m_ui->m_pBottomWidget);
        m_pLeftItemsList->setObjectName(QStringLiteral("m_pLeftItemsList"));
        m_pLeftItemsList->setAccessibleName(tr("LeftBehindListJxTbNe"));
        m_pLeftItemsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pLeftItemsList->viewport()->installEventFilter(this);
        // One current entry, reached with the keyboard and copied with Ctrl+C.
        m_pLeftItemsList->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pLeftItemsList->setFocusPolicy(Qt::StrongFocus);
        m_pLeftItemsList->setStyleSheet(QStringLiteral(
            "QListWidget { border: 1px solid rgba(0,0,0,0.15); border-radius: 4px;"
            " font-size: 12px; color: rgba(0,0,0,0.70); }"
            " QListWidget:focus { border: 2px solid #E5322D; }"
            " QListWidget::item:selected { background: #FDECEB; color: rgba(0,0,0,0.85); }"));
        auto *copy = new QAction(m_pLeftItemsList);
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutContext(Qt::WidgetShortcut);
        m_pLeftItemsList->addAction(copy);
        connect(copy, &QAction::triggered, this, &UnInstallCompletedPage::copyCurrentPath);
        QLayoutItem *spacer = m_ui->horizontalLayout->takeAt(0);
        delete spacer;
        m_ui->horizontalLayout->insertWidget(0, m_pLeftItemsList, 1);
        // On screen the list is left of Done: so it is in the Tab order and
        // in the accessible tree.
        m_pLeftItemsList->stackUnder(m_ui->m_pCompletedBtn);
        QWidget::setTabOrder(m_pLeftItemsList, m_ui->m_pCompletedBtn);
    }
    m_pLeftItemsList->clear();
    for (const LeftItem &item : items) {
        const QString path = item.path.isEmpty() ? QStringLiteral("\"\"") : item.path;
        auto *entry = new QListWidgetItem(m_pLeftItemsList);
        entry->setToolTip(path);
        entry->setData(kPathRole, item.path);
        // A screen reader reads the whole path, not the shortened one.
        const QString reason = reasonText(item);
        entry->setData(Qt::AccessibleTextRole, reason.isEmpty() ? path : path + QStringLiteral(" \u2014 ") + reason);
    }
    m_pLeftItemsList->setCurrentRow(0);
    elideLeftItems();
    m_pLeftItemsList->show();
}

void UnInstallCompletedPage::announceResult()
{
    // The result is what a screen reader says with the focused Done button:
    // as its description (AT-SPI, MSAA) and its help text (UI Automation).
    const QString result = m_ui->m_pInstallInfoLabel->text();
    m_ui->m_pCompletedBtn->setAccessibleDescription(result);
    m_ui->m_pCompletedBtn->setWhatsThis(result);
    m_ui->m_pCompletedBtn->setFocus(Qt::OtherFocusReason);
}

void UnInstallCompletedPage::copyCurrentPath()
{
    const QListWidgetItem *current = m_pLeftItemsList ? m_pLeftItemsList->currentItem() : nullptr;
    if (current)
        QGuiApplication::clipboard()->setText(current->data(kPathRole).toString());
}

void UnInstallCompletedPage::keyPressEvent(QKeyEvent *event)
{
    // Done is the default button wherever the focus is on the page.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!(event->modifiers() & ~Qt::KeypadModifier)) {
            m_ui->m_pCompletedBtn->click();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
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
        const QString reason = QStringLiteral("  \u2014 ") + reasonText(item);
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
