#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/navigation/router.h"
#include "features/amiante/amiante_conclusion_screen.h"
#include "features/amiante/amiante_dashboard_screen.h"
#include "features/amiante/amiante_prelevement_screen.h"
#include "features/amiante/amiante_providers.h"
#include "features/amiante/amiante_zpso_screen.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/info_banner.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "support/dossier_screen_fixture.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/widget_text.h"

namespace {

class AmianteScreensTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  AmianteRepository& repo(const QString& type = "DTA") { return *scope.read(amianteRepoProvider, {"m1", type}); }

  QWidget* zpsoCard(QWidget* screen, const QString& id) {
    for (QWidget* w : screen->findChildren<QWidget*>("zpsoCard"))
      if (w->property("zpsoId").toString() == id) return w;
    return nullptr;
  }
  QDialog* openDialog(const QString& name) {
    for (QDialog* d : window.findChildren<QDialog*>(name))
      if (d->isVisible()) return d;
    return nullptr;
  }
  QStringList comboItems(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }
  QList<InfoBanner*> banners(QWidget* screen, const QString& name) {
    return screen->findChildren<InfoBanner*>(name);
  }
};

TEST_F(AmianteScreensTest, HomeShowsTheTypeZonesAndTheirResults) {
  auto* empty = show(new AmianteDashboardScreen(scope, "m1", "RAAT"));
  EXPECT_EQ(empty->title(), QString("Diagnostic Amiante"));
  QStringList texts = labelTexts(empty);
  EXPECT_TRUE(texts.contains("Repérage Avant Travaux (RAAT)\nListes concernées : A, B, C, AC, BC"));
  EXPECT_TRUE(texts.contains("Aucune ZPSO"));
  EXPECT_TRUE(texts.contains("ZPSO (0)"));
  EXPECT_TRUE(banners(empty, "presenceAmiante").isEmpty());

  const QString z = repo().addZpso();
  repo().updateZpso(z, {{"nom", "Plafond"}, {"materiau", "Dalles de faux plafond"}});
  const QString p = repo().addPrelevement(z);
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  texts = labelTexts(screen);
  EXPECT_TRUE(texts.contains("Dossier Technique Amiante (DTA)\nListes concernées : A, B"));
  EXPECT_TRUE(texts.contains("ZPSO (1)"));
  EXPECT_TRUE(texts.contains("ZPSO_0001 — Plafond"));
  EXPECT_TRUE(texts.contains("Ech_0001 · Plafond · Liste A"));
  QWidget* card = zpsoCard(screen, z);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->property("accentColor").value<QColor>().alpha(), 0) << "open zone";
  EXPECT_EQ(buttonWithText(card, "Statuer sans prélèvement"), nullptr) << "the zone has a sample";

  card->findChild<QPushButton*>("pill_Négatif")->click();
  settle();
  EXPECT_EQ(repo().prelevement(p)->value("resultat_labo").toString(), QString("Négatif"));
  card = zpsoCard(screen, z);
  EXPECT_EQ(card->property("accentColor").value<QColor>(), appTheme().semantic.success);
  EXPECT_TRUE(card->findChild<QPushButton*>("pill_Négatif")->property("current").toBool());

  card->findChild<QPushButton*>("pill_Positif")->click();
  settle();
  EXPECT_EQ(zpsoCard(screen, z)->property("accentColor").value<QColor>(), appTheme().semantic.danger);
  ASSERT_EQ(banners(screen, "presenceAmiante").size(), 1);
  EXPECT_EQ(banners(screen, "presenceAmiante")[0]->kind(), BannerKind::warning);

  // Deleting the zone asks first, naming its sample.
  zpsoCard(screen, z)->findChild<QToolButton*>("supprimerZpso")->click();
  settle();
  EXPECT_EQ(repo().zpsos().size(), 1);
  bool named = false;
  for (QDialog* d : window.findChildren<QDialog*>())
    if (d->isVisible()) named = labelTexts(d).join('\n').contains("et son prélèvement seront supprimés.");
  EXPECT_TRUE(named);
  ASSERT_TRUE(answer("Annuler"));
  EXPECT_EQ(repo().prelevements().size(), 1);
  zpsoCard(screen, z)->findChild<QToolButton*>("supprimerZpso")->click();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_TRUE(repo().zpsos().isEmpty());
  EXPECT_TRUE(repo().prelevements().isEmpty());
  EXPECT_TRUE(labelTexts(screen).contains("Aucune ZPSO"));
}

