/*
 * Gives the menu bar its behaviour: most actions are forwarded as signals, and a few are handled
 * here. The manual opens in a browser, with a warning that gives its address if no browser starts.
 * The About and licence windows are built on first use, then shown and raised. Clearing the user
 * calibration asks the view for confirmation first. Version and theme are remembered so that an
 * About window built later gets them. Two check marks are read from and written to the settings as
 * whole numbers, 0 or 1.
 */
#include "MenuBarPresenter.h"

#include <QAction>
#include <QDesktopServices>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

#include "AboutView.h"
#include "Defaults.h"
#include "LicenseView.h"
#include "Prompter.h"

Q_LOGGING_CATEGORY(lcMenuBarPresenter, "src.presenters.MenuBarPresenter")

namespace {

const QString menuSettingsGroup = QStringLiteral("src.presenters.MenuBarPresenter");
const QString updateOnStartupKey = QStringLiteral("update_on_startup");
const QString showEnergyKey = QStringLiteral("show_energy");

// A stored whole number as a truth value; absent or unreadable gives `fallback`.
bool storedFlag(const QSettings& settings, const QString& key, bool fallback) {
    // The fallback is stored as 1 or 0, so an absent key still converts cleanly. A stored "2"
    // counts as true; "yes" logs a warning and gives the fallback.
    const QVariant stored = settings.value(key, fallback ? 1 : 0);
    bool is_number = false;
    const int value = stored.toInt(&is_number);
    if (!is_number) {
        qCWarning(lcMenuBarPresenter).noquote()
            << "Ignoring unreadable setting" << key << "=" << stored.toString();
        return fallback;
    }
    return value != 0;
}

// Brings a window up, or to the front when it is already open.
void showWindow(QWidget* window) {
    // show() alone leaves an open window behind others, so it is also raised and activated.
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

// Only triggered is connected, never toggled, so check marks set from code by the setters below
// emit nothing.
MenuBarPresenter::MenuBarPresenter(MenuBar* view, QObject* parent) : QObject(parent), view_(view) {
    connect(view->search_action, &QAction::triggered, this, &MenuBarPresenter::search_signal);
    connect(view->exit_action, &QAction::triggered, this, &MenuBarPresenter::exit_signal);
    connect(view->use_user_action, &QAction::triggered, this,
            &MenuBarPresenter::userCalibrationClicked);
    connect(view->spectral_action, &QAction::triggered, this,
            &MenuBarPresenter::spectral_cal_signal);
    connect(view->zeroth_order_action, &QAction::triggered, this,
            &MenuBarPresenter::zero_cal_signal);
    connect(view->reset_action, &QAction::triggered, this,
            &MenuBarPresenter::resetCalibrationClicked);
    connect(view->theme_action, &QAction::triggered, this, &MenuBarPresenter::theme_signal);
    connect(view->energy_action, &QAction::triggered, this, &MenuBarPresenter::show_energy_signal);
    connect(view->manual_action, &QAction::triggered, this, &MenuBarPresenter::openManual);
    connect(view->update_action, &QAction::triggered, this, &MenuBarPresenter::update_signal);
    connect(view->license_action, &QAction::triggered, this, &MenuBarPresenter::showLicense);
    connect(view->third_party_action, &QAction::triggered, this,
            &MenuBarPresenter::showThirdPartyLicense);
    connect(view->about_action, &QAction::triggered, this, &MenuBarPresenter::showAbout);
    // "Check for updates on startup" only keeps its check mark, read when the settings are
    // written.
}

MenuBarPresenter::~MenuBarPresenter() {
    // The bar may already have gone with the window it sits in; otherwise it goes with us.
    delete view_.data();
}

AboutDialog* MenuBarPresenter::aboutWindow() {
    if (!about_window_) {
        about_window_ = std::make_unique<AboutDialog>();
        // The stored version and theme are applied when the window is built, because setVersion
        // and updateTheme only reach a window that already exists.
        about_window_->setVersion(version_);
        if (!theme_.isEmpty()) {
            about_window_->updateTheme(theme_);
        }
        // The About window's buttons use the same slots as the menu, so they raise the same two
        // licence windows rather than new ones.
        connect(about_window_->license_button, &QPushButton::clicked, this,
                &MenuBarPresenter::showLicense);
        connect(about_window_->third_party_button, &QPushButton::clicked, this,
                &MenuBarPresenter::showThirdPartyLicense);
    }
    return about_window_.get();
}

LicenseDialog* MenuBarPresenter::licenseWindow() {
    if (!license_window_) {
        // The constructor flag is the only difference between this window and the one built by
        // thirdPartyWindow.
        license_window_ = std::make_unique<LicenseDialog>(false);
    }
    return license_window_.get();
}

LicenseDialog* MenuBarPresenter::thirdPartyWindow() {
    if (!third_party_window_) {
        third_party_window_ = std::make_unique<LicenseDialog>(true);
    }
    return third_party_window_.get();
}

void MenuBarPresenter::setVersion(const QString& version) {
    version_ = version;
    if (about_window_) {
        about_window_->setVersion(version);
    }
}

void MenuBarPresenter::userCalibrationClicked() {
    // When triggered fires, the entry's check mark already holds its new state, so that state is
    // what the signal carries.
    Q_EMIT user_cal_signal(view_->use_user_action->isChecked());
}

void MenuBarPresenter::setUserCalibration(bool checked) {
    // QAction::setChecked emits toggled, never triggered, which is all we listen to.
    view_->use_user_action->setChecked(checked);
}

void MenuBarPresenter::resetCalibrationClicked() {
    // Nothing is emitted when the user declines.
    if (view_->showResetConfirmation()) {
        Q_EMIT reset_cal_signal();
    }
}

void MenuBarPresenter::openManual() {
    const QUrl manual(QString::fromLatin1(Defaults::MANUAL_PAGE));
    // A launcher given through setBrowserLauncher takes the place of the desktop default. Either
    // way, false means no browser was started.
    const bool opened = browser_ ? browser_(manual) : QDesktopServices::openUrl(manual);
    if (!opened) {
        qCWarning(lcMenuBarPresenter).noquote()
            << "No web browser opened the user manual at" << manual.toString();
        Prompter::instance().warning(
            view_, QStringLiteral("User Manual"),
            QStringLiteral("No web browser could be started to show the user manual. Its "
                           "address is:\n\n%1")
                .arg(manual.toString()));
    }
}

void MenuBarPresenter::showLicense() {
    showWindow(licenseWindow());
}

void MenuBarPresenter::showThirdPartyLicense() {
    showWindow(thirdPartyWindow());
}

void MenuBarPresenter::showAbout() {
    showWindow(aboutWindow());
}

void MenuBarPresenter::updateTheme(const QString& theme) {
    view_->updateTheme(theme);
    // Kept so that an About window built later starts in this theme.
    theme_ = theme;
    if (about_window_) {
        about_window_->updateTheme(theme);
    }
}

void MenuBarPresenter::closeChildWindows() {
    // A window never built has nothing to close.
    for (QWidget* window : {static_cast<QWidget*>(license_window_.get()),
                            static_cast<QWidget*>(third_party_window_.get()),
                            static_cast<QWidget*>(about_window_.get())}) {
        if (window != nullptr) {
            window->close();
        }
    }
}

void MenuBarPresenter::setUpdateOnStartup(bool checked) {
    view_->start_up_action->setChecked(checked);
}

int MenuBarPresenter::getUpdateOnStartup() const {
    // Whole numbers rather than a bool, matching the 0 or 1 that storedFlag reads back.
    return view_->start_up_action->isChecked() ? 1 : 0;
}

void MenuBarPresenter::setShowEnergy(bool shown) {
    view_->energy_action->setChecked(shown);
}

bool MenuBarPresenter::showEnergy() const {
    return view_->energy_action->isChecked();
}

void MenuBarPresenter::writeMenuConfig() const {
    QSettings settings;
    settings.beginGroup(menuSettingsGroup);
    settings.setValue(updateOnStartupKey, getUpdateOnStartup());
    settings.setValue(showEnergyKey, showEnergy() ? 1 : 0);
    settings.endGroup();
}

bool MenuBarPresenter::readMenuConfig() {
    QSettings settings;
    settings.beginGroup(menuSettingsGroup);
    // A missing update key means no check at startup; a missing energy key shows the energy line.
    const bool check = storedFlag(settings, updateOnStartupKey, false);
    setShowEnergy(storedFlag(settings, showEnergyKey, true));
    settings.endGroup();
    // The update choice is set after the group is closed and returned, so the caller can decide
    // whether to look for updates now.
    setUpdateOnStartup(check);
    return check;
}
