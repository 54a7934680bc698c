/*
 * Runs the uninstaller's MainWindow under Qt Test and checks its pages, wording, painting,
 * keyboard focus, accessibility and close handling. init() builds a fresh window before each test
 * and cleanup() destroys it, so no page switch, left-item list or visibility state carries over
 * between tests. Widgets are found by object-name paths through widgetAt() and closeButtonOf().
 * The completion page is fed either directly through setLeftItems() or through the window's slots
 * and the engine singleton's signalLeftItems. Tests that need translated text install a
 * ProductTranslator only around the call that sets the text; all other tests compare against the
 * untranslated source keys.
 */
#include "app/producttranslator.h"
#include "controls/ccommandbutton.h"
#include "controls/csecondcommandbutton.h"
#include "engine/installprocessmgr.h"
#include "ui/customtitlewidget.h"
#include "ui/installingpage.h"
#include "ui/mainwindow.h"
#include "ui/uninstallcompletedpage.h"
#include "ui/upperwidget.h"

#include "sandboxenv.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTranslator>
#include <QtTest>

using namespace appinstaller;

namespace {

// Finds a widget by a path of object names, each looked up below the last;
// an empty path is the root itself.
QWidget *widgetAt(QWidget *root, const QString &path)
{
    // The search starts at the root, and each path segment narrows it to a descendant of the
    // widget found for the previous segment.
    QWidget *widget = root;
    // SkipEmptyParts drops a leading, trailing or doubled slash, so "" and "/" both return root
    // unchanged.
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A segment that matched nothing ends the walk with nullptr, instead of calling findChild
        // on a null pointer for the next segment.
        if (!widget)
            return nullptr;
        // findChild searches recursively and returns the first match, so
        // "InstallingUI/m_pCancelBtn" finds the cancel button however deep it sits under the
        // InstallingUI page.
        widget = widget->findChild<QWidget *>(name);
    }
    return widget;
}

// Takes the first QPushButton that is a direct child of the title bar, whatever its name; a null
// title gives nullptr.
QPushButton *closeButtonOf(CustomTitleWidget *title)
{
    return title ? title->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Loose test for a red pixel, used on grabbed images where antialiasing and gradients shift exact
// colours.
bool isReddish(const QColor &c)
{
    // Red must exceed 150 and be more than 60 above each other channel: (200, 40, 40) passes, but
    // (200, 180, 40) fails because 200 is not above 240.
    return c.red() > 150 && c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}

} // namespace

// Qt Test runs the private slots in declaration order, with init() before and cleanup() after each
// one; each *_data slot supplies the rows for the test of the same name.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cardFloatsOnAShadow();
    void textsWithoutTranslation_data();
    void textsWithoutTranslation();
    void titleBar();
    void progressPageIsCurrentFromTheStart();
    void finishedSwitchesToCompletionPage();

    void closeChain_data();
    void closeChain();
    void completedButtonCloses();
    void iconButtonDoesNothing();
    void closeRefusedWhileRunning();

    void leftItemsListed();
    void pageJudgesThePathTheEngineUsed();
    void ownFilesNotListed_data();
    void ownFilesNotListed();
    void longMessageFits_data();
    void longMessageFits();
    void headerBackgroundOnlyOnInnerWidget();
    void linkListedWithItsFolder();
    void resultWording_data();
    void resultWording();
    void completionPageKeys_data();
    void completionPageKeys();
    void completionPageFocus();
    void accessibleRolesAndProgress();
    void styleRulesReachTheirWidgets();

private:
    // Owned here so cleanup() can destroy the window deterministically; longMessageFits replaces
    // it in mid-test so the new window is built while a translator is installed.
    std::unique_ptr<MainWindow> m_window;
};

void tst_MainWindow::init()
{
    // No parent, so the test owns the top-level window and nothing else deletes it.
    m_window = std::make_unique<MainWindow>(nullptr);
}

void tst_MainWindow::cleanup()
{
    // The window is destroyed before the next init(); every test that installs a translator
    // removes it again before it returns.
    m_window.reset();
}

