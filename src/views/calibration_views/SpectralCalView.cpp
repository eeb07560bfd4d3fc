/*
 * Builds the user spectral calibration window, with the plot on the left of a splitter. On the
 * right are a wavelength entry with a move button, the points table, fit-quality and fit-warning
 * labels and four buttons, and a folding explanation sits below. The window does no calibration
 * work itself: the table's context menu re-emits delete, export and import as signals, and closing
 * emits close_signal. Questions, warnings and the success message go through Prompter's shared
 * instance, and each question returns the user's answer as a bool. Icons are drawn in the
 * application palette's button-text colour at construction and on every theme update, and the
 * table menu reuses the stored colour.
 */
#include "SpectralCalView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "Defaults.h"
#include "Prompter.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "TarvexWidgets/Buttons.h"
#include "TarvexWidgets/IconFont.h"
#include "TarvexWidgets/Spoiler.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "calibration_views/CalibrationGlyphs.h"
#include "calibration_views/CalibrationPlotView.h"

using widget_utilities::set_hover_tips;

namespace {

// The export entry uses the same glyph as the save button.
constexpr Glyph moveGlyph = mdi("arrow-right-thick");
constexpr Glyph clearGlyph = mdi("table-remove");
constexpr Glyph deleteRowsGlyph = mdi("delete-forever");
constexpr Glyph exportGlyph = mdi("content-save");
constexpr Glyph importGlyph = mdi("folder-open");

constexpr int moveIconSize = 20;
// Leaves room for header titles that wrap, which resetTableView allows.
constexpr int headerMinimumHeight = 40;
constexpr int explanationWidth = 850;
constexpr int rightColumnMinimumWidth = 320;
constexpr QSize minimumWindowSize(950, 550);
constexpr const char* fitWarningColour = "#E48E3E";

// A free function cannot call tr(), so each paragraph is translated under the dialog's class name
// as context and so matches the tr() strings. The four paragraphs are joined by blank lines.
QString explanationText() {
    return QApplication::translate(
               "SpectralCalibrationDialog",
               "Select a wavelength to output and measure the actual wavelength of the output. To "
               "enter a measured wavelength into the table, select the cell to edit and start "
               "typing or double click on the cell in the \"Measured Wavelength\" column.") +
           QStringLiteral("\n\n") +
           QApplication::translate("SpectralCalibrationDialog",
                                   "To remove a row, select the row and press the delete key or "
                                   "right click and select \"Delete Row(s)\".") +
           QStringLiteral("\n\n") +
           QApplication::translate(
               "SpectralCalibrationDialog",
               "A calibration equation is calculated from the data, and the fit is plotted in the "
               "graph. To save the calibration to the monochromator, click the save button.") +
           QStringLiteral("\n\n") +
           QApplication::translate(
               "SpectralCalibrationDialog",
               "A greater number of data points will result in a more accurate calibration, and "
               "it is recommended to include the points at the edges of the wavelength range "
               "being calibrated. ");
}

}  // namespace

