#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/mesurage/mesurage_fixture.h"
#include "features/metre_laser/floor_plan_painter.h"
#include "features/metre_laser/metre_laser_plan_screen.h"
#include "features/metre_laser/metre_laser_room_list.h"
#include "features/metre_laser/metre_laser_tap_screen.h"
#include "features/metre_laser/metre_repository.h"
#include "features/rapports/pdf_conversion.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/empty_state.h"
#include "shared/stat_card.h"
#include "shared/theme.h"
#include "support/light_theme_scope.h"
#include "support/pixels.h"
#include "support/wait_for.h"
#include "support/own_style_sheets.h"
#include "support/held_pool.h"
#include "platform/background_pool.h"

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
  // The k-th of a row of wavy rooms of that many corners.
  void longRoom(const QString& niveau, int k, int corners) {
    MetreVertices outline;
    for (int i = 0; i < corners; ++i) {
      const double a = 2 * M_PI * i / corners;
      outline << QPointF(k * 6 + 2.5 * std::cos(a), 2.5 * std::sin(a) * (1 + 0.1 * std::sin(7 * a)));
    }
    repo().insertPiece(niveau, QStringLiteral("Pièce %1").arg(k), outline, 2.5, 19, 16, k);
  }
  // The rooms' names on the cards shown with the rest of the body, in order.
  static QStringList roomCards(MetreLaserPlanScreen* s) {
    QStringList names;
    MetreLaserRoomList* list = s->roomList();
    if (!list->isVisibleTo(s) || figure(s, "totalPieces").isEmpty()) return names;
    for (int row = 0; row < list->rooms()->rowCount(); ++row)
      names << list->rooms()->data(list->rooms()->index(row), Qt::DisplayRole).toString();
    return names;
  }
  // A real click on a room's card or its button, scrolled into sight first as the user would.
  static void tap(MetreLaserPlanScreen* s, const QString& pieceId, MetreLaserRoomList::Action action) {
    MetreLaserRoomList* list = s->roomList();
    QScrollArea* area = nullptr;
    for (QWidget* w = list->parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(area, nullptr);
    QRect r = list->actionRect(pieceId, action);
    ASSERT_FALSE(r.isEmpty()) << "no card for " << pieceId.toStdString();
    const QPoint at = list->viewport()->mapTo(area->widget(), r.center());
    area->ensureVisible(at.x(), at.y(), 0, 50);
    QApplication::processEvents();
    r = list->actionRect(pieceId, action);
    // Nothing lies over the card where it is clicked.
    QWidget* window = list->window();
    ASSERT_EQ(window->childAt(list->viewport()->mapTo(window, r.center())), list->viewport());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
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
  backgroundPool()->waitForDone();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(figure(s, "totalCloisons"), QString("4"));
  EXPECT_EQ(roomCards(s).size(), 2);
}

// The outlines are read and the partitions counted off Qt's global pool (on which the
// window's painter splits its large fills and waits for them): they come with every thread
// of that pool busy. The window is hidden meanwhile: with that pool held, nothing may be
// painted.
TEST_F(MetreLaserPlanScreenTest, OutlinesAndPartitionsComeWithQtsGlobalPoolBusy) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  room(s->niveauId(), "Séjour", 0);
  room(s->niveauId(), "Chambre", 1);
  f.window->hide();
  HeldPool held(QThreadPool::globalInstance());
  s->load();
  EXPECT_TRUE(waitFor([&] { return figure(s, "totalCloisons") == QString("4"); }));
  EXPECT_TRUE(s->roomList()->rooms()->card(0).read);
  held.release();
  EXPECT_FALSE(held.overran());
  f.window->show();
  EXPECT_EQ(figure(s, "totalCloisons"), QString("4"));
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
    tap(s, id, MetreLaserRoomList::Action::Hauteur);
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
  EXPECT_EVENTUALLY_EQ(s->roomList()->rooms()->card(0).hsp, QString("HSP 5,00 m"));
  EXPECT_EQ(repo().pieces(s->niveauId())[0].value("id").toString(), id);
}

