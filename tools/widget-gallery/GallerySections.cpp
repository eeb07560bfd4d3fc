/*
 * Builds the widgets shown in a widget gallery, one section per name. make_gallery_section maps a
 * section name to a builder and returns a new parentless widget, or nullptr for an unknown name.
 * gallery_section_names lists the names callers iterate over, and make_gallery_section also
 * accepts "toggles", which that list leaves out. Themed switches take the theme string, while icon
 * sections colour their glyphs with the palette's button text colour. Some builders settle a
 * widget before returning it: the spoiler is unfolded with its animation at its end, and the error
 * dialog is shown, grabbed into a picture and hidden.
 */
#include "GallerySections.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "TarvexWidgets/DefaultIcons.h"
#include "TarvexWidgets/TarvexWidgets.h"
#include "TarvexWidgets/WidgetUtilities.h"

namespace {

// Read at build time, so icons take the colour of whatever palette is current when their section
// is built.
QColor button_text() {
    return QApplication::palette().color(QPalette::ButtonText);
}

// The returned box owns both the widget and its caption through its layout, with the caption
// centred beneath the widget.
QWidget* captioned(QWidget* widget, const QString& caption) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(widget, 0, Qt::AlignHCenter);
    auto* label = new QLabel(caption);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    return box;
}

QWidget* toggles(QStringView theme) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    // The disabled switch in this row is unchecked, unlike the one in the "toggle-disabled"
    // section.
    layout->addWidget(captioned(make_system_switch(true, true, theme), QStringLiteral("On")));
    layout->addWidget(captioned(make_system_switch(false, true, theme), QStringLiteral("Off")));
    layout->addWidget(
        captioned(make_system_switch(false, false, theme), QStringLiteral("Disabled")));
    // Sets only `checked` and leaves every other option at its default, for comparison with the
    // configured switches beside it.
    auto* plain = new ToggleSwitch(nullptr, {.checked = true});
    plain->updateTheme(theme);
    layout->addWidget(captioned(plain, QStringLiteral("Default")));
    return box;
}

QWidget* spoiler() {
    auto* spoiler = new Spoiler(QStringLiteral("How to calibrate the monochromator"));
    auto* content = new QVBoxLayout;
    content->addWidget(
        new QLabel(QStringLiteral("1. Set a wavelength and measure the output.\n"
                                  "2. Enter the measured wavelength in the table.\n"
                                  "3. Repeat across the range, then fit and save.")));
    spoiler->setContentLayout(content);
    // Shown unfolded, with the animation run to its end.
    spoiler->toggleButton()->click();
    // findChild returns the first animation group found under the spoiler; when there is none, the
    // spoiler is returned just as clicked.
    if (auto* animation = spoiler->findChild<QParallelAnimationGroup*>()) {
        // Setting the time to the full duration puts the animated properties at their final values
        // at once, so the content appears fully open without waiting.
        animation->setCurrentTime(animation->duration());
    }
    return spoiler;
}

QWidget* spin_boxes() {
    auto* box = new QWidget;
    auto* layout = new QGridLayout(box);
    auto* wavelength = new BoundedDoubleSpinBox;
    wavelength->setSuffix(QStringLiteral(" nm"));
    wavelength->setDecimals(1);
    // The minimum sits one step (0.1) below the 260.0 used for "Chosen", and the value set below
    // is under that minimum; in a Qt spin box, a value at its minimum shows the special value
    // text.
    wavelength->setRange(259.9, 1100.0);
    wavelength->setSingleStep(0.1);
    wavelength->setSpecialValueText(QStringLiteral("Full spectrum"));
    wavelength->setValue(0.0);
    auto* chosen = new BoundedDoubleSpinBox;
    chosen->setSuffix(QStringLiteral(" nm"));
    chosen->setDecimals(1);
    chosen->setRange(260.0, 1100.0);
    chosen->setValue(550.0);
    auto* delay = new BoundedDoubleSpinBox;
    delay->setSuffix(QStringLiteral(" s"));
    delay->setDecimals(2);
    delay->setRange(0.0, 999.99);
    delay->setValue(1.5);
    auto* position = new BoundedSpinBox;
    position->setSuffix(QStringLiteral(" steps"));
    position->setRange(0, 51200);
    position->setValue(20000);
    // Rows are laid out in array order, with the label in column 0 and the widget in column 1.
    const std::pair<const char*, QWidget*> rows[] = {
        {"Wavelength", wavelength}, {"Chosen", chosen}, {"Delay", delay}, {"Position", position}};
    int row = 0;
    for (const auto& [label, widget] : rows) {
        layout->addWidget(new QLabel(QString::fromLatin1(label)), row, 0);
        layout->addWidget(widget, row++, 1);
    }
    return box;
}

