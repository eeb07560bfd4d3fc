// halvorin-tango as a Tango client meets it: started as a child process on 127.0.0.1 without a
// database, driving the simulated instrument, and driven through Tango::DeviceProxy.
#include <tango.h>

#include <signal.h>

#include <QDeadlineTimer>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "SimulatorFixture.h"
#include "TangoServerProcess.h"

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Tango::DevState)

namespace {

// The simulated instrument's factory equation puts 550 nm here.
constexpr long long STEPS_AT_550_NM = 9719;
constexpr long long OFF_POSITION = 20000;
constexpr int TIMEOUT_MS = 15000;

// The requests that would change the instrument: every set form, none of the queries, and not
// the switch into and out of the factory values' reading mode that reading the calibration needs.
QStringList commandsIn(const QStringList& received) {
    QStringList commands;
    for (const QString& request : received) {
        if (!request.endsWith(QStringLiteral("?>")) && !request.startsWith(u"<factory ")) {
            commands << request;
        }
    }
    return commands;
}

Tango::DevState stateOf(Tango::DeviceProxy& device) {
    try {
        return device.state();
    } catch (const Tango::DevFailed&) {
        return Tango::UNKNOWN;
    }
}

QString statusOf(Tango::DeviceProxy& device) {
    try {
        return QString::fromStdString(device.status());
    } catch (const Tango::DevFailed& failure) {
        return QString::fromStdString(failure.errors[0].desc.in());
    }
}

// Waits for `state`; on a time-out the message names the state and the status instead.
QByteArray reachState(Tango::DeviceProxy& device, Tango::DevState state,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(TIMEOUT_MS)) {
    const QDeadlineTimer deadline(timeout);
    while (stateOf(device) != state) {
        if (deadline.hasExpired()) {
            return QStringLiteral("state %1, not %2: %3")
                .arg(QString::fromLatin1(Tango::DevStateName[stateOf(device)]),
                     QString::fromLatin1(Tango::DevStateName[state]), statusOf(device))
                .toUtf8();
        }
        QTest::qWait(20);
    }
    return {};
}

#define REACH_STATE(device, ...)                                    \
    do {                                                            \
        const QByteArray failure = reachState(device, __VA_ARGS__); \
        QVERIFY2(failure.isEmpty(), failure.constData());           \
    } while (false)

template <typename T>
T readValue(Tango::DeviceProxy& device, const char* name) {
    Tango::DeviceAttribute attribute = device.read_attribute(name);
    T value{};
    attribute >> value;
    return value;
}

Tango::AttrQuality qualityOf(Tango::DeviceProxy& device, const char* name) {
    return device.read_attribute(name).get_quality();
}

QString readText(Tango::DeviceProxy& device, const char* name) {
    return QString::fromStdString(readValue<std::string>(device, name));
}

template <typename T>
void writeValue(Tango::DeviceProxy& device, const char* name, T value) {
    Tango::DeviceAttribute attribute(name, value);
    device.write_attribute(attribute);
}

// The first reason of a refusal, and its description.
struct Failure {
    QString reason;
    QString description;
};

template <typename F>
std::optional<Failure> failureOf(F&& call) {
    try {
        call();
    } catch (const Tango::DevFailed& failure) {
        return Failure{QString::fromStdString(failure.errors[0].reason.in()),
                       QString::fromStdString(failure.errors[0].desc.in())};
    }
    return std::nullopt;
}

// Change events as they arrive on the client's event thread.
class EventLog : public Tango::CallBack {
public:
    struct Entry {
        QString attribute;  // lower case, as Tango names it
        double number = std::nan("");
        Tango::DevState state = Tango::UNKNOWN;
        bool error = false;
    };