// The home follows a write in place: a sample's result set makes only its own line again
// and recolours its zone's card; a new sample adds one line, a zone deleted takes only its
// card; the other cards and lines, the button with the keyboard and the scroll stay.
TEST_F(AmianteScreensTest, TheHomeFollowsAWriteInPlace) {
  QStringList zones;
  QStringList samples;
  for (int i = 0; i < 8; ++i) {
    zones << repo().addZpso();
    repo().updateZpso(zones.last(), {{"nom", QString("Zone %1").arg(i)}, {"materiau", "Dalles"}});
    for (int k = 0; k < 2; ++k) samples << repo().addPrelevement(zones.last());
  }
  window.resize(1000, 600);
  auto* screen = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  settle();
  auto tiles = [&] {
    QHash<QString, QWidget*> byId;
    for (QWidget* w : screen->findChildren<QWidget*>("prelevementTile")) byId.insert(w->property("prelevementId").toString(), w);
    return byId;
  };
  auto cards = [&] {
    QHash<QString, QWidget*> byId;
    for (QWidget* w : screen->findChildren<QWidget*>("zpsoCard")) byId.insert(w->property("zpsoId").toString(), w);
    return byId;
  };
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 300);
  scroll->verticalScrollBar()->setValue(300);
  QPushButton* focused = zpsoCard(screen, zones[6])->findChild<QPushButton*>("ajouterPrelevement");
  focused->setFocus();
  const QHash<QString, QWidget*> tilesBefore = tiles();
  const QHash<QString, QWidget*> cardsBefore = cards();
  ASSERT_EQ(tilesBefore.size(), 16);
  ASSERT_EQ(cardsBefore.size(), 8);

  tilesBefore.value(samples[5])->findChild<QPushButton*>("pill_Positif")->click();
  settle();
  EXPECT_EQ(repo().prelevement(samples[5])->value("resultat_labo").toString(), QString("Positif"));
  const QHash<QString, QWidget*> tilesAfter = tiles();
  ASSERT_EQ(tilesAfter.size(), 16);
  for (auto it = tilesBefore.begin(); it != tilesBefore.end(); ++it) {
    if (it.key() == samples[5]) EXPECT_NE(tilesAfter.value(it.key()), it.value()) << "the line written is made again";
    else EXPECT_EQ(tilesAfter.value(it.key()), it.value());
  }
  EXPECT_TRUE(tilesAfter.value(samples[5])->findChild<QPushButton*>("pill_Positif")->property("current").toBool());
  EXPECT_EQ(cards(), cardsBefore);
  EXPECT_EQ(zpsoCard(screen, zones[2])->property("accentColor").value<QColor>(), appTheme().semantic.danger);
  EXPECT_EQ(banners(screen, "presenceAmiante").size(), 1);
  EXPECT_TRUE(focused->hasFocus());
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);

  // A sample added elsewhere, then a zone deleted.
  const QString added = repo().addPrelevement(zones[4]);
  scope.read(dossierTickProvider)->bump();
  settle();
  QHash<QString, QWidget*> more = tiles();
  EXPECT_EQ(more.size(), 17);
  for (auto it = tilesAfter.begin(); it != tilesAfter.end(); ++it) EXPECT_EQ(more.value(it.key()), it.value());
  EXPECT_EQ(cards(), cardsBefore);
  repo().deleteZpso(zones[1]);
  scope.read(dossierTickProvider)->bump();
  settle();
  const QHash<QString, QWidget*> left = cards();
  EXPECT_EQ(left.size(), 7);
  EXPECT_FALSE(left.contains(zones[1]));
  for (auto it = left.begin(); it != left.end(); ++it) EXPECT_EQ(cardsBefore.value(it.key()), it.value());
  EXPECT_EQ(tiles().size(), 15);
  EXPECT_TRUE(labelTexts(screen).contains("ZPSO (7)"));
  EXPECT_TRUE(focused->hasFocus());
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);

  // Not shown, the home does not build; shown again it builds once.
  const int builds = screen->buildCount();
  screen->hide();
  repo().updatePrelevement(samples[5], {{"resultat_labo", "Négatif"}});
  scope.read(dossierTickProvider)->bump();
  repo().updateZpso(zones[0], {{"nom", "Plafond"}});
  scope.read(dossierTickProvider)->bump();
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  screen->show();
  settle();
  EXPECT_EQ(screen->buildCount(), builds + 1);
  EXPECT_EQ(zpsoCard(screen, zones[0])->findChild<QLabel*>("zpsoTitre")->text(), QString("ZPSO_0001 — Plafond"));
  EXPECT_EQ(zpsoCard(screen, zones[2])->property("accentColor").value<QColor>().alpha(), 0) << "open again";
  EXPECT_EQ(banners(screen, "presenceAmiante").size(), 0);
}

