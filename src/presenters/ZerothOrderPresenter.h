#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <memory>
#include <optional>

#include "DialogSettings.h"

class ZerothOrderCalDialog;

Q_DECLARE_LOGGING_CATEGORY(lcZerothOrderPresenter)

// Gives the zeroth-order calibration window its behaviour. It holds no calibration data: every
// action becomes a request to the instrument presenter, and the only state shown is the last
// grating position reported back. The entry doubles as the go-to's target: a typed target that
// the grating did not reach (the instrument refused it, or another command ran) goes back to
// the last reported position once the instrument is idle, so the window never shows a
// position the grating does not stand at.
//
// Threads: user-interface thread only; reported positions arrive through queued connections.
class ZerothCalPresenter : public QObject {
    Q_OBJECT

public:
    // The window is built the first time it is needed (opened, or asked for through view());
    // from then on it lives as long as the presenter.
    explicit ZerothCalPresenter(QObject* parent = nullptr);
    ~ZerothCalPresenter() override;

    // The window, built and wired on the first call; it shows the last reported position.
    [[nodiscard]] ZerothOrderCalDialog* view();

Q_SIGNALS:
    // To an absolute grating position, in steps.
    void goto_signal(long long position);
    // By -10, -1, +1 or +10 steps.
    void move_signal(long long steps);
    // To the zeroth order the instrument uses now: the wavelength 0.
    void zero_order_signal();
    void reset_signal();
    // Store the instrument's own present position as the zeroth order.
    void save_signal();

public Q_SLOTS:
    // Shows the window where it stood last; the position entry keeps its number. A window that
    // is open already is only brought to the front.
    void openDialog();
    // Writes the window settings and hides the window.
    void closeDialog();
    void writeDialogSettings();
    void updateTheme();
    // After the instrument presenter has written the zeroth order: a status message, then the
    // success box.
    void calibrationSaved();
    // A reading without a position shows 0.
    void positionChanged(std::optional<long long> position);
    // The instrument presenter's running state; at its end, a go-to that brought no position
    // gives the entry back to the last reported one.
    void instrumentRunning(bool running);

    void gotoPosition();
    void moveBackTen();
    void moveBackOne();
    void moveForwardOne();
    void moveForwardTen();
    void resetZeroClicked();
    void saveClicked();

private:
    // The one place the window is created and connected.
    void buildView();
    // The reported position in the entry, bounded by it.
    void showPosition();

    std::unique_ptr<ZerothOrderCalDialog> view_;  // null until the window is first needed
    DialogSettings settings_;
    std::optional<long long> reported_position_;  // last reported, as shown
    bool position_reported_ = false;              // a report came, with or without a position
    bool awaiting_position_ = false;              // a go-to was asked since the last report
};