// A frameless window whose margin is see-through but for a soft shadow
// around the white card, so the desktop shows at its corners.
void tst_MainWindow::cardFloatsOnAShadow()
{
    // Both flags are needed for the corner pixels of the grab to have alpha 0; an opaque
    // background would fill the margin.
    QVERIFY(m_window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(m_window->testAttribute(Qt::WA_TranslucentBackground));
    m_window->show();
    // Waiting for exposure makes the layout final, so the card geometry and the grab match what is
    // on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("m_pInstallStackedWidget"));
    QVERIFY(stack);
    // The stacked widget is the card; its origin is mapped into window coordinates so it can be
    // compared with pixel positions in the grab.
    const QRect card(stack->mapTo(m_window.get(), QPoint(0, 0)), stack->size());
    // The shade probes sit 2 px outside the card, so a margin of 4 px or less would leave no room
    // to tell shadow from edge.
    QVERIFY2(card.left() > 4 && card.top() > 4, "no margin left for the shadow");
    // Read as drawn: pixelColor() takes any format, and a conversion of an
    // image this large would run on Qt's thread pool.
    const QImage picture = m_window->grab().toImage();

    // Both opposite corners of the window must be fully transparent, because the shadow fades
    // before reaching them.
    QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(picture.pixelColor(picture.width() - 1, picture.height() - 1).alpha(), 0);
    // Just outside each edge of the card: a dark, half-transparent shade.
    const int midX = card.center().x();
    const int midY = card.center().y();
    // One probe 2 px beyond the middle of each card edge; every probe must be partly transparent
    // (alpha between 1 and 254) and dark (lightness below 80).
    for (const QPoint &beside : {QPoint(card.left() - 2, midY), QPoint(card.right() + 2, midY),
                                 QPoint(midX, card.top() - 2), QPoint(midX, card.bottom() + 2)}) {
        const QColor shade = picture.pixelColor(beside);
        QVERIFY2(shade.alpha() > 0 && shade.alpha() < 255 && shade.lightness() < 80,
                 qPrintable(QStringLiteral("(%1, %2): %3").arg(beside.x()).arg(beside.y()).arg(shade.name(QColor::HexArgb))));
    }
    // The card itself is opaque white below the header band.
    QCOMPARE(picture.pixelColor(midX, card.bottom() - 4), QColor(Qt::white));
}

void tst_MainWindow::textsWithoutTranslation_data()
{
    // path is a widgetAt() path from the window; text is the expected value of the widget's "text"
    // property.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");

    QTest::newRow("cancel") << "InstallingUI/m_pCancelBtn" << "UndoMerge";
    QTest::newRow("message") << "UnInstallCompletedUI/m_pInstallInfoLabel" << "Uninstalled";
    QTest::newRow("completed") << "UnInstallCompletedUI/m_pCompletedBtn" << "Completed";
    // These three widgets start with no text; the progress labels are expected to stay empty until
    // a report fills them.
    QTest::newRow("step") << "InstallingUI/m_pInstallingLabel" << "";
    QTest::newRow("percent") << "InstallingUI/m_pInstallProgressLabel" << "";
    QTest::newRow("icon") << "UnInstallCompletedUI/m_pIconToolBtn" << "";
}

// No translator is installed here, so tr() returns the source keys unchanged and the rows compare
// against those keys.
void tst_MainWindow::textsWithoutTranslation()
{
    QFETCH(QString, path);
    QFETCH(QString, text);

    QWidget *widget = widgetAt(m_window.get(), path);
    QVERIFY(widget);
    // property("text") works for both QLabel and button widgets; a widget without that property
    // yields an empty string.
    const QString actual = widget->property("text").toString();
    QCOMPARE(actual, text);

    // Every form sets its top widget's title from the same key.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("MainWindowUI"));
    // The title check is repeated for every row; it covers the window, both pages and the header
    // band.
    for (const char *name : {"InstallingUI", "UnInstallCompletedUI", "m_pUpperWidget"})
        QCOMPARE(widgetAt(m_window.get(), QString::fromLatin1(name))->windowTitle(), QStringLiteral("MainWindowUI"));
}

void tst_MainWindow::titleBar()
{
    for (auto *title : m_window->findChildren<CustomTitleWidget *>()) {
        // Exactly two direct QLabel children are expected, the logo first and the title text
        // second, in creation order.
        const auto labels = title->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(labels.size(), 2);
        QPushButton *close = closeButtonOf(title);
        QVERIFY(close);
        // Both the label and its pixmap must be 32 x 32, so the logo is neither scaled nor
        // cropped.
        QCOMPARE(labels.at(0)->size(), QSize(32, 32));
        QVERIFY(!labels.at(0)->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(labels.at(0)->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));
        QCOMPARE(labels.at(1)->text(), QStringLiteral("QuintreluZxkRHANyR"));
        // White bold text on the red band.
        labels.at(1)->ensurePolished();
        QCOMPARE(labels.at(1)->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(labels.at(1)->font().pixelSize(), 16);
        QVERIFY(labels.at(1)->font().bold());
        // The close button draws only an icon, with no text.
        QVERIFY(close->text().isEmpty());
    }
    QCOMPARE(m_window->findChildren<CustomTitleWidget *>().size(), 2);
}

void tst_MainWindow::progressPageIsCurrentFromTheStart()
{
    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("m_pInstallStackedWidget"));
    // Before any slot runs, the stack shows the progress page.
    QCOMPARE(stack->currentWidget(), widgetAt(m_window.get(), QStringLiteral("InstallingUI")));
}

void tst_MainWindow::finishedSwitchesToCompletionPage()
{
    auto *page = m_window->findChild<InstallingPage *>();
    // A progress report at 30 first, so the switch happens from a page that is part way through a
    // run.
    page->onProcessInfo(30, QStringLiteral("half"));
    // The test emits the page's signal itself; MainWindow's connection is what switches the stack.
    emit page->signalunInstallFinished();
    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("m_pInstallStackedWidget"));
    QCOMPARE(stack->currentWidget(), widgetAt(m_window.get(), QStringLiteral("UnInstallCompletedUI")));
    // No left items were given, so the page shows the plain success key.
    QCOMPARE(widgetAt(m_window.get(), QStringLiteral("UnInstallCompletedUI/m_pInstallInfoLabel"))
                 ->property("text").toString(),
             QStringLiteral("Uninstalled"));
}

