#include "InstrumentSimulator.h"
#include "PtyClient.h"

#include <signal.h>

#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// "<word a b>\r\n" -> {"word", "a", "b"}
QStringList words(const QByteArray& reply) {
    QString text = QString::fromUtf8(reply).trimmed();
    if (text.startsWith(QLatin1Char('<')) && text.endsWith(QLatin1Char('>'))) {
        text = text.mid(1, text.size() - 2);
    }
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// One exchange that the instrument accepts; false on silence or a rejection.
bool send(const QString& port, QByteArrayView request) {
    const QByteArray reply = exchange(port, request);
    return reply.endsWith('\n') && !reply.contains("error") && !reply.contains("invalid");
}

// The first value of the reply to `request`, or an empty string.
QString ask(const InstrumentSimulator& sim, const QByteArray& request) {
    const QStringList reply = words(exchange(sim.portName(), request));
    return reply.size() > 1 ? reply[1] : QString();
}

long long askWhole(const InstrumentSimulator& sim, const QByteArray& request) {
    bool ok = false;
    const long long value = ask(sim, request).toLongLong(&ok);
    return ok ? value : std::numeric_limits<long long>::min();
}

double askReal(const InstrumentSimulator& sim, const QByteArray& request) {
    bool ok = false;
    const double value = ask(sim, request).toDouble(&ok);
    return ok ? value : std::nan("");
}

// Polls as the driver does until the motor reports stillness; false if it never does.
bool waitUntilStill(const InstrumentSimulator& sim) {
    QDeadlineTimer deadline(20s);
    while (!deadline.hasExpired()) {
        if (askWhole(sim, "<motorstatus?>") == 0 && askReal(sim, "<speed?>") == 0.0) {
            return true;
        }
    }
    return false;
}

struct Equation {
    double cubic, quadratic, linear, constant;
    [[nodiscard]] long long positionOf(double nm) const {
        return static_cast<long long>(
            std::trunc(((cubic * nm + quadratic) * nm + linear) * nm + constant));
    }
};

// The factory calibration as the instrument itself reports it.
Equation factoryEquation(const InstrumentSimulator& sim) {
    send(sim.portName(), "<factory 1>");
    const Equation eq{askReal(sim, "<factorycubic?>"), askReal(sim, "<factoryquadratic?>"),
                      askReal(sim, "<factorylinear?>"), askReal(sim, "<factoryconstant?>")};
    send(sim.portName(), "<factory 0>");
    return eq;
}

long long factoryZeroOrder(const InstrumentSimulator& sim) {
    send(sim.portName(), "<factory 1>");
    const long long steps = askWhole(sim, "<factoryzeroordersteps?>");
    send(sim.portName(), "<factory 0>");
    return steps;
}

// A simulator whose grating is homed and whose moves end at once.
std::unique_ptr<InstrumentSimulator> readySimulator() {
    auto sim = std::make_unique<InstrumentSimulator>();
    sim->setMotionTimeScale(0.0);
    sim->setPosition(1000, true);
    return sim;
}

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = decoder(bytes);
    return !decoder.hasError();
}

}  // namespace

class TestSimulator : public QObject {
    Q_OBJECT

private slots:
    void identification_data();
    void identification();
    void queriesAnswerInTheirKind_data();
    void queriesAnswerInTheirKind();
    void setCommands_data();
    void setCommands();
    void gotoIsUndefUntilHomed();
    void motionProfile_data();
    void motionProfile();
    void timeScaleZeroEndsMovesAtOnce();
    void wavelengthFollowsTheActiveCalibration_data();
    void wavelengthFollowsTheActiveCalibration();
    void wavelengthQuery_data();
    void wavelengthQuery();
    void unhomedWavelengthHomesOnTheWay();
    void factoryReadsNeedFactoryMode_data();
    void factoryReadsNeedFactoryMode();
    void userCalibrationStartsAsFactoryCopyAndIsKept();
    void faultKnobs_data();
    void faultKnobs();
    void wildcardKnobHitsEveryWord();
    void rejectedCommandsDoNothingLostRepliesStillAct_data();
    void rejectedCommandsDoNothingLostRepliesStillAct();
    void undefForever();
    void motorNeverStops();
    void replyDelay();
    void chunkedReplies();
    void requestsAcrossReadsAndNoise();
    void staleReplyIsNotReadByTheNextClient();
    void receivedRecordsRequestsAsSent();
    void unplug_data();
    void unplug();
    void unplugDuringHomingEndsTheWait();
    void link();
    void linkRefusesToReplaceAFile();
    void noDescriptorOrThreadLeft_data();
    void noDescriptorOrThreadLeft();
};

