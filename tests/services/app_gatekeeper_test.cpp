#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "services/app_gatekeeper.h"
#include "services/vendor_service.h"
#include "support/local_http_server.h"

namespace {

const QString kMarker = "marqueur-de-test-0001";

// Runs one check against the local server and waits for its answer.
GateResult runGate(LocalHttpServer& server, const QString& version, int timeoutMs = 8000,
                   QString baseUrl = {}) {
  AppGateOptions o;
  o.baseUrl = QUrl(baseUrl.isEmpty() ? server.baseUrl() : baseUrl);
  o.version = version;
  o.platform = "linux";
  o.marker = kMarker;
  o.timeoutMs = timeoutMs;
  std::optional<GateResult> got;
  QEventLoop loop;
  QObject context;
  checkAppGate(o, &context, [&](const GateResult& r) {
    got = r;
    loop.quit();
  });
  QTimer::singleShot(15000, &loop, &QEventLoop::quit);
  if (!got) loop.exec();
  EXPECT_TRUE(got.has_value());
  return got.value_or(GateResult{false, std::nullopt, true});
}

LocalHttpServer::Handler answer(int status, QByteArray body) {
  return [status, body](const LocalHttpServer::Request&) {
    LocalHttpServer::Response r;
    r.status = status;
    r.body = body;
    return r;
  };
}

QByteArray doc(const QByteArray& members) {
  return "{\"token\":\"" + kMarker.toUtf8() + "\"" + (members.isEmpty() ? "" : "," + members) + "}";
}

}  // namespace

TEST(AppGatekeeper, VersionComparison) {
  struct C { const char* current; const char* other; bool below; };
  const C cases[] = {
      {"1.4.2", "1.4.10", true},   {"1.4", "1.4.0", false},   {"1.2.3+4", "1.2.1", true},
      {"1.2.3.9", "1.2.3.10", false}, {"2.0.0", "1.9.9", false}, {"1.0.0", "1.0.0", false},
      {"1.3-beta", "1.1", true},   {"", "0.0.1", true},       {"1.0.0", "", false},
  };
  for (const C& c : cases) EXPECT_EQ(isVersionBelow(c.current, c.other), c.below) << c.current << " " << c.other;
}

TEST(AppGatekeeper, AsksTheStatusDocumentWithThePlatformAndVersion) {
  LocalHttpServer server(answer(200, doc("")));
  const GateResult r = runGate(server, "1.0.0");
  EXPECT_TRUE(r.allowed);
  ASSERT_EQ(server.requests.size(), 1);
  const auto& req = server.requests.first();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.url.path(), "/application/app-status.json");
  EXPECT_EQ(req.headers.value("x-platform"), "linux");
  EXPECT_EQ(req.headers.value("x-app-version"), "1.0.0");
  EXPECT_EQ(req.headers.value("cache-control"), "no-cache");
}

TEST(AppGatekeeper, UnreadableOrUntrustedAnswersLetTheApplicationStart) {
  struct C { int status; QByteArray body; };
  const C cases[] = {
      {500, doc(R"("status":"blocked")")},
      {404, ""},
      {200, "pas du JSON"},
      {200, "[1,2]"},
      {200, R"({"status":"blocked"})"},                                 // no token
      {200, R"({"token":"autre","status":"blocked"})"},                 // wrong token
      {200, R"({"token":12,"status":"blocked"})"},
      {200, doc(R"("status":"blocked","title":5)")},                    // wrong member types
      {200, doc(R"("status":"blocked","platforms":[])")},
      {200, doc(R"("status":"blocked","platforms":{"linux":"2.0"})")},
      {200, doc(R"("min_version":"9.0.0","platforms":{"linux":{"version":2}})")},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    LocalHttpServer server(answer(c.status, c.body));
    const GateResult r = runGate(server, "1.0.0");
    EXPECT_TRUE(r.allowed);
    EXPECT_FALSE(r.config.has_value());
    EXPECT_FALSE(r.updateAvailable);
  }
}

TEST(AppGatekeeper, AnAnswerPastTheTimeLimitIsIgnored) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    LocalHttpServer::Response r;
    r.stall = true;
    return r;
  });
  // The server never answers: only the limit ends the check, and the app starts.
  const GateResult r = runGate(server, "1.0.0", 300);
  EXPECT_TRUE(r.allowed);
  EXPECT_FALSE(r.config.has_value());
}

