#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/mesurage/mesurage_fixture.h"
#include "features/metre_laser/floor_plan_painter.h"
#include "features/metre_laser/metre_laser_plan_screen.h"
#include "features/metre_laser/metre_laser_tap_screen.h"
#include "features/metre_laser/metre_repository.h"
#include "features/rapports/pdf_conversion.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/empty_state.h"
#include "shared/stat_card.h"
#include "support/wait_for.h"

namespace {

class MetreLaserPlanScreenTest : public ::testing::Test {
 protected:
  MetreRepository repo() { return MetreRepository(*f.scope.read(driftDbProvider)); }
  MetreLaserPlanScreen* open() {
    return f.open<MetreLaserPlanScreen>("/missions/" + f.missionId + "/metre-laser");
  }
  QString room(const QString& niveau, const QString& nom, int order, double w = 4, double h = 3) {
    return repo().insertPiece(niveau, nom, {{0, 0}, {w, 0}, {w, h}, {0, h}}, 2.5, w * h, 2 * (w + h), order);
  }
  static QList<ClickableCard*> roomCards(QWidget* s) {
    QList<ClickableCard*> cards;
    for (ClickableCard* c : s->findChildren<ClickableCard*>("pieceCarte"))
      if (!c->property("pieceId").isNull() && c->isVisibleTo(s)) cards << c;
    return cards;
  }
  static QString figure(QWidget* s, const char* name) {
    for (StatCard* c : s->findChildren<StatCard*>(name))
      if (c->isVisibleTo(s)) return c->value();
    return {};
  }
  static bool shown(QWidget* s, const char* name) {
    for (QWidget* w : s->findChildren<QWidget*>(name))
      if (w->isVisibleTo(s)) return true;
    return false;
  }
  static QList<Chip*> chips(QWidget* s) {
    QList<Chip*> out;
    for (Chip* c : s->findChildren<Chip*>())
      if (c->isVisibleTo(s)) out << c;
    return out;
  }

  MesurageFixture f;
};

TEST_F(MetreLaserPlanScreenTest, AFreshMissionGetsItsFirstLevelAndAnEmptyState) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->bienId(), f.missionId);
  const auto levels = repo().niveaux(s->bienId());
  ASSERT_EQ(levels.size(), 1);
  EXPECT_EQ(levels[0].value("nom").toString(), QString("RDC"));
  EXPECT_EQ(s->niveauId(), levels[0].value("id").toString());
  EXPECT_TRUE(chips(s).isEmpty());
  EXPECT_FALSE(s->findChild<QWidget*>("niveaux")->isVisibleTo(s));
  EXPECT_EVENTUALLY_TRUE(s->findChild<EmptyState*>() && s->findChild<EmptyState*>()->isVisibleTo(s));
  EXPECT_EQ(s->findChild<EmptyState*>()->title(), QString("Aucune pièce fermée sur ce niveau."));
  EXPECT_FALSE(shown(s, "planArchi"));
  EXPECT_TRUE(s->findChild<QPushButton*>("ajouterPiece")->isEnabled());

  // "+ Pièce" opens the capture of the level with its room count.
  s->findChild<QPushButton*>("ajouterPiece")->click();
  QApplication::processEvents();
  auto* tap = qobject_cast<MetreLaserTapScreen*>(f.router->currentPage());
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(tap->findChild<QLabel*>("statut")->text(),
            QString("0 pièce(s) verrouillée(s) — Tape pour poser le 1er coin de la pièce 1."));
}

// The partitions are counted on a thread of their own: totals replaced before their count
// came drop it, and the totals shown get theirs.
TEST_F(MetreLaserPlanScreenTest, APartitionCountForReplacedTotalsIsDropped) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  room(s->niveauId(), "Séjour", 0);
  room(s->niveauId(), "Chambre", 1);
  for (int i = 0; i < 3; ++i) {
    s->load();
    QApplication::processEvents();
  }
  EXPECT_EVENTUALLY_EQ(figure(s, "totalCloisons"), QString("4"));
  QThreadPool::globalInstance()->waitForDone();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(figure(s, "totalCloisons"), QString("4"));
  EXPECT_EQ(roomCards(s).size(), 2);
}

