/*
 * Drives MonochromatorPresenter against a simulated instrument held by a PresenterFixture, which
 * is started before and stopped after every test function and every data row. Each test calls the
 * presenter's public slots and then checks three things: the exact command strings the simulator
 * received, the presenter's signals as recorded by spies, and its log messages. startHeldCommand
 * and release keep a wavelength command running, so tests can probe what requests, switching,
 * calibration and destruction do while a command is in flight. Destruction tests also watch the
 * fixture's thread pool, to see that no task is left running or waiting.
 */
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <memory>
#include <vector>

#include "LogCapture.h"
#include "PresenterFixture.h"
#include "QueuedSpy.h"
#include "UtilityFunctions.h"
#include "WavelengthScanRun.h"

using namespace std::chrono_literals;

namespace {

// Category the presenter's messages are captured under; tests comparing info and critical log
// lines expect them here.
const char presenterLog[] = "src.presenters.MonochromatorPresenter";

// Stands in for the views that ask for wavelengths: the tool bar sends reals, the zeroth-order
// window the whole number 0.
class WavelengthSource : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Both signals are connected to the same presenter slot; the double and int arguments must
    // arrive as a real and a whole number respectively, which viewSignalsKeepWholeAndReal checks
    // through the text sent.
    void typed(double wavelength);
    void zeroth(int wavelength);
};

}  // namespace

// Qt Test calls init before and cleanup after each test function and each data row, so every case
// starts with a freshly started fixture.
class TestMonochromatorPresenter : public QObject {
    Q_OBJECT

    PresenterFixture f;
    // Dereferences the fixture's owning pointer; the destruction tests reset it, and presenter()
    // must not be used after that.
    MonochromatorPresenter& presenter() { return *f.presenter; }
    InstrumentSimulator& sim() { return f.sim(); }

    // Starts a wavelength request whose wait for stillness does not end until released.
    void startHeldCommand(double wavelength) {
        // With the motor never stopping, the command's wait for stillness keeps polling, so the
        // command stays in flight. isRunning is checked at once, so the presenter must mark itself
        // running before the command body runs on the pool.
        sim().setMotorNeverStops(true);
        presenter().wavelengthClicked(wavelength);
        QVERIFY(presenter().isRunning());
        // Two received requests mean the command is past its set and already polling, not still
        // queued.
        QVERIFY(sim().waitForReceived(2, 5s));  // the set and at least one poll
    }
    void release() {
        // Letting the motor stop ends the held command's wait, after which the fixture waits for
        // the presenter to report idle.
        sim().setMotorNeverStops(false);
        QVERIFY(f.waitIdle());
    }

private Q_SLOTS:
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    // Connecting must read wavelength, position and calibration flag, in that order, and report
    // them before going idle.
    void connectReadsWavelengthAndFlagThenIdle() {
        // The lambdas fill order while setMonochromator runs, so the list is complete as soon as
        // the call returns.
        QStringList order;
        connect(&presenter(), &MonochromatorPresenter::wavelength_signal, this,
                [&] { order << "wavelength"; });
        connect(&presenter(), &MonochromatorPresenter::user_cal_signal, this,
                [&] { order << "user_cal"; });
        connect(&presenter(), &MonochromatorPresenter::running_signal, this,
                [&](bool running) { order << (running ? "running" : "idle"); });
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        QSignalSpy flags(&presenter(), &MonochromatorPresenter::user_cal_signal);
        LogCapture log(presenterLog);

        presenter().setMonochromator(f.device());

        // Exactly these three queries and nothing else are sent on connection.
        QCOMPARE(sim().received(), (QStringList{"<wavelength?>", "<pos?>", "<usercal?>"}));
        QCOMPARE(order, (QStringList{"wavelength", "user_cal", "idle"}));
        // front().front() is the first emission's first argument, unpacked from QVariant.
        const auto info = wavelengths.front().front().value<WavelengthInfo>();
        QVERIFY(info.wavelength > 0.0);
        QCOMPARE(info.colour, wavelength_to_rgb(info.wavelength));
        // Although <pos?> was sent, the report made at connection carries no position.
        QVERIFY(!info.position.has_value());
        QCOMPARE(flags.front().front().toBool(), sim().usesUserCalibration());
        // The wavelength read at connection becomes the remembered one that switching the output
        // on returns to.
        QCOMPARE(presenter().rememberedWavelength()->toDouble(), info.wavelength);
        QCOMPARE(
            log.messages(QtInfoMsg),
            QStringList{QStringLiteral("Connecting to monochromator: %1").arg(f.deviceText())});
    }

