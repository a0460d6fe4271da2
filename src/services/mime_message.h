#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// One e-mail as sent over SMTP: a UTF-8 plain-text body and at most one attachment.
struct MimeMessage {
  struct Attachment {
    QString name;
    QByteArray data;
    QByteArray contentType = "application/octet-stream";
  };

  QString fromAddress;
  QString fromName;  // display name, may be empty
  QString to;
  QString subject;
  QString body;      // lines separated by "\n"
  std::optional<Attachment> attachment;
  QDateTime date;    // the Date header; now when invalid
  QString messageId; // without angle brackets; made up when empty
  QByteArray boundary;  // made up when empty

  // The whole message with CRLF line ends, ready for DATA.
  QByteArray build() const;
};

namespace mime {

// Removes CR and LF (and other control characters) so a value cannot start a new header.
QString headerValue(const QString& text);
// RFC 2047: the text as "=?UTF-8?B?...?=" words folded with CRLF + space when it holds
// anything but printable ASCII; otherwise unchanged.
QByteArray encodeWords(const QString& text);
// "Name <address>", the name encoded or quoted as needed; the address alone without a name.
QByteArray mailbox(const QString& name, const QString& address);
// Base64 in lines of 76 characters, each ended by CRLF.
QByteArray base64Lines(const QByteArray& data);
// The content type an attachment name suggests ("application/pdf" for ".pdf").
QByteArray contentTypeFor(const QString& fileName);

}  // namespace mime
