/*
 * Small widget helpers. One set gives a single text as both tool tip and status tip, another
 * centres a box on the primary screen, and tarvex_icon makes the program's icon once per
 * application from its icon file, decoding it lazily.
 */
#include "TarvexWidgets/WidgetUtilities.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include "IcoFileIconEngine.h"

namespace widget_utilities {

namespace detail {

void set_hover_tip(const QString& tip, QWidget* item) {
    item->setToolTip(tip);
    item->setStatusTip(tip);
}

void set_hover_tip(const QString& tip, QAction* item) {
    item->setToolTip(tip);
    item->setStatusTip(tip);
}

}  // namespace detail

namespace {
// Integer division by two that rounds towards minus infinity, where C++ would round towards 0.
int floor_half(int value) {
    // -3 gives -2 here, where -3 / 2 gives -1.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}
}  // namespace

// A 801 by 400 box on a 1920 by 1080 screen gives (559, 340); a box one pixel wider than the
// screen gives x = -1.
QPoint centred_position(QSize box, QSize screen) {
    return {floor_half(screen.width() - box.width()), floor_half(screen.height() - box.height())};
}

QPoint find_centred_position(const QWidget& widget) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, QSize() is -1 by -1, so the position comes out negative.
    const QSize screen_size = screen != nullptr ? screen->geometry().size() : QSize();
    return centred_position(widget.sizeHint(), screen_size);
}

}  // namespace widget_utilities

namespace widget_utilities {

QIcon tarvex_icon() {
    const QString path = QStringLiteral(":/tarvex-icon");
    QCoreApplication* const application = QCoreApplication::instance();
    if (application == nullptr) {
        return QIcon(new IcoFileIconEngine(path));
    }
    // Kept as a dynamic property of the application, so every later call returns a copy of one
    // icon and shares its decoded sizes; without an application, each call makes a fresh icon.
    static constexpr char key[] = "_tarvex_icon";
    const QVariant kept = application->property(key);
    if (kept.canConvert<QIcon>()) {
        return kept.value<QIcon>();
    }
    const QIcon icon(new IcoFileIconEngine(path));
    application->setProperty(key, QVariant::fromValue(icon));
    return icon;
}

}  // namespace widget_utilities
