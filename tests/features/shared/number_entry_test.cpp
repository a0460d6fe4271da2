#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "features/biens/biens_repository.h"
#include "features/diagnostiqueur/diagnostiqueur_form_screen.h"
#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "features/diagnostiqueur/form_section_card.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/screens/dpe_generalites_screen.h"
#include "features/dpe/screens/dpe_quick_screen.h"
#include "features/dpe/screens/dpe_section_screen.h"
#include "features/dpeic/dpeic_creation_screen.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/gaz/gaz_appareil_screen.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_repository.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/mesurage/mesurage_simple_screen.h"
#include "features/mesurage/mesurage_triangulation_screen.h"
#include "features/mesurage/triangulation_canvas.h"
#include "features/missions/bien_selector_screen.h"
#include "features/missions/mission_bien.h"
#include "features/missions/mission_form_screen.h"
#include "features/missions/missions_repository.h"
#include "features/plomb/crep_piece_screen.h"
#include "features/plomb/crep_providers.h"
#include "features/termites/termites_home_screen.h"
#include "features/termites/termites_repository.h"
#include "shared/number_field.h"
#include "shared/text_format.h"
#include "support/dossier_screen_fixture.h"
#include "support/fake_save_timer.h"
#include "support/type_text.h"

namespace {

// Where every screen's navigation goes: nowhere.
class NoNavigation : public MissionNavigation {
 public:
  void go(const QString&) override {}
  void push(const QString&, const QObject*, Done) override {}
  void replace(QWidget*, const QString&) override {}
  void pushPage(QWidget* page) override { page->deleteLater(); }
  void pop(QWidget*, const QVariant&) override {}
};

// One kind of screen with numbers: how to open it on a field, how to confirm what was
// typed (when the screen asks for it), and what the database then holds.
struct Screen {
  const char* name;
  const char* field;
  std::function<QWidget*(DossierScreenFixture&)> open;
  std::function<void(QWidget*)> confirm;
  std::function<std::optional<double>(DossierScreenFixture&, QWidget*)> stored;
};

std::optional<double> number(const Json& v) { return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt; }

// A column of the collective DPE's building record, as stored.
std::optional<double> immeuble(DossierScreenFixture& f, const char* column) {
  const QVariant v = f.scope.read(dpeicRepoProvider, QString("m1"))->immeuble().value(column);
  return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}

DpeRepository& dpe(DossierScreenFixture& f) { return *f.scope.read(dpeRepoProvider, QString("m1")); }

void click(QWidget* screen, const char* button) {
  auto* b = screen->findChild<QPushButton*>(button);
  ASSERT_NE(b, nullptr) << button;
  b->click();
  DossierScreenFixture::settle();
}

// A square sketched on the triangulation canvas and closed: the first length is asked.
void sketchSquare(MesurageTriangulationScreen* s) {
  for (QPoint p : {QPoint(60, 60), QPoint(260, 60), QPoint(260, 220), QPoint(60, 220)})
    QTest::mouseClick(s->canvas(), Qt::LeftButton, {}, p);
  click(s, "fermer");
  click(s, "valider");
}

std::optional<double> dpeWall(DossierScreenFixture& f, const char* column) {
  const auto murs = dpe(f).list("dpe_murs");
  if (murs.size() != 1) return std::nullopt;
  return number(murs[0].value(column, Json()));
}

const std::vector<Screen>& screens() {
  static const std::vector<Screen> list{
      {"DPE quick entry, façade length", "longueur_sud",
       [](DossierScreenFixture& f) {
         auto* s = f.show(new DpeQuickScreen(f.scope, "m1"));
         s->setStep(1);
         return s;
       },
       {}, [](DossierScreenFixture&, QWidget* s) { return static_cast<DpeQuickScreen*>(s)->entry().longueurs[0]; }},
      {"DPE wall, length", "longueur_m",
       [](DossierScreenFixture& f) { return f.show(new DpeSectionScreen(f.scope, "m1", "murs")); },
       [](QWidget* s) { click(s, "enregistrer"); },
       [](DossierScreenFixture& f, QWidget*) { return dpeWall(f, "longueur_m"); }},
      {"DPE wall, height", "hauteur_m",
       [](DossierScreenFixture& f) { return f.show(new DpeSectionScreen(f.scope, "m1", "murs")); },
       [](QWidget* s) { click(s, "enregistrer"); },
       [](DossierScreenFixture& f, QWidget*) { return dpeWall(f, "hauteur_m"); }},
      {"DPE general data, surface", "surface_reference_m2",
       [](DossierScreenFixture& f) { return f.show(new DpeGeneralitesScreen(f.scope, "m1")); }, {},
       [](DossierScreenFixture& f, QWidget*) { return number(dpe(f).diag().value("surface_reference_m2", Json())); }},
      {"lead unit, measure", "mesure1_u",
       [](DossierScreenFixture& f) {
         UniteDiagCrep u;
         u.id = "u";
         u.pieceNom = "Salon";
         u.numUd = 1;
         u.nomUd = "Mur";
         u.nomUdLabel = "Mur A";
         f.scope.read(crepRepoProvider, {"m1", "CREP"})->addUds({u});
         return f.show(new CrepPieceScreen(f.scope, "m1", "CREP", "Salon"));
       },
       // Stored once the field is left (or typing stops).
       [](QWidget* s) { QTest::keyClick(s->findChild<QLineEdit*>("mesure1_u"), Qt::Key_Tab); },
       [](DossierScreenFixture& f, QWidget*) {
         return f.scope.read(crepRepoProvider, {"m1", "CREP"})->uds().first().mesure1;
       }},
      {"new room, length", "longueur",
       [](DossierScreenFixture& f) {
         auto* s = f.show(new MesurageSimpleScreen(f.scope, "m1", std::nullopt));
         typeText(s->findChild<QLineEdit*>("nom"), "Salon");
         typeText(s->findChild<QLineEdit*>("largeur"), "2");
         return s;
       },
       [](QWidget* s) { click(s, "enregistrer"); },
       [](DossierScreenFixture& f, QWidget*) -> std::optional<double> {
         const auto rooms = f.scope.read(mesurageRepoProvider, QString("m1"))->pieces();
         if (rooms.size() != 1) return std::nullopt;
         const Json parts = json::tryParse(rooms.front().value("parties_json").toString());
         if (!parts.is_array() || parts.size() != 1) return std::nullopt;
         return number(parts[0].value("longueur", Json()));
       }},
      {"property of a mission, price", "prixField",
       [](DossierScreenFixture& f) {
         const QString client = f.addClient("Martin", "Anne", {});
         f.setClient(client);
         BiensCompanion b;
         b.clientId = client;
         b.adresseRue = QString("rue des Lilas");
         b.ville = QString("Nîmes");
         const QString bien = BiensRepository(*f.scope.read(driftDbProvider)).create(b).id;
         f.scope.read(missionsRepositoryProvider)->setBiens("m1", {MissionBien(bien, {"DPE"}, 100.0)});
         return f.show(new BienSelectorScreen(f.scope, std::make_shared<NoNavigation>(), "m1", client));
       },
       [](QWidget* s) { static_cast<BienSelectorScreen*>(s)->validateButton()->click(); },
       [](DossierScreenFixture& f, QWidget*) -> std::optional<double> {
         const auto m = f.scope.read(missionsRepositoryProvider)->byId("m1");
         const auto biens = m ? parseMissionBiens(m->biens) : QList<MissionBien>();
         return biens.size() == 1 ? biens[0].prixHt : std::nullopt;
       }},
      {"triangulation, a length", "longueur",
       [](DossierScreenFixture& f) {
         auto* s = f.show(new MesurageTriangulationScreen(f.scope, "m1", std::nullopt));
         DossierScreenFixture::settle();
         sketchSquare(s);
         return s;
       },
       [](QWidget* s) { click(s, "suivant"); },
       [](DossierScreenFixture&, QWidget* s) -> std::optional<double> {
         const auto& measures = static_cast<MesurageTriangulationScreen*>(s)->model().measures();
         if (measures.isEmpty() || !measures[0].done) return std::nullopt;
         return text_format::parseDecimal(measures[0].value);
       }},
      {"collective DPE building, ceiling height", "hauteur_sous_plafond",
       [](DossierScreenFixture& f) -> QWidget* { return f.show(new DpeicCreationScreen(f.scope, "m1")); }, {},
       [](DossierScreenFixture& f, QWidget*) { return immeuble(f, "hauteur_sous_plafond"); }},
      {"gas appliance, power", "puissance_kw",
       [](DossierScreenFixture& f) {
         const QString id = f.scope.read(gazRepoProvider, QString("m1"))->addAppareil("Chaudière");
         return f.show(new GazAppareilScreen(f.scope, "m1", id));
       },
       {},
       [](DossierScreenFixture& f, QWidget*) -> std::optional<double> {
         const auto appareils = f.scope.read(gazRepoProvider, QString("m1"))->appareils();
         if (appareils.size() != 1 || appareils[0].value("puissance_kw").isNull()) return std::nullopt;
         return appareils[0].value("puissance_kw").toDouble();
       }},
  };
  return list;
}

// Types text key by key where the keyboard is, as a user does: each key goes to the widget
// that has the focus once the screen has reacted to the one before.
void typeKeys(QWidget* screen, const char* field, const QString& text) {
  auto* edit = screen->findChild<QLineEdit*>(field);
  ASSERT_NE(edit, nullptr) << field;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  DossierScreenFixture::settle();
  for (const QChar c : text) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "the field lost the keyboard";
    typeText(target, QString(c));
    DossierScreenFixture::settle();
  }
}

