#include "shared/http_client.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& [k, v] : headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

HttpClient::HttpClient(QObject* parent) : QObject(parent) {
  nam_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient& HttpClient::shared() {
  static HttpClient* client = new HttpClient();
  return *client;
}

void HttpClient::get(const QUrl& url, int timeoutMs, const QObject* context, Callback done,
                     const Headers& headers) {
  send("GET", url, {}, timeoutMs, context, std::move(done), headers);
}

void HttpClient::post(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                      int timeoutMs, const QObject* context, Callback done, const Headers& headers) {
  Headers h = headers;
  h.append({"Content-Type", contentType});
  send("POST", url, body, timeoutMs, context, std::move(done), h);
}

void HttpClient::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                      int timeoutMs, const QObject* context, Callback done, const Headers& headers) {
  QNetworkRequest req(url);
  for (const auto& [k, v] : headers) req.setRawHeader(k, v);
  req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  QNetworkReply* reply = body.isEmpty() && verb == "GET"
                             ? nam_.get(req)
                             : nam_.sendCustomRequest(req, verb, body);
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  // A coarse timer may fire up to 5 % early: a time limit is a promise both ways.
  timer->setTimerType(Qt::PreciseTimer);
  auto timedOut = std::make_shared<bool>(false);
  connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    reply->abort();
  });
  timer->start(timeoutMs);
  QPointer<const QObject> guard(context);
  const bool hasContext = context != nullptr;
  connect(reply, &QNetworkReply::finished, this, [reply, timedOut, guard, hasContext, done] {
    reply->deleteLater();
    if (hasContext && !guard) return;
    HttpResponse r;
    r.timedOut = *timedOut;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transfer cut by the network (connection closed before the announced length,
    // ...) is a failure even when a status line came first.
    const bool networkFailure =
        reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied;
    if (!r.timedOut && status.isValid() && !networkFailure) {
      r.status = status.toInt();
      r.body = reply->readAll();
      r.headers = reply->rawHeaderPairs();
    }
    if (r.timedOut)
      r.error = QStringLiteral("Délai dépassé");
    else if (r.status == 0)
      r.error = QStringLiteral("Erreur réseau : %1").arg(reply->errorString());
    done(r);
  });
}
