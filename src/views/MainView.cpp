#include "MainView.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>
#include <QSize>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "Defaults.h"
#include "Prompter.h"
#include "TarvexWidgets/IconWidget.h"
#include "TarvexWidgets/WidgetUtilities.h"

namespace {

constexpr Glyph squareGlyph = mdi("square-rounded");
// Drawn over the square in the window's text colour, faintly: a deep red or violet square is
// almost black and would vanish into a dark window without it. The fill keeps the true colour.
constexpr Glyph squareOutlineGlyph = mdi("square-rounded-outline");
constexpr double squareOutlineOpacity = 0.55;
constexpr double squareScale = 1.1;
constexpr QSize squareSize(75, 75);

const QString noWavelength = QStringLiteral("---.-");
const QString nanometres = QStringLiteral("nm");

// hc in eV·nm, and nm per cm: a photon of λ nm carries hc/λ eV and 10⁷/λ waves per cm.
constexpr double electronVoltNanometres = 1239.841984;
constexpr double nanometresPerCentimetre = 1.0e7;

// Fixed notation with `decimals` places, rounded from the exact binary value as printf would,
// and with a "." whatever the locale; empty when the value cannot be written.
QString fixed(double value, int decimals) {
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, decimals);
    if (error != std::errc()) {
        return {};
    }
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

// "2.480 eV   20000 cm⁻¹" for 500 nm.
QString energyText(double wavelength) {
    return QStringLiteral("%1 eV   %2 cm\u207B\u00B9")
        .arg(fixed(electronVoltNanometres / wavelength, 3),
             fixed(nanometresPerCentimetre / wavelength, 0));
}

QString oneDecimal(double value) {
    const QString text = fixed(value, 1);
    return text.isEmpty() ? noWavelength : text;
}

}  // namespace

