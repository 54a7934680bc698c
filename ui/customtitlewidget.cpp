#include "ui/customtitlewidget.h"

#include "ui/accessiblewidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace appinstaller {

CustomTitleWidget::CustomTitleWidget(QWidget *parent)
    : Varnel::CFancyTitle(parent)
    , m_pIconLabel(new QLabel(this))
    , m_pTitleLabel(new QLabel(this))
    , m_pCloseBtn(new QPushButton(this))
    , m_pTitleLayout(new QHBoxLayout(this))
{
    // A frame inside the window would read as a second window: the bar only
    // groups the logo, the title and the close button.
    AccessibleWidget::setRole(this, QAccessible::Grouping);

    m_pIconLabel->setFixedSize(32, 32);
    const QPixmap icon(QStringLiteral(":/Uninstall/Images/icon.svg"));
    m_pIconLabel->setPixmap(icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::FastTransformation));
    m_pIconLabel->setAccessibleName(tr("ProductLogoKqWzRt"));

    m_pCloseBtn->setFixedSize(24, 24);
    // The cross alone shows no focus: focused, a white ring (on the red band)
    // surrounds a slightly smaller cross.
    m_pCloseBtn->setStyleSheet(QStringLiteral(
        "QPushButton { background:transparent; border:none;"
        " border-image:url(:/Uninstall/Images/common_close.svg); }"
        " QPushButton:focus { border-image:none; border:2px solid #FFFFFF; border-radius:4px;"
        " image:url(:/Uninstall/Images/common_close.svg); }"));
    m_pCloseBtn->setAccessibleName(tr("CloseWindowHtRdXa"));
    m_pCloseBtn->setFocusPolicy(Qt::StrongFocus);

    m_pTitleLabel->setText(tr("QuintreluZxkRHANyR"));
    m_pTitleLabel->setStyleSheet(
        QStringLiteral("font-size: 16px; color: #FFFFFF; letter-spacing: -0.39px; font-weight: bold "));

    connect(m_pCloseBtn, &QPushButton::clicked, this, &CustomTitleWidget::signalClose);

    m_pTitleLayout->addWidget(m_pIconLabel);
    m_pTitleLayout->addWidget(m_pTitleLabel);
    m_pTitleLayout->addWidget(m_pCloseBtn);
    m_pTitleLayout->setContentsMargins(20, 16, 16, 0);
}

CustomTitleWidget::~CustomTitleWidget() = default;

} // namespace appinstaller
