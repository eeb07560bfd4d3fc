// Release numbers: firmware versions from the instrument and the latest-version file. The input
// is up to three version texts separated by "|" (a character no version holds), so that the
// ordering can be checked between them too.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <compare>
#include <cstdint>
#include <optional>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/Version.h>

#include "FuzzCheck.h"

namespace {

// The numbers written in a version text, leading zeros dropped: "v01.2rc3" gives 1, 2, 3.
QStringList numbersIn(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QStringList numbers;
    for (const QRegularExpressionMatch& m : digits.globalMatch(text)) {
        QString number = m.captured();
        while (number.size() > 1 && number.front() == u'0') {
            number.remove(0, 1);
        }
        numbers.append(number);
    }
    return numbers;
}

// Every number of the text is kept, in its order; normalising only adds the 0 of a tag written
// without one ("1.0rc" is 1.0rc0). A number too large to keep refuses the text instead of
// turning into some other number.
bool keepsNumbers(const QString& text, const QString& normalised) {
    const QStringList written = numbersIn(text);
    const QStringList kept = numbersIn(normalised);
    qsizetype at = 0;
    for (const QString& number : written) {
        while (at < kept.size() && kept[at] != number) {
            ++at;
        }
        if (at == kept.size()) {
            return false;
        }
        ++at;
    }
    return true;
}

std::optional<Version> readVersion(const QString& text) {
    const std::optional<Version> parsed = Version::parse(text);
    try {
        const Version thrown = Version::fromString(text);
        fuzzCheck(parsed && *parsed == thrown, "fromString reads what parse reads");
    } catch (const ValueError& e) {
        fuzzCheck(!parsed, "fromString refuses only what parse refuses");
        fuzzCheck(e.message().contains(text), "the refusal names the text");
    }
    if (!parsed) {
        return parsed;
    }
    const Version& v = *parsed;
    // The normalised text is what the console shows and compares; it must stand for the same
    // version, and normalising it again changes nothing.
    const QString normalised = v.toString();
    const std::optional<Version> again = Version::parse(normalised);
    fuzzCheck(keepsNumbers(text, normalised), "the numbers of the text are kept");
    fuzzCheck(again.has_value(), "the normalised text parses");
    fuzzCheck(*again == v, "the normalised text is the same version");
    fuzzCheck(again->toString() == normalised, "normalising is idempotent");
    fuzzCheck(qHash(*again) == qHash(v), "equal versions hash alike");
    fuzzCheck(again->isPreRelease() == v.isPreRelease(), "a pre-release stays one");
    fuzzCheck(normalised.endsWith(v.tagText()), "the tags end the normalised text");
    fuzzCheck((v <=> v) == std::strong_ordering::equal, "a version equals itself");
    return parsed;
}

void checkPair(const Version& a, const Version& b) {
    const std::strong_ordering ab = a <=> b;
    const std::strong_ordering ba = b <=> a;
    fuzzCheck((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "the order is antisymmetric");
    fuzzCheck((a == b) == (ab == 0), "== agrees with <=>");
    if (a == b) {
        fuzzCheck(qHash(a) == qHash(b), "equal versions hash alike");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<Version> versions;
    for (const QString& text : input.split(u'|').mid(0, 3)) {
        if (auto v = readVersion(text)) {
            versions.append(*v);
        }
    }
    for (const Version& a : versions) {
        for (const Version& b : versions) {
            checkPair(a, b);
        }
    }
    for (const Version& a : versions) {
        for (const Version& b : versions) {
            for (const Version& c : versions) {
                fuzzCheck(!(a <= b && b <= c) || a <= c, "the order is transitive");
            }
        }
    }
    return 0;
}
