#pragma once

// The spectral calibration window and its presenter, wired to a monochromator presenter as the
// main window wires them, against the simulated instrument, with the helpers that drive the
// window as the user does: typing, clicking, the table's editor and its context menu.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "CalibrationModel.h"
#include "CalibrationTestSupport.h"
#include "PresenterFixture.h"
#include "ScriptedPrompter.h"
#include "SpectralCalPresenter.h"
#include "TableModel.h"
#include "TarvexPlotWidgets/QCustomPlot.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "TarvexWidgets/Buttons.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "calibration_views/CalibrationPlotView.h"
#include "calibration_views/SpectralCalView.h"

inline const QString group = QStringLiteral("src.presenters.SpectralCalPresenter");
inline const QString notEnough = QStringLiteral(
    "Not enough data points to perform calibration, please input at least 2 data points.");

// The file choosers answer with whatever the test put here.
class FilePickingPresenter : public SpectralCalibrationPresenter {
public:
    QString export_file;
    QString import_file;

protected:
    QString chooseExportFile() override { return export_file; }
    QString chooseImportFile() override { return import_file; }
};

// What the table shows, row by row, as the user reads it.
inline QList<QStringList> shownRows(const QTableView& table) {
    QList<QStringList> rows;
    const QAbstractItemModel* model = table.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        rows.append(
            {model->index(row, 0).data().toString(), model->index(row, 1).data().toString()});
    }
    return rows;
}

// Each test gets a fresh simulated instrument, selected, and a fresh presenter; the settings and
// files live in folders of the fixture's own.
class SpectralCalFixture : public QObject {
protected:
    IsolatedSettings settings;
    QTemporaryDir files;
    PresenterFixture f;
    std::unique_ptr<FilePickingPresenter> spectral;
    QList<CalibrationEquation> saved;

    InstrumentSimulator& sim() { return f.sim(); }
    MonochromatorPresenter& mono() { return *f.presenter; }
    SpectralCalibrationDialog& view() { return *spectral->view(); }
    QTableView& table() { return *view().table; }
    [[nodiscard]] QList<QStringList> rows() { return shownRows(table()); }

    // The main window's connections for this window.
    void wire() {
        MonochromatorPresenter* m = f.presenter.get();
        SpectralCalibrationPresenter* s = spectral.get();
        connect(m, &MonochromatorPresenter::spec_cal_fin_signal, s,
                &SpectralCalibrationPresenter::calibrationSaved);
        connect(m, &MonochromatorPresenter::wavelength_signal, s,
                &SpectralCalibrationPresenter::newWavelength);
        connect(s, &SpectralCalibrationPresenter::wavelength_signal, m,
                &MonochromatorPresenter::wavelengthClicked);
        connect(s, &SpectralCalibrationPresenter::reset_cal_signal, m,
                &MonochromatorPresenter::resetSpectralCalibration);
        connect(s, &SpectralCalibrationPresenter::save_cal_signal, m,
                &MonochromatorPresenter::setSpectralCalibration);
        connect(s, &SpectralCalibrationPresenter::save_cal_signal, this,
                [this](const CalibrationEquation& e) { saved.append(e); });
        connect(m, &MonochromatorPresenter::user_cal_signal, s,
                &SpectralCalibrationPresenter::setUserCalibration);
        connect(s, &SpectralCalibrationPresenter::use_user_cal_signal, m,
                &MonochromatorPresenter::useUserCalibration);
    }
    void openShown() {
        spectral->openDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&view()));
    }
    // Types the wavelength into the entry and presses Enter, then waits for the instrument.
    void moveTo(const QString& typed) {
        BoundedDoubleSpinBox* box = view().wavelength_spinbox;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(f.waitIdle());
        QCoreApplication::processEvents();  // the queued wavelength report
    }
    // Types a measured wavelength into a row's second cell, as the user does: typing on the
    // selected cell opens its editor.
    void enterMeasured(int row, const QString& typed) {
        const QModelIndex cell = table().model()->index(row, 1);
        table().setFocus();
        table().setCurrentIndex(cell);
        QTest::keyClick(&table(), typed.at(0).toLatin1());
        QWidget* editor = table().indexWidget(cell);
        QVERIFY(editor != nullptr);
        QTest::keyClicks(editor, typed.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits the editor's value through a queued call.
        QTRY_VERIFY(table().indexWidget(cell) == nullptr);
    }
    // Two rows with measured values, from real moves.
    // Imports a points file written from `body` (the lines after the header) into a new run.
    void importRows(const QByteArray& body) {
        const QString path = files.filePath(QStringLiteral("import.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("set_wavelength_nm,position_steps,measured_wavelength_nm\n" + body);
        file.close();
        ScriptedPrompter prompter;
        prompter.answers = {QMessageBox::Yes};  // should the table hold rows already
        spectral->import_file = path;
        spectral->importPoints();
        QVERIFY2(view().statusBar()->currentMessage().startsWith(u"Imported"),
                 qPrintable(prompter.texts().join(u'|')));
    }
    void twoMeasuredRows() {
        moveTo(QStringLiteral("500"));
        moveTo(QStringLiteral("700"));
        enterMeasured(0, QStringLiteral("501.5"));
        enterMeasured(1, QStringLiteral("698.25"));
    }
    void selectRow(int row) {
        table().selectionModel()->select(
            QItemSelection(table().model()->index(row, 0), table().model()->index(row, 1)),
            QItemSelectionModel::ClearAndSelect);
    }
    // Opens the table's context menu over a row, as a right click does, and chooses the entry.
    // Returns the texts of all entries.
    QStringList chooseFromTableMenu(const QString& entry, int row = 0) {
        QStringList entries;
        QTimer::singleShot(0, this, [&entries, entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                entries.append(action->text());
                if (action->text() == entry) {
                    chosen = action;
                }
            }
            menu->close();
            QVERIFY(chosen != nullptr);
            chosen->trigger();
        });
        const QPoint at = table().visualRect(table().model()->index(row, 0)).center();
        QContextMenuEvent request(QContextMenuEvent::Mouse, at,
                                  table().viewport()->mapToGlobal(at));
        QApplication::sendEvent(table().viewport(), &request);
        return entries;
    }
    [[nodiscard]] const CalibrationPlotWidget& plot() { return *view().calibration_plot; }
    struct Curve {
        QList<double> x;
        QList<double> y;
    };
    // What a plot item draws, in ascending wavelength as the plot keeps it.
    [[nodiscard]] static Curve curveOf(const QCPGraph& graph) {
        Curve curve;
        for (auto it = graph.data()->constBegin(); it != graph.data()->constEnd(); ++it) {
            curve.x.append(it->key);
            curve.y.append(it->value);
        }
        return curve;
    }
    [[nodiscard]] Curve plotted() { return curveOf(*plot().calibration_scatter); }
    [[nodiscard]] Curve fitted() { return curveOf(*plot().calibration_fit); }

    void setUp() {
        IsolatedSettings::clear();
        f.start();
        spectral = std::make_unique<FilePickingPresenter>();
        wire();
        f.select();
        spectral->instrumentSelected(f.deviceText());
    }
    void tearDown() {
        spectral.reset();
        f.stop();
        saved.clear();
    }
};
