/*
 * Runs downloadAdemeXml against a local HTTP server and checks the request sent, the text returned
 * and the message given on failure. One helper points the options at that server; the other waits
 * in the Qt event loop for the callback, so the tests read as if the download were synchronous. A
 * result is either the XML or an error, and the requests recorded by the server show whether
 * anything was sent. The last test covers the options read from the settings instead.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "features/dpe/ademe/ademe_download.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"

namespace {

AdemeApiOptions optionsFor(const LocalHttpServer& server, int timeoutMs = 10000) {
  AdemeApiOptions o;
  // Even with this trailing slash, the target expected below starts with a single one.
  o.apiBase = server.baseUrl() + "/";
  // Written without a final slash; the Referer expected below is this value with one added.
  o.site = "https://observatoire.example";
  o.clientId = "0123456789abcdef0123456789abcdef";
  o.clientSecret = "Secret0123456789abcdefABCDEF0123";
  o.timeoutMs = timeoutMs;
  return o;
}

// The default wait of 15 s exceeds the 10 s limit in optionsFor, so the download's own time limit
// ends first and its message is what the test sees.
AdemeDownload download(const QString& numero, const AdemeApiOptions& options, int waitMs = 15000) {
  QObject context;
  std::optional<AdemeDownload> out;
  // The callback writes to a local variable by reference, so this function must not return before
  // it has run.
  downloadAdemeXml(numero, &context, [&](AdemeDownload d) { out = d; }, options);
  // qWaitFor keeps processing Qt events; a plain sleep would block the network replies it is
  // waiting for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, waitMs));
  // Without an answer the caller gets an error text, not an empty optional to dereference.
  return out.value_or(AdemeDownload{{}, QStringLiteral("aucune réponse")});
}

TEST(AdemeDownloadTest, GetsTheXmlWithTheObservatoryHeaders) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, "<dpe><numero_dpe>2287E0429850C</numero_dpe><d>é</d></dpe>", "application/xml"};
  });
  // The spaces and lower case are put right before the address is built: the target below holds
  // 2287E0429850C.
  const AdemeDownload d = download(" 2287e0429850c ", optionsFor(server));
  ASSERT_FALSE(d.failed()) << d.error->toStdString();
  // The accented letter checks that the body is decoded as UTF-8.
  EXPECT_EQ(d.xml, QStringLiteral("<dpe><numero_dpe>2287E0429850C</numero_dpe><d>é</d></dpe>"));
  ASSERT_EQ(server.requests.size(), 1);
  const auto& r = server.requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/api/v1/pub/dpe/2287E0429850C/xml");
  EXPECT_EQ(r.headers.value("user-agent"), "Mozilla/5.0");
  EXPECT_EQ(r.headers.value("referer"), "https://observatoire.example/");
  EXPECT_EQ(r.headers.value("client_id"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(r.headers.value("client_secret"), "Secret0123456789abcdefABCDEF0123");
}

TEST(AdemeDownloadTest, StatusesGiveTheirMessages) {
  const QString missing = QStringLiteral(
      "Ce DPE (2287E0429850C) n'est pas disponible au format XML.\n\nLes DPE réalisés avant le 1er juillet 2021 ne "
      "sont pas téléchargeables via l'API ADEME.");
  // 404, 408 and 410 share one message, 429 asks for patience, and the other two quote their
  // status.
  const std::vector<std::pair<int, QString>> cases{
      {404, missing},
      {408, missing},
      {410, missing},
      {429, QStringLiteral("Trop de requêtes vers l'API ADEME. Réessayez dans quelques secondes.")},
      {500, QStringLiteral("Erreur ADEME (500) pour le DPE 2287E0429850C")},
      {403, QStringLiteral("Erreur ADEME (403) pour le DPE 2287E0429850C")}};
  for (const auto& [status, message] : cases) {
    // The init-capture is needed because a structured binding cannot be captured by its plain name
    // before C++20.
    LocalHttpServer server([status = status](const LocalHttpServer::Request&) {
      return LocalHttpServer::Response{status, "<erreur/>", "application/xml"};
    });
    const AdemeDownload d = download("2287E0429850C", optionsFor(server));
    ASSERT_TRUE(d.failed()) << status;
    EXPECT_EQ(*d.error, message) << status;
  }
}

TEST(AdemeDownloadTest, AStalledServerEndsAtTheTimeLimit) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    LocalHttpServer::Response r;
    r.stall = true;
    return r;
  });
  // The message quotes the limit in seconds, so 1000 ms must read as "1 s".
  const AdemeDownload d = download("2287E0429850C", optionsFor(server, 1000));
  ASSERT_TRUE(d.failed());
  EXPECT_EQ(*d.error, "Le serveur ADEME n'a pas répondu dans les 1 s. Réessayez plus tard.");
}

TEST(AdemeDownloadTest, NetworkFailuresReachTheCallerUnchanged) {
  LocalHttpServer server;
  AdemeApiOptions options = optionsFor(server);
  // Port 1 of the loopback address normally has no listener, so the connection fails without
  // reaching an outside network.
  options.apiBase = "http://127.0.0.1:1";
  const AdemeDownload d = download("2287E0429850C", options);
  ASSERT_TRUE(d.failed());
  EXPECT_TRUE(d.error->startsWith("Erreur réseau : ")) << d.error->toStdString();
}

// The number ends up in the address: anything but the observatory's form is refused unsent.
TEST(AdemeDownloadTest, MalformedNumbersAndUnsafeAddressesSendNothing) {
  LocalHttpServer server([](const LocalHttpServer::Request&) { return LocalHttpServer::Response{200, "<dpe/>"}; });
  // Besides wrong lengths, "2287E04298%0C" has the right 13 characters but holds a percent escape,
  // and "2287E0429850 " falls to 12 once trimmed.
  for (const char* bad : {"", "2287E042985", "2287E0429850CX", "../../admin/x", "2287E04298%0C", "2287E0429850 ",
                          "2287É0429850C"}) {
    const AdemeDownload d = download(QString::fromUtf8(bad), optionsFor(server));
    ASSERT_TRUE(d.failed()) << bad;
    EXPECT_TRUE(d.error->startsWith("Numéro de DPE invalide")) << bad;
  }
  AdemeApiOptions plain = optionsFor(server);
  // Plain http is refused for this host, while the test above gets past the same check with http
  // on the loopback address.
  plain.apiBase = "http://observatoire.example";
  const AdemeDownload d = download("2287E0429850C", plain);
  ASSERT_TRUE(d.failed());
  EXPECT_TRUE(d.error->startsWith("Adresse de l'API ADEME invalide")) << d.error->toStdString();
  // The server outlives the loop, so this one check covers each number above as well as the
  // refused address.
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST(AdemeDownloadTest, SettingsDefaultToThePublicServiceAndCredentials) {
  // Must exist before fromSettings is called: the changes made through its preferences below are
  // what that call reads.
  TempDocuments docs;
  const AdemeApiOptions o = AdemeApiOptions::fromSettings();
  EXPECT_EQ(o.apiBase, AdemeApiOptions::kApiBaseDefault);
  EXPECT_EQ(o.site, AdemeApiOptions::kSiteDefault);
  EXPECT_EQ(o.clientId, "7d03e1a9b52f4c6e8a0d19b3f72e5c48");
  EXPECT_EQ(o.clientSecret, "B3e3q39Wn5v5J50s6e7D66iK2l1I50o6");
  EXPECT_EQ(o.timeoutMs, 30000);
  // Stored with a trailing slash and read back without it. Each fromSettings call reads the
  // preferences anew, so a change takes effect at once.
  docs.preferences->setString(AdemeApiOptions::kApiBaseKey, "https://api.example/");
  docs.preferences->setString(AdemeApiOptions::kClientSecretKey, "autre");
  EXPECT_EQ(AdemeApiOptions::fromSettings().apiBase, "https://api.example");
  EXPECT_EQ(AdemeApiOptions::fromSettings().clientSecret, "autre");
}

}  // namespace
