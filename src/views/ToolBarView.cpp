#include "ToolBarView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <functional>

#include "TarvexWidgets/DefaultIcons.h"
#include "TarvexWidgets/IconFont.h"
#include "TarvexWidgets/IconWidget.h"
#include "TarvexWidgets/ToggleSwitch.h"
#include "TarvexWidgets/WidgetUtilities.h"

namespace {

const QString addressTip = QStringLiteral("Select the Tarvex Monochromator to control.");
const QString powerTip =
    QStringLiteral("Turn the light output of the Tarvex Monochromator on or off.");
const QString wavelengthTip =
    QStringLiteral("Set the output wavelength of the Tarvex Monochromator.");

constexpr Glyph setWavelengthIcon = mdi("arrow-right-thick");

const QString startTip = QStringLiteral("Set the start wavelength of the scan.");
const QString measureTip =
    QStringLiteral("Choose the detector read at each step of a scan, and try it.");
const QString endTip = QStringLiteral("Set the end wavelength of the scan.");
const QString stepTip = QStringLiteral("Set the wavelength step size of the scan.");
const QString delayTip = QStringLiteral("Set the delay between each wavelength step.");
const QString startScanTip = QStringLiteral("Start a wavelength scan.");
const QString stopScanTip = QStringLiteral("Stop the wavelength scan.");

// Qt's own arrow for the button that holds what does not fit is drawn dark on any palette and
// vanishes on the dark window; drawn as a glyph in the bar's icon colour it shows in both themes.
void drawExtensionIcon(QToolBar* bar, const QColor& colour) {
    auto* button = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"),
                                                Qt::FindDirectChildrenOnly);
    if (button == nullptr) {
        return;
    }
    const Glyph arrow = bar->orientation() == Qt::Horizontal ? mdi("chevron-double-right")
                                                             : mdi("chevron-double-down");
    button->setIcon(glyph_icon(arrow, colour));
}

// Draws the extension's icon now and again whenever the bar turns (Qt then puts back its own).
void followExtensionIcon(QToolBar* bar, const std::function<QColor()>& colour) {
    QObject::connect(bar, &QToolBar::orientationChanged, bar,
                     [bar, colour] { drawExtensionIcon(bar, colour()); });
}

}  // namespace

WavelengthSpinBox::WavelengthSpinBox(QWidget* parent, double minimum, double maximum)
    : BoundedDoubleSpinBox(parent) {
    // Range before value, so that setValue bounds the start value by the new range.
    setSuffix(QStringLiteral(" nm"));
    setDecimals(1);
    setMinimum(minimum);
    setMaximum(maximum);
    setSingleStep(0.1);
    setValue(0.0);
}

MainToolBar::MainToolBar(QWidget* parent)
    : QToolBar(parent),
      search_action(new QAction(QStringLiteral("&Search for Tarvex Monochromators"), this)),
      address_box(new QComboBox(this)),
      power_switch(new ToggleSwitch(this, {.checked = true,
                                           .handle_radius = 12,
                                           .true_text = QStringLiteral("On"),
                                           .false_text = QStringLiteral("Off")})),
      wavelength_label(new QLabel(QStringLiteral("  &Wavelength:  "), this)),
      wavelength_spinbox(
          new WavelengthSpinBox(this, Defaults::MIN_WAVELENGTH - 0.1, Defaults::MAX_WAVELENGTH)),
      wavelength_action(new QAction(QStringLiteral("Set Wavelength"), this)) {
    setObjectName(QStringLiteral("MainToolBar"));
    setWindowTitle(QStringLiteral("Main tool bar"));
    // Without a context menu the bar cannot be hidden by accident.
    setContextMenuPolicy(Qt::PreventContextMenu);

    search_action->setStatusTip(
        QStringLiteral("Search for connected Tarvex Monochromators over USB."));
    widget_utilities::set_hover_tips(addressTip, address_box);
    // The box is first shown empty, before any search has ended; it must grow with the entries
    // the search brings, or the port name at the end of each is cut off.
    address_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    widget_utilities::set_hover_tips(powerTip, power_switch);
    wavelength_label->setBuddy(wavelength_spinbox);
    wavelength_spinbox->setSpecialValueText(QStringLiteral("Full spectrum"));
    widget_utilities::set_hover_tips(wavelengthTip, wavelength_label, wavelength_spinbox);
    wavelength_action->setStatusTip(wavelengthTip);

    addAction(search_action);
    addWidget(address_box);
    addSeparator();
    addWidget(power_switch);
    addWidget(wavelength_label);
    addWidget(wavelength_spinbox);
    addAction(wavelength_action);
    addSeparator();

    drawIcons();
    followExtensionIcon(this, [this] { return icon_colour_; });
}

void MainToolBar::updateTheme(const QString& theme) {
    drawIcons();
    power_switch->updateTheme(theme);
}

void MainToolBar::setEnabled(bool enabled) {
    controls_enabled_ = enabled;
    search_action->setEnabled(enabled);
    address_box->setEnabled(enabled);
    power_switch->setEnabled(enabled);
    wavelength_spinbox->setEnabled(enabled);
    wavelength_action->setEnabled(enabled);
}

void MainToolBar::enableDeviceSearch(bool enable) {
    search_action->setEnabled(enable);
    address_box->setEnabled(enable);
}

