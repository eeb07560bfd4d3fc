#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <array>
#include <chrono>
#include <memory>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/SerialLine.h>

#include "InstrumentSimulator.h"
#include "Monochromator.h"
#include "MonochromatorPresenter.h"
#include "QueuedSpy.h"
#include "ScanRecord.h"

using namespace std::chrono_literals;

namespace {

// Every fault the simulator can play, each against every kind of command the console sends.
enum class Fault {
    Silence,
    Garbage,
    NonUtf8,
    ErrorReply,
    InvalidCommand,
    UndefForever,
    MotorNeverStops,
    DisconnectMidCommand,
    PortHeldByOther,
    SlowerThanTimeOut,
    TrickleByteByByte,
    MegabyteWithoutLineEnd,
};

enum class Command { Connect, SetWavelength, GoTo, Move, Home, Scan, CalibrationWrite };
constexpr int kCommands = 7;

// What the user is left with.
enum class Outcome {
    Done,     // the command did its work; no message
    Warning,  // one message that names the port or the command
    Blanked,  // connection goes on with the display blanked, no message (a refused wavelength read)
    Quiet,    // the command gave up without a message, as the console is meant to: a scan whose
              // homing lost the line ends without one (its record says so)
};

// The time-outs every driver in this test starts with, short so the whole matrix runs in
// seconds, yet well above what a loaded machine takes to answer: a reply that stops for 500 ms is
// over, a motor without progress for 300 ms is stuck, homing gets 1 s.
const TarvexMonochromator::WaitLimits kLimits{/*stall_limit*/ 300ms, /*wait_limit*/ 10s,
                                              /*failed_poll_pause*/ 20ms,
                                              /*homing_timeout*/ 1000ms,
                                              /*reply_timeout*/ 500ms};
constexpr auto kSlowBy = 1500ms;      // beyond both the reply and the homing time-out
constexpr auto kTricklePause = 40ms;  // within the reply time-out, the whole line beyond it
constexpr qsizetype kMegabyte = 1 << 20;
// A message box of more than this is no message a person reads.
constexpr qsizetype kLongestMessage = 2000;

struct FaultRow {
    Fault fault;
    const char* name;
    int bound_ms;  // from the command to idle, with room for a loaded machine
    std::array<Outcome, kCommands> outcomes;  // in the order of Command
};

constexpr Outcome D = Outcome::Done;
constexpr Outcome W = Outcome::Warning;
constexpr Outcome B = Outcome::Blanked;
constexpr Outcome Q = Outcome::Quiet;

// The bounds: one reply time-out (0.5 s) or homing time-out (1 s) for a reply that does not
// come, one to two stall limits (0.6 s) for a wait that makes no progress, the trickled lines
// at 40 ms a byte (a scan trickles three); each with 2 s and more to spare.
// clang-format off
const FaultRow kFaultRows[] = {
    //                                                             connect wavelength goto move home scan calibration
    {Fault::Silence,                "silence",                3000, {W,    W,         W,   W,   W,   W,   W}},
    {Fault::Garbage,                "garbage",                2000, {W,    D,         D,   D,   D,   D,   W}},
    {Fault::NonUtf8,                "non-UTF-8",              2000, {W,    W,         W,   W,   W,   W,   W}},
    {Fault::ErrorReply,             "error reply",            2000, {B,    W,         W,   W,   W,   W,   W}},
    {Fault::InvalidCommand,         "invalid command",        2000, {B,    W,         W,   W,   W,   W,   W}},
    {Fault::UndefForever,           "undef for ever",         2000, {D,    D,         W,   D,   W,   D,   D}},
    {Fault::MotorNeverStops,        "motor never stops",      3000, {D,    W,         W,   W,   W,   W,   D}},
    {Fault::DisconnectMidCommand,   "disconnect mid-command", 3000, {W,    W,         W,   W,   W,   W,   W}},
    {Fault::PortHeldByOther,        "port held by another",   2000, {W,    W,         W,   W,   W,   W,   W}},
    {Fault::SlowerThanTimeOut,      "slower than time-out",   3000, {W,    W,         W,   W,   W,   W,   W}},
    {Fault::TrickleByteByByte,      "trickle byte by byte",   6000, {D,    D,         D,   D,   D,   D,   D}},
    {Fault::MegabyteWithoutLineEnd, "megabyte, no line end",  4000, {W,    W,         W,   W,   W,   W,   W}},
};
// clang-format on

const char* commandName(Command command) {
    switch (command) {
        case Command::Connect:
            return "connect";
        case Command::SetWavelength:
            return "set wavelength";
        case Command::GoTo:
            return "go-to";
        case Command::Move:
            return "move";
        case Command::Home:
            return "home";
        case Command::Scan:
            return "scan";
        case Command::CalibrationWrite:
            return "calibration write";
    }
    return "?";
}

// The request a line fault lands on: the one exchange that carries the command (for a connection
// its first read, for a calibration write the third coefficient, so that the write fails
// part-way).
QString faultedWord(Command command) {
    switch (command) {
        case Command::Connect:
        case Command::SetWavelength:
            return QStringLiteral("wavelength");
        case Command::GoTo:
            return QStringLiteral("goto");
        case Command::Move:
            return QStringLiteral("move");
        case Command::Home:
            return QStringLiteral("home");
        case Command::Scan:
            return QStringLiteral("wavelengthd");
        case Command::CalibrationWrite:
            return QStringLiteral("linear");
    }
    return {};
}

// Open descriptors as "number -> target", so that one closed and another opened under the same
// number still shows. The listing's own descriptor is gone by the time its target is read, and
// is left out.
QSet<QString> descriptors() {
    QSet<QString> out;
    const QDir dir(QStringLiteral("/proc/self/fd"));
    for (const QString& name : dir.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(dir.filePath(name));
        if (!target.isEmpty()) {
            out.insert(name + QStringLiteral(" -> ") + target);
        }
    }
    return out;
}

QSet<QString> threads() {
    QSet<QString> out;
    for (const QString& tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        out.insert(tid);
    }
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Outcome)

// The console under every fault: each command, driven through the instrument presenter against
// a simulated instrument on a link of its own, must end with one message that says what failed
// (or do its work when the fault does not touch it), go back to idle, leave no thread or
// descriptor behind and take no longer than the bound of its fault.
class TestFaultMatrix : public QObject {
    Q_OBJECT