    // The display is blanked, the connection goes on, and with no wavelength known switching
    // the output on does nothing.
    void connectWithRejectedWavelengthBlanks() {
        // With the wavelength exchange refused, connection still completes: one reset, the flag,
        // one idle report, and no wavelength report.
        sim().setErrorOn(QStringLiteral("wavelength"));
        QSignalSpy resets(&presenter(), &MonochromatorPresenter::reset_signal);
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        QSignalSpy flags(&presenter(), &MonochromatorPresenter::user_cal_signal);
        QSignalSpy running(&presenter(), &MonochromatorPresenter::running_signal);

        presenter().setMonochromator(f.device());
        QCOMPARE(resets.size(), 1);
        QCOMPARE(wavelengths.size(), 0);
        QCOMPARE(flags.size(), 1);
        QCOMPARE(running.size(), 1);
        QVERIFY(!presenter().rememberedWavelength().has_value());

        // Cleared so the check below sees only what switching on sends.
        sim().clearReceived();
        presenter().toggleMonochromator(true);
        // With nothing remembered, switching on starts no command: not running, no new running
        // emission, and nothing sent.
        QVERIFY(!presenter().isRunning());
        QCOMPARE(running.size(), 1);
        QVERIFY(sim().received().isEmpty());
    }

    void emptySelectionDisconnects() {
        f.select();
        QSignalSpy disconnected(&presenter(), &MonochromatorPresenter::disconnected_signal);
        QSignalSpy running(&presenter(), &MonochromatorPresenter::running_signal);
        // An empty selection disconnects; after that, requests must neither start a command nor
        // reach the instrument.
        presenter().setMonochromator(std::nullopt);
        QCOMPARE(disconnected.size(), 1);

        presenter().wavelengthClicked(500.0);
        presenter().moveMonochromator(10);
        QCOMPARE(running.size(), 0);
        // Gives a command that might have been queued anyway time to reach the simulator before
        // checking.
        QTest::qWait(50);
        QVERIFY(sim().received().isEmpty());
    }

    // requested is the value passed in, sent the first command expected, and logged the text after
    // "Setting wavelength: ". The whole number 0 is sent as "0"; the real 550.0 keeps its decimal.
    void setWavelengthReportsWavelengthColourAndPosition_data() {
        QTest::addColumn<Number>("requested");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("logged");
        QTest::newRow("visible wavelength") << Number(550.0) << "<wavelength 550.0>"
                                            << "550.0";
        QTest::newRow("zeroth order as the whole number 0") << Number(0) << "<wavelength 0>"
                                                            << "0";
    }
    // One command must emit running true then false, exactly one wavelength report, and two info
    // log lines in order.
    void setWavelengthReportsWavelengthColourAndPosition() {
        QFETCH(Number, requested);
        QFETCH(QString, sent);
        QFETCH(QString, logged);
        f.select();
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        QSignalSpy running(&presenter(), &MonochromatorPresenter::running_signal);
        LogCapture log(presenterLog);

        presenter().wavelengthClicked(requested);
        QVERIFY(f.waitIdle());

        // QList::value(0) yields an empty string when nothing was received, so a missing command
        // fails the comparison instead of reading out of range.
        QCOMPARE(sim().received().value(0), sent);
        QCOMPARE(running.size(), 2);
        QCOMPARE(running[0].front().toBool(), true);
        QCOMPARE(running[1].front().toBool(), false);
        QCOMPARE(wavelengths.size(), 1);
        const auto info = wavelengths.front().front().value<WavelengthInfo>();
        QCOMPARE(info.wavelength, requested.toDouble());
        QCOMPARE(info.colour, wavelength_to_rgb(requested.toDouble()));
        // Unlike the report at connection, the report that ends a command carries the position the
        // simulator stands at.
        QCOMPARE(info.position, std::optional<long long>(sim().position()));
        QCOMPARE(log.messages(QtInfoMsg),
                 (QStringList{"Running command: _setOutputWavelength",
                              QStringLiteral("Setting wavelength: %1").arg(logged)}));
    }

