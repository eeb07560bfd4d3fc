// The console loses its instrument, by an unplugging or a dead port, and takes it up again when
// it comes back under another port name: the simulated instrument is found through links of the
// test's own, named in HALVORIN_EXTRA_PORTS, and plugged back in under another one.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <chrono>
#include <functional>

#include "MainWindowFixture.h"
#include "MenuBarView.h"
#include "Monochromator.h"
#include "ReconnectWatcher.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "TarvexWidgets/ToggleSwitch.h"
#include "ToolBarPresenter.h"
#include "ToolBarView.h"

using namespace std::chrono_literals;

namespace {

const QString lostText = QStringLiteral("Disconnected");

// The user's ways of meeting a lost instrument.
enum class Loss {
    Idle,               // unplugged while nobody talks to it
    MidScan,            // unplugged by the instrument during a scan
    WavelengthRequest,  // unplugged while idle, noticed by the next wavelength request
    MenuCalibration,    // ... by the user-calibration switch, read on the interface thread
};

}  // namespace

Q_DECLARE_METATYPE(Loss)

class TestMainWindowReconnect : public QObject {
    Q_OBJECT

    MainWindowFixture f;

    MainWindow& window() { return *f.window; }
    InstrumentSimulator& sim() { return *f.sim; }
    QString statusText() { return window().statusBarView()->status_value->text(); }
    QComboBox* addressBox() { return window().mainToolBar()->address_box; }
    ReconnectWatcher* watcher() {
        return window().instrumentPresenter()->findChild<ReconnectWatcher*>();
    }
    [[nodiscard]] QString link(const QString& name) const { return f.temp.filePath(name); }
    [[nodiscard]] QString entry(const QString& name, qint64 serial = 10231) const {
        return QStringLiteral("TMC300-%1 (%2)").arg(serial).arg(link(name));
    }
    // The fixture's link and the ones a test plugs the instrument back in under.
    void listExtraPorts() {
        qputenv("HALVORIN_EXTRA_PORTS",
                QStringList{f.linkPath(), link("second"), link("third")}.join(u':').toLocal8Bit());
    }

    void openConnected() {
        listExtraPorts();
        f.open();
        QVERIFY(f.waitConnected());
        QCOMPARE(addressBox()->currentText(), entry("mono"));
    }

    [[nodiscard]] bool waitLost() {
        return QTest::qWaitFor(
            [this] {
                return statusText() == lostText && watcher()->isWatching() &&
                       window().threadPool()->activeThreadCount() == 0;
            },
            20000);
    }

