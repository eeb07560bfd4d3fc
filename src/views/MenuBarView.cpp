/*
 * Builds the File, Calibration, View and Help menus with all their entries, names every menu and
 * action after its member, gives the menus one shared MenuStyle and draws the entry icons.
 * drawIcons colours each glyph in the application palette's button-text colour and picks the
 * theme's form for the Help icons that have two. updateTheme only triggers that redraw. The reset
 * question goes through the Prompter in force, so a test can answer it without a real dialog.
 */
#include "MenuBarView.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>
#include <utility>

#include "Prompter.h"
#include "TarvexWidgets/DefaultIcons.h"
#include "TarvexWidgets/IconFont.h"
#include "TarvexWidgets/MenuStyle.h"

namespace {

// The two glyphs used only by this bar; all the others come from default_icons.
constexpr Glyph resetIcon = mdi("delete");
constexpr Glyph exportScanIcon = mdi("file-export");

// An entry with its status tip; menus show no tool tips.
QAction* addEntry(QMenu* menu, const QString& text, const QString& status_tip) {
    // addAction appends, so an entry's place in its menu is the order of these calls.
    QAction* action = menu->addAction(text);
    action->setStatusTip(status_tip);
    return action;
}

// An entry that opens a new group, below a separator.
QAction* addEntryAfterSeparator(QMenu* menu, const QString& text, const QString& status_tip) {
    // The separator goes in before the entry, so it divides the earlier group from the one this
    // entry starts.
    menu->addSeparator();
    return addEntry(menu, text, status_tip);
}

QAction* addCheckableEntry(QMenu* menu, const QString& text, const QString& status_tip) {
    QAction* action = addEntry(menu, text, status_tip);
    // A checkable entry starts unchecked; energy_action alone is checked below.
    action->setCheckable(true);
    return action;
}

}  // namespace

// Members are initialised in their declaration order in the class, not in the order of this list,
// so the menus and their entries appear in declaration order; moving a declaration moves its
// entry.
MenuBar::MenuBar(QWidget* parent)
    : QMenuBar(parent),
      file_menu(addMenu(QStringLiteral("&File"))),
      search_action(
          addEntry(file_menu, QStringLiteral("&Search for Tarvex Monochromators"),
                   QStringLiteral("Search for connected Tarvex Monochromators over USB."))),
      export_scan_action(addEntry(
          file_menu, QStringLiteral("&Export Last Scan\u2026"),
          QStringLiteral("Save the wavelengths and times of the last scan to a CSV file."))),
      exit_action(addEntry(file_menu, QStringLiteral("E&xit"), QStringLiteral("Exit application"))),
      calibration_menu(addMenu(QStringLiteral("&Calibration"))),
      use_user_action(
          addCheckableEntry(calibration_menu, QStringLiteral("&Use User Calibration"),
                            QStringLiteral("Toggle using factory or user calibration"))),
      spectral_action(addEntry(
          calibration_menu, QStringLiteral("Set User &Spectral Calibration"),
          QStringLiteral("Set the user spectral calibration for the selected monochromator"))),
      zeroth_order_action(addEntry(
          calibration_menu, QStringLiteral("Set User &Zeroth Order Calibration"),
          QStringLiteral("Set the user zeroth order calibration for the selected monochromator"))),
      reset_action(
          addEntryAfterSeparator(calibration_menu, QStringLiteral("&Clear User Calibration"),
                                 QStringLiteral("Reset the user calibration to factory values"))),
      view_menu(addMenu(QStringLiteral("&View"))),
      theme_action(addEntry(view_menu, QStringLiteral("&Toggle theme"),
                            QStringLiteral("Toggle between light and dark theme"))),
      energy_action(addCheckableEntry(
          view_menu, QStringLiteral("Show &Energy and Wavenumber"),
          QStringLiteral("Show the photon energy and the wavenumber under the wavelength"))),
      help_menu(addMenu(QStringLiteral("&Help"))),
      manual_action(addEntry(help_menu, QStringLiteral("&User Manual"),
                             QStringLiteral("Open a browser to view the user manual"))),
      update_action(addEntryAfterSeparator(help_menu, QStringLiteral("&Check for updates"),
                                           QStringLiteral("Check for updates to the software"))),
      start_up_action(addCheckableEntry(
          help_menu, QStringLiteral("Check for updates on &startup"),
          QStringLiteral("Set the software to automatically check for updates on startup"))),
      license_action(addEntryAfterSeparator(help_menu, QStringLiteral("&View License"),
                                            QStringLiteral("View the software license"))),
      third_party_action(addEntry(help_menu, QStringLiteral("View &Third Party Licenses"),
                                  QStringLiteral("View third party software licenses"))),
      about_action(addEntry(help_menu, QStringLiteral("&About"),
                            QStringLiteral("View software information"))) {
    setObjectName(QStringLiteral("MenuBar"));
    // Named as the members are, so that entries can be found by name.
    const std::pair<QObject*, const char*> names[]{{file_menu, "file_menu"},
                                                   {search_action, "search_action"},
                                                   {export_scan_action, "export_scan_action"},
                                                   {exit_action, "exit_action"},
                                                   {calibration_menu, "calibration_menu"},
                                                   {use_user_action, "use_user_action"},
                                                   {spectral_action, "spectral_action"},
                                                   {zeroth_order_action, "zeroth_order_action"},
                                                   {reset_action, "reset_action"},
                                                   {view_menu, "view_menu"},
                                                   {theme_action, "theme_action"},
                                                   {energy_action, "energy_action"},
                                                   {help_menu, "help_menu"},
                                                   {manual_action, "manual_action"},
                                                   {update_action, "update_action"},
                                                   {start_up_action, "start_up_action"},
                                                   {license_action, "license_action"},
                                                   {third_party_action, "third_party_action"},
                                                   {about_action, "about_action"}};
    // The names are ASCII literals, so fromLatin1 reproduces them exactly.
    for (const auto& [object, name] : names) {
        object->setObjectName(QString::fromLatin1(name));
    }
    // Unlike NoContextMenu, this stops a right click on the bar from passing on to the parent, so
    // no context menu appears at all.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Firm check box frames and separators in both themes; the style lives as long as the bar,
    // which its menus do not outlive.
    auto* menu_style = new MenuStyle;
    menu_style->setParent(this);
    // One style object serves all four menus.
    for (QMenu* menu : {file_menu, calibration_menu, view_menu, help_menu}) {
        menu->setStyle(menu_style);
    }
    // The platform's standard quit keys, which can be more than one sequence, rather than a single
    // fixed one.
    exit_action->setShortcuts(QKeySequence::Quit);
    export_scan_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    export_scan_action->setEnabled(false);
    // Nothing can be connected to the action yet, so the toggled signal this emits reaches no one.
    energy_action->setChecked(true);
    // The colour is read from the application palette now, so a later palette change recolours
    // nothing until updateTheme runs.
    drawIcons(QStringLiteral("dark"));
}

