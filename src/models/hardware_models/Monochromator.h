#pragma once

#include <QLoggingCategory>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/Version.h>

#include "CommandProtocol.h"
#include "Defaults.h"
#include "data_models.h"

class PortLock;
class SerialLine;
struct SerialSettings;

Q_DECLARE_LOGGING_CATEGORY(lcMonochromator)

// Driver of one monochromator, addressed by its serial port name. Every operation opens the
// port for each exchange and closes it again, unless a keepLineOpen() session of the calling
// thread keeps one line open for its exchanges; nothing is cached. After holdPort() the driver
// also keeps the port locked for this process between exchanges, so that no other program
// comes in between, until the driver goes or the line is lost.
//
// Threads: used from a pool thread (motion) and from the user-interface thread (connection
// reads, calibration writes). Each exchange holds the driver's exchange lock, and operations
// that must not be interleaved (the factory-mode brackets, the four coefficient writes) hold it
// throughout, so two threads never overlap on the port; a caller that needs several operations
// in a row takes an exclusive() session. stopHome() and abandon() may be called from any thread
// at any time; they do not take the exchange lock. The line in use is guarded by `line_mutex_`.
class TarvexMonochromator {
public:
    explicit TarvexMonochromator(QString com_port);
    ~TarvexMonochromator();
    TarvexMonochromator(const TarvexMonochromator&) = delete;
    TarvexMonochromator& operator=(const TarvexMonochromator&) = delete;

    const QString com_port;

    // Takes the port for this process now and keeps it (see PortLock) until the driver goes or
    // an exchange loses the line; every later exchange takes it again first while it is not
    // held, so a port another program held at first, or one plugged back in, is taken once
    // free. Throws PortInUseError when another program holds the port (nothing is sent then,
    // here or by any exchange), ConnectionError when it cannot be opened.
    void holdPort();
    // Gives the port back and stops taking it: exchanges lock it one at a time again. For a
    // connection that could not be read, which is no connection, so the port is nobody's.
    void releasePort();

    // Steps and speed are truncated toward zero; waits until the motor stands still.
    bool move(double steps, double speed = Defaults::MAX_SPEED);
    [[nodiscard]] long long position();
    // Homes first when the instrument does not know where its grating is; waits for stillness.
    // Fails with ValueError, saying where the grating is, when it still does not know after
    // homing.
    bool position(double position);
    [[nodiscard]] double wavelength();
    // Sent unchanged: a whole 0 asks for the zeroth order. Waits for stillness.
    bool wavelength(Number wavelength);
    [[nodiscard]] double wavelength_direct();
    bool wavelength_direct(double wavelength);
    [[nodiscard]] int getMotorStatus();
    [[nodiscard]] double speed();
    [[nodiscard]] double max_speed();
    void max_speed(Number speed);
    [[nodiscard]] Version firmware();
    [[nodiscard]] long long serial_no();
    // Ends with the reply that marks the end of homing, or at once after stopHome(). A reply
    // that reports an error, or none within the homing time-out, fails like any exchange.
    bool goHome();
    // Makes a homing under way return at once; does nothing when no homing is under way.
    void stopHome();
    // For an owner that goes away without waiting for the instrument: cancels the exchange or
    // homing under way and makes it, and every later operation of this driver, fail at once with
    // ValueError. The grating may go on moving; nothing more is sent to it.
    void abandon();
    [[nodiscard]] bool use_user_calibration();
    void use_user_calibration(bool use);
    [[nodiscard]] bool calibrated();
    // Reads the present coefficients first and writes the four new ones; when a write fails,
    // the old ones are written back. The error then says that the calibration was left
    // unchanged, or, when writing back failed too, which coefficients the instrument holds.
    bool setUserEquation(const CalibrationEquation& equation);
    [[nodiscard]] CalibrationEquation getUserEquation();
    [[nodiscard]] CalibrationEquation getFactoryEquation();
    [[nodiscard]] long long zeroth_order();
    bool zeroth_order(Number position);
    [[nodiscard]] long long factory_zero_order();

    [[nodiscard]] QByteArray _formatCommand(const QString& word, CommandArguments arguments) const;
    CommandReply _writeCommand(const QString& word, CommandArguments arguments);
    bool _waitForDone();
    void _logTraceback(const ErrorInfo& error) const;

    // Holds the instrument for one caller: while a session lives, no other thread's exchange
    // comes between the operations made in it. Sessions nest on one thread.
    class [[nodiscard]] ExclusiveSession {
    public:
        ExclusiveSession(ExclusiveSession&&) noexcept = default;
        ExclusiveSession& operator=(ExclusiveSession&&) noexcept = default;
        ~ExclusiveSession() = default;

