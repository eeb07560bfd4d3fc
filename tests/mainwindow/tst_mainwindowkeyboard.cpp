// The console by keyboard alone: key events on the real main window, connected to a simulated
// instrument found by the device search. Scans start and stop from the keyboard, the wavelength
// is one shortcut away, Tab walks both tool bars in the order they are drawn, every menu entry
// is reached through its mnemonics and the tool windows close with Escape.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "AboutView.h"
#include "LicenseView.h"
#include "MainWindowFixture.h"
#include "MenuBarPresenter.h"
#include "MenuBarView.h"
#include "SpectralCalPresenter.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "TarvexWidgets/ToggleSwitch.h"
#include "ToolBarView.h"
#include "ZerothOrderPresenter.h"
#include "calibration_views/SpectralCalView.h"
#include "calibration_views/ZerothOrderView.h"

namespace {

// The letter after the single '&' of a menu text, upper case; empty when there is none.
QString mnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] == u'&') {
                ++i;
                continue;
            }
            return text.mid(i + 1, 1).toUpper();
        }
    }
    return {};
}

Qt::Key keyOf(const QString& letter) {
    return static_cast<Qt::Key>(Qt::Key_A + (letter[0].unicode() - u'A'));
}

}  // namespace

class TestMainWindowKeyboard : public QObject {
    Q_OBJECT

    MainWindowFixture f;

    MainWindow& window() { return *f.window; }
    ScanToolBar* scanBar() { return window().scanToolBar(); }
    QAction* scanAction() { return scanBar()->scan_action; }

    void openConnectedAndActive() {
        f.open();
        QVERIFY(f.waitConnected());
        window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
    }

    // The widget that has the keyboard focus now: where a key pressed by the user goes.
    static QWidget* focused() {
        QWidget* widget = QApplication::focusWidget();
        return widget != nullptr ? widget : QApplication::activeWindow();
    }
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused(), Qt::Key(key), modifiers);
    }

    [[nodiscard]] bool scanRuns() {
        return QTest::qWaitFor(
            [this] {
                return window().instrumentPresenter()->isRunning() &&
                       window().statusBarView()->scan_progress->isVisible();
            },
            20000);
    }
    [[nodiscard]] bool idle() {
        return QTest::qWaitFor(
            [this] {
                return !window().instrumentPresenter()->isRunning() &&
                       window().statusBarView()->status_value->text() == u"Idle";
            },
            30000);
    }

    QWidget* scanBox(const QString& name) {
        if (name == u"start")
            return scanBar()->start_spinbox;
        if (name == u"end")
            return scanBar()->end_spinbox;
        if (name == u"step")
            return scanBar()->step_spinbox;
        if (name == u"delay")
            return scanBar()->delay_spinbox;
        return nullptr;
    }

