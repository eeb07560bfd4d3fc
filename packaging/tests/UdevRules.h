#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Just enough of udev's rule language to tell which devices a rules file picks out and what it
// does to them, checked against device attributes as `udevadm info --attribute-walk` prints
// them. Keys this reader does not know make the file unreadable rather than silently ignored,
// so a rule cannot grow a key that no test looks at.

// One device of a walk: its KERNEL, SUBSYSTEM, DRIVER and ATTR{...} values.
struct UdevDevice {
    QString kernel;
    QString subsystem;
    QString driver;
    QMap<QString, QString> attributes;
};

// The device first, then its parents up to the root, as the walk lists them.
using UdevWalk = QList<UdevDevice>;

// What the matching rules left on the device.
struct UdevOutcome {
    QStringList tags;
    QStringList symlinks;
    QMap<QString, QString> environment;  // ENV{name}="value": properties others' rules read
};

struct UdevKey {
    QString name;       // KERNEL, ATTRS, TAG, ...
    QString attribute;  // the part in braces, if any
    QString op;         // ==, !=, =, +=
    QString value;
};

using UdevRule = QList<UdevKey>;

// Reads a rules file; fills `error` and returns no rules when a line does not read.
[[nodiscard]] QList<UdevRule> readUdevRules(const QString& text, QString* error);

// Reads a walk; fills `error` and returns an empty walk when it does not read.
[[nodiscard]] UdevWalk readUdevWalk(const QString& text, QString* error);

// Applies every rule in order to the first device of the walk.
[[nodiscard]] UdevOutcome applyUdevRules(const QList<UdevRule>& rules, const UdevWalk& walk);