bool MenuBar::showResetConfirmation() {
    // Escape or closing gives No, the default, so only an explicit Yes returns true.
    return Prompter::instance().question(
        this, QStringLiteral("Reset Calibration"),
        QStringLiteral("Are you sure you want to reset all user calibration (spectral and zeroth "
                       "order) to factory values?"));
}

void MenuBar::updateTheme(const QString& theme) {
    // drawIcons reads the application palette, so the new palette must already be in force when
    // this is called, or the icons keep the old colour.
    drawIcons(theme);
}

void MenuBar::drawIcons(const QString& theme) {
    using namespace default_icons;
    // Looked up first, so that an unknown theme name leaves every icon as it was.
    const Glyph manual = MANUAL_ICON.forTheme(theme);
    const Glyph license = LICENSE_ICON.forTheme(theme);
    const Glyph third_party = THIRD_PARTY_ICON.forTheme(theme);
    const Glyph about = ABOUT_ICON.forTheme(theme);

    // The application palette, not ours: the theme sets it and the bar may not be polished yet.
    const QColor colour = QApplication::palette().color(QPalette::ButtonText);
    // Glyphs with a single form are the same in both themes; only their colour follows the
    // palette.
    search_action->setIcon(glyph_icon(SEARCH_ICON, colour));
    export_scan_action->setIcon(glyph_icon(exportScanIcon, colour));
    exit_action->setIcon(glyph_icon(EXIT_ICON, colour));
    reset_action->setIcon(glyph_icon(resetIcon, colour));
    theme_action->setIcon(glyph_icon(THEME_ICON, colour));
    manual_action->setIcon(glyph_icon(manual, colour));
    update_action->setIcon(glyph_icon(SOFTWARE_UPDATE_ICON, colour));
    license_action->setIcon(glyph_icon(license, colour));
    third_party_action->setIcon(glyph_icon(third_party, colour));
    // The checkable entries and the two calibration setters get no icon.
    about_action->setIcon(glyph_icon(about, colour));
    // Stored only after every icon is set, so iconColour and iconTheme describe the last drawing
    // that completed.
    icon_colour_ = colour;
    icon_theme_ = theme;
}
