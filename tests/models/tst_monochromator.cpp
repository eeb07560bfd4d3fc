#include <QTest>
#include <future>
#include <thread>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/SerialLine.h>

#include "Monochromator.h"
#include "SimulatorFixture.h"

using namespace std::chrono_literals;

// The driver against a simulated instrument on a real pseudo-terminal: what goes over the wire,
// and what each kind of failure turns into.
class TestMonochromator : public QObject {
    Q_OBJECT
    SimulatorFixture fixture;
    InstrumentSimulator& sim() { return *fixture.sim; }
    std::unique_ptr<TarvexMonochromator> driver;

    // Runs `call` on another thread while `whileRunning` acts on the simulator.
    template <typename Call, typename While>
    auto runAlongside(Call call, While whileRunning) {
        auto result = std::async(std::launch::async, call);
        whileRunning();
        return result.get();
    }

private Q_SLOTS:
    void init() {
        fixture.start();
        sim().setPosition(5000, true);
        driver = std::make_unique<TarvexMonochromator>(fixture.port());
    }
    void cleanup() {
        driver.reset();
        fixture.stop();
    }

    void moveTruncatesAndWaits_data() {
        QTest::addColumn<double>("steps");
        QTest::addColumn<QString>("sent");
        QTest::newRow("negative, default speed") << -10.0 << "<move -10 500>";
        QTest::newRow("2.9 sends 2") << 2.9 << "<move 2 500>";
        QTest::newRow("-2.9 sends -2") << -2.9 << "<move -2 500>";
    }
    void moveTruncatesAndWaits() {
        QFETCH(double, steps);
        QFETCH(QString, sent);
        QVERIFY(driver->move(steps));
        const QStringList received = sim().received();
        QCOMPARE(received.value(0), sent);
        // It returns only after a poll has seen the motor still.
        QCOMPARE(received.mid(received.size() - 2), (QStringList{"<motorstatus?>", "<speed?>"}));
        QCOMPARE(driver->position(), 5000 + static_cast<long long>(steps));
    }

    void moveAtGivenSpeedTruncatesIt() {
        QVERIFY(driver->move(100, 250.7));
        QCOMPARE(sim().received().value(0), QStringLiteral("<move 100 250>"));
    }

    void gotoHomesOnceWhenPositionUnknown() {
        sim().setPosition(0, false);
        QVERIFY(driver->position(1234.0));
        const QStringList received = sim().received();
        QCOMPARE(received.mid(0, 3), (QStringList{"<goto 1234>", "<home>", "<goto 1234>"}));
        QCOMPARE(received.count(QStringLiteral("<home>")), 1);
        QCOMPARE(received.count(QStringLiteral("<goto 1234>")), 2);
        QCOMPARE(sim().position(), 1234LL);
    }

    // An instrument that stays lost is homed once, not in a loop, and the caller learns that the
    // grating is not at the target but where it is.
    void instrumentThatStaysLostIsHomedOnce() {
        sim().setPosition(0, false);
        sim().setUndefForever(true);
        try {
            driver->position(1234.0);
            QFAIL("a grating that never reached its target was reported there");
        } catch (const CommandError& e) {
            QFAIL(qPrintable(e.message()));
        } catch (const ValueError& e) {
            QVERIFY2(e.message().contains(u"The grating is at step 0."), qPrintable(e.message()));
        }
        QCOMPARE(sim().received().count(QStringLiteral("<home>")), 1);
        QCOMPARE(sim().received().count(QStringLiteral("<goto 1234>")), 2);
    }

