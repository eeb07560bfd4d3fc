#include "CommandProtocol.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <TarvexSerial/Errors.h>

QString CommandArgument::text() const {
    if (const auto* n = std::get_if<Number>(&value_)) {
        return n->text();
    }
    if (const auto* t = std::get_if<QString>(&value_)) {
        return *t;
    }
    return {};
}

namespace {

// A reply as quoted in a message: an instrument that sends a megabyte without a line end must not
// put a megabyte into the message box.
QString quoted(const QString& text) {
    constexpr qsizetype kLongest = 80;
    if (text.size() <= kLongest) {
        return text;
    }
    return QStringLiteral("%1… (%2 characters)").arg(text.left(kLongest)).arg(text.size());
}

}  // namespace

namespace CommandProtocol {

QByteArray formatCommand(const QString& word, CommandArguments arguments) {
    if (arguments.size() == 0) {
        return "<" + word.toUtf8() + ">";
    }
    QStringList texts;
    for (const auto& argument : arguments) {
        if (argument.isQuery()) {
            return "<" + word.toUtf8() + "?>";
        }
        if (!argument.isAbsent()) {
            texts.append(argument.text());
        }
    }
    return "<" + word.toUtf8() + " " + texts.join(u' ').toUtf8() + ">";
}

QString replyText(const QByteArray& line, const QByteArray& request) {
    // Stateless: a decoder that kept state would hold back a sequence cut off at the end of the
    // line, waiting for a next call that never comes, instead of reporting it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(line);
    if (decoder.hasError()) {
        throw ValueError(
            QStringLiteral("The monochromator's reply to %1 could not be read: it is not valid "
                           "UTF-8 text.")
                .arg(QString::fromUtf8(request)));
    }
    text = text.trimmed();
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u'<') {
        ++first;
    }
    while (last > first && text[last - 1] == u'<') {
        --last;
    }
    text = text.mid(first, last - first);
    if (const qsizetype close = text.indexOf(u'>'); close >= 0) {
        text.truncate(close);
    }
    return text;
}

CommandReply parseReply(const QByteArray& line, const QByteArray& request) {
    const QString text = replyText(line, request);
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QStringList words = text.split(whitespace, Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        throw ValueError(QStringLiteral("The monochromator did not answer %1 in time, or its "
                                        "reply was empty.")
                             .arg(QString::fromUtf8(request)));
    }
    // The read also ends when the time-out passes between two bytes: what came by then may be
    // the first digits of a longer number, so a reply is only whole with its line feed.
    if (!line.endsWith('\n')) {
        throw ValueError(QStringLiteral("The monochromator's reply to %1 was cut short: \"%2\" "
                                        "arrived without its line end.")
                             .arg(QString::fromUtf8(request), quoted(text)));
    }
    if (text.contains(u"invalid command", Qt::CaseInsensitive)) {
        throw CommandError(
            QStringLiteral("Invalid command: command = %1").arg(QString::fromUtf8(request)));
    }
    if (text.contains(u"error", Qt::CaseInsensitive)) {
        throw CommandError(QStringLiteral("Error executing command: command = %1; response = %2")
                               .arg(QString::fromUtf8(request), quoted(text)));
    }
    CommandReply reply;
    reply.word = words.takeFirst();
    reply.values = std::move(words);
    return reply;
}

}  // namespace CommandProtocol