    QTemporaryDir links;
    int row_number = 0;
    std::unique_ptr<InstrumentSimulator> sim;
    QThreadPool pool;
    std::unique_ptr<MonochromatorPresenter> presenter;
    QString port;

    // The simulated instrument as the device search finds it.
    [[nodiscard]] TarvexDeviceFinder::TarvexDeviceDetails device() const {
        return {port, QStringLiteral("TMC300"), 10231};
    }
    [[nodiscard]] bool waitIdle(int ms) {
        return QTest::qWaitFor([this] { return !presenter->isRunning(); }, ms);
    }

    void applyFault(Fault fault, const QString& word) {
        switch (fault) {
            case Fault::Silence:
                sim->setSilentOn(word);
                break;
            case Fault::Garbage:
                sim->setGarbageOn(word);
                break;
            case Fault::NonUtf8:
                sim->setNonUtf8On(word);
                break;
            case Fault::ErrorReply:
                sim->setErrorOn(word);
                break;
            case Fault::InvalidCommand:
                sim->setInvalidOn(word);
                break;
            case Fault::UndefForever:
                sim->setUndefForever(true);
                break;
            case Fault::MotorNeverStops:
                sim->setMotorNeverStops(true);
                break;
            case Fault::DisconnectMidCommand:
                sim->setUnplugOnRequest(2);  // the command's first request is answered
                break;
            case Fault::PortHeldByOther:
                // The console holds its instrument's port from connection on, so another program
                // has it only from before: the console lets go, the other takes it, and the
                // console selects the instrument again (told that it is in use).
                presenter->setMonochromator(std::nullopt);
                QVERIFY(sim->holdPort(true));
                presenter->setMonochromator(device());
                break;
            case Fault::SlowerThanTimeOut:
                sim->setSlowOn(word, kSlowBy);
                break;
            case Fault::TrickleByteByByte:
                sim->setTrickleOn(word, kTricklePause);
                break;
            case Fault::MegabyteWithoutLineEnd:
                sim->setLongLineOn(word, kMegabyte);
                break;
        }
    }

