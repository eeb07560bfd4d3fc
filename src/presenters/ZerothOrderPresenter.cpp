/*
 * Gives the zeroth-order calibration window its behaviour: builds the window the first time it is
 * needed, turns its buttons into go-to, jog, zero, reset and save signals, and shows the motor
 * position the instrument reports. Reports are kept while no window exists, so a window built
 * later shows the last one. A go-to raises a waiting flag that the next report clears; if the
 * instrument goes idle first, the indicator falls back to the last reported position with a status
 * message. Reset and save are signalled only after the user confirms.
 */
#include "ZerothOrderPresenter.h"

#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

#include "TarvexWidgets/Buttons.h"
#include "calibration_views/ZerothOrderView.h"

Q_LOGGING_CATEGORY(lcZerothOrderPresenter, "src.presenters.ZerothOrderPresenter")

namespace {
// Jog sizes in steps; the back buttons send them negated, so back ten is a move of -10.
constexpr long long jogTen = 10;
constexpr long long jogOne = 1;
}  // namespace

ZerothCalPresenter::ZerothCalPresenter(QObject* parent)
    : QObject(parent), settings_(QString::fromLatin1(lcZerothOrderPresenter().categoryName())) {}

ZerothCalPresenter::~ZerothCalPresenter() = default;

ZerothOrderCalDialog* ZerothCalPresenter::view() {
    if (!view_) {
        buildView();
    }
    return view_.get();
}

void ZerothCalPresenter::buildView() {
    view_ = std::make_unique<ZerothOrderCalDialog>();
    ZerothOrderCalDialog* view = view_.get();
    connect(view->go_to_button, &QAbstractButton::clicked, this, &ZerothCalPresenter::gotoPosition);
    connect(view->back_ten_button, &QAbstractButton::clicked, this,
            &ZerothCalPresenter::moveBackTen);
    connect(view->back_one_button, &QAbstractButton::clicked, this,
            &ZerothCalPresenter::moveBackOne);
    connect(view->forward_one_button, &QAbstractButton::clicked, this,
            &ZerothCalPresenter::moveForwardOne);
    connect(view->forward_ten_button, &QAbstractButton::clicked, this,
            &ZerothCalPresenter::moveForwardTen);
    // The zero button goes straight out as zero_order_signal, with no confirmation.
    connect(view->zero_button, &QAbstractButton::clicked, this,
            &ZerothCalPresenter::zero_order_signal);
    connect(view->reset_button, &QAbstractButton::clicked, this,
            &ZerothCalPresenter::resetZeroClicked);
    connect(view->save_button, &QAbstractButton::clicked, this, &ZerothCalPresenter::saveClicked);
    connect(view->close_button, &QAbstractButton::clicked, this, &ZerothCalPresenter::closeDialog);
    connect(view, &ZerothOrderCalDialog::close_signal, this, &ZerothCalPresenter::closeDialog);
    // A position reported before the window existed is shown at once; without one, the indicator
    // keeps its own starting value.
    if (position_reported_) {
        showPosition();
    }
}

void ZerothCalPresenter::openDialog() {
    ZerothOrderCalDialog* const window = view();
    if (window->isVisible()) {
        // Reading the settings again would throw the window back to where it stood when it
        // was last closed.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
        return;
    }
    // Only a hidden window gets its stored place back before it is shown.
    settings_.restoreAndShow(*window);
}

void ZerothCalPresenter::closeDialog() {
    // Written before closing, so the stored place is where the window last stood.
    writeDialogSettings();
    view_->close();
}

void ZerothCalPresenter::writeDialogSettings() {
    // A window never opened writes what is stored, or where it would first open.
    settings_.write(*view());
}

void ZerothCalPresenter::updateTheme() {
    // A window built later takes its colours from the palette then in force.
    if (view_) {
        view_->updateTheme();
    }
}

void ZerothCalPresenter::calibrationSaved() {
    view()->statusBar()->showMessage(QStringLiteral("Calibration saved."));
    view_->showCalibrationSuccessDialog();
}

void ZerothCalPresenter::positionChanged(std::optional<long long> position) {
    // An empty report is kept too; position_reported_ separates it from never having had a report,
    // and showPosition draws it as 0.
    reported_position_ = position;
    position_reported_ = true;
    awaiting_position_ = false;
    if (view_) {
        showPosition();
    }
}

void ZerothCalPresenter::showPosition() {
    LargeFontSpinBox* box = view_->position_indicator;
    // A position beyond the box's range shows as the nearer bound; an empty one shows as 0,
    // bounded in the same way.
    const long long bounded =
        std::clamp<long long>(reported_position_.value_or(0), box->minimum(), box->maximum());
    box->setValue(static_cast<int>(bounded));
}

void ZerothCalPresenter::instrumentRunning(bool running) {
    // Only an idle instrument with a go-to still unanswered needs this; a report that came first
    // has already cleared the flag.
    if (running || !awaiting_position_) {
        return;
    }
    awaiting_position_ = false;
    // Read before positionChanged overwrites the indicator, so the message names the target that
    // was asked for.
    const int target = view()->position_indicator->value();
    // Short enough for the window at its smallest.
    view()->statusBar()->showMessage(
        tr("Go-to %1 steps not confirmed: last reported position shown.").arg(target));
    // Redraws the indicator with the stored report, or 0 if none came, and also marks a position
    // as reported.
    positionChanged(reported_position_);
}

void ZerothCalPresenter::gotoPosition() {
    // A number still being typed is bounded and taken over first.
    view()->position_indicator->interpretText();
    // Raised before the signal goes out, so an idle state that follows without a report is still
    // caught by instrumentRunning.
    awaiting_position_ = true;
    Q_EMIT goto_signal(view()->position_indicator->value());
}

void ZerothCalPresenter::moveBackTen() {
    Q_EMIT move_signal(-jogTen);
}

void ZerothCalPresenter::moveBackOne() {
    Q_EMIT move_signal(-jogOne);
}

void ZerothCalPresenter::moveForwardOne() {
    Q_EMIT move_signal(jogOne);
}

void ZerothCalPresenter::moveForwardTen() {
    Q_EMIT move_signal(jogTen);
}

void ZerothCalPresenter::resetZeroClicked() {
    if (view()->showResetConfirmation()) {
        Q_EMIT reset_signal();
    }
}

void ZerothCalPresenter::saveClicked() {
    if (view()->showSaveConfirmation()) {
        Q_EMIT save_signal();
    }
}
