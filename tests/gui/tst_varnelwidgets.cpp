// The widget library's title bar and command buttons: class identities that
// style sheets and casts rely on, window dragging, double-click, the button
// states, their painting and their style-sheet properties.

#include "controls/ccommandbutton.h"
#include "controls/cfancytitle.h"
#include "controls/cpushbutton.h"
#include "controls/csecondcommandbutton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QScopedPointer>
#include <QtTest>

namespace {

// Builds one mouse event whose local, window and global positions all describe the same point, and
// delivers it with sendEvent. Delivery is synchronous, so the widget has handled the event before
// the next test line runs. `button` is the button that changed, and `buttons` are the ones held
// after the event, which is why releases pass NoButton.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(target->mapTo(target->window(), local)),
                      QPointF(target->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Moves the cursor to a global point while the buttons are held.
void sendMoveTo(QWidget *target, const QPoint &global, Qt::MouseButtons buttons)
{
    // The local point is worked out from the window's current position, so after the window has
    // moved under a drag the three positions still agree. The event reports NoButton because a
    // move changes no button.
    const QPoint local = target->mapFromGlobal(global);
    QMouseEvent event(QEvent::MouseMove, QPointF(local), QPointF(target->mapTo(target->window(), local)),
                      QPointF(global), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A 300x200 top-level window placed at (100,100), with a 40-pixel-high title inside a horizontal
// layout. `fixedSize` chooses between setFixedSize and resize, and the double-click rows depend on
// that choice. The scoped pointer owns the window, and the title is deleted with it as its child.
struct TitledWindow
{
    explicit TitledWindow(bool fixedSize)
    {
        window.reset(new QWidget);
        auto *layout = new QHBoxLayout(window.data());
        title = new Varnel::CFancyTitle(window.data());
        title->setFixedHeight(40);
        layout->addWidget(title);
        if (fixedSize)
            window->setFixedSize(300, 200);
        else
            window->resize(300, 200);
        window->move(100, 100);
        window->show();
    }

    QScopedPointer<QWidget> window;
    Varnel::CFancyTitle *title = nullptr;
};

// grab() renders the widget at the device pixel ratio, so the logical point is scaled to find the
// physical pixel. At ratio 2, point (4,18) reads pixel (8,36).
QColor pixelAt(QWidget *widget, const QPoint &point)
{
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(point.x() * ratio), int(point.y() * ratio));
}

// A point inside the fill, clear of the text and the antialiased edge.
QPoint fillPoint(QWidget *button)
{
    // For a 36-pixel-high button this gives (4,18).
    return QPoint(4, button->height() / 2);
}

} // namespace

class TestVarnelWidgets : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void titleSetsNoLayout();
    void dragMovesWindow_data();
    void dragMovesWindow();
    void dragOnlyWithLeftButton();
    void doubleClick_data();
    void doubleClick();
    void buttonStates_data();
    void buttonStates();
    void buttonPaintsStateColours_data();
    void buttonPaintsStateColours();
    void focusRingFromTheStart_data();
    void focusRingFromTheStart();
    void hoverDroppedWhenWindowGoes_data();
    void hoverDroppedWhenWindowGoes();
    void hoverFollowsReparenting();
    void cursor();
    void styleSheetSetsColours();
    void sizeHint();
};

// Runs after every test. It clears the application-wide style sheet so the colours and radius set
// in styleSheetSetsColours do not reach later tests.
void TestVarnelWidgets::cleanup()
{
    qApp->setStyleSheet(QString());
}

// The title must start without a layout of its own. A QHBoxLayout built with the title as parent
// installs itself only when no layout is present, so the final comparison would fail if the title
// had set one.
void TestVarnelWidgets::titleSetsNoLayout()
{
    Varnel::CFancyTitle title;
    QVERIFY(!title.layout());
    auto *layout = new QHBoxLayout(&title);
    QCOMPARE(title.layout(), layout);
}

// `grab` is the press point in title coordinates, and `steps` are successive cursor offsets. The
// last row moves the window from (100,100) by (-250,-180) to (-150,-80), partly off the screen.
void TestVarnelWidgets::dragMovesWindow_data()
{
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<QPoint>("grab");
    QTest::addColumn<QVector<QPoint>>("steps");

    QTest::newRow("fixed window, one step") << true << QPoint(10, 10) << QVector<QPoint>{QPoint(50, 30)};
    QTest::newRow("resizable window, one step") << false << QPoint(10, 10) << QVector<QPoint>{QPoint(50, 30)};
    QTest::newRow("several steps, back and forth")
        << true << QPoint(120, 20) << QVector<QPoint>{QPoint(5, 0), QPoint(-40, 12), QPoint(80, -60)};
    QTest::newRow("to negative coordinates") << true << QPoint(30, 5) << QVector<QPoint>{QPoint(-250, -180)};
}

void TestVarnelWidgets::dragMovesWindow()
{
    QFETCH(bool, fixedSize);
    QFETCH(QPoint, grab);
    QFETCH(QVector<QPoint>, steps);

    TitledWindow w(fixedSize);
    // Waiting for exposure makes pos() the real position before the drag starts.
    QVERIFY(QTest::qWaitForWindowExposed(w.window.data()));
    const QPoint start = w.window->pos();
    QPoint cursor = w.title->mapToGlobal(grab);
    sendMouse(w.title, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(w.title->isDragging());

    QPoint moved;
    // The window must follow the cursor one-for-one wherever the title was grabbed. In the
    // back-and-forth row, `moved` becomes (5,0), then (-35,12), then (45,-48), each compared
    // against start.
    for (const QPoint &step : steps) {
        cursor += step;
        moved += step;
        sendMoveTo(w.title, cursor, Qt::LeftButton);
        QCOMPARE(w.window->pos(), start + moved);
    }
    // The window has moved, so the release point is mapped back from the global cursor into the
    // title's current coordinates.
    sendMouse(w.title, QEvent::MouseButtonRelease, w.title->mapFromGlobal(cursor), Qt::LeftButton, Qt::NoButton);
    QVERIFY(!w.title->isDragging());

    // Moving without a held button after the release leaves the window.
    sendMoveTo(w.title, cursor + QPoint(33, 33), Qt::NoButton);
    QCOMPARE(w.window->pos(), start + moved);
}

// A right press must not start a drag, and a move with the right button held must leave the window
// where it was.
void TestVarnelWidgets::dragOnlyWithLeftButton()
{
    TitledWindow w(true);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.data()));
    const QPoint start = w.window->pos();
    sendMouse(w.title, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    QVERIFY(!w.title->isDragging());
    sendMoveTo(w.title, w.title->mapToGlobal(QPoint(60, 60)), Qt::RightButton);
    QCOMPARE(w.window->pos(), start);
}

// A fixed-size window cannot be maximised, so a double-click leaves it unchanged. A resizable one
// maximises on the first double-click and is restored on the second.
void TestVarnelWidgets::doubleClick_data()
{
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<bool>("maximisedAfterFirst");

    QTest::newRow("fixed size: nothing") << true << false;
    QTest::newRow("resizable: maximise, then restore") << false << true;
}

void TestVarnelWidgets::doubleClick()
{
    QFETCH(bool, fixedSize);
    QFETCH(bool, maximisedAfterFirst);

    TitledWindow w(fixedSize);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.data()));
    const QSize size = w.window->size();
    // The double-click event is sent alone, with no press or release before it.
    sendMouse(w.title, QEvent::MouseButtonDblClick, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(w.window->isMaximized(), maximisedAfterFirst);
    // The size is also checked, so that a fixed window which grew without being maximised still
    // fails the test.
    if (!maximisedAfterFirst) {
        QCOMPARE(w.window->size(), size);
        return;
    }
    sendMouse(w.title, QEvent::MouseButtonDblClick, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!w.window->isMaximized());
}

