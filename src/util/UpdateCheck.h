#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/Version.h>

// Asking the maker's web server for the latest released version. Shared by the console's
// status-bar check and `halvorin-cli update-check`; what to show is the caller's business.
namespace update_check {

// The variable that points the check at another server (tests, staging); only http and https
// addresses are taken.
inline constexpr char URL_VARIABLE[] = "HALVORIN_UPDATE_URL";

// A fetch failure that the check reports as "Error checking for updates": the server answered
// with an HTTP error status, or the time-out passed after the request had gone out.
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

// The wait for the server, 10 s unless a test shortened it. User-interface thread only.
[[nodiscard]] std::chrono::milliseconds fetchTimeout();
void setFetchTimeout(std::chrono::milliseconds timeout);

// One HTTP GET of `url`, the whole body read once. Waits in a local event loop that leaves user
// input queued, so the windows keep painting and nothing can be clicked meanwhile. Throws
// HttpStatusError, FetchTimeoutError or NetworkError.
[[nodiscard]] QByteArray fetch(const QUrl& url, std::chrono::milliseconds timeout = fetchTimeout());

// The latest-version file as text: UTF-16 (the byte-order mark chooses the byte order, without
// one little-endian), or UTF-8 when the bytes are no valid UTF-16; white space trimmed, every
// "-" turned into "." and "v" taken off both ends. Throws ValueError when the bytes are valid in
// neither encoding.
[[nodiscard]] QString versionText(const QByteArray& body);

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
