/*
 * Turns a MimeMessage into the bytes of an e-mail: the headers, then the body as a base64 text
 * part, wrapped in multipart/mixed when there is an attachment. The subject, names and addresses
 * pass through headerValue to lose their line breaks before they are encoded or quoted. The
 * helpers keep no state, so a message that sets its own date, messageId and boundary builds to the
 * same bytes each time.
 */
#include "services/mime_message.h"

#include <QLocale>
#include <QMimeDatabase>
#include <QUrl>
#include <QUuid>

namespace {

bool plainAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
  return true;
}

// The UTF-8 bytes of text cut into pieces of at most maxBytes, never inside a character.
QList<QByteArray> utf8Chunks(const QString& text, int maxBytes) {
  QList<QByteArray> chunks;
  QByteArray current;
  int i = 0;
  while (i < text.size()) {
    // A surrogate pair is converted as one unit, because half of it has no UTF-8 form of its own.
    const int len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    const QByteArray bytes = text.mid(i, len).toUtf8();
    // The piece is closed before it would overflow: at 45 bytes, 22 two-byte letters fill 44 and
    // the next one opens a new piece.
    if (!current.isEmpty() && current.size() + bytes.size() > maxBytes) {
      chunks << current;
      current.clear();
    }
    current += bytes;
    i += len;
  }
  if (!current.isEmpty()) chunks << current;
  return chunks;
}

// RFC 5322 atext plus space: a display name made only of these needs no quoting.
bool needsQuoting(const QString& name) {
  for (QChar c : name)
    if (QByteArrayLiteral("()<>[]:;@\\,.\"").contains(char(c.unicode()))) return true;
  return false;
}

QByteArray attachmentParameters(const QString& name) {
  const QString clean = mime::headerValue(name);
  // A quote or backslash would break the plain quoted form, so an ASCII name that holds one takes
  // the encoded branch too.
  if (plainAscii(clean) && !clean.contains('"') && !clean.contains('\\'))
    return "; filename=\"" + clean.toLatin1() + "\"";
  // RFC 2231 for readers that know it, the RFC 2047 form for the others.
  return "; filename*=UTF-8''" + QUrl::toPercentEncoding(clean) + ";\r\n filename=\"" + mime::encodeWords(clean) +
         "\"";
}

}  // namespace

namespace mime {

QString headerValue(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    // Line breaks vanish while other controls become a space: "a\r\nb" gives "ab", a tab between
    // the letters gives "a b".
    if (c == '\r' || c == '\n') continue;
    out += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(' ') : c;
  }
  return out;
}

QByteArray encodeWords(const QString& text) {
  // ASCII text that holds "=?" is encoded as well, since a reader could take it for an encoded
  // word.
  if (plainAscii(text) && !text.contains(QStringLiteral("=?"))) return text.toLatin1();
  // 45 bytes give 60 base64 characters: each word stays under 75 characters.
  QByteArray out;
  for (const QByteArray& chunk : utf8Chunks(text, 45)) {
    if (!out.isEmpty()) out += "\r\n ";
    out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
  }
  return out;
}

QByteArray mailbox(const QString& name, const QString& address) {
  const QByteArray addr = headerValue(address).trimmed().toUtf8();
  const QString display = headerValue(name).trimmed();
  if (display.isEmpty()) return addr;
  QByteArray shown;
  if (!plainAscii(display)) {
    shown = encodeWords(display);
  } else if (needsQuoting(display)) {
    QString quoted = display;
    // Backslashes are doubled first; in the other order those added before the quotes would be
    // doubled too.
    quoted.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    shown = "\"" + quoted.toLatin1() + "\"";
  } else {
    shown = display.toLatin1();
  }
  return shown + " <" + addr + ">";
}

QByteArray base64Lines(const QByteArray& data) {
  const QByteArray encoded = data.toBase64();
  QByteArray out;
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  for (qsizetype i = 0; i < encoded.size(); i += 76) out += encoded.mid(i, 76) + "\r\n";
  return out;
}

QByteArray contentTypeFor(const QString& fileName) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return "application/octet-stream";
  return type.name().toLatin1();
}

}  // namespace mime

QByteArray MimeMessage::build() const {
  // Converted to UTC because the header ends in a fixed +0000.
  const QDateTime when = (date.isValid() ? date : QDateTime::currentDateTimeUtc()).toUTC();
  const QString domain = fromAddress.contains('@') ? fromAddress.section('@', -1).trimmed() : QStringLiteral("localhost");
  const QString id = messageId.isEmpty()
                         ? QUuid::createUuid().toString(QUuid::WithoutBraces) + '@' + mime::headerValue(domain)
                         : mime::headerValue(messageId);
  // A made-up mark starts with "=_", which base64 never produces, so it cannot turn up inside
  // either part.
  const QByteArray mark =
      boundary.isEmpty() ? "=_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1() : boundary;

  QByteArray out;
  // The C locale keeps the day and month names English whatever the user's language.
  out += "Date: " + QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
         " +0000\r\n";
  out += "From: " + mime::mailbox(fromName, fromAddress) + "\r\n";
  out += "To: " + mime::mailbox(QString(), to) + "\r\n";
  out += "Subject: " + mime::encodeWords(mime::headerValue(subject)) + "\r\n";
  out += "Message-ID: <" + id.toUtf8() + ">\r\n";
  out += "MIME-Version: 1.0\r\n";

  QString text = body;
  // Existing CRLF pairs are reduced first, otherwise the next step would turn them into "\r\r\n".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  const QByteArray textPart = "Content-Type: text/plain; charset=UTF-8\r\n"
                              "Content-Transfer-Encoding: base64\r\n\r\n" +
                              mime::base64Lines(text.toUtf8());
  // The text part brings its own Content-Type lines: without an attachment they complete the
  // message headers, with one they head the first part.
  if (!attachment) return out + textPart;

  out += "Content-Type: multipart/mixed; boundary=\"" + mark + "\"\r\n\r\n";
  out += "This is a multi-part message in MIME format.\r\n";
  out += "--" + mark + "\r\n" + textPart;
  out += "--" + mark + "\r\n";
  out += "Content-Type: " + attachment->contentType + "\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "Content-Disposition: attachment" + attachmentParameters(attachment->name) + "\r\n\r\n";
  out += mime::base64Lines(attachment->data);
  out += "--" + mark + "--\r\n";
  return out;
}
