// Icon and control buttons: icon sizes that follow the button, the scale check, hover signals.
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "TarvexWidgets/Buttons.h"
#include "TarvexWidgets/IconFont.h"

// Each slot builds its own button, so nothing carries over between tests.
class ButtonsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void iconButtonKeepsItsSize();
    void autoSizeControlButtonFollowsShorterSide_data();
    void autoSizeControlButtonFollowsShorterSide();
    void autoSizeIconButtonUsesItsScale();
    void scaleOutsideZeroToOneIsRefused_data();
    void scaleOutsideZeroToOneIsRefused();
    void controlButtonGrowsFromItsMinimum();
    void controlButtonReportsHover_data();
    void controlButtonReportsHover();
};

// The size passed in is fixed: resizing the shown button to 200 x 120 leaves the icon at 20 x 20.
void ButtonsTest::iconButtonKeepsItsSize() {
    IconButton button(glyph_icon(mdi("arrow-right-thick")), 20);
    QCOMPARE(button.iconSize(), QSize(20, 20));
    QVERIFY(button.text().isEmpty());
    button.resize(200, 120);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QCOMPARE(button.iconSize(), QSize(20, 20));
    // A default-constructed IconButton has a 15 x 15 icon size and no icon.
    QCOMPARE(IconButton().iconSize(), QSize(15, 15));
    QVERIFY(IconButton().icon().isNull());
}

// The expected side is three quarters of the button's shorter side, truncated: 80 × 0.75 = 60, 50
// × 0.75 = 37.5 gives 37, and 200 gives 150.
void ButtonsTest::autoSizeControlButtonFollowsShorterSide_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("side");
    QTest::newRow("120 x 80") << QSize(120, 80) << 60;
    QTest::newRow("60 x 50") << QSize(60, 50) << 37;
    QTest::newRow("50 x 50, fraction dropped") << QSize(50, 50) << 37;
    QTest::newRow("200 x 200") << QSize(200, 200) << 150;
}

void ButtonsTest::autoSizeControlButtonFollowsShorterSide() {
    QFETCH(QSize, size);
    QFETCH(int, side);
    AutoSizeControlButton button(glyph_icon(mdi("step-forward")));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // Checking the size first makes sure the button really took the requested size, so the icon
    // check is not made against some other size.
    button.resize(size);
    QCOMPARE(button.size(), size);
    QCOMPARE(button.iconSize(), QSize(side, side));
}

void ButtonsTest::autoSizeIconButtonUsesItsScale() {
    // A scale of 0.5 on a shorter side of 80 gives a 40-pixel icon.
    AutoSizeIconButton button(glyph_icon(mdi("play")), 0.5);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    button.resize(120, 80);
    QCOMPARE(button.iconSize(), QSize(40, 40));
}

void ButtonsTest::scaleOutsideZeroToOneIsRefused_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("accepted");
    // Both ends, 0 and 1, are accepted; values outside them are refused, and NaN is refused as
    // well.
    QTest::newRow("1.5") << 1.5 << false;
    QTest::newRow("-0.1") << -0.1 << false;
    QTest::newRow("not a number") << std::nan("") << false;
    QTest::newRow("0") << 0.0 << true;
    QTest::newRow("1") << 1.0 << true;
}

void ButtonsTest::scaleOutsideZeroToOneIsRefused() {
    QFETCH(double, scale);
    QFETCH(bool, accepted);
    try {
        AutoSizeIconButton button(QIcon(), scale);
        // A row that should throw but builds a button fails here; a refused row must throw
        // std::invalid_argument with exactly this message.
        QVERIFY(accepted);
        QCOMPARE(button.scale(), scale);
    } catch (const std::invalid_argument& error) {
        QVERIFY(!accepted);
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Scale must be a float between 0 and 1."));
    }
}

void ButtonsTest::controlButtonGrowsFromItsMinimum() {
    ControlButton plain(glyph_icon(mdi("stop")));
    // Without sizes the minimum is 50 x 50 and the button grows from it in both directions;
    // passing a label switches to text under the icon.
    QCOMPARE(plain.minimumSize(), QSize(50, 50));
    QCOMPARE(plain.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    QCOMPARE(plain.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    QCOMPARE(plain.toolButtonStyle(), Qt::ToolButtonIconOnly);

    ControlButton labelled(glyph_icon(mdi("stop")), QStringLiteral("Stop"), 80, 60);
    QCOMPARE(labelled.minimumSize(), QSize(80, 60));
    QCOMPARE(labelled.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(labelled.text(), QStringLiteral("Stop"));
}

void ButtonsTest::controlButtonReportsHover_data() {
    QTest::addColumn<QString>("tip");
    // The tool tip text goes out with mouse_enter; with no tip, the signal still fires and carries
    // an empty string.
    QTest::newRow("with tool tip") << "Move the grating 1 step forwards";
    QTest::newRow("without tool tip") << "";
}

void ButtonsTest::controlButtonReportsHover() {
    QFETCH(QString, tip);
    AutoSizeControlButton button(glyph_icon(mdi("step-forward")));
    button.setToolTip(tip);
    QSignalSpy entered(&button, &ControlButton::mouse_enter);
    QSignalSpy left(&button, &ControlButton::mouse_leave);

    // Events are sent straight to the button, which is never shown, so the signals do not depend
    // on a real pointer or window.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(entered.first().first().toString(), tip);
    QCOMPARE(left.count(), 0);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    QCOMPARE(left.count(), 1);
    // A Leave event must not trigger mouse_enter again.
    QCOMPARE(entered.count(), 1);
}

QTEST_MAIN(ButtonsTest)
#include "tst_tarvex_widgets_buttons.moc"
