#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// One request as the firmware understands it: "<word>", "<word?>" or "<word arg arg>".
struct Request {
    std::string raw;   // the framed text as received, brackets included
    std::string word;  // command word, without a trailing '?'
    bool query = false;
    std::vector<std::string> args;
};

// Splits a framed request into word, query flag and arguments. "<word ?>" counts as a query,
// as does any argument list that holds a lone "?".
[[nodiscard]] Request parseRequest(std::string_view framed);

// Collects requests from a byte stream that arrives in arbitrary pieces. Anything outside
// "<" ... ">" is line noise and is dropped, as the firmware's UART handler does.
class RequestFramer {
public:
    // Returns every request completed by `bytes`, in order.
    [[nodiscard]] std::vector<std::string> feed(std::string_view bytes);

private:
    // A request longer than this without its ">" is noise; the firmware's buffer is small.
    static constexpr std::size_t kMaxRequest = 256;
    std::string pending_;
    bool inside_ = false;
};

// A number argument that remembers whether it was written as a whole number.
struct NumberArg {
    double value = 0.0;
    bool whole = false;
};

[[nodiscard]] std::optional<long long> parseWhole(std::string_view text);
// Decimal or exponent notation; whole-number text is accepted too. Non-finite values are not.
[[nodiscard]] std::optional<NumberArg> parseNumber(std::string_view text);

[[nodiscard]] std::string wholeText(long long value);
// Shortest text that reads back as the same double, with at least one decimal when it is not
// in exponent form ("260.0", "0.5", "1.2e-06").
[[nodiscard]] std::string realText(double value);
[[nodiscard]] std::string numberText(const NumberArg& number);

}  // namespace sim
