// The program's embedded resources and its Windows resources: both
// collections registered before main() in the right order and format, what
// the folders list, each file as its source, the images at their sizes and
// colours, the window style sheet as shipped and parsed, the .ico's eleven
// images, the manifest and the .rc as windres reads it.

#include "controls/cfile.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

namespace {

// Taken in main(), before anything of Qt is set up.
bool g_registeredBeforeMain = false;
// Direct children of :/Uninstall in the order the resource system lists them, gathered in main()
// before QApplication is built; styleSheetCollectionRegisteredFirst compares it to Qss then
// Images.
QStringList g_topEntriesBeforeMain;

// Both folder paths end in a slash so a bare file name can be appended directly.
const QString kQssDir = QStringLiteral(":/Uninstall/Qss/");
const QString kImagesDir = QStringLiteral(":/Uninstall/Images/");

// An unreadable or missing file gives an empty array, so an empty file and a missing one look the
// same; callers that need content check for emptiness.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// UNINSTALLER_SOURCE_DIR is a string literal from the build, joined at compile time, so
// "resources/icon.ico" becomes that folder plus "/resources/icon.ico".
QString sourcePath(const QString &relative)
{
    return QStringLiteral(UNINSTALLER_SOURCE_DIR "/") + relative;
}

// Reads two bytes at byte offset at as little-endian, the byte order of ICO and BMP headers; there
// is no bounds check, so callers keep at + 2 within data.
quint16 u16(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

// Same as u16 for four bytes; callers keep at + 4 within data.
quint32 u32(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// Tries the 32-bit mingw-w64 tool, then the 64-bit one, then plain windres, and returns the first
// one found on PATH; an empty result makes windowsResourceScript skip.
QString findWindres()
{
    for (const QString &name : {QStringLiteral("i686-w64-mingw32-windres"), QStringLiteral("x86_64-w64-mingw32-windres"),
                                QStringLiteral("windres")}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void svgPluginPresent();
    void registeredBeforeMain();
    void styleSheetCollectionRegisteredFirst();
    void formatVersion_data();
    void formatVersion();
    void listings_data();
    void listings();
    void embeddedAsTheSource_data();
    void embeddedAsTheSource();
    void images_data();
    void images();
    void imageColours_data();
    void imageColours();
    void styleSheetIsTheShippedFile();
    void styleSheetParses();
    void iconFile_data();
    void iconFile();
    void iconFileReadByQt();
    void manifest();
    void windowsResourceScript();
};

// Fails rather than skips, because three of the four embedded images are SVG and would otherwise
// fail later in images and imageColours with less telling messages.
void TestResources::svgPluginPresent()
{
    QVERIFY2(QImageReader::supportedImageFormats().contains("svg"),
             "Qt's SVG image plugin is missing: install libqt5svg5, or the title bar icon, the close button "
             "and the completion badge stay blank");
}

// The flag is set in main() only when a file of each collection already existed before
// QApplication, which is what static registration gives.
void TestResources::registeredBeforeMain()
{
    QVERIFY2(g_registeredBeforeMain, "the collections were not registered during static initialisation");
}

void TestResources::styleSheetCollectionRegisteredFirst()
{
    // The resource system lists a folder shared by several collections in the
    // order they were registered.
    QCOMPARE(g_topEntriesBeforeMain, (QStringList{QStringLiteral("Qss"), QStringLiteral("Images")}));
}

void TestResources::formatVersion_data()
{
    QTest::addColumn<QString>("collection");
    // Each name picks the generated qrc_<name>.cpp that formatVersion looks for.
    QTest::newRow("style sheet") << QStringLiteral("uninstallqss");
    QTest::newRow("images") << QStringLiteral("uninstallimages");
}

void TestResources::formatVersion()
{
    QFETCH(QString, collection);
    // The generated registration code states the format it registers.
    QDirIterator it(QStringLiteral(UNINSTALLER_BUILD_DIR "/resources/appresources_autogen"),
                    {QStringLiteral("qrc_%1.cpp").arg(collection)}, QDir::Files, QDirIterator::Subdirectories);
    // The build's autogen folder is searched recursively and the first matching file is taken.
    QVERIFY2(it.hasNext(), "generated resource code not found");
    const QString code = QString::fromUtf8(bytesOf(it.next()));
    // Every "int version = N;" in the generated code must state format 2.
    const QRegularExpression version(QStringLiteral("int version = (\\d+);"));
    auto matches = version.globalMatch(code);
    int count = 0;
    while (matches.hasNext()) {
        QCOMPARE(matches.next().captured(1), QStringLiteral("2"));
        ++count;
    }
    QCOMPARE(count, 2); // registration and unregistration
}

void TestResources::listings_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("style sheet folder") << kQssDir << QStringList{QStringLiteral("Uninstall.qss")};
    QTest::newRow("image folder") << kImagesDir
                                  << QStringList{QStringLiteral("Background.png"), QStringLiteral("common_close.svg"),
                                                 QStringLiteral("common_feedback_success_lg.svg"),
                                                 QStringLiteral("icon.svg")};
    // The top folder holds only the Qss and Images folders, and QDir::Files leaves folders out, so
    // the expected list is empty.
    QTest::newRow("top folder holds no files") << QStringLiteral(":/Uninstall/") << QStringList();
}

void TestResources::listings()
{
    QFETCH(QString, dir);
    QFETCH(QStringList, files);
    // Lists are compared exactly and in QDir's default name order, so an extra, missing or renamed
    // file fails the row.
    QCOMPARE(QDir(dir).entryList(QDir::Files), files);
}

void TestResources::embeddedAsTheSource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("source");
    QTest::newRow("Uninstall.qss") << kQssDir + QStringLiteral("Uninstall.qss")
                                   << QStringLiteral("resources/Uninstall.qss");
    // Each image row is named by its file and pairs :/Uninstall/Images/<name> with
    // resources/images/<name>.
    for (const char *image : {"Background.png", "icon.svg", "common_close.svg", "common_feedback_success_lg.svg"}) {
        const QString name = QString::fromLatin1(image);
        QTest::newRow(image) << kImagesDir + name << QStringLiteral("resources/images/") + name;
    }
}

void TestResources::embeddedAsTheSource()
{
    QFETCH(QString, path);
    QFETCH(QString, source);
    // Whatever the storage, the file reads back as its source.
    const QByteArray embedded = bytesOf(path);
    // Without this, two unreadable files would compare equal as two empty arrays.
    QVERIFY(!embedded.isEmpty());
    QCOMPARE(embedded, bytesOf(sourcePath(source)));
}

void TestResources::images_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    // For the SVGs the expected size is the size the reader reports for the document, which is
    // also the size read() renders at.
    QTest::newRow("Background.png") << QStringLiteral("Background.png") << QSize(720, 320) << QByteArray("png");
    QTest::newRow("icon.svg") << QStringLiteral("icon.svg") << QSize(32, 32) << QByteArray("svg");
    QTest::newRow("common_close.svg") << QStringLiteral("common_close.svg") << QSize(24, 24) << QByteArray("svg");
    QTest::newRow("common_feedback_success_lg.svg")
        << QStringLiteral("common_feedback_success_lg.svg") << QSize(40, 40) << QByteArray("svg");
}

void TestResources::images()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);

    QImageReader reader(kImagesDir + name);
    // format() detects the type from the data and size() reads it from the header; both are
    // checked before the full decode below.
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.size(), size);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    // All four images, the PNG included, must carry an alpha channel.
    QVERIFY(image.hasAlphaChannel());
}

