#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "shared/navigation/router.h"
#include "features/dpe/ademe/ademe_import.h"
#include "features/dpe/audit/audit_actions.h"
#include "features/dpe/audit/audit_screen.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_providers.h"
#include "shared/chips.h"
#include "shared/info_banner.h"
#include "shared/snack_bar.h"
#include "support/dossier_screen_fixture.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/work_counts.h"

namespace {

// A small engine: each insulated wall, a ventilation and each renovated window lower the
// consumption; solar hot water makes it throw and a heat pump makes it run for ever.
const char* kFakeAuditEngine = R"(
function dpeCalculer(text) {
  var d = JSON.parse(text);
  var ecs = (d.ecsSystems || [])[0] || {};
  if (ecs.type_ecs === 'chauffe_eau_solaire_individuel') throw new Error('capteurs inconnus');
  var ch = (d.chauffages || [])[0] || {};
  if (ch.type_generateur === 'pac_air_eau') { while (true) {} }
  var cep = 480;
  (d.murs || []).forEach(function (m) { if (m.etat_isolation === 'isole') cep -= 100; });
  if (d.ventilation && d.ventilation.type_ventilation) cep -= 60;
  (d.baies || []).forEach(function (b) { if (b.type_vitrage === 'double_ir') cep -= 40; });
  var classe = cep <= 70 ? 'A' : cep <= 110 ? 'B' : cep <= 180 ? 'C' : cep <= 250 ? 'D' : cep <= 330 ? 'E' : cep <= 420 ? 'F' : 'G';
  return JSON.stringify({classe_dpe: classe, cep_m2_an: cep, eges_m2_an: cep / 10});
}
)";

const QString nnbsp(QChar(0x202F));

class AuditScreenTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  void SetUp() override { DpeCalcService::setScriptSource([] { return QString(kFakeAuditEngine); }); }
  void TearDown() override {
    DpeCalcService::setTimeLimit(savedLimit);
    DpeCalcService::setScriptSource({});
  }

  DpeRepository& repo() { return *scope.read(dpeRepoProvider, QString("m1")); }

  // Two outer walls and single glazing, no heating or ventilation row, calculated as G.
  void calculatedHouse(const Json& deperditions = Json::parse(R"({"murs": 60, "baies": 20, "dr": 20, "gv": 100})")) {
    repo().insert("dpe_murs", {{"nom", "Nord"}, {"surface_m2", 40}, {"etat_isolation", "non_isole"}});
    repo().insert("dpe_murs", {{"nom", "Sud"}, {"surface_m2", 30}, {"etat_isolation", "non_isole"}});
    repo().insert("dpe_baies", {{"surface_m2", 1.5}, {"nombre", 4}, {"type_vitrage", "simple"}});
    repo().updateDiag({{"classe_dpe", "G"},
                       {"classe_ges", "f"},
                       {"cep_m2_an", 480.4},
                       {"eges_m2_an", 48},
                       {"cout_annuel_min", 2100},
                       {"cout_annuel_max", 2900.5},
                       {"deperditions_json", json::str(json::dump(deperditions))}});
  }

  AuditScreen* open() { return show(new AuditScreen(scope, "m1")); }
  static QPushButton* simulateButton(AuditScreen* s) { return s->findChild<QPushButton*>("auditSimuler"); }
  static Chip* preset(AuditScreen* s, const QString& name) {
    for (Chip* c : s->findChildren<Chip*>("auditPreset"))
      if (c->property("scenario").toString() == name) return c;
    return nullptr;
  }
  static QString banner(AuditScreen* s) {
    auto* b = s->findChild<InfoBanner*>("auditEligibilite");
    return b ? b->text() : "<none>";
  }
  // Lets the widgets of the last rebuild go, and nothing else happen.
  static void dropReplaced() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  static QList<QWidget*> cards(AuditScreen* s) { return s->findChildren<QWidget*>("auditResultat"); }
  static QString cardText(QWidget* card, const char* name) {
    auto* l = card->findChild<QLabel*>(name);
    return l ? l->text() : "<none>";
  }
  static QString snack(AuditScreen* s) {
    SnackBar* bar = SnackBar::current(s);
    return bar ? bar->message() : QString();
  }
  bool settled(AuditScreen* s) {
    const bool done = waitFor([&] { return !s->isBusy(); }, 120000);
    settle();
    return done;
  }

  std::chrono::milliseconds savedLimit = DpeCalcService::timeLimit();
};

