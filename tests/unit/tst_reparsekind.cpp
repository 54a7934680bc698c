/*
 * Checks that reparseKind sorts raw reparse data into junctions, volume mount points, symbolic
 * links and other tags. reparseData writes a buffer byte by byte: the tag, a length, the name
 * fields, then two UTF-16 names. patched corrupts one field of a copy. kindOfData_data pairs each
 * buffer with the kind it should give, and QtTest runs kindOfData once per row. Every malformed
 * buffer is expected to come back as VolumeMountPoint.
 */
#include "platform/reparsekind.h"

#include <QtTest>

using appinstaller::platform::ReparseKind;

// Registers ReparseKind with Qt's meta-type system, which addColumn and QFETCH need for a column
// of that type.
Q_DECLARE_METATYPE(ReparseKind)

namespace {

// Tags as they sit in the first four bytes of the data; kDedup stands for a tag that is neither a
// mount point nor a symbolic link.
constexpr quint32 kMountPoint = 0xA0000003;
constexpr quint32 kSymlink = 0xA000000C;
constexpr quint32 kDedup = 0x80000013;

// Writes value low byte first over data[at] to data[at + bytes - 1], so 0x1234 with bytes 2 puts
// 0x34 then 0x12; data must already be that long, since nothing grows it.
void putLittleEndian(QByteArray &data, int at, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        data[at + i] = char((value >> (8 * i)) & 0xff);
}

// Two bytes per QChar, low then high, plus a two-byte zero terminator, so "C:\x" gives 4 * 2 + 2 =
// 10 bytes.
QByteArray utf16(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes + QByteArray(2, '\0');
}

// The data Windows keeps for a junction, a mounted volume (tag kMountPoint)
// or a symbolic link: the target as the system resolves it, then the name
// shown to users.
QByteArray reparseData(quint32 tag, const QString &target, const QString &shown)
{
    const QByteArray first = utf16(target);
    const QByteArray second = utf16(shown);
    // Symbolic links carry four more field bytes than mount points, left zero here; the fields
    // start at byte 8, after the tag, the 2-byte length and two zero bytes.
    const int fields = tag == kSymlink ? 12 : 8;
    QByteArray data(8 + fields, '\0');
    putLittleEndian(data, 0, tag, 4);
    putLittleEndian(data, 4, quint32(fields + first.size() + second.size()), 2);
    putLittleEndian(data, 8, 0, 2);
    // Name lengths leave out the terminator utf16 adds, hence the minus 2, so 16 in the example;
    // the shown name starts at the target's full size, 18, with offsets counted from the end of
    // the fields.
    putLittleEndian(data, 10, quint32(first.size() - 2), 2);
    putLittleEndian(data, 12, quint32(first.size()), 2);
    putLittleEndian(data, 14, quint32(second.size() - 2), 2);
    return data + first + second;
}

// Takes data by value, so the shared junction stays intact for later rows; bytes defaults to 2
// because most fields patched here are 16-bit.
QByteArray patched(QByteArray data, int at, quint32 value, int bytes = 2)
{
    putLittleEndian(data, at, value, bytes);
    return data;
}

const QString kVolume = QStringLiteral("\\??\\Volume{3f1c9a2e-5b7d-4e80-9c11-0a2b3c4d5e6f}\\");

} // namespace

class tst_ReparseKind : public QObject
{
    Q_OBJECT

private slots:
    void kindOfData_data();
    void kindOfData();
};

