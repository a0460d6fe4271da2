#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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

}  // namespace