QWidget* buttons() {
    auto* box = new QWidget;
    auto* layout = new QGridLayout(box);
    const QColor colour = button_text();
    layout->addWidget(new IconButton(glyph_icon(mdi("arrow-right-thick"), colour), 20), 0, 0);
    auto* auto_icon = new AutoSizeIconButton(glyph_icon(mdi("content-save"), colour));
    auto_icon->setMinimumSize(60, 40);
    layout->addWidget(auto_icon, 0, 1);
    layout->addWidget(new ControlButton(glyph_icon(mdi("play"), colour), QStringLiteral("Start")),
                      0, 2);
    // Each name serves both as the mdi glyph and as the button's hover tip.
    const char* jog[] = {"step-backward-2", "step-backward",  "numeric-0-circle-outline",
                         "step-forward",    "step-forward-2", "arrow-right-thick"};
    auto* jog_row = new QHBoxLayout;
    for (const char* name : jog) {
        auto* button = new AutoSizeControlButton(glyph_icon(mdi(name), colour));
        widget_utilities::set_hover_tips(QString::fromLatin1(name), button);
        jog_row->addWidget(button);
    }
    // The jog row spans all three columns of row 1, beneath the three buttons of row 0.
    layout->addLayout(jog_row, 1, 0, 1, 3);
    return box;
}

QWidget* error_dialog() {
    // The dialog lives on the stack: it is shown, events are processed so it lays out and paints,
    // and grab() copies it into a pixmap. It is then hidden and destroyed on return, leaving the
    // gallery only a QLabel holding the picture.
    ErrorDialog dialog(QStringLiteral("Tarvex Halvorin"),
                       {QStringLiteral("  in MonochromatorPresenter::setWavelength\n"),
                        QStringLiteral("ValueError: could not read the reply\n")},
                       QStringLiteral("/tmp/Tarvex Halvorin.log"));
    dialog.show();
    // Lets the show and layout take effect before the grab.
    QApplication::processEvents();
    auto* picture = new QLabel;
    picture->setPixmap(dialog.grab());
    dialog.hide();
    return picture;
}

QWidget* separator() {
    auto* bar = new QStatusBar;
    bar->setSizeGripEnabled(false);
    bar->showMessage(QStringLiteral("Set the output wavelength."));
    bar->addPermanentWidget(new QLabel(QStringLiteral("Idle")));
    bar->addPermanentWidget(new StatusBarSeparator);
    bar->addPermanentWidget(new QLabel(QStringLiteral("Firmware 1.0.0")));
    bar->addPermanentWidget(new StatusBarSeparator);
    bar->addPermanentWidget(new QLabel(QStringLiteral("Halvorin 1.0.0")));
    bar->setMinimumWidth(520);
    return bar;
}

QWidget* icons() {
    auto* box = new QWidget;
    auto* layout = new QGridLayout(box);
    layout->setHorizontalSpacing(14);
    const QColor colour = button_text();
    // Glyphs fill a grid six columns wide, each using two rows, icon above and name below; glyph i
    // = 7 goes to rows 2 and 3 of column 1.
    int i = 0;
    constexpr int columns = 6;
    for (const Glyph glyph : console_glyphs()) {
        auto* icon = new IconWidget(glyph, colour, 1.0, QSize(28, 28));
        // Keeps everything after the first '.', so the display name "A.b" is labelled "b", and a
        // name without a '.' gets an empty label.
        auto* name = new QLabel(glyph_display_name(glyph).section(u'.', 1));
        QFont small = name->font();
        small.setPointSizeF(7.5);
        name->setFont(small);
        name->setAlignment(Qt::AlignHCenter);
        layout->addWidget(icon, (i / columns) * 2, i % columns, Qt::AlignHCenter);
        layout->addWidget(name, (i / columns) * 2 + 1, i % columns, Qt::AlignHCenter);
        ++i;
    }
    return box;
}

}  // namespace

// These are the names a caller may pass to make_gallery_section; "toggles" is accepted there but
// not listed here.
QStringList gallery_section_names() {
    return {QStringLiteral("toggle-on"),
            QStringLiteral("toggle-off"),
            QStringLiteral("toggle-disabled"),
            QStringLiteral("spoiler"),
            QStringLiteral("spinboxes"),
            QStringLiteral("buttons"),
            QStringLiteral("error-dialog"),
            QStringLiteral("separator"),
            QStringLiteral("icons")};
}

// Gives these switches a handle radius of 12 and On/Off labels, unlike the default switch built in
// toggles(). The theme is applied before the enabled state is set.
QWidget* make_system_switch(bool checked, bool enabled, QStringView theme) {
    auto* toggle = new ToggleSwitch(nullptr, {.checked = checked,
                                              .handle_radius = 12,
                                              .true_text = QStringLiteral("On"),
                                              .false_text = QStringLiteral("Off")});
    toggle->updateTheme(theme);
    toggle->setEnabled(enabled);
    return toggle;
}

// Every call builds a new widget that the caller must parent or delete; an unknown name returns
// nullptr.
QWidget* make_gallery_section(QStringView name, QStringView theme) {
    if (name == u"toggle-on") {
        return make_system_switch(true, true, theme);
    }
    if (name == u"toggle-off") {
        return make_system_switch(false, true, theme);
    }
    if (name == u"toggle-disabled") {
        // Here the disabled switch is checked, unlike the disabled one inside "toggles".
        return make_system_switch(true, false, theme);
    }
    if (name == u"toggles") {
        return toggles(theme);
    }
    if (name == u"spoiler") {
        return spoiler();
    }
    if (name == u"spinboxes") {
        return spin_boxes();
    }
    if (name == u"buttons") {
        return buttons();
    }
    if (name == u"error-dialog") {
        return error_dialog();
    }
    if (name == u"separator") {
        return separator();
    }
    if (name == u"icons") {
        return icons();
    }
    return nullptr;
}