// A junction goes as a link; a volume mounted in a folder, and anything whose
// data does not hold together, is left: removing through it would reach
// another file system.
void tst_ReparseKind::kindOfData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<ReparseKind>("kind");

    // Built once and reused, whole or patched, by many rows below.
    const QByteArray junction = reparseData(kMountPoint, QStringLiteral("\\??\\C:\\x"), QStringLiteral("C:\\x"));
    QTest::newRow("junction to C:\\x") << junction << ReparseKind::Junction;
    QTest::newRow("junction to a folder on a lower-case drive")
        << reparseData(kMountPoint, QStringLiteral("\\??\\d:\\Program Files\\Orvessa"), QString())
        << ReparseKind::Junction;
    // Bytes past the declared length do not change the result.
    QTest::newRow("junction with room to spare after its data") << junction + QByteArray(16, 'x')
                                                                << ReparseKind::Junction;
    QTest::newRow("volume mount point") << reparseData(kMountPoint, kVolume, QString())
                                        << ReparseKind::VolumeMountPoint;
    QTest::newRow("volume mount point, GUID in capitals")
        << reparseData(kMountPoint, kVolume.toUpper(), QString()) << ReparseKind::VolumeMountPoint;
    QTest::newRow("device mounted by its name")
        << reparseData(kMountPoint, QStringLiteral("\\??\\GLOBALROOT\\Device\\HarddiskVolume3\\"), QString())
        << ReparseKind::VolumeMountPoint;
    QTest::newRow("target a drive's name alone")
        << reparseData(kMountPoint, QStringLiteral("\\??\\C:"), QString()) << ReparseKind::VolumeMountPoint;
    QTest::newRow("target without the object prefix")
        << reparseData(kMountPoint, QStringLiteral("C:\\x"), QString()) << ReparseKind::VolumeMountPoint;
    QTest::newRow("symbolic link")
        << reparseData(kSymlink, QStringLiteral("\\??\\C:\\x"), QStringLiteral("C:\\x")) << ReparseKind::SymbolicLink;
    QTest::newRow("symbolic link to a volume") << reparseData(kSymlink, kVolume, kVolume)
                                               << ReparseKind::SymbolicLink;
    // Only the tag changes; the rest would still read as a junction.
    QTest::newRow("another kind: a deduplicated file") << patched(junction, 0, kDedup, 4) << ReparseKind::Other;

    QTest::newRow("no data") << QByteArray() << ReparseKind::VolumeMountPoint;
    // Six bytes do not reach the end of the 8-byte header.
    QTest::newRow("header cut short") << junction.left(6) << ReparseKind::VolumeMountPoint;
    // The length field now claims one byte more than the buffer holds.
    QTest::newRow("data cut short") << junction.left(junction.size() - 1) << ReparseKind::VolumeMountPoint;
    // A length of 4 matches the 12 bytes present but leaves no room for the 8 bytes of fields.
    QTest::newRow("fields cut short") << patched(junction.left(12), 4, 4) << ReparseKind::VolumeMountPoint;
    // Sixteen bytes with a length of 8, while symbolic-link fields need 12.
    QTest::newRow("symbolic link fields cut short")
        << patched(reparseData(kSymlink, QStringLiteral("\\??\\C:\\x"), QString()).left(16), 4, 8)
        << ReparseKind::VolumeMountPoint;
    QTest::newRow("target past the data") << patched(junction, 8, 200) << ReparseKind::VolumeMountPoint;
    // A target length of 0xfff0 runs far past the 44-byte buffer.
    QTest::newRow("target longer than the data") << patched(junction, 10, 0xfff0) << ReparseKind::VolumeMountPoint;
    // An odd offset or length does not fall on whole UTF-16 units.
    QTest::newRow("target at an odd offset") << patched(junction, 8, 1) << ReparseKind::VolumeMountPoint;
    QTest::newRow("target of an odd length") << patched(junction, 10, 15) << ReparseKind::VolumeMountPoint;
}

void tst_ReparseKind::kindOfData()
{
    QFETCH(QByteArray, data);
    QFETCH(ReparseKind, kind);
    QCOMPARE(appinstaller::platform::reparseKind(data), kind);
}

// QTEST_GUILESS_MAIN supplies main without a GUI application; the moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(tst_ReparseKind)
#include "tst_reparsekind.moc"