    // The reply to <home> marks the end of homing: one that reports a failure, or none at all,
    // leaves the grating somewhere unknown and fails like any exchange. A cancel does not.
    void homingThatDoesNotEndWell_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("rejected");  // CommandError rather than another value error
        QTest::newRow("error reply") << "error" << true;
        QTest::newRow("invalid command") << "invalid" << true;
        QTest::newRow("no byte before the time-out") << "silent" << false;
    }
    void homingThatDoesNotEndWell() {
        QFETCH(QString, fault);
        QFETCH(bool, rejected);
        const QString home = QStringLiteral("home");
        if (fault == u"error") {
            sim().setErrorOn(home);
        } else if (fault == u"invalid") {
            sim().setInvalidOn(home);
        } else {
            sim().setSilentOn(home);
        }
        driver->setWaitLimits({5s, 900s, 100ms, 300ms});
        try {
            driver->goHome();
            QFAIL("homing counted as done");
        } catch (const CommandError&) {
            QVERIFY(rejected);
        } catch (const ValueError& e) {
            QVERIFY2(!rejected, qPrintable(e.message()));
        }
        // Nor does a go-to that needs homing go on from there.
        sim().setPosition(0, false);
        sim().clearReceived();
        QVERIFY_THROWS_EXCEPTION(ValueError, driver->position(1234.0));
        QCOMPARE(sim().received(), (QStringList{"<goto 1234>", "<home>"}));
    }

    void undefInsideAWordDoesNotHome() {
        sim().setReplyOverride(QStringLiteral("goto"), "<goto undefined>\r\n");
        QVERIFY(driver->position(1234.0));
        QCOMPARE(sim().received().count(QStringLiteral("<home>")), 0);
    }

    void waitRetriesBadPolls_data() {
        QTest::addColumn<QString>("knob");
        QTest::newRow("error reply to status") << "error";
        QTest::newRow("garbled status") << "garbage";
        QTest::newRow("status zero but still turning") << "speed";
    }
    void waitRetriesBadPolls() {
        QFETCH(QString, knob);
        if (knob == u"error") {
            sim().setErrorOn(QStringLiteral("motorstatus"));
        } else if (knob == u"garbage") {
            sim().setGarbageOn(QStringLiteral("motorstatus"));
        } else {
            sim().setReplyOverride(QStringLiteral("speed"), "<speed 12.5>\r\n");
        }
        const bool done = runAlongside([this] { return driver->move(10); },
                                       [this] {
                                           QVERIFY(sim().waitForReceived(12, 5s));
                                           sim().setErrorOn({});
                                           sim().setGarbageOn({});
                                           sim().setReplyOverride({}, {});
                                       });
        QVERIFY(done);
        QVERIFY(sim().received().size() >= 12);
    }

    void waitGivesUpOnAStuckMotor() {
        driver->setWaitLimits({200ms, 2s});
        sim().setMotorNeverStops(true);
        try {
            driver->move(10);
            QFAIL("the wait did not end");
        } catch (const CommandError&) {
            QFAIL("a stuck motor is not a rejected command");
        } catch (const ValueError& e) {
            QVERIFY2(e.message().contains(fixture.port()), qPrintable(e.message()));
        }
    }

    // Polls that fail or do not read are no progress: the wait ends after the stall limit
    // instead of asking again thousands of times a second for ever.
    void waitBoundHoldsWhenPollsFail_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QByteArray>("reply");  // empty: the error reply
        QTest::newRow("status always an error") << "motorstatus" << QByteArray();
        QTest::newRow("every reply a wavelength of inf") << "*" << QByteArray("<wavelength inf>");
        QTest::newRow("status garbled") << "motorstatus" << QByteArray("#&%!?");
        QTest::newRow("speed not a number") << "speed" << QByteArray("<speed nan>");
    }
    void waitBoundHoldsWhenPollsFail() {
        QFETCH(QString, word);
        QFETCH(QByteArray, reply);
        if (reply.isEmpty()) {
            sim().setErrorOn(word);
        } else {
            sim().setReplyOverride(word, reply);
        }
        driver->setWaitLimits({300ms, 20s, 100ms});
        const auto started = std::chrono::steady_clock::now();
        try {
            driver->move(10);
            QFAIL("the wait did not end");
        } catch (const ValueError& e) {
            QVERIFY2(e.message().contains(fixture.port()), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(u"within"), qPrintable(e.message()));
        }
        // One to two stall limits and a few exchanges, far from the overall limit; a failed
        // cycle waits before the next, so the port is not hammered meanwhile.
        QVERIFY(std::chrono::steady_clock::now() - started < 10s);
        QVERIFY2(sim().received().size() < 100, qPrintable(sim().received().join(u' ')));
    }

    // The read time-out fell between two bytes of the reply: the digits that came are not the
    // position (the simulator would have sent 5000).
    void replyCutOffByTheReadTimeOut() {
        sim().setChunkedReplies(7, 6s);  // "<pos 50", then silence past the 4 s read time-out
        try {
            const long long read = driver->position();
            QFAIL(qPrintable(QStringLiteral("read a cut-off reply as %1").arg(read)));
        } catch (const CommandError& e) {
            QFAIL(qPrintable(e.message()));
        } catch (const ValueError& e) {
            QVERIFY2(e.message().contains(u"\"pos 50\""), qPrintable(e.message()));
        }
    }

    // A write of the four coefficients that fails part-way must not leave a mixed equation:
    // the old coefficients are read first and written back, and the error says what the
    // instrument holds.
    void equationWriteFailingPartWay_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("writes");  // every set form sent, in order
        QTest::addColumn<QString>("said");
        QTest::newRow("linear refused, old ones written back")
            << "refuse linear"
            << QStringList{"<cubic 0.0>", "<quadratic 0.0>", "<linear 10.0>", "<cubic 1.2e-06>",
                           "<quadratic -0.0021>"}
            << "the user calibration was left unchanged.";
        QTest::newRow("a read fails, nothing written")
            << "error on constant" << QStringList{}
            << "Nothing was written; the user calibration was left unchanged.";
        QTest::newRow("unplugged before the old ones are back")
            << "refuse linear, then unplug"
            << QStringList{"<cubic 0.0>", "<quadratic 0.0>", "<linear 10.0>"}
            << "the user calibration now holds cubic 0.0 (new), quadratic 0.0 (new), linear 17.9 "
               "(as before), constant 310.0 (as before).";
    }
    void equationWriteFailingPartWay() {
        QFETCH(QString, fault);
        QFETCH(QStringList, writes);
        QFETCH(QString, said);
        const CalibrationEquation before = driver->getUserEquation();
        sim().clearReceived();
        if (fault == u"error on constant") {
            sim().setErrorOn(QStringLiteral("constant"));
        } else {
            sim().setErrorOnWrite(QStringLiteral("linear"));
        }
        if (fault.endsWith(u"unplug")) {
            // Gone as the first write-back comes, after the four reads and three writes were
            // answered and their replies read.
            sim().setUnplugOnRequest(8);
        }
        try {
            driver->setUserEquation(CalibrationEquation(0.0, 0.0, 10.0, 0.0));
            QFAIL("no error raised");
        } catch (const HalvorinError& e) {
            QVERIFY2(e.message().endsWith(said), qPrintable(e.message()));
            // The kind of the failure that started it: the refusal of the linear write, or the
            // error reply to the read.
            QCOMPARE(QString::fromLatin1(e.kindName()), QStringLiteral("CommandError"));
        }
        QStringList sent;
        for (const QString& request : sim().received()) {
            if (!request.contains(u'?')) {
                sent.append(request);
            }
        }
        QCOMPARE(sent, writes);
        if (!fault.endsWith(u"unplug")) {
            sim().setErrorOn({});
            sim().setErrorOnWrite({});
            QCOMPARE(driver->getUserEquation(), before);
        }
    }

    void factoryReadsAreBracketed() {
        const CalibrationEquation factory = driver->getFactoryEquation();
        QCOMPARE(sim().received(),
                 (QStringList{"<factory 1>", "<factorycubic?>", "<factoryquadratic?>",
                              "<factorylinear?>", "<factoryconstant?>", "<factory 0>"}));
        QVERIFY(factory.linear().toDouble() != 0.0);
        sim().clearReceived();
        QVERIFY(driver->factory_zero_order() >= 0);
        QCOMPARE(sim().received(),
                 (QStringList{"<factory 1>", "<factoryzeroordersteps?>", "<factory 0>"}));
    }

    void failedFactoryReadLeavesAtOnce() {
        sim().setErrorOn(QStringLiteral("factorylinear"));
        QVERIFY_THROWS_EXCEPTION(CommandError, (void)driver->getFactoryEquation());
        QCOMPARE(sim().received().last(), QStringLiteral("<factorylinear?>"));
    }

    void userEquationGoesOutAsTyped() {
        QVERIFY(driver->setUserEquation(CalibrationEquation(0, 1e-05, 2.5, 100.0)));
        // The present coefficients are read first, to be written back should a write fail.
        QCOMPARE(sim().received(),
                 (QStringList{"<cubic?>", "<quadratic?>", "<linear?>", "<constant?>", "<cubic 0>",
                              "<quadratic 1e-05>", "<linear 2.5>", "<constant 100.0>"}));
        const CalibrationEquation back = driver->getUserEquation();
        QCOMPARE(back, CalibrationEquation(0.0, 1e-05, 2.5, 100.0));
    }

    void zerothOrderAndWavelengthKeepWholeNumbers() {
        QVERIFY(driver->zeroth_order(Number(321)));
        QCOMPARE(driver->zeroth_order(), 321LL);
        QVERIFY(driver->wavelength(Number(0)));
        QVERIFY(driver->wavelength(Number(550.0)));
        QVERIFY(driver->wavelength_direct(600.0));
        const QStringList received = sim().received();
        QVERIFY(received.contains(QStringLiteral("<zeroordersteps 321>")));
        QVERIFY(received.contains(QStringLiteral("<wavelength 0>")));
        QVERIFY(received.contains(QStringLiteral("<wavelength 550.0>")));
        QVERIFY(received.contains(QStringLiteral("<wavelengthd 600.0>")));
        QCOMPARE(driver->wavelength(), 600.0);
    }

    void replyValuesThatDoNotRead_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("commandErrorMessage");  // empty: a plain value error
        QTest::newRow("position 12.5")
            << "pos" << QByteArray("<pos 12.5>") << "Invalid position: position = 12.5";
        QTest::newRow("max speed text")
            << "maxspeed" << QByteArray("<maxspeed fast>") << "Invalid speed: speed = fast";
        QTest::newRow("zeroth order real") << "zeroordersteps" << QByteArray("<zeroordersteps 1.5>")
                                           << "Invalid zero order position: position = 1.5";
        QTest::newRow("serial number text") << "serial" << QByteArray("<serial abc>") << "";
        QTest::newRow("firmware not a version")
            << "firmware" << QByteArray("<firmware banana>") << "";
        QTest::newRow("reply without a value") << "wavelength" << QByteArray("<wavelength>") << "";
        QTest::newRow("garbage line") << "pos" << QByteArray("#&%!?") << "";
        QTest::newRow("not UTF-8") << "pos" << QByteArray("<pos \xc3\x28>") << "";
        QTest::newRow("wavelength nan") << "wavelength" << QByteArray("<wavelength nan>") << "";
        QTest::newRow("wavelength inf") << "wavelength" << QByteArray("<wavelength -inf>") << "";
        QTest::newRow("coefficient nan") << "cubic" << QByteArray("<cubic nan>") << "";
        QTest::newRow("max speed inf")
            << "maxspeed" << QByteArray("<maxspeed inf>") << "Invalid speed: speed = inf";
    }
    void replyValuesThatDoNotRead() {
        QFETCH(QString, word);
        QFETCH(QByteArray, reply);
        QFETCH(QString, commandErrorMessage);
        sim().setReplyOverride(word, reply + "\r\n");
        try {
            if (word == u"pos") {
                (void)driver->position();
            } else if (word == u"maxspeed") {
                (void)driver->max_speed();
            } else if (word == u"zeroordersteps") {
                (void)driver->zeroth_order();
            } else if (word == u"serial") {
                (void)driver->serial_no();
            } else if (word == u"firmware") {
                (void)driver->firmware();
            } else if (word == u"cubic") {
                (void)driver->getUserEquation();
            } else {
                (void)driver->wavelength();
            }
            QFAIL("no error raised");
        } catch (const CommandError& e) {
            QCOMPARE(e.message(), commandErrorMessage);
        } catch (const ValueError& e) {
            QVERIFY2(commandErrorMessage.isEmpty(), qPrintable(e.message()));
            QVERIFY(!e.message().isEmpty());
        }
    }

    void repliesThatRead() {
        sim().setReplyOverride(QStringLiteral("usercal"), "<usercal 2>\r\n");
        QVERIFY(driver->use_user_calibration());
        sim().setReplyOverride(QStringLiteral("firmware"), "<firmware 1.1.0-beta.1>\r\n");
        QCOMPARE(driver->firmware().toString(), QStringLiteral("1.1.0b1"));
        sim().setReplyOverride({}, {});
        sim().setChunkedReplies(3, 5ms);
        QCOMPARE(driver->position(), 5000LL);
        QCOMPARE(driver->serial_no(), 10231LL);
        QVERIFY(driver->calibrated());
    }

    void instrumentRejections() {
        sim().setInvalidOn(QStringLiteral("pos"));
        QVERIFY_THROWS_EXCEPTION(CommandError, (void)driver->position());
        sim().setInvalidOn({});
        sim().setErrorOn(QStringLiteral("wavelength"));
        try {
            driver->wavelength(Number(550.0));
            QFAIL("no error raised");
        } catch (const CommandError& e) {
            QVERIFY(e.message().startsWith(
                u"Error executing command: command = <wavelength 550.0>; response = "));
        }
    }

    void silenceIsAValueErrorAndClosesThePort() {
        const qsizetype before = openDescriptorCount();
        const qsizetype threadsBefore = threadCount();
        sim().setSilentOn(QStringLiteral("pos"));
        try {
            (void)driver->position();
            QFAIL("no error raised");
        } catch (const ConnectionError&) {
            QFAIL("silence is not a connection failure");
        } catch (const ValueError&) {
        }
        QCOMPARE(openDescriptorCount(), before);
        QCOMPARE(threadCount(), threadsBefore);
        sim().setSilentOn({});
        QCOMPARE(driver->position(), 5000LL);  // a late reply is not mistaken for the next one
    }

    void connectionErrorsNameThePort_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("no such port") << "missing";
        QTest::newRow("unplugged") << "unplugged";
        QTest::newRow("unplugged mid-run") << "disconnect";
    }
    void connectionErrorsNameThePort() {
        QFETCH(QString, how);
        QString port = fixture.port();
        if (how == u"missing") {
            port = QStringLiteral("/dev/halvorin-no-such-port");
        } else if (how == u"unplugged") {
            sim().unplug();
        } else {
            sim().setUnplugOnRequest(3);  // the move and a poll are answered
        }
        TarvexMonochromator m(port);
        const qsizetype before = openDescriptorCount();
        const qsizetype threadsBefore = threadCount();
        try {
            m.move(10);
            if (how == u"disconnect") {
                m.move(10);
            }
            QFAIL("no error raised");
        } catch (const ConnectionError& e) {
            QCOMPARE(e.message(), QStringLiteral("Error communicating with monochromator at %1. "
                                                 "Please check the connection and try again.")
                                      .arg(port));
            const ErrorInfo info = ErrorInfo::fromCurrentException();
            QCOMPARE(info.chain.size(), 2);
            QCOMPARE(info.chain[1].kind, QStringLiteral("SerialError"));
        }
        // An unplugging simulator closes its own ends too, so the count may drop; it must not grow.
        QVERIFY(openDescriptorCount() <= before);
        QVERIFY(threadCount() <= threadsBefore);
    }

    // A port another program holds is refused before anything is sent, and is no lost
    // connection. Held for a session, the port is this process's alone: every driver of the
    // process uses it, nobody else gets it, and it is free again once the driver goes.
    void portHeldForASession() {
        QVERIFY(sim().holdPort(true));
        {
            TarvexMonochromator m(fixture.port());
            QVERIFY_THROWS_EXCEPTION(PortInUseError, m.holdPort());
            QVERIFY_THROWS_EXCEPTION(PortInUseError, (void)m.position());
            QVERIFY_THROWS_EXCEPTION(PortInUseError, m.move(10));
            QCOMPARE(sim().received(), QStringList());
            sim().holdPort(false);
            QCOMPARE(m.position(), 5000LL);  // taken now that it is free
            QVERIFY(!sim().holdPort(true));
            TarvexMonochromator second(fixture.port());
            second.holdPort();
            QCOMPARE(second.position(), 5000LL);
            QVERIFY(!sim().holdPort(true));
        }
        QVERIFY(sim().holdPort(true));
        sim().holdPort(false);
    }

    void stopHomeEndsTheWait() {
        driver->stopHome();  // nothing under way: nothing happens
        sim().setMotionTimeScale(1.0);
        sim().setPosition(20000, false);
        const auto started = std::chrono::steady_clock::now();
        const bool homed = runAlongside([this] { return driver->goHome(); },
                                        [this] {
                                            QVERIFY(sim().waitForReceived(1, 5s));
                                            std::this_thread::sleep_for(50ms);
                                            driver->stopHome();
                                        });
        QVERIFY(homed);
        // A real homing from 20000 steps takes many seconds; the cancel ended the read at once.
        QVERIFY(std::chrono::steady_clock::now() - started < 5s);
        driver->stopHome();  // after the port is gone: nothing happens
    }

    void threadsNeverInterleaveInsideAFactoryBracket() {
        std::atomic_bool done{false};
        auto poller = std::async(std::launch::async, [&] {
            while (!done) {
                (void)driver->position();
            }
        });
        for (int i = 0; i < 5; ++i) {
            (void)driver->getFactoryEquation();
        }
        done = true;
        poller.get();
        bool inFactory = false;
        for (const QString& request : sim().received()) {
            if (request == u"<factory 1>") {
                inFactory = true;
            } else if (request == u"<factory 0>") {
                inFactory = false;
            } else if (inFactory) {
                QVERIFY2(request.startsWith(u"<factory"), qPrintable(request));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestMonochromator)
#include "tst_monochromator.moc"
