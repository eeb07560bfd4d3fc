/*
 * Parses and formats the text of the wire protocol. RequestFramer cuts framed requests out of a
 * raw byte stream, keeping a partial request across calls. parseRequest splits one framed request
 * into its word, query flag and arguments. The number helpers read arguments with std::from_chars
 * and remember whether the text was whole, and numberText writes a NumberArg back as whole or real
 * text to match.
 */
#include "WireText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>

namespace sim {

Request parseRequest(std::string_view framed) {
    Request request;
    request.raw = std::string(framed);
    std::string_view inner = framed;
    // Each bracket is stripped only if present, so unframed text parses as well.
    if (!inner.empty() && inner.front() == '<') {
        inner.remove_prefix(1);
    }
    if (!inner.empty() && inner.back() == '>') {
        inner.remove_suffix(1);
    }
    std::istringstream words{std::string(inner)};
    std::string token;
    bool first = true;
    while (words >> token) {
        if (first) {
            first = false;
            // A word that is only "?" is kept as it stands rather than emptied; "<pos?>" gives the
            // word "pos" and a query.
            if (token.size() > 1 && token.back() == '?') {
                token.pop_back();
                request.query = true;
            }
            request.word = token;
            continue;
        }
        if (token == "?") {
            request.query = true;
        } else {
            request.args.push_back(token);
        }
    }
    // A query carries no arguments: "<goto 5 ?>" gives the word "goto", query true and empty args.
    if (request.query) {
        request.args.clear();
    }
    return request;
}

std::vector<std::string> RequestFramer::feed(std::string_view bytes) {
    std::vector<std::string> complete;
    for (const char c : bytes) {
        // Any pending text is discarded here and the request restarts from this "<".
        if (c == '<') {
            // A fresh "<" abandons a request that never closed.
            pending_.assign(1, c);
            inside_ = true;
            continue;
        }
        if (!inside_) {
            continue;
        }
        pending_.push_back(c);
        if (c == '>') {
            complete.push_back(pending_);
            pending_.clear();
            inside_ = false;
        } else if (pending_.size() > kMaxRequest) {
            pending_.clear();
            inside_ = false;
        }
    }
    return complete;
}

// Accepts an optional leading '+', which from_chars rejects on its own. Empty text, a lone "+",
// trailing characters or an out-of-range value all give nullopt.
std::optional<long long> parseWhole(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<NumberArg> parseNumber(std::string_view text) {
    // Whole-number text is tried first, so "42" reports whole, while "42.0" and "4.2e1" report a
    // real 42.
    if (const auto whole = parseWhole(text)) {
        return NumberArg{static_cast<double>(*whole), true};
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The isfinite check rejects "inf" and "nan", which from_chars for double accepts.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return NumberArg{value, false};
}

std::string wholeText(long long value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), result.ptr};
}

std::string realText(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    // to_chars gives the shortest text that reads back the same, so 260.0 becomes "260" and gets
    // ".0" appended. The letter 'n' leaves inf and nan alone, and exponent text such as "1e+20" is
    // kept as it is.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string numberText(const NumberArg& number) {
    // Whole values are printed without a decimal point, so an argument written "42" is echoed as
    // "42" and not "42.0".
    return number.whole ? wholeText(static_cast<long long>(number.value)) : realText(number.value);
}

}  // namespace sim