// Most widgets are created without a parent; adding them to the layouts, the splitter and the
// central widget later gives them one. The shortcut is parented to the window directly.
SpectralCalibrationDialog::SpectralCalibrationDialog(QWidget* parent)
    : QMainWindow(parent),
      wavelength_spinbox(new BoundedDoubleSpinBox),
      wavelength_button(new IconButton(QIcon(), moveIconSize)),
      table(new QTableView),
      fit_quality_label(new QLabel),
      fit_warning_label(new QLabel),
      reset_button(new QPushButton(tr("Reset"))),
      clear_button(new QPushButton(tr("Clear Table"))),
      save_button(new QPushButton(tr("Save"))),
      close_button(new QPushButton(tr("Close"))),
      calibration_plot(new CalibrationPlotWidget),
      explanation_label(new QLabel(explanationText())),
      spoiler(new Spoiler(tr("How to calibrate the monochromator"))),
      delete_shortcut(new QShortcut(QKeySequence::Delete, this)) {
    setWindowTitle(tr("Tarvex Monochromator User Spectral Calibration"));
    setWindowIcon(widget_utilities::tarvex_icon());
    setMinimumSize(minimumWindowSize);
    setStatusBar(new QStatusBar(this));
    // Delete fires anywhere in this window, not only while the table has focus.
    delete_shortcut->setContext(Qt::WindowShortcut);

    // Range is set before the value, so the start value is the lowest wavelength. There is no
    // "Full spectrum" entry here, unlike the tool bar's box.
    wavelength_spinbox->setSuffix(QStringLiteral(" nm"));
    wavelength_spinbox->setDecimals(1);
    wavelength_spinbox->setMinimum(Defaults::MIN_WAVELENGTH);
    wavelength_spinbox->setMaximum(Defaults::MAX_WAVELENGTH);
    wavelength_spinbox->setSingleStep(0.1);
    wavelength_spinbox->setValue(Defaults::MIN_WAVELENGTH);

    set_hover_tips(tr("Move to the selected wavelength"), wavelength_spinbox, wavelength_button);
    set_hover_tips(tr("Reset the spectral calibration to the factory values."), reset_button);
    set_hover_tips(tr("Remove all data and restart the calibration procedure"), clear_button);
    set_hover_tips(tr("Save the current calibration values to the Monochromator"), save_button);
    set_hover_tips(tr("Close the calibration dialog"), close_button);

    table->setAlternatingRowColors(true);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu opens at the click position, which showTableMenu maps from viewport coordinates.
    connect(table, &QWidget::customContextMenuRequested, this,
            &SpectralCalibrationDialog::showTableMenu);
    resetTableView();

    // Three lines are always kept for the fit, so the table does not jump when a fit appears.
    fit_quality_label->setWordWrap(true);
    fit_quality_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // For example, a 16-pixel line spacing gives a 48-pixel floor; wrapped fit text beyond three
    // lines may still grow the label.
    fit_quality_label->setMinimumHeight(3 * fit_quality_label->fontMetrics().lineSpacing());
    fit_quality_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Marked by a bar in the fit line's orange, which reads on both themes' backgrounds; the
    // text keeps the palette's colour.
    fit_warning_label->setWordWrap(true);
    fit_warning_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fit_warning_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fit_warning_label->setStyleSheet(
        QStringLiteral("QLabel { border-style: solid; border-width: 0px 0px 0px 4px; "
                       "border-color: %1; padding-left: 6px; font-weight: 600; }")
            .arg(QLatin1StringView(fitWarningColour)));
    // Stays hidden until showFitWarning receives non-empty text.
    fit_warning_label->hide();

    auto* wavelength_label = new QLabel(tr("Wavelength:"));
    wavelength_label->setBuddy(wavelength_spinbox);

    // Two by two: reset and clear on top, save and close below.
    auto* buttons = new QGridLayout;
    buttons->addWidget(reset_button, 0, 0);
    buttons->addWidget(clear_button, 0, 1);
    buttons->addWidget(save_button, 1, 0);
    buttons->addWidget(close_button, 1, 1);

    auto* right_column = new QWidget;
    // Room for the fit's longest line ("Largest residual: ... steps at ... nm") on one line.
    right_column->setMinimumWidth(rightColumnMinimumWidth);
    auto* right = new QGridLayout(right_column);
    right->addWidget(wavelength_label, 0, 0, Qt::AlignRight);
    right->addWidget(wavelength_spinbox, 0, 1);
    right->addWidget(wavelength_button, 0, 2, Qt::AlignLeft);
    right->addWidget(table, 1, 0, 1, 3);
    right->addWidget(fit_quality_label, 2, 0, 1, 3);
    right->addWidget(fit_warning_label, 3, 0, 1, 3);
    right->addLayout(buttons, 4, 0, 1, 3);
    // The table's row takes all spare height, and the spin box's column takes the spare width.
    right->setRowStretch(1, 1);
    right->setColumnStretch(1, 1);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(calibration_plot);
    splitter->addWidget(right_column);
    // The plot's own preferred width is small; by default it would get the narrow share and
    // squeeze the wavelength axis, while the table's two columns need little room.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    explanation_label->setWordWrap(true);
    // The section measures its unfolded height once, from the label's preferred size; at the
    // label's own narrow default the paragraphs wrap into far more lines than the window shows,
    // and the unfolded section then takes the table's room for blank space.
    explanation_label->setMinimumWidth(explanationWidth);
    auto* explanation = new QVBoxLayout;
    explanation->addWidget(explanation_label);
    spoiler->setContentLayout(explanation);

    auto* central = new QWidget(this);
    auto* layout = new QGridLayout(central);
    layout->addWidget(splitter, 0, 0);
    // Row 0 stretches, so the splitter takes extra height and the folded explanation stays at the
    // bottom.
    layout->addWidget(spoiler, 1, 0, Qt::AlignBottom);
    layout->setRowStretch(0, 1);
    setCentralWidget(central);

    // Called last, once every button that gets an icon exists.
    drawIcons();
}

void SpectralCalibrationDialog::resetTableView() {
    QHeaderView* header = table->horizontalHeader();
    // The columns share the full width, so no horizontal scroll bar appears for the table's
    // columns.
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter) | Qt::Alignment(Qt::TextWordWrap));
    header->setMinimumHeight(headerMinimumHeight);
}

// Expects the theme to have set the application palette already; both the plot and the icons read
// it.
void SpectralCalibrationDialog::updateTheme(const QString& theme) {
    calibration_plot->setPlotColours(theme);
    drawIcons();
}

