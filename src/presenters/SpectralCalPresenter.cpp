/*
 * Drives the spectral calibration window. It collects points (set wavelength, grating position,
 * measured wavelength) in calibration_data_, mirrors them in a table model, feeds them to a
 * SpectralCalibration fit, and plots both the points and the fit. The window is built only on the
 * first view() call. Until then the presenter keeps its data and fit, and showRun pushes them into
 * the window when it is built or after resetDialog. Positions arrive through newWavelength while
 * the window is visible, and measured wavelengths typed into the table reach the fit through
 * tableUpdated. Save, reset and go-to-wavelength requests leave as signals, and points can be
 * exported to or imported from CSV.
 */
#include "SpectralCalPresenter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <array>
#include <charconv>
#include <utility>

#include "CalibrationModel.h"
#include "CalibrationPointsCsv.h"
#include "Defaults.h"
#include "LoggingFunctions.h"
#include "TableModel.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "TarvexWidgets/Buttons.h"
#include "calibration_views/CalibrationPlotView.h"
#include "calibration_views/SpectralCalView.h"

Q_LOGGING_CATEGORY(lcSpectralCalPresenter, "src.presenters.SpectralCalPresenter")

namespace {

// Shared by the export and the import dialogs, so both offer the same file types.
const QString csvFilter = QStringLiteral("CSV files (*.csv);;All files (*)");

// Fixed-point text with the given number of decimals, whatever the user's locale.
QString fixedText(double value, int decimals) {
    // A value whose fixed form does not fit in 64 characters (a double can need over 300 digits)
    // makes to_chars report an error, and the general numberText form is used instead.
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, decimals);
    if (ec != std::errc()) {
        return numberText(value);
    }
    // to_chars writes no terminator, so the length is taken from the returned end pointer.
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(end - buffer.data()));
}

}  // namespace

SpectralCalibrationPresenter::SpectralCalibrationPresenter(QObject* parent)
    : QObject(parent),
      wave_min_(Defaults::MIN_WAVELENGTH),
      wave_max_(Defaults::MAX_WAVELENGTH),
      table_headers_{tr("Set Wavelength (nm)"), tr("Measured Wavelength (nm)")},
      settings_(QString::fromLatin1(lcSpectralCalPresenter().categoryName())),
      last_points_folder_(QDir::homePath()) {
    // Creates the first table and fit models; view_ is still null here, so nothing is shown yet.
    resetDialog();
}

SpectralCalibrationPresenter::~SpectralCalibrationPresenter() {
    // The view lets go of the table model before either goes.
    if (table_view_ != nullptr) {
        table_view_->setModel(nullptr);
    }
}

// Every caller that needs the window goes through here, so the first such call builds it and later
// calls return the same one.
SpectralCalibrationDialog* SpectralCalibrationPresenter::view() {
    if (!view_) {
        buildView();
    }
    return view_.get();
}

void SpectralCalibrationPresenter::buildView() {
    // The window and its plot are most of what a start would build for a window few open.
    view_ = std::make_unique<SpectralCalibrationDialog>();
    // Shortcuts into the window's widgets, used by showRun, the plotting methods and the
    // destructor.
    plot_view_ = view_->calibration_plot;
    table_view_ = view_->table;
    SpectralCalibrationDialog* view = view_.get();
    connect(view->clear_button, &QAbstractButton::clicked, this,
            &SpectralCalibrationPresenter::clearClicked);
    connect(view->close_button, &QAbstractButton::clicked, this,
            &SpectralCalibrationPresenter::closeDialog);
    connect(view, &SpectralCalibrationDialog::delete_data_signal, this,
            &SpectralCalibrationPresenter::deleteTableRows);
    connect(view->delete_shortcut, &QShortcut::activated, this,
            &SpectralCalibrationPresenter::deleteTableRows);
    connect(view->reset_button, &QAbstractButton::clicked, this,
            &SpectralCalibrationPresenter::resetClicked);
    connect(view->save_button, &QAbstractButton::clicked, this,
            &SpectralCalibrationPresenter::saveClicked);
    connect(view->wavelength_button, &QAbstractButton::clicked, this,
            &SpectralCalibrationPresenter::goToWavelength);
    connect(view, &SpectralCalibrationDialog::close_signal, this,
            &SpectralCalibrationPresenter::closeDialog);
    connect(view, &SpectralCalibrationDialog::export_points_signal, this,
            &SpectralCalibrationPresenter::exportPoints);
    connect(view, &SpectralCalibrationDialog::import_points_signal, this,
            &SpectralCalibrationPresenter::importPoints);
    // A theme set before the window existed is applied now.
    if (!theme_.isEmpty()) {
        view->updateTheme(theme_);
    }
    // Shows the points and fit gathered before the window was built.
    showRun();
}

