#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/navigation/router.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_visite_detail_screen.h"
#include "features/dpeic/dpeic_visites_screen.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/info_banner.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "support/dossier_screen_fixture.h"
#include "support/sheet_rows.h"
#include "support/widget_text.h"

namespace {

class DpeicVisitesScreensTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  DpeicVisitesScreensTest() {
    scope.override(dpeicDataProvider, std::make_shared<Json>(Json::parse(R"({
      "GENERATEURS": [{"value": "chaudiere-gaz", "label": "Chaudière gaz"}, {"value": "pac", "label": "PAC air/eau"}],
      "EMETTEURS": [{"value": "radiateurs", "label": "Radiateurs"}, {"value": "plancher", "label": "Plancher chauffant"}],
      "EMETTEURS_PAR_GENERATEUR": {"pac": ["plancher"]},
      "VENTILS": [{"value": "vmc-sf", "label": "VMC simple flux"}],
      "CATEGORIE_MARQUE_PAR_GENERATEUR": {"chaudiere-gaz": "chaudiere"},
      "MARQUES_PAR_CATEGORIE": {"chaudiere": [{"value": "Frisquet", "label": "Frisquet"}]}})")));
  }
  DpeicRepository& repo() { return *scope.read(dpeicRepoProvider, QString("m1")); }
  QString logement(const QString& lot, int aVisiter, int visite, int ordre) {
    return repo().insert(DpeicRepository::kLogements, {{"numero_lot", lot}, {"etage", "2"}, {"typologie", "T3"},
                                                       {"surface", 52.5}, {"a_visiter", aVisiter}, {"visite", visite},
                                                       {"ordre", ordre}});
  }
  SqlRow releve(const QString& id) { return repo().releve(id); }
  static QString header(QWidget* w, const char* name) { return w->findChild<SectionHeader*>(name)->title(); }
};

TEST_F(DpeicVisitesScreensTest, ListSplitsTheSample) {
  logement("1", 1, 0, 0);
  logement("2", 0, 1, 1);  // visited, out of the plan: still listed as visited
  logement("3", 0, 0, 2);
  auto* screen = show(new DpeicVisitesScreen(scope, "m1"));
  EXPECT_EQ(screen->title(), "Visites (BETA)");
  EXPECT_EQ(header(screen, "aVisiterHeader"), "À visiter (1)");
  EXPECT_EQ(header(screen, "visitesHeader"), "Visités (1)");
  EXPECT_TRUE(labelTexts(screen).contains("1 / 2 visités"));
  const auto cards = screen->findChildren<ClickableCard*>("logementCard");
  ASSERT_EQ(cards.size(), 2);
  EXPECT_TRUE(labelTexts(cards[0]).contains("Lot 1 · T3"));
  EXPECT_TRUE(labelTexts(cards[0]).contains("52.5 m² · intermediaire"));
  EXPECT_NE(buttonWithText(&window, "Terminer (1)"), nullptr);
}

TEST_F(DpeicVisitesScreensTest, DetailCountsWindowsAndBlocksOnMissingDimensions) {
  const QString id = logement("1", 1, 0, 0);
  repo().insert(DpeicRepository::kMenuiseriesTypes,
                {{"code", "F1"}, {"largeur", 1.2}, {"hauteur", 1.0}, {"materiau", "PVC"}, {"type_vitrage", "Double"}});
  repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "PF1"}, {"largeur", 0.9}, {"hauteur", 2.15}});
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  EXPECT_EQ(screen->title(), "Lot 1 · T3");
  EXPECT_EQ(screen->subtitle(), "Étage 2 · 52.5 m²");
  auto cards = [&] { return screen->findChildren<QFrame*>("menuiserieCard"); };
  ASSERT_EQ(cards().size(), 2);
  EXPECT_NE(cards()[1]->findChild<QWidget*>("aCompleterBadge"), nullptr);
  EXPECT_TRUE(screen->findChild<QPushButton*>("finalButton")->isEnabled());  // PF1 is not counted

  cards()[1]->findChild<QToolButton*>("plus")->click();
  settle();
  EXPECT_EQ(header(screen, "menuiseriesHeader"), "Menuiseries présentes (1)");
  EXPECT_FALSE(screen->findChild<QPushButton*>("finalButton")->isEnabled());
  EXPECT_EQ(screen->findChild<InfoBanner*>("dimensionsManquantes")->text(),
            "Dimensions de menuiseries manquantes : complète PF1 à l'inventaire avant de valider.");
  cards()[1]->findChild<QToolButton*>("moins")->click();
  settle();
  EXPECT_EQ(releve(id).value("menuiseries_placees").toString(), "[]");
  cards()[0]->findChild<QToolButton*>("plus")->click();
  settle();
  EXPECT_EQ(header(screen, "menuiseriesHeader"), "Menuiseries présentes (1)");
  EXPECT_TRUE(screen->findChild<QPushButton*>("finalButton")->isEnabled());

  screen->findChild<QPushButton*>("finalButton")->click();
  settle();
  const SqlRow row = *repo().byId(DpeicRepository::kLogements, id);
  EXPECT_EQ(row.value("visite").toInt(), 1);
  EXPECT_EQ(row.value("a_visiter").toInt(), 1);
  EXPECT_FALSE(releve(id).value("date_visite").isNull());
}