TEST_F(AmianteScreensTest, UnsettledZonesBlockTheConclusions) {
  const QString z1 = repo().addZpso();
  repo().updateZpso(z1, {{"nom", "Plafond"}});
  const QString z2 = repo().addZpso();
  repo().updateZpso(z2, {{"nom", "Sol"}, {"decision_amiante", "Sur document consulté"}});
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/amiante/DTA");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<AmianteDashboardScreen*>(router.currentPage()) != nullptr; }));
  auto* screen = router.currentPage();

  screen->findChild<QPushButton*>("conclusions")->click();
  settle();
  QDialog* alert = nullptr;
  for (QDialog* d : routed->findChildren<QDialog*>("alertDialog"))
    if (d->isVisible()) alert = d;
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->findChild<QLabel*>("alertTitle")->text(), QString("Action requise"));
  EXPECT_EQ(alert->findChild<QLabel*>("alertMessage")->text(),
            QString("Statuez d'abord ces ZPSO (analyse ou décision) :\n\n• ZPSO_0001 Plafond"));
  alert->close();
  settle();
  EXPECT_EQ(router.currentPage(), screen);

  repo().updateZpso(z1, {{"decision_amiante", "Par jugement de l'opérateur"}});
  screen->findChild<QPushButton*>("conclusions")->click();
  EXPECT_EVENTUALLY_TRUE(qobject_cast<AmianteConclusionScreen*>(router.currentPage()) != nullptr);
}

TEST_F(AmianteScreensTest, SettleDialogOffersTheBasesOfTheMissionType) {
  const QString raatZone = repo("RAAT").addZpso();
  auto* raat = show(new AmianteDashboardScreen(scope, "m1", "RAAT"));
  zpsoCard(raat, raatZone)->findChild<QPushButton*>("statuerSansPrelevement")->click();
  QDialog* dialog = openDialog("statuerDialog");
  ASSERT_NE(dialog, nullptr);
  auto* decision = dialog->findChild<QComboBox*>("decision");
  EXPECT_EQ(comboItems(decision), QStringList({"Sur document consulté", "Sur ancienne analyse"}));
  auto* reference = dialog->findChild<QLineEdit*>("reference");
  EXPECT_TRUE(reference->isVisibleTo(dialog));
  decision->setCurrentIndex(1);
  EXPECT_TRUE(reference->isVisibleTo(dialog));
  EXPECT_EQ(dialog->findChild<SegmentedSelector*>("resultat")->value(), QString("Négatif"));
  typeText(reference, "  Rapport LabX n°12  ");
  dialog->findChild<QPushButton*>("valider")->click();
  settle();
  QVariantMap zone = *repo("RAAT").zpso(raatZone);
  EXPECT_EQ(zone.value("resultat_evaluation").toString(), QString("Négatif"));
  EXPECT_EQ(zone.value("decision_amiante").toString(), QString("Sur ancienne analyse"));
  EXPECT_EQ(zone.value("justification_decision").toString(), QString("Rapport LabX n°12"));
  EXPECT_EQ(zpsoCard(raat, raatZone)->property("accentColor").value<QColor>(), appTheme().semantic.success);

  const QString dtaZone = repo("DTA").addZpso();
  auto* dta = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
  zpsoCard(dta, dtaZone)->findChild<QPushButton*>("statuerSansPrelevement")->click();
  dialog = openDialog("statuerDialog");
  ASSERT_NE(dialog, nullptr);
  decision = dialog->findChild<QComboBox*>("decision");
  EXPECT_EQ(comboItems(decision),
            QStringList({"Par jugement de l'opérateur", "Sur document consulté", "Sur ancienne analyse"}));
  reference = dialog->findChild<QLineEdit*>("reference");
  EXPECT_FALSE(reference->isVisibleTo(dialog));
  decision->setCurrentIndex(1);
  EXPECT_TRUE(reference->isVisibleTo(dialog));
  typeText(reference, "DTA 2019");
  decision->setCurrentIndex(0);
  EXPECT_FALSE(reference->isVisibleTo(dialog));
  dialog->findChild<SegmentedSelector*>("resultat")->segment("Positif")->click();
  dialog->findChild<QPushButton*>("valider")->click();
  settle();
  zone = *repo("DTA").zpso(dtaZone);
  EXPECT_EQ(zone.value("resultat_evaluation").toString(), QString("Positif"));
  EXPECT_EQ(zone.value("decision_amiante").toString(), QString("Par jugement de l'opérateur"));
  EXPECT_EQ(zone.value("justification_decision").toString(), QString()) << "the hidden field is not kept";
  EXPECT_EQ(banners(dta, "presenceAmiante").size(), 1);
}