    void push_event(Tango::EventData* event) override {
        Entry entry;
        // tango://host:port/domain/family/member/attribute#dbase=no
        const QString name = QString::fromStdString(event->attr_name).toLower();
        entry.attribute = name.section(u'#', 0, 0).section(u'/', -1);
        entry.error = event->err;
        if (!event->err && event->attr_value != nullptr) {
            if (entry.attribute == u"state") {
                *event->attr_value >> entry.state;
            } else if (entry.attribute == u"wavelength") {
                *event->attr_value >> entry.number;
            }
        }
        QMutexLocker lock(&mutex_);
        entries_.append(entry);
    }
    QList<Entry> entries() const {
        QMutexLocker lock(&mutex_);
        return entries_;
    }
    void clear() {
        QMutexLocker lock(&mutex_);
        entries_.clear();
    }
    QList<double> wavelengths() const {
        QList<double> values;
        for (const Entry& entry : entries()) {
            if (entry.attribute == u"wavelength" && !entry.error) {
                values << entry.number;
            }
        }
        return values;
    }
    QList<Tango::DevState> states() const {
        QList<Tango::DevState> values;
        for (const Entry& entry : entries()) {
            if (entry.attribute == u"state" && !entry.error) {
                values << entry.state;
            }
        }
        return values;
    }

private:
    mutable QMutex mutex_;
    QList<Entry> entries_;
};

// A subscription that ends with its scope, also when a check fails, so that none outlives the
// server it was made with (the client library may crash reconnecting one to a server gone).
class Subscription {
public:
    Subscription(Tango::DeviceProxy& device, const char* attribute, Tango::CallBack* callback)
        : device_(device), id_(device.subscribe_event(attribute, Tango::CHANGE_EVENT, callback)) {}
    ~Subscription() {
        try {
            device_.unsubscribe_event(id_);
        } catch (const Tango::DevFailed&) {
            // The server went first; nothing is left to end.
        }
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    Tango::DeviceProxy& device_;
    int id_;
};

}  // namespace

class TstTangoServer : public QObject {
    Q_OBJECT

    // Shared by the functions that leave the instrument idle and connected.
    SimulatorFixture shared_sim_;
    std::unique_ptr<TangoServerProcess> shared_;

    InstrumentSimulator& sim() { return *shared_sim_.sim; }
    Tango::DeviceProxy& device() { return shared_->device(); }

private Q_SLOTS:
    void initTestCase() {
        shared_sim_.start();
        sim().setPosition(STEPS_AT_550_NM, true);
        shared_ = std::make_unique<TangoServerProcess>();
        QVERIFY2(shared_->start({shared_sim_.port()}), qPrintable(shared_->output()));
    }
    void init() {
        if (!shared_) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sim().isMoving(), TIMEOUT_MS);
        sim().setMotionTimeScale(0.0);
        REACH_STATE(device(), Tango::ON);
    }
    void cleanupTestCase() {
        shared_.reset();
        shared_sim_.stop();
    }

    void identity_data() {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("expected");
        QTest::newRow("serial number") << "SerialNumber"
                                       << "10231";
        QTest::newRow("product") << "Product"
                                 << "TMC300";
        QTest::newRow("firmware") << "Firmware"
                                  << "1.2.0";
    }
    void identity() {
        QFETCH(QString, attribute);
        QFETCH(QString, expected);
        QCOMPARE(readText(device(), qPrintable(attribute)), expected);
        QVERIFY2(statusOf(device()).contains(shared_sim_.port()), qPrintable(statusOf(device())));
    }

    // The attributes' configuration reaches a client as declared.
    void attributeConfiguration() {
        const Tango::AttributeInfoEx wavelength = device().get_attribute_config("Wavelength");
        QCOMPARE(QString::fromStdString(wavelength.unit), QStringLiteral("nm"));
        QCOMPARE(QString::fromStdString(wavelength.min_value), QStringLiteral("0"));
        QCOMPARE(QString::fromStdString(wavelength.max_value), QStringLiteral("1100"));
        QCOMPARE(wavelength.writable, Tango::READ_WRITE);
        QCOMPARE(device().get_attribute_config("Position").data_type, Tango::DEV_LONG64);
        QCOMPARE(device().get_attribute_config("Energy").writable, Tango::READ);
        QCOMPARE(device().get_attribute_config("Equation").disp_level, Tango::EXPERT);
        QCOMPARE(device().get_attribute_config("ZeroOrderSteps").disp_level, Tango::EXPERT);
        const Tango::CommandInfo stop = device().command_query("Stop");
        QVERIFY2(QString::fromStdString(stop.out_type_desc + stop.in_type_desc)
                     .contains(QStringLiteral("cannot be stopped")),
                 "Stop's description says that a single move cannot be stopped");
    }