// focusRingFromTheStart reuses these rows.
void TestVarnelWidgets::buttonStates_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("primary") << QStringLiteral("primary");
    QTest::newRow("secondary") << QStringLiteral("secondary");
}

// "primary" gives a CCommandButton and any other string gives a CSecondCommandButton. Both are
// returned as CPushButton and owned by `parent`.
static Varnel::CPushButton *makeButton(const QString &kind, QWidget *parent)
{
    if (kind == QLatin1String("primary"))
        return new Varnel::CCommandButton(QStringLiteral("OK"), parent);
    return new Varnel::CSecondCommandButton(QStringLiteral("Cancel"), parent);
}

void TestVarnelWidgets::buttonStates()
{
    QFETCH(QString, kind);
    QWidget window;
    Varnel::CPushButton *button = makeButton(kind, &window);
    button->setGeometry(10, 10, 88, 32);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Pressed takes precedence over Hovered while the button is down. Once the button is released
    // and the cursor leaves, the state returns to Normal.
    QCOMPARE(button->visualState(), Varnel::CPushButton::Normal);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    QCOMPARE(button->visualState(), Varnel::CPushButton::Hovered);
    button->setDown(true);
    QCOMPARE(button->visualState(), Varnel::CPushButton::Pressed);
    button->setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QCOMPARE(button->visualState(), Varnel::CPushButton::Normal);

    // Disabling while the cursor is over the button must also clear the hover flag. The Enter sent
    // while disabled must not be remembered either, which is why the button reads Normal, not
    // Hovered, once it is enabled again.
    QApplication::sendEvent(button, &enter);
    button->setEnabled(false);
    QCOMPARE(button->visualState(), Varnel::CPushButton::Disabled);
    QVERIFY(!button->isHovered());
    // A disabled button does not light up under the cursor.
    QApplication::sendEvent(button, &enter);
    button->setEnabled(true);
    QCOMPARE(button->visualState(), Varnel::CPushButton::Normal);

    // It still behaves as a push button.
    QSignalSpy clicked(button, &QPushButton::clicked);
    // mouseClick presses and releases at the widget's centre, and the signal must fire exactly
    // once.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void TestVarnelWidgets::focusRingFromTheStart_data()
{
    buttonStates_data();
}

// A focused button shows it before any Tab, on the red fill and on the white.
void TestVarnelWidgets::focusRingFromTheStart()
{
    QFETCH(QString, kind);
    QWidget window;
    Varnel::CPushButton *button = makeButton(kind, &window);
    button->setGeometry(10, 10, 88, 32);
    // The second widget takes strong focus, so the window can hold focus somewhere else while the
    // unfocused image is grabbed.
    auto *other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    const QImage unfocused = button->grab().toImage();
    // OtherFocusReason moves focus without the keyboard. The check on WA_KeyboardFocusChange then
    // confirms that no Tab navigation happened, so any ring drawn cannot come from that flag.
    button->setFocus(Qt::OtherFocusReason);
    QVERIFY(button->hasFocus());
    QVERIFY(!window.testAttribute(Qt::WA_KeyboardFocusChange));
    const QImage focused = button->grab().toImage();
    // Only a difference between the two images is required. The look of the ring itself is not
    // checked.
    QVERIFY(focused != unfocused);
}

// Two kinds times three states gives six rows, named for example "primary hovered".
void TestVarnelWidgets::buttonPaintsStateColours_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("state");
    for (const QString &kind : {QStringLiteral("primary"), QStringLiteral("secondary")}) {
        for (const QString &state : {QStringLiteral("normal"), QStringLiteral("hovered"), QStringLiteral("pressed")})
            QTest::newRow(qPrintable(kind + QLatin1Char(' ') + state)) << kind << state;
    }
}

