#include "Monochromator.h"

#include <QStringDecoder>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <TarvexSerial/PortLock.h>
#include <TarvexSerial/SerialLine.h>

#include "LoggingFunctions.h"

Q_LOGGING_CATEGORY(lcMonochromator, "src.models.hardware_models.Monochromator")

namespace {

using Clock = std::chrono::steady_clock;

SerialSettings exchangeSettings(std::chrono::milliseconds read_timeout) {
    SerialSettings settings;  // 115200 baud, 1 s write
    settings.read_timeout = read_timeout;
    return settings;
}

std::mutex defaultLimitsMutex;
TarvexMonochromator::WaitLimits defaultLimits;  // guarded by defaultLimitsMutex

SerialSettings homingSettings(std::chrono::milliseconds read_timeout) {
    SerialSettings settings;
    settings.write_timeout.reset();
    settings.read_timeout = read_timeout;
    return settings;
}

// A step count or speed as the instrument takes it: truncated toward zero. A value beyond the
// whole numbers the line can carry would otherwise wrap round into some other number.
long long wholeSteps(double value, const QString& what) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(value) || std::trunc(value) >= kLimit || std::trunc(value) < -kLimit) {
        throw ValueError(QStringLiteral("%1 %2 is not a whole number of steps the monochromator "
                                        "can take.")
                             .arg(what, numberText(value)));
    }
    return static_cast<long long>(std::trunc(value));
}

// Throws an error of the same kind as `original` (connection or value error; a rejected
// command stays a CommandError) with `message`, carrying `original` as its cause.
[[noreturn]] void rethrowAs(const std::exception_ptr& original, const QString& message) {
    try {
        std::rethrow_exception(original);
    } catch (const PortInUseError&) {
        throw;  // nothing was sent: its own message says all
    } catch (const ConnectionError&) {
        throw ConnectionError(message, original);
    } catch (const CommandError&) {
        throw CommandError(message, original);
    } catch (const ValueError&) {
        throw ValueError(message, original);
    }
}

constexpr std::array<const char*, 4> kCoefficientWords{"cubic", "quadratic", "linear", "constant"};

std::array<Number, 4> coefficients(const CalibrationEquation& e) {
    return {e.cubic(), e.quadratic(), e.linear(), e.constant()};
}

QString firstValue(const CommandReply& reply, const QString& word) {
    if (reply.values.isEmpty()) {
        throw ValueError(
            QStringLiteral("The monochromator's reply to the %1 command held no value.").arg(word));
    }
    return reply.values.front();
}

