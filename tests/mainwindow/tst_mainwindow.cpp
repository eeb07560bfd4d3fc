// The console's main window, put together from the real presenters and views, against a
// simulated instrument found by the device search: settings, themes, busy and idle, the fan-out
// of each wavelength, what reaches the instrument from each window, the update check and the
// close question.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <functional>
#include <optional>

#include "HalvorinVersion.h"
#include "MainWindowFixture.h"
#include "MenuBarPresenter.h"
#include "MenuBarView.h"
#include "PaletteTheme.h"
#include "SpectralCalPresenter.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "TarvexWidgets/Buttons.h"
#include "TarvexWidgets/ToggleSwitch.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "ToolBarPresenter.h"
#include "ToolBarView.h"
#include "ZerothOrderPresenter.h"
#include "calibration_views/SpectralCalView.h"
#include "calibration_views/ZerothOrderView.h"

using namespace std::chrono_literals;

namespace {

QPalette desktopPalette(const QString& theme) {
    QPalette palette = QApplication::style()->standardPalette();
    const bool dark = theme == u"dark";
    palette.setColor(QPalette::Window, dark ? QColor(0x202020) : QColor(0xF0F0F0));
    palette.setColor(QPalette::WindowText, dark ? QColor(0xE0E0E0) : QColor(0x101010));
    return palette;
}

// Encodes text as UTF-16 little-endian: the two-byte byte-order mark first, then for each QChar
// its low byte and then its high byte. "1.0" gives 2 + 3 × 2 = 8 bytes; a character outside the
// basic plane arrives as two QChars and so takes four bytes.
QByteArray utf16(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// clang-format off
const QStringList allGroups{
    "src.MainWindow",
    "src.presenters.MenuBarPresenter",
    "src.presenters.SpectralCalPresenter",
    "src.presenters.ToolBarPresenter",
    "src.presenters.ZerothOrderPresenter"};
// clang-format on

}  // namespace

// Each test function, and each data row of it, runs between init() and cleanup(), so each starts
// the fixture afresh and opens its own window with f.open().
class TestMainWindow : public QObject {
    Q_OBJECT

    MainWindowFixture f;

    // These dereference the fixture's pointers without a check, so they are called only after
    // f.open() in the test that uses them.
    MainWindow& window() { return *f.window; }
    InstrumentSimulator& sim() { return *f.sim; }
    QString statusText() { return window().statusBarView()->status_value->text(); }

    // Clicks eight pixels in from the left edge of the spin box and waits for focus. Ctrl+A then
    // selects what is already there, so the typed text replaces it rather than adding to it, and
    // Return commits the value as a request.
    void typeWavelength(const QString& text) {
        WavelengthSpinBox* box = window().mainToolBar()->wavelength_spinbox;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    // A scan long enough to be stopped: 400 to 1000 nm, half a second at each step.
    void startLongScan() {
        // 400 to 1000 nm in 0.5 nm steps is 1200 steps; with 0.5 s at each, the scan would run for
        // about ten minutes, far longer than any test waits.
        ScanToolBar* bar = window().scanToolBar();
        bar->start_spinbox->setValue(400.0);
        bar->end_spinbox->setValue(1000.0);
        bar->step_spinbox->setValue(0.5);
        bar->delay_spinbox->setValue(0.5);
        bar->scan_action->trigger();
        // Waiting for the first scan request shows the scan is really under way; only then is a
        // worker thread in the pool expected to be active.
        QTRY_VERIFY(sim().received().contains(u"<wavelengthd 400.0>"));
        QVERIFY(window().threadPool()->activeThreadCount() > 0);
    }

private Q_SLOTS:
    // A 300 ms fetch timeout lets the rows whose server never answers fail well within the default
    // QTRY wait and the test timeouts.
    void initTestCase() { update_check::setFetchTimeout(300ms); }
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void firstStartOnAnEmptyStore_data() {
        QTest::addColumn<QString>("desktop");
        QTest::newRow("light desktop") << "light";
        QTest::newRow("dark desktop") << "dark";
    }
    // The update server offers 9.9.9, which would count as newer. Its zero request count therefore
    // shows that an empty store does not check for updates at start.
    void firstStartOnAnEmptyStore() {
        QFETCH(QString, desktop);
        QApplication::setPalette(desktopPalette(desktop));
        f.update_server->body = utf16(QStringLiteral("9.9.9"));
        // The desktop palette is set before opening, so the theme the window reports is the one it
        // read from the desktop.
        MainWindow& w = f.open();
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowTitle(), QStringLiteral("Tarvex Halvorin 1.0.0"));
        QCOMPARE(w.theme(), desktop);
        // The theme the start-up chose stays: nothing is applied over it.
        QVERIFY(qApp->styleSheet().isEmpty());
        // With nothing stored, the window takes its size hint and the centred position computed by
        // the same helper the check uses.
        QCOMPARE(w.size(), w.sizeHint());
        QCOMPARE(w.pos(), widget_utilities::find_centred_position(w));
        QVERIFY(!w.isMaximized());
        QVERIFY(f.waitConnected());
        QCOMPARE(f.update_server->requests, 0);
        QVERIFY(w.statusBarView()->update_label->text().isEmpty());
    }