TEST_F(MetreLaserPlanScreenTest, CardsAndTotalsFollowTheClosedRoomsOfTheChosenLevel) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString rdc = s->niveauId();
  f.scope.read(driftDbProvider)->db().execute(
      "INSERT INTO metre_niveaux (id, updated_at, bien_id, nom, ordre) VALUES ('etage', 'x', ?, 'Étage', 1)",
      {s->bienId()});
  room(rdc, "Séjour", 0);
  s->load();
  EXPECT_EVENTUALLY_EQ(chips(s).size(), 2);
  EXPECT_EVENTUALLY_EQ(roomCards(s).size(), 1);
  EXPECT_TRUE(shown(s, "planArchi"));
  EXPECT_FALSE(shown(s, "assembler"));

  room(rdc, "Chambre", 1);
  s->load();
  EXPECT_EVENTUALLY_EQ(roomCards(s).size(), 2);
  EXPECT_TRUE(shown(s, "assembler"));
  EXPECT_EQ(figure(s, "totalPieces"), QString("2"));
  EXPECT_EQ(figure(s, "totalSurface"), QString("24,00 m²"));
  EXPECT_EVENTUALLY_EQ(figure(s, "totalCloisons"), QString("4"));
  EXPECT_EQ(figure(s, "totalPortes"), QString("0"));

  room("etage", "Bureau", 0, 2, 2);
  chips(s)[1]->click();
  EXPECT_EQ(s->niveauId(), QString("etage"));
  EXPECT_EVENTUALLY_EQ(roomCards(s).size(), 1);
  EXPECT_EQ(figure(s, "totalSurface"), QString("4,00 m²"));
  EXPECT_FALSE(shown(s, "assembler"));
}

TEST_F(MetreLaserPlanScreenTest, CeilingHeightsBetweenOneFiftyAndFive) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString id = room(s->niveauId(), "Séjour", 0);
  s->load();
  EXPECT_EVENTUALLY_EQ(roomCards(s).size(), 1);
  const struct {
    const char* text;
    bool accepted;
    double stored;
  } cases[] = {{"1.49", false, 2.5}, {"5.01", false, 2.5}, {"haut", false, 2.5}, {"1,50", true, 1.5}, {"5", true, 5}};
  for (const auto& c : cases) {
    ASSERT_TRUE(waitFor([&] { return roomCards(s).size() == 1; }));
    QPushButton* hsp = nullptr;
    for (QPushButton* b : roomCards(s)[0]->findChildren<QPushButton*>("hsp")) hsp = b;
    ASSERT_NE(hsp, nullptr);
    hsp->click();
    QPointer<QDialog> dialog = f.dialog("hspDialog");
    ASSERT_FALSE(dialog.isNull());
    dialog->findChild<QLineEdit*>("hauteur")->setText(c.text);
    MesurageFixture::press(dialog, "Enregistrer");
    EXPECT_EQ(!dialog.isNull() && dialog->isVisible(), !c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(f.snack(), QString("HSP invalide — doit être entre 1,50 et 5,00 m.")) << c.text;
      MesurageFixture::press(dialog, "Annuler");
    }
    EXPECT_EQ(repo().pieces(s->niveauId())[0].value("hauteur_sous_plafond").toDouble(), c.stored) << c.text;
  }
  EXPECT_EVENTUALLY_EQ(roomCards(s)[0]->findChild<QPushButton*>("hsp")->text(), QString("HSP 5,00 m"));
  EXPECT_EQ(repo().pieces(s->niveauId())[0].value("id").toString(), id);
}

