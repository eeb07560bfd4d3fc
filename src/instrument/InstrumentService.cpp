#include "InstrumentService.h"

#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>
#include <utility>

#include <TarvexSerial/Errors.h>

#include "Defaults.h"
#include "LoggingFunctions.h"
#include "Monochromator.h"
#include "ReconnectWatcher.h"

Q_LOGGING_CATEGORY(lcInstrumentService, "src.instrument.InstrumentService")

using TarvexDeviceFinder::TarvexDeviceDetails;

namespace {

const QString busyReason = QStringLiteral("The monochromator is busy.");
const QString noInstrumentReason = QStringLiteral("No monochromator is connected.");
const QString connectingReason = QStringLiteral("The monochromator is still being connected.");

InstrumentIdentity identityOf(const TarvexDeviceDetails& device) {
    InstrumentIdentity identity;
    identity.port = device.address();
    // An entry another program holds carries no identity.
    if (!device.in_use_by()) {
        identity.product = device.product_id();
        identity.serial = device.serial_no() != 0 ? QString::number(device.serial_no()) : QString();
        identity.firmware = device.firmware() ? device.firmware()->toString() : QString();
    }
    return identity;
}

// As the device search names it: "TMC300-10231 (/dev/ttyACM0)".
QString deviceText(const TarvexDeviceDetails& device) {
    if (device.in_use_by() || device.product_id().isEmpty()) {
        return device.address();
    }
    return QStringLiteral("%1-%2 (%3)")
        .arg(device.product_id(), QString::number(device.serial_no()), device.address());
}

}  // namespace

InstrumentService::InstrumentService(QThreadPool* thread_pool, InstrumentServiceOptions options,
                                     QObject* parent)
    : QObject(parent),
      thread_pool_(thread_pool),
      options_(std::move(options)),
      watcher_(new ReconnectWatcher(this)) {
    registerDataModelTypes();
    qRegisterMetaType<InstrumentSnapshot>();
    qRegisterMetaType<ScanRecord>();
    qRegisterMetaType<ScanPoint>();
    qRegisterMetaType<TarvexDeviceDetails>();
    watcher_->setInterval(options_.check_interval);
    connect(watcher_, &ReconnectWatcher::gone_signal, this, &InstrumentService::instrumentGone);
    connect(watcher_, &ReconnectWatcher::found_signal, this, &InstrumentService::instrumentFound);
}

InstrumentService::~InstrumentService() {
    // A scan ends at its next check; the drivers the tasks hold give up their homing, their wait
    // for stillness or their exchange at once. The grating may go on moving; nobody is left to
    // care.
    stop_.store(true);
    std::unique_lock lock(tasks_mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        // One still queued behind other pool tasks never runs: taken off, its work goes with it.
        if (!it->started && thread_pool_->tryTake(it->runnable)) {
            delete it->runnable;
            it = tasks_.erase(it);
            continue;
        }
        it->driver->abandon();
        ++it;
    }
    tasks_done_.wait(lock, [this] { return tasks_.empty(); });
}

InstrumentSnapshot InstrumentService::snapshot() const {
    const std::lock_guard lock(state_mutex_);
    return snapshot_;
}

bool InstrumentService::isRunning() const {
    const std::lock_guard lock(state_mutex_);
    return commands_running_ > 0;
}

std::optional<Number> InstrumentService::rememberedWavelength() const {
    const std::lock_guard lock(state_mutex_);
    return remembered_wavelength_;
}

void InstrumentService::rememberWavelength(Number wavelength) {
    const std::lock_guard lock(state_mutex_);
    remembered_wavelength_ = wavelength;
}

InstrumentService::Driver InstrumentService::selectedDriver() const {
    const std::lock_guard lock(state_mutex_);
    return driver_;
}

InstrumentService::Driver InstrumentService::makeDriver(const QString& port) const {
    auto driver = std::make_shared<TarvexMonochromator>(port);
    if (options_.wait_limits) {
        driver->setWaitLimits(*options_.wait_limits);
    }
    return driver;
}

quint64 InstrumentService::currentSelection() const {
    const std::lock_guard lock(state_mutex_);
    return selection_;
}

void InstrumentService::update(quint64 selection,
                               const std::function<void(InstrumentSnapshot&)>& change) {
    const std::lock_guard publish(publish_mutex_);
    InstrumentSnapshot changed;
    {
        const std::lock_guard lock(state_mutex_);
        if (selection != 0 && selection != selection_) {
            return;  // the work of an earlier selection
        }
        changed = snapshot_;
        change(changed);
        changed.revision = snapshot_.revision;
        if (changed == snapshot_) {
            return;
        }
        ++changed.revision;
        snapshot_ = changed;
    }
    Q_EMIT snapshot_changed(changed);
}

// ---- selection ----