    // The start does only what the first paint needs: the windows behind the menus are built
    // when first opened, and the device search, whose thread would compete with the paint,
    // starts once the window has been painted.
    void startPaintsBeforeItSearches() {
        // Dialogs are searched for among the top-level widgets by class name through inherits(),
        // so any one of the four built during the start would be listed and the comparison with an
        // empty list would fail.
        MainWindow& w = f.open();
        QStringList built;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            for (const char* hidden : {"SpectralCalibrationDialog", "ZerothOrderCalDialog",
                                       "AboutDialog", "LicenseDialog"}) {
                if (widget->inherits(hidden)) {
                    built << QString::fromLatin1(hidden);
                }
            }
        }
        QCOMPARE(built, QStringList());
        QVERIFY(!w.mainToolBarPresenter()->isSearching());

        // Records whether the window has received any Paint event. Once set, the flag stays true.
        // The filter returns false so that the paint is still delivered to the window.
        struct PaintSeen : QObject {
            bool painted = false;
            bool eventFilter(QObject* /*watched*/, QEvent* event) override {
                painted = painted || event->type() == QEvent::Paint;
                return false;
            }
        } paint;
        w.installEventFilter(&paint);
        // Empty until the first "Searching for monochromators" message arrives, then fixed at
        // whether a paint had been seen by then. Comparing with optional(true) fails both when the
        // message never came and when it came before the paint.
        std::optional<bool> painted_at_search;
        // The filter object is the connection's context, so the lambda is disconnected when paint
        // goes out of scope at the end of this test.
        connect(w.mainToolBarPresenter(), &MainToolBarPresenter::message_signal, &paint,
                [&](const QString& message) {
                    if (message == u"Searching for monochromators" && !painted_at_search) {
                        painted_at_search = paint.painted;
                    }
                });
        QVERIFY(f.waitConnected());
        QCOMPARE(painted_at_search, std::optional<bool>(true));
    }