TEST_F(AuditScreenTest, OpenedFromItsRouteWithoutACalculatedDpeItOnlyWarns) {
  repo().insert("dpe_murs", {{"surface_m2", 40}});
  repo().updateDiag({{"classe_dpe", "null"}});
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/dpe/audit");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<AuditScreen*>(router.currentPage()) != nullptr; }));
  auto* screen = qobject_cast<AuditScreen*>(router.currentPage());
  EXPECT_EQ(screen->title(), "Audit énergétique");
  const auto banners = screen->findChildren<InfoBanner*>();
  ASSERT_EQ(banners.size(), 1);
  EXPECT_EQ(banners[0]->text(),
            "Calculez d'abord le DPE (onglet Résultats) : l'audit part de l'état initial du bâtiment.");
  EXPECT_EQ(simulateButton(screen), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("auditComposer"), nullptr);
}

TEST_F(AuditScreenTest, InitialStateSaleBannerPresetsAndComposer) {
  calculatedHouse(Json::parse(R"({"murs": 60, "baies": 20, "dr": 20, "gv": 100, "dp_murs": 999})"));
  auto* screen = open();

  const QStringList etat = labelTexts(screen->findChild<QWidget*>("auditEtatInitial"));
  for (const char* line : {"État initial du bâtiment", "G", "F", "480 kWhEP/m²/an", "48 kgCO₂/m²/an",
                           "2\u202F100 – 2\u202F901 €/an", "Déperditions par poste", "Murs", "60 %", "Baies vitrées", "20 %",
                           "Renouvellement d'air"})
    EXPECT_TRUE(etat.contains(QString::fromUtf8(line))) << line << " in " << etat.join('|').toStdString();
  EXPECT_EQ(screen->findChildren<QWidget*>("auditLossBar").size(), 3);
  // Each class badge says what it rates.
  QStringList rated;
  for (QLabel* l : screen->findChild<QWidget*>("auditEtatInitial")->findChildren<QLabel*>("classeBadgeLabel"))
    rated << l->text();
  EXPECT_EQ(rated, QStringList({"Classe DPE", "Climat (GES)"}));

  EXPECT_EQ(banner(screen), "Vente en monopropriété : audit énergétique obligatoire depuis le 1er avril 2023 pour un "
                           "bien de classe G.");

  QStringList chips;
  for (Chip* c : screen->findChildren<Chip*>("auditPreset")) chips << c->text();
  EXPECT_EQ(chips, QStringList({"Enveloppe d'abord (3)", "Systèmes performants (2)", "Rénovation globale (4)"}));

  auto subtitle = [&](const QString& id) { return screen->findChild<QLabel*>("actionSubtitle_" + id)->text(); };
  EXPECT_EQ(subtitle("ite"), "R ≥ 3,7 m².K/W (14 cm) — murs donnant sur l'extérieur\n70 m² concernés · 8" + nnbsp +
                                 "400 – 12" + nnbsp + "600 €");
  EXPECT_EQ(subtitle("vmc_df"), "Rendement échangeur ≥ 85 %\n6" + nnbsp + "000 – 10" + nnbsp + "000 €");
  EXPECT_EQ(subtitle("plancher"), "R ≥ 3 m².K/W (sous-face ou rénovation)\nNon applicable (déjà traité ou sans objet)");
  EXPECT_FALSE(screen->findChild<QCheckBox*>("action_plancher")->isEnabled());
  EXPECT_FALSE(screen->findChild<QCheckBox*>("action_combles")->isEnabled());

  EXPECT_EQ(simulateButton(screen)->text(), "Simuler ce scénario (0 action(s))");
  EXPECT_FALSE(simulateButton(screen)->isEnabled());
  screen->findChild<QCheckBox*>("action_iti")->click();
  settle();
  screen->findChild<QCheckBox*>("action_vmc_df")->click();
  settle();
  screen->findChild<QCheckBox*>("action_iti")->click();
  settle();
  screen->findChild<QCheckBox*>("action_fenetres")->click();
  settle();
  EXPECT_EQ(screen->selection(), QStringList({"vmc_df", "fenetres"}));
  EXPECT_TRUE(screen->findChild<QCheckBox*>("action_fenetres")->isChecked());
  EXPECT_EQ(simulateButton(screen)->text(), "Simuler ce scénario (2 action(s))");
  EXPECT_TRUE(simulateButton(screen)->isEnabled());

  // A sale banner for a dwelling out of the audit's scope.
  repo().updateDiag({{"classe_dpe", nullptr}, {"classe_energie", "b"}, {"classe_ges", "a"}});
  screen->bump();
  settle();
  EXPECT_EQ(banner(screen), "Classe B : audit énergétique réglementaire non requis à la vente.");
  EXPECT_EQ(screen->selection(), QStringList({"vmc_df", "fenetres"}));
}

