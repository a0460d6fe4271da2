/*
 * Checks the company search against a local HTTP server: what is sent, how the answer is read and
 * what is left after a failure. The full search gives a list, empty on failure, whereas the inline
 * look-up gives an optional value that is empty on failure, so its caller can tell a failure from
 * an answer without matches. The form's look-up object is built on that difference: it waits for a
 * pause in typing, sends one request and keeps its list if that request fails. Answers arrive
 * through the event loop, so the tests wait for them.
 */
#include <QUrlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/company_search_service.h"
#include "features/diagnostiqueur/inline_company_lookup.h"
#include "services/service_urls.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"

namespace {

// The two head offices differ in their state, "A" and "F", which gives one active and one inactive
// company.
const QByteArray kAnswer = R"({"results": [
  {"nom_complet": "TARVELINKO", "siren": "123456789", "activite_principale": "71.20B",
   "siege": {"siret": "12345678900011", "libelle_commune": "PARIS", "etat_administratif": "A"}},
  {"nom_complet": "AUTRE", "siren": "987654321", "siege": {"etat_administratif": "F"}}
]})";

// Waits until the callback has run, since it writes into locals of this function. An empty list
// can also mean that the wait failed, but then the test is marked as failed.
QList<EntrepriseResult> search(const CompanySearchService& service, const QString& text, int waitMs = 10000) {
  QObject context;
  std::optional<QList<EntrepriseResult>> out;
  service.searchEntreprises(text, &context, [&](QList<EntrepriseResult> r) { out = r; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, waitMs));
  return out.value_or(QList<EntrepriseResult>{});
}

TEST(CompanySearchServiceTest, SendsTheQueryAndMapsResults) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, kAnswer};
  });
  CompanySearchService service(server.baseUrl());
  const auto results = search(service, "  l'agence & co  ");
  ASSERT_EQ(results.size(), 2);
  EXPECT_EQ(results[0].name, "TARVELINKO");
  EXPECT_EQ(results[0].siret, "12345678900011");
  EXPECT_TRUE(results[0].active);
  EXPECT_FALSE(results[1].active);
  ASSERT_EQ(server.requests.size(), 1);
  const QUrl url = server.requests[0].url;
  EXPECT_EQ(url.path(), "/search");
  const QUrlQuery query(url);
  // The ampersand has to be encoded when sent: left raw, it would end the value after "l'agence".
  // The outer spaces are trimmed first.
  EXPECT_EQ(query.queryItemValue("q", QUrl::FullyDecoded), "l'agence & co");
  EXPECT_EQ(query.queryItemValue("page"), "1");
  EXPECT_EQ(query.queryItemValue("per_page"), "8");
}

TEST(CompanySearchServiceTest, ShortQueriesSendNothing) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, kAnswer};
  });
  CompanySearchService service(server.baseUrl());
  // The length is taken after trimming: four characters here, but only two that count. The
  // callback still runs, with an empty list.
  EXPECT_TRUE(search(service, " ab ").isEmpty());
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST(CompanySearchServiceTest, FailuresGiveNoResult) {
  // The first answer has a good body, so its status alone must rule it out. The others have status
  // 200 but are not JSON, hold an object where the list belongs, or have an array at the top.
  for (const LocalHttpServer::Response& res :
       {LocalHttpServer::Response{500, kAnswer}, LocalHttpServer::Response{200, "<html>"},
        LocalHttpServer::Response{200, R"({"results": {"a": 1}})"}, LocalHttpServer::Response{200, "[]"}}) {
    LocalHttpServer server([res](const LocalHttpServer::Request&) { return res; });
    EXPECT_TRUE(search(CompanySearchService(server.baseUrl()), "tarvelinko").isEmpty()) << res.body.toStdString();
  }
  EXPECT_TRUE(search(CompanySearchService("http://127.0.0.1:1"), "tarvelinko").isEmpty());
}

TEST(CompanySearchServiceTest, AStalledServerEndsAtTheTimeLimit) {
  EXPECT_EQ(CompanySearchService("http://127.0.0.1:1").timeoutMs(), 8000);
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    LocalHttpServer::Response res;
    res.stall = true;
    return res;
  });
  // The server never answers: only the limit can end both calls.
  const CompanySearchService service(server.baseUrl(), nullptr, 200);
  // The forms' inline look-up runs alongside, under the same limit.
  QObject context;
  bool inlineEnded = false;
  // Starts with a value, so finding it empty at the end proves that the callback cleared it.
  std::optional<Json> inlineResults = Json::array();
  service.inlineLookup("tarvelinko", &context, [&](std::optional<Json> r) {
    inlineResults = std::move(r);
    inlineEnded = true;
  });
  // Waiting for this search turns the event loop for the inline request too, so both run down
  // their limit together.
  EXPECT_TRUE(search(service, "tarvelinko").isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return inlineEnded; }, 10000));
  EXPECT_FALSE(inlineResults.has_value()) << "a request that timed out gives nothing";
  EXPECT_EQ(server.requests.size(), 2);
}

TEST(CompanySearchServiceTest, BaseUrlComesFromTheSetting) {
  TempDocuments docs;
  EXPECT_EQ(CompanySearchService().inlineUrl("x").toString(),
            "https://recherche-entreprises.api.gouv.fr/search?q=x&per_page=8");
  ServiceUrls::write(ServiceUrls::kCompanyDirectoryKey, "http://127.0.0.1:9/");
  // The address is read when a service is built, so a new one is made after the write. Its
  // trailing slash is dropped, which avoids a double slash before "search".
  EXPECT_EQ(CompanySearchService().inlineUrl("a b").toString(QUrl::FullyEncoded),
            "http://127.0.0.1:9/search?q=a%20b&per_page=8");
}

TEST(InlineCompanyLookupTest, DebouncesKeepsListOnFailureAndShowsOnlyTheLatest) {
  // The server's handler captures this by reference, so the test can choose later which query
  // fails.
  QString failFor;
  LocalHttpServer server([&](const LocalHttpServer::Request& req) {
    const QString q = QUrlQuery(req.url).queryItemValue("q", QUrl::FullyDecoded);
    if (q == failFor) return LocalHttpServer::Response{503, "{}"};
    // The query is echoed as the company name, so the list shown tells which request filled it.
    const QByteArray body = R"({"results": [{"nom_complet": ")" + q.toUtf8() + R"("}]})";
    return LocalHttpServer::Response{200, body};
  });
  InlineCompanyLookup lookup(CompanySearchService(server.baseUrl()));
  // The event loop does not turn between these calls, so no delay can run out before "abc" is set.
  lookup.setText("a");
  lookup.setText("ab");
  lookup.setText("abc");
  QTest::qWait(InlineCompanyLookup::kDebounceMs / 2);
  EXPECT_TRUE(server.requests.isEmpty()) << "nothing before 400 ms of quiet";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lookup.isEmpty(); }, 5000));
  EXPECT_EQ(server.requests.size(), 1);
  EXPECT_EQ(lookup.results()[0]["nom_complet"], "abc");
  EXPECT_TRUE(QUrlQuery(server.requests[0].url).queryItemValue("page").isEmpty());

  failFor = "abcd";
  lookup.setText("abcd");
  // This only shows that the request reached the server; the pause after it gives the 503 time to
  // come back before the list is checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 2; }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(lookup.results()[0]["nom_complet"], "abc") << "a failure keeps the list";

  // The list is checked with no wait: emptying it needs neither the delay nor a request.
  lookup.setText("x");
  EXPECT_TRUE(lookup.isEmpty()) << "under 2 characters the list empties";
}

}  // namespace
