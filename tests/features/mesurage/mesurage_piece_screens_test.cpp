#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QFrame>

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

#include "features/mesurage/mesurage_part_line.h"
#include "features/mesurage/mesurage_parts.h"
#include "features/mesurage/mesurage_piece_detail_screen.h"
#include "features/mesurage/mesurage_simple_screen.h"
#include "mesurage_fixture.h"
#include "shared/clickable_card.h"
#include "shared/leica_disto.h"
#include "shared/material_icons.h"
#include "shared/number_field.h"
#include "shared/pictured_button.h"
#include "shared/segmented_selector.h"
#include "shared/text_label.h"
#include "shared/toggle_switch.h"
#include "support/dossier_screen_fixture.h"
#include "support/light_theme_scope.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/work_counts.h"

namespace {

class MesuragePieceScreensTest : public ::testing::Test {
 protected:
  MesurageSimpleScreen* simple(const QString& pieceId = {}) {
    return f.open<MesurageSimpleScreen>("/missions/" + f.missionId + "/mesurage/simple" +
                                        (pieceId.isEmpty() ? QString() : "?piece=" + pieceId));
  }
  MesuragePieceDetailScreen* detail(const QString& pieceId) {
    return f.open<MesuragePieceDetailScreen>("/missions/" + f.missionId + "/mesurage/piece/" + pieceId);
  }
  static QLineEdit* field(QWidget* screen, const QString& name) { return screen->findChild<QLineEdit*>(name); }
  static QString computed(QWidget* screen) { return screen->findChild<QLabel*>("surfaceCalculee")->text(); }
  static QStringList column(QWidget* screen, const QString& name) {
    return MesurageFixture::texts(screen->findChildren<QLabel*>(name));
  }
  // A column of the parts' lines: their names, surfaces or marks.
  static QStringList partColumn(QWidget* screen, QStringList (*of)(const MesurePartLine*)) {
    QStringList out;
    for (const MesurePartLine* line : screen->findChildren<MesurePartLine*>()) out << of(line);
    return out;
  }
  static QStringList names(const MesurePartLine* line) { return {line->name()}; }
  static QStringList surfaces(const MesurePartLine* line) { return {line->surface()}; }
  static QStringList marks(const MesurePartLine* line) { return line->marks(); }

  MesurageFixture f;
};

TEST_F(MesuragePieceScreensTest, SimplePartSurfaceAndItsRefusal) {
  MesurageSimpleScreen* screen = simple();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString("Nouvelle pièce"));
  typeText(field(screen, "longueur"), "4,20");
  typeText(field(screen, "largeur"), "3.10");
  screen->findChild<SegmentedSelector*>("mode")->segment("retrancher")->click();
  typeText(field(screen, "ajustement"), "1.5");
  EXPECT_EQ(computed(screen), QString("11,52 m²"));

  // A triangle's fields are made once it is chosen: the form is made, hidden and destroyed
  // without them for every rectangle.
  EXPECT_EQ(field(screen, "base"), nullptr);
  EXPECT_EQ(field(screen, "hauteur"), nullptr);
  screen->findChild<SegmentedSelector*>("forme")->segment("triangle")->click();
  EXPECT_FALSE(field(screen, "longueur")->isVisibleTo(screen));
  ASSERT_NE(field(screen, "base"), nullptr);
  EXPECT_TRUE(field(screen, "base")->isVisibleTo(screen));
  typeText(field(screen, "base"), "3");
  typeText(field(screen, "hauteur"), "2");
  field(screen, "ajustement")->setText("5");
  EXPECT_EQ(computed(screen), QString("0,00 m²"));
  field(screen, "nom")->setText("Salon");
  screen->saveButton()->click();
  EXPECT_EQ(f.snack(), QString("La surface calculée doit être supérieure à 0."));
  field(screen, "ajustement")->setText("");
  EXPECT_EQ(computed(screen), QString("3,00 m²"));

  field(screen, "nom")->setText(" ");
  screen->saveButton()->click();
  EXPECT_EQ(f.snack(), QString("Le nom de la pièce est requis."));
  EXPECT_TRUE(f.repo().pieces().empty());
  EXPECT_EQ(f.router->currentPage(), screen);
}

// Where the Carrez flag is set, the form says that a ceiling under 1.80 m keeps the
// surface out of Carrez whatever the flag.
TEST_F(MesuragePieceScreensTest, ALowCeilingIsSaidBesideTheCarrezFlag) {
  MesurageSimpleScreen* screen = simple();
  ASSERT_NE(screen, nullptr);
  auto* note = screen->findChild<QLabel*>("noteCarrez");
  ASSERT_NE(note, nullptr);
  for (const auto& [typed, shown] : {std::pair{"2,50", false}, std::pair{"1,50", true}, std::pair{"1.8", false},
                                     std::pair{"", false}, std::pair{"1,79", true}}) {
    field(screen, "hauteurSousPlafond")->setText(QString::fromUtf8(typed));
    EXPECT_EQ(note->isVisibleTo(screen), shown) << typed;
  }
  EXPECT_TRUE(note->text().contains("jamais comptée en Carrez"));
}