// Needs the window: table_view_, plot_view_ and view_ are used without checks, and both callers
// only come here once view_ exists.
void SpectralCalibrationPresenter::showRun() {
    // The view lets go of the old model here; the old model's selection model goes with it.
    table_view_->setModel(table_model_.get());
    view_->resetTableView();
    plot_view_->clearPlot();
    if (!calibration_data_.isEmpty()) {
        plotCalibrationData();
    }
    // fit_data_ holds the fit's x and y series, and only once a fit with exactly two series has
    // been received.
    if (fit_data_.size() == 2) {
        plot_view_->plotFitData(fit_data_[0], fit_data_[1]);
    }
    showFitQuality();
}

void SpectralCalibrationPresenter::openDialog() {
    SpectralCalibrationDialog* const window = view();
    // Already open: un-minimize it and bring it to the front instead of restoring its stored
    // geometry.
    if (window->isVisible()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
        return;
    }
    settings_.restoreAndShow(*window);
    // A question about another instrument that arose while the window was closed is asked now that
    // it shows.
    if (instrument_question_pending_) {
        askAboutOtherInstrument();
    }
}

void SpectralCalibrationPresenter::instrumentSelected(const QString& device_text) {
    if (device_text.isEmpty()) {
        return;  // unplugged or cleared: the same instrument may well come back
    }
    // "TMC300-10231 (ttyACM0)": the instrument is what stands before its port.
    const qsizetype open = device_text.lastIndexOf(u'(');
    QString identity = open > 0 ? device_text.left(open).trimmed() : QString();
    if (identity.isEmpty()) {
        identity = device_text.trimmed();
    }
    // No question on the first selection, on re-selecting the same instrument, or when there are
    // no points to be stale.
    const QString previous = std::exchange(run_instrument_, identity);
    if (previous.isEmpty() || previous == identity || calibration_data_.isEmpty()) {
        return;
    }
    // With the window hidden, the question waits for openDialog.
    instrument_question_pending_ = true;
    if (view_ && view_->isVisible()) {
        askAboutOtherInstrument();
    }
}

void SpectralCalibrationPresenter::askAboutOtherInstrument() {
    // Cleared first, so each change of instrument is asked about once.
    instrument_question_pending_ = false;
    if (calibration_data_.isEmpty()) {
        return;
    }
    view_->statusBar()->showMessage(
        tr("Another instrument is selected: %1. The points in the table were measured before.")
            .arg(run_instrument_));
    // Declining keeps the points; the status message still names the new instrument.
    if (view_->showClearConfirmation()) {
        resetDialog();
    }
}

void SpectralCalibrationPresenter::setUserCalibration(bool in_use) {
    user_calibration_in_use_ = in_use;
}

void SpectralCalibrationPresenter::closeDialog() {
    // The geometry is stored before the window closes.
    writeDialogSettings();
    view_->close();
}

void SpectralCalibrationPresenter::writeDialogSettings() {
    // A window never opened writes what is stored, or where it would first open.
    settings_.write(*view());
}

void SpectralCalibrationPresenter::updateTheme(const QString& theme) {
    theme_ = theme;
    if (view_) {
        view_->updateTheme(theme);
    }
}

