// The zeroth-order calibration window and its presenter, wired to a monochromator presenter as
// the main window wires them, against the simulated instrument; driven with real clicks and keys.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <array>

#include "CalibrationTestSupport.h"
#include "PresenterFixture.h"
#include "ScriptedPrompter.h"
#include "TarvexWidgets/Buttons.h"
#include "TarvexWidgets/ColourTheme.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "ZerothOrderPresenter.h"
#include "calibration_views/ZerothOrderView.h"

namespace {

const QString group = QStringLiteral("src.presenters.ZerothOrderPresenter");

using JogButton = AutoSizeControlButton* const ZerothOrderCalDialog::*;
constexpr std::array<JogButton, 4> jogButtons{
    &ZerothOrderCalDialog::back_ten_button, &ZerothOrderCalDialog::back_one_button,
    &ZerothOrderCalDialog::forward_one_button, &ZerothOrderCalDialog::forward_ten_button};

}  // namespace

class TestZerothCalPresenter : public QObject {
    Q_OBJECT

    IsolatedSettings settings;
    PresenterFixture f;
    std::unique_ptr<ZerothCalPresenter> zeroth;
    QPalette saved_palette;

    InstrumentSimulator& sim() { return f.sim(); }
    ZerothOrderCalDialog& view() { return *zeroth->view(); }
    [[nodiscard]] int shown() { return view().position_indicator->value(); }

    // The main window's connections for this window.
    void wire() {
        MonochromatorPresenter* m = f.presenter.get();
        ZerothCalPresenter* z = zeroth.get();
        connect(m, &MonochromatorPresenter::zero_cal_fin_signal, z,
                &ZerothCalPresenter::calibrationSaved);
        connect(m, &MonochromatorPresenter::position_signal, z,
                &ZerothCalPresenter::positionChanged);
        connect(m, &MonochromatorPresenter::wavelength_signal, z,
                [z](const WavelengthInfo& info) { z->positionChanged(info.position); });
        connect(z, &ZerothCalPresenter::goto_signal, m, &MonochromatorPresenter::goToPosition);
        connect(z, &ZerothCalPresenter::move_signal, m, &MonochromatorPresenter::moveMonochromator);
        connect(z, &ZerothCalPresenter::reset_signal, m,
                &MonochromatorPresenter::resetZeroOrderCalibration);
        connect(z, &ZerothCalPresenter::save_signal, m,
                &MonochromatorPresenter::setZeroOrderCalibration);
        connect(z, &ZerothCalPresenter::zero_order_signal, m,
                [m] { m->wavelengthClicked(Number(0)); });
        connect(m, &MonochromatorPresenter::running_signal, z,
                &ZerothCalPresenter::instrumentRunning);
    }
    // Types a position into the entry and presses Enter.
    void typeAndGo(const QString& typed) {
        LargeFontSpinBox* box = view().position_indicator;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
    }
    void openShown() {
        zeroth->openDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&view()));
    }

