#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "shared/json.h"

// A certificate authority made for one test, and a server certificate it signed for
// 127.0.0.1 and localhost. Made with the openssl program.
class TestCertificates {
 public:
  TestCertificates();
  bool ok() const { return ok_; }
  QString caFile() const { return dir_.filePath("ca.pem"); }
  QString certFile() const { return dir_.filePath("server.pem"); }
  QString keyFile() const { return dir_.filePath("server.key"); }

 private:
  QTemporaryDir dir_;
  bool ok_ = false;
};

// An SMTP server (python3-aiosmtpd) on 127.0.0.1 with a free port, started for one test.
class LocalSmtpServer {
 public:
  enum class Mode { StartTls, Plain, Implicit };
  struct Received {
    QByteArray raw;  // the message as DATA carried it
    Json envelope;   // "mail_from", "rcpt_tos", "login" (null without AUTH), "tls"
  };

  // With user empty the server asks for no login.
  LocalSmtpServer(Mode mode, const TestCertificates& certificates, const QString& user = {},
                  const QString& password = {});
  ~LocalSmtpServer();
  bool started() const { return port_ != 0; }
  quint16 port() const { return port_; }
  QList<Received> received() const;
  // What a mail reader shows of a message (Python's own parser): "from_name", "from_address",
  // "to", "subject", "body", "attachments" [{"filename", "content_type", "base64"}].
  static Json parse(const QByteArray& raw);

 private:
  QTemporaryDir out_;
  QProcess process_;
  quint16 port_ = 0;
};
