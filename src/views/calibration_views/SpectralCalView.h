#pragma once

#include <QColor>
#include <QMainWindow>
#include <QString>

class BoundedDoubleSpinBox;
class CalibrationPlotWidget;
class IconButton;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPoint;
class QPushButton;
class QShortcut;
class QTableView;
class Spoiler;

// The spectral calibration window: the calibration plot on the left; on the right the
// wavelength entry with its move button, the table of measured points, the fit's quality and
// the Reset, Clear Table, Save and Close buttons; the procedure's explanation folded at the
// bottom. A passive view; SpectralCalibrationPresenter gives it its behaviour and only hides it.
class SpectralCalibrationDialog : public QMainWindow {
    Q_OBJECT

public:
    explicit SpectralCalibrationDialog(QWidget* parent = nullptr);

    // " nm", 260.0 to 1100.0 in steps of 0.1; keeps its value between openings.
    BoundedDoubleSpinBox* const wavelength_spinbox;
    IconButton* const wavelength_button;
    QTableView* const table;
    // Degree, points used and residuals of the present fit; empty without an equation.
    QLabel* const fit_quality_label;
    // Beneath the fit's quality: why the present points cannot be saved; hidden while they can.
    QLabel* const fit_warning_label;
    QPushButton* const reset_button;
    QPushButton* const clear_button;
    QPushButton* const save_button;
    QPushButton* const close_button;
    CalibrationPlotWidget* const calibration_plot;
    QLabel* const explanation_label;
    Spoiler* const spoiler;
    QShortcut* const delete_shortcut;

    // The palette's button-text colour at the last theme update; every glyph is drawn in it.
    [[nodiscard]] QColor iconColour() const { return icon_colour_; }

    // Reapplies the header look after a new table model has been attached.
    void resetTableView();
    // Recolours the plot for `theme` ("light" or "dark") and redraws the glyphs in the
    // application palette's present button-text colour.
    void updateTheme(const QString& theme);

    void showCalibrationWarning(const QString& message);
    // An empty text hides the warning.
    void showFitWarning(const QString& text);
    // After a save while the instrument uses its factory calibration; Yes or No, No the
    // default; true for Yes.
    [[nodiscard]] bool showUseUserCalibrationQuestion();
    // Yes or No, No the default; true for Yes.
    [[nodiscard]] bool showClearConfirmation();
    [[nodiscard]] bool showResetConfirmation();
    [[nodiscard]] bool showSaveConfirmation();
    void showCalibrationSuccessDialog();
    // An import that could not be read; nothing was changed.
    void showImportError(const QString& message);
    // An export that could not be written.
    void showExportError(const QString& message);

Q_SIGNALS:
    // From every close, whatever asked for it.
    void close_signal();
    // The table's context-menu entries.
    void delete_data_signal();
    void export_points_signal();
    void import_points_signal();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return or Enter in the wavelength entry moves there, as the button does; Escape closes
    // (hides) the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showTableMenu(const QPoint& pos);
    void drawIcons();

    QColor icon_colour_;
};
