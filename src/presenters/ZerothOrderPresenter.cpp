#include "ZerothOrderPresenter.h"

#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

#include "TarvexWidgets/Buttons.h"
#include "calibration_views/ZerothOrderView.h"

Q_LOGGING_CATEGORY(lcZerothOrderPresenter, "src.presenters.ZerothOrderPresenter")

namespace {
constexpr long long jogTen = 10;
constexpr long long jogOne = 1;
}  // namespace

ZerothCalPresenter::ZerothCalPresenter(QObject* parent)
    : QObject(parent),
      view_(std::make_unique<ZerothOrderCalDialog>()),
      settings_(QString::fromLatin1(lcZerothOrderPresenter().categoryName())) {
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
    connect(view->zero_button, &QAbstractButton::clicked, this,
            &ZerothCalPresenter::zero_order_signal);
    connect(view->reset_button, &QAbstractButton::clicked, this,
            &ZerothCalPresenter::resetZeroClicked);
    connect(view->save_button, &QAbstractButton::clicked, this, &ZerothCalPresenter::saveClicked);
    connect(view->close_button, &QAbstractButton::clicked, this, &ZerothCalPresenter::closeDialog);
    connect(view, &ZerothOrderCalDialog::close_signal, this, &ZerothCalPresenter::closeDialog);
}

ZerothCalPresenter::~ZerothCalPresenter() = default;

void ZerothCalPresenter::openDialog() {
    if (view_->isVisible()) {
        // Reading the settings again would throw the window back to where it stood when it
        // was last closed.
        view_->setWindowState(view_->windowState() & ~Qt::WindowMinimized);
        view_->raise();
        view_->activateWindow();
        return;
    }
    settings_.restoreAndShow(*view_);
}

void ZerothCalPresenter::closeDialog() {
    writeDialogSettings();
    view_->close();
}

void ZerothCalPresenter::writeDialogSettings() {
    settings_.write(*view_);
}

void ZerothCalPresenter::updateTheme() {
    view_->updateTheme();
}

void ZerothCalPresenter::calibrationSaved() {
    view_->statusBar()->showMessage(QStringLiteral("Calibration saved."));
    view_->showCalibrationSuccessDialog();
}

void ZerothCalPresenter::positionChanged(std::optional<long long> position) {
    reported_position_ = position;
    awaiting_position_ = false;
    LargeFontSpinBox* box = view_->position_indicator;
    const long long bounded =
        std::clamp<long long>(position.value_or(0), box->minimum(), box->maximum());
    box->setValue(static_cast<int>(bounded));
}

void ZerothCalPresenter::instrumentRunning(bool running) {
    if (running || !awaiting_position_) {
        return;
    }
    awaiting_position_ = false;
    const int target = view_->position_indicator->value();
    // Short enough for the window at its smallest.
    view_->statusBar()->showMessage(
        tr("Go-to %1 steps not confirmed: last reported position shown.").arg(target));
    positionChanged(reported_position_);
}

void ZerothCalPresenter::gotoPosition() {
    // A number still being typed is bounded and taken over first.
    view_->position_indicator->interpretText();
    awaiting_position_ = true;
    Q_EMIT goto_signal(view_->position_indicator->value());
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
    if (view_->showResetConfirmation()) {
        Q_EMIT reset_signal();
    }
}

void ZerothCalPresenter::saveClicked() {
    if (view_->showSaveConfirmation()) {
        Q_EMIT save_signal();
    }
}
