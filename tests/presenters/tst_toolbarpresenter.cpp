// The main tool bar and its presenter, driven with real key and mouse events, searching among
// simulated instruments that the finder sees through HALVORIN_EXTRA_PORTS.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <vector>

#include "ExtraPorts.h"
#include "FindDevices.h"
#include "InstrumentSimulator.h"
#include "LogCapture.h"
#include "TarvexWidgets/ToggleSwitch.h"
#include "ToolBarPresenter.h"
#include "ToolBarView.h"

using namespace std::chrono_literals;
using TarvexDeviceFinder::DeviceMap;
using TarvexDeviceFinder::TarvexDeviceDetails;

namespace {

// Qt Test cases that build a real main window holding a MainToolBar, hand the bar to a
// MainToolBarPresenter running on the test's own thread pool, and check the bar's widgets together
// with every signal the presenter emits. init gives each test a fresh window, bar and presenter
// and appends each presenter signal to its own list, so a test can compare the whole sequence of
// emissions. plugIn creates simulators and lists their ports in the environment variable before a
// search is started. cleanup waits for the pool before destroying the presenter, window and
// simulators, then restores the palette and unsets the variable.
const QString searching = QStringLiteral("Searching for monochromators");
const QString complete = QStringLiteral("Monochromators search complete.");
// The three queries one identification sends to an instrument; a test that sees exactly this list
// in a simulator knows only one search reached it.
const QStringList identityQueries{"<device?>", "<serial?>", "<firmware?>"};

// Every colour drawn by an icon at 32 px, ignoring the transparent background and the
// half-transparent antialiased rim.
QSet<QRgb> iconColours(const QIcon& icon) {
    // Rendered at 32×32 and converted to non-premultiplied ARGB32, so opaque pixels compare
    // directly with QColor::rgb() values.
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Only fully opaque pixels count, because rim pixels blended with the transparent
            // background would add colours; a one-element set therefore means the whole icon is
            // drawn in that colour.
            if (qAlpha(pixel) == 255) {
                colours.insert(pixel);
            }
        }
    }
    return colours;
}

// The logging category LogCapture listens to; it has to match the category the presenter logs
// under, or the captured list stays empty.
const char presenterLog[] = "src.presenters.ToolBarPresenter";

}  // namespace

class TestMainToolBar : public QObject {
    Q_OBJECT

    QThreadPool pool;
    // The window is the bar's parent as well; presenterOwnsItsView checks that either owner may go
    // first without the bar being deleted twice.
    std::unique_ptr<QMainWindow> window;
    MainToolBar* bar = nullptr;
    std::unique_ptr<MainToolBarPresenter> presenter;
    // Kept alive until cleanup so their ports stay open while searches run; sims[i] has serial
    // 10231 + i, which entryText(i) relies on.
    std::vector<std::unique_ptr<InstrumentSimulator>> sims;
    QPalette saved_palette;

    // What the presenter said, in order.
    QStringList addresses;
    QStringList messages;
    QStringList warnings;
    QList<bool> powers;
    QList<Number> wavelengths;