    // Where the window opens: `place` is the expected position, or nothing for centred;
    // `size` the expected size, or nothing for the default size; neither is checked maximised.
    void restoresTheSavedWindow_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<QVariant>("place");
        QTest::addColumn<QVariant>("size");
        // A stored place with both a position and a geometry. The rows copy it through with(),
        // which takes the map by value, inserts one key and returns the copy, leaving place itself
        // unchanged.
        const QVariantMap place{{"pos", QPoint(40, 30)}, {"geometry", QRect(40, 30, 1100, 420)}};
        const QVariant at(QPoint(40, 30));
        const QVariant sized(QSize(1100, 420));
        auto with = [](QVariantMap map, const QString& key, const QVariant& value) {
            map.insert(key, value);
            return map;
        };
        QTest::newRow("saved light wins over a dark desktop")
            << "dark" << with(place, "theme", "light") << "light" << false << at << sized;
        QTest::newRow("saved dark wins over a light desktop")
            << "light" << with(place, "theme", "dark") << "dark" << false << at << sized;
        // The stored maximised flag is the integer 1. The place and size columns are left invalid
        // because a maximised window is not checked for either.
        QTest::newRow("maximised") << "light" << with(with(place, "theme", "light"), "maximised", 1)
                                   << "light" << true << QVariant() << QVariant();
        // The stored position lies far off any screen. The window is then expected centred, yet it
        // still keeps the stored 900 by 400 size from the geometry.
        QTest::newRow("a place on no screen is centred")
            << "light"
            << QVariantMap{{"pos", QPoint(-4000, 5000)}, {"geometry", QRect(-4000, 5000, 900, 400)}}
            << "light" << false << QVariant() << QVariant(QSize(900, 400));
        // Every stored value has the wrong kind or an unknown theme name. The expected result is
        // what an empty store gives: the desktop's dark theme, centred, at the size hint.
        QTest::newRow("unreadable values count as absent")
            << "dark"
            << QVariantMap{{"theme", "purple"},
                           {"pos", "nowhere"},
                           {"geometry", "big"},
                           {"maximised", "yes"}}
            << "dark" << false << QVariant() << QVariant();
    }
    void restoresTheSavedWindow() {
        QFETCH(QString, desktop);
        QFETCH(QVariantMap, stored);
        QFETCH(QString, theme);
        QFETCH(bool, maximised);
        QFETCH(QVariant, place);
        QFETCH(QVariant, size);
        // The desktop palette is applied before the window reads its settings, because rows
        // without a stored theme expect the desktop's theme.
        QApplication::setPalette(desktopPalette(desktop));
        {
            // The settings object lives only in this block. Its destructor writes the values out
            // before the window is opened and reads them.
            QSettings settings;
            settings.beginGroup(QStringLiteral("src.MainWindow"));
            for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
                settings.setValue(it.key(), it.value());
            }
        }
        MainWindow& w = f.open();
        QCOMPARE(w.theme(), theme);
        QCOMPARE(theme_from_palette(QApplication::palette()), theme);
        QCOMPARE(w.isMaximized(), maximised);
        // Position and size are compared only when not maximised, because a maximised window's
        // geometry is set by the screen rather than by the stored values.
        if (!maximised) {
            // An invalid place means the centred position is expected; an invalid size means the
            // size hint is expected.
            QCOMPARE(w.pos(), place.isValid() ? place.toPoint()
                                              : widget_utilities::find_centred_position(w));
            QCOMPARE(w.size(), size.isValid() ? size.toSize() : w.sizeHint());
        }
    }

    // Each toggle applies the other theme and has every themed view redraw in its colours.
    void twoTogglesReturnToTheFirstTheme() {
        {
            // Storing dark first makes the two toggles go dark to light and back to dark, which is
            // the order the loop's expected themes follow.
            QSettings settings;
            settings.setValue(QStringLiteral("src.MainWindow/theme"), QStringLiteral("dark"));
        }
        MainWindow& w = f.open();
        // The dark style sheet and icon colour are recorded before any toggle so the end can show
        // that two toggles restore them exactly.
        const QString dark_sheet = qApp->styleSheet();
        const QColor dark_icons = w.mainToolBar()->iconColour();
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            w.menuBarView()->theme_action->trigger();
            QCOMPARE(w.theme(), theme);
            QCOMPARE(theme_from_palette(QApplication::palette()), theme);
            // Each themed view's icons are expected to take the ButtonText colour of the palette
            // now applied.
            const QColor button_text = QApplication::palette().color(QPalette::ButtonText);
            QCOMPARE(w.menuBarView()->iconColour(), button_text);
            QCOMPARE(w.menuBarView()->iconTheme(), theme);
            QCOMPARE(w.mainToolBar()->iconColour(), button_text);
            QCOMPARE(w.scanToolBar()->iconColour(), button_text);
            QCOMPARE(w.zerothCalPresenter()->view()->iconColour(), button_text);
            QVERIFY(f.log().contains(
                QStringLiteral("src.MainWindow - INFO - Changing UI theme to %1").arg(theme)));
        }
        QCOMPARE(qApp->styleSheet(), dark_sheet);
        QCOMPARE(w.mainToolBar()->iconColour(), dark_icons);
    }

    // The road of one request: typed in the tool bar, sent, and shown everywhere it belongs.
    void wavelengthReachesEveryView() {
        MainWindow& w = f.open();
        QVERIFY(f.waitConnected());
        // The spectral calibration window is opened first, so the test can check the calibration
        // row the move adds to it.
        w.menuBarView()->spectral_action->trigger();
        QTRY_VERIFY(w.spectralCalPresenter()->view()->isVisible());
        sim().setMotionTimeScale(0.05);

        // The checks that follow run without QTRY. The busy state must therefore already be in
        // place once the Return key press has been handled.
        typeWavelength(QStringLiteral("550"));
        // While the command runs the main tool bar is shut and the scan can still be stopped.
        QCOMPARE(statusText(), QStringLiteral("Moving"));
        QVERIFY(!w.mainToolBar()->controlsEnabled());
        QVERIFY(!w.mainToolBar()->wavelength_spinbox->isEnabled());
        QVERIFY(!w.mainToolBar()->address_box->isEnabled());
        QVERIFY(!w.scanToolBar()->start_spinbox->isEnabled());
        QVERIFY(w.scanToolBar()->scan_action->isEnabled());

        // The move runs on the simulator's motion timing, so the wait allows up to 20 s for the
        // status to return to Idle.
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("Idle"), 20000);
        QVERIFY(sim().received().contains(u"<wavelength 550.0>"));
        QCOMPARE(w.centralView()->wavelength_label->text(), QStringLiteral("550.0"));
        // The indicator's value is cast to long long so that both sides of the comparison have one
        // type.
        QCOMPARE(
            static_cast<long long>(w.zerothCalPresenter()->view()->position_indicator->value()),
            sim().position());
        // The single move is expected to add exactly one row to the spectral calibration data,
        // keyed by the 550.0 nm that was requested.
        const auto& rows = w.spectralCalPresenter()->calibrationData();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.front().first, 550.0);
        QVERIFY(w.mainToolBar()->controlsEnabled());
        QVERIFY(w.scanToolBar()->start_spinbox->isEnabled());
    }

    void requestsReachTheInstrument_data() {
        QTest::addColumn<QString>("action");
        // Rows are matched with startsWith, so a value ending in a space, such as "<usercal ",
        // accepts any argument that follows.
        QTest::addColumn<QString>("request");  // the start of a request the instrument receives
        QTest::newRow("output off") << "power"
                                    << "<goto 20000>";
        QTest::newRow("device search from the menu") << "search"
                                                     << "<device?>";
        QTest::newRow("user calibration") << "user calibration"
                                          << "<usercal ";
        QTest::newRow("clear user calibration") << "clear calibration"
                                                << "<factory 1>";
        QTest::newRow("scan") << "scan"
                              << "<wavelengthd 500.0>";
        QTest::newRow("spectral window moves") << "spectral move"
                                               << "<wavelength 600.0>";
        QTest::newRow("spectral window resets") << "spectral reset"
                                                << "<factorycubic?>";
        QTest::newRow("zeroth-order window jogs") << "jog"
                                                  << "<move 10 500>";
        QTest::newRow("zeroth-order window goes to") << "go to"
                                                     << "<goto 1234>";
        QTest::newRow("zeroth order is the whole 0") << "zeroth order"
                                                     << "<wavelength 0>";
        QTest::newRow("zeroth-order window saves") << "zeroth save"
                                                   << "<zeroordersteps ";
        QTest::newRow("zeroth-order window resets") << "zeroth reset"
                                                    << "<factoryzeroordersteps?>";
    }
    void requestsReachTheInstrument() {
        QFETCH(QString, action);
        QFETCH(QString, request);
        MainWindow& w = f.open();
        QVERIFY(f.waitConnected());
        SpectralCalibrationDialog* spectral = w.spectralCalPresenter()->view();
        ZerothOrderCalDialog* zeroth = w.zerothCalPresenter()->view();
        // Yes is queued as the answer, so an action that asks for confirmation, such as clearing
        // the user calibration, goes ahead and sends its request.
        f.prompter->answers = {QMessageBox::Yes};
        const QHash<QString, std::function<void()>> actions{
            {"power", [&] { QTest::mouseClick(w.mainToolBar()->power_switch, Qt::LeftButton); }},
            {"search", [&] { w.menuBarView()->search_action->trigger(); }},
            {"user calibration", [&] { w.menuBarView()->use_user_action->trigger(); }},
            {"clear calibration", [&] { w.menuBarView()->reset_action->trigger(); }},
            {"scan",
             [&] {
                 ScanToolBar* bar = w.scanToolBar();
                 bar->start_spinbox->setValue(500.0);
                 bar->end_spinbox->setValue(501.0);
                 bar->step_spinbox->setValue(1.0);
                 bar->scan_action->trigger();
             }},
            {"spectral move",
             [&] {
                 // The move opens the spectral window from the menu first, then sets 600 nm in its
                 // own spin box before clicking its button.
                 w.menuBarView()->spectral_action->trigger();
                 spectral->wavelength_spinbox->setValue(600.0);
                 spectral->wavelength_button->click();
             }},
            {"spectral reset", [&] { spectral->reset_button->click(); }},
            {"jog", [&] { zeroth->forward_ten_button->click(); }},
            {"go to",
             [&] {
                 zeroth->position_indicator->setValue(1234);
                 zeroth->go_to_button->click();
             }},
            {"zeroth order", [&] { zeroth->zero_button->click(); }},
            {"zeroth save", [&] { zeroth->save_button->click(); }},
            {"zeroth reset", [&] { zeroth->reset_button->click(); }},
        };
        // The received list is cleared after the connection, so only requests caused by the action
        // itself are searched. Each data row's action names a key in the table.
        sim().clearReceived();
        actions.value(action)();
        // On failure the message lists everything the simulator received, joined by spaces, to
        // show what was sent instead.
        QTRY_VERIFY2_WITH_TIMEOUT(
            std::any_of(sim().received().cbegin(), sim().received().cend(),
                        [&](const QString& r) { return r.startsWith(request); }),
            qPrintable(sim().received().join(u' ')), 20000);
        // Checked after every action, so a request that reaches the instrument but also raises
        // something unhandled still fails the row.
        QVERIFY(f.unhandled.isEmpty());
    }

    // What the instrument presenter and the tool bar presenter report reaches the view that
    // shows it.
    void reportsReachTheViews_data() {
        QTest::addColumn<QString>("report");
        QTest::newRow("search progress in the status bar") << "search message";
        QTest::newRow("a new search disconnects") << "disconnected";
        QTest::newRow("menu opens the zeroth-order window") << "zeroth window";
        QTest::newRow("a jog's position in the zeroth-order window") << "position";
        QTest::newRow("output off blanks the display") << "reset";
        QTest::newRow("the instrument's calibration choice in the menu") << "user calibration";
        QTest::newRow("a lost instrument warns") << "warning";
        QTest::newRow("a saved zeroth order is confirmed") << "zeroth saved";
        QTest::newRow("the scan action stops a scan") << "stop";
        // Neither has a cause the simulator can bring about: a device search that fails
        // outright, and a background command failing with an error of no known kind.
        QTest::newRow("a failed search warns") << "search warning";
        QTest::newRow("an unforeseen command failure shows its report") << "error box";
    }
    void reportsReachTheViews() {
        QFETCH(QString, report);
        // The override has to be set before f.open(), because the calibration choice is read while
        // connecting.
        if (report == u"user calibration") {
            // The instrument says it uses its user calibration; the menu starts unchecked.
            sim().setReplyOverride(QStringLiteral("usercal"), "<usercal 1>");
        }
        MainWindow& w = f.open();
        QVERIFY(f.waitConnected());
        ZerothOrderCalDialog* zeroth = w.zerothCalPresenter()->view();
        StatusBar* status = w.statusBarView();
        f.prompter->answers = {QMessageBox::Yes};
        // Pairs the step that causes a report with a predicate that QTRY polls until the view
        // shows that report.
        struct Case {
            std::function<void()> act;
            std::function<bool()> shown;
        };
        const QHash<QString, Case> cases{
            {"search message",
             {[] {},
              [&] { return status->currentMessage() == u"Monochromators search complete."; }}},
            {"disconnected",
             {[&] { w.menuBarView()->search_action->trigger(); },
              [&] { return status->status_value->text() == u"Disconnected"; }}},
            {"zeroth window",
             {[&] { w.menuBarView()->zeroth_order_action->trigger(); },
              [&] { return zeroth->isVisible(); }}},
            {"position",
             {[&] { zeroth->forward_ten_button->click(); },
              [&] { return zeroth->position_indicator->value() == 5010; }}},
            {"reset",
             {[&] { QTest::mouseClick(w.mainToolBar()->power_switch, Qt::LeftButton); },
              [&] { return w.centralView()->wavelength_label->text() == u"---.-"; }}},
            {"user calibration",
             {[] {}, [&] { return w.menuBarView()->use_user_action->isChecked(); }}},
            {"warning",
             {[&] {
                  // Unplugging before the jog makes the jog's command fail, and that failure is
                  // what raises the warning.
                  sim().unplug();
                  zeroth->forward_ten_button->click();
              },
              [&] { return f.prompter->titles().contains(u"Warning"); }}},
            {"zeroth saved",
             {[&] { zeroth->save_button->click(); },
              [&] { return zeroth->statusBar()->currentMessage() == u"Calibration saved."; }}},
            {"search warning",
             {[&] { Q_EMIT w.mainToolBarPresenter()->warning_signal(QStringLiteral("no ports")); },
              [&] { return f.prompter->texts().contains(u"no ports"); }}},
            {"error box",
             {[&] {
                  Q_EMIT w.instrumentPresenter()->error_signal(
                      QStringLiteral("RuntimeError"), QStringLiteral("it broke"),
                      QStringLiteral("RuntimeError: it broke\n"));
              },
              [&] {
                  // Looks among the central view's children for a visible message box whose title,
                  // text and detailed text are the three strings emitted.
                  const auto boxes = w.centralView()->findChildren<QMessageBox*>();
                  return std::any_of(boxes.cbegin(), boxes.cend(), [](const QMessageBox* box) {
                      return box->isVisible() && box->windowTitle() == u"RuntimeError" &&
                             box->text() == u"it broke" &&
                             box->detailedText() == u"RuntimeError: it broke\n";
                  });
              }}},
            {"stop",
             {[&] {
                  // The first trigger of scan_action starts the long scan and the second stops it.
                  // Idle shows that the scan ended long before it reached its end.
                  startLongScan();
                  w.scanToolBar()->scan_action->trigger();
              },
              [&] { return status->status_value->text() == u"Idle"; }}},
        };
        // Every data row names a key in this table.
        const Case& c = cases[report];
        c.act();
        // Ten seconds is allowed because some cases, such as stopping a scan, finish in the
        // background.
        QTRY_VERIFY_WITH_TIMEOUT(c.shown(), 10000);
        QVERIFY(f.unhandled.isEmpty());
    }

    // A connection read whose reply does not read is a warning like any failed command: the
    // log keeps it, the display does not pretend to know, and the console goes on.
    void failedConnectionReadIsReported() {
        // The simulator stays silent on usercal, so the user-calibration read made while
        // connecting gets no reply.
        sim().setSilentOn(QStringLiteral("usercal"));
        MainWindow& w = f.open();
        // Exactly one warning is expected, even after waiting up to 20 s, so the failed read is
        // reported once and not repeated.
        QTRY_COMPARE_WITH_TIMEOUT(f.prompter->titles().count(u"Warning"), 1, 20000);
        QCOMPARE(f.prompter->texts().back(),
                 QStringLiteral("The monochromator did not answer <usercal?> in time, or its "
                                "reply was empty."));
        QVERIFY(f.unhandled.isEmpty());
        QVERIFY(f.log().contains(u"Connecting failed: The monochromator did not answer"));
        QVERIFY(w.isVisible());
        QVERIFY(!w.instrumentConnected());
        // After the failure both the display and the status say Disconnected rather than keeping a
        // wavelength.
        QCOMPARE(w.centralView()->wavelength_label->text(), QStringLiteral("Disconnected"));
        QCOMPARE(statusText(), QStringLiteral("Disconnected"));
        // With no instrument connected, the wavelength action is turned off.
        QVERIFY(!w.mainToolBar()->wavelength_action->isEnabled());
        const QString theme = w.theme();
        // Toggling the theme after the failure shows that the window still responds.
        w.menuBarView()->theme_action->trigger();
        QVERIFY(w.theme() != theme);
    }

    // The switch shows the output as the instrument has it: off after a restart with the
    // grating parked, and on still when parking it is refused, beside the wavelength the
    // instrument reads back.
    void outputSwitchShowsWhatTheInstrumentDoes() {
        // Starts the simulator at position 20000, the same position the output-off request "<goto
        // 20000>" moves to.
        sim().setPosition(20000, true);
        MainWindow& w = f.open();
        QVERIFY(f.waitConnected());
        ToggleSwitch* power = w.mainToolBar()->power_switch;
        // Starting at that position, the switch is off, the wavelength is blank and the energy
        // label is empty.
        QVERIFY(!power->isChecked());
        QCOMPARE(w.centralView()->wavelength_label->text(), QStringLiteral("---.-"));
        QVERIFY(w.centralView()->energy_label->text().isEmpty());

        // Nothing to go back to: switching on leaves it off, and sends nothing.
        sim().clearReceived();
        // With no wavelength to go back to, turning the output on is refused in the window: the
        // switch stays off and the received list stays empty.
        QTest::mouseClick(power, Qt::LeftButton);
        QVERIFY(!power->isChecked());
        QVERIFY(sim().received().isEmpty());

        // A typed wavelength turns the output on, and the switch follows once the move has
        // finished.
        typeWavelength(QStringLiteral("550"));
        QTRY_COMPARE_WITH_TIMEOUT(w.centralView()->wavelength_label->text(),
                                  QStringLiteral("550.0"), 20000);
        QTRY_VERIFY(power->isChecked());
        QVERIFY(f.waitConnected());

        // Writing goto now fails, so the park request that turning the output off sends is
        // refused.
        sim().setErrorOnWrite(QStringLiteral("goto"));
        QTest::mouseClick(power, Qt::LeftButton);
        // The refusal shows a single warning whose text names goto. The switch stays on, the
        // display keeps 550.0 and the simulator has not moved to 20000.
        QTRY_COMPARE_WITH_TIMEOUT(f.prompter->titles().count(u"Warning"), 1, 20000);
        QVERIFY2(f.prompter->texts().back().contains(u"goto"),
                 qPrintable(f.prompter->texts().back()));
        QVERIFY(f.waitConnected());
        QVERIFY(power->isChecked());
        QCOMPARE(w.centralView()->wavelength_label->text(), QStringLiteral("550.0"));
        QVERIFY(sim().position() != 20000);

        // Allowed, it parks: off, and the display blank.
        sim().setErrorOnWrite(QString());
        QTest::mouseClick(power, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!power->isChecked(), 20000);
        QCOMPARE(sim().position(), 20000);
        QCOMPARE(w.centralView()->wavelength_label->text(), QStringLiteral("---.-"));
        QVERIFY(f.unhandled.isEmpty());
    }

    void updateCheckFromTheMenu_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Mode 0 serves status and body, 1 accepts the request but never answers, 2 points the
        // check at an address that refuses the connection.
        QTest::addColumn<int>("mode");  // 0 answers, 1 never answers, 2 refuses
        QTest::addColumn<QString>("label");
        // An empty value puts no demand on the log, because every string contains the empty
        // string.
        QTest::addColumn<QString>("logged");  // a line the log must hold, or empty
        QTest::addColumn<bool>("error_logged");
        QTest::addColumn<bool>("dialog");
        // Each row's dialog value is false, so each row expects nothing unhandled.
        QTest::newRow("newer version") << 200 << utf16("v1-0-1") << 0 << "Version 1.0.1 available"
                                       << "INFO - Update found" << false << false;
        QTest::newRow("this version") << 200 << utf16("1.0") << 0 << "No update available"
                                      << "INFO - No update found" << false << false;
        QTest::newRow("a beta") << 200 << utf16("1.1.0-beta.1") << 0 << "No update available"
                                << "INFO - No update found" << false << false;
        // A 200 reply that is not a version shows the error label, yet no ERROR line is expected
        // in the log.
        QTest::newRow("not a version") << 200 << utf16("soon") << 0 << "Error checking for updates"
                                       << "" << false << false;
        // A 404, a timeout, a refused connection and undecodable bytes each log an ERROR line
        // naming the kind of failure.
        QTest::newRow("404") << 404 << QByteArray("missing") << 0 << "Error checking for updates"
                             << "HTTPError: HTTP Error 404" << true << false;
        QTest::newRow("no answer") << 200 << QByteArray() << 1 << "Error checking for updates"
                                   << "TimeoutError" << true << false;
        QTest::newRow("refused") << 200 << QByteArray() << 2 << "Error checking for updates"
                                 << "NetworkError" << true << false;
        QTest::newRow("neither UTF-16 nor UTF-8")
            << 200 << QByteArray("\xFF\xFF\xFF") << 0 << "Error checking for updates"
            << "ValueError" << true << false;
    }
    void updateCheckFromTheMenu() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, mode);
        QFETCH(QString, label);
        QFETCH(QString, logged);
        QFETCH(bool, error_logged);
        QFETCH(bool, dialog);
        f.update_server->status = status;
        f.update_server->body = body;
        // Only mode 1 makes the server silent. Mode 2 still uses Answer, because the request never
        // reaches this server.
        f.update_server->mode =
            mode == 1 ? LocalHttpServer::Mode::Silent : LocalHttpServer::Mode::Answer;
        if (mode == 2) {
            // The URL variable is set before the window opens, so the check sends its request to
            // the refused address.
            qputenv(update_check::URL_VARIABLE, LocalHttpServer::refusedUrl().toEncoded());
        }
        MainWindow& w = f.open();
        QVERIFY(f.waitConnected());
        // The label is read as soon as the trigger returns, without QTRY, so the menu's check has
        // to be complete by then, timeout included.
        w.menuBarView()->update_action->trigger();
        const QString shown = w.statusBarView()->update_label->text();
        QVERIFY2(label.isEmpty() ? shown.isEmpty() : shown.contains(label), qPrintable(shown));
        const QString log = f.log();
        QVERIFY(log.contains(u"src.MainWindow - INFO - Checking for updates"));
        QVERIFY2(log.contains(logged), qPrintable(log));
        // Compares whether any ERROR line exists with the row's expectation, so rows that expect
        // none fail on any stray error.
        QCOMPARE(log.contains(u" - ERROR - "), error_logged);
        QCOMPARE(f.unhandled.size(), dialog ? 1 : 0);
    }

    // With the check at start on, it starts once while the window is built and answers in the
    // background: a server that does not answer holds up neither the window nor the device
    // search, and no failure of it keeps the console from starting.
    void updateCheckAtStart_data() {
        QTest::addColumn<int>("mode");  // 0 answers, 1 never answers, 2 refuses
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("label");
        QTest::newRow("newer version") << 0 << utf16("2.0") << "Version 2.0 available";
        QTest::newRow("no answer") << 1 << QByteArray() << "Error checking for updates";
        QTest::newRow("refused") << 2 << QByteArray() << "Error checking for updates";
        QTest::newRow("neither UTF-16 nor UTF-8")
            << 0 << QByteArray("\xFF\xFF\xFF") << "Error checking for updates";
    }
    void updateCheckAtStart() {
        QFETCH(int, mode);
        QFETCH(QByteArray, body);
        QFETCH(QString, label);
        f.update_server->body = body;
        f.update_server->mode =
            mode == 1 ? LocalHttpServer::Mode::Silent : LocalHttpServer::Mode::Answer;
        if (mode == 2) {
            qputenv(update_check::URL_VARIABLE, LocalHttpServer::refusedUrl().toEncoded());
        }
        // The start-up check is turned on in the store before the window is built, and the menu's
        // start-up action is expected to show it checked.
        QSettings().setValue(QStringLiteral("src.presenters.MenuBarPresenter/update_on_startup"),
                             1);
        MainWindow& w = f.open();
        QVERIFY(w.menuBarView()->start_up_action->isChecked());
        // With a silent server, the label is still empty once f.open() returns, which shows that
        // the window did not wait for the reply.
        if (mode == 1) {
            QVERIFY(w.statusBarView()->update_label->text().isEmpty());
        }
        // The silent case ends with the error label after the 300 ms fetch timeout set in
        // initTestCase.
        QTRY_VERIFY(w.statusBarView()->update_label->text().contains(label));
        // One request reached the local server, or none when refused. Checking again after the
        // search shows the search added no second check.
        QCOMPARE(f.update_server->requests, mode == 2 ? 0 : 1);
        QVERIFY(f.unhandled.isEmpty());
        QVERIFY(f.waitConnected());
        QCOMPARE(f.update_server->requests, mode == 2 ? 0 : 1);
    }

    void closeAnsweredNo_data() {
        QTest::addColumn<bool>("from_menu");
        // When false, the window is closed during a long scan rather than during the device
        // search.
        QTest::addColumn<bool>("searching");  // else scanning
        QTest::newRow("window closed during a scan") << false << false;
        QTest::newRow("Exit from the menu during a scan") << true << false;
        QTest::newRow("window closed during the device search") << false << true;
    }
    void closeAnsweredNo() {
        QFETCH(bool, from_menu);
        QFETCH(bool, searching);
        if (searching) {
            // Three identity queries at half a second each keep the search going.
            sim().setReplyDelay(500ms);
        }
        MainWindow& w = f.open();
        if (searching) {
            // The search starts once the window is painted.
            QTRY_VERIFY(w.mainToolBarPresenter()->isSearching());
        } else {
            QVERIFY(f.waitConnected());
            startLongScan();
        }
        // A settings snapshot is taken before the close attempt, so any settings write made by a
        // refused close would make the final comparison fail.
        const auto before = MainWindowFixture::settingsSnapshot();
        // The single queued answer is No, so the close is refused.
        f.prompter->answers = {QMessageBox::No};
        if (from_menu) {
            w.menuBarView()->exit_action->trigger();
        } else {
            // When the close is refused, close() returns false.
            QVERIFY(!w.close());
        }
        QCOMPARE(f.prompter->asked.size(), 1);
        const Prompter::Box& box = f.prompter->asked.front();
        // The question is parented to the main window and has No as its default button, so
        // pressing Enter keeps the console running.
        QCOMPARE(box.parent, static_cast<QWidget*>(&w));
        QCOMPARE(box.title, QStringLiteral("Close?"));
        QCOMPARE(box.text, QStringLiteral("Monochromator is still running, close anyway?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.default_button, QMessageBox::No);
        QVERIFY(w.isVisible());
        // The refused close leaves the window shown, the background work running and the stored
        // settings unchanged.
        QVERIFY(w.threadPool()->activeThreadCount() > 0);
        QCOMPARE(MainWindowFixture::settingsSnapshot(), before);
    }

    void closeAnsweredYesDuringAScan() {
        MainWindow& w = f.open();
        QVERIFY(f.waitConnected());
        startLongScan();
        // Yes is queued, so the close question is answered and the window closes at once, during
        // the long scan.
        f.prompter->answers = {QMessageBox::Yes};
        QElapsedTimer clock;
        clock.start();
        // close() returns only after the scan has stopped, so the pool is empty when the elapsed
        // time is checked.
        QVERIFY(w.close());
        // The scan ended at its next stop check, far from its end.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(w.threadPool()->activeThreadCount(), 0);
        QVERIFY(!w.isVisible());
        QCOMPARE(f.prompter->titles(), QStringList{"Close?"});
        QSettings settings;
        // Closing is expected to store every presenter's group and the window's own, including the
        // theme in use and the scan end of 1000 set by startLongScan.
        for (const QString& group : allGroups) {
            QVERIFY2(settings.childGroups().contains(group), qPrintable(group));
        }
        QCOMPARE(settings.value(QStringLiteral("src.MainWindow/theme")).toString(), w.theme());
        QCOMPARE(
            settings.value(QStringLiteral("src.presenters.ToolBarPresenter/end_wave")).toDouble(),
            1000.0);
        // Waiting 700 ms, longer than the scan's half-second step, with no new requests shows that
        // the scan really stopped.
        const qsizetype sent = sim().received().size();
        QTest::qWait(700);
        QCOMPARE(sim().received().size(), sent);
    }

    // Closing while idle asks nothing and still saves the window's settings group.
    void closeWhileIdleAsksNothing() {
        MainWindow& w = f.open();
        QVERIFY(f.waitConnected());
        w.menuBarView()->exit_action->trigger();
        QVERIFY(!w.isVisible());
        QVERIFY(f.prompter->asked.isEmpty());
        QVERIFY(QSettings().childGroups().contains(u"src.MainWindow"));
    }
};

int main(int argc, char* argv[]) {
    // The application object is built before any test runs. The organisation and application names
    // give default-constructed QSettings in the tests the scope they read and write.
    HalvorinApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvorin"));
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