    // Loses the instrument the way `loss` says; returns with the console showing it lost.
    void lose(Loss loss) {
        switch (loss) {
            case Loss::Idle:
                sim().unplug();
                break;
            case Loss::MidScan: {
                ScanToolBar* bar = window().scanToolBar();
                bar->start_spinbox->setValue(400.0);
                bar->end_spinbox->setValue(420.0);
                bar->step_spinbox->setValue(1.0);
                bar->delay_spinbox->setValue(0.1);
                bar->scan_action->trigger();
                QTRY_VERIFY(sim().received().contains(u"<wavelengthd 403.0>"));
                sim().setUnplugOnRequest(2);
                break;
            }
            case Loss::WavelengthRequest:
                sim().unplug();
                window().mainToolBar()->wavelength_spinbox->setValue(600.0);
                window().mainToolBar()->wavelength_action->trigger();
                break;
            case Loss::MenuCalibration:
                sim().unplug();
                window().menuBarView()->use_user_action->trigger();
                break;
        }
        QVERIFY(waitLost());
        QVERIFY(!QFile::exists(f.linkPath()));
    }

private Q_SLOTS:
    void initTestCase() { update_check::setFetchTimeout(300ms); }
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    // However it was lost, the instrument that comes back, under another port name or its own,
    // is selected and read, in place of its old entry, without a move; and nothing is asked of
    // a port while none exists.
    void takesTheInstrumentBackUnderAnotherPort_data() {
        QTest::addColumn<Loss>("loss");
        QTest::addColumn<int>("warnings");   // message boxes of the background command
        QTest::addColumn<int>("unhandled");  // error reports of the interface thread
        QTest::addColumn<QString>("back");   // the link it comes back under
        QTest::newRow("unplugged while idle") << Loss::Idle << 0 << 0 << "second";
        QTest::newRow("unplugged during a scan") << Loss::MidScan << 1 << 0 << "second";
        QTest::newRow("noticed by a wavelength request")
            << Loss::WavelengthRequest << 1 << 0 << "second";
        QTest::newRow("noticed by the calibration switch")
            << Loss::MenuCalibration << 0 << 1 << "second";
        QTest::newRow("back on the same port") << Loss::MidScan << 1 << 0 << "mono";
    }
    void takesTheInstrumentBackUnderAnotherPort() {
        QFETCH(Loss, loss);
        QFETCH(int, warnings);
        QFETCH(int, unhandled);
        QFETCH(QString, back);
        openConnected();
        lose(loss);
        QCOMPARE(f.prompter->titles().count(u"Warning"), warnings);
        QCOMPARE(f.unhandled.size(), unhandled);
        QCOMPARE(addressBox()->currentText(), entry("mono"));
        if (loss == Loss::Idle) {
            QCOMPARE(window().statusBarView()->currentMessage(),
                     QStringLiteral("%1 is gone; it is selected again when it comes back")
                         .arg(entry("mono")));
        }

        // Moved by hand while it was away: what the console shows afterwards is read anew.
        sim().setPosition(9719, true);
        QTest::qWait(1500);  // a look or two while no port exists
        sim().clearReceived();
        QVERIFY(sim().plugIn(link(back)));
        QVERIFY(QTest::qWaitFor(
            [this, &back] {
                return statusText() == u"Idle" && addressBox()->currentText() == entry(back);
            },
            10000));

        QCOMPARE(window().centralView()->wavelength_label->text(), QStringLiteral("550.0"));
        QCOMPARE(window().statusBarView()->currentMessage(),
                 QStringLiteral("Reconnected to %1").arg(entry(back)));
        QCOMPARE(addressBox()->count(), 1);
        QVERIFY(!watcher()->isWatching());
        // Identified, then read: queries only, the grating where the hand left it.
        const QStringList received = sim().received();
        QCOMPARE(received.mid(0, 3), (QStringList{"<device?>", "<serial?>", "<firmware?>"}));
        for (const QString& request : received) {
            QVERIFY2(request.contains(u'?'), qPrintable(request));
        }
        QVERIFY(received.contains(u"<wavelength?>"));
        QCOMPARE(sim().position(), 9719);
        // The port that went is not asked for again; nothing else went wrong.
        QVERIFY(
            !f.log().contains(QStringLiteral("Error parsing response from %1").arg(f.linkPath())));
        QCOMPARE(f.prompter->titles().count(u"Warning"), warnings);
        QCOMPARE(f.unhandled.size(), unhandled);

        // And it works again.
        window().mainToolBar()->wavelength_spinbox->setValue(500.0);
        window().mainToolBar()->wavelength_action->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(window().centralView()->wavelength_label->text(),
                                  QStringLiteral("500.0"), 10000);
    }

    // Another instrument that turns up meanwhile is not taken for the lost one.
    void anotherInstrumentIsNotTaken() {
        openConnected();
        lose(Loss::WavelengthRequest);
        InstrumentSimulator other({QStringLiteral("TMC300"), 20462, QStringLiteral("1.2.0")});
        other.setMotionTimeScale(0.0);
        QVERIFY(other.setLink(link("second")));
        QVERIFY(QTest::qWaitFor([&] { return other.received().size() >= 3; }, 5000));
        QTest::qWait(1500);
        QCOMPARE(statusText(), lostText);
        QCOMPARE(addressBox()->currentText(), entry("mono"));
        QVERIFY(watcher()->isWatching());
        QCOMPARE(other.received(), (QStringList{"<device?>", "<serial?>", "<firmware?>"}));

        QVERIFY(sim().plugIn(link("third")));
        QTRY_COMPARE_WITH_TIMEOUT(addressBox()->currentText(), entry("third"), 10000);
        QTRY_COMPARE(statusText(), QStringLiteral("Idle"));
    }

    // Gone again as soon as it was found: the read that failed is a warning, starts the watch
    // over, and the instrument is taken where it comes back next.
    void aReconnectionLostAgainWatchesOn() {
        openConnected();
        lose(Loss::WavelengthRequest);
        sim().setUnplugOnRequest(4);  // answers the search's three questions, then goes
        QVERIFY(sim().plugIn(link("second")));
        QTRY_COMPARE_WITH_TIMEOUT(f.prompter->titles().count(u"Warning"), 2, 10000);
        QVERIFY(f.prompter->texts().back().startsWith(u"Error communicating with monochromator"));
        QVERIFY(f.unhandled.isEmpty());
        QVERIFY(waitLost());
        QVERIFY(!window().statusBarView()->currentMessage().startsWith(u"Reconnected"));

        QVERIFY(sim().plugIn(link("third")));
        QTRY_COMPARE_WITH_TIMEOUT(addressBox()->currentText(), entry("third"), 10000);
        QTRY_COMPARE(statusText(), QStringLiteral("Idle"));
        QCOMPARE(addressBox()->count(), 1);
        QCOMPARE(window().statusBarView()->currentMessage(),
                 QStringLiteral("Reconnected to %1").arg(entry("third")));
    }