void SpectralCalibrationPresenter::calibrationSaved() {
    // view() builds the window if needed, so view_ is non-null for the lines below.
    view()->statusBar()->showMessage(QStringLiteral("Calibration saved."));
    view_->showCalibrationSuccessDialog();
    // Written while the factory calibration is in use, the new values do nothing until the
    // instrument is switched over; a user who just saved most likely wants them.
    if (user_calibration_in_use_ == false && view_->showUseUserCalibrationQuestion()) {
        Q_EMIT use_user_cal_signal(true);
    }
}

void SpectralCalibrationPresenter::resetDialog() {
    calibration_data_.clear();
    // A new empty table each time; any edit connections of the old table go with it.
    auto table_model = std::make_unique<CalibrationTable>(QList<QVariantList>(), table_headers_);
    connect(table_model.get(), &CalibrationTable::edited_signal, this,
            &SpectralCalibrationPresenter::tableUpdated);
    // Told once the editor has closed: a modal box while the delegate commits would take the
    // focus from the editor and commit it again.
    connect(
        table_model.get(), &CalibrationTable::edit_refused_signal, this,
        [this](const QString& reason) { view()->showCalibrationWarning(reason); },
        Qt::QueuedConnection);
    if (table_view_ != nullptr) {
        // The view lets go of the old model here, before it goes.
        table_view_->setModel(table_model.get());
    }
    table_model_ = std::move(table_model);

    // A fresh fit over the presenter's wavelength range; the old model, its points and its
    // fit_data_signal connection are destroyed with it.
    calibration_model_ = std::make_unique<SpectralCalibration>(wave_min_, wave_max_);
    connect(calibration_model_.get(), &SpectralCalibration::fit_data_signal, this,
            &SpectralCalibrationPresenter::plotFitData);
    // Cleared here, before showRun, so the old curve is not redrawn.
    fit_data_.clear();
    if (view_) {
        showRun();
    }
}

// Records the grating position for the wavelength just reached, with a measured wavelength of 0
// until the user types one. For example, a reading of 500 nm at position 12000 adds the table row
// (500, 0) and the entry (500, {12000, 0}). A second 500 nm reading overwrites that row and
// replaces the position. The fit is not told here; it learns of a point only through tableUpdated.
void SpectralCalibrationPresenter::newWavelength(const WavelengthInfo& info) {
    // `!(w >= 1)` also passes over a wavelength that is not a number.
    if (!view_ || !view_->isVisible() || !info.position.has_value() || !(info.wavelength >= 1.0)) {
        return;
    }
    const double wavelength = info.wavelength;
    const CalibrationPosition record{*info.position, 0.0};
    // Matched by exact equality of the set wavelength.
    const qsizetype index = indexOf(wavelength);
    if (index >= 0) {
        table_model_->overwriteRow({wavelength, 0.0});
        calibration_data_[index].second = record;
    } else {
        table_model_->addRow({wavelength, 0.0});
        calibration_data_.append({wavelength, record});
    }
}

void SpectralCalibrationPresenter::goToWavelength() {
    // A number still being typed is bounded and taken over first.
    view()->wavelength_spinbox->interpretText();
    // The value read after interpretText is the bounded one the spin box now holds.
    Q_EMIT wavelength_signal(view()->wavelength_spinbox->value());
}

// The row is (set wavelength, measured wavelength). It finds the stored point by its set
// wavelength, keeps the typed value as that point's measured wavelength and hands the point to the
// fit. Edits to a row whose set wavelength is not stored are ignored.
void SpectralCalibrationPresenter::tableUpdated(const QVariantList& row) {
    if (row.size() < 2) {
        return;
    }
    const double set_wavelength = row[0].toDouble();
    const qsizetype index = indexOf(set_wavelength);
    if (index < 0) {
        return;
    }
    CalibrationPosition& record = calibration_data_[index].second;
    record.wavelength = row[1].toDouble();
    calibration_model_->addData(set_wavelength, record);
    // Replots every stored point, since one measured value changed.
    plotCalibrationData();
}