TEST_F(MesuragePieceScreensTest, NewRoomHoldsItsSinglePart) {
  MesurageSimpleScreen* screen = simple();
  ASSERT_NE(screen, nullptr);
  screen->findChild<ChipWrap*>("nomsRapides")->chip("Cuisine")->click();
  EXPECT_EQ(field(screen, "nom")->text(), QString("Cuisine"));
  typeText(field(screen, "description"), "Sol abîmé");
  typeText(field(screen, "longueur"), "4");
  typeText(field(screen, "largeur"), "2,5");
  typeText(field(screen, "hauteurSousPlafond"), "2,45");
  screen->findChild<SwitchTile*>("inclure_carrez")->setChecked(false);
  screen->findChild<QPlainTextEdit*>("notes")->setPlainText("  Note  ");
  screen->saveButton()->click();

  const auto rooms = f.repo().pieces();
  ASSERT_EQ(rooms.size(), 1u);
  const SqlRow& r = rooms.front();
  EXPECT_EQ(r.value("niveau").toString(), QString("RDC"));
  EXPECT_EQ(r.value("description").toString(), QString("Sol abîmé"));
  EXPECT_EQ(r.value("notes").toString(), QString("Note"));
  EXPECT_DOUBLE_EQ(r.value("hauteur_sous_plafond").toDouble(), 2.45);
  EXPECT_EQ(r.value("surface_nette").toDouble(), 10);
  EXPECT_EQ(r.value("inclure_carrez").toInt(), 0);
  EXPECT_EQ(r.value("inclure_habitable").toInt(), 1);
  EXPECT_EQ(r.value("forme_simple").toString(), QString("rectangle"));
  const QList<Json> parts = MesurageRepository::partiesOf(r);
  ASSERT_EQ(parts.size(), 1);
  QStringList keys;
  for (auto it = parts[0].begin(); it != parts[0].end(); ++it) keys << QString::fromStdString(it.key());
  EXPECT_EQ(keys, (QStringList{"id", "surface", "inclure_habitable", "inclure_carrez", "inclure_reference",
                               "inclure_au_sol", "forme_simple", "longueur", "largeur", "mode_calcul", "created_at"}));
  EXPECT_EQ(parts[0]["largeur"].dump(), "2.5");
  EXPECT_EQ(parts[0]["longueur"].dump(), "4.0");
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != screen);
}

TEST_F(MesuragePieceScreensTest, LeavingANewRoomWithWhatWasTypedAsksFirst) {
  MesurageSimpleScreen* screen = simple();
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(f.leave(screen, "Oui")) << "nothing typed: no question";
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != screen);

  screen = simple();
  typeText(field(screen, "longueur"), "4,5");
  ASSERT_TRUE(f.leave(screen, "Non"));
  EXPECT_EQ(f.router->currentPage(), screen);
  EXPECT_EQ(field(screen, "longueur")->text(), QString("4,5"));

  ASSERT_TRUE(f.leave(screen, "Oui"));
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != screen);
  EXPECT_TRUE(f.repo().pieces().empty());
}

TEST_F(MesuragePieceScreensTest, ASecondPartKeepsTheRoomFlagWhileTotalsCountEachPart) {
  const QString id = f.room("Salon", "R+1", 10, kAllFlags10);
  f.repo().update(id, {{"hauteur_sous_plafond", 2.5}, {"notes", "ancienne"}, {"description", "Parquet"}});
  MesurageSimpleScreen* screen = simple(id);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString("Ajouter une partie"));
  EXPECT_EQ(field(screen, "nom"), nullptr);
  EXPECT_EQ(screen->saveButton()->text(), QString("Ajouter cette partie"));
  typeText(field(screen, "longueur"), "2");
  typeText(field(screen, "largeur"), "2,5");
  screen->findChild<SwitchTile*>("inclure_carrez")->setChecked(false);
  screen->saveButton()->click();

  const auto row = f.repo().byId(id);
  EXPECT_EQ(row->value("inclure_carrez").toInt(), 1);
  EXPECT_EQ(row->value("surface_brute").toDouble(), 15);
  EXPECT_EQ(row->value("niveau").toString(), QString("R+1")) << "name and level are not written";
  EXPECT_EQ(row->value("hauteur_sous_plafond").toDouble(), 2.5);
  EXPECT_EQ(row->value("notes").toString(), QString("ancienne"));
  EXPECT_EQ(row->value("description").toString(), QString("Parquet"));
  EXPECT_EQ(MesurageRepository::partiesOf(*row).size(), 2);
  const SurfaceTotaux t = f.repo().totaux();
  EXPECT_EQ(t.habitable, 15);
  EXPECT_EQ(t.carrez, 10);
}

// A room known only by its whole surface keeps it as its first part when a part is added.
TEST_F(MesuragePieceScreensTest, APartAddsToARoomMeasuredWhole) {
  const QString id = f.room("Cuisine", "RDC", 15);
  f.repo().update(id, {{"inclure_carrez", 0}});
  MesurageSimpleScreen* screen = simple(id);
  ASSERT_NE(screen, nullptr);
  typeText(field(screen, "longueur"), "2");
  typeText(field(screen, "largeur"), "1");
  screen->saveButton()->click();
  const auto row = f.repo().byId(id);
  EXPECT_EQ(row->value("surface_brute").toDouble(), 17);
  EXPECT_EQ(row->value("surface_nette").toDouble(), 17);
  const QList<Json> parts = MesurageRepository::partiesOf(*row);
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(mesurage_parts::surfaceOf(parts[0]), 15);
  EXPECT_FALSE(mesurage_parts::flagOf(parts[0], "inclure_carrez")) << "the whole room keeps its flags";
  EXPECT_EQ(f.repo().totaux().carrez, 2);
}