TEST_F(MetreLaserPlanScreenTest, RoomsAreRenamedAndDeletedWithTheirDoors) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString id = room(s->niveauId(), "Pièce 1", 0);
  f.scope.read(driftDbProvider)->db().execute(
      "INSERT INTO metre_doors (id, updated_at, niveau_id, piece_a_id, piece_a_wall_idx) VALUES ('d1', 'x', ?, ?, 0)",
      {s->niveauId(), id});
  s->load();
  EXPECT_EVENTUALLY_EQ(roomCards(s).size(), 1);
  EXPECT_EQ(figure(s, "totalPortes"), QString("1"));

  s->renameRoom(repo().pieces(s->niveauId())[0]);
  QDialog* rename = f.dialog("renommerDialog");
  ASSERT_NE(rename, nullptr);
  rename->findChild<QLineEdit*>("nom")->setText("   ");
  MesurageFixture::press(rename, "Renommer");
  EXPECT_EQ(repo().pieces(s->niveauId())[0].value("nom").toString(), QString("Pièce 1"));
  s->renameRoom(repo().pieces(s->niveauId())[0]);
  f.dialog("renommerDialog")->findChild<QLineEdit*>("nom")->setText("  Salon ");
  MesurageFixture::press(f.dialog("renommerDialog"), "Renommer");
  EXPECT_EQ(repo().pieces(s->niveauId())[0].value("nom").toString(), QString("Salon"));

  s->renameRoom(repo().pieces(s->niveauId())[0]);
  MesurageFixture::press(f.dialog("renommerDialog"), QStringLiteral("Supprimer cette pièce"));
  QDialog* confirm = f.dialog("confirmDialog");
  ASSERT_NE(confirm, nullptr);
  MesurageFixture::press(confirm, "Supprimer");
  EXPECT_TRUE(repo().pieces(s->niveauId()).isEmpty());
  EXPECT_TRUE(repo().doors(s->niveauId()).isEmpty());
  EXPECT_EVENTUALLY_TRUE(roomCards(s).isEmpty());
}

TEST_F(MetreLaserPlanScreenTest, ExportNeedsAClosedRoomAndSaysWhyItFailed) {
  auto sharer = std::make_shared<FakeFileSharer>();
  Platform::setFileSharer(sharer);
  ConversionSetup none;
  none.browsers = {};
  none.offices = {};
  none.officeSearchPath = QStringList{"/nonexistent/converters"};
  ConversionSetupScope noConverter(none);
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  auto* exportButton = s->findChild<QToolButton*>("exportPdf");
  ASSERT_NE(exportButton, nullptr);
  EXPECT_EQ(exportButton->toolTip(), QString("Export PDF"));
  EXPECT_FALSE(exportButton->isEnabled());
  room(s->niveauId(), "Séjour", 0);
  s->load();
  EXPECT_TRUE(exportButton->isEnabled());
  exportButton->click();
  EXPECT_EVENTUALLY_EQ(f.snack(), QString("Conversion HTML→PDF indisponible."));
  EXPECT_EVENTUALLY_TRUE(f.dialog("exportEnCours") == nullptr);
  EXPECT_TRUE(exportButton->isEnabled());
  EXPECT_TRUE(sharer->requests.isEmpty());
  Platform::reset();
}

