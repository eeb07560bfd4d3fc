#include "ReconnectWatcher.h"

#include <QFileInfo>
#include <QMetaObject>
#include <exception>
#include <utility>

#include "FindDevices.h"
#include "LoggingFunctions.h"

Q_LOGGING_CATEGORY(lcReconnectWatcher, "src.presenters.ReconnectWatcher")

using TarvexDeviceFinder::DeviceMap;
using TarvexDeviceFinder::SerialPortEntry;
using TarvexDeviceFinder::TarvexDeviceDetails;

namespace {

constexpr std::chrono::milliseconds defaultInterval{1000};

bool sameInstrument(const TarvexDeviceDetails& a, const TarvexDeviceDetails& b) {
    return a.serial_no() == b.serial_no() && a.product_id() == b.product_id();
}

}  // namespace

ReconnectWatcher::ReconnectWatcher(QObject* parent,
                                   TarvexDeviceFinder::PortEnumerator enumerate_ports)
    : QObject(parent), enumerate_ports_(std::move(enumerate_ports)), timer_(new QTimer(this)) {
    pool_.setMaxThreadCount(1);
    timer_->setInterval(defaultInterval);
    connect(timer_, &QTimer::timeout, this, &ReconnectWatcher::startLook);
}

ReconnectWatcher::~ReconnectWatcher() {
    timer_->stop();
    pool_.waitForDone();
}

QList<SerialPortEntry> ReconnectWatcher::presentPorts() {
    // An extra port is a path that someone named; until something is there it is not plugged
    // in, and opening it would only log a failure every second.
    QSet<QString> extra;
    for (const SerialPortEntry& entry : TarvexDeviceFinder::extra_serial_ports()) {
        extra.insert(entry.name);
    }
    QList<SerialPortEntry> ports = TarvexDeviceFinder::system_serial_ports();
    ports.removeIf([&](const SerialPortEntry& entry) {
        return extra.contains(entry.name) && !QFileInfo::exists(entry.name);
    });
    return ports;
}

void ReconnectWatcher::setInterval(std::chrono::milliseconds interval) {
    timer_->setInterval(interval);
}

void ReconnectWatcher::watch(const TarvexDeviceDetails& lost) {
    log_message(lcReconnectWatcher(),
                QStringLiteral("Watching for monochromator %1-%2")
                    .arg(lost.product_id(), QString::number(lost.serial_no())));
    lost_ = lost;
    others_.clear();
    ++generation_;
    looking_ = false;  // a look for an earlier watch may still run; its outcome is ignored
    timer_->start();
    startLook();
}

void ReconnectWatcher::stop() {
    if (lost_) {
        log_message(lcReconnectWatcher(), QStringLiteral("Stopped watching for the monochromator"));
    }
    lost_.reset();
    others_.clear();
    ++generation_;
    looking_ = false;
    timer_->stop();
}

void ReconnectWatcher::startLook() {
    // One look at a time: a slow one (a silent port costs the finder's reply bound) delays the
    // next instead of piling up behind it.
    if (!lost_ || looking_ || pool_.activeThreadCount() > 0) {
        return;
    }
    looking_ = true;
    const quint64 generation = generation_;
    const QStringList skip(others_.cbegin(), others_.cend());
    pool_.start([this, generation, skip, enumerate = enumerate_ports_] {
        Look look;
        try {
            const QList<SerialPortEntry> ports = enumerate();
            for (const SerialPortEntry& port : ports) {
                look.listed.append(port.name);
            }
            look.answered = TarvexDeviceFinder::find_photonics_devices(
                TarvexDeviceFinder::MONOCHROMATOR_PIDS, skip, [ports] { return ports; });
        } catch (const std::exception& error) {
            qCWarning(lcReconnectWatcher).noquote()
                << "Listing the serial ports failed:" << error.what();
        }
        // The destructor waits for this task, so the watcher is still there to post to; the
        // posted call goes with it if it is deleted before the call is delivered.
        QMetaObject::invokeMethod(
            this, [this, generation, look] { lookDone(generation, look); }, Qt::QueuedConnection);
    });
}

void ReconnectWatcher::lookDone(quint64 generation, const Look& look) {
    if (generation != generation_ || !lost_) {
        return;  // stopped, or watching for another instrument since
    }
    looking_ = false;
    // A port that went away may come back holding anything.
    const QSet<QString> listed(look.listed.cbegin(), look.listed.cend());
    others_.removeIf([&](const QString& port) { return !listed.contains(port); });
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
    }
}
