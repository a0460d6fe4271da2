/*
 * Exercises the small platform services: preferences, secure storage, link opening, version,
 * connectivity and the HTTP client. Preferences are written to a temporary file and read back by a
 * second instance, while the HTTP tests talk to a server inside the test process. Calls that
 * answer later hand their result to a callback, so those tests run the event loop through waitFor
 * or qWait before checking. Locals captured by reference must outlive that wait.
 */
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <QNetworkInformation>

#include <gtest/gtest.h>

#include "platform/connectivity.h"
#include "platform/package_info.h"
#include "platform/secure_store.h"
#include "platform/url_launcher.h"
#include "shared/http_client.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

TEST(PreferenceStoreTest, TypedValuesPersistAcrossInstances) {
  TempDocuments docs;
  const QString ini = docs.outside() + "/p.ini";
  {
    PreferenceStore s(ini);
    EXPECT_FALSE(s.getString("mission_naming_mask").has_value());
    // An empty string is a stored value, distinct from the missing key checked just above; after
    // reopening it must come back as set and empty.
    s.setString("mission_naming_mask", "");
    s.setBool("leica_disto_enabled", true);
    // This value does not fit in 32 bits, so a narrower integer on the way would change it.
    s.setInt("backup:last_timestamp", 1772702130123LL);
    s.setDouble("ratio", 0.1);
    s.setString("chips/with/slashes", "x");
    s.setStringList("chips_pieces", {"Séjour", "Cuisine"});
  }
  PreferenceStore s(ini);
  EXPECT_EQ(s.getString("mission_naming_mask"), QString(""));
  EXPECT_EQ(s.getBool("leica_disto_enabled"), true);
  EXPECT_EQ(s.getInt("backup:last_timestamp"), 1772702130123LL);
  EXPECT_EQ(s.getDouble("ratio"), 0.1);
  EXPECT_EQ(s.getString("chips/with/slashes"), QString("x"));
  EXPECT_EQ(s.getStringList("chips_pieces"), (QStringList{"Séjour", "Cuisine"}));
  EXPECT_FALSE(s.getInt("mission_naming_mask").has_value()) << "text read as a number";
  s.remove("leica_disto_enabled");
  EXPECT_FALSE(s.contains("leica_disto_enabled"));
}

TEST(SecureStoreTest, MemoryStoreAndFailure) {
  MemorySecureStore store;
  // Starting from a non-empty text lets the check below prove that the callback ran and cleared
  // it, since an empty error means success.
  QString err = "unset";
  store.write("smtp_password_1", "s3cret", [&](QString e) { err = e; });
  EXPECT_TRUE(err.isEmpty());
  std::optional<QString> got;
  store.read("smtp_password_1", [&](std::optional<QString> v, QString) { got = v; });
  EXPECT_EQ(got, QString("s3cret"));
  store.failWith = "Trousseau indisponible : test";
  store.read("smtp_password_1", [&](std::optional<QString> v, QString e) {
    got = v;
    err = e;
  });
  // The failed read must also replace the value left in got by the earlier successful one.
  EXPECT_FALSE(got.has_value());
  EXPECT_EQ(err, QString("Trousseau indisponible : test"));
}

TEST(SecureStoreTest, KeyringAbsentFailsInFrenchWithoutFallback) {
  // No secret service on a test machine's private session bus: the call must
  // fail quickly with a French message and never store the value in a file.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  KeychainSecureStore store("Tarvelinko-test");
  bool done = false;
  QString err;
  // Records the thread the callback runs on, to be compared with the test's own thread at the end.
  QThread* answeredOn = nullptr;
  store.write("k", "v", [&](QString e) {
    err = e;
    answeredOn = QThread::currentThread();
    done = true;
  });
  // The keyring is reached from a thread of its own; the answer comes back here.
  EXPECT_FALSE(done);
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(done); }, 10000));
  EXPECT_TRUE(err.startsWith("Trousseau indisponible : ")) << err.toStdString();
  EXPECT_EQ(answeredOn, QThread::currentThread());
}

TEST(UrlLauncherTest, OnlyWebMailAndPhoneLinks) {
  RecordingUrlLauncher launcher;
  EXPECT_TRUE(launcher.open(QUrl("https://example.org/a")));
  EXPECT_TRUE(launcher.open(QUrl("mailto:a@b.fr")));
  EXPECT_TRUE(launcher.open(QUrl("tel:+33100000000")));
  EXPECT_FALSE(launcher.open(QUrl("file:///etc/passwd")));
  EXPECT_FALSE(launcher.open(QUrl("javascript:alert(1)")));
  // The scheme is allowed but the URL has no host, so the scheme alone does not decide.
  EXPECT_FALSE(launcher.open(QUrl("https:relative")));
  // Only the three accepted links are recorded; a refused one leaves no entry.
  EXPECT_EQ(launcher.opened.size(), 3);
}

TEST(PackageInfoTest, VersionComesFromTheBuild) {
  EXPECT_FALSE(PackageInfo::version().isEmpty());
  EXPECT_TRUE(PackageInfo::version().contains('.'));
}

