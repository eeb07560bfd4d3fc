// Palettes, style and style sheets of the two colour themes.
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include "TarvexWidgets/BoundedSpinBox.h"
#include "TarvexWidgets/ColourTheme.h"
#include "TarvexWidgets/StatusBarSeparator.h"

// Stand-ins for the console's own classes that the sheets select by name.
class LargeFontSpinBox : public BoundedSpinBox {
    Q_OBJECT

public:
    using BoundedSpinBox::BoundedSpinBox;
};

// Q_OBJECT gives the class a meta-object that carries this class name, which is what the theme
// sheet's type selectors match.
class CentralWidget : public QWidget {
    Q_OBJECT
};

// Like CentralWidget, this class matters only for its class name; the inherited constructors let
// it take the label text and a parent.
class TitleLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
};

namespace {

// One palette role, with the colour each theme gives it.
struct RoleRow {
    const char* name;
    QPalette::ColorRole role;
    QRgb light;
    QRgb dark;
};

// The themes' colours, all groups.
const RoleRow all_groups[] = {
    {"Window", QPalette::Window, 0xEBEEF7, 0x353535},
    {"WindowText", QPalette::WindowText, 0x151617, 0xDDDDDE},
    {"Base", QPalette::Base, 0xF5F6FB, 0x2A2B2D},
    {"AlternateBase", QPalette::AlternateBase, 0xE0E5F4, 0x151617},
    {"ToolTipBase", QPalette::ToolTipBase, 0xF5F6FB, 0x353535},
    {"ToolTipText", QPalette::ToolTipText, 0x151617, 0xDDDDDE},
    {"PlaceholderText", QPalette::PlaceholderText, 0x76787B, 0x76787B},
    {"Text", QPalette::Text, 0x151617, 0xDDDDDE},
    {"Button", QPalette::Button, 0xE0E5F4, 0x353535},
    {"ButtonText", QPalette::ButtonText, 0x151617, 0xDDDDDE},
    {"BrightText", QPalette::BrightText, 0xDDDDDE, 0xFFFFFF},
    {"Light", QPalette::Light, 0xF5F6FB, 0xDDDDDE},
    {"Midlight", QPalette::Midlight, 0xEBEEF7, 0xBBBBBD},
    {"Mid", QPalette::Mid, 0xBBBBBD, 0x989A9C},
    {"Dark", QPalette::Dark, 0x989A9C, 0x2A2B2D},
    {"Shadow", QPalette::Shadow, 0x151617, 0x151617},
    {"Highlight", QPalette::Highlight, 0x39499C, 0x418FDE},
    {"HighlightedText", QPalette::HighlightedText, 0xF5F6FB, 0x151617},
    {"Link", QPalette::Link, 0x056345, 0x00B4C5},
    {"LinkVisited", QPalette::LinkVisited, 0x06845C, 0x418FDE},
};

// These replace the all_groups colour in the Disabled group only; roles not listed here keep their
// all_groups colour when disabled.
const RoleRow disabled_overrides[] = {
    {"WindowText", QPalette::WindowText, 0x76787B, 0x76787B},
    {"Text", QPalette::Text, 0x76787B, 0x76787B},
    {"ButtonText", QPalette::ButtonText, 0x76787B, 0x76787B},
    {"Highlight", QPalette::Highlight, 0xBBBBBD, 0x2A2B2D},
    {"HighlightedText", QPalette::HighlightedText, 0x76787B, 0x76787B},
};

// qApp is the QApplication that QTEST_MAIN creates.
void apply(const QString& theme) {
    apply_theme(*qApp, theme);
}

// How often a widget was told that its style changed, which is when it is polished again.
class StyleChanges : public QObject {
public:
    int count = 0;

protected:
    // Counts QEvent::StyleChange and returns false, so the widget still receives every event.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        count += event->type() == QEvent::StyleChange ? 1 : 0;
        return false;
    }
};

// The colour a widget's plain line is drawn in, read from the rendered widget.
QColor line_colour(QWidget& widget) {
    // grab renders the widget without showing it; for the 9 x 20 separator the pixel read is the
    // one at (4, 10).
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

class ColourThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void paletteRoles_data();
    void paletteRoles();
    void lastThemeWins_data();
    void lastThemeWins();
    void setsFusionStyle();
    void standingThemeAppliedAgain_data();
    void standingThemeAppliedAgain();
    void unknownThemeNameIsRefused();
    void statusBarSeparatorLine_data();
    void statusBarSeparatorLine();
    void largeFontSpinBoxOverridesSpinBoxWidth_data();
    void largeFontSpinBoxOverridesSpinBoxWidth();
    void centralTitleSize_data();
    void centralTitleSize();
    void deprecatedNamesForward();
};

// Registers the font once for all tests, so the family checks can find "Open Sans".
void ColourThemeTest::initTestCase() {
    add_open_sans();
}