void TestResources::imageColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("what");

    // The last column is either a keyword (transparent, white, white70, red) or a #rrggbb name
    // that must match exactly at full opacity.
    QTest::newRow("success badge: green disc") << QStringLiteral("common_feedback_success_lg.svg") << QPoint(5, 20)
                                               << QStringLiteral("#02bf0f");
    QTest::newRow("success badge: white check") << QStringLiteral("common_feedback_success_lg.svg")
                                                << QPoint(17, 26) << QStringLiteral("white");
    QTest::newRow("success badge: round, corner empty")
        << QStringLiteral("common_feedback_success_lg.svg") << QPoint(1, 1) << QStringLiteral("transparent");
    QTest::newRow("close: white cross at 0.7") << QStringLiteral("common_close.svg") << QPoint(12, 12)
                                               << QStringLiteral("white70");
    QTest::newRow("close: arm of the cross") << QStringLiteral("common_close.svg") << QPoint(7, 7)
                                             << QStringLiteral("white70");
    QTest::newRow("close: empty between the arms") << QStringLiteral("common_close.svg") << QPoint(12, 5)
                                                   << QStringLiteral("transparent");
    QTest::newRow("icon: red tile") << QStringLiteral("icon.svg") << QPoint(3, 28) << QStringLiteral("red");
    QTest::newRow("background: red, opaque") << QStringLiteral("Background.png") << QPoint(360, 160)
                                             << QStringLiteral("red");
}