void TestVarnelWidgets::buttonPaintsStateColours()
{
    QFETCH(QString, kind);
    QFETCH(QString, state);
    QWidget window;
    Varnel::CPushButton *button = makeButton(kind, &window);
    button->setGeometry(0, 0, 120, 36);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The expected colour comes from the button's own properties, so the test holds for any
    // palette. name() compares only "#rrggbb" and ignores alpha.
    QColor expected = button->backgroundColor();
    if (state == QLatin1String("hovered")) {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        expected = button->hoverBackgroundColor();
    } else if (state == QLatin1String("pressed")) {
        button->setDown(true);
        expected = button->pressedBackgroundColor();
    }
    QCOMPARE(pixelAt(button, fillPoint(button)).name(), expected.name());
}

void TestVarnelWidgets::hoverDroppedWhenWindowGoes_data()
{
    QTest::addColumn<int>("eventType");
    QTest::newRow("window deactivated") << int(QEvent::WindowDeactivate);
    QTest::newRow("window blocked by a modal dialog") << int(QEvent::WindowBlocked);
    QTest::newRow("window hidden") << int(QEvent::Hide);
}

// The event goes to the top-level window while the button sits one level deeper, inside `inner`.
// The button must therefore react to events on its window, not only on its direct parent.
void TestVarnelWidgets::hoverDroppedWhenWindowGoes()
{
    QFETCH(int, eventType);
    QWidget window;
    auto *inner = new QWidget(&window);
    auto *button = new Varnel::CCommandButton(QStringLiteral("OK"), inner);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    QVERIFY(button->isHovered());
    QEvent event(static_cast<QEvent::Type>(eventType));
    QApplication::sendEvent(&window, &event);
    QVERIFY(!button->isHovered());
}

