#include <TarvexSerial/Version.h>

#include <QHashFunctions>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

#include <TarvexSerial/Errors.h>

namespace {

const QRegularExpression& versionPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*v?(?<release>\d+(?:\.\d+)*))"
                       R"((?:[-_.]?(?<pre>alpha|beta|preview|pre|rc|a|b|c)[-_.]?(?<pren>\d+)?)?)"
                       R"((?:-(?<postimplicit>\d+)|[-_.]?(?<post>post|rev|r)[-_.]?(?<postn>\d+)?)?)"
                       R"((?:[-_.]?(?<dev>dev)[-_.]?(?<devn>\d+)?)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A tag's number, 0 when the tag has none. Nothing when it is too large, which refuses the whole
// text as a release number out of range does: read as 0, "2.0rc99999999999" would sort before
// 2.0rc1.
std::optional<int> tagNumber(const QRegularExpressionMatch& m, QStringView group) {
    const QString text = m.captured(group);
    if (text.isEmpty()) {
        return 0;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Trailing zeros do not change a release: 1.0 and 1.0.0 are the same.
QList<int> significant(QList<int> release) {
    while (!release.isEmpty() && release.back() == 0) {
        release.pop_back();
    }
    return release;
}

// The numbers of a text that is nothing but a release number ("1.0.0", as the program's own
// version is), read without the pattern: compiling it cost the start a millisecond. Nothing for
// any other text, which the pattern then reads, or refuses.
std::optional<QList<int>> plainRelease(QStringView text) {
    QList<int> release;
    for (const QStringView part : text.split(u'.')) {
        const bool digits = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        bool ok = false;
        const int value = digits ? part.toInt(&ok) : 0;
        if (!ok) {
            return std::nullopt;
        }
        release.append(value);
    }
    return release;
}

}  // namespace

std::optional<Version> Version::parse(QStringView text) {
    if (std::optional<QList<int>> release = plainRelease(text)) {
        Version v;
        v.release_ = std::move(*release);
        return v;
    }
    const auto m = versionPattern().match(text.toString());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    Version v;
    for (const auto& part : m.captured(u"release").split(u'.')) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok) {
            return std::nullopt;  // out of range
        }
        v.release_.append(value);
    }
    const QString pre = m.captured(u"pre").toLower();
    if (!pre.isEmpty()) {
        PreKind kind = PreKind::ReleaseCandidate;
        if (pre == u"a" || pre == u"alpha") {
            kind = PreKind::Alpha;
        } else if (pre == u"b" || pre == u"beta") {
            kind = PreKind::Beta;
        }
        const std::optional<int> n = tagNumber(m, u"pren");
        if (!n) {
            return std::nullopt;
        }
        v.pre_ = std::pair{kind, *n};
    }
    if (m.hasCaptured(u"postimplicit") || m.hasCaptured(u"post")) {
        v.post_ = tagNumber(m, m.hasCaptured(u"postimplicit") ? u"postimplicit" : u"postn");
        if (!v.post_) {
            return std::nullopt;
        }
    }
    if (m.hasCaptured(u"dev")) {
        v.dev_ = tagNumber(m, u"devn");
        if (!v.dev_) {
            return std::nullopt;
        }
    }
    return v;
}

Version Version::fromString(QStringView text) {
    if (auto v = parse(text)) {
        return *v;
    }
    throw ValueError(QStringLiteral("The text \"%1\" is not a valid version number.").arg(text));
}

QString Version::toString() const {
    QStringList parts;
    for (int n : release_) {
        parts.append(QString::number(n));
    }
    return parts.join(u'.') + tagText();
}

QString Version::tagText() const {
    QString text;
    if (pre_) {
        static const char* const tags[] = {"a", "b", "rc"};
        text += QLatin1String(tags[static_cast<int>(pre_->first)]) + QString::number(pre_->second);
    }
    if (post_) {
        text += QStringLiteral(".post") + QString::number(*post_);
    }
    if (dev_) {
        text += QStringLiteral(".dev") + QString::number(*dev_);
    }
    return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    const QList<int> ra = significant(a.release_);
    const QList<int> rb = significant(b.release_);
    if (auto c = std::lexicographical_compare_three_way(ra.begin(), ra.end(), rb.begin(), rb.end());
        c != 0) {
        return c;
    }
    // Rank within one release: a dev release of the release itself sorts before its
    // pre-releases; a release without tags sorts after them; post-releases after that.
    auto preKey = [](const Version& v) -> std::pair<int, int> {
        if (v.pre_) {
            return {static_cast<int>(v.pre_->first), v.pre_->second};
        }
        if (v.dev_ && !v.post_) {
            return {-1, 0};
        }
        return {3, 0};
    };
    if (auto c = preKey(a) <=> preKey(b); c != 0) {
        return c;
    }
    const int postA = a.post_ ? *a.post_ : -1;
    const int postB = b.post_ ? *b.post_ : -1;
    if (auto c = postA <=> postB; c != 0) {
        return c;
    }
    // Without a dev tag a version sorts after its dev releases.
    const long long devA = a.dev_ ? *a.dev_ : (1LL << 40);
    const long long devB = b.dev_ ? *b.dev_ : (1LL << 40);
    return devA <=> devB;
}

size_t qHash(const Version& v, size_t seed) {
    // Consistent with ==: trailing zeros of the release do not count.
    return qHashMulti(seed, significant(v.release()), v.tagText());
}