std::optional<long long> readWhole(const QString& text) {
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// Decimal or exponent notation only: "nan" and "inf" read as numbers to the parser, but a
// coefficient of nan or a speed of nan (which never equals 0) is no reading at all.
std::optional<double> readReal(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

long long wholeOrValueError(const QString& text, const QString& what) {
    if (auto value = readWhole(text)) {
        return *value;
    }
    throw ValueError(
        QStringLiteral("The monochromator reported %1 as \"%2\", which is not a whole number.")
            .arg(what, text));
}

double realOrValueError(const QString& text, const QString& what) {
    if (auto value = readReal(text)) {
        return *value;
    }
    throw ValueError(
        QStringLiteral("The monochromator reported %1 as \"%2\", which is not a number.")
            .arg(what, text));
}

}  // namespace

TarvexMonochromator::TarvexMonochromator(QString com_port)
    : com_port(std::move(com_port)), wait_limits_(defaultWaitLimits()) {}

void TarvexMonochromator::setDefaultWaitLimits(WaitLimits limits) {
    const std::lock_guard lock(defaultLimitsMutex);
    defaultLimits = limits;
}

TarvexMonochromator::WaitLimits TarvexMonochromator::defaultWaitLimits() {
    const std::lock_guard lock(defaultLimitsMutex);
    return defaultLimits;
}

TarvexMonochromator::~TarvexMonochromator() = default;

void TarvexMonochromator::holdPort() {
    const std::lock_guard lock(exchange_lock_);
    hold_port_ = true;
    try {
        takePortIfWanted();
    } catch (const SerialError&) {
        raiseConnectionError(std::current_exception());
    }
}

void TarvexMonochromator::releasePort() {
    const std::lock_guard lock(exchange_lock_);
    hold_port_ = false;
    port_lock_.reset();
}

void TarvexMonochromator::takePortIfWanted() {
    if (hold_port_ && !port_lock_) {
        port_lock_ = std::make_unique<PortLock>(com_port);
    }
}

void TarvexMonochromator::raiseConnectionError(std::exception_ptr cause) const {
    throw ConnectionError(QStringLiteral("Error communicating with monochromator at %1. Please "
                                         "check the connection and try again.")
                              .arg(com_port),
                          std::move(cause));
}

QByteArray TarvexMonochromator::_formatCommand(const QString& word,
                                               CommandArguments arguments) const {
    return CommandProtocol::formatCommand(word, arguments);
}

void TarvexMonochromator::raiseAbandoned() const {
    throw ValueError(
        QStringLiteral("The command to the monochromator at %1 was abandoned.").arg(com_port));
}

QByteArray TarvexMonochromator::exchangeOnLine(const QByteArray& request,
                                               const SerialSettings& settings, bool homing) {
    std::unique_ptr<SerialLine> own;
    SerialLine* line = nullptr;
    // Unregistered before an exchange's own line closes, so a late cancel finds nothing to act
    // on; a kept line stays open for the session's next exchange.
    struct Release {
        TarvexMonochromator& owner;
        std::unique_ptr<SerialLine>& own;
        ~Release() {
            {
                const std::lock_guard lock(owner.line_mutex_);
                owner.active_line_ = nullptr;
            }
            if (own) {
                own->close();
            }
        }
    } release{*this, own};
    try {
        takePortIfWanted();
        line = homing ? nullptr : keptLine(settings);
        if (!line) {
            own = std::make_unique<SerialLine>();
            own->open(com_port, settings);
            line = own.get();
        }
        {
            // Registered only once open: a cancel of a line that is not yet open is lost.
            const std::lock_guard lock(line_mutex_);
            if (abandoned_) {
                raiseAbandoned();
            }
            active_line_ = line;
            active_is_homing_ = homing;
            homing_cancelled_ = false;
        }
        line->write(request);
        QByteArray reply = line->readLine();
        if (abandoned_) {
            raiseAbandoned();
        }
        return reply;
    } catch (const SerialError&) {
        // The line is lost: the port goes back, so that the instrument can be taken again
        // wherever it is plugged back in, and nobody is kept from a port that is ours no more.
        // A line kept by another thread is closed there, at its next exchange (it runs on that
        // thread's I/O context).
        if (kept_depth_ > 0 && kept_owner_ == std::this_thread::get_id()) {
            closeKeptLine();
        }
        port_lock_.reset();
        if (abandoned_) {
            raiseAbandoned();
        }
        raiseConnectionError(std::current_exception());
    }
}

SerialLine* TarvexMonochromator::keptLine(const SerialSettings& settings) {
    if (kept_depth_ == 0 || kept_owner_ != std::this_thread::get_id()) {
        return nullptr;
    }
    if (!port_lock_ || port_lock_.get() != kept_under_) {
        // Given up (the line was lost on another thread) or taken afresh since the line was
        // opened: the line may lead to another device now, or to one nobody holds.
        closeKeptLine();
        if (!port_lock_) {
            return nullptr;
        }
    }
    if (!kept_line_) {
        kept_line_ = std::make_unique<SerialLine>();
    }
    if (kept_line_->isOpen()) {
        kept_line_->discardInput();
    } else {
        kept_line_->open(com_port, settings);
        kept_under_ = port_lock_.get();
    }
    return kept_line_.get();
}

void TarvexMonochromator::closeKeptLine() noexcept {
    if (kept_line_) {
        kept_line_->close();
    }
    kept_under_ = nullptr;
}

TarvexMonochromator::LineSession TarvexMonochromator::keepLineOpen() {
    const std::lock_guard lock(exchange_lock_);
    const auto me = std::this_thread::get_id();
    if (kept_depth_ > 0 && kept_owner_ != me) {
        return LineSession(*this, false);
    }
    kept_owner_ = me;
    ++kept_depth_;
    return LineSession(*this, true);
}

TarvexMonochromator::LineSession::~LineSession() {
    if (!keeping_) {
        return;
    }
    const std::lock_guard lock(owner_.exchange_lock_);
    if (--owner_.kept_depth_ == 0) {
        owner_.closeKeptLine();
        owner_.kept_line_.reset();
        owner_.kept_owner_ = {};
    }
}

CommandReply TarvexMonochromator::_writeCommand(const QString& word, CommandArguments arguments) {
    const QByteArray request = _formatCommand(word, arguments);
    QByteArray line;
    {
        const std::lock_guard lock(exchange_lock_);
        line = exchangeOnLine(request, exchangeSettings(wait_limits_.reply_timeout), false);
    }
    return CommandProtocol::parseReply(line, request);
}

bool TarvexMonochromator::move(double steps, double speed) {
    _writeCommand(QStringLiteral("move"), {wholeSteps(steps, QStringLiteral("A move of")),
                                           wholeSteps(speed, QStringLiteral("A speed of"))});
    return _waitForDone();
}

long long TarvexMonochromator::position() {
    const QString value = firstValue(_writeCommand(QStringLiteral("pos"), {"?"}), "pos");
    if (auto whole = readWhole(value)) {
        return *whole;
    }
    throw CommandError(QStringLiteral("Invalid position: position = %1").arg(value));
}

bool TarvexMonochromator::position(double position) {
    const long long target = wholeSteps(position, QStringLiteral("A position of"));
    const CommandReply reply = _writeCommand(QStringLiteral("goto"), {target});
    if (reply.values.contains(QStringLiteral("undef"))) {
        goHome();
        const CommandReply again = _writeCommand(QStringLiteral("goto"), {target});
        if (again.values.contains(QStringLiteral("undef"))) {
            // Homing did not help; the grating has not gone anywhere, and the caller must not
            // take the target for where it is.
            QString where;
            try {
                where = QStringLiteral("The grating is at step %1.").arg(this->position());
            } catch (const ValueError&) {
                where = QStringLiteral("Its position could not be read.");
            }
            throw ValueError(QStringLiteral("The monochromator at %1 did not go to step %2: it "
                                            "still does not know where its grating is after "
                                            "homing. %3")
                                 .arg(com_port)
                                 .arg(target)
                                 .arg(where));
        }
    }
    return _waitForDone();
}

double TarvexMonochromator::wavelength() {
    return realOrValueError(
        firstValue(_writeCommand(QStringLiteral("wavelength"), {"?"}), "wavelength"),
        QStringLiteral("its wavelength"));
}

bool TarvexMonochromator::wavelength(Number wavelength) {
    _writeCommand(QStringLiteral("wavelength"), {wavelength});
    return _waitForDone();
}

double TarvexMonochromator::wavelength_direct() {
    return wavelength();
}

bool TarvexMonochromator::wavelength_direct(double wavelength) {
    _writeCommand(QStringLiteral("wavelengthd"), {wavelength});
    return _waitForDone();
}

int TarvexMonochromator::getMotorStatus() {
    return static_cast<int>(wholeOrValueError(
        firstValue(_writeCommand(QStringLiteral("motorstatus"), {"?"}), "motorstatus"),
        QStringLiteral("its motor status")));
}

double TarvexMonochromator::speed() {
    return realOrValueError(firstValue(_writeCommand(QStringLiteral("speed"), {"?"}), "speed"),
                            QStringLiteral("its motor speed"));
}

double TarvexMonochromator::max_speed() {
    const QString value = firstValue(_writeCommand(QStringLiteral("maxspeed"), {"?"}), "maxspeed");
    if (auto real = readReal(value)) {
        return *real;
    }
    throw CommandError(QStringLiteral("Invalid speed: speed = %1").arg(value));
}

void TarvexMonochromator::max_speed(Number speed) {
    _writeCommand(QStringLiteral("maxspeed"), {speed});
}

Version TarvexMonochromator::firmware() {
    return Version::fromString(
        firstValue(_writeCommand(QStringLiteral("firmware"), {"?"}), "firmware"));
}

long long TarvexMonochromator::serial_no() {
    return wholeOrValueError(firstValue(_writeCommand(QStringLiteral("serial"), {"?"}), "serial"),
                             QStringLiteral("its serial number"));
}

bool TarvexMonochromator::goHome() {
    const std::lock_guard exchange(exchange_lock_);
    const QByteArray request = _formatCommand(QStringLiteral("home"), {});
    const QByteArray reply =
        exchangeOnLine(request, homingSettings(wait_limits_.homing_timeout), true);
    {
        const std::lock_guard lock(line_mutex_);
        if (homing_cancelled_) {
            return true;  // asked to stop waiting: whatever came is not the end of homing
        }
    }
    // The reply marks the end of homing; one that reports an error, or silence until the time-out,
    // leaves the grating at an unknown place, and nothing may move on from there.
    (void)CommandProtocol::parseReply(reply, request);
    return true;
}

void TarvexMonochromator::stopHome() {
    const std::lock_guard lock(line_mutex_);
    if (active_line_ && active_is_homing_) {
        homing_cancelled_ = true;
        active_line_->cancel();
    }
}

void TarvexMonochromator::abandon() {
    const std::lock_guard lock(line_mutex_);
    abandoned_ = true;
    if (active_line_) {
        active_line_->cancel();
    }
}

TarvexMonochromator::ExclusiveSession TarvexMonochromator::exclusive() {
    return ExclusiveSession(exchange_lock_);
}

bool TarvexMonochromator::use_user_calibration() {
    return wholeOrValueError(firstValue(_writeCommand(QStringLiteral("usercal"), {"?"}), "usercal"),
                             QStringLiteral("its calibration choice")) != 0;
}

void TarvexMonochromator::use_user_calibration(bool use) {
    _writeCommand(QStringLiteral("usercal"), {use ? 1 : 0});
}

bool TarvexMonochromator::calibrated() {
    return wholeOrValueError(
               firstValue(_writeCommand(QStringLiteral("calibrated"), {"?"}), "calibrated"),
               QStringLiteral("its calibration state")) != 0;
}

bool TarvexMonochromator::setUserEquation(const CalibrationEquation& equation) {
    const auto session = exclusive();
    // The old coefficients first, so that a write failing part-way can be undone: a mix of old
    // and new coefficients sends the grating somewhere neither equation would.
    CalibrationEquation previous;
    try {
        previous = getUserEquation();
    } catch (const HalvorinError& e) {
        rethrowAs(std::current_exception(),
                  e.message() + QStringLiteral(" Nothing was written; the user calibration was "
                                               "left unchanged."));
    }
    const std::array<Number, 4> wanted = coefficients(equation);
    const std::array<Number, 4> before = coefficients(previous);
    // What the instrument holds for each coefficient: its old value, the new one, or either.
    enum class Held { Old, New, Unknown };
    std::array<Held, 4> held{Held::Old, Held::Old, Held::Old, Held::Old};
    std::exception_ptr failure;
    QString failure_message;
    for (size_t i = 0; i < wanted.size() && !failure; ++i) {
        try {
            _writeCommand(QString::fromLatin1(kCoefficientWords[i]), {wanted[i]});
            held[i] = Held::New;
        } catch (const CommandError& e) {
            // Refused: the instrument did not take the value.
            failure = std::current_exception();
            failure_message = e.message();
        } catch (const PortInUseError& e) {
            // Not sent at all.
            failure = std::current_exception();
            failure_message = e.message();
        } catch (const HalvorinError& e) {
            // No answer, or one that does not read: it may have taken the value or not.
            held[i] = Held::Unknown;
            failure = std::current_exception();
            failure_message = e.message();
        }
    }
    if (!failure) {
        return true;
    }
    bool restored = true;
    for (size_t i = 0; i < before.size() && restored; ++i) {
        if (held[i] == Held::Old) {
            continue;
        }
        try {
            _writeCommand(QString::fromLatin1(kCoefficientWords[i]), {before[i]});
            held[i] = Held::Old;
        } catch (const HalvorinError&) {
            restored = false;
        }
    }
    if (restored) {
        rethrowAs(failure, failure_message + QStringLiteral(" The previous coefficients were "
                                                            "written back; the user calibration "
                                                            "was left unchanged."));
    }
    QStringList holds;
    for (size_t i = 0; i < held.size(); ++i) {
        const QString word = QString::fromLatin1(kCoefficientWords[i]);
        switch (held[i]) {
            case Held::Old:
                holds.append(QStringLiteral("%1 %2 (as before)").arg(word, before[i].text()));
                break;
            case Held::New:
                holds.append(QStringLiteral("%1 %2 (new)").arg(word, wanted[i].text()));
                break;
            case Held::Unknown:
                holds.append(QStringLiteral("%1 either %2 (as before) or %3 (new)")
                                 .arg(word, before[i].text(), wanted[i].text()));
                break;
        }
    }
    rethrowAs(failure,
              failure_message + QStringLiteral(" Writing the previous coefficients back failed as "
                                               "well; the user calibration now holds %1.")
                                    .arg(holds.join(QStringLiteral(", "))));
}

CalibrationEquation TarvexMonochromator::getUserEquation() {
    const auto session = exclusive();
    std::array<double, 4> values{};
    const char* const words[] = {"cubic", "quadratic", "linear", "constant"};
    for (size_t i = 0; i < values.size(); ++i) {
        const QString word = QString::fromLatin1(words[i]);
        values[i] = realOrValueError(firstValue(_writeCommand(word, {"?"}), word),
                                     QStringLiteral("its %1 coefficient").arg(word));
    }
    return {values[0], values[1], values[2], values[3]};
}

CalibrationEquation TarvexMonochromator::getFactoryEquation() {
    const auto session = exclusive();
    _writeCommand(QStringLiteral("factory"), {1});
    const char* const words[] = {"factorycubic", "factoryquadratic", "factorylinear",
                                 "factoryconstant"};
    std::array<QString, 4> texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString word = QString::fromLatin1(words[i]);
        texts[i] = firstValue(_writeCommand(word, {"?"}), word);
    }
    _writeCommand(QStringLiteral("factory"), {0});
    std::array<double, 4> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = realOrValueError(
            texts[i], QStringLiteral("its %1 coefficient").arg(QString::fromLatin1(words[i])));
    }
    return {values[0], values[1], values[2], values[3]};
}

