/*
 * Drives simulators as a client on their pseudo-terminal would, through the support helpers, with
 * one short-lived connection per exchange. Replies are cross-checked against the simulator's own
 * accessors such as position, isHomed and isMoving. Most tests start from readySimulator, which is
 * homed at step 1000 and ends moves at once. The homing and motion-profile tests build a plain
 * InstrumentSimulator instead, so motion takes real time and can be watched by polling. Each
 * data-driven slot reads its row table, filled by the matching _data function, back through
 * QFETCH.
 */
#include "SimulatorTestSupport.h"
#include "TestSimulator.h"

#include <QTest>
#include <cmath>

using namespace std::chrono_literals;

void TestSimulator::identification_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // A reply echoes the query word without '?' together with its value, framed in angle brackets
    // and ended by CR LF.
    QTest::newRow("product") << QByteArray("<device?>") << QByteArray("<device TMC301>\r\n");
    QTest::newRow("serial number") << QByteArray("<serial?>") << QByteArray("<serial 4711>\r\n");
    QTest::newRow("firmware") << QByteArray("<firmware?>") << QByteArray("<firmware 2.0.1b3>\r\n");
}

void TestSimulator::identification() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    // The product, serial number and firmware given to the simulator are what it must report.
    const InstrumentSimulator sim({QStringLiteral("TMC301"), 4711, QStringLiteral("2.0.1b3")});
    QCOMPARE(exchange(sim.portName(), request), reply);
}

void TestSimulator::queriesAnswerInTheirKind_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("whole");
    for (const char* word : {"pos", "motorstatus", "usercal", "calibrated", "zeroordersteps"}) {
        // These words must answer with an integer.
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
    // Shape first: the echoed word, one space, the value, then a closing bracket and CR LF.
    QVERIFY2(reply.startsWith("<" + word + " ") && reply.endsWith(">\r\n"), reply.constData());
    const QStringList values = words(reply);
    // Exactly one value after the word.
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
        // Every expected reply gets its CR LF appended here.
        QTest::newRow(name) << QByteArray(request) << QByteArray(reply) + "\r\n";
    };
    // Accepted sets echo the request. Rejected values give "<word error>", and an unknown word
    // gives "<invalid command>".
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
    // goto takes only whole steps.
    row("goto with a real", "<goto 12.5>", "<goto error>");
    row("move without steps", "<move>", "<move error>");
    row("move at zero speed", "<move 10 0>", "<move error>");
    // 999999 steps and 5000 nm are refused, as is setting pos.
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

    // Before homing, goto answers with "undef" among its words and leaves the position as it was.
    QVERIFY(words(exchange(sim.portName(), "<goto 1000>")).contains(QStringLiteral("undef")));
    QCOMPARE(sim.position(), start);
    QVERIFY(!sim.isHomed());

    // A connection kept open, so the test can check for silence during the run and then read the
    // reply on the same client.
    PtyClient homing(sim.portName());
    QVERIFY(homing.write("<home>"));
    // The reply marks the end of homing, so nothing comes while the grating runs.
    const auto early = homing.readLine(20ms);
    // Nothing arrives within 20 ms, while the simulator still reports motion.
    QCOMPARE(early.end, PtyClient::End::Quiet);
    QVERIFY(sim.isMoving());
    // Up to 5 s of silence is allowed before the reply that ends homing.
    const auto done = homing.readLine(5s);
    QCOMPARE(done.end, PtyClient::End::LineFeed);
    QCOMPARE(words(done.bytes).value(0), QStringLiteral("home"));
    homing.close();
    QVERIFY(sim.isHomed());
    // Homing leaves the grating at step 0.
    QCOMPARE(askWhole(sim, "<pos?>"), 0);

    // Once the grating is homed, goto is accepted and echoed at once; waitUntilStill then waits
    // for the move itself.
    QCOMPARE(exchange(sim.portName(), "<goto 1000>"), QByteArray("<goto 1000>\r\n"));
    QVERIFY(waitUntilStill(sim));
    QCOMPARE(askWhole(sim, "<pos?>"), 1000);
}

void TestSimulator::motionProfile_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<long long>("end");
    QTest::addColumn<double>("top_speed");  // 0: never reached
    // The motorstatus values in the order the polls see them, each run of one value counted once.
    QTest::addColumn<QList<int>>("phases");
    // The grating starts at step 1000. Every phase lasts a good part of a second, so a poll
    // loop on a busy machine still sees it.
    QTest::newRow("goto at maxspeed")
        << QByteArray("<goto 2000>") << 2000LL << 2000.0 << QList<int>{1, 2, 3, 0};
    QTest::newRow("move at its own speed")
        << QByteArray("<move 800 1200>") << 1800LL << 1200.0 << QList<int>{1, 2, 3, 0};
    QTest::newRow("move backwards")
        << QByteArray("<move -1000 1600>") << 0LL << 1600.0 << QList<int>{1, 2, 3, 0};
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
    // Homed at 1000 with the default time scale, so the move takes real time.
    sim.setPosition(1000, true);
    const long long start = 1000;

    // The reply comes while the move is under way, so polling starts while the grating runs.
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
        // Sign test: the move's direction times this poll's change must not be negative. For move
        // -1000, end - start is -1000, so each change must be zero or negative.
        position_monotonic = position_monotonic && (end - start) * (position - last_position) >= 0;
        last_position = position;
        // Equal statuses in a row collapse into one entry, so seen lists phases, not polls.
        if (seen.isEmpty() || seen.last() != status) {
            seen.append(static_cast<int>(status));
        }
        // If the deadline passes before the motor stops, the comparisons below fail.
        if (status == 0 && speed == 0.0) {
            break;
        }
    }
    QCOMPARE(seen, phases);
    QVERIFY(position_monotonic);
    QCOMPARE(sim.position(), end);
    if (top_speed > 0.0) {
        // An exact match: the cruise must reach the set speed itself.
        QCOMPARE(fastest, top_speed);
    } else {
        // A short move peaks above zero and below the goto's 2000.
        QVERIFY(fastest > 0.0 && fastest < 2000.0);
    }
}