private Q_SLOTS:
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    // Started from the window (F5) or from a box (Return), stopped with F5 or Escape. The scan
    // is 400 to 1000 nm with a second at each step: it runs until the key stops it.
    void scanStartsAndStopsByKeyboard_data() {
        QTest::addColumn<QString>("focus");  // "" leaves the focus where the window put it
        QTest::addColumn<int>("startKey");
        QTest::addColumn<int>("stopKey");
        QTest::newRow("F5, F5") << "" << int(Qt::Key_F5) << int(Qt::Key_F5);
        QTest::newRow("F5, Escape") << "" << int(Qt::Key_F5) << int(Qt::Key_Escape);
        QTest::newRow("Return in end, Escape")
            << "end" << int(Qt::Key_Return) << int(Qt::Key_Escape);
        QTest::newRow("Enter in start, F5") << "start" << int(Qt::Key_Enter) << int(Qt::Key_F5);
        QTest::newRow("Return in step, Escape")
            << "step" << int(Qt::Key_Return) << int(Qt::Key_Escape);
        QTest::newRow("Return in delay, F5") << "delay" << int(Qt::Key_Return) << int(Qt::Key_F5);
    }
    void scanStartsAndStopsByKeyboard() {
        QFETCH(QString, focus);
        QFETCH(int, startKey);
        QFETCH(int, stopKey);
        openConnectedAndActive();
        scanBar()->start_spinbox->setValue(400.0);
        scanBar()->end_spinbox->setValue(1000.0);
        scanBar()->step_spinbox->setValue(1.0);
        scanBar()->delay_spinbox->setValue(1.0);
        if (!focus.isEmpty()) {
            scanBox(focus)->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(scanBox(focus)->hasFocus());
        }

        press(startKey);
        QVERIFY(scanAction()->isChecked());
        QVERIFY(scanRuns());
        // The boxes are disabled while the scan runs; the key still reaches the window.
        press(stopKey);
        QVERIFY(!scanAction()->isChecked());
        QVERIFY(idle());
        QVERIFY2(window().statusBarView()->currentMessage().startsWith(u"Scan stopped at 400.0 nm"),
                 qPrintable(window().statusBarView()->currentMessage()));
        QVERIFY(f.unhandled.isEmpty());
    }

    // Escape with no scan running stops nothing and starts nothing.
    void escapeWithoutAScanDoesNothing() {
        openConnectedAndActive();
        QSignalSpy triggered(scanAction(), &QAction::triggered);
        press(Qt::Key_Escape);
        QCOMPARE(triggered.count(), 0);
        QVERIFY(!window().instrumentPresenter()->isRunning());
    }

    // Ctrl+L, then the number typed over the old one and Return, from anywhere in the window.
    void ctrlLThenTypingSetsTheWavelength_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("scan end box") << "end";
        QTest::newRow("address box") << "address";
    }
    void ctrlLThenTypingSetsTheWavelength() {
        QFETCH(QString, from);
        openConnectedAndActive();
        QWidget* start = from == u"address"
                             ? static_cast<QWidget*>(window().mainToolBar()->address_box)
                             : scanBox(from);
        start->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(start->hasFocus());

        press(Qt::Key_L, Qt::ControlModifier);
        WavelengthSpinBox* box = window().mainToolBar()->wavelength_spinbox;
        QTRY_VERIFY(box->hasFocus());
        const auto* edit = box->findChild<QLineEdit*>();
        QVERIFY(edit != nullptr);
        QVERIFY(!edit->text().isEmpty());
        QCOMPARE(edit->selectedText(), edit->text());
        QTest::keyClicks(focused(), QStringLiteral("550"));
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(window().centralView()->wavelength_label->text(),
                                  QStringLiteral("550.0"), 20000);
        QVERIFY(idle());
        QCOMPARE(box->value(), 550.0);
    }

    // Tab from the first tool bar control walks every control of both bars, the buttons of the
    // actions included, left to right, the main bar before the scan bar.
    void tabReachesEveryToolBarControlInOrder() {
        openConnectedAndActive();
        QList<QWidget*> expected;
        for (QToolBar* bar :
             {static_cast<QToolBar*>(window().mainToolBar()), static_cast<QToolBar*>(scanBar())}) {
            QList<QWidget*> controls;
            for (QAction* action : bar->actions()) {
                QWidget* widget = bar->widgetForAction(action);
                if (widget == nullptr || action->isSeparator() || !widget->isVisible() ||
                    qobject_cast<QLabel*>(widget) != nullptr || !widget->isEnabled()) {
                    continue;
                }
                if (qobject_cast<QLabel*>(widget) == nullptr &&
                    widget->metaObject()->className() != QByteArray("IconWidget")) {
                    controls.append(widget);
                }
            }
            std::ranges::sort(controls, {},
                              [](QWidget* w) { return w->mapToGlobal(QPoint()).x(); });
            expected.append(controls);
        }
        // The actions' buttons are among them, and so is the switch.
        QVERIFY(expected.contains(
            window().mainToolBar()->widgetForAction(window().mainToolBar()->search_action)));
        QVERIFY(expected.contains(
            window().mainToolBar()->widgetForAction(window().mainToolBar()->wavelength_action)));
        QVERIFY(expected.contains(window().mainToolBar()->power_switch));
        QVERIFY(expected.contains(scanBar()->widgetForAction(scanAction())));
        QVERIFY(expected.contains(scanBar()->measure_button));
        QCOMPARE(expected.size(), 11);

        expected.first()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(expected.first()->hasFocus());
        QList<QWidget*> reached{expected.first()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            press(Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            // A spin box's focus may sit on its line edit.
            while (now != nullptr && !expected.contains(now) && now->parentWidget() != nullptr &&
                   qobject_cast<QToolBar*>(now->parentWidget()) == nullptr) {
                now = now->parentWidget();
            }
            reached.append(now);
        }
        QCOMPARE(reached, expected);

        // Space on the focused scan button starts a scan like a click.
        QVERIFY(scanBar()->widgetForAction(scanAction())->hasFocus());
        scanBar()->delay_spinbox->setValue(1.0);
        press(Qt::Key_Space);
        QVERIFY(scanAction()->isChecked());
        press(Qt::Key_Escape);
        QVERIFY(idle());
    }

    // Each entry of each menu, reached by Alt and the menu's letter, then the entry's letter;
    // the letters of one menu are all different, so one key press chooses one entry.
    void everyMenuEntryIsReachedByMnemonics() {
        openConnectedAndActive();
        MenuBar* bar = window().menuBarView();
        QStringList titles;
        int entries = 0;
        for (QAction* menu_action : bar->actions()) {
            QMenu* menu = menu_action->menu();
            QVERIFY(menu != nullptr);
            const QString title = mnemonicOf(menu_action->text());
            QVERIFY2(!title.isEmpty(), qPrintable(menu_action->text()));
            QVERIFY2(!titles.contains(title), qPrintable(menu_action->text()));
            titles.append(title);

            QStringList letters;
            for (QAction* entry : menu->actions()) {
                if (entry->isSeparator()) {
                    continue;
                }
                const QString letter = mnemonicOf(entry->text());
                QVERIFY2(!letter.isEmpty(), qPrintable(entry->text()));
                QVERIFY2(!letters.contains(letter), qPrintable(entry->text()));
                letters.append(letter);
            }
            for (QAction* entry : menu->actions()) {
                if (entry->isSeparator()) {
                    continue;
                }
                // Only whether the keys reach it: what it does is tested elsewhere.
                QObject::disconnect(entry, &QAction::triggered, nullptr, nullptr);
                QObject::disconnect(entry, &QAction::toggled, nullptr, nullptr);
                entry->setEnabled(true);
                QSignalSpy triggered(entry, &QAction::triggered);

                press(keyOf(title), Qt::AltModifier);
                QTRY_VERIFY2(QApplication::activePopupWidget() == menu, qPrintable(entry->text()));
                QTest::keyClick(menu, keyOf(mnemonicOf(entry->text())));
                QTRY_COMPARE(triggered.count(), 1);
                QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
                ++entries;
            }
        }
        QCOMPARE(titles, (QStringList{"F", "C", "V", "H"}));
        QVERIFY(entries > titles.size());
    }

    // The calibration windows, About and both licence windows close with Escape, hidden: shown
    // again they hold what they held.
    void escapeClosesTheToolWindows_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("spectral calibration") << "spectral";
        QTest::newRow("zeroth order") << "zeroth";
        QTest::newRow("about") << "about";
        QTest::newRow("licence") << "license";
        QTest::newRow("third party licence") << "third party";
    }
    void escapeClosesTheToolWindows() {
        QFETCH(QString, which);
        openConnectedAndActive();
        MenuBar* bar = window().menuBarView();
        MenuBarPresenter* menus = window().menuBarPresenter();
        const std::map<QString, std::pair<QAction*, QWidget*>> windows{
            {"spectral", {bar->spectral_action, window().spectralCalPresenter()->view()}},
            {"zeroth", {bar->zeroth_order_action, window().zerothCalPresenter()->view()}},
            {"about", {bar->about_action, menus->aboutWindow()}},
            {"license", {bar->license_action, menus->licenseWindow()}},
            {"third party", {bar->third_party_action, menus->thirdPartyWindow()}}};
        const auto [action, tool] = windows.at(which);
        action->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(tool));
        tool->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(tool));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!tool->isVisible());
        QVERIFY(window().isVisible());
        action->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(tool));
    }

    // The zeroth-order window shows where the grating stands from the first opening, before
    // anything has moved it.
    void zerothOrderWindowOpensAtTheGratingsPosition() {
        openConnectedAndActive();
        window().menuBarView()->zeroth_order_action->trigger();
        ZerothOrderCalDialog* view = window().zerothCalPresenter()->view();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QCOMPARE(view->position_indicator->value(), 5000);
    }

    // Before the search has connected anything the switch is disabled and shows neither On nor
    // Off; connected, it shows the output's state again.
    void powerSwitchIsNeutralWithoutAnInstrument() {
        f.open();
        ToggleSwitch* power = window().mainToolBar()->power_switch;
        QVERIFY(!window().instrumentConnected());
        QVERIFY(!power->isEnabled());
        QVERIFY(power->isNeutral());
        QVERIFY(f.waitConnected());
        QVERIFY(power->isEnabled());
        QVERIFY(!power->isNeutral());
        QVERIFY(power->isChecked());
    }
};

QTEST_MAIN(TestMainWindowKeyboard)
#include "tst_mainwindowkeyboard.moc"
