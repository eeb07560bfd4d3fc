// The sliding on/off switch: geometry, snapping and animated toggles, colours per theme.
#include <QApplication>
#include <QImage>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

#include "TarvexWidgets/ColourTheme.h"
#include "TarvexWidgets/ToggleSwitch.h"

namespace {

// The light-output switch of the main tool bar.
ToggleSwitchOptions system_switch(bool checked = false) {
    return {.checked = checked,
            .handle_radius = 12,
            .true_text = QStringLiteral("On"),
            .false_text = QStringLiteral("Off")};
}

// Renders the switch into a transparent image of its own size without showing it, so the pixel
// checks see only what the switch paints.
QImage render_alone(ToggleSwitch& toggle) {
    QImage image(toggle.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    toggle.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Returns the first animation group child that is running, or nullptr when none is.
QParallelAnimationGroup* running_animation(ToggleSwitch& toggle) {
    for (auto* group : toggle.findChildren<QParallelAnimationGroup*>()) {
        if (group->state() == QAbstractAnimation::Running) {
            return group;
        }
    }
    return nullptr;
}

}  // namespace

enum class Toggle { MouseClick, SpaceKey, SetCheckedAnimated };
// Registers the enum with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Toggle)

class ToggleSwitchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizeHints_data();
    void sizeHints();
    void setCheckedSnapsWithoutClickedOrFinished();
    void userToggleAnimates_data();
    void userToggleAnimates();
    void secondClickReversesFromCurrentPosition();
    void setCheckedDuringSlideCancelsIt();
    void colourTables_data();
    void colourTables();
    void trackLargerColourTables_data();
    void trackLargerColourTables();
    void disabledDrawing_data();
    void disabledDrawing();
    void disabledSwitchIgnoresClicks();
    void neutralShowsNoState();
    void themeChangeRecoloursAtOnce();
    void widerSwitchMovesHandleToNewEnd();
};

void ToggleSwitchTest::sizeHints_data() {
    QTest::addColumn<int>("track_radius");
    QTest::addColumn<int>("handle_radius");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("unchecked_offset");
    QTest::addColumn<int>("checked_offset");
    // Track-larger with no texts: text length 2, so 40 + 2.4 → 42 wide.
    QTest::newRow("default") << 10 << 8 << QSize(42, 20) << 10 << 32;
    // Equal radii count as track-larger.
    QTest::newRow("equal radii") << 10 << 10 << QSize(42, 20) << 10 << 32;
    // The height is twice the larger radius: 2 × 12 = 24, or 2 × 10 = 20 in the rows above. Each
    // offset is the larger radius in from one end: 10 and 42 − 10 = 32 in the rows above, 12 and
    // 44 − 12 = 32 here.
    QTest::newRow("handle larger") << 10 << 12 << QSize(44, 24) << 12 << 32;
}

void ToggleSwitchTest::sizeHints() {
    QFETCH(int, track_radius);
    QFETCH(int, handle_radius);
    QFETCH(QSize, size);
    QFETCH(int, unchecked_offset);
    QFETCH(int, checked_offset);
    ToggleSwitch toggle(nullptr, {.track_radius = track_radius, .handle_radius = handle_radius});
    QCOMPARE(toggle.sizeHint(), size);
    // The offsets below are checked at the hinted width; the wider-switch test shows the offset
    // follows the width.
    toggle.resize(toggle.sizeHint());
    QCOMPARE(toggle.offset(), unchecked_offset);
    toggle.setChecked(true);
    QCOMPARE(toggle.offset(), checked_offset);
    QCOMPARE(toggle.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(toggle.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

// setChecked emits toggled but neither clicked nor finished. It jumps straight to the end with no
// running animation, and waiting past the animation time shows that no finished arrives late.
void ToggleSwitchTest::setCheckedSnapsWithoutClickedOrFinished() {
    ToggleSwitch toggle(nullptr, system_switch());
    toggle.resize(toggle.sizeHint());
    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    QSignalSpy clicked(&toggle, &ToggleSwitch::clicked);
    QSignalSpy finished(&toggle, &ToggleSwitch::finished);

    toggle.setChecked(true);
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.first().first().toBool(), true);
    QCOMPARE(toggle.offset(), 32);
    // With the default palette, the checked track takes the Highlight colour.
    QCOMPARE(toggle.trackColour(), QApplication::palette().color(QPalette::Highlight));
    QVERIFY(running_animation(toggle) == nullptr);
    QTest::qWait(ToggleSwitch::animation_duration_ms + 100);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(finished.count(), 0);
}

void ToggleSwitchTest::userToggleAnimates_data() {
    QTest::addColumn<Toggle>("how");
    QTest::addColumn<bool>("clicks");
    QTest::newRow("mouse click") << Toggle::MouseClick << true;
    QTest::newRow("space key") << Toggle::SpaceKey << true;
    // Program code asking for the slide: the same animation, but no click.
    QTest::newRow("setCheckedAnimated") << Toggle::SetCheckedAnimated << false;
}

void ToggleSwitchTest::userToggleAnimates() {
    QFETCH(Toggle, how);
    QFETCH(bool, clicks);
    ToggleSwitch toggle(nullptr, system_switch());
    toggle.resize(toggle.sizeHint());
    toggle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toggle));
    QSignalSpy clicked(&toggle, &ToggleSwitch::clicked);
    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    QSignalSpy finished(&toggle, &ToggleSwitch::finished);

    switch (how) {
        case Toggle::MouseClick:
            QTest::mouseClick(&toggle, Qt::LeftButton);
            break;
        case Toggle::SpaceKey:
            toggle.setFocus();
            QTest::keyClick(&toggle, Qt::Key_Space);
            break;
        case Toggle::SetCheckedAnimated:
            toggle.setCheckedAnimated(true);
            break;
    }
    QVERIFY(toggle.isChecked());
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(clicked.count(), clicks ? 1 : 0);
    if (clicks) {
        QCOMPARE(clicked.first().first().toBool(), true);
    }
    QCOMPARE(finished.count(), 0);
    // The handle has not moved yet and the colours start from the unchecked state's.
    QCOMPARE(toggle.offset(), 12);
    QCOMPARE(toggle.handleColour(), QApplication::palette().color(QPalette::Text));

    QParallelAnimationGroup* group = running_animation(toggle);
    QVERIFY(group != nullptr);
    QCOMPARE(group->animationCount(), 3);
    QCOMPARE(group->duration(), 150);
    // Half-way the handle is half-way.
    group->setCurrentTime(75);
    // Half of the way from 12 to 32: 12 + (32 − 12) / 2 = 22.
    QCOMPARE(toggle.offset(), 22);

    // Once the slide ends there is exactly one finished(true), the handle is at 32 and it takes
    // the Highlight colour. The further 50 ms shows that no second finished follows.
    QVERIFY(finished.wait(1000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(toggle.offset(), 32);
    QCOMPARE(toggle.handleColour(), QApplication::palette().color(QPalette::Highlight));
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

void ToggleSwitchTest::secondClickReversesFromCurrentPosition() {
    // The light theme is applied to both the application and the switch, so the track colour
    // checked below is known.
    apply_light_theme(*qApp);
    ToggleSwitch toggle(nullptr, system_switch());
    toggle.updateTheme(u"light");
    toggle.resize(toggle.sizeHint());
    toggle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toggle));
    QSignalSpy finished(&toggle, &ToggleSwitch::finished);

    QTest::mouseClick(&toggle, Qt::LeftButton);
    QParallelAnimationGroup* first = running_animation(toggle);
    QVERIFY(first != nullptr);
    first->setCurrentTime(75);
    QCOMPARE(toggle.offset(), 22);

    // A second click before the first slide ends unchecks the switch. The handle stays at 22, and
    // a new animation takes over from there.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(!toggle.isChecked());
    QCOMPARE(toggle.offset(), 22);
    // The colours start again from the other state's colours.
    QCOMPARE(toggle.trackColour(), QColor("#39499C"));
    QVERIFY(running_animation(toggle) != first);

    QVERIFY(finished.wait(1000));
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    // Only the second slide reports finishing, with false; the interrupted first slide emits no
    // finished.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(toggle.offset(), 12);
}

void ToggleSwitchTest::setCheckedDuringSlideCancelsIt() {
    ToggleSwitch toggle(nullptr, system_switch());
    toggle.resize(toggle.sizeHint());
    QSignalSpy finished(&toggle, &ToggleSwitch::finished);
    toggle.setCheckedAnimated(true);
    QVERIFY(running_animation(toggle) != nullptr);
    // setChecked during a slide stops it and snaps the handle to the unchecked offset, 12. No
    // finished arrives even after the full animation time.
    toggle.setChecked(false);
    QCOMPARE(toggle.offset(), 12);
    QTest::qWait(ToggleSwitch::animation_duration_ms + 100);
    QCOMPARE(toggle.offset(), 12);
    QCOMPARE(finished.count(), 0);
}

void ToggleSwitchTest::colourTables_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QColor>("track");
    QTest::addColumn<QColor>("handle");
    QTest::addColumn<QColor>("text");
    // Track, handle and text colours of the handle-larger system switch, for each theme and state.
    QTest::newRow("light on") << "light" << true << QColor("#39499C") << QColor("#39499C")
                              << QColor("#F5F6FB");
    QTest::newRow("light off") << "light" << false << QColor("#989A9C") << QColor("#151617")
                               << QColor("#989A9C");
    QTest::newRow("dark on") << "dark" << true << QColor("#418FDE") << QColor("#418FDE")
                             << QColor("#151617");
    QTest::newRow("dark off") << "dark" << false << QColor("#151617") << QColor("#DDDDDE")
                              << QColor("#2A2B2D");
}

void ToggleSwitchTest::colourTables() {
    QFETCH(QString, theme);
    QFETCH(bool, checked);
    QFETCH(QColor, track);
    QFETCH(QColor, handle);
    QFETCH(QColor, text);
    apply_theme(*qApp, theme);
    ToggleSwitch toggle(nullptr, system_switch(checked));
    toggle.updateTheme(theme);
    toggle.resize(toggle.sizeHint());
    QCOMPARE(toggle.trackColour(), track);
    QCOMPARE(toggle.handleColour(), handle);
    QCOMPARE(toggle.textColour(), text);
    QCOMPARE(toggle.trackOpacity(), 0.5);

    // Drawn: the track at half opacity away from the handle, the handle above its text.
    const QImage image = render_alone(toggle);
    // y 12 is the middle of the 24-pixel height. x is taken at the end away from the handle: 6
    // when checked and 38 when unchecked. The expected alpha is about half of 255, and the colour
    // channels are allowed ±3 for rounding in the premultiplied image.
    const QColor drawn_track = image.pixelColor(checked ? 6 : 38, 12);
    QVERIFY2(qAbs(drawn_track.alpha() - 128) <= 2,
             qPrintable(QString::number(drawn_track.alpha())));
    QVERIFY(qAbs(drawn_track.red() - track.red()) <= 3);
    QVERIFY(qAbs(drawn_track.blue() - track.blue()) <= 3);
    // y 3 lies in the handle above its text; x is the handle's centre, 32 when checked and 12 when
    // unchecked.
    QCOMPARE(image.pixelColor(checked ? 32 : 12, 3).name(), handle.name());
}

// The default switch, whose handle sits inside the track: the text is drawn on the track, so
// the checked handle and both texts take other roles than the system switch's, and the track is
// opaque.
void ToggleSwitchTest::trackLargerColourTables_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QColor>("track");
    QTest::addColumn<QColor>("handle");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light on") << "light" << true << QColor("#39499C") << QColor("#F5F6FB")
                              << QColor("#DDDDDE");
    QTest::newRow("light off") << "light" << false << QColor("#989A9C") << QColor("#151617")
                               << QColor("#151617");
    QTest::newRow("dark on") << "dark" << true << QColor("#418FDE") << QColor("#151617")
                             << QColor("#2A2B2D");
    QTest::newRow("dark off") << "dark" << false << QColor("#151617") << QColor("#DDDDDE")
                              << QColor("#DDDDDE");
}

