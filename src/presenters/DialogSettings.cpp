/*
 * Saves and restores one window's maximised state, position and size in QSettings, under the group
 * held in `group_`. read() takes each stored value only when it has the expected type, and
 * otherwise falls back to the window's minimum size and a position centred on the primary screen.
 * restoreAndShow() builds on read(): it recentres a position that widget_utilities::reachable
 * rejects, places the window, then shows it maximised or normal. write() saves a visible window's
 * live state; for a hidden one it writes the stored values back.
 */
#include "DialogSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVariant>
#include <QWidget>

#include "TarvexWidgets/WidgetUtilities.h"
#include "TarvexWidgets/WindowPlacement.h"

namespace {

const QString maximisedKey = QStringLiteral("maximised");
const QString posKey = QStringLiteral("pos");
const QString geometryKey = QStringLiteral("geometry");

// A hand-edited or foreign value of the wrong type counts as absent.
template <typename T>
bool holds(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<T>();
}

}  // namespace

QPoint DialogSettings::centredPosition(const QSize& size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen an empty screen size is passed on.
    return widget_utilities::centred_position(
        size, screen != nullptr ? screen->geometry().size() : QSize());
}

QSize DialogSettings::fallbackSize(const QWidget& window) {
    return window.minimumSize().expandedTo(window.minimumSizeHint());
}

DialogSettings::Stored DialogSettings::read(const QWidget& window) const {
    QSettings settings;
    settings.beginGroup(group_);
    Stored stored;
    bool is_number = false;
    // Counts as maximised only when the value converts to a nonzero int; text that is not a number
    // gives false.
    stored.maximised = settings.value(maximisedKey, 0).toInt(&is_number) != 0 && is_number;

    const QVariant geometry = settings.value(geometryKey);
    const QSize size = holds<QRect>(geometry) ? geometry.toRect().size() : QSize();
    // An invalid or empty size falls back; for example, minimum 300x200 with hint 400x150 gives
    // 400x200.
    stored.size = size.isValid() && !size.isEmpty() ? size : fallbackSize(window);

    const QVariant pos = settings.value(posKey);
    stored.pos = holds<QPoint>(pos) ? pos.toPoint() : centredPosition(stored.size);
    settings.endGroup();
    return stored;
}

void DialogSettings::restoreAndShow(QWidget& window) const {
    const Stored stored = read(window);
    const QPoint pos = widget_utilities::reachable(stored.pos, stored.size)
                           ? stored.pos
                           : centredPosition(stored.size);
    // Whatever was stored, the window opens on the screen's free area and no larger than it;
    // maximised, it still keeps a minimum size that screen can hold.
    widget_utilities::place_window(window, pos, stored.size);
    if (stored.maximised) {
        window.showMaximized();
        return;
    }
    window.show();
}

void DialogSettings::write(const QWidget& window) const {
    bool maximised = false;
    QPoint pos;
    QRect geometry;
    if (window.isVisible()) {
        maximised = window.isMaximized();
        pos = window.pos();
        geometry = window.geometry();
    } else {
        const Stored stored = read(window);
        maximised = stored.maximised;
        pos = stored.pos;
        // Keeps the stored size, placed at the window's current top-left.
        geometry = QRect(window.geometry().topLeft(), stored.size);
    }
    // (0,0) counts as no position, so a window really at that corner is saved centred.
    if (pos == QPoint(0, 0)) {
        pos = centredPosition(window.size());
    }
    QSettings settings;
    settings.beginGroup(group_);
    settings.setValue(maximisedKey, maximised ? 1 : 0);
    settings.setValue(posKey, pos);
    settings.setValue(geometryKey, geometry);
    settings.endGroup();
}
