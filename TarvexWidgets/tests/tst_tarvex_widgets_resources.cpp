// The resource bundle as the rest of the program addresses it.
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QSvgRenderer>
#include <QTest>
#include <algorithm>

#include "TarvexWidgets/WidgetUtilities.h"

class ResourcesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyPathIsAtTheRoot_data();
    void everyPathIsAtTheRoot();
    void iconHoldsSevenImagesFromSixteenPixelsUp();
    void programIconDrawsFromTheNearestImage_data();
    void programIconDrawsFromTheNearestImage();
    void pngLogosHaveTheirSizes_data();
    void pngLogosHaveTheirSizes();
    void svgLogosShareTheViewBoxInTheirColour_data();
    void svgLogosShareTheViewBoxInTheirColour();
    void styleSheetsAreCompressedAsciiWithCrLf_data();
    void styleSheetsAreCompressedAsciiWithCrLf();
    void openSansFontsLoad();
};

// One row per resource alias, each row named by its own path so that a failure names the alias.
// Every path is ":/" followed directly by the alias, so each one must be registered at the root of
// the resource tree and not under a prefix folder.
void ResourcesTest::everyPathIsAtTheRoot_data() {
    QTest::addColumn<QString>("path");
    for (const char* path :
         {":/open-sans", ":/open-sans-italic", ":/tarvex-icon", ":/tarvex-logo",
          ":/tarvex-logo-tagline.png", ":/tarvex-logo-blue-svg", ":/tarvex-logo-white-svg",
          ":/light-stylesheet", ":/dark-stylesheet"}) {
        QTest::newRow(path) << QString::fromLatin1(path);
    }
}

void ResourcesTest::everyPathIsAtTheRoot() {
    QFETCH(QString, path);
    QFile file(path);
    // Opening fails when the alias is not in the bundle, and the path is then printed as the
    // failure message.
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // An entry that exists but holds no bytes fails here.
    QVERIFY(file.size() > 0);
}

// Every frame of the icon file must decode, and each one must be square.
void ResourcesTest::iconHoldsSevenImagesFromSixteenPixelsUp() {
    QImageReader reader(QStringLiteral(":/tarvex-icon"));
    // The alias has no file suffix, so the reader must recognise the ICO format from the bytes
    // themselves.
    QCOMPARE(reader.format(), QByteArray("ico"));
    QCOMPARE(reader.imageCount(), 7);
    QList<int> sides;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        sides << image.width();
    }
    // Once the sides are sorted, the smallest must be 16. adjacent_find returning end means no two
    // neighbours are equal, so the seven frames have seven different sides.
    std::sort(sides.begin(), sides.end());
    QCOMPARE(sides.first(), 16);
    QCOMPARE(std::adjacent_find(sides.begin(), sides.end()), sides.end());
}

// The program icon decodes its sizes one at a time, as they are drawn; each request is drawn
// from the smallest image that covers it (the largest when none does), as if every size had
// been decoded.
void ResourcesTest::programIconDrawsFromTheNearestImage_data() {
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("source");
    QTest::newRow("16, its own") << 16 << 16;
    QTest::newRow("32, its own") << 32 << 32;
    QTest::newRow("256, its own") << 256 << 256;
    QTest::newRow("20, from 24") << 20 << 24;
    QTest::newRow("40, from 48") << 40 << 48;
    // 512 is larger than every frame, so the largest frame, 256, is used. The size check below
    // then expects min(512, 256) = 256, not an enlarged pixmap.
    QTest::newRow("512, from 256 and not enlarged") << 512 << 256;
}

