// The About window and the two licence windows: the logo that follows the theme, Escape, where
// they open, and licence files that are missing, broken or found in the wrong folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSvgWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <memory>

#include <sys/stat.h>

#include "AboutView.h"
#include "LicenseView.h"
#include "TarvexWidgets/ColourTheme.h"

namespace {

// The exact colours the two logo drawings are tested for; countPixels matches them pixel for
// pixel, so any shade change in a drawing shows as a count of zero.
const QRgb blue = qRgb(0x39, 0x49, 0x9c);
const QRgb white = qRgb(0xff, 0xff, 0xff);
// Every unusable licence file makes the dialog text start with this sentence; tests match only
// this prefix.
const QString cannotRead = QStringLiteral("The license text could not be read");

struct PixelCount {
    int count = 0;
    // Grows to the smallest rectangle holding every matching pixel, and stays a null, empty QRect
    // when nothing matches.
    QRect bounds;  // of the pixels counted
};

PixelCount countPixels(QWidget* widget, QRgb colour) {
    // The widget is rendered as it stands and converted to RGB32, so each pixel() is opaque and
    // compares exactly with the qRgb constants.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    PixelCount found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                ++found.count;
                // OR-ing a 1×1 rectangle takes the union, and a null QRect drops out of a union,
                // so the first match starts the box.
                found.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return found;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // True only when the file opened and every byte was written; WriteOnly truncates, so writing
    // an existing path replaces its content, which workingDirectoryFirst relies on.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestAboutLicense : public QObject {
    Q_OBJECT

    QPalette saved_palette;
    // Restored in cleanup. init moves the process into the working folder and apply_theme changes
    // the application palette, and both would otherwise carry into the next test.
    QString saved_current;
    // A working directory and a program folder of the test's own, both empty at the start.
    std::unique_ptr<QTemporaryDir> working;
    // Replaced in each init, which destroys the previous temporary folders together with their
    // contents.
    std::unique_ptr<QTemporaryDir> program;

    // Order matters: the working folder comes first, so a file there wins over one in the program
    // folder.
    [[nodiscard]] QStringList folders() const { return {working->path(), program->path()}; }

private Q_SLOTS:
    // aboutTexts expects this name as the About window's title text.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Halvorin")); }

    void init() {
        saved_palette = QApplication::palette();
        saved_current = QDir::currentPath();
        working = std::make_unique<QTemporaryDir>();
        program = std::make_unique<QTemporaryDir>();
        QVERIFY(working->isValid() && program->isValid());
        // The working folder becomes current, so the first default search folder equals
        // working->path() in defaultFoldersInOrder.
        QVERIFY(QDir::setCurrent(working->path()));
    }

    void cleanup() {
        // The previous directory is restored before the next init destroys the temporary folder,
        // so the process is not left inside a removed folder.
        QDir::setCurrent(saved_current);
        QApplication::setPalette(saved_palette);
    }

    // The window starts with the logo that suits the palette, and follows each theme change at
    // once: the blue drawing on light, the white one on dark.
    void logoFollowsTheme_data() {
        QTest::addColumn<QString>("start");
        QTest::newRow("light first") << "light";
        QTest::newRow("dark first") << "dark";
    }
    void logoFollowsTheme() {
        QFETCH(QString, start);
        // The light theme expects the blue drawing and the dark theme the white one.
        const auto logoColour = [](const QString& theme) {
            return theme == u"light" ? blue : white;
        };
        const QString next = start == u"light" ? QStringLiteral("dark") : QStringLiteral("light");
        apply_theme(*qApp, start);
        AboutDialog about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The resource path chosen at construction must already match the starting theme.
        QCOMPARE(about.logoPath(), start == u"light" ? QStringLiteral(":/tarvex-logo-blue-svg")
                                                     : QStringLiteral(":/tarvex-logo-white-svg"));
        // More than 1000 exact-colour pixels shows the drawing was actually rendered, not merely
        // loaded.
        QVERIFY(countPixels(about.svg_logo, logoColour(start)).count > 1000);

        // Switches to the other theme and back again, so both directions of change are checked
        // from either start.
        for (const QString& theme : {next, start}) {
            apply_theme(*qApp, theme);
            about.updateTheme(theme);
            QVERIFY(countPixels(about.svg_logo, logoColour(theme)).count > 1000);
            // After each switch, not one pixel of the other drawing's colour may remain; for
            // example, no white may be left after going to light.
            QCOMPARE(
                countPixels(about.svg_logo, logoColour(theme == u"light" ? "dark" : "light")).count,
                0);
        }
    }

    // However the logo's space is shaped, the drawing keeps its 300:165 proportion, centred.
    void logoKeepsItsProportions_data() {
        QTest::addColumn<QSize>("size");
        // The wide space exceeds the drawing only across and the tall space only downwards, so any
        // stretching shows along one axis.
        QTest::newRow("wide") << QSize(600, 165);
        QTest::newRow("tall") << QSize(300, 500);
    }
    void logoKeepsItsProportions() {
        QFETCH(QSize, size);
        apply_light_theme(*qApp);
        AboutDialog about;
        about.updateTheme(QStringLiteral("light"));
        about.svg_logo->setFixedSize(size);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const QRect drawn = countPixels(about.svg_logo, blue).bounds;
        QVERIFY(!drawn.isEmpty());
        // The drawing's blue shapes reach close to its view box; allow for the margin.
        QVERIFY2(drawn.width() <= 300 + 2 && drawn.height() <= 165 + 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(drawn.width()).arg(drawn.height())));
        // The centre of the drawn box must lie within 15 pixels of the space's centre on each
        // axis.
        QVERIFY(qAbs(drawn.center().x() - size.width() / 2) <= 15);
        QVERIFY(qAbs(drawn.center().y() - size.height() / 2) <= 15);
    }