void SpectralCalibrationPresenter::deleteTableRows() {
    // A set, because selectedIndexes gives one index per selected cell; a row with both cells
    // selected counts once.
    QSet<int> rows;
    for (const QModelIndex& index : view()->table->selectionModel()->selectedIndexes()) {
        rows.insert(index.row());
    }
    for (const int row : std::as_const(rows)) {
        const double set_wavelength = table_model_->getData(row, 0).toDouble();
        const qsizetype index = indexOf(set_wavelength);
        if (index >= 0) {
            calibration_data_.removeAt(index);
        }
        // Removed from the fit even when no stored point matched.
        calibration_model_->removeData(set_wavelength);
    }
    table_model_->removeRows(rows);
    plotCalibrationData();
}

void SpectralCalibrationPresenter::saveClicked() {
    const std::optional<CalibrationEquation>& equation = calibration_model_->equation();
    const QString& refusal = calibration_model_->refusal();
    // The fit's refusal, when it has one, is shown in place of its problem.
    const QString& problem = refusal.isEmpty() ? calibration_model_->problem() : refusal;
    if (!problem.isEmpty()) {
        view()->showCalibrationWarning(tr("This calibration cannot be saved.") +
                                       QStringLiteral("\n\n") + problem);
        return;
    }
    // With no problem but no equation, the fit had too few points.
    if (!equation.has_value()) {
        view()->showCalibrationWarning(
            tr("Not enough data points to perform calibration, please "
               "input at least 2 data points."));
        return;
    }
    // Taken before the question: the equation asked about is the one written.
    const CalibrationEquation to_save = *equation;
    if (!view()->showSaveConfirmation()) {
        return;
    }
    // Emitted only after the user confirmed; the equation sent is the one shown at the question.
    Q_EMIT save_cal_signal(to_save);
}

void SpectralCalibrationPresenter::resetClicked() {
    if (view()->showResetConfirmation()) {
        Q_EMIT reset_cal_signal();
    }
}

void SpectralCalibrationPresenter::clearClicked() {
    if (view()->showClearConfirmation()) {
        resetDialog();
    }
}

// The fit is kept even without a window, so showRun can draw it later. A message with other than
// two series keeps the earlier curve but still refreshes the quality text.
void SpectralCalibrationPresenter::plotFitData(const QList<QList<double>>& fit_data) {
    if (fit_data.size() == 2) {
        fit_data_ = fit_data;
    }
    if (!view_) {
        return;
    }
    if (fit_data.size() == 2) {
        plot_view_->plotFitData(fit_data[0], fit_data[1]);
    }
    showFitQuality();
}

// Plots each point's measured wavelength against its grating position, including points whose
// measured wavelength is still 0.
void SpectralCalibrationPresenter::plotCalibrationData() {
    if (!view_) {
        return;
    }
    QList<double> measured;
    QList<double> positions;
    measured.reserve(calibration_data_.size());
    positions.reserve(calibration_data_.size());
    for (const auto& [set_wavelength, record] : std::as_const(calibration_data_)) {
        measured.append(record.wavelength);
        positions.append(static_cast<double>(record.position));
    }
    plot_view_->plotCalibrationData(measured, positions);
}

void SpectralCalibrationPresenter::showFitQuality() {
    const QString& refusal = calibration_model_->refusal();
    // Same precedence as saveClicked: the refusal, if any, otherwise the problem; the view is
    // given the result even when it is empty.
    view_->showFitWarning(refusal.isEmpty() ? calibration_model_->problem() : refusal);
    const std::optional<FitQuality>& quality = calibration_model_->fitQuality();
    // Without a fit quality, the label is emptied rather than left showing an older fit.
    if (!quality.has_value()) {
        view_->fit_quality_label->clear();
        return;
    }
    const QString degree =
        tr("Fit of degree %1 through %2 points").arg(quality->degree).arg(quality->points_used);
    if (quality->exact()) {
        // Its residuals are 0 whatever the points: they would look like a perfect calibration.
        view_->fit_quality_label->setText(degree + u'\n' +
                                          tr("exact fit: add a point to check it"));
        return;
    }
    // The residual is placed at its set wavelength when the fit knows it, else at its measured
    // wavelength.
    const double worst_wavelength =
        quality->worst_set_wavelength.value_or(quality->worst_measured_wavelength);
    view_->fit_quality_label->setText(
        degree + u'\n' + tr("RMS residual: %1 steps").arg(fixedText(quality->rms_residual, 2)) +
        u'\n' +
        tr("Largest residual: %1 steps at %2 nm")
            .arg(fixedText(quality->max_residual, 2), numberText(worst_wavelength)));
}