void tst_MainWindow::closeChain_data()
{
    // The same close chain is checked from each page in turn.
    QTest::addColumn<QString>("page");
    QTest::newRow("progress page") << "InstallingUI";
    QTest::newRow("completion page") << "UnInstallCompletedUI";
}

void tst_MainWindow::closeChain()
{
    QFETCH(QString, page);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QWidget *pageWidget = widgetAt(m_window.get(), page);
    // The band and the title bar are looked up under the current row's page, so each row checks
    // that page's own chain.
    auto *band = qobject_cast<UpperWidget *>(widgetAt(pageWidget, QStringLiteral("m_pUpperWidget")));
    auto *title = pageWidget->findChild<CustomTitleWidget *>();
    QVERIFY(band && title);

    QSignalSpy titleSpy(title, &CustomTitleWidget::signalClose);
    QSignalSpy bandSpy(band, &UpperWidget::signalClose);
    // A string-based SIGNAL() is used because the page's type differs between rows.
    QSignalSpy pageSpy(pageWidget, SIGNAL(signalClose()));
    // Making the page current makes its close button visible, so the mouse click reaches it.
    m_window->findChild<QStackedWidget *>()->setCurrentWidget(pageWidget);

    // One click must travel title bar, then band, then page, then window, and each level emits
    // exactly once; a duplicated connection would raise a count to 2.
    QTest::mouseClick(closeButtonOf(title), Qt::LeftButton);
    QCOMPARE(titleSpy.count(), 1);
    QCOMPARE(bandSpy.count(), 1);
    QCOMPARE(pageSpy.count(), 1);
    QVERIFY(!m_window->isVisible());
}

void tst_MainWindow::completedButtonCloses()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    QSignalSpy spy(page, &UnInstallCompletedPage::signalClose);
    // Switches to the completion page so that Done is visible and can be clicked.
    m_window->onFinishedUnInstall();
    QTest::mouseClick(page->findChild<Varnel::CCommandButton *>(QStringLiteral("m_pCompletedBtn")), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!m_window->isVisible());
}

void tst_MainWindow::iconButtonDoesNothing()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    m_window->onFinishedUnInstall();
    // The spy is created after the switch, so only the click on the mark can add to its count.
    QSignalSpy spy(page, &UnInstallCompletedPage::signalClose);
    // The success mark is a button widget, but clicking it must neither emit signalClose nor hide
    // the window.
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("m_pIconToolBtn")), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QVERIFY(m_window->isVisible());
}

void tst_MainWindow::closeRefusedWhileRunning()
{
    // With no AppConfig.xml beside the test the engine has nothing to remove
    // outside this process's private home; it runs through all the same.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *page = m_window->findChild<InstallingPage *>();
    QSignalSpy finished(page, &InstallingPage::signalunInstallFinished);
    // Starts a real engine run; the cancel button must be hidden as soon as the call returns.
    m_window->onUninstall();
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("m_pCancelBtn"))->isVisible());

    // The end of the run has not reached the GUI thread yet: still running.
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    // Escape is refused the same way; the reason shows and takes the focus,
    // so a screen reader says it.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(m_window->isVisible());
    auto *reason = page->findChild<QLabel *>(QStringLiteral("m_pCloseRefusedLabel"));
    QVERIFY(reason && reason->isVisible());
    QCOMPARE(reason->text(), QStringLiteral("CannotCloseWhileRunningTbWqSe"));
    // The reason label must hold the application's focus after the refused Escape.
    QCOMPARE(QApplication::focusWidget(), reason);

    // QTRY_COMPARE processes events until the engine's finish signal arrives or the default
    // timeout expires.
    QTRY_COMPARE(finished.count(), 1);
    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("m_pInstallStackedWidget"));
    // Once the run has ended the completion page is current, and close() is accepted this time.
    QCOMPARE(stack->currentWidget(), m_window->findChild<UnInstallCompletedPage *>());
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
}

