#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <variant>

#include <TarvexSerial/NumberText.h>

// One argument of a request: absent (dropped from the request), a number, or text sent as is.
class CommandArgument {
public:
    CommandArgument() = default;                                            // absent
    CommandArgument(std::nullopt_t) {}                                      // NOLINT: absent
    CommandArgument(Number n) : value_(n) {}                                // NOLINT
    CommandArgument(int n) : value_(Number(n)) {}                           // NOLINT
    CommandArgument(long long n) : value_(Number(n)) {}                     // NOLINT
    CommandArgument(double n) : value_(Number(n)) {}                        // NOLINT
    CommandArgument(QString text) : value_(std::move(text)) {}              // NOLINT
    CommandArgument(const char* text) : value_(QString::fromUtf8(text)) {}  // NOLINT

    [[nodiscard]] bool isAbsent() const { return std::holds_alternative<std::monostate>(value_); }
    [[nodiscard]] bool isQuery() const {
        const auto* text = std::get_if<QString>(&value_);
        return text && *text == u"?";
    }
    [[nodiscard]] QString text() const;

private:
    std::variant<std::monostate, Number, QString> value_;
};

using CommandArguments = std::initializer_list<CommandArgument>;

// A reply line split into its command word and values.
struct CommandReply {
    QString word;
    QStringList values;
};

namespace CommandProtocol {

// "<word>", "<word?>" when any argument is "?", otherwise "<word a b ...>" without the absent
// arguments.
[[nodiscard]] QByteArray formatCommand(const QString& word, CommandArguments arguments);

// Decodes and splits one reply line; `request` is the framed request, quoted in errors.
// Throws ValueError for an undecodable or empty reply and for one without its closing line feed
// (cut off by the read time-out), and CommandError when the instrument reports an invalid
// command or an error.
[[nodiscard]] CommandReply parseReply(const QByteArray& line, const QByteArray& request);

// The reply text between the brackets: trimmed, leading and trailing "<" removed, cut at the
// first ">". Throws ValueError when the bytes are not UTF-8, also when they end inside a
// character.
[[nodiscard]] QString replyText(const QByteArray& line, const QByteArray& request);

}  // namespace CommandProtocol