// There is one row for each theme, colour group and table role: 2 × 3 × 20 = 120 rows, named like
// "dark Disabled Text".
void ColourThemeTest::paletteRoles_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("expected");
    const std::pair<const char*, QPalette::ColorGroup> groups[] = {
        {"Active", QPalette::Active},
        {"Inactive", QPalette::Inactive},
        {"Disabled", QPalette::Disabled}};
    for (const char* theme : {"light", "dark"}) {
        const bool light = QByteArray(theme) == "light";
        for (const auto& [group_name, group] : groups) {
            for (const RoleRow& row : all_groups) {
                QRgb expected = light ? row.light : row.dark;
                // Only the Disabled group looks in the overrides; for "light Disabled Text" the
                // override colour replaces the all_groups one.
                if (group == QPalette::Disabled) {
                    for (const RoleRow& over : disabled_overrides) {
                        if (over.role == row.role) {
                            expected = light ? over.light : over.dark;
                        }
                    }
                }
                QTest::addRow("%s %s %s", theme, group_name, row.name)
                    << theme << int(group) << int(row.role) << QColor::fromRgb(expected);
            }
        }
    }
}

void ColourThemeTest::paletteRoles() {
    QFETCH(QString, theme);
    QFETCH(int, group);
    QFETCH(int, role);
    QFETCH(QColor, expected);
    // Start from the other theme so a colour left over from it would show.
    apply(theme == "light" ? "dark" : "light");
    apply(theme);
    const QColor actual =
        QApplication::palette().color(QPalette::ColorGroup(group), QPalette::ColorRole(role));
    // name() gives only #rrggbb, so alpha is checked on its own in the next line.
    QCOMPARE(actual.name(), expected.name());
    QCOMPARE(actual.alpha(), 255);
}

void ColourThemeTest::lastThemeWins_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("light then dark") << "light"
                                     << "dark";
    QTest::newRow("dark then light") << "dark"
                                     << "light";
    // Applying the same theme twice in a row must also leave exactly what a single apply leaves.
    QTest::newRow("dark twice") << "dark"
                                << "dark";
}

void ColourThemeTest::lastThemeWins() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    // This first apply of the last theme on its own records the reference palette and sheet.
    apply(last);
    const QPalette alone = QApplication::palette();
    const QString sheet_alone = qApp->styleSheet();
    QVERIFY(!sheet_alone.isEmpty());

    apply(first);
    apply(last);
    QCOMPARE(qApp->styleSheet(), sheet_alone);
    // This runs over every colour group Qt has, not just the three named in paletteRoles_data, and
    // over each table role.
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        for (const RoleRow& row : all_groups) {
            const auto group = QPalette::ColorGroup(g);
            QCOMPARE(QApplication::palette().color(group, row.role), alone.color(group, row.role));
        }
    }
}

void ColourThemeTest::setsFusionStyle() {
    // Starting from another style means a "fusion" result cannot be left over from an earlier
    // test.
    QApplication::setStyle(QStringLiteral("Windows"));
    apply_dark_theme(*qApp);
    // With a sheet set, the application style is Qt's sheet wrapper around the base style.
    qApp->setStyleSheet(QString());
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
}

// The theme that stands, applied again, changes nothing: no new style, and no widget polished
// again. Another theme, or the same one after the style, sheet or palette changed under it, is
// applied whole.
void ColourThemeTest::standingThemeAppliedAgain_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("restyled");
    QTest::addColumn<QRgb>("window");
    // "changed" names what is altered between the two applies, with empty meaning nothing;
    // "restyled" says whether the second apply must set a new style and polish widgets again.
    QTest::newRow("dark again") << "dark"
                                << ""
                                << "dark" << false << QRgb(0x353535);
    QTest::newRow("light again") << "light"
                                 << ""
                                 << "light" << false << QRgb(0xEBEEF7);
    QTest::newRow("light after dark") << "dark"
                                      << ""
                                      << "light" << true << QRgb(0xEBEEF7);
    QTest::newRow("dark after a style set") << "dark"
                                            << "style"
                                            << "dark" << true << QRgb(0x353535);
    QTest::newRow("dark after the sheet cleared") << "dark"
                                                  << "sheet"
                                                  << "dark" << true << QRgb(0x353535);
    QTest::newRow("dark after a palette set") << "dark"
                                              << "palette"
                                              << "dark" << true << QRgb(0x353535);
}

