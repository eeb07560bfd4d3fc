#include "ToolBarPresenter.h"

#include <QAction>
#include <QComboBox>
#include <QSettings>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QVariant>
#include <array>
#include <cmath>

#include "ExtraPorts.h"
#include "FindDevices.h"
#include "LoggingFunctions.h"
#include "Prompter.h"
#include "TarvexWidgets/ToggleSwitch.h"
#include "ThreadWorker.h"
#include "ToolBarView.h"
#include "WavelengthScanRun.h"

Q_LOGGING_CATEGORY(lcToolBarPresenter, "src.presenters.ToolBarPresenter")

using TarvexDeviceFinder::DeviceMap;
using TarvexDeviceFinder::TarvexDeviceDetails;

MainToolBarPresenter::MainToolBarPresenter(MainToolBar* view, QThreadPool* thread_pool,
                                           QObject* parent)
    : QObject(parent), view_(view), thread_pool_(thread_pool) {
    connect(view->address_box, &QComboBox::currentTextChanged, this,
            &MainToolBarPresenter::addressChanged);
    connect(view->power_switch, &ToggleSwitch::clicked, this, &MainToolBarPresenter::powerClicked);
    connect(view->search_action, &QAction::triggered, this,
            &MainToolBarPresenter::findMonochromators);
    connect(view->wavelength_action, &QAction::triggered, this,
            &MainToolBarPresenter::wavelengthClicked);
}

MainToolBarPresenter::~MainToolBarPresenter() {
    // The bar may already have gone with the window it sits in; otherwise it goes with us.
    delete view_.data();
}

QString MainToolBarPresenter::deviceText(const QString& address,
                                         const TarvexDeviceDetails& device) {
    // Not questioned, so known only by who holds it; the port stays the last bracketed part.
    if (device.in_use_by()) {
        return QStringLiteral("in use by %1 (%2)").arg(*device.in_use_by(), address);
    }
    return QStringLiteral("%1-%2 (%3)")
        .arg(device.product_id(), QString::number(device.serial_no()), address);
}

void MainToolBarPresenter::updateTheme(const QString& theme) {
    view_->updateTheme(theme);
}

void MainToolBarPresenter::findMonochromators() {
    if (searching_) {
        return;
    }
    auto* worker = new Worker([extraPaths = extraPortPaths()] {
        return TarvexDeviceFinder::find_monochromators(
            TarvexDeviceFinder::system_port_enumerator(extraPaths));
    });
    WorkerSignals* outcome = worker->workerSignals();
    connect(outcome, &WorkerSignals::result, this,
            [this](const QVariant& devices) { updateDeviceList(devices.value<DeviceMap>()); });
    // The finder keeps every port's own failure to itself, so whatever escapes it is a fault of
    // the search as a whole, whatever its kind: none of them may pass without a warning.
    connect(outcome, &WorkerSignals::unhandled_error, this, &MainToolBarPresenter::searchError);
    connect(outcome, &WorkerSignals::command_error, this, &MainToolBarPresenter::searchError);
    connect(outcome, &WorkerSignals::conn_error, this, &MainToolBarPresenter::searchError);
    connect(outcome, &WorkerSignals::finished, this, &MainToolBarPresenter::searchFinished);

    const QString message = QStringLiteral("Searching for monochromators");
    log_message(lcToolBarPresenter(), message);
    Q_EMIT message_signal(message);
    // Lets the current instrument go before any device has answered.
    view_->address_box->clear();
    view_->search_action->setEnabled(false);
    searching_ = true;
    thread_pool_->start(worker);
}

void MainToolBarPresenter::updateDeviceList(const DeviceMap& devices) {
    log_message(lcToolBarPresenter(), QStringLiteral("Found monochromators: ") +
                                          TarvexDeviceFinder::device_map_text(devices));
    // The first entry becomes current as it is added, which connects it at once.
    for (const auto& [address, device] : devices) {
        view_->address_box->addItem(deviceText(address, device), QVariant::fromValue(device));
    }
}