// A name that cannot be stored stays typed in its dialog, which says why, whichever way
// the dialog or its page is left.
TEST_F(MetreLaserPlanScreenTest, ARenameThatFailsKeepsItsDialogAndTheName) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString id = room(s->niveauId(), "Pièce 1", 0);
  s->load();
  EXPECT_EVENTUALLY_EQ(roomCards(s).size(), 1);
  f.scope.read(driftDbProvider)->db().exec(
      "CREATE TRIGGER refus BEFORE UPDATE OF nom ON metre_pieces BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  tap(s, id, MetreLaserRoomList::Action::Renommer);
  QPointer<QDialog> rename = f.dialog("renommerDialog");
  ASSERT_NE(rename, nullptr);
  rename->findChild<QLineEdit*>("nom")->setText("Salon");
  MesurageFixture::press(rename, "Renommer");
  ASSERT_TRUE(rename);
  EXPECT_TRUE(rename->isVisible());
  EXPECT_EQ(rename->findChild<QLineEdit*>("nom")->text(), QString("Salon"));
  EXPECT_TRUE(f.snack().startsWith("Enregistrement impossible : ")) << f.snack().toStdString();
  // Escape, or leaving the page, tries again: the dialog and the page stay with the name.
  QTest::keyClick(rename->findChild<QLineEdit*>("nom"), Qt::Key_Escape);
  ASSERT_TRUE(rename && rename->isVisible()) << "Escape";
  s->backButton()->click();
  QApplication::processEvents();
  EXPECT_EQ(f.router->currentPage(), s) << "back";
  ASSERT_TRUE(rename && rename->isVisible()) << "back";
  EXPECT_EQ(rename->findChild<QLineEdit*>("nom")->text(), QString("Salon"));
  EXPECT_EQ(repo().pieces(s->niveauId())[0].value("nom").toString(), QString("Pièce 1"));
  f.scope.read(driftDbProvider)->db().exec("DROP TRIGGER refus");
  MesurageFixture::press(rename, "Renommer");
  EXPECT_EQ(repo().pieces(s->niveauId())[0].value("nom").toString(), QString("Salon"));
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

  tap(s, id, MetreLaserRoomList::Action::Renommer);
  QDialog* rename = f.dialog("renommerDialog");
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(ownStyleSheets(rename).join('\n').toStdString(), "");
  rename->findChild<QLineEdit*>("nom")->setText("   ");
  MesurageFixture::press(rename, "Renommer");
  EXPECT_EQ(repo().pieces(s->niveauId())[0].value("nom").toString(), QString("Pièce 1"));
  tap(s, id, MetreLaserRoomList::Action::Renommer);
  f.dialog("renommerDialog")->findChild<QLineEdit*>("nom")->setText("  Salon ");
  MesurageFixture::press(f.dialog("renommerDialog"), "Renommer");
  EXPECT_EQ(repo().pieces(s->niveauId())[0].value("nom").toString(), QString("Salon"));
  EXPECT_EVENTUALLY_EQ(roomCards(s), QStringList{"Salon"});

  tap(s, id, MetreLaserRoomList::Action::Renommer);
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

// A level of many long outlines opens without reading or decoding one on the window's
// thread; each room is drawn once for its size and theme however often it is painted.
TEST_F(MetreLaserPlanScreenTest, OutlinesAreReadAndDrawnOffTheWindowThreadOnce) {
  // The program's look, whichever test ran before: Qt's own places a list that adjusts to
  // its width a tenth of a second after the page's scroll bar comes.
  LightThemeScope light;
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString niveau = s->niveauId();
  for (int k = 0; k < 12; ++k) longRoom(niveau, k, 400);
  const qint64 before = MetreRepository::windowThreadDecodes();
  const qint64 texts = MetreRepository::windowThreadOutlineReads();
  const qint64 windowDrawn = FloorPlanPainter::windowThreadPaints();
  s->load();
  MetreLaserRoomList* list = s->roomList();
  const auto drawn = [list] {
    int n = 0;
    for (int row = 0; row < list->rooms()->rowCount(); ++row)
      n += list->rooms()->card(row).read && list->rooms()->card(row).drawable() ? 1 : 0;
    return n;
  };
  EXPECT_EVENTUALLY_EQ(drawn(), 12);
  EXPECT_EVENTUALLY_EQ(figure(s, "totalCloisons"), QString("0"));
  EXPECT_EQ(MetreRepository::windowThreadDecodes(), before);
  EXPECT_EQ(MetreRepository::windowThreadOutlineReads(), texts) << "their texts are read off it too";
  // Qt paints when it chooses: the cards in sight are drawn by then, the others never.
  EXPECT_TRUE(waitFor([list] { return list->renders() > 0 && !list->drawing(); }));
  QApplication::processEvents();
  // Laid out for the width the page's scroll bar leaves, the cards of the first screen once
  // more (measured until the list was known to outgrow the page); not for the width it had
  // before its place, nor when the outlines come (its texts stay).
  QScrollArea* area = nullptr;
  for (QWidget* w = list->parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->verticalScrollBar()->isVisible());
  int firstScreen = 0;
  for (int row = 0; row < 12; ++row)
    firstScreen += list->visualRect(list->rooms()->index(row)).top() <= area->viewport()->height() ? 1 : 0;
  const int measures = list->measures();
  EXPECT_LE(measures, 12 + firstScreen);
  EXPECT_LT(list->renders(), 12) << "only the rooms in sight are drawn";

  const QString room = list->rooms()->card(0).id;
  const QRect place = list->drawingRect(room);
  ASSERT_EQ(place.height(), 190);
  const QImage first = list->viewport()->grab(place).toImage();
  const int renders = list->renders();
  const QImage again = list->viewport()->grab(place).toImage();
  EXPECT_EQ(list->renders(), renders) << "painted again from its picture";
  EXPECT_EQ(first, again);
  const auto ink = [](const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark += image.pixelColor(x, y).lightness() < 128;
    return dark;
  };
  EXPECT_GT(ink(first), 200) << "the outline and its walls are drawn";
  // Every thread that draws pictures held: the one for the new size cannot come meanwhile.
  QThreadPool* pool = backgroundPool();
  QSemaphore held;
  for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([&held] { held.acquire(); });
  f.window->resize(f.window->width() + 40, f.window->height());
  QApplication::processEvents();
  EXPECT_EQ(list->measures(), measures + 12) << "a new size lays each card out again, once";
  ASSERT_EQ(list->drawingRect(room).width(), place.width() + 40);
  EXPECT_GT(ink(list->viewport()->grab(list->drawingRect(room)).toImage()), 200)
      << "the last picture, scaled, while the new one is drawn";
  EXPECT_EQ(list->renders(), renders);
  held.release(pool->maxThreadCount());
  EXPECT_TRUE(waitFor([&] { return list->renders() > renders && !list->drawing(); })) << "a new size draws it again";
  QApplication::processEvents();
  const int resized = list->renders();
  list->viewport()->grab(list->drawingRect(room));
  EXPECT_EQ(list->renders(), resized);
  EXPECT_FALSE(list->drawing());
  EXPECT_EQ(FloorPlanPainter::windowThreadPaints(), windowDrawn) << "every picture drawn off the window thread";
}

// A card's face (its texts, button and frame, laid out through the style sheet) is rendered
// once and painted again from its picture until its room's texts change.
TEST_F(MetreLaserPlanScreenTest, ACardsFaceIsRenderedAgainOnlyWhenItsRoomChanges) {
  LightThemeScope light;
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString sejour = room(s->niveauId(), "Séjour", 0);
  room(s->niveauId(), "Cuisine", 1);
  room(s->niveauId(), "Chambre", 2);
  MetreLaserRoomList* list = s->roomList();
  const auto painted = [&] {
    EXPECT_TRUE(waitFor([&] {
      for (int row = 0; row < list->rooms()->rowCount(); ++row)
        if (!list->rooms()->card(row).read) return false;
      return list->rooms()->rowCount() > 0 && !list->drawing();
    }));
    QApplication::processEvents();
    return list->viewport()->grab().toImage();
  };
  s->load();
  const QImage first = painted();
  ASSERT_EQ(list->rooms()->rowCount(), 3);
  const int faces = list->faceRenders();
  EXPECT_GE(faces, 3);
  EXPECT_EQ(painted(), first);
  EXPECT_EQ(list->faceRenders(), faces) << "painted again from the faces kept";

  repo().updatePiece(sejour, {{"nom", "Salon"}});
  s->load();
  const QImage renamed = painted();
  EXPECT_EQ(list->faceRenders(), faces + 1) << "the renamed room's face only";
  EXPECT_NE(renamed, first);
  repo().updatePiece(sejour, {{"nom", "Séjour"}});
  s->load();
  EXPECT_EQ(painted(), first) << "the same texts, the same face";
  AppThemeController::instance().apply(Brightness::Dark);
  EXPECT_NE(painted(), first) << "the faces take the theme";
  AppThemeController::instance().apply(Brightness::Light);
  EXPECT_EQ(painted(), first);
}

// The outlines of a level (here 12 of 1000 corners, some 480 kB of text) are read through
// one connection that keeps a few pages, each decoded from its stored bytes: the read does
// not hold the whole level's pages in memory.
TEST_F(MetreLaserPlanScreenTest, TheOutlinesAreReadThroughOneConnectionOfAFewPages) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString niveau = s->niveauId();
  for (int k = 0; k < 12; ++k) longRoom(niveau, k, kMetreMaxVertices);
  backgroundPool()->waitForDone();
  QApplication::processEvents();
  MetreRepository::forgetOutlineReadCache();
  const qint64 connections = MetreRepository::outlineConnectionsOpened();
  s->load();
  MetreLaserRoomList* list = s->roomList();
  EXPECT_EVENTUALLY_EQ(figure(s, "totalCloisons"), QString("0"));
  ASSERT_EQ(list->rooms()->rowCount(), 12);
  for (int row = 0; row < 12; ++row) {
    EXPECT_TRUE(list->rooms()->card(row).read);
    EXPECT_EQ(list->rooms()->card(row).outline.size(), kMetreMaxVertices) << row;
  }
  EXPECT_EQ(MetreRepository::outlineConnectionsOpened(), connections + 1);
  const qint64 text = MetreRepository::encodeVertices(list->rooms()->card(0).outline).size() * 12;
  EXPECT_GT(MetreRepository::outlineReadCacheHeld(), 0);
  EXPECT_LT(MetreRepository::outlineReadCacheHeld(), text / 4)
      << "a few pages kept, not the level's " << text << " bytes";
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
  MetreLaserRoomList* list = s->roomList();
  const QString sejour = list->rooms()->card(0).id;
  // The outlines are read off the window's thread: the reason comes with them.
  EXPECT_EVENTUALLY_EQ(list->shownReason(cuisine), QString("Contour illisible : plus de 1000 points."));
  EXPECT_EQ(list->shownReason(sejour), QString());
  EXPECT_TRUE(list->drawingRect(cuisine).isEmpty()) << "no empty drawing left in its place";
  EXPECT_EQ(list->drawingRect(sejour).height(), 190);
  // Measured against the room drawn beside it: the outlines may already be in when the cards show.
  using Action = MetreLaserRoomList::Action;
  EXPECT_EVENTUALLY_TRUE(list->actionRect(cuisine, Action::Renommer).height() <
                         list->actionRect(sejour, Action::Renommer).height() - 100);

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

// The cards are drawn, not made of widgets: a level at the bounds makes no more widgets
// than a level of two rooms.
TEST_F(MetreLaserPlanScreenTest, TwoHundredRoomsMakeNoMoreWidgetsThanTwo) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const auto widgetsFor = [&](int rooms) {
    f.scope.read(driftDbProvider)->db().execute("DELETE FROM metre_pieces");
    for (int i = 0; i < rooms; ++i) room(s->niveauId(), QStringLiteral("Pièce %1").arg(i + 1), i, 3 + i % 5, 2 + i % 3);
    s->load();
    EXPECT_TRUE(waitFor([&] { return figure(s, "totalCloisons") != QString("…"); }));
    backgroundPool()->waitForDone();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(roomCards(s).size(), rooms);
    return s->findChildren<QWidget*>().size();
  };
  const qsizetype two = widgetsFor(2);
  EXPECT_EQ(widgetsFor(kMetreMaxRoomsPerLevel), two);
}