TEST_F(AmianteScreensTest, OperatorJudgementOnWorksSurveyIsFlaggedAndCannotBeChosen) {
  const QString z = repo("RAAT").addZpso();
  repo("RAAT").updateZpso(z, {{"decision_amiante", "Par jugement de l'opérateur"}});
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "RAAT", z));
  EXPECT_EQ(screen->title(), QString("ZPSO_0001"));
  EXPECT_EQ(banners(screen, "avantTravaux").size(), 1);
  EXPECT_EQ(banners(screen, "jugementNonConforme").size(), 1);
  auto* chips = screen->findChild<ChoiceChips*>("decisionChips");
  EXPECT_EQ(chips->chip("Par jugement de l'opérateur"), nullptr);
  EXPECT_EQ(chips->chips().size(), 3);
  EXPECT_EQ(screen->findChild<QLineEdit*>("justification_decision"), nullptr);

  chips->chip("Sur document consulté")->click();
  settle();
  EXPECT_EQ(repo("RAAT").zpso(z)->value("decision_amiante").toString(), QString("Sur document consulté"));
  EXPECT_TRUE(banners(screen, "jugementNonConforme").isEmpty());
  auto* reference = screen->findChild<QLineEdit*>("justification_decision");
  ASSERT_NE(reference, nullptr);
  typeText(reference, "DTA de 2015");
  EXPECT_EQ(repo("RAAT").zpso(z)->value("justification_decision").toString(), QString("DTA de 2015"));

  const QString dtaZone = repo("DTA").addZpso();
  repo("DTA").updateZpso(dtaZone, {{"decision_amiante", "Par jugement de l'opérateur"}});
  auto* dta = show(new AmianteZpsoScreen(scope, "m1", "DTA", dtaZone));
  EXPECT_TRUE(banners(dta, "avantTravaux").isEmpty());
  EXPECT_TRUE(banners(dta, "jugementNonConforme").isEmpty());
  EXPECT_TRUE(dta->findChild<ChoiceChips*>("decisionChips")->chip("Par jugement de l'opérateur")->isSelected());
}

TEST_F(AmianteScreensTest, NormPickerFillsTheZoneAndShowsGuidanceOnly) {
  scope.override(amianteNormeProvider, std::make_shared<NormeAmiante>(parseNormeAmiante(Json::parse(R"({"tableau_a1":[
    {"groupe":"Plafonds","items":[{"partie":"Plafond","ouvrage":"Flocage","aide_decision":"  Prélever toujours.  "},
                                  {"partie":"Faux plafond","ouvrage":"Dalles"}]},
    {"groupe":"Sols","items":[{"partie":"Sol","ouvrage":"Dalles vinyle"}]}]})"))));
  const QString z = repo().addZpso();
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "DTA", z));
  auto tiles = [&](BottomSheet* sheet) {
    QStringList out;
    for (QLabel* l : sheet->findChildren<QLabel*>("tileTitle")) out << l->text();
    return out;
  };

  screen->findChild<QPushButton*>("normeButton")->click();
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  EXPECT_EQ(tiles(sheet), QStringList({"Plafond", "Faux plafond", "Sol"}));
  auto* search = sheet->findChild<QLineEdit*>("normeSearch");
  search->setText("dalles");
  const QStringList lower = tiles(sheet);
  search->setText("DALLES");
  EXPECT_EQ(tiles(sheet), lower);
  EXPECT_EQ(lower, QStringList({"Faux plafond", "Sol"}));
  search->setText("PLAFOND FLO");
  EXPECT_TRUE(tiles(sheet).isEmpty());
  search->setText("FLOCAGE PLAF");
  ASSERT_EQ(tiles(sheet), QStringList({"Plafond"}));
  QTest::mouseClick(sheet->findChildren<ClickableCard*>("sheetTile")[0], Qt::LeftButton);
  settle();

  QVariantMap zone = *repo().zpso(z);
  EXPECT_EQ(zone.value("nom").toString(), QString("Plafond"));
  EXPECT_EQ(zone.value("materiau").toString(), QString("Flocage"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("nom")->text(), QString("Plafond"));
  ASSERT_EQ(banners(screen, "aideNorme").size(), 1);
  EXPECT_EQ(banners(screen, "aideNorme")[0]->text(), QString("Aide NF X 46-020 (non imprimée) : Prélever toujours."));
  for (const QVariant& v : zone.values()) EXPECT_FALSE(v.toString().contains("Prélever")) << "never stored";

  screen->findChild<QToolButton*>("fermerAide")->click();
  settle();
  EXPECT_TRUE(banners(screen, "aideNorme").isEmpty());
}

