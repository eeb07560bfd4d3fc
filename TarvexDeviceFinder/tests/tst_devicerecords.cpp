// The finder's pure parts: reading a reply, picking candidates by USB IDs and the record.
#include <QSet>
#include <QTest>

#include <TarvexSerial/Errors.h>

#include "FindDevices.h"

using namespace TarvexDeviceFinder;

// Exercises the parts that open no port: both parse_response overloads, search_tarvex_usb_ids with
// an injected enumerator, and the record's equality, hash, text and QVariant round trip.
class TestDeviceRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is a raw reply, with its line ending as readLine would return it, and the value
    // parse_response must yield.
    void parseResponse_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("value");
        QTest::newRow("query word and value") << QByteArray("<serial 10231>\n") << "10231";
        QTest::newRow("carriage return and line feed")
            << QByteArray("<device TMC300>\r\n") << "TMC300";
        QTest::newRow("value alone in brackets") << QByteArray("<10231>\n") << "10231";
        QTest::newRow("colon") << QByteArray("<firmware:1.2.0>\n") << "1.2.0";
        QTest::newRow("several delimiters before the value")
            << QByteArray("<firmware: :  1.2.0>\n") << "1.2.0";
        // Pins down that an inner space or colon also splits the value, keeping only what follows
        // it.
        QTest::newRow("value holding a space is cut to its last part")
            << QByteArray("<device TMC 300>\n") << "300";
        QTest::newRow("value holding a colon is cut to its last part")
            << QByteArray("<device TMC:300>\n") << "300";
        QTest::newRow("no brackets") << QByteArray("TMC300\n") << "TMC300";
        QTest::newRow("only one bracket removed at each end") << QByteArray("<<5>>\n") << "<5>";
        // Trimming comes before the bracket check, so leading tabs and spaces do not leave the "<"
        // in place.
        QTest::newRow("white space around the brackets") << QByteArray(" \t<serial 5>  \n") << "5";
        QTest::newRow("trailing delimiter leaves nothing") << QByteArray("<serial >\n") << "";
        // Empty bytes reach split as empty text and give an empty value, not an exception.
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("non-ASCII value")
            << QByteArray("<device Spektr\xc3\xa4>\n") << QStringLiteral("Spektr\u00e4");
    }
    // The QString overload is fed the same bytes through fromUtf8, so both paths must agree on
    // every row.
    void parseResponse() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, value);
        QCOMPARE(parse_response(QByteArrayView(reply)), value);
        // Text and bytes read alike.
        QCOMPARE(parse_response(QString::fromUtf8(reply)), value);
    }

    // Every row must throw ValueError whose message contains the given text, whether it comes from
    // the "invalid" check or from the UTF-8 check.
    void parseResponseRefuses_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Invalid command");
        QTest::newRow("firmware refusal") << QByteArray("<invalid command>\n") << invalid;
        QTest::newRow("refusal in capitals") << QByteArray("<INVALID COMMAND>\n") << invalid;
        // The word check looks at the whole trimmed reply, so "invalid" is refused as the value or
        // inside it.
        QTest::newRow("invalid as the value") << QByteArray("<serial invalid>\n") << invalid;
        QTest::newRow("invalid inside the value") << QByteArray("<device xinvalidx>\n") << invalid;
        // These byte rows fail decoding before the text overload is reached, so the message names
        // UTF-8 rather than the command.
        QTest::newRow("lone continuation byte") << QByteArray("<serial \x80>\n") << "UTF-8";
        QTest::newRow("cut multi-byte sequence") << QByteArray("<device \xc3>\n") << "UTF-8";
        QTest::newRow("overlong encoding") << QByteArray("<device \xc0\xaf>\n") << "UTF-8";
    }
    // A reply that is accepted fails the test and shows the value it was read as; an exception
    // other than ValueError propagates out of the test function.
    void parseResponseRefuses() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        try {
            const QString value = parse_response(QByteArrayView(reply));
            QFAIL(qPrintable(QStringLiteral("accepted as \"%1\"").arg(value)));
        } catch (const ValueError& error) {
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        }
    }

    // Rows pair an enumerated port list and a product list with the names that must be picked, in
    // order.
    void candidatesByUsbIds_data() {
        QTest::addColumn<QList<SerialPortEntry>>("ports");
        QTest::addColumn<QList<int>>("pids");
        QTest::addColumn<QStringList>("expected");
        const int vid = TARVEX_VIDS.front();
        const int mono = MONOCHROMATOR_PIDS.front();
        QTest::newRow("no ports") << QList<SerialPortEntry>{} << MONOCHROMATOR_PIDS
                                  << QStringList{};
        // Of five ports, only those with the maker's vendor ID and a listed product ID remain, and
        // ACM3 stays before ACM0, so no sorting takes place.
        QTest::newRow("kept in enumeration order, others passed over")
            << QList<SerialPortEntry>{{"/dev/ttyACM3", vid, mono},
                                      {"/dev/ttyS0", std::nullopt, std::nullopt},
                                      {"/dev/ttyUSB0", 0x0403, mono},
                                      {"/dev/ttyACM1", vid, 0x00F2},
                                      {"/dev/ttyACM0", vid, mono}}
            << MONOCHROMATOR_PIDS << QStringList{"/dev/ttyACM3", "/dev/ttyACM0"};
        QTest::newRow("other product list")
            << QList<SerialPortEntry>{{"/dev/ttyACM0", vid, mono}, {"/dev/ttyACM1", vid, 0x00F2}}
            << QList<int>{0x00F2} << QStringList{"/dev/ttyACM1"};
        QTest::newRow("vendor ID alone is not enough")
            << QList<SerialPortEntry>{{"/dev/ttyACM0", vid, std::nullopt}} << MONOCHROMATOR_PIDS
            << QStringList{};
        QTest::newRow("empty product list")
            << QList<SerialPortEntry>{{"/dev/ttyACM0", vid, mono}} << QList<int>{} << QStringList{};
    }
    // Counts calls, so the test can tell the enumerator was consulted once, neither skipped nor
    // repeated.
    void candidatesByUsbIds() {
        QFETCH(QList<SerialPortEntry>, ports);
        QFETCH(QList<int>, pids);
        QFETCH(QStringList, expected);
        int enumerations = 0;
        const PortEnumerator enumerate = [&] {
            ++enumerations;
            return ports;
        };
        QCOMPARE(search_tarvex_usb_ids(pids, enumerate), expected);
        // Each call looks afresh: a port plugged in since the last search is seen.
        QCOMPARE(enumerations, 1);
    }

    // Each row differs from the fixed record in exactly one field. This includes firmware present
    // against absent, and a network port of 0, which the hash must keep apart from an absent port.
    void recordsDifferInEveryField_data() {
        QTest::addColumn<TarvexDeviceDetails>("other");
        const Version v120 = Version::fromString(u"1.2.0");
        QTest::newRow("address") << TarvexDeviceDetails("/dev/ttyACM1", "TMC300", 10231, v120);
        QTest::newRow("product") << TarvexDeviceDetails("/dev/ttyACM0", "TMC301", 10231, v120);
        QTest::newRow("serial") << TarvexDeviceDetails("/dev/ttyACM0", "TMC300", 10232, v120);
        QTest::newRow("firmware") << TarvexDeviceDetails("/dev/ttyACM0", "TMC300", 10231,
                                                         Version::fromString(u"1.2.1"));
        QTest::newRow("no firmware") << TarvexDeviceDetails("/dev/ttyACM0", "TMC300", 10231);
        QTest::newRow("electronics")
            << TarvexDeviceDetails("/dev/ttyACM0", "TMC300", 10231, v120, v120);
        QTest::newRow("network port")
            << TarvexDeviceDetails("/dev/ttyACM0", "TMC300", 10231, v120, std::nullopt, 0);
    }
    // Checks inequality through operator== and distinctness through the hash, since a QSet of the
    // two records must keep both.
    void recordsDifferInEveryField() {
        QFETCH(TarvexDeviceDetails, other);
        const TarvexDeviceDetails record("/dev/ttyACM0", "TMC300", 10231,
                                         Version::fromString(u"1.2.0"));
        QVERIFY(record != other);
        QSet<TarvexDeviceDetails> set{record, other};
        QCOMPARE(set.size(), 2);
        // An equal record, built separately, finds its twin.
        QVERIFY(set.contains(
            TarvexDeviceDetails("/dev/ttyACM0", "TMC300", 10231, Version::fromString(u"1.2.0.0"))));
        QVERIFY(set.contains(other));
    }

    // Pins the exact text: quoted strings, bare numbers, None for absent optionals, and no
    // in_use_by part for a record that answered. Firmware given as "v1.2" must print as 1.2.
    void recordTextNamesEveryFieldInOrder() {
        const TarvexDeviceDetails record("/dev/ttyACM0", "TMC300", 10231,
                                         Version::fromString(u"v1.2"));
        QCOMPARE(record.toString(),
                 QStringLiteral("TarvexDeviceDetails(address=\"/dev/ttyACM0\", "
                                "product_id=\"TMC300\", serial_no=10231, firmware=1.2, "
                                "electronics=None, port=None)"));
        QCOMPARE(device_map_text({{"/dev/ttyACM0", record}}),
                 QStringLiteral("{\"/dev/ttyACM0\": ") + record.toString() + u'}');
        QCOMPARE(device_map_text({}), QStringLiteral("{}"));
    }

    // Relies on the header's Q_DECLARE_METATYPE and default constructor, and on operator== to
    // compare the copy taken out.
    void recordTravelsInAVariant() {
        const TarvexDeviceDetails record("/dev/ttyACM0", "TMC300", 10231);
        const QVariant item = QVariant::fromValue(record);
        QCOMPARE(item.value<TarvexDeviceDetails>(), record);
    }
};

QTEST_GUILESS_MAIN(TestDeviceRecords)
#include "tst_devicerecords.moc"