// One Tab stop for every card: Up and Down choose the card, Left and Right the card or its
// button, Enter and Space open what the click would, Delete asks to delete the room.
TEST_F(MetreLaserPlanScreenTest, TheKeyboardRunsTheActionsOfACard) {
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString sejour = room(s->niveauId(), "Séjour", 0);
  const QString chambre = room(s->niveauId(), "Chambre", 1);
  s->load();
  EXPECT_EVENTUALLY_EQ(roomCards(s), (QStringList{"Séjour", "Chambre"}));
  MetreLaserRoomList* list = s->roomList();
  const auto current = [&] {
    const int row = list->currentIndex().row();
    return row < 0 ? QString() : list->rooms()->card(row).id;
  };
  QWidget* archi = s->findChild<QWidget*>("planArchi");
  archi->setFocus(Qt::TabFocusReason);
  QTest::keyClick(archi, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), list) << "the cards come after the links";
  EXPECT_EQ(current(), sejour);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(current(), chambre);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(current(), chambre) << "the last card stays";
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(current(), sejour);

  QTest::keyClick(list, Qt::Key_Right);
  EXPECT_EQ(list->focusedAction(), MetreLaserRoomList::Action::Hauteur);
  QTest::keyClick(list, Qt::Key_Return);
  QPointer<QDialog> hsp = f.dialog("hspDialog");
  ASSERT_FALSE(hsp.isNull());
  MesurageFixture::press(hsp, "Annuler");
  list->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(list, Qt::Key_Left);
  EXPECT_EQ(list->focusedAction(), MetreLaserRoomList::Action::Renommer);
  QTest::keyClick(list, Qt::Key_Space);
  QPointer<QDialog> rename = f.dialog("renommerDialog");
  ASSERT_FALSE(rename.isNull());
  EXPECT_EQ(rename->findChild<QLineEdit*>("nom")->text(), QString("Séjour"));
  MesurageFixture::press(rename, "Annuler");
  list->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(list, Qt::Key_Delete);
  QDialog* confirm = f.dialog("confirmDialog");
  ASSERT_NE(confirm, nullptr);
  MesurageFixture::press(confirm, "Supprimer");
  EXPECT_EVENTUALLY_EQ(roomCards(s), QStringList{"Chambre"});

  // The next Tab leaves the cards.
  list->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), list);
}