TEST_F(MesuragePieceScreensTest, LaserMetreReadingsAndARoomGoneMeanwhile) {
  LeicaDisto::setEnabled(true);
  const QString id = f.room("Salon", "RDC");
  MesurageSimpleScreen* screen = simple(id);
  ASSERT_NE(screen, nullptr);
  typeText(field(screen, "longueur"), "&;é\"',");
  EXPECT_EQ(field(screen, "longueur")->text(), QString("1.234"));
  typeText(field(screen, "largeur"), "2m");
  EXPECT_EQ(field(screen, "largeur")->text(), QString("2"));
  EXPECT_EQ(computed(screen), QString("2,47 m²"));
  LeicaDisto::setEnabled(false);

  f.repo().purge(id);
  screen->saveButton()->click();
  EXPECT_EQ(f.snack(), QString("Pièce introuvable"));
  EXPECT_EQ(f.router->currentPage(), screen) << "the entries stay on screen";
  EXPECT_TRUE(f.repo().pieces().empty());
}

TEST_F(MesuragePieceScreensTest, DisplayedRowsOfEachKindOfRoom) {
  // Triangulation: stored zones, then what they leave of the gross surface.
  const QString tri = f.room("Séjour", "RDC", 20, R"([{"points":[],"surface":12},{"points":[],"surface":6}])",
                             "triangulation");
  MesuragePieceDetailScreen* screen = detail(tri);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString("Séjour"));
  EXPECT_EQ(screen->subtitle(), QString("Détail des Mesures — RDC"));
  EXPECT_EQ(partColumn(screen, surfaces), (QStringList{"12,00", "6,00", "2,00"}));
  EXPECT_EQ(column(screen, "syntheseValeur"), (QStringList{"20,00 m²", "20,00 m²", "20,00 m²", "20,00 m²"}));
  // A triangulated room whose net surface takes an adjustment off its zones: the room's
  // one figure, as the dashboard and the reports count it, not the zones' sum.
  const QString cut = f.room("Bureau", "R+1", 5, R"([{"points":[],"surface":6}])", "triangulation");
  f.repo().update(cut, {{"surface_brute", 6}, {"retranchement", 1}, {"mode_calcul", "retrancher"}});
  screen = detail(cut);
  EXPECT_EQ(column(screen, "syntheseValeur"), (QStringList{"5,00 m²", "5,00 m²", "5,00 m²", "5,00 m²"}));

  // A simple room measured without parts: one row carrying the room's flags, not deletable.
  const QString whole = f.room("Cuisine", "RDC", 15);
  f.repo().update(whole, {{"inclure_carrez", 0}});
  screen = detail(whole);
  EXPECT_EQ(partColumn(screen, surfaces), QStringList{"15,00"});
  EXPECT_EQ(partColumn(screen, marks), (QStringList{"✓", "—", "✓", "✓"}));
  screen->findChild<QToolButton*>("supprimerPartie")->click();
  MesurageFixture::press(f.dialog("confirmDialog"), "Oui, supprimer");
  EXPECT_EQ(f.repo().byId(whole)->value("surface_brute").toDouble(), 15);

  // Nothing measured, whatever the method: the choice of a method.
  const QString scan = f.room("Garage", "RDC", 0, "[]", "lidar");
  screen = detail(scan);
  ASSERT_NE(screen->findChild<QWidget*>("choixMethode"), nullptr);
  screen->findChild<ClickableCard*>("scanLidar")->clicked();
  QDialog* info = f.dialog("infoDialog");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->windowTitle(), QString("LiDAR non disponible"));
  MesurageFixture::press(info, "OK");
  screen->findChild<ClickableCard*>("calculSimple")->clicked();
  EXPECT_EVENTUALLY_EQ(f.router->location(), "/missions/" + f.missionId + "/mesurage/simple?piece=" + scan);

  auto* none = qobject_cast<QLabel*>(detail("ghost")->body());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->text(), QString("Pièce introuvable"));
}

TEST_F(MesuragePieceScreensTest, DeletingAPartRecomputesTheRoom) {
  const char* twoParts =
      R"([{"surface":10,"inclure_habitable":true,"inclure_carrez":true,"inclure_reference":true,"inclure_au_sol":true},)"
      R"({"surface":5,"inclure_habitable":true,"inclure_carrez":false,"inclure_reference":false,"inclure_au_sol":true}])";
  const QString id = f.room("Salon", "RDC", 15, twoParts);
  MesuragePieceDetailScreen* screen = detail(id);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(column(screen, "syntheseValeur"), (QStringList{"15,00 m²", "10,00 m²", "10,00 m²", "15,00 m²"}));
  screen->findChildren<QToolButton*>("supprimerPartie").at(0)->click();
  QDialog* ask = f.dialog("confirmDialog");
  ASSERT_NE(ask, nullptr);
  MesurageFixture::press(ask, "Annuler");
  EXPECT_EQ(MesurageRepository::partiesOf(*f.repo().byId(id)).size(), 2);

  screen->findChildren<QToolButton*>("supprimerPartie").at(0)->click();
  MesurageFixture::press(f.dialog("confirmDialog"), "Oui, supprimer");
  const auto row = f.repo().byId(id);
  EXPECT_EQ(row->value("surface_brute").toDouble(), 5);
  EXPECT_EQ(row->value("surface_nette").toDouble(), 5);
  EXPECT_EQ(row->value("inclure_carrez").toInt(), 0);
  EXPECT_EQ(row->value("inclure_au_sol").toInt(), 1);
  EXPECT_EVENTUALLY_EQ(partColumn(screen, surfaces), QStringList{"5,00"});
}

