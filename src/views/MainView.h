#pragma once

#include <QColor>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class IconWidget;
class QGridLayout;

// The wavelength value of the central display. It adds nothing to QLabel: the style sheets
// select it by class name to give the value its own type size.
class TitleLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
};

// The photon energy and wavenumber under the wavelength value. Its own class for the same
// reason as TitleLabel: the style sheets give it a smaller type than the other labels.
class EnergyLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
};

// The main window's central display: the output wavelength in large type beside a square in
// the colour of that light, and the boxes that tell the user about failures. It decides
// nothing; the main window and the presenters call it. The style sheets size its labels by the
// class names CentralWidget and TitleLabel, so neither may be renamed or put in a namespace.
//
// Threads: user-interface thread only.
class CentralWidget : public QWidget {
    Q_OBJECT

public:
    explicit CentralWidget(QWidget* parent = nullptr);

    QLabel* const wavelength_title;
    TitleLabel* const wavelength_label;
    QLabel* const unit_label;
    // The glyph square-rounded at 1.1 times its size in a 75 × 75 icon.
    IconWidget* const colour_icon;
    // "2.480 eV   20000 cm⁻¹" under a wavelength; empty at the zeroth order and when reset.
    EnergyLabel* const energy_label;

    // True from setDisconnected(true) until setDisconnected(false).
    [[nodiscard]] bool isDisconnected() const { return disconnected_; }

    // How much larger than the theme's sizes the value, unit, energy and square are drawn for a
    // display of `size`: 1 at the first start's size, up to 2 in a large window.
    [[nodiscard]] static double typeScale(QSize size);
    [[nodiscard]] double currentTypeScale() const { return type_scale_; }

    // A widget (the live spectrum) that stands beside the wavelength display while shown; the
    // display keeps the rest of the width. Taken over as a child; a second call replaces
    // nothing and is ignored. Hidden, the window looks as without it.
    void setSpectrum(QWidget* spectrum);
    [[nodiscard]] QWidget* spectrum() const { return spectrum_; }
    void showSpectrum(bool shown);
    [[nodiscard]] bool spectrumShown() const { return spectrum_ != nullptr && spectrum_shown_; }

    // Number of warnings waiting behind the one on screen.
    [[nodiscard]] qsizetype pendingWarnings() const { return pending_warnings_.size(); }

public Q_SLOTS:
    // Zero is the zeroth order and shows as setZerothOrder does, whatever the colour. A value
    // that is not a number cannot be shown and resets the display instead. The energy line is
    // written only for MIN_WAVELENGTH..MAX_WAVELENGTH, where the output has that energy.
    // Ignored while disconnected: whatever arrives then is older than the loss.
    void updateWavelength(double wavelength, const QColor& colour);
    void setZerothOrder();
    void resetWavelength();
    // Disconnected: greyed, "Disconnected" in place of the value, no unit, no energy, until
    // an instrument is connected again; then the display reads as after resetWavelength until
    // the instrument's wavelength arrives.
    void setDisconnected(bool disconnected);
    // Shows or hides the energy line; its text follows the wavelength either way.
    void setEnergyShown(bool shown);
    // Non-modal and left open; several may be open at once. The details area is there only
    // when a report is given.
    void showErrorDialog(const QString& kind, const QString& message,
                         const QString& report = QString());
    // Modal. A warning that arrives while one is open (its event loop still delivers signals)
    // waits until that one is closed, so the boxes never stack.
    void showWarningDialog(const QString& message);

protected:
    // A new palette (a theme change) redraws the square's outline in the new text colour.
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawSquare(const QColor& colour);
    // The application palette's text colour, faint.
    [[nodiscard]] static QColor squareOutline();
    void applyTypeScale(double scale);
    // The part of the widget the wavelength display has: all of it, or its share beside the
    // spectrum.
    [[nodiscard]] QSize displaySize() const;

    static constexpr int SPECTRUM_DISPLAY_SHARE = 2;
    static constexpr int SPECTRUM_PLOT_SHARE = 3;

    QGridLayout* const layout_;
    QWidget* spectrum_ = nullptr;
    bool spectrum_shown_ = false;
    QStringList pending_warnings_;
    bool warning_open_ = false;
    bool disconnected_ = false;
    double type_scale_ = 1.0;
};