void TestSimulator::identification_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("product") << QByteArray("<device?>") << QByteArray("<device TMC301>\r\n");
    QTest::newRow("serial number") << QByteArray("<serial?>") << QByteArray("<serial 4711>\r\n");
    QTest::newRow("firmware") << QByteArray("<firmware?>") << QByteArray("<firmware 2.0.1b3>\r\n");
}

void TestSimulator::identification() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    const InstrumentSimulator sim({QStringLiteral("TMC301"), 4711, QStringLiteral("2.0.1b3")});
    QCOMPARE(exchange(sim.portName(), request), reply);
}

void TestSimulator::queriesAnswerInTheirKind_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("whole");
    for (const char* word : {"pos", "motorstatus", "usercal", "calibrated", "zeroordersteps"}) {
        QTest::newRow(word) << QByteArray(word) << true;
    }
    for (const char* word :
         {"speed", "maxspeed", "wavelength", "cubic", "quadratic", "linear", "constant"}) {
        QTest::newRow(word) << QByteArray(word) << false;
    }
}

void TestSimulator::queriesAnswerInTheirKind() {
    QFETCH(QByteArray, word);
    QFETCH(bool, whole);
    const auto sim = readySimulator();
    const QByteArray reply = exchange(sim->portName(), "<" + word + "?>");
    QVERIFY2(reply.startsWith("<" + word + " ") && reply.endsWith(">\r\n"), reply.constData());
    const QStringList values = words(reply);
    QCOMPARE(values.size(), 2);
    bool ok = false;
    if (whole) {
        values[1].toLongLong(&ok);
    } else {
        values[1].toDouble(&ok);
        // A real number never reads as a whole one: the driver parses them differently.
        QVERIFY2(values[1].contains(QLatin1Char('.')) || values[1].contains(QLatin1Char('e')),
                 qPrintable(values[1]));
    }
    QVERIFY2(ok, reply.constData());
}

void TestSimulator::setCommands_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    const auto row = [](const char* name, const char* request, const char* reply) {
        QTest::newRow(name) << QByteArray(request) << QByteArray(reply) + "\r\n";
    };
    row("wavelength real", "<wavelength 550.0>", "<wavelength 550.0>");
    row("wavelength zeroth order", "<wavelength 0>", "<wavelength 0>");
    row("wavelengthd", "<wavelengthd 412.5>", "<wavelengthd 412.5>");
    row("goto", "<goto 1500>", "<goto 1500>");
    row("move", "<move -10 500>", "<move -10 500>");
    row("maxspeed", "<maxspeed 1500>", "<maxspeed 1500>");
    row("cubic in exponent form", "<cubic 1e-05>", "<cubic 1e-05>");
    row("constant whole", "<constant 0>", "<constant 0>");
    row("zeroordersteps", "<zeroordersteps 300>", "<zeroordersteps 300>");
    row("usercal", "<usercal 1>", "<usercal 1>");
    row("factory", "<factory 0>", "<factory 0>");
    row("unknown word", "<frobnicate?>", "<invalid command>");
    row("goto with a real", "<goto 12.5>", "<goto error>");
    row("move without steps", "<move>", "<move error>");
    row("move at zero speed", "<move 10 0>", "<move error>");
    row("goto past the travel", "<goto 999999>", "<goto error>");
    row("wavelength past the travel", "<wavelength 5000.0>", "<wavelength error>");
    row("negative wavelength", "<wavelength -1.0>", "<wavelength error>");
    row("usercal not a flag", "<usercal 2>", "<usercal error>");
    row("maxspeed zero", "<maxspeed 0>", "<maxspeed error>");
    row("pos set", "<pos 5>", "<pos error>");
}