    // Runs the command; a failure on the calling thread is what the main window shows.
    void runCommand(Command command, QStringList& thrown) {
        const auto onCallingThread = [&](const auto& call) {
            try {
                call();
            } catch (const HalvorinError& e) {
                thrown.append(e.message());
            }
        };
        switch (command) {
            case Command::Connect:
                onCallingThread([&] { presenter->setMonochromator(device()); });
                break;
            case Command::SetWavelength:
                presenter->wavelengthClicked(Number(550));
                break;
            case Command::GoTo:
                presenter->goToPosition(7000);
                break;
            case Command::Move:
                presenter->moveMonochromator(100);
                break;
            case Command::Home:
                presenter->goToPosition(7000);  // the grating is lost: the go-to homes it first
                break;
            case Command::Scan:
                presenter->startWavelengthScan(WavelengthScan{500.0, 502.5, 1.0, 0.0});
                break;
            case Command::CalibrationWrite:
                onCallingThread([&] {
                    presenter->setSpectralCalibration(CalibrationEquation(
                        Number(1.2e-06), Number(-0.0021), Number(17.9), Number(310.0)));
                });
                break;
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(links.isValid());
        // The console's own log lines would bury the figures; failures show in the checks.
        QLoggingCategory::setFilterRules(QStringLiteral("src.*.info=false\nsrc.*.debug=false"));
        TarvexMonochromator::setDefaultWaitLimits(kLimits);
        qRegisterMetaType<ScanRecord>();
    }

    void init() {
        sim = std::make_unique<InstrumentSimulator>();
        sim->setMotionTimeScale(0.0);
        sim->setPosition(5000, true);
        port = links.filePath(QStringLiteral("mono-%1").arg(++row_number));
        QVERIFY(sim->setLink(port));
        presenter = std::make_unique<MonochromatorPresenter>(&pool);
    }

    void cleanup() {
        if (sim) {
            sim->setMotorNeverStops(false);
        }
        presenter.reset();
        pool.waitForDone();
        sim.reset();
    }

    void faultMatrix_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<Command>("command");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("boundMs");
        for (const FaultRow& row : kFaultRows) {
            for (int c = 0; c < kCommands; ++c) {
                const auto command = static_cast<Command>(c);
                QTest::addRow("%s / %s", row.name, commandName(command))
                    << row.fault << command << row.outcomes[static_cast<size_t>(c)] << row.bound_ms;
            }
        }
    }