    // While it is away the display says so, greyed, and nothing that needs it can be used;
    // back, everything is as before.
    void aLostInstrumentShowsAndDisablesUntilItIsBack_data() {
        QTest::addColumn<Loss>("loss");
        QTest::newRow("unplugged while idle") << Loss::Idle;
        QTest::newRow("unplugged during a scan") << Loss::MidScan;
    }
    void aLostInstrumentShowsAndDisablesUntilItIsBack() {
        QFETCH(Loss, loss);
        openConnected();
        MainToolBar* bar = window().mainToolBar();
        CentralWidget* display = window().centralView();
        const QList<QObject*> needInstrument{static_cast<QObject*>(bar->power_switch),
                                             bar->wavelength_spinbox,
                                             bar->wavelength_action,
                                             window().scanToolBar()->scan_action,
                                             window().menuBarView()->use_user_action,
                                             window().menuBarView()->reset_action};
        const auto enabled = [](QObject* item) {
            if (auto* action = qobject_cast<QAction*>(item)) {
                return action->isEnabled();
            }
            return qobject_cast<QWidget*>(item)->isEnabled();
        };
        for (QObject* item : needInstrument) {
            QVERIFY2(enabled(item), item->metaObject()->className());
        }

        lose(loss);
        QVERIFY(display->isDisconnected());
        QCOMPARE(display->wavelength_label->text(), lostText);
        QVERIFY(!display->wavelength_label->isEnabled());
        QVERIFY(display->energy_label->text().isEmpty());
        for (QObject* item : needInstrument) {
            QVERIFY2(!enabled(item), item->metaObject()->className());
        }
        // Finding it again is still the user's to ask for.
        QVERIFY(bar->search_action->isEnabled());
        QVERIFY(bar->address_box->isEnabled());

        QVERIFY(sim().plugIn(link("second")));
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("Idle"), 10000);
        QVERIFY(!display->isDisconnected());
        QVERIFY(display->wavelength_label->isEnabled());
        QVERIFY(display->wavelength_label->text() != lostText);
        for (QObject* item : needInstrument) {
            QVERIFY2(enabled(item), item->metaObject()->className());
        }
    }

    // A reply that does not come while the instrument is taken back is a warning, not an
    // unexpected error; the status bar keeps to "Disconnected", the watch goes on until the
    // instrument reads, and an unplugging after that is noticed again.
    void aSilentReplyWhileReconnectingWatchesOn() {
        auto limits = TarvexMonochromator::defaultWaitLimits();
        const auto saved = limits;
        limits.reply_timeout = 500ms;
        TarvexMonochromator::setDefaultWaitLimits(limits);
        const auto restore =
            qScopeGuard([saved] { TarvexMonochromator::setDefaultWaitLimits(saved); });
        openConnected();
        lose(Loss::Idle);
        sim().setSilentOn(QStringLiteral("wavelength"));
        QVERIFY(sim().plugIn(link("second")));
        QTRY_COMPARE_WITH_TIMEOUT(f.prompter->titles().count(u"Warning"), 1, 10000);
        QVERIFY2(f.prompter->texts().back().contains(u"<wavelength?>"),
                 qPrintable(f.prompter->texts().back()));
        QVERIFY(f.unhandled.isEmpty());
        QCOMPARE(statusText(), lostText);
        QVERIFY(!window().statusBarView()->currentMessage().startsWith(u"Reconnected"));
        QVERIFY(watcher()->isWatching());
        // Tried again at the next looks, without another box for the same failure.
        QTest::qWait(2500);
        QCOMPARE(f.prompter->titles().count(u"Warning"), 1);
        QCOMPARE(statusText(), lostText);

        sim().setSilentOn(QString());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("Idle"), 10000);
        QCOMPARE(window().statusBarView()->currentMessage(),
                 QStringLiteral("Reconnected to %1").arg(entry("second")));
        QVERIFY(window().instrumentConnected());
        QVERIFY(watcher()->isFollowing());

        sim().unplug();
        QVERIFY(waitLost());
        QVERIFY(f.unhandled.isEmpty());
    }

    // A search or another choice in the address box is the user's; the watch gives way.
    void aSearchEndsTheWatch() {
        openConnected();
        lose(Loss::WavelengthRequest);
        window().menuBarView()->search_action->trigger();
        QVERIFY(!watcher()->isWatching());
        QTRY_VERIFY_WITH_TIMEOUT(!window().mainToolBarPresenter()->isSearching(), 10000);
        QCOMPARE(addressBox()->count(), 0);
        sim().clearReceived();
        QVERIFY(sim().plugIn(link("second")));
        QTest::qWait(2500);
        QCOMPARE(sim().received(), QStringList());
        QCOMPARE(addressBox()->count(), 0);
    }
};

QTEST_MAIN(TestMainWindowReconnect)
#include "tst_mainwindowreconnect.moc"