// The room's page follows it in place: a part deleted here or written elsewhere changes
// its own line and the synthesis only; the other lines, the buttons and the page stay.
TEST_F(MesuragePieceScreensTest, PartsFollowTheRoomInPlace) {
  auto part = [](const char* id, double surface, bool carrez) {
    return QString(R"({"id":"%1","surface":%2,"inclure_habitable":true,"inclure_carrez":%3,)"
                   R"("inclure_reference":true,"inclure_au_sol":true})")
        .arg(id)
        .arg(surface)
        .arg(carrez ? "true" : "false");
  };
  auto parts = [&](const QStringList& list) { return "[" + list.join(',') + "]"; };
  const QString id = f.room("Salon", "RDC", 18, parts({part("a", 10, true), part("b", 5, false), part("c", 3, true)}));
  MesuragePieceDetailScreen* screen = detail(id);
  ASSERT_NE(screen, nullptr);
  QApplication::processEvents();
  auto lines = [&] { return screen->findChildren<QWidget*>("partieLigne"); };
  const QList<QWidget*> before = lines();
  ASSERT_EQ(before.size(), 3);
  QWidget* body = screen->body();
  auto* add = screen->findChild<QPushButton*>("ajouterPartie");
  auto* reinit = screen->findChild<QPushButton*>("reinitialiser");
  EXPECT_EQ(column(screen, "syntheseValeur"), (QStringList{"18,00 m²", "13,00 m²", "18,00 m²", "18,00 m²"}));
  auto* synthese = screen->findChild<QFrame*>("synthese");

  before[1]->findChild<QToolButton*>("supprimerPartie")->click();
  MesurageFixture::press(f.dialog("confirmDialog"), "Oui, supprimer");
  QApplication::processEvents();
  EXPECT_EQ(lines(), (QList<QWidget*>{before[0], before[2]})) << "only the deleted part's line goes";
  EXPECT_EQ(partColumn(screen, names), (QStringList{"Partie 1", "Partie 2"}));
  EXPECT_EQ(column(screen, "syntheseValeur"), (QStringList{"13,00 m²", "13,00 m²", "13,00 m²", "13,00 m²"}));
  EXPECT_EQ(screen->findChild<QFrame*>("synthese"), synthese) << "the totals show in their own labels";

  // Another room written: this page does not build.
  const int builds = screen->buildCount();
  f.repo().update(f.room("Cuisine", "RDC", 9), {{"surface_brute", 12}});
  f.bump();
  QApplication::processEvents();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->body(), body);
  EXPECT_EQ(screen->findChild<QPushButton*>("ajouterPartie"), add);
  EXPECT_EQ(screen->findChild<QPushButton*>("reinitialiser"), reinit);

  // Written elsewhere: the changed part's line shows its new surface and marks in place,
  // a new part gets one line more.
  const SqlRow room = *f.repo().byId(id);
  f.repo().update(id, mesurage_parts::partsColumns(room, {Json::parse(part("a", 10, true).toStdString()),
                                                          Json::parse(part("c", 4, false).toStdString()),
                                                          Json::parse(part("d", 2, false).toStdString())}));
  f.bump();
  QApplication::processEvents();
  const QList<QWidget*> after = lines();
  ASSERT_EQ(after.size(), 3);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[2]) << "the changed part's line is set, not made again";
  EXPECT_EQ(partColumn(screen, surfaces), (QStringList{"10,00", "4,00", "2,00"}));
  EXPECT_EQ(partColumn(screen, marks), (QStringList{"✓", "✓", "✓", "✓", "✓", "—", "✓", "✓", "✓", "—", "✓", "✓"}));
  EXPECT_EQ(screen->body(), body);
  EXPECT_EQ(screen->findChild<QPushButton*>("ajouterPartie"), add);

  // The last line's button deletes the part it shows.
  after[2]->findChild<QToolButton*>("supprimerPartie")->click();
  MesurageFixture::press(f.dialog("confirmDialog"), "Oui, supprimer");
  QApplication::processEvents();
  QStringList left;
  for (const Json& p : MesurageRepository::partiesOf(*f.repo().byId(id))) left << json::getString(p, "id");
  EXPECT_EQ(left, (QStringList{"a", "c"}));
  EXPECT_EQ(lines(), (QList<QWidget*>{after[0], after[1]}));
}

