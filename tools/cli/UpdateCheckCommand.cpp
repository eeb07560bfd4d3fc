/*
 * Runs the update check from the shell: reads the options, fetches the latest-version file from
 * the URL, compares what it holds with this program's version, and prints one result on `out` as
 * text or compact JSON. Failures go through failed(), which prints the error result and the reason
 * on `err`. A failure is either a HalvorinError thrown while checking or a file that holds no
 * version number.
 */
#include "UpdateCheckCommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "CliApp.h"
#include "CliSupport.h"
#include "HalvorinVersion.h"
#include "UpdateCheck.h"

namespace {

void print(QTextStream& out, bool json, const QJsonObject& object, const QString& text) {
    if (json) {
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    } else {
        out << text << '\n';
    }
    out.flush();
}

// Prints the generic error on `out`, with its reason only in JSON, and the reason itself on `err`,
// then returns the instrument-error status.
int failed(QTextStream& out, QTextStream& err, bool json, const QString& reason) {
    print(out, json, {{QStringLiteral("error"), reason}},
          QStringLiteral("Error checking for updates"));
    err << "halvorin-cli: " << reason << '\n';
    err.flush();
    return CliInstrumentError;
}

}  // namespace

int runUpdateCheckCommand(const QStringList& arguments, bool json, QTextStream& out,
                          QTextStream& err) {
    QUrl url = update_check::updateUrl();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        QString value;
        if (a == u"--json") {
            json = true;  // after the command as well as before it
            continue;
        }
        // A --url at the end with no value falls to the usage error below; each later --url
        // replaces the one before, so the last one given wins.
        if (a == u"--url" && i + 1 < arguments.size()) {
            value = arguments[++i];
        } else if (a.startsWith(u"--url=")) {
            // Six is the length of "--url=", so "--url=X" gives X.
            value = a.mid(6);
        } else {
            err << usageErrorText(QStringLiteral("update-check takes only --url URL."));
            return CliUsageError;
        }
        url = QUrl(value, QUrl::StrictMode);
    }
    try {
        const update_check::Finding finding =
            update_check::assess(update_check::fetch(url), halvorinVersion());
        switch (finding.kind) {
            case update_check::Finding::Kind::UpdateAvailable:
                print(out, json, {{QStringLiteral("update"), finding.version}},
                      QStringLiteral("Version %1 available").arg(finding.version));
                return CliSuccess;
            case update_check::Finding::Kind::NoUpdate:
                print(out, json, {{QStringLiteral("update"), QJsonValue::Null}},
                      QStringLiteral("No update available"));
                return CliSuccess;
            case update_check::Finding::Kind::NotAVersion:
                return failed(out, err, json,
                              QStringLiteral("The latest-version file holds \"%1\", which is not "
                                             "a version number.")
                                  .arg(update_check::printable(finding.version)));
        }
    } catch (const HalvorinError& e) {
        return failed(out, err, json, e.message());
    }
    // Reached only if finding.kind holds none of the three kinds, since the switch returns in each
    // of them.
    return CliInstrumentError;
}