std::optional<TarvexDeviceDetails> MainToolBarPresenter::selectedDevice() const {
    const QVariant data = view_->address_box->currentData();
    if (!data.canConvert<TarvexDeviceDetails>()) {
        return std::nullopt;
    }
    return data.value<TarvexDeviceDetails>();
}

void MainToolBarPresenter::selectDevice(const QString& address, const TarvexDeviceDetails& device) {
    QComboBox* const box = view_->address_box;
    const QString text = deviceText(address, device);
    // Entries of the same instrument at other ports are stale; removing the current one would
    // make a neighbour current and connect that, so the new entry goes in first.
    int index = box->findText(text);
    if (index < 0) {
        const QSignalBlocker quiet(box);
        box->addItem(text, QVariant::fromValue(device));
        index = box->count() - 1;
    }
    if (box->currentIndex() == index) {
        addressChanged(text);
    } else {
        box->setCurrentIndex(index);
    }
    for (int i = box->count() - 1; i >= 0; --i) {
        const auto other = box->itemData(i).value<TarvexDeviceDetails>();
        if (i != box->currentIndex() && other.serial_no() == device.serial_no() &&
            other.product_id() == device.product_id()) {
            const QSignalBlocker quiet(box);
            box->removeItem(i);
        }
    }
}

void MainToolBarPresenter::searchFinished() {
    // A command that started meanwhile keeps the search disabled until it ends.
    view_->search_action->setEnabled(view_->controlsEnabled());
    searching_ = false;
    Q_EMIT message_signal(QStringLiteral("Monochromators search complete."));
}

void MainToolBarPresenter::searchError(const ErrorInfo& error) {
    log_traceback(lcToolBarPresenter(), error);
    Q_EMIT warning_signal(error.message());
}

void MainToolBarPresenter::addressChanged(const QString& address) {
    if (!address.isEmpty()) {
        showPowerOn();
    }
    Q_EMIT address_signal(address);
}

void MainToolBarPresenter::powerClicked(bool enabled) {
    Q_EMIT power_signal(enabled);
}

void MainToolBarPresenter::wavelengthClicked() {
    WavelengthSpinBox* box = view_->wavelength_spinbox;
    // Leaving the box ends the editing, which bounds a value still being typed.
    box->clearFocus();
    const double value = box->value();
    box->setFocus();
    // The lowest entry is "Full spectrum", the zeroth order, which the instrument takes as 0.
    const Number wavelength = value == box->minimum() ? Number(0) : Number(value);
    Q_EMIT wavelength_signal(wavelength);
    showPowerOn();
}

void MainToolBarPresenter::setWavelength(double wavelength) {
    view_->wavelength_spinbox->setValue(wavelength);
}

void MainToolBarPresenter::showPowerOn() {
    setPowerShown(true);
}

void MainToolBarPresenter::setPowerShown(bool on) {
    if (view_->power_switch->isChecked() != on) {
        view_->power_switch->setChecked(on);
    }
}

namespace {

// One group for both tool bars' settings, named after this unit.
const QString toolBarSettingsGroup = QStringLiteral("src.presenters.ToolBarPresenter");

// The scan settings as stored, with their defaults for an empty store.
struct ScanSetting {
    QString key;
    double fallback;
};
const ScanSetting startSetting{QStringLiteral("start_wave"), 380.0};
const ScanSetting endSetting{QStringLiteral("end_wave"), 1000.0};
const ScanSetting stepSetting{QStringLiteral("step_wave"), 0.5};
const ScanSetting delaySetting{QStringLiteral("delay"), 0.0};

// A missing value gives the default, and so does one that does not read as a number, with a
// word in the log; one out of range is bounded by the box it goes into.
double readSetting(const QSettings& settings, const ScanSetting& setting) {
    const QVariant stored = settings.value(setting.key, setting.fallback);
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (ok && std::isfinite(value)) {
        return value;
    }
    qCWarning(lcToolBarPresenter).noquote()
        << QStringLiteral("Unreadable setting %1 = \"%2\", using %3")
               .arg(setting.key, stored.toString(), QString::number(setting.fallback));
    return setting.fallback;
}

}  // namespace

