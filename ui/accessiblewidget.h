#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace appinstaller {

// What a screen reader is told about a widget whose class says too little:
// the frameless top level is a window, the painted progress track a progress
// bar with its value, a picture drawn on a button an image. Pictures and the
// progress bar hide their drawing parts from the tree.
class AccessibleWidget : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    AccessibleWidget(QWidget *widget, QAccessible::Role role);

    // Must be called before the widget is first asked for its interface (so
    // in its owner's constructor): interfaces are created once and kept.
    static void setRole(QWidget *widget, QAccessible::Role role);
    // A progress bar's value, 0 to 100; a change is sent to assistive
    // technology, an unchanged value is not.
    static void setValue(QWidget *widget, int value);

    void *interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    static QAccessibleInterface *create(const QString &className, QObject *object);
    bool isLeaf() const;
};

} // namespace appinstaller
