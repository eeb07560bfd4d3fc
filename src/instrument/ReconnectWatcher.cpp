#include "ReconnectWatcher.h"

#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <utility>

#include <TarvexSerial/Errors.h>

#include "ExtraPorts.h"
#include "FindDevices.h"
#include "LoggingFunctions.h"

Q_LOGGING_CATEGORY(lcReconnectWatcher, "src.instrument.ReconnectWatcher")

using TarvexDeviceFinder::DeviceMap;
using TarvexDeviceFinder::SerialPortEntry;
using TarvexDeviceFinder::TarvexDeviceDetails;

namespace {

constexpr std::chrono::milliseconds defaultInterval{1000};
// A port that failed this often in a row is asked only on every `restingLooks`th look.
constexpr int retriesBeforeRest = 3;
constexpr int restingLooks = 10;

bool sameInstrument(const TarvexDeviceDetails& a, const TarvexDeviceDetails& b) {
    return a.serial_no() == b.serial_no() && a.product_id() == b.product_id();
}

}  // namespace

ReconnectWatcher::ReconnectWatcher(QObject* parent,
                                   TarvexDeviceFinder::PortEnumerator enumerate_ports)
    : QObject(parent),
      enumerate_ports_(std::move(enumerate_ports)),
      timer_(new QTimer(this)),
      interval_(defaultInterval) {
    // A precise single shot never fires early, so looks keep their distance without a margin.
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &ReconnectWatcher::startLook);
    connect(this, &ReconnectWatcher::look_finished_signal, this,
            &ReconnectWatcher::takeFinishedLook, Qt::QueuedConnection);
}

ReconnectWatcher::~ReconnectWatcher() {
    timer_->stop();
    ++generation_;  // the look in flight gives up before its next port
    if (look_thread_.joinable()) {
        look_thread_.join();
    }
    // An outcome nobody took: dropped under its lock, which orders it after the look's write.
    const std::lock_guard lock(finished_look_mutex_);
    finished_look_.reset();
}

QList<SerialPortEntry> ReconnectWatcher::presentPorts() {
    // An extra port is a path that someone named; until something is there it is not plugged
    // in, and opening it would only log a failure every second.
    const QStringList extraPaths = extraPortPaths();
    const QSet<QString> extra(extraPaths.cbegin(), extraPaths.cend());
    QList<SerialPortEntry> ports = TarvexDeviceFinder::system_serial_ports(extraPaths);
    ports.removeIf([&](const SerialPortEntry& entry) {
        return extra.contains(entry.name) && !QFileInfo::exists(entry.name);
    });
    return ports;
}

void ReconnectWatcher::setInterval(std::chrono::milliseconds interval) {
    interval_ = interval;
}

void ReconnectWatcher::watch(const TarvexDeviceDetails& lost) {
    log_message(lcReconnectWatcher(),
                QStringLiteral("Watching for monochromator %1-%2")
                    .arg(lost.product_id(), QString::number(lost.serial_no())));
    lost_ = lost;
    followed_.reset();
    others_.clear();
    failing_.clear();
    ++generation_;
    scheduleLook();
}

void ReconnectWatcher::follow(const TarvexDeviceDetails& selected) {
    lost_.reset();
    followed_ = selected;
    others_.clear();
    failing_.clear();
    ++generation_;
    // The instrument has just answered there: no need to list the ports at once.
    if (!last_look_) {
        last_look_ = Clock::now();
    }
    scheduleLook();
}

void ReconnectWatcher::stop() {
    if (lost_) {
        log_message(lcReconnectWatcher(), QStringLiteral("Stopped watching for the monochromator"));
    }
    lost_.reset();
    followed_.reset();
    others_.clear();
    failing_.clear();
    ++generation_;
    timer_->stop();
}

void ReconnectWatcher::setPaused(bool paused) {
    paused_ = paused;
    if (paused_) {
        if (!lost_) {
            timer_->stop();
        }
        return;
    }
    scheduleLook();
}

bool ReconnectWatcher::resting() const {
    return (!lost_ && !followed_) || (paused_ && !lost_);
}

void ReconnectWatcher::scheduleLook() {
    if (resting() || looking_) {
        return;  // a look in flight schedules the next when its outcome arrives
    }
    const auto since = last_look_ ? Clock::now() - *last_look_ : Clock::duration::max();
    if (since >= interval_) {
        timer_->stop();
        startLook();
        return;
    }
    timer_->start(std::chrono::ceil<std::chrono::milliseconds>(interval_ - since));
}