private Q_SLOTS:
    void init() {
        IsolatedSettings::clear();
        saved_palette = QApplication::palette();
        f.start();
        zeroth = std::make_unique<ZerothCalPresenter>();
        wire();
    }
    void cleanup() {
        zeroth.reset();
        f.stop();
        QApplication::setPalette(saved_palette);
        qApp->setStyleSheet({});
    }

    void jogButtonsMoveRelative_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("expected");
        QTest::newRow("back ten") << 0 << "<move -10 500>" << 19990;
        QTest::newRow("back one") << 1 << "<move -1 500>" << 19999;
        QTest::newRow("forward one") << 2 << "<move 1 500>" << 20001;
        QTest::newRow("forward ten") << 3 << "<move 10 500>" << 20010;
    }
    // A jog is a relative move of the instrument, and the entry then shows where it ended.
    void jogButtonsMoveRelative() {
        QFETCH(int, button);
        QFETCH(QString, request);
        QFETCH(int, expected);
        f.select();
        sim().setPosition(20000, true);
        openShown();
        QSignalSpy moves(zeroth.get(), &ZerothCalPresenter::move_signal);

        QTest::mouseClick(view().*jogButtons[size_t(button)], Qt::LeftButton);
        QCOMPARE(moves.size(), 1);
        QVERIFY(f.waitIdle());
        QVERIFY2(sim().received().contains(request), qPrintable(sim().received().join(u' ')));
        QCOMPARE(sim().position(), expected);
        QTRY_COMPARE(shown(), expected);
    }

    void typedPositionIsBoundedAndSent_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("reached");  // the instrument refuses to go beyond its travel
        QTest::newRow("above the range") << "60000" << false << 51200 << 5000;
        QTest::newRow("in range") << "12345" << false << 12345 << 12345;
        QTest::newRow("pasted below the range") << "-5" << true << 0 << 0;
    }
    // Enter in the entry finishes the typing (bounding it) and goes there, as the button does;
    // the key press still reaches the window.
    void typedPositionIsBoundedAndSent() {
        QFETCH(QString, typed);
        QFETCH(bool, pasted);
        QFETCH(int, sent);
        QFETCH(int, reached);
        f.select();
        openShown();
        QSignalSpy gotos(zeroth.get(), &ZerothCalPresenter::goto_signal);
        LargeFontSpinBox* box = view().position_indicator;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        if (pasted) {
            QApplication::clipboard()->setText(typed);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(box, typed);
        }
        QTest::keyClick(box, Qt::Key_Return);

        QCOMPARE(gotos.size(), 1);
        QCOMPARE(gotos.at(0).at(0).toLongLong(), sent);
        QVERIFY(f.waitIdle());
        QVERIFY(sim().received().contains(QStringLiteral("<goto %1>").arg(sent)));
        QCOMPARE(sim().position(), reached);
        QTRY_COMPARE(shown(), reached);  // where the grating is, not what was typed
    }

    // The go-to button sends what the entry holds even while the number is still being typed.
    void goToButtonTakesPendingTyping() {
        openShown();
        QSignalSpy gotos(zeroth.get(), &ZerothCalPresenter::goto_signal);
        LargeFontSpinBox* box = view().position_indicator;
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("99999"));
        view().go_to_button->click();
        QCOMPARE(gotos.size(), 1);
        QCOMPARE(gotos.at(0).at(0).toLongLong(), 51200);
    }

    // The zeroth-order button sets the wavelength 0, which the instrument serves at its own
    // zeroth-order position; the entry shows that position.
    void zeroButtonSetsZerothOrder() {
        f.select();
        sim().setPosition(30000, true);
        openShown();
        QTest::mouseClick(view().zero_button, Qt::LeftButton);
        QVERIFY(f.waitIdle());
        QCOMPARE(sim().received().value(0), QStringLiteral("<wavelength 0>"));
        QVERIFY(sim().position() != 30000);
        QTRY_COMPARE(shown(), sim().position());
    }

    // The connection reads where the grating stands, and the entry shows it from the start; a
    // later reading without a position (at each scan step) shows 0.
    void readingWithoutPositionShowsZero() {
        view().position_indicator->setValue(1234);
        f.select();
        QTRY_COMPARE(shown(), sim().position());
        QVERIFY(sim().position() != 0);
        zeroth->positionChanged(std::nullopt);
        QCOMPARE(shown(), 0);

        zeroth->positionChanged(60000);
        QCOMPARE(shown(), 51200);
        zeroth->positionChanged(-3);
        QCOMPARE(shown(), 0);
    }

    void confirmations_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("save, no") << true << QMessageBox::No;
        QTest::newRow("save, yes") << true << QMessageBox::Yes;
        QTest::newRow("reset, no") << false << QMessageBox::No;
        QTest::newRow("reset, yes") << false << QMessageBox::Yes;
    }
    // No sends nothing. Yes on Save stores the instrument's own position, not the entry's, then
    // says so twice; Yes on Reset stores the factory position and says nothing.
    void confirmations() {
        QFETCH(bool, save);
        QFETCH(QMessageBox::StandardButton, answer);
        f.select();
        openShown();
        view().position_indicator->setValue(111);
        sim().setPosition(23456, true);
        sim().clearReceived();
        ScriptedPrompter prompter;
        prompter.answers = {answer};

        QTest::mouseClick(save ? view().save_button : view().reset_button, Qt::LeftButton);

        QCOMPARE(prompter.asked.value(0).icon, QMessageBox::Question);
        QCOMPARE(prompter.asked.value(0).default_button, QMessageBox::No);
        QCOMPARE(prompter.asked.value(0).parent, &view());
        const QStringList stored = sim().received().filter(QStringLiteral("<zeroordersteps "));
        if (answer == QMessageBox::No) {
            QVERIFY(sim().received().isEmpty());
            QCOMPARE(prompter.asked.size(), 1);
        } else if (save) {
            QCOMPARE(stored, QStringList{QStringLiteral("<zeroordersteps 23456>")});
            QCOMPARE(shown(), 23456);  // what was stored, not what the entry held
            QCOMPARE(view().statusBar()->currentMessage(), QStringLiteral("Calibration saved."));
            QCOMPARE(prompter.titles(),
                     (QStringList{"Save Calibration", "User Calibration Saved"}));
            QCOMPARE(prompter.texts(),
                     (QStringList{"Save the current grating position as the zeroth order position?",
                                  "User zeroth order position has been saved successfully."}));
            QCOMPARE(prompter.asked.value(1).icon, QMessageBox::Information);
        } else {
            QVERIFY(sim().received().contains(u"<factoryzeroordersteps?>"));
            QCOMPARE(stored.size(), 1);
            QVERIFY(stored.constFirst() != QStringLiteral("<zeroordersteps 23456>"));
            QCOMPARE(prompter.titles(), QStringList{"Reset Calibration"});
            QCOMPARE(prompter.texts(),
                     QStringList{"Are you sure you want to reset user zeroth order calibration "
                                 "to the factory value?"});
        }
    }

    // A go-to that is not carried out leaves the grating where it was: the entry shows where it
    // stands once the instrument is idle, and Save stores that, never the 400 typed.
    void goToNotCarriedOutIsNotShownAsReached_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused by the instrument") << true;
        QTest::newRow("dropped while a move runs") << false;
    }
    void goToNotCarriedOutIsNotShownAsReached() {
        QFETCH(bool, refused);
        f.select();
        sim().setPosition(20000, true);
        openShown();
        QTest::mouseClick(view().forward_ten_button, Qt::LeftButton);  // a reported position
        QVERIFY(f.waitIdle());
        QTRY_COMPARE(shown(), 20010);
        if (refused) {
            sim().setErrorOn(QStringLiteral("goto"));
        } else {
            sim().setMotorNeverStops(true);
            f.presenter->wavelengthClicked(Number(500.0));
            QVERIFY(f.presenter->isRunning());
        }
        typeAndGo(QStringLiteral("400"));
        if (!refused) {
            sim().setMotorNeverStops(false);
        }
        QVERIFY(f.waitIdle());
        QTRY_VERIFY(shown() != 400);
        QVERIFY(sim().position() != 400);
        QTRY_COMPARE(shown(), sim().position());

        sim().clearReceived();
        ScriptedPrompter prompter;
        prompter.answers = {QMessageBox::Yes};
        QTest::mouseClick(view().save_button, Qt::LeftButton);
        QCOMPARE(sim().received().filter(QStringLiteral("<zeroordersteps ")),
                 QStringList{QStringLiteral("<zeroordersteps %1>").arg(sim().position())});
        QCOMPARE(shown(), sim().position());
    }

    // When the instrument goes idle without a position after a go-to (refused, dropped while
    // another command ran, or lost), the entry shows the last reported position again and the
    // window's status bar says the target was not reached. Other commands' ends change nothing.
    void goToWithoutReportGivesTheEntryBack() {
        openShown();
        zeroth->positionChanged(1500);
        view().position_indicator->setValue(400);
        zeroth->instrumentRunning(false);  // no go-to asked: the typed number stays
        QCOMPARE(shown(), 400);
        zeroth->gotoPosition();
        zeroth->instrumentRunning(true);
        QCOMPARE(shown(), 400);
        zeroth->instrumentRunning(false);
        QCOMPARE(shown(), 1500);
        QCOMPARE(view().statusBar()->currentMessage(),
                 QStringLiteral("Go-to 400 steps not confirmed: last reported position shown."));

        // A position reported before the end settles it.
        view().position_indicator->setValue(700);
        zeroth->gotoPosition();
        zeroth->positionChanged(700);
        zeroth->instrumentRunning(false);
        QCOMPARE(shown(), 700);
    }

    // Without an instrument a confirmed save writes nothing and claims nothing.
    void saveWithoutInstrumentSaysNothing() {
        openShown();
        ScriptedPrompter prompter;
        prompter.answers = {QMessageBox::Yes};
        QTest::mouseClick(view().save_button, Qt::LeftButton);
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY(view().statusBar()->currentMessage().isEmpty());
    }

    // Closing writes where the window stood; the next opening puts it back there, and the entry
    // still shows the last reported position.
    void reopeningRestoresPlace() {
        openShown();
        view().resize(700, 420);
        view().move(130, 90);
        zeroth->positionChanged(4321);
        QTest::mouseClick(view().close_button, Qt::LeftButton);
        QVERIFY(!view().isVisible());
        QCOMPARE(IsolatedSettings::get(group, "pos").toPoint(), QPoint(130, 90));
        QCOMPARE(IsolatedSettings::get(group, "geometry").toRect().size(), QSize(700, 420));
        QCOMPARE(IsolatedSettings::get(group, "maximised").toInt(), 0);

        // Writing while hidden keeps what was stored.
        view().move(5, 5);
        zeroth->writeDialogSettings();
        QCOMPARE(IsolatedSettings::get(group, "pos").toPoint(), QPoint(130, 90));

        openShown();
        QCOMPARE(view().pos(), QPoint(130, 90));
        QCOMPARE(view().size(), QSize(700, 420));
        QCOMPARE(shown(), 4321);
    }

    // A window that was never placed reports (0, 0); that is stored as the centred position.
    void originIsNeverStored() {
        openShown();
        view().move(0, 0);
        QCOMPARE(view().pos(), QPoint(0, 0));
        zeroth->closeDialog();
        const QPoint stored = IsolatedSettings::get(group, "pos").toPoint();
        QCOMPARE(stored, DialogSettings::centredPosition(view().size()));
        QVERIFY(stored != QPoint(0, 0));
    }

    void storedSettingsThatDoNotRead_data() {
        QTest::addColumn<QVariant>("maximised");
        QTest::addColumn<QVariant>("pos");
        QTest::addColumn<QVariant>("geometry");
        QTest::newRow("text everywhere") << QVariant("yes") << QVariant("left") << QVariant("big");
        QTest::newRow("empty geometry") << QVariant(0) << QVariant(7) << QVariant(QRect());
        QTest::newRow("position on no screen")
            << QVariant(0) << QVariant(QPoint(-6000, -6000)) << QVariant();
    }
    // Unreadable values fall back on their defaults: not maximised, centred, smallest size; a
    // position that no screen shows any more (a monitor since removed) opens centred too.
    void storedSettingsThatDoNotRead() {
        QFETCH(QVariant, maximised);
        QFETCH(QVariant, pos);
        QFETCH(QVariant, geometry);
        IsolatedSettings::set(group, "maximised", maximised);
        IsolatedSettings::set(group, "pos", pos);
        IsolatedSettings::set(group, "geometry", geometry);
        openShown();
        QVERIFY(!view().isMaximized());
        QCOMPARE(view().pos(), DialogSettings::centredPosition(view().size()));
        QCOMPARE(view().size(), DialogSettings::fallbackSize(view()));
    }

    void storedMaximisedIsShownMaximised() {
        IsolatedSettings::set(group, "maximised", 1);
        openShown();
        QTRY_VERIFY(view().isMaximized());
        zeroth->closeDialog();
        QCOMPARE(IsolatedSettings::get(group, "maximised").toInt(), 1);
    }

    // Opening an open window only brings it to the front; it stays where the user moved it.
    void openingAnOpenWindowKeepsIt() {
        openShown();
        view().move(200, 150);
        zeroth->positionChanged(777);
        zeroth->openDialog();
        QVERIFY(view().isVisible());
        QCOMPARE(view().pos(), QPoint(200, 150));
        QCOMPARE(shown(), 777);
    }

    // The style sheets find the entry by its class name; both themes make it large.
    void largeEntryFollowsStyleSheet_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void largeEntryFollowsStyleSheet() {
        QFETCH(QString, theme);
        apply_theme(*qApp, theme);
        openShown();
        LargeFontSpinBox* box = view().position_indicator;
        QCOMPARE(box->metaObject()->className(), "LargeFontSpinBox");
        QCOMPARE(box->font().pointSize(), 40);
        QCOMPARE(box->font().weight(), QFont::DemiBold);
        QVERIFY(box->width() >= 400);
        QCOMPARE(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QCOMPARE(box->suffix(), QStringLiteral(" steps"));
    }

    // Every glyph follows the palette's button-text colour at each theme change.
    void glyphsFollowPalette() {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::ButtonText, QColor(200, 30, 40));
        QApplication::setPalette(palette);
        zeroth->updateTheme();
        QCOMPARE(view().iconColour(), QColor(200, 30, 40));
        const QList<QAbstractButton*> buttons{
            view().go_to_button, view().back_ten_button,    view().back_one_button,
            view().zero_button,  view().forward_one_button, view().forward_ten_button,
            view().reset_button, view().save_button,        view().close_button};
        for (QAbstractButton* button : buttons) {
            QCOMPARE(opaqueIconColours(button->icon()), QSet<QRgb>{qRgb(200, 30, 40)});
        }
    }
};

QTEST_MAIN(TestZerothCalPresenter)
#include "tst_zerothcalpresenter.moc"