// The completion page tells the product's folder from the rest of what
// stayed by the install path the engine read and removed, not by what the
// registry says when the run ends (here: no value at all).
void tst_MainWindow::pageJudgesThePathTheEngineUsed()
{
    const QString used = QStringLiteral("/opt/Orvessa");
    // The engine is a process-wide singleton, so its signal reaches the window built in init().
    InstallProcessMgr *engine = Base::CSingleton<InstallProcessMgr>::instance();
    // One in-use item lying under the install path, with the same path passed as the second
    // argument.
    emit engine->signalLeftItems({{used + QStringLiteral("/data/held.dat"), LeftItem::Reason::InUse, 16}}, used);
    m_window->onFinishedUnInstall();
    // Lets any queued delivery from the engine reach the page before its text is read.
    QCoreApplication::processEvents();
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    QCOMPARE(widgetAt(page, QStringLiteral("m_pInstallInfoLabel"))->property("text").toString(),
             QStringLiteral("NotFullyUninstalledItemsRemainVcXoLs"));
}

void tst_MainWindow::leftItemsListed()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    // 300 x characters make the path far wider than the list, which forces elision.
    const QString longPath = QStringLiteral("/srv/products/") + QString(300, QLatin1Char('x')) + QStringLiteral("/tail.dat");
    // The second item has an empty path marked InvalidPath, to check how an empty entry is listed.
    page->setLeftItems({{longPath, LeftItem::Reason::NotRemoved}, {QString(), LeftItem::Reason::InvalidPath}});
    m_window->findChild<QStackedWidget *>()->setCurrentWidget(page);
    // Processing events lets the list lay out, so the viewport width used for elision is final.
    QCoreApplication::processEvents();

    auto *list = page->findChild<QListWidget *>(QStringLiteral("m_pLeftItemsList"));
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->count(), 2);
    // The success mark is hidden whenever items are listed.
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("m_pIconToolBtn"))->isVisible());
    // No valid install folder: the product's folder was not removed.
    QCOMPARE(widgetAt(page, QStringLiteral("m_pInstallInfoLabel"))->property("text").toString(),
             QStringLiteral("NotFullyUninstalledItemsRemainVcXoLs"));
    // The long path is shortened in its middle to fit; the whole one is its tooltip.
    const QString shown = list->item(0)->text();
    QVERIFY2(shown.startsWith(QLatin1String("/srv/")) && shown.contains(QLatin1String("tail.dat")), qPrintable(shown));
    // U+2026 is the ellipsis; together with the kept head and tail it shows the path was cut in
    // the middle.
    QVERIFY(shown.contains(QChar(0x2026)));
    // The shortened text must fit the viewport in the list's own font.
    QVERIFY(QFontMetrics(list->font()).horizontalAdvance(shown) <= list->viewport()->width());
    QCOMPARE(list->item(0)->toolTip(), longPath);
    // An empty path's tooltip is a pair of quote characters, so the entry is not blank.
    QCOMPARE(list->item(1)->toolTip(), QStringLiteral("\"\""));

    // A later run that left nothing says so again.
    page->setLeftItems({});
    QVERIFY(!list->isVisible());
    QCOMPARE(widgetAt(page, QStringLiteral("m_pInstallInfoLabel"))->property("text").toString(), QStringLiteral("Uninstalled"));
}

void tst_MainWindow::ownFilesNotListed_data()
{
    // items go to setLeftItems; message is the expected result key; listed is how many entries the
    // list should show.
    QTest::addColumn<LeftItems>("items");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("listed");

    const LeftItem held{QStringLiteral("C:\\Program Files\\Orvessa\\data.db"), LeftItem::Reason::NotRemoved};
    const LeftItem holding{QStringLiteral("C:\\$UninstallHolding.1"), LeftItem::Reason::HoldingFolder};
    const LeftItem inUse{QStringLiteral("C:\\Program Files\\Orvessa\\data.db"), LeftItem::Reason::InUse, 32};
    const LeftItem rerun{QStringLiteral("C:\\Program Files\\Orvessa\\Uninstall.exe"),
                         LeftItem::Reason::KeptForRerun};
    const LeftItem entry{QStringLiteral("HKEY_CURRENT_USER\\x"), LeftItem::Reason::EntryKept};
    QTest::newRow("moved out to the holding folder: uninstalled")
        << LeftItems{holding} << QStringLiteral("Uninstalled") << 0;
    QTest::newRow("another process's file: listed alone")
        << LeftItems{holding, held} << QStringLiteral("UninstalledItemsRemainQfTzWbKd") << 1;
    QTest::newRow("in use, entry kept: not uninstalled, the program listed")
        << LeftItems{inUse, rerun, entry} << QStringLiteral("NotUninstalledRunAgainLaterKwXb") << 2;
}

