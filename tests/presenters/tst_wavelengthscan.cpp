/*
 * Tests the wavelength scan in three layers: how a chosen end is widened onto the step grid, the
 * scan body run directly against a driver on the simulated instrument's port, and the presenter's
 * start, stop, memory and error handling around that body. Each test gets a freshly started
 * fixture from init and has it stopped in cleanup. Most checks read the requests the simulator
 * received, so the order and content of what went over the wire is what gets asserted.
 */
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <thread>

#include "Monochromator.h"
#include "PresenterFixture.h"
#include "QueuedSpy.h"
#include "UtilityFunctions.h"
#include "WavelengthScanRun.h"

using namespace std::chrono_literals;

// The scan body on its own (as the command-line tool runs it) and inside the presenter.
class TestWavelengthScan : public QObject {
    Q_OBJECT

    PresenterFixture f;
    MonochromatorPresenter& presenter() { return *f.presenter; }
    InstrumentSimulator& sim() { return f.sim(); }

    // Keeps only the per-step requests, in the order received. mid(13) drops the 13-character
    // prefix and chopped(1) drops the closing bracket, so "<wavelengthd 400.0>" yields "400.0".
    [[nodiscard]] QStringList sentWavelengths() const {
        QStringList out;
        for (const QString& request : f.simulator.sim->received()) {
            if (request.startsWith(u"<wavelengthd ")) {
                out.append(request.mid(13).chopped(1));
            }
        }
        return out;
    }
    // Formats expected wavelengths the same way as the sent commands, so expectations compare as
    // text; the later tests expect 400 to read "400.0".
    [[nodiscard]] static QStringList texts(const QList<double>& wavelengths) {
        QStringList out;
        for (double w : wavelengths) {
            out.append(numberText(w));
        }
        return out;
    }

private Q_SLOTS:
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    // The tool bar's widening makes the chosen end the last wavelength when it lies on the
    // grid, in either direction; and the chosen end can be told again from what was sent.
    void widenedEnd_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("sentEnd");
        QTest::addColumn<double>("sentStep");
        QTest::addColumn<long long>("steps");
        QTest::addColumn<double>("last");

