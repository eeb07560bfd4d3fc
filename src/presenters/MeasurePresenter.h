#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "DetectorFactory.h"
#include "ScanDetector.h"

class MeasureDialog;
class QSettings;
class ScanToolBar;

Q_DECLARE_LOGGING_CATEGORY(lcMeasurePresenter)

// The detector a scan reads at each step: shows it on the scan tool bar's Measure button,
// edits it in the Measure dialog (built on first use), takes one reading there on a thread of
// its own, and keeps it in the scan tool bar's settings group ("src.presenters.ToolBarPresenter",
// keys measure_kind, measure_command, measure_attribute, measure_signal, measure_unit,
// measure_timeout_s). It never talks to the instrument.
//
// Threads: lives on the user-interface thread; only a reading runs on the presenter's own pool,
// and its outcome is delivered back here. The reading's stop flag is shared with that thread.
class MeasurePresenter : public QObject {
    Q_OBJECT

public:
    // The bar stays its presenter's; the button on it is only read and written here.
    MeasurePresenter(ScanToolBar* bar, DetectorFactory detectors = defaultDetectorFactory(),
                     QObject* parent = nullptr);
    // Stops a reading still running and waits for it.
    ~MeasurePresenter() override;

    [[nodiscard]] const DetectorSetting& setting() const { return setting_; }
    // Null until the dialog is first opened.
    [[nodiscard]] MeasureDialog* dialog() const { return dialog_; }
    // "None", "Command: CMD", "Tango: ADDRESS": the button's text before eliding.
    [[nodiscard]] static QString settingText(const DetectorSetting& setting);

    // The setting stored in `settings`' current group; a kind that is not one of the three
    // words, or a time-out that is not a positive number, gives None with a line in the log.
    [[nodiscard]] static DetectorSetting readSetting(const QSettings& settings);
    static void writeSetting(QSettings& settings, const DetectorSetting& setting);

Q_SIGNALS:
    // The chosen detector changed (by the dialog or the settings).
    void detector_signal(const DetectorSetting& setting);

public Q_SLOTS:
    void setSetting(const DetectorSetting& setting);
    // Opens the dialog with the current setting; OK takes what it shows.
    void openDialog();
    // The wavelength a reading from the dialog is taken at (the last one reached).
    void setCurrentWavelength(double wavelength) { wavelength_ = wavelength; }
    // Reads the detector the dialog shows once, off this thread; the outcome shows in the
    // dialog. One at a time: the button is disabled meanwhile.
    void takeOneReading();
    void readConfig();
    void writeConfig();

private:
    void buildDialog();
    [[nodiscard]] DetectorSetting dialogSetting() const;
    void fillDialog(const DetectorSetting& setting);
    void readingTaken(const DetectorReading& reading, const QString& unit, double wavelength);
    void stopReading();

    QPointer<ScanToolBar> bar_;
    const DetectorFactory make_detector_;
    DetectorSetting setting_;
    MeasureDialog* dialog_ = nullptr;  // a child of the bar's window, built on first use
    double wavelength_ = 0.0;
    // Set to end the running reading (the dialog closed, the presenter going).
    std::shared_ptr<std::atomic_bool> stop_reading_;
    bool reading_ = false;
    QThreadPool pool_;
};
