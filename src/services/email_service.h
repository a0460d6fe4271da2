#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class HttpClient;
class SecureStore;

// One document to send: the recipient, the texts, the file and the name it travels
// under, and the diagnostician's profile row (column name to value).
struct EmailRequest {
  QString to;
  QString subject;
  QString body;
  QString attachmentName;
  QString attachmentPath;
  QVariantMap profile;
};

// The user's own SMTP server as the profile describes it.
struct SmtpRoute {
  QString host;
  int port = 587;
  bool implicitTls = false;  // "ssl": TLS from the first byte; otherwise STARTTLS, required
  QString account;           // login and sender address; no login when empty
  QString fromName;
};

// The SMTP route when direct sending is on and a host is set; nothing means the relay.
std::optional<SmtpRoute> smtpRouteFor(const QVariantMap& profile);

// Time limits of one send: the relay's answer, the SMTP connection, the whole SMTP exchange.
struct EmailSendLimits {
  int relayMs = 120000;
  int smtpConnectMs = 30000;
  int smtpTotalMs = 120000;
};

// Sends one document by e-mail, through the user's SMTP server or the vendor's relay.
class EmailService {
 public:
  // The confirmation for the user, or a French error text.
  using Done = std::function<void(const std::optional<QString>& confirmation, const QString& error)>;

  // A CA bundle (PEM) trusted instead of the system's, for a server with its own authority.
  static constexpr const char* kCaFileKey = "smtp_ca_file";

  using Limits = EmailSendLimits;

  // The keyring holds the SMTP password; the platform's when none is given.
  explicit EmailService(HttpClient* http = nullptr, SecureStore* store = nullptr, Limits limits = {});

  // Answers once through done, on the UI thread, unless context is gone by then.
  void send(const EmailRequest& request, const QObject* context, Done done);

 private:
  void sendRelay(const EmailRequest& request, const QObject* context, Done done);
  void sendSmtp(const EmailRequest& request, const SmtpRoute& route, const QObject* context, Done done);
  HttpClient* http_;
  SecureStore* store_;
  Limits limits_;
};