    // Instruments the finder will see on the next search, in this order.
    void plugIn(int count, std::chrono::milliseconds reply_delay = 0ms) {
        QStringList ports;
        for (int i = 0; i < count; ++i) {
            // Serials continue from the number of simulators already made, so the second one ever
            // plugged in gets 10232, as twoInstrumentsFirstConnectedAtOnce expects.
            auto sim = std::make_unique<InstrumentSimulator>(InstrumentSimulator::Identity{
                QStringLiteral("TMC300"), 10231 + static_cast<long long>(sims.size()),
                QStringLiteral("1.2.0")});
            sim->setReplyDelay(reply_delay);
            ports << sim->portName();
            sims.push_back(std::move(sim));
        }
        // The variable is overwritten, not extended: only the ports made in this call are listed,
        // even when earlier simulators are still held in sims.
        qputenv(EXTRA_PORTS_VARIABLE, ports.join(u':').toLocal8Bit());
    }
    [[nodiscard]] bool waitForSearch() {
        // Polls until the presenter no longer reports a search, giving up after 15000 ms;
        // nodiscard makes callers wrap it in QVERIFY instead of carrying on after a timeout.
        return QTest::qWaitFor([this] { return !presenter->isSearching(); }, 15000);
    }
    QString entryText(int i) const {
        // The text an address box entry is expected to show: model, serial and port, e.g.
        // entryText(1) is "TMC300-10232" followed by the port of sims[1] in parentheses.
        return QStringLiteral("TMC300-%1 (%2)").arg(10231 + i).arg(sims[size_t(i)]->portName());
    }
    // The tool button showing the action, so a test can click it with the mouse as a user would
    // instead of calling trigger().
    QWidget* buttonOf(QAction* action) const { return bar->widgetForAction(action); }
    // Puts the keyboard focus into the wavelength box with a click and replaces its text.
    void typeWavelength(const QString& text) {
        WavelengthSpinBox* box = bar->wavelength_spinbox;
        // Clicks 8 px from the left edge, halfway down, so the click lands in the text part of the
        // box.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        // Focus can arrive only after events are processed, hence the retrying check.
        QTRY_VERIFY(box->hasFocus());
        // Ctrl+A selects the current text, so the typed characters replace it instead of being
        // appended.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    }

private Q_SLOTS:
    void init() {
        // A test that never calls plugIn must see no simulated ports; searchWithoutInstrument
        // depends on this.
        qunsetenv(EXTRA_PORTS_VARIABLE);
        // Saved because iconsAndSwitchFollowTheTheme changes the application palette, which would
        // otherwise leak into later tests.
        saved_palette = QApplication::palette();
        window = std::make_unique<QMainWindow>();
        bar = new MainToolBar(window.get());
        window->addToolBar(bar);
        window->setCentralWidget(new QLabel(QStringLiteral("centre"), window.get()));
        // Searches run on this pool, which is why cleanup has to wait for it before the presenter
        // is destroyed.
        presenter = std::make_unique<MainToolBarPresenter>(bar, &pool);
        connect(presenter.get(), &MainToolBarPresenter::address_signal, this,
                [this](const QString& a) { addresses << a; });
        connect(presenter.get(), &MainToolBarPresenter::message_signal, this,
                [this](const QString& m) { messages << m; });
        connect(presenter.get(), &MainToolBarPresenter::warning_signal, this,
                [this](const QString& w) { warnings << w; });
        connect(presenter.get(), &MainToolBarPresenter::power_signal, this,
                [this](bool on) { powers << on; });
        connect(presenter.get(), &MainToolBarPresenter::wavelength_signal, this,
                [this](const Number& w) { wavelengths << w; });
        // The window must be shown and active for mouse clicks, keyboard focus and key events to
        // reach the bar's widgets.
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() {
        // Waiting first means no search is still talking to a simulator or calling back into the
        // presenter while they are torn down.
        pool.waitForDone();
        // The presenter goes before the window, so it deletes the bar itself and the window is
        // left without it.
        presenter.reset();
        window.reset();
        sims.clear();
        addresses.clear();
        messages.clear();
        warnings.clear();
        powers.clear();
        wavelengths.clear();
        QApplication::setPalette(saved_palette);
        qunsetenv(EXTRA_PORTS_VARIABLE);
    }

    // The presenter owns its bar: the bar goes with it, and a bar that has already gone with
    // its window is not deleted a second time.
    void presenterOwnsItsView() {
        // The guarded pointer turns null when the bar is deleted, showing the presenter deleted
        // it.
        const QPointer<MainToolBar> owned = bar;
        presenter.reset();
        QVERIFY(owned.isNull());
        QVERIFY(window->findChildren<MainToolBar*>().isEmpty());

        // The reverse order: the window deletes its child bar first, and the presenter must then
        // be destroyed without deleting that bar again; the test passes if nothing crashes.
        presenter = std::make_unique<MainToolBarPresenter>(new MainToolBar(window.get()), &pool);
        window.reset();
        presenter.reset();
    }

    // The start of a search and what it found are logged at information level.
    void searchIsLogged() {
        plugIn(1);
        // Capture starts before the search so the message logged as it begins is included.
        LogCapture log(presenterLog);
        presenter->findMonochromators();
        QVERIFY(waitForSearch());
        // Built from the same port, model, serial and version as the simulator, so device_map_text
        // renders it exactly as the presenter's log line should.
        const DeviceMap expected{
            {sims[0]->portName(), TarvexDeviceDetails(sims[0]->portName(), "TMC300", 10231,
                                                      Version::fromString(u"1.2.0"))}};
        // Exactly two information messages, in this order: the start and the result.
        QCOMPARE(log.messages(QtInfoMsg),
                 (QStringList{searching, QStringLiteral("Found monochromators: ") +
                                             TarvexDeviceFinder::device_map_text(expected)}));
    }

    void searchWithoutInstrument() {
        QTest::mouseClick(buttonOf(bar->search_action), Qt::LeftButton);
        // The start message and the disabled action are checked straight after the click, before
        // the search can have finished.
        QCOMPARE(messages, QStringList{searching});
        QVERIFY(!bar->search_action->isEnabled());
        QVERIFY(waitForSearch());
        QCOMPARE(messages, (QStringList{searching, complete}));
        QCOMPARE(bar->address_box->count(), 0);
        QVERIFY(warnings.isEmpty());
        // No address_signal is expected because nothing was connected before.
        QVERIFY(addresses.isEmpty());  // the box was empty already; nothing to let go
        QVERIFY(bar->search_action->isEnabled());
    }

    // The box was laid out empty at the start; the entries a search brings widen what it asks
    // for, to show each whole, port name and all.
    void boxGrowsToItsEntries() {
        // Measured before any entries exist.
        const QSize empty = bar->address_box->sizeHint();
        plugIn(2);
        presenter->findMonochromators();
        QVERIFY(waitForSearch());
        QCOMPARE(bar->address_box->count(), 2);
        const QFontMetrics metrics(bar->address_box->font());
        const int widest = std::max(metrics.horizontalAdvance(entryText(0)),
                                    metrics.horizontalAdvance(entryText(1)));
        // The hint must be strictly wider than both the empty hint and the widest entry text,
        // leaving room for the box's frame and arrow.
        QVERIFY2(bar->address_box->sizeHint().width() > std::max(empty.width(), widest),
                 qPrintable(QStringLiteral("%1 px wide for entries of %2 px")
                                .arg(bar->address_box->sizeHint().width())
                                .arg(widest)));
    }

    void twoInstrumentsFirstConnectedAtOnce() {
        plugIn(2);
        // Turned off before the search, so the check below shows that connecting turned it back
        // on.
        bar->power_switch->setChecked(false);
        presenter->findMonochromators();
        QVERIFY(waitForSearch());

        QCOMPARE(bar->address_box->count(), 2);
        QCOMPARE(bar->address_box->itemText(0), entryText(0));
        QCOMPARE(bar->address_box->itemText(1), entryText(1));
        const TarvexDeviceDetails second(sims[1]->portName(), "TMC300", 10232,
                                         Version::fromString(u"1.2.0"));
        QCOMPARE(bar->address_box->itemData(1).value<TarvexDeviceDetails>(), second);
        // Only the first entry is announced: the first instrument found is connected without user
        // action.
        QCOMPARE(addresses, QStringList{entryText(0)});
        // Connecting shows the output on; the instrument was not told anything about it.
        QVERIFY(bar->power_switch->isChecked());
        QVERIFY(powers.isEmpty());
        QCOMPARE(messages, (QStringList{searching, complete}));

        // The user switches the output off, then picks the other instrument.
        QTest::mouseClick(bar->power_switch, Qt::LeftButton);
        QCOMPARE(powers, QList<bool>{false});
        // Down moves the selection to entry 1, which connects the second instrument.
        QTest::keyClick(bar->address_box, Qt::Key_Down);
        QCOMPARE(addresses, (QStringList{entryText(0), entryText(1)}));
        // The reconnection shows the switch on again without adding a second power signal.
        QVERIFY(bar->power_switch->isChecked());
        QCOMPARE(powers, QList<bool>{false});
    }

    void newSearchLetsTheInstrumentGoAtOnce() {
        plugIn(1);
        presenter->findMonochromators();
        QVERIFY(waitForSearch());
        QCOMPARE(addresses, QStringList{entryText(0)});
        // The delay keeps replies to the next search from arriving before the checks made straight
        // after it.
        sims[0]->setReplyDelay(300ms);
        sims[0]->clearReceived();

        presenter->findMonochromators();
        // Before the event loop has run, and so before any reply can have been read.
        QCOMPARE(addresses, (QStringList{entryText(0), QString()}));
        QCOMPARE(bar->address_box->count(), 0);
        QVERIFY(waitForSearch());
        // The same instrument is found and connected again once the search ends.
        QCOMPARE(addresses, (QStringList{entryText(0), QString(), entryText(0)}));
    }

    void secondSearchWhileOneRunsIsIgnored() {
        // The 200 ms reply delay keeps the first search running while the further requests below
        // are made.
        plugIn(1, 200ms);
        QTest::mouseClick(buttonOf(bar->search_action), Qt::LeftButton);
        QTest::mouseClick(buttonOf(bar->search_action), Qt::LeftButton);
        presenter->findMonochromators();
        // Even with the action enabled again by the main window meanwhile.
        bar->setEnabled(true);
        bar->search_action->trigger();
        QVERIFY(waitForSearch());
        // Only one set of identity queries reached the simulator, so none of the four later
        // requests started a search.
        QCOMPARE(sims[0]->received(), identityQueries);
        QCOMPARE(messages, (QStringList{searching, complete}));
        QCOMPARE(bar->address_box->count(), 1);
        // No worker thread is left running after the search.
        QCOMPARE(pool.activeThreadCount(), 0);
    }

    void searchEndingDuringACommandKeepsSearchDisabled() {
        plugIn(1, 100ms);
        presenter->findMonochromators();
        // The bar is disabled while the search still runs, as a command would do.
        bar->setEnabled(false);  // an instrument command started meanwhile
        QVERIFY(waitForSearch());
        // The end of the search must not re-enable the action while the bar is disabled; enabling
        // the bar afterwards does.
        QVERIFY(!bar->search_action->isEnabled());
        bar->setEnabled(true);
        QVERIFY(bar->search_action->isEnabled());
    }

    void setWavelength_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<double>("sent");
        // A null typed text means the box is left untouched; "200" falls below the minimum 259.9,
        // which is full spectrum, sent as whole with 0; "1200" is bounded to 1100; "550.26" is
        // rounded to one decimal, 550.3.
        QTest::newRow("full spectrum untouched") << QString() << true << 0.0;
        QTest::newRow("below the range is the full spectrum") << "200" << true << 0.0;
        QTest::newRow("above the range is bounded") << "1200" << false << 1100.0;
        QTest::newRow("in range") << "550" << false << 550.0;
        QTest::newRow("lowest wavelength") << "260" << false << 260.0;
        QTest::newRow("rounded to one decimal") << "550.26" << false << 550.3;
        QTest::newRow("minimum typed is the full spectrum") << "259.9" << true << 0.0;
    }
    void setWavelength() {
        QFETCH(QString, typed);
        QFETCH(bool, whole);
        QFETCH(double, sent);
        // isNull separates the untouched row from rows with typed text.
        if (!typed.isNull()) {
            typeWavelength(typed);
        }
        QTest::mouseClick(buttonOf(bar->wavelength_action), Qt::LeftButton);
        QCOMPARE(wavelengths.size(), 1);
        // The whole flag marks the full spectrum, which is sent as 0.
        QCOMPARE(wavelengths[0].isWhole(), whole);
        QCOMPARE(wavelengths[0].toDouble(), sent);
        // Clicking the action's button leaves keyboard focus in the box, so the user can type the
        // next value at once.
        QVERIFY(bar->wavelength_spinbox->hasFocus());
        if (whole) {
            QCOMPARE(bar->wavelength_spinbox->text(), QStringLiteral("Full spectrum"));
        }
    }

    void enterSetsWavelengthOnlyFromTheBox_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("sets");
        // Keys and modifiers are stored as int; keypad Enter carries KeypadModifier as a real
        // keypad key would.
        QTest::newRow("Return in the box") << "box" << int(Qt::Key_Return) << 0 << 1;
        QTest::newRow("Enter on the keypad in the box")
            << "box" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("Return on the address box") << "address" << int(Qt::Key_Return) << 0 << 0;
        QTest::newRow("Return on the power switch") << "switch" << int(Qt::Key_Return) << 0 << 0;
        QTest::newRow("other key in the box") << "box" << int(Qt::Key_Tab) << 0 << 0;
    }
    void enterSetsWavelengthOnlyFromTheBox() {
        QFETCH(QString, target);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, sets);
        // 700 is typed first, so any set the key causes must send 700.
        typeWavelength(QStringLiteral("700"));
        QWidget* widget = bar->wavelength_spinbox;
        if (target == u"address") {
            widget = bar->address_box;
        } else if (target == u"switch") {
            widget = bar->power_switch;
        }
        // Focus moves to the target widget, so the key goes to it and not to the box.
        widget->setFocus();
        QTRY_VERIFY(widget->hasFocus());
        QTest::keyClick(widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(wavelengths.size(), sets);
        if (sets == 1) {
            QCOMPARE(wavelengths[0].toDouble(), 700.0);
            QVERIFY(!wavelengths[0].isWhole());
        }
        // No key in any row may send a power command.
        QVERIFY(powers.isEmpty());
    }