void TestSimulator::setCommands() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    const auto sim = readySimulator();
    QCOMPARE(exchange(sim->portName(), request), reply);
}

void TestSimulator::gotoIsUndefUntilHomed() {
    InstrumentSimulator sim;
    sim.setMotionTimeScale(0.05);  // a homing run of a fifth of a second or so
    const long long start = sim.position();

    QVERIFY(words(exchange(sim.portName(), "<goto 1000>")).contains(QStringLiteral("undef")));
    QCOMPARE(sim.position(), start);
    QVERIFY(!sim.isHomed());

    PtyClient homing(sim.portName());
    QVERIFY(homing.write("<home>"));
    // The reply marks the end of homing, so nothing comes while the grating runs.
    const auto early = homing.readLine(20ms);
    QCOMPARE(early.end, PtyClient::End::Quiet);
    QVERIFY(sim.isMoving());
    const auto done = homing.readLine(5s);
    QCOMPARE(done.end, PtyClient::End::LineFeed);
    QCOMPARE(words(done.bytes).value(0), QStringLiteral("home"));
    homing.close();
    QVERIFY(sim.isHomed());
    QCOMPARE(askWhole(sim, "<pos?>"), 0);

    QCOMPARE(exchange(sim.portName(), "<goto 1000>"), QByteArray("<goto 1000>\r\n"));
    QVERIFY(waitUntilStill(sim));
    QCOMPARE(askWhole(sim, "<pos?>"), 1000);
}

void TestSimulator::motionProfile_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<long long>("end");
    QTest::addColumn<double>("top_speed");  // 0: never reached
    QTest::addColumn<QList<int>>("phases");
    // The grating starts at step 1000.
    QTest::newRow("goto at maxspeed")
        << QByteArray("<goto 4000>") << 4000LL << 2000.0 << QList<int>{1, 2, 3, 0};
    QTest::newRow("move at its own speed")
        << QByteArray("<move 400 300>") << 1400LL << 300.0 << QList<int>{1, 2, 3, 0};
    QTest::newRow("move backwards")
        << QByteArray("<move -600 500>") << 400LL << 500.0 << QList<int>{1, 2, 3, 0};
    // Too short to reach full speed: straight from accelerating to decelerating.
    QTest::newRow("short move never cruises")
        << QByteArray("<move 200 2000>") << 1200LL << 0.0 << QList<int>{1, 3, 0};
}

void TestSimulator::motionProfile() {
    QFETCH(QByteArray, request);
    QFETCH(long long, end);
    QFETCH(double, top_speed);
    QFETCH(QList<int>, phases);
    InstrumentSimulator sim;
    sim.setPosition(1000, true);
    sim.setMotionTimeScale(0.5);
    const long long start = 1000;

    QVERIFY(send(sim.portName(), request));
    QList<int> seen;
    double fastest = 0.0;
    long long last_position = start;
    bool position_monotonic = true;
    QDeadlineTimer deadline(20s);
    while (!deadline.hasExpired()) {
        const long long status = askWhole(sim, "<motorstatus?>");
        const double speed = askReal(sim, "<speed?>");
        const long long position = askWhole(sim, "<pos?>");
        QVERIFY(speed >= 0.0);
        fastest = std::max(fastest, speed);
        position_monotonic = position_monotonic && (end - start) * (position - last_position) >= 0;
        last_position = position;
        if (seen.isEmpty() || seen.last() != status) {
            seen.append(static_cast<int>(status));
        }
        if (status == 0 && speed == 0.0) {
            break;
        }
    }
    QCOMPARE(seen, phases);
    QVERIFY(position_monotonic);
    QCOMPARE(sim.position(), end);
    if (top_speed > 0.0) {
        QCOMPARE(fastest, top_speed);
    } else {
        QVERIFY(fastest > 0.0 && fastest < 2000.0);
    }
}

void TestSimulator::timeScaleZeroEndsMovesAtOnce() {
    const auto sim = readySimulator();
    QVERIFY(send(sim->portName(), "<goto 2500>"));
    QCOMPARE(askWhole(*sim, "<motorstatus?>"), 0);
    QCOMPARE(askReal(*sim, "<speed?>"), 0.0);
    QCOMPARE(askWhole(*sim, "<pos?>"), 2500);
    QVERIFY(!sim->isMoving());
}