// A linear scan with exact double equality; returns the first match, or -1 when none matches.
qsizetype SpectralCalibrationPresenter::indexOf(double set_wavelength) const {
    for (qsizetype i = 0; i < calibration_data_.size(); ++i) {
        if (calibration_data_[i].first == set_wavelength) {
            return i;
        }
    }
    return -1;
}

void SpectralCalibrationPresenter::exportPoints() {
    const QString path = chooseExportFile();
    if (path.isEmpty()) {
        return;
    }
    // The folder is remembered even if the write then fails.
    last_points_folder_ = QFileInfo(path).absolutePath();
    QList<CalibrationPointRow> rows;
    rows.reserve(calibration_data_.size());
    // Each row carries the set wavelength, the position and the measured wavelength, which is 0
    // for points not yet measured.
    for (const auto& [set_wavelength, record] : std::as_const(calibration_data_)) {
        rows.append({set_wavelength, record.position, record.wavelength});
    }
    const QString error = CalibrationPointsCsv::write(path, rows);
    if (!error.isEmpty()) {
        view()->showExportError(tr("The points could not be written to %1.\n\n%2")
                                    .arg(QDir::toNativeSeparators(path), error));
        return;
    }
    log_message(lcSpectralCalPresenter(),
                QStringLiteral("Exported %1 calibration points to %2").arg(rows.size()).arg(path));
    view()->statusBar()->showMessage(
        tr("Points exported to %1.").arg(QDir::toNativeSeparators(path)));
}

void SpectralCalibrationPresenter::importPoints() {
    const QString path = chooseImportFile();
    if (path.isEmpty()) {
        return;
    }
    last_points_folder_ = QFileInfo(path).absolutePath();
    // Read before anything is asked or cleared: a file that does not read changes nothing.
    const CalibrationPointsRead read = CalibrationPointsCsv::read(path);
    if (!read.ok()) {
        view()->showImportError(tr("The points in %1 could not be imported.\n\n%2")
                                    .arg(QDir::toNativeSeparators(path), read.error));
        return;
    }
    // The user is asked only when the table has rows; declining leaves the current points
    // untouched.
    if (table_model_->rowCount() > 0 && !view()->showClearConfirmation()) {
        return;
    }
    // Replaces the table and the fit model, so the rows added below go into the new ones.
    resetDialog();
    QList<std::pair<double, CalibrationPosition>> points;
    points.reserve(read.rows.size());
    for (const CalibrationPointRow& row : read.rows) {
        // Required by the read above, so every row has one.
        const double set_wavelength = row.set_wavelength.value_or(row.measured_wavelength);
        const CalibrationPosition record{row.position, row.measured_wavelength};
        points.append({set_wavelength, record});
        table_model_->addRow({set_wavelength, row.measured_wavelength});
    }
    // The stored list is replaced at once, and the fit receives all points in one call.
    calibration_data_ = points;
    calibration_model_->addDataPoints(points);
    plotCalibrationData();
    log_message(
        lcSpectralCalPresenter(),
        QStringLiteral("Imported %1 calibration points from %2").arg(points.size()).arg(path));
    view()->statusBar()->showMessage(
        tr("Imported %1 points from %2.").arg(points.size()).arg(QDir::toNativeSeparators(path)));
}

QString SpectralCalibrationPresenter::chooseExportFile() {
    QFileDialog dialog(view(), tr("Export Points"), last_points_folder_, csvFilter);
    // A save dialog; a name typed without a suffix gets ".csv" appended.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // Cancel, or no file selected, returns an empty path, which exportPoints treats as cancelling.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

QString SpectralCalibrationPresenter::chooseImportFile() {
    // Returns an empty string when the user cancels, which importPoints treats as cancelling.
    return QFileDialog::getOpenFileName(view(), tr("Import Points"), last_points_folder_,
                                        csvFilter);
}
