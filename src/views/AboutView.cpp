#include "AboutView.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "TarvexWidgets/WindowPlacement.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QSvgRenderer>
#include <QSvgWidget>

namespace {

const QString blueLogo = QStringLiteral(":/tarvex-logo-blue-svg");
const QString whiteLogo = QStringLiteral(":/tarvex-logo-white-svg");

// QSvgWidget stretches its drawing over the whole widget, and this Qt's renderer has no aspect
// ratio mode yet; the logo is instead fitted into the widget and centred.
class LogoWidget : public QSvgWidget {
public:
    explicit LogoWidget(QWidget* parent) : QSvgWidget(parent) {}

protected:
    // Replaces QSvgWidget's stretched drawing. The size comes from the view box, or the default
    // size when the box is empty, and is scaled to fit. A 100×50 box in a 300×400 widget becomes
    // 300×150, placed at y 125 to 275.
    void paintEvent(QPaintEvent* /*event*/) override {
        QSvgRenderer* drawing = renderer();
        // A logo that failed to load leaves the widget blank.
        if (!drawing->isValid()) {
            return;
        }
        QSizeF size = drawing->viewBoxF().size();
        if (size.isEmpty()) {
            size = drawing->defaultSize();
        }
        size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(QRectF(rect()).center());
        QPainter painter(this);
        drawing->render(&painter, target);
    }
};

// The palette is light when its text is darker than its window.
bool lightPalette() {
    const QPalette palette = QApplication::palette();
    return palette.color(QPalette::WindowText).lightness() <
           palette.color(QPalette::Window).lightness();
}

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Every child gets this window as parent, so Qt deletes them with it.
AboutDialog::AboutDialog()
    : svg_logo(new LogoWidget(this)),
      title_text(new QLabel(QCoreApplication::applicationName(), this)),
      version_text(new QLabel(this)),
      about_text(wrappedLabel(
          QStringLiteral("Application for controlling and calibrating the Tarvex Monochromator."),
          this)),
      attribution_text(wrappedLabel(attribution(), this)),
      copyright_text(wrappedLabel(QStringLiteral("Copyright © 2026 Tarvex"), this)),
      license_button(new QPushButton(QStringLiteral("License"), this)),
      third_party_button(new QPushButton(QStringLiteral("Third Party Licenses"), this)),
      close_button(new QPushButton(QStringLiteral("Close"), this)) {
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(widget_utilities::tarvex_icon());

    QFont title_font = title_text->font();
    title_font.setWeight(QFont::DemiBold);
    title_text->setFont(title_font);
    title_text->setStyleSheet(QStringLiteral("font-size: 18pt;"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(license_button);
    buttons->addWidget(third_party_button);
    buttons->addWidget(close_button);

    auto* layout = new QGridLayout(this);
    // The logo spans rows 0 to 3 beside the text; the buttons in row 4 sit under the text column
    // only.
    layout->addWidget(svg_logo, 0, 0, 4, 1);
    // The version on the name's baseline, in the body's type, so the name stays the title.
    auto* name = new QHBoxLayout;
    name->addWidget(title_text, 0, Qt::AlignBottom);
    name->addSpacing(12);
    name->addWidget(version_text, 0, Qt::AlignBottom);
    name->addStretch();
    // Selectable so the version can be copied from the window.
    version_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version_text->hide();
    layout->addLayout(name, 0, 1);
    layout->addWidget(about_text, 1, 1);
    layout->addWidget(attribution_text, 2, 1);
    layout->addWidget(copyright_text, 3, 1);
    layout->addLayout(buttons, 4, 1);
    layout->setColumnMinimumWidth(0, 300);
    layout->setColumnMinimumWidth(1, 400);
    // Only the text column grows with the window; the logo column keeps at least 300 pixels.
    layout->setColumnStretch(0, 0);
    layout->setColumnStretch(1, 1);

    connect(close_button, &QPushButton::clicked, this, &QWidget::close);

    loadLogo(lightPalette() ? blueLogo : whiteLogo);
}

void AboutDialog::setVersion(const QString& version) {
    // An empty version clears and hides the label, so no bare "Version" is shown.
    version_text->setText(version.isEmpty() ? QString()
                                            : QStringLiteral("Version %1").arg(version));
    version_text->setVisible(!version.isEmpty());
}

QString AboutDialog::attribution() {
    return QStringLiteral(
        "This software was developed using Qt 6 under the LGPL and the following libraries: "
        "Asio, Eigen, QCustomPlot, Open Sans Font, Phosphor Icons, Material Design Icons.\n"
        "For full copyright information, see the software license.");
}

void AboutDialog::updateTheme(const QString& theme) {
    if (theme == u"light") {
        loadLogo(blueLogo);
    } else if (theme == u"dark") {
        loadLogo(whiteLogo);
    } else {
        // Any other name falls back to comparing the application palette's text and window
        // lightness, as the constructor does.
        loadLogo(lightPalette() ? blueLogo : whiteLogo);
    }
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AboutDialog::loadLogo(const QString& path) {
    svg_logo->load(path);
    // Recorded whether or not the load succeeded, so logoPath() reports the choice, not the
    // result.
    logo_path_ = path;
}

void AboutDialog::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, such as a restore after minimising.
    // Only a show the program asks for re-centres the window, so one the user moved stays put.
    if (!event->spontaneous()) {
        widget_utilities::centre_over(*this, widget_utilities::calling_window(*this));
    }
    QWidget::showEvent(event);
}