void TestSimulator::wavelengthFollowsTheActiveCalibration_data() {
    QTest::addColumn<bool>("user");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<double>("nm");
    QTest::newRow("factory, 550 nm") << false << QByteArray("wavelength") << 550.0;
    QTest::newRow("factory, 260 nm") << false << QByteArray("wavelength") << 260.0;
    QTest::newRow("factory, 1100 nm") << false << QByteArray("wavelength") << 1100.0;
    QTest::newRow("factory, zeroth order") << false << QByteArray("wavelength") << 0.0;
    QTest::newRow("factory, direct") << false << QByteArray("wavelengthd") << 412.5;
    QTest::newRow("user, 550 nm") << true << QByteArray("wavelength") << 550.0;
    QTest::newRow("user, zeroth order") << true << QByteArray("wavelength") << 0.0;
    QTest::newRow("user, direct") << true << QByteArray("wavelengthd") << 700.25;
}

void TestSimulator::wavelengthFollowsTheActiveCalibration() {
    QFETCH(bool, user);
    QFETCH(QByteArray, word);
    QFETCH(double, nm);
    const auto sim = readySimulator();
    const QString port = sim->portName();
    Equation eq = factoryEquation(*sim);
    long long zero_order = factoryZeroOrder(*sim);
    if (user) {
        eq = {0.0, 1e-3, 15.5, 120.0};
        zero_order = 140;
        QVERIFY(send(port, "<cubic 0>"));
        QVERIFY(send(port, "<quadratic 0.001>"));
        QVERIFY(send(port, "<linear 15.5>"));
        QVERIFY(send(port, "<constant 120.0>"));
        QVERIFY(send(port, "<zeroordersteps 140>"));
        QVERIFY(send(port, "<usercal 1>"));
    }
    QCOMPARE(sim->usesUserCalibration(), user);

    const QByteArray value = nm == 0.0 ? QByteArray("0") : QByteArray::number(nm, 'f', 2);
    QVERIFY(!exchange(port, "<" + word + " " + value + ">").contains("error"));
    QVERIFY(waitUntilStill(*sim));
    QCOMPARE(askWhole(*sim, "<pos?>"), nm == 0.0 ? zero_order : eq.positionOf(nm));
}

void TestSimulator::wavelengthQuery_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("after a set") << QByteArray("<wavelength 550.0>") << 550.0 << 0.0;
    QTest::newRow("after a direct set") << QByteArray("<wavelengthd 632.8>") << 632.8 << 0.0;
    QTest::newRow("at the zeroth order") << QByteArray("<wavelength 0>") << 0.0 << 0.0;
    // The equation of the factory calibration, solved for the step the grating went to.
    QTest::newRow("after a goto elsewhere") << QByteArray("goto:700") << 700.0 << 0.1;
    QTest::newRow("after a move") << QByteArray("move:480") << 480.0 << 0.1;
}

void TestSimulator::wavelengthQuery() {
    QFETCH(QByteArray, request);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    const auto sim = readySimulator();
    const QString port = sim->portName();
    if (request.startsWith("<")) {
        QVERIFY(send(port, request));
    } else {
        QVERIFY(send(port, "<wavelength 550.0>"));
        const long long target = factoryEquation(*sim).positionOf(expected);
        if (request.startsWith("goto")) {
            QVERIFY(send(port, "<goto " + QByteArray::number(target) + ">"));
        } else {
            const long long steps = target - sim->position();
            QVERIFY(send(port, "<move " + QByteArray::number(steps) + " 2000>"));
        }
    }
    const QByteArray reply = exchange(port, "<wavelength?>");
    const QString value = words(reply).value(1);
    QVERIFY2(value.contains(QLatin1Char('.')), reply.constData());  // a real, also for 0
    QVERIFY2(std::abs(value.toDouble() - expected) <= tolerance, reply.constData());
}

void TestSimulator::unhomedWavelengthHomesOnTheWay() {
    InstrumentSimulator sim;
    sim.setMotionTimeScale(0.0);
    QVERIFY(!sim.isHomed());
    QVERIFY(send(sim.portName(), "<wavelength 550.0>"));
    QVERIFY(waitUntilStill(sim));
    QVERIFY(sim.isHomed());
    QCOMPARE(sim.position(), factoryEquation(sim).positionOf(550.0));
}

