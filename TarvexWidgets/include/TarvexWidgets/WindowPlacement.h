#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a top-level window may open: stored places and sizes come from other screens, other
// scale factors or a hand-edited store, and a window larger than the screen, or beside it, is
// one the user cannot reach (and a huge one costs its size in memory).
//
// Threads: user-interface thread only.
namespace widget_utilities {

// The part of the screen under `point` that windows may use (task bars left out); the primary
// screen's when no screen holds the point.
[[nodiscard]] QRect available_area_at(QPoint point);

// Whether some of the top edge of a window at `position` of `size`, where it is grabbed, lies on
// a screen.
[[nodiscard]] bool reachable(QPoint position, QSize size);

// `size` no larger than `area`, and no smaller than `minimum` (itself taken no larger than
// `area`).
[[nodiscard]] QSize fitted_size(QSize size, QSize minimum, QSize area);
// The top-left nearest to `position` at which a box of `size` lies wholly in `area`; a box wider
// or taller than the area starts at its left or top edge.
[[nodiscard]] QPoint fitted_position(QPoint position, QSize size, const QRect& area);

// Lowers the window's minimum size to what `area` can hold, where its own or its layout's is
// larger; otherwise leaves it alone.
void fit_minimum_size(QWidget& window, QSize area);

// Moves and resizes the (hidden) window to `position` and `size` as far as the screen under
// `position` allows: the minimum size, the size and the place are all fitted to that screen's
// available area. The caller shows it.
void place_window(QWidget& window, QPoint position, QSize size);

// The window that a window being shown was called up from: the active window, unless that is
// `shown` itself, else the first visible main window; null when there is none.
[[nodiscard]] const QWidget* calling_window(const QWidget& shown);

// Moves the window so that it is centred on `anchor`'s frame, kept on the anchor's screen; the
// window is first made to fit that screen. Without an anchor, on the primary screen.
void centre_over(QWidget& window, const QWidget* anchor);

}  // namespace widget_utilities
