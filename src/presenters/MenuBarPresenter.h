#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "MenuBarView.h"

class AboutDialog;
class LicenseDialog;
class QUrl;

Q_DECLARE_LOGGING_CATEGORY(lcMenuBarPresenter)

// Gives the menu bar its behaviour. Most entries become signals for the main window to connect;
// the presenter itself opens the user manual, shows the About and licence windows, asks before
// the user calibration is cleared and keeps the "Check for updates on startup" choice.
//
// Threads: user-interface thread only.
class MenuBarPresenter : public QObject {
    Q_OBJECT

public:
    // Owns the view, wherever the main window places it, and deletes it with itself. The About
    // and both licence windows are built the first time each is needed and kept until it goes.
    explicit MenuBarPresenter(MenuBar* view, QObject* parent = nullptr);
    ~MenuBarPresenter() override;

    [[nodiscard]] MenuBar* view() const { return view_; }
    // Each window, built (and wired) on the first call.
    [[nodiscard]] AboutDialog* aboutWindow();
    [[nodiscard]] LicenseDialog* licenseWindow();
    [[nodiscard]] LicenseDialog* thirdPartyWindow();

    // The program's version, for the About window.
    void setVersion(const QString& version);

    // Opens an address in the web browser; false when no browser could be started.
    using BrowserLauncher = std::function<bool(const QUrl&)>;
    // The desktop's default browser unless replaced (tests).
    void setBrowserLauncher(BrowserLauncher launcher) { browser_ = std::move(launcher); }

    // 1 when "Check for updates on startup" is checked, else 0.
    [[nodiscard]] int getUpdateOnStartup() const;
    // Whether "Show Energy and Wavenumber" is checked.
    [[nodiscard]] bool showEnergy() const;

Q_SIGNALS:
    void exit_signal();
    // File > Search for Tarvex Monochromators: the main tool bar's device search.
    void search_signal();
    void spectral_cal_signal();
    void zero_cal_signal();
    // Only after the user has confirmed.
    void reset_cal_signal();
    // The Use User Calibration entry's checked state after the click.
    void user_cal_signal(bool checked);
    void theme_signal();
    void update_signal();
    // Show Energy and Wavenumber: the entry's checked state after the click.
    void show_energy_signal(bool shown);

public Q_SLOTS:
    void userCalibrationClicked();
    // Follows the instrument's calibration mode without emitting anything.
    void setUserCalibration(bool checked);
    void resetCalibrationClicked();
    // With no browser to open it, a warning gives the address to copy.
    void openManual();
    void showLicense();
    void showThirdPartyLicense();
    void showAbout();
    // "light" or "dark": the menu icons and the About window's logo.
    void updateTheme(const QString& theme);
    // Hides the About and licence windows, whichever are open.
    void closeChildWindows();
    void setUpdateOnStartup(bool checked);
    // Sets the check mark of Show Energy and Wavenumber without emitting anything.
    void setShowEnergy(bool shown);
    // Group "src.presenters.MenuBarPresenter", keys "update_on_startup" and "show_energy".
    void writeMenuConfig() const;
    // Sets both check marks from the stored values (absent or unreadable: 0 for the update
    // check, 1 for the energy line) and returns the update check's.
    bool readMenuConfig();

private:
    QPointer<MenuBar> view_;
    // Null until first needed.
    std::unique_ptr<LicenseDialog> license_window_;
    std::unique_ptr<LicenseDialog> third_party_window_;
    std::unique_ptr<AboutDialog> about_window_;
    BrowserLauncher browser_;
    QString version_;
    // "light", "dark", or empty for the palette the About window is built under.
    QString theme_;
};