    void altWMovesFocusToTheWavelength() {
        bar->address_box->setFocus();
        QTRY_VERIFY(bar->address_box->hasFocus());
        // Sent to the window, not the box: the label's "&Wavelength" mnemonic and its buddy,
        // checked in startsAsDescribed, move focus to the spin box.
        QTest::keyClick(window.get(), Qt::Key_W, Qt::AltModifier);
        QTRY_VERIFY(bar->wavelength_spinbox->hasFocus());
    }

    void settingWavelengthShowsOutputOnWithoutPowerCommand() {
        // The switch is turned off first, so the check below can show that setting a wavelength
        // turns it on.
        QTest::mouseClick(bar->power_switch, Qt::LeftButton);
        QCOMPARE(powers, QList<bool>{false});
        QVERIFY(!bar->power_switch->isChecked());
        typeWavelength(QStringLiteral("550"));
        QTest::keyClick(bar->wavelength_spinbox, Qt::Key_Return);
        QCOMPARE(wavelengths.size(), 1);
        QCOMPARE(wavelengths[0].toDouble(), 550.0);
        // The switch shows on again, but powers still holds only the user's earlier false.
        QVERIFY(bar->power_switch->isChecked());
        QCOMPARE(powers, QList<bool>{false});
        // A click after that is the user's again.
        QTest::mouseClick(bar->power_switch, Qt::LeftButton);
        QCOMPARE(powers, (QList<bool>{false, false}));
    }

