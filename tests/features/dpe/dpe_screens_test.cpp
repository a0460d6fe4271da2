/*
 * Drives the DPE screens as a user would, in a window with a router, over a real dossier database,
 * and checks both what they show and what is stored. A test usually writes rows through repo(),
 * opens a route, acts on widgets found by object name, lets events settle, then reads the widgets
 * and the repository again. Writes made through repo() after a page is open play the part of
 * another page and reach it once events are processed. Counters of builds, in-place passes, rows
 * read and statements show how a page got its result, and several tests compare it with a page
 * built anew. A local HTTP server answers for the online services and a short script for the
 * calculation engine.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <future>

#include "shared/navigation/router.h"
#include "features/dpe/ademe/ademe_download.h"
#include "features/dpe/ademe/ademe_import.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_resultats_model.h"
#include "features/dpe/dpe_section_model.h"
#include "features/dpe/screens/dpe_dashboard_screen.h"
#include "features/dpe/screens/dpe_generalites_screen.h"
#include "features/dpe/screens/dpe_quick_screen.h"
#include "features/dpe/screens/dpe_resultats_screen.h"
#include "features/dpe/screens/dpe_section_screen.h"
#include "shared/asset_bundle.h"
#include "shared/chips.h"
#include "shared/text_format.h"
#include "shared/clickable_card.h"
#include "shared/elided_label.h"
#include "shared/empty_state.h"
#include "shared/info_banner.h"
#include "shared/laid_out_text.h"
#include "shared/number_field.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/toggle_switch.h"
#include "support/cut_widgets.h"
#include "support/pixels.h"
#include "support/dossier_screen_fixture.h"
#include "support/held_pool.h"
#include "support/routed_window.h"
#include "support/local_http_server.h"
#include "support/screen_places.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/work_counts.h"

namespace {

// An engine that answers at once, with what the results screen shows.
const char* const kFakeEngine = R"js(
  function dpeCalculer(texte) {
    var d = JSON.parse(texte);
    if (d.murs.length === 0) throw new Error('aucun mur');
    return JSON.stringify({moteur: 'open3cl', cep_m2_an: 250, eges_m2_an: 12.46, classe_energie: 'E',
      classe_ges: 'C', cout_annuel_min: 900, cout_annuel_max: 1300.5,
      deperditions: {murs: 60, baies: 20, dr: 20, gv: 100}});
  })js";

// The base classes bring the provider scope, the dossier of mission "m1" and the routed window
// with its router. The helpers below add what is common to these screens: choosing a chip, typing
// in a field, reading labels and finding the open dialog.
class DpeScreensTest : public ::testing::Test, public DossierScreenFixture, public RoutedWindow {
 protected:
  // The script source is set through a static function and would outlive the test, so it is put
  // back to nothing for the next one.
  void TearDown() override { DpeCalcService::setScriptSource({}); }
  // Read from the same provider and for the same mission as the routes opened below, so that a
  // write made here concerns the data the open page shows.
  DpeRepository& repo() { return *scope.read(dpeRepoProvider, QString("m1")); }

  // The screen a route opens, in a router of its own.
  template <class Screen>
  Screen* open(const QString& location) {
    return openRouted<Screen>(scope, location);
  }
  // Returns null when no such widget exists. It also finds hidden widgets, so the tests tell apart
  // a field that is absent (null) from one that exists but is not shown (isVisibleTo).
  template <class W = QWidget>
  W* find(QWidget* screen, const QString& name) {
    return screen->findChild<W*>(name);
  }
  // The ASSERT lines return from this helper, not from the calling test, which goes on after the
  // failure is recorded.
  void choose(QWidget* screen, const QString& chips, const QString& value) {
    auto* wrap = screen->findChild<ChoiceChips*>(chips);
    ASSERT_NE(wrap, nullptr) << chips.toStdString();
    ASSERT_NE(wrap->chipFor(value), nullptr) << value.toStdString();
    wrap->chipFor(value)->click();
    settle();
  }
  // Empties the field with a real key press before typing key by key, because several screens
  // store at each key. Typing an empty text therefore amounts to clearing the field by hand.
  void type(QWidget* screen, const QString& field, const QString& text) {
    auto* edit = screen->findChild<QLineEdit*>(field);
    ASSERT_NE(edit, nullptr) << field.toStdString();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, text);
    settle();
  }
  QStringList labels(QWidget* screen) {
    QStringList out;
    for (QLabel* l : screen->findChildren<QLabel*>()) out << l->text();
    return out;
  }
  // The form's header the page shows.
  QString formHeader(QWidget* screen) {
    // A form can hold several headers whose names start alike, one for a new row and one for an
    // edited row. The text wanted is that of the one shown.
    for (QLabel* l : screen->findChildren<QLabel*>(QRegularExpression("^formHeader")))
      if (l->isVisibleTo(screen)) return l->text();
    return {};
  }
  // Hidden dialogs are skipped because a dialog just closed may still exist as a child of the
  // window. Null means that no dialog of that name is open.
  QDialog* dialog(const QString& name) {
    for (QDialog* d : routed->findChildren<QDialog*>(name))
      if (d->isVisible()) return d;
    return nullptr;
  }
};

// An action refused (the dossier refuses every write) says why and is kept: each way out
// tries it again and stays while it is refused; allowed, the way out stores it and leaves.
TEST_F(DpeScreensTest, ARefusedActionIsSaidKeptAndStoredByTheWayOutOnceAllowed) {
  // The action is a function of the screen because its widgets exist only once the page is open,
  // which happens again for each way out.
  struct Action {
    const char* what;
    const char* route;
    std::function<void(QWidget* screen)> run;
  };
  const std::vector<Action> actions{
      {"a wall removed", "/missions/m1/dpe/murs",
       [&](QWidget* screen) {
         // The button only asks: the removal is attempted when the confirmation dialog is
         // accepted, two lines below.
         find<QToolButton>(screen, "deleteRow")->click();
         settle();
         dialog("confirmDialog")->findChild<QPushButton*>("confirmButton")->click();
       }},
      {"the DPE reset", "/missions/m1/dpe",
       [&](QWidget* screen) {
         static_cast<DpeDashboardScreen*>(screen)->askReset();
         dialog("resetDialog")->findChild<QPushButton*>("confirmButton")->click();
       }},
  };
  for (const Action& action : actions) {
    for (const WayOut way : {WayOut::Back, WayOut::RouterGo, WayOut::WindowClosing}) {
      SCOPED_TRACE(std::string(action.what) + ", way out " + std::to_string(int(way)));
      // Inserted again in each round. A successful round ends with the wall gone, so the table
      // holds exactly one wall when the action is refused.
      repo().insert("dpe_murs", Json{{"nom", "Mur nord"}});
      auto* screen = open<DossierPage>(action.route);
      ASSERT_NE(screen, nullptr);
      dossierDb().execute("PRAGMA query_only = ON");
      action.run(screen);
      settle();
      ASSERT_NE(SnackBar::current(screen), nullptr);
      EXPECT_TRUE(SnackBar::current(screen)->message().startsWith("Enregistrement impossible : "))
          << SnackBar::current(screen)->message().toStdString();
      EXPECT_EQ(repo().list("dpe_murs").size(), 1u);
      // What leave() returns is judged here just for the closing window, which must be held back.
      // For the other two ways the current page, checked below, tells whether the screen stayed.
      EXPECT_FALSE(leave(screen, way) && way == WayOut::WindowClosing) << "the window closes on a refused action";
      settle();
      ASSERT_EQ(router->currentPage(), screen) << "left with the action refused";
      // Nothing is clicked again after writes are allowed. The way out itself has to try the
      // pending action once more, which is why the table must be empty at the end.
      dossierDb().execute("PRAGMA query_only = OFF");
      EXPECT_TRUE(leave(screen, way));
      settle();
      // Closing the window does not change the router's page, so the change of page is expected
      // for the other two ways alone.
      if (way != WayOut::WindowClosing) EXPECT_NE(router->currentPage(), screen);
      EXPECT_TRUE(repo().list("dpe_murs").empty()) << "not stored once allowed";
    }
  }
}

// Four tables are filled here and the general data count as a fifth section thanks to their
// defaults: 5/11 gives 45 %, short of half. The door added later makes 6/11, 54 %, and opens the
// calculation.
TEST_F(DpeScreensTest, DashboardOpensTheCalculationFromHalfTheSections) {
  for (const char* table : {"dpe_murs", "dpe_plafonds", "dpe_planchers", "dpe_baies"}) repo().insert(table, Json::object());
  auto* screen = open<DpeDashboardScreen>("/missions/m1/dpe");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), "Diagnostic DPE");
  EXPECT_FALSE(find<QPushButton>(screen, "calculer")->isEnabled()) << "5 sections: 45 %";
  EXPECT_TRUE(find<QLabel>(screen, "calculerHint")->isVisibleTo(screen));
  // Two of the five general columns are filled in a new dossier.
  EXPECT_EQ(find<QLabel>(screen, "count_generalites")->text(), "2/5");
  EXPECT_TRUE(find<QLabel>(screen, "refinementTitle")->text().startsWith("Reste à affiner : "));
  // The four components are the wall, ceiling, floor and window. Doors are not among the refined
  // components, so the door added next does not enter this total.
  EXPECT_TRUE(find<QLabel>(screen, "refinementTitle")->text().endsWith("/4 composant(s)"));

  repo().insert("dpe_portes", Json::object());
  screen->bump();
  settle();
  EXPECT_TRUE(find<QPushButton>(screen, "calculer")->isEnabled()) << "6 sections: 54 %";
  EXPECT_EQ(find<QLabel>(screen, "count_portes")->text(), "1 ✓");
  EXPECT_FALSE(find<QLabel>(screen, "calculerHint")->isVisibleTo(screen));

  // Opening a section and coming back refreshes the counts.
  Q_EMIT find<ClickableCard>(screen, "section_ecs")->clicked();
  ASSERT_TRUE(waitFor([&] { return qobject_cast<DpeSectionScreen*>(router->currentPage()) != nullptr; }));
  EXPECT_EQ(qobject_cast<DpeSectionScreen*>(router->currentPage())->title(), "Eau Chaude Sanitaire");
  repo().insert("dpe_ecs", Json::object());
  // The count label exists only for a section that has rows. Its appearance after the return is
  // therefore enough to show that the dashboard read the table again.
  router->pop();
  EXPECT_EVENTUALLY_TRUE(screen->findChild<QLabel*>("count_ecs") != nullptr);
}

// The wall has both a type and an insulation, so it is the single component and is refined.
// Cancelling the reset must leave it, confirming must remove it and, with it, the card that has
// nothing left to describe.
TEST_F(DpeScreensTest, DashboardResetAsksAndImportNeedsANumber) {
  repo().insert("dpe_murs", Json{{"type_mur", "briques_creuses"}, {"etat_isolation", "isole"}});
  auto* screen = open<DpeDashboardScreen>("/missions/m1/dpe");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(find<QLabel>(screen, "refinementTitle")->text(), "Tout est affiné (1 composant(s))");

  screen->askReset();
  ASSERT_NE(dialog("resetDialog"), nullptr);
  dialog("resetDialog")->reject();
  settle();
  EXPECT_EQ(repo().list("dpe_murs").size(), 1u) << "cancelling does nothing";
  screen->askReset();
  dialog("resetDialog")->findChild<QPushButton*>("confirmButton")->click();
  settle();
  EXPECT_TRUE(repo().list("dpe_murs").empty());
  EXPECT_EQ(find<QLabel>(screen, "refinementTitle"), nullptr) << "no component, no refinement card";

  find<QToolButton>(screen, "importAdeme")->click();
  settle();
  ASSERT_NE(dialog("importDialog"), nullptr);
  // Confirms the import with its number field still empty. The progress dialog appears when a
  // download starts, so its absence shows that none did.
  dialog("importDialog")->findChild<QPushButton*>("confirmButton")->click();
  settle();
  EXPECT_EQ(dialog("importProgress"), nullptr) << "an empty number starts no download";
}

// What the style draws on the section tiles' own widgets, on the window (texts and icons).
class TileDrawings : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  // Counts, then lets the normal style draw, so the pictures compared in the test are those of the
  // ordinary look.
  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                    const QString& text, QPalette::ColorRole role) const override {
    count(painter);
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
  }
  void drawItemPixmap(QPainter* painter, const QRect& rect, int alignment, const QPixmap& pixmap) const override {
    count(painter);
    QProxyStyle::drawItemPixmap(painter, rect, alignment, pixmap);
  }
  // Returns the number drawn since the last call and starts again from zero, so a test can discard
  // the drawing of the first display.
  int take() { return std::exchange(drawn_, 0); }

 private:
  // Keeps just what is drawn on a widget. Drawing into a pixmap, as when a tile prepares its
  // picture, has another device type and is not counted. The "section" property on the parent
  // marks the widgets that sit in a section tile.
  void count(QPainter* painter) const {
    QPaintDevice* device = painter->device();
    if (!device || device->devType() != QInternal::Widget) return;
    const QWidget* parent = static_cast<QWidget*>(device)->parentWidget();
    if (parent && parent->property("section").isValid()) ++drawn_;
  }
  // The overridden style functions are const, so the counter has to be mutable to be raised from
  // them.
  mutable int drawn_ = 0;
};

// The dashboard shown again paints its section tiles (sheet card, icon, texts, count)
// without drawing any of them again; a count written shows on its tile as on a page
// opened anew, with the program's look.
TEST_F(DpeScreensTest, DashboardShownAgainDrawsNoSectionTileAgain) {
  AppLookScope look;
  auto* drawings = new TileDrawings(newAppStyle());
  // QApplication takes ownership of the style, so the raw pointer kept here is for reading the
  // counter and must not be deleted.
  QApplication::setStyle(drawings);
  repo().insert("dpe_murs", Json{{"nom", "Mur nord"}});
  repo().insert("dpe_murs", Json{{"nom", "Mur sud"}});
  auto* screen = open<DpeDashboardScreen>("/missions/m1/dpe");
  ASSERT_NE(screen, nullptr);
  settle();
  // Takes the tile's pixels from the window on the screen. Grabbing the widget itself would make
  // it paint again, which would disturb the counter. The tile is looked up at each call because a
  // new one may have replaced it.
  const auto wallsTile = [&] {
    QWidget* count = find(screen, "count_murs");
    QWidget* tile = count ? count->parentWidget() : nullptr;
    if (!tile) return QImage();
    const QRect at(tile->mapTo(routed.get(), QPoint(0, 0)), tile->size());
    return routed->screen()->grabWindow(routed->winId(), at.x(), at.y(), at.width(), at.height()).toImage();
  };
  const QImage twoWalls = wallsTile();
  ASSERT_FALSE(twoWalls.isNull());
  // Drops the drawings of the first display, so what is counted next belongs to the return to the
  // page.
  drawings->take();

  router->push("/missions/m1/dpe/murs");
  settle();
  router->pop();
  settle();
  EXPECT_EQ(router->currentPage(), screen);
  EXPECT_EQ(drawings->take(), 0) << "painted from their pictures";
  EXPECT_EQ(wallsTile(), twoWalls);

  // The wall count goes from 2 to 3 while the page is shown. Comparing with the earlier picture
  // first makes sure that the new one really changed before it is used as the reference.
  repo().insert("dpe_murs", Json{{"nom", "Mur est"}});
  settle();
  const QImage threeWalls = wallsTile();
  EXPECT_NE(threeWalls, twoWalls);
  auto* anew = open<DpeDashboardScreen>("/missions/m1/dpe");
  ASSERT_NE(anew, nullptr);
  settle();
  // The picture function captures this variable by reference, so assigning it makes the function
  // look at the new dashboard.
  screen = anew;
  EXPECT_EQ(wallsTile(), threeWalls) << "as a tile drawn for the first time";
}

// The dashboard follows its data in place: a write from another page and its own reset set
// the ring, the counts, the refinement texts and the calculation button; a section card is
// made again only when its section becomes done or empty; the scroll stays where it was.
TEST_F(DpeScreensTest, DashboardFollowsItsDataInPlace) {
  repo().insert("dpe_murs", Json{{"nom", "Mur nord"}});
  repo().insert("dpe_murs", Json{{"type_mur", "briques_creuses"}});
  repo().insert("dpe_baies", Json::object());
  auto* screen = open<DpeDashboardScreen>("/missions/m1/dpe");
  ASSERT_NE(screen, nullptr);
  // A low window makes the page taller than its view. Without a scroll range above 200 the later
  // checks of the scroll position would prove nothing.
  routed->resize(1000, 400);
  settle();
  // Maps each section to its card's address. Comparing addresses before and after tells a card
  // updated in place from one made again, which equal texts could not show.
  auto cards = [&] {
    QHash<QString, QWidget*> out;
    for (ClickableCard* c : screen->findChildren<ClickableCard*>())
      if (c->property("section").isValid()) out.insert(c->property("section").toString(), c);
    return out;
  };
  const QHash<QString, QWidget*> before = cards();
  ASSERT_EQ(before.size(), 11);
  QWidget* ring = find(screen, "progressRing");
  EXPECT_EQ(ring->accessibleName(), "27%") << "general data, walls and windows: 3 of 11";
  EXPECT_EQ(find<QLabel>(screen, "count_murs")->text(), "2 ✓");
  // One of three: "Mur nord" has no type and rests on a default, the hollow-brick wall has one,
  // and the stored window does not count as left to refine.
  EXPECT_EQ(find<QLabel>(screen, "refinementTitle")->text(), "Reste à affiner : 1/3 composant(s)");
  QWidget* refinement = find(screen, "refinementCard");
  auto* calculer = find<QPushButton>(screen, "calculer");
  EXPECT_FALSE(calculer->isEnabled());
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 200);
  scroll->verticalScrollBar()->setValue(200);
  QWidget* content = screen->body();
  const int updates = screen->updateCount();  // the general row, created beside the window, shown once

  // Another page adds a wall and fills three more sections.
  repo().insert("dpe_murs", Json::object());
  repo().insert("dpe_plafonds", Json{{"type_plafond", "combles_perdus"}});
  repo().insert("dpe_planchers", Json{{"type_plancher", "dalle_beton"}});
  repo().insert("dpe_portes", Json::object());
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  // The four writes are told together and cost one update, not four.
  EXPECT_EQ(screen->updateCount(), updates + 1);
  EXPECT_EQ(screen->body(), content);
  QHash<QString, QWidget*> after = cards();
  ASSERT_EQ(after.size(), 11);
  const QStringList filled{"plafonds", "planchers", "portes"};
  // A section whose state changes from empty to done gets a new card, so its address must differ.
  // The walls were already done and keep theirs although their count changes.
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (filled.contains(it.key())) EXPECT_NE(after.value(it.key()), it.value()) << it.key().toStdString();
    else EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
  }
  EXPECT_EQ(find<QLabel>(screen, "count_murs")->text(), "3 ✓");
  EXPECT_EQ(find<QLabel>(screen, "count_portes")->text(), "1 ✓");
  EXPECT_EQ(find(screen, "progressRing"), ring);
  EXPECT_EQ(ring->accessibleName(), "54%");
  EXPECT_EQ(find<QPushButton>(screen, "calculer"), calculer);
  EXPECT_TRUE(calculer->isEnabled());
  EXPECT_FALSE(find<QLabel>(screen, "calculerHint")->isVisibleTo(screen));
  EXPECT_EQ(find(screen, "refinementCard"), refinement) << "still a card of components on defaults";
  // The walls now have two without a type out of three. With one window, one ceiling and one floor
  // that makes six components, two of them on defaults.
  EXPECT_EQ(find<QLabel>(screen, "refinementTitle")->text(), "Reste à affiner : 2/6 composant(s)");
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 200);

  // Its own reset: shown here, told to the others.
  screen->askReset();
  ASSERT_NE(dialog("resetDialog"), nullptr);
  dialog("resetDialog")->findChild<QPushButton*>("confirmButton")->click();
  settle();
  // The page shows its own reset directly, so the count of updates caused by other pages' writes
  // does not move.
  EXPECT_EQ(screen->updateCount(), updates + 1);
  EXPECT_EQ(screen->body(), content);
  const QHash<QString, QWidget*> reset = cards();
  // The reset empties these five sections, whose cards are made again. The general data keep their
  // columns, so one section of 11 remains done and the ring reads 9 %.
  const QStringList emptied{"murs", "plafonds", "planchers", "baies", "portes"};
  for (auto it = after.begin(); it != after.end(); ++it) {
    if (emptied.contains(it.key())) EXPECT_NE(reset.value(it.key()), it.value()) << it.key().toStdString();
    else EXPECT_EQ(reset.value(it.key()), it.value()) << it.key().toStdString();
  }
  EXPECT_EQ(find(screen, "count_murs"), nullptr);
  EXPECT_EQ(find<QLabel>(screen, "count_generalites")->text(), "2/5") << "the general data stays";
  EXPECT_EQ(ring->accessibleName(), "9%");
  EXPECT_FALSE(calculer->isEnabled());
  EXPECT_TRUE(find<QLabel>(screen, "calculerHint")->isVisibleTo(screen));
  EXPECT_EQ(find(screen, "refinementCard"), nullptr);
  // Both the card and the box that holds it are checked: the card is gone, and its empty box must
  // not take room on the page.
  EXPECT_FALSE(find(screen, "refinementBox")->isVisibleTo(screen));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 200);

  // One refined wall again: the card comes back in its success tint.
  repo().insert("dpe_murs", Json{{"type_mur", "briques_creuses"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(find<QLabel>(screen, "refinementTitle")->text(), "Tout est affiné (1 composant(s))");
  EXPECT_TRUE(find(screen, "refinementBox")->isVisibleTo(screen));
}

// A write made elsewhere is shown by reading only the rows it names: a wall changed, added
// or removed reads that wall alone, the general row that row, a section the home only counts
// its count; the page then shows what a page built on the same data shows.
TEST_F(DpeScreensTest, DashboardShowsAWriteByReadingItsRowsOnly) {
  QStringList walls;
  // Odd indexes have a type and even ones do not, so walls 0, 2 and 4 rest on defaults. With the
  // window and the ceiling there are eight components, three of them to refine at the start.
  for (int i = 0; i < 6; ++i)
    walls << repo().insert("dpe_murs", i % 2 ? Json{{"type_mur", "briques_creuses"}} : Json{{"nom", "Mur brut"}});
  repo().insert("dpe_baies", Json::object());
  repo().insert("dpe_plafonds", Json{{"type_plafond", "combles_perdus"}});
  auto* screen = open<DpeDashboardScreen>("/missions/m1/dpe");
  ASSERT_NE(screen, nullptr);
  settle();
  const int builds = screen->buildCount();
  // Lists the tables to watch. What it returns reads as "table:rows" pieces separated by a space,
  // and an empty text means that no row of them was read.
  RowsRead reads(repo().db(), {"diag_dpe", "dpe_murs", "dpe_plafonds", "dpe_planchers", "dpe_baies", "dpe_portes"});
  const auto rowsRead = [&] { return reads.take(); };
  // One write to try, with the rows the page may read to show it and the refinement title expected
  // afterwards. The steps build on one another, so their order matters.
  struct Step {
    const char* what;
    std::function<void()> write;
    QString read;
    QString title;
  };
  // The titles follow from the start of 3/8: refining wall 0 gives 2/8, clearing wall 1 gives 3/8,
  // a bare wall gives 4/9, removing wall 2 gives 3/8, bringing it back 4/9, and clearing wall 3
  // while adding a typed floor gives 5/10. A removal needs no read since the row's id is enough.
  const std::vector<Step> steps{
      {"a wall refined", [&] { repo().update("dpe_murs", walls[0], Json{{"etat_isolation", "isole"}}); },
       "dpe_murs:1", "Reste à affiner : 2/8 composant(s)"},
      {"a wall back on defaults", [&] { repo().update("dpe_murs", walls[1], Json{{"type_mur", nullptr}}); },
       "dpe_murs:1", "Reste à affiner : 3/8 composant(s)"},
      {"a wall added", [&] { repo().insert("dpe_murs", Json::object()); }, "dpe_murs:1",
       "Reste à affiner : 4/9 composant(s)"},
      {"a wall removed", [&] { repo().remove("dpe_murs", walls[2]); }, "", "Reste à affiner : 3/8 composant(s)"},
      {"a wall removed brought back", [&] { repo().restore("dpe_murs", walls[2]); }, "dpe_murs:1",
       "Reste à affiner : 4/9 composant(s)"},
      {"two tables at once",
       [&] {
         // Two tables written before events are processed must be shown in one pass that reads one
         // row of each.
         repo().update("dpe_murs", walls[3], Json{{"type_mur", nullptr}});
         repo().insert("dpe_planchers", Json{{"type_plancher", "dalle_beton"}});
       },
       "dpe_murs:1 dpe_planchers:1", "Reste à affiner : 5/10 composant(s)"},
      {"the general row", [&] { repo().updateDiag(Json{{"type_bien", "maison"}}); }, "diag_dpe:1",
       "Reste à affiner : 5/10 composant(s)"},
      {"a counted section", [&] { repo().insert("dpe_portes", Json::object()); }, "dpe_portes:1",
       "Reste à affiner : 5/10 composant(s)"},
  };
  int patches = screen->inPlaceCount();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    // Empties the counter after the write. It also discards what the comparison page of the
    // previous step read, so the next reading belongs to the dashboard alone.
    rowsRead();  // what the write itself read
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ(screen->buildCount(), builds);
    // Exactly one in-place pass is expected per step, and the page is not built again.
    EXPECT_EQ(screen->inPlaceCount(), ++patches);
    EXPECT_EQ(rowsRead().toStdString(), step.read.toStdString());
    EXPECT_EQ(find<QLabel>(screen, "refinementTitle")->text().toStdString(), step.title.toStdString());
    // Made after the reads have been checked, because building this page reads the tables in full.
    DpeDashboardScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
  }
}

// The results follow the general row: a calculation stored elsewhere, then a reset, are shown
// from one read of that row each, as a page built on the same data shows them.
TEST_F(DpeScreensTest, ResultsShowAWriteOfTheGeneralRowFromOneRead) {
  repo().updateDiag({{"surface_reference_m2", 85}});
  auto* screen = open<DpeResultatsScreen>("/missions/m1/dpe/resultats");
  ASSERT_NE(screen, nullptr);
  settle();
  const int builds = screen->buildCount();
  // The second write empties the energy figure and the DPE class but leaves the other columns, so
  // the page has to cope with a result that is only partly there.
  const std::vector<std::pair<const char*, Json>> writes{
      {"a calculation stored elsewhere",
       Json{{"cep_m2_an", 250}, {"eges_m2_an", 12.5}, {"classe_energie", "E"}, {"classe_ges", "C"},
            {"classe_dpe", "E"}, {"cout_annuel_min", 900}, {"cout_annuel_max", 1300}}},
      {"the results emptied", Json{{"cep_m2_an", nullptr}, {"classe_dpe", nullptr}}},
  };
  int patches = screen->inPlaceCount();
  for (const auto& [what, columns] : writes) {
    SCOPED_TRACE(what);
    // The write comes before the counter is created, so the single read of the general row is the
    // page's own.
    repo().updateDiag(columns);
    StatementCount reads(repo().db());
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ(screen->buildCount(), builds);
    EXPECT_EQ(screen->inPlaceCount(), ++patches);
    EXPECT_EQ(reads.rowsNaming("diag_dpe"), 1);
    // Built once the count has been compared, since it reads the same row.
    DpeResultatsScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
  }
}

// A calculation that could not give the climate figure shows why in its place, and no DPE class
// (its energy class is not the dwelling's).
TEST_F(DpeScreensTest, ResultsWithoutClimateFigureSayWhy) {
  const std::string why = "Non calculées : le contenu CO₂ d'un « réseau de froid urbain » est publié réseau par "
                          "réseau, et le réseau n'est pas identifié";
  // The energy label is E but the DPE class is the worse of two labels, and the climate one is
  // missing. The class is therefore stored as null and must not be replaced by E on the screen.
  repo().updateDiag({{"surface_reference_m2", 85}, {"cep_m2_an", 250}, {"eges_m2_an", nullptr},
                     {"classe_energie", "E"}, {"classe_ges", nullptr}, {"classe_dpe", nullptr},
                     {"resultats_json", Json{{"moteur", "open3cl"}, {"ges_non_calcule", why}}.dump()}});
  auto* screen = open<DpeResultatsScreen>("/missions/m1/dpe/resultats");
  ASSERT_NE(screen, nullptr);
  settle();
  EXPECT_EQ(screen->findChild<QLabel*>("gesNonCalcule")->text(), "Émissions de GES : " + QString::fromStdString(why));
  EXPECT_TRUE(screen->findChild<QLabel*>("gesNonCalcule")->isVisibleTo(screen));
  // The missing figure shows a dash and its letter is blank, so that no value is suggested beside
  // the explanation.
  EXPECT_EQ(screen->findChild<QLabel*>("climatValeur")->text(), "—");
  EXPECT_EQ(screen->findChild<QLabel*>("climatClasse")->text(), "");
  EXPECT_EQ(screen->findChild<QLabel*>("classeDpe")->text(),
            "Classe du DPE : non déterminée, l'étiquette climat n'étant pas calculée");
}

TEST_F(DpeScreensTest, ImportOfAPublishedDpeFillsTheDossierOrSaysWhy) {
  QFile xml(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory/2187E1039187C.xml"));
  ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
  const QByteArray published = xml.readAll();
  // The server's function captures this variable and the document by reference. Changing the
  // status later in the test is enough to turn the next download into a failure.
  int status = 200;
  LocalHttpServer server([&](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{status, status == 200 ? published : QByteArray("<erreur/>"), "application/xml"};
  });
  // Points the import at the local server. It is set before the dashboard opens and before a
  // download starts.
  main.docs.preferences->setString(AdemeApiOptions::kApiBaseKey, server.baseUrl());
  auto* screen = open<DpeDashboardScreen>("/missions/m1/dpe");
  ASSERT_NE(screen, nullptr);

  const int builds = screen->buildCount();
  // Starts the import as the dialog would, but without typing the number. The download and the
  // storing end later, hence the wait for the information dialog.
  screen->importNumber("2187E1039187C");
  EXPECT_EVENTUALLY_TRUE(dialog("infoDialog") != nullptr);
  ASSERT_NE(dialog("infoDialog"), nullptr);
  EXPECT_TRUE(labels(dialog("infoDialog")).contains("Import réussi"));
  EXPECT_EQ(screen->buildCount(), builds) << "its own import shows in place";
  EXPECT_EQ(dialog("importProgress"), nullptr);
  EXPECT_FALSE(repo().list("dpe_murs").empty());
  // The label exists for a section with rows, so finding it shows that the dashboard took the
  // imported walls into account without being built again.
  EXPECT_NE(find<QLabel>(screen, "count_murs"), nullptr) << "the counts follow the import";
  dialog("infoDialog")->accept();
  settle();

  status = 404;
  screen->importNumber("2187E1039187D");
  EXPECT_EVENTUALLY_TRUE(dialog("infoDialog") != nullptr);
  ASSERT_NE(dialog("infoDialog"), nullptr);
  EXPECT_TRUE(labels(dialog("infoDialog")).contains("Import impossible"));
  // The walls of the first import are still there: the 404 is met before anything in the dossier
  // is replaced.
  EXPECT_FALSE(repo().list("dpe_murs").empty()) << "a failed download changes nothing";
}

// While an import waits for a thread, another screen adds an air conditioner: the dashboard shows
// it at once, and once the import ends (written or refused) it shows what is stored.
TEST_F(DpeScreensTest, AnotherScreensWriteDuringAnImportIsShown) {
  QFile xml(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory/2187E1039187C.xml"));
  ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
  const QByteArray published = xml.readAll();
  // Both documents are served with status 200. The second is well-formed XML without the content
  // of a DPE, so it passes the download and is refused by the import itself.
  const struct {
    const char* what;
    QByteArray document;
    const char* said;
  } cases[] = {
      {"a published DPE", published, "Import réussi"},
      {"a document that is not one", "<dpe/>", "Import impossible"},
  };
  QByteArray document;
  LocalHttpServer server([&](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, document, "application/xml"};
  });
  main.docs.preferences->setString(AdemeApiOptions::kApiBaseKey, server.baseUrl());
  auto* screen = open<DpeDashboardScreen>("/missions/m1/dpe");
  ASSERT_NE(screen, nullptr);
  // A second hold on the repository, kept to observe how many others there are.
  const std::shared_ptr<DpeRepository> repository = scope.read(dpeRepoProvider, QString("m1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    document = c.document;
    // Read at the start of each case because the rows of the first case are still in the dossier
    // during the second.
    const int climatisations = repo().count("dpe_climatisations");
    {
      // While this object lives, the background pool cannot run the import's job. The end of the
      // inner block releases it, and that is when the import can go on.
      HeldPool held(backgroundPool());
      // The queued job holds a copy of the shared pointer. A use count above this one tells that
      // the download is over and that the job is waiting, which is the moment the test wants.
      const long holders = repository.use_count();
      screen->importNumber("2187E1039187C");
      // Downloaded: the import's job holds the repository while it waits for a thread.
      EXPECT_EVENTUALLY_TRUE(repository.use_count() > holders);
      repo().insert("dpe_climatisations", Json::object());
      QCoreApplication::processEvents();  // the dossier tells its pages of the write
      QCoreApplication::processEvents();
      if (auto* count = find<QLabel>(screen, "count_climatisation"))
        EXPECT_EQ(count->text(), QString("%1 ✓").arg(climatisations + 1));
      else
        ADD_FAILURE() << "the air conditioner is not counted";
    }
    // Outside the block, so the pool is free again. Waiting for this dialog inside it would not
    // succeed.
    EXPECT_EVENTUALLY_TRUE(dialog("infoDialog") != nullptr);
    ASSERT_NE(dialog("infoDialog"), nullptr);
    EXPECT_TRUE(labels(dialog("infoDialog")).contains(c.said));
    dialog("infoDialog")->accept();
    settle();
    // Whether the import was written or refused, the dashboard must agree with a new page,
    // including the air conditioner added meanwhile.
    DpeDashboardScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
  }
}

TEST_F(DpeScreensTest, BuildingDatabasePrefillFillsTheGeneralData) {
  // Captured by reference by the server, so the second search of the test receives another
  // building without another server.
  QByteArray building = R"({"construction": {"annee": 1930, "surface_m2": 120.4, "usage": "Résidentiel collectif"}})";
  // The one server plays both services: the address search is recognised by its path and answers
  // with a postcode, and any other path returns the building.
  LocalHttpServer server([&](const LocalHttpServer::Request& r) {
    if (r.url.path() == "/search/")
      return LocalHttpServer::Response{
          200, R"({"features": [{"properties": {"id": "30189_1", "label": "1 rue X 30000 Nîmes", "postcode": "30000"}}]})"};
    return LocalHttpServer::Response{200, building};
  });
  main.docs.preferences->setString(ServiceUrls::kAddressServiceKey, server.baseUrl());
  main.docs.preferences->setString(VendorService::kBaseUrlKey, server.baseUrl() + "/vendeur");
  auto* screen = open<DpeGeneralitesScreen>("/missions/m1/dpe/generalites");
  ASSERT_NE(screen, nullptr);

  // Without an address the button must not start a search, so the page is not busy even right
  // after the click.
  find<QPushButton>(screen, "chercher")->click();
  settle();
  EXPECT_FALSE(screen->prefillBusy()) << "an empty address does nothing";
  type(screen, "adresse", "1 rue X Nimes");
  find<QPushButton>(screen, "chercher")->click();
  settle();
  // The search runs in the background. Its button is disabled meanwhile so that a second search
  // cannot start over the first.
  EXPECT_TRUE(screen->prefillBusy());
  EXPECT_FALSE(find<QPushButton>(screen, "chercher")->isEnabled());
  EXPECT_EVENTUALLY_TRUE(!screen->prefillBusy());
  settle();
  // The surface 120.4 is shown as 120, the collective use becomes "immeuble", and the zone comes
  // from the postcode 30000 found by the address search.
  EXPECT_EQ(find<QLabel>(screen, "prefillMessageText")->text(),
            "Pré-rempli : année 1930 · surface 120 m² · type immeuble · zone H3");
  EXPECT_EQ(repo().diag()["annee_construction"], 1930);
  EXPECT_EQ(repo().diag()["type_bien"], "immeuble");
  EXPECT_EQ(repo().diag()["departement"], "30");
  EXPECT_EQ(find<QLineEdit>(screen, "adresse")->text(), "1 rue X Nimes");

  // Neither the year 1450 nor the surface 0 is accepted. The year 2001 is stored first to show
  // that a refused value leaves the stored one alone instead of emptying it.
  building = R"({"construction": {"annee": 1450, "surface_m2": 0}})";
  repo().updateDiag({{"annee_construction", 2001}});
  find<QPushButton>(screen, "chercher")->click();
  EXPECT_EVENTUALLY_TRUE(!screen->prefillBusy());
  settle();
  EXPECT_EQ(find<QLabel>(screen, "prefillMessageText")->text(), "Pré-rempli : zone H3");
  EXPECT_EQ(repo().diag()["annee_construction"], 2001) << "1450 is no construction year";
}

TEST_F(DpeScreensTest, SectionFormsShowTheirConditionalFields) {
  // Ventilation edits its one row; the exchanger efficiency is for double flow only.
  repo().insert("dpe_ventilations", Json{{"type_ventilation", "vmc_sf_autoreglable"}});
  auto* ventilation = open<DpeSectionScreen>("/missions/m1/dpe/ventilation");
  ASSERT_NE(ventilation, nullptr);
  EXPECT_EQ(formHeader(ventilation), "✏️ Modifier");
  EXPECT_FALSE(find(ventilation, "annulerEdition")->isVisibleTo(ventilation));
  EXPECT_EQ(find(ventilation, "rendement_echangeur"), nullptr);
  choose(ventilation, "chips_type_ventilation", "vmc_df_avec_echangeur");
  EXPECT_NE(find(ventilation, "rendement_echangeur"), nullptr);
  // Saving must update the one row. A second row would mean that the form had treated the record
  // as a new element.
  find<QPushButton>(ventilation, "enregistrer")->click();
  settle();
  ASSERT_EQ(repo().list("dpe_ventilations").size(), 1u);
  EXPECT_EQ(repo().list("dpe_ventilations")[0]["type_ventilation"], "vmc_df_avec_echangeur");
  EXPECT_EQ(formHeader(ventilation), "✏️ Modifier") << "still its one row";

  // The perimeter is asked for a floor on solid ground only.
  auto* planchers = open<DpeSectionScreen>("/missions/m1/dpe/planchers");
  // Null, not just hidden: the field is created when the floor is said to lie on the ground.
  EXPECT_EQ(find(planchers, "perimetre_m"), nullptr);
  choose(planchers, "chips_donne_sur", "terre_plein");
  EXPECT_NE(find(planchers, "perimetre_m"), nullptr);

  // A window takes the orientation of its supporting wall, when the wall has one.
  const QString sud = repo().insert("dpe_murs", Json{{"nom", "Mur Sud"}, {"orientations", R"(["sud","est"])"}});
  const QString sans = repo().insert("dpe_murs", Json{{"orientations", ""}});
  auto* baies = open<DpeSectionScreen>("/missions/m1/dpe/baies");
  EXPECT_EQ(find(baies, "defaultBanner"), nullptr) << "no glazing chosen yet";
  choose(baies, "chips_mur_id", sud);
  EXPECT_EQ(baies->editMap()["orientation"], "sud");
  choose(baies, "chips_mur_id", sans);
  EXPECT_EQ(baies->editMap()["mur_id"], sans.toStdString());
  EXPECT_EQ(baies->editMap()["orientation"], "sud") << "a wall without orientation leaves it";
  // A wall without a name is still offered, under the general word.
  EXPECT_EQ(baies->findChild<ChoiceChips*>("chips_mur_id")->chipFor(sans)->text(), "Mur");
  type(baies, "largeur_cm", "120");
  type(baies, "hauteur_cm", "135");
  EXPECT_EQ(find<QLabel>(baies, "areaLine")->text(), "= 1,62 m²");
  // The computed area 1.20 × 1.35 = 1.62 is only proposed. It enters the surface when the chip is
  // clicked.
  find<Chip>(baies, "reporterSurface")->click();
  settle();
  EXPECT_EQ(baies->editMap()["surface_m2"], 1.62);
}

// A window's solar factor and masks are factors between 0 and 1; what a door or window gives
// onto is asked, and an unheated space asks its two areas and its insulation, with every key the
// import writes.
TEST_F(DpeScreensTest, WindowShadesAndUnheatedSpacesAreEditable) {
  const Json codes = AssetBundle::json("assets/data/dpe/ademeCodes.json");
  auto* baies = open<DpeSectionScreen>("/missions/m1/dpe/baies");
  ASSERT_NE(baies, nullptr);
  // Finds the field by the column its inner line edit is named after, because the message and the
  // value belong to the surrounding NumberField.
  const auto field = [&](QWidget* screen, const QString& column) -> NumberField* {
    for (NumberField* f : screen->findChildren<NumberField*>())
      if (f->lineEdit()->objectName() == column) return f;
    return nullptr;
  };
  // 1.5 is outside 0 to 1: the field shows a message and the edited row keeps null. Typing 0,45
  // clears the message and stores 0.45, which also shows that both decimal signs are read.
  for (const char* column : {"facteur_solaire", "masque_proche_fe1", "masque_lointain_fe2"}) {
    ASSERT_NE(field(baies, column), nullptr) << column;
    type(baies, column, "1.5");
    EXPECT_FALSE(field(baies, column)->message().isEmpty()) << column;
    EXPECT_TRUE(baies->editMap().value(column, Json()).is_null()) << column;
    type(baies, column, "0,45");
    EXPECT_TRUE(field(baies, column)->message().isEmpty()) << column;
    EXPECT_EQ(baies->editMap()[column], 0.45) << column;
  }
  ASSERT_NE(field(baies, "surface_aiu_m2"), nullptr);
  // The field exists from the start but is hidden, since its place is kept. That is why it is
  // checked for visibility and not for null.
  EXPECT_FALSE(field(baies, "surface_aiu_m2")->isVisibleTo(baies)) << "no unheated space yet";
  choose(baies, "chips_donne_sur", "garage");
  EXPECT_TRUE(field(baies, "surface_aiu_m2")->isVisibleTo(baies));
  type(baies, "surface_aiu_m2", "9,15");
  type(baies, "surface_aue_m2", "13.7");
  auto* isolation = baies->findChild<ChoiceChips*>("chips_isolation_lnc");
  ASSERT_NE(isolation, nullptr);
  // Goes through the import's own code table, so a key added there without a chip in the form
  // makes this test fail.
  for (const auto& [key, ids] : codes["cfg_isolation_lnc"].items())
    EXPECT_NE(isolation->chipFor(QString::fromStdString(key)), nullptr) << key;
  choose(baies, "chips_isolation_lnc", "lc_isole_lnc_non_isole");
  // The chip's value is the text "1" but the column receives the number 1, as the last check on
  // the row shows.
  choose(baies, "chips_presence_joint", "1");
  find<QPushButton>(baies, "enregistrer")->click();
  settle();
  const auto rows = repo().list("dpe_baies");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["facteur_solaire"], 0.45);
  EXPECT_EQ(rows[0]["masque_lointain_fe2"], 0.45);
  EXPECT_EQ(rows[0]["donne_sur"], "garage");
  EXPECT_EQ(rows[0]["surface_aiu_m2"], 9.15);
  EXPECT_EQ(rows[0]["surface_aue_m2"], 13.7);
  EXPECT_EQ(rows[0]["isolation_lnc"], "lc_isole_lnc_non_isole");
  EXPECT_EQ(rows[0]["presence_joint"], 1);

  // A door on a stairwell as a published DPE brings it shows the same questions.
  repo().insert("dpe_portes", Json{{"donne_sur", "circulation_sans_ouverture"}, {"surface_aue_m2", 0.0}});
  auto* portes = open<DpeSectionScreen>("/missions/m1/dpe/portes");
  portes->editRow(repo().list("dpe_portes")[0]);
  settle();
  ASSERT_NE(field(portes, "surface_aue_m2"), nullptr);
  EXPECT_EQ(field(portes, "surface_aue_m2")->value(), 0.0);
  EXPECT_NE(portes->findChild<ChoiceChips*>("chips_isolation_lnc"), nullptr);
}

// The fields below a choice stay where they are when it shows or hides its block, and so
// do those below the postcode when it says what it found.
TEST_F(DpeScreensTest, GeneralDataFieldsStayPutWhenAChoiceShowsItsBlock) {
  auto* screen = open<DpeGeneralitesScreen>("/missions/m1/dpe/generalites");
  ASSERT_NE(screen, nullptr);
  QList<QWidget*> watched;
  for (const char* name : {"annee_construction", "nombre_niveaux", "codePostal", "departement", "altitude_m"})
    watched << find(screen, name);
  // Checked before the places are taken, because measuring a missing widget would make the
  // comparison meaningless.
  for (QWidget* w : watched) ASSERT_NE(w, nullptr);
  const auto places = [&] { return screenPlaces(watched); };
  QStringList before = places();
  // The order goes back and forth between the three kinds, so blocks are both opened and closed.
  // Each place is compared with the one at the start, which catches a drift that adds up over
  // several choices.
  for (const char* type : {"appartement", "immeuble", "maison", "immeuble"}) {
    SCOPED_TRACE(type);
    choose(screen, "chips_type_bien", type);
    EXPECT_EQ(places(), before);
  }
  type(screen, "codePostal", "69001");
  EXPECT_TRUE(find(screen, "postcodeInfo")->isVisibleTo(screen));
  EXPECT_EQ(places(), before);
}

// Choosing what a door, a window or a wall gives onto never moves the button or a field
// below it: the fields of an unheated space keep their place while they are not asked.
TEST_F(DpeScreensTest, GivingOntoAnUnheatedSpaceMovesNothingBelow) {
  for (const char* section : {"portes", "baies", "murs"}) {
    SCOPED_TRACE(section);
    auto* screen = open<DpeSectionScreen>(QString("/missions/m1/dpe/") + section);
    ASSERT_NE(screen, nullptr);
    // The choice itself and the save button enclose the fields concerned. If neither moves, the
    // room for the fields of an unheated space was there from the beginning.
    QList<QWidget*> watched{find(screen, "chips_donne_sur"), find(screen, "enregistrer")};
    for (QWidget* w : watched) ASSERT_NE(w, nullptr);
    const QStringList before = screenPlaces(watched);
    const auto asked = [&] {
      QWidget* aiu = find(screen, "surface_aiu_m2");
      return aiu && aiu->isVisibleTo(screen);
    };
    EXPECT_FALSE(asked());
    // Alternates between unheated spaces and the outside to see the fields appear, go, and come
    // back.
    for (const char* onto : {"circulation_sans_ouverture", "exterieur", "garage", "exterieur"}) {
      SCOPED_TRACE(onto);
      choose(screen, "chips_donne_sur", onto);
      EXPECT_EQ(screenPlaces(watched), before);
      // The comparison goes through string_view because two char pointers would be compared by
      // address, not by text.
      EXPECT_EQ(asked(), std::string_view(onto) != "exterieur");
    }
  }
}

// An imported DPE's application method is said in words beside the general data; a dossier
// typed by hand has none to show.
TEST_F(DpeScreensTest, GeneralDataSayThePublishedApplicationMethod) {
  auto* screen = open<DpeGeneralitesScreen>("/missions/m1/dpe/generalites");
  ASSERT_NE(screen, nullptr);
  auto* line = find<QLabel>(screen, "methodePubliee");
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->isVisibleTo(screen));
  // The code is written with the first page open and then read on a page opened afterwards, which
  // is the case of a dossier imported earlier.
  repo().updateDiag({{"ademe_methode_id", "11"}});
  screen = open<DpeGeneralitesScreen>("/missions/m1/dpe/generalites");
  line = find<QLabel>(screen, "methodePubliee");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisibleTo(screen));
  EXPECT_EQ(line->text(), "Méthode d'application du DPE publié : Appartement à partir des données de l'immeuble — "
                          "chauffage collectif, ECS individuelle");
  // The code must be replaced by its words, not shown next to them.
  EXPECT_FALSE(line->text().contains("11"));
}

// This page has no save button to press: each choice and each valid text is stored at once, so the
// repository is read right after each action.
TEST_F(DpeScreensTest, GeneralDataWritesAsItIsTyped) {
  auto* screen = open<DpeGeneralitesScreen>("/missions/m1/dpe/generalites");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), "Généralités");
  EXPECT_FALSE(find(screen, "chips_position_dans_batiment")->isVisibleTo(screen)) << "a house has no position";
  EXPECT_FALSE(find(screen, "nombre_appartement")->isVisibleTo(screen));

  choose(screen, "chips_type_bien", "immeuble");
  EXPECT_EQ(repo().diag()["type_bien"], "immeuble");
  EXPECT_TRUE(find(screen, "chips_position_dans_batiment")->isVisibleTo(screen));
  EXPECT_TRUE(find(screen, "nombre_appartement")->isVisibleTo(screen));
  type(screen, "nombre_appartement", "12");
  EXPECT_EQ(repo().diag()["nombre_appartement"], 12);

  // Read before the two texts are typed. After the refused "abc" the stored height must equal this
  // value, not the 3.5 that was accepted in between.
  const Json hsp = repo().diag()["hauteur_sous_plafond_m"];
  type(screen, "hauteur_sous_plafond_m", "3,5");
  EXPECT_EQ(repo().diag()["hauteur_sous_plafond_m"], 3.5);
  type(screen, "hauteur_sous_plafond_m", "abc");
  EXPECT_EQ(repo().diag()["hauteur_sous_plafond_m"], hsp) << "refused: back to the value before the typing";

  // The text stays in the field with its message so that the user can correct it, while the stored
  // count returns to the 12 held before.
  type(screen, "nombre_appartement", "12.7");
  EXPECT_EQ(find<QLineEdit>(screen, "nombre_appartement")->text(), "12.7");
  EXPECT_EQ(find<QLabel>(find<QWidget>(screen, "nombre_appartementField"), "numberMessage")->text(),
            "Nombre entier attendu");
  EXPECT_EQ(repo().diag()["nombre_appartement"], 12) << "a count is whole: 12.7 is refused";
  // Choosing a house hides the fields of a building without erasing them, so a choice made by
  // mistake loses nothing.
  choose(screen, "chips_type_bien", "maison");
  EXPECT_FALSE(find(screen, "nombre_appartement")->isVisibleTo(screen));
  EXPECT_FALSE(find(screen, "surface_habitable_immeuble")->isVisibleTo(screen));
  EXPECT_FALSE(find(screen, "chips_position_dans_batiment")->isVisibleTo(screen));
  EXPECT_EQ(repo().diag()["nombre_appartement"], 12) << "hidden, not cleared";
  // The construction period and the old-materials flag a published DPE gives can be chosen.
  choose(screen, "chips_ademe_periode_id", "1");
  EXPECT_EQ(repo().diag()["ademe_periode_id"], "1");
  choose(screen, "chips_batiment_materiaux_anciens", "1");
  EXPECT_EQ(repo().diag()["batiment_materiaux_anciens"], 1);

  // Four digits are not enough to look up a department, so there is no message yet. The fifth
  // digit both shows the message and writes the department.
  type(screen, "codePostal", "3000");
  EXPECT_FALSE(find(screen, "postcodeInfo")->isVisibleTo(screen));
  type(screen, "codePostal", "30000");
  EXPECT_EQ(repo().diag()["departement"], "30");
  EXPECT_TRUE(find<QLabel>(screen, "postcodeInfoText")->text().startsWith("Gard · zone "));
  EXPECT_TRUE(find(screen, "postcodeInfo")->isVisibleTo(screen));
  EXPECT_EQ(find<QLineEdit>(screen, "codePostal")->text(), "30000") << "the postcode stays while the page is open";

  // The altitude is emptied first so that the choice of a department has something to fill. With a
  // null altitude it writes 100.
  repo().updateDiag({{"altitude_m", nullptr}});
  type(screen, "departement", "2a");
  auto* completer = find<QLineEdit>(screen, "departement")->completer();
  ASSERT_NE(completer, nullptr);
  ASSERT_EQ(completer->model()->rowCount(), 1);
  EXPECT_EQ(completer->model()->index(0, 0).data().toString(), "2A — Corse-du-Sud (H3)");
  // Sends the signal the completer would send when a line of its list is chosen, with the text of
  // that line. The page has to find the department again from this label.
  Q_EMIT completer->activated(completer->model()->index(0, 0).data().toString());
  settle();
  EXPECT_EQ(repo().diag()["departement"], "2A");
  EXPECT_EQ(repo().diag()["altitude_m"], 100.0);
  EXPECT_EQ(find<QLabel>(screen, "departementHelp")->text(), "Sélectionné : 2A — zone H3");
}

// The general data follow what is stored in place: a choice, the 5th digit of a postcode, the
// building database prefill and another screen's write set the stored values into the same
// widgets without writing anything back, show or hide the blocks a kind of property governs,
// and leave the field typed in with its widget, text and focus.
TEST_F(DpeScreensTest, GeneralDataFollowItsDataInPlace) {
  LocalHttpServer server([&](const LocalHttpServer::Request& r) {
    if (r.url.path() == "/search/")
      return LocalHttpServer::Response{
          200, R"({"features": [{"properties": {"id": "30189_1", "label": "1 rue X 30000 Nîmes", "postcode": "30000"}}]})"};
    return LocalHttpServer::Response{200, R"({"construction": {"annee": 1930, "nb_niveau": 3, "usage": "Résidentiel collectif"}})"};
  });
  main.docs.preferences->setString(ServiceUrls::kAddressServiceKey, server.baseUrl());
  main.docs.preferences->setString(VendorService::kBaseUrlKey, server.baseUrl() + "/vendeur");
  // Stored before the counting trigger is created, so these columns do not count as writes.
  repo().updateDiag({{"type_bien", "maison"}, {"annee_construction", 1975}, {"altitude_m", 1234.0}, {"inertie", "lourde"}});
  auto* screen = open<DpeGeneralitesScreen>("/missions/m1/dpe/generalites");
  ASSERT_NE(screen, nullptr);
  routed->activateWindow();
  // Focus is checked several times below, and QApplication::focusWidget() needs an active window
  // to report the field typed in.
  QApplication::setActiveWindow(routed.get());
  settle();
  // Every UPDATE of the general data counted, to tell a value shown from one written back.
  dossierDb().exec("CREATE TEMP TABLE ecritures (n INTEGER); INSERT INTO ecritures VALUES (0);"
                   "CREATE TEMP TRIGGER compte AFTER UPDATE ON main.diag_dpe BEGIN UPDATE ecritures SET n = n + 1; END;");
  const auto writes = [&] { return dossierDb().scalar("SELECT n FROM temp.ecritures").toInt(); };
  const auto shown = [&](const char* name) {
    QWidget* w = find(screen, name);
    return w && w->isVisibleTo(screen);
  };
  const auto chosen = [&](const char* chips) { return screen->findChild<ChoiceChips*>(chips)->selected(); };
  const int builds = screen->buildCount();
  // These addresses are kept through the whole test. Finding the same ones later shows that the
  // values were set into existing widgets.
  auto* annee = find<QLineEdit>(screen, "annee_construction");
  auto* niveaux = find<QLineEdit>(screen, "nombre_niveaux");
  auto* altitude = find<QLineEdit>(screen, "altitude_m");
  auto* typeBien = screen->findChild<ChoiceChips*>("chips_type_bien");
  auto* inertie = screen->findChild<ChoiceChips*>("chips_inertie");
  ASSERT_NE(annee, nullptr);
  EXPECT_EQ(annee->text(), "1975");
  EXPECT_EQ(chosen("chips_inertie"), "lourde");
  EXPECT_FALSE(shown("chips_position_dans_batiment"));
  EXPECT_FALSE(shown("surface_habitable_immeuble"));

  // A flat: the position in the building shows, and the building's surface and dwellings its
  // calculation reads.
  choose(screen, "chips_type_bien", "appartement");
  EXPECT_EQ(repo().diag()["type_bien"], "appartement");
  // One choice gives one write. A page that wrote back what it had just shown would give two.
  EXPECT_EQ(writes(), 1);
  EXPECT_TRUE(shown("chips_position_dans_batiment"));
  EXPECT_TRUE(shown("nombre_appartement"));
  EXPECT_TRUE(typeBien->chipFor("appartement")->isSelected());
  EXPECT_FALSE(typeBien->chipFor("maison")->isSelected());

  // The postcode typed key by key: its 5th digit writes the department, zone and altitude.
  type(screen, "codePostal", "30000");
  auto* postcode = find<QLineEdit>(screen, "codePostal");
  // Five keys add a single write: the first four digits store nothing, and the fifth stores
  // department, zone and altitude together.
  EXPECT_EQ(writes(), 2);
  EXPECT_EQ(repo().diag()["departement"], "30");
  EXPECT_NE(repo().diag()["altitude_m"], 1234.0);
  // The expected text is derived from the stored altitude, so the test does not depend on the
  // figure the catalogue gives for the department.
  EXPECT_EQ(altitude->text(), text_format::decimalComma(NumberField::textOf(repo().diag()["altitude_m"].get<double>())));
  EXPECT_EQ(find<QLabel>(screen, "departementHelp")->text(),
            "Sélectionné : 30 — zone " + dpeValueText(repo().diag(), "zone_climatique"));
  EXPECT_TRUE(shown("departementHelp"));
  EXPECT_TRUE(find<QLabel>(screen, "postcodeInfoText")->text().startsWith("Gard · zone "));
  EXPECT_TRUE(shown("postcodeInfo"));
  EXPECT_EQ(QApplication::focusWidget(), postcode);
  EXPECT_EQ(postcode->text(), "30000");
  // The cursor is still after the fifth digit, so the user could go on typing although the other
  // fields were just filled.
  EXPECT_EQ(postcode->cursorPosition(), 5);

  // Another screen makes it a building and changes the year while the postcode has focus.
  repo().updateDiag({{"type_bien", "immeuble"}, {"annee_construction", 1982}, {"inertie", "legere"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(writes(), 3) << "nothing written back";
  // On this screen a pass that sets stored values in place raises buildCount too. The unchanged
  // widget addresses below tell that nothing was made again.
  EXPECT_EQ(screen->buildCount(), builds + 1) << "one pass, in place";
  EXPECT_EQ(find<QLineEdit>(screen, "annee_construction"), annee);
  EXPECT_EQ(annee->text(), "1982");
  EXPECT_TRUE(typeBien->chipFor("immeuble")->isSelected());
  EXPECT_EQ(screen->findChild<ChoiceChips*>("chips_inertie"), inertie);
  EXPECT_EQ(chosen("chips_inertie"), "legere");
  EXPECT_TRUE(shown("nombre_appartement"));
  EXPECT_TRUE(shown("surface_habitable_immeuble"));
  EXPECT_TRUE(shown("chips_position_dans_batiment"));
  EXPECT_EQ(find<QLineEdit>(screen, "codePostal"), postcode);
  EXPECT_EQ(QApplication::focusWidget(), postcode);
  EXPECT_EQ(postcode->text(), "30000");

  // A number typed in keeps its text while another screen writes the same column.
  type(screen, "surface_reference_m2", "98,5");
  auto* surface = find<QLineEdit>(screen, "surface_reference_m2");
  EXPECT_EQ(repo().diag()["surface_reference_m2"], 98.5);
  // The field was empty, so clearing it wrote nothing, and the four keys of "98,5" each wrote: 3 +
  // 4 = 7.
  EXPECT_EQ(writes(), 4 + 3) << "one write per key: 9, 98, 98 (\",\"), 98.5";
  // Two columns are written from elsewhere. The one being typed in keeps "98,5" on the screen, and
  // the number of levels, which has no focus, shows the new 2.
  repo().updateDiag({{"surface_reference_m2", 120.0}, {"nombre_niveaux", 2}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(QApplication::focusWidget(), surface);
  EXPECT_EQ(surface->text(), "98,5");
  EXPECT_EQ(niveaux->text(), "2");

  // The building database fills what it knows into the same fields.
  type(screen, "adresse", "1 rue X Nimes");
  // The search writes through the page itself, so its values must reach the fields already on the
  // screen, while the address and postcode typed by the user stay.
  find<QPushButton>(screen, "chercher")->click();
  settle();
  EXPECT_TRUE(screen->prefillBusy());
  EXPECT_EVENTUALLY_TRUE(!screen->prefillBusy());
  settle();
  EXPECT_TRUE(find<QPushButton>(screen, "chercher")->isEnabled());
  EXPECT_EQ(find<QLabel>(screen, "prefillMessageText")->text(),
            "Pré-rempli : année 1930 · 3 niveau(x) · type immeuble · zone H3");
  EXPECT_EQ(repo().diag()["annee_construction"], 1930);
  EXPECT_EQ(repo().diag()["nombre_niveaux"], 3);
  EXPECT_EQ(annee->text(), "1930");
  EXPECT_EQ(niveaux->text(), "3");
  EXPECT_EQ(find<QLineEdit>(screen, "nombre_niveaux"), niveaux);
  EXPECT_EQ(find<QLineEdit>(screen, "adresse")->text(), "1 rue X Nimes");
  EXPECT_EQ(find<QLineEdit>(screen, "codePostal"), postcode);
  EXPECT_EQ(postcode->text(), "30000");

  // A house again: the position and the building's fields hide, their values stay stored.
  type(screen, "nombre_appartement", "12");
  choose(screen, "chips_type_bien", "maison");
  EXPECT_FALSE(shown("chips_position_dans_batiment"));
  EXPECT_FALSE(shown("nombre_appartement"));
  EXPECT_FALSE(shown("surface_habitable_immeuble"));
  EXPECT_EQ(repo().diag()["nombre_appartement"], 12);
  // The choices, the typed numbers, the postcode and the prefill are the page's own writes and
  // caused no pass. Just the two updates made through repo() did.
  EXPECT_EQ(screen->buildCount(), builds + 2) << "only the two writes of another screen made a pass";

  // A refused write says so, and the chip tapped stays as chosen, waiting to be stored.
  dossierDb().exec("CREATE TEMP TRIGGER plein BEFORE UPDATE ON main.diag_dpe BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
  choose(screen, "chips_type_bien", "appartement");
  ASSERT_NE(SnackBar::current(screen), nullptr);
  EXPECT_EQ(SnackBar::current(screen)->message(), "Enregistrement impossible : disque plein");
  // The database and the screen differ on purpose here: the row still says house, the chip shows
  // the flat the user chose, and the fields that depend on it follow the chip.
  EXPECT_EQ(repo().diag()["type_bien"], "maison");
  EXPECT_FALSE(typeBien->chipFor("maison")->isSelected());
  EXPECT_TRUE(typeBien->chipFor("appartement")->isSelected());
  EXPECT_TRUE(shown("chips_position_dans_batiment"));
  dossierDb().exec("DROP TRIGGER plein");
  choose(screen, "chips_type_bien", "maison");
  EXPECT_EQ(repo().diag()["type_bien"], "maison");
  EXPECT_FALSE(shown("chips_position_dans_batiment"));

  // A theme change makes the form again with what was typed and found.
  const int themed = screen->buildCount();
  AppThemeController::instance().apply(Brightness::Dark);
  settle();
  EXPECT_EQ(screen->buildCount(), themed + 1);
  EXPECT_EQ(find<QLineEdit>(screen, "codePostal")->text(), "30000");
  EXPECT_EQ(find<QLineEdit>(screen, "adresse")->text(), "1 rue X Nimes");
  EXPECT_TRUE(find<QLabel>(screen, "postcodeInfoText")->text().startsWith("Gard · zone "));
  EXPECT_TRUE(shown("postcodeInfo"));
  EXPECT_TRUE(find<QLabel>(screen, "prefillMessageText")->text().startsWith("Pré-rempli : année 1930"));
  EXPECT_EQ(find<QLineEdit>(screen, "annee_construction")->text(), "1930");
  EXPECT_EQ(chosen("chips_type_bien"), "maison");
  EXPECT_FALSE(shown("nombre_appartement"));
}

// A general value the dossier refuses stays shown as typed or chosen, through a build of the
// page, and is stored once the dossier takes it again: at the next edit or on the way out.
TEST_F(DpeScreensTest, GeneralDataRefusedStaysShownAndIsStoredOnceTheDossierTakesIt) {
  // The two occasions on which a refused value is tried again: the next edit of another field, and
  // the return to the page before.
  enum class Then { NextEdit, Back };
  for (const Then then : {Then::NextEdit, Then::Back}) {
    SCOPED_TRACE(then == Then::Back ? "back" : "next edit");
    // The same dossier serves both rounds, so the columns are put back to a known state before the
    // page opens.
    repo().updateDiag({{"annee_construction", nullptr}, {"type_bien", "maison"}, {"nombre_niveaux", nullptr}});
    auto* screen = open<DpeGeneralitesScreen>("/missions/m1/dpe/generalites");
    ASSERT_NE(screen, nullptr);
    // The page may be deleted when it is left. This pointer becomes null in that case, so it can
    // be tested and used without touching freed memory.
    QPointer<DpeGeneralitesScreen> alive(screen);
    dossierDb().exec(
        "CREATE TEMP TRIGGER plein BEFORE UPDATE ON main.diag_dpe BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
    type(screen, "annee_construction", "1987");
    choose(screen, "chips_type_bien", "appartement");
    ASSERT_NE(SnackBar::current(screen), nullptr);
    EXPECT_EQ(SnackBar::current(screen)->message(), "Enregistrement impossible : disque plein");
    EXPECT_TRUE(repo().diag()["annee_construction"].is_null());
    // A field with focus keeps its text in any case. Taking the focus away before the rebuild
    // makes sure that what is shown comes from the values waiting to be stored.
    find<QLineEdit>(screen, "annee_construction")->clearFocus();
    screen->rebuild();
    settle();
    EXPECT_EQ(find<QLineEdit>(screen, "annee_construction")->text(), "1987");
    EXPECT_TRUE(find<ChoiceChips>(screen, "chips_type_bien")->chipFor("appartement")->isSelected());

    // Still refused, going back stays on the page with what was typed.
    screen->goBack();
    settle();
    ASSERT_TRUE(alive);
    EXPECT_EQ(router->currentPage(), screen);
    EXPECT_EQ(find<QLineEdit>(screen, "annee_construction")->text(), "1987");

    dossierDb().exec("DROP TRIGGER plein");
    // Editing the number of levels must store the year and the kind of property too, which are
    // still waiting although their fields are not touched again.
    if (then == Then::NextEdit) type(screen, "nombre_niveaux", "2");
    else screen->goBack();
    settle();
    EXPECT_EQ(repo().diag()["annee_construction"], 1987);
    EXPECT_EQ(repo().diag()["type_bien"], "appartement");
    if (then == Then::NextEdit) EXPECT_EQ(repo().diag()["nombre_niveaux"], 2);
    else EXPECT_EVENTUALLY_TRUE(router->currentPage() != screen);
    // Removes the page before the next round opens another one. If it is already gone the pointer
    // is null, and deleting null does nothing.
    delete alive.data();
  }
}

TEST_F(DpeScreensTest, WallFormAddsARowWithTheDimensionHelper) {
  // The height feeds the field of a new wall (2,7) and the year lets the banner give a default
  // value, so both are stored before the page opens.
  repo().updateDiag({{"hauteur_sous_plafond_m", 2.7}, {"annee_construction", 1970}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/murs");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), "Murs");
  EXPECT_EQ(formHeader(screen), "➕ Nouveau mur");
  EXPECT_TRUE(find<InfoBanner>(screen, "defaultBanner")->text().startsWith("Mur — valeur par défaut ≈ "));
  EXPECT_EQ(find<QLineEdit>(screen, "hauteur_m")->text(), "2,7");

  choose(screen, "chips_etat_isolation", "isole");
  EXPECT_NE(find(screen, "chips_position_isolation"), nullptr);
  // Besides showing the fields of an unheated space, this choice sets the wall's coefficient_b,
  // found as 0.5 on the stored row.
  choose(screen, "chips_donne_sur", "garage");
  settle();
  QWidget* surface = find<QLineEdit>(screen, "surface_m2");
  // Taken after the choices have shown their fields and before the length is typed, so that only
  // the area line could move the surface field.
  const QPoint surfaceAt = surface->mapTo(screen, QPoint());
  type(screen, "longueur_m", "4");
  // 4 m × the default height of 2.7 m. The surface field itself stays unchanged until the chip is
  // clicked.
  EXPECT_EQ(find<QLabel>(screen, "areaLine")->text(), "= 10,80 m²");
  EXPECT_EQ(surface->mapTo(screen, QPoint()), surfaceAt) << "the area line opens in a place kept for it";
  EXPECT_EQ(find<QLineEdit>(screen, "longueur_m"), QApplication::focusWidget()) << "typing keeps the field";
  find<Chip>(screen, "reporterSurface")->click();
  settle();
  EXPECT_EQ(find<QLineEdit>(screen, "surface_m2")->text(), "10,8");
  screen->findChild<FilterChips*>("chips_orientations")->chipFor("sud")->click();
  settle();
  find<QPushButton>(screen, "enregistrer")->click();
  settle();

  const auto murs = repo().list("dpe_murs");
  ASSERT_EQ(murs.size(), 1u);
  EXPECT_EQ(murs[0]["coefficient_b"], 0.5);
  EXPECT_EQ(murs[0]["surface_m2"], 10.8);
  // The orientations are stored as the text of a JSON list, even with a single one chosen.
  EXPECT_EQ(murs[0]["orientations"], R"(["sud"])");
  EXPECT_EQ(SnackBar::current(screen)->message(), "Enregistré ✔");
  // After adding, the form is ready for another wall instead of staying on the one just stored.
  EXPECT_EQ(formHeader(screen), "➕ Nouveau mur");
  EXPECT_EQ(screen->findChildren<QWidget*>("rowCard").size(), 1);
}

TEST_F(DpeScreensTest, LeavingANewElementAsksAndOnlyAjouterCreatesIt) {
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/portes");
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(labels(screen).contains("Créez d'abord un mur."));
  type(screen, "largeur_cm", "90");
  // Typing one field turns the empty form into an element that would be lost, and this is what
  // decides whether leaving asks.
  EXPECT_TRUE(screen->holdsNewElement());

  // "Non" stays on the form with what it holds.
  screen->goBack();
  QDialog* ask = dialog("abandonDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(labels(ask).contains("Abandonner ce nouvel élément ?"));
  // The buttons are found by their text since the answer matters here, not the button's name.
  QPushButton* non = nullptr;
  for (QPushButton* b : ask->findChildren<QPushButton*>())
    if (b->text() == "Non") non = b;
  ASSERT_NE(non, nullptr);
  non->click();
  settle();
  EXPECT_EQ(router->currentPage(), screen);
  EXPECT_EQ(find<QLineEdit>(screen, "largeur_cm")->text(), "90");
  EXPECT_TRUE(repo().list("dpe_portes").empty());

  // "Oui" leaves without the element.
  screen->goBack();
  ask = dialog("abandonDialog");
  ASSERT_NE(ask, nullptr);
  for (QPushButton* b : ask->findChildren<QPushButton*>())
    if (b->text() == "Oui") b->click();
  settle();
  EXPECT_EVENTUALLY_TRUE(qobject_cast<DpeSectionScreen*>(router->currentPage()) == nullptr);
  EXPECT_TRUE(repo().list("dpe_portes").empty());

  // A page closed another way does not make the element either.
  screen = open<DpeSectionScreen>("/missions/m1/dpe/portes");
  type(screen, "largeur_cm", "80");
  // Leaves through the router, without the page's own back action. No answer is given to a
  // question, and in any case no door may appear in the table.
  router->pop();
  settle();
  EXPECT_TRUE(repo().list("dpe_portes").empty());

  // Nothing typed: no question.
  screen = open<DpeSectionScreen>("/missions/m1/dpe/portes");
  // An untouched form holds nothing to lose, so the page closes at once.
  screen->goBack();
  settle();
  EXPECT_EQ(dialog("abandonDialog"), nullptr);
  EXPECT_EVENTUALLY_TRUE(qobject_cast<DpeSectionScreen*>(router->currentPage()) == nullptr);
}

TEST_F(DpeScreensTest, LeavingKeepsTheEditsOfAStoredElement) {
  const QString id = repo().insert("dpe_portes", Json{{"largeur_cm", 90.0}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/portes");
  ASSERT_NE(screen, nullptr);
  screen->editRow(repo().list("dpe_portes").front());
  settle();
  type(screen, "largeur_cm", "82,5");
  // The form holds changes to a stored door. They can be saved without asking because the row
  // already exists.
  EXPECT_FALSE(screen->holdsNewElement());
  screen->goBack();
  settle();
  EXPECT_EQ(dialog("abandonDialog"), nullptr);
  EXPECT_EVENTUALLY_TRUE(qobject_cast<DpeSectionScreen*>(router->currentPage()) == nullptr);
  // Destroys the window before the table is read, so a value still waiting in a widget could not
  // pass for a stored one.
  routed.reset();
  const auto portes = repo().list("dpe_portes");
  ASSERT_EQ(portes.size(), 1u);
  // The same id with the new width shows that the row was updated and not replaced by another.
  EXPECT_EQ(json::getString(portes[0], "id"), id);
  EXPECT_EQ(portes[0]["largeur_cm"], 82.5);
}

// Every way out of the door form, for a stored door and a new one: the stored door's
// edits are stored without a question, a new door is dropped only after "Abandonner ce
// nouvel élément ?" ("Non" keeps the form as typed) and never made but by "Ajouter".
TEST_F(DpeScreensTest, EveryWayOutOfTheFormStoresOrAsks) {
  enum class Exit { Back, AnotherCard, PageGoesAway, StackReplaced };
  struct Case {
    const char* name;
    Exit exit;
    bool stored;
    const char* answer;  // to "Abandonner ce nouvel élément ?", when asked
    double aWidth;       // door A's width afterwards
    size_t doors;
    bool stays;          // the form still shows what was typed
  };
  // In the stored cases door A ends at 82.5 with no question. In the new cases it stays at 90 and
  // the count stays at 2 whatever the answer: "Oui" drops the new door and "Non" keeps it in the
  // form alone.
  const Case cases[] = {
      {"stored, back", Exit::Back, true, nullptr, 82.5, 2, false},
      {"stored, another card", Exit::AnotherCard, true, nullptr, 82.5, 2, false},
      {"stored, page goes away", Exit::PageGoesAway, true, nullptr, 82.5, 2, false},
      {"stored, stack replaced", Exit::StackReplaced, true, nullptr, 82.5, 2, false},
      {"new, back, Non", Exit::Back, false, "Non", 90, 2, true},
      {"new, back, Oui", Exit::Back, false, "Oui", 90, 2, false},
      {"new, another card, Non", Exit::AnotherCard, false, "Non", 90, 2, true},
      {"new, another card, Oui", Exit::AnotherCard, false, "Oui", 90, 2, false},
      {"new, page goes away, Non", Exit::PageGoesAway, false, "Non", 90, 2, true},
      {"new, page goes away, Oui", Exit::PageGoesAway, false, "Oui", 90, 2, false},
      {"new, stack replaced, Non", Exit::StackReplaced, false, "Non", 90, 2, true},
      {"new, stack replaced, Oui", Exit::StackReplaced, false, "Oui", 90, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one dossier. Removing the doors of the previous case keeps the expected
    // count at 2.
    for (const Json& row : repo().list("dpe_portes")) repo().remove("dpe_portes", json::getString(row, "id"));
    const QString a = repo().insert("dpe_portes", Json{{"nom", "Porte A"}, {"largeur_cm", 90.0}});
    const QString b = repo().insert("dpe_portes", Json{{"nom", "Porte B"}, {"largeur_cm", 70.0}});
    auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/portes");
    ASSERT_NE(screen, nullptr);
    QPointer<DpeSectionScreen> alive(screen);
    // Finds a card by the id it carries. It is called when needed because the cards may have
    // changed since the page opened.
    const auto card = [&](const QString& id) -> QWidget* {
      for (QWidget* w : screen->findChildren<QWidget*>("rowCard"))
        if (w->property("rowId").toString() == id) return w;
      return nullptr;
    };
    if (c.stored) {
      // Tapping a card opens its door in the form. The check after it matters, since typing in a
      // form still on a new door would test the other half of the table.
      QTest::mouseClick(card(a), Qt::LeftButton);
      settle();
      ASSERT_EQ(screen->editedId(), std::optional<QString>(a));
    }
    type(screen, "largeur_cm", "82,5");
    EXPECT_EQ(screen->holdsNewElement(), !c.stored);

    switch (c.exit) {
      case Exit::Back: screen->goBack(); break;
      case Exit::AnotherCard: QTest::mouseClick(card(b), Qt::LeftButton); break;
      // The last two exits bypass the page's own back action: the router takes the page away or
      // replaces the stack, and the page still has to store or ask.
      case Exit::PageGoesAway: router->pop(); break;
      case Exit::StackReplaced: router->go("/clients"); break;
    }
    settle();
    QDialog* ask = dialog("abandonDialog");
    // A question is expected exactly when the case names an answer to it.
    EXPECT_EQ(ask != nullptr, c.answer != nullptr);
    if (ask && c.answer) {
      for (QPushButton* button : ask->findChildren<QPushButton*>())
        if (button->text() == c.answer) button->click();
      settle();
    }
    if (c.stays) {
      // The page must still exist before it is used below, which is not a matter of course after
      // the router was asked to remove it.
      ASSERT_TRUE(alive);
      EXPECT_EQ(router->currentPage(), screen);
      EXPECT_EQ(find<QLineEdit>(screen, "largeur_cm")->text(), "82,5");
      EXPECT_TRUE(screen->holdsNewElement());
      EXPECT_FALSE(screen->editedId().has_value());
    } else if (c.exit == Exit::AnotherCard) {
      ASSERT_TRUE(alive);
      EXPECT_EQ(screen->editedId(), std::optional<QString>(b));
      // Door B is loaded with its stored width of 70, and the form holds no edit. The 82,5 typed
      // for the other door must not be carried over.
      EXPECT_EQ(find<QLineEdit>(screen, "largeur_cm")->text(), "70,0");
      EXPECT_FALSE(screen->holdsEdits());
    } else {
      EXPECT_EVENTUALLY_TRUE(qobject_cast<DpeSectionScreen*>(router->currentPage()) == nullptr);
    }
    // The window goes first, so that closing it has had its chance to store something before the
    // doors are counted.
    routed.reset();
    settle();
    const auto doors = repo().list("dpe_portes");
    EXPECT_EQ(doors.size(), c.doors);
    for (const Json& door : doors)
      if (json::getString(door, "id") == a) EXPECT_EQ(door["largeur_cm"], c.aWidth);
  }
}

// A store that fails on the way out says why and keeps the form as typed; once the
// database takes it, the same way out stores it.
TEST_F(DpeScreensTest, AFailedStoreOnLeavingSaysWhyAndKeepsWhatWasTyped) {
  const QString a = repo().insert("dpe_portes", Json{{"nom", "Porte A"}, {"largeur_cm", 90.0}});
  const QString b = repo().insert("dpe_portes", Json{{"nom", "Porte B"}, {"largeur_cm", 70.0}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/portes");
  ASSERT_NE(screen, nullptr);
  for (const Json& row : repo().list("dpe_portes"))
    if (json::getString(row, "id") == a) screen->editRow(row);
  settle();
  type(screen, "largeur_cm", "82,5");
  // Refuses updates of doors on this connection and lets reads through, so the page can still list
  // the rows it fails to change.
  dossierDb().execute(
      "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON dpe_portes BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  // Three ways to store the same edit: going back, opening the other door, and the save button.
  // They run one after the other on the same page, which must come out of each one unchanged and
  // still on door A.
  for (int exit = 0; exit < 3; ++exit) {
    SCOPED_TRACE(exit);
    if (exit == 0) screen->goBack();
    if (exit == 1) {
      for (const Json& row : repo().list("dpe_portes"))
        if (json::getString(row, "id") == b) screen->editRow(row);
    }
    if (exit == 2) find<QPushButton>(screen, "enregistrer")->click();
    settle();
    EXPECT_EQ(router->currentPage(), screen);
    ASSERT_NE(SnackBar::current(screen), nullptr);
    EXPECT_EQ(SnackBar::current(screen)->message(), "Enregistrement impossible : disque plein");
    EXPECT_EQ(screen->editedId(), std::optional<QString>(a));
    EXPECT_EQ(find<QLineEdit>(screen, "largeur_cm")->text(), "82,5");
    EXPECT_TRUE(screen->holdsEdits());
  }
  // The edit has been refused three times and is still held by the form, so going back is now
  // enough to store it.
  dossierDb().execute("DROP TRIGGER refuse");
  screen->goBack();
  settle();
  EXPECT_EVENTUALLY_TRUE(qobject_cast<DpeSectionScreen*>(router->currentPage()) == nullptr);
  for (const Json& door : repo().list("dpe_portes"))
    if (json::getString(door, "id") == a) EXPECT_EQ(door["largeur_cm"], 82.5);
}

TEST_F(DpeScreensTest, DeletingAnElementAsks) {
  repo().insert("dpe_portes", Json{{"nom", "Porte A"}, {"largeur_cm", 90.0}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/portes");
  ASSERT_NE(screen, nullptr);
  // The order of the answers matters: cancelling first leaves the door in place, so the second
  // round still finds one card to delete.
  for (const char* answer : {"Annuler", "Supprimer"}) {
    SCOPED_TRACE(answer);
    ASSERT_EQ(screen->findChildren<QWidget*>("rowCard").size(), 1);
    QTest::mouseClick(find<QToolButton>(screen, "deleteRow"), Qt::LeftButton);
    settle();
    QDialog* ask = dialog("confirmDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(labels(ask).contains("Supprimer cet élément ?"));
    EXPECT_TRUE(labels(ask).contains("Porte A"));
    // Checked while the dialog is open, because the removal must wait for the answer.
    EXPECT_EQ(repo().list("dpe_portes").size(), 1u) << "nothing is deleted before the answer";
    for (QPushButton* button : ask->findChildren<QPushButton*>())
      if (button->text() == answer) button->click();
    settle();
  }
  EXPECT_TRUE(repo().list("dpe_portes").empty());
  EXPECT_TRUE(screen->findChildren<QWidget*>("rowCard").empty());

  // The section's trash brings it back, as it was.
  QWidget* trash = openTrash(screen);
  ASSERT_NE(trash, nullptr);
  const QStringList shown = labels(trash);
  EXPECT_TRUE(shown.contains("Porte A"));
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& t) { return t.startsWith("Supprimé le "); }));
  QTest::mouseClick(trash->findChild<QToolButton*>("restaurer"), Qt::LeftButton);
  settle();
  ASSERT_EQ(repo().list("dpe_portes").size(), 1u);
  EXPECT_EQ(repo().list("dpe_portes")[0]["largeur_cm"], 90.0);
  EXPECT_EQ(screen->findChildren<QWidget*>("rowCard").size(), 1);
  // The same trash, still open, has to empty itself once its only row is restored.
  EXPECT_TRUE(labels(trash).contains("La corbeille est vide."));
}

// The wall form follows its data in place: typing, a choice that shows or hides fields,
// "Ajouter", a delete and a write from another screen never build the page again nor
// touch the field being typed in; a row's card shows its row's changes in place.
TEST_F(DpeScreensTest, WallFormFollowsItsRowsInPlace) {
  const QString nord = repo().insert("dpe_murs", Json{{"nom", "Mur nord"}, {"surface_m2", 20.0}});
  const QString sud = repo().insert("dpe_murs", Json{{"nom", "Mur sud"}, {"surface_m2", 18.0}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/murs");
  ASSERT_NE(screen, nullptr);
  routed->activateWindow();
  QApplication::setActiveWindow(routed.get());
  settle();
  // Maps each row to its card's address, to tell a card updated in place from one made again.
  auto cards = [&] {
    QHash<QString, QWidget*> out;
    for (QWidget* c : screen->findChildren<QWidget*>("rowCard")) out.insert(c->property("rowId").toString(), c);
    return out;
  };
  const QHash<QString, QWidget*> before = cards();
  ASSERT_EQ(before.size(), 2);
  const int updates = screen->updateCount();  // the general row, created beside the window, shown once
  auto* longueur = find<QLineEdit>(screen, "longueur_m");
  auto* surface = find<QLineEdit>(screen, "surface_m2");
  ASSERT_NE(longueur, nullptr);

  type(screen, "longueur_m", "9,5");
  EXPECT_EQ(screen->editMap()["longueur_m"], 9.5);
  // 9.5 m × the default height of 2.5 m is 23.75 m².
  EXPECT_EQ(find<QLabel>(screen, "areaLine")->text(), "= 23,75 m²");

  // A choice shows the fields it governs and hides them again; the others stay.
  choose(screen, "chips_etat_isolation", "isole");
  ASSERT_NE(find(screen, "epaisseur_isolant_cm"), nullptr);
  EXPECT_EQ(find<QLineEdit>(screen, "longueur_m"), longueur);
  EXPECT_EQ(longueur->text(), "9,5");
  choose(screen, "chips_etat_isolation", "non_isole");
  // The insulation field is removed when the choice no longer calls for it. The length and surface
  // fields must be the same widgets as before, or the typed text and the focus would be lost.
  EXPECT_EQ(find(screen, "epaisseur_isolant_cm"), nullptr);
  EXPECT_TRUE(screen->findChild<ChoiceChips*>("chips_etat_isolation")->chipFor("non_isole")->isChecked());
  EXPECT_EQ(find<QLineEdit>(screen, "surface_m2"), surface);

  // Another screen renames a wall and adds one while the length is typed in.
  longueur->setFocus();
  longueur->setCursorPosition(3);
  repo().update("dpe_murs", nord, Json{{"nom", "Mur nord-est"}});
  const QString est = repo().insert("dpe_murs", Json{{"nom", "Mur est"}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  // A rename and an addition made together are shown in a single update.
  EXPECT_EQ(screen->updateCount(), updates + 1);
  QHash<QString, QWidget*> after = cards();
  EXPECT_EQ(after.size(), 3);
  EXPECT_EQ(after.value(nord), before.value(nord)) << "a renamed wall's card shows its new name in place";
  EXPECT_EQ(after.value(nord)->findChild<QLabel*>("rowTitle")->text(), "Mur nord-est");
  EXPECT_EQ(after.value(sud), before.value(sud));
  EXPECT_EQ(find<QLineEdit>(screen, "longueur_m"), longueur);
  EXPECT_EQ(QApplication::focusWidget(), longueur);
  EXPECT_EQ(longueur->text(), "9,5");
  // The title of the list carries the number of rows, so it has to follow the added wall too.
  EXPECT_EQ(find(screen, "rowList")->findChild<SectionHeader*>()->title(), "Murs saisis (3)");

  // A delete, once confirmed, takes its card only.
  after.value(est)->findChild<QToolButton*>("deleteRow")->click();
  settle();
  ASSERT_NE(dialog("confirmDialog"), nullptr);
  dialog("confirmDialog")->findChild<QPushButton*>("confirmButton")->click();
  settle();
  EXPECT_EQ(cards().size(), 2);
  EXPECT_EQ(cards().value(sud), before.value(sud));

  // "Ajouter" adds one card and empties the same fields.
  find<QPushButton>(screen, "enregistrer")->click();
  settle();
  EXPECT_EQ(repo().list("dpe_murs").size(), 3u);
  EXPECT_EQ(cards().size(), 3);
  EXPECT_EQ(cards().value(sud), before.value(sud));
  EXPECT_EQ(find<QLineEdit>(screen, "longueur_m"), longueur);
  EXPECT_EQ(longueur->text(), "");
  // A new wall starts from the default height again, whereas the length is emptied.
  EXPECT_EQ(find<QLineEdit>(screen, "hauteur_m")->text(), "2,5") << "a new wall takes the height again";
  EXPECT_EQ(formHeader(screen), "➕ Nouveau mur");

  // Editing a row shows its values in the same fields; "Annuler" empties them again.
  for (const Json& row : repo().list("dpe_murs"))
    if (json::getString(row, "id") == sud) screen->editRow(row);
  settle();
  // The stored surface of 18 appears in the very field used for the new wall: the form changes its
  // content, not its widgets.
  EXPECT_EQ(find<QLineEdit>(screen, "surface_m2"), surface);
  EXPECT_EQ(surface->text(), "18,0");
  EXPECT_TRUE(find(screen, "annulerEdition")->isVisibleTo(screen));
  find<QPushButton>(screen, "annulerEdition")->click();
  settle();
  EXPECT_EQ(surface->text(), "");
  // The delete, the addition and the change of row were this page's own doing and did not count as
  // updates from elsewhere.
  EXPECT_EQ(screen->updateCount(), updates + 1);
}

// An edit keeps the list in its order: the card edited stays where it was.
TEST_F(DpeScreensTest, AnEditKeepsTheListInItsOrder) {
  const QString a = repo().insert("dpe_portes", Json{{"nom", "Porte A"}, {"nombre", 1}});
  const QString b = repo().insert("dpe_portes", Json{{"nom", "Porte B"}, {"nombre", 1}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/portes");
  ASSERT_NE(screen, nullptr);
  settle();
  // Sorts the visible cards by their vertical position, because the order of the child widgets
  // says nothing about the order on the screen.
  const auto order = [&] {
    QList<QPair<int, QString>> shown;
    for (QWidget* c : screen->findChildren<QWidget*>("rowCard"))
      if (c->isVisibleTo(screen)) shown << qMakePair(c->mapTo(screen, QPoint()).y(), c->property("rowId").toString());
    std::sort(shown.begin(), shown.end());
    QStringList ids;
    for (const auto& [y, id] : shown) ids << id;
    return ids;
  };
  EXPECT_EQ(order(), (QStringList{a, b}));
  for (const Json& row : repo().list("dpe_portes"))
    if (json::getString(row, "id") == a) screen->editRow(row);
  settle();
  type(screen, "nombre", "2");
  find<QPushButton>(screen, "enregistrer")->click();
  settle();
  // The repository now lists door A after door B. The screen must not follow this order, or the
  // card would jump away from under the user.
  EXPECT_EQ(repo().list("dpe_portes").back()["id"], a.toStdString()) << "written last";
  EXPECT_EQ(order(), (QStringList{a, b}));
}

// Going between a row's form and a new row's, back and forth: the two headers (their emoji take
// a font of their own, costly to shape) are shaped once, not at each switch.
TEST_F(DpeScreensTest, SectionFormHeadersAreShapedOnce) {
  repo().insert("dpe_murs", Json{{"nom", "Mur A"}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/murs");
  ASSERT_NE(screen, nullptr);
  // One full trip: into the edit form of the row and back to the form of a new one, with the
  // header checked at both ends.
  const auto editAndCancel = [&] {
    screen->editRow(repo().list("dpe_murs").front());
    settle();
    EXPECT_EQ(formHeader(screen), "✏️ Modifier");
    find<QPushButton>(screen, "annulerEdition")->click();
    settle();
    EXPECT_EQ(formHeader(screen), "➕ Nouveau mur");
  };
  // The first trip may shape both headers. The counter is read after it, so the three trips that
  // follow must add nothing.
  editAndCancel();
  const int before = LaidOutText::shapings();
  for (int i = 0; i < 3; ++i) editAndCancel();
  EXPECT_EQ(LaidOutText::shapings() - before, 0);
}

// A write made elsewhere is shown on a section page from the rows it names: no build, and the
// page shows what a page built anew on the same data shows. A window's form reads the walls it
// offers, not its own rows.
TEST_F(DpeScreensTest, SectionPageShowsAWriteByReadingItsRowsOnly) {
  QStringList walls;
  for (int i = 0; i < 5; ++i) walls << repo().insert("dpe_murs", Json{{"nom", QString("Mur %1").arg(i + 1).toStdString()}});
  repo().insert("dpe_baies", Json{{"type_baie", "fenetre_battante"}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/murs");
  ASSERT_NE(screen, nullptr);
  settle();
  // The general row, the walls and the windows are watched. The windows are there to show that a
  // write to them is ignored on the walls' page.
  RowsRead reads(repo().db(), {"diag_dpe", "dpe_murs", "dpe_baies"});
  const auto rowsRead = [&] { return reads.take(); };
  struct Step {
    const char* what;
    std::function<void()> write;
    QString read;
    bool shown = true;
  };
  // The expected reads are the rows a step writes: one for a rename, an addition or a restoration,
  // two for two walls changed together, none for a removal. The last step writes a window, which
  // this page does not show, so neither a read nor an update is expected.
  const std::vector<Step> steps{
      {"a wall renamed", [&] { repo().update("dpe_murs", walls[1], Json{{"nom", "Mur sur rue"}}); }, "dpe_murs:1"},
      {"a wall added", [&] { walls << repo().insert("dpe_murs", Json{{"nom", "Mur ajouté"}}); }, "dpe_murs:1"},
      {"a wall removed", [&] { repo().remove("dpe_murs", walls[2]); }, ""},
      {"a wall brought back", [&] { repo().restore("dpe_murs", walls[2]); }, "dpe_murs:1"},
      {"two walls at once",
       [&] {
         repo().update("dpe_murs", walls[0], Json{{"etat_isolation", "isole"}});
         repo().update("dpe_murs", walls[4], Json{{"surface_m2", 12.5}});
       },
       "dpe_murs:2"},
      {"the general row", [&] { repo().updateDiag(Json{{"annee_construction", 1970}}); }, "diag_dpe:1"},
      {"a window, not shown here", [&] { repo().insert("dpe_baies", Json::object()); }, "", false},
  };
  int updates = screen->updateCount();
  const int builds = screen->buildCount();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    // Forgets the reads of the write itself and those of the comparison page of the step before.
    rowsRead();  // what the write itself read
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    EXPECT_EQ(screen->buildCount(), builds);
    EXPECT_EQ(screen->updateCount(), step.shown ? ++updates : updates);
    EXPECT_EQ(rowsRead().toStdString(), step.read.toStdString());
    DpeSectionScreen fresh(scope, "m1", "murs");
    expectShowsAsBuiltAnew(screen, fresh);
  }
  // Five walls and the one added make six. The wall removed in the third step was brought back in
  // the fourth.
  EXPECT_EQ(find(screen, "rowList")->findChild<SectionHeader*>()->title(), "Murs saisis (6)");

  // The windows' form offers the walls: a wall written reads the walls, not the windows.
  auto* baies = open<DpeSectionScreen>("/missions/m1/dpe/baies");
  ASSERT_NE(baies, nullptr);
  settle();
  const int baiesBuilds = baies->buildCount();
  // The windows' form shows the walls as possible supports, so a renamed wall concerns it although
  // no window changed.
  repo().update("dpe_murs", walls[3], Json{{"nom", "Mur pignon"}});
  rowsRead();
  QApplication::processEvents();
  settle();
  EXPECT_EQ(baies->buildCount(), baiesBuilds);
  EXPECT_EQ(baies->inPlaceCount(), 1);
  // The text lists the tables read, so the absence of this name shows that the page's own rows
  // were not read for a change of the walls.
  EXPECT_FALSE(rowsRead().contains("dpe_baies"));
  DpeSectionScreen fresh(scope, "m1", "baies");
  expectShowsAsBuiltAnew(baies, fresh);
}

// The page's own writes ("Mettre à jour", "Ajouter", a delete, the trash, a row left for
// another) are shown from the rows they name: no build, no other row read, the other cards
// left as they are, and the page shows what a page built anew on the same data shows.
TEST_F(DpeScreensTest, SectionPageShowsItsOwnWritesFromTheRowsTheyName) {
  QStringList walls;
  for (int i = 0; i < 5; ++i)
    walls << repo().insert("dpe_murs", Json{{"nom", QString("Mur %1").arg(i + 1).toStdString()}, {"surface_m2", 10.0 + i}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/murs");
  ASSERT_NE(screen, nullptr);
  settle();
  const auto cards = [&] {
    QHash<QString, QWidget*> out;
    for (QWidget* c : screen->findChildren<QWidget*>("rowCard")) out.insert(c->property("rowId").toString(), c);
    return out;
  };
  // Sends the card's signal instead of a mouse click, so a card outside the visible part of the
  // page can be tapped too.
  const auto tap = [&](int wall) { Q_EMIT static_cast<ClickableCard*>(cards().value(walls[wall]))->clicked(); };
  struct Step {
    const char* what;
    std::function<void()> ready;  // what the user did before, not counted
    std::function<void()> act;
    int wallsRead;                // the table's schema, which a write checks its columns against, left out
    bool formEmptied;             // else the form shows a stored wall, which a page built anew does not
  };
  // One row is read back after an update or an addition and none after a delete. A tap reads the
  // wall it opens, and a tap that first stores the edit of another wall reads both, hence 2.
  const std::vector<Step> steps{
      {"a wall updated",
       [&] {
         tap(1);
         settle();
         choose(screen, "chips_etat_isolation", "isole");
         type(screen, "surface_m2", "21,5");
       },
       [&] { find<QPushButton>(screen, "enregistrer")->click(); }, 1, true},
      {"a wall added", [&] { type(screen, "surface_m2", "7"); },
       [&] { find<QPushButton>(screen, "enregistrer")->click(); }, 1, true},
      {"a wall deleted", [&] { cards().value(walls[3])->findChild<QToolButton*>("deleteRow")->click(); },
       [&] { dialog("confirmDialog")->findChild<QPushButton*>("confirmButton")->click(); }, 0, true},
      {"a wall tapped", [] {}, [&] { tap(0); }, 1, false},
      {"another wall tapped, the first one's edit stored", [&] { type(screen, "surface_m2", "33"); },
       [&] { tap(2); }, 2, false},
  };
  const int builds = screen->buildCount();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.ready();
    settle();
    // Taken after the preparation, so the cards compared are those that existed just before the
    // counted action.
    const QHash<QString, QWidget*> before = cards();
    // Held by a pointer so that it can be ended before the comparison page is built, whose reads
    // have nothing to do with the action.
    auto reads = std::make_unique<StatementCount>(repo().db());
    step.act();
    settle();
    // A write looks up the table's columns with a table_info query, which names the table as well.
    // Those lines are taken off to leave the reads of walls.
    EXPECT_EQ(reads->rowsNaming("dpe_murs") - reads->rowsNaming("table_info"), step.wallsRead);
    EXPECT_EQ(reads->rowsNaming("diag_dpe"), 0);
    reads.reset();
    EXPECT_EQ(screen->buildCount(), builds);
    for (auto it = before.begin(); it != before.end(); ++it)
      if (cards().contains(it.key())) EXPECT_EQ(cards().value(it.key()), it.value()) << "a card made again";
    if (step.formEmptied) {
      DpeSectionScreen fresh(scope, "m1", "murs");
      expectShowsAsBuiltAnew(screen, fresh);
    }
  }
  // Five at the start, one added and one deleted.
  EXPECT_EQ(repo().list("dpe_murs").size(), 5u);
  EXPECT_EQ(find<QLineEdit>(screen, "surface_m2")->text(), "12,0") << "the form shows the wall tapped";
  // Wall 0 was open when 33 was typed, and tapping wall 2 stored it there. Wall 1 has the 21.5 of
  // the first step, and wall 2 shows its original 10 + 2.
  EXPECT_EQ(cards().value(walls[0])->findChild<ElidedLabel*>("rowSummary")->text(), "Inconnu · 33,0 m²");
  EXPECT_EQ(cards().value(walls[1])->findChild<ElidedLabel*>("rowSummary")->text(), "Inconnu · 21,5 m²");
}

// Gone back from with its form emptied (a wall updated), the wall page is kept: opened again,
// it is the same page, at its top, its cards kept but the one written meanwhile, showing what
// a page made anew shows (the new height of the rooms as the form's default included). A page
// whose form shows a stored wall, holds a new one typed then given up, or a single row, is not kept.
TEST_F(DpeScreensTest, AWallPageGoneBackFromIsKeptOnlyWithAnEmptyForm) {
  repo().updateDiag({{"hauteur_sous_plafond_m", 2.7}});
  QStringList walls;
  for (int i = 0; i < 8; ++i)
    walls << repo().insert("dpe_murs", Json{{"nom", QString("Mur %1").arg(i + 1).toStdString()}, {"surface_m2", 10.0 + i}});
  const QString location = "/missions/m1/dpe/murs";
  // The router starts with the dashboard under the walls' page, so popping has a page to return to
  // and the walls' page can be opened again.
  const std::unique_ptr<Router> routedHere = routedTo({"/missions/m1/dpe", location});
  Router& here = *routedHere;
  QPointer<DpeSectionScreen> screen = qobject_cast<DpeSectionScreen*>(here.currentPage());
  ASSERT_TRUE(screen);
  const CardsOf rowCards{"rowCard", "rowId"};
  // Opens a wall, changes it and saves it. The form is empty again afterwards, which is the
  // condition for the page to be kept.
  Q_EMIT static_cast<ClickableCard*>(rowCards.in(screen).value(walls[1]))->clicked();
  settle();
  choose(screen, "chips_etat_isolation", "isole");
  find<QPushButton>(screen, "enregistrer")->click();
  settle();
  // Scrolled down before leaving, so that finding the page at its top on its return means
  // something.
  QScrollArea* scroll = scrolledDown(screen, 300);
  ASSERT_NE(scroll, nullptr);
  const QHash<QString, QWidget*> cards = rowCards.in(screen);
  const int builds = screen->buildCount();
  // After the pop the pointer must still be set and the page hidden: it has been put aside, not
  // deleted.
  ASSERT_TRUE(here.pop());
  settle();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->isVisible());

  // Meanwhile another page writes a wall and the height of the rooms.
  repo().update("dpe_murs", walls[4], Json{{"surface_m2", 44.0}});
  repo().updateDiag({{"hauteur_sous_plafond_m", 3.1}});
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "a page not shown waits";
  {
    // Built on the data as written meanwhile, to serve as the reference for the page shown again.
    DpeSectionScreen fresh(scope, "m1", "murs");
    expectShownAgainAsMadeAnew(here, location, screen, scroll, rowCards, cards, walls[4], fresh);
  }
  EXPECT_EQ(screen->buildCount(), builds);
  // The form was empty, so its default height must follow the new 3.1 instead of keeping the 2.7
  // of the first opening.
  EXPECT_EQ(find<QLineEdit>(screen, "hauteur_m")->text(), "3,1");

  struct Case {
    const char* what;
    QString location;
    std::function<void(DpeSectionScreen*)> before;  // done on the page before going back
  };
  // In the first case the form shows a stored wall, in the second it held a new one, and
  // ventilation has a single row always shown in its form. Each of these pages must be deleted
  // once left.
  const std::vector<Case> cases{
      {"a stored wall shown in the form", location,
       [&](DpeSectionScreen* page) {
         Q_EMIT static_cast<ClickableCard*>(rowCards.in(page).value(walls[0]))->clicked();
       }},
      {"a new wall typed, then given up", location, [&](DpeSectionScreen* page) { type(page, "surface_m2", "7"); }},
      {"a single row", "/missions/m1/dpe/ventilation", [](DpeSectionScreen*) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The router still shows the walls' page when the first case starts, so pushing it again would
    // put a second one on the stack.
    if (here.location() != c.location) here.push(c.location);
    settle();
    QPointer<DpeSectionScreen> page = qobject_cast<DpeSectionScreen*>(here.currentPage());
    ASSERT_TRUE(page);
    c.before(page);
    settle();
    here.pop();
    settle();
    // Accepts to give up the new wall. The question concerns the second case, since the other two
    // hold no new element.
    answer("Oui");
    settle();
    EXPECT_EQ(here.location(), "/missions/m1/dpe");
    // The pointer becomes null when the page is deleted, so a page that is still set has been
    // kept.
    EXPECT_FALSE(page) << "kept";
  }
  EXPECT_EQ(repo().list("dpe_murs").size(), 8u);
}

TEST_F(DpeScreensTest, HotWaterLinkedToTheHeatingTakesItsDoubleServiceType) {
  repo().insert("dpe_chauffages", Json{{"type_generateur", "chaudiere_bois_granules"}, {"annee_installation", 2015}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/ecs");
  ASSERT_NE(screen, nullptr);
  auto* link = screen->findChild<ChoiceChips*>("chips_chauffage_id");
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->chipFor("")->isSelected());
  // The first chip is the empty one, for no link, so index 1 is the heating inserted above.
  link->chips()[1]->click();
  settle();
  // The type comes from the generator: "chaudiere_bois_granules" is a wood boiler, so hot water
  // becomes its double-service type. The year 2015 is copied from the heating row.
  EXPECT_EQ(screen->editMap()["type_ecs"], "chaudiere_bois_double_service");
  EXPECT_EQ(screen->editMap()["annee_installation"], 2015);
  EXPECT_EQ(screen->editMap()["type_installation"], "individuel");
  EXPECT_NE(find(screen, "doubleServiceNote"), nullptr);
  find<QPushButton>(screen, "enregistrer")->click();
  settle();
  const auto ecs = repo().list("dpe_ecs");
  ASSERT_EQ(ecs.size(), 1u);
  // The energy is not set in this test. It is completed when the row is saved, and compared with
  // the catalogue itself so that the test holds if the catalogue changes.
  EXPECT_EQ(ecs[0]["energie"], (*scope.read(dpeLabelsProvider))["ecsTypes"]["ECS_ENERGIE"]["chaudiere_bois_double_service"])
      << "completed from the catalogue";
  EXPECT_FALSE(json::getString(ecs[0], "energie").isEmpty());
  EXPECT_TRUE(json::getString(ecs[0], "nom").startsWith("ECS via "));
}

TEST_F(DpeScreensTest, HotWaterEnergyFollowsItsTypeAndEveryImportedKeyIsOffered) {
  const Json codes = AssetBundle::json("assets/data/dpe/ademeCodes.json");
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/ecs");
  ASSERT_NE(screen, nullptr);
  auto energie = [&] { return screen->findChild<ChoiceChips*>("chips_energie"); };
  ASSERT_NE(energie(), nullptr);
  // Goes through the keys the import can write. A key without a chip would leave an imported row
  // with nothing selected.
  for (const auto& [key, ids] : codes["type_energie"].items())
    EXPECT_NE(energie()->chipFor(QString::fromStdString(key)), nullptr) << key;

  choose(screen, "chips_type_ecs", "chauffe_eau_instantane_gaz");
  EXPECT_EQ(screen->editMap()["energie"], "gaz");
  EXPECT_TRUE(energie()->chipFor("gaz")->isSelected());
  // A gas heater changed for an electric tank no longer burns gas.
  choose(screen, "chips_type_ecs", "ballon_electrique_vertical");
  EXPECT_EQ(screen->editMap()["energie"], "electrique");
  choose(screen, "chips_type_ecs", "accumulateur_gaz");
  // The order matters: the energy is chosen after the type, so neither the type's usual energy nor
  // the completion on saving may replace it.
  choose(screen, "chips_energie", "propane");
  find<QPushButton>(screen, "enregistrer")->click();
  settle();
  const auto ecs = repo().list("dpe_ecs");
  ASSERT_EQ(ecs.size(), 1u);
  EXPECT_EQ(ecs[0]["type_ecs"], "accumulateur_gaz");
  EXPECT_EQ(ecs[0]["energie"], "propane") << "the energy chosen after the type stays";

  // Windows: the gas of the glazing gap as the import writes it, and as rows saved before did.
  repo().insert("dpe_baies", Json{{"remplissage", "argon_krypton"}});
  repo().insert("dpe_baies", Json{{"remplissage", "argon"}});
  auto* baies = open<DpeSectionScreen>("/missions/m1/dpe/baies");
  for (const auto& [key, ids] : codes["type_gaz_lame"].items())
    EXPECT_NE(baies->findChild<ChoiceChips*>("chips_remplissage")->chipFor(QString::fromStdString(key)), nullptr) << key;
  for (const Json& row : repo().list("dpe_baies")) {
    baies->editRow(row);
    settle();
    EXPECT_TRUE(baies->findChild<ChoiceChips*>("chips_remplissage")->chipFor("argon_krypton")->isSelected())
        << json::getString(row, "remplissage").toStdString();
  }
}

// A heating row imported from a published DPE shows its exact model, energy, emitter and
// details, each editable; choosing another generator or emitter drops the codes that named the
// old one, and a collective row asks the dwelling's share. Hot water and ventilation likewise.
// A row of an installation with several generators or emitters shows, by their labels, every
// value the import writes of it: configuration, what the row describes, its link and surfaces.
TEST_F(DpeScreensTest, ARowOfAnInstallationShowsHowItBelongsToIt) {
  // The ids are stored as texts and the rank and surfaces as numbers, as the checks below read
  // them.
  repo().insert("dpe_chauffages", Json{{"type_generateur", "chaudiere_gaz_condensation"},
                                       {"type_emetteur", "plancher_chauffant_eau"},
                                       {"installation_rang", 1},
                                       {"ademe_cfg_id", "7"},
                                       {"surface_installation_m2", 95.5},
                                       {"surface_emetteur_m2", 30.0},
                                       {"lien_emetteur", "2"},
                                       {"composant", "emetteur"}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/chauffage");
  ASSERT_NE(screen, nullptr);
  screen->editRow(repo().list("dpe_chauffages").front());
  settle();
  // For each column: the chips to look in, the value that must be selected, and the label the user
  // reads instead of the stored code.
  const std::vector<std::tuple<const char*, const char*, const char*>> chips{
      {"chips_ademe_cfg_id", "7", "Chauffage solaire et insert ou poêle bois en appoint"},
      {"chips_composant", "emetteur", "Émetteur seul (générateur sur une autre ligne)"},
      {"chips_lien_emetteur", "2", "Génération d'appoint"}};
  for (const auto& [name, value, label] : chips) {
    auto* wrap = screen->findChild<ChoiceChips*>(name);
    ASSERT_NE(wrap, nullptr) << name;
    ASSERT_NE(wrap->chipFor(value), nullptr) << name;
    EXPECT_TRUE(wrap->chipFor(value)->isSelected()) << name;
    EXPECT_EQ(wrap->chipFor(value)->text(), QString::fromUtf8(label)) << name;
  }
  // A measure shows a decimal comma even when it is whole (30 gives "30,0"), while the rank is a
  // count and shows no decimals.
  EXPECT_EQ(find<QLineEdit>(screen, "surface_installation_m2")->text(), "95,5");
  EXPECT_EQ(find<QLineEdit>(screen, "surface_emetteur_m2")->text(), "30,0");
  EXPECT_EQ(find<QLineEdit>(screen, "installation_rang")->text(), "1");
  choose(screen, "chips_composant", "generateur");
  find<QPushButton>(screen, "enregistrer")->click();
  settle();
  EXPECT_EQ(repo().list("dpe_chauffages").front()["composant"], "generateur");
}

TEST_F(DpeScreensTest, PublishedModelsAndDetailsAreEditableWhereTheirInstallationIs) {
  repo().insert("dpe_chauffages", Json{{"type_generateur", "chaudiere_gaz_condensation"},
                                       {"type_installation", "collectif"},
                                       {"ademe_gen_ch_id", "138"},
                                       {"ademe_energie_id", "13"},
                                       {"type_emetteur", "radiateurs_eau"},
                                       {"ademe_emetteur_id", "37"},
                                       {"temperature_distribution", "haute"},
                                       {"intermittence", "absent"},
                                       {"regulation_combustion", 1},
                                       {"ratio_virtualisation", 0.0123}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/chauffage");
  ASSERT_NE(screen, nullptr);
  screen->editRow(repo().list("dpe_chauffages").front());
  settle();
  // Reads the variable "screen" by reference, so that the same check serves the hot water and
  // ventilation pages once it is assigned to them further down.
  const auto selected = [&](const char* chips, const QString& value) {
    auto* wrap = screen->findChild<ChoiceChips*>(chips);
    return wrap && wrap->chipFor(value) && wrap->chipFor(value)->isSelected();
  };
  EXPECT_TRUE(selected("chips_ademe_gen_ch_id", "138"));
  EXPECT_TRUE(selected("chips_ademe_energie_id", "13"));
  EXPECT_TRUE(selected("chips_ademe_emetteur_id", "37"));
  EXPECT_TRUE(selected("chips_temperature_distribution", "haute"));
  EXPECT_TRUE(selected("chips_intermittence", "absent"));
  EXPECT_TRUE(selected("chips_regulation_combustion", "1"));
  // A column absent from the row selects the empty chip, so "not known" is shown as such and is
  // not mistaken for no.
  EXPECT_TRUE(selected("chips_dans_volume_chauffe", ""));
  EXPECT_EQ(find<QLineEdit>(screen, "ratio_virtualisation")->text(), "0,0123");
  // Only the models of the generator chosen are offered, each by its name.
  auto* models = screen->findChild<ChoiceChips*>("chips_ademe_gen_ch_id");
  // Model 97 goes with the gas condensing boiler and is offered, model 89 does not and is left
  // out.
  EXPECT_EQ(models->chipFor("89"), nullptr);
  EXPECT_NE(models->chipFor("97"), nullptr);
  EXPECT_EQ(models->chipFor("138")->text(), "Chaudière gpl/propane/butane à condensation 2001-2015");

  choose(screen, "chips_temperature_distribution", "basse");
  choose(screen, "chips_ventouse", "0");
  type(screen, "ratio_virtualisation", "1,5");
  EXPECT_FALSE(find<NumberField>(screen, "ratio_virtualisationField")->message().isEmpty()) << "a share is at most 1";
  type(screen, "ratio_virtualisation", "0,5");
  type(screen, "niveaux_desservis", "2");
  // Changing the emitter drops its own exact model and leaves that of the generator, which is
  // still true.
  choose(screen, "chips_type_emetteur", "plancher_chauffant_eau");
  EXPECT_TRUE(screen->editMap()["ademe_emetteur_id"].is_null());
  EXPECT_EQ(screen->editMap()["ademe_gen_ch_id"], "138");
  // Changing the generator drops its model and the energy published with it. The chips of the
  // energy go too, and a model of the new generator can then be chosen.
  choose(screen, "chips_type_generateur", "pac_air_eau");
  EXPECT_TRUE(screen->editMap()["ademe_gen_ch_id"].is_null());
  EXPECT_TRUE(screen->editMap()["ademe_energie_id"].is_null());
  EXPECT_EQ(screen->findChild<ChoiceChips*>("chips_ademe_energie_id"), nullptr) << "no energy without an exact model";
  choose(screen, "chips_ademe_gen_ch_id", "7");
  find<QPushButton>(screen, "enregistrer")->click();
  settle();
  const Json row = repo().list("dpe_chauffages").front();
  EXPECT_EQ(row["ademe_gen_ch_id"], "7");
  EXPECT_EQ(row["temperature_distribution"], "basse");
  // The chip "0" stores a real 0, an answer of no, which differs from a column left empty.
  EXPECT_EQ(row["ventouse"], 0);
  EXPECT_EQ(row["regulation_combustion"], 1);
  EXPECT_DOUBLE_EQ(row["ratio_virtualisation"].get<double>(), 0.5);
  EXPECT_EQ(row["niveaux_desservis"], 2);

  repo().insert("dpe_ecs", Json{{"type_ecs", "chaudiere_double_service"}, {"energie", "gaz"}, {"ademe_gen_ecs_id", "57"},
                                {"ademe_energie_id", "2"}, {"type_stockage", "independant"}, {"reseau_isole", 1}});
  auto* ecs = open<DpeSectionScreen>("/missions/m1/dpe/ecs");
  ecs->editRow(repo().list("dpe_ecs").front());
  settle();
  screen = ecs;
  EXPECT_TRUE(selected("chips_ademe_gen_ecs_id", "57"));
  EXPECT_TRUE(selected("chips_type_stockage", "independant"));
  EXPECT_TRUE(selected("chips_reseau_isole", "1"));
  // The exact energy code described the former energy. Kept, it would contradict the one now
  // shown.
  choose(ecs, "chips_energie", "propane");
  EXPECT_TRUE(ecs->editMap()["ademe_energie_id"].is_null()) << "the published energy goes with the energy shown";
  type(ecs, "niveaux_desservis", "3");
  choose(ecs, "chips_type_ecs", "ballon_electrique_vertical");
  EXPECT_TRUE(ecs->editMap()["ademe_gen_ecs_id"].is_null());
  find<QPushButton>(ecs, "enregistrer")->click();
  settle();
  EXPECT_EQ(repo().list("dpe_ecs").front()["niveaux_desservis"], 3);

  repo().insert("dpe_ventilations", Json{{"type_ventilation", "vmc_sf_hygroreglable_b"}, {"ademe_ventilation_id", "15"}});
  auto* ventilation = open<DpeSectionScreen>("/missions/m1/dpe/ventilation");
  screen = ventilation;
  EXPECT_TRUE(selected("chips_ademe_ventilation_id", "15"));
  // The same rule for ventilation: the published model belonged to the former type of system.
  choose(ventilation, "chips_type_ventilation", "vmp");
  EXPECT_TRUE(ventilation->editMap()["ademe_ventilation_id"].is_null());
}

// A published DPE imported, looked at as a diagnostician would: the results say they are the
// published ones, and neither they nor the forms of its walls, ceilings and floors show a stored
// key, a number with a decimal point or a "Legacy" badge ("Donne sur" reads "Comble fortement
// ventilé", not its key).
TEST_F(DpeScreensTest, AnImportedDpeReadsInWordsOnItsScreens) {
  QFile xml(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory/2187E1039187C.xml"));
  ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
  // Imports from the file's text without the network, so the test looks at the screens alone.
  importAdemeXml(QString::fromUtf8(xml.readAll()), repo());
  settle();
  // Finds lower-case words joined by underscores, the form of the stored keys:
  // "comble_fortement_ventile" is caught, the label "Comble fortement ventilé" is not.
  const QRegularExpression storedKey(QStringLiteral("\\b[a-z0-9]+(_[a-z0-9]+)+\\b"));
  // A decimal number, not a version ("v1.3") or a section of the method ("§3.2.1").
  const QRegularExpression point(QStringLiteral("(?<![v§.\\d])\\d+\\.\\d+(?![.\\d])"));
  QStringList seen;
  // Gathers the text of labels, chips, badges, shortened labels, fields and lists, because a
  // stored key could come through in any of these.
  const auto expectReadable = [&](QWidget* screen, const QString& where) {
    QStringList texts = labels(screen);
    for (Chip* c : screen->findChildren<Chip*>()) texts << c->text();
    for (StatusBadge* b : screen->findChildren<StatusBadge*>()) texts << b->label();
    for (ElidedLabel* l : screen->findChildren<ElidedLabel*>()) texts << l->text();
    for (QLineEdit* e : screen->findChildren<QLineEdit*>()) texts << e->text();
    for (QComboBox* c : screen->findChildren<QComboBox*>()) texts << c->currentText();
    for (const QString& t : texts) {
      EXPECT_FALSE(storedKey.match(t).hasMatch()) << where.toStdString() << ": " << t.toStdString();
      EXPECT_FALSE(point.match(t).hasMatch()) << where.toStdString() << ": " << t.toStdString();
      EXPECT_FALSE(t.contains("Legacy")) << where.toStdString();
    }
    seen << texts;
  };
  auto* results = open<DpeResultatsScreen>("/missions/m1/dpe/resultats");
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(find<StatusBadge>(results, "moteurBadge")->label(), "Résultat publié (ADEME)");
  expectReadable(results, "résultats");
  auto* dashboard = open<QWidget>("/missions/m1/dpe");
  ASSERT_NE(dashboard, nullptr);
  expectReadable(dashboard, "tableau de bord");
  auto* general = open<QWidget>("/missions/m1/dpe/generalites");
  ASSERT_NE(general, nullptr);
  expectReadable(general, "généralités");
  for (const QString section : {QStringLiteral("murs"), QStringLiteral("plafonds"), QStringLiteral("planchers"),
                                QStringLiteral("baies"), QStringLiteral("portes"), QStringLiteral("chauffage"),
                                QStringLiteral("ecs"), QStringLiteral("ventilation"), QStringLiteral("climatisation")}) {
    auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/" + section);
    ASSERT_NE(screen, nullptr) << section.toStdString();
    // Opens each imported row in the form, since the form shows fields that the cards of the list
    // do not.
    for (const Json& row : repo().list(screen->section().table)) {
      screen->editRow(row);
      settle();
      expectReadable(screen, section + " " + json::getString(row, "nom"));
    }
  }
  // The checks above pass on an empty screen too. Finding this label shows that the ceiling's
  // chips were really displayed and read.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& t) { return t.startsWith("Comble fortement ventilé"); }));
}

// On a collective heating row the power field says it is the whole generator's and shows the
// flat's share the calculation takes, following what is typed. A power typed before the field said
// so waits for confirmation: by its button, or by typing the power again.
TEST_F(DpeScreensTest, ACollectiveRowsPowerIsTheWholeGeneratorsWithTheFlatsShareShown) {
  const QString waiting = repo().insert("dpe_chauffages", Json{{"type_generateur", "chaudiere_gaz_condensation"},
                                                               {"type_installation", "collectif"},
                                                               {"puissance_kw", 400.0},
                                                               {"ratio_virtualisation", 0.02},
                                                               {"puissance_a_confirmer", 1}});
  auto* screen = open<DpeSectionScreen>("/missions/m1/dpe/chauffage");
  ASSERT_NE(screen, nullptr);
  // Returns "(aucune)" when the line does not exist, so the absence of a share can be compared
  // like a text.
  const auto share = [&] {
    auto* line = screen->findChild<QLabel*>("puissancePart");
    return line ? line->text() : QStringLiteral("(aucune)");
  };
  const auto confirm = [&] { return screen->findChild<QPushButton*>("confirmerPuissance"); };
  // Both ways of confirming are tried from the same stored state, which is put back at the end of
  // each round.
  for (const char* how : {"button", "typing"}) {
    screen->editRow(repo().list("dpe_chauffages").front());
    settle();
    EXPECT_TRUE(labels(screen).contains("Puissance nominale du générateur entier (sa plaque, pas la part du logement)"));
    EXPECT_TRUE(share().contains("ne compte pas dans le calcul")) << share().toStdString();
    ASSERT_NE(confirm(), nullptr);
    if (std::string(how) == "button") {
      confirm()->click();
      settle();
      EXPECT_EQ(confirm(), nullptr);
    } else {
      type(screen, "puissance_kw", "350");
      // Typing hides the button without removing it, whereas pressing it makes it disappear, hence
      // the two different checks.
      EXPECT_FALSE(confirm()->isVisible());
    }
    EXPECT_TRUE(screen->editMap()["puissance_a_confirmer"].is_null()) << how;
    find<QPushButton>(screen, "enregistrer")->click();
    settle();
    // The flag must be gone from the stored row as well, or the question would return the next
    // time the row is opened.
    EXPECT_TRUE(repo().list("dpe_chauffages").front()["puissance_a_confirmer"].is_null()) << how;
    repo().update("dpe_chauffages", waiting, {{"puissance_kw", 400.0}, {"puissance_a_confirmer", 1}});
    settle();
  }

  // A confirmed power: the share follows the power and the share typed, in place.
  repo().update("dpe_chauffages", waiting, {{"puissance_a_confirmer", nullptr}});
  settle();
  screen->editRow(repo().list("dpe_chauffages").front());
  settle();
  // 400 × 0.02 = 8, then 400 × 0.05 = 20, and 250.5 × 0.05 = 12.525, shown as 12,53. The line
  // follows the fields before anything is saved.
  EXPECT_EQ(share(), "Part du logement comptée dans le calcul : 8 kW (400 kW × 0,02)");
  type(screen, "ratio_virtualisation", "0,05");
  EXPECT_EQ(share(), "Part du logement comptée dans le calcul : 20 kW (400 kW × 0,05)");
  type(screen, "puissance_kw", "250,5");
  EXPECT_EQ(share(), "Part du logement comptée dans le calcul : 12,53 kW (250,5 kW × 0,05)");
  // An individual row: the plain label and no share.
  choose(screen, "chips_type_installation", "individuel");
  EXPECT_TRUE(labels(screen).contains("Puissance nominale"));
  EXPECT_EQ(share(), "(aucune)");
}

// What the import writes of a hot-water generator's power and of air conditioning is shown and
// can be changed on their forms.
TEST_F(DpeScreensTest, HotWaterPowerAndAirConditioningAreEditable) {
  repo().insert("dpe_ecs", Json{{"type_ecs", "accumulateur_gaz"}, {"puissance_kw", 24.5}});
  auto* ecs = open<DpeSectionScreen>("/missions/m1/dpe/ecs");
  ASSERT_NE(ecs, nullptr);
  ecs->editRow(repo().list("dpe_ecs").front());
  settle();
  ASSERT_NE(find<QLineEdit>(ecs, "puissance_kw"), nullptr);
  EXPECT_EQ(find<QLineEdit>(ecs, "puissance_kw")->text(), "24,5");
  // Replaces the imported 24.5 and saves, to show that the field is not for reading only.
  type(ecs, "puissance_kw", "30");
  find<QPushButton>(ecs, "enregistrer")->click();
  settle();
  EXPECT_DOUBLE_EQ(repo().list("dpe_ecs").front()["puissance_kw"].get<double>(), 30);

  repo().insert("dpe_climatisations",
                Json{{"type_systeme", "autre_systeme_froid"}, {"surface_m2", 64.0}, {"periode_installation", "2008_2014"}});
  auto* clim = open<DpeSectionScreen>("/missions/m1/dpe/climatisation");
  ASSERT_NE(clim, nullptr);
  clim->editRow(repo().list("dpe_climatisations").front());
  settle();
  // Returns null when the chips or the value are missing, so the assertions can say which one is
  // lacking instead of crashing.
  const auto chip = [&](const char* chips, const char* value) {
    auto* wrap = clim->findChild<ChoiceChips*>(chips);
    return wrap ? wrap->chipFor(value) : nullptr;
  };
  ASSERT_NE(chip("chips_type_systeme", "autre_systeme_froid"), nullptr);
  EXPECT_TRUE(chip("chips_type_systeme", "autre_systeme_froid")->isSelected());
  EXPECT_EQ(chip("chips_type_systeme", "autre_systeme_froid")->text(), "Autre système de refroidissement");
  ASSERT_NE(chip("chips_periode_installation", "2008_2014"), nullptr);
  EXPECT_TRUE(chip("chips_periode_installation", "2008_2014")->isSelected());
  EXPECT_EQ(chip("chips_periode_installation", "2008_2014")->text(), "2008 à 2014");
  EXPECT_EQ(find<QLineEdit>(clim, "surface_m2")->text(), "64,0");
  // Changes the period and the surface together and reads the row back, to show that both columns
  // are written.
  choose(clim, "chips_periode_installation", "apres_2014");
  type(clim, "surface_m2", "40,5");
  find<QPushButton>(clim, "enregistrer")->click();
  settle();
  const Json row = repo().list("dpe_climatisations").front();
  EXPECT_EQ(row["periode_installation"], "apres_2014");
  EXPECT_DOUBLE_EQ(row["surface_m2"].get<double>(), 40.5);
}

TEST_F(DpeScreensTest, ResultsRunTheEngineOffTheWindowAndKeepResultsUnderAnError) {
  // Lets the test hold the engine while it loads. The future is shared because the script source
  // is a copyable function and a plain future cannot be copied.
  std::promise<void> gate;
  std::shared_future<void> loaded = gate.get_future().share();
  DpeCalcService::setScriptSource([loaded] {
    loaded.wait();  // the engine loads when the test says so
    return QString(kFakeEngine);
  });
  // The general data, the wall and the heating give the run something to calculate with. The
  // engine script refuses a dossier without walls, which the end of the test uses.
  repo().updateDiag({{"surface_reference_m2", 85}, {"type_bien", "maison"}, {"departement", "75"},
                     {"zone_climatique", "H1a"}, {"annee_construction", 1970}});
  repo().insert("dpe_murs", Json{{"type_mur", "briques_creuses"}, {"surface_m2", 40.0}});
  repo().insert("dpe_chauffages", Json{{"type_generateur", "chaudiere_gaz_standard"}});
  auto* screen = open<DpeResultatsScreen>("/missions/m1/dpe/resultats");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(find<QPushButton>(screen, "calculer")->text(), "Lancer le calcul DPE");
  EXPECT_TRUE(labels(screen).contains("Prêt à calculer"));

  // The window must stay usable while the engine is held: the button turns into a way to cancel
  // and the page reports that it is busy.
  find<QPushButton>(screen, "calculer")->click();
  settle();
  EXPECT_EQ(find<QPushButton>(screen, "calculer")->text(), "Annuler");
  EXPECT_TRUE(find<QPushButton>(screen, "calculer")->isEnabled());
  EXPECT_TRUE(screen->busy()) << "the window goes on while the engine loads";
  // The second press of a double click does not cancel what the first started.
  QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
  QCoreApplication::sendEvent(find<QPushButton>(screen, "calculer"), &doubleClick);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(find<QPushButton>(screen, "calculer"), &release);
  EXPECT_EQ(find<QPushButton>(screen, "calculer")->text(), "Annuler");
  // Releases the engine. Without this line the calculation would wait for the promise.
  gate.set_value();
  EXPECT_EVENTUALLY_TRUE(!screen->busy());
  settle();
  EXPECT_EQ(screen->error(), "");
  EXPECT_EQ(find<QPushButton>(screen, "calculer")->text(), "Recalculer le DPE");
  // The figures come from the engine script: 12.46 is shown as 12,5, the cost of 1300.5 with a
  // thin space and a comma, and the class is E, the worse of E and C.
  EXPECT_EQ(find<QLabel>(screen, "energieClasse")->text(), "E");
  EXPECT_EQ(find<QLabel>(screen, "energieValeur")->text(), "250 kWh/m²/an");
  // Read-only values as French users write them.
  EXPECT_EQ(find<QLabel>(screen, "climatValeur")->text(), "12,5 kgCO₂/m²/an");
  EXPECT_EQ(find<QLabel>(screen, "coutsValeur")->text(), "900 — 1\u202F300,5 €");
  EXPECT_EQ(find<QLabel>(screen, "gvTotal")->text(), "100 W/K");
  // Walls, windows and air renewal have a bar. The fourth entry, "gv", is the total of 100 shown
  // apart.
  EXPECT_EQ(screen->findChildren<QProgressBar*>("lossBar").size(), 3);
  QStringList losses;
  for (QLabel* value : screen->findChildren<QLabel*>("lossValue")) losses << value->text();
  // Sorted because the test is about the three values, not the order in which the widgets are
  // found.
  losses.sort();
  EXPECT_EQ(losses, QStringList({"20,0", "20,0", "60,0"}));
  EXPECT_TRUE(labels(screen).contains("Surface habitable : 85 m²"));
  EXPECT_TRUE(labels(screen).contains("Étiquette énergie"));
  EXPECT_TRUE(labels(screen).contains("Étiquette climat"));
  EXPECT_EQ(find<QLabel>(screen, "classeDpe")->text(), "Classe du DPE : E (la moins bonne des deux étiquettes)");

  // A run that fails keeps the stored results under the banner.
  for (const Json& m : repo().list("dpe_murs")) repo().remove("dpe_murs", json::getString(m, "id"));
  screen->calculer();
  EXPECT_EVENTUALLY_TRUE(!screen->busy());
  settle();
  EXPECT_EQ(screen->error(), "Calcul impossible : aucun mur");
  ASSERT_NE(find<InfoBanner>(screen, "errorBanner"), nullptr);
  EXPECT_EQ(find<InfoBanner>(screen, "errorBanner")->text(), "Calcul impossible : aucun mur");
  EXPECT_EQ(find<QLabel>(screen, "energieClasse")->text(), "E");
}

// A calculation that runs on is stopped by "Annuler": the stored results stay, the page says
// the calculation was cancelled, and the button calculates again.
TEST_F(DpeScreensTest, ResultsCalculationIsCancelledByItsButton) {
  // The limit is static and shared with other tests, so it is kept here to be put back at the end.
  const auto saved = DpeCalcService::timeLimit();
  // Far longer than the test, so that the run can end by the button alone and not by the time
  // limit.
  DpeCalcService::setTimeLimit(std::chrono::minutes(30));
  // Runs on for the dossier of department 99.
  DpeCalcService::setScriptSource([] {
    // Wraps the ordinary engine: department 99 enters an endless loop, any other dossier is
    // calculated as usual.
    return QString(kFakeEngine) + "\nvar calculerSansFin = dpeCalculer;"
                                  "dpeCalculer = function (t) { if (JSON.parse(t).diag.departement === '99') "
                                  "{ for (;;) {} } return calculerSansFin(t); };";
  });
  repo().updateDiag({{"surface_reference_m2", 85}, {"type_bien", "maison"}, {"departement", "99"},
                     {"zone_climatique", "H1a"}, {"annee_construction", 1970}});
  repo().insert("dpe_murs", Json{{"type_mur", "briques_creuses"}, {"surface_m2", 40.0}});
  // A result from before the cancelled run, whose letter F must still be shown afterwards.
  repo().saveEngineResult(Json::parse(R"({"cep_m2_an": 330.46, "eges_m2_an": 60, "classe_energie": "F",
    "classe_ges": "F", "cout_annuel_min": 2000, "cout_annuel_max": 2600})"));
  auto* screen = open<DpeResultatsScreen>("/missions/m1/dpe/resultats");
  ASSERT_NE(screen, nullptr);
  auto* button = find<QPushButton>(screen, "calculer");
  button->click();
  settle();
  ASSERT_TRUE(screen->busy());
  EXPECT_EQ(button->text(), "Annuler");
  // The same button, now reading "Annuler", asks for the stop. Until the engine has stopped it is
  // disabled, so the request cannot be sent twice.
  button->click();
  EXPECT_EQ(button->text(), "Annulation…");
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EVENTUALLY_TRUE(!screen->busy());
  settle();
  EXPECT_EQ(find<QPushButton>(screen, "calculer"), button);
  EXPECT_EQ(screen->error(), "Calcul annulé : les résultats enregistrés restent affichés.");
  EXPECT_EQ(find<QLabel>(screen, "energieClasse")->text(), "F");
  EXPECT_EQ(button->text(), "Recalculer le DPE");
  EXPECT_TRUE(button->isEnabled());
  // Puts the former limit back for the tests that follow.
  DpeCalcService::setTimeLimit(saved);
}

// The results page follows its data in place: a result stored by another page and one of its
// own calculation set the letters, figures and bars in the same widgets, a loss row comes or
// goes with its value, a reset brings back the ready state, and the scroll stays.
TEST_F(DpeScreensTest, ResultsFollowTheirDataInPlace) {
  DpeCalcService::setScriptSource([] { return QString(kFakeEngine); });
  repo().updateDiag({{"surface_reference_m2", 85}, {"type_bien", "maison"}, {"departement", "75"},
                     {"zone_climatique", "H1a"}, {"annee_construction", 1970}});
  repo().insert("dpe_murs", Json{{"type_mur", "briques_creuses"}, {"surface_m2", 40.0}});
  // Starts from a stored result with three losses, one of them the thermal bridges, which the next
  // result does not have.
  repo().saveEngineResult(Json::parse(R"({"moteur": "legacy", "cep_m2_an": 330.46, "eges_m2_an": 60,
    "classe_energie": "F", "classe_ges": "F", "cout_annuel_min": 2000, "cout_annuel_max": 2600,
    "deperditions": {"murs": 150, "portes": 10, "pt": 40, "gv": 200}})"));
  auto* screen = open<DpeResultatsScreen>("/missions/m1/dpe/resultats");
  ASSERT_NE(screen, nullptr);
  routed->resize(1000, 400);
  settle();
  // Collects the bars by the name of their loss. A QMap keeps its keys sorted, so the lists
  // compared below are in alphabetical order, not in that of the screen.
  auto bars = [&] {
    QMap<QString, QProgressBar*> out;
    for (QProgressBar* b : screen->findChildren<QProgressBar*>("lossBar")) out.insert(b->property("loss").toString(), b);
    return out;
  };
  auto* button = find<QPushButton>(screen, "calculer");
  auto* classe = find<QLabel>(screen, "energieClasse");
  auto* valeur = find<QLabel>(screen, "energieValeur");
  auto* moteur = find<StatusBadge>(screen, "moteurBadge");
  EXPECT_EQ(button->text(), "Recalculer le DPE");
  EXPECT_EQ(classe->text(), "F");
  EXPECT_EQ(valeur->text(), "330,5 kWh/m²/an");
  EXPECT_EQ(moteur->label(), "Calcul d'une version antérieure");
  const QMap<QString, QProgressBar*> before = bars();
  EXPECT_EQ(before.keys(), (QStringList{"Murs", "Ponts thermiques", "Portes"}));
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // The position 150 can be kept only if the page scrolls that far, which the low window makes
  // possible.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 150);
  scroll->verticalScrollBar()->setValue(150);
  QWidget* content = screen->body();
  const int builds = screen->buildCount();

  // Another page stores a result.
  repo().saveEngineResult(Json::parse(R"({"moteur": "open3cl", "cep_m2_an": 231, "eges_m2_an": 41.2,
    "classe_energie": "D", "classe_ges": "E", "cout_annuel_min": 1500, "cout_annuel_max": 1900,
    "deperditions": {"murs": 150, "portes": 10, "dr": 40, "gv": 200}})"));
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->updateCount(), builds + 1);
  EXPECT_EQ(screen->body(), content);
  EXPECT_EQ(find<QPushButton>(screen, "calculer"), button);
  EXPECT_EQ(find<QLabel>(screen, "energieClasse"), classe);
  EXPECT_EQ(classe->text(), "D");
  // Looks for the colour of the letter D in a small part of the label, because a changed letter in
  // the former colour would pass a check of the text.
  EXPECT_GT(pixelsNear(classe->grab().toImage(), QRect(6, 28, 6, 8), dpeClasseColor("D"), 12), 0);
  EXPECT_EQ(valeur->text(), "231 kWh/m²/an");
  EXPECT_EQ(find<QLabel>(screen, "climatValeur")->text(), "41,2 kgCO₂/m²/an");
  // Energy D and climate E give class E, the worse of the two.
  EXPECT_EQ(find<QLabel>(screen, "classeDpe")->text(), "Classe du DPE : E (la moins bonne des deux étiquettes)");
  EXPECT_EQ(find<QLabel>(screen, "coutsValeur")->text(), "1\u202F500 — 1\u202F900 €");
  EXPECT_EQ(find<StatusBadge>(screen, "moteurBadge"), moteur);
  EXPECT_EQ(moteur->label(), "Calcul 3CL-2021");
  QMap<QString, QProgressBar*> after = bars();
  EXPECT_EQ(after.keys(), (QStringList{"Murs", "Portes", "Renouvellement d'air"}));
  EXPECT_EQ(after.value("Murs"), before.value("Murs"));
  EXPECT_EQ(after.value("Portes"), before.value("Portes"));
  // The bars count in thousandths of the total: 150/200 is 750 and 40/200 is 200.
  EXPECT_EQ(after.value("Murs")->value(), 750);
  EXPECT_EQ(after.value("Renouvellement d'air")->value(), 200);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 150);

  // Its own calculation: shown here, told to the others.
  button->click();
  EXPECT_EVENTUALLY_TRUE(!screen->busy());
  settle();
  EXPECT_EQ(screen->error(), "");
  // Its own result is shown by the page directly, so the count stays where the other page's write
  // had left it.
  EXPECT_EQ(screen->updateCount(), builds + 1);
  EXPECT_EQ(find<QPushButton>(screen, "calculer"), button);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->text(), "Recalculer le DPE");
  EXPECT_EQ(find<QLabel>(screen, "energieClasse"), classe);
  EXPECT_EQ(classe->text(), "E");
  EXPECT_EQ(valeur->text(), "250 kWh/m²/an");
  EXPECT_EQ(find<QLabel>(screen, "gvTotal")->text(), "100 W/K");
  const QMap<QString, QProgressBar*> computed = bars();
  EXPECT_EQ(computed.keys(), (QStringList{"Baies vitrées", "Murs", "Renouvellement d'air"}));
  EXPECT_EQ(computed.value("Murs"), before.value("Murs"));
  // The total has changed with the new result: 60 out of 100 is 600, in the same bar as before.
  EXPECT_EQ(computed.value("Murs")->value(), 600);
  EXPECT_EQ(computed.value("Renouvellement d'air"), after.value("Renouvellement d'air"));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 150);

  // Another page resets the DPE: back to the ready state.
  repo().resetAll();
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->updateCount(), builds + 2);
  EXPECT_EQ(find<QPushButton>(screen, "calculer"), button);
  EXPECT_EQ(button->text(), "Lancer le calcul DPE");
  EXPECT_TRUE(screen->findChild<EmptyState*>()->isVisibleTo(screen));
  EXPECT_FALSE(find(screen, "storedResults")->isVisibleTo(screen));
  EXPECT_FALSE(find(screen, "errorBanner")->isVisibleTo(screen));
}

// The result is stored beside the window: the window's connection writes nothing, the page
// stays busy until the result is stored, then shows it. A store that fails says so and keeps
// the result, which the next press stores without calculating again while its input is the same.
TEST_F(DpeScreensTest, TheResultIsStoredBesideTheWindowAndKeptWhenTheStoreFails) {
  DpeCalcService::setScriptSource([] { return QString(kFakeEngine); });
  repo().updateDiag({{"surface_reference_m2", 85}, {"type_bien", "maison"}, {"departement", "75"},
                     {"zone_climatique", "H1a"}, {"annee_construction", 1970}});
  repo().insert("dpe_murs", Json{{"type_mur", "briques_creuses"}, {"surface_m2", 40.0}});
  auto* screen = open<DpeResultatsScreen>("/missions/m1/dpe/resultats");
  ASSERT_NE(screen, nullptr);
  // The connection the window uses. Its statements are recorded from here on, to be searched for
  // writes at the end.
  SqliteDb& window = dossierDb();
  StatementCount statements(window);
  // The dossier refuses the result, as a full disk would.
  window.exec("CREATE TRIGGER refuse_result BEFORE UPDATE OF cep_m2_an ON diag_dpe WHEN NEW.cep_m2_an IS NOT NULL "
              "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  screen->calculer();
  EXPECT_EVENTUALLY_TRUE(!screen->busy());
  settle();
  EXPECT_EQ(screen->error(), "Enregistrement impossible : disque plein");
  EXPECT_EQ(find<InfoBanner>(screen, "errorBanner")->text(), "Enregistrement impossible : disque plein");
  EXPECT_FALSE(find(screen, "storedResults")->isVisibleTo(screen));
  EXPECT_TRUE(repo().diag()["cep_m2_an"].is_null());

  window.exec("DROP TRIGGER refuse_result");
  // The engine now fails: the kept result is stored without it.
  DpeCalcService::setScriptSource([] { return QString("function dpeCalculer() { throw new Error('moteur absent'); }"); });
  {
    // Holds the background pool, so the store cannot run while the page is examined. The page must
    // be busy and its button disabled until the block ends.
    HeldPool held(backgroundPool());
    find<QPushButton>(screen, "calculer")->click();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(screen->busy()) << "stored beside: the page waits for the store";
    EXPECT_FALSE(find<QPushButton>(screen, "calculer")->isEnabled());
  }
  EXPECT_EVENTUALLY_TRUE(!screen->busy());
  settle();
  EXPECT_EQ(screen->error(), "");
  EXPECT_EQ(find<QLabel>(screen, "energieClasse")->text(), "E");
  EXPECT_EQ(find<QLabel>(screen, "energieValeur")->text(), "250 kWh/m²/an");
  EXPECT_EQ(repo().diag()["classe_energie"], "E");
  // Looks at how each statement begins, so the creation of the trigger, which contains the word
  // UPDATE, is not taken for a write.
  QStringList writes;
  for (const QString& text : statements.texts())
    if (text.startsWith("UPDATE") || text.startsWith("INSERT")) writes << text;
  EXPECT_EQ(writes, QStringList()) << "nothing written on the window's connection";
}

TEST_F(DpeScreensTest, AResultArrivingAfterThePageClosedIsDropped) {
  std::promise<void> gate;
  // Held open until after the page is closed, which puts the result exactly where it could reach a
  // deleted page.
  std::shared_future<void> open_ = gate.get_future().share();
  DpeCalcService::setScriptSource([open_] {
    open_.wait();  // the engine loads only once the page is gone
    return QString(kFakeEngine);
  });
  repo().insert("dpe_murs", Json{{"surface_m2", 40.0}});
  auto* screen = open<DpeResultatsScreen>("/missions/m1/dpe/resultats");
  ASSERT_NE(screen, nullptr);
  QPointer<DpeResultatsScreen> page(screen);
  screen->calculer();
  // Leaves through the router while the calculation is waiting. The pointer being null below
  // confirms that the page was deleted and not just hidden.
  router->pop();
  settle();
  ASSERT_TRUE(page.isNull());
  gate.set_value();
  DpeCalcService::instance();  // waits for the job queued before it
  // Gives a late result several rounds of events to arrive, so that the empty column checked next
  // means it was dropped and not merely delayed.
  for (int i = 0; i < 5; ++i) settle();
  EXPECT_TRUE(repo().diag()["cep_m2_an"].is_null());
}

TEST_F(DpeScreensTest, QuickEntryGeneratesAndAsksBeforeASecondSet) {
  repo().updateDiag({{"surface_reference_m2", 80.0}});
  auto* screen = open<DpeQuickScreen>("/missions/m1/dpe/saisie-rapide");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), "Saisie rapide DPE");
  EXPECT_EQ(find<QLineEdit>(screen, "surface")->text(), "80,0") << "filled from the general data";
  // The first step is complete with the surface taken from the general data, so the button can
  // move on to step 1.
  find<QPushButton>(screen, "continuer")->click();
  settle();
  EXPECT_EQ(screen->step(), 1);
  type(screen, "longueur_sud", "8");
  // 8 m × a height of 2.5 m on one level gives 20,0 m².
  EXPECT_EQ(find<QLabel>(screen, "surface_sud")->text(), "20,0 m²");
  type(screen, "longueur_est", "10");
  screen->setStep(4);
  choose(screen, "generateur", "chaudiere_gaz_standard");
  screen->setStep(5);
  // This widget lists what is missing, so its absence goes with the enabled button: two façades, a
  // surface and a generator are enough.
  EXPECT_EQ(find(screen, "manquant"), nullptr);
  EXPECT_TRUE(find<QPushButton>(screen, "generer")->isEnabled());

  // Added after the page is open. The check for existing components is made when the button is
  // pressed, and the wall has to be seen then.
  repo().insert("dpe_murs", Json{{"nom", "Mur existant"}});
  find<QPushButton>(screen, "generer")->click();
  settle();
  ASSERT_NE(dialog("confirmDialog"), nullptr) << "components exist: asks first";
  dialog("confirmDialog")->reject();
  settle();
  EXPECT_EQ(repo().list("dpe_murs").size(), 1u);
  find<QPushButton>(screen, "generer")->click();
  settle();
  dialog("confirmDialog")->findChild<QPushButton*>("confirmButton")->click();
  settle();
  // The existing wall stays and the south and east façades each add one.
  EXPECT_EQ(repo().list("dpe_murs").size(), 3u);
  EXPECT_EVENTUALLY_TRUE(qobject_cast<DpeQuickScreen*>(router->currentPage()) == nullptr);
}

// Façades measured outside a flat give more floor than its surface: the step says so, the ceiling
// and floor take the surface, and generating asks first. A heated dwelling above is a choice.
TEST_F(DpeScreensTest, QuickEntryAsksBeforeAFootprintOverTheSurface) {
  repo().updateDiag({{"surface_reference_m2", 59.12}, {"annee_construction", 1970}});
  auto* screen = open<DpeQuickScreen>("/missions/m1/dpe/saisie-rapide");
  ASSERT_NE(screen, nullptr);
  screen->setStep(1);
  settle();
  // 9.2 by 9.2 m is 84.64 m², more than the 59.12 m² of the flat, so the footprint kept is the
  // flat's surface.
  type(screen, "longueur_sud", "9.2");
  type(screen, "longueur_est", "9.2");
  screen->setStep(2);
  settle();
  ASSERT_NE(find(screen, "empriseExcessive"), nullptr);
  QStringList banners;
  for (InfoBanner* banner : screen->findChildren<InfoBanner*>()) banners << banner->text();
  EXPECT_TRUE(banners.join('\n').contains("Emprise au sol calculée : 59,12 m².")) << banners.join('\n').toStdString();
  // Another dwelling above and below is stored as such on the ceiling and is not replaced by a
  // roof or a ground floor.
  choose(screen, "dessus", "autre_logement");
  choose(screen, "plancher", "autre_logement");
  screen->setStep(4);
  choose(screen, "generateur", "chaudiere_gaz_standard");
  screen->setStep(5);
  settle();
  find<QPushButton>(screen, "generer")->click();
  settle();
  // The table is empty here, so the question cannot come from existing components: it is about the
  // footprint.
  ASSERT_NE(dialog("confirmDialog"), nullptr) << "the footprint is doubted first";
  dialog("confirmDialog")->reject();
  settle();
  // Refusing must not leave half of the elements behind. The ceilings are the sample checked.
  EXPECT_TRUE(repo().list("dpe_plafonds").empty());
  find<QPushButton>(screen, "generer")->click();
  settle();
  dialog("confirmDialog")->findChild<QPushButton*>("confirmButton")->click();
  settle();
  const auto plafonds = repo().list("dpe_plafonds");
  ASSERT_EQ(plafonds.size(), 1u);
  // The ceiling takes 59.12, not 84.64, and so does the floor.
  EXPECT_EQ(plafonds[0]["surface_m2"], 59.12);
  EXPECT_EQ(plafonds[0]["donne_sur"], "autre_logement");
  EXPECT_EQ(repo().list("dpe_planchers")[0]["surface_m2"], 59.12);
}

// The quick entry keeps what is typed: a step is made when opened, a choice shows or hides
// the fields it governs without making the others again, and a write elsewhere (the general
// data) neither builds the step again nor fills a year the user emptied.
TEST_F(DpeScreensTest, QuickEntryKeepsWhatIsTypedInPlace) {
  repo().updateDiag({{"annee_construction", 1975}});
  auto* screen = open<DpeQuickScreen>("/missions/m1/dpe/saisie-rapide");
  ASSERT_NE(screen, nullptr);
  routed->activateWindow();
  QApplication::setActiveWindow(routed.get());
  settle();
  const int builds = screen->buildCount();
  EXPECT_EQ(find<QLineEdit>(screen, "annee")->text(), "1975");
  // Clears the year taken from the general data. An empty optional in the entry records that the
  // user wanted none.
  type(screen, "annee", "");
  EXPECT_FALSE(screen->entry().annee.has_value());
  // Making a choice in the same step must not fill the year again. The two levels also count
  // below: 9.5 × 2.5 × 2 is 47.5 m².
  choose(screen, "niveaux", "2");
  EXPECT_EQ(find<QLineEdit>(screen, "annee")->text(), "");
  find<QPushButton>(screen, "continuer")->click();
  settle();
  EXPECT_EQ(screen->step(), 1);

  type(screen, "longueur_sud", "9,5");
  auto* longueur = find<QLineEdit>(screen, "longueur_sud");
  EXPECT_EQ(screen->entry().longueurs[0], 9.5);
  EXPECT_EQ(find<QLabel>(screen, "surface_sud")->text(), "47,5 m²");
  // The thickness field exists from the start of the step and is shown by the choice of
  // insulation, so the length typed beside it is not made again.
  auto* epaisseur = find<QLineEdit>(screen, "epaisseurMur");
  ASSERT_NE(epaisseur, nullptr);
  EXPECT_FALSE(epaisseur->isVisibleTo(screen));
  choose(screen, "isolationMur", "isole");
  EXPECT_TRUE(epaisseur->isVisibleTo(screen));
  EXPECT_EQ(find<QLineEdit>(screen, "longueur_sud"), longueur);
  choose(screen, "isolationMur", "non_isole");
  EXPECT_FALSE(epaisseur->isVisibleTo(screen));

  longueur->setFocus();
  // Writes the very columns the entry was first filled from. What is typed here has priority, so
  // the page must take neither value.
  repo().updateDiag({{"annee_construction", 1982}, {"surface_reference_m2", 95.0}});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "the steps show what is typed here: a stored write changes nothing";
  EXPECT_EQ(find<QLineEdit>(screen, "longueur_sud"), longueur);
  EXPECT_EQ(QApplication::focusWidget(), longueur);
  EXPECT_EQ(longueur->text(), "9,5");
  EXPECT_FALSE(screen->entry().annee.has_value()) << "emptied by the user, not filled again";

  // Window groups: one card more, one card less.
  screen->setStep(3);
  settle();
  find<QPushButton>(screen, "ajouterGroupe")->click();
  settle();
  EXPECT_EQ(screen->entry().groupes.size(), 2u);
  EXPECT_NE(find(screen, "groupe1"), nullptr);
  // Removing the first of two groups leaves one, renumbered from 0, which is why "groupe1" no
  // longer exists.
  find<QToolButton>(screen, "groupe0_supprimer")->click();
  settle();
  EXPECT_EQ(screen->entry().groupes.size(), 1u);
  EXPECT_EQ(find(screen, "groupe1"), nullptr);
  EXPECT_EQ(screen->buildCount(), builds);
}

}  // namespace

namespace {

// A surface typed "80" is stored as 80 and shown back as typed once the page shows the
// stored row again (another field written), not as "80,0".
TEST_F(DpeScreensTest, AGeneralNumberTypedShowsBackAsTyped) {
  auto* screen = open<DpeGeneralitesScreen>("/missions/m1/dpe/generalites");
  ASSERT_NE(screen, nullptr);
  routed->activateWindow();
  QApplication::setActiveWindow(routed.get());
  settle();
  // Stored as the number 80. Elsewhere a stored decimal is shown as "80,0", so the page has to
  // remember the text as typed.
  type(screen, "surface_reference_m2", "80");
  auto* surface = find<QLineEdit>(screen, "surface_reference_m2");
  EXPECT_EQ(surface->text(), "80");
  EXPECT_EQ(repo().diag()["surface_reference_m2"], 80.0);
  // Writing another column is the occasion on which the stored row is shown again, and so the
  // moment at which "80" could turn into "80,0".
  type(screen, "hauteur_sous_plafond_m", "2,47");
  EXPECT_EQ(surface->text(), "80");
  EXPECT_EQ(find<QLineEdit>(screen, "hauteur_sous_plafond_m")->text(), "2,47");
  // The same check for the height: its text, the one typed last, must survive the write of the
  // number of levels.
  type(screen, "nombre_niveaux", "2");
  EXPECT_EQ(find<QLineEdit>(screen, "hauteur_sous_plafond_m")->text(), "2,47");
  EXPECT_EQ(repo().diag()["hauteur_sous_plafond_m"], 2.47);
}

}  // namespace