void TestResources::imageColours()
{
    QFETCH(QString, name);
    QFETCH(QPoint, point);
    QFETCH(QString, what);

    // Converting to ARGB32 gives non-premultiplied channels whatever the source format, so colour
    // and alpha can be checked separately.
    const QImage image = QImage(kImagesDir + name).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    const QColor c = image.pixelColor(point);
    if (what == QLatin1String("transparent")) {
        QCOMPARE(c.alpha(), 0);
    } else if (what == QLatin1String("white")) {
        // White allows slight antialiasing: each channel above 240, but the pixel fully opaque.
        QVERIFY2(c.red() > 240 && c.green() > 240 && c.blue() > 240 && c.alpha() == 255, qPrintable(c.name(QColor::HexArgb)));
    } else if (what == QLatin1String("white70")) {
        // QColor(c.rgb()) drops the alpha, so the colour must be exactly white; the alpha must be
        // within 2 of 178, that is 176 to 180, about 0.7 of 255.
        QCOMPARE(QColor(c.rgb()).name(), QStringLiteral("#ffffff"));
        QVERIFY2(qAbs(c.alpha() - 178) <= 2, qPrintable(c.name(QColor::HexArgb)));
    } else if (what == QLatin1String("red")) {
        QCOMPARE(c.alpha(), 255);
        // Red must beat green and blue by more than 80 each: (200, 100, 100) passes, (200, 130,
        // 100) fails since 200 is not above 210.
        QVERIFY2(c.red() > c.green() + 80 && c.red() > c.blue() + 80, qPrintable(c.name()));
    } else {
        // The fallback compares names exactly, so "#02bf0f" needs a fully opaque pixel of exactly
        // that colour.
        QCOMPARE(c.alpha(), 255);
        QCOMPARE(c.name(), what);
    }
}

void TestResources::styleSheetIsTheShippedFile()
{
    // The main window reads it this way.
    const QStringList names = QDir(kQssDir).entryList(QDir::Files);
    const QString sheet = Varnel::CFile::ReadAll(names, kQssDir);
    // The text read through CFile must equal the source .qss decoded as UTF-8.
    QCOMPARE(sheet, QString::fromUtf8(bytesOf(sourcePath(QStringLiteral("resources/Uninstall.qss")))));
}

// Filled by collectStyleWarnings while it is installed, and cleared at the start of
// styleSheetParses.
static QStringList s_styleWarnings;

// Records every message, whatever its type; styleSheetParses filters the records by text.
static void collectStyleWarnings(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_styleWarnings << message;
}

void TestResources::styleSheetParses()
{
    const QString sheet = QString::fromUtf8(bytesOf(kQssDir + QStringLiteral("Uninstall.qss")));
    s_styleWarnings.clear();
    // Installed before setStyleSheet so parse messages are caught, and restored before the first
    // QVERIFY, so a failure cannot leave this handler in place.
    const QtMessageHandler previous = qInstallMessageHandler(collectStyleWarnings);
    QWidget widget;
    widget.setStyleSheet(sheet);
    // Polishing applies the sheet now; showing the widget and waiting for exposure also catches
    // messages that only appear when it is painted.
    widget.ensurePolished();
    widget.show();
    const bool exposed = QTest::qWaitForWindowExposed(&widget);
    qInstallMessageHandler(previous);
    QVERIFY(exposed);
    // Any recorded message that mentions "parse", in any case, fails the test and is shown.
    for (const QString &warning : qAsConst(s_styleWarnings))
        QVERIFY2(!warning.contains(QLatin1String("parse"), Qt::CaseInsensitive), qPrintable(warning));
}