    void setEnabledTouchesExactlyTheControls() {
        // Disabling the bar disables its controls one by one; the label and the bar itself stay
        // enabled.
        bar->setEnabled(false);
        QVERIFY(!bar->search_action->isEnabled());
        QVERIFY(!bar->address_box->isEnabled());
        QVERIFY(!bar->power_switch->isEnabled());
        QVERIFY(!bar->wavelength_spinbox->isEnabled());
        QVERIFY(!bar->wavelength_action->isEnabled());
        QVERIFY(bar->wavelength_label->isEnabled());
        QVERIFY(bar->isEnabled());
        // Disabled controls take no clicks.
        QTest::mouseClick(bar->power_switch, Qt::LeftButton);
        QTest::mouseClick(buttonOf(bar->wavelength_action), Qt::LeftButton);
        QVERIFY(powers.isEmpty());
        QVERIFY(wavelengths.isEmpty());

        bar->setEnabled(true);
        QVERIFY(bar->search_action->isEnabled());
        QVERIFY(bar->wavelength_action->isEnabled());
        // Only the search action and the address box follow enableDeviceSearch; the other controls
        // keep their state.
        bar->enableDeviceSearch(false);
        QVERIFY(!bar->search_action->isEnabled());
        QVERIFY(!bar->address_box->isEnabled());
        QVERIFY(bar->power_switch->isEnabled());
        QVERIFY(bar->wavelength_spinbox->isEnabled());
        QVERIFY(bar->wavelength_action->isEnabled());
    }

