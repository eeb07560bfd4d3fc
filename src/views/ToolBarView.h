#pragma once

#include <QColor>
#include <QString>
#include <QToolBar>

#include "Defaults.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "TarvexWidgets/IconFont.h"

class IconWidget;
class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QToolButton;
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
    // Only what needs an instrument: the power switch, the wavelength box and its action. The
    // switch shows no state while they are off for want of an instrument.
    void enableInstrumentControls(bool enable);

protected:
    // Return or Enter in the wavelength box sets the wavelength, as the action's button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void drawIcons();

    QColor icon_colour_;
    bool controls_enabled_ = true;
};

// The lower tool bar: the range, step and pause of a wavelength scan and the action that
// starts and stops it. A passive view; ScanToolBarPresenter gives it its behaviour.
class ScanToolBar : public QToolBar {
    Q_OBJECT

public:
    explicit ScanToolBar(QWidget* parent = nullptr);

    QLabel* const range_label;
    WavelengthSpinBox* const start_spinbox;
    // Drawn once in the icon font's default colour; themes leave it alone.
    IconWidget* const dash_icon;
    WavelengthSpinBox* const end_spinbox;
    QLabel* const step_label;
    // 0.1 to 999.9 nm; its minimum also sets how far the presenter widens the end.
    WavelengthSpinBox* const step_spinbox;
    QLabel* const delay_label;
    BoundedDoubleSpinBox* const delay_spinbox;
    QLabel* const measure_label;
    // Shows the detector a scan reads ("None", "Command: …", "Tango: …") and opens its dialog.
    QToolButton* const measure_button;
    // Checkable: unchecked shows play (start), checked shows stop. F5 toggles it.
    QAction* const scan_action;

    // The glyph the scan action shows in each checked state.
    [[nodiscard]] static Glyph scanIcon(bool checked);
    // The palette's button-text colour at construction or the last theme update.
    [[nodiscard]] QColor iconColour() const { return icon_colour_; }

public Q_SLOTS:
    // Icon and tips for the action's new state; connected to its trigger before anyone else.
    void scanTriggered(bool checked);
    void updateTheme();
    // The four boxes and the detector's button only: the scan action stays enabled, so that a
    // running scan can always be stopped while the main window has the tool bars disabled. Hides
    // QWidget::setEnabled on purpose: callers hold a ScanToolBar.
    void setEnabled(bool enabled);
    // The scan action while it shows play: a scan can start only with an instrument. While it
    // shows stop it stays enabled whatever this says, so a scan can always be stopped.
    void enableScanStart(bool enable);

protected:
    // Return or Enter in any of the four boxes starts the scan, as Enter in the main tool bar's
    // box sets the wavelength; it never stops one.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor icon_colour_;
    bool scan_start_enabled_ = true;
};