void ToggleSwitchTest::trackLargerColourTables() {
    QFETCH(QString, theme);
    QFETCH(bool, checked);
    QFETCH(QColor, track);
    QFETCH(QColor, handle);
    QFETCH(QColor, text);
    apply_theme(*qApp, theme);
    ToggleSwitch toggle(nullptr, {.checked = checked});
    toggle.updateTheme(theme);
    toggle.resize(toggle.sizeHint());
    QCOMPARE(toggle.trackColour(), track);
    QCOMPARE(toggle.handleColour(), handle);
    QCOMPARE(toggle.textColour(), text);
    QCOMPARE(toggle.trackOpacity(), 1.0);

    // Drawn: an opaque track beside the handle, the handle at its end.
    const QImage image = render_alone(toggle);
    // The handle is sampled 10 pixels in from its own end and the track 3 pixels in from the other
    // end.
    const int handle_x = checked ? toggle.width() - 10 : 10;
    const int track_x = checked ? 3 : toggle.width() - 3;
    QCOMPARE(image.pixelColor(track_x, 10).name(), track.name());
    QCOMPARE(image.pixelColor(handle_x, 10).name(), handle.name());
}

void ToggleSwitchTest::disabledDrawing_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QColor>("track");
    QTest::addColumn<QColor>("handle");
    // Disabled colours for an unchecked switch; the track colour is the same in both themes.
    QTest::newRow("light") << "light" << QColor("#151617") << QColor("#BBBBBD");
    QTest::newRow("dark") << "dark" << QColor("#151617") << QColor("#989A9C");
}