    void iconsAndSwitchFollowTheTheme() {
        // Three distinct colours, so each can be traced to the palette role it was set for.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::ButtonText, QColor(0x12, 0xc4, 0x56));
        palette.setColor(QPalette::Dark, QColor(0x80, 0x10, 0x10));
        palette.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x80));
        QApplication::setPalette(palette);

        // Before the update the bar still draws in the colour it read at construction.
        QVERIFY(!iconColours(bar->search_action->icon()).contains(QColor(0x12, 0xc4, 0x56).rgb()));
        presenter->updateTheme(QStringLiteral("light"));
        // After the update every opaque pixel of both icons is in the palette's ButtonText colour.
        QCOMPARE(bar->iconColour(), QColor(0x12, 0xc4, 0x56));
        for (QAction* action : {bar->search_action, bar->wavelength_action}) {
            QCOMPARE(iconColours(action->icon()), QSet<QRgb>{QColor(0x12, 0xc4, 0x56).rgb()});
        }
        bar->power_switch->setChecked(false);
        // With the switch off, its track takes Dark under the "light" theme and Shadow under
        // "dark", per these checks.
        QCOMPARE(bar->power_switch->trackColour(), QColor(0x80, 0x10, 0x10));
        presenter->updateTheme(QStringLiteral("dark"));
        QCOMPARE(bar->power_switch->trackColour(), QColor(0x10, 0x10, 0x80));

        // A bar made under a theme draws in it from the start.
        MainToolBar fresh;
        QCOMPARE(iconColours(fresh.wavelength_action->icon()),
                 QSet<QRgb>{QColor(0x12, 0xc4, 0x56).rgb()});
    }

    void startsAsDescribed() {
        QCOMPARE(bar->contextMenuPolicy(), Qt::PreventContextMenu);
        QCOMPARE(bar->search_action->text(), QStringLiteral("&Search for Tarvex Monochromators"));
        QCOMPARE(bar->search_action->statusTip(),
                 QStringLiteral("Search for connected Tarvex Monochromators over USB."));
        QCOMPARE(bar->wavelength_action->text(), QStringLiteral("Set Wavelength"));
        QCOMPARE(bar->wavelength_label->text(), QStringLiteral("  &Wavelength:  "));
        QCOMPARE(bar->address_box->count(), 0);
        QVERIFY(bar->power_switch->isChecked());
        QCOMPARE(bar->power_switch->sizeHint(), QSize(44, 24));
        QCOMPARE(bar->wavelength_spinbox->text(), QStringLiteral("Full spectrum"));
        // The minimum lies one tenth below the lowest real wavelength and is shown as "Full
        // spectrum".
        QCOMPARE(bar->wavelength_spinbox->minimum(), 259.9);
        QCOMPARE(bar->wavelength_spinbox->maximum(), 1100.0);
        QCOMPARE(bar->wavelength_label->buddy(), bar->wavelength_spinbox);
        // One step up from "Full spectrum" is the lowest real wavelength.
        bar->wavelength_spinbox->stepUp();
        QCOMPARE(bar->wavelength_spinbox->value(), 260.0);

        const QList<QAction*> actions = bar->actions();
        // Eight entries, in order: search, address box, separator, switch, label, spin box,
        // wavelength action, separator.
        QCOMPARE(actions.size(), 8);
        QCOMPARE(actions[0], bar->search_action);
        QCOMPARE(bar->widgetForAction(actions[1]), bar->address_box);
        QVERIFY(actions[2]->isSeparator());
        QCOMPARE(bar->widgetForAction(actions[3]), bar->power_switch);
        QCOMPARE(bar->widgetForAction(actions[4]), bar->wavelength_label);
        QCOMPARE(bar->widgetForAction(actions[5]), bar->wavelength_spinbox);
        QCOMPARE(actions[6], bar->wavelength_action);
        QVERIFY(actions[7]->isSeparator());

        const QString wavelengthTip =
            QStringLiteral("Set the output wavelength of the Tarvex Monochromator.");
        QCOMPARE(bar->wavelength_label->statusTip(), wavelengthTip);
        QCOMPARE(bar->wavelength_spinbox->toolTip(), wavelengthTip);
        QCOMPARE(bar->wavelength_action->statusTip(), wavelengthTip);
        QCOMPARE(bar->power_switch->toolTip(),
                 QStringLiteral("Turn the light output of the Tarvex Monochromator on or off."));
        QCOMPARE(bar->address_box->statusTip(),
                 QStringLiteral("Select the Tarvex Monochromator to control."));
    }
};

// Creates the QApplication the widgets need and runs every private slot as a test, with init and
// cleanup around each.
QTEST_MAIN(TestMainToolBar)
#include "tst_toolbarpresenter.moc"
