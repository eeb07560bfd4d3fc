// widget-gallery: every TarvexWidgets widget in one colour theme, for developers and for the
// documentation's screenshots.
//
//   widget-gallery --theme light|dark                      show the gallery in a window
//   widget-gallery --theme dark --screenshot FILE.png      render it off screen and exit
//   widget-gallery ... --only toggle-on                    just one section
#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

#include "GallerySections.h"
#include "TarvexWidgets/ColourTheme.h"

namespace {

// Wraps content in a titled frame; adding it to the box's layout reparents it, so the returned box
// owns both.
QWidget* group(const QString& title, QWidget* content) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

// Lays the sections out in two columns: rows 0 to 4 of column 0 hold one section each, while
// "Icons" spans rows 0 to 2 and "Error dialog" spans rows 3 to 4 of column 1.
std::unique_ptr<QWidget> whole_gallery(QStringView theme) {
    auto page = std::make_unique<QWidget>();
    page->setWindowTitle(QStringLiteral("TarvexWidgets gallery (%1)").arg(theme));
    // Given the page as parent, the layout is installed on it and owned by it, so only the
    // unique_ptr needs to own anything.
    auto* layout = new QGridLayout(page.get());
    layout->setSpacing(12);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(
        group(QStringLiteral("Toggle switch"), make_gallery_section(u"toggles", theme)), 0, 0);
    layout->addWidget(
        group(QStringLiteral("Bounded spin boxes"), make_gallery_section(u"spinboxes", theme)), 1,
        0);
    layout->addWidget(
        group(QStringLiteral("Icon and control buttons"), make_gallery_section(u"buttons", theme)),
        2, 0);
    layout->addWidget(
        group(QStringLiteral("Collapsible section"), make_gallery_section(u"spoiler", theme)), 3,
        0);
    layout->addWidget(
        group(QStringLiteral("Status bar separator"), make_gallery_section(u"separator", theme)), 4,
        0);
    layout->addWidget(group(QStringLiteral("Icons"), make_gallery_section(u"icons", theme)), 0, 1,
                      3, 1);
    layout->addWidget(
        group(QStringLiteral("Error dialog"), make_gallery_section(u"error-dialog", theme)), 3, 1,
        2, 1);
    // Row 5 holds no widget; stretching it takes up any extra height, so the sections stay packed
    // at the top when the window is taller than its hint.
    layout->setRowStretch(5, 1);
    return page;
}

// Rendered at device pixel ratio 1 on the theme's window colour, whatever the screen is.
bool save_screenshot(QWidget& widget, const QString& file) {
    // The image is sized in the widget's logical pixels, and with a ratio of 1 each logical pixel
    // becomes one image pixel, so a 400 × 300 widget gives a 400 × 300 PNG on any screen.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    // A new ARGB32 image holds no defined pixels, so it is filled first; transparent parts of the
    // widget then show this colour instead.
    image.fill(QApplication::palette().color(QPalette::Window));
    widget.render(&image);
    return image.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("widget-gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows every TarvexWidgets widget."));
    parser.addHelpOption();
    const QCommandLineOption theme_option(QStringLiteral("theme"),
                                          QStringLiteral("Colour theme: light or dark."),
                                          QStringLiteral("theme"), QStringLiteral("light"));
    const QCommandLineOption screenshot_option(QStringLiteral("screenshot"),
                                               QStringLiteral("Render to this PNG file and exit."),
                                               QStringLiteral("file"));
    const QCommandLineOption only_option(
        QStringLiteral("only"),
        QStringLiteral("Show one section: %1.").arg(gallery_section_names().join(", ")),
        QStringLiteral("name"));
    parser.addOptions({theme_option, screenshot_option, only_option});
    // Handles --help and malformed options itself, before any of the checks below run.
    parser.process(app);

    const QString theme = parser.value(theme_option);
    // An unknown theme ends with exit code 2 before any font or theme is applied; an unknown
    // section below does the same.
    if (theme != u"light" && theme != u"dark") {
        std::fprintf(stderr, "widget-gallery: unknown theme \"%s\" (light or dark)\n",
                     qPrintable(theme));
        return 2;
    }
    add_open_sans();
    apply_theme(app, theme);

    std::unique_ptr<QWidget> shown;
    if (parser.isSet(only_option)) {
        const QString name = parser.value(only_option);
        // Stops unknown names before they reach make_gallery_section, which the header says
        // returns nullptr for them, while shown is dereferenced just below.
        if (!gallery_section_names().contains(name)) {
            std::fprintf(stderr, "widget-gallery: unknown section \"%s\" (%s)\n", qPrintable(name),
                         qPrintable(gallery_section_names().join(", ")));
            return 2;
        }
        shown.reset(make_gallery_section(name, theme));
    } else {
        shown = whole_gallery(theme);
    }
    shown->resize(shown->sizeHint());
    shown->show();
    // Lets pending layout and show events run so the widget has its final geometry and style
    // before it is rendered.
    QApplication::processEvents();

    // With a screenshot, the program returns without entering the event loop, so the window closes
    // once the file is written; a failed write gives exit code 1.
    if (parser.isSet(screenshot_option)) {
        const QString file = parser.value(screenshot_option);
        if (!save_screenshot(*shown, file)) {
            std::fprintf(stderr, "widget-gallery: cannot write %s\n", qPrintable(file));
            return 1;
        }
        return 0;
    }
    return QApplication::exec();
}
