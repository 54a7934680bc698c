/*
 * Paints a push button by hand: a rounded box filled and bordered from a per-state colour table, a
 * dotted focus ring when focused, and centred text elided to fit. The state is worked out again on
 * each paint from whether the button is enabled, whether it is down, and a hover flag. That flag
 * is set on enter and cleared on leave, on hide, on disable, and when the top-level window hides,
 * deactivates or is blocked, so the hover look drops even when no leave event comes. Both
 * constructors run init, and a parent change moves the event filter to the new window.
 */
#include "controls/cpushbutton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace Varnel {

namespace {

constexpr int kHorizontalPadding = 16;
// Floor for sizeHint and the whole of minimumSizeHint, so short labels still give an 88 by 32
// button.
constexpr QSize kMinimumSize(88, 32);
// Applied to everything painted while disabled; Disabled has no colours of its own and borrows
// Normal's.
constexpr qreal kDisabledOpacity = 0.45;

} // namespace

CPushButton::CPushButton(QWidget *parent)
    : QPushButton(parent)
{
    init();
}

CPushButton::CPushButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    init();
}

CPushButton::~CPushButton() = default;

void CPushButton::init()
{
    // A neutral default; the command buttons bring their own colours.
    const QColor grey(0xD9, 0xD9, 0xD9);
    const QColor dark(0, 0, 0, 0xD9);
    // Only Normal, Hovered and Pressed are filled, because paintEvent reads Normal for a disabled
    // button.
    m_colors[Normal] = {QColor(Qt::white), dark, grey};
    m_colors[Hovered] = {QColor(0xF5, 0xF5, 0xF5), dark, grey};
    m_colors[Pressed] = {QColor(0xE8, 0xE8, 0xE8), dark, grey};
    setAttribute(Qt::WA_Hover);
    updateCursor();
    watchWindow();
}

CPushButton::VisualState CPushButton::visualState() const
{
    // Order decides precedence: disabled beats pressed, and pressed beats hovered.
    if (!isEnabled())
        return Disabled;
    if (isDown())
        return Pressed;
    if (m_bHovered)
        return Hovered;
    return Normal;
}

void CPushButton::setColor(QColor StateColors::*member, VisualState state, const QColor &color)
{
    // The member pointer picks the field; for example, setHoverTextColor writes
    // m_colors[Hovered].text.
    m_colors[state].*member = color;
    update();
}

void CPushButton::setBackgroundColor(const QColor &color) { setColor(&StateColors::background, Normal, color); }
void CPushButton::setHoverBackgroundColor(const QColor &color) { setColor(&StateColors::background, Hovered, color); }
void CPushButton::setPressedBackgroundColor(const QColor &color) { setColor(&StateColors::background, Pressed, color); }
void CPushButton::setTextColor(const QColor &color) { setColor(&StateColors::text, Normal, color); }
void CPushButton::setHoverTextColor(const QColor &color) { setColor(&StateColors::text, Hovered, color); }
void CPushButton::setPressedTextColor(const QColor &color) { setColor(&StateColors::text, Pressed, color); }
void CPushButton::setBorderColor(const QColor &color) { setColor(&StateColors::border, Normal, color); }
void CPushButton::setHoverBorderColor(const QColor &color) { setColor(&StateColors::border, Hovered, color); }
void CPushButton::setPressedBorderColor(const QColor &color) { setColor(&StateColors::border, Pressed, color); }

void CPushButton::setBorderRadius(int radius)
{
    // A negative radius is clamped to 0, which gives square corners.
    m_iBorderRadius = qMax(0, radius);
    update();
}

QSize CPushButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: text 40 px wide gives 40 + 32 = 72, raised to 88; a 16 px font height gives 28,
    // raised to 32.
    const int width = metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding;
    const int height = metrics.height() + 12;
    return QSize(qMax(width, kMinimumSize.width()), qMax(height, kMinimumSize.height()));
}

QSize CPushButton::minimumSizeHint() const
{
    return kMinimumSize;
}

void CPushButton::setHovered(bool hovered)
{
    // Skips the repaint when the flag is unchanged.
    if (m_bHovered == hovered)
        return;
    m_bHovered = hovered;
    update();
}

void CPushButton::watchWindow()
{
    QWidget *top = window();
    if (top == m_pWatchedWindow)
        return;
    // Detaches from the old window so its events stop clearing hover after a reparent.
    if (m_pWatchedWindow)
        m_pWatchedWindow->removeEventFilter(this);
    // A button that is its own window, or has none, watches nothing; its own Hide is handled in
    // event().
    m_pWatchedWindow = (top && top != this) ? top : nullptr;
    if (m_pWatchedWindow)
        m_pWatchedWindow->installEventFilter(this);
}

void CPushButton::updateCursor()
{
    if (isEnabled())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

bool CPushButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        watchWindow();
        break;
    case QEvent::EnabledChange:
        updateCursor();
        // Disabled while under the cursor: enterEvent refuses hover, so the flag is cleared here.
        if (!isEnabled())
            setHovered(false);
        break;
    case QEvent::Hide:
        setHovered(false);
        break;
    default:
        break;
    }
    return QPushButton::event(event);
}

bool CPushButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pWatchedWindow) {
        switch (event->type()) {
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
            setHovered(false);
            break;
        default:
            break;
        }
    }
    // Never consumes the window's events; they still reach the window.
    return QPushButton::eventFilter(watched, event);
}

void CPushButton::enterEvent(QEvent *event)
{
    if (isEnabled())
        setHovered(true);
    QPushButton::enterEvent(event);
}

void CPushButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QPushButton::leaveEvent(event);
}

void CPushButton::paintEvent(QPaintEvent *)
{
    const VisualState state = visualState();
    const StateColors &colors = m_colors[state == Disabled ? Normal : state];

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (state == Disabled)
        painter.setOpacity(kDisabledOpacity);

    // Half-pixel inset keeps the one-pixel border crisp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, m_iBorderRadius, m_iBorderRadius);
    painter.fillPath(path, colors.background);
    if (colors.border.isValid() && colors.border.alpha() > 0) {
        painter.setPen(QPen(colors.border, 1.0));
        painter.drawPath(path);
    }

    // A focus ring whenever the button has the focus: a keyboard user must
    // see where Return and Space go before the first Tab, too.
    if (hasFocus()) {
        QPainterPath ring;
        // Inset 2 px, with the radius cut by 2 so the ring stays concentric, never below 0.
        ring.addRoundedRect(box.adjusted(2, 2, -2, -2), qMax(0, m_iBorderRadius - 2), qMax(0, m_iBorderRadius - 2));
        painter.setPen(QPen(colors.text, 1.0, Qt::DotLine));
        painter.drawPath(ring);
    }

    painter.setPen(colors.text);
    painter.setFont(font());
    // Keeps 8 px on each side; an 88 px button gives 72 px for text, and longer text ends in an
    // ellipsis.
    const QRect textRect = rect().adjusted(kHorizontalPadding / 2, 0, -kHorizontalPadding / 2, 0);
    const QString label = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, label);
}

} // namespace Varnel
