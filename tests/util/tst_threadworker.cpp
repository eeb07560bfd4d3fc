/*
 * Runs callables on a thread pool through Worker and checks, from the test's own thread, which
 * WorkerSignals arrive, in what order and on which thread. Recorder connects to every signal of
 * one WorkerSignals and appends a Delivery for each emission. scenario() supplies callables that
 * throw or return. Each test attaches the Recorder before pool.start, so every emission comes
 * after the connections exist, then waits until a `finished` delivery is recorded. The pool is
 * drained after every test, so no worker outlives the test that started it.
 */
#include <QLoggingCategory>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <map>
#include <stdexcept>

#include <TarvexSerial/Errors.h>

#include "LogCapture.h"
#include "LoggingFunctions.h"
#include "ThreadWorker.h"

// Category handed to log_traceback in causeChainIsLoggedCauseFirst while a LogCapture collects the
// critical record it writes.
Q_LOGGING_CATEGORY(lcRunnerTest, "src.presenters.MonochromatorPresenter")

namespace {

// What a receiver on the user-interface thread sees, in the order it sees it.
struct Delivery {
    QString signal;
    QThread* thread;
    ErrorInfo error;
    QVariant value;
};

// Each lambda is connected with this Recorder as context. When a signal is emitted on a pool
// thread, Qt queues the call and runs it on the thread that owns the Recorder, and recording
// QThread::currentThread() lets the tests check that.
class Recorder : public QObject {
public:
    explicit Recorder(WorkerSignals* source) {
        connect(source, &WorkerSignals::command_error, this,
                [this](const ErrorInfo& e) { add(QStringLiteral("command_error"), e); });
        connect(source, &WorkerSignals::conn_error, this,
                [this](const ErrorInfo& e) { add(QStringLiteral("conn_error"), e); });
        connect(source, &WorkerSignals::unhandled_error, this,
                [this](const ErrorInfo& e) { add(QStringLiteral("unhandled_error"), e); });
        // A result carries no error; its value is kept so tests can read what the callable
        // returned.
        connect(source, &WorkerSignals::result, this, [this](const QVariant& v) {
            deliveries.append({QStringLiteral("result"), QThread::currentThread(), {}, v});
        });
        connect(source, &WorkerSignals::finished, this,
                [this] { add(QStringLiteral("finished"), {}); });
    }

    [[nodiscard]] QStringList names() const {
        QStringList out;
        for (const Delivery& d : deliveries) {
            out.append(d.signal);
        }
        return out;
    }
    // True once the newest delivery is `finished`; QTRY_VERIFY polls this while processing events.
    [[nodiscard]] bool done() const {
        return !deliveries.isEmpty() && deliveries.back().signal == u"finished";
    }

    QList<Delivery> deliveries;

private:
    void add(const QString& name, const ErrorInfo& e) {
        deliveries.append({name, QThread::currentThread(), e, {}});
    }
};

// Maps a row's scenario name to the callable the Worker runs; any name not matched here, such as
// "value", gets the callable that returns 42.
std::function<QVariant()> scenario(const QString& name) {
    if (name == u"command error") {
        return []() -> QVariant {
            throw CommandError(QStringLiteral("Invalid command: command = <x>"));
        };
    }
    if (name == u"other value error") {
        return []() -> QVariant { throw ValueError(QStringLiteral("The reply was empty.")); };
    }
    if (name == u"connection error") {
        return []() -> QVariant {
            throw ConnectionError(QStringLiteral("Error communicating with monochromator at p."));
        };
    }
    if (name == u"missing key") {
        return []() -> QVariant {
            const std::map<int, int> empty;
            // std::map::at throws std::out_of_range for an absent key, so this return is never
            // reached; the row expects that exception on unhandled_error.
            return empty.at(3);
        };
    }
    if (name == u"no value") {
        return [] { return QVariant(); };
    }
    return [] { return QVariant(42); };
}

}  // namespace

class TestThreadWorker : public QObject {
    Q_OBJECT

    QThreadPool pool;

private Q_SLOTS:
    // Qt Test calls this after each test function; waiting here keeps a still-running worker from
    // emitting into the next test's objects.
    void cleanup() { pool.waitForDone(); }

    // Each outcome is one sorted delivery followed by `finished`, both on this thread.
    void deliveryOrder_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("kind");