TEST_F(AuditScreenTest, SimulationsListTheirResultsNewestFirstAndReplaceTheirName) {
  calculatedHouse();
  auto* screen = open();
  preset(screen, "Enveloppe d'abord")->click();
  dropReplaced();
  // Busy at once: one simulation at a time.
  EXPECT_TRUE(screen->isBusy());
  EXPECT_EQ(simulateButton(screen)->text(), "Calcul moteur 3CL…");
  EXPECT_FALSE(preset(screen, "Rénovation globale")->isEnabled());
  ASSERT_TRUE(settled(screen));

  ASSERT_EQ(cards(screen).size(), 1);
  QWidget* card = cards(screen)[0];
  EXPECT_EQ(cardText(card, "auditResultName"), "Enveloppe d'abord");
  EXPECT_EQ(cardText(card, "auditGain"), "−63 % de conso");
  EXPECT_EQ(cardText(card, "auditCep"), "CEP : 480 → 180 kWhEP/m²/an · GES : 18 kgCO₂/m²/an");
  EXPECT_EQ(cardText(card, "auditCout"), "Coût des travaux : 13" + nnbsp + "300 – 21" + nnbsp + "300 €");
  QStringList tags;
  for (QLabel* t : card->findChildren<QLabel*>("auditTag")) tags << t->text();
  EXPECT_EQ(tags, QStringList({"+4 classe(s)", "Sortie de passoire", "Étape intermédiaire C atteinte"}));
  QStringList actions;
  for (QLabel* a : card->findChildren<QLabel*>("auditResultAction")) actions << a->text();
  EXPECT_EQ(actions, QStringList({"• Isolation murs par l'extérieur (ITE)", "• Remplacement des menuiseries",
                                  "• VMC simple flux hygroréglable B"}));
  EXPECT_TRUE(labelTexts(screen).contains("Résultats simulés (moteur 3CL)"));

  screen->findChild<QCheckBox*>("action_vmc_df")->click();
  settle();
  simulateButton(screen)->click();
  ASSERT_TRUE(settled(screen));
  // The dossier changes meanwhile: the listed results keep the figures they were simulated on.
  repo().insert("dpe_murs", {{"surface_m2", 10}, {"etat_isolation", "non_isole"}});
  screen->bump();
  settle();
  preset(screen, "Enveloppe d'abord")->click();
  ASSERT_TRUE(settled(screen));

  ASSERT_EQ(cards(screen).size(), 2);
  EXPECT_EQ(cards(screen)[0]->property("scenario"), "Enveloppe d'abord");
  EXPECT_EQ(cardText(cards(screen)[0], "auditCout"), "Coût des travaux : 14" + nnbsp + "500 – 23" + nnbsp + "100 €");
  EXPECT_EQ(cards(screen)[1]->property("scenario"), "Scénario personnalisé");
  EXPECT_EQ(cardText(cards(screen)[1], "auditCep"), "CEP : 480 → 420 kWhEP/m²/an · GES : 42 kgCO₂/m²/an");
  EXPECT_EQ(cardText(cards(screen)[1], "auditCout"), "Coût des travaux : 6" + nnbsp + "000 – 10" + nnbsp + "000 €");
  EXPECT_EQ(screen->results().size(), 2u);
}

