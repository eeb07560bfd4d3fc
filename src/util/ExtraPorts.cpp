/*
 * Splits the variable's value on colons, trims each piece and keeps the non-empty ones in order.
 */
#include "ExtraPorts.h"

#include <QtGlobal>

QStringList extraPortPaths() {
    QStringList paths;
    const QString value = qEnvironmentVariable(EXTRA_PORTS_VARIABLE);
    for (const QString& piece : value.split(u':', Qt::SkipEmptyParts)) {
        const QString path = piece.trimmed();
        // Catches pieces of spaces only, which SkipEmptyParts keeps.
        if (!path.isEmpty()) {
            paths.append(path);
        }
    }
    return paths;
}