void MainToolBar::enableInstrumentControls(bool enable) {
    power_switch->setEnabled(enable);
    // With no instrument the switch has no output to tell about: neither On nor Off.
    power_switch->setNeutral(!enable);
    wavelength_spinbox->setEnabled(enable);
    wavelength_action->setEnabled(enable);
}

void MainToolBar::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && wavelength_spinbox->hasFocus()) {
        wavelength_action->trigger();
    }
    QToolBar::keyPressEvent(event);
}

void MainToolBar::drawIcons() {
    // The application palette, not ours: the theme sets it and the bar may not be polished yet.
    icon_colour_ = QApplication::palette().color(QPalette::ButtonText);
    search_action->setIcon(glyph_icon(default_icons::SEARCH_ICON, icon_colour_));
    wavelength_action->setIcon(glyph_icon(setWavelengthIcon, icon_colour_));
    drawExtensionIcon(this, icon_colour_);
}

ScanToolBar::ScanToolBar(QWidget* parent)
    : QToolBar(parent),
      range_label(new QLabel(QStringLiteral("  Scan range:  "), this)),
      start_spinbox(new WavelengthSpinBox(this)),
      dash_icon(
          new IconWidget(mdi("minus-thick"), default_glyph_colour(), 1.0, QSize(16, 16), this)),
      end_spinbox(new WavelengthSpinBox(this)),
      step_label(new QLabel(QStringLiteral("  Step size:  "), this)),
      step_spinbox(new WavelengthSpinBox(this, 0.1, 999.9)),
      delay_label(new QLabel(QStringLiteral("  Delay:  "), this)),
      delay_spinbox(new BoundedDoubleSpinBox(this)),
      measure_label(new QLabel(QStringLiteral("  Measure:  "), this)),
      measure_button(new QToolButton(this)),
      scan_action(new QAction(QStringLiteral("Start or stop a wavelength scan."), this)) {
    setObjectName(QStringLiteral("ScanToolBar"));
    setWindowTitle(QStringLiteral("Scan tool bar"));
    setContextMenuPolicy(Qt::PreventContextMenu);

    widget_utilities::set_hover_tips(startTip, start_spinbox);
    widget_utilities::set_hover_tips(endTip, end_spinbox);
    step_spinbox->setValue(0.5);
    widget_utilities::set_hover_tips(stepTip, step_label, step_spinbox);
    delay_spinbox->setSuffix(QStringLiteral(" s"));
    delay_spinbox->setDecimals(2);
    delay_spinbox->setRange(0.0, 999.99);
    delay_spinbox->setValue(0.0);
    widget_utilities::set_hover_tips(delayTip, delay_label, delay_spinbox);
    measure_button->setText(QStringLiteral("None"));
    measure_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    widget_utilities::set_hover_tips(measureTip, measure_label, measure_button);
    scan_action->setCheckable(true);
    // F5 runs in most instrument programs; the window's Escape stops as well.
    scan_action->setShortcut(QKeySequence(Qt::Key_F5));

    addWidget(range_label);
    addWidget(start_spinbox);
    addWidget(dash_icon);
    addWidget(end_spinbox);
    addSeparator();
    addWidget(step_label);
    addWidget(step_spinbox);
    addSeparator();
    addWidget(delay_label);
    addWidget(delay_spinbox);
    addSeparator();
    addWidget(measure_label);
    addWidget(measure_button);
    addSeparator();
    addAction(scan_action);
    addSeparator();

    // First, so the icon and tips have changed before the presenter hears of the click.
    connect(scan_action, &QAction::triggered, this, &ScanToolBar::scanTriggered);
    updateTheme();
    followExtensionIcon(this, [this] { return icon_colour_; });
}

Glyph ScanToolBar::scanIcon(bool checked) {
    return checked ? mdi("stop") : mdi("play");
}

void ScanToolBar::scanTriggered(bool checked) {
    scan_action->setIcon(glyph_icon(scanIcon(checked), icon_colour_));
    widget_utilities::set_hover_tips(checked ? stopScanTip : startScanTip, scan_action);
    scan_action->setEnabled(checked || scan_start_enabled_);
}

void ScanToolBar::enableScanStart(bool enable) {
    scan_start_enabled_ = enable;
    scan_action->setEnabled(scan_action->isChecked() || enable);
}

void ScanToolBar::updateTheme() {
    icon_colour_ = QApplication::palette().color(QPalette::ButtonText);
    scanTriggered(scan_action->isChecked());
    drawExtensionIcon(this, icon_colour_);
}

void ScanToolBar::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool in_box = start_spinbox->hasFocus() || end_spinbox->hasFocus() ||
                        step_spinbox->hasFocus() || delay_spinbox->hasFocus();
    // The box has committed its value before the key reaches the bar.
    if (enter && in_box && !scan_action->isChecked() && scan_action->isEnabled()) {
        scan_action->trigger();
    }
    QToolBar::keyPressEvent(event);
}

void ScanToolBar::setEnabled(bool enabled) {
    start_spinbox->setEnabled(enabled);
    end_spinbox->setEnabled(enabled);
    step_spinbox->setEnabled(enabled);
    delay_spinbox->setEnabled(enabled);
    measure_button->setEnabled(enabled);
}