quint64 InstrumentService::beginSelection(const std::optional<TarvexDeviceDetails>& device,
                                          Driver driver) {
    const std::lock_guard publish(publish_mutex_);
    InstrumentSnapshot changed;
    quint64 selection = 0;
    {
        const std::lock_guard lock(state_mutex_);
        selection = ++selection_;
        selected_ = device;
        driver_ = std::move(driver);
        held_elsewhere_ = false;
        changed = InstrumentSnapshot{};
        changed.revision = snapshot_.revision + 1;
        if (device) {
            changed.state = InstrumentState::Connecting;
            changed.identity = identityOf(*device);
        }
        snapshot_ = changed;
    }
    Q_EMIT snapshot_changed(changed);
    // The watch belongs to the home thread; a selection from elsewhere reaches it queued.
    QMetaObject::invokeMethod(watcher_, &ReconnectWatcher::stop);
    return selection;
}

Acceptance InstrumentService::select(const std::optional<TarvexDeviceDetails>& device) {
    if (!device) {
        beginSelection(std::nullopt, nullptr);
        return Acceptance::yes();
    }
    log_message(log(), QStringLiteral("Connecting to monochromator: %1").arg(deviceText(*device)));
    auto driver = makeDriver(device->address());
    const quint64 selection = beginSelection(device, driver);
    connectOnPool(*device, selection);
    return Acceptance::yes();
}

void InstrumentService::connectOnPool(const TarvexDeviceDetails& device, quint64 selection) {
    const Driver driver = selectedDriver();
    if (!driver || currentSelection() != selection) {
        return;
    }
    startTask(driver, [this, driver, device, selection] {
        try {
            connectDriver(*driver, selection);
            update(selection, [](InstrumentSnapshot& s) { s.state = InstrumentState::Idle; });
            QMetaObject::invokeMethod(this, [this, selection] {
                if (currentSelection() == selection) {
                    followSelected();
                }
            });
        } catch (const PortInUseError& e) {
            enterHeldElsewhere(selection, e.message());
        } catch (...) {
            const ErrorInfo error = ErrorInfo::fromCurrentException();
            log_traceback(log(), error);
            enterFault(
                selection,
                QStringLiteral("%1 could not be read: %2").arg(device.address(), error.message()),
                true);
        }
    });
}

void InstrumentService::selectNow(
    const std::optional<TarvexDeviceFinder::TarvexDeviceDetails>& device) {
    // A selection of what the watch found is a reconnection: should it fail, the watch goes on.
    const bool reconnecting = device && found_ && found_->serial_no() == device->serial_no() &&
                              found_->product_id() == device->product_id();
    found_.reset();
    if (!device) {
        beginSelection(std::nullopt, nullptr);
        return;
    }
    log_message(log(), QStringLiteral("Connecting to monochromator: %1").arg(deviceText(*device)));
    auto driver = makeDriver(device->address());
    const quint64 selection = beginSelection(device, driver);
    try {
        connectDriver(*driver, selection);
    } catch (const PortInUseError& e) {
        // Nothing was lost or sent: said, and taken once free.
        enterHeldElsewhere(selection, e.message());
        Q_EMIT warning_signal(e.message());
        return;
    } catch (const ConnectionError& e) {
        enterFault(selection, QStringLiteral("%1: %2").arg(device->address(), e.message()), true);
        Q_EMIT connection_lost_signal();
        throw;
    } catch (const HalvorinError& e) {
        enterFault(selection, QStringLiteral("%1: %2").arg(device->address(), e.message()),
                   reconnecting);
        throw;
    } catch (...) {
        enterFault(selection, QStringLiteral("%1 could not be read").arg(device->address()), false);
        throw;
    }
    update(selection, [](InstrumentSnapshot& s) { s.state = InstrumentState::Idle; });
    followSelected();
}

void InstrumentService::enterHeldElsewhere(quint64 selection, const QString& reason) {
    if (!options_.retry_held_port_on_request) {
        enterFault(selection, reason, true);
        return;
    }
    log_message(log(), QStringLiteral("Monochromator fault: %1").arg(reason));
    {
        const std::lock_guard lock(state_mutex_);
        if (selection != selection_) {
            return;
        }
        // The driver stays: it takes the port at its next exchange once it is free.
        held_elsewhere_ = true;
    }
    update(selection, [&](InstrumentSnapshot& s) {
        s.state = InstrumentState::Fault;
        s.reason = reason;
    });
}

void InstrumentService::connectDriver(TarvexMonochromator& m, quint64 selection) {
    // Held from now until another selection, so no other program comes in between.
    m.holdPort();
    try {
        readOutputState(m, selection);
        const bool user = m.use_user_calibration();
        reportUserCalibration(selection, user);
        if (options_.read_calibration_details) {
            readCalibration(m, selection);
        }
    } catch (...) {
        // Not read is not connected: the port must stay free for the search that looks for the
        // instrument again, which passes over a port this process holds.
        m.releasePort();
        throw;
    }
}

