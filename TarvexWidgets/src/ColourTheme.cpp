#include "TarvexWidgets/ColourTheme.h"

#include <QApplication>
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QPointer>
#include <QResource>
#include <QStyle>
#include <array>
#include <stdexcept>

namespace {

struct RoleColour {
    QPalette::ColorRole role;
    QRgb colour;
};

struct Theme {
    std::array<RoleColour, 20> all_groups;
    std::array<RoleColour, 5> disabled;
    const char* style_sheet;
};

const Theme light_theme{
    {{
        {QPalette::Window, 0xEBEEF7},
        {QPalette::WindowText, 0x151617},
        {QPalette::Base, 0xF5F6FB},
        {QPalette::AlternateBase, 0xE0E5F4},
        {QPalette::ToolTipBase, 0xF5F6FB},
        {QPalette::ToolTipText, 0x151617},
        {QPalette::PlaceholderText, 0x76787B},
        {QPalette::Text, 0x151617},
        {QPalette::Button, 0xE0E5F4},
        {QPalette::ButtonText, 0x151617},
        {QPalette::BrightText, 0xDDDDDE},
        {QPalette::Light, 0xF5F6FB},
        {QPalette::Midlight, 0xEBEEF7},
        {QPalette::Mid, 0xBBBBBD},
        {QPalette::Dark, 0x989A9C},
        {QPalette::Shadow, 0x151617},
        {QPalette::Highlight, 0x39499C},
        {QPalette::HighlightedText, 0xF5F6FB},
        {QPalette::Link, 0x056345},
        {QPalette::LinkVisited, 0x06845C},
    }},
    {{
        {QPalette::WindowText, 0x76787B},
        {QPalette::Text, 0x76787B},
        {QPalette::ButtonText, 0x76787B},
        {QPalette::Highlight, 0xBBBBBD},
        {QPalette::HighlightedText, 0x76787B},
    }},
    ":/light-stylesheet",
};

const Theme dark_theme{
    {{
        {QPalette::Window, 0x353535},
        {QPalette::WindowText, 0xDDDDDE},
        {QPalette::Base, 0x2A2B2D},
        {QPalette::AlternateBase, 0x151617},
        {QPalette::ToolTipBase, 0x353535},
        {QPalette::ToolTipText, 0xDDDDDE},
        {QPalette::PlaceholderText, 0x76787B},
        {QPalette::Text, 0xDDDDDE},
        {QPalette::Button, 0x353535},
        {QPalette::ButtonText, 0xDDDDDE},
        {QPalette::BrightText, 0xFFFFFF},
        {QPalette::Light, 0xDDDDDE},
        {QPalette::Midlight, 0xBBBBBD},
        {QPalette::Mid, 0x989A9C},
        {QPalette::Dark, 0x2A2B2D},
        {QPalette::Shadow, 0x151617},
        {QPalette::Highlight, 0x418FDE},
        {QPalette::HighlightedText, 0x151617},
        {QPalette::Link, 0x00B4C5},
        {QPalette::LinkVisited, 0x418FDE},
    }},
    {{
        {QPalette::WindowText, 0x76787B},
        {QPalette::Text, 0x76787B},
        {QPalette::ButtonText, 0x76787B},
        {QPalette::Highlight, 0x2A2B2D},
        {QPalette::HighlightedText, 0x76787B},
    }},
    ":/dark-stylesheet",
};

// A sheet that cannot be read leaves the application without a style sheet rather than
// failing: palette and style alone still give a usable window.
QString read_style_sheet(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    return QString::fromLatin1(file.readAll());
}

// The style a theme left the application with (with a sheet, Qt's sheet wrapper around Fusion;
// a style set since is another object). Process-wide, as the application's style is; touched on
// the user-interface thread only.
QPointer<QStyle>& themed_style() {
    static QPointer<QStyle> style;
    return style;
}

void apply(QApplication& application, const Theme& theme) {
    // Start from the current palette so roles the theme does not name keep their colours.
    QPalette palette = QApplication::palette();
    for (const auto& [role, colour] : theme.all_groups) {
        palette.setColor(QPalette::All, role, QColor::fromRgb(colour));
    }
    for (const auto& [role, colour] : theme.disabled) {
        palette.setColor(QPalette::Disabled, role, QColor::fromRgb(colour));
    }
    const QString sheet = read_style_sheet(theme.style_sheet);
    // The theme that stands, applied again (the saved theme the window reads is mostly the one
    // the start chose), would change nothing but cost a new style, and with it every widget
    // built so far polished and laid out again.
    if (!themed_style().isNull() && themed_style() == QApplication::style() &&
        QApplication::palette() == palette && application.styleSheet() == sheet) {
        return;
    }
    QApplication::setPalette(palette);
    QApplication::setStyle(QStringLiteral("Fusion"));
    application.setStyleSheet(sheet);
    themed_style() = QApplication::style();
}

}  // namespace

void apply_light_theme(QApplication& application) {
    apply(application, light_theme);
}

void apply_dark_theme(QApplication& application) {
    apply(application, dark_theme);
}

void apply_theme(QApplication& application, QStringView theme) {
    if (theme == u"light") {
        apply_light_theme(application);
    } else if (theme == u"dark") {
        apply_dark_theme(application);
    } else {
        throw std::invalid_argument(("Invalid theme: " + theme.toString()).toStdString());
    }
}

namespace {

// A font stored uncompressed in the resources is registered where it lies in the program's
// memory, which lasts as long as the program: registering it by its path copies the file first,
// a cost the start paid before the splash screen could show.
void add_resource_font(const QString& path) {
    const QResource font(path);
    const int id =
        font.isValid() && font.compressionAlgorithm() == QResource::NoCompression
            ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                  reinterpret_cast<const char*>(font.data()), static_cast<qsizetype>(font.size())))
            : QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        // The style sheets then fall back on whatever the system has.
        qWarning().noquote() << "The font" << path << "could not be registered";
    }
}

}  // namespace

void add_open_sans() {
    add_resource_font(QStringLiteral(":/open-sans"));
    add_resource_font(QStringLiteral(":/open-sans-italic"));
}

void applyLightTheme(QApplication& application) {
    apply_light_theme(application);
}

void applyDarkTheme(QApplication& application) {
    apply_dark_theme(application);
}

void addOpenSans() {
    add_open_sans();
}
