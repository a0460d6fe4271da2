/*
 * Sends one document by e-mail along one of two routes picked from the profile row: a direct SMTP
 * exchange when the profile enables it and names a host, otherwise a JSON post to the vendor's
 * relay. The relay route reads and encodes the attachment on the calling thread, then waits for
 * the HTTP answer. The SMTP route packs what the exchange needs into a self-contained job, asks
 * the vault for the password, runs the blocking exchange on the background pool and brings its
 * result back through a future watcher. Both report through the same callback: a confirmation with
 * an empty error, or no confirmation and a French text.
 */
#include "services/email_service.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include "services/smtp_password_vault.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "services/mime_message.h"
#include "services/smtp_transfer.h"
#include "services/vendor_service.h"
#include "shared/http_client.h"
#include "shared/json.h"
#include "platform/background_pool.h"

namespace {

// Tests the type before the value: true, 1 and 1.0 switch the option on, while the text "1", a
// null or the number 2 leave it off.
bool isOne(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return value.toDouble() == 1.0;
    default:
      return false;
  }
}

// A missing column and a null one both read as an empty text; a numeric 465 becomes "465".
QString textOf(const QVariantMap& profile, const char* key) {
  const QVariant v = profile.value(QString::fromLatin1(key));
  return v.isNull() ? QString() : v.toString();
}

// Everything an SMTP exchange needs, copied for the worker thread.
struct SmtpJob {
  SmtpRoute route;
  QString password;
  QString to;
  // Its attachment carries just a name at first; runSmtp adds the file's bytes.
  MimeMessage message;
  QString attachmentPath;
  QString caFile;
  int connectMs = 0;
  int totalMs = 0;
};

// Runs on a worker thread: the SMTP exchange blocks. Answers an empty text on success.
QString runSmtp(SmtpJob job) {
  if (!job.attachmentPath.isEmpty()) {
    QFile file(job.attachmentPath);
    if (file.exists()) {
      if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Pièce jointe illisible : ") + QFileInfo(job.attachmentPath).fileName();
      MimeMessage::Attachment attachment;
      // The name given in the request wins over the name on disk, and the content type follows
      // from it so that the two agree.
      attachment.name = job.message.attachment ? job.message.attachment->name : QFileInfo(file).fileName();
      attachment.contentType = mime::contentTypeFor(attachment.name);
      attachment.data = file.readAll();
      job.message.attachment = attachment;
    } else {
      // The job arrives with a named but empty attachment; clearing it sends the text alone
      // instead of a file of zero bytes.
      job.message.attachment.reset();
    }
  }
  QString host = job.route.host;
  if (host.contains(':')) host = '[' + host + ']';
  SmtpTransfer transfer;
  transfer.url = (job.route.implicitTls ? QByteArray("smtps://") : QByteArray("smtp://")) + host.toUtf8() + ':' +
                 QByteArray::number(job.route.port);
  transfer.from = '<' + mime::headerValue(job.route.account).trimmed().toUtf8() + '>';
  transfer.recipient = '<' + mime::headerValue(job.to).trimmed().toUtf8() + '>';
  transfer.user = job.route.account.toUtf8();
  transfer.password = job.password.toUtf8();
  transfer.caFile = QFile::encodeName(job.caFile);
  transfer.connectMs = job.connectMs;
  transfer.totalMs = job.totalMs;
  // Built last, once the attachment has been filled in or removed above.
  transfer.message = job.message.build();
  return sendSmtpTransfer(transfer);
}

// The host is pasted into a URL, so characters that would change its meaning ("/", "@", a space)
// are refused, as is an empty text. Brackets are refused too, because runSmtp adds them itself
// around IPv6 addresses.
bool plausibleHost(const QString& host) {
  static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]+$|^[0-9A-Fa-f:.]+$"));
  return name.match(host).hasMatch();
}

QString jsonText(const Json& object, const char* key) {
  if (!object.contains(key) || object.at(key).is_null()) return {};
  const Json& v = object.at(key);
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

}  // namespace

std::optional<SmtpRoute> smtpRouteFor(const QVariantMap& profile) {
  const QString host = textOf(profile, "smtp_host").trimmed();
  if (!isOne(profile.value(QStringLiteral("smtp_enabled"))) || host.isEmpty()) return std::nullopt;
  SmtpRoute route;
  route.host = host;
  bool ok = false;
  // An empty or non-numeric port falls back to 587; " 465 " reads as 465.
  const int port = textOf(profile, "smtp_port").trimmed().toInt(&ok);
  route.port = ok ? port : 587;
  // An exact match: "SSL" or "tls" leaves the flag false and so selects STARTTLS.
  route.implicitTls = textOf(profile, "smtp_secure") == QStringLiteral("ssl");
  route.account = textOf(profile, "smtp_email");
  route.fromName = textOf(profile, "smtp_from_name");
  return route;
}

// Keeps both pointers without owning them; a null one is replaced at send time by the shared
// client or the platform's store.
EmailService::EmailService(HttpClient* http, SecureStore* store, Limits limits)
    : http_(http), store_(store), limits_(limits) {}