        QTest::newRow("CommandError goes to command_error")
            << "command error" << QStringList{"command_error", "finished"} << "CommandError";
        QTest::newRow("any value error goes to command_error")
            << "other value error" << QStringList{"command_error", "finished"} << "ValueError";
        QTest::newRow("connection error goes to conn_error")
            << "connection error" << QStringList{"conn_error", "finished"} << "ConnectionError";
        QTest::newRow("missing key goes to unhandled_error")
            << "missing key" << QStringList{"unhandled_error", "finished"} << "std::out_of_range";
        QTest::newRow("returning nothing still gives result")
            << "no value" << QStringList{"result", "finished"} << QString();
        QTest::newRow("returned value is carried")
            << "value" << QStringList{"result", "finished"} << QString();
    }
    void deliveryOrder() {
        QFETCH(QString, scenario);
        QFETCH(QStringList, expected);
        QFETCH(QString, kind);

        // `::scenario` names the free function, because the QString fetched above under the same
        // name hides it.
        auto* worker = new Worker(::scenario(scenario));
        Recorder recorder(worker->workerSignals());
        pool.start(worker);
        // QTRY_VERIFY keeps processing events, which lets the queued deliveries run, until
        // finished is seen or it times out.
        QTRY_VERIFY(recorder.done());
        pool.waitForDone();
        // Waiting after finished gives a duplicate or stray emission time to reach the Recorder,
        // so the exact comparison of names below would catch it.
        QTest::qWait(20);  // anything emitted late would arrive now

        QCOMPARE(recorder.names(), expected);
        for (const Delivery& d : recorder.deliveries) {
            QCOMPARE(d.thread, QThread::currentThread());
        }
        // Only error rows have a kind. For them, the single delivery before finished must carry
        // that kind and a non-empty message, for example "std::out_of_range" for the missing key.
        if (!kind.isEmpty()) {
            QCOMPARE(recorder.deliveries.front().error.kind(), kind);
            QVERIFY(!recorder.deliveries.front().error.message().isEmpty());
        }
        // A callable returning an empty QVariant must still produce `result`, with the invalid
        // value passed through unchanged.
        if (scenario == u"no value") {
            QVERIFY(!recorder.deliveries.front().value.isValid());
        }
        if (scenario == u"value") {
            QCOMPARE(recorder.deliveries.front().value.toInt(), 42);
        }
    }

    // Arguments are bound by value when the worker is made; a void callable gives an empty
    // result.
    void boundArguments() {
        int seen = 0;
        // seen is captured by reference, written on the pool thread and read only after finished
        // arrives. 40 plus the two characters of "ab" gives 42. The lambda returns void, so result
        // carries an invalid QVariant.
        auto* worker = new Worker([&seen](int a, const QString& b) { seen = a + b.size(); }, 40,
                                  QStringLiteral("ab"));
        Recorder recorder(worker->workerSignals());
        pool.start(worker);
        QTRY_VERIFY(recorder.done());
        QCOMPARE(seen, 42);
        QCOMPARE(recorder.names(), (QStringList{"result", "finished"}));
        QVERIFY(!recorder.deliveries.front().value.isValid());
    }

    // The signals object stays until its deliveries have run, then goes.
    void signalsObjectOutlivesDeliveries() {
        auto* worker = new Worker([] { QThread::msleep(20); });
        // QPointer becomes null when the WorkerSignals object is destroyed, whichever thread
        // deletes it.
        QPointer<WorkerSignals> outcome = worker->workerSignals();
        bool sender_alive_at_finished = false;
        // Runs on this thread when finished is delivered and records whether the sender still
        // existed at that moment.
        connect(outcome, &WorkerSignals::finished, this,
                [&] { sender_alive_at_finished = !outcome.isNull(); });
        pool.start(worker);
        // Passes only once the object is gone; together with the flag, this shows deletion comes
        // after the finished delivery, not before it.
        QTRY_VERIFY(outcome.isNull());
        QVERIFY(sender_alive_at_finished);
    }

    // A connection error keeps its serial-layer cause across the thread, and the log shows the
    // cause's report before the error it led to.
    void causeChainIsLoggedCauseFirst() {
        auto* worker = new Worker([] {
            try {
                // The first exception is caught and passed as the cause of the second through
                // std::current_exception(), so the ErrorInfo must carry both across the thread.
                throw SerialError(QStringLiteral("No such file or directory: /dev/ttyACM9"));
            } catch (...) {
                throw ConnectionError(
                    QStringLiteral("Error communicating with monochromator at /dev/ttyACM9. "
                                   "Please check the connection and try again."),
                    std::current_exception());
            }
        });
        Recorder recorder(worker->workerSignals());
        pool.start(worker);
        QTRY_VERIFY(recorder.done());
        QCOMPARE(recorder.names(), (QStringList{"conn_error", "finished"}));

        QStringList records;
        {
            // Capture is limited to this block, so only the report written by log_traceback is
            // collected.
            const LogCapture capture;
            log_traceback(lcRunnerTest(), recorder.deliveries.front().error);
            records = capture.messages(QtCriticalMsg);
        }

        // The whole chain must form one critical record. In it, the cause's text appears before
        // the error's text, and this source file's name is followed by a colon.
        QCOMPARE(records.size(), 1);
        const QString& report = records.front();
        const qsizetype cause = report.indexOf(u"SerialError: No such file or directory");
        const qsizetype effect = report.indexOf(u"ConnectionError: Error communicating");
        QVERIFY2(cause >= 0 && effect > cause, qPrintable(report));
        QVERIFY2(report.contains(u"tst_threadworker.cpp:"), qPrintable(report));
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, which is enough for threads and queued signals;
// the moc include is needed because a Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestThreadWorker)
#include "tst_threadworker.moc"
