#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <utility>

#include "DialogSettings.h"
#include "data_models.h"

class CalibrationPlotWidget;
class CalibrationTable;
class QTableView;
class SpectralCalibration;
class SpectralCalibrationDialog;

Q_DECLARE_LOGGING_CATEGORY(lcSpectralCalPresenter)

// Gives the spectral calibration window its behaviour: records a row for every wavelength the
// instrument reaches while the window is open, passes the measured values the user types to the
// calibration model, plots points and fit, shows how well the fit follows the points, and asks
// the instrument presenter (through its own signals) to move, write or reset the calibration.
// Points can also be written to and read from a CSV file.
//
// A calibration run lasts from a Clear Table (or an import) to the next one, and ends too when
// another instrument is selected and the user agrees; each run has its own table and
// calibration model. Closing the window only hides it: the points are the user's measurements
// and stay for as long as the console runs with the same instrument.
//
// Threads: user-interface thread only; wavelength records arrive through queued connections.
class SpectralCalibrationPresenter : public QObject {
    Q_OBJECT

public:
    // The window, with its plot, is built the first time it is needed (opened, or asked for
    // through view()); from then on it lives as long as the presenter.
    explicit SpectralCalibrationPresenter(QObject* parent = nullptr);
    ~SpectralCalibrationPresenter() override;

    // The window, built and wired on the first call.
    [[nodiscard]] SpectralCalibrationDialog* view();
    [[nodiscard]] CalibrationTable* tableModel() const { return table_model_.get(); }
    [[nodiscard]] SpectralCalibration* calibrationModel() const { return calibration_model_.get(); }
    // Set wavelength and point of every row, in row order.
    [[nodiscard]] const QList<std::pair<double, CalibrationPosition>>& calibrationData() const {
        return calibration_data_;
    }

Q_SIGNALS:
    // Move the instrument to this wavelength, in nm.
    void wavelength_signal(double wavelength);
    // Copy the factory equation into the user equation.
    void reset_cal_signal();
    // Write this equation into the instrument as its user calibration.
    void save_cal_signal(const CalibrationEquation& equation);
    // Switch the instrument to its user calibration (true), after a save while it used the
    // factory one and the user agreed.
    void use_user_cal_signal(bool use);

public Q_SLOTS:
    // Shows the window where it stood last, with the run's rows as they were. A window that is
    // open already is only brought to the front.
    void openDialog();
    // Writes the window settings and hides the window; the run's rows stay until the next
    // opening.
    void closeDialog();
    void writeDialogSettings();
    // `theme` is "light" or "dark".
    void updateTheme(const QString& theme);
    // After the instrument presenter has written the equation: a status message, then the
    // success box.
    void calibrationSaved();
    // The instrument's calibration mode as the instrument presenter reads it: whether to offer
    // the new user calibration after a save.
    void setUserCalibration(bool in_use);
    // The device text of a newly selected instrument ("TMC300-10231 (ttyACM0)"); empty when the
    // selection was cleared, which keeps the run. Points measured on another instrument are
    // cleared after the Clear Table question, asked now or, while the window is hidden, when it
    // is next opened; the same instrument on another port keeps them.
    void instrumentSelected(const QString& device_text);
    // Adds or renews the row of a wavelength the instrument has been set to, while the window is
    // open. Readings without a position (connection, scans) and the zeroth order are passed
    // over.
    void newWavelength(const WavelengthInfo& info);

    void goToWavelength();
    void tableUpdated(const QVariantList& row);
    void deleteTableRows();
    void saveClicked();
    void resetClicked();
    void clearClicked();
    void plotFitData(const QList<QList<double>>& fit_data);
    void exportPoints();
    void importPoints();

protected:
    // Where to write or read points; an empty name cancels. Tests give their own files.
    [[nodiscard]] virtual QString chooseExportFile();
    [[nodiscard]] virtual QString chooseImportFile();

private:
    // The one place the window is created and connected; it then shows the run as it stands.
    void buildView();
    // A new run: new, empty table and calibration models, empty plot.
    void resetDialog();
    // The table, plot and fit of the run, drawn into a window that exists.
    void showRun();
    void plotCalibrationData();
    void showFitQuality();
    // The Clear Table question after another instrument was selected.
    void askAboutOtherInstrument();
    // Index into calibration_data_ of a set wavelength, or -1.
    [[nodiscard]] qsizetype indexOf(double set_wavelength) const;

    // Null until the window is first needed.
    std::unique_ptr<SpectralCalibrationDialog> view_;
    CalibrationPlotWidget* plot_view_ = nullptr;  // owned by view_
    QTableView* table_view_ = nullptr;            // owned by view_
    // "light", "dark", or empty for the palette the window is built under.
    QString theme_;
    // The fit last drawn: a window built later shows it too.
    QList<QList<double>> fit_data_;
    const double wave_min_;
    const double wave_max_;
    const QStringList table_headers_;
    // In order of first recording; a renewed row keeps its place.
    QList<std::pair<double, CalibrationPosition>> calibration_data_;
    std::unique_ptr<CalibrationTable> table_model_;
    std::unique_ptr<SpectralCalibration> calibration_model_;
    DialogSettings settings_;
    // The instrument the run's points were measured on (the device text less its port), and
    // whether the question about another instrument waits for the window to open.
    QString run_instrument_;
    bool instrument_question_pending_ = false;
    std::optional<bool> user_calibration_in_use_;
    QString last_points_folder_;
};