ScanToolBarPresenter::ScanToolBarPresenter(ScanToolBar* view, QObject* parent)
    : QObject(parent), view_(view) {
    // The view's own reaction to the trigger was connected when it was built, so it runs first.
    connect(view->scan_action, &QAction::triggered, this,
            &ScanToolBarPresenter::wavelengthScanClicked);
}

ScanToolBarPresenter::~ScanToolBarPresenter() {
    // The bar may already have gone with the window it sits in; otherwise it goes with us.
    delete view_.data();
}

void ScanToolBarPresenter::wavelengthScanClicked(bool start) {
    if (!start) {
        Q_EMIT stop_signal();
        return;
    }
    // Leaving a box ends its editing, which bounds and commits a value still being typed.
    const std::array<QAbstractSpinBox*, 4> boxes{view_->start_spinbox, view_->end_spinbox,
                                                 view_->step_spinbox, view_->delay_spinbox};
    for (QAbstractSpinBox* box : boxes) {
        box->clearFocus();
    }
    // The step box cannot go below the smallest step that the end is widened by.
    Q_ASSERT(view_->step_spinbox->minimum() == SCAN_STEP_MINIMUM);
    const double chosen_start = view_->start_spinbox->value();
    const double chosen_end = view_->end_spinbox->value();
    const WavelengthScan scan = widenScanEnd(chosen_start, chosen_end, view_->step_spinbox->value(),
                                             view_->delay_spinbox->value());
    const long long points = scanStepCount(scan);
    const double seconds = static_cast<double>(points) * scan.delay;
    if (seconds > LONG_SCAN_SECONDS) {
        const QString question = QStringLiteral("%1 points, about %2. Start?")
                                     .arg(points)
                                     .arg(scanDurationText(seconds));
        if (!Prompter::instance().question(view_, QStringLiteral("Long scan"), question)) {
            scanFinished();
            return;
        }
    }
    if (points == 1 && chosen_start != chosen_end) {
        Q_EMIT message_signal(
            QStringLiteral("The step is larger than the range: the scan visits one point, %1 nm")
                .arg(chosen_start, 0, 'f', 1));
    }
    Q_EMIT scan_signal(scan);
}

QString ScanToolBarPresenter::scanDurationText(double seconds) {
    const auto minutes = static_cast<long long>(std::llround(seconds / 60.0));
    if (minutes < 60) {
        return QStringLiteral("%1 min").arg(minutes);
    }
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

void ScanToolBarPresenter::scanFinished() {
    view_->scan_action->setChecked(false);
    view_->scanTriggered(false);
}

void ScanToolBarPresenter::writeToolBarConfig() {
    log_message(lcToolBarPresenter(), QStringLiteral("Writing tool bar configuration"));
    QSettings settings;
    settings.beginGroup(toolBarSettingsGroup);
    settings.setValue(startSetting.key, view_->start_spinbox->value());
    settings.setValue(endSetting.key, view_->end_spinbox->value());
    settings.setValue(stepSetting.key, view_->step_spinbox->value());
    settings.setValue(delaySetting.key, view_->delay_spinbox->value());
    settings.endGroup();
    log_message(lcToolBarPresenter(), QStringLiteral("Tool bar configuration written"));
}

void ScanToolBarPresenter::readToolBarConfig() {
    log_message(lcToolBarPresenter(), QStringLiteral("Reading tool bar configuration"));
    QSettings settings;
    settings.beginGroup(toolBarSettingsGroup);
    view_->start_spinbox->setValue(readSetting(settings, startSetting));
    view_->end_spinbox->setValue(readSetting(settings, endSetting));
    view_->step_spinbox->setValue(readSetting(settings, stepSetting));
    view_->delay_spinbox->setValue(readSetting(settings, delaySetting));
    settings.endGroup();
    log_message(lcToolBarPresenter(), QStringLiteral("Tool bar configuration loaded"));
}

void ScanToolBarPresenter::updateTheme() {
    view_->updateTheme();
}
