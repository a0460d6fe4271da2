/*
 * Queries the company directory over HTTP and reads the "results" array of its answer.
 * searchEntreprises converts each company to an EntrepriseResult, while inlineLookup hands over
 * the raw JSON. They also differ on failure: the first yields an empty list, the second nullopt,
 * which its caller can tell from an empty array, meaning no match.
 */
#include "features/diagnostiqueur/company_search_service.h"

#include "services/service_urls.h"
#include "shared/http_client.h"

namespace {
// Escapes reserved characters: "A&B" becomes "A%26B", so the text can't end the q parameter early.
QByteArray component(const QString& text) { return QUrl::toPercentEncoding(text); }
}  // namespace

CompanySearchService::CompanySearchService() : CompanySearchService(ServiceUrls::companyDirectory()) {}

CompanySearchService::CompanySearchService(QString baseUrl, HttpClient* http, int timeoutMs)
    : baseUrl_(std::move(baseUrl)), http_(http ? http : &HttpClient::shared()), timeoutMs_(timeoutMs) {
  while (baseUrl_.endsWith('/')) baseUrl_.chop(1);
}

QUrl CompanySearchService::inlineUrl(const QString& text) const {
  return QUrl::fromEncoded(baseUrl_.toUtf8() + "/search?q=" + component(text.trimmed()) +
                           "&per_page=8");
}

QUrl CompanySearchService::searchUrl(const QString& text) const {
  return QUrl::fromEncoded(baseUrl_.toUtf8() + "/search?q=" + component(text.trimmed()) +
                           "&page=1&per_page=8");
}

std::optional<Json> CompanySearchService::resultsOf(const QByteArray& body) {
  const Json doc = json::tryParse(body);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find("results");
  // An object without "results", or with a null one, counts as no match; a value of another type
  // makes the answer unreadable.
  if (it == doc.end() || it->is_null()) return Json::array();
  if (!it->is_array()) return std::nullopt;
  return *it;
}

void CompanySearchService::searchEntreprises(const QString& text, const QObject* context,
                                             std::function<void(QList<EntrepriseResult>)> done) const {
  // Counted after trimming: " ab " has 2 characters, so done gets an empty list at once, before
  // this method returns and without a request.
  if (text.trimmed().size() < 3) {
    done({});
    return;
  }
  http_->get(searchUrl(text), timeoutMs_, context, [done](const HttpResponse& r) {
    QList<EntrepriseResult> list;
    if (r.status == 200) {
      if (const auto results = resultsOf(r.body))
        for (const Json& company : *results) list << EntrepriseResult::fromJson(company);
    }
    done(list);
  });
}

void CompanySearchService::inlineLookup(const QString& text, const QObject* context,
                                        std::function<void(std::optional<Json>)> done) const {
  http_->get(inlineUrl(text), timeoutMs_, context, [done](const HttpResponse& r) {
    if (r.status != 200) {
      done(std::nullopt);
      return;
    }
    done(resultsOf(r.body));
  });
}
