#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// Plays the monochromator's firmware on a pseudo-terminal, so the console, the command-line
// tool and the tests can run the real serial code with no hardware attached.
//
// Threads: the simulator answers on a thread of its own. Every public operation may be called
// from any thread; knobs take effect from the next request on.
class InstrumentSimulator {
public:
    struct Identity {
        QString product_id = QStringLiteral("TMC300");
        long long serial_no = 10231;
        QString firmware = QStringLiteral("1.2.0");
    };

    // Two constructors rather than a defaulted `Identity identity = {}`: GCC cannot use the
    // member initialisers of a nested struct in a default argument of the enclosing class.
    InstrumentSimulator();
    explicit InstrumentSimulator(Identity identity);
    ~InstrumentSimulator();
    InstrumentSimulator(const InstrumentSimulator&) = delete;
    InstrumentSimulator& operator=(const InstrumentSimulator&) = delete;

    // The slave side of the pseudo-terminal (e.g. /dev/pts/7), or the link when one is set.
    [[nodiscard]] QString portName() const;
    // Makes `path` a symbolic link to the port (replacing a link already there); removed again
    // when the simulator ends or is unplugged. Returns false when the link cannot be made.
    bool setLink(const QString& path);

    // ---- knobs ----
    // Factor on every motion time: 1 plays real speeds, 0 makes every move finish at once.
    void setMotionTimeScale(double scale);
    // Pause before each reply.
    void setReplyDelay(std::chrono::milliseconds delay);
    // Requests whose command word is `word` get no reply at all ("*" matches every word,
    // an empty word clears the knob).
    void setSilentOn(const QString& word);
    // Requests whose command word is `word` are answered with a line of printable junk that has
    // no brackets and no words of the protocol.
    void setGarbageOn(const QString& word);
    // ... answered with bytes that are not valid UTF-8.
    void setNonUtf8On(const QString& word);
    // ... answered with "<{word} error>".
    void setErrorOn(const QString& word);
    // ... only its set forms (with arguments) are answered with "<{word} error>" and not carried
    // out; its queries are answered as usual.
    void setErrorOnWrite(const QString& word);
    // ... answered with "<invalid command>".
    void setInvalidOn(const QString& word);
    // ... answered with exactly `raw` (a line feed is appended when missing). Overrides the
    // knobs above for that word; an empty word clears every override.
    void setReplyOverride(const QString& word, const QByteArray& raw);
    // Every goto answers "undef", even after homing.
    void setUndefForever(bool on);
    // After `count` further requests have been answered the instrument is unplugged.
    // A negative count clears the knob.
    void setDisconnectAfter(int count);
    // The `count`th further request never reaches the instrument: it is unplugged as that
    // request comes, which is neither recorded nor answered. Unlike setDisconnectAfter, whose
    // port may go while the client is still reading the last reply, this lands at a defined
    // point of a client that waits for each reply before its next request: every reply before
    // has been read whole, and the request that meets the unplugging fails on its reply. A
    // count below 1 clears the knob.
    void setUnplugOnRequest(int count);
    // The motor keeps reporting a non-zero status and speed.
    void setMotorNeverStops(bool on);
    // Replies are written in pieces of `bytes` bytes with `pause` between them (0 bytes: whole).
    void setChunkedReplies(int bytes, std::chrono::milliseconds pause);
    // Replies to `word` come `delay` late ("*" matches every word, an empty word clears the
    // knob); on top of setReplyDelay.
    void setSlowOn(const QString& word, std::chrono::milliseconds delay);
    // Replies to `word` are written one byte at a time, `pause` apart; overrides
    // setChunkedReplies for that word.
    void setTrickleOn(const QString& word, std::chrono::milliseconds pause);
    // Requests whose command word is `word` are answered with `bytes` printable bytes and no
    // line end; the firmware does its work as usual.
    void setLongLineOn(const QString& word, qsizetype bytes);
    // Another program opens the port and locks it, as a terminal program left running would;
    // off lets go of it again. Returns false when the port could not be taken.
    bool holdPort(bool on);
    // Unplugs now: the port disappears, open handles fail, the link is removed.
    void unplug();
    // Plugs an unplugged instrument back in, on a new port and, unless `link` is empty, under
    // the link `link`. The instrument keeps its state (position, homing, calibration, knobs,
    // setDisconnectAfter's count among them);
    // the received requests go on counting. False when it is not unplugged or the link cannot
    // be made. Not to be called concurrently with itself.
    bool plugIn(const QString& link = {});

    // ---- what happened ----
    // Every request as received, e.g. "<move -10 500>", in order.
    [[nodiscard]] QStringList received() const;
    void clearReceived();
    // Waits until at least `count` requests have been received in total since the start or
    // the last clearReceived(), i.e. until received() holds `count` entries.
    bool waitForReceived(int count, std::chrono::milliseconds timeout) const;

    // ---- instrument state ----
    [[nodiscard]] long long position() const;
    [[nodiscard]] bool isHomed() const;
    [[nodiscard]] bool isMoving() const;
    // When the present motion ends (steady clock), or nothing when the motor stands still.
    // Lets a benchmark know the moment of stillness without sampling the motor.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> motionEnd() const;
    [[nodiscard]] bool usesUserCalibration() const;
    // Puts the grating somewhere without a request, as if it had been moved by hand.
    void setPosition(long long steps, bool homed);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