void ToggleSwitchTest::disabledDrawing() {
    QFETCH(QString, theme);
    QFETCH(QColor, track);
    QFETCH(QColor, handle);
    apply_theme(*qApp, theme);
    ToggleSwitch toggle(nullptr, system_switch());
    toggle.updateTheme(theme);
    toggle.resize(toggle.sizeHint());
    toggle.setEnabled(false);

    const QImage image = render_alone(toggle);
    const QColor drawn_track = image.pixelColor(38, 12);
    // 0.8 of the usual half opacity.
    QVERIFY2(qAbs(drawn_track.alpha() - 102) <= 2,
             qPrintable(QString::number(drawn_track.alpha())));
    QVERIFY(qAbs(drawn_track.red() - track.red()) <= 3);
    QCOMPARE(image.pixelColor(12, 3).name(), handle.name());
}

// Neutral, on and off look the same: the handle in the middle and no text; the state is kept
// and shows again when the switch stops being neutral.
void ToggleSwitchTest::neutralShowsNoState() {
    apply_theme(*qApp, QStringLiteral("dark"));
    ToggleSwitch toggle(nullptr, system_switch(true));
    toggle.updateTheme(u"dark");
    toggle.resize(toggle.sizeHint());
    // Disabled first, so the neutral, on and off images below are all drawn from the disabled
    // state.
    toggle.setEnabled(false);
    const QImage on = render_alone(toggle);

    toggle.setNeutral(true);
    QVERIFY(toggle.isNeutral());
    const QImage neutral_on = render_alone(toggle);
    toggle.setChecked(false);
    const QImage neutral_off = render_alone(toggle);
    QCOMPARE(neutral_on, neutral_off);
    QVERIFY(neutral_on != on);
    // The handle stands in the middle, the track shows at both ends.
    QCOMPARE(neutral_on.pixelColor(22, 3).alpha(), 255);
    QVERIFY(neutral_on.pixelColor(41, 12).alpha() < 255);
    QVERIFY(neutral_on.pixelColor(3, 12).alpha() < 255);

    // Checking the switch while it is neutral changes the stored state. Once neutral is cleared,
    // the switch draws exactly as it did before.
    toggle.setChecked(true);
    toggle.setNeutral(false);
    QVERIFY(toggle.isChecked());
    QCOMPARE(render_alone(toggle), on);
}

