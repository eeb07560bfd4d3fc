#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

// A settings store of the test's own, in a folder that goes with the test, so no test reads or
// writes the developer's settings. Make one before the first QSettings is used.
struct IsolatedSettings {
    QTemporaryDir folder;

    IsolatedSettings() {
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvorin"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, folder.path());
    }
    static void clear() { QSettings().clear(); }
    static void set(const QString& group, const QString& key, const QVariant& value) {
        QSettings settings;
        settings.beginGroup(group);
        settings.setValue(key, value);
    }
    [[nodiscard]] static QVariant get(const QString& group, const QString& key) {
        QSettings settings;
        settings.beginGroup(group);
        return settings.value(key);
    }
};

// Every opaque colour an icon paints at 32 px, the transparent background and the
// half-transparent antialiased rim left out.
inline QSet<QRgb> opaqueIconColours(const QIcon& icon) {
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255) {
                colours.insert(pixel);
            }
        }
    }
    return colours;
}
