// libcurl's SMTP client, in a library of its own: libcurl brings TLS, Kerberos
// and LDAP libraries that the application loads only when a message goes out.
#include <curl/curl.h>

#include <QDebug>

#include <cstring>
#include <mutex>

#include "services/smtp_transfer.h"

namespace {

// The state readMessage keeps between two calls of libcurl. It lives on sendMessage's stack, which
// is enough because curl_easy_perform returns only when the transfer is over.
struct UploadCursor {
  QByteArray data;
  qsizetype offset = 0;
};

// Hands libcurl the next slice of the message, and 0 once offset reaches the end, which libcurl
// takes as the end of the upload. With 100000 bytes and room for 65536, the calls return 65536,
// then 34464, then 0.
size_t readMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* cursor = static_cast<UploadCursor*>(user);
  const qsizetype room = qsizetype(size * count);
  const qsizetype n = std::min(room, cursor->data.size() - cursor->offset);
  if (n <= 0) return 0;
  memcpy(buffer, cursor->data.constData() + cursor->offset, size_t(n));
  cursor->offset += n;
  return size_t(n);
}

// Turns a libcurl code into the French sentence shown to the user; detail is the error buffer
// sendMessage gave to libcurl, and only reaches the log.
QString smtpFailure(CURLcode code, const char* detail) {
  QString cause;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      cause = QStringLiteral("serveur SMTP introuvable");
      break;
    case CURLE_COULDNT_CONNECT:
      cause = QStringLiteral("connexion au serveur SMTP impossible");
      break;
    case CURLE_OPERATION_TIMEDOUT:
      cause = QStringLiteral("le serveur SMTP ne répond pas (délai dépassé)");
      break;
    case CURLE_USE_SSL_FAILED:
      cause = QStringLiteral("le serveur SMTP ne propose pas de connexion chiffrée (STARTTLS)");
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      cause = QStringLiteral("certificat du serveur SMTP refusé");
      break;
    case CURLE_SSL_CONNECT_ERROR:
      cause = QStringLiteral("échec de la connexion chiffrée");
      break;
    case CURLE_LOGIN_DENIED:
      cause = QStringLiteral("identifiant ou mot de passe refusé");
      break;
    default:
      cause = QStringLiteral("le serveur SMTP a refusé l'envoi : vérifiez les réglages d'envoi puis réessayez");
  }
  // libcurl's own English goes to the log.
  qWarning().noquote() << "smtp" << curl_easy_strerror(code) << QString::fromUtf8(detail).trimmed();
  return QStringLiteral("Envoi SMTP impossible : ") + cause;
}

QString sendMessage(const SmtpTransfer& transfer) {
  // The global setup must be done before the first handle exists and must not run twice at once,
  // so concurrent senders wait here for the first one.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  UploadCursor cursor{transfer.message};

  CURL* curl = curl_easy_init();
  if (!curl) return QStringLiteral("Envoi SMTP impossible : client SMTP indisponible");
  // libcurl writes into this buffer during the transfer, so it has to outlive the handle. It
  // starts empty because some failures leave no detail.
  char errors[CURL_ERROR_SIZE] = {0};
  curl_slist* recipients = curl_slist_append(nullptr, transfer.recipient.constData());

  curl_easy_setopt(curl, CURLOPT_URL, transfer.url.constData());
  // A URL with another scheme fails instead of making libcurl speak another protocol.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which would disturb the other threads of
  // the application.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
  // Encryption is required, not just tried: a server without STARTTLS ends in CURLE_USE_SSL_FAILED
  // before the login or the message is sent.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without a file of its own, the transfer keeps libcurl's default certificate authorities.
  if (!transfer.caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, transfer.caFile.constData());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(transfer.connectMs));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(transfer.totalMs));
  if (!transfer.user.isEmpty()) curl_easy_setopt(curl, CURLOPT_USERNAME, transfer.user.constData());
  if (!transfer.password.isEmpty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, transfer.password.constData());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, transfer.from.constData());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
  curl_easy_setopt(curl, CURLOPT_READDATA, &cursor);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(cursor.data.size()));

  const CURLcode code = curl_easy_perform(curl);
  // libcurl does not copy the recipient list, so it can be freed only after the transfer.
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  // An empty string means success; tarvelinko_smtp_send passes it on as it is.
  return code == CURLE_OK ? QString() : smtpFailure(code, errors);
}

}  // namespace

// The error comes back through a pointer: a C function cannot return a C++ class.
extern "C" Q_DECL_EXPORT void tarvelinko_smtp_send(const SmtpTransfer& transfer, QString* error) {
  *error = sendMessage(transfer);
}
