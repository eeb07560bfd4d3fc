/*
 * Reads a udev rules file and the output of `udevadm info --attribute-walk` into plain lists, then
 * replays the rules against the first device of a walk. readUdevRules turns each logical line into
 * a list of keys, and it refuses unknown keys and lines with no match key. readUdevWalk starts a
 * new device at each "looking at" header. applyUdevRules tests device keys on the walk's first
 * device and all parent keys together on one device of the walk, then gathers TAG, SYMLINK and ENV
 * assignments in rule order. The three key lists below steer both the reading and the applying.
 */
#include "UdevRules.h"

#include <fnmatch.h>
#include <QRegularExpression>
#include <optional>

namespace {

// Match keys tested only on the walk's first device; ATTR reads that device's attributes map.
const QStringList device_keys{"KERNEL", "SUBSYSTEM", "DRIVER", "ATTR"};
// Match keys that may hold on any device of the walk, including the first, because the search
// starts at walk.begin().
const QStringList parent_keys{"KERNELS", "SUBSYSTEMS", "DRIVERS", "ATTRS"};
// The only assignment keys the reader accepts; applyUdevRules treats every other key of a read
// rule as a match key.
const QStringList action_keys{"TAG", "SYMLINK", "ENV"};

// udev's patterns: shell globs, with | between alternatives.
bool globMatches(const QString& pattern, const QString& value) {
    // Without a '|' the list holds the whole pattern. For example, "ttyUSB*|ttyACM*" gives two
    // globs, and "ttyACM0" matches the second.
    const QStringList alternatives = pattern.split(QLatin1Char('|'));
    return std::any_of(alternatives.begin(), alternatives.end(), [&](const QString& one) {
        // Flags 0: no case folding, so the glob "3A7C" never matches the sysfs value "3a7c".
        return fnmatch(one.toUtf8().constData(), value.toUtf8().constData(), 0) == 0;
    });
}

// Keys are chosen by prefix, so KERNELS reads the same field as KERNEL. ATTR and ATTRS fall
// through to the attribute named in braces.
std::optional<QString> valueOf(const UdevDevice& device, const UdevKey& key) {
    const QString& name = key.name;
    if (name.startsWith(u"KERNEL")) {
        return device.kernel;
    }
    if (name.startsWith(u"SUBSYSTEM")) {
        return device.subsystem;
    }
    if (name.startsWith(u"DRIVER")) {
        return device.driver;
    }
    const auto found = device.attributes.find(key.attribute);
    // Only a missing attribute gives no value; an empty KERNEL, SUBSYSTEM or DRIVER is still a
    // value and can match.
    if (found == device.attributes.end()) {
        return std::nullopt;
    }
    return *found;
}

// A key that names an attribute the device lacks matches neither == nor !=, as in udev.
bool keyMatches(const UdevDevice& device, const UdevKey& key) {
    const std::optional<QString> value = valueOf(device, key);
    if (!value) {
        return false;
    }
    // For "!=" the glob result is inverted. Example: SUBSYSTEM!="tty" on subsystem "usb" gives
    // false == false, which is true.
    return globMatches(key.value, *value) == (key.op == u"==");
}

// %s{attribute} is read from the device the parent keys matched on, else the device itself.
QString substitute(QString value, const UdevDevice& device, const UdevDevice* parent) {
    // The loop matches again from the start after each replacement, because the replacement shifts
    // every later position.
    static const QRegularExpression attribute(QStringLiteral(R"(%s\{([^}]+)\})"));
    for (auto m = attribute.match(value); m.hasMatch(); m = attribute.match(value)) {
        const QString name = m.captured(1);
        // A name the device lacks yields an empty string here; the parent is asked only in that
        // case.
        QString replacement = device.attributes.value(name);
        if (!device.attributes.contains(name) && parent != nullptr) {
            replacement = parent->attributes.value(name);
        }
        // Values are trimmed. With no serial on either device, "m-%s{serial}" becomes "m-".
        value.replace(m.capturedStart(), m.capturedLength(), replacement.trimmed());
    }
    // %k is replaced after the attributes, with the first device's kernel name.
    value.replace(QStringLiteral("%k"), device.kernel);
    return value;
}

}  // namespace