void TestSimulator::timeScaleZeroEndsMovesAtOnce() {
    const auto sim = readySimulator();
    QVERIFY(send(sim->portName(), "<goto 2500>"));
    // With time scale 0 the move has ended by the next query.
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
        // Own coefficients and zero-order step, sent over the port, then made active with usercal
        // 1.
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

    // The zeroth order is sent as a bare "0", and other values with two decimals, e.g. 412.5 as
    // "412.50".
    const QByteArray value = nm == 0.0 ? QByteArray("0") : QByteArray::number(nm, 'f', 2);
    QVERIFY(!exchange(port, "<" + word + " " + value + ">").contains("error"));
    QVERIFY(waitUntilStill(*sim));
    // 0 nm goes to the zero-order step, and other wavelengths to the truncated equation. For the
    // user set at 550 nm, ((0·550 + 0.001)·550 + 15.5)·550 + 120 = 8947.5, so the step is 8947.
    QCOMPARE(askWhole(*sim, "<pos?>"), nm == 0.0 ? zero_order : eq.positionOf(nm));
}

void TestSimulator::wavelengthQuery_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");
    // Tolerance 0: straight after a set, the query must return the wavelength that was set.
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
        // readySimulator uses the factory calibration, so the factory equation gives the step for
        // the expected wavelength.
        const long long target = factoryEquation(*sim).positionOf(expected);
        if (request.startsWith("goto")) {
            QVERIFY(send(port, "<goto " + QByteArray::number(target) + ">"));
        } else {
            // Counted from where the 550 nm set left the grating, and run at speed 2000.
            const long long steps = target - sim->position();
            QVERIFY(send(port, "<move " + QByteArray::number(steps) + " 2000>"));
        }
    }
    const QByteArray reply = exchange(port, "<wavelength?>");
    const QString value = words(reply).value(1);
    // Even 0 must come back as a real, with a decimal point.
    QVERIFY2(value.contains(QLatin1Char('.')), reply.constData());  // a real, also for 0
    // Within 0.1 nm, because the step was truncated from the exact solution.
    QVERIFY2(std::abs(value.toDouble() - expected) <= tolerance, reply.constData());
}

void TestSimulator::unhomedWavelengthHomesOnTheWay() {
    InstrumentSimulator sim;
    sim.setMotionTimeScale(0.0);
    QVERIFY(!sim.isHomed());
    // Accepted while unhomed: the simulator homes first and then goes to 550 nm.
    QVERIFY(send(sim.portName(), "<wavelength 550.0>"));
    QVERIFY(waitUntilStill(sim));
    QVERIFY(sim.isHomed());
    // The grating ends on the same step as a homed set would reach, by the factory equation.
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
    // Outside factory mode the factory query answers with an error.
    QVERIFY(exchange(port, query).contains("error"));
    QCOMPARE(exchange(port, "<factory 1>"), QByteArray("<factory 1>\r\n"));
    const QByteArray inside = exchange(port, query);
    QVERIFY2(!inside.contains("error"), inside.constData());
    bool ok = false;
    words(inside).value(1).toDouble(&ok);
    QVERIFY2(ok, inside.constData());
    QVERIFY(send(port, "<factory 0>"));
    // After factory mode is left, the query fails again.
    QVERIFY(exchange(port, query).contains("error"));
}

void TestSimulator::userCalibrationStartsAsFactoryCopyAndIsKept() {
    const auto sim = readySimulator();
    const QString port = sim->portName();
    const Equation factory = factoryEquation(*sim);
    // Exact equality: the user set starts as a copy of the factory one.
    QCOMPARE(askReal(*sim, "<cubic?>"), factory.cubic);
    QCOMPARE(askReal(*sim, "<quadratic?>"), factory.quadratic);
    QCOMPARE(askReal(*sim, "<linear?>"), factory.linear);
    QCOMPARE(askReal(*sim, "<constant?>"), factory.constant);
    QCOMPARE(askWhole(*sim, "<zeroordersteps?>"), factoryZeroOrder(*sim));

    QVERIFY(send(port, "<linear 18.5>"));
    QVERIFY(send(port, "<zeroordersteps 290>"));
    // Switching usercal on and off and then moving must keep the user values.
    QVERIFY(send(port, "<usercal 1>"));
    QVERIFY(send(port, "<usercal 0>"));
    QVERIFY(send(port, "<wavelength 550.0>"));
    QCOMPARE(askReal(*sim, "<linear?>"), 18.5);
    QCOMPARE(askWhole(*sim, "<zeroordersteps?>"), 290);
    // Changing the user linear term leaves the factory one as it was.
    QCOMPARE(factoryEquation(*sim).linear, factory.linear);
}

// Expands to a main that runs the TestSimulator slots without a GUI application.
QTEST_GUILESS_MAIN(TestSimulator)