TEST_F(AmianteScreensTest, ZoneFormWritesRoomsConservationAndPresets) {
  scope.override(amiantePresetsProvider, std::make_shared<PresetsAmiante>(PresetsAmiante{{"Sol", "Dalles", "30x30"}}));
  const QString salon = addRoom("Salon");
  const QString cave = addRoom("Cave", "Sous-sol");
  const QString z = repo().addZpso();
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "DTA", z));

  auto* rooms = screen->findChild<FilterChips*>("piecesChips");
  ASSERT_NE(rooms, nullptr);
  rooms->chipFor(cave)->click();
  settle();
  screen->findChild<FilterChips*>("piecesChips")->chipFor(salon)->click();
  settle();
  EXPECT_EQ(AmianteRepository::textList(*repo().zpso(z), "pieces_concernees"), QStringList({cave, salon}));
  screen->findChild<FilterChips*>("piecesChips")->chipFor(cave)->click();
  settle();
  EXPECT_EQ(AmianteRepository::textList(*repo().zpso(z), "pieces_concernees"), QStringList({salon}));

  auto* conservation = screen->findChild<QComboBox*>("statut_conservation");
  EXPECT_EQ(conservation->currentIndex(), -1);
  conservation->setCurrentIndex(1);
  Q_EMIT conservation->activated(1);
  settle();
  EXPECT_EQ(repo().zpso(z)->value("statut_conservation").toString(), QString("AC1"));
  EXPECT_EQ(screen->findChild<QComboBox*>("statut_conservation")->currentText(),
            QString("AC1 — Action corrective 1er niveau"));

  typeText(screen->findChild<QLineEdit*>("localisation"), "Cave, mur nord");
  EXPECT_EQ(repo().zpso(z)->value("localisation").toString(), QString("Cave, mur nord"));

  screen->findChild<QPushButton*>("presetsButton")->click();
  auto* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  EXPECT_EQ(sheet->findChild<QLabel*>("sheetTitle")->text(), QString("Matériaux enregistrés (1)"));
  QTest::mouseClick(sheet->findChildren<ClickableCard*>("sheetTile")[0], Qt::LeftButton);
  settle();
  const QVariantMap zone = *repo().zpso(z);
  EXPECT_EQ(zone.value("nom").toString(), QString("Sol"));
  EXPECT_EQ(zone.value("materiau").toString(), QString("Dalles"));
  EXPECT_EQ(zone.value("caracteristiques").toString(), QString("30x30"));
  EXPECT_EQ(screen->findChild<QPlainTextEdit*>("caracteristiques")->toPlainText(), QString("30x30"));
}

TEST_F(AmianteScreensTest, UnknownIdsSayTheyAreMissing) {
  auto* zone = show(new AmianteZpsoScreen(scope, "m1", "DTA", "fantome"));
  EXPECT_TRUE(labelTexts(zone).contains("ZPSO introuvable"));
  auto* sample = show(new AmiantePrelevementScreen(scope, "m1", "DTA", "fantome"));
  EXPECT_TRUE(labelTexts(sample).contains("Prélèvement introuvable"));
  auto* ghost = show(new AmianteDashboardScreen(scope, "ghost", "DTA"));
  EXPECT_TRUE(labelTexts(ghost).contains("Erreur : Mission introuvable"));
  EXPECT_EQ(ghost->title(), QString());
}

