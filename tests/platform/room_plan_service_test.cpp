#include <gtest/gtest.h>

#include <QVariantHash>

#include "platform/room_plan_service.h"

TEST(RoomPlanService, ErrorCodesTellTheUser) {
  const struct {
    const char* method;
    const char* code;
    const char* message;
    std::optional<QString> expected;
  } cases[] = {
      {"startScan", "cancelled", "", std::nullopt},
      {"startScan", "LIDAR_NOT_AVAILABLE", "x",
       QString("Votre appareil ne dispose pas de capteur LiDAR. Utilisez une autre méthode de mesure.")},
      {"startScan", "IOS_VERSION", "", QString("Le scan LiDAR nécessite iOS 16 ou plus récent.")},
      {"startScan", "SCAN_FAILED", "Trop sombre.",
       QString("Trop sombre. Éloignez-vous un peu, éclairez la pièce et réessayez.")},
      {"startScan", "SCAN_FAILED", "", QString("Le scan a échoué. Éloignez-vous un peu, éclairez la pièce et réessayez.")},
      {"startScan", "BUSY", "session occupée", QString("Scan impossible : session occupée")},
      {"openUsdz", "not_found", "", QString("Le modèle 3D de ce scan est introuvable (rescannez la pièce).")},
      {"openUsdz", "VIEWER", "pas de visionneuse", QString("Vue 3D impossible : pas de visionneuse")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(roomPlanErrorMessage(c.method, c.code, QString::fromUtf8(c.message)), c.expected) << c.code;
}

TEST(RoomPlanService, ThisComputerHasNoScanner) {
  RoomPlanService service;
  EXPECT_FALSE(service.isSupported());
  try {
    service.openUsdz("/tmp/scan.usdz");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Vue 3D impossible : ")) << e.what();
  }
}

TEST(RoomPlanService, ScanAnswersAreConvertedAndErrorsMapped) {
  auto channel = std::make_shared<FakeRoomPlanChannel>();
  RoomPlanService service(channel, true);
  const QVariantMap wall{{"hauteur", 2.5}, {"id", "w0"}};
  const QVariantMap map{{"murs", QVariantList{wall}}, {"nb_murs", 1}, {"has_rampant", false}};
  channel->answers << map;
  const auto scan = service.startScan("Salon");
  ASSERT_TRUE(scan);
  EXPECT_EQ(*scan, map);
  ASSERT_EQ(channel->calls.size(), 1);
  EXPECT_EQ(channel->calls[0].first, QString("startScan"));
  EXPECT_EQ(channel->calls[0].second, (QVariantMap{{"titre", "Salon"}}));

  // A platform answering with a hash is read the same; anything else is no scan map.
  channel->answers << QVariantHash{{"nb_murs", 1}, {"has_rampant", false}};
  EXPECT_EQ(service.startScan("Salon"), (QVariantMap{{"nb_murs", 1}, {"has_rampant", false}}));
  channel->answers << QVariant(QStringList{"murs"});
  try {
    service.startScan("Salon");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QString("Scan impossible : réponse du scanner illisible."));
  }

  channel->answers << QVariant();
  EXPECT_FALSE(service.startScan("Salon"));
  channel->errors << PlatformChannelError("cancelled", "");
  EXPECT_FALSE(service.startScan("Salon"));
  channel->errors << PlatformChannelError("IOS_VERSION", "");
  EXPECT_THROW(service.startScan("Salon"), std::runtime_error);

  channel->errors << PlatformChannelError("not_found", "");
  try {
    service.openUsdz("file:///scan.usdz");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QString("Le modèle 3D de ce scan est introuvable (rescannez la pièce)."));
  }
  EXPECT_EQ(channel->calls.last().second, (QVariantMap{{"path", "file:///scan.usdz"}}));
}