void TestSimulator::factoryReadsNeedFactoryMode_data() {
    QTest::addColumn<QByteArray>("word");
    for (const char* word : {"factorycubic", "factoryquadratic", "factorylinear", "factoryconstant",
                             "factoryzeroordersteps"}) {
        QTest::newRow(word) << QByteArray(word);
    }
}

void TestSimulator::factoryReadsNeedFactoryMode() {
    QFETCH(QByteArray, word);
    const auto sim = readySimulator();
    const QString port = sim->portName();
    const QByteArray query = "<" + word + "?>";
    QVERIFY(exchange(port, query).contains("error"));
    QCOMPARE(exchange(port, "<factory 1>"), QByteArray("<factory 1>\r\n"));
    const QByteArray inside = exchange(port, query);
    QVERIFY2(!inside.contains("error"), inside.constData());
    bool ok = false;
    words(inside).value(1).toDouble(&ok);
    QVERIFY2(ok, inside.constData());
    QVERIFY(send(port, "<factory 0>"));
    QVERIFY(exchange(port, query).contains("error"));
}

void TestSimulator::userCalibrationStartsAsFactoryCopyAndIsKept() {
    const auto sim = readySimulator();
    const QString port = sim->portName();
    const Equation factory = factoryEquation(*sim);
    QCOMPARE(askReal(*sim, "<cubic?>"), factory.cubic);
    QCOMPARE(askReal(*sim, "<quadratic?>"), factory.quadratic);
    QCOMPARE(askReal(*sim, "<linear?>"), factory.linear);
    QCOMPARE(askReal(*sim, "<constant?>"), factory.constant);
    QCOMPARE(askWhole(*sim, "<zeroordersteps?>"), factoryZeroOrder(*sim));

    QVERIFY(send(port, "<linear 18.5>"));
    QVERIFY(send(port, "<zeroordersteps 290>"));
    QVERIFY(send(port, "<usercal 1>"));
    QVERIFY(send(port, "<usercal 0>"));
    QVERIFY(send(port, "<wavelength 550.0>"));
    QCOMPARE(askReal(*sim, "<linear?>"), 18.5);
    QCOMPARE(askWhole(*sim, "<zeroordersteps?>"), 290);
    QCOMPARE(factoryEquation(*sim).linear, factory.linear);
}

enum class Knob { Silent, Garbage, NonUtf8, Error, Invalid, Override };