void ResourcesTest::programIconDrawsFromTheNearestImage() {
    QFETCH(int, requested);
    QFETCH(int, source);
    QImageReader reader(QStringLiteral(":/tarvex-icon"));
    QImage original;
    QList<QSize> sizes;
    // Decodes every frame to collect the sizes, and keeps the frame whose width equals the row's
    // source. The icon test above rules out two frames sharing a width.
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        sizes << image.size();
        if (image.width() == source) {
            original = image;
        }
    }
    // A null original means no frame has the row's source width.
    QVERIFY(!original.isNull());
    const QIcon icon = widget_utilities::tarvex_icon();
    QVERIFY(!icon.isNull());
    // The icon must list exactly the frame sizes. Both lists are sorted by width so that the
    // comparison does not depend on the order in which either side gives them.
    QList<QSize> listed = icon.availableSizes();
    const auto by_width = [](QSize a, QSize b) { return a.width() < b.width(); };
    std::sort(listed.begin(), listed.end(), by_width);
    std::sort(sizes.begin(), sizes.end(), by_width);
    QCOMPARE(listed, sizes);

    // Both images are converted to ARGB32 so that they are compared pixel by pixel, whatever
    // format each pixmap holds natively.
    const QImage drawn =
        icon.pixmap(QSize(requested, requested)).toImage().convertToFormat(QImage::Format_ARGB32);
    // The expected image comes from a QIcon built from the source frame alone. Any scaling to the
    // requested size is then done the same way as in the drawn pixmap.
    const QImage expected = QIcon(QPixmap::fromImage(original))
                                .pixmap(QSize(requested, requested))
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    // The drawn side is never larger than the source: 20 requested from 24 gives 20, and 512
    // requested from 256 gives 256.
    QCOMPARE(drawn.size(), QSize(std::min(requested, source), std::min(requested, source)));
    QCOMPARE(drawn, expected);
}

void ResourcesTest::pngLogosHaveTheirSizes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // These are the pixel sizes of the decoded images, so the rows must change whenever the
    // artwork changes size.
    QTest::newRow("logo") << ":/tarvex-logo" << QSize(834, 447);
    QTest::newRow("logo with tag line") << ":/tarvex-logo-tagline.png" << QSize(630, 387);
}

void ResourcesTest::pngLogosHaveTheirSizes() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.read().size(), size);
}

void ResourcesTest::svgLogosShareTheViewBoxInTheirColour_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("other_colour");
    QTest::newRow("blue") << ":/tarvex-logo-blue-svg"
                          << "#39499C"
                          << "#FFFFFF";
    QTest::newRow("white") << ":/tarvex-logo-white-svg"
                           << "#FFFFFF"
                           << "#39499C";
}

void ResourcesTest::svgLogosShareTheViewBoxInTheirColour() {
    QFETCH(QString, path);
    QFETCH(QString, colour);
    QFETCH(QString, other_colour);
    QSvgRenderer renderer(path);
    QVERIFY(renderer.isValid());
    // Both SVG files must declare the same 300 by 165 view box, so either one can stand in for the
    // other at the same size.
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 300, 165));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The search ignores case, so "#39499c" in the file also matches.
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(colour, Qt::CaseInsensitive));
    QVERIFY(!text.contains(other_colour, Qt::CaseInsensitive));
}

void ResourcesTest::styleSheetsAreCompressedAsciiWithCrLf_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("light") << ":/light-stylesheet";
    QTest::newRow("dark") << ":/dark-stylesheet";
}

void ResourcesTest::styleSheetsAreCompressedAsciiWithCrLf() {
    QFETCH(QString, path);
    QCOMPARE(QFileInfo(path).exists(), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Each byte is compared as a char with zero. Where char is signed, a NUL byte or any byte of
    // 0x80 and above fails, which leaves only 7-bit ASCII.
    QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0; }));
    const qsizetype line_feeds = bytes.count('\n');
    QVERIFY(line_feeds > 100);
    // Every line feed must come after a carriage return: the count of "\r\n" must equal the count
    // of '\n'. More than 100 line feeds rules out an empty or cut-short sheet.
    QCOMPARE(bytes.count("\r\n"), line_feeds);
    // rcc stores compressed entries behind a flag we cannot see through QFile; the compressed
    // size, readable through QResource, tells.
    QResource resource(path);
    QVERIFY(resource.compressionAlgorithm() != QResource::NoCompression);
}

void ResourcesTest::openSansFontsLoad() {
    for (const char* path : {":/open-sans", ":/open-sans-italic"}) {
        // addApplicationFont returns -1 when the data cannot be loaded as a font.
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        QVERIFY2(id >= 0, path);
        // The regular and the italic file must each report exactly the one family "Open Sans", so
        // both join the same family.
        QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{"Open Sans"});
    }
}

// QTEST_MAIN builds main around an application object and runs every test slot. The moc include is
// needed because this Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(ResourcesTest)
#include "tst_tarvex_widgets_resources.moc"