TEST_F(DpeicVisitesScreensTest, DetailFloorsConformityAndWalls) {
  const QString id = logement("1", 1, 0, 0);
  const QString mur = repo().insert(DpeicRepository::kParoisTypes, {{"code", "M1"}, {"orientation", "Sud"}});
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  screen->findChild<FilterChips*>("plancher_bas")->chipFor("terre-plein")->click();
  settle();
  EXPECT_EQ(repo().byId(DpeicRepository::kLogements, id)->value("plancher_bas").toString(), "terre-plein");
  screen->findChild<FilterChips*>("plancher_bas")->chipFor("terre-plein")->click();  // a second tap clears
  settle();
  EXPECT_TRUE(repo().byId(DpeicRepository::kLogements, id)->value("plancher_bas").isNull());

  screen->findChild<SegmentedSelector*>("confirmation")->segment("vu-isole")->click();
  settle();
  EXPECT_EQ(releve(id).value("confirmations_parois").toString(), "{\"" + mur + "\":\"vu-isole\"}");

  screen->findChild<ChoiceChips*>("conformite")->chipFor("anomalie")->click();
  settle();
  auto* notes = screen->findChild<QPlainTextEdit*>("notesConformite");
  ASSERT_NE(notes, nullptr);
  notes->setPlainText("Radiateur déposé");
  EXPECT_EQ(releve(id).value("notes").toString(), "Radiateur déposé");
  screen->findChild<ChoiceChips*>("conformite")->chipFor("conforme")->click();
  settle();
  EXPECT_EQ(screen->findChild<QPlainTextEdit*>("notesConformite"), nullptr);
  EXPECT_EQ(releve(id).value("notes").toString(), "Radiateur déposé");
  EXPECT_EQ(releve(id).value("conformite_syndic").toString(), "conforme");
}

TEST_F(DpeicVisitesScreensTest, HeatingSheetFollowsTheGenerator) {
  const QString id = logement("1", 1, 0, 0);
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  auto summaries = [&] {
    QStringList out;
    for (auto* l : screen->findChildren<QLabel*>("systemeResume")) out << l->text();
    return out;
  };
  EXPECT_EQ(summaries(), (QStringList{"Non renseigné", "Non renseigné", "Non renseignée"}));
  screen->openSysteme("chauffage");
  settle();
  auto* sheet = window.findChild<QWidget*>("systemeSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  auto* generateur = sheet->findChild<QComboBox*>("generateur");
  auto emetteurs = [&] {
    QStringList out;
    auto* box = sheet->findChild<QComboBox*>("emetteur");
    for (int i = 1; box && i < box->count(); ++i) out << box->itemData(i).toString();
    return out;
  };
  EXPECT_EQ(emetteurs(), (QStringList{"radiateurs", "plancher"}));
  EXPECT_EQ(sheet->findChild<QComboBox*>("marque"), nullptr);
  generateur->setCurrentIndex(1);
  Q_EMIT generateur->activated(1);  // chaudiere-gaz: no emitter list, a brand category
  EXPECT_EQ(emetteurs(), (QStringList{"radiateurs", "plancher"}));
  ASSERT_NE(sheet->findChild<QComboBox*>("marque"), nullptr);
  auto* marque = sheet->findChild<QComboBox*>("marque");
  Q_EMIT marque->activated(1);
  sheet->findChild<ChoiceChips*>("energie")->chipFor("Gaz")->click();
  generateur->setCurrentIndex(2);
  Q_EMIT generateur->activated(2);  // pac: its own emitters; the brand stays stored
  EXPECT_EQ(emetteurs(), QStringList{"plancher"});
  EXPECT_EQ(DpeicRepository::jsonMap(releve(id).value("chauffage")).dump(),
            R"({"generateur":"pac","marque":"Frisquet","energie":"Gaz"})");
  buttonWithText(sheet, "Enregistrer")->click();
  settle();
  EXPECT_EQ(summaries()[0], "PAC air/eau · Gaz · Frisquet");
}

TEST_F(DpeicVisitesScreensTest, UnknownDwelling) {
  const QString id = logement("1", 1, 0, 0);
  repo().remove(DpeicRepository::kLogements, id);
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  EXPECT_TRUE(labelTexts(screen).contains("Logement introuvable"));
}

}  // namespace
