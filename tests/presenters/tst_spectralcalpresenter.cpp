// The spectral calibration window and its presenter against the simulated instrument: rows from
// moves, measured values into the fit and the plot, saving, deleting, clearing, resetting, the
// window's place and its theme.
#include "QueuedSpy.h"
#include "SpectralCalFixture.h"

class TestSpectralCalPresenter : public SpectralCalFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void openingShowsAnEmptyRun() {
        openShown();
        QCOMPARE(view().windowTitle(),
                 QStringLiteral("Tarvex Monochromator User Spectral Calibration"));
        QCOMPARE(table().model()->rowCount(), 0);
        QCOMPARE(table().model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Set Wavelength (nm)"));
        QCOMPARE(table().model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("Measured Wavelength (nm)"));
        QCOMPARE(view().wavelength_spinbox->value(), 260.0);
        QCOMPARE(view().wavelength_spinbox->text(), QStringLiteral("260.0 nm"));
        QVERIFY(view().fit_quality_label->text().isEmpty());
        QVERIFY(plotted().x.isEmpty());
        QVERIFY(fitted().x.isEmpty());
        QVERIFY(view().size().width() >= 950 && view().size().height() >= 550);
    }

    // A move adds the row with the reported position; a second move to the same wavelength
    // renews that row in place (measured value back to 0) instead of adding one.
    void movingAddsOneRowPerWavelength() {
        openShown();
        moveTo(QStringLiteral("550"));
        QCOMPARE(sim().received().filter(u"<wavelength ").value(0),
                 QStringLiteral("<wavelength 550.0>"));
        QCOMPARE(rows(), (QList<QStringList>{{"550.00", "0.00"}}));
        QCOMPARE(spectral->calibrationData().size(), 1);
        QCOMPARE(spectral->calibrationData().constFirst().second.position, sim().position());
        const long long first_position = sim().position();

        moveTo(QStringLiteral("600"));
        enterMeasured(0, QStringLiteral("551.2"));
        QCOMPARE(rows(), (QList<QStringList>{{"550.00", "551.20"}, {"600.00", "0.00"}}));

        // The grating is pushed aside by hand; the renewed row carries where it lands now.
        sim().setPosition(first_position + 500, true);
        view().wavelength_spinbox->setValue(550.0);
        QTest::mouseClick(view().wavelength_button, Qt::LeftButton);
        QVERIFY(f.waitIdle());
        QTRY_COMPARE(rows(), (QList<QStringList>{{"550.00", "0.00"}, {"600.00", "0.00"}}));
        QCOMPARE(spectral->calibrationData().size(), 2);
        QCOMPARE(spectral->calibrationData().constFirst().first, 550.0);
        QCOMPARE(spectral->calibrationData().constFirst().second.position, sim().position());
        QCOMPARE(spectral->calibrationData().constFirst().second.wavelength, 0.0);
    }

