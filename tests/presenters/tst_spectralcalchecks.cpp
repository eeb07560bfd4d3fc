// What the spectral calibration window guards: points kept while the window is closed and the
// instrument stays the same, fits that must not reach the instrument, implausible measured
// values, and the offer of the new user calibration after a save.
#include "SpectralCalFixture.h"

namespace {

// Five points at 20 steps per nm, as measured.
const QByteArray kRising =
    "300,6000,300\n400,8000,400\n500,10000,500\n700,14000,700\n800,16000,800\n";
// The same with 650 typed for 700: the least-squares cubic turns back at 830.6 nm.
const QByteArray kTypo =
    "300,6000,300\n400,8000,400\n500,10000,500\n700,14000,650\n800,16000,800\n";

}  // namespace

class TestSpectralCalChecks : public SpectralCalFixture {
    Q_OBJECT

    [[nodiscard]] QString warning() { return view().fit_warning_label->text(); }
    [[nodiscard]] bool warningShown() { return !view().fit_warning_label->isHidden(); }

    // Clicks Save with a prompter that answers Yes to everything; returns what it was asked.
    QStringList save(QStringList* texts = nullptr) {
        ScriptedPrompter prompter;
        prompter.answers = {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes};
        QTest::mouseClick(view().save_button, Qt::LeftButton);
        if (texts != nullptr) {
            *texts = prompter.texts();
        }
        return prompter.titles();
    }

private Q_SLOTS:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Another instrument ends the run only when the user agrees, asked with the Clear Table
    // question: at once while the window is open, at its next opening while it is hidden.
    // The same instrument found on another port keeps the points without a question.
    void anotherInstrumentAsksBeforeClearing_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("rows_after");
        QTest::newRow("other instrument, open, yes")
            << "TMC300-20777 (ttyACM5)" << true << QMessageBox::Yes << true << 0;
        QTest::newRow("other instrument, open, no")
            << "TMC300-20777 (ttyACM5)" << true << QMessageBox::No << true << 2;
        QTest::newRow("other instrument, hidden, yes")
            << "TMC300-20777 (ttyACM5)" << false << QMessageBox::Yes << true << 0;
        QTest::newRow("same instrument, other port")
            << "TMC300-10231 (ttyACM9)" << true << QMessageBox::Yes << false << 2;
        QTest::newRow("selection cleared") << "" << false << QMessageBox::Yes << false << 2;
    }
    void anotherInstrumentAsksBeforeClearing() {
        QFETCH(QString, selected);
        QFETCH(bool, open);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(int, rows_after);
        openShown();
        twoMeasuredRows();
        if (!open) {
            QTest::mouseClick(view().close_button, Qt::LeftButton);
        }
        ScriptedPrompter prompter;
        prompter.answers = {answer};
        spectral->instrumentSelected(selected);
        if (!open) {
            QVERIFY(prompter.asked.isEmpty());  // not over a hidden window
            QCOMPARE(table().model()->rowCount(), 2);
            openShown();
        }
        QCOMPARE(prompter.titles(), asked ? QStringList{"Restart Calibration"} : QStringList{});
        QCOMPARE(table().model()->rowCount(), rows_after);
        QCOMPARE(spectral->calibrationData().size(), rows_after);
        QCOMPARE(spectral->calibrationModel()->equation().has_value(), rows_after == 2);
        // Asked once: a later opening does not ask again.
        QTest::mouseClick(view().close_button, Qt::LeftButton);
        openShown();
        QCOMPARE(prompter.asked.size(), asked ? 1 : 0);
    }

    // A fit that does not rise is drawn with a warning beside its quality, and Save says why
    // it refuses; putting the typo right takes both away.
    void fitThatDoesNotRiseCannotBeSaved() {
        openShown();
        QVERIFY(!warningShown());
        importRows(kTypo);
        QCOMPARE(fitted().x.size(), 840);
        QVERIFY(warningShown());
        QVERIFY2(warning().contains(u"stops rising with the wavelength at 830.6 nm"),
                 qPrintable(warning()));
        QVERIFY(view().fit_quality_label->text().startsWith(u"Fit of degree 3 through 5 points"));

        sim().clearReceived();
        QStringList texts;
        QCOMPARE(save(&texts), QStringList{"Calibration Warning"});
        QVERIFY2(texts.value(0).startsWith(u"This calibration cannot be saved."),
                 qPrintable(texts.value(0)));
        QVERIFY(texts.value(0).contains(u"830.6 nm"));
        QVERIFY(saved.isEmpty());
        QVERIFY(sim().received().isEmpty());

        enterMeasured(3, QStringLiteral("700"));
        QVERIFY(!warningShown());
        QCOMPARE(save().value(0), QStringLiteral("Save Calibration"));
        QCOMPARE(saved.size(), 1);
    }

    // Two rows measured at one wavelength give no fit: no curve, the reason beside the
    // quality, and Save names it.
    void sharedMeasuredWavelengthIsRefused() {
        openShown();
        moveTo(QStringLiteral("500"));
        moveTo(QStringLiteral("700"));
        enterMeasured(0, QStringLiteral("600"));
        enterMeasured(1, QStringLiteral("600"));
        QVERIFY(!spectral->calibrationModel()->equation());
        QVERIFY(fitted().x.isEmpty());
        QVERIFY(view().fit_quality_label->text().isEmpty());
        QVERIFY2(warning().contains(u"same measured wavelength, 600 nm"), qPrintable(warning()));
        QStringList texts;
        QCOMPARE(save(&texts), QStringList{"Calibration Warning"});
        QVERIFY2(texts.value(0).contains(u"same measured wavelength"), qPrintable(texts.value(0)));
        QVERIFY(saved.isEmpty());
    }

    // As many points as coefficients: the quality says the fit is exact, not "RMS 0.00".
    void exactFitSaysSo_data() {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QString>("quality");
        QTest::newRow("2 points") << QByteArray("500,10000,500\n700,14000,700\n")
                                  << "Fit of degree 1 through 2 points\n"
                                     "exact fit: add a point to check it";
        QTest::newRow("4 points") << QByteArray(
                                         "300,6000,300\n500,10000,500\n"
                                         "700,14000,700\n900,18000,900\n")
                                  << "Fit of degree 3 through 4 points\n"
                                     "exact fit: add a point to check it";
        QTest::newRow("5 points") << kRising
                                  << "Fit of degree 3 through 5 points\n"
                                     "RMS residual: 0.00 steps\n"
                                     "Largest residual: 0.00 steps at 300.0 nm";
    }
    void exactFitSaysSo() {
        QFETCH(QByteArray, rows);
        QFETCH(QString, quality);
        openShown();
        importRows(rows);
        const QString shown = view().fit_quality_label->text();
        // The largest of residuals that are all about 0 may fall on any row.
        QCOMPARE(shown.section(u'\n', 0, 1), quality.section(u'\n', 0, 1));
        QVERIFY(!warningShown());
    }

    // The table's editor takes any double; a measured value outside 1 to 5000 nm is refused
    // with a warning once the editor has closed, and neither the row nor the fit changes.
    void implausibleMeasuredValueIsRefused_data() {
        QTest::addColumn<QString>("typed");  // through the editor
        QTest::addColumn<double>("set");     // straight into the model, as a paste would
        QTest::newRow("typed 6000") << "6000" << 0.0;
        QTest::newRow("1e308") << QString() << 1e308;
    }
    void implausibleMeasuredValueIsRefused() {
        QFETCH(QString, typed);
        QFETCH(double, set);
        openShown();
        twoMeasuredRows();
        const CalibrationEquation before = *spectral->calibrationModel()->equation();
        ScriptedPrompter prompter;
        if (!typed.isEmpty()) {
            enterMeasured(0, typed);
        } else {
            QVERIFY(!table().model()->setData(table().model()->index(0, 1), set));
        }
        QTRY_COMPARE(prompter.titles(), QStringList{"Calibration Warning"});
        QVERIFY2(prompter.texts().value(0).contains(u"between 1 and 5000 nm"),
                 qPrintable(prompter.texts().value(0)));
        QCOMPARE(rows().value(0).value(1), QStringLiteral("501.50"));
        QCOMPARE(spectral->calibrationData().value(0).second.wavelength, 501.5);
        QCOMPARE(*spectral->calibrationModel()->equation(), before);
    }

    // Saved while the instrument uses its factory calibration, the new one is offered; Yes
    // switches the instrument over and the answer reaches whoever follows its mode.
    void saveOffersTheUserCalibration_data() {
        QTest::addColumn<bool>("in_use");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("in_use_after");
        QTest::newRow("factory, yes") << false << QMessageBox::Yes << true << true;
        QTest::newRow("factory, no") << false << QMessageBox::No << true << false;
        QTest::newRow("user already") << true << QMessageBox::Yes << false << true;
    }
    void saveOffersTheUserCalibration() {
        QFETCH(bool, in_use);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(bool, in_use_after);
        mono().useUserCalibration(in_use);
        openShown();
        twoMeasuredRows();
        QSignalSpy mode(&mono(), &MonochromatorPresenter::user_cal_signal);
        ScriptedPrompter prompter;
        prompter.answers = {QMessageBox::Yes, QMessageBox::Ok, answer};
        QTest::mouseClick(view().save_button, Qt::LeftButton);
        QStringList titles{"Save Calibration", "User Calibration Saved"};
        if (asked) {
            titles << "Use User Calibration";
            QCOMPARE(prompter.texts().value(2),
                     QStringLiteral("The monochromator uses its factory calibration. Use the new "
                                    "user calibration now?"));
            QCOMPARE(prompter.asked.value(2).default_button, QMessageBox::No);
        }
        QCOMPARE(prompter.titles(), titles);
        QCOMPARE(sim().usesUserCalibration(), in_use_after);
        QVERIFY(!mode.isEmpty());
        QCOMPARE(mode.last().at(0).toBool(), in_use_after);
    }
};

QTEST_MAIN(TestSpectralCalChecks)
#include "tst_spectralcalchecks.moc"