    private:
        friend class TarvexMonochromator;
        explicit ExclusiveSession(std::recursive_mutex& lock) : lock_(lock) {}
        std::unique_lock<std::recursive_mutex> lock_;
    };
    [[nodiscard]] ExclusiveSession exclusive();

    // Keeps one line to the port open for the exchanges the calling thread makes while the
    // session lives (a command's request, its stillness cycles and its read-back), instead of
    // opening, setting up and locking the port for each: on this machine that is most of an
    // exchange's cost. It keeps a line only while this process holds the port (holdPort), so the
    // port's lock stays with the PortLock, and another thread's exchanges in between open lines
    // of their own as before; a homing wait always has a line of its own. A line that fails is
    // closed (the failure is the connection error it always was), and so is one whose port was
    // given up or taken afresh meanwhile; the next exchange opens a new one. Sessions nest on
    // one thread; another thread's session while one is open keeps nothing.
    class [[nodiscard]] LineSession {
    public:
        LineSession(const LineSession&) = delete;
        LineSession& operator=(const LineSession&) = delete;
        ~LineSession();

    private:
        friend class TarvexMonochromator;
        LineSession(TarvexMonochromator& owner, bool keeping) : owner_(owner), keeping_(keeping) {}
        TarvexMonochromator& owner_;
        bool keeping_;
    };
    [[nodiscard]] LineSession keepLineOpen();

    // Being replaced by exclusive(), which keeps the lock inside the driver.
    [[deprecated("take an exclusive() session instead")]] [[nodiscard]] std::recursive_mutex&
    exchangeLock() {
        return exchange_lock_;
    }

    // Bounds of the wait for stillness, which would otherwise poll forever: a motor that shows
    // no progress over `stall_limit` fails with ValueError. Progress is a poll whose status or
    // speed differs from the one before, or, once the polls have stood still or failed for the
    // stall limit, a position that differs from the one read at the previous such check; a
    // failed poll (error reply, unreadable value, silence) is never progress. So a stuck or
    // garbling instrument ends the wait after one to two stall limits plus the exchanges in
    // flight. Any wait longer than `wait_limit` fails as well. After a failed poll the next
    // cycle waits `failed_poll_pause`.
    struct WaitLimits {
        std::chrono::milliseconds stall_limit{5'000};
        std::chrono::milliseconds wait_limit{900'000};
        std::chrono::milliseconds failed_poll_pause{100};
        // How long goHome waits for the reply that marks the end of homing.
        std::chrono::milliseconds homing_timeout{30'000};
        // How long any other exchange waits for the next byte of its reply.
        std::chrono::milliseconds reply_timeout{4'000};
    };
    void setWaitLimits(WaitLimits limits) { wait_limits_ = limits; }
    // The limits every driver made from now on starts with: a test or a benchmark shortens the
    // time-outs of drivers it cannot reach this way (the one a presenter makes for itself).
    // Any thread.
    static void setDefaultWaitLimits(WaitLimits limits);
    [[nodiscard]] static WaitLimits defaultWaitLimits();

private:
    [[noreturn]] void raiseConnectionError(std::exception_ptr cause) const;
    [[noreturn]] void raiseAbandoned() const;
    // Opens the port, writes `request`, reads one line and closes the port, with the line
    // registered for stopHome() (when `homing`) and abandon().
    QByteArray exchangeOnLine(const QByteArray& request, const SerialSettings& settings,
                              bool homing);

    // Takes the port for this process when holdPort() asked for it and it is not held now.
    // Under the exchange lock.
    void takePortIfWanted();
    // The line of this thread's keepLineOpen() session, open and with no stale input, or none
    // (then the exchange opens a line of its own). Under the exchange lock, after
    // takePortIfWanted().
    SerialLine* keptLine(const SerialSettings& settings);
    void closeKeptLine() noexcept;

    std::recursive_mutex exchange_lock_;
    bool hold_port_ = false;               // guarded by exchange_lock_
    std::unique_ptr<PortLock> port_lock_;  // guarded by exchange_lock_
    // The line a keepLineOpen() session keeps, made, used and closed on `kept_owner_`'s thread
    // (it runs on that thread's I/O context); all four guarded by exchange_lock_.
    std::unique_ptr<SerialLine> kept_line_;
    const PortLock* kept_under_ = nullptr;  // the port lock the kept line was opened under
    std::thread::id kept_owner_;
    int kept_depth_ = 0;
    std::mutex line_mutex_;
    SerialLine* active_line_ = nullptr;  // guarded by line_mutex_
    bool active_is_homing_ = false;      // guarded by line_mutex_
    bool homing_cancelled_ = false;      // guarded by line_mutex_
    std::atomic_bool abandoned_{false};  // set under line_mutex_
    WaitLimits wait_limits_;
};
