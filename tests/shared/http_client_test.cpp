#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "shared/http_client.h"
#include "support/local_http_server.h"
#include "support/wait_for.h"

namespace {

HttpResponse await(const std::function<void(HttpClient::Callback)>& call) {
  std::optional<HttpResponse> got;
  call([&](const HttpResponse& r) { got = r; });
  EXPECT_TRUE(waitFor([&] { return got.has_value(); }, 20000));
  return got.value_or(HttpResponse{});
}

// An answer past the cap fails, whether it says its size first or not, in memory
// or on its way to a file; one within the cap comes whole.
TEST(HttpClientTest, AnswersAreCapped) {
  const QByteArray big(3 * 1024 * 1024, 'x');
  LocalHttpServer server([&](const LocalHttpServer::Request& req) {
    LocalHttpServer::Response res{200, req.url.path() == "/petit" ? QByteArray("ok") : big, "text/plain"};
    res.unannounced = req.url.path() == "/sans-longueur";
    return res;
  });
  HttpClient http;
  QTemporaryDir dir;
  const QString file = dir.filePath("copie.part");
  const qint64 cap = 1024 * 1024;

  for (const char* path : {"/gros", "/sans-longueur"}) {
    const HttpResponse r = await([&](HttpClient::Callback done) {
      http.get(QUrl(server.baseUrl() + path), 10000, nullptr, done, {}, cap);
    });
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_TRUE(r.body.isEmpty()) << path;
    EXPECT_EQ(r.error, "Réponse trop volumineuse (plus de 1 Mo)") << path;

    const HttpResponse d = await([&](HttpClient::Callback done) {
      http.download(QUrl(server.baseUrl() + path), file, cap, 10000, nullptr, done);
    });
    EXPECT_EQ(d.error, "Réponse trop volumineuse (plus de 1 Mo)") << path;
    EXPECT_FALSE(QFile::exists(file)) << path;
  }

  EXPECT_EQ(await([&](HttpClient::Callback done) {
              http.get(QUrl(server.baseUrl() + "/petit"), 10000, nullptr, done, {}, cap);
            }).body,
            "ok");
  const HttpResponse whole = await([&](HttpClient::Callback done) {
    http.download(QUrl(server.baseUrl() + "/gros"), file, 4 * cap, 10000, nullptr, done);
  });
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body.isEmpty());
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), big);
}

// Qt Network is loaded at the first request: without its library every request fails
// with a French message on the next turn, as a network failure would, and a download
// leaves no file behind.
TEST(HttpClientTest, WithoutItsNetworkLibraryARequestFailsWithAMessage) {
  HttpClient http;
  http.setTransportLibrary("tarvelinko_absent");
  std::optional<HttpResponse> got;
  http.get(QUrl("http://127.0.0.1:9/"), 1000, nullptr, [&](const HttpResponse& r) { got = r; });
  EXPECT_FALSE(got.has_value()) << "answered on the next turn, as a fetched answer";
  ASSERT_TRUE(waitFor([&] { return got.has_value(); }, 5000));
  EXPECT_EQ(got->status, 0);
  EXPECT_FALSE(got->timedOut);
  EXPECT_TRUE(got->error.startsWith("Erreur réseau : Composant tarvelinko_absent introuvable")) << got->error.toStdString();

  QTemporaryDir dir;
  const QString file = dir.filePath("copie.part");
  const HttpResponse d = await([&](HttpClient::Callback done) {
    http.download(QUrl("http://127.0.0.1:9/"), file, 1024, 1000, nullptr, done);
  });
  EXPECT_TRUE(d.error.startsWith("Erreur réseau : ")) << d.error.toStdString();
  EXPECT_FALSE(QFile::exists(file));

  bool called = false;
  auto* context = new QObject;
  http.get(QUrl("http://127.0.0.1:9/"), 1000, context, [&](const HttpResponse&) { called = true; });
  delete context;
  QTest::qWait(50);
  EXPECT_FALSE(called);
}

// A server that refuses the connection is said in French, without Qt's English.
TEST(HttpClientTest, ARefusedConnectionIsSaidInFrench) {
  quint16 port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    port = probe.serverPort();
  }
  HttpClient http;
  const HttpResponse r = await([&](HttpClient::Callback done) {
    http.get(QUrl(QString("http://127.0.0.1:%1/").arg(port)), 5000, nullptr, done);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "Erreur réseau : serveur injoignable : vérifiez la connexion à Internet puis réessayez");
}

// Plain http is accepted for this machine's loopback addresses alone, written in any
// form an address takes in a URL: the same answers as Qt Network's QHostAddress.
TEST(HttpClientTest, PlainHttpOnlyForTheLoopback) {
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:8080/", true},       {"http://127.255.255.254/", true}, {"http://127.1/", true},
      {"http://0x7f.0.0.1/", true},           {"http://2130706433/", true},      {"http://0177.0.0.1/", true},
      {"http://[::1]/", true},                {"http://[0:0:0:0:0:0:0:1]/", true}, {"http://[::ffff:127.0.0.1]/", true},
      {"http://[::ffff:7f00:1]/", true},      {"http://localhost:3000/", true},  {"http://LOCALHOST/", true},
      {"http://128.0.0.1/", false},           {"http://0.0.0.0/", false},        {"http://[::]/", false},
      {"http://[::ffff:10.0.0.1]/", false},   {"http://[fe80::1%25lo]/", false}, {"http://127.0.0.1./", false},
      {"http://127.0.0.1.nip.io/", false},    {"http://localhost./", false},     {"http://exemple.fr/", false},
      {"http://moi:secret@127.0.0.1/", false}, {"ftp://127.0.0.1/", false},      {"https://exemple.fr/", true},
  };
  for (const auto& c : cases) {
    const QUrl url(QString::fromLatin1(c.url));
    EXPECT_EQ(HttpClient::isAcceptableBase(url), c.accepted) << c.url;
    if (url.scheme() == "http" && url.userInfo().isEmpty() && url.host() != "localhost") {
      const QHostAddress host(url.host());
      EXPECT_EQ(!host.isNull() && host.isLoopback(), c.accepted) << c.url << " (Qt Network)";
    }
  }
}

}  // namespace