    // Views connect their own signals straight to the presenter; the kind of number survives.
    void viewSignalsKeepWholeAndReal() {
        f.select();
        WavelengthSource source;
        connect(&source, &WavelengthSource::typed, &presenter(),
                &MonochromatorPresenter::wavelengthClicked);
        connect(&source, &WavelengthSource::zeroth, &presenter(),
                &MonochromatorPresenter::wavelengthClicked);
        Q_EMIT source.zeroth(0);
        QVERIFY(f.waitIdle());
        Q_EMIT source.typed(260.0);
        QVERIFY(f.waitIdle());
        // Filtering on "<wavelength " with its space keeps only the set commands and drops the
        // "<wavelength?>" read-backs.
        const QStringList received = sim().received();
        QCOMPARE(received.filter(QStringLiteral("<wavelength ")),
                 (QStringList{"<wavelength 0>", "<wavelength 260.0>"}));
    }

    // Dropped, not queued; but remembered, so off and on again afterwards sends it. The report
    // that ends the running command still carries the earlier wavelength.
    void requestWhileRunningIsRememberedNotSent() {
        // The second request and the move are issued while the 500 command is held.
        f.select();
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        QSignalSpy running(&presenter(), &MonochromatorPresenter::running_signal);
        QueuedSpy positions(&presenter(), &MonochromatorPresenter::position_signal);
        startHeldCommand(500.0);
        presenter().wavelengthClicked(600.0);
        presenter().moveMonochromator(10);
        // Still one running emission: neither request started a command of its own.
        QCOMPARE(running.size(), 1);
        release();

        // After release, neither the later wavelength nor the move was ever sent.
        QVERIFY(!sim().received().contains(u"<wavelength 600.0>"));
        QVERIFY(!sim().received().contains(u"<move 10 500>"));
        QCOMPARE(wavelengths.size(), 1);
        const auto earlier = wavelengths.front().front().value<WavelengthInfo>();
        QCOMPARE(earlier.wavelength, 500.0);
        QCOMPARE(earlier.colour, wavelength_to_rgb(500.0));
        QCOMPARE(earlier.position, std::optional<long long>(sim().position()));
        // Though dropped, the 600 request replaced the remembered wavelength.
        QCOMPARE(presenter().rememberedWavelength()->toDouble(), 600.0);

        // Switching off parks the grating with a go-to 20000 and reports that position once.
        presenter().toggleMonochromator(false);
        QVERIFY(f.waitIdle());
        QVERIFY(sim().received().contains(u"<goto 20000>"));
        QCOMPARE(positions.size(), 1);
        QCOMPARE(positions.front().front().toLongLong(), 20000LL);

        sim().clearReceived();
        // Switching back on sends the remembered 600 as its first command.
        presenter().toggleMonochromator(true);
        QVERIFY(f.waitIdle());
        QCOMPARE(sim().received().value(0), QStringLiteral("<wavelength 600.0>"));
        QCOMPARE(wavelengths.back().front().value<WavelengthInfo>().wavelength, 600.0);
    }

