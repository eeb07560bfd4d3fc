// The detector chosen on the scan tool bar: kept in the settings store, edited in the Measure
// dialog, and tried there with one reading before a scan.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "FakeDetectors.h"
#include "LogCapture.h"
#include "MeasureDialog.h"
#include "MeasurePresenter.h"
#include "ToolBarView.h"

namespace {

// A Tango attribute setting with a 2.5 s time-out, so the round trip carries a time-out as well as
// the kind and address.
DetectorSetting attributeSetting() {
    DetectorSetting setting;
    setting.kind = DetectorKind::TangoAttribute;
    setting.attribute = QStringLiteral("tango://localhost:10000/lab/meter/1/Current#dbase=no");
    setting.timeout_seconds = 2.5;
    return setting;
}

}  // namespace

// Each test gets a fresh scan tool bar and presenter built on the fake detector factory, and a
// cleared settings store redirected once into a temporary folder.
class TestMeasurePresenter : public QObject {
    Q_OBJECT

    QTemporaryDir settings_dir;
    // init() resets its refusal, hang, reads and answer before every test, so a change one test
    // makes never reaches the next.
    FakeDetectors detectors;
    std::unique_ptr<ScanToolBar> bar;
    std::unique_ptr<MeasurePresenter> presenter;

    // The settings group the scan tool bar keeps its values in.
    static QSettings* group(QSettings& settings) {
        // The group stays open on the caller's QSettings; returning the same object lets a call
        // chain value() or remove() onto it.
        settings.beginGroup(QStringLiteral("src.presenters.ToolBarPresenter"));
        return &settings;
    }

