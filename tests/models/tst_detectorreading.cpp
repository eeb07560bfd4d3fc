// What a detector command's output reads as, and which Tango attribute addresses are taken.
#include <QTest>
#include <cmath>
#include <limits>

#include "ScanDetector.h"
#include "TangoAttributeAddress.h"

using Reading = std::optional<double>;
// Registers std::optional<double> as a metatype so a QTest column can hold it; an empty optional
// in a row means the output must give no reading.
Q_DECLARE_METATYPE(Reading)

class TestDetectorReading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows expect the last non-blank line, with spaces, tabs and CR trimmed, to be exactly one
    // finite number in plain decimal or exponent form with a point as separator. For "range
    // 2\n7\n8\n" the reading is 8; for "12\nok\n" it is none, because the last non-blank line is
    // text and earlier lines are not used.
    void readingFromOutput_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<Reading>("reading");
        // A default-constructed optional holds no value, so each row ending in it expects no
        // reading.
        const Reading none;
        QTest::newRow("whole") << QByteArray("12\n") << Reading(12.0);
        QTest::newRow("decimal, no line feed") << QByteArray("-3.5") << Reading(-3.5);
        QTest::newRow("plus sign") << QByteArray("+0.25\n") << Reading(0.25);
        QTest::newRow("leading point") << QByteArray(".5\n") << Reading(0.5);
        QTest::newRow("trailing point") << QByteArray("5.\n") << Reading(5.0);
        QTest::newRow("exponent") << QByteArray("4.1e-9\n") << Reading(4.1e-9);
        QTest::newRow("capital exponent") << QByteArray("2E+3\n") << Reading(2000.0);
        QTest::newRow("last line counts") << QByteArray("range 2\n7\n8\n") << Reading(8.0);
        QTest::newRow("trailing blank lines") << QByteArray("1.5\n\n  \n\t\n") << Reading(1.5);
        QTest::newRow("surrounding blanks") << QByteArray("  6.25 \t\n") << Reading(6.25);
        QTest::newRow("CRLF") << QByteArray("noise\r\n9.75\r\n\r\n") << Reading(9.75);
        // QCOMPARE on the optionals compares the doubles exactly, so "0.1" must parse to the very
        // double the literal 0.1 gives.
        QTest::newRow("shortest digits round-trip") << QByteArray("0.1\n") << Reading(0.1);
        QTest::newRow("text") << QByteArray("abc\n") << none;
        QTest::newRow("number then text") << QByteArray("12\nok\n") << none;
        QTest::newRow("number with unit") << QByteArray("12 nA\n") << none;
        QTest::newRow("two numbers") << QByteArray("1 2\n") << none;
        QTest::newRow("comma decimal") << QByteArray("1,5\n") << none;
        QTest::newRow("empty") << QByteArray() << none;
        QTest::newRow("blank lines only") << QByteArray("\n \r\n\n") << none;
        QTest::newRow("inf") << QByteArray("inf\n") << none;
        QTest::newRow("infinity") << QByteArray("-Infinity\n") << none;
        QTest::newRow("nan") << QByteArray("nan\n") << none;
        // 1e999 is beyond the range of a double; the row expects no reading rather than infinity,
        // matching the inf rows above.
        QTest::newRow("overflow") << QByteArray("1e999\n") << none;
        QTest::newRow("hex") << QByteArray("0x1A\n") << none;
        QTest::newRow("hex float") << QByteArray("0x1p-3\n") << none;
        QTest::newRow("lone sign") << QByteArray("-\n") << none;
        QTest::newRow("lone exponent") << QByteArray("e5\n") << none;
        QTest::newRow("two signs") << QByteArray("+-5\n") << none;
        // The length 4 is passed so the NUL byte stays in the array; the constructor taking only a
        // C string would stop at it and leave "1".
        QTest::newRow("NUL inside") << QByteArray("1\0002\n", 4) << none;
        // A flood of output ends with the number: found without a line split of the whole.
        QTest::newRow("huge output, number last")
            << (QByteArray(8 * 1024 * 1024, 'x') + "\n42\n") << Reading(42.0);
        // Eight MiB of digits with no line feed form a single last line, yet the row expects no
        // reading.
        QTest::newRow("huge last line") << QByteArray(8 * 1024 * 1024, '7') << none;
    }
    void readingFromOutput() {
        QFETCH(QByteArray, output);
        QFETCH(Reading, reading);
        // The leading :: names the free function; inside the class, the slot of the same name
        // would hide it.
        QCOMPARE(::readingFromOutput(output), reading);
    }

    void attributeAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("device");  // empty: refused
        QTest::addColumn<QString>("attribute");
        // The #dbase=no fragment at the end of the attribute address is expected to move onto the
        // device address.
        QTest::newRow("full, no database") << "tango://127.0.0.1:10000/lab/pd/1/Current#dbase=no"
                                           << "tango://127.0.0.1:10000/lab/pd/1#dbase=no"
                                           << "Current";
        QTest::newRow("full, through its database")
            << "tango://tangohost.lab:20000/lab/pd/1/Current"
            << "tango://tangohost.lab:20000/lab/pd/1"
            << "Current";
        // Surrounding spaces are trimmed, and dashes, underscores and dots are allowed inside
        // names.
        QTest::newRow("through TANGO_HOST") << "  lab/pd-2/meter_1/photo.current "
                                            << "lab/pd-2/meter_1"
                                            << "photo.current";
        QTest::newRow("device only") << "lab/pd/1"
                                     << ""
                                     << "";
        QTest::newRow("five names") << "lab/pd/1/x/Current"
                                    << ""
                                    << "";
        QTest::newRow("empty name") << "lab//1/Current"
                                    << ""
                                    << "";
        QTest::newRow("no port") << "tango://host/lab/pd/1/Current"
                                 << ""
                                 << "";
        QTest::newRow("port 0") << "tango://host:0/lab/pd/1/Current"
                                << ""
                                << "";
        QTest::newRow("port too high") << "tango://host:70000/lab/pd/1/Current"
                                       << ""
                                       << "";
        QTest::newRow("other scheme") << "http://host:80/lab/pd/1/Current"
                                      << ""
                                      << "";
        QTest::newRow("other fragment") << "tango://host:1/lab/pd/1/Current#x=1"
                                        << ""
                                        << "";
        QTest::newRow("space inside") << "lab/pd/1/Cur rent"
                                      << ""
                                      << "";
        QTest::newRow("shell syntax") << "lab/pd/1/$(reboot)"
                                      << ""
                                      << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void attributeAddress() {
        QFETCH(QString, text);
        QFETCH(QString, device);
        QFETCH(QString, attribute);
        // parse is expected to fill this on refusal; on success it only serves as the failure
        // text.
        QString error;
        const std::optional<TangoAttributeAddress> address =
            TangoAttributeAddress::parse(text, &error);
        // An empty device column marks a row that must be refused, with a message holding the
        // fixed phrase.
        if (device.isEmpty()) {
            QVERIFY(!address);
            QVERIFY2(error.contains(QStringLiteral("is not a Tango attribute address")),
                     qPrintable(error));
            return;
        }
        QVERIFY2(address, qPrintable(error));
        QCOMPARE(address->device, device);
        QCOMPARE(address->attribute, attribute);
    }

    // The file header's words for a detector.
    void description_data() {
        QTest::addColumn<DetectorSetting>("setting");
        QTest::addColumn<QString>("text");
        // The command has spaces around it, and the expected description shows it trimmed.
        DetectorSetting command;
        command.kind = DetectorKind::Command;
        command.command = QStringLiteral("  meter --read ");
        DetectorSetting attribute;
        attribute.kind = DetectorKind::TangoAttribute;
        attribute.attribute = QStringLiteral("lab/pd/1/Current");
        // A default DetectorSetting is expected to describe as empty text.
        QTest::newRow("none") << DetectorSetting{} << "";
        QTest::newRow("command") << command << "command: meter --read";
        QTest::newRow("attribute") << attribute << "Tango attribute: lab/pd/1/Current";
    }
    void description() {
        QFETCH(DetectorSetting, setting);
        QFETCH(QString, text);
        QCOMPARE(describeDetector(setting), text);
    }
};

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestDetectorReading)
#include "tst_detectorreading.moc"