void TestSimulator::faultKnobs_data() {
    QTest::addColumn<Knob>("knob");
    QTest::addColumn<std::function<bool(const QByteArray&)>>("check");
    using Check = std::function<bool(const QByteArray&)>;
    QTest::newRow("silent") << Knob::Silent
                            << Check([](const QByteArray& r) { return r.isEmpty(); });
    QTest::newRow("garbage") << Knob::Garbage << Check([](const QByteArray& r) {
        const QByteArray body = r.trimmed();
        const bool printable =
            std::all_of(body.begin(), body.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
        const bool has_letter = std::any_of(body.begin(), body.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        return r.endsWith('\n') && !body.isEmpty() && printable && !has_letter &&
               !body.contains('<') && !body.contains('>');
    });
    QTest::newRow("non-UTF-8") << Knob::NonUtf8 << Check([](const QByteArray& r) {
        return r.endsWith('\n') && !isValidUtf8(r);
    });
    QTest::newRow("error") << Knob::Error
                           << Check([](const QByteArray& r) { return r == "<pos error>\r\n"; });
    QTest::newRow("invalid") << Knob::Invalid << Check([](const QByteArray& r) {
        return r == "<invalid command>\r\n";
    });
    QTest::newRow("override") << Knob::Override
                              << Check([](const QByteArray& r) { return r == "<pos 12.5>\n"; });
}

void TestSimulator::faultKnobs() {
    QFETCH(Knob, knob);
    QFETCH(std::function<bool(const QByteArray&)>, check);
    const auto sim = readySimulator();
    const auto set = [&](const QString& word) {
        switch (knob) {
            case Knob::Silent:
                sim->setSilentOn(word);
                break;
            case Knob::Garbage:
                sim->setGarbageOn(word);
                break;
            case Knob::NonUtf8:
                sim->setNonUtf8On(word);
                break;
            case Knob::Error:
                sim->setErrorOn(word);
                break;
            case Knob::Invalid:
                sim->setInvalidOn(word);
                break;
            case Knob::Override:
                sim->setReplyOverride(word, "<pos 12.5>");
                break;
        }
    };
    const QString port = sim->portName();
    const QByteArray normal = exchange(port, "<pos?>");
    set(QStringLiteral("pos"));
    const QByteArray faulty = exchange(port, "<pos?>", 300ms);
    QVERIFY2(check(faulty), faulty.toHex(' ').constData());
    QCOMPARE(exchange(port, "<serial?>"), QByteArray("<serial 10231>\r\n"));
    set(QString());
    QCOMPARE(exchange(port, "<pos?>"), normal);
}

void TestSimulator::wildcardKnobHitsEveryWord() {
    const auto sim = readySimulator();
    sim->setErrorOn(QStringLiteral("*"));
    QCOMPARE(exchange(sim->portName(), "<serial?>"), QByteArray("<serial error>\r\n"));
    QCOMPARE(exchange(sim->portName(), "<goto 5>"), QByteArray("<goto error>\r\n"));
    // An override is more specific than any other knob.
    sim->setReplyOverride(QStringLiteral("serial"), "<serial 1>\r\n");
    QCOMPARE(exchange(sim->portName(), "<serial?>"), QByteArray("<serial 1>\r\n"));
    sim->setReplyOverride(QString(), {});
    sim->setErrorOn(QString());
    QCOMPARE(exchange(sim->portName(), "<serial?>"), QByteArray("<serial 10231>\r\n"));
}

void TestSimulator::rejectedCommandsDoNothingLostRepliesStillAct_data() {
    QTest::addColumn<Knob>("knob");
    QTest::addColumn<long long>("after");
    QTest::newRow("error: stays") << Knob::Error << 1000LL;
    QTest::newRow("invalid: stays") << Knob::Invalid << 1000LL;
    QTest::newRow("silent: moves") << Knob::Silent << 1500LL;
    QTest::newRow("garbage: moves") << Knob::Garbage << 1500LL;
}

void TestSimulator::rejectedCommandsDoNothingLostRepliesStillAct() {
    QFETCH(Knob, knob);
    QFETCH(long long, after);
    const auto sim = readySimulator();
    const QString word = QStringLiteral("goto");
    switch (knob) {
        case Knob::Error:
            sim->setErrorOn(word);
            break;
        case Knob::Invalid:
            sim->setInvalidOn(word);
            break;
        case Knob::Silent:
            sim->setSilentOn(word);
            break;
        case Knob::Garbage:
            sim->setGarbageOn(word);
            break;
        default:
            QFAIL("no row for this knob");
    }
    (void)exchange(sim->portName(), "<goto 1500>", 200ms);
    QCOMPARE(sim->position(), after);
}

void TestSimulator::undefForever() {
    const auto sim = readySimulator();
    sim->setUndefForever(true);
    QVERIFY(sim->isHomed());
    QCOMPARE(exchange(sim->portName(), "<goto 1500>"), QByteArray("<goto undef>\r\n"));
    QVERIFY(send(sim->portName(), "<home>"));
    QCOMPARE(exchange(sim->portName(), "<goto 1500>"), QByteArray("<goto undef>\r\n"));
    QCOMPARE(sim->position(), 0);
    sim->setUndefForever(false);
    QCOMPARE(exchange(sim->portName(), "<goto 1500>"), QByteArray("<goto 1500>\r\n"));
}

void TestSimulator::motorNeverStops() {
    const auto sim = readySimulator();
    sim->setMotorNeverStops(true);
    QVERIFY(send(sim->portName(), "<goto 1500>"));
    QVERIFY(askWhole(*sim, "<motorstatus?>") != 0);
    QVERIFY(askReal(*sim, "<speed?>") > 0.0);
    QVERIFY(sim->isMoving());
    sim->setMotorNeverStops(false);
    QVERIFY(waitUntilStill(*sim));
    QCOMPARE(sim->position(), 1500);
}

void TestSimulator::replyDelay() {
    const auto sim = readySimulator();
    sim->setReplyDelay(400ms);
    PtyClient client(sim->portName());
    QVERIFY(client.write("<serial?>"));
    QCOMPARE(client.readLine(50ms).end, PtyClient::End::Quiet);
    const auto line = client.readLine(5s);
    QCOMPARE(line.bytes, QByteArray("<serial 10231>\r\n"));
}

void TestSimulator::chunkedReplies() {
    const auto sim = readySimulator();
    sim->setChunkedReplies(4, 40ms);
    PtyClient client(sim->portName());
    QVERIFY(client.write("<serial?>"));
    const auto line = client.readLine(2s);
    QCOMPARE(line.bytes, QByteArray("<serial 10231>\r\n"));
    QVERIFY2(line.reads >= 2, "the reply came in one piece");
    client.close();

    sim->setChunkedReplies(0, 0ms);
    QCOMPARE(exchange(sim->portName(), "<serial?>"), QByteArray("<serial 10231>\r\n"));
}

void TestSimulator::requestsAcrossReadsAndNoise() {
    const auto sim = readySimulator();
    {
        PtyClient client(sim->portName());
        QVERIFY(client.write("<ser"));
        std::this_thread::sleep_for(50ms);
        QVERIFY(client.write("ial?>"));
        QCOMPARE(client.readLine(2s).bytes, QByteArray("<serial 10231>\r\n"));
    }
    QCOMPARE(exchange(sim->portName(), "\r\nnoise> <device?>"), QByteArray("<device TMC300>\r\n"));
    {
        PtyClient client(sim->portName());
        QVERIFY(client.write("<device?><serial?>"));
        QCOMPARE(client.readLine(2s).bytes, QByteArray("<device TMC300>\r\n"));
        QCOMPARE(client.readLine(2s).bytes, QByteArray("<serial 10231>\r\n"));
    }
    QCOMPARE(sim->received(), (QStringList{"<serial?>", "<device?>", "<device?>", "<serial?>"}));
}

void TestSimulator::staleReplyIsNotReadByTheNextClient() {
    const auto sim = readySimulator();
    sim->setReplyDelay(100ms);
    {
        PtyClient impatient(sim->portName());
        QVERIFY(impatient.write("<pos?>"));
    }  // closed before the reply came, as after a read time-out
    QVERIFY(sim->waitForReceived(1, 2s));
    std::this_thread::sleep_for(300ms);  // the late reply is out by now
    QCOMPARE(exchange(sim->portName(), "<serial?>"), QByteArray("<serial 10231>\r\n"));
}

void TestSimulator::receivedRecordsRequestsAsSent() {
    const auto sim = readySimulator();
    QVERIFY(send(sim->portName(), "<move -10 500>"));
    QVERIFY(send(sim->portName(), "<cubic 1e-05>"));
    QVERIFY(send(sim->portName(), "<home>"));
    QCOMPARE(sim->received(), (QStringList{"<move -10 500>", "<cubic 1e-05>", "<home>"}));
    sim->clearReceived();
    QVERIFY(sim->received().isEmpty());
    QVERIFY(!sim->waitForReceived(1, 50ms));
    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        send(sim->portName(), "<pos?>");
    });
    QVERIFY(sim->waitForReceived(1, 5s));
    late.join();
    QCOMPARE(sim->received(), QStringList{"<pos?>"});
}