void ReconnectWatcher::startLook() {
    if (resting() || looking_) {
        return;
    }
    if (last_look_ && Clock::now() - *last_look_ < interval_) {
        scheduleLook();
        return;
    }
    looking_ = true;
    last_look_ = Clock::now();
    const quint64 generation = generation_;
    QStringList skip(others_.cbegin(), others_.cend());
    for (auto it = failing_.begin(); it != failing_.end(); ++it) {
        if (it->failures >= retriesBeforeRest && ++it->rested < restingLooks) {
            skip.append(it.key());
        } else {
            it->rested = 0;
        }
    }
    const bool question = lost_.has_value();
    // The last look's thread has posted its outcome and is at its end.
    if (look_thread_.joinable()) {
        look_thread_.join();
    }
    look_thread_ = std::thread([this, generation, skip, question, enumerate = enumerate_ports_] {
        Look look;
        look.at = Clock::now();
        try {
            const QList<SerialPortEntry> ports = enumerate();
            for (const SerialPortEntry& port : ports) {
                look.listed.append(port.name);
            }
            look.enumerated = true;
            // One port at a time, so that a look nobody waits for any more ends early: a
            // silent port costs the finder's whole reply bound.
            for (const SerialPortEntry& port : question ? ports : QList<SerialPortEntry>{}) {
                if (generation_ != generation) {
                    break;
                }
                const auto just = [port] { return QList<SerialPortEntry>{port}; };
                const DeviceMap answered = TarvexDeviceFinder::find_photonics_devices(
                    TarvexDeviceFinder::MONOCHROMATOR_PIDS, skip, just);
                if (answered.isEmpty() && !skip.contains(port.name) &&
                    !TarvexDeviceFinder::search_tarvex_usb_ids(
                         TarvexDeviceFinder::MONOCHROMATOR_PIDS, just)
                         .isEmpty()) {
                    look.failed.append(port.name);
                }
                look.answered.append(answered);
            }
        } catch (...) {
            // Nothing may escape a pool task; the next look tries again.
            qCWarning(lcReconnectWatcher).noquote() << "Listing the serial ports failed:"
                                                    << ErrorInfo::fromCurrentException().message();
        }
        // The destructor waits for this task, so the watcher is still there to post to; the
        // posted call goes with it if it is deleted before the call is delivered.
        {
            const std::lock_guard lock(finished_look_mutex_);
            finished_look_ = std::move(look);
        }
        Q_EMIT look_finished_signal(generation, QPrivateSignal{});
    });
}

void ReconnectWatcher::takeFinishedLook(quint64 generation) {
    std::optional<Look> look;
    {
        const std::lock_guard lock(finished_look_mutex_);
        look.swap(finished_look_);
    }
    if (look) {
        lookDone(generation, *look);
    }
}

void ReconnectWatcher::lookDone(quint64 generation, const Look& look) {
    looking_ = false;
    // The next enumeration keeps its distance from this one, however late its thread began.
    last_look_ = look.at;
    if (generation != generation_) {
        scheduleLook();  // watching for another instrument since, or stopped (then nothing)
        return;
    }
    if (followed_) {
        // A failed enumeration lists nothing, which says nothing about the port.
        if (look.enumerated && !look.listed.contains(followed_->address())) {
            const TarvexDeviceDetails gone = *std::exchange(followed_, std::nullopt);
            log_message(
                lcReconnectWatcher(),
                QStringLiteral("Monochromator %1-%2 is gone from %3")
                    .arg(gone.product_id(), QString::number(gone.serial_no()), gone.address()));
            Q_EMIT gone_signal(gone);
            return;
        }
        scheduleLook();
        return;
    }
    if (!lost_) {
        return;
    }
    // A port that went away may come back holding anything.
    const QSet<QString> listed(look.listed.cbegin(), look.listed.cend());
    others_.removeIf([&](const QString& port) { return !listed.contains(port); });
    failing_.removeIf(
        [&](QHash<QString, Failing>::iterator it) { return !listed.contains(it.key()); });
    for (const QString& port : look.failed) {
        ++failing_[port].failures;
    }
    for (const auto& [address, device] : look.answered) {
        if (sameInstrument(device, *lost_)) {
            log_message(
                lcReconnectWatcher(),
                QStringLiteral("Monochromator %1-%2 found at %3")
                    .arg(device.product_id(), QString::number(device.serial_no()), address));
            stop();
            Q_EMIT found_signal(address, device);
            return;
        }
        others_.insert(address);
        failing_.remove(address);
    }
    scheduleLook();
}
