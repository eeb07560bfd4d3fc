#include "ToolBarPresenter.h"

#include <QAction>
#include <QComboBox>
#include <QThreadPool>
#include <QVariant>

#include "FindDevices.h"
#include "LoggingFunctions.h"
#include "TarvexWidgets/ToggleSwitch.h"
#include "ThreadWorker.h"
#include "ToolBarView.h"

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
    auto* worker = new Worker([] { return TarvexDeviceFinder::find_monochromators(); });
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
    if (!view_->power_switch->isChecked()) {
        view_->power_switch->setChecked(true);
    }
}