TEST_F(AmianteScreensTest, SampleFormWritesItsChoicesAndAsksForTheStateOfAPositiveMaterial) {
  const QString salon = addRoom("Salon");
  const QString z = repo("Vente").addZpso();
  const QString p = repo("Vente").addPrelevement(z);
  auto* screen = show(new AmiantePrelevementScreen(scope, "m1", "Vente", p));
  EXPECT_EQ(screen->title(), QString("Ech_0001"));
  EXPECT_EQ(screen->findChild<ChoiceChips*>("listeChips")->selected(), QString("C"));
  EXPECT_EQ(screen->findChild<ChoiceChips*>("listeChips")->chips().size(), 5);
  EXPECT_TRUE(labelTexts(screen).contains("État de Conservation"));

  screen->findChild<ChoiceChips*>("pieceChips")->chipFor(salon)->click();
  settle();
  screen->findChild<ChoiceChips*>("listeChips")->chip("BC")->click();
  settle();
  Chip* positif = screen->findChild<ChoiceChips*>("resultatChips")->chip("Positif");
  positif->click();
  settle();
  const QVariantMap row = *repo("Vente").prelevement(p);
  EXPECT_EQ(row.value("piece_id").toString(), salon);
  EXPECT_EQ(row.value("liste").toString(), QString("BC"));
  EXPECT_EQ(row.value("resultat_labo").toString(), QString("Positif"));
  positif = screen->findChild<ChoiceChips*>("resultatChips")->chip("Positif");
  EXPECT_EQ(positif->fillColor(), appTheme().semantic.danger);
  EXPECT_EQ(positif->labelColor(), QColor(Qt::white));
  EXPECT_TRUE(labelTexts(screen).contains("État de Conservation (Requis)"));

  typeText(screen->findChild<QLineEdit*>("etat_conservation"), "Dégradé");
  EXPECT_EQ(repo("Vente").prelevement(p)->value("etat_conservation").toString(), QString("Dégradé"));
}

TEST_F(AmianteScreensTest, ClosingTheDiagnosticMarksItAndSaysSo) {
  const QString z = repo().addZpso();
  repo().updateZpso(z, {{"resultat_evaluation", "Positif"}, {"decision_amiante", "Sur document consulté"}});
  auto* screen = show(new AmianteConclusionScreen(scope, "m1", "DTA"));
  EXPECT_EQ(screen->title(), QString("Conclusions Amiante"));
  EXPECT_EQ(banners(screen, "conclusionBanner")[0]->kind(), BannerKind::warning);
  typeText(screen->findChild<QLineEdit*>("laboratoire"), "LabX");
  EXPECT_EQ(repo().diag().value("laboratoire").toString(), QString("LabX"));
  auto* cloturer = screen->findChild<QPushButton*>("cloturer");
  EXPECT_EQ(cloturer->text(), QString("Clôturer le diagnostic"));
  cloturer->click();
  settle();
  EXPECT_EQ(repo().diag().value("is_finished").toInt(), 1);
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), QString("Diagnostic Amiante terminé !"));
  EXPECT_EQ(screen->findChild<QPushButton*>("cloturer")->text(), QString("Diagnostic clôturé ✔"));
}

TEST_F(AmianteScreensTest, NewZoneIsListedAfterItsFormCloses) {
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/amiante/DAPP");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<AmianteDashboardScreen*>(router.currentPage()) != nullptr; }));
  auto* home = router.currentPage();
  EXPECT_TRUE(labelTexts(home).contains("Dossier Amiante Parties Privatives (DA-PP)\nListes concernées : A"));
  home->findChild<QPushButton*>("nouvelleZpso")->click();
  ASSERT_TRUE(waitFor([&] { return qobject_cast<AmianteZpsoScreen*>(router.currentPage()) != nullptr; }));
  auto* form = qobject_cast<AmianteZpsoScreen*>(router.currentPage());
  typeText(form->findChild<QLineEdit*>("nom"), "Conduit");
  router.pop(form);
  ASSERT_TRUE(waitFor([&] { return router.currentPage() == home; }));
  settle();
  EXPECT_TRUE(labelTexts(home).contains("ZPSO_0001 — Conduit"));
  EXPECT_TRUE(labelTexts(home).contains("ZPSO (1)"));
}

TEST_F(AmianteScreensTest, AFailedWriteIsShownAndNothingBreaks) {
  const QString z = repo().addZpso();
  dossierDb().execute(
      "CREATE TRIGGER plein BEFORE UPDATE ON zpso_amiante BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  auto* screen = show(new AmianteZpsoScreen(scope, "m1", "DTA", z));
  screen->findChild<ChoiceChips*>("decisionChips")->chip("Sur ancienne analyse")->click();
  settle();
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), QString("Erreur : disque plein"));
  EXPECT_TRUE(repo().zpso(z)->value("decision_amiante").isNull());
  EXPECT_FALSE(screen->findChild<ChoiceChips*>("decisionChips")->chip("Sur ancienne analyse")->isSelected());
  EXPECT_EQ(screen->title(), QString("ZPSO_0001"));
}

}  // namespace