void TestSimulator::unplug_data() {
    QTest::addColumn<int>("after");  // 0: unplug() now
    QTest::newRow("unplugged by hand") << 0;
    QTest::newRow("after one request") << 1;
    QTest::newRow("after three requests") << 3;
}

void TestSimulator::unplug() {
    QFETCH(int, after);
    QTemporaryDir dir;
    const auto sim = readySimulator();
    const QString pts = sim->portName();
    const QString link = dir.filePath(QStringLiteral("mono"));
    QVERIFY(sim->setLink(link));

    if (after > 0) {
        sim->setDisconnectAfter(after);
        for (int i = 1; i < after; ++i) {
            QCOMPARE(exchange(link, "<serial?>"), QByteArray("<serial 10231>\r\n"));
        }
    }
    PtyClient held(link);
    QVERIFY(held.isOpen());
    if (after == 0) {
        sim->unplug();
    } else {
        // The last answer still arrives whole, then the port goes.
        QVERIFY(held.write("<serial?>"));
        QCOMPARE(held.readLine(2s).bytes, QByteArray("<serial 10231>\r\n"));
    }
    QCOMPARE(held.readLine(3s).end, PtyClient::End::HungUp);
    QVERIFY(!held.write("<serial?>"));

    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QVERIFY(!PtyClient(pts).isOpen());
    QVERIFY(!sim->setLink(link));
    sim->unplug();  // a second time does nothing
}

