// The central wavelength display: the value text, the colour square as drawn, the sizes the
// style sheets give its labels, and the warning and error boxes.
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <cmath>
#include <limits>

#include "MainView.h"
#include "ScriptedPrompter.h"
#include "TarvexWidgets/ColourTheme.h"
#include "TarvexWidgets/IconWidget.h"
#include "UtilityFunctions.h"

namespace {

// The colour in the middle of the square as it is drawn on screen, not as it was asked for.
QColor squareColour(const CentralWidget& widget) {
    const QImage image = widget.colour_icon->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Answers each warning only after running queued events, as a real box's own event loop does,
// and records how deeply the boxes are nested.
struct EventLoopPrompter : ScriptedPrompter {
    int depth = 0;
    int deepest = 0;
    std::function<void()> while_open;

    QMessageBox::StandardButton ask(const Box& box) override {
        ++depth;
        deepest = std::max(deepest, depth);
        if (while_open) {
            std::exchange(while_open, nullptr)();
        }
        QCoreApplication::processEvents();
        const QMessageBox::StandardButton answer = ScriptedPrompter::ask(box);
        --depth;
        return answer;
    }
};

}  // namespace

class TestCentralWidget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        // Error boxes are left open on purpose; close them between tests.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startsWithoutAWavelength() {
        const CentralWidget widget;
        QCOMPARE(widget.wavelength_title->text(), QStringLiteral("Current Wavelength:"));
        QCOMPARE(widget.wavelength_label->text(), QStringLiteral("---.-"));
        QCOMPARE(widget.unit_label->text(), QStringLiteral("nm"));
        QCOMPARE(squareColour(widget), default_glyph_colour());
        QCOMPARE(widget.colour_icon->iconSize(), QSize(75, 75));
    }

    void showsWavelength_data() {
        QTest::addColumn<double>("wavelength");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QColor>("square");

        const QColor green = wavelength_to_rgb(550.0);
        QTest::newRow("550.04 rounds down") << 550.04 << green << "550.0"
                                            << "nm" << green;
        QTest::newRow("550.06 rounds up") << 550.06 << green << "550.1"
                                          << "nm" << green;
        QTest::newRow("lowest wavelength") << 260.0 << wavelength_to_rgb(260.0) << "260.0"
                                           << "nm" << wavelength_to_rgb(260.0);
        QTest::newRow("1100 draws its own black") << 1100.0 << wavelength_to_rgb(1100.0) << "1100.0"
                                                  << "nm" << QColor(Qt::black);
        QTest::newRow("zeroth order is white whatever the colour")
            << 0.0 << QColor(Qt::red) << "Full Spectrum"
            << "" << QColor(Qt::white);
        QTest::newRow("not a number cannot be shown")
            << std::numeric_limits<double>::quiet_NaN() << QColor(Qt::red) << "---.-"
            << "nm" << default_glyph_colour();
    }
    void showsWavelength() {
        QFETCH(double, wavelength);
        QFETCH(QColor, colour);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        QFETCH(QColor, square);

        CentralWidget widget;
        // From another wavelength, so nothing passes by keeping what was there.
        widget.updateWavelength(700.0, wavelength_to_rgb(700.0));
        widget.updateWavelength(wavelength, colour);
        QCOMPARE(widget.wavelength_label->text(), value);
        QCOMPARE(widget.unit_label->text(), unit);
        QCOMPARE(squareColour(widget), square);
        QCOMPARE(widget.colour_icon->scale(), 1.1);
        QCOMPARE(widget.colour_icon->iconSize(), QSize(75, 75));
    }

    // hc/λ in eV to three places and 10⁷/λ in cm⁻¹ to the whole number, rounded, not cut.
    void showsEnergyAndWavenumber_data() {
        QTest::addColumn<double>("wavelength");
        QTest::addColumn<QString>("text");
        const QString inverseCm = QStringLiteral(" cm\u207B\u00B9");
        QTest::newRow("500 nm") << 500.0 << "2.480 eV   20000" + inverseCm;
        QTest::newRow("lowest wavelength") << 260.0 << "4.769 eV   38462" + inverseCm;
        QTest::newRow("highest wavelength") << 1100.0 << "1.127 eV   9091" + inverseCm;
        QTest::newRow("632.8 nm") << 632.8 << "1.959 eV   15803" + inverseCm;
        QTest::newRow("zeroth order has neither") << 0.0 << "";
        // Values a jog near the zeroth order or the park reads: no light the output gives.
        QTest::newRow("just above the zeroth order has neither") << 0.1 << "";
        QTest::newRow("just below the range has neither") << 259.9 << "";
        QTest::newRow("just above the range has neither") << 1100.1 << "";
        QTest::newRow("the park has neither") << 1153.2 << "";
        QTest::newRow("not a number has neither") << std::numeric_limits<double>::quiet_NaN() << "";
    }
    void showsEnergyAndWavenumber() {
        QFETCH(double, wavelength);
        QFETCH(QString, text);
        CentralWidget widget;
        widget.updateWavelength(700.0, wavelength_to_rgb(700.0));
        widget.updateWavelength(wavelength, wavelength_to_rgb(550.0));
        QCOMPARE(widget.energy_label->text(), text);
    }

    // Unchecking the menu entry hides the line; the text still follows the wavelength, so
    // checking it again shows the present value at once.
    void energyLineCanBeHidden() {
        CentralWidget widget;
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        widget.updateWavelength(500.0, wavelength_to_rgb(500.0));
        QVERIFY(widget.energy_label->isVisible());
        widget.setEnergyShown(false);
        QVERIFY(!widget.energy_label->isVisible());
        widget.updateWavelength(1000.0, wavelength_to_rgb(1000.0));
        widget.setEnergyShown(true);
        QVERIFY(widget.energy_label->isVisible());
        QVERIFY(widget.energy_label->text().startsWith(QStringLiteral("1.240 eV   10000 ")));
    }

    void resetAfterEachKindOfValue_data() {
        QTest::addColumn<double>("wavelength");
        QTest::newRow("after a wavelength") << 550.0;
        QTest::newRow("after the zeroth order") << 0.0;
    }
    void resetAfterEachKindOfValue() {
        QFETCH(double, wavelength);
        CentralWidget widget;
        widget.updateWavelength(wavelength, wavelength_to_rgb(550.0));
        widget.resetWavelength();
        QCOMPARE(widget.wavelength_label->text(), QStringLiteral("---.-"));
        QCOMPARE(widget.unit_label->text(), QStringLiteral("nm"));
        QCOMPARE(squareColour(widget), default_glyph_colour());
        QCOMPARE(widget.energy_label->text(), QString());
    }

    // Disconnected, the display says so, greyed, and takes no late report; connected again it
    // reads as unknown until the instrument's wavelength comes.
    void disconnectedUntilConnectedAgain() {
        CentralWidget widget;
        widget.updateWavelength(550.0, wavelength_to_rgb(550.0));
        widget.setDisconnected(true);
        QCOMPARE(widget.wavelength_label->text(), QStringLiteral("Disconnected"));
        QCOMPARE(widget.unit_label->text(), QString());
        QCOMPARE(widget.energy_label->text(), QString());
        QCOMPARE(squareColour(widget), default_glyph_colour());
        QVERIFY(!widget.wavelength_label->isEnabled());
        QVERIFY(widget.isEnabled());  // the boxes it hosts still open

        widget.updateWavelength(600.0, wavelength_to_rgb(600.0));
        QCOMPARE(widget.wavelength_label->text(), QStringLiteral("Disconnected"));

        widget.setDisconnected(false);
        QVERIFY(widget.wavelength_label->isEnabled());
        QCOMPARE(widget.wavelength_label->text(), QStringLiteral("---.-"));
        QCOMPARE(widget.unit_label->text(), QStringLiteral("nm"));
        widget.updateWavelength(600.0, wavelength_to_rgb(600.0));
        QCOMPARE(widget.wavelength_label->text(), QStringLiteral("600.0"));
        // Told again that it is connected, it keeps what it shows.
        widget.setDisconnected(false);
        QCOMPARE(widget.wavelength_label->text(), QStringLiteral("600.0"));
    }

    // The style sheets pick the labels by class name; a renamed class would silently fall
    // back to the 10 pt of everything else.
    void styleSheetsSizeTheLabels_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("valueSize");
        QTest::newRow("light") << "light" << 40;
        QTest::newRow("dark") << "dark" << 45;
    }
    void styleSheetsSizeTheLabels() {
        QFETCH(QString, theme);
        QFETCH(int, valueSize);
        apply_theme(*qApp, theme);
        CentralWidget widget;
        widget.ensurePolished();
        for (QLabel* label : {widget.wavelength_title, widget.unit_label}) {
            label->ensurePolished();
            QCOMPARE(label->font().pointSize(), 30);
            QCOMPARE(label->font().weight(), QFont::DemiBold);
        }
        widget.wavelength_label->ensurePolished();
        QCOMPARE(widget.wavelength_label->font().pointSize(), valueSize);
        QCOMPARE(widget.wavelength_label->font().weight(), QFont::DemiBold);
        // Smaller and lighter than the labels it sits among.
        widget.energy_label->ensurePolished();
        QCOMPARE(widget.energy_label->font().pointSize(), 16);
        QCOMPARE(widget.energy_label->font().weight(), QFont::Normal);
        qApp->setStyleSheet(QString());
    }

    // Title top left; the value row takes the spare height, square right of its column and
    // unit left of its own, so the three sit together in the middle.
    void layout() {
        CentralWidget widget;
        widget.resize(900, 500);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const QRect title = widget.wavelength_title->geometry();
        const QRect square = widget.colour_icon->geometry();
        const QRect value = widget.wavelength_label->geometry();
        const QRect unit = widget.unit_label->geometry();
        QVERIFY(title.top() < 30 && title.left() < 30);
        QVERIFY(square.right() <= value.left());
        QVERIFY(value.right() <= unit.left());
        QVERIFY(std::abs(square.center().y() - value.center().y()) <= 2);
        QVERIFY(std::abs(unit.center().y() - value.center().y()) <= 2);
        QVERIFY(value.center().y() > widget.height() / 3);

        // The energy line right under the value's row, centred on the value.
        widget.updateWavelength(500.0, wavelength_to_rgb(500.0));
        QCoreApplication::processEvents();
        const QRect energy = widget.energy_label->geometry();
        QVERIFY(energy.top() >= widget.wavelength_label->geometry().bottom());
        QVERIFY(energy.top() - widget.colour_icon->geometry().bottom() < 15);
        QVERIFY(std::abs(energy.center().x() - widget.wavelength_label->geometry().center().x()) <=
                2);
    }

    // However large the display, square, value, unit and energy line stay one group in its
    // middle (the value is centred over the energy line, which may be the wider), and the type
    // grows with the display from the theme's size up to twice that.
    void groupStaysTogetherAndGrows_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        QTest::newRow("dark, first start") << "dark" << QSize(1000, 250) << 1.0;
        QTest::newRow("dark, maximised") << "dark" << QSize(1600, 850) << 1.75;
        QTest::newRow("light, maximised") << "light" << QSize(1600, 850) << 1.75;
        QTest::newRow("light, huge") << "light" << QSize(3800, 2000) << 2.0;
    }
    void groupStaysTogetherAndGrows() {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QFETCH(double, scale);
        apply_theme(*qApp, theme);
        const double base = theme == u"light" ? 40.0 : 45.0;
        CentralWidget widget;
        widget.resize(size);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        widget.updateWavelength(550.0, wavelength_to_rgb(550.0));
        QCoreApplication::processEvents();
        QCOMPARE(CentralWidget::typeScale(size), scale);
        QCOMPARE(widget.currentTypeScale(), scale);
        QCOMPARE(widget.wavelength_label->font().pointSizeF(), base * scale);
        QCOMPARE(widget.colour_icon->iconSize(), QSize(75, 75) * scale);

        const QRect square = widget.colour_icon->geometry();
        const QRect value = widget.wavelength_label->geometry();
        const QRect unit = widget.unit_label->geometry();
        const QRect energy = widget.energy_label->geometry();
        QVERIFY2(value.left() - square.right() <= 60 * scale,
                 qPrintable(QString::number(value.left() - square.right())));
        QVERIFY2(unit.left() - value.right() <= 60 * scale,
                 qPrintable(QString::number(unit.left() - value.right())));
        QVERIFY(std::abs((square.left() + unit.right()) / 2 - size.width() / 2) <= 2);
        QVERIFY(energy.top() - value.bottom() < 15 * scale);
        qApp->setStyleSheet(QString());
    }

    // A theme change while the display is large scales the new theme's sizes.
    void themeChangeKeepsTheScale() {
        apply_theme(*qApp, QStringLiteral("dark"));
        CentralWidget widget;
        widget.resize(1600, 850);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QCOMPARE(widget.wavelength_label->font().pointSizeF(), 45.0 * 1.75);
        apply_theme(*qApp, QStringLiteral("light"));
        QTRY_COMPARE(widget.wavelength_label->font().pointSizeF(), 40.0 * 1.75);
        qApp->setStyleSheet(QString());
    }

    void errorDialog_data() {
        QTest::addColumn<QString>("report");
        QTest::newRow("without a trace") << QString();
        QTest::newRow("with a report")
            << QStringLiteral("  Monochromator.cpp:120, in readReply\nValueError: No reply\n");
    }
    void errorDialog() {
        QFETCH(QString, report);
        ScriptedPrompter prompter;
        CentralWidget widget;
        widget.show();
        widget.showErrorDialog(QStringLiteral("ValueError"), QStringLiteral("No reply"), report);
        // It returned without anyone answering: the box stays open while the program goes on.
        const QList<QMessageBox*> boxes = widget.findChildren<QMessageBox*>();
        QCOMPARE(boxes.size(), 1);
        QMessageBox* box = boxes.front();
        QVERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QCOMPARE(box->windowTitle(), QStringLiteral("ValueError"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->text(), QStringLiteral("No reply"));
        QCOMPARE(box->detailedText(), report);
        // Without details there is no "Show Details..." button and no area to open.
        QCOMPARE(box->findChildren<QTextEdit*>().isEmpty(), report.isEmpty());
        QVERIFY(!box->windowIcon().isNull());
        QVERIFY(prompter.asked.isEmpty());
    }

    void severalErrorBoxesStayOpen() {
        CentralWidget widget;
        widget.show();
        widget.showErrorDialog(QStringLiteral("RuntimeError"), QStringLiteral("first"));
        widget.showErrorDialog(QStringLiteral("ValueError"), QStringLiteral("second"));
        QStringList open;
        for (const QMessageBox* box : widget.findChildren<QMessageBox*>()) {
            QVERIFY(box->isVisible());
            open.append(box->text());
        }
        open.sort();
        QCOMPARE(open, (QStringList{"first", "second"}));

        // Closing one leaves the other, and the closed one is freed.
        QMessageBox* first = widget.findChildren<QMessageBox*>().front();
        first->button(QMessageBox::Ok)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(widget.findChildren<QMessageBox*>().size(), 1);
    }

    void warningIsAskedThroughThePrompter() {
        ScriptedPrompter prompter;
        CentralWidget widget;
        widget.showWarningDialog(QStringLiteral("Monochromator not found"));
        QCOMPARE(prompter.asked.size(), 1);
        const Prompter::Box& box = prompter.asked.front();
        QCOMPARE(box.parent, &widget);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.text, QStringLiteral("Monochromator not found"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(widget.pendingWarnings(), 0);
    }

    // A second warning queued while the first is open (its event loop delivers it) opens only
    // once the first is closed, and both are shown in order.
    void warningsOneAfterTheOther() {
        EventLoopPrompter prompter;
        CentralWidget widget;
        prompter.while_open = [&widget] {
            QMetaObject::invokeMethod(
                &widget, [&widget] { widget.showWarningDialog(QStringLiteral("second")); },
                Qt::QueuedConnection);
        };
        widget.showWarningDialog(QStringLiteral("first"));
        QCOMPARE(prompter.texts(), (QStringList{"first", "second"}));
        QCOMPARE(prompter.deepest, 1);
        QCOMPARE(widget.pendingWarnings(), 0);

        // And the widget is ready for the next one.
        widget.showWarningDialog(QStringLiteral("third"));
        QCOMPARE(prompter.texts().last(), QStringLiteral("third"));
    }
};

QTEST_MAIN(TestCentralWidget)
#include "tst_centralwidget.moc"