void ColourThemeTest::standingThemeAppliedAgain() {
    QFETCH(QString, first);
    QFETCH(QString, changed);
    QFETCH(QString, second);
    QFETCH(bool, restyled);
    // The table's QRgb has no alpha byte, so it is compared later with 0xFF000000 added, because
    // rgb() returns opaque ARGB.
    QFETCH(QRgb, window);
    apply(first);
    QWidget widget;
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // Each branch changes, behind the theme's back, one of the three things that must make the
    // next apply start over in full.
    if (changed == u"style") {
        QApplication::setStyle(QStringLiteral("Windows"));
    } else if (changed == u"sheet") {
        qApp->setStyleSheet(QString());
    } else if (changed == u"palette") {
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    // The filter goes in after the change, so it counts only the style changes that the second
    // apply causes.
    StyleChanges changes;
    widget.installEventFilter(&changes);
    // Comparing style pointers tells whether apply set a new style object.
    const QStyle* const before = QApplication::style();

    apply(second);
    QCOMPARE(QApplication::style() != before, restyled);
    QCOMPARE(changes.count > 0, restyled);
    // Whichever way, the second theme is what stands.
    QCOMPARE(QApplication::palette().color(QPalette::Window).rgb(), window | 0xFF000000u);
    // The sheet's opening comment names the theme, so its start shows which theme's sheet stands;
    // on failure the first 40 characters are printed.
    QVERIFY2(qApp->styleSheet().startsWith(QStringLiteral("/* Halvorin %1 theme.").arg(second)),
             qPrintable(qApp->styleSheet().left(40)));
    // As in setsFusionStyle, clearing the sheet reveals the base style, which must be Fusion.
    qApp->setStyleSheet(QString());
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
}

void ColourThemeTest::unknownThemeNameIsRefused() {
    apply_light_theme(*qApp);
    const QString sheet = qApp->styleSheet();
    try {
        apply(QStringLiteral("blue"));
        // Reached only if no exception was thrown.
        QFAIL("an unknown theme was applied");
    } catch (const std::invalid_argument& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid theme: blue"));
    }
    // An unchanged sheet shows that the name was refused before anything was applied.
    QCOMPARE(qApp->styleSheet(), sheet);
}

void ColourThemeTest::statusBarSeparatorLine_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QColor>("colour");
    // Darker than the light window and lighter than the dark one by at least 3:1.
    QTest::newRow("light") << "light" << QColor("#76787B");
    QTest::newRow("dark") << "dark" << QColor("#989A9C");
}

void ColourThemeTest::statusBarSeparatorLine() {
    QFETCH(QString, theme);
    QFETCH(QColor, colour);
    apply(theme);
    StatusBarSeparator separator;
    // The sheet selects the separator by class name, so that name must not change.
    QCOMPARE(separator.metaObject()->className(), "StatusBarSeparator");
    separator.resize(9, 20);
    QCOMPARE(line_colour(separator).name(), colour.name());
}

void ColourThemeTest::largeFontSpinBoxOverridesSpinBoxWidth_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
}

void ColourThemeTest::largeFontSpinBoxOverridesSpinBoxWidth() {
    QFETCH(QString, theme);
    apply(theme);
    QWidget window;
    auto* large = new LargeFontSpinBox(&window);
    auto* plain = new BoundedSpinBox(&window);
    auto* standard = new QDoubleSpinBox(&window);
    // ensurePolished applies the style sheet without showing the widgets, so their fonts and size
    // hints can be read at once.
    large->ensurePolished();
    plain->ensurePolished();
    standard->ensurePolished();

    // LargeFontSpinBox derives from BoundedSpinBox, so the general spin box rules match it too;
    // its own width and font rules must win over them.
    QVERIFY(large->minimumSizeHint().width() >= 400);
    QCOMPARE(large->font().pointSize(), 40);
    QCOMPARE(large->font().weight(), QFont::DemiBold);
    // An initializer list needs one element type, hence the casts to the common base.
    for (QAbstractSpinBox* box :
         {static_cast<QAbstractSpinBox*>(plain), static_cast<QAbstractSpinBox*>(standard)}) {
        QVERIFY(box->minimumSizeHint().width() >= 75);
        QVERIFY(box->minimumSizeHint().width() < 400);
        QCOMPARE(box->font().pointSize(), 10);
        QCOMPARE(box->font().family(), QStringLiteral("Open Sans"));
    }
}

void ColourThemeTest::centralTitleSize_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("title_points");
    QTest::newRow("light") << "light" << 40;
    QTest::newRow("dark") << "dark" << 45;
}

void ColourThemeTest::centralTitleSize() {
    QFETCH(QString, theme);
    QFETCH(int, title_points);
    apply(theme);
    CentralWidget central;
    auto* title = new TitleLabel(QStringLiteral("550.0"), &central);
    auto* unit = new QLabel(QStringLiteral("nm"), &central);
    title->ensurePolished();
    unit->ensurePolished();
    // The title label's size depends on the theme (40 or 45 points), while a plain label in the
    // same parent gets 30.
    QCOMPARE(title->font().pointSize(), title_points);
    QCOMPARE(title->font().weight(), QFont::DemiBold);
    QCOMPARE(unit->font().pointSize(), 30);
}

void ColourThemeTest::deprecatedNamesForward() {
    // The warning macros silence deprecation warnings for these camelCase calls only, which must
    // behave like their snake_case forms.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    applyLightTheme(*qApp);
    QCOMPARE(QApplication::palette().color(QPalette::Window).name(), QStringLiteral("#ebeef7"));
    applyDarkTheme(*qApp);
    QCOMPARE(QApplication::palette().color(QPalette::Window).name(), QStringLiteral("#353535"));
    addOpenSans();
    QT_WARNING_POP
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Open Sans")));
}

QTEST_MAIN(ColourThemeTest)
#include "tst_tarvex_widgets_colour_theme.moc"