void SpectralCalibrationDialog::drawIcons() {
    // The application palette, not ours: the theme sets it and we may not be polished yet.
    icon_colour_ = QApplication::palette().color(QPalette::ButtonText);
    // Every icon is redrawn with the new colour; none keeps a colour from an earlier theme.
    wavelength_button->setIcon(glyph_icon(moveGlyph, icon_colour_));
    reset_button->setIcon(glyph_icon(calibration_glyphs::reset, icon_colour_));
    clear_button->setIcon(glyph_icon(clearGlyph, icon_colour_));
    save_button->setIcon(glyph_icon(calibration_glyphs::save, icon_colour_));
    close_button->setIcon(glyph_icon(calibration_glyphs::close, icon_colour_));
}

// The menu lives on the stack and exec() blocks, so each action's signal is emitted before the
// menu and its actions are destroyed at return.
void SpectralCalibrationDialog::showTableMenu(const QPoint& pos) {
    QMenu menu(this);
    QAction* delete_rows =
        menu.addAction(glyph_icon(deleteRowsGlyph, icon_colour_), QStringLiteral("Delete Row(s)"));
    // Shows Delete beside the entry, matching the window's delete shortcut.
    delete_rows->setShortcut(QKeySequence::Delete);
    connect(delete_rows, &QAction::triggered, this, &SpectralCalibrationDialog::delete_data_signal);
    menu.addSeparator();
    QAction* export_points =
        menu.addAction(glyph_icon(exportGlyph, icon_colour_), tr("Export Points\u2026"));
    connect(export_points, &QAction::triggered, this,
            &SpectralCalibrationDialog::export_points_signal);
    QAction* import_points =
        menu.addAction(glyph_icon(importGlyph, icon_colour_), tr("Import Points\u2026"));
    connect(import_points, &QAction::triggered, this,
            &SpectralCalibrationDialog::import_points_signal);
    // A table's context-menu position is in viewport coordinates, so it is mapped from the
    // viewport, not from the table.
    menu.exec(table->viewport()->mapToGlobal(pos));
}

void SpectralCalibrationDialog::showCalibrationWarning(const QString& message) {
    Prompter::instance().warning(this, tr("Calibration Warning"), message);
}

// Empty text hides the label, and any other text shows it, so one call both sets and clears the
// warning.
void SpectralCalibrationDialog::showFitWarning(const QString& text) {
    fit_warning_label->setText(text);
    fit_warning_label->setVisible(!text.isEmpty());
}

// Returns whatever Prompter's question reports for the user's choice; the caller decides what
// follows.
bool SpectralCalibrationDialog::showUseUserCalibrationQuestion() {
    return Prompter::instance().question(
        this, tr("Use User Calibration"),
        tr("The monochromator uses its factory calibration. Use the new user calibration now?"));
}

bool SpectralCalibrationDialog::showClearConfirmation() {
    return Prompter::instance().question(
        this, tr("Restart Calibration"),
        tr("Are you sure you want remove all data and restart the calibration procedure?"));
}

bool SpectralCalibrationDialog::showResetConfirmation() {
    return Prompter::instance().question(
        this, tr("Reset Calibration"),
        tr("Are you sure you want reset spectral calibration to factory values?"));
}

bool SpectralCalibrationDialog::showSaveConfirmation() {
    return Prompter::instance().question(
        this, tr("Save Calibration"),
        tr("Save the current calibration values to the monochromator?"));
}

// Unlike the other prompts, the title and text here do not pass through tr().
void SpectralCalibrationDialog::showCalibrationSuccessDialog() {
    Prompter::instance().information(
        this, QStringLiteral("User Calibration Saved"),
        QStringLiteral("User spectral calibration has been saved successfully."));
}

void SpectralCalibrationDialog::showImportError(const QString& message) {
    Prompter::instance().warning(this, tr("Import Points"), message);
}

void SpectralCalibrationDialog::showExportError(const QString& message) {
    Prompter::instance().warning(this, tr("Export Points"), message);
}

// close_signal is emitted for every close, whether from the window frame, the Close button's
// handler or Escape, before the base class handles the event.
void SpectralCalibrationDialog::closeEvent(QCloseEvent* event) {
    Q_EMIT close_signal();
    QMainWindow::closeEvent(event);
}

void SpectralCalibrationDialog::keyPressEvent(QKeyEvent* event) {
    // Escape with any modifier held falls through to the Enter check and the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();  // hidden, as by its Close button; what it holds stays
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Clicking the button sends Enter through the same handlers as a mouse click; the key still
    // reaches the base class afterwards.
    if (enter && wavelength_spinbox->hasFocus()) {
        wavelength_button->click();
    }
    QMainWindow::keyPressEvent(event);
}