void InstrumentService::readCalibration(TarvexMonochromator& m, quint64 selection) {
    // Both of the calibration in use: the factory's are read in factory mode.
    const auto session = m.exclusive();
    const bool user = m.use_user_calibration();
    const CalibrationEquation equation = user ? m.getUserEquation() : m.getFactoryEquation();
    const long long zero = user ? m.zeroth_order() : m.factory_zero_order();
    update(selection, [&](InstrumentSnapshot& s) {
        s.user_calibration = user;
        s.equation = equation;
        s.zero_order_steps = zero;
    });
}

void InstrumentService::enterFault(quint64 selection, const QString& reason, bool watch) {
    log_message(log(), QStringLiteral("Monochromator fault: %1").arg(reason));
    {
        const std::lock_guard lock(state_mutex_);
        if (selection != selection_) {
            return;
        }
        // A fresh driver is made when the instrument answers again; this one gives the port up
        // once the last command holding it has ended.
        driver_.reset();
        held_elsewhere_ = false;
    }
    update(selection, [&](InstrumentSnapshot& s) {
        s.state = InstrumentState::Fault;
        s.reason = reason;
    });
    if (watch) {
        QMetaObject::invokeMethod(this, [this, selection] {
            if (currentSelection() == selection) {
                watchSelected();
            }
        });
    }
}

// ---- the watch, on the home thread ----

void InstrumentService::followSelected() {
    std::optional<TarvexDeviceDetails> selected;
    {
        const std::lock_guard lock(state_mutex_);
        selected = selected_;
    }
    if (selected) {
        watcher_->follow(*selected);
    }
}

void InstrumentService::watchSelected() {
    std::optional<TarvexDeviceDetails> selected;
    {
        const std::lock_guard lock(state_mutex_);
        selected = selected_;
    }
    if (selected && !watcher_->isWatching()) {
        watcher_->watch(*selected);
    }
}

void InstrumentService::instrumentGone(const TarvexDeviceDetails& device) {
    quint64 selection = 0;
    {
        const std::lock_guard lock(state_mutex_);
        selection = selection_;
        if (commands_running_ > 0 || snapshot_.state != InstrumentState::Idle) {
            // A running command meets the loss itself and reports it.
            selection = 0;
        }
    }
    if (selection == 0) {
        watcher_->follow(device);
        return;
    }
    enterFault(selection,
               QStringLiteral("%1 is gone: the monochromator was unplugged or switched off.")
                   .arg(device.address()),
               false);
    Q_EMIT gone_signal(device);
    watcher_->watch(device);
}

void InstrumentService::instrumentFound(const QString& address, const TarvexDeviceDetails& device) {
    quint64 selection = 0;
    {
        const std::lock_guard lock(state_mutex_);
        if (snapshot_.state != InstrumentState::Fault || commands_running_ > 0) {
            selection = 0;
        } else {
            selection = selection_;
        }
    }
    if (selection == 0) {
        // A command on the dead port is about to fail; the next look finds it again.
        watcher_->watch(device);
        return;
    }
    log_message(log(), QStringLiteral("Monochromator found again at %1").arg(address));
    if (!options_.reconnect_by_itself) {
        found_ = device;
        Q_EMIT found_signal(address, device);
        return;
    }
    auto driver = makeDriver(address);
    {
        const std::lock_guard lock(state_mutex_);
        selected_ = device;
        driver_ = driver;
    }
    update(selection, [&](InstrumentSnapshot& s) {
        s.state = InstrumentState::Connecting;
        s.reason.clear();
        s.identity = identityOf(device);
    });
    startTask(driver, [this, driver, device, selection] {
        try {
            connectDriver(*driver, selection);
            update(selection, [](InstrumentSnapshot& s) { s.state = InstrumentState::Idle; });
            QMetaObject::invokeMethod(this, [this, selection, device] {
                if (currentSelection() == selection) {
                    followSelected();
                    Q_EMIT reconnected_signal(device);
                }
            });
        } catch (...) {
            const ErrorInfo error = ErrorInfo::fromCurrentException();
            log_traceback(log(), error);
            enterFault(
                selection,
                QStringLiteral("%1 could not be read: %2").arg(device.address(), error.message()),
                true);
        }
    });
}

// ---- commands ----

void InstrumentService::startTask(const Driver& driver, std::function<void()> task) {
    const std::lock_guard lock(tasks_mutex_);
    tasks_.push_back({nullptr, driver, false});
    const auto entry = std::prev(tasks_.end());
    entry->runnable = QRunnable::create([this, entry, task = std::move(task)] {
        {
            const std::lock_guard started(tasks_mutex_);
            entry->started = true;
        }
        struct Done {
            InstrumentService* self;
            std::list<Task>::iterator entry;
            ~Done() {
                const std::lock_guard lock(self->tasks_mutex_);
                self->tasks_.erase(entry);
                self->tasks_done_.notify_all();
            }
        } done{this, entry};
        try {
            task();
        } catch (...) {
            // Nothing may escape a pool task; every task reports its own failures.
            log_traceback(log(), ErrorInfo::fromCurrentException());
        }
    });
    thread_pool_->start(entry->runnable);
}