    void typedWavelengthIsBounded_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("sent");
        QTest::addColumn<QString>("request");
        QTest::newRow("above the range") << "2000" << 1100.0 << "<wavelength 1100.0>";
        QTest::newRow("below the range") << "5" << 260.0 << "<wavelength 260.0>";
        QTest::newRow("more decimals than shown") << "550.26" << 550.3 << "<wavelength 550.3>";
    }
    // Enter finishes the typing first, so the instrument is sent where the entry then shows.
    void typedWavelengthIsBounded() {
        QFETCH(QString, typed);
        QFETCH(double, sent);
        QFETCH(QString, request);
        openShown();
        QSignalSpy moves(spectral.get(), &SpectralCalibrationPresenter::wavelength_signal);
        moveTo(typed);
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.at(0).at(0).toDouble(), sent);
        QCOMPARE(view().wavelength_spinbox->value(), sent);
        QCOMPARE(sim().received().filter(u"<wavelength ").value(0), request);
        QCOMPARE(spectral->calibrationData().value(0).first, sent);
    }

    void otherWavelengthReports_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("added");
        QTest::newRow("main tool bar, window open") << 0 << true << 1;
        QTest::newRow("main tool bar, window closed") << 0 << false << 0;
        QTest::newRow("scan, window open") << 1 << true << 0;
        QTest::newRow("zeroth order, window open") << 2 << true << 0;
    }
    // Every wavelength setting made while the window is open records a row, wherever it was
    // asked for; readings without a position and the zeroth order do not.
    void otherWavelengthReports() {
        QFETCH(int, source);
        QFETCH(bool, open);
        QFETCH(int, added);
        openShown();
        if (!open) {
            spectral->closeDialog();
            QVERIFY(!view().isVisible());
        }
        QueuedSpy reports(&mono(), &MonochromatorPresenter::wavelength_signal);
        if (source == 0) {
            mono().wavelengthClicked(Number(640.5));
        } else if (source == 1) {
            mono().startWavelengthScan(WavelengthScan{500.0, 502.5, 1.0, 0.0});
        } else {
            mono().wavelengthClicked(Number(0));
        }
        QVERIFY(f.waitIdle());
        QTRY_VERIFY(!reports.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(table().model()->rowCount(), added);
        QCOMPARE(spectral->calibrationData().size(), added);
    }

    // One measured value shows its point and no curve; a second one draws a straight line
    // sampled from 260 to 1099 nm, and the fit's quality appears below the table.
    void measuredValuesDrawPointsAndLine() {
        openShown();
        moveTo(QStringLiteral("500"));
        moveTo(QStringLiteral("700"));
        enterMeasured(0, QStringLiteral("501.5"));
        QCOMPARE(plotted().x, (QList<double>{0.0, 501.5}));
        QCOMPARE(plotted().y.size(), 2);
        QVERIFY(fitted().x.isEmpty());
        QVERIFY(view().fit_quality_label->text().isEmpty());

        enterMeasured(1, QStringLiteral("698.25"));
        QCOMPARE(plotted().x, (QList<double>{501.5, 698.25}));
        QCOMPARE(fitted().x.size(), 840);
        QCOMPARE(fitted().x.constFirst(), 260.0);
        QCOMPARE(fitted().x.constLast(), 1099.0);
        const QList<double> line = fitted().y;
        QVERIFY(qAbs(line[839] - 2 * line[420] + line[1]) < 1e-6);  // straight
        const std::optional<CalibrationEquation> equation =
            spectral->calibrationModel()->equation();
        QVERIFY(equation.has_value());
        QCOMPARE(equation->cubic().toDouble(), 0.0);
        QCOMPARE(equation->quadratic().toDouble(), 0.0);
        const QString quality = view().fit_quality_label->text();
        QVERIFY2(quality.contains(u"degree 1") && quality.contains(u"2 points"),
                 qPrintable(quality));
        // Two points give a line through both: residuals of 0 that prove nothing.
        QVERIFY2(quality.contains(u"exact fit: add a point to check it"), qPrintable(quality));
        QVERIFY2(!quality.contains(u"RMS"), qPrintable(quality));
        QCOMPARE(table().model()->columnCount(), 2);
    }

    // The fit quality names the worst point by its row's set wavelength and follows every
    // refit, including the one that takes the equation away.
    void fitQualityFollowsRefits() {
        openShown();
        moveTo(QStringLiteral("400"));
        moveTo(QStringLiteral("600"));
        moveTo(QStringLiteral("800"));
        enterMeasured(0, QStringLiteral("400"));
        enterMeasured(1, QStringLiteral("600"));
        enterMeasured(2, QStringLiteral("800"));
        // Three points give a parabola through all of them.
        QVERIFY2(view().fit_quality_label->text().contains(u"degree 2 through 3 points"),
                 qPrintable(view().fit_quality_label->text()));

        const std::optional<FitQuality> quality = spectral->calibrationModel()->fitQuality();
        QVERIFY(quality.has_value());
        selectRow(0);
        QTest::keyClick(&table(), Qt::Key_Delete);
        QVERIFY(view().fit_quality_label->text().contains(u"degree 1 through 2 points"));
        selectRow(0);
        QTest::keyClick(&table(), Qt::Key_Delete);
        QVERIFY(view().fit_quality_label->text().isEmpty());
        QVERIFY(fitted().x.isEmpty());
    }

    void saving_data() {
        QTest::addColumn<int>("measured");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("one measured row") << 1 << QMessageBox::Yes << false;
        QTest::newRow("two, answered no") << 2 << QMessageBox::No << false;
        QTest::newRow("two, answered yes") << 2 << QMessageBox::Yes << true;
    }
    // Saving needs an equation and a Yes; then the instrument gets the four coefficients and
    // the window says so in its status bar and a message. The rows stay for a further save.
    void saving() {
        QFETCH(int, measured);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, written);
        openShown();
        moveTo(QStringLiteral("500"));
        moveTo(QStringLiteral("700"));
        enterMeasured(0, QStringLiteral("501.5"));
        if (measured == 2) {
            enterMeasured(1, QStringLiteral("698.25"));
        }
        sim().clearReceived();
        ScriptedPrompter prompter;
        prompter.answers = {answer};
        QTest::mouseClick(view().save_button, Qt::LeftButton);

        if (measured == 1) {
            QCOMPARE(prompter.titles(), QStringList{"Calibration Warning"});
            QCOMPARE(prompter.texts(), QStringList{notEnough});
            QCOMPARE(prompter.asked.value(0).icon, QMessageBox::Warning);
        } else {
            QCOMPARE(prompter.titles().value(0), QStringLiteral("Save Calibration"));
            QCOMPARE(prompter.texts().value(0),
                     QStringLiteral("Save the current calibration values to the monochromator?"));
            QCOMPARE(prompter.asked.value(0).default_button, QMessageBox::No);
        }
        if (!written) {
            QVERIFY(saved.isEmpty());
            QVERIFY(sim().received().isEmpty());
            QVERIFY(view().statusBar()->currentMessage().isEmpty());
            return;
        }
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.constFirst(), *spectral->calibrationModel()->equation());
        // The present coefficients are read first, to be written back should a write fail.
        const QStringList received = sim().received().mid(4);
        QCOMPARE(sim().received().mid(0, 4),
                 (QStringList{"<cubic?>", "<quadratic?>", "<linear?>", "<constant?>"}));
        QCOMPARE(received.value(0), QStringLiteral("<cubic 0>"));
        QCOMPARE(received.value(1), QStringLiteral("<quadratic 0>"));
        QVERIFY(received.value(2).startsWith(u"<linear "));
        QVERIFY(received.value(3).startsWith(u"<constant "));
        QCOMPARE(view().statusBar()->currentMessage(), QStringLiteral("Calibration saved."));
        // The simulated instrument uses its factory calibration: the new one is offered, and
        // the default answer (No) keeps the factory one.
        QCOMPARE(prompter.titles(), (QStringList{"Save Calibration", "User Calibration Saved",
                                                 "Use User Calibration"}));
        QVERIFY(!sim().usesUserCalibration());
        QCOMPARE(prompter.texts().value(1),
                 QStringLiteral("User spectral calibration has been saved successfully."));
        QCOMPARE(table().model()->rowCount(), 2);
    }

    void deleting_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("Delete key") << false;
        QTest::newRow("context menu") << true;
    }
    // Both cells of a row selected remove that row once, and its point leaves the fit.
    void deleting() {
        QFETCH(bool, fromMenu);
        openShown();
        moveTo(QStringLiteral("400"));
        moveTo(QStringLiteral("500"));
        moveTo(QStringLiteral("600"));
        enterMeasured(0, QStringLiteral("400.5"));
        enterMeasured(1, QStringLiteral("500.5"));
        enterMeasured(2, QStringLiteral("600.5"));
        selectRow(1);
        QCOMPARE(table().selectionModel()->selectedIndexes().size(), 2);

        if (fromMenu) {
            QCOMPARE(
                chooseFromTableMenu(QStringLiteral("Delete Row(s)"), 1),
                (QStringList{"Delete Row(s)", "", "Export Points\u2026", "Import Points\u2026"}));
        } else {
            QTest::keyClick(&table(), Qt::Key_Delete);
        }
        QCOMPARE(rows(), (QList<QStringList>{{"400.00", "400.50"}, {"600.00", "600.50"}}));
        QCOMPARE(spectral->calibrationData().size(), 2);
        QVERIFY(!spectral->calibrationModel()->measuredData().contains(500.0));
        QCOMPARE(plotted().x, (QList<double>{400.5, 600.5}));
        QVERIFY(view().fit_quality_label->text().contains(u"2 points"));
    }

    void deleteKeyWhileTypingKeepsRows_data() {
        QTest::addColumn<bool>("inCell");
        QTest::newRow("cell editor") << true;
        QTest::newRow("wavelength entry") << false;
    }
    // The Delete key in a text being typed edits that text; it removes no row, even with the
    // row selected.
    void deleteKeyWhileTypingKeepsRows() {
        QFETCH(bool, inCell);
        openShown();
        moveTo(QStringLiteral("500"));
        QWidget* typing = nullptr;
        if (inCell) {
            table().setFocus();
            table().setCurrentIndex(table().model()->index(0, 1));
            QTest::keyClick(&table(), Qt::Key_F2);
            typing = table().indexWidget(table().currentIndex());
            QVERIFY(typing != nullptr);
        } else {
            selectRow(0);
            typing = view().wavelength_spinbox;
            typing->setFocus();
        }
        QTest::keyClick(typing, Qt::Key_Home);
        QTest::keyClick(typing, Qt::Key_Delete);
        QCOMPARE(table().model()->rowCount(), 1);
        if (!inCell) {
            QCOMPARE(view().wavelength_spinbox->text(), QStringLiteral("00.0 nm"));
        }
    }

    void clearing_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("left");
        QTest::newRow("no") << QMessageBox::No << 2;
        QTest::newRow("yes") << QMessageBox::Yes << 0;
    }
    void clearing() {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, left);
        openShown();
        twoMeasuredRows();
        sim().clearReceived();
        ScriptedPrompter prompter;
        prompter.answers = {answer};
        QTest::mouseClick(view().clear_button, Qt::LeftButton);
        QCOMPARE(prompter.titles(), QStringList{"Restart Calibration"});
        QCOMPARE(prompter.texts(),
                 QStringList{"Are you sure you want remove all data and restart the "
                             "calibration procedure?"});
        QCOMPARE(table().model()->rowCount(), left);
        QCOMPARE(spectral->calibrationData().size(), left);
        QCOMPARE(plotted().x.size(), left);
        QCOMPARE(fitted().x.isEmpty(), left == 0);
        QCOMPARE(view().fit_quality_label->text().isEmpty(), left == 0);
        QVERIFY(sim().received().isEmpty());
    }

    void resetting_data() {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("no") << QMessageBox::No;
        QTest::newRow("yes") << QMessageBox::Yes;
    }
    // Yes copies the factory equation into the user equation; the table is not touched.
    void resetting() {
        QFETCH(QMessageBox::StandardButton, answer);
        openShown();
        twoMeasuredRows();
        sim().clearReceived();
        ScriptedPrompter prompter;
        prompter.answers = {answer};
        QTest::mouseClick(view().reset_button, Qt::LeftButton);
        QCOMPARE(prompter.titles(), QStringList{"Reset Calibration"});
        QCOMPARE(
            prompter.texts(),
            QStringList{"Are you sure you want reset spectral calibration to factory values?"});
        QCOMPARE(sim().received().contains(u"<factorycubic?>"), answer == QMessageBox::Yes);
        QCOMPARE(prompter.asked.size(), 1);
        QCOMPARE(table().model()->rowCount(), 2);
    }

    // Closing hides the window and writes its place; the next opening puts it back there with
    // every point the user measured.
    void reopeningRestoresPlaceAndKeepsPoints() {
        openShown();
        moveTo(QStringLiteral("550"));
        view().resize(1010, 640);
        view().move(120, 80);
        QTest::mouseClick(view().close_button, Qt::LeftButton);
        QVERIFY(!view().isVisible());
        QCOMPARE(IsolatedSettings::get(group, "pos").toPoint(), QPoint(120, 80));
        QCOMPARE(IsolatedSettings::get(group, "geometry").toRect().size(), QSize(1010, 640));
        // Hidden, it keeps its rows until the next opening.
        QCOMPARE(table().model()->rowCount(), 1);

        openShown();
        QCOMPARE(view().pos(), QPoint(120, 80));
        QCOMPARE(view().size(), QSize(1010, 640));
        QCOMPARE(table().model()->rowCount(), 1);
        QCOMPARE(spectral->calibrationData().size(), 1);
        QCOMPARE(view().wavelength_spinbox->value(), 550.0);
    }

    void originIsNeverStored() {
        openShown();
        view().move(0, 0);
        QCOMPARE(view().pos(), QPoint(0, 0));
        view().close();  // as the title bar's close does
        QVERIFY(!view().isVisible());
        const QPoint stored = IsolatedSettings::get(group, "pos").toPoint();
        QCOMPARE(stored, DialogSettings::centredPosition(view().size()));
        QVERIFY(stored != QPoint(0, 0));
    }

    // Choosing the menu entry again while the window is open brings it to the front and keeps
    // every measured row.
    void openingAnOpenWindowKeepsItsRows() {
        openShown();
        twoMeasuredRows();
        view().move(210, 160);
        spectral->openDialog();
        QVERIFY(view().isVisible());
        QCOMPARE(table().model()->rowCount(), 2);
        QCOMPARE(spectral->calibrationData().size(), 2);
        QVERIFY(spectral->calibrationModel()->equation().has_value());
        QCOMPARE(fitted().x.size(), 840);
        QCOMPARE(view().pos(), QPoint(210, 160));
    }
    void themeRecoloursPlotAndGlyphs() {
        openShown();  // the window is built when first opened; this recolours one that is there
        QPalette palette = QApplication::palette();
        const QPalette saved_palette = palette;
        palette.setColor(QPalette::ButtonText, QColor(10, 200, 90));
        QApplication::setPalette(palette);
        spectral->updateTheme(QStringLiteral("light"));
        QApplication::setPalette(saved_palette);
        QCOMPARE(view().iconColour(), QColor(10, 200, 90));
        for (QAbstractButton* button : {static_cast<QAbstractButton*>(view().wavelength_button),
                                        static_cast<QAbstractButton*>(view().reset_button),
                                        static_cast<QAbstractButton*>(view().clear_button),
                                        static_cast<QAbstractButton*>(view().save_button),
                                        static_cast<QAbstractButton*>(view().close_button)}) {
            QCOMPARE(opaqueIconColours(button->icon()), QSet<QRgb>{qRgb(10, 200, 90)});
        }
        // The light theme's marker colour.
        QCOMPARE(plot().calibration_scatter->scatterStyle().pen().color(),
                 QColor(0x39, 0x49, 0x9C));
    }
};

QTEST_MAIN(TestSpectralCalPresenter)
#include "tst_spectralcalpresenter.moc"
