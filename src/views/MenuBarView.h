#pragma once

#include <QColor>
#include <QMenuBar>
#include <QString>

class QAction;
class QMenu;

// The main window's menus: File, Calibration, View and Help. A passive view; MenuBarPresenter
// connects to its entries. The icons are drawn in the palette's button-text colour, and the four
// Help icons with two forms take the filled one in the dark theme and the outline in the light.
//
// Threads: user-interface thread only.
class MenuBar : public QMenuBar {
    Q_OBJECT

public:
    // Built with the dark icon forms; the main window applies the real theme before showing it.
    explicit MenuBar(QWidget* parent = nullptr);

    QMenu* const file_menu;
    QAction* const search_action;
    QAction* const export_scan_action;  // disabled until a scan has been recorded
    QAction* const exit_action;

    QMenu* const calibration_menu;
    QAction* const use_user_action;  // checkable, starts unchecked
    QAction* const spectral_action;
    QAction* const zeroth_order_action;
    QAction* const reset_action;

    QMenu* const view_menu;
    QAction* const theme_action;
    QAction* const energy_action;  // checkable, starts checked

    QMenu* const help_menu;
    QAction* const manual_action;
    QAction* const update_action;
    QAction* const start_up_action;  // checkable
    QAction* const license_action;
    QAction* const third_party_action;
    QAction* const about_action;

    // The button-text colour and the theme name at the last icon drawing.
    [[nodiscard]] QColor iconColour() const { return icon_colour_; }
    [[nodiscard]] QString iconTheme() const { return icon_theme_; }

    // Modal Yes/No question over the menu bar, No the default; true only for Yes.
    [[nodiscard]] bool showResetConfirmation();

public Q_SLOTS:
    // "light" or "dark"; any other name throws std::invalid_argument and changes nothing.
    void updateTheme(const QString& theme);

private:
    void drawIcons(const QString& theme);

    QColor icon_colour_;
    QString icon_theme_;
};