TEST(ConnectivityTest, FakeEmitsChanges) {
  FakeConnectivity c;
  QSignalSpy spy(&c, &Connectivity::changed);
  c.setOnline(false);
  EXPECT_FALSE(c.isOnline());
  ASSERT_EQ(spy.count(), 1);
  EXPECT_FALSE(spy.at(0).at(0).toBool());
}

TEST(ConnectivityTest, SystemBackendLoadsWhenFirstNeeded) {
  // The QNetworkInformation instance is shared by the whole process, so once another test has
  // loaded it the null check below could not hold.
  if (QNetworkInformation::instance()) GTEST_SKIP() << "loaded by an earlier test";
  SystemConnectivity connectivity;
  EXPECT_EQ(QNetworkInformation::instance(), nullptr) << "no plugin loaded with the object";
  QObject listener;
  // Connecting to the signal is what counts as first need here: the object alone loads nothing,
  // and a backend, if there is one, must be present after this line.
  QObject::connect(&connectivity, &Connectivity::changed, &listener, [](bool) {});
  if (!connectivity.hasBackend()) GTEST_SKIP() << "no backend on this system";
  EXPECT_NE(QNetworkInformation::instance(), nullptr);
}

TEST(HttpClientTest, AnswersStatusBodyAndTimesOut) {
  LocalHttpServer server([](const LocalHttpServer::Request& r) {
    if (r.url.path() == "/slow") return LocalHttpServer::Response{.stall = true};
    if (r.url.path() == "/missing") return LocalHttpServer::Response{404, "non"};
    // Echoes the decoded query in the body, so the client test can see that %20 reached the server
    // as a space and was not encoded twice.
    return LocalHttpServer::Response{200, "{\"q\":\"" + r.url.query(QUrl::FullyDecoded).toUtf8() + "\"}"};
  });
  HttpClient client;
  std::optional<HttpResponse> ok, missing, slow;
  client.get(QUrl(server.baseUrl() + "/search/?q=rue%20de%20Paris"), 5000, nullptr,
             [&](const HttpResponse& r) { ok = r; });
  client.get(QUrl(server.baseUrl() + "/missing"), 5000, nullptr, [&](const HttpResponse& r) { missing = r; });
  // The limit must outlast a loaded machine's connect, or the request never reaches the server.
  client.get(QUrl(server.baseUrl() + "/slow"), 2000, nullptr, [&](const HttpResponse& r) { slow = r; });
  // The three requests are in flight together, and the wait ends only when each has answered, the
  // stalled one by its 2000 ms limit.
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(ok && missing && slow); }, 20000));
  EXPECT_EQ(ok->status, 200);
  EXPECT_TRUE(ok->ok());
  EXPECT_EQ(ok->body, QByteArray("{\"q\":\"q=rue de Paris\"}"));
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(missing->ok());
  EXPECT_TRUE(slow->timedOut);
  // Status 0 means no complete HTTP answer, which sets a timeout apart from a 404, where the
  // server did reply.
  EXPECT_EQ(slow->status, 0);
  EXPECT_EQ(slow->error, QString("Délai dépassé"));
  // Counts the stalled request too, proving that it reached the server before timing out.
  EXPECT_EQ(server.requests.size(), 3);
}

TEST(HttpClientTest, CallbackDroppedWithItsContext) {
  LocalHttpServer server([](const LocalHttpServer::Request&) { return LocalHttpServer::Response{200, "{}"}; });
  HttpClient client;
  bool called = false;
  auto* context = new QObject;
  client.get(QUrl(server.baseUrl() + "/"), 5000, context, [&](const HttpResponse&) { called = true; });
  // The context goes before the event loop has run again, so the answer can only arrive after its
  // deletion.
  delete context;
  // Runs the event loop long enough for the local answer to come in; without this wait the check
  // would pass whatever the client did.
  QTest::qWait(300);
  EXPECT_FALSE(called);
}

TEST(HttpClientTest, ACutTransferIsAFailureNotAShortSuccess) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    LocalHttpServer::Response res{200, "nom;prenom\nDUPONT;Jean\n", "text/csv"};
    // Eleven bytes are exactly the header line "nom;prenom" with its newline, so the cut leaves
    // text that would read as a valid CSV without rows.
    res.cutAfter = 11;
    return res;
  });
  HttpClient client;
  std::optional<HttpResponse> cut;
  client.get(QUrl(server.baseUrl() + "/a.csv"), 5000, nullptr,
             [&](const HttpResponse& r) { cut = r; });
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(cut.has_value()); }, 5000));
  // Although the server announced 200, the cut transfer is reported as status 0 with an error, and
  // the partial body is not handed over.
  EXPECT_EQ(cut->status, 0);
  EXPECT_FALSE(cut->ok());
  EXPECT_TRUE(cut->body.isEmpty());
  EXPECT_FALSE(cut->error.isEmpty());
}

}  // namespace
