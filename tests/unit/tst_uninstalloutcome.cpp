/*
 * Checks, row by row, the exit code UninstallOutcome::exitCode gives for the items an uninstall
 * left behind. The rows expect 0 when nothing is left or only the holding-folder item remains, and
 * 1603 once any item of another reason is present, even beside the holding folder. exitCode_data
 * builds the rows, and QtTest feeds each to exitCode in turn.
 */
#include "engine/uninstalloutcome.h"

#include <QtTest>

using appinstaller::LeftItem;
using appinstaller::LeftItems;
using appinstaller::UninstallOutcome;

class tst_UninstallOutcome : public QObject
{
    Q_OBJECT

private slots:
    void exitCode_data();
    void exitCode();
};

void tst_UninstallOutcome::exitCode_data()
{
    QTest::addColumn<LeftItems>("items");
    QTest::addColumn<int>("code");

    const LeftItem holding{QStringLiteral("C:\\$UninstallHolding.x"), LeftItem::Reason::HoldingFolder};
    const LeftItem inUse{QStringLiteral("C:\\P\\data.db"), LeftItem::Reason::InUse, 32};
    const LeftItem kept{QStringLiteral("C:\\P"), LeftItem::Reason::ProtectedPath};
    const LeftItem entry{QStringLiteral("HKEY_CURRENT_USER\\x"), LeftItem::Reason::EntryKept};

    QTest::newRow("nothing left") << LeftItems() << 0;
    QTest::newRow("only the uninstaller's held files") << LeftItems{holding} << 0;
    QTest::newRow("in use, entry kept") << LeftItems{inUse, entry} << 1603;
    QTest::newRow("refused by a safety rule") << LeftItems{kept} << 1603;
    // Listing the holding folder after the in-use file does not hide the in-use file: the row
    // still expects 1603.
    QTest::newRow("stayed beside the held files") << LeftItems{inUse, holding} << 1603;
    // The link at the install path went; the folder it led to did not.
    QTest::newRow("a link instead of the folder") << LeftItems{{QStringLiteral("C:\\P"), LeftItem::Reason::LinkKept}}
                                                  << 1603;
    // Emptied, it goes once its holder lets go, but it is still there.
    QTest::newRow("the folder marked for deletion")
        << LeftItems{{QStringLiteral("C:\\P"), LeftItem::Reason::DeletePending}, holding} << 1603;
}

void tst_UninstallOutcome::exitCode()
{
    QFETCH(LeftItems, items);
    QFETCH(int, code);
    // The result is cast to int so QCOMPARE compares it with the int column.
    QCOMPARE(int(UninstallOutcome::exitCode(items)), code);
}

// QTEST_GUILESS_MAIN uses QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(tst_UninstallOutcome)
#include "tst_uninstalloutcome.moc"