// The "HSP" button drawn on the card shows the pointer over it, as the button did.
TEST_F(MetreLaserPlanScreenTest, TheHeightButtonShowsThePointerOverIt) {
  LightThemeScope light;
  MetreLaserPlanScreen* s = open();
  ASSERT_NE(s, nullptr);
  const QString id = room(s->niveauId(), "Séjour", 0);
  s->load();
  EXPECT_EVENTUALLY_EQ(roomCards(s), QStringList{"Séjour"});
  MetreLaserRoomList* list = s->roomList();
  const QRect button = list->actionRect(id, MetreLaserRoomList::Action::Hauteur);
  ASSERT_FALSE(button.isEmpty());
  const QColor rest = appTheme().scheme.secondaryContainer, over = rest.darker(106);
  const auto near = [&](const QColor& colour) {
    return pixelsNear(list->viewport()->grab(button).toImage(), QRect(QPoint(), button.size()), colour, 4);
  };
  const int area = button.width() * button.height();
  EXPECT_GT(near(rest), area / 2);
  QTest::mouseMove(list->viewport(), button.center());
  QApplication::processEvents();
  EXPECT_GT(near(over), area / 2);
  EXPECT_EQ(list->viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(list->viewport(), list->actionRect(id, MetreLaserRoomList::Action::Renommer).topLeft() + QPoint(20, 20));
  QApplication::processEvents();
  EXPECT_GT(near(rest), area / 2);
  EXPECT_EQ(list->viewport()->cursor().shape(), Qt::PointingHandCursor) << "the whole card is a target";
}

}  // namespace