    // A write hands the move over and returns: MOVING at once, the motor still on its way; ON
    // when it has arrived, with the new value read back, and a subscriber told of it.
    void wavelengthWrite_data() {
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("spectral");  // Energy and Wavenumber valid
        QTest::newRow("visible") << 800.0 << true;
        QTest::newRow("zeroth order") << 0.0 << false;
        QTest::newRow("red end") << 1100.0 << true;
        QTest::newRow("blue end") << 260.0 << true;
    }
    void wavelengthWrite() {
        QFETCH(double, target);
        QFETCH(bool, spectral);
        EventLog events;
        const Subscription wavelength_events(device(), "Wavelength", &events);
        const Subscription state_events(device(), "State", &events);
        QTRY_VERIFY_WITH_TIMEOUT(!events.states().isEmpty(), TIMEOUT_MS);  // the first value
        // The first value comes by a read; ZeroMQ joins the subscriber to the publisher a moment
        // later, and what is published before is lost to it.
        QTest::qWait(300);
        events.clear();
        const long long before = sim().position();
        sim().setMotionTimeScale(0.3);

        writeValue(device(), "Wavelength", target);
        QCOMPARE(stateOf(device()), Tango::MOVING);
        // The motor had not arrived when the write returned: it still moves, or has not
        // started yet.
        QVERIFY(sim().isMoving() || sim().position() == before);
        QTRY_VERIFY_WITH_TIMEOUT(sim().isMoving(), TIMEOUT_MS);

        REACH_STATE(device(), Tango::ON);
        QCOMPARE(readValue<double>(device(), "Wavelength"), target);
        QCOMPARE(readValue<Tango::DevLong64>(device(), "Position"), sim().position());
        QTRY_VERIFY_WITH_TIMEOUT(events.wavelengths().contains(target), TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!events.states().isEmpty() && events.states().last() == Tango::ON,
                                 TIMEOUT_MS);
        QVERIFY(events.states().contains(Tango::MOVING));
        QCOMPARE(qualityOf(device(), "Energy") == Tango::ATTR_VALID, spectral);
        QCOMPARE(qualityOf(device(), "Wavenumber") == Tango::ATTR_VALID, spectral);
        if (spectral) {
            QVERIFY(std::abs(readValue<double>(device(), "Energy") - 1239.841984 / target) < 1e-6);
            QVERIFY(std::abs(readValue<double>(device(), "Wavenumber") - 1e7 / target) < 1e-6);
        }
    }

    // Moves that end at once, one after another: each write brings its own MOVING and, after
    // it, ON to a subscriber, however close the instrument's snapshots come.
    void everyQuickMoveEndsInOnEvent() {
        EventLog events;
        const Subscription state_events(device(), "State", &events);
        QTRY_VERIFY_WITH_TIMEOUT(!events.states().isEmpty(), TIMEOUT_MS);
        QTest::qWait(300);  // the subscriber joined to the publisher (see wavelengthWrite)
        const auto movedThenOn = [&events](qsizetype from) {
            const QList<Tango::DevState> states = events.states().mid(from);
            const qsizetype moving = states.indexOf(Tango::MOVING);
            return moving >= 0 && states.indexOf(Tango::ON, moving) > moving;
        };
        for (int move = 0; move < 20; ++move) {
            const qsizetype from = events.states().size();
            writeValue(device(), "Wavelength", move % 2 == 0 ? 600.0 : 700.0);
            QTRY_VERIFY2_WITH_TIMEOUT(movedThenOn(from), qPrintable(QString::number(move)),
                                      TIMEOUT_MS);
            REACH_STATE(device(), Tango::ON);
        }
        for (const EventLog::Entry& entry : events.entries()) {
            QVERIFY(!entry.error);
        }
    }

    // Without a database the client's keep-alive check still finds the server's heartbeat: a
    // subscription lives past the check (every 10 s) without an error and is still served.
    void subscriptionOutlivesKeepAlive() {
        EventLog events;
        const Subscription wavelength_events(device(), "Wavelength", &events);
        QTRY_VERIFY_WITH_TIMEOUT(!events.wavelengths().isEmpty(), TIMEOUT_MS);
        QTest::qWait(16000);
        for (const EventLog::Entry& entry : events.entries()) {
            QVERIFY2(!entry.error, "the subscription was declared dead");
        }
        events.clear();
        const double target = readValue<double>(device(), "Wavelength") == 600.0 ? 700.0 : 600.0;
        writeValue(device(), "Wavelength", target);
        QTRY_VERIFY_WITH_TIMEOUT(events.wavelengths().contains(target), TIMEOUT_MS);
    }