    // Nothing moved, so nothing changes: the display keeps its wavelength and the switch is
    // told the output is still on.
    void offWhileRunningStartsNothingAndKeepsTheOutputOn() {
        // Switching off while held must answer at once, reporting the output as on, without
        // starting anything.
        f.select();
        QueuedSpy resets(&presenter(), &MonochromatorPresenter::reset_signal);
        QueuedSpy outputs(&presenter(), &MonochromatorPresenter::output_signal);
        QSignalSpy running(&presenter(), &MonochromatorPresenter::running_signal);
        startHeldCommand(500.0);
        presenter().toggleMonochromator(false);
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.front().front().toBool(), true);
        QCOMPARE(running.size(), 1);
        // After release, running shows only the held command's true and false, no park command was
        // sent, and the display was never reset.
        release();
        QVERIFY(!sim().received().contains(u"<goto 20000>"));
        QCOMPARE(running.size(), 2);
        QCOMPARE(resets.size(), 0);
    }

    // The display blanks and the output reads off only once the grating stands at the park.
    void offParksThenReportsTheOutputOff() {
        // Nothing is emitted when the call returns; the reset and output-off reports come only
        // after the park completes.
        f.select();
        QueuedSpy resets(&presenter(), &MonochromatorPresenter::reset_signal);
        QueuedSpy outputs(&presenter(), &MonochromatorPresenter::output_signal);
        presenter().toggleMonochromator(false);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(outputs.size(), 0);
        QVERIFY(f.waitIdle());
        // Lets any queued signal deliveries run before the counts are read.
        QCoreApplication::processEvents();
        QCOMPARE(sim().position(), 20000LL);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.front().front().toBool(), false);
    }

    // A refusal is told, with the instrument's reply, and the display then shows where the
    // grating really is: it did not move, so the wavelength it had and the output still on.
    void refusedMotionWarnsAndShowsWhereTheGratingIs_data() {
        // word is the command the simulator refuses on write; request selects which presenter call
        // to make. Switching off is refused through "goto" because parking is a go-to 20000.
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("request");
        QTest::newRow("wavelength") << "wavelength"
                                    << "wavelength";
        QTest::newRow("move") << "move"
                              << "move";
        QTest::newRow("go-to") << "goto"
                               << "goto";
        QTest::newRow("switching off") << "goto"
                                       << "off";
    }
    // Starting from position 5000, inside the range, so a wavelength is known before the refusal.
    void refusedMotionWarnsAndShowsWhereTheGratingIs() {
        QFETCH(QString, word);
        QFETCH(QString, request);
        sim().setPosition(5000, true);
        f.select();
        // Has a value because 5000 is a position the connection reads as a wavelength.
        const double before = presenter().rememberedWavelength()->toDouble();
        // Set after select so connecting is not affected.
        sim().setErrorOnWrite(word);
        QSignalSpy warnings(&presenter(), &MonochromatorPresenter::warning_signal);
        QSignalSpy errors(&presenter(), &MonochromatorPresenter::error_signal);
        QueuedSpy positions(&presenter(), &MonochromatorPresenter::position_signal);
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        QueuedSpy outputs(&presenter(), &MonochromatorPresenter::output_signal);
        QueuedSpy resets(&presenter(), &MonochromatorPresenter::reset_signal);
        if (request == u"wavelength") {
            presenter().wavelengthClicked(Number(600.0));
        } else if (request == u"move") {
            presenter().moveMonochromator(10);
        } else if (request == u"goto") {
            presenter().goToPosition(1234);
        } else {
            presenter().toggleMonochromator(false);
        }
        QVERIFY(f.waitIdle());
        QCoreApplication::processEvents();

        // A refusal is a warning, not an error.
        QCOMPARE(errors.size(), 0);
        QCOMPARE(warnings.size(), 1);
        const QString message = warnings.front().front().toString();
        // QVERIFY2 prints the actual message when the check fails.
        QVERIFY2(message.contains(word), qPrintable(message));
        // The grating did not move, and every report afterwards describes 5000: the last position,
        // the one wavelength report with the earlier wavelength, and the output still on.
        QCOMPARE(sim().position(), 5000LL);
        QVERIFY(!positions.isEmpty());
        QCOMPARE(positions.back().front().toLongLong(), 5000LL);
        QCOMPARE(wavelengths.size(), 1);
        const auto info = wavelengths.front().front().value<WavelengthInfo>();
        QCOMPARE(info.wavelength, before);
        QCOMPARE(info.position, std::optional<long long>(5000));
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.front().front().toBool(), true);
        QCOMPARE(resets.size(), 0);
    }

    // When the read-back is refused as well, the display says it does not know.
    void refusedReadBackBlanksTheDisplay() {
        // Refusal is set after a normal connection, so only the command and its read-back are
        // affected: one warning, no wavelength report, and one reset.
        f.select();
        sim().setErrorOn(QStringLiteral("wavelength"));
        QSignalSpy warnings(&presenter(), &MonochromatorPresenter::warning_signal);
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        QueuedSpy resets(&presenter(), &MonochromatorPresenter::reset_signal);
        presenter().wavelengthClicked(Number(600.0));
        QVERIFY(f.waitIdle());
        QCoreApplication::processEvents();
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(wavelengths.size(), 0);
        QCOMPARE(resets.size(), 1);
    }

    // The state at connection, as it is: parked means off and blank, with nothing to switch
    // back on to; a wavelength the output cannot give is unknown; otherwise the wavelength.
    void connectionReadsTheOutputState_data() {
        // position is where the simulator stands before connecting; on is the output state
        // expected; shown is whether a wavelength is reported and remembered.
        QTest::addColumn<long long>("position");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("shown");
        // 20000 is the park position the output-off tests go to.
        QTest::newRow("parked: output off") << 20000LL << false << false;
        // Close to the park but not at it: the output is on, yet no wavelength can be reported.
        QTest::newRow("beyond the range, not parked") << 19990LL << true << false;
        QTest::newRow("within the range") << 5000LL << true << true;
    }
    void connectionReadsTheOutputState() {
        QFETCH(long long, position);
        QFETCH(bool, on);
        QFETCH(bool, shown);
        // Spies are created before select so they record the signals sent on connection.
        sim().setPosition(position, true);
        QSignalSpy resets(&presenter(), &MonochromatorPresenter::reset_signal);
        QSignalSpy outputs(&presenter(), &MonochromatorPresenter::output_signal);
        QSignalSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        f.select();
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.front().front().toBool(), on);
        QCOMPARE(wavelengths.size(), shown ? 1 : 0);
        QCOMPARE(resets.size(), shown ? 0 : 1);
        QCOMPARE(presenter().rememberedWavelength().has_value(), shown);

        // Switching on with nothing to go back to sends nothing, and the output stays as read.
        presenter().toggleMonochromator(true);
        // Only with nothing remembered is switching on a no-op; there a second output report
        // restates the state read. Otherwise a command starts and waitIdle lets it finish.
        if (!shown) {
            QVERIFY(!presenter().isRunning());
            QCOMPARE(outputs.size(), 2);
            QCOMPARE(outputs.back().front().toBool(), on);
            QVERIFY(sim().received().isEmpty());
        }
        QVERIFY(f.waitIdle());
    }

    void unpluggedInstrumentWarnsOnceAndGoesIdle_data() {
        // 0 unplugs before the command; 1 passes 2 to setUnplugOnRequest, so the loss comes after
        // the command has begun, while the grating moves, as the row name says.
        QTest::addColumn<int>("answeredFirst");
        QTest::newRow("gone before the command") << 0;
        QTest::newRow("gone while the grating moves") << 1;
    }
    void unpluggedInstrumentWarnsOnceAndGoesIdle() {
        QFETCH(int, answeredFirst);
        f.select();
        if (answeredFirst == 0) {
            sim().unplug();
        } else {
            sim().setUnplugOnRequest(answeredFirst + 1);
        }
        QSignalSpy warnings(&presenter(), &MonochromatorPresenter::warning_signal);
        QSignalSpy errors(&presenter(), &MonochromatorPresenter::error_signal);
        QSignalSpy running(&presenter(), &MonochromatorPresenter::running_signal);
        LogCapture log(presenterLog);

        presenter().wavelengthClicked(500.0);
        QVERIFY(f.waitIdle());
        // Gives a late second warning time to arrive, so a duplicate would be counted.
        QTest::qWait(20);
        // The expected warning names the simulator's port.
        const QString message =
            QStringLiteral(
                "Error communicating with monochromator at %1. Please check the "
                "connection and try again.")
                .arg(f.simulator.port());
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.front().front().toString(), message);
        QCOMPARE(errors.size(), 0);
        // Whatever the failure point, the last running report is idle.
        QCOMPARE(running.back().front().toBool(), false);
        // The failure is also logged, as one error report that ends with the error itself.
        const QStringList logged = log.messages(QtCriticalMsg);
        QCOMPARE(logged.size(), 1);
        // The critical line must end with the error type's prefix followed by the warning text.
        QVERIFY2(logged.front().endsWith(QStringLiteral("ConnectionError: ") + message),
                 qPrintable(logged.front()));
    }

    // The simulator stands at 5000 after select, so a move of -10 ends at 4990 and a move of 1 at
    // 5001; a go-to is absolute, ending at 1234.
    void moveAndGoToReportPosition_data() {
        QTest::addColumn<bool>("isMove");
        QTest::addColumn<long long>("argument");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<long long>("position");
        QTest::newRow("ten steps towards home") << true << -10LL << "<move -10 500>" << 4990LL;
        QTest::newRow("one step away from home") << true << 1LL << "<move 1 500>" << 5001LL;
        QTest::newRow("go to a position") << false << 1234LL << "<goto 1234>" << 1234LL;
    }
    void moveAndGoToReportPosition() {
        QFETCH(bool, isMove);
        QFETCH(long long, argument);
        QFETCH(QString, sent);
        QFETCH(long long, position);
        f.select();
        QueuedSpy positions(&presenter(), &MonochromatorPresenter::position_signal);
        if (isMove) {
            presenter().moveMonochromator(argument);
        } else {
            presenter().goToPosition(argument);
        }
        QVERIFY(f.waitIdle());
        // The command goes first, and the last request is the <pos?> read whose answer becomes the
        // single position report.
        QCOMPARE(sim().received().value(0), sent);
        QCOMPARE(sim().received().back(), QStringLiteral("<pos?>"));
        QCOMPARE(positions.size(), 1);
        QCOMPARE(positions.front().front().toLongLong(), position);
    }

    // The refresh toggles the flag only when the user calibration is in use.
    void spectralCalibrationWritesAndRefreshes_data() {
        // refresh lists the extra writes expected after the calibration flag is read.
        QTest::addColumn<bool>("userCalibration");
        QTest::addColumn<QStringList>("refresh");
        QTest::newRow("user calibration off: no usercal set") << false << QStringList{};
        QTest::newRow("user calibration on: off and on again")
            << true << QStringList{"<usercal 0>", "<usercal 1>"};
    }
    void spectralCalibrationWritesAndRefreshes() {
        QFETCH(bool, userCalibration);
        QFETCH(QStringList, refresh);
        f.select();
        // The flag is written before the call returns, so the simulator reflects it at once.
        presenter().useUserCalibration(userCalibration);
        QCOMPARE(sim().usesUserCalibration(), userCalibration);
        sim().clearReceived();
        QSignalSpy saved(&presenter(), &MonochromatorPresenter::spec_cal_fin_signal);

        // Completes within the call: saved is counted right after. Number(0) is whole, so it is
        // written as "0", while the double 100.0 keeps its decimal.
        presenter().setSpectralCalibration(CalibrationEquation(Number(0), Number(0), 2.5, 100.0));
        QCOMPARE(saved.size(), 1);
        // The present coefficients are read first, to be written back should a write fail.
        QCOMPARE(sim().received(),
                 (QStringList{"<cubic?>", "<quadratic?>", "<linear?>", "<constant?>", "<cubic 0>",
                              "<quadratic 0>", "<linear 2.5>", "<constant 100.0>", "<usercal?>"}
                  << refresh));
    }

    // Reset goes through factory mode twice: once to read the factory coefficients and once to
    // read the factory zero-order steps, writing each back as user values.
    void resetAllCalibrationWritesFactoryValues() {
        f.select();
        presenter().useUserCalibration(false);
        sim().clearReceived();
        QSignalSpy spectral(&presenter(), &MonochromatorPresenter::spec_cal_fin_signal);
        QSignalSpy zero(&presenter(), &MonochromatorPresenter::zero_cal_fin_signal);

        presenter().resetAllCalibration();
        const QStringList received = sim().received();
        // Factory mode on, the four factory coefficients read, factory mode off.
        QCOMPARE(received.mid(0, 6),
                 (QStringList{"<factory 1>", "<factorycubic?>", "<factoryquadratic?>",
                              "<factorylinear?>", "<factoryconstant?>", "<factory 0>"}));
        // The present coefficients are read before they are overwritten.
        QCOMPARE(received.mid(6, 4),
                 (QStringList{"<cubic?>", "<quadratic?>", "<linear?>", "<constant?>"}));
        // Indices 10 to 13 are the four coefficient writes; only the first and last are checked by
        // prefix, as their values come from the simulator's factory values.
        QVERIFY(received.value(10).startsWith(u"<cubic "));
        QVERIFY(received.value(13).startsWith(u"<constant "));
        // After the flag read, factory mode is used again to read the zero-order steps, written
        // back at index 18.
        QCOMPARE(received.mid(14, 4), (QStringList{"<usercal?>", "<factory 1>",
                                                   "<factoryzeroordersteps?>", "<factory 0>"}));
        QVERIFY(received.value(18).startsWith(u"<zeroordersteps "));
        QCOMPARE(received.mid(19), QStringList{"<usercal?>"});
        // Neither completion signal is sent by the reset.
        QCOMPARE(spectral.size(), 0);
        QCOMPARE(zero.size(), 0);
    }

    void zeroOrderCalibrationStoresPresentPosition() {
        f.select();
        // The zeroth-order calibration stores the position read at the moment, so <pos?> precedes
        // the write of 4321.
        sim().setPosition(4321, true);
        sim().clearReceived();
        QSignalSpy saved(&presenter(), &MonochromatorPresenter::zero_cal_fin_signal);
        presenter().setZeroOrderCalibration();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(sim().received().mid(0, 2), (QStringList{"<pos?>", "<zeroordersteps 4321>"}));
    }

    void calibrationWithoutInstrumentSendsNothing() {
        // One spy per signal declared by the presenter's own class; none may fire when no
        // instrument is selected.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        const QMetaObject* meta = presenter().metaObject();
        // Starting at methodOffset skips the methods inherited from base classes, so signals such
        // as destroyed are not spied.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal) {
                spies.push_back(std::make_unique<QSignalSpy>(&presenter(), meta->method(i)));
            }
        }
        // A signal added or removed changes this count and fails here, so the list of silent
        // signals stays complete.
        QCOMPARE(spies.size(), std::size_t{17});

        presenter().resetAllCalibration();
        presenter().setSpectralCalibration(CalibrationEquation(0.0, 0.0, 2.5, 100.0));
        presenter().useUserCalibration(true);
        presenter().setZeroOrderCalibration();
        // Gives any queued command time to reach the simulator before checking that none did.
        QTest::qWait(20);
        QVERIFY(sim().received().isEmpty());
        for (const auto& spy : spies) {
            QCOMPARE(spy->size(), 0);
        }
    }

    // Closing does not wait for the instrument: the presenter destroyed while a scan homes,
    // while a long move runs, or after another instrument has been selected since the command
    // started, returns at once, because the driver the body holds gives up, and leaves no thread
    // behind.
    void destructionEndsTheRunningCommand_data() {
        QTest::addColumn<QString>("during");
        QTest::newRow("homing before a scan") << "homing";
        QTest::newRow("a long move") << "move";
        QTest::newRow("homing, another instrument selected since") << "reselected";
    }
    void destructionEndsTheRunningCommand() {
        QFETCH(QString, during);
        // A second simulator, used only by the reselected row to give the presenter another port.
        InstrumentSimulator other;
        other.setMotionTimeScale(0.0);
        // Restores the pool's expiry time-out when the test returns, even early on a failed check.
        // pool is declared before expiry, so it is bound before expiry reads from it.
        const struct Restore {
            QThreadPool& pool;
            int expiry = pool.expiryTimeout();
            ~Restore() { pool.setExpiryTimeout(expiry); }
        } restore{f.pool};
        f.pool.setExpiryTimeout(0);  // an idle pool thread ends at once, so a stuck one shows
        // Counted before any command, so the count after destruction shows whether a thread stayed
        // behind.
        const qsizetype threadsBefore = threadCount();
        f.select();
        sim().setMotionTimeScale(1.0);  // real speeds: homing and moves take many seconds
        if (during == u"move") {
            presenter().goToPosition(35000);        // 30000 steps, some 15 s
            QVERIFY(sim().waitForReceived(2, 5s));  // the goto and a poll
        } else {
            sim().setPosition(30000, false);  // homing from there takes some 15 s
            // A scan begins by homing, which the next check requires as the first command.
            presenter().startWavelengthScan(widenScanEnd(400, 410, 5, 0));
            QVERIFY(sim().waitForReceived(1, 5s));
            QCOMPARE(sim().received().value(0), QStringLiteral("<home>"));
            if (during == u"reselected") {
                // Selecting another instrument while homing; the running command keeps the driver
                // it started with.
                presenter().setMonochromator(TarvexDeviceFinder::TarvexDeviceDetails(
                    other.portName(), QStringLiteral("TMC300"), 10231));
            }
        }
        // The grating must still be moving, so destruction happens in the middle of the command.
        QVERIFY(sim().isMoving());
        QElapsedTimer closing;
        closing.start();
        // Destroys the presenter by releasing the fixture's owning pointer.
        f.presenter.reset();
        // The bound is the write time-out of an exchange in flight (1 s); the instrument is
        // only let go, so it takes milliseconds.
        QVERIFY2(closing.elapsed() < 1500, qPrintable(QString::number(closing.elapsed())));
        // Every pool task must end within a second of destruction.
        QVERIFY(f.pool.waitForDone(1000));
        // QTRY_COMPARE retries until idle threads expire, which an expiry of 0 makes immediate.
        QTRY_COMPARE(threadCount(), threadsBefore);
        // No command starting with this text reached the simulator during the test.
        QVERIFY(sim().received().filter(QStringLiteral("<wavelengthd")).isEmpty());
    }

    // A command still queued behind other pool tasks never starts once the presenter is gone.
    void destructionTakesAQueuedCommandOffThePool() {
        f.select();
        const struct Restore {
            QThreadPool& pool;
            int threads = pool.maxThreadCount();
            ~Restore() { pool.setMaxThreadCount(threads); }
        } restore{f.pool};
        // One pool thread, held busy below, so the move is queued behind it instead of running.
        f.pool.setMaxThreadCount(1);
        std::promise<void> release;
        // The lambda captures a shared_future by value because a std::future cannot be copied.
        f.pool.start([held = release.get_future().share()] { held.wait(); });
        presenter().moveMonochromator(10);
        QVERIFY(presenter().isRunning());
        // Released only after destruction; releasing first could let the move run before the
        // presenter is gone.
        f.presenter.reset();  // returns although the body has not run, and never will
        release.set_value();
        // Once the holding task ends, the pool drains; nothing was sent, so the queued move was
        // dropped.
        QVERIFY(f.pool.waitForDone(5000));
        QTest::qWait(20);
        QVERIFY(sim().received().isEmpty());
    }

    // A calibration saved while a command polls the motor waits for the exchange in flight;
    // no poll lands between its four writes, nor inside its refresh, which follows them.
    void calibrationDoesNotInterleaveWithRunningCommand() {
        f.select();
        // The flag is on so the calibration's refresh writes usercal 0 and 1.
        presenter().useUserCalibration(true);
        startHeldCommand(500.0);

        // Blocks until its writes are done, even with the held command polling on another thread.
        // The double 0.0 is written as "0.0", unlike the whole Number(0) elsewhere.
        presenter().setSpectralCalibration(CalibrationEquation(0.0, 1e-05, 2.5, 100.0));
        const QStringList received = sim().received();
        const qsizetype first = received.indexOf(u"<cubic 0.0>");
        // Above zero because the held command's wavelength set comes first.
        QVERIFY(first > 0);
        QCOMPARE(received.mid(first, 4), (QStringList{"<cubic 0.0>", "<quadratic 1e-05>",
                                                      "<linear 2.5>", "<constant 100.0>"}));
        const qsizetype refresh = received.indexOf(u"<usercal?>", first);
        // The refresh starts no earlier than just after the four writes, and its three exchanges
        // follow each other with no poll between them.
        QVERIFY(refresh >= first + 4);
        QCOMPARE(received.mid(refresh, 3),
                 (QStringList{"<usercal?>", "<usercal 0>", "<usercal 1>"}));
        // The calibration did not end the held command.
        QVERIFY(presenter().isRunning());
        release();
    }

    // The completion signal's receiver shows a modal message; while it is open the running
    // command goes on talking to the instrument instead of waiting for the user.
    void completionSignalLeavesInstrumentFree_data() {
        QTest::addColumn<bool>("spectral");
        QTest::newRow("spectral calibration saved") << true;
        QTest::newRow("zeroth order saved") << false;
    }
    // The slot below blocks inside the completion signal until the simulator receives one more
    // request; only the held command's polling can send it, so the command must go on while the
    // receiver waits.
    void completionSignalLeavesInstrumentFree() {
        QFETCH(bool, spectral);
        f.select();
        presenter().useUserCalibration(true);
        // Cleared after the flag is set, so the filter below sees only the refresh's writes.
        sim().clearReceived();
        startHeldCommand(500.0);

        int completions = 0;
        bool command_went_on = false;
        const auto whileMessageIsOpen = [&] {
            ++completions;
            // seen is the count at the moment of completion; one more request proves the
            // instrument was not held during the signal.
            const int seen = int(sim().received().size());
            command_went_on = sim().waitForReceived(seen + 1, 5s);
        };
        connect(&presenter(), &MonochromatorPresenter::spec_cal_fin_signal, this,
                whileMessageIsOpen);
        connect(&presenter(), &MonochromatorPresenter::zero_cal_fin_signal, this,
                whileMessageIsOpen);
        if (spectral) {
            presenter().setSpectralCalibration(CalibrationEquation(0.0, 0.0, 2.5, 100.0));
        } else {
            presenter().setZeroOrderCalibration();
        }
        // The completion is signalled exactly once, within the call.
        QCOMPARE(completions, 1);
        QVERIFY(command_went_on);
        // The refresh still follows the completion.
        QCOMPARE(sim().received().filter(QStringLiteral("<usercal ")),
                 (QStringList{"<usercal 0>", "<usercal 1>"}));
        release();
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestMonochromatorPresenter)
#include "tst_monochromatorpresenter.moc"
