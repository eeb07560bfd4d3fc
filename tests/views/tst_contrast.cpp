// Contrast of the console's pieces in both themes, measured on the pixels as drawn: a menu with
// a check box and a separator, the tool bar and status bar separators, the tool bar's overflow
// button, the output switch with the keyboard focus and the colour square at both ends of the
// spectrum and in its middle.
// WCAG 2.1 asks 4.5:1 for text and 3:1 for indicators and separators against their background.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "MainView.h"
#include "MenuBarView.h"
#include "TarvexWidgets/ColourTheme.h"
#include "TarvexWidgets/IconWidget.h"
#include "TarvexWidgets/StatusBarSeparator.h"
#include "TarvexWidgets/ToggleSwitch.h"
#include "ToolBarView.h"
#include "UtilityFunctions.h"

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// WCAG 2.1 relative luminance and contrast ratio.
double luminance(const QColor& colour) {
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour that covers most of `rect` in `image`: the background a piece is drawn on.
QColor dominant(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// The strongest contrast of any pixel of `rect` against `background`: how well the piece drawn
// there stands out where it is drawn most firmly.
double strongest(const QImage& image, const QRect& rect, const QColor& background) {
    double most = 1.0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            most = std::max(most, contrast(image.pixelColor(x, y), background));
        }
    }
    return most;
}

// In device pixels, whatever the scale.
QImage grabbed(QWidget* widget) {
    QImage image = widget->grab().toImage();
    image.setDevicePixelRatio(1.0);
    return image;
}

QRect devicePixels(const QRect& rect, qreal ratio) {
    return QRect(
        QPoint(qFloor(rect.left() * ratio), qFloor(rect.top() * ratio)),
        QPoint(qCeil((rect.right() + 1) * ratio) - 1, qCeil((rect.bottom() + 1) * ratio) - 1));
}

}  // namespace

class TestContrast : public QObject {
    Q_OBJECT

    void applyTheme(const QString& theme) {
        if (theme == u"light") {
            apply_light_theme(*qApp);
        } else {
            apply_dark_theme(*qApp);
        }
    }

    static void addThemes() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

private Q_SLOTS:
    void cleanup() { qApp->setStyleSheet(QString()); }

