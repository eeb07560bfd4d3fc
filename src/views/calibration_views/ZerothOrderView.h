#pragma once

#include <QColor>
#include <QMainWindow>

#include "TarvexWidgets/BoundedSpinBox.h"

class AutoSizeControlButton;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;

// The big grating-position entry of the zeroth-order window. The style sheets find it by this
// class name and give it its 40 pt face and 400 px width, so the name must not change.
class LargeFontSpinBox : public BoundedSpinBox {
    Q_OBJECT

public:
    explicit LargeFontSpinBox(QWidget* parent = nullptr);
};

// The zeroth-order calibration window: jog buttons, a go-to entry and the save and reset
// buttons. A passive view; ZerothCalPresenter gives it its behaviour and only hides it.
class ZerothOrderCalDialog : public QMainWindow {
    Q_OBJECT

public:
    explicit ZerothOrderCalDialog(QWidget* parent = nullptr);

    QLabel* const explanation_label;
    // " steps", 0 to 51200: the last reported position and the target of the go-to button.
    LargeFontSpinBox* const position_indicator;
    AutoSizeControlButton* const go_to_button;
    AutoSizeControlButton* const back_ten_button;
    AutoSizeControlButton* const back_one_button;
    AutoSizeControlButton* const zero_button;
    AutoSizeControlButton* const forward_one_button;
    AutoSizeControlButton* const forward_ten_button;
    QPushButton* const reset_button;
    QPushButton* const save_button;
    QPushButton* const close_button;

    // The palette's button-text colour at the last theme update; every glyph is drawn in it.
    [[nodiscard]] QColor iconColour() const { return icon_colour_; }

    // Redraws the nine glyphs in the application palette's present button-text colour.
    void updateTheme();

    // Yes or No, No the default; true for Yes.
    [[nodiscard]] bool showResetConfirmation();
    [[nodiscard]] bool showSaveConfirmation();
    void showCalibrationSuccessDialog();

Q_SIGNALS:
    // From every close, whatever asked for it.
    void close_signal();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return or Enter in the position entry goes to the typed position, as the button does;
    // Escape closes (hides) the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor icon_colour_;
};