    // Refused writes say why and send nothing; a move under way is left alone.
    void refusedWrites_data() {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("while_moving");
        QTest::addColumn<QString>("reason");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("NaN") << "Wavelength" << nan << false << "API_WAttrOutsideLimit";
        QTest::newRow("between zeroth order and 260 nm")
            << "Wavelength" << 100.0 << false << "HALVORIN_OutOfRange";
        QTest::newRow("just below 260 nm")
            << "Wavelength" << 259.9 << false << "HALVORIN_OutOfRange";
        QTest::newRow("above the range")
            << "Wavelength" << 1100.5 << false << "API_WAttrOutsideLimit";
        QTest::newRow("negative") << "Wavelength" << -1.0 << false << "API_WAttrOutsideLimit";
        QTest::newRow("wavelength while moving")
            << "Wavelength" << 700.0 << true << "HALVORIN_Moving";
        QTest::newRow("position while moving")
            << "Position" << 12000.0 << true << "HALVORIN_Moving";
        QTest::newRow("output while moving") << "Output" << 0.0 << true << "HALVORIN_Moving";
        QTest::newRow("user calibration while moving")
            << "UserCalibration" << 1.0 << true << "HALVORIN_Moving";
        QTest::newRow("Home while moving") << "Home" << 0.0 << true << "HALVORIN_Moving";
    }
    void refusedWrites() {
        QFETCH(QString, attribute);
        QFETCH(double, value);
        QFETCH(bool, while_moving);
        QFETCH(QString, reason);
        if (while_moving) {
            sim().setMotionTimeScale(0.5);
            const double far = readValue<double>(device(), "Wavelength") > 700 ? 300.0 : 1000.0;
            writeValue(device(), "Wavelength", far);
            QTRY_VERIFY_WITH_TIMEOUT(sim().isMoving(), TIMEOUT_MS);
        }
        sim().clearReceived();
        const QByteArray name = attribute.toLatin1();
        const std::optional<Failure> failure = failureOf([&] {
            if (attribute == u"Home") {
                device().command_inout("Home");
            } else if (attribute == u"Position") {
                writeValue(device(), name.constData(), static_cast<Tango::DevLong64>(value));
            } else if (attribute == u"Output" || attribute == u"UserCalibration") {
                writeValue(device(), name.constData(), value != 0.0);
            } else {
                writeValue(device(), name.constData(), value);
            }
        });
        QVERIFY2(failure.has_value(), "the write was refused");
        QCOMPARE(failure->reason, reason);
        QVERIFY(!failure->description.isEmpty());
        REACH_STATE(device(), Tango::ON);
        QCOMPARE(commandsIn(sim().received()), QStringList{});
    }

