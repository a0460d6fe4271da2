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
#include "support/widget_text.h"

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
  for (auto* b : card->findChildren<StatusBadge*>())
    if (b->isVisibleTo(card)) badges << b->label();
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

// A write of the profiles touches the cards of the profiles it names only: patched in
// place, added or removed at their place; a write elsewhere touches none, and a page not
// shown catches up once when shown.
TEST_F(DiagnostiqueursListScreenTest, AWriteTouchesOnlyTheCardsOfTheProfilesItNames) {
  auto profiles = std::shared_ptr<DiagnostiqueursListScreen::Profiles>(repo.watchAll());
  DiagnostiqueursListScreen list{profiles};
  list.show();
  QStringList ids;
  for (const char* nom : {"Martin", "Bernard", "Petit"}) {
    DiagnostiqueursCompanion c;
    c.nom = QString::fromUtf8(nom);
    ids << repo.create(c).id;
  }
  const auto cards = [&] { return list.findChildren<ClickableCard*>("profileCard"); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 3; }, 2000));
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  const auto cardOf = [&](const QString& id) -> ClickableCard* {
    for (ClickableCard* c : cards())
      if (c->property("profileId").toString() == id) return c;
    return nullptr;
  };
  // The cards in the order shown, and the profiles in the order stored.
  const auto shownOrder = [&] {
    QStringList shown;
    QLayout* column = list.findChild<QWidget*>("profileCards")->layout();
    for (int i = 0; i < column->count(); ++i) shown << column->itemAt(i)->widget()->property("profileId").toString();
    return shown;
  };
  const auto storedOrder = [&] {
    QStringList stored;
    for (const Diagnostiqueur& d : profiles->value()) stored << d.id;
    return stored;
  };
  ClickableCard* martin = cardOf(ids[0]);
  ClickableCard* petit = cardOf(ids[2]);
  const int builds = list.builds();
  int patches = list.patches();
  auto expectPatches = [&](int more) {
    EXPECT_EQ(list.patches() - patches, more);
    patches = list.patches();
    EXPECT_EQ(list.builds(), builds) << "the list is never made whole";
    EXPECT_EQ(shownOrder(), storedOrder());
  };

  tables.db->db().execute(
      "INSERT INTO tarifs (id, updated_at, label, prix_ht, tva, ordre) VALUES ('t1', '2026-01-01', 'DPE', 100, 20, 0)");
  settle();
  expectPatches(0);

  DiagnostiqueursCompanion renamed;
  renamed.nom = QStringLiteral("Martin-Durand");
  renamed.certificationsJson = QStringLiteral(R"([{"type":"DPE"}])");
  repo.update(ids[0], renamed);
  settle();
  expectPatches(1);
  EXPECT_EQ(cardOf(ids[0]), martin) << "the card written is patched, not made again";
  EXPECT_TRUE(labelTexts(martin).contains("Martin-Durand"));
  auto* badge = martin->findChild<StatusBadge*>("certificationBadge");
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->isVisibleTo(martin));
  EXPECT_EQ(badge->label(), "1 certification");

  DiagnostiqueursCompanion gone;
  gone.deletedAt = QStringLiteral("2026-01-02T00:00:00.000000Z");
  repo.update(ids[1], gone);
  settle();
  expectPatches(1);
  EXPECT_EQ(cardOf(ids[1]), nullptr);

  list.hide();
  DiagnostiqueursCompanion fourth;
  fourth.nom = QStringLiteral("Roux");
  const QString roux = repo.create(fourth).id;
  DiagnostiqueursCompanion petitRenamed;
  petitRenamed.nom = QStringLiteral("Petit-Roux");
  repo.update(ids[2], petitRenamed);
  settle();
  EXPECT_EQ(list.patches(), patches) << "not shown, the page waits";
  list.show();
  settle();
  expectPatches(2);
  EXPECT_EQ(cardOf(ids[2]), petit);
  EXPECT_TRUE(labelTexts(petit).contains("Petit-Roux"));
  EXPECT_NE(cardOf(roux), nullptr);
}

}  // namespace