void ToggleSwitchTest::disabledSwitchIgnoresClicks() {
    ToggleSwitch toggle(nullptr, system_switch());
    toggle.resize(toggle.sizeHint());
    toggle.setEnabled(false);
    toggle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toggle));
    QSignalSpy clicked(&toggle, &ToggleSwitch::clicked);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(!toggle.isChecked());
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(toggle.offset(), 12);
}

// updateTheme recolours the switch at once, with no animation and no change to its state or
// offset.
void ToggleSwitchTest::themeChangeRecoloursAtOnce() {
    apply_dark_theme(*qApp);
    ToggleSwitch toggle(nullptr, system_switch(true));
    toggle.resize(toggle.sizeHint());
    toggle.show();
    QCOMPARE(toggle.trackColour(), QColor("#418FDE"));
    apply_light_theme(*qApp);
    toggle.updateTheme(u"light");
    QCOMPARE(toggle.trackColour(), QColor("#39499C"));
    QCOMPARE(toggle.handleColour(), QColor("#39499C"));
    QVERIFY(toggle.isChecked());
    QCOMPARE(toggle.offset(), 32);
    QVERIFY(running_animation(toggle) == nullptr);
}

void ToggleSwitchTest::widerSwitchMovesHandleToNewEnd() {
    ToggleSwitch toggle(nullptr, system_switch(true));
    toggle.resize(toggle.sizeHint());
    toggle.show();
    QCOMPARE(toggle.offset(), 32);
    toggle.resize(60, 24);
    // The checked offset follows the width: at 60 wide it is 60 − 12 = 48.
    QCOMPARE(toggle.offset(), 48);
}

QTEST_MAIN(ToggleSwitchTest)
#include "tst_tarvex_widgets_toggle_switch.moc"