// The room's page shows its own writes and those made elsewhere without a build: its
// row read once (a part deleted here reads it before writing too), the lines, totals and
// title set in place, a section of its own when the room is measured another way; it then
// shows what a page built anew shows.
TEST_F(MesuragePieceScreensTest, WritesHereAndElsewhereAreShownWithoutABuild) {
  auto part = [](const char* id, double surface) {
    return QString(R"({"id":"%1","surface":%2,"inclure_habitable":true,"inclure_carrez":true,)"
                   R"("inclure_reference":true,"inclure_au_sol":false})")
        .arg(id)
        .arg(surface);
  };
  const QString id = f.room("Salon", "RDC", 18, "[" + part("a", 10) + "," + part("b", 5) + "," + part("c", 3) + "]");
  MesuragePieceDetailScreen* screen = detail(id);
  ASSERT_NE(screen, nullptr);
  DossierScreenFixture::settle();
  RowsRead reads(f.scope.read(dossierDbProvider, f.missionId)->db(), {"pieces_mesures"});
  const int builds = screen->buildCount();
  // What the page reads, not what the write does.
  auto writeElsewhere = [&](const ColumnValues& columns) {
    f.repo().update(id, columns);
    reads.take();
    f.bump();
  };
  auto deleteHere = [&](int line) {
    screen->findChildren<QToolButton*>("supprimerPartie").at(line)->click();
    MesurageFixture::press(f.dialog("confirmDialog"), "Oui, supprimer");
  };
  struct Step {
    const char* what;
    std::function<void()> write;
    const char* read;
    const char* shows;  // a text the page shows then
  };
  const std::vector<Step> steps{
      {"a part deleted here", [&] { deleteHere(1); }, "pieces_mesures:2", "Partie 2"},
      {"renamed elsewhere", [&] { writeElsewhere({{"nom", "Séjour"}}); }, "pieces_mesures:1", "Partie 2"},
      {"its parts cleared elsewhere: the method choice",
       [&] { writeElsewhere({{"parties_json", "[]"}, {"surface_brute", 0}, {"surface_nette", 0}}); },
       "pieces_mesures:1", "Calcul Simple"},
      {"measured again elsewhere", [&] { writeElsewhere({{"parties_json", "[" + part("d", 7) + "]"}, {"surface_brute", 7}}); },
       "pieces_mesures:1", "7,00"},
      {"its last part deleted here", [&] { deleteHere(0); }, "pieces_mesures:2", "Calcul Simple"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    reads.take();
    step.write();
    DossierScreenFixture::settle();
    EXPECT_EQ(reads.take().toStdString(), step.read);
    EXPECT_EQ(screen->buildCount(), builds);
    EXPECT_TRUE(shownTexts(screen->body()).join('\n').contains(step.shows));
    MesuragePieceDetailScreen fresh(f.scope, f.missionId, id);
    DossierScreenFixture::expectShowsAsBuiltAnew(screen, fresh);
  }
  EXPECT_EQ(screen->title(), QString("Séjour"));
}

// A part stored from the form shown over the room's page: the room's row is read once by
// the write and once by the page, which, shown again, adds the part's line in place (no
// build, the other lines kept); the line is one widget and
// its delete button, and looks as a line of one label per column, styled as they were,
// did: the same pixels at two widths in both themes.
TEST_F(MesuragePieceScreensTest, APartStoredAddsOneLineThatLooksAsItsLabelsDid) {
  LightThemeScope theme;
  const QString id = f.room("Salon", "RDC", 10, kAllFlags10);
  MesuragePieceDetailScreen* screen = detail(id);
  ASSERT_NE(screen, nullptr);
  QApplication::processEvents();
  auto lines = [&] { return screen->findChildren<QWidget*>("partieLigne"); };
  const QList<QWidget*> before = lines();
  ASSERT_EQ(before.size(), 1);
  const int builds = screen->buildCount();
  const int patches = screen->inPlaceCount();
  const int widgets = screen->findChildren<QWidget*>().size();

  screen->findChild<QPushButton*>("ajouterPartie")->click();
  QApplication::processEvents();
  auto* form = qobject_cast<MesurageSimpleScreen*>(f.router->currentPage());
  ASSERT_NE(form, nullptr);
  typeText(field(form, "longueur"), "2");
  typeText(field(form, "largeur"), "1,5");
  form->findChild<SwitchTile*>("inclure_carrez")->setChecked(false);
  RowsRead reads(f.scope.read(dossierDbProvider, f.missionId)->db(), {"pieces_mesures"});
  form->saveButton()->click();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(f.router->currentPage(), screen);
  EXPECT_EQ(reads.take().toStdString(), "pieces_mesures:2");

  EXPECT_EQ(screen->buildCount(), builds) << "the page is not built again";
  EXPECT_EQ(screen->inPlaceCount(), patches + 1);
  const QList<QWidget*> after = lines();
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(after[0], before[0]) << "the line shown stays";
  EXPECT_EQ(partColumn(screen, surfaces), (QStringList{"10,00", "3,00"}));
  EXPECT_EQ(partColumn(screen, marks), (QStringList{"✓", "✓", "✓", "✓", "✓", "—", "✓", "✓"}));
  EXPECT_EQ(column(screen, "syntheseValeur"), (QStringList{"13,00 m²", "10,00 m²", "13,00 m²", "13,00 m²"}));
  // The line and its button (8 widgets when each column was a label).
  EXPECT_EQ(screen->findChildren<QWidget*>().size() - widgets, 2);
  EXPECT_EQ(after[1]->findChildren<QWidget*>(), (QList<QWidget*>{static_cast<MesurePartLine*>(after[1])->removeButton()}));
  // A screen reader hears what the labels gave it.
  const QString partName = static_cast<MesurePartLine*>(after[1])->name();
  ASSERT_FALSE(partName.isEmpty());
  EXPECT_EQ(after[1]->accessibleName(), partName + QStringLiteral(", 3,00 m²"));
  EXPECT_EQ(after[1]->accessibleDescription(), QStringLiteral("H ✓, C —, R ✓, S ✓"));

  // The second line against a line of labels as the table had, in the same card, in
  // both themes and at two widths (a theme change builds the page anew).
  auto pixels = [](QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    w->render(&image, {}, {}, QWidget::DrawChildren);
    return image;
  };
  for (const int width : {640, 333}) {
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
      AppThemeController::instance().apply(brightness);
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
      const char* where = brightness == Brightness::Dark ? "dark" : "light";
      const AppTheme& t = appTheme();
      ASSERT_EQ(lines().size(), 2) << where;
      auto* shown = static_cast<MesurePartLine*>(lines()[1]);
      // In the card, beside the lines (which the page keeps to its own).
      std::unique_ptr<QWidget> old(new QWidget(shown->parentWidget()->parentWidget()));
      auto* row = new QHBoxLayout(old.get());
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(12);
      auto* name = new QLabel(shown->name());
      name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      row->addWidget(name, 1);
      auto* surface = new QLabel(shown->surface());
      surface->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      surface->setFixedWidth(64);
      row->addWidget(surface);
      QList<QLabel*> oldMarks;
      for (const QString& mark : shown->marks()) {
        auto* label = new QLabel(mark);
        label->setAlignment(Qt::AlignCenter);
        label->setFixedWidth(20);
        label->setStyleSheet(mark == QString("✓")
                                 ? QStringLiteral("font-weight: 700; color: %1;").arg(t.semantic.success.name())
                                 : QStringLiteral("color: %1;").arg(t.scheme.outline.name()));
        row->addWidget(label);
        oldMarks << label;
      }
      auto* remove = new QToolButton;
      remove->setToolTip(QStringLiteral("Supprimer"));
      remove->setIcon(MaterialIcons::icon("delete_outline", 20, t.semantic.danger));
      remove->setFixedWidth(32);
      row->addWidget(remove);
      old->show();
      for (QWidget* w : {static_cast<QWidget*>(shown), old.get()}) w->setFixedWidth(width);
      QApplication::processEvents();
      ASSERT_EQ(shown->sizeHint(), old->sizeHint()) << where;
      ASSERT_EQ(shown->minimumSizeHint(), old->minimumSizeHint()) << where;
      for (QWidget* w : {static_cast<QWidget*>(shown), old.get()}) w->setFixedHeight(old->sizeHint().height());
      QApplication::processEvents();
      ASSERT_EQ(shown->size(), old->size()) << where;
      EXPECT_EQ(shown->removeButton()->geometry(), remove->geometry()) << where;
      // "✓" draws the same in both weights: the fonts are compared too.
      for (QLabel* mark : oldMarks) EXPECT_EQ(shown->markFont(mark->text() == QString("✓")), mark->font()) << where;
      const QImage mine = pixels(shown);
      const QImage labels = pixels(old.get());
      int differ = 0;
      for (int y = 0; y < mine.height(); ++y)
        for (int x = 0; x < mine.width(); ++x) differ += mine.pixel(x, y) != labels.pixel(x, y);
      EXPECT_EQ(differ, 0) << where << " at " << width << " px";
      EXPECT_NE(mine, QImage(mine.size(), mine.format())) << "something is drawn";
    }
  }
}