// A level of many long outlines opens without reading one on the window's thread; each
// room is drawn once for its size and theme however often it is painted.
TEST_F(MetreLaserPlanScreenTest, OutlinesAreReadOffTheWindowThreadAndDrawnOnce) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString niveau = s->niveauId();
  for (int k = 0; k < 12; ++k) {
    MetreVertices outline;
    for (int i = 0; i < 400; ++i) {
      const double a = 2 * M_PI * i / 400;
      outline << QPointF(k * 6 + 2.5 * std::cos(a), 2.5 * std::sin(a) * (1 + 0.1 * std::sin(7 * a)));
    }
    repo().insertPiece(niveau, QStringLiteral("Pièce %1").arg(k), outline, 2.5, 19, 16, k);
  }
  const qint64 before = MetreRepository::windowThreadDecodes();
  s->load();
  const auto drawn = [s] {
    int n = 0;
    for (RoomPlanDrawing* d : s->findChildren<RoomPlanDrawing*>()) n += d->hasVertices() ? 1 : 0;
    return n;
  };
  EXPECT_EVENTUALLY_EQ(drawn(), 12);
  EXPECT_EVENTUALLY_EQ(figure(s, "totalCloisons"), QString("0"));
  EXPECT_EQ(MetreRepository::windowThreadDecodes(), before);

  RoomPlanDrawing* drawing = s->findChildren<RoomPlanDrawing*>().first();
  drawing->resize(300, 190);
  const QImage first = drawing->grab().toImage();
  const int renders = drawing->renders();
  const QImage again = drawing->grab().toImage();
  EXPECT_EQ(drawing->renders(), renders) << "painted again from its picture";
  EXPECT_EQ(first, again);
  int ink = 0;
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) ink += first.pixelColor(x, y).alpha() > 0 && first.pixelColor(x, y).lightness() < 128;
  EXPECT_GT(ink, 200) << "the outline and its walls are drawn";
  drawing->resize(320, 190);
  drawing->grab();
  EXPECT_EQ(drawing->renders(), renders + 1) << "a new size draws it again";
}

TEST_F(MetreLaserPlanScreenTest, UnreadableOutlinesAndOverfullLevelsAreSaidSo) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  SqliteDb& db = f.scope.read(driftDbProvider)->db();
  const QString niveau = s->niveauId();
  room(niveau, "Séjour", 0);
  const QString cuisine = room(niveau, "Cuisine", 1);
  MetreVertices tooMany;
  for (int i = 0; i <= kMetreMaxVertices; ++i) tooMany << QPointF(i % 7, i % 5);
  db.execute("UPDATE metre_pieces SET vertices_json = ? WHERE id = ?",
             {MetreRepository::encodeVertices(tooMany), cuisine});
  s->load();
  EXPECT_EVENTUALLY_EQ(roomCards(s).size(), 2);
  const auto why = [&](int card) {
    QStringList texts;
    for (QLabel* l : roomCards(s)[card]->findChildren<QLabel*>("contourIllisible")) texts << l->text();
    return texts;
  };
  // The outlines are read off the window's thread: the reason comes with them.
  EXPECT_EVENTUALLY_EQ(why(1), QStringList{"Contour illisible : plus de 1000 points."});
  EXPECT_EQ(why(0), QStringList());
  EXPECT_EQ(roomCards(s)[1]->findChildren<RoomPlanDrawing*>().size(), 0) << "no empty drawing left in its place";

  // A full level says so before a capture that could not be stored.
  db.execute(
      "WITH RECURSIVE i(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM i WHERE k < ?) "
      "INSERT INTO metre_pieces (id, updated_at, niveau_id, nom, closed) SELECT 'p' || k, 'x', ?, 'P', 0 FROM i",
      {kMetreMaxRoomsPerLevel - 2, niveau});
  s->load();
  s->findChild<QPushButton*>("ajouterPiece")->click();
  QApplication::processEvents();
  EXPECT_EQ(f.router->currentPage(), s);
  EXPECT_EVENTUALLY_EQ(f.snack(), QString("Ce niveau compte déjà 200 pièces, le maximum."));

  // One more, forged, and the level is refused whole, its actions with it.
  db.execute("INSERT INTO metre_pieces (id, updated_at, niveau_id, nom) VALUES ('forgee', 'x', ?, 'P')", {niveau});
  s->load();
  auto* message = s->findChild<QLabel*>("erreurPlan");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), QString("Erreur : Plan illisible : plus de 200 pièces sur ce niveau."));
  EXPECT_FALSE(s->findChild<QPushButton*>("ajouterPiece")->isEnabled());
  EXPECT_FALSE(s->findChild<QToolButton*>("exportPdf")->isEnabled());
}

}  // namespace