        // In each row the end moves 0.05 further in the direction of travel, and the step takes
        // that direction's sign: 1000 becomes 1000.05, and 380 reached from 1000 becomes 379.95
        // with step -0.5. The step count is the number of grid points from start, so
        // (1000-380)/0.5+1 = 1241. Going from 700 down by 10 towards 412.345678 gives 29 points,
        // the last being 420.
        QTest::newRow("first start defaults 380 to 1000 by 0.5")
            << 380.0 << 1000.0 << 0.5 << 1000.05 << 0.5 << 1241LL << 1000.0;
        QTest::newRow("downwards 1000 to 380 by 0.5")
            << 1000.0 << 380.0 << 0.5 << 379.95 << -0.5 << 1241LL << 380.0;
        QTest::newRow("start equals end") << 500.0 << 500.0 << 5.0 << 500.05 << 5.0 << 1LL << 500.0;
        QTest::newRow("end just below start runs downwards")
            << 500.0 << 499.9 << 0.1 << 499.85 << -0.1 << 2LL << 499.9;
        QTest::newRow("step larger than the range")
            << 400.0 << 402.0 << 5.0 << 402.05 << 5.0 << 1LL << 400.0;
        QTest::newRow("an end given with two decimals")
            << 400.0 << 500.05 << 1.0 << 500.1 << 1.0 << 101LL << 500.0;
        // 500.05 is not on the 1.0 grid from 400, so widening it to 500.1 still leaves 500 as the
        // last point, with 101 steps.
        QTest::newRow("downwards to an end given with many decimals")
            << 700.0 << 412.345678 << 10.0 << 412.295678 << -10.0 << 29LL << 420.0;
    }
    void widenedEnd() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, step);
        QFETCH(double, sentEnd);
        QFETCH(double, sentStep);
        QFETCH(long long, steps);
        QFETCH(double, last);

        // The fourth argument comes back unchanged as the scan's delay.
        const WavelengthScan scan = widenScanEnd(start, end, step, 0.25);
        QCOMPARE(scan.start, start);
        // The widened end is a floating-point sum, so it is compared within a tolerance rather
        // than exactly.
        QVERIFY(std::abs(scan.end - sentEnd) < 1e-9);
        QCOMPARE(scan.step, sentStep);
        QCOMPARE(scan.delay, 0.25);
        QCOMPARE(scanStepCount(scan), steps);
        // The last wavelength is start plus (steps - 1) steps, e.g. 380 + 1240 * 0.5 = 1000.
        QVERIFY(std::abs(scan.start + static_cast<double>(steps - 1) * scan.step - last) < 1e-9);
        // This comparison is exact: chosenScanEnd must undo the widening, turning 1000.05 back
        // into 1000.
        QCOMPARE(chosenScanEnd(scan), end);
    }

    // Run directly, as the command-line tool does: homes once, then one wavelengthd per
    // wavelength, each reported without a position and remembered before the grating moves.
    void visitsHalfOpenRange_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("step");
        QTest::addColumn<QList<double>>("visited");

        QTest::newRow("400 to 410 by 5") << 400.0 << 410.0 << 5.0 << QList<double>{400, 405, 410};
        QTest::newRow("410 to 400 by 5") << 410.0 << 400.0 << 5.0 << QList<double>{410, 405, 400};
        // 409 widens to 409.05, and 410 lies beyond it, so only 400 and 405 are visited.
        QTest::newRow("400 to 409 by 5 stops short")
            << 400.0 << 409.0 << 5.0 << QList<double>{400, 405};
        QTest::newRow("start equals end makes one step")
            << 500.0 << 500.0 << 5.0 << QList<double>{500};
    }
    void visitsHalfOpenRange() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, step);
        QFETCH(QList<double>, visited);

        // The driver is opened on the simulator's port directly, with no presenter involved.
        TarvexMonochromator driver(f.simulator.port());
        std::atomic_bool stop{false};
        QList<double> remembered;
        QList<WavelengthInfo> reported;
        // Arguments are the driver, the widened scan, the stop flag, a callback for each
        // remembered wavelength and a callback for each report.
        const ScanEnd ended = runWavelengthScan(
            driver, widenScanEnd(start, end, step, 0.0), stop,
            [&](double w) { remembered.append(w); },
            [&](const WavelengthInfo& info) { reported.append(info); });

        QCOMPARE(ended, ScanEnd::Completed);
        // Homing is the first request and is sent exactly once, not once per step.
        QCOMPARE(sim().received().value(0), QStringLiteral("<home>"));
        QCOMPARE(sim().received().count(QStringLiteral("<home>")), 1);
        QCOMPARE(sentWavelengths(), texts(visited));
        QCOMPARE(remembered, visited);
        QCOMPARE(reported.size(), visited.size());
        for (qsizetype i = 0; i < reported.size(); ++i) {
            QCOMPARE(reported[i].wavelength, visited[i]);
            QCOMPARE(reported[i].colour, wavelength_to_rgb(visited[i]));
            // Reports from a direct run carry no grating position.
            QVERIFY(!reported[i].position.has_value());
        }
        // Each step waits for stillness before the next one starts.
        const QStringList received = sim().received();
        QCOMPARE(received.back(), QStringLiteral("<speed?>"));
    }

    void zeroStepIsRefusedBeforeAnythingIsSent() {
        TarvexMonochromator driver(f.simulator.port());
        std::atomic_bool stop{false};
        QVERIFY_THROWS_EXCEPTION(ValueError,
                                 runWavelengthScan(driver, {400.0, 410.0, 0.0, 0.0}, stop, {}, {}));
        // Nothing was received, so the step is checked before homing is attempted.
        QVERIFY(sim().received().isEmpty());
    }

    void homingConnectionErrorEndsQuietly() {
        TarvexMonochromator driver(f.simulator.port());
        sim().unplug();
        std::atomic_bool stop{false};
        int reports = 0;
        // A homing failure is returned as HomingFailed rather than thrown, and the report callback
        // is never reached.
        QCOMPARE(runWavelengthScan(driver, widenScanEnd(400, 410, 5, 0), stop, {},
                                   [&](const WavelengthInfo&) { ++reports; }),
                 ScanEnd::HomingFailed);
        QCOMPARE(reports, 0);
    }

    // Through the presenter: reports without positions, the last wavelength becomes the one
    // that switching the output on goes back to.
    void presenterScanRemembersLastWavelength() {
        f.select();
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        QSignalSpy running(&presenter(), &MonochromatorPresenter::running_signal);
        presenter().startWavelengthScan(widenScanEnd(400, 410, 5, 0));
        QVERIFY(f.waitIdle());
        QCOMPARE(wavelengths.size(), 3);
        QCOMPARE(wavelengths.back().front().value<WavelengthInfo>().wavelength, 410.0);
        // One emission as the scan starts and one as it ends.
        QCOMPARE(running.size(), 2);
        QCOMPARE(presenter().rememberedWavelength()->toDouble(), 410.0);

        presenter().toggleMonochromator(false);
        QVERIFY(f.waitIdle());
        sim().clearReceived();
        // Switching the output back on sends the remembered 410 as its first request.
        presenter().toggleMonochromator(true);
        QVERIFY(f.waitIdle());
        QCOMPARE(sim().received().value(0), QStringLiteral("<wavelength 410.0>"));
    }

    // The pause polls the stop flag, so a stop ends a long pause at once and nothing moves
    // further.
    void stopDuringPauseMovesNothingFurther() {
        f.select();
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        // With a 600-unit pause after each step, the scan is certain to be waiting when stop is
        // pressed.
        presenter().startWavelengthScan(widenScanEnd(400, 410, 5, 600.0));
        QTRY_COMPARE(wavelengths.size(), 1);
        presenter().stopWavelengthScan();
        // The 5000 ms bound shows that stop ends the pause long before it would have run out.
        QVERIFY(f.waitIdle(5000));
        QCOMPARE(sentWavelengths(), QStringList{"400.0"});
        QCOMPARE(wavelengths.size(), 1);
    }

    // A stop pressed while the scan homes ends it once homing is over, before any step.
    void stopWhileHomingEndsScanBeforeAnyStep() {
        f.select();
        sim().setReplyDelay(200ms);  // homing now takes long enough to press stop during it
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        presenter().startWavelengthScan(widenScanEnd(400, 405, 5, 0));
        // This waits until homing has been sent, so that stop lands while homing is still in
        // progress.
        QVERIFY(sim().waitForReceived(1, 5s));
        QCOMPARE(sim().received().value(0), QStringLiteral("<home>"));
        presenter().stopWavelengthScan();
        QVERIFY(f.waitIdle());
        // Only the homing request was ever sent; no step followed it.
        QCOMPARE(sim().received(), QStringList{"<home>"});
        QCOMPARE(wavelengths.size(), 0);
    }

    // A stop pressed while nothing scanned is not carried into the next scan.
    void staleStopIsForgotten() {
        f.select();
        // No scan is running at this point, so this stop must not carry over into the next scan.
        presenter().stopWavelengthScan();
        presenter().startWavelengthScan(widenScanEnd(400, 405, 5, 0));
        QVERIFY(f.waitIdle());
        QCOMPARE(sentWavelengths(), (QStringList{"400.0", "405.0"}));

        // Nor is one that ended the scan before.
        presenter().startWavelengthScan(widenScanEnd(400, 410, 5, 600.0));
        // Three requests means the previous scan's 400 and 405 plus this scan's 400, so the scan
        // is now in its first pause.
        QTRY_COMPARE(sentWavelengths().size(), 3);
        presenter().stopWavelengthScan();
        QVERIFY(f.waitIdle());
        // Clearing the received list leaves only the next scan's requests to check.
        sim().clearReceived();
        presenter().startWavelengthScan(widenScanEnd(400, 405, 5, 0));
        QVERIFY(f.waitIdle());
        QCOMPARE(sentWavelengths(), (QStringList{"400.0", "405.0"}));
    }

    void unpluggedScanShowsNoWarning() {
        f.select();
        sim().unplug();
        QSignalSpy warnings(&presenter(), &MonochromatorPresenter::warning_signal);
        QSignalSpy errors(&presenter(), &MonochromatorPresenter::error_signal);
        QSignalSpy running(&presenter(), &MonochromatorPresenter::running_signal);
        presenter().startWavelengthScan(widenScanEnd(400, 410, 5, 0));
        QVERIFY(f.waitIdle());
        // The short wait lets any late queued signals arrive before the test asserts that none
        // came.
        QTest::qWait(20);
        QCOMPARE(warnings.size(), 0);
        QCOMPARE(errors.size(), 0);
        QCOMPARE(running.size(), 2);
        // The scan still reports that it has stopped running, even though its connection failed.
        QCOMPARE(running.back().front().toBool(), false);
    }

    // A rejected step ends the scan there with a warning; the display keeps the last report.
    void rejectedStepEndsScanWithWarning() {
        f.select();
        sim().setErrorOn(QStringLiteral("wavelengthd"));
        QSignalSpy warnings(&presenter(), &MonochromatorPresenter::warning_signal);
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        presenter().startWavelengthScan(widenScanEnd(400, 410, 5, 0));
        QVERIFY(f.waitIdle());
        // The warning can arrive after the presenter goes idle, hence the retrying comparison.
        QTRY_COMPARE(warnings.size(), 1);
        QVERIFY2(warnings.front().front().toString().startsWith(
                     u"Error executing command: command = <wavelengthd 400.0>"),
                 qPrintable(warnings.front().front().toString()));
        QCOMPARE(sentWavelengths(), QStringList{"400.0"});
        // The first step failed, so no wavelength was ever reported.
        QCOMPARE(wavelengths.size(), 0);
    }

    // Closing ends a running scan instead of leaving it to report to a presenter that is gone.
    void destroyingPresenterEndsRunningScan() {
        f.select();
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        presenter().startWavelengthScan(widenScanEnd(400, 410, 5, 600.0));
        QTRY_COMPARE(wavelengths.size(), 1);
        // The presenter is destroyed while the scan is paused after its first step.
        f.presenter.reset();
        // The pool's work finishing within 5 s shows that the scan ended along with the presenter.
        QVERIFY(f.pool.waitForDone(5000));
        QCOMPARE(sentWavelengths(), QStringList{"400.0"});
    }

    // A second scan request while one runs is dropped.
    void secondScanIsDropped() {
        f.select();
        QSignalSpy running(&presenter(), &MonochromatorPresenter::running_signal);
        QueuedSpy wavelengths(&presenter(), &MonochromatorPresenter::wavelength_signal);
        presenter().startWavelengthScan(widenScanEnd(400, 410, 5, 600.0));
        presenter().startWavelengthScan(widenScanEnd(700, 710, 5, 0.0));
        // Only the first request emitted running_signal; the second one produced no signal at all.
        QCOMPARE(running.size(), 1);
        QTRY_COMPARE(wavelengths.size(), 1);
        presenter().stopWavelengthScan();
        QVERIFY(f.waitIdle());
        // None of the second scan's wavelengths were ever sent.
        QVERIFY(!sentWavelengths().contains(u"700.0"));
    }
};

// Runs without a GUI, since these tests create no widgets.
QTEST_GUILESS_MAIN(TestWavelengthScan)
#include "tst_wavelengthscan.moc"
