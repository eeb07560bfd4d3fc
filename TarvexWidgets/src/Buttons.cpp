/*
 * Buttons that show an icon at a fixed size or at a fraction of their own size, and tool-style
 * control buttons that report pointer entry and exit. The auto-size variants recompute the icon
 * side, scale times the shorter side of the button, after every resize and before every paint.
 * ControlButton emits mouse_enter with its tool tip, then mouse_leave, each ahead of the base
 * class handling.
 */
#include "TarvexWidgets/Buttons.h"

#include <QEnterEvent>
#include <algorithm>
#include <stdexcept>

namespace {

// The icon side follows the button with the fraction dropped: 0.75 × 50 gives 37.
QSize fitted_icon_size(const QWidget& button, double scale) {
    const int side = static_cast<int>(scale * std::min(button.width(), button.height()));
    return {side, side};
}

double checked_scale(double scale) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected along with values outside 0 to 1.
    if (!(scale >= 0.0 && scale <= 1.0)) {
        throw std::invalid_argument("Scale must be a float between 0 and 1.");
    }
    return scale;
}

}  // namespace

IconButton::IconButton(const QIcon& icon, int size, QWidget* parent) : QPushButton(parent) {
    setIcon(icon);
    setIconSize(QSize(size, size));
}

IconButton::IconButton(const QString& icon_path, int size, QWidget* parent)
    : IconButton(QIcon(icon_path), size, parent) {}

AutoSizeIconButton::AutoSizeIconButton(const QIcon& icon, double scale, QWidget* parent)
    : IconButton(icon, 15, parent), scale_(checked_scale(scale)) {}

AutoSizeIconButton::AutoSizeIconButton(const QString& icon_path, double scale, QWidget* parent)
    : AutoSizeIconButton(QIcon(icon_path), scale, parent) {}

void AutoSizeIconButton::resizeEvent(QResizeEvent* event) {
    IconButton::resizeEvent(event);
    fitIcon();
}

void AutoSizeIconButton::paintEvent(QPaintEvent* event) {
    // Fitting before painting means the icon is drawn at the fitted size even when no resize event
    // has yet arrived.
    fitIcon();
    IconButton::paintEvent(event);
}

void AutoSizeIconButton::fitIcon() {
    setIconSize(fitted_icon_size(*this, scale_));
}

ControlButton::ControlButton(const QIcon& icon, const QString& text, int min_width, int min_height,
                             QWidget* parent)
    : QToolButton(parent) {
    setIcon(icon);
    setMinimumSize(min_width, min_height);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // With empty text the button keeps the base class's default tool button style and shows no
    // label.
    if (!text.isEmpty()) {
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        setText(text);
    }
}

void ControlButton::enterEvent(QEnterEvent* event) {
    // The signal carries the button's current tool tip, which is empty when none was set.
    Q_EMIT mouse_enter(toolTip());
    QToolButton::enterEvent(event);
}

void ControlButton::leaveEvent(QEvent* event) {
    Q_EMIT mouse_leave();
    QToolButton::leaveEvent(event);
}

void AutoSizeControlButton::resizeEvent(QResizeEvent* event) {
    ControlButton::resizeEvent(event);
    fitIcon();
}

void AutoSizeControlButton::paintEvent(QPaintEvent* event) {
    fitIcon();
    ControlButton::paintEvent(event);
}

void AutoSizeControlButton::fitIcon() {
    setIconSize(fitted_icon_size(*this, scale));
}