// The program's own files, moved to the holding folder that Windows deletes
// at its next start or kept for a second run, are not the product: the page
// lists only what really stays, and says "uninstalled" with the success mark
// when nothing does.
void tst_MainWindow::ownFilesNotListed()
{
    QFETCH(LeftItems, items);
    QFETCH(QString, message);
    QFETCH(int, listed);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    m_window->findChild<QStackedWidget *>()->setCurrentWidget(page);
    page->setLeftItems(items);
    QCoreApplication::processEvents();

    QCOMPARE(widgetAt(page, QStringLiteral("m_pInstallInfoLabel"))->property("text").toString(), message);
    // The success mark is visible exactly when the list is empty.
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("m_pIconToolBtn"))->isVisible(), listed == 0);
    auto *list = page->findChild<QListWidget *>(QStringLiteral("m_pLeftItemsList"));
    // A missing list counts as not visible, so rows with listed == 0 also pass when the page never
    // creates one.
    QCOMPARE(list && list->isVisible(), listed > 0);
    if (list && listed > 0) {
        QCOMPARE(list->count(), listed);
        QVERIFY(!list->item(0)->toolTip().endsWith(QLatin1String("Uninstall.exe")));
    }
}

void tst_MainWindow::longMessageFits_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en");
    QTest::newRow("Chinese") << QStringLiteral("zh");
}

// The message for a run to be made again is longer than the usual result: in
// either language it stays whole on the page, with its count.
void tst_MainWindow::longMessageFits()
{
    QFETCH(QString, language);
    // As the program installs it: the product named in its language.
    ProductTranslator translator(language == QLatin1String("zh") ? QStringLiteral("\u5965\u7EF4\u8428")
                                                                 : QStringLiteral("Orvessa"));
    // UNINSTALLER_BIN_DIR comes from the build; a missing .qm file makes load() fail and stops the
    // row here.
    QVERIFY(translator.load(QStringLiteral(UNINSTALLER_BIN_DIR "/translations/uninstaller_") + language
                            + QStringLiteral(".qm")));
    QCoreApplication::installTranslator(&translator);
    // The window is rebuilt while the translator is installed, so its texts are translated; the
    // window from init() is destroyed by this assignment.
    m_window = std::make_unique<MainWindow>(nullptr);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    m_window->findChild<QStackedWidget *>()->setCurrentWidget(page);
    // 12 in-use files plus one kept entry gives 13 items, so the message must contain "13".
    LeftItems items(12, LeftItem{QStringLiteral("C:/P/f.dll"), LeftItem::Reason::InUse, 32});
    items.append(LeftItem{QStringLiteral("HKEY_CURRENT_USER\\x"), LeftItem::Reason::EntryKept});
    page->setLeftItems(items);
    QCoreApplication::processEvents();
    // The label text was set during setLeftItems, so removing the translator afterwards leaves it
    // unchanged.
    QCoreApplication::removeTranslator(&translator);

    auto *label = page->findChild<QLabel *>(QStringLiteral("m_pInstallInfoLabel"));
    QVERIFY(label->text().contains(QLatin1String("13")));
    // The untranslated key for this case ends in "KwXb"; its absence shows that a translation was
    // actually used.
    QVERIFY2(!label->text().contains(QLatin1String("KwXb")), qPrintable(label->text()));
    // The text must fit on one line of the label's contents rect, and the label must lie inside
    // the page, so nothing is clipped.
    QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->contentsRect().width(),
             qPrintable(QStringLiteral("%1 does not fit %2 px").arg(label->text()).arg(label->width())));
    const QRect onPage(label->mapTo(page, QPoint(0, 0)), label->size());
    QVERIFY(page->rect().contains(onPage));
}

void tst_MainWindow::headerBackgroundOnlyOnInnerWidget()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QWidget *band = widgetAt(m_window.get(), QStringLiteral("InstallingUI/m_pUpperWidget"));
    QWidget *inner = widgetAt(band, QStringLiteral("m_pUpperWidget"));
    QWidget *container = widgetAt(band, QStringLiteral("m_pContainerWidget"));
    QVERIFY(band && inner && container && inner != band);

    // The probe point is in band coordinates, far enough in to miss the band's edges.
    const QPoint probe(360, 200);
    QVERIFY(isReddish(band->grab().toImage().pixelColor(probe)));
    // Without the inner widget the band itself shows no picture.
    container->hide();
    // With the container hidden the grab renders the band alone, so red at the probe can only come
    // from the inner widget and never from the band's own style.
    QVERIFY(!isReddish(band->grab().toImage().pixelColor(probe)));
}