// The route is chosen anew for each send. A failed SMTP exchange is reported as it is, with no
// second try through the relay.
void EmailService::send(const EmailRequest& request, const QObject* context, Done done) {
  if (const auto route = smtpRouteFor(request.profile))
    sendSmtp(request, *route, context, std::move(done));
  else
    sendRelay(request, context, std::move(done));
}

void EmailService::sendRelay(const EmailRequest& request, const QObject* context, Done done) {
  const QUrl url = VendorService::resolve(VendorService::baseUrl(), QStringLiteral("/api/send-report.php"));
  if (!VendorService::isAcceptableBase(url)) {
    done(std::nullopt, QStringLiteral("Adresse du service d'envoi refusée (https obligatoire)."));
    return;
  }
  QFile file(request.attachmentPath);
  if (!file.open(QIODevice::ReadOnly)) {
    done(std::nullopt, QStringLiteral("Pièce jointe introuvable : ") + QFileInfo(request.attachmentPath).fileName());
    return;
  }
  Json body = Json::object();
  body["to"] = request.to.toStdString();
  body["subject"] = request.subject.toStdString();
  body["body"] = request.body.toStdString();
  // The whole file is held in memory and grows by a third in base64: 3 MB become 4 MB of text.
  body["attachment_base64"] = file.readAll().toBase64().toStdString();
  body["attachment_name"] = request.attachmentName.toStdString();
  file.close();

  HttpClient& http = http_ ? *http_ : HttpClient::shared();
  http.post(url, QByteArray::fromStdString(body.dump()), "application/json", limits_.relayMs, context,
            [done](const HttpResponse& response) {
              // Status 0 stands for no HTTP answer, so there is no body to quote.
              if (response.status == 0) {
                done(std::nullopt, response.error.isEmpty() ? QStringLiteral("Service d'envoi injoignable.")
                                                            : response.error);
                return;
              }
              if (response.status != 200) {
                done(std::nullopt, QStringLiteral("Erreur serveur %1: %2")
                                       .arg(response.status)
                                       .arg(response.quotableBody(200)));
                return;
              }
              const Json answer = json::tryParse(response.body);
              if (!answer.is_object()) {
                done(std::nullopt, QStringLiteral("Réponse du service d'envoi illisible."));
                return;
              }
              // Compared with the JSON boolean, so the text "true" does not pass for a success.
              if (answer.contains("success") && answer.at("success") == true) {
                const bool told = answer.contains("message") && !answer.at("message").is_null();
                done(told ? jsonText(answer, "message") : QStringLiteral("Email envoyé."), {});
                return;
              }
              QString refusal = jsonText(answer, "message");
              if (refusal.isEmpty()) refusal = jsonText(answer, "error");
              done(std::nullopt, refusal.isEmpty() ? QStringLiteral("Envoi refusé") : refusal);
            });
}

void EmailService::sendSmtp(const EmailRequest& request, const SmtpRoute& route, const QObject* context,
                            Done done) {
  if (!plausibleHost(route.host)) {
    done(std::nullopt, QStringLiteral("Envoi SMTP impossible : hôte SMTP invalide « %1 »").arg(route.host));
    return;
  }
  SmtpJob job;
  job.route = route;
  job.to = request.to;
  job.message.fromAddress = route.account;
  job.message.fromName = route.fromName;
  job.message.to = request.to;
  job.message.subject = request.subject;
  job.message.body = request.body;
  job.message.attachment = MimeMessage::Attachment{request.attachmentName, {}};
  job.attachmentPath = request.attachmentPath;
  job.caFile = Platform::preferences().getString(kCaFileKey).value_or(QString());
  job.connectMs = limits_.smtpConnectMs;
  job.totalMs = limits_.smtpTotalMs;

  // The vault may answer after the context is gone; the guard then keeps the exchange from
  // starting for nobody.
  QPointer<const QObject> guard(context);
  auto start = [guard, job, done](const QString& password) mutable {
    if (!guard) return;
    job.password = password;
    auto* watcher = new QFutureWatcher<QString>;
    // With the context as receiver, the result is dropped if the context dies during the exchange.
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, guard.data(), [watcher, done] {
      const QString error = watcher->result();
      if (error.isEmpty())
        done(QStringLiteral("Email envoyé via SMTP."), {});
      else
        done(std::nullopt, error);
    });
    // Bound to the watcher itself, so it is freed even when the context, and the connection above
    // with it, is gone.
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, watcher, &QObject::deleteLater);
    // Set after both connections, so that a job that ends at once is still noticed.
    watcher->setFuture(QtConcurrent::run(backgroundPool(), runSmtp, job));
  };

  // The password lives in the keyring; a value the column still holds (not yet moved) serves too.
  const QString profileId = textOf(request.profile, "id");
  const QString columnPassword = textOf(request.profile, "smtp_password");
  // Without a profile id there is nothing to look up in the vault.
  if (profileId.isEmpty()) {
    start(columnPassword);
    return;
  }
  SecureStore& store = store_ ? *store_ : Platform::secureStore();
  SmtpPasswordVault(store).read(profileId, [start, columnPassword](QString password, QString error) mutable {
    Q_UNUSED(error);  // without a keyring the send goes on, and the server says whether it needs a login
    start(password.isEmpty() ? columnPassword : password);
  });
}