CentralWidget::CentralWidget(QWidget* parent)
    : QWidget(parent),
      wavelength_title(new QLabel(QStringLiteral("Current Wavelength:"), this)),
      wavelength_label(new TitleLabel(noWavelength, this)),
      unit_label(new QLabel(nanometres, this)),
      colour_icon(
          new IconWidget(squareGlyph, default_glyph_colour(), squareScale, squareSize, this)),
      energy_label(new EnergyLabel(this)),
      layout_(new QGridLayout(this)) {
    auto* wavelength_layout = new QGridLayout;
    wavelength_layout->addWidget(colour_icon, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    wavelength_layout->addWidget(wavelength_label, 1, 1, Qt::AlignCenter);
    wavelength_layout->addWidget(unit_label, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    wavelength_layout->addWidget(energy_label, 2, 1, Qt::AlignHCenter | Qt::AlignTop);

    layout_->addWidget(wavelength_title, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    // Centred both ways and only as wide as it needs: number, unit, square and energy stay one
    // group however wide the window grows.
    layout_->addLayout(wavelength_layout, 1, 0, Qt::AlignCenter);
    layout_->setRowStretch(0, 0);
    layout_->setRowStretch(1, 1);
}

void CentralWidget::setSpectrum(QWidget* spectrum) {
    if (spectrum_ != nullptr || spectrum == nullptr) {
        return;
    }
    spectrum_ = spectrum;
    spectrum_->setParent(this);
    spectrum_->hide();
    layout_->addWidget(spectrum_, 0, 1, 2, 1);
}

void CentralWidget::showSpectrum(bool shown) {
    if (spectrum_ == nullptr) {
        return;
    }
    spectrum_shown_ = shown;
    spectrum_->setVisible(shown);
    // The plot takes the larger share; without it the display has the width to itself.
    layout_->setColumnStretch(0, shown ? SPECTRUM_DISPLAY_SHARE : 0);
    layout_->setColumnStretch(1, shown ? SPECTRUM_PLOT_SHARE : 0);
    applyTypeScale(typeScale(displaySize()));
}

QSize CentralWidget::displaySize() const {
    if (!spectrumShown()) {
        return size();
    }
    const int share =
        size().width() * SPECTRUM_DISPLAY_SHARE / (SPECTRUM_DISPLAY_SHARE + SPECTRUM_PLOT_SHARE);
    return {share, size().height()};
}

double CentralWidget::typeScale(QSize size) {
    // 1 up to about the size a first start opens with; larger windows get larger type, in
    // quarter steps (a drag does not re-lay the text at every pixel), up to twice the size.
    const double fit = std::min(size.width() / 900.0, size.height() / 330.0);
    return std::clamp(std::floor(fit * 4.0) / 4.0, 1.0, 2.0);
}

void CentralWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyTypeScale(typeScale(displaySize()));
}

void CentralWidget::applyTypeScale(double scale) {
    if (scale == type_scale_) {
        return;
    }
    type_scale_ = scale;
    for (QLabel* label :
         {static_cast<QLabel*>(wavelength_label), unit_label, static_cast<QLabel*>(energy_label)}) {
        // The theme's sheet sets the base size; the label's own sheet scales it.
        label->setStyleSheet(QString());
        if (scale > 1.0) {
            label->ensurePolished();
            const double base = label->font().pointSizeF();
            label->setStyleSheet(QStringLiteral("font-size: %1pt;").arg(base * scale, 0, 'f', 2));
        }
    }
    colour_icon->setIconSize(squareSize * scale);
}

void CentralWidget::updateWavelength(double wavelength, const QColor& colour) {
    if (disconnected_) {
        return;
    }
    if (wavelength == 0.0) {
        setZerothOrder();
        return;
    }
    if (!std::isfinite(wavelength)) {
        resetWavelength();
        return;
    }
    wavelength_label->setText(oneDecimal(wavelength));
    unit_label->setText(nanometres);
    // Outside the output's range the number is no light the instrument gives (a jog near the
    // zeroth order reads as a few nm), and an energy for it would only mislead.
    if (wavelength >= Defaults::MIN_WAVELENGTH && wavelength <= Defaults::MAX_WAVELENGTH) {
        energy_label->setText(energyText(wavelength));
    } else {
        energy_label->clear();
    }
    drawSquare(colour);
}

void CentralWidget::setZerothOrder() {
    wavelength_label->setText(QStringLiteral("Full Spectrum"));
    unit_label->clear();
    energy_label->clear();
    drawSquare(QColor(Qt::white));
}

void CentralWidget::resetWavelength() {
    wavelength_label->setText(noWavelength);
    unit_label->setText(nanometres);
    energy_label->clear();
    drawSquare(default_glyph_colour());
}

void CentralWidget::setDisconnected(bool disconnected) {
    if (disconnected == disconnected_) {
        return;  // a connected display keeps what the instrument last told it
    }
    disconnected_ = disconnected;
    // The labels only: the boxes this widget hosts must still open.
    for (QWidget* label :
         {static_cast<QWidget*>(wavelength_title), static_cast<QWidget*>(wavelength_label),
          static_cast<QWidget*>(unit_label), static_cast<QWidget*>(colour_icon),
          static_cast<QWidget*>(energy_label)}) {
        label->setEnabled(!disconnected);
    }
    if (!disconnected) {
        resetWavelength();
        return;
    }
    wavelength_label->setText(QStringLiteral("Disconnected"));
    unit_label->clear();
    energy_label->clear();
    drawSquare(default_glyph_colour());
}

void CentralWidget::setEnergyShown(bool shown) {
    energy_label->setVisible(shown);
}

void CentralWidget::showErrorDialog(const QString& kind, const QString& message,
                                    const QString& report) {
    // Not through the Prompter: this box does not wait for an answer, and the program goes on
    // while it is open.
    auto* box = new QMessageBox(QMessageBox::Critical, kind, message, QMessageBox::Ok, this);
    box->setWindowIcon(widget_utilities::tarvex_icon());
    if (!report.isEmpty()) {
        box->setDetailedText(report);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void CentralWidget::showWarningDialog(const QString& message) {
    pending_warnings_.append(message);
    if (warning_open_) {
        return;  // the loop below, further up this stack, shows it next
    }
    warning_open_ = true;
    const QPointer<CentralWidget> alive(this);
    while (!pending_warnings_.isEmpty()) {
        Prompter::instance().warning(this, QStringLiteral("Warning"),
                                     pending_warnings_.takeFirst());
        if (alive.isNull()) {
            return;  // the window closed under the box
        }
    }
    warning_open_ = false;
}

void CentralWidget::drawSquare(const QColor& colour) {
    colour_icon->setGlyph(squareGlyph, colour, squareScale);
    colour_icon->setOverlay(squareOutlineGlyph, squareOutline());
}

QColor CentralWidget::squareOutline() {
    QColor outline = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    outline.setAlphaF(squareOutlineOpacity);
    return outline;
}

void CentralWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::PaletteChange) {
        colour_icon->setOverlay(squareOutlineGlyph, squareOutline());
        // The new theme's sheet has its own base sizes: scale those once it is in place.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const double scale = type_scale_;
                type_scale_ = 0.0;
                applyTypeScale(scale);
            },
            Qt::QueuedConnection);
    }
}