    // Every read comes from the service's snapshot: nothing goes down the line.
    void readsSendNothing() {
        sim().clearReceived();
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> names{"Wavelength",      "Position",      "Output",
                                           "UserCalibration", "Energy",        "Wavenumber",
                                           "SerialNumber",    "Product",       "Firmware",
                                           "Equation",        "ZeroOrderSteps"};
            delete device().read_attributes(names);
            stateOf(device());
            statusOf(device());
        }
        QCOMPARE(sim().received(), QStringList{});
    }

    // Position, Output and UserCalibration reach the instrument and read back.
    void otherWrites() {
        writeValue(device(), "Position", Tango::DevLong64{12000});
        REACH_STATE(device(), Tango::ON);
        QCOMPARE(sim().position(), 12000);
        QCOMPARE(readValue<Tango::DevLong64>(device(), "Position"), 12000);

        writeValue(device(), "Wavelength", 550.0);
        REACH_STATE(device(), Tango::ON);
        writeValue(device(), "Output", false);
        REACH_STATE(device(), Tango::ON);
        QCOMPARE(sim().position(), OFF_POSITION);
        QCOMPARE(readValue<bool>(device(), "Output"), false);
        writeValue(device(), "Output", true);
        REACH_STATE(device(), Tango::ON);
        QCOMPARE(sim().position(), STEPS_AT_550_NM);
        QCOMPARE(readValue<bool>(device(), "Output"), true);
        QCOMPARE(readValue<double>(device(), "Wavelength"), 550.0);

        for (const bool use : {true, false}) {
            writeValue(device(), "UserCalibration", use);
            REACH_STATE(device(), Tango::ON);
            QCOMPARE(sim().usesUserCalibration(), use);
            QCOMPARE(readValue<bool>(device(), "UserCalibration"), use);
        }
    }

    // The calibration in use, at expert level: the factory equation and zeroth order.
    void calibrationDetails() {
        Tango::DeviceAttribute equation = device().read_attribute("Equation");
        std::vector<double> terms;
        equation >> terms;
        terms.resize(equation.get_dim_x());  // the read part; the set point follows
        QCOMPARE(terms.size(), std::size_t{4});
        QCOMPARE(terms[0], 1.2e-06);
        QCOMPARE(terms[1], -0.0021);
        QCOMPARE(terms[2], 17.9);
        QCOMPARE(terms[3], 310.0);
        QCOMPARE(readValue<Tango::DevLong64>(device(), "ZeroOrderSteps"), 305);
    }

    // Expert writes of the user calibration: the equation all or nothing, the zeroth order; an
    // equation of the wrong length is refused with nothing sent.
    void calibrationWrites() {
        writeValue(device(), "UserCalibration", true);
        REACH_STATE(device(), Tango::ON);

        sim().clearReceived();
        std::vector<double> three{0.0, 18.0, 300.0};
        const std::optional<Failure> refused =
            failureOf([&] { writeValue(device(), "Equation", three); });
        QVERIFY(refused.has_value());
        QCOMPARE(refused->reason, QStringLiteral("HALVORIN_OutOfRange"));
        QCOMPARE(commandsIn(sim().received()), QStringList{});

        std::vector<double> written{0.0, 1e-05, 18.0, 300.0};
        writeValue(device(), "Equation", written);
        QCOMPARE(stateOf(device()), Tango::MOVING);
        REACH_STATE(device(), Tango::ON);
        Tango::DeviceAttribute equation = device().read_attribute("Equation");
        std::vector<double> terms;
        equation >> terms;
        terms.resize(equation.get_dim_x());
        QCOMPARE(terms, written);

        writeValue(device(), "ZeroOrderSteps", Tango::DevLong64{320});
        REACH_STATE(device(), Tango::ON);
        QCOMPARE(readValue<Tango::DevLong64>(device(), "ZeroOrderSteps"), 320);

        writeValue(device(), "UserCalibration", false);
        REACH_STATE(device(), Tango::ON);
    }

    // Tango's Init lets go of the instrument and connects to it again, moving nothing.
    void initConnectsAgain() {
        const long long position = sim().position();
        sim().clearReceived();
        device().command_inout("Init");
        REACH_STATE(device(), Tango::ON);
        QVERIFY(sim().received().contains(QStringLiteral("<serial?>")));  // it looked again
        QCOMPARE(commandsIn(sim().received()), QStringList{});
        QCOMPARE(sim().position(), position);
        QCOMPARE(readText(device(), "SerialNumber"), QStringLiteral("10231"));
    }

    // Home returns at once with MOVING; Stop ends the wait for the homing, long before the
    // homing itself would have ended.
    void homeAndStopDuringHoming() {
        sim().setMotionTimeScale(1.0);
        device().command_inout("Home");
        QCOMPARE(stateOf(device()), Tango::MOVING);
        QTRY_VERIFY_WITH_TIMEOUT(sim().isMoving(), TIMEOUT_MS);
        device().command_inout("Stop");
        REACH_STATE(device(), Tango::ON, 2s);
        QVERIFY2(sim().isMoving(), "ON came from the Stop, not from the homing's end");
    }

    // Unplugged: FAULT naming the port; the same instrument back on another port: ON again by
    // itself, nothing moved.
    void unplugAndReplug() {
        SimulatorFixture fixture;
        fixture.start();
        fixture.sim->setPosition(STEPS_AT_550_NM, true);
        TangoServerProcess server;
        QVERIFY2(server.start({fixture.port()}), qPrintable(server.output()));
        REACH_STATE(server.device(), Tango::ON);
        const double wavelength = readValue<double>(server.device(), "Wavelength");

        fixture.sim->unplug();
        REACH_STATE(server.device(), Tango::FAULT);
        QVERIFY2(statusOf(server.device()).contains(fixture.port()),
                 qPrintable(statusOf(server.device())));
        const std::optional<Failure> refused =
            failureOf([&] { writeValue(server.device(), "Wavelength", 600.0); });
        QVERIFY(refused.has_value());
        QCOMPARE(refused->reason, QStringLiteral("HALVORIN_Fault"));

        fixture.sim->clearReceived();
        QVERIFY(fixture.sim->plugIn(fixture.port()));
        REACH_STATE(server.device(), Tango::ON);
        QCOMPARE(fixture.sim->position(), STEPS_AT_550_NM);
        QCOMPARE(commandsIn(fixture.sim->received()), QStringList{});
        QCOMPARE(readValue<double>(server.device(), "Wavelength"), wavelength);
    }

    // Another program holds the port: FAULT "in use", nothing sent; free again: ON.
    void portHeldByAnotherProgram() {
        SimulatorFixture fixture;
        fixture.start();
        QVERIFY(fixture.sim->holdPort(true));
        TangoServerProcess server;
        QVERIFY2(server.start({fixture.port()}), qPrintable(server.output()));
        REACH_STATE(server.device(), Tango::FAULT);
        QVERIFY2(statusOf(server.device()).contains(QStringLiteral("in use")),
                 qPrintable(statusOf(server.device())));
        QVERIFY2(statusOf(server.device()).contains(fixture.port()),
                 qPrintable(statusOf(server.device())));
        QVERIFY(failureOf([&] { server.device().command_inout("Home"); }).has_value());
        QCOMPARE(fixture.sim->received(), QStringList{});

        QVERIFY(fixture.sim->holdPort(false));
        REACH_STATE(server.device(), Tango::ON);
    }

    // Several instruments: FAULT naming them, until a property chooses one.
    void severalInstruments_data() {
        QTest::addColumn<QStringList>("properties");
        QTest::addColumn<QString>("serial");  // the one chosen, or empty for FAULT
        QTest::newRow("no property") << QStringList{} << "";
        QTest::newRow("SerialNumber") << QStringList{"SerialNumber: 10232"} << "10232";
        QTest::newRow("Port") << QStringList{"Port: FIRST"} << "10231";
    }
    void severalInstruments() {
        QFETCH(QStringList, properties);
        QFETCH(QString, serial);
        SimulatorFixture first;
        first.start();
        SimulatorFixture second;
        second.sim = std::make_unique<InstrumentSimulator>(InstrumentSimulator::Identity{
            QStringLiteral("TMC300"), 10232, QStringLiteral("1.2.0")});
        second.sim->setMotionTimeScale(0.0);
        second.links = std::make_unique<QTemporaryDir>();
        second.address = second.links->filePath(QStringLiteral("tarvex-monochromator"));
        QVERIFY(second.sim->setLink(second.address));

        QTemporaryDir folder;
        QString file;
        if (!properties.isEmpty()) {
            file = folder.filePath(QStringLiteral("properties.res"));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(TangoServerProcess::propertyFile(properties)
                          .replace(QStringLiteral("FIRST"), first.port())
                          .toUtf8());
        }
        TangoServerProcess server;
        QVERIFY2(server.start({first.port(), second.port()}, file), qPrintable(server.output()));
        if (serial.isEmpty()) {
            REACH_STATE(server.device(), Tango::FAULT);
            const QString status = statusOf(server.device());
            for (const QString& words :
                 {QStringLiteral("10231"), QStringLiteral("10232"), first.port(), second.port(),
                  QStringLiteral("SerialNumber")}) {
                QVERIFY2(status.contains(words), qPrintable(status));
            }
            QCOMPARE(first.sim->received().filter(QStringLiteral("?>")).size(),
                     first.sim->received().size());
            return;
        }
        REACH_STATE(server.device(), Tango::ON);
        QCOMPARE(readText(server.device(), "SerialNumber"), serial);
    }

    // SIGTERM and SIGINT end the server in order: exit status 0, and another program can take
    // the port at once.
    void terminationFreesThePort_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void terminationFreesThePort() {
        QFETCH(int, signal);
        SimulatorFixture fixture;
        fixture.start();
        TangoServerProcess server;
        QVERIFY2(server.start({fixture.port()}), qPrintable(server.output()));
        REACH_STATE(server.device(), Tango::ON);
        QVERIFY(!fixture.sim->holdPort(true));  // the server holds it

        QCOMPARE(::kill(static_cast<pid_t>(server.pid()), signal), 0);
        QVERIFY2(server.process().waitForFinished(TIMEOUT_MS), qPrintable(server.output()));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY(fixture.sim->holdPort(true));
    }
};

QTEST_GUILESS_MAIN(TstTangoServer)
#include "tst_tangoserver.moc"