// A part stored under the hand: the room's page, taller than the window, comes back with the
// part's line added and is painted once, laid out before that paint, the lines' delete
// buttons from the pictures of their faces; no widget of the window is painted a second time for it (Qt lays a page out level by level, one event-loop turn
// each, and shows a widget added to a shown page with a paint of its own).
TEST_F(MesuragePieceScreensTest, APartStoredIsShownByOnePaint) {
  QStringList list;
  for (int i = 0; i < 20; ++i)
    list << QString(R"({"id":"p%1","surface":2,"inclure_habitable":true,"inclure_carrez":true,)"
                    R"("inclure_reference":true,"inclure_au_sol":true})")
                .arg(i);
  const QString id = f.room("Salon", "RDC", 40, "[" + list.join(',') + "]");
  MesuragePieceDetailScreen* screen = detail(id);
  ASSERT_NE(screen, nullptr);
  auto settleAll = [&] {
    for (int i = 0; i < 8; ++i) QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  settleAll();
  // Each widget painted, by name, and how often.
  class Paints : public QObject {
   public:
    QHash<QObject*, int> times;
    QStringList twice() const {
      QStringList out;
      for (auto it = times.begin(); it != times.end(); ++it)
        if (it.value() > 1) out << QString("%1#%2 %3 times").arg(it.key()->metaObject()->className(), it.key()->objectName()).arg(it.value());
      return out;
    }

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++times[watched];
      return false;
    }
  };
  for (int part = 0; part < 2; ++part) {
    SCOPED_TRACE(part);
    // Reached at the end of the lines, where the new one then shows.
    auto* add = screen->findChild<QPushButton*>("ajouterPartie");
    screen->findChild<QScrollArea*>()->ensureWidgetVisible(add);
    settleAll();
    add->click();
    settleAll();
    auto* form = qobject_cast<MesurageSimpleScreen*>(f.router->currentPage());
    ASSERT_NE(form, nullptr);
    typeText(field(form, "longueur"), "2");
    typeText(field(form, "largeur"), "1,5");
    settleAll();
    f.window->repaint();
    // The delete buttons of the lines shown before, painted from the pictures of their faces.
    const auto buttonFaces = [](const QList<MesurePartLine*>& lines) {
      int drawn = 0;
      for (MesurePartLine* line : lines) drawn += static_cast<PicturedToolButton*>(line->removeButton())->facesDrawn();
      return drawn;
    };
    const QList<MesurePartLine*> shown = screen->findChildren<MesurePartLine*>();
    const int faces = buttonFaces(shown);
    Paints paints;
    qApp->installEventFilter(&paints);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    settleAll();
    qApp->removeEventFilter(&paints);
    ASSERT_EQ(f.router->currentPage(), screen);
    EXPECT_EQ(buttonFaces(shown), faces);
    const QList<MesurePartLine*> lines = screen->findChildren<MesurePartLine*>();
    ASSERT_EQ(lines.size(), 21 + part);
    EXPECT_EQ(lines.last()->surface(), QString("3,00"));
    EXPECT_EQ(paints.times.value(screen->body()), 1);
    EXPECT_EQ(paints.times.value(lines.last()), 1) << "the new line is painted with the page";
    EXPECT_EQ(paints.twice().join(", ").toStdString(), "");
    // Laid out in that paint: the line at its place under the one before it.
    EXPECT_EQ(lines.last()->y(), lines[lines.size() - 2]->geometry().bottom() + 1 + 6);
    EXPECT_EQ(lines.last()->height(), lines.first()->height());
  }
}

