#include "features/dpe/ademe/ademe_download.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "shared/http_client.h"

namespace {

QString preference(const char* key, const char* fallback) {
  const QString v = Platform::preferences().getString(QString::fromLatin1(key)).value_or(QString()).trimmed();
  return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

// Reports a failure from the event loop, as an answer would come.
void failLater(const QObject* context, std::function<void(AdemeDownload)> done, const QString& message) {
  QPointer<const QObject> guard(context);
  const bool hasContext = context != nullptr;
  QTimer::singleShot(0, [guard, hasContext, done = std::move(done), message] {
    if (hasContext && !guard) return;
    done(AdemeDownload{{}, message});
  });
}

}  // namespace

AdemeApiOptions AdemeApiOptions::fromSettings() {
  AdemeApiOptions o;
  o.apiBase = ServiceUrls::read(kApiBaseKey, kApiBaseDefault);
  o.site = ServiceUrls::read(kSiteKey, kSiteDefault);
  o.clientId = preference(kClientIdKey, kClientIdDefault);
  o.clientSecret = preference(kClientSecretKey, kClientSecretDefault);
  return o;
}

std::optional<QString> normalizedDpeNumber(const QString& numero) {
  static const QRegularExpression form(QStringLiteral("^[A-Z0-9]{13}$"));
  const QString n = numero.trimmed().toUpper();
  if (!form.match(n).hasMatch()) return std::nullopt;
  return n;
}

void downloadAdemeXml(const QString& numero, const QObject* context, std::function<void(AdemeDownload)> done,
                      const AdemeApiOptions& options) {
  const auto n = normalizedDpeNumber(numero);
  if (!n) {
    failLater(context, std::move(done),
              QStringLiteral("Numéro de DPE invalide : 13 lettres et chiffres attendus (ex. 2287E0000000X)."));
    return;
  }
  QString base = options.apiBase;
  while (base.endsWith('/')) base.chop(1);
  const QUrl url(base + "/api/v1/pub/dpe/" + *n + "/xml");
  if (!VendorService::isAcceptableBase(url)) {
    failLater(context, std::move(done), QStringLiteral("Adresse de l'API ADEME invalide : %1").arg(base));
    return;
  }
  QString referer = options.site;
  if (!referer.endsWith('/')) referer += '/';
  const HttpClient::Headers headers{{"User-Agent", "Mozilla/5.0"},
                                    {"Referer", referer.toUtf8()},
                                    {"client_id", options.clientId.toUtf8()},
                                    {"client_secret", options.clientSecret.toUtf8()}};
  HttpClient& http = options.http ? *options.http : HttpClient::shared();
  const int seconds = options.timeoutMs / 1000;
  http.get(
      url, options.timeoutMs, context,
      [number = *n, seconds, done = std::move(done)](const HttpResponse& r) {
        if (r.ok()) {
          done(AdemeDownload{QString::fromUtf8(r.body), std::nullopt});
          return;
        }
        QString message;
        if (r.timedOut)
          message = QStringLiteral("Le serveur ADEME n'a pas répondu dans les %1 s. Réessayez plus tard.").arg(seconds);
        else if (r.status == 0)
          message = r.error;
        else if (r.status == 404 || r.status == 408 || r.status == 410)
          message = QStringLiteral(
                        "Ce DPE (%1) n'est pas disponible au format XML.\n\nLes DPE réalisés avant le 1er juillet "
                        "2021 ne sont pas téléchargeables via l'API ADEME.")
                        .arg(number);
        else if (r.status == 429)
          message = QStringLiteral("Trop de requêtes vers l'API ADEME. Réessayez dans quelques secondes.");
        else
          message = QStringLiteral("Erreur ADEME (%1) pour le DPE %2").arg(r.status).arg(number);
        done(AdemeDownload{{}, message});
      },
      headers);
}