    // The calibration menu: "Use User Calibration", unchecked, must look like a check box and
    // not like a command; its separator must show; enabled text reads at 4.5:1; a disabled
    // entry (no instrument) still shows, fainter.
    void menu_data() { addThemes(); }
    void menu() {
        QFETCH(QString, theme);
        applyTheme(theme);
        QMainWindow window;
        auto* bar = new MenuBar(&window);
        window.setMenuBar(bar);
        bar->updateTheme(theme);
        QMenu* menu = bar->calibration_menu;
        QAction* check = bar->use_user_action;
        QAction* command = bar->spectral_action;
        QAction* disabled = bar->reset_action;
        QAction* separator = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                separator = action;
            }
        }
        QVERIFY(separator != nullptr);
        QVERIFY(!check->isChecked());
        disabled->setEnabled(false);
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage image = grabbed(menu);
        const qreal ratio = menu->devicePixelRatioF();
        const QRect check_row = devicePixels(menu->actionGeometry(check), ratio);
        const QRect command_row = devicePixels(menu->actionGeometry(command), ratio);
        const QColor background = dominant(image, command_row);

        // The check column: left of where an entry's text begins. The command has no box there.
        // From two pixels in, past the menu's frame.
        const int inset = qRound(2 * ratio);
        const int column = qRound(20 * ratio);
        const QRect box(check_row.left() + inset, check_row.top(), column, check_row.height());
        const QRect no_box(command_row.left() + inset, command_row.top(), column,
                           command_row.height());
        const double nothing = strongest(image, no_box, background);
        QVERIFY2(nothing < 1.5, qPrintable(QStringLiteral("no box %1:1").arg(nothing)));
        const double indicator = strongest(image, box, background);
        QVERIFY2(indicator >= 3.0, qPrintable(QStringLiteral("check box %1:1").arg(indicator)));

        const double line =
            strongest(image, devicePixels(menu->actionGeometry(separator), ratio), background);
        QVERIFY2(line >= 3.0, qPrintable(QStringLiteral("separator %1:1").arg(line)));

        const double text = strongest(image, command_row, background);
        QVERIFY2(text >= 4.5, qPrintable(QStringLiteral("text %1:1").arg(text)));
        const double faint =
            strongest(image, devicePixels(menu->actionGeometry(disabled), ratio), background);
        QVERIFY2(faint >= 2.0 && faint < text,
                 qPrintable(QStringLiteral("disabled text %1:1").arg(faint)));
        menu->close();
    }

    // The separators between the tool bar groups and beside the status bar's state.
    void separators_data() { addThemes(); }
    void separators() {
        QFETCH(QString, theme);
        applyTheme(theme);
        QMainWindow window;
        auto* bar = new QToolBar(&window);
        window.addToolBar(bar);
        bar->addAction(QStringLiteral("One"));
        QAction* separator = bar->addSeparator();
        bar->addAction(QStringLiteral("Two"));
        auto* line = new StatusBarSeparator;
        auto* status = new QWidget;
        auto* layout = new QVBoxLayout(status);
        layout->addWidget(line);
        line->setFixedSize(9, 20);
        window.setCentralWidget(status);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QColor window_colour = QApplication::palette().color(QPalette::Window);
        QWidget* drawn = bar->widgetForAction(separator);
        QVERIFY(drawn != nullptr);
        const double tool_bar = strongest(grabbed(drawn), grabbed(drawn).rect(), window_colour);
        QVERIFY2(tool_bar >= 3.0, qPrintable(QStringLiteral("tool bar %1:1").arg(tool_bar)));
        const double status_bar = strongest(grabbed(line), grabbed(line).rect(), window_colour);
        QVERIFY2(status_bar >= 3.0, qPrintable(QStringLiteral("status bar %1:1").arg(status_bar)));
    }

    // In a window too narrow for the scan tool bar, the button that holds the rest shows its
    // arrow on either window.
    void overflowButton_data() { addThemes(); }
    void overflowButton() {
        QFETCH(QString, theme);
        applyTheme(theme);
        QMainWindow window;
        auto* bar = new ScanToolBar(&window);
        window.addToolBar(bar);
        bar->updateTheme();
        window.setCentralWidget(new QWidget);
        window.resize(300, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(extension != nullptr);
        QTRY_VERIFY(extension->isVisible());
        const QColor window_colour = QApplication::palette().color(QPalette::Window);
        const QImage image = grabbed(extension);
        const double arrow = strongest(image, image.rect(), window_colour);
        QVERIFY2(arrow >= 3.0, qPrintable(QStringLiteral("arrow %1:1").arg(arrow)));
    }

    // With the focus the switch has a ring that stands out from the window at 3:1 all round,
    // on or off; without the focus there is no ring.
    void switchFocusRing_data() { addThemes(); }
    void switchFocusRing() {
        QFETCH(QString, theme);
        applyTheme(theme);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        auto* power = new ToggleSwitch(&window, {.checked = true,
                                                 .handle_radius = 12,
                                                 .true_text = QStringLiteral("On"),
                                                 .false_text = QStringLiteral("Off")});
        power->updateTheme(theme);
        layout->addWidget(other);
        layout->addWidget(power);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QColor window_colour = QApplication::palette().color(QPalette::Window);
        // Points on the outermost pixel ring of the switch: top and bottom middle, both ends.
        const auto ring = [&](const QImage& image) {
            const int w = image.width();
            const int h = image.height();
            const QList<QPoint> points{{w / 2, 0}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2}};
            double weakest = 100.0;
            for (const QPoint& p : points) {
                // The ring is two pixels wide; take the firmer of its two pixels inward.
                const QPoint inward((w / 2 - p.x()) == 0 ? p.x() : p.x() + (p.x() == 0 ? 1 : -1),
                                    (h / 2 - p.y()) == 0 ? p.y() : p.y() + (p.y() == 0 ? 1 : -1));
                weakest =
                    std::min(weakest, std::max(contrast(image.pixelColor(p), window_colour),
                                               contrast(image.pixelColor(inward), window_colour)));
            }
            return weakest;
        };
        for (bool on : {true, false}) {
            power->setChecked(on);
            other->setFocus();
            QTRY_VERIFY(other->hasFocus());
            const double unfocused = ring(grabbed(power));
            power->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(power->hasFocus());
            const double focused = ring(grabbed(power));
            QVERIFY2(
                focused >= 3.0,
                qPrintable(QStringLiteral("%1: ring %2:1").arg(on ? "on" : "off").arg(focused)));
            QVERIFY2(unfocused < focused,
                     qPrintable(QStringLiteral("%1:1 without focus").arg(unfocused)));
        }
    }

    // The square keeps its true colour inside and an outline that shows on either window, even
    // where the colour itself is nearly black (the ends of the spectrum).
    void colourSquare_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<double>("wavelength");
        for (const char* theme : {"light", "dark"}) {
            for (double wavelength : {400.0, 550.0, 700.0}) {
                QTest::addRow("%s %g nm", theme, wavelength)
                    << QString::fromLatin1(theme) << wavelength;
            }
        }
    }
    void colourSquare() {
        QFETCH(QString, theme);
        QFETCH(double, wavelength);
        applyTheme(theme);
        CentralWidget display;
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        const QColor colour = wavelength_to_rgb(wavelength);
        display.updateWavelength(wavelength, colour);
        const QImage image = grabbed(display.colour_icon);
        const QColor window_colour = QApplication::palette().color(QPalette::Window);
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), colour.rgb());
        const double outline = strongest(image, image.rect(), window_colour);
        QVERIFY2(outline >= 3.0, qPrintable(QStringLiteral("outline %1:1").arg(outline)));
    }
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