// The synthesis's figures change with every part stored: each is measured and painted
// from one layout of its text, as the captions over them, not shaped again for each size
// asked and each paint.
TEST_F(MesuragePieceScreensTest, TheSynthesisFiguresArePaintedFromTheirLayouts) {
  auto* style = new TextLabel::Style;
  QApplication::setStyle(style);
  const QString id = f.room("Salon", "RDC", 10, kAllFlags10);
  MesuragePieceDetailScreen* screen = detail(id);
  ASSERT_NE(screen, nullptr);
  QApplication::processEvents();
  auto* synthese = screen->findChild<QFrame*>("synthese");
  ASSERT_NE(synthese, nullptr);
  const int labels = int(synthese->findChildren<QLabel*>().size());
  ASSERT_EQ(labels, 8);
  const int drawn = style->textsDrawnFromLayouts();
  (void)synthese->grab();
  EXPECT_EQ(style->textsDrawnFromLayouts() - drawn, labels);
  QApplication::setStyle(QStringLiteral("Fusion"));
}

// The part form, closed over the room's page, waits hidden and is shown again for the next
// part instead of being destroyed and made again: as a form made anew (nothing of the last
// part shown, held or brought back by undo; leaving asks nothing), whether the last part
// was stored, abandoned after the question or left untyped. Each part stored is read back
// and shown on the room's page.
TEST_F(MesuragePieceScreensTest, ThePartFormIsUsedAgainAsANewForm) {
  const QString id = f.room("Salon", "RDC", 10, kAllFlags10);
  // What a form shows and holds, as one made anew for the room has it.
  auto stateOf = [](MesurageSimpleScreen* form) {
    QStringList out;
    for (QLineEdit* edit : form->findChildren<QLineEdit*>())
      if (edit->isVisibleTo(form)) out << edit->objectName() + "=" + edit->text();
    for (SegmentedSelector* selector : form->findChildren<SegmentedSelector*>())
      out << selector->objectName() + "=" + selector->value();
    for (SwitchTile* flag : form->findChildren<SwitchTile*>()) out << flag->objectName() + (flag->isChecked() ? "+" : "-");
    for (QLabel* label : form->findChildren<QLabel*>())
      if (label->isVisibleTo(form) && !label->text().isEmpty()) out << label->text();
    out << "notes=" + form->findChild<QPlainTextEdit*>("notes")->toPlainText();
    out << QString("holds %1, new %2, dirty %3")
               .arg(form->holdsInput())
               .arg(form->edits()->isNew())
               .arg(form->edits()->isDirty());
    return out.join('\n').toStdString();
  };
  const std::string asMade = [&] {
    MesurageSimpleScreen fresh(f.scope, f.missionId, id);
    return stateOf(&fresh);
  }();
  MesuragePieceDetailScreen* room = detail(id);
  ASSERT_NE(room, nullptr);
  auto openForm = [&] {
    room->findChild<QPushButton*>("ajouterPartie")->click();
    QApplication::processEvents();
    return qobject_cast<MesurageSimpleScreen*>(f.router->currentPage());
  };
  auto settleAll = [] {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  };
  auto widgets = [&] { return f.window->findChildren<QWidget*>().size(); };
  // Undo in each field the form shows brings nothing back.
  auto undoEverywhere = [](MesurageSimpleScreen* form) {
    for (QLineEdit* edit : form->findChildren<QLineEdit*>())
      if (edit->isVisible()) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
      }
    QPlainTextEdit* notes = form->findChild<QPlainTextEdit*>("notes");
    notes->setFocus();
    QTest::keyClick(notes, Qt::Key_Z, Qt::ControlModifier);
  };

  MesurageSimpleScreen* form = openForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(stateOf(form), asMade);
  // Every field of the form filled: a triangle less an adjustment, Carrez left out, a note.
  form->findChild<SegmentedSelector*>("forme")->segment("triangle")->click();
  typeText(field(form, "base"), "3");
  typeText(field(form, "hauteur"), "2");
  typeText(field(form, "hauteurSousPlafond"), "2,5");
  form->findChild<SegmentedSelector*>("mode")->segment("retrancher")->click();
  typeText(field(form, "ajustement"), "0,5");
  form->findChild<SwitchTile*>("inclure_carrez")->setChecked(false);
  form->findChild<QPlainTextEdit*>("notes")->setPlainText("Note A");
  form->saveButton()->click();
  settleAll();
  ASSERT_EQ(f.router->currentPage(), room);
  QList<Json> parts = MesurageRepository::partiesOf(*f.repo().byId(id));
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(mesurage_parts::surfaceOf(parts[1]), 2.5);
  EXPECT_EQ(json::getString(parts[1], "forme_simple"), QString("triangle"));
  EXPECT_FALSE(mesurage_parts::flagOf(parts[1], "inclure_carrez"));
  EXPECT_EQ(partColumn(room, surfaces), (QStringList{"10,00", "2,50"}));

  // Kept, not destroyed; shown again, nothing is made.
  QPointer<MesurageSimpleScreen> kept(form);
  ASSERT_TRUE(kept) << "the form is kept for the next part";
  const qsizetype before = widgets();
  form = openForm();
  EXPECT_EQ(form, kept.data());
  EXPECT_EQ(widgets(), before) << "no widget made for the next part";
  EXPECT_EQ(stateOf(form), asMade);
  undoEverywhere(form);
  EXPECT_EQ(stateOf(form), asMade) << "undo brings nothing of the last part back";

  // Abandoned after the question with a refused number typed: the next form shows neither.
  typeText(field(form, "hauteurSousPlafond"), "x");
  ASSERT_FALSE(form->findChild<NumberField*>("hauteurSousPlafondField")->message().isEmpty());
  ASSERT_TRUE(f.leave(form, "Oui"));
  settleAll();
  ASSERT_EQ(f.router->currentPage(), room);
  EXPECT_EQ(openForm(), kept.data());
  EXPECT_EQ(stateOf(form), asMade);

  // Left with nothing typed but a total switched off: asked nothing, switched on again.
  form->findChild<SwitchTile*>("inclure_au_sol")->setChecked(false);
  form->findChild<SegmentedSelector*>("forme")->segment("triangle")->click();
  EXPECT_FALSE(f.leave(form, "Oui"));
  settleAll();
  EXPECT_EQ(openForm(), kept.data());
  EXPECT_EQ(stateOf(form), asMade);

  // The next part stored is only what was typed for it.
  typeText(field(form, "longueur"), "2");
  typeText(field(form, "largeur"), "1");
  form->saveButton()->click();
  settleAll();
  ASSERT_EQ(f.router->currentPage(), room);
  parts = MesurageRepository::partiesOf(*f.repo().byId(id));
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(mesurage_parts::surfaceOf(parts[2]), 2);
  EXPECT_EQ(json::getString(parts[2], "forme_simple"), QString("rectangle"));
  EXPECT_EQ(json::getString(parts[2], "mode_calcul"), QString("ajouter"));
  for (const char* flag : mesurage_parts::kFlags) EXPECT_TRUE(mesurage_parts::flagOf(parts[2], flag)) << flag;
  EXPECT_EQ(partColumn(room, surfaces), (QStringList{"10,00", "2,50", "2,00"}));
}

