// The finder against simulated instruments on pseudo-terminals, through the enumeration seam
// and as extra ports added to the system's own.
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/SerialLine.h>

#include "FindDevices.h"
#include "InstrumentSimulator.h"
#include "LogCapture.h"

using namespace TarvexDeviceFinder;
using namespace std::chrono_literals;

using Knob = std::function<void(InstrumentSimulator&)>;
// Registers the knob type, so rows of faultyDeviceIsDroppedAndLogged can carry a function that
// sets up the faulty simulator.
Q_DECLARE_METATYPE(Knob)

namespace {

// The exact queries a fully questioned device receives, in the order identify sends them.
const QStringList identityQueries{"<device?>", "<serial?>", "<firmware?>"};

// Presents a simulator as a monochromator on USB, with the same IDs extra_serial_ports gives.
SerialPortEntry monochromatorPort(const InstrumentSimulator& simulator) {
    return {simulator.portName(), TARVEX_VIDS.front(), MONOCHROMATOR_PIDS.front()};
}

// Each simulator gets its own pseudo-terminal. Product and firmware default to values that parse,
// so most tests vary only the serial.
std::unique_ptr<InstrumentSimulator> makeSimulator(long long serial, QString product = "TMC300",
                                                   QString firmware = "1.2.0") {
    return std::make_unique<InstrumentSimulator>(
        InstrumentSimulator::Identity{std::move(product), serial, std::move(firmware)});
}

// The port is free again: our own exclusive lock would fail if the finder still held it.
bool isReleased(const QString& port) {
    SerialLine line;
    try {
        line.open(port, SerialSettings{});
    } catch (const HalvorinError&) {
        return false;
    }
    line.close();
    return true;
}

}  // namespace

