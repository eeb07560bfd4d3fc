// The latest-version file as the server sends it: the whole input is the file's body, judged
// against a few running versions (a release, a pre-release, a post-release).

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/Version.h>

#include "FuzzCheck.h"
#include "UpdateCheck.h"

namespace {

// Built once on first use and reused on every run. It holds four running versions, and fromString
// is used on these fixed texts.
const std::array<Version, 4>& runningVersions() {
    static const std::array<Version, 4> versions{
        Version::fromString(u"1.0.0"), Version::fromString(u"1.2.0"),
        Version::fromString(u"2.0rc1"), Version::fromString(u"1.2.0.post1")};
    return versions;
}

// Checks the finding against an independent parse of the text that versionText extracted, one case
// for each kind of finding.
void checkFinding(const update_check::Finding& finding, const QString& text,
                  const Version& running) {
    using Kind = update_check::Finding::Kind;
    const std::optional<Version> latest = Version::parse(text);
    switch (finding.kind) {
        case Kind::NotAVersion:
            fuzzCheck(!latest, "only a text that is no version is called one");
            fuzzCheck(finding.version == text, "the text that is no version is shown as it was");
            break;
        case Kind::UpdateAvailable:
            fuzzCheck(latest && *latest > running, "only a newer version is offered");
            // An offered version must contain no 'b'. The NoUpdate case below is the other side of
            // this: a newer version may be withheld only if its text holds a 'b'.
            fuzzCheck(!finding.version.contains(u'b'), "a beta is never offered");
            fuzzCheck(finding.version == latest->toString(), "the offer shows the normalised text");
            break;
        case Kind::NoUpdate:
            fuzzCheck(latest.has_value(), "a version that is not offered was still read");
            fuzzCheck(!(*latest > running) || finding.version.contains(u'b'),
                      "a newer release is not withheld");
            break;
    }
}

}  // namespace

// The body is read once by versionText, and text stays empty when it throws. Then assess must
// agree with it for each running version, throwing exactly when versionText threw, and otherwise
// returning a finding consistent with that text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<QString> text;
    try {
        text = update_check::versionText(body);
        fuzzCheck(!text->contains(u'-'), "every \"-\" becomes \".\"");
        fuzzCheck(!text->startsWith(u'v') && !text->endsWith(u'v'), "the \"v\" is off both ends");
    } catch (const ValueError& e) {
        fuzzCheck(!e.message().isEmpty(), "an unreadable file is reported with a reason");
    }
    for (const Version& running : runningVersions()) {
        try {
            const update_check::Finding finding = update_check::assess(body, running);
            fuzzCheck(text.has_value(), "assess reads what versionText reads");
            checkFinding(finding, *text, running);
        } catch (const ValueError&) {
            fuzzCheck(!text, "assess refuses only what versionText refuses");
        }
    }
    return 0;
}
