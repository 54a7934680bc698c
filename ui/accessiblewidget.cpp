/*
 * Gives chosen widgets an accessible role other than the one their class implies. setRole tags a
 * widget with dynamic properties, and a factory, installed on the first call, builds this
 * interface only for tagged widgets. setRole must therefore run before the widget's interface is
 * first requested. Progress bars also expose a value interface: setValue stores the value in a
 * property and announces it, and currentValue reads it back. Graphic and progress-bar roles report
 * no children, which hides their drawn parts from the tree.
 */
#include "ui/accessiblewidget.h"

#include <QWidget>

namespace appinstaller {

namespace {

// The widget itself holds all the state, in these two properties, which the factory and the
// interface read back.
const char kRoleProperty[] = "appinstaller_accessibleRole";
const char kValueProperty[] = "appinstaller_accessibleValue";

} // namespace

AccessibleWidget::AccessibleWidget(QWidget *widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role)
{
}

void AccessibleWidget::setRole(QWidget *widget, QAccessible::Role role)
{
    // Factories installed later are asked first, so this one is asked before
    // the one that knows Qt's own widgets.
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleWidget::create);
        return true;
    }();
    Q_UNUSED(installed)
    widget->setProperty(kRoleProperty, int(role));
    // A progress bar starts empty; reaching 0 is then no change to tell.
    if (role == QAccessible::ProgressBar && !widget->property(kValueProperty).isValid())
        widget->setProperty(kValueProperty, 0);
}

void AccessibleWidget::setValue(QWidget *widget, int value)
{
    // Comparing with the stored value drops repeated reports, so two reports of 40 send one event.
    if (widget->property(kValueProperty) == QVariant(value))
        return;
    widget->setProperty(kValueProperty, value);
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

QAccessibleInterface *AccessibleWidget::create(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    // A null return lets Qt ask its other factories, so untagged objects keep their usual
    // interface.
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new AccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

bool AccessibleWidget::isLeaf() const
{
    return role() == QAccessible::Graphic || role() == QAccessible::ProgressBar;
}

void *AccessibleWidget::interface_cast(QAccessible::InterfaceType type)
{
    // Only progress bars hand out the value interface; every other role gets what the base class
    // gives.
    if (type == QAccessible::ValueInterface && role() == QAccessible::ProgressBar)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int AccessibleWidget::childCount() const
{
    return isLeaf() ? 0 : QAccessibleWidget::childCount();
}

QAccessibleInterface *AccessibleWidget::child(int index) const
{
    return isLeaf() ? nullptr : QAccessibleWidget::child(index);
}

int AccessibleWidget::indexOfChild(const QAccessibleInterface *child) const
{
    return isLeaf() ? -1 : QAccessibleWidget::indexOfChild(child);
}

QAccessible::State AccessibleWidget::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (role() == QAccessible::Graphic || role() == QAccessible::ProgressBar) {
        // Shown, never operated.
        state.focusable = false;
        state.focused = false;
    }
    if (role() == QAccessible::ProgressBar)
        state.readOnly = true;
    return state;
}

QString AccessibleWidget::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value && role() == QAccessible::ProgressBar)
        return QString::number(currentValue().toInt()) + QLatin1Char('%');
    return QAccessibleWidget::text(type);
}

QVariant AccessibleWidget::currentValue() const
{
    // With no value stored, toInt on the invalid variant gives 0.
    return widget()->property(kValueProperty).toInt();
}

void AccessibleWidget::setCurrentValue(const QVariant &)
{
    // The progress is the run's to set, not the user's.
}

QVariant AccessibleWidget::maximumValue() const
{
    return 100;
}

QVariant AccessibleWidget::minimumValue() const
{
    return 0;
}

QVariant AccessibleWidget::minimumStepSize() const
{
    return 0;
}

} // namespace appinstaller
