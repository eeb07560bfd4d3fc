#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

// A release number such as 1.2.0, 1.1.0b1, 2.0rc2, 1.0.post1 or 1.0.dev3, compared the way
// release numbers order: dev releases before pre-releases before the release before
// post-releases, and 1.0 equal to 1.0.0.
class Version {
public:
    enum class PreKind { Alpha, Beta, ReleaseCandidate };

    // Accepts a leading "v", the spelled-out tags ("alpha", "beta", "c", "pre", "preview",
    // "rc"), and ".", "-" or "_" around tags: "1.1.0-beta.1" reads as 1.1.0b1.
    [[nodiscard]] static std::optional<Version> parse(QStringView text);
    // As parse, but throws ValueError naming the text.
    [[nodiscard]] static Version fromString(QStringView text);

    [[nodiscard]] const QList<int>& release() const { return release_; }
    [[nodiscard]] bool isPreRelease() const { return pre_.has_value() || dev_.has_value(); }
    // The normalised text: 1.1.0b1, 1.0.post2, 1.0.dev3.
    [[nodiscard]] QString toString() const;
    // The tags alone, as toString writes them ("b1.dev2"); empty for a plain release.
    [[nodiscard]] QString tagText() const;

    friend bool operator==(const Version& a, const Version& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);

private:
    QList<int> release_;
    std::optional<std::pair<PreKind, int>> pre_;
    std::optional<int> post_;
    std::optional<int> dev_;
};

[[nodiscard]] size_t qHash(const Version& v, size_t seed = 0);

Q_DECLARE_METATYPE(Version)
