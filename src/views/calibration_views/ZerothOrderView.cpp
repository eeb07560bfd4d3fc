/*
 * Builds the zeroth-order calibration window and exposes its widgets for another object to wire
 * up. The constructor makes every widget in its initializer list, bounds the position entry, sets
 * hover tips and stacks four grid rows: the explanation, the position entry with its go-to button,
 * the jog buttons, and the Reset, Save and Close buttons in the bottom-right corner. updateTheme
 * draws all nine button glyphs in one colour and runs once at the end of construction. The prompts
 * go through the shared Prompter. The key and close handlers turn Escape, Return and the window
 * frame into the same paths as the buttons.
 */
#include "ZerothOrderView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStatusBar>

#include "Prompter.h"
#include "TarvexWidgets/Buttons.h"
#include "TarvexWidgets/IconFont.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "calibration_views/CalibrationGlyphs.h"

using widget_utilities::set_hover_tips;

namespace {

// One glyph per jog or go-to button; updateTheme turns each into an icon in the present
// button-text colour.
constexpr Glyph goToGlyph = mdi("arrow-right-thick");
constexpr Glyph backTenGlyph = mdi("step-backward-2");
constexpr Glyph backOneGlyph = mdi("step-backward");
constexpr Glyph zeroGlyph = mdi("numeric-0-circle-outline");
constexpr Glyph forwardOneGlyph = mdi("step-forward");
constexpr Glyph forwardTenGlyph = mdi("step-forward-2");

// Upper bound of the position entry, whose range starts at 0.
constexpr int maxPosition = 51200;
// Minimum width of the go-to button's column, so the expanding entry beside it cannot squeeze the
// button.
constexpr int goToColumnWidth = 100;

}  // namespace

// The entry takes all the space its layout offers, centres its digits and draws no step arrows, so
// only the jog buttons sit beside it.
LargeFontSpinBox::LargeFontSpinBox(QWidget* parent) : BoundedSpinBox(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
}

// Members are initialised in the header's declaration order, which this list follows, so each
// pointer is set before the body uses it.
ZerothOrderCalDialog::ZerothOrderCalDialog(QWidget* parent)
    : QMainWindow(parent),
      explanation_label(new QLabel(
          tr("Use the buttons below to move the grating and find the zeroth order position."))),
      position_indicator(new LargeFontSpinBox),
      go_to_button(new AutoSizeControlButton),
      back_ten_button(new AutoSizeControlButton),
      back_one_button(new AutoSizeControlButton),
      zero_button(new AutoSizeControlButton),
      forward_one_button(new AutoSizeControlButton),
      forward_ten_button(new AutoSizeControlButton),
      reset_button(new QPushButton(tr("Reset"))),
      save_button(new QPushButton(tr("Save"))),
      close_button(new QPushButton(tr("Close"))) {
    setWindowTitle(tr("Tarvex Monochromator User Zeroth Order Calibration"));
    setWindowIcon(widget_utilities::tarvex_icon());
    setStatusBar(new QStatusBar(this));

    explanation_label->setWordWrap(true);

    // The entry shows 0 until a position is written into it.
    position_indicator->setSuffix(QStringLiteral(" steps"));
    position_indicator->setMinimum(0);
    position_indicator->setMaximum(maxPosition);
    position_indicator->setValue(0);

    set_hover_tips(tr("Move the grating to the entered position"), go_to_button);
    set_hover_tips(tr("Move the grating 10 steps backwards"), back_ten_button);
    set_hover_tips(tr("Move the grating 1 step backwards"), back_one_button);
    set_hover_tips(tr("Go to set zeroth order position"), zero_button);
    set_hover_tips(tr("Move the grating 1 step forwards"), forward_one_button);
    set_hover_tips(tr("Move the grating 10 steps forwards"), forward_ten_button);
    set_hover_tips(tr("Reset zeroth order calibration to the factory value"), reset_button);
    set_hover_tips(tr("Save the current position as the zeroth order position"), save_button);

    // A two-column grid: rows 0 to 2 span both columns, while row 3 uses only the right column.
    auto* central = new QWidget(this);
    auto* layout = new QGridLayout(central);
    layout->addWidget(explanation_label, 0, 0, 1, 2);

    // A nested grid rather than a box, so the entry's column can stretch while the go-to column
    // keeps its minimum width.
    auto* position_row = new QGridLayout;
    position_row->addWidget(position_indicator, 0, 0);
    position_row->addWidget(go_to_button, 0, 1);
    position_row->setColumnStretch(0, 1);
    position_row->setColumnMinimumWidth(1, goToColumnWidth);
    layout->addLayout(position_row, 1, 0, 1, 2);

    // Left to right: ten back, one back, zero, one forward, ten forward.
    auto* jog_row = new QHBoxLayout;
    for (AutoSizeControlButton* button :
         {back_ten_button, back_one_button, zero_button, forward_one_button, forward_ten_button}) {
        jog_row->addWidget(button);
    }
    layout->addLayout(jog_row, 2, 0, 1, 2);

    auto* button_row = new QHBoxLayout;
    for (QPushButton* button : {reset_button, save_button, close_button}) {
        button_row->addWidget(button, 0, Qt::AlignRight);
    }
    layout->addLayout(button_row, 3, 1, Qt::AlignRight);

    // Extra height is shared by the position row and the jog row, so the explanation and the
    // bottom buttons keep their natural height.
    layout->setRowStretch(1, 1);
    layout->setRowStretch(2, 1);
    // The spare width of the bottom row goes to its empty left column, which keeps the three
    // push buttons at their natural size in the right-hand corner.
    layout->setColumnStretch(0, 1);
    setCentralWidget(central);

    // Runs last so that the buttons have icons before the window is first shown.
    updateTheme();
}

