#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "features/diagnostiqueur/entreprise_result.h"
#include "shared/json.h"

class HttpClient;

// Queries the public company directory ("/search"). Shared by the client form
// and the diagnostician form. Every request is limited to 8 s; a failure never
// reaches the user: it gives no result.
class CompanySearchService {
 public:
  static constexpr int kTimeoutMs = 8000;

  // Over the base URL of the company-directory setting.
  CompanySearchService();
  explicit CompanySearchService(QString baseUrl, HttpClient* http = nullptr, int timeoutMs = kTimeoutMs);

  int timeoutMs() const { return timeoutMs_; }

  // The sheet's search: fewer than 3 characters gives an empty list at once, without
  // a request; otherwise "/search?q=&page=1&per_page=8" mapped to EntrepriseResult.
  void searchEntreprises(const QString& text, const QObject* context,
                         std::function<void(QList<EntrepriseResult>)> done) const;

  // The forms' inline look-up: "/search?q=<text>&per_page=8". On an HTTP 200 answer
  // yields its "results" array (an empty array when missing); on any failure nothing,
  // so the caller keeps what it shows. The caller debounces and checks the length.
  void inlineLookup(const QString& text, const QObject* context,
                    std::function<void(std::optional<Json> results)> done) const;

  QUrl inlineUrl(const QString& text) const;
  QUrl searchUrl(const QString& text) const;

  // The "results" array of an answer body; nothing when the body is not a JSON object.
  static std::optional<Json> resultsOf(const QByteArray& body);

 private:
  QString baseUrl_;
  HttpClient* http_;
  int timeoutMs_;
};
