// The menu bar and its presenter: what each entry sets off, the reset question, the stored
// "Check for updates on startup" choice, the themed icons and the windows the presenter keeps.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <map>
#include <memory>
#include <stdexcept>

#include "AboutView.h"
#include "Defaults.h"
#include "LicenseView.h"
#include "MenuBarPresenter.h"
#include "MenuBarView.h"
#include "ScriptedPrompter.h"
#include "TarvexWidgets/ColourTheme.h"
#ifdef HALVORIN_TEST_SIMULATOR
#include "PresenterFixture.h"
#endif
#include "TarvexWidgets/DefaultIcons.h"
#include "TarvexWidgets/IconFont.h"

namespace {

const QString settingsGroup = QStringLiteral("src.presenters.MenuBarPresenter");
const QString settingsKey = settingsGroup + QStringLiteral("/update_on_startup");
const QString showEnergyKey = settingsGroup + QStringLiteral("/show_energy");

QImage iconImage(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Every colour an icon draws at 32 px, leaving out the transparent background and the
// half-transparent antialiased rim.
QSet<QRgb> iconColours(const QIcon& icon) {
    const QImage image = iconImage(icon);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255) {
                colours.insert(image.pixel(x, y));
            }
        }
    }
    return colours;
}

// The menu's entries in order, "-" for a separator.
QStringList entryTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Takes the https addresses that QDesktopServices would hand to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

}  // namespace

class TestMenuBarPresenter : public QObject {
    Q_OBJECT

    QTemporaryDir settings_dir;
    std::unique_ptr<QMainWindow> window;
    MenuBar* bar = nullptr;
    std::unique_ptr<MenuBarPresenter> presenter;
    QPalette saved_palette;

    // Every signal of the presenter, by name.
    std::map<QString, std::unique_ptr<QSignalSpy>> spies;