void ZerothOrderCalDialog::updateTheme() {
    // The application palette, not ours: the theme sets it and we may not be polished yet.
    icon_colour_ = QApplication::palette().color(QPalette::ButtonText);
    // Every button must be redrawn here; an icon left out would keep the colour of the previous
    // theme.
    go_to_button->setIcon(glyph_icon(goToGlyph, icon_colour_));
    back_ten_button->setIcon(glyph_icon(backTenGlyph, icon_colour_));
    back_one_button->setIcon(glyph_icon(backOneGlyph, icon_colour_));
    zero_button->setIcon(glyph_icon(zeroGlyph, icon_colour_));
    forward_one_button->setIcon(glyph_icon(forwardOneGlyph, icon_colour_));
    forward_ten_button->setIcon(glyph_icon(forwardTenGlyph, icon_colour_));
    reset_button->setIcon(glyph_icon(calibration_glyphs::reset, icon_colour_));
    save_button->setIcon(glyph_icon(calibration_glyphs::save, icon_colour_));
    close_button->setIcon(glyph_icon(calibration_glyphs::close, icon_colour_));
}

// Asks through the shared Prompter with this window as parent and returns its answer unchanged.
bool ZerothOrderCalDialog::showResetConfirmation() {
    return Prompter::instance().question(
        this, tr("Reset Calibration"),
        tr("Are you sure you want to reset user zeroth order calibration to the factory value?"));
}

bool ZerothOrderCalDialog::showSaveConfirmation() {
    return Prompter::instance().question(
        this, tr("Save Calibration"),
        tr("Save the current grating position as the zeroth order position?"));
}

void ZerothOrderCalDialog::showCalibrationSuccessDialog() {
    Prompter::instance().information(
        this, QStringLiteral("User Calibration Saved"),
        QStringLiteral("User zeroth order position has been saved successfully."));
}

// The signal goes out before the base class handles the event, so listeners hear of the close
// first.
void ZerothOrderCalDialog::closeEvent(QCloseEvent* event) {
    Q_EMIT close_signal();
    QMainWindow::closeEvent(event);
}

void ZerothOrderCalDialog::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape closes; Escape with any modifier falls through to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();  // hidden, as by its Close button; what it holds stays
        return;
    }
    // Return comes from the main keyboard and Enter from the keypad; both count.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // click() emits the button's signals as a mouse click would, so the go-to action runs through
    // one path; while the focus is elsewhere, Return does nothing here.
    if (enter && position_indicator->hasFocus()) {
        go_to_button->click();
    }
    // The key still reaches the base class, even after it triggered a click.
    QMainWindow::keyPressEvent(event);
}