    void faultMatrix() {
        QFETCH(Fault, fault);
        QFETCH(Command, command);
        QFETCH(Outcome, outcome);
        QFETCH(int, boundMs);
        const bool background = command != Command::Connect && command != Command::CalibrationWrite;

        // Connected, and one command run on the pool, so that the threads and descriptors the
        // serial layer keeps per thread exist before the count.
        presenter->setMonochromator(device());
        presenter->goToPosition(5000);
        QVERIFY(waitIdle(5000));
        pool.waitForDone();
        if (command == Command::Home) {
            sim->setPosition(5000, false);
        }

        applyFault(fault, faultedWord(command));
        const QSet<QString> descriptorsBefore = descriptors();
        const QSet<QString> threadsBefore = threads();

        QSignalSpy warnings(presenter.get(), &MonochromatorPresenter::warning_signal);
        QSignalSpy errors(presenter.get(), &MonochromatorPresenter::error_signal);
        QSignalSpy running(presenter.get(), &MonochromatorPresenter::running_signal);
        QSignalSpy resets(presenter.get(), &MonochromatorPresenter::reset_signal);
        QueuedSpy records(presenter.get(), &MonochromatorPresenter::scan_record_signal);
        QStringList thrown;

        QElapsedTimer clock;
        clock.start();
        runCommand(command, thrown);
        // A generous cap: a command that has not ended by then hangs.
        QVERIFY2(waitIdle(30000), "the command never ended");
        const qint64 tookMs = clock.elapsed();
        QCoreApplication::processEvents();  // deliveries queued behind the end, if any

        // What the user is told.
        QStringList messages = thrown;
        for (const QList<QVariant>& warning : warnings) {
            messages.append(warning.at(0).toString());
        }
        qInfo("%lld ms (bound %d ms): %s", static_cast<long long>(tookMs), boundMs,
              messages.isEmpty() ? "no message"
                                 : qPrintable(messages.join(u'|').left(200).replace(
                                       port, QStringLiteral("PORT"))));
        QCOMPARE(errors.size(), 0);  // no fault of the instrument is an internal error
        switch (outcome) {
            case Outcome::Done:
            case Outcome::Quiet:
                QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
                QCOMPARE(resets.size(), 0);
                break;
            case Outcome::Blanked:
                QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
                QCOMPARE(resets.size(), 1);
                break;
            case Outcome::Warning: {
                QCOMPARE(messages.size(), 1);
                const QString& message = messages.front();
                QVERIFY2(
                    message.size() <= kLongestMessage,
                    qPrintable(QStringLiteral("a message of %1 characters").arg(message.size())));
                QVERIFY2(message.contains(port) || message.contains(faultedWord(command)),
                         qPrintable(message));
                break;
            }
        }
        if (command == Command::Scan) {
            QCOMPARE(records.size(), 1);
            const auto ending = records.front().at(0).value<ScanRecord>().ending;
            QCOMPARE(ending == ScanEnding::Completed, outcome == Outcome::Done);
        }

        // Back to idle.
        QVERIFY(!presenter->isRunning());
        if (background) {
            QVERIFY(!running.isEmpty());
            QCOMPARE(running.last().at(0).toBool(), false);
        }

        // Nothing left behind: no descriptor or thread that was not there before. The simulator
        // may have closed its own (unplugged); a thread may take a moment to go.
        pool.waitForDone();
        sim->holdPort(false);
        QSet<QString> leftThreads;
        QTRY_VERIFY_WITH_TIMEOUT((leftThreads = threads() - threadsBefore).isEmpty(), 2000);
        const QSet<QString> leftDescriptors = descriptors() - descriptorsBefore;
        QVERIFY2(leftDescriptors.isEmpty(),
                 qPrintable(QStringList(leftDescriptors.values()).join(QStringLiteral(", "))));

        QVERIFY2(tookMs <= boundMs, qPrintable(QStringLiteral("took %1 ms").arg(tookMs)));
    }

    // A device that streams bytes and never ends the line (one at another baud rate, say): every
    // byte restarts the reply time-out, so only a bound on the line's length ends the exchange.
    void endlessReplyIsCutAtTheLongestLine() {
        constexpr qsizetype kStream = 16 * kMegabyte;  // as good as endless at this line's pace
        sim->setLongLineOn(QStringLiteral("pos"), kStream);
        // The cut must not wait for a time-out, so the time-out here is long: the matrix's
        // half second can pass before a loaded machine (or a checked build) sends the first byte.
        auto limits = kLimits;
        limits.reply_timeout = 2500ms;
        TarvexMonochromator::setDefaultWaitLimits(limits);
        const auto restore =
            qScopeGuard([] { TarvexMonochromator::setDefaultWaitLimits(kLimits); });
        TarvexMonochromator driver(port);
        QElapsedTimer clock;
        clock.start();
        QString message;
        try {
            (void)driver.position();
        } catch (const ValueError& e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QStringLiteral("(%1 characters)").arg(SerialLine::kLongestLine)),
                 qPrintable(message));
        QVERIFY2(clock.elapsed() < 3000,
                 qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
