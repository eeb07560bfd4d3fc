// Where the main window and the calibration windows open when the stored place or size is of no
// use on this screen: huge, far away, hanging off an edge, or made for a screen twice as large.
// CTest runs this program on a 1600 × 1000 screen, and again with QT_SCALE_FACTOR=2, where that
// screen holds 800 × 500 and even the spectral calibration window's own minimum is too large.
#include <QScreen>

#include "MainWindowFixture.h"
#include "SpectralCalPresenter.h"
#include "ZerothOrderPresenter.h"
#include "calibration_views/SpectralCalView.h"
#include "calibration_views/ZerothOrderView.h"

using namespace std::chrono_literals;

namespace {

// Selects which of the three windows a data row opens, and with it the settings group its stored
// place is written to.
enum class Which { Main, Spectral, Zeroth };

// Maps each window to the QSettings group it reads its place from; the test writes into that group
// before the window is opened.
QString groupOf(Which which) {
    switch (which) {
        case Which::Main:
            return QStringLiteral("src.MainWindow");
        case Which::Spectral:
            return QStringLiteral("src.presenters.SpectralCalPresenter");
        case Which::Zeroth:
            return QStringLiteral("src.presenters.ZerothOrderPresenter");
    }
    return {};
}

// Taken from the primary screen while the data rows are built, before any window exists; the
// checks themselves use the screen the window landed on.
QRect availableArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Both sides must be within the area, and equal counts as fitting; for example, 950 × 550 fits
// 1600 × 1000 but not 800 × 500.
bool fits(QSize size, QSize area) {
    return size.width() <= area.width() && size.height() <= area.height();
}

}  // namespace

// Lets Which travel in a QVariant, as QTest::addColumn<Which> and QFETCH require.
Q_DECLARE_METATYPE(Which)

class TestWindowGeometry : public QObject {
    Q_OBJECT

    MainWindowFixture f;

    // The main window always opens through the fixture first; a calibration window is then opened
    // through its presenter's dialog, and the presenter's view is what gets placed.
    QWidget* open(Which which) {
        MainWindow& w = f.open();
        switch (which) {
            case Which::Main:
                return &w;
            case Which::Spectral:
                w.spectralCalPresenter()->openDialog();
                return w.spectralCalPresenter()->view();
            case Which::Zeroth:
                w.zerothCalPresenter()->openDialog();
                return w.zerothCalPresenter()->view();
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { update_check::setFetchTimeout(300ms); }
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void storedPlaceIsKeptOnScreen_data() {
        QTest::addColumn<Which>("which");
        QTest::addColumn<QVariantMap>("stored");

        const QRect area = availableArea();
        // Sides of 100000000 pixels are far beyond any screen, so every row using this size must
        // be shrunk.
        const QRect huge(10, 10, 100000000, 100000000);
        const QList<std::pair<const char*, QVariantMap>> places{
            {"nothing stored", {}},
            {"huge", {{"pos", huge.topLeft()}, {"geometry", huge}}},
            {"huge and far away",
             {{"pos", QPoint(-100000000, 100000000)},
              {"geometry", QRect(-100000000, 100000000, 100000000, 100000000)}}},
            {"huge and maximised", {{"pos", huge.topLeft()}, {"geometry", huge}, {"maximised", 1}}},
            {"beside the screen",
             {{"pos", QPoint(area.right() + 200, 100)}, {"geometry", QRect(0, 0, 700, 400)}}},
            {"hanging off the bottom right",
             {{"pos", area.bottomRight() - QPoint(100, 40)}, {"geometry", QRect(0, 0, 700, 450)}}},
            {"made for the screen at single scale",
             {{"pos", QPoint(50, 30)}, {"geometry", QRect(50, 30, 1500, 950)}}},
        };
        // Each window is crossed with each stored place, giving 3 × 7 = 21 rows, named like "main
        // window, huge".
        const QList<std::pair<const char*, Which>> windows{
            {"main", Which::Main}, {"spectral", Which::Spectral}, {"zeroth", Which::Zeroth}};
        for (const auto& [window_name, which] : windows) {
            for (const auto& [place_name, stored] : places) {
                QTest::addRow("%s window, %s", window_name, place_name) << which << stored;
            }
        }
    }
    void storedPlaceIsKeptOnScreen() {
        QFETCH(Which, which);
        QFETCH(QVariantMap, stored);
        {
            // This object is destroyed at the end of the block, which writes its values out before
            // the window reads them.
            QSettings settings;
            settings.beginGroup(groupOf(which));
            for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
                settings.setValue(it.key(), it.value());
            }
        }
        QWidget* window = open(which);
        QVERIFY(window->isVisible());
        // This is the window's own screen, so the area matches wherever the window was put.
        const QRect area = window->screen()->availableGeometry();
        // The minimum must also fit, because a window can never be smaller than its minimum; the
        // message prints both sizes.
        QVERIFY2(fits(window->minimumSize(), area.size()),
                 qPrintable(QStringLiteral("minimum %1 × %2 on %3 × %4")
                                .arg(window->minimumWidth())
                                .arg(window->minimumHeight())
                                .arg(area.width())
                                .arg(area.height())));
        // When no "maximised" key is stored, the value is invalid and toInt() gives 0, so the
        // window is expected to open normal.
        const bool maximised = stored.value(QStringLiteral("maximised")).toInt() != 0;
        QCOMPARE(window->isMaximized(), maximised);
        // The place it returns to from maximised is on the screen too.
        const QRect placed = maximised ? window->normalGeometry() : window->frameGeometry();
        // contains() needs the whole rectangle, frame included, inside the available area.
        QVERIFY2(area.contains(placed), qPrintable(QStringLiteral("(%1, %2) %3 × %4")
                                                       .arg(placed.x())
                                                       .arg(placed.y())
                                                       .arg(placed.width())
                                                       .arg(placed.height())));
    }

    // A minimum size the screen can hold stays as it is; only one it cannot is lowered.
    void minimumSizeLoweredOnlyWhenTooLarge() {
        QWidget* window = open(Which::Spectral);
        // At 1600 × 1000 this minimum is kept; at scale 2 it is cut to 800 × 500, so the second
        // comparison holds in both runs.
        const QSize own(950, 550);
        const QRect area = window->screen()->availableGeometry();
        QCOMPARE(window->minimumSize(), own.boundedTo(area.size()));
        QCOMPARE(fits(own, area.size()), window->minimumSize() == own);
    }

    // A size that fits is kept to the pixel; the window is only moved as far as it must be.
    void fittingSizeKeptAndMovedBack() {
        const QRect area = availableArea();
        const QSize size(600, 400);
        // A 600 × 400 window stored here would hang 500 pixels past the right edge and 360 past
        // the bottom.
        const QPoint stored = area.bottomRight() - QPoint(100, 40);
        {
            QSettings settings;
            settings.beginGroup(groupOf(Which::Zeroth));
            settings.setValue(QStringLiteral("pos"), stored);
            settings.setValue(QStringLiteral("geometry"), QRect(stored, size));
        }
        QWidget* window = open(Which::Zeroth);
        QCOMPARE(window->size(), size.expandedTo(window->minimumSize()));
        // The frame's corner lands exactly on the area's corner, so the window was moved no
        // further than it had to be.
        QCOMPARE(window->frameGeometry().bottomRight(), area.bottomRight());
    }
};

// QTEST_MAIN is not used, so the test can build the application's own object and set the names
// that the default QSettings uses to find the windows' stored places.
int main(int argc, char* argv[]) {
    HalvorinApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvorin"));
    TestWindowGeometry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowgeometry.moc"