TEST(NumberEntryTest, EveryScreenStoresWhatIsTypedWithACommaOrAPoint) {
  const struct {
    const char* typed;
    double value;
  } cases[] = {{"9,5", 9.5}, {"12.35", 12.35}, {"9,20", 9.2}, {"0,75", 0.75}};
  for (const Screen& screen : screens())
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(screen.name) + " ← \"" + c.typed + "\"");
      DossierScreenFixture f;
      QWidget* s = screen.open(f);
      f.window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
      DossierScreenFixture::settle();
      typeKeys(s, screen.field, c.typed);
      auto* edit = s->findChild<QLineEdit*>(screen.field);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->text(), QString(c.typed)) << "the text stays as typed";
      if (screen.confirm) screen.confirm(s);
      const std::optional<double> stored = screen.stored(f, s);
      ASSERT_TRUE(stored.has_value());
      EXPECT_DOUBLE_EQ(*stored, c.value);
    }
}

// Screens whose numbers are whole: how to open one on its field, to have what was typed
// stored, and what the database holds.
struct WholeScreen {
  const char* name;
  const char* field;
  double max;
  std::function<QWidget*(DossierScreenFixture&)> open;
  std::function<void(QWidget*)> confirm;
  std::function<std::optional<double>(DossierScreenFixture&)> stored;
};