void tst_MainWindow::styleRulesReachTheirWidgets()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Switches to the completion page so its style sheet is applied before the checks.
    m_window->onFinishedUnInstall();
    QCoreApplication::processEvents();

    auto *message = qobject_cast<QLabel *>(widgetAt(m_window.get(), QStringLiteral("UnInstallCompletedUI/m_pInstallInfoLabel")));
    // The success message must be this exact green, 20 px and bold.
    QCOMPARE(message->palette().color(QPalette::WindowText), QColor(0x02, 0xBF, 0x0F));
    QCOMPARE(message->font().pixelSize(), 20);
    QVERIFY(message->font().bold());

    // Both progress labels share one rule: 14 px, black at 70 % opacity.
    for (const char *name : {"m_pInstallingLabel", "m_pInstallProgressLabel"}) {
        auto *label = qobject_cast<QLabel *>(widgetAt(m_window.get(), QStringLiteral("InstallingUI/") + QLatin1String(name)));
        label->ensurePolished();
        QCOMPARE(label->font().pixelSize(), 14);
        const QColor color = label->palette().color(QPalette::WindowText);
        // rgb() includes alpha in its top byte; masking with 0xFFFFFF keeps only the colour
        // channels, which must all be zero.
        QCOMPARE(color.rgb() & 0xFFFFFF, 0u);
        // 0.70 * 255 is 178.5, so an alpha of 178 or 179 passes the tolerance of 1.
        QVERIFY2(qAbs(color.alpha() - 0.70 * 255) <= 1.0, qPrintable(QString::number(color.alpha())));
    }

    // The white lower part and the green success mark.
    const QImage bottom = widgetAt(m_window.get(), QStringLiteral("UnInstallCompletedUI/m_pBottomWidget"))->grab().toImage();
    // Pixel (10, 80) lies inside the lower part, away from any text, so it must be plain white.
    QCOMPARE(bottom.pixelColor(10, 80), QColor(Qt::white));
    const QImage icon = widgetAt(m_window.get(), QStringLiteral("UnInstallCompletedUI/m_pIconToolBtn"))->grab().toImage();
    // Pixel (6, 16) falls on the mark's drawn shape, which must be clearly green.
    const QColor mark = icon.pixelColor(6, 16);
    QVERIFY2(mark.green() > 150 && mark.red() < 80 && mark.blue() < 80, qPrintable(mark.name()));
}

// A link at the install path went, the folder it led to stayed: the page
// says so, naming both, to the eye and to a screen reader.
void tst_MainWindow::linkListedWithItsFolder()
{
    ProductTranslator translator(QStringLiteral("Orvessa"));
    QVERIFY(translator.load(QStringLiteral(UNINSTALLER_BIN_DIR "/translations/uninstaller_en.qm")));
    QCoreApplication::installTranslator(&translator);
    // A LinkKept item carries the link's own path and, in target, the folder the link points to.
    LeftItem link{QStringLiteral("/opt/Orvessa"), LeftItem::Reason::LinkKept};
    link.target = QStringLiteral("/srv/data/Orvessa");
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    // The install path equals the link's path, so the remaining item counts as the product's
    // folder and the wording says it was not fully uninstalled.
    page->setLeftItems({link}, QStringLiteral("/opt/Orvessa"));
    // The texts are set during setLeftItems, so the translator is needed only for that call.
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(widgetAt(page, QStringLiteral("m_pInstallInfoLabel"))->property("text").toString(),
             QStringLiteral("Orvessa was not fully uninstalled: 1 item remains:"));
    auto *list = page->findChild<QListWidget *>(QStringLiteral("m_pLeftItemsList"));
    QVERIFY(list);
    QCOMPARE(list->count(), 1);
    const QString spoken = list->item(0)->data(Qt::AccessibleTextRole).toString();
    // The accessible text names the link, then the folder it leads to and that the folder stayed,
    // joined by an em dash.
    QCOMPARE(spoken, QStringLiteral("/opt/Orvessa \u2014 a link: the folder it leads to, /srv/data/Orvessa, was not removed"));
    // The visible text must name the target folder as well, not only the accessible text.
    QVERIFY2(list->item(0)->text().contains(QLatin1String("/srv/data/Orvessa")), qPrintable(list->item(0)->text()));
}

void tst_MainWindow::resultWording_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<LeftItems>("items");
    QTest::addColumn<QString>("message");

    const QString folder = QStringLiteral("/opt/Orvessa");
    // A file inside the install folder, the folder itself, a desktop shortcut outside it, and the
    // folder marked as protected.
    const LeftItem inFolder{folder + QStringLiteral("/bin/Orvessa.exe"), LeftItem::Reason::NotRemoved};
    const LeftItem top{folder, LeftItem::Reason::NotRemoved};
    const LeftItem shortcut{QStringLiteral("/home/u/Desktop/Orvessa.lnk"), LeftItem::Reason::NotRemoved};
    const LeftItem guarded{folder, LeftItem::Reason::ProtectedPath};

    // A single shortcut outside the folder gets the "uninstalled, but" wording with the singular
    // noun.
    QTest::newRow("en: one shortcut") << "en" << LeftItems{shortcut} << "Uninstalled, but 1 item could not be removed:";
    QTest::newRow("en: two shortcuts")
        << "en" << LeftItems{shortcut, shortcut} << "Uninstalled, but 2 items could not be removed:";
    QTest::newRow("en: the folder stayed")
        << "en" << LeftItems{top, inFolder} << "Orvessa was not fully uninstalled: 2 items remain:";
    QTest::newRow("en: the folder kept for safety")
        << "en" << LeftItems{guarded} << "Orvessa was not fully uninstalled: 1 item remains:";
    QTest::newRow("zh: two shortcuts") << "zh" << LeftItems{shortcut, shortcut} << "卸载完成，但有 2 项未能删除：";
    // In this row a single file inside the folder is enough to choose the "not fully" wording, in
    // Chinese with the Chinese product name.
    QTest::newRow("zh: the folder stayed") << "zh" << LeftItems{inFolder} << "奥维萨未能完全卸载：1 项未能删除：";
}

