// The instrument's reply line, as the driver reads it after a request. The input is the request,
// a line feed, then the reply line exactly as it came off the wire (its own line feed, if any,
// included).

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/NumberText.h>

#include "CommandProtocol.h"
#include "FuzzCheck.h"

namespace {

bool isReplyPiece(const QString& piece) {
    return !piece.isEmpty() && !piece.contains(u'>') &&
           !piece.contains(u"error", Qt::CaseInsensitive);
}

// Framed and answered, a number must read back exactly: a whole number to the step, a real to
// the last bit.
void checkNumberRoundTrip(const QString& word, const Number& sent, const QByteArray& request) {
    const CommandReply echo =
        CommandProtocol::parseReply(CommandProtocol::formatCommand(word, {sent}) + '\n', request);
    fuzzCheck(echo.word == word, "a framed word reads back as itself");
    fuzzCheck(echo.values.size() == 1, "a framed number reads back as one value");
    bool ok = false;
    if (sent.isWhole()) {
        fuzzCheck(echo.values.front().toLongLong(&ok, 10) == sent.toWhole() && ok,
                  "a whole number reads back as itself");
    } else {
        const double back = echo.values.front().toDouble(&ok);
        fuzzCheck(
            ok && back == sent.toDouble() && std::signbit(back) == std::signbit(sent.toDouble()),
            "a real reads back as itself");
    }
}

// A number the reply carried goes out again in a later request (a position read back, a
// coefficient copied to another instrument).
void checkReplyNumber(const QString& word, const QString& value, const QByteArray& request) {
    bool whole = false;
    const long long steps = value.toLongLong(&whole, 10);
    bool real = false;
    const double number = value.toDouble(&real);
    if (whole) {
        checkNumberRoundTrip(word, Number(steps), request);
    } else if (real && std::isfinite(number)) {
        checkNumberRoundTrip(word, Number(number), request);
    }
}

// The last bytes of the input as a number of each kind the driver sends.
void checkRawNumbers(const uint8_t* data, size_t size) {
    if (size < sizeof(double)) {
        return;
    }
    double real = 0;
    long long whole = 0;
    std::memcpy(&real, data + size - sizeof real, sizeof real);
    std::memcpy(&whole, data + size - sizeof whole, sizeof whole);
    if (std::isfinite(real)) {
        checkNumberRoundTrip(QStringLiteral("wavelength"), Number(real), "<wavelength?>");
    }
    checkNumberRoundTrip(QStringLiteral("goto"), Number(whole), "<pos?>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf('\n');
    const QByteArray request = split < 0 ? QByteArray("<pos?>") : input.left(split);
    const QByteArray line = split < 0 ? input : input.mid(split + 1);

    try {
        const QString text = CommandProtocol::replyText(line, request);
        fuzzCheck(!text.contains(u'>'), "the reply text stops before the closing bracket");
        fuzzCheck(!text.startsWith(u'<'), "the reply text has no opening bracket in front");
    } catch (const ValueError&) {
    }

    try {
        const CommandReply reply = CommandProtocol::parseReply(line, request);
        fuzzCheck(line.endsWith('\n'), "only a reply with its line end is whole");
        fuzzCheck(isReplyPiece(reply.word), "the command word is a non-empty word");
        for (const QString& value : reply.values) {
            fuzzCheck(isReplyPiece(value), "each value is a non-empty word");
        }
        // A word the driver sends never starts with a bracket; "< <pos 5>" is read as "<pos".
        if (!reply.values.isEmpty() && !reply.word.startsWith(u'<')) {
            checkReplyNumber(reply.word, reply.values.front(), request);
        }
    } catch (const ValueError& e) {
        fuzzCheck(!e.message().isEmpty(), "a refused reply says why");
    }
    checkRawNumbers(data, size);
    return 0;
}