void TestResources::iconFile_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("png");

    // The index is the entry's place in the icon directory: the 256 PNG at 0, nine 32 bpp sizes at
    // 1 to 9, and a 16 at 8 bpp at 10.
    QTest::newRow("256 png") << 0 << 256 << 32 << true;
    const int sizes[] = {128, 96, 80, 72, 64, 48, 32, 24, 16};
    int i = 1;
    for (const int size : sizes) {
        QTest::newRow(qPrintable(QStringLiteral("%1 at 32 bpp").arg(size))) << i << size << 32 << false;
        ++i;
    }
    QTest::newRow("16 at 8 bpp") << 10 << 16 << 8 << false;
}

void TestResources::iconFile()
{
    QFETCH(int, index);
    QFETCH(int, size);
    QFETCH(int, bpp);
    QFETCH(bool, png);

    const QByteArray ico = bytesOf(sourcePath(QStringLiteral("resources/icon.ico")));
    QVERIFY(ico.size() > 6);
    // Icon directory header: reserved 0, type 1 for an icon, and a count of 11 images.
    QCOMPARE(u16(ico, 0), quint16(0));
    QCOMPARE(u16(ico, 2), quint16(1));
    QCOMPARE(u16(ico, 4), quint16(11));

    // Entries are 16 bytes each after the 6-byte header, so index 10 starts at 6 + 160 = 166.
    const int entry = 6 + 16 * index;
    // The width and height bytes cannot hold 256, so 0 stands for it.
    QCOMPARE(int(quint8(ico.at(entry))), size == 256 ? 0 : size);
    QCOMPARE(int(quint8(ico.at(entry + 1))), size == 256 ? 0 : size);
    // Within an entry, planes sit at +4, bits per pixel at +6, data length at +8 and data offset
    // at +12.
    QCOMPARE(int(u16(ico, entry + 4)), 1);
    QCOMPARE(int(u16(ico, entry + 6)), bpp);
    const quint32 length = u32(ico, entry + 8);
    const quint32 offset = u32(ico, entry + 12);
    // The image data must lie wholly inside the file before it is sliced out.
    QVERIFY(offset + length <= quint32(ico.size()));
    const QByteArray image = ico.mid(int(offset), int(length));

    if (png) {
        // PNG-stored entries must start with the standard PNG signature and decode at the listed
        // size.
        QVERIFY(image.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage decoded = QImage::fromData(image, "PNG");
        QCOMPARE(decoded.size(), QSize(size, size));
        QVERIFY(decoded.hasAlphaChannel());
        return;
    }
    // Other entries hold a 40-byte BITMAPINFOHEADER: width at 4, a height of twice the size
    // (colour image plus AND mask), bit count at 14 and compression 0 at 16.
    QCOMPARE(u32(image, 0), quint32(40));
    QCOMPARE(int(u32(image, 4)), size);
    QCOMPARE(int(u32(image, 8)), 2 * size);
    QCOMPARE(int(u16(image, 14)), bpp);
    QCOMPARE(u32(image, 16), quint32(0));
    // An 8 bpp image carries a palette of 256 four-byte entries; 32 bpp has none.
    const int palette = bpp == 8 ? 256 * 4 : 0;
    // Rows are padded to four bytes: at size 24 and 32 bpp a colour row is 96 bytes and a mask row
    // 4, so the data is 40 + 100 * 24 = 2440 bytes; at 16 and 8 bpp it is 40 + 1024 + 20 * 16 =
    // 1384.
    const int colourRow = ((size * bpp + 31) / 32) * 4;
    const int maskRow = ((size + 31) / 32) * 4;
    QCOMPARE(image.size(), 40 + palette + (colourRow + maskRow) * size);
}

void TestResources::iconFileReadByQt()
{
    // The format is forced to ico, so Qt's ico reader is the one tested.
    QImageReader reader(sourcePath(QStringLiteral("resources/icon.ico")), "ico");
    QVERIFY(reader.canRead());
    QCOMPARE(reader.imageCount(), 11);
    // Expected sizes in directory order; the two 16s are the 32 bpp and 8 bpp entries.
    const int sizes[] = {256, 128, 96, 80, 72, 64, 48, 32, 24, 16, 16};
    for (int i = 0; i < 11; ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(QStringLiteral("image %1: %2").arg(i).arg(reader.errorString())));
        QCOMPARE(image.size(), QSize(sizes[i], sizes[i]));
        // The logo's red in the middle of the left edge of the tile.
        const QColor c = image.pixelColor(sizes[i] / 8, sizes[i] * 7 / 8);
        QVERIFY2(c.red() > c.green() + 60, qPrintable(QStringLiteral("image %1: %2").arg(i).arg(c.name())));
    }
}

