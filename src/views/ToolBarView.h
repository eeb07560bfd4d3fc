#pragma once

#include <QColor>
#include <QString>
#include <QToolBar>

#include "Defaults.h"
#include "TarvexWidgets/BoundedSpinBox.h"

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class ToggleSwitch;

// The wavelength entry of both tool bars: nanometres with one decimal in steps of 0.1, starting
// at 0.0, which lies below any useful minimum and therefore shows as the minimum.
class WavelengthSpinBox : public BoundedDoubleSpinBox {
    Q_OBJECT

public:
    explicit WavelengthSpinBox(QWidget* parent = nullptr, double minimum = Defaults::MIN_WAVELENGTH,
                               double maximum = Defaults::MAX_WAVELENGTH);
};

// The upper tool bar: search, choice of instrument, light output switch and wavelength entry.
// A passive view; MainToolBarPresenter gives it its behaviour.
class MainToolBar : public QToolBar {
    Q_OBJECT

public:
    explicit MainToolBar(QWidget* parent = nullptr);

    QAction* const search_action;
    QComboBox* const address_box;
    ToggleSwitch* const power_switch;
    QLabel* const wavelength_label;
    // Its minimum, one step below the lowest wavelength, is the "Full spectrum" entry.
    WavelengthSpinBox* const wavelength_spinbox;
    QAction* const wavelength_action;

    // The palette's button-text colour at the last theme update; both action icons use it.
    [[nodiscard]] QColor iconColour() const { return icon_colour_; }
    // False while the main window has the controls disabled for a running command.
    [[nodiscard]] bool controlsEnabled() const { return controls_enabled_; }

public Q_SLOTS:
    void updateTheme(const QString& theme);
    // Enables or disables the five controls; the label and the bar itself stay as they are, so
    // the bar keeps its look and stays where the user put it. Hides QWidget::setEnabled on
    // purpose: callers hold a MainToolBar.
    void setEnabled(bool enabled);
    // Only the search action and the address box.
    void enableDeviceSearch(bool enable);

protected:
    // Return or Enter in the wavelength box sets the wavelength, as the action's button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void drawIcons();

    QColor icon_colour_;
    bool controls_enabled_ = true;
};