    void spyOnEverySignal() {
        spies.clear();
        const QMetaObject& meta = MenuBarPresenter::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Signal) {
                spies[QString::fromLatin1(method.name())] =
                    std::make_unique<QSignalSpy>(presenter.get(), method);
            }
        }
    }
    // Names of the signals emitted since the spies were set, with their counts.
    [[nodiscard]] QMap<QString, int> emitted() const {
        QMap<QString, int> counts;
        for (const auto& [name, spy] : spies) {
            if (!spy->isEmpty()) {
                counts[name] = int(spy->count());
            }
        }
        return counts;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(settings_dir.isValid());
        // Before any QSettings exists, so nothing here touches the developer's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvorin"));
    }

    void init() {
        QSettings().clear();
        saved_palette = QApplication::palette();
        window = std::make_unique<QMainWindow>();
        bar = new MenuBar(window.get());
        window->setMenuBar(bar);
        presenter = std::make_unique<MenuBarPresenter>(bar);
        spyOnEverySignal();
    }

    void cleanup() {
        spies.clear();
        presenter.reset();
        window.reset();
        QApplication::setPalette(saved_palette);
    }

    void menusHoldTheirEntriesInOrder() {
        QCOMPARE(entryTexts(bar->file_menu), (QStringList{"&Search for Tarvex Monochromators",
                                                          "&Export Last Scan\u2026", "E&xit"}));
        // Nothing to export before a scan has run.
        QVERIFY(!bar->export_scan_action->isEnabled());
        QCOMPARE(
            entryTexts(bar->calibration_menu),
            (QStringList{"&Use User Calibration", "Set User &Spectral Calibration",
                         "Set User &Zeroth Order Calibration", "-", "&Clear User Calibration"}));
        QCOMPARE(entryTexts(bar->view_menu),
                 (QStringList{"&Toggle theme", "Show &Energy and Wavenumber"}));
        QCOMPARE(
            entryTexts(bar->help_menu),
            (QStringList{"&User Manual", "-", "&Check for updates", "Check for updates on &startup",
                         "-", "&View License", "View &Third Party Licenses", "&About"}));
        QCOMPARE(bar->actions(),
                 (QList<QAction*>{bar->file_menu->menuAction(), bar->calibration_menu->menuAction(),
                                  bar->view_menu->menuAction(), bar->help_menu->menuAction()}));
        QVERIFY(bar->use_user_action->isCheckable());
        QVERIFY(!bar->use_user_action->isChecked());
        QVERIFY(bar->start_up_action->isCheckable());
        QVERIFY(!bar->start_up_action->isChecked());
        QVERIFY(bar->energy_action->isCheckable());
        QVERIFY(bar->energy_action->isChecked());
        QCOMPARE(bar->contextMenuPolicy(), Qt::PreventContextMenu);
    }

    // Exit has the platform's own Quit keys (Ctrl+Q on a Linux desktop; the offscreen platform
    // has none) and Export Last Scan has Ctrl+E; no other entry has a shortcut, and every entry
    // has a status tip.
    void exitHasTheQuitShortcut() {
        QCOMPARE(bar->exit_action->shortcuts(), QKeySequence::keyBindings(QKeySequence::Quit));
        QCOMPARE(bar->export_scan_action->shortcuts(),
                 QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+E"))});
        for (QMenu* menu : bar->findChildren<QMenu*>()) {
            for (const QAction* action : menu->actions()) {
                if (action != bar->exit_action && action != bar->export_scan_action) {
                    QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
                }
                if (!action->isSeparator()) {
                    QVERIFY2(!action->statusTip().isEmpty(), qPrintable(action->text()));
                }
            }
        }
    }

    // Each entry sets off its own signal once and nothing else.
    void entryEmitsItsSignal_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("signal");
        QTest::newRow("search") << "search_action"
                                << "search_signal";
        QTest::newRow("exit") << "exit_action"
                              << "exit_signal";
        QTest::newRow("spectral") << "spectral_action"
                                  << "spectral_cal_signal";
        QTest::newRow("zeroth order") << "zeroth_order_action"
                                      << "zero_cal_signal";
        QTest::newRow("theme") << "theme_action"
                               << "theme_signal";
        QTest::newRow("update") << "update_action"
                                << "update_signal";
        QTest::newRow("use user") << "use_user_action"
                                  << "user_cal_signal";
        QTest::newRow("show energy") << "energy_action"
                                     << "show_energy_signal";
    }
    void entryEmitsItsSignal() {
        QFETCH(QString, entry);
        QFETCH(QString, signal);
        auto* action = bar->findChild<QAction*>(entry);
        QVERIFY(action != nullptr);
        action->trigger();
        QCOMPARE(emitted(), (QMap<QString, int>{{signal, 1}}));
    }

    // The check mark follows the click, with nobody connected and no instrument to switch.
    void useUserCalibrationReportsItsNewState() {
        bar->use_user_action->trigger();
        QVERIFY(bar->use_user_action->isChecked());
        bar->use_user_action->trigger();
        QVERIFY(!bar->use_user_action->isChecked());
        const QSignalSpy& spy = *spies.at("user_cal_signal");
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    // The instrument's report moves the mark without echoing back to the instrument.
    void setUserCalibrationEmitsNothing() {
        presenter->setUserCalibration(true);
        QVERIFY(bar->use_user_action->isChecked());
        presenter->setUserCalibration(false);
        QVERIFY(!bar->use_user_action->isChecked());
        QVERIFY(emitted().isEmpty());
    }

#ifdef HALVORIN_TEST_SIMULATOR
    // Wired to an instrument as the main window wires it, the mark shows what the instrument
    // uses: after Clear User Calibration even when the mark had gone stale, and after a switch
    // the instrument refuses.
    void markFollowsTheInstrument_data() {
        QTest::addColumn<bool>("clear");  // otherwise the entry is chosen
        QTest::addColumn<bool>("in_use");
        QTest::addColumn<bool>("refused");
        QTest::newRow("clear, user calibration in use, mark off") << true << true << false;
        QTest::newRow("clear, factory in use, mark on") << true << false << false;
        QTest::newRow("switch on") << false << false << false;
        QTest::newRow("switch on refused") << false << false << true;
        QTest::newRow("switch off refused") << false << true << true;
    }
    void markFollowsTheInstrument() {
        QFETCH(bool, clear);
        QFETCH(bool, in_use);
        QFETCH(bool, refused);
        PresenterFixture f;
        f.start();
        MonochromatorPresenter* instrument = f.presenter.get();
        MenuBarPresenter* menu = presenter.get();
        connect(instrument, &MonochromatorPresenter::user_cal_signal, menu,
                &MenuBarPresenter::setUserCalibration);
        QStringList failures;  // the main window hands these to its unhandled-error handler
        connect(menu, &MenuBarPresenter::user_cal_signal, instrument, [&](bool use) {
            try {
                instrument->useUserCalibration(use);
            } catch (const std::exception& e) {
                failures.append(QString::fromUtf8(e.what()));
            }
        });
        connect(menu, &MenuBarPresenter::reset_cal_signal, instrument,
                &MonochromatorPresenter::resetAllCalibration);
        f.select();
        instrument->useUserCalibration(in_use);
        QCOMPARE(bar->use_user_action->isChecked(), in_use);
        if (refused) {
            f.sim().setErrorOnWrite(QStringLiteral("usercal"));
        }
        if (clear) {
            presenter->setUserCalibration(!in_use);  // stale
            ScriptedPrompter prompter;
            prompter.answers << QMessageBox::Yes;
            bar->reset_action->trigger();
        } else {
            bar->use_user_action->trigger();
        }
        const bool now = f.sim().usesUserCalibration();
        QCOMPARE(now, clear || refused ? in_use : !in_use);
        QCOMPARE(bar->use_user_action->isChecked(), now);
        QCOMPARE(failures.size(), refused ? 1 : 0);
        f.stop();
    }
#endif

    void resetAsksFirst_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("resets");
        QTest::newRow("yes") << QMessageBox::Yes << 1;
        QTest::newRow("no") << QMessageBox::No << 0;
    }
    void resetAsksFirst() {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, resets);
        ScriptedPrompter prompter;
        prompter.answers << answer;
        bar->reset_action->trigger();
        QCOMPARE(prompter.asked.size(), 1);
        const Prompter::Box& box = prompter.asked.first();
        QCOMPARE(box.title, QStringLiteral("Reset Calibration"));
        QCOMPARE(box.text, QStringLiteral("Are you sure you want to reset all user calibration "
                                          "(spectral and zeroth order) to factory values?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.default_button, QMessageBox::No);
        QCOMPARE(box.parent, bar);
        QCOMPARE(spies.at("reset_cal_signal")->count(), resets);
        QCOMPARE(emitted().size(), resets);
    }

    // The real question box: Escape counts as No, and Enter takes the default, also No.
    void resetRealBoxKeys_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("escape") << int(Qt::Key_Escape);
        QTest::newRow("enter") << int(Qt::Key_Return);
    }
    void resetRealBoxKeys() {
        QFETCH(int, key);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QString title;
        QTimer::singleShot(0, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) {
                return;
            }
            title = box->windowTitle();
            QTest::keyClick(box, Qt::Key(key));
        });
        bar->reset_action->trigger();
        QCOMPARE(title, QStringLiteral("Reset Calibration"));
        QVERIFY(emitted().isEmpty());
    }

    void openManualOpensTheManualPage() {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        bar->manual_action->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QString::fromLatin1(Defaults::MANUAL_PAGE))});
        QVERIFY(emitted().isEmpty());
    }

    // With no browser to start, the user is told so and gets the address to copy; a browser
    // that starts brings no box.
    void manualWithoutABrowserSaysSo_data() {
        QTest::addColumn<bool>("started");
        QTest::newRow("no browser") << false;
        QTest::newRow("browser started") << true;
    }
    void manualWithoutABrowserSaysSo() {
        QFETCH(bool, started);
        QList<QUrl> asked_for;
        presenter->setBrowserLauncher([&](const QUrl& url) {
            asked_for.append(url);
            return started;
        });
        ScriptedPrompter prompter;
        bar->manual_action->trigger();
        const QUrl manual(QString::fromLatin1(Defaults::MANUAL_PAGE));
        QCOMPARE(asked_for, QList<QUrl>{manual});
        if (started) {
            QVERIFY(prompter.asked.isEmpty());
            return;
        }
        QCOMPARE(prompter.asked.size(), 1);
        const Prompter::Box& box = prompter.asked.first();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("User Manual"));
        QVERIFY2(box.text.contains(u"No web browser could be started"), qPrintable(box.text));
        QVERIFY2(box.text.contains(manual.toString()), qPrintable(box.text));
        QVERIFY(emitted().isEmpty());
    }

    void readMenuConfig_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("check");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("other non-zero") << QVariant(2) << true;
        QTest::newRow("not a number") << QVariant(QStringLiteral("yes please")) << false;
    }
    void readMenuConfig() {
        QFETCH(QVariant, stored);
        QFETCH(bool, check);
        if (stored.isValid()) {
            QSettings().setValue(settingsKey, stored);
        }
        // Set the other way first, so that reading has to change it.
        presenter->setUpdateOnStartup(!check);
        QCOMPARE(presenter->readMenuConfig(), check);
        QCOMPARE(bar->start_up_action->isChecked(), check);
        QCOMPARE(presenter->getUpdateOnStartup(), check ? 1 : 0);
        QVERIFY(emitted().isEmpty());
    }

    // Clicking the entry only moves the mark; writing stores it as 1 or 0 for the next start.
    void startupChoiceSurvivesARestart() {
        for (const bool checked : {true, false}) {
            if (bar->start_up_action->isChecked() != checked) {
                bar->start_up_action->trigger();
            }
            QVERIFY(emitted().isEmpty());
            presenter->writeMenuConfig();
            QCOMPARE(QSettings().value(settingsKey), QVariant(checked ? 1 : 0));

            MenuBarPresenter next(new MenuBar);
            QCOMPARE(next.readMenuConfig(), checked);
            QCOMPARE(next.view()->start_up_action->isChecked(), checked);
        }
    }

    // The energy line is shown unless the user has turned it off; an unreadable value does not
    // take it away. Reading the setting moves the mark without telling anyone.
    void readShowEnergy_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("not a number") << QVariant(QStringLiteral("maybe")) << true;
    }
    void readShowEnergy() {
        QFETCH(QVariant, stored);
        QFETCH(bool, shown);
        if (stored.isValid()) {
            QSettings().setValue(showEnergyKey, stored);
        }
        presenter->setShowEnergy(!shown);
        QVERIFY(!presenter->readMenuConfig());  // the update choice is not disturbed
        QCOMPARE(bar->energy_action->isChecked(), shown);
        QCOMPARE(presenter->showEnergy(), shown);
        QVERIFY(emitted().isEmpty());
    }

    // Clicking the entry reports the new state; writing keeps it for the next start, next to
    // the update choice, which it leaves as it is.
    void showEnergySurvivesARestart() {
        presenter->setUpdateOnStartup(true);
        for (const bool shown : {false, true}) {
            QSignalSpy clicked(presenter.get(), &MenuBarPresenter::show_energy_signal);
            bar->energy_action->trigger();
            QCOMPARE(clicked.count(), 1);
            QCOMPARE(clicked.at(0).at(0).toBool(), shown);
            presenter->writeMenuConfig();
            QCOMPARE(QSettings().value(showEnergyKey), QVariant(shown ? 1 : 0));

            MenuBarPresenter next(new MenuBar);
            QVERIFY(next.readMenuConfig());
            QCOMPARE(next.showEnergy(), shown);
            QCOMPARE(next.view()->energy_action->isChecked(), shown);
        }
    }

    void themedIcons_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    // Every icon takes the theme's button-text colour; the four Help icons with two forms take
    // the outline in the light theme and the filled one in the dark.
    void themedIcons() {
        QFETCH(QString, theme);
        // Start from the other theme, so that every icon has to change.
        const QString other = theme == u"light" ? QStringLiteral("dark") : QStringLiteral("light");
        apply_theme(*qApp, other);
        presenter->updateTheme(other);
        const QColor before = QApplication::palette().color(QPalette::ButtonText);

        apply_theme(*qApp, theme);
        presenter->updateTheme(theme);
        const QColor colour = QApplication::palette().color(QPalette::ButtonText);
        QVERIFY(colour != before);
        QCOMPARE(bar->iconColour(), colour);

        const QList<QAction*> drawn{bar->search_action,      bar->export_scan_action,
                                    bar->exit_action,        bar->reset_action,
                                    bar->theme_action,       bar->manual_action,
                                    bar->update_action,      bar->license_action,
                                    bar->third_party_action, bar->about_action};
        for (QAction* action : drawn) {
            QCOMPARE(iconColours(action->icon()), QSet<QRgb>{colour.rgb()});
        }
        for (QAction* action : {bar->use_user_action, bar->spectral_action,
                                bar->zeroth_order_action, bar->start_up_action}) {
            QVERIFY2(action->icon().isNull(), qPrintable(action->text()));
        }

        using namespace default_icons;
        const std::pair<QAction*, ThemedGlyph> themed[]{{bar->manual_action, MANUAL_ICON},
                                                        {bar->license_action, LICENSE_ICON},
                                                        {bar->third_party_action, THIRD_PARTY_ICON},
                                                        {bar->about_action, ABOUT_ICON}};
        for (const auto& [action, glyph] : themed) {
            const QImage shown = iconImage(action->icon());
            QCOMPARE(shown, iconImage(glyph_icon(glyph.forTheme(theme), colour)));
            QVERIFY(shown != iconImage(glyph_icon(glyph.forTheme(other), colour)));
        }
        QCOMPARE(iconImage(bar->search_action->icon()), iconImage(glyph_icon(SEARCH_ICON, colour)));
        QCOMPARE(iconImage(bar->reset_action->icon()),
                 iconImage(glyph_icon(mdi("delete"), colour)));
    }

    // A misspelt theme is a programming error, and leaves the icons and the logo as they were.
    void unknownThemeChangesNothing() {
        apply_light_theme(*qApp);
        presenter->updateTheme(QStringLiteral("light"));
        const QImage about = iconImage(bar->about_action->icon());
        const QString logo = presenter->aboutWindow()->logoPath();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 presenter->updateTheme(QStringLiteral("Dark")));
        QCOMPARE(iconImage(bar->about_action->icon()), about);
        QCOMPARE(bar->iconTheme(), QStringLiteral("light"));
        QCOMPARE(presenter->aboutWindow()->logoPath(), logo);
    }

    // The About and licence windows cost the start time and are seldom opened: none exists
    // until its entry is chosen, and each is the same window from then on.
    void windowsAreBuiltWhenFirstOpened_data() {
        QTest::addColumn<int>("entry");  // 0 About, 1 License, 2 Third Party Licenses
        QTest::newRow("about") << 0;
        QTest::newRow("license") << 1;
        QTest::newRow("third party") << 2;
    }
    void windowsAreBuiltWhenFirstOpened() {
        QFETCH(int, entry);
        const auto windows = [] {
            QList<QWidget*> found;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<AboutDialog*>(widget) || qobject_cast<LicenseDialog*>(widget)) {
                    found.append(widget);
                }
            }
            return found;
        };
        QVERIFY(windows().isEmpty());
        QAction* const action = entry == 0   ? bar->about_action
                                : entry == 1 ? bar->license_action
                                             : bar->third_party_action;
        action->trigger();
        const QList<QWidget*> built = windows();
        QCOMPARE(built.size(), 1);
        QVERIFY(built.front()->isVisible());
        QWidget* const kept = entry == 0   ? static_cast<QWidget*>(presenter->aboutWindow())
                              : entry == 1 ? presenter->licenseWindow()
                                           : presenter->thirdPartyWindow();
        QCOMPARE(kept, built.front());
        presenter->closeChildWindows();
        action->trigger();
        QCOMPARE(windows(), built);
        QVERIFY(kept->isVisible());
    }

    // What the main window set before the About window existed shows in it once it is built:
    // the version beside the name, and the logo of the console's theme, not of the palette.
    void aboutBuiltLaterShowsVersionAndTheme_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("logo");
        QTest::newRow("dark console on a light palette") << "dark"
                                                         << ":/tarvex-logo-white-svg";
        QTest::newRow("light console on a dark palette") << "light"
                                                         << ":/tarvex-logo-blue-svg";
    }
    void aboutBuiltLaterShowsVersionAndTheme() {
        QFETCH(QString, theme);
        QFETCH(QString, logo);
        apply_theme(*qApp, theme == u"dark" ? QStringLiteral("light") : QStringLiteral("dark"));
        presenter->setVersion(QStringLiteral("2.3.4"));
        presenter->updateTheme(theme);
        bar->about_action->trigger();
        AboutDialog* about = presenter->aboutWindow();
        QVERIFY(about->isVisible());
        QCOMPARE(about->version_text->text(), QStringLiteral("Version 2.3.4"));
        QVERIFY(about->version_text->isVisibleTo(about));
        QCOMPARE(about->logoPath(), logo);
        // Its licence buttons are wired as those of a window built at once.
        QTest::mouseClick(about->license_button, Qt::LeftButton);
        QVERIFY(presenter->licenseWindow()->isVisible());
    }

    void aboutTwiceIsOneWindow() {
        bar->about_action->trigger();
        bar->about_action->trigger();
        int shown = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            shown += qobject_cast<AboutDialog*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
        }
        QCOMPARE(shown, 1);
        QVERIFY(presenter->aboutWindow()->isVisible());
        QVERIFY(presenter->aboutWindow()->isWindow());
    }

    // The Help entries and the About window's buttons open the same two licence windows.
    void licenceWindowsOpenFromMenuAndAbout_data() {
        QTest::addColumn<bool>("third_party");
        QTest::addColumn<bool>("from_about");
        QTest::newRow("license, menu") << false << false;
        QTest::newRow("license, about") << false << true;
        QTest::newRow("third party, menu") << true << false;
        QTest::newRow("third party, about") << true << true;
    }
    void licenceWindowsOpenFromMenuAndAbout() {
        QFETCH(bool, third_party);
        QFETCH(bool, from_about);
        AboutDialog* about = presenter->aboutWindow();
        if (from_about) {
            presenter->showAbout();
            QTest::mouseClick(third_party ? about->third_party_button : about->license_button,
                              Qt::LeftButton);
        } else {
            (third_party ? bar->third_party_action : bar->license_action)->trigger();
        }
        LicenseDialog* wanted =
            third_party ? presenter->thirdPartyWindow() : presenter->licenseWindow();
        LicenseDialog* unwanted =
            third_party ? presenter->licenseWindow() : presenter->thirdPartyWindow();
        QVERIFY(wanted->isVisible());
        QVERIFY(!unwanted->isVisible());
        QCOMPARE(about->isVisible(), from_about);
    }

    void closeChildWindowsHidesAllThree() {
        bar->license_action->trigger();
        bar->third_party_action->trigger();
        bar->about_action->trigger();
        const QList<QWidget*> windows{presenter->licenseWindow(), presenter->thirdPartyWindow(),
                                      presenter->aboutWindow()};
        for (QWidget* w : windows) {
            QVERIFY(w->isVisible());
        }
        presenter->closeChildWindows();
        for (QWidget* w : windows) {
            QVERIFY(!w->isVisible());
        }
        // Closed windows are only hidden: they show again with what they held.
        const QString text = presenter->licenseWindow()->license_box->toPlainText();
        presenter->showLicense();
        QVERIFY(presenter->licenseWindow()->isVisible());
        QCOMPARE(presenter->licenseWindow()->license_box->toPlainText(), text);
    }

    // The presenter takes its view and its windows with it, and survives a view that went first
    // with the main window.
    void presenterOwnsViewAndWindows() {
        QPointer<MenuBar> view = bar;
        QPointer<QWidget> about = presenter->aboutWindow();
        QPointer<QWidget> license = presenter->licenseWindow();
        presenter.reset();
        QVERIFY(view.isNull());
        QVERIFY(about.isNull());
        QVERIFY(license.isNull());

        auto* other_bar = new MenuBar(window.get());
        presenter = std::make_unique<MenuBarPresenter>(other_bar);
        window.reset();
        presenter.reset();
    }
};

QTEST_MAIN(TestMenuBarPresenter)
#include "tst_menubarpresenter.moc"