// The button is moved to `second` before it is hovered. Deactivating `first` must leave the hover
// in place and deactivating `second` must clear it, so the button follows the window it belongs to
// now.
void TestVarnelWidgets::hoverFollowsReparenting()
{
    QWidget first;
    QWidget second;
    auto *button = new Varnel::CCommandButton(QStringLiteral("OK"), &first);
    button->setParent(&second);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    QVERIFY(button->isHovered());

    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&first, &deactivate);
    QVERIFY(button->isHovered());
    QApplication::sendEvent(&second, &deactivate);
    QVERIFY(!button->isHovered());
}

// An enabled button sets its own pointing-hand cursor. Disabling removes that cursor, so the shape
// falls back to the arrow inherited from the window, and enabling restores the hand.
void TestVarnelWidgets::cursor()
{
    QWidget window;
    auto *button = new Varnel::CCommandButton(&window);
    QVERIFY(button->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    button->setEnabled(false);
    QVERIFY(!button->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
    button->setEnabled(true);
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
}

void TestVarnelWidgets::styleSheetSetsColours()
{
    // In Qt style sheets a namespaced class is matched by writing "::" as "--". The CPushButton
    // rule reaches both subclasses, while the CCommandButton rule should reach only the primary
    // button.
    qApp->setStyleSheet(QStringLiteral("Varnel--CCommandButton { qproperty-backgroundColor: #123456; }"
                                       "Varnel--CPushButton { qproperty-borderRadius: 0; }"));
    QWidget window;
    auto *primary = new Varnel::CCommandButton(QStringLiteral("OK"), &window);
    auto *secondary = new Varnel::CSecondCommandButton(QStringLiteral("Cancel"), &window);
    primary->setGeometry(0, 0, 100, 32);
    secondary->setGeometry(0, 40, 100, 32);
    // The secondary colour is read before show(), because the sheet is applied when the widgets
    // are polished. The later equality check then proves that the CCommandButton rule did not
    // touch the secondary button.
    const QColor secondaryBefore = secondary->backgroundColor();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(primary->backgroundColor(), QColor(0x12, 0x34, 0x56));
    QCOMPARE(primary->borderRadius(), 0);
    QCOMPARE(secondary->borderRadius(), 0);
    QCOMPARE(secondary->backgroundColor(), secondaryBefore);
    // With no radius the very corner is filled too.
    QCOMPARE(pixelAt(primary, QPoint(1, 1)).name(), QStringLiteral("#123456"));
}

// A short label still gets at least 88x32. A long label gets more width than its text's advance,
// so padding is added on top of the text.
void TestVarnelWidgets::sizeHint()
{
    Varnel::CCommandButton shortText(QStringLiteral("OK"));
    QVERIFY(shortText.sizeHint().width() >= 88);
    QVERIFY(shortText.sizeHint().height() >= 32);
    Varnel::CCommandButton longText(QStringLiteral("A much longer label than the minimum width holds"));
    QVERIFY(longText.sizeHint().width() > QFontMetrics(longText.font()).horizontalAdvance(longText.text()));
}

QTEST_MAIN(TestVarnelWidgets)
#include "tst_varnelwidgets.moc"
