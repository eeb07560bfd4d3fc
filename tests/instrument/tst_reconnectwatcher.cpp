// The watch for a lost instrument on its own, against simulated instruments that come and go
// under link paths named in HALVORIN_EXTRA_PORTS, as a device does on USB.
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "ExtraPorts.h"
#include "FindDevices.h"
#include "InstrumentSimulator.h"
#include "LogCapture.h"
#include "ReconnectWatcher.h"

using namespace std::chrono_literals;
using TarvexDeviceFinder::SerialPortEntry;
using TarvexDeviceFinder::TarvexDeviceDetails;
using Clock = std::chrono::steady_clock;

namespace {

const QStringList identityQueries{"<device?>", "<serial?>", "<firmware?>"};

// Each enumeration the watcher made: when, on which thread and what it listed. Wraps the
// watcher's own enumeration, so the ports are those a plugged-in device would show.
struct Looks {
    struct Look {
        Clock::time_point at;
        QThread* thread;
        QStringList listed;
    };
    mutable QMutex mutex;
    QList<Look> taken;

    [[nodiscard]] TarvexDeviceFinder::PortEnumerator enumerator() {
        return [this] {
            const Clock::time_point at = Clock::now();
            const QList<SerialPortEntry> ports = ReconnectWatcher::presentPorts();
            QStringList names;
            for (const SerialPortEntry& port : ports) {
                names.append(port.name);
            }
            const QMutexLocker lock(&mutex);
            taken.append({at, QThread::currentThread(), names});
            return ports;
        };
    }
    [[nodiscard]] QList<Look> all() const {
        const QMutexLocker lock(&mutex);
        return taken;
    }
    [[nodiscard]] qsizetype count() const { return all().size(); }
    [[nodiscard]] bool waitFor(qsizetype n, int ms = 10000) const {
        return QTest::qWaitFor([&] { return count() >= n; }, ms);
    }
};

// Where the finder logs the ports it could not question.
const char finderLog[] = "TarvexDeviceFinder.find_devices";

std::unique_ptr<InstrumentSimulator> simulatorAt(const QString& link,
                                                 InstrumentSimulator::Identity identity = {}) {
    auto sim = std::make_unique<InstrumentSimulator>(std::move(identity));
    sim->setMotionTimeScale(0.0);
    sim->setPosition(5000, true);
    if (!sim->setLink(link)) {
        qFatal("cannot link the simulator at %s", qPrintable(link));
    }
    return sim;
}

// The instrument as the search had found it before it went.
TarvexDeviceDetails lostAt(const QString& address) {
    return TarvexDeviceDetails(address, QStringLiteral("TMC300"), 10231);
}

}  // namespace

