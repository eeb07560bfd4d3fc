#pragma once

#include <QStatusBar>
#include <QString>
#include <chrono>

#include "ScanProgress.h"

class QLabel;
class QTimer;
class StatusBarSeparator;

// The main window's status bar: QStatusBar's own temporary messages on the left; on the right
// the outcome of the last update check and the instrument's state. No presenter: the main
// window and the update check call it directly.
//
// Threads: user-interface thread only.
class StatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent = nullptr);

    // Empty, "No update available", "Error checking for updates" or the link to the download
    // page; links open in the system's web browser.
    QLabel* const update_label;
    StatusBarSeparator* const separator;
    QLabel* const status_title;
    // "Disconnected", "Idle" or "Moving".
    QLabel* const status_value;
    // "Scan 3 of 21 · 0:42 left" while a scan runs, left of the update outcome; hidden
    // otherwise. The time left counts down between steps.
    QLabel* const scan_progress;

    // How long an update message stays before the label is cleared: 10 s. Tests shorten it.
    void setClearInterval(std::chrono::milliseconds interval);
    [[nodiscard]] std::chrono::milliseconds clearInterval() const;
    [[nodiscard]] bool clearPending() const;

public Q_SLOTS:
    // A link to the download page reading "Version {version} available"; it stays until the
    // label is next changed, even when an earlier message's clearing is still due.
    void updateAvailable(const QString& version);
    void noUpdateAvailable();
    void updateError();
    void clearError();
    void monochromatorRunning();
    void monochromatorIdle();
    void monochromatorDisconnected();
    // Step `step` of `count` (both from 1) of the running scan has been reached.
    void showScanProgress(long long step, long long count);
    void clearScanProgress();

private:
    void showForAWhile(const QString& text);
    void redrawScanProgress();

    QTimer* const clear_timer_;
    QTimer* const progress_timer_;
    ScanProgressEstimate progress_;
};