Acceptance InstrumentService::runCommand(const QString& name, Body body) {
    Driver driver;
    quint64 selection = 0;
    {
        const std::lock_guard publish(publish_mutex_);
        InstrumentSnapshot changed;
        {
            const std::lock_guard lock(state_mutex_);
            switch (snapshot_.state) {
                case InstrumentState::NoInstrument:
                    return Acceptance::no(noInstrumentReason);
                case InstrumentState::Connecting:
                    return Acceptance::no(connectingReason);
                case InstrumentState::Fault:
                    if (held_elsewhere_) {
                        break;  // tried again: the driver takes the port if it is free now
                    }
                    return Acceptance::no(snapshot_.reason.isEmpty() ? noInstrumentReason
                                                                     : snapshot_.reason);
                case InstrumentState::Moving:
                    return Acceptance::no(busyReason);
                case InstrumentState::Idle:
                    break;
            }
            if (commands_running_ > 0 || !driver_) {
                return Acceptance::no(busyReason);
            }
            ++commands_running_;
            driver = driver_;
            selection = selection_;
            // A stop meant for an earlier command, or pressed while none ran, is forgotten here;
            // one pressed from now on ends this one.
            stop_.store(false);
            snapshot_.state = InstrumentState::Moving;
            ++snapshot_.revision;
            changed = snapshot_;
        }
        Q_EMIT snapshot_changed(changed);
    }
    log_message(log(), QStringLiteral("Running command: %1").arg(name));
    // The command meets a loss of the instrument itself; the watch's port listings would only
    // take the processor from its exchanges (a scan's above all) until it ends.
    QMetaObject::invokeMethod(watcher_, [watcher = watcher_] { watcher->setPaused(true); });
    Q_EMIT running_signal(true);
    startTask(driver, [this, driver, selection, body = std::move(body)] {
        std::exception_ptr failure;
        try {
            // The command's exchanges (its request, the stillness cycles, the read-back) share
            // one line: opening and setting up the port for each would cost as much again.
            const auto line = driver->keepLineOpen();
            body(*driver);
        } catch (...) {
            failure = std::current_exception();
        }
        commandEnded(selection, failure);
    });
    return Acceptance::yes();
}

void InstrumentService::commandEnded(quint64 selection, const std::exception_ptr& failure) {
    bool lost = false;
    std::optional<QString> in_use;
    if (failure) {
        const ErrorInfo error = ErrorInfo::fromException(failure);
        log_traceback(log(), error);
        try {
            std::rethrow_exception(failure);
        } catch (const ConnectionError&) {
            lost = true;
            Q_EMIT warning_signal(error.message());
        } catch (const PortInUseError& e) {
            in_use = e.message();
            Q_EMIT warning_signal(error.message());
        } catch (const ValueError&) {
            Q_EMIT warning_signal(error.message());
        } catch (...) {
            Q_EMIT error_signal(error.kind(), error.message(), errorReportText(error));
        }
        if (lost) {
            enterFault(selection,
                       QStringLiteral("%1: %2").arg(snapshot().identity.port, error.message()),
                       true);
        }
    }
    bool taken = false;  // the port another program held is ours now
    {
        const std::lock_guard lock(state_mutex_);
        --commands_running_;
        if (selection == selection_ && held_elsewhere_ && !in_use && !lost) {
            held_elsewhere_ = false;
            taken = true;
        }
    }
    if (in_use) {
        enterHeldElsewhere(selection, *in_use);
    } else if (!lost) {
        update(selection, [](InstrumentSnapshot& s) {
            if (s.state == InstrumentState::Moving) {
                s.state = InstrumentState::Idle;
                s.reason.clear();
            }
        });
    }
    QMetaObject::invokeMethod(
        watcher_, [watcher = watcher_] { watcher->setPaused(false); }, Qt::QueuedConnection);
    if (taken) {
        QMetaObject::invokeMethod(this, [this, selection] {
            if (currentSelection() == selection) {
                followSelected();
            }
        });
    }
    Q_EMIT running_signal(false);
    if (lost) {
        Q_EMIT connection_lost_signal();
    }
}

void InstrumentService::stop() {
    stop_.store(true);
    // A homing under way returns at once, whichever driver the command holds; the command then
    // sees the stop.
    const std::lock_guard lock(tasks_mutex_);
    for (const Task& task : tasks_) {
        task.driver->stopHome();
    }
}
