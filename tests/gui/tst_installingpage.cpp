/*
 * Drives the installing page's progress text and bar, directly and through the InstallProcessMgr
 * singleton's signalProcess. It reads the bar's fill back from a grab of its track widget. Each
 * test gets a fresh page from init, and cleanup destroys it. The last test runs a real uninstall,
 * and checks the order of reports and the single finish signal. main sets up a SandboxEnv before
 * the QApplication and stops with exit code 1 if it is not valid.
 */
#include "engine/installprocessmgr.h"
#include "ui/installingpage.h"

#include "sandboxenv.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace appinstaller;

class tst_InstallingPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsEmpty();
    void report_data();
    void report();
    void eachReportSetsTheFillFromScratch();
    void engineReportsReachThePage();
    void runEndsOnceAfterTheLastReport();

private:
    QLabel *label(const char *name) const { return m_page->findChild<QLabel *>(QLatin1String(name)); }
    QWidget *track() const { return m_page->findChild<QWidget *>(QStringLiteral("m_pWidgetProcessBar")); }
    // How much of the track's inside is red, in percent, as the bar is drawn.
    int filledPercent() const;
    std::unique_ptr<InstallingPage> m_page;
};

// Scans the middle pixel row of the track. Red pixels are counted wherever they lie, and the first
// and last dark visible non-red pixels are taken as the outline's two sides. For example, outline
// at x = 0 and x = 101 gives an inside of 100, so 30 red pixels give 30. It returns -1 when no
// outline or no inside is found.
int tst_InstallingPage::filledPercent() const
{
    // Lets pending repaints run, so the grab shows the latest report.
    QCoreApplication::processEvents();
    const QImage picture = track()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int row = picture.height() / 2;
    auto isRed = [](const QColor &c) { return c.alpha() > 200 && c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    // The inside lies between the two sides of the grey outline.
    int left = -1;
    int right = -1;
    int red = 0;
    for (int x = 0; x < picture.width(); ++x) {
        const QColor c = picture.pixelColor(x, row);
        if (isRed(c)) {
            ++red;
        } else if (c.alpha() > 0 && c.lightness() < 200) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    const int inside = right - left - 1;
    // qRound keeps a one-pixel difference within 1 percent on a 100-pixel inside.
    return left >= 0 && inside > 0 ? qRound(100.0 * red / inside) : -1;
}

void tst_InstallingPage::init()
{
    // Made without a parent and owned here, so cleanup can destroy it deterministically between
    // tests.
    m_page = std::make_unique<InstallingPage>(nullptr);
}

void tst_InstallingPage::cleanup()
{
    m_page.reset();
}

void tst_InstallingPage::startsEmpty()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QVERIFY(label("m_pInstallingLabel")->text().isEmpty());
    QVERIFY(label("m_pInstallProgressLabel")->text().isEmpty());
    QVERIFY(!m_page->findChild<QWidget *>(QStringLiteral("m_pCancelBtn"))->isHidden());
    // An empty track: a grey outline, no red.
    const QImage picture = track()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The leftmost pixel of the row is taken to be part of the grey outline.
    const QColor outline = picture.pixelColor(0, picture.height() / 2);
    QVERIFY2(outline.alpha() > 0 && outline.lightness() < 240, qPrintable(outline.name(QColor::HexArgb)));
    QCOMPARE(filledPercent(), 0);
}

void tst_InstallingPage::report_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("percentText");

    QTest::newRow("0") << 0 << "0%";
    QTest::newRow("30") << 30 << "30%";
    QTest::newRow("60") << 60 << "60%";
    QTest::newRow("100") << 100 << "100%";
}

void tst_InstallingPage::report()
{
    QFETCH(int, percent);
    QFETCH(QString, percentText);

    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    const QString step = QStringLiteral("step text %1").arg(percent);
    m_page->onProcessInfo(percent, step);
    QCOMPARE(label("m_pInstallingLabel")->text(), step);
    QCOMPARE(label("m_pInstallProgressLabel")->text(), percentText);
    // The red part of the bar follows the percentage (a pixel either way).
    const int filled = filledPercent();
    QVERIFY2(qAbs(filled - percent) <= 1, qPrintable(QString::number(filled)));
}

void tst_InstallingPage::eachReportSetsTheFillFromScratch()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    m_page->onProcessInfo(60, QStringLiteral("a"));
    QVERIFY(filledPercent() > 50);
    // Dropping from 60 to 0 must clear the red, which shows that each report sets the fill
    // outright instead of adding to it.
    m_page->onProcessInfo(0, QStringLiteral("b"));
    QCOMPARE(filledPercent(), 0);
    QCOMPARE(label("m_pInstallProgressLabel")->text(), QStringLiteral("0%"));
}

void tst_InstallingPage::engineReportsReachThePage()
{
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    // The page takes reports from the engine singleton's signal, not only from direct calls to
    // onProcessInfo.
    emit Base::CSingleton<InstallProcessMgr>::instance()->signalProcess(30, QStringLiteral("from the engine"));
    QCOMPARE(label("m_pInstallingLabel")->text(), QStringLiteral("from the engine"));
    QCOMPARE(label("m_pInstallProgressLabel")->text(), QStringLiteral("30%"));
    QVERIFY(qAbs(filledPercent() - 30) <= 1);
}

void tst_InstallingPage::runEndsOnceAfterTheLastReport()
{
    // No AppConfig.xml beside the test: the engine finds nothing to remove,
    // and this process's home is a private folder.
    QStringList seen;
    QSignalSpy finished(m_page.get(), &InstallingPage::signalunInstallFinished);
    // Connected before the run starts, so every report is recorded together with its order
    // relative to the finish.
    connect(Base::CSingleton<InstallProcessMgr>::instance(), &InstallProcessMgr::signalProcess, m_page.get(),
            [&seen](int percent, const QString &) { seen << QString::number(percent); });
    // The label is read when the finish arrives, to show the final text is already in place by
    // then.
    connect(m_page.get(), &InstallingPage::signalunInstallFinished, m_page.get(), [&seen, this] {
        seen << QStringLiteral("finished:") + label("m_pInstallProgressLabel")->text();
    });

    m_page->show();
    m_page->startUnInstall();
    QVERIFY(m_page->findChild<QWidget *>(QStringLiteral("m_pCancelBtn"))->isHidden());
    QVERIFY(m_page->isUnInstalling());
    // Polls while running the event loop, until the run has finished or the default timeout ends.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!m_page->isUnInstalling());
    QCOMPARE(seen, QStringList({"0", "30", "60", "100", "finished:100%"}));
    QVERIFY(filledPercent() >= 99);
    // Destroying the page right away is safe: it waits for its thread.
    m_page.reset();
    // Gives any late signal time to arrive after the page is gone. The count must stay at one.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

int main(int argc, char **argv)
{
    // Made before the QApplication and checked after it exists. Per the comment in
    // runEndsOnceAfterTheLastReport, this gives the process a private home folder.
    SandboxEnv sandbox;
    QApplication app(argc, argv);
    if (!sandbox.isValid())
        return 1;
    tst_InstallingPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_installingpage.moc"
