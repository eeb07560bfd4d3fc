/*
 * The window's status bar: scan progress, the outcome of an update check, a separator, and the
 * instrument's state, all as permanent widgets. A single-shot timer clears the update label after
 * a delay (10 s unless changed). A one-second timer redraws the scan's progress text from a
 * ScanProgressEstimate while a scan runs. A new-version link stops the clearing so it stays, while
 * the other outcomes show as plain text and clear themselves. clearScanProgress is what stops the
 * progress timer and hides its label.
 */
#include "StatusBarView.h"

#include <QLabel>
#include <QTimer>

#include "Defaults.h"
#include "TarvexWidgets/StatusBarSeparator.h"

using namespace std::chrono_literals;

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent),
      update_label(new QLabel(this)),
      separator(new StatusBarSeparator(this)),
      status_title(new QLabel(QStringLiteral("Status:"), this)),
      status_value(new QLabel(QStringLiteral("Disconnected"), this)),
      scan_progress(new QLabel(this)),
      clear_timer_(new QTimer(this)),
      progress_timer_(new QTimer(this)) {
    update_label->setOpenExternalLinks(true);
    update_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);

    clear_timer_->setSingleShot(true);
    clear_timer_->setInterval(10s);
    // clearError empties the label whatever it holds, so "No update available" goes away the same
    // way.
    connect(clear_timer_, &QTimer::timeout, this, &StatusBar::clearError);

    // Permanent widgets are added left to right on the bar's right side in call order, so the
    // progress sits leftmost and the status value at the far right.
    addPermanentWidget(scan_progress);
    addPermanentWidget(update_label);
    addPermanentWidget(separator);
    addPermanentWidget(status_title);
    addPermanentWidget(status_value);

    progress_timer_->setInterval(1s);
    connect(progress_timer_, &QTimer::timeout, this, &StatusBar::redrawScanProgress);
    // Apart from the update outcome without a second separator line.
    scan_progress->setContentsMargins(0, 0, 12, 0);
    scan_progress->hide();
}

void StatusBar::setClearInterval(std::chrono::milliseconds interval) {
    clear_timer_->setInterval(interval);
}

std::chrono::milliseconds StatusBar::clearInterval() const {
    return clear_timer_->intervalAsDuration();
}

bool StatusBar::clearPending() const {
    return clear_timer_->isActive();
}

void StatusBar::updateAvailable(const QString& version) {
    // The link must outlive a clearing that an earlier message started.
    clear_timer_->stop();
    // The version comes from the network: as text, never as markup.
    update_label->setTextFormat(Qt::RichText);
    update_label->setText(QStringLiteral("<a href=\"%1\">Version %2 available</a>")
                              .arg(QString::fromLatin1(Defaults::DOWNLOAD_PAGE).toHtmlEscaped(),
                                   version.toHtmlEscaped()));
}

void StatusBar::noUpdateAvailable() {
    showForAWhile(QStringLiteral("No update available"));
}

void StatusBar::updateError() {
    showForAWhile(QStringLiteral("Error checking for updates"));
}

void StatusBar::clearError() {
    update_label->clear();
}

void StatusBar::monochromatorRunning() {
    status_value->setText(QStringLiteral("Moving"));
}

void StatusBar::monochromatorIdle() {
    status_value->setText(QStringLiteral("Idle"));
}

void StatusBar::monochromatorDisconnected() {
    status_value->setText(QStringLiteral("Disconnected"));
}

void StatusBar::showScanProgress(long long step, long long count) {
    // Records the step, the count and the time it was reached; the remaining-time text is worked
    // out later, at each redraw, from the time that has passed since.
    progress_.reached(step, count, ScanProgressEstimate::Clock::now());
    redrawScanProgress();
    scan_progress->show();
    // Restarted, so the countdown ticks a whole second after each step.
    progress_timer_->start();
}

void StatusBar::clearScanProgress() {
    progress_timer_->stop();
    // The estimate is reset so the next scan starts without this scan's timings.
    progress_ = {};
    scan_progress->clear();
    scan_progress->hide();
}

void StatusBar::redrawScanProgress() {
    scan_progress->setText(progress_.text(ScanProgressEstimate::Clock::now()));
}

void StatusBar::showForAWhile(const QString& text) {
    // Plain text, so this message is not read as markup after a link has switched the label to
    // rich text.
    update_label->setTextFormat(Qt::PlainText);
    update_label->setText(text);
    // Restarted, so a repeated message stays its full time.
    clear_timer_->start();
}