void TestResources::manifest()
{
    QFile file(sourcePath(QStringLiteral("resources/uninstall.manifest")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // Counts every requestedExecutionLevel element; exactly one is allowed, and each found must
    // have both expected attributes.
    int levels = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("requestedExecutionLevel")) {
            ++levels;
            QCOMPARE(xml.attributes().value(QLatin1String("level")).toString(), QStringLiteral("requireAdministrator"));
            QCOMPARE(xml.attributes().value(QLatin1String("uiAccess")).toString(), QStringLiteral("false"));
        }
    }
    // Checked after the loop, so malformed XML fails even when the element was found first.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(levels, 1);
}

void TestResources::windowsResourceScript()
{
    const QString windres = findWindres();
    if (windres.isEmpty())
        QSKIP("no windres (mingw-w64) on this machine");

    // The temporary folder is the working directory and holds windres's output; it is removed when
    // dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString resources = sourcePath(QStringLiteral("resources"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // -I lets files named in the .rc resolve against the resources folder, and "-O rc" makes
    // windres write back a readable script instead of an object file.
    process.start(windres, {QStringLiteral("-I"), resources, QStringLiteral("-i"), resources + QStringLiteral("/uninstall.rc"),
                            QStringLiteral("-O"), QStringLiteral("rc"), QStringLiteral("-o"), dir.filePath(QStringLiteral("out.rc"))});
    // Waits with no time limit.
    QVERIFY(process.waitForFinished(-1));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // windres writes back what it compiled, one resource after another.
    const QString out = QString::fromLatin1(bytesOf(dir.filePath(QStringLiteral("out.rc"))));

    // Resource type 14 is an icon group; its text runs from here to the next END.
    const int group = out.indexOf(QLatin1String("\"IDI_ICON1\" 14"));
    QVERIFY2(group >= 0, "no icon group IDI_ICON1");
    const QString groupText = out.mid(group, out.indexOf(QLatin1String("END"), group) - group);
    QVERIFY(groupText.contains(QLatin1String("Has 11 elements")));
    // Each element line gives a quoted name, 1 and then the bit count; group 2 captures the bit
    // count, which must list in the same order as the .ico directory.
    const QRegularExpression element(QStringLiteral("\"([^\"]*)\", 1, (\\d+), "));
    QStringList bits;
    auto it = element.globalMatch(groupText);
    while (it.hasNext())
        bits << it.next().captured(2);
    QCOMPARE(bits.join(QLatin1Char(' ')), QStringLiteral("32 32 32 32 32 32 32 32 32 32 8"));
    // The nearest LANGUAGE statement before the group must be language 9, sublanguage 1 (English,
    // United States); the thirteen characters compared are exactly that statement.
    const int language = out.lastIndexOf(QLatin1String("LANGUAGE"), group);
    QVERIFY(language >= 0);
    QCOMPARE(out.mid(language, 13), QStringLiteral("LANGUAGE 9, 1"));

    // Resource type 24 is a manifest; its text must follow the resource header and include
    // requireAdministrator.
    const int manifest = out.indexOf(QLatin1String("1 24 /* RT_MANIFEST */"));
    QVERIFY2(manifest >= 0, "no manifest resource 1");
    QVERIFY(out.indexOf(QLatin1String("requireAdministrator"), manifest) > manifest);
}

int main(int argc, char **argv)
{
    // Both collections must already answer before QApplication exists, one file checked from each.
    g_registeredBeforeMain = QFile::exists(QStringLiteral(":/Uninstall/Qss/Uninstall.qss")) &&
                             QFile::exists(QStringLiteral(":/Uninstall/Images/icon.svg"));
    // Without the Subdirectories flag only the direct children of :/Uninstall are listed.
    QDirIterator it(QStringLiteral(":/Uninstall"));
    while (it.hasNext()) {
        it.next();
        g_topEntriesBeforeMain << it.fileName();
    }

    QApplication app(argc, argv);
    TestResources test;
    // Records this source's path for Qt Test's test-data lookup before the slots run.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resources.moc"
