/*
 * Checks CalibrationPointsCsv: write saves rows to a path, read loads from a path, and parse reads
 * from any QIODevice. Each row holds an optional set wavelength, a position in steps and a
 * measured wavelength. A file is a header line followed by three comma-separated columns.
 * SetWavelengthColumn decides whether the first column may be empty. Any bad line refuses the
 * whole file with a message that names the line by its number counting the header and blank lines,
 * and no rows are returned.
 */
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "CalibrationPointsCsv.h"

namespace {

using Rows = QList<CalibrationPointRow>;

// The header as the parser expects it, ending in a line feed.
QByteArray header() {
    return QByteArray(CalibrationPointsCsv::HEADER) + '\n';
}

// `count` distinct points, one per line.
QByteArray manyRows(int count) {
    QByteArray text = header();
    // A step of 0.0625 is exact in binary and in four decimals, so every key is written exactly
    // and none repeat. For example, i = 3 gives "260.1875,5203,0". A measured 0 marks a point not
    // yet measured, which the file allows.
    for (int i = 0; i < count; ++i) {
        text += QByteArray::number(260.0 + i * 0.0625, 'f', 4) + ',' +
                QByteArray::number(5200 + i) + ",0\n";
    }
    return text;
}

// Wraps the bytes in a read-only QBuffer, so the parser is tested without files. Mode defaults to
// Required, as in read.
CalibrationPointsRead parseText(const QByteArray& text,
                                SetWavelengthColumn mode = SetWavelengthColumn::Required) {
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return CalibrationPointsCsv::parse(buffer, mode);
}

}  // namespace

// Lets SetWavelengthColumn be a QTest data column.
Q_DECLARE_METATYPE(SetWavelengthColumn)

