#include <QObject>

#include <gtest/gtest.h>

#include "services/address_client.h"
#include "support/local_http_server.h"
#include "support/wait_for.h"

namespace {

using Response = LocalHttpServer::Response;

const QByteArray kTwoResults = R"({"type":"FeatureCollection","features":[
  {"geometry":{"type":"Point","coordinates":[2.3522,48.8566]},"properties":{"label":"Place de l'Hôtel de Ville 75004 Paris"}},
  {"geometry":{"type":"Point","coordinates":[4.36,43.83]},"properties":{"label":"Rue de l'Église 30000 Nîmes"}}]})";

std::optional<QList<AddressSuggestion>> search(AddressClient& client, const QString& query) {
  QObject context;
  bool answered = false;
  std::optional<QList<AddressSuggestion>> out;
  client.search(query, 5, &context, [&](std::optional<QList<AddressSuggestion>> r) {
    out = std::move(r);
    answered = true;
  });
  EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
  return out;
}

std::optional<ReverseAddress> reverse(AddressClient& client, double lat, double lng) {
  QObject context;
  bool answered = false;
  std::optional<ReverseAddress> out;
  client.reverse(lat, lng, &context, [&](std::optional<ReverseAddress> r) {
    out = std::move(r);
    answered = true;
  });
  EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
  return out;
}

TEST(AddressClientTest, SearchSendsTheQueryAsTypedAndReadsLongitudeFirst) {
  LocalHttpServer server([](const LocalHttpServer::Request&) { return Response{200, kTwoResults}; });
  AddressClient client(server.baseUrl());
  const auto found = search(client, QString(" Église d'Aigues (Nîmes) "));
  ASSERT_EQ(server.requests.size(), 1);
  EXPECT_EQ(server.requests[0].target, QByteArray("/search/?q=%20%C3%89glise%20d'Aigues%20(N%C3%AEmes)%20&limit=5"));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2);
  EXPECT_EQ((*found)[0], (AddressSuggestion{"Place de l'Hôtel de Ville 75004 Paris", 48.8566, 2.3522}));
  EXPECT_EQ((*found)[1].label, QString("Rue de l'Église 30000 Nîmes"));
  EXPECT_EQ(AddressClient::encodeComponent("a&b=c/d+e"), QByteArray("a%26b%3Dc%2Fd%2Be"));
}

TEST(AddressClientTest, AnswersThatDoNotReadGiveNothingAndTheStatusIsNotLookedAt) {
  struct Case {
    const char* name;
    Response response;
    bool gives;
    int count;
  };
  const std::vector<Case> cases{
      {"500 with an HTML page", Response{500, "<html><body>Erreur</body></html>", "text/html"}, false, 0},
      {"text that is not JSON", Response{200, "pas du JSON"}, false, 0},
      {"a JSON list", Response{200, "[1, 2]"}, false, 0},
      {"a feature without coordinates", Response{200, R"({"features":[{"properties":{"label":"x"}}]})"}, false, 0},
      {"no features", Response{200, R"({"type":"FeatureCollection"})"}, true, 0},
      {"503 with features", Response{503, kTwoResults}, true, 2},
  };
  for (const Case& c : cases) {
    LocalHttpServer server([&](const LocalHttpServer::Request&) { return c.response; });
    AddressClient client(server.baseUrl());
    const auto found = search(client, "rue de la Paix");
    EXPECT_EQ(found.has_value(), c.gives) << c.name;
    if (found) EXPECT_EQ(found->size(), c.count) << c.name;
  }
  Response stall;
  stall.stall = true;
  LocalHttpServer stalled([&](const LocalHttpServer::Request&) { return stall; });
  AddressClient impatient(stalled.baseUrl(), nullptr, 300);
  EXPECT_FALSE(search(impatient, "rue de la Paix").has_value());
  EXPECT_FALSE(reverse(impatient, 48.8566, 2.0).has_value());

  AddressClient refused("http://192.0.2.1:8080");
  EXPECT_FALSE(search(refused, "rue de la Paix").has_value()) << "plain http only for this machine";
}

TEST(AddressClientTest, ReverseSendsTheCoordinatesAndReadsTheFirstAddress) {
  Response answer{200, R"({"features":[{"properties":{"name":"12 Rue de Rivoli","postcode":"75004","city":"Paris"}},
    {"properties":{"name":"autre"}}]})"};
  LocalHttpServer server([&](const LocalHttpServer::Request&) { return answer; });
  AddressClient client(server.baseUrl() + "/");
  EXPECT_EQ(reverse(client, 48.8566, 2.0), (ReverseAddress{"12 Rue de Rivoli", "75004", "Paris"}));
  ASSERT_EQ(server.requests.size(), 1);
  EXPECT_EQ(server.requests[0].target, QByteArray("/reverse/?lat=48.8566&lon=2.0"));

  answer = Response{200, R"({"features":[{"properties":{"postcode":75004}}]})"};
  EXPECT_EQ(reverse(client, 1, 2), (ReverseAddress{"", "75004", ""})) << "absent fields are empty";
  answer = Response{200, R"({"features":[]})"};
  EXPECT_FALSE(reverse(client, 1, 2).has_value()) << "no address there";
}

}  // namespace