// Runs the finder end to end against simulators, checking the returned map, what each simulator
// received, the error log, and that every opened port is released.
class TestFindDevices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Enumeration order, not serial number or port name, decides the result order: second is
    // listed first and stays first.
    void twoMonochromatorsInEnumerationOrder() {
        auto first = makeSimulator(20001, "TMC300", "1.2.0");
        auto second = makeSimulator(10002, "TMC300", "2.0rc1");
        // foreign would answer like a monochromator but carries another vendor ID, so it must
        // never be written to.
        auto foreign = makeSimulator(30003);
        // The platform lists the second instrument first, with a stranger's port between them
        // carrying our product ID under another vendor.
        const QList<SerialPortEntry> ports{
            monochromatorPort(*second),
            {"/dev/ttyS0", std::nullopt, std::nullopt},
            {foreign->portName(), 0x0403, MONOCHROMATOR_PIDS.front()},
            monochromatorPort(*first)};
        LogCapture log;
        // The lambda hands the finder this fixed list, so no real port is consulted.
        const DeviceMap found = find_monochromators([&] { return ports; });

        const DeviceMap expected{
            {second->portName(), TarvexDeviceDetails(second->portName(), "TMC300", 10002,
                                                     Version::fromString(u"2.0rc1"))},
            {first->portName(), TarvexDeviceDetails(first->portName(), "TMC300", 20001,
                                                    Version::fromString(u"1.2.0"))}};
        QCOMPARE(found, expected);
        // A serial instrument's record carries no electronics version and no network port.
        QVERIFY(!found[0].second.electronics().has_value());
        QVERIFY(!found[0].second.port().has_value());
        QCOMPARE(first->received(), identityQueries);
        QCOMPARE(second->received(), identityQueries);
        QVERIFY2(foreign->received().isEmpty(), "another vendor's port was written to");
        QVERIFY(log.errors().isEmpty());
        // Both ports must be closed after the search for a new exclusive open to succeed.
        QVERIFY(isReleased(first->portName()));
        QVERIFY(isReleased(second->portName()));
    }

    void noCandidateOpensNothing() {
        auto foreign = makeSimulator(30003);
        LogCapture log;
        const DeviceMap found = find_monochromators([&] {
            return QList<SerialPortEntry>{{foreign->portName(), 0x0403, 0x00F1},
                                          {"/dev/ttyS0", std::nullopt, std::nullopt}};
        });
        QVERIFY(found.isEmpty());
        QVERIFY(foreign->received().isEmpty());
        // Not even opened: a missing port would have been logged.
        QVERIFY(log.errors().isEmpty());
    }

    // Each row bends the middle simulator into one failure and names text its error log must
    // contain; the neighbours stay healthy.
    void faultyDeviceIsDroppedAndLogged_data() {
        QTest::addColumn<Knob>("knob");
        QTest::addColumn<QString>("reason");
        QTest::newRow("serial number not a whole number")
            << Knob([](InstrumentSimulator& s) { s.setReplyOverride("serial", "<serial 10x31>"); })
            << "is not a whole number";
        // A decimal point makes the serial fail the whole-number check even though its value is
        // integral.
        QTest::newRow("serial number with a decimal point") << Knob([](InstrumentSimulator& s) {
            s.setReplyOverride("serial", "<serial 10231.0>");
        }) << "is not a whole number";
        // "<serial >" parses to an empty value, which fails the same check.
        QTest::newRow("empty serial reply")
            << Knob([](InstrumentSimulator& s) { s.setReplyOverride("serial", "<serial >"); })
            << "is not a whole number";
        QTest::newRow("product query refused")
            << Knob([](InstrumentSimulator& s) { s.setInvalidOn("device"); }) << "Invalid command";
        QTest::newRow("serial query refused")
            << Knob([](InstrumentSimulator& s) { s.setInvalidOn("serial"); }) << "Invalid command";
        QTest::newRow("invalid as the firmware value") << Knob([](InstrumentSimulator& s) {
            s.setReplyOverride("firmware", "<firmware invalid>");
        }) << "Invalid command";
        // The expected text is the firmware value itself, so Version's error message must quote
        // it.
        QTest::newRow("firmware not a version") << Knob([](InstrumentSimulator& s) {
            s.setReplyOverride("firmware", "<firmware one.two>");
        }) << "one.two";
        QTest::newRow("garbage in reply to firmware")
            << Knob([](InstrumentSimulator& s) { s.setGarbageOn("firmware"); }) << "ValueError";
        QTest::newRow("undecodable serial reply")
            << Knob([](InstrumentSimulator& s) { s.setNonUtf8On("serial"); }) << "UTF-8";
        // Silent from the first query, so the product query's bound ends the interview.
        QTest::newRow("silent on every query")
            << Knob([](InstrumentSimulator& s) { s.setSilentOn("*"); }) << "no complete reply";
        // A port that fails after two good answers must still be dropped and released.
        QTest::newRow("silent on the last query")
            << Knob([](InstrumentSimulator& s) { s.setSilentOn("firmware"); })
            << "no complete reply";
        // 1500 ms exceeds the 1000 ms REPLY_TIMEOUT, so the reply comes too late and the port
        // costs one bound.
        QTest::newRow("reply later than the bound")
            << Knob([](InstrumentSimulator& s) { s.setReplyDelay(1500ms); }) << "no complete reply";
        // Each byte comes within the line's own read time-out, so only the overall bound of
        // a reply can stop this one.
        QTest::newRow("reply trickling in slower than the bound")
            << Knob([](InstrumentSimulator& s) { s.setChunkedReplies(1, 150ms); })
            << "no complete reply";
    }
    // The faulty port sits between two good ones, which also shows that the search goes on after a
    // failure and keeps order.
    void faultyDeviceIsDroppedAndLogged() {
        QFETCH(Knob, knob);
        QFETCH(QString, reason);
        auto before = makeSimulator(1);
        auto faulty = makeSimulator(2);
        auto after = makeSimulator(3);
        knob(*faulty);
        const QList<SerialPortEntry> ports{monochromatorPort(*before), monochromatorPort(*faulty),
                                           monochromatorPort(*after)};
        LogCapture log;
        const DeviceMap found = find_monochromators([&] { return ports; });

        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].first, before->portName());
        QCOMPARE(found[1].first, after->portName());
        // The port after the failure is questioned in full.
        QCOMPARE(after->received(), identityQueries);

        const QList<LogRecord> errors = log.errors();
        // Exactly one error record: the good ports log nothing and the faulty one logs once.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].category, QStringLiteral("TarvexDeviceFinder.find_devices"));
        const QString heading =
            QStringLiteral("Error parsing response from %1.\n").arg(faulty->portName());
        QVERIFY2(errors[0].message.startsWith(heading), qPrintable(errors[0].message));
        // The report that the finder logs is expected to carry "Raised at ", since only one
        // trailing line feed is taken from it.
        QVERIFY2(errors[0].message.contains(u"Raised at "), qPrintable(errors[0].message));
        QVERIFY2(errors[0].message.contains(reason), qPrintable(errors[0].message));
        // The faulty port is released even though identify threw partway through.
        QVERIFY(isReleased(faulty->portName()));
    }

    // A path that does not exist fails at the open, yet it is logged under the same "Error parsing
    // response" heading and does not stop the search.
    void unopenablePortIsDroppedAndLogged() {
        auto good = makeSimulator(2);
        const QString name = QStringLiteral("/dev/halvorin-no-such-port");
        LogCapture log;
        const DeviceMap found = find_monochromators([&] {
            return QList<SerialPortEntry>{{name, TARVEX_VIDS.front(), MONOCHROMATOR_PIDS.front()},
                                          monochromatorPort(*good)};
        });
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].first, good->portName());
        const QList<LogRecord> errors = log.errors();
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].message.startsWith(
            QStringLiteral("Error parsing response from %1.\n").arg(name)));
        // The report names the open failure's type, SerialError.
        QVERIFY2(errors[0].message.contains(u"SerialError: "), qPrintable(errors[0].message));
    }

    // A port held by another handle (here one of this process that is no session of its own)
    // is not questioned and is no failure: the search lists it as in use, naming the holder,
    // while the reconnect watch's search leaves it out, to be asked again later.
    void heldPortIsListedAsInUse() {
        auto held = makeSimulator(1);
        auto good = makeSimulator(2);
        // This open handle is what makes the finder's own open of the port fail as in use.
        SerialLine holder;
        holder.open(held->portName(), SerialSettings{});
        const QList<SerialPortEntry> ports{monochromatorPort(*held), monochromatorPort(*good)};
        LogCapture log;
        // find_monochromators lists held ports, so the held one appears first with an inUse
        // record.
        const DeviceMap found = find_monochromators([&] { return ports; });
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].first, held->portName());
        const std::optional<QString> holderName = found[0].second.in_use_by();
        QVERIFY(holderName);
        // The holder text ends with this process's id, because the holder is this test itself.
        QVERIFY2(holderName->endsWith(
                     QStringLiteral("(process %1)").arg(QCoreApplication::applicationPid())),
                 qPrintable(*holderName));
        // Apart from the holder, the record equals inUse: empty product, serial 0, no firmware.
        QCOMPARE(found[0].second, TarvexDeviceDetails::inUse(held->portName(), *holderName));
        QCOMPARE(found[1].first, good->portName());
        QVERIFY(held->received().isEmpty());
        QCOMPARE(log.errors().size(), 0);

        // The default HeldPorts::Leave drops the held port, and the port is still never written
        // to.
        const DeviceMap left =
            find_photonics_devices(MONOCHROMATOR_PIDS, std::nullopt, [&] { return ports; });
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].first, good->portName());
        QVERIFY(held->received().isEmpty());
    }

    void connectedAddressIsPassedOver() {
        auto connected = makeSimulator(1);
        auto other = makeSimulator(2);
        const QList<SerialPortEntry> ports{monochromatorPort(*connected),
                                           monochromatorPort(*other)};
        // connected is never opened, so it receives nothing, while other is questioned as usual.
        const DeviceMap found = find_photonics_devices(
            MONOCHROMATOR_PIDS, QStringList{connected->portName()}, [&] { return ports; });
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].first, other->portName());
        QVERIFY(connected->received().isEmpty());

        // An empty list passes nothing over.
        QCOMPARE(
            find_photonics_devices(MONOCHROMATOR_PIDS, QStringList{}, [&] { return ports; }).size(),
            2);
    }

    // Extra paths reach the finder only through system_port_enumerator, listed after whatever the
    // platform reports.
    void extraPortsAreFoundLikeHardware() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto first = makeSimulator(1);
        auto second = makeSimulator(2);
        auto broken = makeSimulator(3);
        broken->setInvalidOn("serial");
        // A stable link is what a user would name.
        const QString link = dir.filePath("tarvex-mono");
        QVERIFY(second->setLink(link));
        // Five paths: a link, an empty path, a refusing instrument, a plain port, and the link
        // again.
        const QStringList paths{link, QString(), broken->portName(), first->portName(), link};

        const QList<SerialPortEntry> extras = extra_serial_ports(paths);
        // The empty path is dropped here; the repeated link is not, since repeats are removed in
        // system_serial_ports.
        QCOMPARE(extras.size(), 4);  // as given, the repetition included
        QCOMPARE(extras[0], (SerialPortEntry{link, TARVEX_VIDS.front(), 0x00F1}));

        LogCapture log;
        // The real platform ports come first; the test expects none of them to carry the maker's
        // vendor ID.
        const DeviceMap found = find_monochromators(system_port_enumerator(paths));
        // Two answer, the linked second and then first; broken refuses its serial query and is
        // logged.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].first, link);
        QCOMPARE(found[0].second.address(), link);
        // The record's address is the link, not the pseudo-terminal behind it, because identify
        // records the enumerated name.
        QCOMPARE(found[0].second.serial_no(), 2);
        QCOMPARE(found[1].first, first->portName());
        // Listed twice, asked once.
        QCOMPARE(second->received(), identityQueries);
        // One error, for broken only; the repeated link brings no second attempt.
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors()[0].message.contains(broken->portName()));
    }

    // extra_serial_ports adds nothing for no paths, and the platform list alone holds no port with
    // the maker's vendor ID.
    void noExtraPortsUnlessNamed() {
        QVERIFY(extra_serial_ports({}).isEmpty());
        const QList<SerialPortEntry> ports = system_serial_ports();
        for (const SerialPortEntry& port : ports) {
            QVERIFY2(!port.vendor_id || !TARVEX_VIDS.contains(*port.vendor_id),
                     "a real instrument is attached; this test assumes none");
        }
    }
};

QTEST_GUILESS_MAIN(TestFindDevices)
#include "tst_finddevices.moc"
