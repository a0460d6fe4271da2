#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "features/shared/photo_analysis.h"
#include "platform/image_picker.h"
#include "platform/platform.h"
#include "services/service_urls.h"
#include "shared/json.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

class PhotoAnalysisFlowTest : public ::testing::Test {
 protected:
  PhotoAnalysisFlowTest() {
    docs.preferences->setString(ServiceUrls::kOpenAiKey, server.baseUrl());
    picker->image = PickedImage{"tableau.png", QByteArray("png-bytes")};
    Platform::setImagePicker(picker);
    window.resize(600, 800);
    window.show();
  }
  ~PhotoAnalysisFlowTest() override { Platform::setImagePicker(nullptr); }

  // The alert shown once the flow ends: its title and its message.
  std::pair<QString, QString> alert() {
    QDialog* d = nullptr;
    waitFor([&] { return (d = window.findChild<QDialog*>("alertDialog")) != nullptr; }, 10000);
    if (!d) return {};
    auto result = std::make_pair(d->findChild<QLabel*>("alertTitle")->text(), d->findChild<QLabel*>("alertMessage")->text());
    delete d;
    return result;
  }

  TempDocuments docs;
  LocalHttpServer server;
  std::shared_ptr<FakeImagePicker> picker = std::make_shared<FakeImagePicker>();
  QWidget window;
};

TEST_F(PhotoAnalysisFlowTest, ThePickedPhotoIsAnalysedAndItsFindingsShown) {
  docs.secureStore->values = {{"ai_provider", "openai"}, {"ai_api_key_openai", "sk-o"}};
  const std::string content = R"({"appareil":null,"anomalies":[],"etat_general":"bon"})";
  server.setHandler([&](const LocalHttpServer::Request&) {
    const Json body = {{"choices", Json::array({{{"message", {{"content", content}}}}})}};
    return LocalHttpServer::Response{200, QByteArray::fromStdString(body.dump())};
  });
  runPhotoAnalysis(&window);
  EXPECT_EQ(alert(), std::make_pair(QString("Analyse IA"), QString("✅ Aucune anomalie détectée\n\nÉtat : bon")));
  EXPECT_EQ(window.findChild<QDialog*>("photoAnalysisProgress"), nullptr);
  ASSERT_EQ(picker->requests.size(), 1);
  EXPECT_EQ(picker->requests[0].quality, 80);
  const Json sent = Json::parse(server.requests.last().body.toStdString());
  EXPECT_EQ(sent["messages"][1]["content"][1]["image_url"]["url"],
            "data:image/png;base64," + QByteArray("png-bytes").toBase64().toStdString());

  server.setHandler([](const LocalHttpServer::Request&) { return LocalHttpServer::Response{503, "indisponible"}; });
  runPhotoAnalysis(&window);
  EXPECT_EQ(alert(), std::make_pair(QString("Erreur IA"), QString("Erreur IA 503: indisponible")));
  EXPECT_EQ(window.findChild<QDialog*>("photoAnalysisProgress"), nullptr);
}

TEST_F(PhotoAnalysisFlowTest, WithoutAUsableProviderNothingIsPickedOrSent) {
  struct Case {
    QMap<QString, QString> stored;
    QString title;
  };
  const QList<Case> cases = {
      {{{"ai_provider", "ollama"}}, "IA non configurée"},
      {{{"ai_provider", "mistral"}, {"ai_api_key_mistral", "sk-m"}}, "Non supporté"},
      {{{"ai_provider", "ollama_cloud"}, {"ai_api_key_ollama_cloud", "sk-x"}}, "Non supporté"},
  };
  for (const Case& c : cases) {
    docs.secureStore->values = c.stored;
    runPhotoAnalysis(&window);
    EXPECT_EQ(alert().first, c.title);
  }
  EXPECT_TRUE(picker->requests.isEmpty());
  EXPECT_TRUE(server.requests.isEmpty());

  // With the shared service's key, the local server's user goes to the vendor.
  docs.secureStore->values = {{"ai_provider", "ollama"}, {"wg_yos_pva_wwlkiceooa", "tk"}};
  picker->image.reset();  // the user cancels the chooser
  runPhotoAnalysis(&window);
  EXPECT_EQ(picker->requests.size(), 1);
  EXPECT_EQ(window.findChild<QDialog*>("alertDialog"), nullptr);
}

}  // namespace
