#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "features/shared/gate_screen.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"

TEST(GateScreen, ButtonOnlyForAWebActionAddress) {
  struct C { std::optional<QString> actionUrl; std::optional<QString> label; const char* shown; };
  const C cases[] = {
      {QString("https://exemple.fr/maj"), std::nullopt, "Ouvrir"},
      {QString("https://exemple.fr/maj"), QString("Mettre à jour"), "Mettre à jour"},
      {std::nullopt, QString("Mettre à jour"), nullptr},
      {QString("javascript:alert(1)"), QString("Mettre à jour"), nullptr},
  };
  for (const C& c : cases) {
    AppGateConfig config;
    config.status = AppStatus::Update;
    config.url = "https://exemple.fr/telechargement";  // alone it shows no button
    config.actionUrl = c.actionUrl;
    config.actionLabel = c.label;
    config.title = "Mise à jour requise";
    GateScreen screen(config);
    auto* button = screen.findChild<QPushButton*>("gateAction");
    if (!c.shown) {
      EXPECT_EQ(button, nullptr);
      continue;
    }
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), c.shown);
    auto launcher = std::make_shared<RecordingUrlLauncher>();
    Platform::setUrlLauncher(launcher);
    screen.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl(*c.actionUrl)});
    Platform::reset();
  }
}

TEST(GateScreen, EmptyTextsWhenTheConfigurationHasNone) {
  GateScreen screen(AppGateConfig{});
  EXPECT_EQ(screen.findChild<QLabel*>("gateTitle")->text(), "");
  EXPECT_EQ(screen.findChild<QLabel*>("gateMessage")->text(), "");
  EXPECT_FALSE(screen.findChild<QLabel*>("gateIcon")->pixmap().isNull());
}
