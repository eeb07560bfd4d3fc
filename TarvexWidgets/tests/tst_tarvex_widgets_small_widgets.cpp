// Error dialog, status bar separator, hover tips, centred position, fitting a window to a screen
// and the named icons.
#include <QAction>
#include <QEnterEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <cmath>

#include "TarvexWidgets/DefaultIcons.h"
#include "TarvexWidgets/ErrorDialog.h"
#include "TarvexWidgets/StatusBarSeparator.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "TarvexWidgets/WindowPlacement.h"

namespace {

// A widget that asks for a chosen size.
class SizedWidget : public QWidget {
public:
    // Keeps the hint that sizeHint returns, so a test can choose a hint that differs from the
    // widget's real size.
    explicit SizedWidget(QSize hint) : hint_(hint) {}
    [[nodiscard]] QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

}  // namespace

class SmallWidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorDialogTexts();
    void errorDialogDetails_data();
    void errorDialogDetails();
    void separatorIsAVerticalLine();
    void hoverTipsReachEveryItem();
    void hoverTipShowsInStatusBar();
    void centredPosition_data();
    void centredPosition();
    void centredOnPrimaryScreenAtSizeHint();
    void fittedToArea_data();
    void fittedToArea();
    void themedIcons_data();
    void themedIcons();
    void themedIconRefusesUnknownTheme();
};