QList<UdevRule> readUdevRules(const QString& text, QString* error) {
    // The value must be double-quoted with no quote inside it, and the key must be followed by a
    // comma or the end of the line. An unquoted value fails to read.
    static const QRegularExpression key_pattern(QStringLiteral(
        R"re(^\s*([A-Z]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|=)\s*"([^"]*)"\s*(?:,|$))re"));
    QList<UdevRule> rules;
    QString joined = text;
    // A backslash-newline joins continued lines into one rule before the text is split.
    joined.replace(QStringLiteral("\\\n"), QString());
    const QStringList lines = joined.split(QLatin1Char('\n'));
    for (qsizetype number = 0; number < lines.size(); ++number) {
        QString rest = lines[number].trimmed();
        if (rest.isEmpty() || rest.startsWith(QLatin1Char('#'))) {
            continue;
        }
        UdevRule rule;
        bool matches_something = false;
        while (!rest.isEmpty()) {
            const auto m = key_pattern.match(rest);
            // Any failure discards the rules read so far and reports a 1-based line number.
            const auto fail = [&](const QString& why) {
                *error = QStringLiteral("line %1: %2").arg(number + 1).arg(why);
                return QList<UdevRule>{};
            };
            if (!m.hasMatch()) {
                return fail(QStringLiteral("cannot read \"%1\"").arg(rest));
            }
            UdevKey key{m.captured(1), m.captured(2), m.captured(3), m.captured(4)};
            const bool is_match = key.op == u"==" || key.op == u"!=";
            // A match operator on an assignment key (TAG=="x") is refused, and so is an assignment
            // operator on a match key (SUBSYSTEM="tty").
            if (is_match && !device_keys.contains(key.name) && !parent_keys.contains(key.name)) {
                return fail(QStringLiteral("unknown match key %1").arg(key.name));
            }
            if (!is_match && !action_keys.contains(key.name)) {
                return fail(QStringLiteral("unknown assignment key %1").arg(key.name));
            }
            matches_something = matches_something || is_match;
            rule.append(key);
            // The pattern has already consumed the separating comma.
            rest = rest.mid(m.capturedLength()).trimmed();
        }
        // A line of assignments alone would act on every device, so it is refused rather than
        // kept.
        if (!matches_something) {
            *error = QStringLiteral("line %1 matches every device").arg(number + 1);
            return {};
        }
        rules.append(rule);
    }
    return rules;
}

UdevWalk readUdevWalk(const QString& text, QString* error) {
    static const QRegularExpression line_pattern(
        QStringLiteral(R"re(^\s*([A-Z]+)(?:\{([^}]*)\})?=="(.*)"\s*$)re"));
    UdevWalk walk;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(u"looking at ")) {
            // Each header opens a new device. Lines before the first header are skipped, because
            // the walk is still empty.
            walk.append(UdevDevice{});
            continue;
        }
        if (line.trimmed().isEmpty() || walk.isEmpty()) {
            continue;
        }
        // The value is greedy up to the last quote on the line.
        const auto m = line_pattern.match(line);
        if (!m.hasMatch()) {
            *error = QStringLiteral("cannot read \"%1\"").arg(line.trimmed());
            return {};
        }
        UdevDevice& device = walk.last();
        const QString name = m.captured(1);
        if (name.startsWith(u"KERNEL")) {
            device.kernel = m.captured(3);
        } else if (name.startsWith(u"SUBSYSTEM")) {
            device.subsystem = m.captured(3);
        } else if (name.startsWith(u"DRIVER")) {
            device.driver = m.captured(3);
        } else {
            // ATTR{x} and ATTRS{x} both land in the same attributes map.
            device.attributes.insert(m.captured(2), m.captured(3));
        }
    }
    return walk;
}

UdevOutcome applyUdevRules(const QList<UdevRule>& rules, const UdevWalk& walk) {
    UdevOutcome outcome;
    // An empty walk, as an unreadable walk file gives, leaves every list empty.
    if (walk.isEmpty()) {
        return outcome;
    }
    const UdevDevice& device = walk.first();
    for (const UdevRule& rule : rules) {
        bool matched = true;
        QList<UdevKey> parent_matches;
        for (const UdevKey& key : rule) {
            if (device_keys.contains(key.name)) {
                matched = matched && keyMatches(device, key);
            } else if (parent_keys.contains(key.name)) {
                parent_matches.append(key);
            }
        }
        // Every parent key must hold on one and the same device of the walk.
        const UdevDevice* parent = nullptr;
        if (matched && !parent_matches.isEmpty()) {
            // The search takes the first device, nearest the start, on which every parent key
            // holds. This keeps idVendor on one device from pairing with a serial found on
            // another.
            const auto found = std::find_if(walk.begin(), walk.end(), [&](const UdevDevice& d) {
                return std::all_of(parent_matches.begin(), parent_matches.end(),
                                   [&](const UdevKey& key) { return keyMatches(d, key); });
            });
            matched = found != walk.end();
            // The matched parent is kept so that %s{...} can fall back to it.
            parent = matched ? &*found : nullptr;
        }
        if (!matched) {
            continue;
        }
        for (const UdevKey& key : rule) {
            if (!action_keys.contains(key.name)) {
                continue;
            }
            if (key.name == u"ENV") {
                // ENV always overwrites the earlier value, whatever the operator.
                outcome.environment.insert(key.attribute, key.value);
                continue;
            }
            QStringList& list = key.name == u"TAG" ? outcome.tags : outcome.symlinks;
            // "=" discards what earlier rules added to the list; "+=" only appends.
            if (key.op == u"=") {
                list.clear();
            }
            // Only symlinks are substituted; tags are taken literally.
            list.append(key.name == u"TAG" ? key.value : substitute(key.value, device, parent));
        }
    }
    return outcome;
}