    // The version stands beside the name, on its row, and only once it is known.
    void aboutShowsTheVersionBesideTheName() {
        AboutDialog about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Before setVersion the label is hidden, even though the window is shown.
        QVERIFY(about.version_text->isHidden());
        about.setVersion(QStringLiteral("1.2.3"));
        QCOMPARE(about.version_text->text(), QStringLiteral("Version 1.2.3"));
        QVERIFY(about.version_text->isVisible());
        QCOMPARE(about.title_text->text(), QStringLiteral("Halvorin"));
        // QTRY_VERIFY waits for the layout to place the newly shown label to the right of the
        // title.
        QTRY_VERIFY(about.version_text->geometry().left() > about.title_text->geometry().right());
        const QRect title = about.title_text->geometry();
        const QRect version = about.version_text->geometry();
        // The two rectangles must overlap vertically, that is, share a row.
        QVERIFY(version.top() < title.bottom() && version.bottom() > title.top());
        about.setVersion(QString());
        // An empty version hides the label again.
        QVERIFY(about.version_text->isHidden());
    }

    void aboutTexts() {
        AboutDialog about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About"));
        QCOMPARE(about.title_text->text(), QStringLiteral("Halvorin"));
        QVERIFY(about.title_text->font().weight() == QFont::DemiBold);
        // The attribution is exactly two lines separated by a newline.
        const QStringList lines = about.attribution_text->text().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains(QStringLiteral("Qt 6 under the LGPL")));
        QVERIFY(lines[0].endsWith(
            QStringLiteral(": Asio, Eigen, QCustomPlot, Open Sans Font, Phosphor Icons, "
                           "Material Design Icons.")));
        QCOMPARE(lines[1],
                 QStringLiteral("For full copyright information, see the software license."));
        // A top-level window with no parent.
        QVERIFY(about.isWindow());
        QCOMPARE(about.parentWidget(), nullptr);
    }

    // Escape closes the window and only hides it: it shows again as it was.
    void escapeHidesAndShowingAgainRestores_data() {
        // 0 is the About window, 1 the own licence and 2 the third-party licence.
        QTest::addColumn<int>("kind");
        QTest::newRow("about") << 0;
        QTest::newRow("license") << 1;
        QTest::newRow("third party") << 2;
    }
    void escapeHidesAndShowingAgainRestores() {
        QFETCH(int, kind);
        // The file for the chosen licence is written in the working folder, the first search
        // folder, so the dialog reads it.
        QVERIFY(writeFile(working->filePath(LicenseDialog::licenseFileName(kind == 2)),
                          "Licence text\n"));
        std::unique_ptr<QWidget> window;
        QString content;
        if (kind == 0) {
            auto about = std::make_unique<AboutDialog>();
            content = about->attribution_text->text();
            window = std::move(about);
        } else {
            auto license = std::make_unique<LicenseDialog>(kind == 2, folders());
            content = license->license_box->toPlainText();
            QCOMPARE(content, QStringLiteral("Licence text\n"));
            window = std::move(license);
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // An ordinary key must leave the window open; only Escape hides it.
        QTest::keyClick(window.get(), Qt::Key_A);
        QVERIFY(window->isVisible());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        // The text shown after reopening is compared with the text read before the first show.
        window->show();
        QVERIFY(window->isVisible());
        const QString shown =
            kind == 0 ? static_cast<AboutDialog*>(window.get())->attribution_text->text()
                      : static_cast<LicenseDialog*>(window.get())->license_box->toPlainText();
        QCOMPARE(shown, content);
    }

    // Each time it is shown, the window opens centred over the main window, as near as the
    // screen allows, and wholly on the screen; after the main window moved, over its new place.
    void opensOverTheMainWindow_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QRect>("first");
        QTest::addColumn<QRect>("then");
        // Positions are derived from the primary screen's available area. middle is 500 × 400
        // centred on it, and corner is 300 × 200 at its top left. hanging starts 200 by 100 in
        // from the bottom right at 900 × 700, so most of it lies off the screen.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect middle(area.center() - QPoint(250, 200), QSize(500, 400));
        const QRect corner(area.topLeft(), QSize(300, 200));
        const QRect hanging(area.bottomRight() - QPoint(200, 100), QSize(900, 700));
        // Each pair of positions runs for both the About window and the licence window, giving
        // four rows.
        for (int kind : {0, 1}) {
            const char* name = kind == 0 ? "about" : "license";
            QTest::addRow("%s, main window in the middle, then in the corner", name)
                << kind << middle << corner;
            QTest::addRow("%s, main window hanging off the screen, then in the middle", name)
                << kind << hanging << middle;
        }
    }
    void opensOverTheMainWindow() {
        QFETCH(int, kind);
        QFETCH(QRect, first);
        QFETCH(QRect, then);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QMainWindow main_window;
        std::unique_ptr<QWidget> window;
        if (kind == 0) {
            window = std::make_unique<AboutDialog>();
        } else {
            // false picks the own licence; with no file present, only the text is affected, not
            // the placement.
            window = std::make_unique<LicenseDialog>(false, folders());
        }
        // The same window is shown twice, so it must recentre at each show rather than keep its
        // first place.
        for (const QRect& place : {first, then}) {
            main_window.setGeometry(place);
            main_window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&main_window));
            window->show();
            const QRect frame = window->frameGeometry();
            // Offset between the two frame centres; within one pixel on an axis counts as centred.
            const QPoint off = frame.center() - main_window.frameGeometry().center();
            QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("(%1, %2) %3 × %4")
                                                          .arg(frame.x())
                                                          .arg(frame.y())
                                                          .arg(frame.width())
                                                          .arg(frame.height())));
            // Centred, or held at the screen's edge on that side.
            QVERIFY(qAbs(off.x()) <= 1 || frame.left() == area.left() ||
                    frame.right() == area.right());
            QVERIFY(qAbs(off.y()) <= 1 || frame.top() == area.top() ||
                    frame.bottom() == area.bottom());
            // Exact horizontal centring is required only when the first main window lies wholly on
            // the screen; otherwise clamping to an edge may take precedence.
            if (place == first && area.contains(first)) {
                QVERIFY(qAbs(off.x()) <= 1);
            }
            // Closing before the next placement makes the following show() a fresh opening.
            window->close();
        }
    }

    // The shipped files: two windows, two titles, two texts.
    void shippedLicenceWindows() {
        // The shipped licence files are read from the single source folder named by the build
        // macro.
        const QStringList source{QStringLiteral(HALVORIN_SOURCE_DIR)};
        LicenseDialog own(false, source);
        LicenseDialog third_party(true, source);
        QCOMPARE(own.windowTitle(), QStringLiteral("Tarvex Halvorin License"));
        QCOMPARE(third_party.windowTitle(), QStringLiteral("Tarvex Halvorin Third Party License"));
        // The own licence window opens at 550 × 600.
        QCOMPARE(own.size(), QSize(550, 600));
        QVERIFY(own.license_box->isReadOnly());
        const QString own_text = own.license_box->toPlainText();
        const QString third_text = third_party.license_box->toPlainText();
        QVERIFY(own_text.contains(QStringLiteral("GPL-3.0-or-later")));
        QVERIFY(own_text.contains(QStringLiteral("GNU GENERAL PUBLIC LICENSE")));
        for (const char* part :
             {"Qt 6", "Asio", "Eigen", "QCustomPlot", "Open Sans", "Material Design Icons",
              "Phosphor", "Boost Software License", "Mozilla Public License", "Apache License",
              "MIT License", "GNU LESSER GENERAL PUBLIC LICENSE"}) {
            // The part name is also the failure message, so a missing part is named in the output.
            QVERIFY2(third_text.contains(QLatin1StringView(part)), part);
        }
        QVERIFY(!own_text.startsWith(cannotRead));
        QVERIFY(!third_text.startsWith(cannotRead));
        // The close button hides the window.
        QTest::mouseClick(own.close_button, Qt::LeftButton);
        QVERIFY(!own.isVisible());
    }

    // A file that cannot be used is named in the window; nothing throws, nothing stops.
    void unusableFile_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << "missing"
                                 << "LICENSE.txt was found in none of these folders";
        QTest::newRow("not UTF-8") << "latin1"
                                   << "LICENSE.txt is not UTF-8 text.";
        QTest::newRow("a folder") << "folder"
                                  << "LICENSE.txt is not a file.";
        QTest::newRow("a pipe") << "pipe"
                                << "LICENSE.txt is not a file.";
        QTest::newRow("huge") << "huge"
                              << "LICENSE.txt is larger than 8 MiB.";
    }
    void unusableFile() {
        QFETCH(QString, setup);
        QFETCH(QString, says);
        const QString path = working->filePath(QStringLiteral("LICENSE.txt"));
        if (setup == u"latin1") {
            // These bytes are not valid UTF-8 text, so the dialog must report them instead of
            // showing them.
            QVERIFY(writeFile(path, "Copyright \xa9 2026 Tarvex\n"));
        } else if (setup == u"folder") {
            // A directory under the file's name: it exists, but it is not a regular file.
            QVERIFY(QDir(working->path()).mkdir(QStringLiteral("LICENSE.txt")));
        } else if (setup == u"pipe") {
            // Nobody ever writes to it: reading it would wait for ever.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (setup == u"huge") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Resizing to 9 × 1024 × 1024 = 9437184 bytes puts the file over the 8 MiB limit
            // without writing its content.
            QVERIFY(file.resize(9 * 1024 * 1024));
        }
        // For the pipe row, the test finishes only if building the dialog does not block on
        // reading it.
        LicenseDialog window(false, folders());
        const QString text = window.license_box->toPlainText();
        QVERIFY2(text.startsWith(cannotRead), qPrintable(text));
        QVERIFY2(text.contains(says), qPrintable(text));
        if (setup == u"missing") {
            // Both folders appear with native separators, as a user of the platform sees paths.
            QVERIFY(text.contains(QDir::toNativeSeparators(working->path())));
            QVERIFY(text.contains(QDir::toNativeSeparators(program->path())));
        }
    }

    // Text is shown as it stands: non-ASCII characters, a byte order mark dropped, and markup
    // shown as markup rather than rendered.
    void textShownAsItStands() {
        QVERIFY(writeFile(working->filePath(QStringLiteral("THIRD-PARTY-LICENSES.txt")),
                          "\xef\xbb\xbf<b>Caf\xc3\xa9</b> \xc2\xa9 Tarvex\n"));
        // true selects the third-party file, the one written just above.
        LicenseDialog window(true, folders());
        QCOMPARE(window.license_box->toPlainText(), QStringLiteral(u"<b>Café</b> © Tarvex\n"));
    }

    // The working directory wins over the program's folder; the program's folder serves when
    // the working directory has no file.
    void workingDirectoryFirst() {
        QVERIFY(writeFile(program->filePath(QStringLiteral("LICENSE.txt")), "beside the program"));
        // Only the program folder has the file, so that file is the one read.
        QCOMPARE(LicenseDialog::loadLicense(false, folders()),
                 QStringLiteral("beside the program"));
        QVERIFY(writeFile(working->filePath(QStringLiteral("LICENSE.txt")), "working directory"));
        // With files in both folders, the working folder's file is read.
        QCOMPARE(LicenseDialog::loadLicense(false, folders()), QStringLiteral("working directory"));
        // A broken file where it is looked for first is reported, not passed over.
        QVERIFY(writeFile(working->filePath(QStringLiteral("LICENSE.txt")), "\xff\xfe\xfd"));
        // The good file in the program folder is not used as a fallback.
        QVERIFY(LicenseDialog::loadLicense(false, folders()).startsWith(cannotRead));
    }

    void defaultFoldersInOrder() {
        const QStringList defaults = LicenseDialog::defaultSearchFolders();
        // Three folders: the current directory, the executable's folder, then a share folder.
        QCOMPARE(defaults.size(), 3);
        // Equals working->path() because init made the working folder current.
        QCOMPARE(defaults[0], working->path());
        QCOMPARE(defaults[1], QCoreApplication::applicationDirPath());
        QVERIFY(defaults[2].endsWith(QStringLiteral("/share/halvorin")));
        // Without folders of its own, the window reads from these.
        QVERIFY(writeFile(working->filePath(QStringLiteral("LICENSE.txt")), "here"));
        // A default-constructed dialog searches defaultSearchFolders(), whose first entry holds
        // the file just written.
        LicenseDialog window;
        QCOMPARE(window.license_box->toPlainText(), QStringLiteral("here"));
    }
};

// QTEST_MAIN creates a QApplication, which the widgets, palettes and screens need.
QTEST_MAIN(TestAboutLicense)
#include "tst_aboutlicense.moc"
