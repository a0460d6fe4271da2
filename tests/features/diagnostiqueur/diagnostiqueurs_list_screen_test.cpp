#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/diagnostiqueur_list_item.h"
#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "features/diagnostiqueur/diagnostiqueurs_list_screen.h"
#include "profile_db.h"
#include "shared/clickable_card.h"
#include "shared/status_badge.h"

namespace {

TEST(DiagnostiqueurListItemTest, TitlesAndBadges) {
  const struct {
    Diagnostiqueur d;
    const char* title;
    const char* subtitle;
    const char* badge;
    bool insured;
  } cases[] = {
      {{.nom = "Martin", .prenom = "Anne", .raisonSociale = "Diag Sud", .certificationsJson = R"([{}])"},
       "Anne Martin", "Diag Sud", "1 certification", false},
      {{.raisonSociale = "Diag Sud", .certificationsJson = R"([{},{},{}])", .assuranceJson = R"({"compagnie":"AXA"})"},
       "Diag Sud", "Diag Sud", "3 certifications", true},
      {{.nom = "Leroy", .email = "l@x.fr", .certificationsJson = "{}", .assuranceJson = "{}"}, "Leroy", "l@x.fr", "", false},
      {{.prenom = " ", .certificationsJson = "cassé", .assuranceJson = "null"}, "", "", "", false},
  };
  for (const auto& c : cases) {
    const auto item = DiagnostiqueurListItem::from(c.d);
    EXPECT_EQ(item.title, c.title);
    EXPECT_EQ(item.subtitle, c.subtitle);
    EXPECT_EQ(item.certificationBadge(), c.badge);
    EXPECT_EQ(item.insured, c.insured);
  }
}

class DiagnostiqueursListScreenTest : public ::testing::Test {
 protected:
  ProfileDb tables;
  DiagnostiqueurRepository repo{*tables.db};
  DiagnostiqueursListScreen screen{std::shared_ptr<DiagnostiqueursListScreen::Profiles>(repo.watchAll())};
};

TEST_F(DiagnostiqueursListScreenTest, EmptyThenCardsLeadingToTheForm) {
  screen.show();
  QSignalSpy navigate(&screen, &DiagnostiqueursListScreen::navigate);
  auto* first = screen.findChild<QPushButton*>("addFirstProfile");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), "Ajouter un premier profil");
  QTest::mouseClick(first, Qt::LeftButton);
  ASSERT_EQ(navigate.size(), 1);
  EXPECT_EQ(navigate[0][0].toString(), "/reglages/diagnostiqueurs/nouveau");

  DiagnostiqueursCompanion c;
  c.nom = "Martin";
  c.prenom = "Anne";
  c.certificationsJson = R"([{"type":"DPE"},{"type":"Gaz"}])";
  c.assuranceJson = QString(R"({"compagnie":"AXA"})");
  const Diagnostiqueur d = repo.create(c);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.findChildren<ClickableCard*>("profileCard").isEmpty(); }, 2000));
  auto* card = screen.findChildren<ClickableCard*>("profileCard").at(0);
  QStringList badges;
  for (auto* b : card->findChildren<StatusBadge*>()) badges << b->label();
  EXPECT_EQ(badges, (QStringList{"2 certifications", "Assuré"}));
  Q_EMIT card->clicked();
  EXPECT_EQ(navigate.last()[0].toString(), "/reglages/diagnostiqueurs/" + d.id);

  // Another profile written makes its own card only; a page not shown waits until shown.
  const int builds = screen.builds();
  DiagnostiqueursCompanion other;
  other.nom = "Bernard";
  repo.create(other);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.findChildren<ClickableCard*>("profileCard").size() == 2; }, 2000));
  EXPECT_TRUE(screen.findChildren<ClickableCard*>("profileCard").contains(card)) << "the first card stays";
  screen.hide();
  DiagnostiqueursCompanion third;
  third.nom = "Petit";
  repo.create(third);
  QTest::qWait(5);
  EXPECT_EQ(screen.findChildren<ClickableCard*>("profileCard").size(), 2);
  screen.show();
  EXPECT_EQ(screen.findChildren<ClickableCard*>("profileCard").size(), 3);
  EXPECT_EQ(screen.builds(), builds);
}

}  // namespace
