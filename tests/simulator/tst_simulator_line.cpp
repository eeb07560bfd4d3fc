/*
 * Exercises an in-process InstrumentSimulator through its pseudo-terminal: reply fault knobs,
 * motion flags, reply timing, request framing, the request log, unplugging, the symbolic link, and
 * the release of descriptors and threads. Most tests take a simulator from readySimulator and talk
 * to portName() with exchange or send, or keep a PtyClient open when they must see partial reads,
 * silence or a hang-up; some build a bare InstrumentSimulator instead. setKnob maps each Knob
 * value to one setter, so data-driven rows can switch any reply fault on and off the same way.
 */
#include "SimulatorTestSupport.h"
#include "TestSimulator.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

// Each row pairs a knob with a predicate on the raw reply to `<pos?>`, because garbage and
// non-UTF-8 replies have no single expected value.
void TestSimulator::faultKnobs_data() {
    QTest::addColumn<Knob>("knob");
    QTest::addColumn<std::function<bool(const QByteArray&)>>("check");
    using Check = std::function<bool(const QByteArray&)>;
    QTest::newRow("silent") << Knob::Silent
                            << Check([](const QByteArray& r) { return r.isEmpty(); });
    // Garbage must be a newline-ended line of printable ASCII with no letters and no angle
    // brackets, so it can never pass for a framed reply or a command word.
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
    // Only the line ending and invalid UTF-8 are required of this reply.
    QTest::newRow("non-UTF-8") << Knob::NonUtf8 << Check([](const QByteArray& r) {
        return r.endsWith('\n') && !isValidUtf8(r);
    });
    QTest::newRow("error") << Knob::Error
                           << Check([](const QByteArray& r) { return r == "<pos error>\r\n"; });
    QTest::newRow("invalid") << Knob::Invalid << Check([](const QByteArray& r) {
        return r == "<invalid command>\r\n";
    });
    // The expected bytes are the text set in setKnob with a bare newline added.
    QTest::newRow("override") << Knob::Override
                              << Check([](const QByteArray& r) { return r == "<pos 12.5>\n"; });
}

namespace {
// Turns one reply knob on for `word` (an empty word turns it off again).
void setKnob(InstrumentSimulator& sim, Knob knob, const QString& word) {
    switch (knob) {
        case Knob::Silent:
            sim.setSilentOn(word);
            break;
        case Knob::Garbage:
            sim.setGarbageOn(word);
            break;
        case Knob::NonUtf8:
            sim.setNonUtf8On(word);
            break;
        case Knob::Error:
            sim.setErrorOn(word);
            break;
        case Knob::Invalid:
            sim.setInvalidOn(word);
            break;
        case Knob::Override:
            // Override is the only knob that also fixes the reply text, and faultKnobs_data's
            // check expects exactly that text back.
            sim.setReplyOverride(word, "<pos 12.5>");
            break;
    }
}
}  // namespace

// The normal `<pos?>` reply is recorded first so that clearing the knob can be shown to restore it
// byte for byte.
void TestSimulator::faultKnobs() {
    QFETCH(Knob, knob);
    QFETCH(std::function<bool(const QByteArray&)>, check);
    const auto sim = readySimulator();
    const auto set = [&](const QString& word) { setKnob(*sim, knob, word); };
    const QString port = sim->portName();
    const QByteArray normal = exchange(port, "<pos?>");
    set(QStringLiteral("pos"));
    // The 300 ms wait bounds the silent row, which gets no reply at all.
    const QByteArray faulty = exchange(port, "<pos?>", 300ms);
    // The reply is printed as hex on failure because garbage and non-UTF-8 bytes may not print.
    QVERIFY2(check(faulty), faulty.toHex(' ').constData());
    // A word other than pos must stay unaffected while the knob is on.
    QCOMPARE(exchange(port, "<serial?>"), QByteArray("<serial 10231>\r\n"));
    set(QString());
    QCOMPARE(exchange(port, "<pos?>"), normal);
}

// `*` applies the error knob to every command word, queries and moves alike.
void TestSimulator::wildcardKnobHitsEveryWord() {
    const auto sim = readySimulator();
    sim->setErrorOn(QStringLiteral("*"));
    QCOMPARE(exchange(sim->portName(), "<serial?>"), QByteArray("<serial error>\r\n"));
    QCOMPARE(exchange(sim->portName(), "<goto 5>"), QByteArray("<goto error>\r\n"));
    // An override for a word wins over every other knob.
    sim->setReplyOverride(QStringLiteral("serial"), "<serial 1>\r\n");
    QCOMPARE(exchange(sim->portName(), "<serial?>"), QByteArray("<serial 1>\r\n"));
    // Both knobs are cleared with empty arguments before the normal reply is expected again.
    sim->setReplyOverride(QString(), {});
    sim->setErrorOn(QString());
    QCOMPARE(exchange(sim->portName(), "<serial?>"), QByteArray("<serial 10231>\r\n"));
}