// The result line counts in proper plural forms, and never begins with
// "Uninstalled" while the product's folder is still there.
void tst_MainWindow::resultWording()
{
    QFETCH(QString, language);
    QFETCH(LeftItems, items);
    QFETCH(QString, message);
    // As the program installs it: the product named in its language.
    ProductTranslator translator(language == QLatin1String("zh") ? QStringLiteral("\u5965\u7EF4\u8428")
                                                                 : QStringLiteral("Orvessa"));
    QVERIFY(translator.load(QStringLiteral(UNINSTALLER_BIN_DIR "/translations/uninstaller_") + language
                            + QStringLiteral(".qm")));
    QCoreApplication::installTranslator(&translator);
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    // The install path is passed explicitly, so items are judged against "/opt/Orvessa".
    page->setLeftItems(items, QStringLiteral("/opt/Orvessa"));
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(widgetAt(page, QStringLiteral("m_pInstallInfoLabel"))->property("text").toString(), message);
}

void tst_MainWindow::completionPageKeys_data()
{
    // The key and its modifiers are carried as int so QFETCH can hold them; onList moves the focus
    // to the list before the key is sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("onList");
    QTest::newRow("Return on Done") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
    // A real keypad Enter carries KeypadModifier, so the row sends it the same way.
    QTest::newRow("keypad Enter on Done") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false;
    QTest::newRow("Space on Done") << int(Qt::Key_Space) << int(Qt::NoModifier) << false;
    QTest::newRow("Escape on Done") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
    QTest::newRow("Return on the list") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("Escape on the list") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
}

// Done is the default button of the completion page: the usual keys close
// the window wherever the focus is on it.
void tst_MainWindow::completionPageKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, onList);
    m_window->show();
    // The focus checks need an active window; a window that is only exposed does not receive
    // keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *installing = m_window->findChild<InstallingPage *>();
    // The progress page is finished at 100 before the switch, as in a full run.
    installing->onProcessInfo(100, QStringLiteral("done"));
    m_window->onFinishedUnInstall();
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    // One listed item makes the list exist, so the focus can move to it.
    page->setLeftItems({{QStringLiteral("/home/u/Desktop/Orvessa.lnk"), LeftItem::Reason::NotRemoved}});
    auto *done = page->findChild<QPushButton *>(QStringLiteral("m_pCompletedBtn"));
    // The focus moves to Done through events after the switch, so the check retries until it
    // arrives.
    QTRY_COMPARE(QApplication::focusWidget(), done);
    QVERIFY(done->isDefault());
    if (onList) {
        auto *list = page->findChild<QListWidget *>(QStringLiteral("m_pLeftItemsList"));
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
    }
    QSignalSpy spy(page, &UnInstallCompletedPage::signalClose);
    // The key goes to whichever widget has the focus, and the window must then hide; QTRY waits
    // for a close that happens later through events.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(!m_window->isVisible());
}

