// Calibration points to and from CSV files through the spectral calibration window's context
// menu, and the fit quality the window shows for them.
#include "SpectralCalFixture.h"

class TestSpectralCalPoints : public SpectralCalFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Five evenly spaced points on a line but for the middle one, 70 steps off: the cubic
    // leaves the residuals 6 * (1, -4, 6, -4, 1), so RMS 6 * sqrt(14) and the largest, 36, in
    // the middle row, named by the wavelength it was set to.
    void fitQualityNamesWorstRow() {
        openShown();
        const QString path = files.filePath(QStringLiteral("outlier.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            "set_wavelength_nm,position_steps,measured_wavelength_nm\n"
            "400.0,8020,401.0\n"
            "500.0,10020,501.0\n"
            "600.0,12090,601.0\n"
            "700.0,14020,701.0\n"
            "800.0,16020,801.0\n");
        file.close();
        spectral->import_file = path;
        spectral->importPoints();
        QCOMPARE(view().fit_quality_label->text(),
                 QStringLiteral("Fit of degree 3 through 5 points\n"
                                "RMS residual: 22.45 steps\n"
                                "Largest residual: 36.00 steps at 600.0 nm"));
    }

    // Export writes every row; an import into a new run brings back the same rows and the same
    // equation, after the usual question since the table was not empty.
    void pointsRoundTrip() {
        openShown();
        twoMeasuredRows();
        moveTo(QStringLiteral("900"));  // a row not measured yet travels too
        const QList<QStringList> before = rows();
        const CalibrationEquation equation = *spectral->calibrationModel()->equation();
        const QString path = files.filePath(QStringLiteral("points.csv"));
        spectral->export_file = path;
        chooseFromTableMenu(QStringLiteral("Export Points\u2026"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.value(0),
                 QByteArray("set_wavelength_nm,position_steps,measured_wavelength_nm"));
        QVERIFY(lines.value(1).startsWith("500.0,"));
        QVERIFY(lines.value(1).endsWith(",501.5"));

        ScriptedPrompter prompter;
        prompter.answers = {QMessageBox::Yes};
        spectral->import_file = path;
        chooseFromTableMenu(QStringLiteral("Import Points\u2026"));
        QCOMPARE(prompter.titles(), QStringList{"Restart Calibration"});
        QCOMPARE(rows(), before);
        QCOMPARE(*spectral->calibrationModel()->equation(), equation);
        QCOMPARE(plotted().x, (QList<double>{0.0, 501.5, 698.25}));
        QCOMPARE(fitted().x.size(), 840);
        QVERIFY(view().fit_quality_label->text().contains(u"2 points"));

        // The imported rows are a run like any other: a new measured value refits.
        enterMeasured(2, QStringLiteral("901"));
        QVERIFY(view().fit_quality_label->text().contains(u"3 points"));
    }

    void importRefusals_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad number on line 3")
            << QByteArray(
                   "set_wavelength_nm,position_steps,measured_wavelength_nm\n"
                   "400.0,8000,401.0\n"
                   "500.0,ten thousand,501.0\n")
            << QMessageBox::Yes << "Line 3:";
        QTest::newRow("no header")
            << QByteArray("400.0,8000,401.0\n") << QMessageBox::Yes << "Line 1:";
        QTest::newRow("good file, clear answered no")
            << QByteArray(
                   "set_wavelength_nm,position_steps,measured_wavelength_nm\n"
                   "400.0,8000,401.0\n")
            << QMessageBox::No << QString();
    }

    // A file that does not read is refused whole, naming the line, before anything is asked;
    // a No to the clear question keeps the rows too.
    void importRefusals() {
        QFETCH(QByteArray, content);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QString, message);
        openShown();
        twoMeasuredRows();
        const QList<QStringList> before = rows();
        const CalibrationEquation equation = *spectral->calibrationModel()->equation();
        const QString path = files.filePath(QStringLiteral("import.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();

        ScriptedPrompter prompter;
        prompter.answers = {answer};
        spectral->import_file = path;
        spectral->importPoints();
        QCOMPARE(prompter.asked.size(), 1);
        if (message.isEmpty()) {
            QCOMPARE(prompter.titles(), QStringList{"Restart Calibration"});
        } else {
            QCOMPARE(prompter.titles(), QStringList{"Import Points"});
            QCOMPARE(prompter.asked.value(0).icon, QMessageBox::Warning);
            QVERIFY2(prompter.texts().value(0).contains(message),
                     qPrintable(prompter.texts().value(0)));
        }
        QCOMPARE(rows(), before);
        QCOMPARE(*spectral->calibrationModel()->equation(), equation);
        QCOMPARE(spectral->calibrationData().size(), 2);
    }

    // Nothing chosen, nothing done; a file that cannot be written is reported.
    void cancelledAndFailedExport() {
        openShown();
        twoMeasuredRows();
        ScriptedPrompter prompter;
        spectral->export_file.clear();
        spectral->exportPoints();
        spectral->import_file.clear();
        spectral->importPoints();
        QVERIFY(prompter.asked.isEmpty());
        QCOMPARE(table().model()->rowCount(), 2);

        spectral->export_file = files.filePath(QStringLiteral("no/such/folder/points.csv"));
        spectral->exportPoints();
        QCOMPARE(prompter.titles(), QStringList{"Export Points"});
        QVERIFY(prompter.texts().value(0).contains(u"points.csv"));
    }
};

QTEST_MAIN(TestSpectralCalPoints)
#include "tst_spectralcalpoints.moc"
