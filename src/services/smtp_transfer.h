#pragma once

#include <QByteArray>
#include <QString>

// One message handed to an SMTP server, everything already encoded.
struct SmtpTransfer {
  QByteArray url;  // smtp://host:port or smtps://host:port
  QByteArray from;  // <address>
  QByteArray recipient;  // <address>
  QByteArray user;
  QByteArray password;
  QByteArray caFile;  // empty: the system's authorities
  int connectMs = 0;
  int totalMs = 0;
  QByteArray message;
};

// Sends it with libcurl, encrypted (STARTTLS, or TLS from the start for smtps),
// the server's certificate checked; blocks, so it runs on a worker thread.
// Answers an empty text on success, else "Envoi SMTP impossible : <cause>".
// libcurl is loaded the first time a message goes out.
QString sendSmtpTransfer(const SmtpTransfer& transfer);