// On the completion page the focus is on Done; Tab goes in screen order
// (title bar's close, the list, Done), never to the success mark; the list
// scrolls with the arrows and Ctrl+C copies the whole path.
void tst_MainWindow::completionPageFocus()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *page = m_window->findChild<UnInstallCompletedPage *>();
    const QString longPath = QStringLiteral("/opt/Orvessa/") + QString(200, QLatin1Char('d')) + QStringLiteral("/b.dat");
    LeftItems items;
    // Twelve short paths plus the long one give 13 rows, more than the list shows at once, so End
    // has to scroll.
    for (int i = 0; i < 12; ++i)
        items.append({QStringLiteral("/opt/Orvessa/file%1.dat").arg(i), LeftItem::Reason::NotRemoved});
    items.append({longPath, LeftItem::Reason::NotRemoved});
    m_window->findChild<InstallingPage *>()->onProcessInfo(100, QStringLiteral("done"));
    m_window->onFinishedUnInstall();
    // All paths lie under the install path passed here, so the result is the "not fully
    // uninstalled" key.
    page->setLeftItems(items, QStringLiteral("/opt/Orvessa"));
    // announceResult() is called before the checks on Done's accessible Description and Help.
    page->announceResult();

    auto *done = page->findChild<QPushButton *>(QStringLiteral("m_pCompletedBtn"));
    auto *list = page->findChild<QListWidget *>(QStringLiteral("m_pLeftItemsList"));
    QPushButton *close = closeButtonOf(page->findChild<CustomTitleWidget *>());
    QTRY_COMPARE(QApplication::focusWidget(), done);
    // The focus brings the result along.
    QAccessibleInterface *doneIface = QAccessible::queryAccessibleInterface(done);
    // Both Description and Help of Done must begin with the result text.
    for (QAccessible::Text text : {QAccessible::Description, QAccessible::Help}) {
        QVERIFY2(doneIface->text(text).startsWith(QStringLiteral("NotFullyUninstalledItemsRemainVcXoLs")),
                 qPrintable(doneIface->text(text)));
    }
    // The mark takes no focus, so Tab never lands on it.
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("m_pIconToolBtn"))->focusPolicy(), Qt::NoFocus);

    QList<QWidget *> order;
    // Three Tabs starting from Done must visit the close button, then the list, then Done again,
    // wrapping around.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget());
    }
    QCOMPARE(order, (QList<QWidget *>{close, list, done}));
    // The close button shows its focus on the red band.
    const QImage closeUnfocused = close->grab().toImage();
    QTest::keyClick(done, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), close);
    QVERIFY(close->grab().toImage() != closeUnfocused);
    QTest::keyClick(close, Qt::Key_Tab);
    QTest::keyClick(list, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), done);

    // Backtab from Done reaches the list, whose current row is then the first one.
    QTest::keyClick(done, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(list->currentRow(), 0);
    // End moves to row 12, the long path, and the list must have scrolled down to it.
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentRow(), items.size() - 1);
    QVERIFY(list->verticalScrollBar()->value() > 0);
    // Clearing first means stale clipboard text cannot make the comparison pass.
    QApplication::clipboard()->clear();
    // Ctrl+C copies the full path of the current row, not the elided text shown.
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), longPath);
    // A screen reader reads the whole path too, not the shortened one.
    QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(list)->child(items.size() - 1);
    QVERIFY(entry);
    QVERIFY2(entry->text(QAccessible::Name).startsWith(longPath), qPrintable(entry->text(QAccessible::Name)));
}

// What assistive technology is told: a window, named images, named close
// buttons, and a progress bar whose value follows the reports (the events
// need a real bridge: the AT-SPI end-to-end case counts them).
void tst_MainWindow::accessibleRolesAndProgress()
{
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(m_window.get());
    // The window is exposed as a window role, named after its title key.
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("MainWindowUI"));

    QWidget *mark = widgetAt(m_window.get(), QStringLiteral("UnInstallCompletedUI/m_pIconToolBtn"));
    QAccessibleInterface *markIface = QAccessible::queryAccessibleInterface(mark);
    // The mark is a graphic with a name and is not focusable, so a screen reader reads it without
    // stopping on it.
    QCOMPARE(markIface->role(), QAccessible::Graphic);
    QVERIFY(!markIface->text(QAccessible::Name).isEmpty());
    QVERIFY(!markIface->state().focusable);
    // For each title bar the close button carries the close key as its name, and the first label
    // found, the logo, is a named graphic.
    for (auto *title : m_window->findChildren<CustomTitleWidget *>()) {
        QCOMPARE(QAccessible::queryAccessibleInterface(closeButtonOf(title))->text(QAccessible::Name),
                 QStringLiteral("CloseWindowHtRdXa"));
        QAccessibleInterface *logo = QAccessible::queryAccessibleInterface(title->findChild<QLabel *>());
        QCOMPARE(logo->role(), QAccessible::Graphic);
        QVERIFY(!logo->text(QAccessible::Name).isEmpty());
    }

    auto *page = m_window->findChild<InstallingPage *>();
    // The progress track widget itself must act as the progress bar, with no accessible children.
    QWidget *track = widgetAt(page, QStringLiteral("m_pWidgetProcessBar"));
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(track);
    QCOMPARE(bar->role(), QAccessible::ProgressBar);
    QVERIFY(!bar->text(QAccessible::Name).isEmpty());
    QCOMPARE(bar->childCount(), 0);
    QAccessibleValueInterface *value = bar->valueInterface();
    QVERIFY(value);
    // The range tops out at 100, matching the percent values that onProcessInfo receives.
    QCOMPARE(value->maximumValue().toInt(), 100);

    QCOMPARE(value->currentValue().toInt(), 0);
    // 0 repeats the starting value; each report must show at once as the current value and as text
    // such as "30%".
    for (int percent : {0, 30, 60, 100}) {
        page->onProcessInfo(percent, QStringLiteral("step"));
        QCOMPARE(value->currentValue().toInt(), percent);
        QCOMPARE(bar->text(QAccessible::Value), QString::number(percent) + QLatin1Char('%'));
    }
}

int main(int argc, char **argv)
{
    // The sandbox is built before QApplication and stays alive until every test has run.
    SandboxEnv sandbox;
    QApplication app(argc, argv);
    // An invalid sandbox ends the process with 1 before any test runs.
    if (!sandbox.isValid())
        return 1;
    tst_MainWindow test;
    // qExec runs the slots in order and takes Qt Test's usual command-line options from argv.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
