#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <chrono>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/Version.h>

#include "UpdateFetch.h"

// Asking the maker's web server for the latest released version. Shared by the console's
// status-bar check and `halvorin-cli update-check`; what to show is the caller's business.
namespace update_check {

// The variable that points the check at another server (tests, staging); only http and https
// addresses are taken.
inline constexpr char URL_VARIABLE[] = "HALVORIN_UPDATE_URL";

// How much of a bad answer an error message quotes.
inline constexpr qsizetype QUOTE_CHARACTERS = 80;

// A fetch failure that the check reports as "Error checking for updates": the server answered
// with an HTTP error status or with more than a version file, or the time-out passed after the
// request had gone out.
class FetchError : public HalvorinError {
public:
    using HalvorinError::HalvorinError;
};

class HttpStatusError : public FetchError {
public:
    using FetchError::FetchError;
    [[nodiscard]] const char* kindName() const noexcept override { return "HTTPError"; }
};

class FetchTimeoutError : public FetchError {
public:
    using FetchError::FetchError;
    [[nodiscard]] const char* kindName() const noexcept override { return "TimeoutError"; }
};

class BodyTooLargeError : public FetchError {
public:
    using FetchError::FetchError;
    [[nodiscard]] const char* kindName() const noexcept override { return "BodyTooLargeError"; }
};

// Every other failure of the fetch: the name does not resolve, the connection is refused or the
// network is unreachable, the time-out passed before the request was sent, or the address
// itself is unusable.
class NetworkError : public HalvorinError {
public:
    using HalvorinError::HalvorinError;
    [[nodiscard]] const char* kindName() const noexcept override { return "NetworkError"; }
};

// Defaults::REMOTE_UPDATE_URL, unless URL_VARIABLE holds an http or https address. Another
// value of the variable is ignored with a warning in the log.
[[nodiscard]] QUrl updateUrl();

// The whole fetch, from the request to the last byte, may take 10 s unless a test shortened it.
// User-interface thread only.
[[nodiscard]] std::chrono::milliseconds fetchTimeout();
void setFetchTimeout(std::chrono::milliseconds timeout);

// One bounded HTTP GET of `url` (UpdateFetch), waited for in a local event loop that leaves user
// input queued, so the windows keep painting and nothing can be clicked meanwhile. Throws
// HttpStatusError, FetchTimeoutError, BodyTooLargeError or NetworkError.
[[nodiscard]] QByteArray fetch(const QUrl& url, std::chrono::milliseconds timeout = fetchTimeout());

// The latest-version file as text. A UTF-16 byte-order mark chooses UTF-16 in that byte order
// (UTF-8 when the rest is no valid UTF-16). Without one the file is UTF-16LE only when it looks
// like it, every second byte zero, and otherwise UTF-8: a plain "1.0.1\n" has an even length
// too. White space trimmed, every "-" turned into "." and "v" taken off both ends. Throws
// ValueError when the bytes are valid in neither encoding.
[[nodiscard]] QString versionText(const QByteArray& body);

// Text from the server made safe to print: at most `limit` characters of it (all when negative,
// "…" marking a cut), with control and format characters, backslashes and double quotes
// escaped, so nothing reaches a terminal raw.
[[nodiscard]] QString printable(QStringView text, qsizetype limit = QUOTE_CHARACTERS);
// Bytes that are no text, likewise: printable ASCII as it is, every other byte as \xNN.
[[nodiscard]] QString printable(QByteArrayView bytes, qsizetype limit = QUOTE_CHARACTERS);

// What the file says about the running version.
struct Finding {
    enum class Kind {
        UpdateAvailable,  // `version` holds the normalised text of the newer version
        NoUpdate,         // not newer, or a beta, which is never offered
        NotAVersion,      // `version` holds the text that did not read as a version
    };
    Kind kind;
    QString version;
};

// Throws ValueError as versionText does.
[[nodiscard]] Finding assess(const QByteArray& body, const Version& running);

}  // namespace update_check