long long TarvexMonochromator::zeroth_order() {
    const QString value =
        firstValue(_writeCommand(QStringLiteral("zeroordersteps"), {"?"}), "zeroordersteps");
    if (auto whole = readWhole(value)) {
        return *whole;
    }
    throw CommandError(QStringLiteral("Invalid zero order position: position = %1").arg(value));
}

bool TarvexMonochromator::zeroth_order(Number position) {
    _writeCommand(QStringLiteral("zeroordersteps"), {position});
    return true;
}

long long TarvexMonochromator::factory_zero_order() {
    const auto session = exclusive();
    _writeCommand(QStringLiteral("factory"), {1});
    const QString value = firstValue(_writeCommand(QStringLiteral("factoryzeroordersteps"), {"?"}),
                                     "factoryzeroordersteps");
    _writeCommand(QStringLiteral("factory"), {0});
    return wholeOrValueError(value, QStringLiteral("its factory zeroth-order position"));
}

bool TarvexMonochromator::_waitForDone() {
    int status = 0;
    double speed = std::numeric_limits<double>::quiet_NaN();
    // The polls only tell status and speed, which stay the same during a long move at constant
    // speed; so when they have not changed for the stall limit, the position decides whether
    // the grating still travels. That costs one extra exchange per stall limit, and only then.
    // A failed poll is no sign of progress: an instrument that answers every poll with an error
    // or an unreadable value ends the wait after the stall limit as well.
    std::optional<std::pair<int, double>> lastSeen;
    std::optional<long long> lastPosition;
    std::exception_ptr lastFailure;  // of the latest cycle, when it failed
    const auto started = Clock::now();
    auto lastProgress = started;
    for (;;) {
        bool polled = false;
        try {
            status = getMotorStatus();
            // A still motor with the speed of the poll just before also reading 0 has stopped:
            // ending here saves a whole cycle after most moves, which every scan step waits for.
            if (status == 0 && speed == 0.0) {
                return true;
            }
            speed = this->speed();
            polled = true;
        } catch (const PortInUseError&) {
            throw;  // another program has the port: asking again will not get it back
        } catch (const ValueError&) {
            lastFailure = std::current_exception();
        }
        if (polled && speed == 0.0 && status == 0) {
            return true;
        }
        auto now = Clock::now();
        if (polled) {
            lastFailure = nullptr;
            if (!lastSeen || lastSeen->first != status || lastSeen->second != speed) {
                lastSeen = std::pair{status, speed};
                lastProgress = now;
            }
        }
        if (now - lastProgress > wait_limits_.stall_limit) {
            std::optional<long long> at;
            try {
                at = position();
            } catch (const ValueError&) {
            }
            if (!at || at == lastPosition) {
                const double seconds = std::chrono::duration<double>(now - lastProgress).count();
                if (lastFailure) {
                    throw ValueError(
                        QStringLiteral("The monochromator at %1 did not finish its move: its "
                                       "motor state could not be read for %2 seconds.")
                            .arg(com_port)
                            .arg(seconds, 0, 'f', 0),
                        lastFailure);
                }
                throw ValueError(
                    QStringLiteral("The monochromator at %1 did not finish its move: its motor "
                                   "made no progress for %2 seconds.")
                        .arg(com_port)
                        .arg(seconds, 0, 'f', 0));
            }
            lastPosition = at;
            lastProgress = now;
        }
        if (now - started > wait_limits_.wait_limit) {
            throw ValueError(
                QStringLiteral("The monochromator at %1 did not finish its move "
                               "within %2 seconds.")
                    .arg(com_port)
                    .arg(std::chrono::duration<double>(wait_limits_.wait_limit).count()),
                lastFailure);
        }
        if (abandoned_) {
            raiseAbandoned();
        }
        if (!polled) {
            // A rejected or garbled poll comes back at once; asking again at once would keep
            // the port busy with thousands of exchanges a second.
            std::this_thread::sleep_for(wait_limits_.failed_poll_pause);
        }
    }
}

void TarvexMonochromator::_logTraceback(const ErrorInfo& error) const {
    log_traceback(lcMonochromator(), error);
}
