// The resource bundle as the rest of the program addresses it.
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QSvgRenderer>
#include <QTest>

class ResourcesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyPathIsAtTheRoot_data();
    void everyPathIsAtTheRoot();
    void iconHoldsSevenImagesFromSixteenPixelsUp();
    void pngLogosHaveTheirSizes_data();
    void pngLogosHaveTheirSizes();
    void svgLogosShareTheViewBoxInTheirColour_data();
    void svgLogosShareTheViewBoxInTheirColour();
    void styleSheetsAreCompressedAsciiWithCrLf_data();
    void styleSheetsAreCompressedAsciiWithCrLf();
    void openSansFontsLoad();
};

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
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QVERIFY(file.size() > 0);
}

void ResourcesTest::iconHoldsSevenImagesFromSixteenPixelsUp() {
    QImageReader reader(QStringLiteral(":/tarvex-icon"));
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
    std::sort(sides.begin(), sides.end());
    QCOMPARE(sides.first(), 16);
    QCOMPARE(std::adjacent_find(sides.begin(), sides.end()), sides.end());
}

void ResourcesTest::pngLogosHaveTheirSizes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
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
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 300, 165));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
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
    QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0; }));
    const qsizetype line_feeds = bytes.count('\n');
    QVERIFY(line_feeds > 100);
    QCOMPARE(bytes.count("\r\n"), line_feeds);
    // rcc stores compressed entries behind a flag we cannot see through QFile; the compressed
    // size, readable through QResource, tells.
    QResource resource(path);
    QVERIFY(resource.compressionAlgorithm() != QResource::NoCompression);
}

void ResourcesTest::openSansFontsLoad() {
    for (const char* path : {":/open-sans", ":/open-sans-italic"}) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        QVERIFY2(id >= 0, path);
        QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{"Open Sans"});
    }
}

QTEST_MAIN(ResourcesTest)
#include "tst_tarvex_widgets_resources.moc"