// A diagnostician's profile open on its invoicing section.
QWidget* openProfile(DossierScreenFixture& f) {
  f.mainDb().execute("INSERT INTO diagnostiqueur (id, updated_at, nom, civilite, forme_juridique) "
                     "VALUES ('p1', 'x', 'Leroy', 'Mme', 'SAS')");
  auto* s = f.show(new DiagnostiqueurFormScreen(std::make_shared<DiagnostiqueurRepository>(*f.scope.read(driftDbProvider)),
                                                QString("p1"), {}, std::make_unique<FakeSaveTimer>()));
  s->section("facturation")->setExpanded(true);
  return s;
}
void saveProfile(QWidget* s) { static_cast<DiagnostiqueurFormScreen*>(s)->flushPending(); }

const std::vector<WholeScreen>& wholeScreens() {
  static const std::vector<WholeScreen> list{
      {"mission, estimated duration", "duree", 7 * 24 * 60,
       [](DossierScreenFixture& f) -> QWidget* {
         f.setClient(f.addClient("Martin", "Anne", {}));
         return f.show(new MissionFormScreen(f.scope, std::make_shared<NoNavigation>(), QString("m1"), std::nullopt,
                                             std::nullopt, std::make_unique<FakeSaveTimer>()));
       },
       [](QWidget* s) { static_cast<MissionFormScreen*>(s)->controller()->saveNow(); },
       [](DossierScreenFixture& f) -> std::optional<double> {
         const auto m = f.scope.read(missionsRepositoryProvider)->byId("m1");
         return m && m->dureeEstimee ? std::optional<double>(double(*m->dureeEstimee)) : std::nullopt;
       }},
      {"termites, minutes on site", "temps_passe_minutes", 7 * 24 * 60,
       [](DossierScreenFixture& f) -> QWidget* { return f.show(new TermitesHomeScreen(f.scope, "m1")); }, {},
       [](DossierScreenFixture& f) -> std::optional<double> {
         const QVariant v = f.scope.read(termitesRepoProvider, QString("m1"))->diag().value("temps_passe_minutes");
         return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
       }},
      {"collective DPE building, number of levels", "nb_niveaux", 200,
       [](DossierScreenFixture& f) -> QWidget* { return f.show(new DpeicCreationScreen(f.scope, "m1")); }, {},
       [](DossierScreenFixture& f) { return immeuble(f, "nb_niveaux"); }},
      {"diagnostician, first invoice number", "numero_depart_factures", 999999999, openProfile, saveProfile,
       [](DossierScreenFixture& f) -> std::optional<double> {
         const auto p = DiagnostiqueurRepository(*f.scope.read(driftDbProvider)).byId("p1");
         return p ? std::optional<double>(double(p->numeroDepartFactures)) : std::nullopt;
       }},
      {"diagnostician, first quote number", "numero_depart_devis", 999999999, openProfile, saveProfile,
       [](DossierScreenFixture& f) -> std::optional<double> {
         const auto p = DiagnostiqueurRepository(*f.scope.read(driftDbProvider)).byId("p1");
         return p ? std::optional<double>(double(p->numeroDepartDevis)) : std::nullopt;
       }},
  };
  return list;
}

