#include "DialogSettings.h"

#include <QSettings>
#include <QVariant>
#include <QWidget>

#include "TarvexWidgets/WidgetUtilities.h"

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

QSize DialogSettings::fallbackSize(const QWidget& window) {
    return window.minimumSize().expandedTo(window.minimumSizeHint());
}

DialogSettings::Stored DialogSettings::read(const QWidget& window) const {
    QSettings settings;
    settings.beginGroup(group_);
    Stored stored;
    bool is_number = false;
    stored.maximised = settings.value(maximisedKey, 0).toInt(&is_number) != 0 && is_number;

    const QVariant pos = settings.value(posKey);
    stored.pos =
        holds<QPoint>(pos) ? pos.toPoint() : widget_utilities::find_centred_position(window);

    const QVariant geometry = settings.value(geometryKey);
    const QSize size = holds<QRect>(geometry) ? geometry.toRect().size() : QSize();
    stored.size = size.isValid() && !size.isEmpty() ? size : fallbackSize(window);
    settings.endGroup();
    return stored;
}

void DialogSettings::restoreAndShow(QWidget& window) const {
    const Stored stored = read(window);
    if (stored.maximised) {
        window.showMaximized();
        return;
    }
    window.resize(stored.size);
    window.move(stored.pos);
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
        geometry = QRect(window.geometry().topLeft(), stored.size);
    }
    if (pos == QPoint(0, 0)) {
        pos = widget_utilities::find_centred_position(window);
    }
    QSettings settings;
    settings.beginGroup(group_);
    settings.setValue(maximisedKey, maximised ? 1 : 0);
    settings.setValue(posKey, pos);
    settings.setValue(geometryKey, geometry);
    settings.endGroup();
}