TEST(AppGatekeeper, NewerAndOlderPublishedVersions) {
  LocalHttpServer server(answer(200, doc(R"("latest_version":"3.0.0","platforms":{"linux":{"version":"2.0.0","url":"https://exemple.fr/tvk.deb"},"macos":{"version":"9.0.0"}})")));
  GateResult r = runGate(server, "1.5.0");
  EXPECT_TRUE(r.allowed);
  EXPECT_TRUE(r.updateAvailable);
  ASSERT_TRUE(r.config);
  EXPECT_EQ(r.config->latestVersion, "2.0.0");  // the platform's own entry wins
  EXPECT_EQ(r.config->url, "https://exemple.fr/tvk.deb");

  r = runGate(server, "2.0.0");
  EXPECT_TRUE(r.allowed);
  EXPECT_FALSE(r.updateAvailable);
  EXPECT_FALSE(r.config.has_value());

  server.setHandler(answer(200, doc(R"("status":"message","message":"Maintenance ce soir","latest_version":"1.0.0")")));
  r = runGate(server, "2.0.0");
  EXPECT_TRUE(r.allowed);
  EXPECT_FALSE(r.updateAvailable);
  ASSERT_TRUE(r.config);
  EXPECT_EQ(r.config->message, "Maintenance ce soir");
  EXPECT_EQ(r.config->status, AppStatus::Message);
}

TEST(AppGatekeeper, ForcedUpdateBelowTheMinimumVersion) {
  LocalHttpServer server(answer(200, doc(R"("min_version":"1.4.10","download_url":"https://exemple.fr/dl")")));
  GateResult r = runGate(server, "1.4.2");
  EXPECT_FALSE(r.allowed);
  EXPECT_FALSE(r.updateAvailable);
  ASSERT_TRUE(r.config);
  EXPECT_EQ(r.config->status, AppStatus::Update);
  EXPECT_EQ(r.config->title, "Mise à jour requise");
  EXPECT_EQ(r.config->message,
            "Une nouvelle version (1.4.10) est disponible. Veuillez mettre à jour l'application pour continuer.");
  EXPECT_EQ(r.config->actionLabel, "Mettre à jour");
  EXPECT_EQ(r.config->url, "https://exemple.fr/dl");
  EXPECT_FALSE(r.config->actionUrl.has_value());

  server.setHandler(answer(200, doc(R"("min_version":"1.4.0")")));
  r = runGate(server, "1.4");
  EXPECT_TRUE(r.allowed);
}

TEST(AppGatekeeper, StatusTextsFromTheDocumentOrTheDefaults) {
  struct C { QByteArray members; bool allowed; const char* title; const char* message; std::optional<QString> label; };
  const C cases[] = {
      {R"("status":"blocked")", false, "Application désactivée", "L'application est temporairement indisponible.",
       std::nullopt},
      {R"("status":"blocked","title":"Fermé","message":"Revenez demain","action_label":"Voir")", false, "Fermé",
       "Revenez demain", QString("Voir")},
      {R"("status":"update")", false, "Mise à jour requise", "Une nouvelle version est disponible. Veuillez mettre à jour.",
       QString("Mettre à jour")},
      {R"("status":"update","platforms":{"linux":{"message":"Version Linux","action_label":"Installer"}},"message":"Général")",
       false, "Mise à jour requise", "Version Linux", QString("Installer")},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.members.toStdString());
    LocalHttpServer server(answer(200, doc(c.members)));
    const GateResult r = runGate(server, "1.0.0");
    EXPECT_EQ(r.allowed, c.allowed);
    ASSERT_TRUE(r.config);
    EXPECT_EQ(r.config->title, c.title);
    EXPECT_EQ(r.config->message, c.message);
    EXPECT_EQ(r.config->actionLabel, c.label);
  }
}

TEST(AppGatekeeper, OnlyHttpsOrThisMachineIsAsked) {
  EXPECT_TRUE(VendorService::isAcceptableBase(QUrl("https://services.exemple.fr")));
  EXPECT_TRUE(VendorService::isAcceptableBase(QUrl("http://127.0.0.1:8080")));
  EXPECT_FALSE(VendorService::isAcceptableBase(QUrl("http://services.exemple.fr")));
  EXPECT_FALSE(VendorService::isAcceptableBase(QUrl("ftp://services.exemple.fr")));
  EXPECT_FALSE(VendorService::isAcceptableBase(QUrl("https://moi:secret@services.exemple.fr")));
  EXPECT_EQ(VendorService::resolve(QUrl("https://h.fr/api/"), "/application/app-status.json").toString(),
            "https://h.fr/api/application/app-status.json");

  LocalHttpServer server(answer(200, doc(R"("status":"blocked")")));
  const GateResult r = runGate(server, "1.0.0", 8000, "http://localhost.example:" + QString::number(server.port()));
  EXPECT_TRUE(r.allowed);
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST(AppGatekeeper, OnlyWebAddressesFromTheDocumentCanBeOpened) {
  EXPECT_TRUE(isOpenableGateUrl(QString("https://exemple.fr/x")));
  EXPECT_TRUE(isOpenableGateUrl(QString("http://exemple.fr/x")));
  EXPECT_FALSE(isOpenableGateUrl(QString("file:///etc/passwd")));
  EXPECT_FALSE(isOpenableGateUrl(QString("javascript:alert(1)")));
  EXPECT_FALSE(isOpenableGateUrl(std::nullopt));
}