// The message under a field, empty when none shows.
QString messageOf(QWidget* screen, const char* field) {
  auto* edit = screen->findChild<QLineEdit*>(field);
  auto* message = edit ? edit->parentWidget()->findChild<QLabel*>("numberMessage") : nullptr;
  return message && message->isVisible() ? message->text() : QString();
}

TEST(NumberEntryTest, WholeNumbersAreStoredAndADecimalOrTooLargeOneIsRefused) {
  for (const WholeScreen& screen : wholeScreens()) {
    SCOPED_TRACE(screen.name);
    DossierScreenFixture f;
    QWidget* s = screen.open(f);
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    DossierScreenFixture::settle();
    typeKeys(s, screen.field, "120");
    if (screen.confirm) screen.confirm(s);
    EXPECT_EQ(screen.stored(f), 120.0);
    EXPECT_TRUE(messageOf(s, screen.field).isEmpty());
    // The user goes on elsewhere, then comes back to change it.
    s->findChild<QLineEdit*>(screen.field)->clearFocus();
    DossierScreenFixture::settle();

    typeKeys(s, screen.field, "4,5");
    EXPECT_EQ(s->findChild<QLineEdit*>(screen.field)->text(), "4,5");
    EXPECT_EQ(messageOf(s, screen.field), "Nombre entier attendu");
    if (screen.confirm) screen.confirm(s);
    EXPECT_EQ(screen.stored(f), 120.0) << "4 did not stay";

    typeKeys(s, screen.field, NumberField::textOf(screen.max * 10));
    EXPECT_TRUE(messageOf(s, screen.field).startsWith("Valeur attendue entre ")) << messageOf(s, screen.field).toStdString();
    if (screen.confirm) screen.confirm(s);
    EXPECT_EQ(screen.stored(f), 120.0);
  }
}

TEST(NumberEntryTest, ANumberOutOfItsBoundsIsRefusedWithAMessage) {
  DossierScreenFixture f;
  QWidget* s = f.show(new DpeGeneralitesScreen(f.scope, "m1"));
  f.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
  typeKeys(s, "nombre_niveaux", "12");
  EXPECT_EQ(number(dpe(f).diag().value("nombre_niveaux", Json())), 12.0);
  EXPECT_TRUE(messageOf(s, "nombre_niveaux").isEmpty());

  typeKeys(s, "annee_construction", "1975");
  EXPECT_EQ(number(dpe(f).diag().value("annee_construction", Json())), 1975.0);

  typeKeys(s, "nombre_niveaux", "137000");
  EXPECT_EQ(s->findChild<QLineEdit*>("nombre_niveaux")->text(), "137000");
  EXPECT_EQ(messageOf(s, "nombre_niveaux"), "Valeur attendue entre 1 et 200");
  EXPECT_EQ(number(dpe(f).diag().value("nombre_niveaux", Json())), 12.0) << "137000 is refused, and 137 did not stay";

  const Json hsp = dpe(f).diag().value("hauteur_sous_plafond_m", Json());
  typeKeys(s, "hauteur_sous_plafond_m", "3,1kg");
  EXPECT_EQ(messageOf(s, "hauteur_sous_plafond_m"), "Nombre attendu (ex. 9,5)");
  EXPECT_EQ(dpe(f).diag().value("hauteur_sous_plafond_m", Json()), hsp) << "3.1 did not stay";

  DossierScreenFixture g;
  QWidget* wall = g.show(new DpeSectionScreen(g.scope, "m1", "murs"));
  g.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&g.window));
  typeKeys(wall, "longueur_m", "1500");
  EXPECT_EQ(messageOf(wall, "longueur_m"), "Valeur attendue entre 0 et 1000");
  EXPECT_TRUE(static_cast<DpeSectionScreen*>(wall)->editMap()["longueur_m"].is_null()) << "150 did not stay";
}

}  // namespace
