// The scan tool bar and its presenter, driven with real key and mouse events: the range it
// sends, the stop, the action's state, the settings, and real scans on the simulated instrument.
#include <QAction>
#include <QToolButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMutex>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "LogCapture.h"
#include "PresenterFixture.h"
#include "QueuedSpy.h"
#include "ScriptedPrompter.h"
#include "TarvexWidgets/ColourTheme.h"
#include "TarvexWidgets/IconFont.h"
#include "TarvexWidgets/IconWidget.h"
#include "ToolBarPresenter.h"
#include "ToolBarView.h"
#include "WavelengthScanRun.h"

using namespace std::chrono_literals;

namespace {

const QString group = QStringLiteral("src.presenters.ToolBarPresenter");

QImage iconImage(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestScanToolBar : public QObject {
    Q_OBJECT

    std::unique_ptr<QMainWindow> window;
    ScanToolBar* bar = nullptr;
    std::unique_ptr<ScanToolBarPresenter> presenter;
    QList<WavelengthScan> scans;
    QStringList messages;
    int stops = 0;
    std::unique_ptr<ScriptedPrompter> prompter;
    QPalette saved_palette;

    [[nodiscard]] QWidget* scanButton() const { return bar->widgetForAction(bar->scan_action); }
    void clickScan() { QTest::mouseClick(scanButton(), Qt::LeftButton); }
    [[nodiscard]] QList<QAbstractSpinBox*> boxes() const {
        return {bar->start_spinbox, bar->end_spinbox, bar->step_spinbox, bar->delay_spinbox};
    }
    // Puts the keyboard focus into the box with a click and replaces its text, without ending
    // the editing.
    void typeInto(QAbstractSpinBox* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    }
    // The action's icon is the glyph for `checked` in the bar's icon colour.
    [[nodiscard]] bool showsIcon(bool checked) const {
        return iconImage(bar->scan_action->icon()) ==
               iconImage(glyph_icon(ScanToolBar::scanIcon(checked), bar->iconColour()));
    }
    // Checked state, icon and tips agree on `checked`.
    void verifyActionShows(bool checked) const {
        QCOMPARE(bar->scan_action->isChecked(), checked);
        QVERIFY(showsIcon(checked));
        const QString tip = checked ? QStringLiteral("Stop the wavelength scan.")
                                    : QStringLiteral("Start a wavelength scan.");
        QCOMPARE(bar->scan_action->toolTip(), tip);
        QCOMPARE(bar->scan_action->statusTip(), tip);
    }
    void makeBar() {
        window = std::make_unique<QMainWindow>();
        bar = new ScanToolBar(window.get());
        window->addToolBar(bar);
        window->setCentralWidget(new QLabel(QStringLiteral("centre"), window.get()));
        presenter = std::make_unique<ScanToolBarPresenter>(bar);
        connect(presenter.get(), &ScanToolBarPresenter::scan_signal, this,
                [this](const WavelengthScan& scan) { scans << scan; });
        connect(presenter.get(), &ScanToolBarPresenter::stop_signal, this, [this] { ++stops; });
        connect(presenter.get(), &ScanToolBarPresenter::message_signal, this,
                [this](const QString& message) { messages << message; });
    }
    // As the main window wires it.
    void connectTo(PresenterFixture& f) {
        connect(presenter.get(), &ScanToolBarPresenter::scan_signal, f.presenter.get(),
                &MonochromatorPresenter::startWavelengthScan);
        connect(presenter.get(), &ScanToolBarPresenter::stop_signal, f.presenter.get(),
                &MonochromatorPresenter::stopWavelengthScan);
        connect(f.presenter.get(), &MonochromatorPresenter::running_signal, presenter.get(),
                [this](bool running) {
                    bar->setEnabled(!running);
                    if (!running) {
                        presenter->scanFinished();
                    }
                });
    }
    void setBoxes(double start, double end, double step, double delay) {
        bar->start_spinbox->setValue(start);
        bar->end_spinbox->setValue(end);
        bar->step_spinbox->setValue(step);
        bar->delay_spinbox->setValue(delay);
    }

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvorin"));
        QVERIFY(QSettings().fileName().contains(u".qttest"));
        registerDataModelTypes();
    }
    void init() {
        prompter = std::make_unique<ScriptedPrompter>();
        QSettings().remove(group);
        saved_palette = QApplication::palette();
        makeBar();
        presenter->readToolBarConfig();
        // Wide enough that no box is folded away behind the bar's extension button.
        window->resize(1280, 300);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() {
        presenter.reset();
        window.reset();
        scans.clear();
        messages.clear();
        stops = 0;
        prompter.reset();
        QApplication::setPalette(saved_palette);
        QSettings().remove(group);
    }

    void presenterOwnsItsView() {
        const QPointer<ScanToolBar> owned = bar;
        presenter.reset();
        QVERIFY(owned.isNull());

        presenter = std::make_unique<ScanToolBarPresenter>(new ScanToolBar(window.get()));
        window.reset();
        presenter.reset();
    }

    // Left to right as the user reads it; the labels carry no mnemonic.
    void barOrder() {
        QList<QObject*> items;
        for (QAction* action : bar->actions()) {
            QWidget* widget = bar->widgetForAction(action);
            items << (action->isSeparator()        ? nullptr
                      : action == bar->scan_action ? static_cast<QObject*>(action)
                                                   : widget);
        }
        const QList<QObject*> expected{bar->range_label,
                                       bar->start_spinbox,
                                       bar->dash_icon,
                                       bar->end_spinbox,
                                       nullptr,
                                       bar->step_label,
                                       bar->step_spinbox,
                                       nullptr,
                                       bar->delay_label,
                                       bar->delay_spinbox,
                                       nullptr,
                                       bar->measure_label,
                                       bar->measure_button,
                                       nullptr,
                                       bar->scan_action,
                                       nullptr};
        QCOMPARE(items, expected);
        QCOMPARE(bar->range_label->text(), QStringLiteral("  Scan range:  "));
        QCOMPARE(bar->step_label->text(), QStringLiteral("  Step size:  "));
        QCOMPARE(bar->delay_label->text(), QStringLiteral("  Delay:  "));
        QCOMPARE(bar->measure_label->text(), QStringLiteral("  Measure:  "));
        QCOMPARE(bar->contextMenuPolicy(), Qt::PreventContextMenu);
        // The end is widened by half of the smallest step the box lets through.
        QCOMPARE(bar->step_spinbox->minimum(), SCAN_STEP_MINIMUM);
        verifyActionShows(false);
    }

    void firstStartDefaults() {
        QCOMPARE(bar->start_spinbox->text(), QStringLiteral("380.0 nm"));
        QCOMPARE(bar->end_spinbox->text(), QStringLiteral("1000.0 nm"));
        QCOMPARE(bar->step_spinbox->text(), QStringLiteral("0.5 nm"));
        QCOMPARE(bar->delay_spinbox->text(), QStringLiteral("0.00 s"));
        clickScan();
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans[0].start, 380.0);
        QCOMPARE(scans[0].end, 1000.05);
        QCOMPARE(scans[0].step, 0.5);
        QCOMPARE(scans[0].delay, 0.0);
        QCOMPARE(stops, 0);
        verifyActionShows(true);
    }

    // What the action sends, and on the simulated instrument what the scan then visits: the
    // user's end is the last wavelength whenever the range is a whole number of steps.
    void scanRange_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("sentEnd");
        QTest::addColumn<double>("sentStep");
        QTest::addColumn<QList<double>>("visited");  // first, last and count when longer

        QTest::newRow("first start defaults upwards")
            << 380.0 << 1000.0 << 0.5 << 1000.05 << 0.5 << QList<double>{380.0, 1000.0, 1241};
        QTest::newRow("1000 down to 380")
            << 1000.0 << 380.0 << 0.5 << 379.95 << -0.5 << QList<double>{1000.0, 380.0, 1241};
        QTest::newRow("start equals end")
            << 500.0 << 500.0 << 0.5 << 500.05 << 0.5 << QList<double>{500.0};
        QTest::newRow("end one step below start")
            << 500.0 << 499.9 << 0.5 << 499.85 << -0.5 << QList<double>{500.0};
        QTest::newRow("end one smallest step below, in smallest steps")
            << 500.0 << 499.9 << 0.1 << 499.85 << -0.1 << QList<double>{500.0, 499.9};
        QTest::newRow("step larger than the range")
            << 400.0 << 402.0 << 5.0 << 402.05 << 5.0 << QList<double>{400.0};
    }
    void scanRange() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, step);
        QFETCH(double, sentEnd);
        QFETCH(double, sentStep);
        QFETCH(QList<double>, visited);

        PresenterFixture f;
        f.start();
        f.select();
        connectTo(f);
        QueuedSpy reports(f.presenter.get(), &MonochromatorPresenter::wavelength_signal);
        setBoxes(start, end, step, 0.0);

        clickScan();
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans[0].start, start);
        QVERIFY2(std::abs(scans[0].end - sentEnd) < 1e-9,
                 qPrintable(QString::number(scans[0].end)));
        QCOMPARE(scans[0].step, sentStep);
        QVERIFY(f.presenter->isRunning());
        // While it runs, the boxes are off and the action is the stop button.
        QVERIFY(!bar->start_spinbox->isEnabled());
        QVERIFY(scanButton()->isEnabled());
        verifyActionShows(true);

        QVERIFY(f.waitIdle(120000));
        QList<double> seen;
        for (const QList<QVariant>& report : reports) {
            seen << report.front().value<WavelengthInfo>().wavelength;
        }
        QVERIFY(!seen.isEmpty());
        if (visited.size() == 3 && visited[2] > 2) {
            QCOMPARE(seen.size(), static_cast<qsizetype>(visited[2]));
            QCOMPARE(seen.front(), visited[0]);
            QVERIFY(std::abs(seen.back() - visited[1]) < 1e-9);
        } else {
            QCOMPARE(seen.size(), visited.size());
            for (qsizetype i = 0; i < seen.size(); ++i) {
                QVERIFY(std::abs(seen[i] - visited[i]) < 1e-9);
            }
        }
        // The instrument went idle: the action is back to start, the boxes usable again.
        verifyActionShows(false);
        QVERIFY(bar->start_spinbox->isEnabled());
        QCOMPARE(stops, 0);
        f.stop();
    }

    void stopWhileRunning() {
        PresenterFixture f;
        f.start();
        f.select();
        connectTo(f);
        QueuedSpy reports(f.presenter.get(), &MonochromatorPresenter::wavelength_signal);
        setBoxes(400.0, 410.0, 5.0, 600.0);
        clickScan();
        QTRY_COMPARE(reports.size(), 1);

        clickScan();
        QCOMPARE(stops, 1);
        QCOMPARE(scans.size(), 1);
        verifyActionShows(false);  // at once, before the instrument has stopped

        QVERIFY(f.waitIdle(5000));
        verifyActionShows(false);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(stops, 1);
        QCOMPARE(scans.size(), 1);
        f.stop();
    }

    // Without an instrument the request goes out and is dropped; the action keeps showing stop
    // until the user switches it off.
    void withoutInstrumentTheActionStaysOn() {
        PresenterFixture f;
        f.start();
        connectTo(f);
        QSignalSpy running(f.presenter.get(), &MonochromatorPresenter::running_signal);
        clickScan();
        QCOMPARE(scans.size(), 1);
        QVERIFY(running.isEmpty());
        verifyActionShows(true);
        clickScan();
        QCOMPARE(stops, 1);
        verifyActionShows(false);
        f.stop();
    }

    void scanFinishedResetsTheAction() {
        clickScan();
        verifyActionShows(true);
        presenter->scanFinished();
        verifyActionShows(false);
        QCOMPARE(stops, 0);  // a reset is not a stop request
        presenter->scanFinished();
        verifyActionShows(false);
    }

    // Text still being typed when the action is clicked is committed, bounded, and used.
    void uncommittedValuesAreUsed_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<WavelengthScan>("expected");

        QTest::newRow("start in range") << 0 << "450" << WavelengthScan{450.0, 1000.05, 0.5, 0.0};
        QTest::newRow("start below the range")
            << 0 << "100" << WavelengthScan{260.0, 1000.05, 0.5, 0.0};
        QTest::newRow("end above the range")
            << 1 << "2000" << WavelengthScan{380.0, 1100.05, 0.5, 0.0};
        QTest::newRow("step too fine") << 2 << "0.04" << WavelengthScan{380.0, 1000.05, 0.1, 0.0};
        QTest::newRow("delay above the range")
            << 3 << "5000" << WavelengthScan{380.0, 1000.05, 0.5, 999.99};
    }
    void uncommittedValuesAreUsed() {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(WavelengthScan, expected);

        typeInto(boxes()[box], typed);
        prompter->answers = {QMessageBox::Yes};  // the longest delay makes a long scan
        clickScan();
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans[0].start, expected.start);
        QVERIFY(std::abs(scans[0].end - expected.end) < 1e-9);
        QCOMPARE(scans[0].step, expected.step);
        QCOMPARE(scans[0].delay, expected.delay);
        QVERIFY(!boxes()[box]->hasFocus());
    }

    // Without an instrument a scan cannot start, but one shown running can still be stopped;
    // the tips follow the action whatever its state.
    void scanStartNeedsAnInstrumentButStopDoesNot() {
        bar->enableScanStart(false);
        QVERIFY(!bar->scan_action->isEnabled());
        verifyActionShows(false);
        bar->enableScanStart(true);
        clickScan();
        verifyActionShows(true);
        bar->enableScanStart(false);
        QVERIFY(bar->scan_action->isEnabled());
        clickScan();
        QCOMPARE(stops, 1);
        verifyActionShows(false);
        QVERIFY(!bar->scan_action->isEnabled());
    }

    // A scan of more than an hour starts only when the user agrees, told its size and length;
    // declined, nothing is sent and the action is back at play.
    void longScanAsksFirst_data() {
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("delay");
        QTest::addColumn<QString>("question");  // empty: not asked
        QTest::addColumn<bool>("agree");
        QTest::newRow("the whole range at 10 s, agreed")
            << 1100.0 << 10.0 << "8401 points, about 23 h 20 min. Start?" << true;
        QTest::newRow("the whole range at 10 s, declined")
            << 1100.0 << 10.0 << "8401 points, about 23 h 20 min. Start?" << false;
        QTest::newRow("an hour and a bit")
            << 296.0 << 10.0 << "361 points, about 1 h 0 min. Start?" << true;
        QTest::newRow("exactly an hour is not asked") << 295.9 << 10.0 << "" << true;
    }
    void longScanAsksFirst() {
        QFETCH(double, end);
        QFETCH(double, delay);
        QFETCH(QString, question);
        QFETCH(bool, agree);
        setBoxes(260.0, end, 0.1, delay);
        prompter->answers = {agree ? QMessageBox::Yes : QMessageBox::No};
        clickScan();
        if (question.isEmpty()) {
            QVERIFY(prompter->asked.isEmpty());
        } else {
            QCOMPARE(prompter->texts(), QStringList{question});
            QCOMPARE(prompter->asked.front().default_button, QMessageBox::No);
        }
        QCOMPARE(scans.size(), agree ? 1 : 0);
        verifyActionShows(agree);
        QCOMPARE(stops, 0);
    }

    // A step that overshoots the range visits the start alone, and the user is told so; a
    // range of one wavelength says nothing, since one point is what it asks for.
    void oversizedStepSaysItVisitsOnePoint_data() {
        QTest::addColumn<double>("end");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("step beyond the end")
            << 405.0
            << QStringList{
                   "The step is larger than the range: the scan visits one point, 400.0 nm"};
        QTest::newRow("start equals end") << 400.0 << QStringList{};
        QTest::newRow("two points") << 410.0 << QStringList{};
    }
    void oversizedStepSaysItVisitsOnePoint() {
        QFETCH(double, end);
        QFETCH(QStringList, said);
        setBoxes(400.0, end, 10.0, 0.0);
        clickScan();
        QCOMPARE(scans.size(), 1);
        QCOMPARE(messages, said);
    }

    // Return in any box commits the value typed there and starts the scan with it, as the
    // action would; a second Return while the scan runs does not stop it. The other boxes keep
    // their defaults (380 to 1000 nm by 0.5 nm, no delay).
    void returnCommitsAndStartsAScan_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("committed");
        QTest::addColumn<WavelengthScan>("sent");
        QTest::newRow("start") << 0 << "2000" << 1100.0
                               << WavelengthScan{1100.0, 999.95, -0.5, 0.0};
        QTest::newRow("end") << 1 << "450" << 450.0 << WavelengthScan{380.0, 450.05, 0.5, 0.0};
        QTest::newRow("step") << 2 << "1.5" << 1.5 << WavelengthScan{380.0, 1000.05, 1.5, 0.0};
        QTest::newRow("delay") << 3 << "2" << 2.0 << WavelengthScan{380.0, 1000.05, 0.5, 2.0};
    }
    void returnCommitsAndStartsAScan() {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(double, committed);
        QFETCH(WavelengthScan, sent);

        typeInto(boxes()[box], typed);
        QTest::keyClick(boxes()[box], Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(qobject_cast<QDoubleSpinBox*>(boxes()[box])->value(), committed);
        QCOMPARE(scans.size(), 1);
        QVERIFY(qAbs(scans[0].start - sent.start) < 1e-9);
        QVERIFY(qAbs(scans[0].end - sent.end) < 1e-9);
        QVERIFY(qAbs(scans[0].step - sent.step) < 1e-9);
        QVERIFY(qAbs(scans[0].delay - sent.delay) < 1e-9);
        verifyActionShows(true);

        QTest::keyClick(boxes()[box], Qt::Key_Enter, Qt::KeypadModifier);
        QCoreApplication::processEvents();
        QCOMPARE(scans.size(), 1);
        QCOMPARE(stops, 0);
        verifyActionShows(true);
    }

    void settingsComeBack() {
        setBoxes(455.5, 620.0, 2.5, 1.25);
        {
            LogCapture log(group.toUtf8(), LogCapture::PassOn::Warnings);
            presenter->writeToolBarConfig();
            QCOMPARE(log.messages(), (QStringList{"Writing tool bar configuration",
                                                  "Tool bar configuration written"}));
        }
        QSettings settings;
        settings.beginGroup(group);
        QCOMPARE(settings.value("start_wave").toDouble(), 455.5);
        QCOMPARE(settings.value("end_wave").toDouble(), 620.0);
        QCOMPARE(settings.value("step_wave").toDouble(), 2.5);
        QCOMPARE(settings.value("delay").toDouble(), 1.25);
        settings.endGroup();

        // The next start.
        presenter.reset();
        window.reset();
        makeBar();
        LogCapture log(group.toUtf8(), LogCapture::PassOn::Warnings);
        presenter->readToolBarConfig();
        QCOMPARE(log.messages(),
                 (QStringList{"Reading tool bar configuration", "Tool bar configuration loaded"}));
        QCOMPARE(bar->start_spinbox->value(), 455.5);
        QCOMPARE(bar->end_spinbox->value(), 620.0);
        QCOMPARE(bar->step_spinbox->value(), 2.5);
        QCOMPARE(bar->delay_spinbox->value(), 1.25);
    }

    // Stored values are bounded by their boxes, and one that does not read gives the default
    // without disturbing the others.
    void storedValuesAreBounded_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("box");
        QTest::addColumn<double>("shown");
        QTest::newRow("start above range") << "start_wave" << QVariant(2000.0) << 0 << 1100.0;
        QTest::newRow("end below range") << "end_wave" << QVariant(10) << 1 << 260.0;
        QTest::newRow("zero step") << "step_wave" << QVariant(0.0) << 2 << 0.1;
        QTest::newRow("negative delay") << "delay" << QVariant(-5.0) << 3 << 0.0;
        QTest::newRow("start not a number") << "start_wave" << QVariant("abc") << 0 << 380.0;
        QTest::newRow("end nan") << "end_wave" << QVariant("nan") << 1 << 1000.0;
        QTest::newRow("step as text") << "step_wave" << QVariant("2.5") << 2 << 2.5;
    }
    void storedValuesAreBounded() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, box);
        QFETCH(double, shown);

        setBoxes(300.0, 310.0, 1.0, 1.0);
        QSettings settings;
        settings.beginGroup(group);
        settings.setValue(key, stored);
        settings.endGroup();
        presenter->readToolBarConfig();
        QCOMPARE(qobject_cast<QDoubleSpinBox*>(boxes()[box])->value(), shown);
        const QList<double> defaults{380.0, 1000.0, 0.5, 0.0};
        for (int other = 0; other < 4; ++other) {
            if (other != box) {
                QCOMPARE(qobject_cast<QDoubleSpinBox*>(boxes()[other])->value(), defaults[other]);
            }
        }
    }

    // The main window disables the bar while a command runs; the scan must still be stoppable.
    void disabledBarKeepsTheAction() {
        bar->setEnabled(false);
        for (QAbstractSpinBox* box : boxes()) {
            QVERIFY(!box->isEnabled());
        }
        // The detector cannot change under a running scan.
        QVERIFY(!bar->measure_button->isEnabled());
        QVERIFY(bar->scan_action->isEnabled());
        QVERIFY(scanButton()->isEnabled());
        clickScan();
        QCOMPARE(scans.size(), 1);
        clickScan();
        QCOMPARE(stops, 1);

        bar->setEnabled(true);
        for (QAbstractSpinBox* box : boxes()) {
            QVERIFY(box->isEnabled());
        }
    }

    // The action's icon follows the palette for its present state; the dash keeps its colour.
    void themeRedrawsTheActionIcon_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("checked");
        QTest::newRow("light, ready") << "light" << false;
        QTest::newRow("light, running") << "light" << true;
        QTest::newRow("dark, ready") << "dark" << false;
        QTest::newRow("dark, running") << "dark" << true;
    }
    void themeRedrawsTheActionIcon() {
        QFETCH(QString, theme);
        QFETCH(bool, checked);
        if (checked) {
            clickScan();
        }
        const QColor dash = bar->dash_icon->colour();
        apply_theme(*qApp, theme);
        presenter->updateTheme();
        QCOMPARE(bar->iconColour(), QApplication::palette().color(QPalette::ButtonText));
        verifyActionShows(checked);
        QCOMPARE(bar->dash_icon->colour(), dash);
        QCOMPARE(dash, default_glyph_colour());
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestScanToolBar)
#include "tst_scantoolbarpresenter.moc"