// The expected position after `<goto 1500>` with the knob set on goto: error and invalid replies
// refuse the command, so the position stays at 1000, while silent and garbage only spoil the
// reply, so the move still runs to 1500.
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
    setKnob(*sim, knob, QStringLiteral("goto"));
    (void)exchange(sim->portName(), "<goto 1500>", 200ms);
    QCOMPARE(sim->position(), after);
}

// With the flag set, goto answers undef even though the simulator reports itself homed, and a
// fresh home does not change that.
void TestSimulator::undefForever() {
    const auto sim = readySimulator();
    sim->setUndefForever(true);
    QVERIFY(sim->isHomed());
    QCOMPARE(exchange(sim->portName(), "<goto 1500>"), QByteArray("<goto undef>\r\n"));
    QVERIFY(send(sim->portName(), "<home>"));
    QCOMPARE(exchange(sim->portName(), "<goto 1500>"), QByteArray("<goto undef>\r\n"));
    // The refused goto leaves the position at 0, where the home request put it.
    QCOMPARE(sim->position(), 0);
    sim->setUndefForever(false);
    QCOMPARE(exchange(sim->portName(), "<goto 1500>"), QByteArray("<goto 1500>\r\n"));
}

// While the flag is set, the motion keeps a nonzero status and a positive speed; clearing it lets
// the move settle on its 1500 target.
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

// A 50 ms read that ends Quiet shows the 400 ms delay holds the reply back; the 5 s read then gets
// it whole.
void TestSimulator::replyDelay() {
    const auto sim = readySimulator();
    sim->setReplyDelay(400ms);
    PtyClient client(sim->portName());
    QVERIFY(client.write("<serial?>"));
    QCOMPARE(client.readLine(50ms).end, PtyClient::End::Quiet);
    const auto line = client.readLine(5s);
    QCOMPARE(line.bytes, QByteArray("<serial 10231>\r\n"));
}

// Four chunks 40 ms apart must take at least two reads to make one line, which shows the reply was
// really split; 0 chunks with no pause turns splitting off again.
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

// A request split over two writes 50 ms apart is joined into one, bytes before a request are
// skipped as noise, and two requests in one write get two replies in order.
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
    // The log holds only the four framed requests in arrival order, with none of the noise.
    QCOMPARE(sim->received(), (QStringList{"<serial?>", "<device?>", "<device?>", "<serial?>"}));
}

// The first client closes before the 100 ms delayed reply is written; after the 300 ms sleep a new
// client must read its own serial reply, not the stale pos reply.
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

// Requests are logged as the exact text sent, signs and exponent notation included; after
// clearReceived, waitForReceived times out on the empty log.
void TestSimulator::receivedRecordsRequestsAsSent() {
    const auto sim = readySimulator();
    QVERIFY(send(sim->portName(), "<move -10 500>"));
    QVERIFY(send(sim->portName(), "<cubic 1e-05>"));
    QVERIFY(send(sim->portName(), "<home>"));
    QCOMPARE(sim->received(), (QStringList{"<move -10 500>", "<cubic 1e-05>", "<home>"}));
    sim->clearReceived();
    QVERIFY(sim->received().isEmpty());
    QVERIFY(!sim->waitForReceived(1, 50ms));
    // The request sent 50 ms later from another thread must wake the waiting waitForReceived.
    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        send(sim->portName(), "<pos?>");
    });
    QVERIFY(sim->waitForReceived(1, 5s));
    late.join();
    QCOMPARE(sim->received(), QStringList{"<pos?>"});
}

// With onRequest false and `after` above 0, setDisconnectAfter makes request `after` the last one
// answered; with onRequest true, setUnplugOnRequest(after + 1) makes the next request trigger the
// unplug.
void TestSimulator::unplug_data() {
    QTest::addColumn<int>("after");       // 0: unplug() now
    QTest::addColumn<bool>("onRequest");  // the request after `after` meets the unplugging
    QTest::newRow("unplugged by hand") << 0 << false;
    QTest::newRow("after one request") << 1 << false;
    QTest::newRow("after three requests") << 3 << false;
    QTest::newRow("as the first request comes") << 0 << true;
    QTest::newRow("as the fourth request comes") << 3 << true;
}