class TestCalibrationPointsCsv : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    // Whole doubles are written with ".0" and other values with enough digits to read back equal,
    // as 1100.0000000000002 shows. A negative position and a measured 0.0 round-trip as well.
    void roundTrip() {
        const Rows rows{{550.0, 11000, 551.234},
                        {260.0, 5200, 0.0},
                        {1099.9, 21998, 1100.0000000000002},
                        {700.5, -12, 3.5}};
        const QString path = dir.filePath(QStringLiteral("points.csv"));
        QCOMPARE(CalibrationPointsCsv::write(path, rows), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), header() +
                                     "550.0,11000,551.234\n260.0,5200,0.0\n"
                                     "1099.9,21998,1100.0000000000002\n700.5,-12,3.5\n");
        const CalibrationPointsRead read = CalibrationPointsCsv::read(path);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.rows, rows);
    }

    // An absent set wavelength is written as an empty first field. Only MayBeEmpty mode reads it
    // back.
    void roundTripWithoutSetWavelengths() {
        const Rows rows{{std::nullopt, 11000, 551.2}, {std::nullopt, 12000, 601.0}};
        const QString path = dir.filePath(QStringLiteral("cli.csv"));
        QCOMPARE(CalibrationPointsCsv::write(path, rows), QString());
        const CalibrationPointsRead read =
            CalibrationPointsCsv::read(path, SetWavelengthColumn::MayBeEmpty);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, rows);
        // The window keys its rows by set wavelength and cannot take such a file.
        QCOMPARE(CalibrationPointsCsv::read(path).error,
                 QStringLiteral("Line 2: the set wavelength (column set_wavelength_nm) is empty."));
    }

    void accepted_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<SetWavelengthColumn>("mode");
        QTest::addColumn<Rows>("rows");
        const auto required = SetWavelengthColumn::Required;
        QTest::newRow("header only") << header() << required << Rows{};
        QTest::newRow("Windows line ends and no final line end")
            << QByteArray(CalibrationPointsCsv::HEADER) + "\r\n550,11000,551.5\r\n560,11200,561"
            << required << Rows{{550.0, 11000, 551.5}, {560.0, 11200, 561.0}};
        // A leading UTF-8 byte order mark, blank lines, spaces around fields and double quotes
        // around fields are all dropped.
        QTest::newRow("byte order mark, blank lines, spaces and quotes")
            << "\xEF\xBB\xBF" + header() + "\n \"550.0\" , 11000 ,\"551.5\"\n\n"
            << required << Rows{{550.0, 11000, 551.5}};
        QTest::newRow("measured wavelengths at the bounds and 0")
            << header() + "550,11000,0\n560,11200,1\n570,11400,5000\n"
            << required << Rows{{550.0, 11000, 0.0}, {560.0, 11200, 1.0}, {570.0, 11400, 5000.0}};
        QTest::newRow("empty set wavelength where allowed")
            << header() + ",11000,551.5\n560,11200,561\n"
            << SetWavelengthColumn::MayBeEmpty
            << Rows{{std::nullopt, 11000, 551.5}, {560.0, 11200, 561.0}};
    }
    void accepted() {
        QFETCH(QByteArray, text);
        QFETCH(SetWavelengthColumn, mode);
        QFETCH(Rows, rows);
        const CalibrationPointsRead read = parseText(text, mode);
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.rows, rows);
    }

    // The limit is inclusive: exactly 10000 rows are accepted and kept in file order.
    void tenThousandRowsAreTheMost() {
        const CalibrationPointsRead most = parseText(manyRows(10'000));
        QVERIFY2(most.ok(), qPrintable(most.error));
        QCOMPARE(most.rows.size(), 10'000);
        QCOMPARE(most.rows.back().position, 5200 + 9'999);
    }

    // A file that does not read is refused whole, and the message names the line.
    void refused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray h = header();
        QTest::newRow("empty file") << QByteArray() << "The file is empty.";
        QTest::newRow("blank lines only") << QByteArray("\n \r\n\n") << "The file is empty.";
        QTest::newRow("no header")
            << QByteArray("550,11000,551.5\n")
            << "Line 1: expected the header line "
               "\"set_wavelength_nm,position_steps,measured_wavelength_nm\".";
        QTest::newRow("missing column")
            << h + "550,11000,551.5\n560,11200\n"
            << "Line 3: expected 3 columns "
               "(set_wavelength_nm,position_steps,measured_wavelength_nm), found 2.";
        QTest::newRow("extra column")
            << h + "550,11000,551.5,1\n"
            << "Line 2: expected 3 columns "
               "(set_wavelength_nm,position_steps,measured_wavelength_nm), found 4.";
        QTest::newRow("text in the set wavelength")
            << h + "five fifty,11000,551.5\n"
            << "Line 2: \"five fifty\" in column set_wavelength_nm is not a number.";
        QTest::newRow("text in the position")
            << h + "550,11000,551.5\n560,abc,561\n"
            << "Line 3: \"abc\" in column position_steps is not a whole number of steps.";
        QTest::newRow("fractional position")
            << h + "550,11000.5,551.5\n"
            << "Line 2: \"11000.5\" in column position_steps is not a whole number of steps.";
        QTest::newRow("text in the measured wavelength")
            << h + "550,11000,551.5nm\n"
            << "Line 2: \"551.5nm\" in column measured_wavelength_nm is not a number.";
        QTest::newRow("not a number")
            << h + "550,11000,nan\n"
            << "Line 2: \"nan\" in column measured_wavelength_nm is not a number.";
        QTest::newRow("measured wavelength 1e308")
            << h + "550,11000,551.5\n560,11200,1e308\n"
            << "Line 3: the measured wavelength 1e308 (column measured_wavelength_nm) is outside 1 "
               "to 5000 nm; write 0 for a point not measured yet.";
        QTest::newRow("negative measured wavelength")
            << h + "550,11000,-3\n"
            << "Line 2: the measured wavelength -3 (column measured_wavelength_nm) is outside 1 "
               "to 5000 nm; write 0 for a point not measured yet.";
        QTest::newRow("measured wavelength just below 1 nm")
            << h + "550,11000,0.999\n"
            << "Line 2: the measured wavelength 0.999 (column measured_wavelength_nm) is outside "
               "1 to 5000 nm; write 0 for a point not measured yet.";
        QTest::newRow("empty measured wavelength")
            << h + "550,11000,\n"
            << "Line 2: the measured wavelength (column measured_wavelength_nm) is empty; "
               "write 0 for a point not measured yet.";
        QTest::newRow("empty position")
            << h + "550, ,551\n"
            << "Line 2: the grating position (column position_steps) is empty.";
        QTest::newRow("set wavelength twice")
            << h + "550,11000,551.5\n\n550.0,11010,552\n"
            << "Line 4: the set wavelength 550.0 nm is already on line 2.";
        // "550,11000," plus 1000 digits makes 1010 characters.
        QTest::newRow("overlong line") << h + "550,11000," + QByteArray(1000, '1') + "\n"
                                       << "Line 2: the line is longer than 1000 characters.";
        QTest::newRow("10 001 rows")
            << manyRows(10'001)
            << "Line 10002: the file holds more than 10000 points, the most a calibration "
               "points file may hold.";
    }
    void refused() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const CalibrationPointsRead read = parseText(text);
        QCOMPARE(read.error, error);
        // A refused file yields no rows at all, not the rows read before the fault.
        QVERIFY(read.rows.isEmpty());
    }

    void missingFileIsNamed() {
        const QString path = dir.filePath(QStringLiteral("absent.csv"));
        const CalibrationPointsRead read = CalibrationPointsCsv::read(path);
        QVERIFY(!read.ok());
        QVERIFY2(read.error.startsWith(QStringLiteral("Could not open ") + path),
                 qPrintable(read.error));
    }

    // Point 2, counting from 1, holds infinity. Write refuses the whole set, and the first file
    // still reads back unchanged. Writing into a folder that does not exist returns an error and
    // creates no file.
    void aFailedWriteLeavesTheOldFile() {
        const QString path = dir.filePath(QStringLiteral("kept.csv"));
        QCOMPARE(CalibrationPointsCsv::write(path, {{550.0, 11000, 551.5}}), QString());
        const QString error =
            CalibrationPointsCsv::write(path, {{560.0, 11200, 561.0}, {570.0, 11400, qInf()}});
        QCOMPARE(error,
                 QStringLiteral("Point 2 holds a wavelength that is not a number; nothing was "
                                "written."));
        QCOMPARE(CalibrationPointsCsv::read(path).rows, (Rows{{550.0, 11000, 551.5}}));

        const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/points.csv"));
        QVERIFY(CalibrationPointsCsv::write(nowhere, {{550.0, 11000, 551.5}})
                    .startsWith(QStringLiteral("Could not write ") + nowhere));
        QVERIFY(!QFile::exists(nowhere));
    }
};

QTEST_GUILESS_MAIN(TestCalibrationPointsCsv)
#include "tst_calibrationpointscsv.moc"