    // Opens the presenter's dialog and returns it; tests call it again after Cancel or Ok to see
    // what a reopened dialog shows.
    MeasureDialog* openDialog() {
        presenter->openDialog();
        return presenter->dialog();
    }

private Q_SLOTS:
    // Runs once before every test function, pointing user-scope native and INI settings at the
    // temporary folder, so each default-constructed QSettings after it reads and writes there.
    void initTestCase() {
        QVERIFY(settings_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
    }
    // With the default answer a reading is wavelength / 100, so at 546.1 nm the value is 5.461, as
    // oneReadingShowsItsOutcome expects.
    void init() {
        QSettings().clear();
        detectors.refusal.clear();
        detectors.hang = false;
        detectors.reads = 0;
        detectors.answer = [](double wavelength, long long) {
            return DetectorReading{wavelength / 100.0, {}};
        };
        // The bar is made first because the presenter takes a pointer to it; cleanup() destroys
        // them in reverse order.
        bar = std::make_unique<ScanToolBar>();
        presenter = std::make_unique<MeasurePresenter>(bar.get(), detectors.factory());
    }
    void cleanup() {
        presenter.reset();
        bar.reset();
    }

    // Each row gives a setting, the string written under measure_kind, and the button text
    // settingText makes from it.
    void settingsRoundTrip_data() {
        QTest::addColumn<DetectorSetting>("setting");
        QTest::addColumn<QString>("storedKind");
        QTest::addColumn<QString>("button");
        QTest::newRow("none") << DetectorSetting{} << "none"
                              << "None";
        QTest::newRow("command") << FakeDetectors::command(QStringLiteral("meter --ch 1"))
                                 << "command"
                                 << "Command: meter --ch 1";
        QTest::newRow("attribute") << attributeSetting() << "attribute"
                                   << "Tango: tango://localhost:10000/lab/meter/1/Current#dbase=no";
    }
    void settingsRoundTrip() {
        QFETCH(DetectorSetting, setting);
        QFETCH(QString, storedKind);
        QFETCH(QString, button);

        // The setting is written, its stored kind checked, then read back by a second bar and
        // presenter, so the comparison cannot pass on state held by the first.
        presenter->setSetting(setting);
        presenter->writeConfig();
        {
            QSettings settings;
            QCOMPARE(group(settings)->value(QStringLiteral("measure_kind")).toString(), storedKind);
        }
        ScanToolBar other_bar;
        MeasurePresenter other(&other_bar, detectors.factory());
        other.readConfig();
        QCOMPARE(other.setting(), setting);
        QCOMPARE(MeasurePresenter::settingText(setting), button);
        // The tool tip invites a choice exactly when the setting is none.
        QCOMPARE(other_bar.measure_button->toolTip().contains(u"Click to choose"),
                 setting.isNone());
    }

    // What another program (the demo script) writes, read as it means it.
    void settingsWrittenByHand() {
        {
            // Every value is written as a string, as another program would write it. readConfig
            // trims the command, turns "2" into 2.0 seconds and emits detector_signal once.
            QSettings settings;
            // The returned pointer is unused; opening the group on this object is what places the
            // setValue calls below in it.
            group(settings);
            settings.setValue(QStringLiteral("measure_kind"), QStringLiteral("command"));
            settings.setValue(QStringLiteral("measure_command"), QStringLiteral(" lamp-signal "));
            settings.setValue(QStringLiteral("measure_signal"), QStringLiteral("Lamp signal"));
            settings.setValue(QStringLiteral("measure_unit"), QStringLiteral("counts"));
            settings.setValue(QStringLiteral("measure_timeout_s"), QStringLiteral("2"));
        }
        QSignalSpy chosen(presenter.get(), &MeasurePresenter::detector_signal);
        presenter->readConfig();
        const DetectorSetting read = presenter->setting();
        QCOMPARE(read.kind, DetectorKind::Command);
        QCOMPARE(read.command, QStringLiteral("lamp-signal"));
        QCOMPARE(read.signal_name, QStringLiteral("Lamp signal"));
        QCOMPARE(read.unit, QStringLiteral("counts"));
        QCOMPARE(read.timeout_seconds, 2.0);
        QCOMPARE(chosen.size(), 1);
        // Without a time-out stored, the default.
        {
            QSettings settings;
            // With the time-out key gone, readConfig falls back to the default.
            group(settings)->remove(QStringLiteral("measure_timeout_s"));
        }
        presenter->readConfig();
        QCOMPARE(presenter->setting().timeout_seconds, DetectorSetting::DEFAULT_TIMEOUT_SECONDS);
    }

    // Each row holds one bad value, and logged names the key the single warning must mention. The
    // kind is matched case-sensitively, a command of spaces counts as missing, and a time-out that
    // is not a positive finite number is refused.
    void corruptValuesMeasureNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QVariant>("timeout");
        QTest::addColumn<QString>("logged");
        // An invalid timeout means the key is not written at all.
        const QVariant none;
        QTest::newRow("unknown kind") << "photodiode"
                                      << "x"
                                      << "" << none << "measure_kind";
        QTest::newRow("kind in capitals") << "Command"
                                          << "x"
                                          << "" << none << "measure_kind";
        QTest::newRow("command without its command") << "command"
                                                     << "  "
                                                     << "" << none << "measure_command";
        QTest::newRow("attribute without its address") << "attribute"
                                                       << "x"
                                                       << "" << none << "measure_attribute";
        QTest::newRow("time-out not a number")
            << "command"
            << "x"
            << "" << QVariant(QStringLiteral("soon")) << "measure_timeout_s";
        QTest::newRow("time-out zero") << "command"
                                       << "x"
                                       << "" << QVariant(0.0) << "measure_timeout_s";
        QTest::newRow("time-out negative") << "attribute"
                                           << ""
                                           << "a/b/c/d" << QVariant(-3.0) << "measure_timeout_s";
        QTest::newRow("time-out not finite")
            << "command"
            << "x"
            << "" << QVariant(QStringLiteral("inf")) << "measure_timeout_s";
    }
    void corruptValuesMeasureNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        QFETCH(QString, attribute);
        QFETCH(QVariant, timeout);
        QFETCH(QString, logged);
        // A setting chosen beforehand shows that readConfig replaces it with none, not leaves it
        // in place.
        presenter->setSetting(FakeDetectors::command());  // chosen before: must not survive
        {
            QSettings settings;
            group(settings);
            settings.setValue(QStringLiteral("measure_kind"), kind);
            settings.setValue(QStringLiteral("measure_command"), command);
            settings.setValue(QStringLiteral("measure_attribute"), attribute);
            if (timeout.isValid()) {
                settings.setValue(QStringLiteral("measure_timeout_s"), timeout);
            }
        }
        LogCapture log("src.presenters.MeasurePresenter");
        presenter->readConfig();
        QVERIFY(presenter->setting().isNone());
        QCOMPARE(bar->measure_button->text(), QStringLiteral("None"));
        const QStringList warnings = log.messages(QtWarningMsg);
        // One warning per read, naming the key that made it fail.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(logged), qPrintable(warnings.first()));
    }

    // The dialog opens showing the current setting. Cancel discards what was typed, Ok applies the
    // trimmed values, emits detector_signal and updates the button, and None turns the reading
    // button off.
    void theDialogEditsTheSetting() {
        presenter->setSetting(FakeDetectors::command(QStringLiteral("old")));
        QSignalSpy chosen(presenter.get(), &MeasurePresenter::detector_signal);
        MeasureDialog* dialog = openDialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->command_edit->text(), QStringLiteral("old"));
        QVERIFY(dialog->command_edit->isEnabled());
        // For a command only the command field is enabled; the attribute address is not.
        QVERIFY(!dialog->attribute_edit->isEnabled());

        // Cancelled: nothing changes.
        dialog->command_edit->setText(QStringLiteral("new"));
        dialog->button_box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(presenter->setting().command, QStringLiteral("old"));
        // Cancel emits no detector_signal.
        QCOMPARE(chosen.size(), 0);

        // Reopened, it shows the setting again, not what was typed and cancelled.
        dialog = openDialog();
        QCOMPARE(dialog->command_edit->text(), QStringLiteral("old"));
        dialog->kind_box->setCurrentIndex(MeasureDialog::AttributeIndex);
        // For an attribute the signal name field is disabled.
        QVERIFY(!dialog->signal_edit->isEnabled());
        dialog->attribute_edit->setText(QStringLiteral("  lab/meter/1/Current "));
        dialog->timeout_spinbox->setValue(4.0);
        dialog->button_box->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(presenter->setting().kind, DetectorKind::TangoAttribute);
        // Spaces around the address are trimmed when Ok applies it.
        QCOMPARE(presenter->setting().attribute, QStringLiteral("lab/meter/1/Current"));
        QCOMPARE(presenter->setting().timeout_seconds, 4.0);
        QCOMPARE(bar->measure_button->text(), QStringLiteral("Tango: lab/meter/1/Current"));

        dialog = openDialog();
        dialog->kind_box->setCurrentIndex(MeasureDialog::NoneIndex);
        QVERIFY(!dialog->reading_button->isEnabled());
        dialog->button_box->button(QDialogButtonBox::Ok)->click();
        QVERIFY(presenter->setting().isNone());
        QCOMPARE(bar->measure_button->text(), QStringLiteral("None"));
    }

    // refused makes the factory decline to build a detector with that reason, and fails makes the
    // reading return no value with an error. Shown is the label text: value, unit and wavelength,
    // or "No reading: " and the reason.
    void oneReadingShowsItsOutcome_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("shown");
        // The default answer gives 546.1 / 100 = 5.461, shown with the dialog's unit nA.
        QTest::newRow("a value with its unit") << false << false << "5.461 nA at 546.1 nm";
        QTest::newRow("a failed reading") << false << true << "No reading: exited with status 3";
        QTest::newRow("a detector that cannot be made")
            << true << false << "No reading: the address does not parse";
    }
    // One reading from the dialog's current contents, at the presenter's current wavelength and
    // step 0; the label shows its outcome and the button comes back enabled.
    void oneReadingShowsItsOutcome() {
        QFETCH(bool, refused);
        QFETCH(bool, fails);
        QFETCH(QString, shown);
        if (refused) {
            detectors.refusal = QStringLiteral("the address does not parse");
        }
        if (fails) {
            detectors.answer = [](double, long long) {
                return DetectorReading{std::nullopt, QStringLiteral("exited with status 3")};
            };
        }
        // This wavelength reaches the detector as the first argument of its answer.
        presenter->setCurrentWavelength(546.1);
        MeasureDialog* dialog = openDialog();
        dialog->kind_box->setCurrentIndex(MeasureDialog::CommandIndex);
        dialog->command_edit->setText(QStringLiteral("read-meter"));
        dialog->unit_edit->setText(QStringLiteral("nA"));
        QTest::mouseClick(dialog->reading_button, Qt::LeftButton);
        // QTRY_COMPARE polls, processing events, until the label shows the outcome or its time
        // limit passes.
        QTRY_COMPARE(dialog->reading_label->text(), shown);
        QVERIFY(dialog->reading_button->isEnabled());
        // The detector tried is the one the dialog shows, not yet the one chosen.
        QCOMPARE(detectors.last_setting.command, QStringLiteral("read-meter"));
        QVERIFY(presenter->setting().isNone());
        // A refused detector is never read, so there is no wavelength or step from this reading to
        // check.
        if (!refused) {
            QCOMPARE(detectors.last_wavelength.load(), 546.1);
            QCOMPARE(detectors.last_step.load(), 0LL);
        }
    }

    // A detector that does not answer is stopped when the dialog closes: the console does not
    // wait for its time-out to end.
    void closingTheDialogStopsAReading() {
        // With hang set, the reading started below does not finish by itself.
        detectors.hang = true;
        MeasureDialog* dialog = openDialog();
        dialog->kind_box->setCurrentIndex(MeasureDialog::CommandIndex);
        dialog->command_edit->setText(QStringLiteral("never-answers"));
        dialog->reading_button->click();
        // Waiting for the first read makes sure the reading is under way before the dialog closes;
        // the button stays disabled while it runs.
        QTRY_COMPARE(detectors.reads.load(), 1);
        QVERIFY(!dialog->reading_button->isEnabled());
        dialog->button_box->button(QDialogButtonBox::Cancel)->click();
        // The timer measures how long destroying the presenter blocks; staying under 2000 ms shows
        // the reading is stopped rather than left to run to its time-out.
        QElapsedTimer waited;
        waited.start();
        presenter.reset();  // waits for the reading
        QVERIFY(waited.elapsed() < 2000);
    }
};

// A full QApplication is needed because the dialog and tool bar are widgets.
QTEST_MAIN(TestMeasurePresenter)
#include "tst_measurepresenter.moc"