void TestSimulator::unplug() {
    QFETCH(int, after);
    QFETCH(bool, onRequest);
    QTemporaryDir dir;
    const auto sim = readySimulator();
    const QString pts = sim->portName();
    const QString link = dir.filePath(QStringLiteral("mono"));
    QVERIFY(sim->setLink(link));

    if (onRequest) {
        sim->setUnplugOnRequest(after + 1);
        for (int i = 0; i < after; ++i) {
            QCOMPARE(exchange(link, "<serial?>"), QByteArray("<serial 10231>\r\n"));
        }
    } else if (after > 0) {
        // Only after - 1 requests are sent here because the held client sends the last one: for
        // after = 3, requests 1 and 2 go here and request 3 goes below.
        sim->setDisconnectAfter(after);
        for (int i = 1; i < after; ++i) {
            QCOMPARE(exchange(link, "<serial?>"), QByteArray("<serial 10231>\r\n"));
        }
    }
    // This client stays open across the unplug so it can see the hang-up.
    PtyClient held(link);
    QVERIFY(held.isOpen());
    if (onRequest) {
        // The port goes as the request comes: it is neither answered nor recorded.
        QVERIFY(held.write("<serial?>"));
        const auto last = held.readLine(3s);
        QCOMPARE(last.bytes, QByteArray());
        QCOMPARE(last.end, PtyClient::End::HungUp);
        QCOMPARE(sim->received().size(), after);
    } else if (after == 0) {
        sim->unplug();
    } else {
        // The last answer still arrives whole, then the port goes.
        QVERIFY(held.write("<serial?>"));
        QCOMPARE(held.readLine(2s).bytes, QByteArray("<serial 10231>\r\n"));
    }
    // Every row ends the same way: the held client reads a hang-up and can no longer write.
    QCOMPARE(held.readLine(3s).end, PtyClient::End::HungUp);
    QVERIFY(!held.write("<serial?>"));

    // Unplugging removes the link, leaves the pty unopenable and makes setLink refuse from then
    // on.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QVERIFY(!PtyClient(pts).isOpen());
    QVERIFY(!sim->setLink(link));
    sim->unplug();  // a second time does nothing
}

// Real speeds keep homing running when unplug() is called; the client waiting on the home must see
// a hang-up within 3 s.
void TestSimulator::unplugDuringHomingEndsTheWait() {
    InstrumentSimulator sim;  // real speeds: homing takes seconds
    PtyClient homing(sim.portName());
    QVERIFY(homing.write("<home>"));
    QVERIFY(sim.waitForReceived(1, 2s));
    sim.unplug();
    QCOMPARE(homing.readLine(3s).end, PtyClient::End::HungUp);
}

// setLink makes portName() return the link, which points at the pty; setting the same path again
// replaces the simulator's own link, and moving to a second path removes the first.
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

        // A link inside a missing directory fails and leaves the previous link as the port name.
        QVERIFY(!sim.setLink(dir.filePath(QStringLiteral("missing/mono"))));
        QCOMPARE(sim.portName(), second);
    }
    // Destroying the simulator removes its link.
    QVERIFY(!QFileInfo(second).isSymLink());
}

// An existing regular file is never replaced: setLink fails, the file keeps its contents, and the
// port stays the pty path under /dev/.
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

void TestSimulator::noDescriptorOrThreadLeft_data() {
    QTest::addColumn<Life>("life");
    QTest::newRow("idle") << Life::Idle;
    QTest::newRow("after exchanges") << Life::Exchanges;
    QTest::newRow("after unplug") << Life::Unplugged;
    QTest::newRow("destroyed while homing") << Life::Homing;
    QTest::newRow("with a link") << Life::Linked;
    QTest::newRow("destroyed mid-reply") << Life::Chunked;
}

// Descriptor and thread counts are taken before the simulator is built, and both must be back to
// those counts after the simulator and its client are destroyed in each state of life.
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
                // A 1 s pause between chunks keeps the reply in progress when the scope ends.
                sim.setChunkedReplies(1, 1s);
                QVERIFY(client.write("<serial?>"));
                QVERIFY(sim.waitForReceived(1, 2s));
                break;
        }
        // An unplugged simulator is not held to the one-extra-thread count.
        if (life != Life::Unplugged) {
            QCOMPARE(threadCount(), threads + 1);  // the simulator's own, and only that
        }
    }
    QCOMPARE(openDescriptorCount(), descriptors);
    QCOMPARE(threadCount(), threads);
}