void SmallWidgetsTest::errorDialogTexts() {
    const QString log_path = QStringLiteral("/tmp/Tarvex Halvorin.log");
    ErrorDialog dialog(QStringLiteral("Tarvex Halvorin"), {QStringLiteral("Fault: boom\n")},
                       log_path);
    // The title is the program name followed by " Error", and the text ends with the log path
    // exactly as given, space included.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tarvex Halvorin Error"));
    QCOMPARE(dialog.text(), QStringLiteral("Tarvex Halvorin has encountered an unexpected "
                                           "error.\nIt has been logged in ") +
                                log_path);
    QCOMPARE(dialog.icon(), QMessageBox::Critical);
    QCOMPARE(dialog.standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    // The dialog is built with no parent and still carries a window icon.
    QVERIFY(dialog.parent() == nullptr);
    QVERIFY(!dialog.windowIcon().isNull());
}

void SmallWidgetsTest::errorDialogDetails_data() {
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QString>("details");
    // The details are the report pieces joined with nothing between them: "a\n" + "b\n" + "c\n".
    QTest::newRow("three pieces") << QStringList{"a\n", "b\n", "c\n"} << "a\nb\nc\n";
    QTest::newRow("pieces kept as they are")
        << QStringList{"  at step 1\n  at step 2\n", "ValueError: no reply\n"}
        << "  at step 1\n  at step 2\nValueError: no reply\n";
    // An empty report gives empty details, and so no details button.
    QTest::newRow("empty report") << QStringList{} << "";
}

void SmallWidgetsTest::errorDialogDetails() {
    QFETCH(QStringList, report);
    QFETCH(QString, details);
    ErrorDialog dialog(QStringLiteral("Tarvex Halvorin"), report, QStringLiteral("/tmp/x.log"));
    QCOMPARE(dialog.detailedText(), details);
    // Without details the box offers no button to show them.
    const bool has_details_button = std::ranges::any_of(dialog.buttons(), [&](QAbstractButton* b) {
        return dialog.buttonRole(b) == QMessageBox::ActionRole;
    });
    QCOMPARE(has_details_button, !details.isEmpty());
}

void SmallWidgetsTest::separatorIsAVerticalLine() {
    StatusBarSeparator separator;
    QCOMPARE(separator.frameShape(), QFrame::VLine);
    QCOMPARE(separator.frameShadow(), QFrame::Plain);
}

void SmallWidgetsTest::hoverTipsReachEveryItem() {
    QWidget window;
    auto* a = new QLabel(&window);
    auto* b = new QPushButton(&window);
    auto* c = new QLabel(&window);
    auto* action = new QAction(&window);
    const QString tip = QStringLiteral("Set the wavelength step size of the scan.");
    // One call takes any mix of widgets and actions, and sets both the tool tip and the status tip
    // on each.
    widget_utilities::set_hover_tips(tip, a, b, c, action);
    // The casts make the three pointers one type, so the braced list can deduce a single
    // initializer_list; a and c are QLabel and b is a QPushButton.
    for (QWidget* widget :
         {static_cast<QWidget*>(a), static_cast<QWidget*>(b), static_cast<QWidget*>(c)}) {
        QCOMPARE(widget->toolTip(), tip);
        QCOMPARE(widget->statusTip(), tip);
    }
    QCOMPARE(action->toolTip(), tip);
    QCOMPARE(action->statusTip(), tip);

    // setTips is deprecated. The warning is silenced only around this call, and the call must
    // still set the status tip.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    widget_utilities::setTips(QStringLiteral("other"), a);
    QT_WARNING_POP
    QCOMPARE(a->statusTip(), QStringLiteral("other"));
    // Called with no targets, it must compile and do nothing.
    widget_utilities::set_hover_tips(QStringLiteral("nothing to set"));
}

void SmallWidgetsTest::hoverTipShowsInStatusBar() {
    QMainWindow window;
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    window.setCentralWidget(button);
    // statusBar() creates the status bar on its first call, so the bar exists before the pointer
    // enters the button.
    window.statusBar();
    widget_utilities::set_hover_tips(QStringLiteral("Move the grating"), button);
    window.show();
    // Waits until the window is on screen before the enter event is sent to the button.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Qt posts the status tip to the window when the pointer enters the widget.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(button, &enter);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Move the grating"));
}

void SmallWidgetsTest::centredPosition_data() {
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("position");
    // The position is floor((screen − box) / 2): (1920 − 800) / 2 = 560 and (1080 − 600) / 2 =
    // 240.
    QTest::newRow("even") << QSize(800, 600) << QSize(1920, 1080) << QPoint(560, 240);
    // Halves are dropped: (1920 − 801) / 2 = 559.5 gives 559, and (1080 − 601) / 2 = 239.5 gives
    // 239.
    QTest::newRow("odd") << QSize(801, 601) << QSize(1920, 1080) << QPoint(559, 239);
    // Below zero the result still rounds down: (1920 − 2001) / 2 = −40.5 gives −41, not −40. In
    // the next row (1080 − 1083) / 2 = −1.5 gives −2.
    QTest::newRow("wider than screen, down not towards zero")
        << QSize(2001, 600) << QSize(1920, 1080) << QPoint(-41, 240);
    QTest::newRow("taller than screen") << QSize(800, 1083) << QSize(1920, 1080) << QPoint(560, -2);
}

void SmallWidgetsTest::centredPosition() {
    QFETCH(QSize, box);
    QFETCH(QSize, screen);
    QFETCH(QPoint, position);
    QCOMPARE(widget_utilities::centred_position(box, screen), position);
}

void SmallWidgetsTest::centredOnPrimaryScreenAtSizeHint() {
    // The hint, 301 by 201, differs from the real size, 10 by 10. The expected position therefore
    // shows that the hint is centred, not the current size.
    SizedWidget widget(QSize(301, 201));
    widget.resize(10, 10);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // This is the same floor formula as the rows above, applied to the primary screen's full
    // geometry.
    const QPoint expected(static_cast<int>(std::floor((screen.width() - 301) / 2.0)),
                          static_cast<int>(std::floor((screen.height() - 201) / 2.0)));
    QCOMPARE(widget_utilities::find_centred_position(widget), expected);
}

// A stored place and size against a screen's free area, here a second monitor to the right of a
// first one and below a top panel, so that the area starts nowhere near (0, 0).
void SmallWidgetsTest::fittedToArea_data() {
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("placed");
    const QSize none(0, 0);
    QTest::newRow("inside stays") << QPoint(2000, 100) << QSize(800, 600) << none
                                  << QRect(2000, 100, 800, 600);
    // The right edge is brought back to the area's right edge, 1920 + 1280 = 3200, so x = 3200 −
    // 800 = 2400. The bottom edge is brought back to 24 + 1000 = 1024, so y = 1024 − 600 = 424.
    QTest::newRow("off the right and bottom edges, moved back")
        << QPoint(3000, 900) << QSize(800, 600) << none << QRect(2400, 424, 800, 600);
    // Moved in to the area's left and top edges, (1920, 24), with the size unchanged.
    QTest::newRow("off the left and top edges, moved in")
        << QPoint(1000, -50) << QSize(800, 600) << none << QRect(1920, 24, 800, 600);
    // The size is cut to the whole area, 1280 by 1000, and the only place it fits is the area's
    // origin.
    QTest::newRow("huge, the whole area")
        << QPoint(-100000000, 100000000) << QSize(100000000, 100000000) << none
        << QRect(1920, 24, 1280, 1000);
    // The minimum overrides the stored 100 by 100, but the result is still capped by the area, so
    // 1400 by 1100 becomes 1280 by 1000.
    QTest::newRow("a minimum above the area is held to it")
        << QPoint(2000, 100) << QSize(100, 100) << QSize(1400, 1100) << QRect(1920, 24, 1280, 1000);
    // 950 by 550 fits within the area. At (2000, 100) its right edge is 2950 and its bottom edge
    // 650, both inside, so the window is not moved.
    QTest::newRow("a minimum within the area is kept")
        << QPoint(2000, 100) << QSize(100, 100) << QSize(950, 550) << QRect(2000, 100, 950, 550);
}

void SmallWidgetsTest::fittedToArea() {
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    QFETCH(QRect, placed);
    const QRect area(1920, 24, 1280, 1000);
    // fitted_size works on sizes alone, and fitted_position then places the fitted size inside the
    // area.
    const QSize fitted = widget_utilities::fitted_size(size, minimum, area.size());
    QCOMPARE(QRect(widget_utilities::fitted_position(position, fitted, area), fitted), placed);
}

void SmallWidgetsTest::themedIcons_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("manual");
    QTest::addColumn<QString>("license");
    QTest::addColumn<QString>("third_party");
    QTest::addColumn<QString>("about");
    // The dark theme takes the filled glyphs and the light theme takes the "-outline" variants.
    QTest::newRow("dark") << "dark"
                          << "help-circle"
                          << "note-text"
                          << "file-send"
                          << "information";
    QTest::newRow("light") << "light"
                           << "help-circle-outline"
                           << "note-text-outline"
                           << "file-send-outline"
                           << "information-outline";
}

void SmallWidgetsTest::themedIcons() {
    QFETCH(QString, theme);
    QFETCH(QString, manual);
    QFETCH(QString, license);
    QFETCH(QString, third_party);
    QFETCH(QString, about);
    using namespace default_icons;
    // Gives the display name only for a Material Design glyph and an empty string otherwise, so a
    // glyph from any other set fails the comparison.
    const auto name = [&](const ThemedGlyph& icon) {
        const Glyph glyph = icon.forTheme(theme);
        return glyph.set == GlyphSet::MaterialDesign ? glyph_display_name(glyph) : QString();
    };
    QCOMPARE(name(MANUAL_ICON), "mdi6." + manual);
    QCOMPARE(name(LICENSE_ICON), "mdi6." + license);
    QCOMPARE(name(THIRD_PARTY_ICON), "mdi6." + third_party);
    QCOMPARE(name(ABOUT_ICON), "mdi6." + about);
}

void SmallWidgetsTest::themedIconRefusesUnknownTheme() {
    // A theme name outside the rows above, here "blue", throws std::invalid_argument.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             (void)default_icons::MANUAL_ICON.forTheme(u"blue"));
}

QTEST_MAIN(SmallWidgetsTest)
#include "tst_tarvex_widgets_small_widgets.moc"
