#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/NumberText.h>

#include "TarvexDeviceDetails.h"
#include "ToolBarView.h"
#include "data_models.h"

class QThreadPool;

Q_DECLARE_LOGGING_CATEGORY(lcToolBarPresenter)

// Gives the main tool bar its behaviour: runs the device search on the shared pool, one at a
// time, fills the address box with what it finds and turns the user's actions into signals. It
// never talks to an instrument itself.
//
// Threads: lives on the user-interface thread; only the finder runs on a pool thread, and its
// outcome is delivered back here.
class MainToolBarPresenter : public QObject {
    Q_OBJECT

public:
    // The presenter owns the view, wherever the main window places it, and deletes it with
    // itself; the pool stays the main window's.
    MainToolBarPresenter(MainToolBar* view, QThreadPool* thread_pool, QObject* parent = nullptr);
    ~MainToolBarPresenter() override;

    [[nodiscard]] MainToolBar* view() const { return view_; }
    [[nodiscard]] bool isSearching() const { return searching_; }

    // "{product_id}-{serial_no} ({address})": the port stays the last bracketed part, which
    // the monochromator presenter takes back out.
    [[nodiscard]] static QString deviceText(const QString& address,
                                            const TarvexDeviceFinder::TarvexDeviceDetails& device);
    // The record of the instrument in the address box, if one is there.
    [[nodiscard]] std::optional<TarvexDeviceFinder::TarvexDeviceDetails> selectedDevice() const;

Q_SIGNALS:
    void address_signal(const QString& address);
    void message_signal(const QString& message);
    void power_signal(bool enabled);
    void warning_signal(const QString& message);
    // In nm; the whole number 0 for the full spectrum.
    void wavelength_signal(const Number& wavelength);

public Q_SLOTS:
    void updateTheme(const QString& theme);
    // Ignored while a search runs.
    void findMonochromators();
    void updateDeviceList(const TarvexDeviceFinder::DeviceMap& devices);
    void searchFinished();
    void searchError(const ErrorInfo& error);
    void addressChanged(const QString& address);
    void powerClicked(bool enabled);
    void wavelengthClicked();
    void setWavelength(double wavelength);
    // Shows the power switch on or off as the instrument's output is, without counting as a
    // click: no power_signal goes out.
    void setPowerShown(bool on);
    // Makes the instrument at `address` the current entry, in place of the entries that held
    // the same instrument at other ports, and connects it: address_signal goes out even when
    // the entry was current already, so that the instrument is read again.
    void selectDevice(const QString& address,
                      const TarvexDeviceFinder::TarvexDeviceDetails& device);

private:
    // Shows the switch on without counting as a click, so no power command goes out: the
    // instrument's output is on after connecting and after setting a wavelength anyway.
    void showPowerOn();

    QPointer<MainToolBar> view_;
    QThreadPool* thread_pool_;
    bool searching_ = false;
};

// Gives the scan tool bar its behaviour: turns the scan action into a WavelengthScan or a stop
// request and keeps the four scan settings between runs, in the settings group
// "src.presenters.ToolBarPresenter" (keys start_wave, end_wave, step_wave, delay). It never
// talks to an instrument itself.
//
// Threads: user-interface thread only.
class ScanToolBarPresenter : public QObject {
    Q_OBJECT

public:
    // The presenter owns the view, wherever the main window places it, and deletes it with
    // itself.
    explicit ScanToolBarPresenter(ScanToolBar* view, QObject* parent = nullptr);
    ~ScanToolBarPresenter() override;

    [[nodiscard]] ScanToolBar* view() const { return view_; }

    // A scan expected to last longer than this (its points times its delay) is started only
    // after the user has agreed: 1 h.
    static constexpr double LONG_SCAN_SECONDS = 3600.0;
    // "23 h 20 min", or "45 min" under an hour; rounded to the minute.
    [[nodiscard]] static QString scanDurationText(double seconds);

Q_SIGNALS:
    // What the scan about to start will do, when it is not what the boxes suggest.
    void message_signal(const QString& message);
    // The end is already widened half the smallest step beyond the user's end, and the step is
    // negative for a scan that runs downwards.
    void scan_signal(const WavelengthScan& scan);
    void stop_signal();

public Q_SLOTS:
    // The scan action's new checked state: true starts a scan with the boxes' values, false
    // stops one. A scan of more than LONG_SCAN_SECONDS asks first, with its size and duration;
    // declined, the action goes back to its start state and nothing is sent.
    void wavelengthScanClicked(bool start);
    // Puts the action back to its start state; called whenever the instrument goes idle.
    void scanFinished();
    void writeToolBarConfig();
    void readToolBarConfig();
    void updateTheme();

private:
    QPointer<ScanToolBar> view_;
};
