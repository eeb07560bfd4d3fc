#include "TarvexWidgets/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace widget_utilities {

namespace {

// How much of a window's top edge counts as the place where it is grabbed.
constexpr int grabHeight = 30;

QRect availableArea(const QScreen* screen) {
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

// What the window's frame adds to its size, once the window system has said (before the window
// is first shown it often has not, and this is nothing).
QSize frameExtra(const QWidget& window) {
    return window.frameGeometry().size() - window.size();
}

}  // namespace

QRect available_area_at(QPoint point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    return availableArea(screen != nullptr ? screen : QGuiApplication::primaryScreen());
}

bool reachable(QPoint position, QSize size) {
    const QRect top_edge(position, QSize(size.width(), grabHeight));
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(), [&](const QScreen* screen) {
        return screen->geometry().intersects(top_edge);
    });
}

QSize fitted_size(QSize size, QSize minimum, QSize area) {
    if (area.isEmpty()) {
        return size;  // no screen to measure by
    }
    return size.boundedTo(area).expandedTo(minimum.boundedTo(area));
}

QPoint fitted_position(QPoint position, QSize size, const QRect& area) {
    if (area.isEmpty()) {
        return position;
    }
    // std::max last, so that a box larger than the area starts at its edge.
    const int x = std::max(area.left(), std::min(position.x(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(position.y(), area.bottom() + 1 - size.height()));
    return {x, y};
}

void fit_minimum_size(QWidget& window, QSize area) {
    if (area.isEmpty()) {
        return;
    }
    const QSize needed = window.minimumSize().expandedTo(window.minimumSizeHint());
    if (needed.width() > area.width() || needed.height() > area.height()) {
        // Set explicitly, this wins over the layout's minimum; the content is then squeezed or
        // cut rather than the window pushed off the screen.
        window.setMinimumSize(needed.boundedTo(area));
    }
}

void place_window(QWidget& window, QPoint position, QSize size) {
    const QRect area = available_area_at(position);
    const QSize extra = frameExtra(window);
    fit_minimum_size(window, area.size() - extra);
    window.resize(fitted_size(size, window.minimumSize(), area.size() - extra));
    window.move(fitted_position(position, window.size() + extra, area));
}

const QWidget* calling_window(const QWidget& shown) {
    const QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != &shown && active->isVisible()) {
        return active;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto main = std::find_if(windows.cbegin(), windows.cend(), [&](const QWidget* window) {
        return window != &shown && window->isVisible() && qobject_cast<const QMainWindow*>(window);
    });
    return main != windows.cend() ? *main : nullptr;
}

void centre_over(QWidget& window, const QWidget* anchor) {
    const QRect anchor_frame = anchor != nullptr ? anchor->frameGeometry() : QRect();
    const QScreen* screen = anchor != nullptr ? anchor->screen() : nullptr;
    const QRect area = availableArea(screen != nullptr ? screen : QGuiApplication::primaryScreen());
    const QSize extra = frameExtra(window);
    fit_minimum_size(window, area.size() - extra);
    window.resize(fitted_size(window.size(), window.minimumSize(), area.size() - extra));
    QRect frame(QPoint(), window.size() + extra);
    frame.moveCenter(anchor_frame.isValid() ? anchor_frame.center() : area.center());
    window.move(fitted_position(frame.topLeft(), frame.size(), area));
}

}  // namespace widget_utilities