TEST_F(MesuragePieceScreensTest, ResetKeepsMethodFlagsHeightAndSlopedZones) {
  const QString id = f.room("Chambre", "R+1", 12, R"([{"points":[],"surface":12}])", "triangulation");
  f.repo().update(id, {{"inclure_carrez", 0},
                       {"hauteur_sous_plafond", 2.4},
                       {"rampant_zones_json", R"([{"surface":1.2}])"},
                       {"points_triangulation", "[]"},
                       {"notes", "à revoir"}});
  MesuragePieceDetailScreen* screen = detail(id);
  ASSERT_NE(screen, nullptr);
  screen->findChild<QPushButton*>("reinitialiser")->click();
  MesurageFixture::press(f.dialog("confirmDialog"), "Oui, réinitialiser");
  const auto row = f.repo().byId(id);
  EXPECT_EQ(row->value("surface_brute").toDouble(), 0);
  EXPECT_EQ(row->value("parties_json").toString(), QString("[]"));
  EXPECT_TRUE(row->value("points_triangulation").isNull());
  EXPECT_EQ(row->value("methode").toString(), QString("triangulation"));
  EXPECT_EQ(row->value("inclure_carrez").toInt(), 0);
  EXPECT_EQ(row->value("hauteur_sous_plafond").toDouble(), 2.4);
  EXPECT_EQ(row->value("rampant_zones_json").toString(), QString(R"([{"surface":1.2}])"));
  EXPECT_EQ(row->value("notes").toString(), QString("à revoir"));
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != screen);
}

TEST(MesuragePartsTest, SimpleSurfaces) {
  mesurage_parts::SimpleInput in;
  in.longueur = 4.2;
  in.largeur = 3.1;
  in.ajustement = 1.5;
  in.mode = "retrancher";
  EXPECT_NEAR(mesurage_parts::simpleSurface(in), 11.52, 1e-9);
  in.mode = "ajouter";
  EXPECT_NEAR(mesurage_parts::simpleSurface(in), 14.52, 1e-9);
  in.forme = "triangle";
  in.base = 3;
  in.hauteur = 2;
  in.ajustement = 5;
  in.mode = "retrancher";
  EXPECT_EQ(mesurage_parts::simpleSurface(in), 0);
  const Json part = mesurage_parts::simplePart(in, "p", "2026-03-05T10:00:00.000000");
  EXPECT_EQ(part["retranchement"], 5.0);
  EXPECT_FALSE(part.contains("longueur"));
  in.ajustement = 0;
  EXPECT_FALSE(mesurage_parts::simplePart(in, "p", "t").contains("retranchement"));
}

}  // namespace