void TestSimulator::unplugDuringHomingEndsTheWait() {
    InstrumentSimulator sim;  // real speeds: homing takes seconds
    PtyClient homing(sim.portName());
    QVERIFY(homing.write("<home>"));
    QVERIFY(sim.waitForReceived(1, 2s));
    sim.unplug();
    QCOMPARE(homing.readLine(3s).end, PtyClient::End::HungUp);
}

void TestSimulator::link() {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("mono"));
    const QString second = dir.filePath(QStringLiteral("mono2"));
    QString pts;
    {
        InstrumentSimulator sim;
        pts = sim.portName();
        QVERIFY(sim.setLink(first));
        QCOMPARE(sim.portName(), first);
        QCOMPARE(QFileInfo(first).symLinkTarget(), pts);
        QCOMPARE(exchange(first, "<serial?>"), QByteArray("<serial 10231>\r\n"));

        QVERIFY(sim.setLink(first));  // replaces its own link
        QVERIFY(sim.setLink(second));
        QVERIFY(!QFileInfo(first).isSymLink());
        QCOMPARE(QFileInfo(second).symLinkTarget(), pts);

        QVERIFY(!sim.setLink(dir.filePath(QStringLiteral("missing/mono"))));
        QCOMPARE(sim.portName(), second);
    }
    QVERIFY(!QFileInfo(second).isSymLink());
}

void TestSimulator::linkRefusesToReplaceAFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    InstrumentSimulator sim;
    QVERIFY(!sim.setLink(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
    QVERIFY(sim.portName().startsWith(QStringLiteral("/dev/")));
}

enum class Life { Idle, Exchanges, Unplugged, Homing, Linked, Chunked };

void TestSimulator::noDescriptorOrThreadLeft_data() {
    QTest::addColumn<Life>("life");
    QTest::newRow("idle") << Life::Idle;
    QTest::newRow("after exchanges") << Life::Exchanges;
    QTest::newRow("after unplug") << Life::Unplugged;
    QTest::newRow("destroyed while homing") << Life::Homing;
    QTest::newRow("with a link") << Life::Linked;
    QTest::newRow("destroyed mid-reply") << Life::Chunked;
}

void TestSimulator::noDescriptorOrThreadLeft() {
    QFETCH(Life, life);
    QTemporaryDir dir;
    const int descriptors = openDescriptorCount();
    const int threads = threadCount();
    {
        InstrumentSimulator sim;
        PtyClient client(sim.portName());
        switch (life) {
            case Life::Idle:
                break;
            case Life::Exchanges:
                sim.setMotionTimeScale(0.0);
                QVERIFY(send(sim.portName(), "<home>"));
                QVERIFY(send(sim.portName(), "<goto 400>"));
                break;
            case Life::Unplugged:
                sim.unplug();
                break;
            case Life::Homing:
                QVERIFY(client.write("<home>"));
                QVERIFY(sim.waitForReceived(1, 2s));
                break;
            case Life::Linked:
                QVERIFY(sim.setLink(dir.filePath(QStringLiteral("m"))));
                break;
            case Life::Chunked:
                sim.setChunkedReplies(1, 1s);
                QVERIFY(client.write("<serial?>"));
                QVERIFY(sim.waitForReceived(1, 2s));
                break;
        }
        if (life != Life::Unplugged) {
            QCOMPARE(threadCount(), threads + 1);  // the simulator's own, and only that
        }
    }
    QCOMPARE(openDescriptorCount(), descriptors);
    QCOMPARE(threadCount(), threads);
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