class TestReconnectWatcher : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp;

    [[nodiscard]] QString link(const QString& name) const { return temp->filePath(name); }
    void listExtraPorts(const QStringList& names) const {
        QStringList paths;
        for (const QString& name : names) {
            paths.append(link(name));
        }
        qputenv(EXTRA_PORTS_VARIABLE, paths.join(u':').toLocal8Bit());
    }

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<TarvexDeviceDetails>(); }
    void init() { temp = std::make_unique<QTemporaryDir>(); }
    void cleanup() {
        qunsetenv(EXTRA_PORTS_VARIABLE);
        temp.reset();
    }

    // Pulled out and plugged in again under another name: nothing is opened while neither
    // path exists, and the instrument is only identified where it comes back, never moved.
    void findsTheInstrumentUnderAnotherPort() {
        auto sim = simulatorAt(link("first"));
        listExtraPorts({"first", "second"});
        sim->unplug();
        QVERIFY(!QFile::exists(link("first")));

        LogCapture finder(finderLog, LogCapture::PassOn::Warnings);
        Looks looks;
        ReconnectWatcher watcher(nullptr, looks.enumerator());
        watcher.setInterval(100ms);
        QSignalSpy found(&watcher, &ReconnectWatcher::found_signal);
        watcher.watch(lostAt(link("first")));
        QVERIFY(watcher.isWatching());
        QVERIFY(looks.waitFor(3));
        for (const auto& look : looks.all()) {
            QVERIFY(!look.listed.contains(link("first")));
            QVERIFY(!look.listed.contains(link("second")));
        }
        QVERIFY(found.isEmpty());
        QCOMPARE(finder.messages(), QStringList());

        sim->clearReceived();
        QVERIFY(sim->plugIn(link("second")));
        QVERIFY(found.wait(10000));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.front().at(0).toString(), link("second"));
        const auto device = found.front().at(1).value<TarvexDeviceDetails>();
        QCOMPARE(device.serial_no(), qint64(10231));
        QCOMPARE(device.address(), link("second"));
        QVERIFY(!watcher.isWatching());
        QCOMPARE(sim->received(), identityQueries);
        QCOMPARE(sim->position(), 5000);

        // Stopped for good: later looks would question the instrument again.
        QTest::qWait(300);
        QCOMPARE(sim->received(), identityQueries);
        QCOMPARE(found.size(), 1);
    }

    // The selected instrument is followed by listing the ports alone, until its port goes.
    void followsTheSelectedPortWithoutOpeningIt() {
        auto sim = simulatorAt(link("selected"));
        listExtraPorts({"selected"});
        Looks looks;
        ReconnectWatcher watcher(nullptr, looks.enumerator());
        watcher.setInterval(100ms);
        QSignalSpy gone(&watcher, &ReconnectWatcher::gone_signal);
        QSignalSpy found(&watcher, &ReconnectWatcher::found_signal);
        watcher.follow(lostAt(link("selected")));
        QVERIFY(watcher.isFollowing());
        QVERIFY(looks.waitFor(3));
        QVERIFY(gone.isEmpty());
        QCOMPARE(sim->received(), QStringList());

        sim->unplug();
        QVERIFY(gone.wait(5000));
        QCOMPARE(gone.front().at(0).value<TarvexDeviceDetails>().address(), link("selected"));
        QVERIFY(!watcher.isFollowing());
        QVERIFY(!watcher.isWatching());
        const qsizetype after = looks.count();
        QTest::qWait(300);
        QCOMPARE(looks.count(), after);  // nothing more to look for until told
        QVERIFY(found.isEmpty());
    }

    // While paused (a command of the owner's runs and meets a loss itself), a follow lists
    // nothing, a follow begun anew included; unpaused, it looks again. A watch for a lost
    // instrument goes on looking while paused.
    void aPausedFollowLooksAtNothing() {
        auto sim = simulatorAt(link("selected"));
        listExtraPorts({"selected"});
        Looks looks;
        ReconnectWatcher watcher(nullptr, looks.enumerator());
        watcher.setInterval(20ms);
        watcher.follow(lostAt(link("selected")));
        QVERIFY(looks.waitFor(2));

        watcher.setPaused(true);
        QTest::qWait(500);  // a look in flight ends
        const qsizetype paused_at = looks.count();
        watcher.follow(lostAt(link("selected")));
        QTest::qWait(500);  // 25 intervals
        QCOMPARE(looks.count(), paused_at);
        QVERIFY(watcher.isFollowing());

        watcher.setPaused(false);
        QVERIFY(looks.waitFor(paused_at + 2));

        watcher.setPaused(true);
        const qsizetype watching_from = looks.count();
        // Another instrument's serial number: the simulator never answers as it.
        watcher.watch(TarvexDeviceDetails(link("selected"), QStringLiteral("TMC300"), 99));
        QVERIFY(looks.waitFor(watching_from + 3));
        QVERIFY(watcher.isWatching());
        QVERIFY(!sim->received().isEmpty());  // the watch questioned the port
    }

    // A listing that fails says nothing about the port: the followed instrument is not given
    // up, and a watch goes on looking.
    void aFailedListingIsNoUnplugging() {
        std::atomic_int calls{0};
        ReconnectWatcher watcher(nullptr, [&calls]() -> QList<SerialPortEntry> {
            ++calls;
            throw std::runtime_error("no ports today");
        });
        watcher.setInterval(20ms);
        QSignalSpy gone(&watcher, &ReconnectWatcher::gone_signal);
        watcher.follow(lostAt(link("selected")));
        QVERIFY(QTest::qWaitFor([&] { return calls >= 3; }, 5000));
        QVERIFY(gone.isEmpty());
        QVERIFY(watcher.isFollowing());

        watcher.watch(lostAt(link("selected")));
        const int before = calls;
        QVERIFY(QTest::qWaitFor([&] { return calls >= before + 3; }, 5000));
        QVERIFY(watcher.isWatching());
    }

    // Only the same product with the same serial number is the lost instrument.
    void takesOnlyTheSameInstrument_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<qint64>("serial");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same") << "TMC300" << qint64(10231) << true;
        QTest::newRow("other serial number") << "TMC300" << qint64(10232) << false;
        QTest::newRow("other product") << "TMC500" << qint64(10231) << false;
    }
    void takesOnlyTheSameInstrument() {
        QFETCH(QString, product);
        QFETCH(qint64, serial);
        QFETCH(bool, taken);
        auto sim = simulatorAt(link("other"), {product, serial, QStringLiteral("1.2.0")});
        listExtraPorts({"other"});

        Looks looks;
        ReconnectWatcher watcher(nullptr, looks.enumerator());
        watcher.setInterval(100ms);
        QSignalSpy found(&watcher, &ReconnectWatcher::found_signal);
        watcher.watch(lostAt(link("gone")));
        if (taken) {
            QVERIFY(found.wait(10000));
            QCOMPARE(found.front().at(0).toString(), link("other"));
            return;
        }
        QVERIFY(looks.waitFor(4));
        QTest::qWait(200);  // the outcome of the last look
        QVERIFY(found.isEmpty());
        QVERIFY(watcher.isWatching());
        // Asked once; another instrument is left alone while it stays plugged in.
        QCOMPARE(sim->received(), identityQueries);

        // Plugged in again, it may be anything and is asked again.
        sim->unplug();
        const qsizetype before = looks.count();
        QVERIFY(looks.waitFor(before + 2));
        sim->clearReceived();
        QVERIFY(sim->plugIn(link("other")));
        QVERIFY(QTest::qWaitFor([&] { return sim->received().size() >= 3; }, 5000));
        QCOMPARE(sim->received(), identityQueries);
    }

    // A port that stays silent (an instrument still starting up) is asked again on the next
    // looks, and taken once it answers.
    void asksASilentPortAgain() {
        auto sim = simulatorAt(link("slow"));
        sim->setSilentOn(QStringLiteral("device"));
        listExtraPorts({"slow"});

        ReconnectWatcher watcher;
        watcher.setInterval(100ms);
        QSignalSpy found(&watcher, &ReconnectWatcher::found_signal);
        watcher.watch(lostAt(link("slow")));
        QVERIFY(QTest::qWaitFor([&] { return sim->received().size() >= 2; }, 10000));
        QCOMPARE(sim->received(), (QStringList{"<device?>", "<device?>"}));
        QVERIFY(found.isEmpty());

        sim->setSilentOn(QString());
        QVERIFY(found.wait(10000));
        QCOMPARE(found.front().at(0).toString(), link("slow"));
    }

    // A port held by another program fails at every look and each failure is logged: after
    // three in a row it is asked only on every tenth look, and still taken once it is free.
    void aFailingPortIsAskedLessOften() {
        auto sim = simulatorAt(link("held"));
        QVERIFY(sim->holdPort(true));
        listExtraPorts({"held"});
        LogCapture finder(finderLog, LogCapture::PassOn::Warnings);
        Looks looks;
        ReconnectWatcher watcher(nullptr, looks.enumerator());
        watcher.setInterval(20ms);
        QSignalSpy found(&watcher, &ReconnectWatcher::found_signal);
        watcher.watch(lostAt(link("held")));
        QVERIFY(looks.waitFor(33));
        QTest::qWait(50);  // the last look's questions
        const qsizetype failures = finder.messages().size();
        QVERIFY2(failures >= 3 && failures <= 7, qPrintable(QString::number(failures)));
        QVERIFY(found.isEmpty());

        QVERIFY(sim->holdPort(false));
        QVERIFY(found.wait(5000));
        QCOMPARE(found.front().at(0).toString(), link("held"));
    }

    // The ports of HALVORIN_EXTRA_PORTS count as plugged in only while something is there:
    // a missing path and a link whose pseudo-terminal has gone are left out.
    void presentPortsLeaveOutWhatIsNotThere() {
        auto sim = simulatorAt(link("here"));
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/no-such-terminal"), link("dangling")));
        listExtraPorts({"missing", "here", "dangling"});

        QStringList listed;
        for (const SerialPortEntry& port : ReconnectWatcher::presentPorts()) {
            listed.append(port.name);
        }
        QVERIFY(listed.contains(link("here")));
        QVERIFY(!listed.contains(link("missing")));
        QVERIFY(!listed.contains(link("dangling")));
    }

    // At the real interval, the enumeration runs once a second at most and never on the
    // user-interface thread, however often the watch is started over.
    void looksAtMostOnceASecondOffTheInterfaceThread() {
        listExtraPorts({});
        Looks looks;
        ReconnectWatcher watcher(nullptr, looks.enumerator());
        watcher.watch(lostAt(link("gone")));
        QVERIFY(looks.waitFor(1));
        // Lost again at once, as when a read after finding it fails: the first look of the new
        // watch still waits for the interval.
        watcher.stop();
        watcher.watch(lostAt(link("gone")));
        QVERIFY(looks.waitFor(3));

        const QList<Looks::Look> all = looks.all();
        for (qsizetype i = 0; i < all.size(); ++i) {
            QVERIFY(all[i].thread != QThread::currentThread());
            if (i > 0) {
                QVERIFY2(all[i].at - all[i - 1].at >= 1000ms,
                         qPrintable(QStringLiteral("looks %1 ms apart")
                                        .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 all[i].at - all[i - 1].at)
                                                 .count())));
            }
        }
    }

    // A look that nobody waits for any more gives up: stopped, its outcome is not heard even
    // when it found the instrument; destroyed, the watcher waits for the port in question and
    // asks no other.
    void aLookInFlightEndsUnheard() {
        auto sim = simulatorAt(link("a"));
        sim->setReplyDelay(300ms);
        listExtraPorts({"a"});
        {
            ReconnectWatcher watcher;
            watcher.setInterval(100ms);
            QSignalSpy found(&watcher, &ReconnectWatcher::found_signal);
            watcher.watch(lostAt(link("a")));
            QVERIFY(QTest::qWaitFor([&] { return sim->received().size() >= 1; }, 5000));
            watcher.stop();
            QTest::qWait(1500);
            QVERIFY(found.isEmpty());
            QVERIFY(!watcher.isWatching());
        }

        sim->setReplyDelay(0ms);
        sim->setSilentOn(QStringLiteral("*"));
        auto other = simulatorAt(link("b"));
        listExtraPorts({"a", "b"});
        sim->clearReceived();
        auto watcher = std::make_unique<ReconnectWatcher>();
        QSignalSpy found(watcher.get(), &ReconnectWatcher::found_signal);
        watcher->watch(lostAt(link("b")));
        QVERIFY(QTest::qWaitFor([&] { return sim->received().size() >= 1; }, 5000));
        watcher.reset();
        QTest::qWait(1500);  // whatever the look would have delivered
        QVERIFY(found.isEmpty());
        QCOMPARE(other->received(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestReconnectWatcher)
#include "tst_reconnectwatcher.moc"