// The page is made once and follows the dossier in place: a work item ticked, a simulation
// and a write from another page never make it again; the ticked box keeps its widget and the
// keyboard; a write changes only the parts whose values changed, a preset that appears or
// goes adds or removes its one chip, and a result card is made again only when what it shows
// changed.
TEST_F(AuditScreenTest, ThePageFollowsTheDossierInPlace) {
  calculatedHouse();
  auto* screen = open();
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  using Kept = QHash<QString, QPointer<QWidget>>;
  auto chips = [&] {
    Kept out;
    for (Chip* c : screen->findChildren<Chip*>("auditPreset")) out.insert(c->property("scenario").toString(), c);
    return out;
  };
  auto cardOf = [&](const QString& name) -> QWidget* {
    for (QWidget* c : cards(screen))
      if (c->property("scenario").toString() == name) return c;
    return nullptr;
  };
  auto part = [&](const char* name) { return screen->findChild<QWidget*>(name); };
  auto subtitle = [&](const QString& id) { return screen->findChild<QLabel*>("actionSubtitle_" + id)->text(); };
  // Kept: the same widget, never deleted meanwhile.
  auto kept = [](const QPointer<QWidget>& before, QWidget* now) { return before && before.data() == now; };

  const int builds = screen->buildCount();
  const QPointer<QWidget> body = screen->body();
  const QPointer<QWidget> composer = part("auditComposer");
  const QPointer<QWidget> etat = part("auditEtatInitial");
  const QPointer<QWidget> saleBanner = part("auditEligibilite");
  const QPointer<QWidget> simulate = simulateButton(screen);
  const Kept presets = chips();
  ASSERT_EQ(presets.size(), 3);
  auto samePage = [&](const char* step) {
    EXPECT_TRUE(kept(body, screen->body())) << step;
    EXPECT_TRUE(kept(composer, part("auditComposer"))) << step;
    EXPECT_TRUE(kept(simulate, simulateButton(screen))) << step;
  };

  // Ticked from the keyboard: the box keeps its widget and the focus, the button counts it.
  auto* iti = screen->findChild<QCheckBox*>("action_iti");
  const QPointer<QWidget> itiKept = iti;
  iti->setFocus();
  QTest::keyClick(iti, Qt::Key_Space);
  settle();
  EXPECT_TRUE(kept(itiKept, screen->findChild<QCheckBox*>("action_iti")));
  EXPECT_TRUE(iti->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), iti);
  EXPECT_EQ(simulateButton(screen)->text(), "Simuler ce scénario (1 action(s))");
  EXPECT_EQ(screen->selection(), QStringList({"iti"}));

  // Two simulations add a card each, newest first; the first card stays.
  preset(screen, "Enveloppe d'abord")->click();
  ASSERT_TRUE(settled(screen));
  const QPointer<QWidget> enveloppe = cardOf("Enveloppe d'abord");
  ASSERT_NE(enveloppe, nullptr);
  simulateButton(screen)->click();
  ASSERT_TRUE(settled(screen));
  ASSERT_EQ(cards(screen).size(), 2);
  const QPointer<QWidget> perso = cards(screen)[0];
  EXPECT_EQ(perso->property("scenario"), "Scénario personnalisé");
  EXPECT_TRUE(kept(enveloppe, cards(screen)[1]));
  // The same scenario again: still one card for it, at the top, not made again.
  preset(screen, "Enveloppe d'abord")->click();
  ASSERT_TRUE(settled(screen));
  ASSERT_EQ(cards(screen).size(), 2);
  EXPECT_TRUE(kept(enveloppe, cards(screen)[0]));
  EXPECT_TRUE(kept(perso, cards(screen)[1]));
  EXPECT_EQ(screen->buildCount(), builds);
  samePage("own taps");
  EXPECT_EQ(QApplication::focusWidget(), iti);

  // Another page adds an outer wall: the wall items' costs follow, the rest stays.
  const QString plancherText = subtitle("plancher");
  repo().insert("dpe_murs", {{"nom", "Est"}, {"surface_m2", 10}, {"etat_isolation", "non_isole"},
                             {"donne_sur", "exterieur"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->updateCount(), builds + 1);
  samePage("a wall added");
  EXPECT_TRUE(kept(etat, part("auditEtatInitial")));
  EXPECT_TRUE(kept(saleBanner, part("auditEligibilite")));
  for (const QString& name : presets.keys()) EXPECT_TRUE(kept(presets.value(name), chips().value(name))) << name.toStdString();
  EXPECT_TRUE(kept(enveloppe, cardOf("Enveloppe d'abord")));
  EXPECT_TRUE(kept(perso, cardOf("Scénario personnalisé")));
  EXPECT_EQ(subtitle("ite"), "R ≥ 3,7 m².K/W (14 cm) — murs donnant sur l'extérieur\n80 m² concernés · 9" + nnbsp +
                                 "600 – 14" + nnbsp + "400 €");
  EXPECT_EQ(subtitle("plancher"), plancherText);
  EXPECT_TRUE(kept(itiKept, screen->findChild<QCheckBox*>("action_iti")));
  EXPECT_TRUE(iti->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), iti);
  EXPECT_EQ(screen->selection(), QStringList({"iti"}));

  // A heating and a ventilation that need no work: the systems preset goes and the two others
  // change; without the ventilation the systems preset comes back, the envelope one changes
  // again and the global one, the same as before, stays.
  repo().insert("dpe_chauffages", {{"type_generateur", "chaudiere_gaz_condensation"}});
  const QString ventilation = repo().insert("dpe_ventilations", {{"type_ventilation", "vmc_sf_hygroreglable_b"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  const Kept sound = chips();
  EXPECT_EQ(sound.keys().size(), 2);
  EXPECT_FALSE(sound.contains("Systèmes performants"));
  EXPECT_TRUE(presets.value("Systèmes performants").isNull());
  EXPECT_TRUE(presets.value("Enveloppe d'abord").isNull());
  EXPECT_EQ(qobject_cast<Chip*>(sound.value("Enveloppe d'abord"))->text(), "Enveloppe d'abord (2)");
  EXPECT_EQ(qobject_cast<Chip*>(sound.value("Rénovation globale"))->text(), "Rénovation globale (3)");
  repo().remove("dpe_ventilations", ventilation);
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  const Kept weak = chips();
  EXPECT_EQ(weak.size(), 3);
  EXPECT_EQ(qobject_cast<Chip*>(weak.value("Systèmes performants"))->text(), "Systèmes performants (1)");
  EXPECT_EQ(qobject_cast<Chip*>(weak.value("Enveloppe d'abord"))->text(), "Enveloppe d'abord (3)");
  EXPECT_TRUE(kept(sound.value("Rénovation globale"), weak.value("Rénovation globale")));
  samePage("presets");

  // The initial consumption calculated again: the state card and the result cards that
  // compare with it are made again; the sale banner (same class) stays.
  repo().updateDiag({{"cep_m2_an", 450.0}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->updateCount(), builds + 4);
  samePage("a new consumption");
  EXPECT_TRUE(etat.isNull());
  EXPECT_TRUE(labelTexts(part("auditEtatInitial")).contains("450 kWhEP/m²/an"));
  EXPECT_TRUE(kept(saleBanner, part("auditEligibilite")));
  ASSERT_EQ(cards(screen).size(), 2);
  EXPECT_TRUE(enveloppe.isNull());
  EXPECT_EQ(cards(screen)[0]->property("scenario"), "Enveloppe d'abord");
  EXPECT_EQ(cardText(cards(screen)[0], "auditCep"), "CEP : 450 → 180 kWhEP/m²/an · GES : 18 kgCO₂/m²/an");
  EXPECT_EQ(QApplication::focusWidget(), iti);
  EXPECT_TRUE(iti->isChecked());

  // Reset elsewhere: only the warning; calculated again, the page comes back whole with the
  // selection and the results of this visit.
  repo().updateDiag({{"classe_dpe", nullptr}, {"classe_ges", nullptr}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(simulateButton(screen), nullptr);
  EXPECT_EQ(screen->findChildren<InfoBanner*>().size(), 1);
  repo().updateDiag({{"classe_dpe", "E"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  ASSERT_NE(simulateButton(screen), nullptr);
  EXPECT_EQ(simulateButton(screen)->text(), "Simuler ce scénario (1 action(s))");
  EXPECT_TRUE(screen->findChild<QCheckBox*>("action_iti")->isChecked());
  EXPECT_EQ(cards(screen).size(), 2);
  EXPECT_EQ(banner(screen), "Vente en monopropriété : audit énergétique obligatoire à compter du 1er janvier 2025 "
                            "pour un bien de classe E.");
}

// A write made elsewhere is shown by reading only the rows it names (a wall, the general
// row), and the page then shows what a page built on the same data shows; the DPE calculated
// or reset since makes the page again by a build.
TEST_F(AuditScreenTest, AWriteElsewhereReadsItsRowsOnlyAndShowsWhatAFreshPageShows) {
  calculatedHouse();
  const QString ventilation = repo().insert("dpe_ventilations", {{"type_ventilation", "vmc_sf_hygroreglable_b"}});
  const std::vector<Json> walls = repo().list("dpe_murs");
  const QString nord = QString::fromStdString(walls.front()["id"].get<std::string>());
  auto* screen = open();
  settle();
  const int builds = screen->buildCount();
  RowsRead reads(repo().db(), {"diag_dpe", "dpe_murs", "dpe_baies", "dpe_ventilations", "dpe_chauffages",
                              "dpe_plafonds"});
  const auto rowsRead = [&] { return reads.take(); };
  struct Step {
    const char* what;
    std::function<void()> write;
    QString read;
    bool built;
  };
  const std::vector<Step> steps{
      {"a wall's surface", [&] { repo().update("dpe_murs", nord, {{"surface_m2", 55}}); }, "dpe_murs:1", false},
      {"a wall insulated", [&] { repo().update("dpe_murs", nord, {{"etat_isolation", "isole"}}); }, "dpe_murs:1",
       false},
      {"a wall added", [&] { repo().insert("dpe_murs", {{"nom", "Est"}, {"surface_m2", 10}}); }, "dpe_murs:1",
       false},
      {"the ventilation removed", [&] { repo().remove("dpe_ventilations", ventilation); }, "", false},
      {"a new consumption", [&] { repo().updateDiag({{"cep_m2_an", 450.0}}); }, "diag_dpe:1", false},
      {"the DPE reset", [&] { repo().updateDiag({{"classe_dpe", nullptr}, {"classe_ges", nullptr}}); }, "", true},
  };
  int patches = screen->inPlaceCount();
  int built = builds;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    rowsRead();  // what the write itself read
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ(screen->buildCount(), step.built ? ++built : built);
    EXPECT_EQ(screen->inPlaceCount(), step.built ? patches : ++patches);
    if (!step.built) EXPECT_EQ(rowsRead().toStdString(), step.read.toStdString());
    AuditScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
  }
}

TEST_F(AuditScreenTest, AFailingOrRunawaySimulationKeepsEarlierResultsAndTheScreenUsable) {
  calculatedHouse();
  auto* screen = open();
  preset(screen, "Enveloppe d'abord")->click();
  ASSERT_TRUE(settled(screen));
  DpeCalcService::setTimeLimit(std::chrono::milliseconds(300));

  screen->findChild<QCheckBox*>("action_ecs_solaire")->click();
  settle();
  simulateButton(screen)->click();
  ASSERT_TRUE(settled(screen));
  EXPECT_EQ(snack(screen).toStdString(), "Simulation : Calcul impossible : capteurs inconnus");

  // The heat pump never finishes in this engine: the time limit stops it.
  preset(screen, "Systèmes performants")->click();
  ASSERT_TRUE(settled(screen));
  EXPECT_EQ(snack(screen).toStdString(),
            "Simulation : Calcul interrompu : le moteur de calcul n'a pas répondu à temps. Relancez le calcul.");
  ASSERT_EQ(cards(screen).size(), 1);
  EXPECT_EQ(cards(screen)[0]->property("scenario"), "Enveloppe d'abord");
  EXPECT_TRUE(simulateButton(screen)->isEnabled());
  EXPECT_TRUE(preset(screen, "Rénovation globale")->isEnabled());
}

TEST_F(AuditScreenTest, LeavingTheScreenDuringASimulationDropsItsResult) {
  calculatedHouse();
  auto* screen = open();
  preset(screen, "Enveloppe d'abord")->click();
  EXPECT_TRUE(screen->isBusy());
  delete screen;
  // The engine answers its calls in turn: once this one is answered, the simulation's answer is posted.
  DpeCalcService::instance();
  settle();
  EXPECT_EQ(SnackBar::current(&window), nullptr);
}

TEST_F(AuditScreenTest, NoGainTextWithoutAnInitialConsumption) {
  calculatedHouse(Json::object());
  repo().updateDiag({{"cep_m2_an", nullptr}});
  auto* screen = open();
  EXPECT_FALSE(labelTexts(screen->findChild<QWidget*>("auditEtatInitial")).contains("Déperditions par poste"));
  preset(screen, "Enveloppe d'abord")->click();
  ASSERT_TRUE(settled(screen));
  ASSERT_EQ(cards(screen).size(), 1);
  EXPECT_EQ(cards(screen)[0]->findChild<QLabel*>("auditGain"), nullptr);
  EXPECT_EQ(cardText(cards(screen)[0], "auditCep"), "CEP : — → 180 kWhEP/m²/an · GES : 18 kgCO₂/m²/an");
}

// A published G-class house imported into the dossier and rated by the real engine: the global
// renovation that the screen proposes rates it better.
TEST_F(AuditScreenTest, GlobalRenovationOfAPublishedHouseRatesBetterWithTheRealEngine) {
  DpeCalcService::setScriptSource({});
  DpeCalcService::setTimeLimit(std::chrono::minutes(10));
  QFile xml(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory/2287E0142690M.xml"));
  ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
  importAdemeXml(QString::fromUtf8(xml.readAll()), repo());
  repo().saveEngineResult(DpeCalcService::instance()->calculer(repo().buildEngineParams()));
  const QString initial = json::getString(repo().diag(), "classe_dpe");
  ASSERT_GE(classeRank(initial), classeRank("F")) << initial.toStdString();

  auto* screen = open();
  ASSERT_NE(preset(screen, "Rénovation globale"), nullptr);
  preset(screen, "Rénovation globale")->click();
  ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }, 600000));
  settle();
  ASSERT_EQ(screen->results().size(), 1u) << snack(screen).toStdString();
  const QString simulated = json::getString(screen->results()[0].result, "classe_dpe");
  EXPECT_LT(classeRank(simulated), classeRank(initial)) << initial.toStdString() << " → " << simulated.toStdString();
}

}  // namespace
