#pragma once

#include <QIcon>
#include <QPoint>
#include <QSize>
#include <QString>

class QAction;
class QWidget;

namespace widget_utilities {

namespace detail {
void set_hover_tip(const QString& tip, QWidget* item);
void set_hover_tip(const QString& tip, QAction* item);
}  // namespace detail

// Gives each widget or action, in order, the tip as both tool tip and status tip, so hovering
// it also shows the text in the window's status bar.
template <typename... Items>
void set_hover_tips(const QString& tip, Items*... items) {
    (detail::set_hover_tip(tip, items), ...);
}

template <typename... Items>
[[deprecated("setTips is deprecated, please use set_hover_tips instead.")]] void setTips(
    const QString& tip, Items*... items) {
    set_hover_tips(tip, items...);
}

// Top-left corner that centres a box of the given size on a screen of the given size, halves
// rounded towards minus infinity so an oversized box sits one pixel further left and up.
[[nodiscard]] QPoint centred_position(QSize box, QSize screen);

// Where the widget, at its size hint, is centred on the primary screen's full geometry (task
// bars included, the screen's own origin not added).
[[nodiscard]] QPoint find_centred_position(const QWidget& widget);

// The program's icon (":/tarvex-icon") for every window. The icon file holds seven sizes; each is
// decoded only when a window first shows it, and the icon is kept with the application object
// (which it does not outlive), so that every window shares what was decoded.
[[nodiscard]] QIcon tarvex_icon();

}  // namespace widget_utilities
