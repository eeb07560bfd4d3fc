// Which instrument the device's properties pick among those a search found, and what the
// device says when none or several fit.
#include <QTest>

#include "InstrumentChoice.h"

using TarvexDeviceFinder::DeviceMap;
using TarvexDeviceFinder::TarvexDeviceDetails;

namespace {

// An instrument that replied to the search: product TMC300, firmware 1.2.0, with the given port
// and serial number.
TarvexDeviceDetails answering(const QString& port, qint64 serial) {
    return TarvexDeviceDetails(port, QStringLiteral("TMC300"), serial,
                               Version::fromString(u"1.2.0"));
}

// Keys each device by its own address, in the order given, as a search result would.
DeviceMap foundOf(const QList<TarvexDeviceDetails>& devices) {
    DeviceMap found;
    for (const auto& device : devices) {
        found.append({device.address(), device});
    }
    return found;
}

}  // namespace

class TstInstrumentChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty serial or port stands for the property not being set; each fault entry must appear
    // somewhere in the fault text.
    void choice_data() {
        QTest::addColumn<QList<TarvexDeviceDetails>>("found");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("chosen");     // port of the chosen instrument, or empty
        QTest::addColumn<QStringList>("fault");  // what the fault must say when none is chosen

        const auto a = answering(QStringLiteral("/dev/ttyACM0"), 10231);
        const auto b = answering(QStringLiteral("/dev/ttyACM1"), 10232);
        // A port another program holds, with the holder's description the fault must repeat.
        const auto held = TarvexDeviceDetails::inUse(QStringLiteral("/dev/ttyACM2"),
                                                     QStringLiteral("minicom (process 77)"));

        QTest::newRow("one instrument, no property") << QList{a} << ""
                                                     << "" << a.address() << QStringList{};
        QTest::newRow("none found") << QList<TarvexDeviceDetails>{} << ""
                                    << ""
                                    << "" << QStringList{"No monochromator was found."};
        // With no property to choose, the fault names every serial number and port, and both
        // properties that could settle it.
        QTest::newRow("several, no property: names each and the properties")
            << QList{a, b} << ""
            << ""
            << "" << QStringList{"Several",      "10231",        "/dev/ttyACM0", "10232",
                                 "/dev/ttyACM1", "SerialNumber", "Port"};
        QTest::newRow("several, serial number chooses") << QList{a, b} << "10232"
                                                        << "" << b.address() << QStringList{};
        // Surrounding spaces in the property are ignored: " 10231 " still picks a.
        QTest::newRow("serial number with spaces") << QList{a, b} << " 10231 "
                                                   << "" << a.address() << QStringList{};
        QTest::newRow("several, port chooses") << QList{a, b} << ""
                                               << "/dev/ttyACM0" << a.address() << QStringList{};
        QTest::newRow("serial number nobody has")
            << QList{a, b} << "99999"
            << ""
            << "" << QStringList{"No monochromator with serial number 99999", "10231", "10232"};
        // Each property alone would choose, but they name different instruments, so none is
        // chosen.
        QTest::newRow("serial and port that disagree")
            << QList{a, b} << "10231"
            << "/dev/ttyACM1"
            << "" << QStringList{"serial number 10231 and port /dev/ttyACM1"};
        QTest::newRow("only one, held by another program: in use, with the holder")
            << QList{held} << ""
            << ""
            << "" << QStringList{"/dev/ttyACM2", "in use", "minicom (process 77)"};
        // A held port beside an answering instrument with the wanted serial number does not stop
        // the choice of a.
        QTest::newRow("held port beside the asked serial number is passed over")
            << QList{a, held} << "10231"
            << "" << a.address() << QStringList{};
        QTest::newRow("held port is the only one for a serial number: in use")
            << QList{held} << "10231"
            << ""
            << "" << QStringList{"in use"};
        QTest::newRow("held port named by Port: in use") << QList{a, held} << ""
                                                         << "/dev/ttyACM2"
                                                         << "" << QStringList{"in use"};
        // A held port counts as a candidate, so one answering instrument beside it is still
        // ambiguous.
        QTest::newRow("one answering and one held, no property: several")
            << QList{a, held} << ""
            << ""
            << "" << QStringList{"Several", "/dev/ttyACM0", "/dev/ttyACM2"};
    }
    // A row naming a port must yield exactly that device and no fault; any other row must yield no
    // device and a fault containing every listed piece.
    void choice() {
        QFETCH(QList<TarvexDeviceDetails>, found);
        QFETCH(QString, serial);
        QFETCH(QString, port);
        QFETCH(QString, chosen);
        QFETCH(QStringList, fault);

        // The braces build the properties from serial and port, empty strings included.
        const InstrumentChoice choice = chooseInstrument(foundOf(found), {serial, port});
        if (!chosen.isEmpty()) {
            // On failure the fault text is printed to show why nothing was chosen.
            QVERIFY2(choice.device.has_value(), qPrintable(choice.fault));
            QCOMPARE(choice.device->address(), chosen);
            QVERIFY(choice.fault.isEmpty());
            return;
        }
        QVERIFY(!choice.device.has_value());
        for (const QString& words : fault) {
            QVERIFY2(choice.fault.contains(words), qPrintable(choice.fault));
        }
    }

    // Several instruments wait for a property to change; none, or one held elsewhere, is worth
    // looking for again, as a replugging or a closed terminal program would change it.
    void whatIsWorthLookingAgainFor() {
        const auto a = answering(QStringLiteral("/dev/ttyACM0"), 10231);
        const auto b = answering(QStringLiteral("/dev/ttyACM1"), 10232);
        const auto held =
            TarvexDeviceDetails::inUse(QStringLiteral("/dev/ttyACM2"), QStringLiteral("x"));
        // Two answering and no property: ambiguous.
        QVERIFY(chooseInstrument(foundOf({a, b}), {}).ambiguous);
        // None found is not ambiguous.
        QVERIFY(!chooseInstrument(foundOf({}), {}).ambiguous);
        // A single held port is marked held elsewhere, and not ambiguous either.
        QVERIFY(chooseInstrument(foundOf({held}), {}).held_elsewhere);
        QVERIFY(!chooseInstrument(foundOf({held}), {}).ambiguous);
    }
};

QTEST_GUILESS_MAIN(TstInstrumentChoice)
#include "tst_instrumentchoice.moc"
