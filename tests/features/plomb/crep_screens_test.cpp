/*
 * Drives the lead survey's home page and room page through their real widgets and checks what
 * comes out on screen, in the repository and in the raw diag_crep row. A test usually seeds units
 * through repo(), shows a page, acts on widgets found by object name, calls settle() so that
 * queued work runs, then compares. Many tests keep widget pointers, build counts or model signals
 * from before an action and compare them afterwards, because the pages must follow a change in
 * place instead of being built again. Refused writes are produced by SQLite triggers that abort
 * updates of diag_crep and are dropped later in the same test, so the order of refusing, acting,
 * dropping and storing matters. Several tests first wait for the window to be active, since
 * keyboard focus goes to a widget of the active window.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "features/plomb/crep_composant_form.h"
#include "features/plomb/crep_dashboard_screen.h"
#include "features/shared/locaux_non_visites_card.h"
#include "features/plomb/crep_piece_screen.h"
#include "features/plomb/crep_providers.h"
#include "features/plomb/crep_ud_lines.h"
#include "features/rapports/report_generation.h"
#include "features/rapports/word_reports.h"
#include "features/plomb/nature_picker.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/edit_session.h"
#include "shared/info_banner.h"
#include "shared/json_list.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/stat_card.h"
#include "support/cut_widgets.h"
#include "support/dossier_screen_fixture.h"
#include "support/light_theme_scope.h"
#include "support/pixels.h"
#include "support/program_style_scope.h"
#include "support/sheet_rows.h"
#include "support/test_clock.h"
#include "support/own_style_sheets.h"
#include "support/report_dossier.h"
#include "support/screen_places.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/work_counts.h"

namespace {

// Makes a unit whose texts can be predicted from its arguments: id "a" with number 1 is listed as
// "#1 · Mur a · Plâtre·Peinture". The class is taken as given and not worked out from the measure,
// so the two can disagree. Class 0 without m1 therefore stands for a unit stored with class 0 but
// never measured, which the pages and reports must count as not classed.
UniteDiagCrep screenUnit(const QString& id, const QString& piece, int num, int classement,
                   std::optional<double> m1 = std::nullopt) {
  UniteDiagCrep u;
  u.id = id;
  u.pieceNom = piece;
  u.numUd = num;
  u.nomUd = "Mur";
  u.nomUdLabel = "Mur " + id;
  u.substrat = "Plâtre";
  u.revetementApparent = "Peinture";
  // Without m1 the measure stays absent, which is not the same as a measure of 0.0: the first is
  // "not measured", the second would be a reading under the threshold.
  u.mesure1 = m1;
  u.classement = classement;
  return u;
}

// The object names and the dynamic properties (pieceNom, udId, accentColor, classement) are the
// contract between the pages and these tests. Renaming one in a page makes the lookups here return
// null or an empty value, so change both sides together.
class CrepScreensTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  // The provider is keyed by mission and survey type, so each type has a repository of its own. It
  // is read again at each call, which lets tests write repo() without holding a reference across
  // screen changes.
  CrepRepository& repo(const QString& type = "CREP") { return *scope.read(crepRepoProvider, {"m1", type}); }
  // Reads the column straight from the table, past the repository, so that a change held only in
  // memory cannot pass for a stored one. The column name is pasted into the statement and must be
  // a plain identifier. The row is chosen by type alone, which gives one answer as long as the
  // dossier holds a single CREP row.
  QString stored(const QString& column) {
    return dossierDb().scalar("SELECT " + column + " FROM diag_crep WHERE type_mission = 'CREP'").toString();
  }
  // The rooms' cards, those below the view made first.
  static QList<QWidget*> roomCards(QWidget* screen) {
    // The home defers the cards that are out of view, so a plain search would miss rooms. This has
    // a side effect: after a call no card is waiting any more. A test that counts the cards made
    // so far must use findChildren itself.
    if (auto* home = qobject_cast<CrepDashboardScreen*>(screen)) home->makeEveryCard();
    return screen->findChildren<QWidget*>("pieceCard");
  }
  // Returns null when no card bears the name, which the tests use to state that a room is gone. It
  // goes through roomCards(), so looking for one room makes the cards of all of them.
  static QWidget* pieceCard(QWidget* screen, const QString& nom) {
    for (QWidget* w : roomCards(screen))
      if (w->property("pieceNom").toString() == nom) return w;
    return nullptr;
  }
  // The card must exist and hold its subtitle label: neither lookup is checked, so a test that
  // expects a missing card has to compare pieceCard() with null instead.
  static QString subtitleOf(QWidget* card) { return card->findChild<QLabel*>("pieceSubtitle")->text(); }
  // The list of every unit and the texts of its lines, headings included.
  static QListView* udList(QWidget* screen) { return screen->findChild<QListView*>("listeUds"); }
  // Reads the model and not the painted view, so lines scrolled out of sight count too. The list
  // view is made the first time every unit is shown; before that udList() is null and this must
  // not be called. Another role reads, for example, the subtitles of the same lines in the same
  // order.
  static QStringList lineTexts(QWidget* screen, int role = Qt::DisplayRole) {
    QStringList texts;
    const QAbstractItemModel* model = udList(screen)->model();
    for (int i = 0; i < model->rowCount(); ++i) texts << model->index(i, 0).data(role).toString();
    return texts;
  }
  // A card without the property gives an invalid colour, which differs from any class colour, so a
  // missing accent fails the comparison instead of passing by chance.
  static QColor accentOf(QWidget* card) { return card->property("accentColor").value<QColor>(); }
  template <class T>
  T* inSheet(const QString& name = {}) {
    // Sheets that are closed but not deleted yet are still children of the window, hence the
    // visibility test. Without a name the sheet's own content must be a T; with one, T is looked
    // for inside the content. A null result therefore also serves to say that a sheet has closed.
    for (BottomSheet* s : window.findChildren<BottomSheet*>())
      if (s->isVisible())
        if (T* t = name.isEmpty() ? qobject_cast<T*>(s->content()) : s->content()->findChild<T*>(name)) return t;
    return nullptr;
  }
  // The lead home, 1000 × 600 in the active window, of that many rooms "Pièce 00"… of two
  // units each, and of these units; null when the window is not made active.
  CrepDashboardScreen* homeOfRooms(int rooms, QList<UniteDiagCrep> units = {}) {
    // Room i gets units u<i> and v<i>, numbered 2i+1 and 2i+2: room 5 holds u5 as number 11 and v5
    // as number 12, at places 10 and 11 of the list. Units passed by the caller come before all of
    // these, which shifts those places.
    for (int i = 0; i < rooms; ++i) {
      // The number is padded to two digits so that sorting by name gives the numeric order: "Pièce
      // 02" comes before "Pièce 10", where "Pièce 2" would come after it.
      const QString piece = QString("Pièce %1").arg(i, 2, 10, QChar('0'));
      units << screenUnit(QString("u%1").arg(i), piece, 2 * i + 1, 0, 0.2)
            << screenUnit(QString("v%1").arg(i), piece, 2 * i + 2, 0, 0.3);
    }
    repo().addUds(units);
    // The size is set before the page is shown because it decides how many cards come into view at
    // once and how far the page scrolls, and the tests count on both.
    window.resize(1000, 600);
    auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
    window.activateWindow();
    // An ASSERT macro cannot be used here, as it returns without a value, so the failure is handed
    // to the caller as null; callers check it with ASSERT_NE.
    if (!QTest::qWaitForWindowActive(&window)) return nullptr;
    settle();
    return screen;
  }
  // Clicks by calling the button, wherever it lies on the page; Qt ignores the call when the
  // button is disabled. It returns while a question is still open, which is why tests can check
  // the page first and then call answer(). The null check leaves this helper only: the test itself
  // goes on after it.
  void click(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    b->click();
    settle();
  }
};

// The rooms shown are the union of two sources: Salon, Entrée and Bureau come from their units,
// Cuisine from the building tree without any unit. That makes 4 rooms for 5 units.
TEST_F(CrepScreensTest, HomeListsEveryRoomWithItsClassesAndCounts) {
  addRoom("Cuisine");
  // Classes are spread so that each total differs from its neighbours: one unit of class 3, two of
  // class 2, one of class 1 and one of class 0. A count taken from the wrong class would show.
  repo().addUds({screenUnit("a", "Salon", 1, 3), screenUnit("b", "Salon", 2, 2), screenUnit("c", "Salon", 3, 2),
                 screenUnit("d", "Entrée", 4, 1), screenUnit("e", "Bureau", 5, 0)});
  auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  EXPECT_EQ(screen->title(), QString("CREP — NF X 46-030"));
  EXPECT_EQ(screen->findChild<StatCard*>("statPieces")->value(), QString("4"));
  EXPECT_EQ(screen->findChild<StatCard*>("statUds")->value(), QString("5"));
  EXPECT_EQ(screen->findChild<QWidget*>("classeStat_2")->findChild<QLabel*>("classeCount")->text(), QString("2"));

  QStringList order;
  for (QWidget* w : roomCards(screen)) order << w->property("pieceNom").toString();
  // Sorted by name, whatever the order in which the units were added and with the room of the
  // building tree in its place among the others.
  EXPECT_EQ(order, QStringList({"Bureau", "Cuisine", "Entrée", "Salon"}));
  // The subtitle names the classes worst first and leaves out those with no unit. A room without
  // units gets an invitation to fill it in place of a count.
  EXPECT_EQ(subtitleOf(pieceCard(screen, "Salon")), QString("3 UD(s) · 1 Cl.3 · 2 Cl.2"));
  EXPECT_EQ(subtitleOf(pieceCard(screen, "Cuisine")), QString("À saisir — appuyez pour ajouter les UDs"));
  // The accent is the colour of the worst class in the room: Salon holds classes 3, 2 and 2 and
  // takes that of class 3.
  EXPECT_EQ(accentOf(pieceCard(screen, "Salon")), QColor("#E74C3C"));
  EXPECT_EQ(accentOf(pieceCard(screen, "Entrée")), QColor("#F39C12"));
  EXPECT_EQ(accentOf(pieceCard(screen, "Bureau")), QColor("#27AE60"));

  // Made when first shown: the list of every unit, and the banner of a page without rooms.
  EXPECT_EQ(udList(screen), nullptr);
  EXPECT_TRUE(screen->findChildren<InfoBanner*>("aucunePiece").isEmpty());

  auto* mode = screen->findChild<SegmentedSelector*>("modeListe");
  ASSERT_NE(mode->segment("toutes"), nullptr);
  EXPECT_EQ(mode->segment("toutes")->text(), QString("Toutes les UDs (5)"));
  click(mode->segment("toutes"));
  // In this mode the cards are gone and not merely hidden: the search runs makeEveryCard() first
  // and still finds none.
  EXPECT_TRUE(roomCards(screen).isEmpty());
  ASSERT_TRUE(udList(screen)->isVisible());
  EXPECT_EQ(lineTexts(screen), QStringList({"Bureau", "#5 · Mur e · Plâtre·Peinture", "Cuisine", "Entrée",
                                            "#4 · Mur d · Plâtre·Peinture", "Salon", "#1 · Mur a · Plâtre·Peinture",
                                            "#2 · Mur b · Plâtre·Peinture", "#3 · Mur c · Plâtre·Peinture"}))
      << "a room without units keeps its heading";
  // Four headings and five units make nine lines. If the list were shorter than its lines it would
  // scroll inside a page that scrolls too.
  EXPECT_EQ(udList(screen)->height(), 9 * CrepUdLineDelegate::lineHeight(udList(screen)->font()))
      << "as tall as its lines: the page scrolls, not the list";
  click(mode->segment("parPiece"));
  // The view is kept hidden for the next switch, so udList() can still be used here, while the
  // rooms' cards are made again.
  EXPECT_FALSE(udList(screen)->isVisible());
  EXPECT_EQ(roomCards(screen).size(), 4);

  // The same mission under another type: the title changes and none of the five units is counted,
  // because each type keeps its own survey row.
  auto* travaux = show(new CrepDashboardScreen(scope, "m1", "Plomb_Travaux"));
  EXPECT_EQ(travaux->title(), QString("Plomb Avant Travaux — NF X 46-035"));
  EXPECT_EQ(travaux->findChild<StatCard*>("statUds")->value(), QString("0"));
}

// The rooms' cards below the view are made as the page scrolls to them: the page has its
// whole length from the start (a room name wrapped on several lines too), nothing moves
// as they come, and Tab goes from the list's switch to the first room's card.
TEST_F(CrepScreensTest, RoomCardsAreMadeAsTheyComeIntoView) {
  // The extra room is the 31st. Its name sorts it in the middle of the list and is long enough to
  // wrap, so its card is taller than the others; a page length worked out from a uniform card
  // height would change once that card is made.
  CrepDashboardScreen* screen = homeOfRooms(30, {screenUnit("long", "Pièce 15 " + QString("très longue ").repeated(20), 61, 3)});
  ASSERT_NE(screen, nullptr);
  // Searches without roomCards(), which would make the waiting cards and defeat the count.
  auto madeCards = [&] { return screen->findChildren<QWidget*>("pieceCard"); };
  EXPECT_LT(madeCards().size(), 31) << "those far below the view wait";
  for (QWidget* card : madeCards()) EXPECT_TRUE(card->isVisible());
  auto* bar = screen->findChild<QScrollArea*>()->verticalScrollBar();
  // Taken before any scrolling, while most of the list is only reserved space. The same value
  // after each scroll shows that the space kept for a card equals the height it takes once made.
  const int length = bar->maximum();

  struct Place {
    int at;
    const char* name;
  } places[] = {{length / 2, "middle"}, {length, "bottom"}};
  // The middle comes first on purpose: cards made there sit below others still waiting, which is
  // where a wrong reserved height would make the content jump. The bottom then brings in the rest.
  for (const Place& place : places) {
    bar->setValue(place.at);
    settle();
    EXPECT_EQ(bar->maximum(), length) << place.name;
    EXPECT_EQ(bar->value(), place.at) << place.name;
    const QWidget* viewport = screen->findChild<QScrollArea*>()->viewport();
    const QList<QWidget*> made = madeCards();
    // The view is filled with cards, down to the bottom of the list.
    QList<QWidget*> seen;
    // A widget scrolled out of the viewport is clipped by it and has an empty visible region, so
    // this keeps only the cards that can be seen.
    for (QWidget* card : made)
      if (!card->visibleRegion().isEmpty()) seen << card;
    EXPECT_FALSE(seen.isEmpty()) << place.name;
    int lowest = 0;
    // The lowest bottom edge among the cards made, in viewport coordinates. It must reach the
    // viewport's bottom, or else no card is left to make; anything else would be a blank strip
    // where cards are due.
    for (QWidget* card : made) lowest = std::max(lowest, card->mapTo(viewport, QPoint(0, card->height())).y());
    EXPECT_TRUE(lowest >= viewport->height() || made.size() == 31) << place.name;
  }
  EXPECT_EQ(madeCards().size(), 31);
  QWidget* last = pieceCard(screen, "Pièce 29");
  ASSERT_NE(last, nullptr);
  EXPECT_FALSE(last->visibleRegion().isEmpty()) << "the last room at the bottom";
  // At full scroll the last card's bottom edge plus 88 pixels falls exactly on the viewport's
  // bottom edge, so the margin is part of the page length and does not appear late.
  EXPECT_EQ(last->mapTo(screen->findChild<QScrollArea*>()->viewport(), QPoint(0, last->height())).y() + 88,
            screen->findChild<QScrollArea*>()->viewport()->height())
      << "the page ends below the last card, as kept for it";

  // Tab from the list's switch reaches the first room, made for it.
  delete screen;
  // A new page starts with its cards waiting again. The count checked before the key press proves
  // that the cards found after it were made by the Tab and were not there already.
  auto* fresh = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  settle();
  ASSERT_LT(fresh->findChildren<QWidget*>("pieceCard").size(), 31);
  QAbstractButton* toutes = fresh->findChild<SegmentedSelector*>("modeListe")->segment("toutes");
  toutes->setFocus(Qt::TabFocusReason);
  QTest::keyClick(toutes, Qt::Key_Tab);
  settle();
  // Moving focus into the list makes all the cards, since Qt can only hand focus to widgets that
  // exist. With the first ones missing, Tab would jump past the rooms.
  EXPECT_EQ(fresh->findChildren<QWidget*>("pieceCard").size(), 31);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused, pieceCard(fresh, "Pièce 00"));
}

// Follows one calibration field through its cases: typed, invalid text, rebuilt with and without
// focus, then changed in the database. The second half checks that the situation answers are
// stored without a build.
TEST_F(CrepScreensTest, CalibrationAndSituationAreWrittenAsTheyChange) {
  // The stored calibration carries the day it was made, so the clock is fixed to make the expected
  // JSON exact.
  TestClock clock("2026-03-05T09:00:00Z");
  auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The exit calibration is numbered after the entry one and all the units: with no unit it is 0 +
  // 2 = 2, and with the three units added below it is 3 + 2 = 5.
  EXPECT_EQ(screen->findChild<QLabel*>("etalonnageLabel_sortie")->text(), QString("Sortie (n°2)"));
  EXPECT_TRUE(screen->findChildren<InfoBanner*>("aucunePiece").size() == 1);
  auto* sortie = screen->findChild<QLineEdit*>("etalonnage_sortie");
  sortie->setFocus();
  typeText(sortie, "1,02");
  // The decimal comma typed by the user is stored as a JSON number, along with the measure number
  // the label shows at that moment.
  EXPECT_EQ(stored("etalonnage_sortie_json"), QString(R"({"numero_mesure":2,"date":"2026-03-05","concentration":1.02})"));
  // The column is compared with what it held before and not with an empty text, so the check
  // stands whatever a fresh survey stores there.
  const QString entree = stored("etalonnage_entree_json");
  typeText(screen->findChild<QLineEdit*>("etalonnage_entree"), "x");
  EXPECT_EQ(stored("etalonnage_entree_json"), entree) << "a text that is no number stores nothing";
  EXPECT_EQ(screen->findChild<QLineEdit*>("etalonnage_entree")->parentWidget()->findChild<QLabel*>("numberMessage")->text(),
            QString("Nombre attendu (ex. 9,5)"));

  // Adding units moves the number in the label while the text in the field must stay. The page is
  // rebuilt explicitly so that the field is filled again and not just left alone.
  repo().addUds({screenUnit("a", "Salon", 1, 0), screenUnit("b", "Salon", 2, 0), screenUnit("c", "Salon", 3, 0)});
  screen->rebuild();
  settle();
  EXPECT_EQ(screen->findChild<QLabel*>("etalonnageLabel_sortie")->text(), QString("Sortie (n°5)"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("etalonnage_sortie")->text(), QString("1,02")) << "the field typed in keeps its text";
  sortie = screen->findChild<QLineEdit*>("etalonnage_sortie");
  // Without focus the field is no longer protected as being typed in, so this build decides from
  // the stored value alone: 1.02 is what "1,02" reads as, and the text stays.
  sortie->clearFocus();
  screen->rebuild();
  settle();
  EXPECT_EQ(screen->findChild<QLineEdit*>("etalonnage_sortie")->text(), QString("1,02"))
      << "a text that reads as the stored value stays as typed";
  // Written by a statement of its own with another value, so text and stored value now differ and
  // the stored one must win.
  dossierDb().execute(
      R"(UPDATE diag_crep SET etalonnage_sortie_json = '{"numero_mesure":5,"concentration":0.98}' WHERE type_mission = 'CREP')");
  screen->rebuild();
  settle();
  EXPECT_EQ(screen->findChild<QLineEdit*>("etalonnage_sortie")->text(), QString("0,98")) << "another stored value shows";

  // The answers show in their own boxes: the page is not built again under them.
  const int builds = screen->buildCount();
  // The pointer is kept to prove that the box clicked is the very same widget after four answers;
  // a rebuilt box would lose focus and could swallow the next click.
  auto* facteur3 = screen->findChild<QCheckBox*>("facteur_3");
  click(screen->findChild<ChoiceChips*>("etatOccupation")->chip("Vacant"));
  click(screen->findChild<QCheckBox*>("enfantsMineurs"));
  // isVisibleTo() tells whether the label would show if the page did, so the answer does not
  // depend on the state of the window.
  EXPECT_FALSE(screen->findChild<QLabel*>("alertePrefet")->isVisibleTo(screen));
  click(facteur3);
  click(screen->findChild<QCheckBox*>("facteur_0"));
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->findChild<QCheckBox*>("facteur_3"), facteur3);
  EXPECT_TRUE(facteur3->isChecked());
  EXPECT_EQ(stored("etat_occupation"), QString("Vacant"));
  EXPECT_EQ(stored("enfants_mineurs"), QString("1"));
  // The factors are stored as a JSON list of their texts and not of their positions, so changing a
  // wording changes what is stored and what older rows match.
  EXPECT_EQ(stored("facteurs_degradation"),
            QString(R"(["Traces importantes de ruissellements / infiltrations d'eau","Un local ≥ 50 % d'UD en classe 3"])"));
  EXPECT_TRUE(screen->findChild<QLabel*>("alertePrefet")->isVisibleTo(screen));
  // Unticking the last factor leaves an empty list and not a null or a missing value, and the
  // alert goes with it.
  click(facteur3);
  click(screen->findChild<QCheckBox*>("facteur_0"));
  EXPECT_EQ(stored("facteurs_degradation"), QString("[]"));
  EXPECT_FALSE(screen->findChild<QLabel*>("alertePrefet")->isVisibleTo(screen));
}

// The calibration and the situation set while the dossier refuses them stay shown, through a
// build of the page, and are stored once it takes them: at the next answer or on the way out.
TEST_F(CrepScreensTest, CalibrationAndSituationRefusedStayShownAndAreStoredOnceTheDossierTakesThem) {
  // The three ways an edit that was refused gets another chance to be stored. The value also makes
  // each pass type a different number: 0,91 then 0,92 then 0,93, so a pass cannot succeed on what
  // the one before it stored.
  enum class Then { NextAnswer, Back, WindowClosing };
  TestClock clock("2026-03-05T09:00:00Z");
  for (const Then then : {Then::NextAnswer, Then::Back, Then::WindowClosing}) {
    SCOPED_TRACE(int(then));
    auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
    // Going back may delete the page. The guarded pointer then becomes null and the delete at the
    // end of the pass does nothing.
    QPointer<CrepDashboardScreen> alive(screen);
    // The passes share one survey row, so the answers of the previous pass are wiped first. The
    // calibration is left, which is why its earlier value is read just below instead of assumed.
    dossierDb().execute("UPDATE diag_crep SET etat_occupation = '', enfants_mineurs = 0 WHERE type_mission = 'CREP'");
    screen->rebuild();
    const QString entreeBefore = stored("etalonnage_entree_json");
    const QString typed = QString("0,9%1").arg(int(then) + 1);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The trigger makes each update of the survey fail while reads go on working. Its text is what
    // the snack bar must give as the cause.
    dossierDb().execute("CREATE TRIGGER bloque BEFORE UPDATE ON diag_crep BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    auto* entree = screen->findChild<QLineEdit*>("etalonnage_entree");
    entree->setFocus();
    entree->selectAll();
    typeText(entree, typed);
    click(screen->findChild<ChoiceChips*>("etatOccupation")->chip("Vacant"));
    settle();
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
    EXPECT_EQ(stored("etalonnage_entree_json"), entreeBefore);
    EXPECT_TRUE(stored("etat_occupation").isEmpty());
    // Focus is taken away before the build so that the text cannot survive merely as the field
    // being typed in: what shows afterwards has to come from the edits still waiting.
    entree->clearFocus();
    screen->rebuild();
    settle();
    EXPECT_EQ(screen->findChild<QLineEdit*>("etalonnage_entree")->text(), typed);
    EXPECT_EQ(screen->findChild<ChoiceChips*>("etatOccupation")->selected(), QString("Vacant"));

    dossierDb().execute("DROP TRIGGER bloque");
    bool windowCloses = true;
    switch (then) {
      // One new answer is enough to send along what was waiting: the calibration and the
      // occupation are checked below, though only this box is touched.
      case Then::NextAnswer: click(screen->findChild<QCheckBox*>("enfantsMineurs")); break;
      case Then::Back: screen->goBack(); break;
      // Stands for the window closing: the pending edits found under it are stored, and the result
      // says whether closing may go on.
      case Then::WindowClosing: windowCloses = EditSession::flushAll(&window); break;
    }
    settle();
    EXPECT_TRUE(windowCloses);
    // The entry calibration is measure number 1. The last digit is that of the pass, so 0,92 typed
    // in the second pass reads 0.92 here.
    EXPECT_EQ(stored("etalonnage_entree_json"),
              QString(R"({"numero_mesure":1,"date":"2026-03-05","concentration":0.9%1})").arg(int(then) + 1));
    EXPECT_EQ(stored("etat_occupation"), QString("Vacant"));
    if (then == Then::NextAnswer) EXPECT_EQ(stored("enfants_mineurs"), QString("1"));
    delete alive.data();
  }
}

// The badge counts units, not rooms: deleting Salon puts two units in the trash and shows "2",
// while Cave stays untouched.
TEST_F(CrepScreensTest, ARoomGoesToTheTrashAndTheBadgeCountsItsUnits) {
  repo().addUds({screenUnit("a", "Salon", 1, 0), screenUnit("b", "Salon", 2, 0), screenUnit("c", "Cave", 3, 0)});
  auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  auto* badge = screen->findChild<QLabel*>("corbeilleBadge");
  EXPECT_FALSE(badge->isVisibleTo(screen));
  click(pieceCard(screen, "Salon")->findChild<QToolButton*>("supprimerPiece"));
  EXPECT_FALSE(badge->isVisibleTo(screen)) << "deleting a room asks first";
  ASSERT_TRUE(answer("Annuler"));
  EXPECT_NE(pieceCard(screen, "Salon"), nullptr);
  click(pieceCard(screen, "Salon")->findChild<QToolButton*>("supprimerPiece"));
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_TRUE(badge->isVisibleTo(screen));
  EXPECT_EQ(badge->text(), QString("2"));
  EXPECT_EQ(pieceCard(screen, "Salon"), nullptr);

  click(screen->findChild<QToolButton*>("corbeilleCrep"));
  // The trash opens as a sheet above the page, with one tile for a deleted room whatever the
  // number of units it had.
  QWidget* tile = inSheet<QWidget>("corbeillePiece");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  EXPECT_TRUE(labelTexts(tile).contains("2 UD(s)"));
  click(tile->findChild<QToolButton*>("restaurer"));
  // The page under the open sheet has already followed the restoration, without being opened
  // again. With the trash empty the badge hides instead of showing zero.
  EXPECT_NE(pieceCard(screen, "Salon"), nullptr);
  EXPECT_FALSE(badge->isVisibleTo(screen));
  click(screen->findChild<QToolButton*>("corbeilleCrep"));
  EXPECT_NE(inSheet<QLabel>("corbeilleVide"), nullptr);
}

// The banner of a page without rooms comes with its last room gone and goes with a room back.
TEST_F(CrepScreensTest, TheLastRoomGoneSaysHowToBegin) {
  repo().addUds({screenUnit("a", "Cave", 1, 0)});
  auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  click(pieceCard(screen, "Cave")->findChild<QToolButton*>("supprimerPiece"));
  ASSERT_TRUE(answer("Supprimer"));
  auto* banner = screen->findChild<InfoBanner*>("aucunePiece");
  // The banner did not exist while the page had a room; it is made by the deletion and must still
  // find its place in the layout, above the list and not at the end of the page.
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->isVisibleTo(screen));
  EXPECT_LE(banner->mapTo(screen, QPoint(0, banner->height())).y(),
            screen->findChild<QWidget*>("listeCrep")->mapTo(screen, QPoint()).y())
      << "above the rooms' place";
  click(screen->findChild<QToolButton*>("corbeilleCrep"));
  click(inSheet<QWidget>("corbeillePiece")->findChild<QToolButton*>("restaurer"));
  ASSERT_NE(pieceCard(screen, "Cave"), nullptr);
  // The banner is hidden and not deleted, so the same pointer can be asked again.
  EXPECT_FALSE(banner->isVisibleTo(screen));
}

// A room restored from the trash comes back with every value its units held; deleting for
// good, a room or the whole trash, asks first and names what goes.
TEST_F(CrepScreensTest, TheTrashRestoresEveryValueAndAsksBeforeDeletingForGood) {
  // Fills the optional fields as well, since a restoration that forgot one would go unnoticed with
  // a plain unit. The second unit covers the opposite case: no measure, class -1 and a reason.
  UniteDiagCrep full = screenUnit("a", "Salon", 4, 2, 1.4);
  full.reperePlan = "B";
  full.zone = "C";
  full.mesure2 = 0.6;
  full.mesure3 = 2.1;
  full.typeDegradation = crep::kEtatUsage;
  full.observations = "Écaillage sous la fenêtre";
  full.photos = {"dossiers/2026/REF-m1/photos/crep_ud4_1.jpg"};
  UniteDiagCrep unmeasured = screenUnit("b", "Salon", 5, -1);
  unmeasured.raisonNonMesure = "Inaccessible";
  repo().addUds({full, unmeasured, screenUnit("c", "Cave", 6, 0, 0.2)});
  // Taken from the repository and not from the objects above, so that the comparison after the
  // restoration is between two readings of the store.
  const QList<UniteDiagCrep> before = repo().uds();
  auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  // Gathers the labels of the visible dialogs among the top-level widgets. Dialogs already
  // answered may still exist hidden, and their texts must not count.
  const auto dialogText = [] {
    QStringList texts;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) texts << labelTexts(d);
    return texts.join("\n");
  };
  // Opens the trash at each call, then takes the tile by room name among the visible ones. Tiles
  // of a sheet closed earlier can still be children of the window and would be stale.
  const auto trashTile = [&](const QString& nom) -> QWidget* {
    click(screen->findChild<QToolButton*>("corbeilleCrep"));
    for (QWidget* tile : window.findChildren<QWidget*>("corbeillePiece"))
      if (tile->isVisible() && tile->property("pieceNom").toString() == nom) return tile;
    return nullptr;
  };
  for (const char* nom : {"Salon", "Cave"}) {
    click(pieceCard(screen, nom)->findChild<QToolButton*>("supprimerPiece"));
    ASSERT_TRUE(answer("Supprimer"));
  }

  QWidget* salon = trashTile("Salon");
  ASSERT_NE(salon, nullptr);
  click(salon->findChild<QToolButton*>("restaurer"));
  QList<UniteDiagCrep> restored = repo().uds();
  ASSERT_EQ(restored.size(), 2);
  // The first two units are those of Salon, numbers 4 and 5. Cave's unit, third in the earlier
  // list, is still in the trash and must not come back with them.
  EXPECT_EQ(restored, before.mid(0, 2)) << "every value comes back, the number included";

  QWidget* cave = trashTile("Cave");
  ASSERT_NE(cave, nullptr);
  click(cave->findChild<QToolButton*>("purger"));
  EXPECT_TRUE(dialogText().contains("Supprimer définitivement ?"));
  EXPECT_TRUE(dialogText().contains("« Cave » et ses 1 UD(s) seront supprimées pour de bon")) << dialogText().toStdString();
  ASSERT_TRUE(answer("Annuler"));
  // The trash is counted in units, and Cave had one. The tile stays usable after "Annuler", which
  // lets the test ask again from the same sheet.
  EXPECT_EQ(repo().trash().size(), 1) << "nothing goes without the answer";
  click(cave->findChild<QToolButton*>("purger"));
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_TRUE(repo().trash().isEmpty());

  click(pieceCard(screen, "Salon")->findChild<QToolButton*>("supprimerPiece"));
  ASSERT_TRUE(answer("Supprimer"));
  click(screen->findChild<QToolButton*>("corbeilleCrep"));
  auto* vider = inSheet<QPushButton>("viderTout");
  ASSERT_NE(vider, nullptr);
  click(vider);
  // Salon's two units are in the trash once more, so the question for the whole trash names both
  // totals: two units, one room.
  EXPECT_TRUE(dialogText().contains("Les 2 UD(s) de 1 pièce(s) seront supprimées pour de bon")) << dialogText().toStdString();
  ASSERT_TRUE(answer("Annuler"));
  EXPECT_EQ(repo().trash().size(), 2);
  click(vider);
  ASSERT_TRUE(answer("Vider"));
  EXPECT_TRUE(repo().trash().isEmpty());

  // A number a unit took meanwhile is not given twice: the restored unit gets the next one.
  repo().addUds({screenUnit("e", "Cuisine", 7, 0)});
  screen->rebuild();
  click(pieceCard(screen, "Cuisine")->findChild<QToolButton*>("supprimerPiece"));
  ASSERT_TRUE(answer("Supprimer"));
  // Unit e held number 7 when it was deleted, and f takes 7 while e is in the trash. The
  // restoration then has to give e the next number, 8, and tell the user, since 7 may already be
  // on a plan or a photo name.
  repo().addUds({screenUnit("f", "Bureau", 7, 0)});
  QWidget* cuisine = trashTile("Cuisine");
  ASSERT_NE(cuisine, nullptr);
  click(cuisine->findChild<QToolButton*>("restaurer"));
  const QList<UniteDiagCrep> now = repo().uds();
  ASSERT_EQ(now.size(), 2);
  // The restored unit comes after the one added meanwhile, so it is second here.
  EXPECT_EQ(now[1].id, QString("e"));
  EXPECT_EQ(now[1].numUd, 8);
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(),
            QString("Restaurée avec d'autres numéros, les siens ayant été repris : #7 → #8."));
}

// The rooms not visited are recorded with their reason, for the report to list them.
TEST_F(CrepScreensTest, RoomsNotVisitedAreRecordedWithTheirReason) {
  auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  auto* card = screen->findChild<LocauxNonVisitesCard*>("locauxNonVisites");
  ASSERT_NE(card, nullptr);
  EXPECT_NE(card->findChild<QLabel*>("aucunLocalNonVisite"), nullptr);
  // Runs the whole dialog once, leaving by the given button, so the same steps serve a refused
  // entry, a cancelled one and an accepted one. An ASSERT failing inside leaves the lambda only.
  const auto add = [&](const QString& piece, const QString& motif, const QString& button) {
    click(card->findChild<QPushButton*>("ajouterLocalNonVisite"));
    QDialog* d = window.findChild<QDialog*>("localNonVisiteDialog");
    ASSERT_NE(d, nullptr);
    d->findChild<QLineEdit*>("piece")->setText(piece);
    d->findChild<QLineEdit*>("motif")->setText(motif);
    ASSERT_TRUE(answer(button));
    settle();
  };
  // A room name of spaces only is dropped although the dialog was confirmed, and a valid one is
  // dropped when the dialog is cancelled: the list must stay empty after both.
  add("  ", "rien", "Ajouter");
  add("Cave", "noyée", "Annuler");
  EXPECT_EQ(stored("locaux_non_visites"), QString("[]"));
  // Room and reason are stored without the spaces around them. The reason may be empty, in which
  // case the page says it was not given; the room name may not.
  add(" Grenier ", " Trappe condamnée ", "Ajouter");
  add("Cave", "", "Ajouter");
  EXPECT_EQ(stored("locaux_non_visites"),
            QString(R"([{"piece":"Grenier","motif":"Trappe condamnée"},{"piece":"Cave","motif":""}])"));
  EXPECT_TRUE(labelTexts(screen).contains("Motif : Trappe condamnée"));
  EXPECT_TRUE(labelTexts(screen).contains("Motif : non renseigné"));
  // Removing an entry takes effect at once: no question is answered here, unlike the deletion of a
  // room. The first button belongs to Grenier, entered first.
  click(card->findChildren<QToolButton*>("supprimerLocalNonVisite")[0]);
  EXPECT_EQ(stored("locaux_non_visites"), QString(R"([{"piece":"Cave","motif":""}])"));
  EXPECT_FALSE(labelTexts(screen).contains("Motif : Trappe condamnée"));
}

// The dashboard, the PDF and the Word data state the same classes, rooms not visited and
// conclusion of one survey, whatever it holds; a unit not measured is never counted in a class.
TEST_F(CrepScreensTest, EveryOutputStatesTheSameFindings) {
  // One survey and what the three outputs must say of it. The expected classes and rooms are
  // written once and compared with each output, so two outputs cannot agree on different figures.
  struct Case {
    const char* name;
    QList<UniteDiagCrep> units;
    const char* recorded;  // locaux_non_visites
    QList<int> classes;    // units of classes 0, 1, 2, 3 and not classed
    QStringList nonVisites;
    const char* pdf;   // the PDF's conclusion heading
    const char* word;  // the Word data's conclusion starts so
  };
  // The rooms not visited are those recorded plus those of the building tree without a unit. With
  // Salon measured and Cuisine recorded as locked, Cuisine fits both and must still be listed
  // once. In the partial case one unit is measured at 0.3 and the other not at all, so the absence
  // of lead cannot be stated.
  const Case cases[] = {
      {"untouched", {}, "[]", {0, 0, 0, 0, 0}, {"Salon", "Cuisine"}, "⚠️ Diagnostic non réalisé",
       "Diagnostic non réalisé"},
      // A unit stored with class 0 and no measure is not classed.
      {"nothing measured", {screenUnit("a", "Salon", 1, 0)}, "[]", {0, 0, 0, 0, 1}, {"Cuisine"},
       "⚠️ Diagnostic non réalisé", "Diagnostic non réalisé"},
      {"partial", {screenUnit("a", "Salon", 1, 0, 0.3), screenUnit("b", "Salon", 2, 0)}, "[]", {1, 0, 0, 0, 1},
       {"Cuisine"}, "⚠️ Absence de plomb non établie", "Aucune unité mesurée"},
      {"room recorded not visited", {screenUnit("a", "Salon", 1, 0, 0.3)},
       R"([{"piece":"Cuisine","motif":"Fermée à clé"}])", {1, 0, 0, 0, 0}, {"Cuisine"},
       "⚠️ Absence de plomb non établie", "Aucune unité de diagnostic des locaux visités"},
      {"full, absent", {screenUnit("a", "Salon", 1, 0, 0.3), screenUnit("b", "Cuisine", 2, 0, 0.5)}, "[]",
       {2, 0, 0, 0, 0}, {}, "✅ Absence de plomb", "Absence de plomb"},
      {"found", {screenUnit("a", "Salon", 1, 1, 1.2), screenUnit("b", "Cuisine", 2, 2, 2.0)}, "[]", {0, 1, 1, 0, 0},
       {}, "Présence de plomb sans dégradation majeure", "Présence de plomb"},
      {"degraded", {screenUnit("a", "Salon", 1, 3, 4.0), screenUnit("b", "Salon", 2, 0)}, "[]", {0, 0, 0, 1, 1},
       {"Cuisine"}, "⚠️ Présence de revêtements dégradés", "1 unité(s) de classe 3"},
  };
  // The two rooms are added once and stay for all the cases; only the survey row changes between
  // passes.
  addRoom("Salon");
  addRoom("Cuisine");
  ReportRecords records = ReportDossier::records();
  // Both reports are expected to give this day as the date of the visit, written 04/03/2026.
  records.mission["date_rdv"] = "2026-03-04";
  // Built once for all the cases. It holds a pointer to the dossier's database, through which the
  // reports see the survey written in the current pass.
  const ReportInputs in{"m1", records, &dossierDb(), nullptr, main.docs.root()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the row clears the units, the trash and the recorded rooms together, so nothing of
    // one case reaches the next.
    dossierDb().execute("DELETE FROM diag_crep");
    repo().addUds(c.units);
    dossierDb().execute("UPDATE diag_crep SET locaux_non_visites = ?", {QString(c.recorded)});
    auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
    settle();
    QList<int> shown;
    for (int k = 1; k <= 3; ++k)
      shown << screen->findChild<QWidget*>(QString("classeStat_%1").arg(k))->findChild<QLabel*>("classeCount")->text().toInt();
    // The page has a counter for classes 1 to 3, so the comparison takes those three out of the
    // five expected figures. Class 0 and the units not classed are checked on the report below.
    EXPECT_EQ(shown, c.classes.mid(1, 3));
    QStringList screenRooms;
    // Recorded rooms and rooms without units have different object names. Walking all the frames
    // once keeps the order in which they appear, which two searches by name would lose. The name
    // test is needed anyway: a QLabel is a QFrame too.
    for (QFrame* f : screen->findChild<LocauxNonVisitesCard*>("locauxNonVisites")->findChildren<QFrame*>())
      if (f->objectName() == "localNonVisite" || f->objectName() == "localSansSaisie")
        screenRooms << f->findChild<QLabel*>()->text();
    EXPECT_EQ(screenRooms, c.nonVisites);
    delete screen;

    const QString html = buildReportSource("plomb", {}, in)->html;
    // Reads a figure from the summary of the HTML. The label is escaped because it holds
    // parentheses, which would otherwise be groups of the expression. A missing line gives -1, so
    // it cannot pass for a count of zero.
    const auto summary = [&](const QString& label) {
      const QRegularExpressionMatch m =
          QRegularExpression(QRegularExpression::escape(label) + "</span><span><strong[^>]*>(\\d+)<").match(html);
      return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    // The figures are read in the order of the expected list: classes 0, 1, 2, 3, then the units
    // not classed.
    EXPECT_EQ((QList<int>{summary("Classe 0 (absence de plomb) :"), summary("Classe 1 (non dégradé) :"),
                          summary("Classe 2 (état d'usage) :"), summary("Classe 3 (dégradé) :"),
                          summary("Non mesurées (non classées) :")}),
              c.classes);
    EXPECT_TRUE(html.contains("<h3>" + QString::fromUtf8(c.pdf))) << c.pdf;
    for (const QString& room : c.nonVisites) EXPECT_TRUE(html.contains("<td>" + room + "</td>")) << room.toStdString();
    EXPECT_TRUE(html.contains("Visite effectuée le <strong>04/03/2026</strong>"));

    const Json word = buildWordReportSource("plomb", false, in)->context;
    const auto key = [&](const char* k) { return json::text(word, k); };
    EXPECT_EQ(key("crep.ud_classe1_count").toInt(), c.classes[1]);
    EXPECT_EQ(key("crep.ud_classe3_count").toInt(), c.classes[3]);
    // Positive units are those of classes 1, 2 and 3 together: the "found" case has one of class 1
    // and one of class 2, which gives 2.
    EXPECT_EQ(key("crep.nb_mesures_positives").toInt(), c.classes[1] + c.classes[2] + c.classes[3]);
    QStringList wordRooms;
    // Lists for the Word template are kept apart from the plain keys, under "_loops", with one
    // object for each line.
    for (const Json& l : word.at("_loops").at("crep.locaux_non_visites")) wordRooms << json::text(l, "piece");
    EXPECT_EQ(wordRooms, c.nonVisites);
    EXPECT_TRUE(key("crep.conclusion").startsWith(QString::fromUtf8(c.word))) << key("crep.conclusion").toStdString();
    EXPECT_EQ(key("crep.date_visite"), "04/03/2026") << "the appointment, as the PDF states it";
  }
}

// The rooms are looked up at the click and not when the page opens: the same page first finds
// nothing to import, then finds the room added since.
TEST_F(CrepScreensTest, ImportSaysWhatItCreated) {
  auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  click(screen->findChild<QToolButton*>("importerDescriptif"));
  EXPECT_EQ(SnackBar::current(screen)->message(),
            QString("Aucune pièce à importer — renseignez le descriptif du bien (module Mesurage)."));
  addRoom("Séjour");
  click(screen->findChild<QToolButton*>("importerDescriptif"));
  EXPECT_EQ(SnackBar::current(screen)->message(), QString("6 unité(s) créée(s) depuis le descriptif du bien."));
  // The new units bear no measure, so the subtitle gives their number without any class, and the
  // page shows the room without being rebuilt by the test.
  EXPECT_EQ(subtitleOf(pieceCard(screen, "Séjour")), QString("6 UD(s)"));
}

// Opened as the router opens them, under the application's style sheet: each widget is
// made where it is shown (none styled again by a move into the page), and the dossier's
// tables are each read once (the building tree in one read, whatever its levels).
TEST_F(CrepScreensTest, OpeningAPageStylesEachWidgetOnceAndReadsEachTableOnce) {
  LightThemeScope theme;
  // The rooms lie on three levels. A page that read the tree level by level would name the tables
  // several times and fail the count below.
  addRoom("Cuisine", "RDC");
  addRoom("Chambre", "Étage");
  addRoom("Grenier", "Combles");
  repo().addUds({screenUnit("a", "Salon", 1, 3, 2.0), screenUnit("b", "Salon", 2, 0), screenUnit("c", "Cave", 3, 1)});
  Router router(scope);
  // The widget is declared after the router, so it is destroyed before it: pages still open must
  // not outlive the router they may call.
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  settle();
  const struct {
    QString location;
    const char* made;
  } cases[] = {{"/missions/m1/plomb/CREP", "pieceCard"},
               {RouteTable::location({"missions", "m1", "plomb", "CREP", "piece", "Salon"}), "udCard"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location.toStdString());
    // Both counters start once the empty window is shown and settled, and anew for each page, so
    // they cover the opening of that page and nothing before it.
    RestyleCount restyled(routed.get());
    StatementCount statements(dossierDb());
    router.push(c.location);
    settle();
    // Scrolled to its end: what is made as it comes into view is styled once too.
    auto* scroll = router.currentPage()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Scrolling to the end brings in the cards that wait for the view, which must neither be
    // styled twice nor read a table again.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    ASSERT_FALSE(routed->findChildren<QWidget*>(c.made).isEmpty());
    EXPECT_EQ(restyled.count(), 0) << restyled.which().toStdString();
    // The bound is one reading and not exactly one, so that a page using what is already loaded
    // passes as well.
    for (const char* table : {"diag_crep", "batiments", "niveaux", "pieces"})
      EXPECT_LE(statements.naming(table), 1) << table << "\n" << statements.texts().join("\n").toStdString();
  }
}

// Their looks come from the application's style sheet: no widget of the lead pages carries
// a style sheet of its own (each one is parsed and matched again for that widget, and
// set again restyles all it holds), and a unit's class changing restyles its card and disc only.
TEST_F(CrepScreensTest, NoWidgetOfTheLeadPagesCarriesAStyleSheetOfItsOwn) {
  ProgramStyleScope style;  // draws the cards
  LightThemeScope theme;
  addRoom("Cuisine");
  repo().addUds({screenUnit("a", "Salon", 1, 3, 2.0), screenUnit("b", "Salon", 2, 0, 0.3), screenUnit("c", "Cave", 3, -1)});
  // A factor is stored beforehand so that the alert shown with it takes part in the check.
  repo().updateDiag({{"facteurs_degradation", encodeTextList({crep::facteursDegradation().first()})}});
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  const auto withSheets = [](QWidget* page) { return ownStyleSheets(page); };
  router.push("/missions/m1/plomb/CREP");
  settle();
  auto* home = routed->findChild<CrepDashboardScreen*>();
  ASSERT_NE(home, nullptr);
  // Cards still waiting would escape the search, and one with a style sheet of its own would go
  // unseen.
  home->makeEveryCard();
  EXPECT_EQ(withSheets(home).join("\n").toStdString(), "") << "rooms listed";
  home->findChild<SegmentedSelector*>("modeListe")->segment("toutes")->click();
  settle();
  EXPECT_EQ(withSheets(home).join("\n").toStdString(), "") << "every unit listed";
  router.push(RouteTable::location({"missions", "m1", "plomb", "CREP", "piece", "Salon"}));
  settle();
  auto* room = routed->findChild<CrepPieceScreen*>();
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(withSheets(room).join("\n").toStdString(), "") << "room";
  // The form lives in a sheet above the room, so it is searched apart.
  ComposantForm* form = room->showComposantForm();
  ASSERT_NE(form, nullptr);
  settle();
  EXPECT_EQ(withSheets(form).join("\n").toStdString(), "") << "unit form";
  // The form's sheet is closed before the second half, as it would cover the card and hold the
  // keyboard. Ending it this way asks nothing.
  for (BottomSheet* s : routed->findChildren<BottomSheet*>()) s->done(0);
  settle();

  // Unit b goes from class 0 to 1: its card's border and its disc take the class colour.
  QWidget* card = nullptr;
  for (QWidget* w : room->findChildren<QWidget*>("udCard"))
    if (w->property("udId").toString() == "b") card = w;
  ASSERT_NE(card, nullptr);
  auto* field = card->findChild<QLineEdit*>("mesure1_b");
  ASSERT_NE(field, nullptr);
  // Looks at a strip 5 pixels wide and 10 high halfway down the card's left edge, where the
  // coloured border runs. The accent property alone would not tell whether the border is really
  // drawn in that colour.
  const auto borderNear = [card](const QColor& colour) {
    return pixelsNear(card->grab().toImage(), QRect(0, card->height() / 2 - 5, 5, 10), colour, 12);
  };
  EXPECT_GT(borderNear(crep::classColor(0)), 0);
  // Starts after the checks of the first look, so it counts the restyling caused by the typed
  // measure alone.
  RestyleCount restyled(routed.get());
  field->setFocus();
  field->selectAll();
  typeText(field, "1,5");
  settle();
  EXPECT_EQ(card->findChild<QLabel*>("classAvatar")->text(), QString("1"));
  EXPECT_EQ(accentOf(card), crep::classColor(1));
  // The old colour must be gone as well: a border repainted in part would still show the new one
  // and pass the next check.
  EXPECT_EQ(borderNear(crep::classColor(0)), 0);
  EXPECT_GT(borderNear(crep::classColor(1)), 0) << "the border drawn in the class colour";
  EXPECT_LE(restyled.count(), 2) << restyled.which().toStdString();
}

// A unit written while every unit is listed: the page reads the survey's row once, without
// its lists (known already), nor the building tree; the unit's line alone changes. A list
// written elsewhere is read again, a room added to the building tree shows its heading.
TEST_F(CrepScreensTest, AUnitWrittenPatchesItsLineFromOneSmallRead) {
  addRoom("Cuisine");
  repo().addUds({screenUnit("a", "Salon", 1, 0, 0.2), screenUnit("b", "Salon", 2, 0, 0.3), screenUnit("c", "Cave", 3, -1)});
  settle();  // the writes are told before the page opens
  auto* screen = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  const int builds = screen->buildCount();
  {
    // Changing mode must cost no statement: the units and the rooms are already held by the page.
    StatementCount statements(dossierDb());
    screen->findChild<SegmentedSelector*>("modeListe")->segment("toutes")->click();
    settle();
    EXPECT_EQ(statements.count(), 0) << "every unit listed from what the page holds";
  }
  QAbstractItemModel* model = udList(screen)->model();
  const QStringList shown = lineTexts(screen);
  ASSERT_EQ(shown, QStringList({"Cave", "#3 · Mur c · Plâtre·Peinture", "Cuisine", "Salon", "#1 · Mur a · Plâtre·Peinture",
                                "#2 · Mur b · Plâtre·Peinture"}));
  // The spies are set once the list is filled, so that the signals they hold come from the writes
  // that follow.
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  QSignalSpy moved(model, &QAbstractItemModel::layoutChanged);
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  // The whole list is saved with one unit changed, as the repository is used elsewhere. Finding
  // out which line differs is the page's work.
  QList<UniteDiagCrep> units = repo().uds();
  units[1].mesure1 = 1.5;
  units[1].classement = 1;
  repo().saveUds(units);
  {
    // Starts after the save and covers settle() only, so the reading counted is the page's own and
    // not that of the repository.
    StatementCount statements(dossierDb());
    settle();
    EXPECT_EQ(statements.naming("diag_crep"), 1) << statements.texts().join("\n").toStdString();
    for (const char* table : {"batiments", "niveaux", "pieces"}) EXPECT_EQ(statements.naming(table), 0) << table;
  }
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 5);
  EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 5);
  EXPECT_EQ(inserted.size() + removed.size() + moved.size(), 0);
  EXPECT_EQ(lineTexts(screen, CrepUdLinesModel::SubtitleRole).at(5), QString("M1 1,50"));
  EXPECT_EQ(screen->findChild<QWidget*>("classeStat_1")->findChild<QLabel*>("classeCount")->text(), QString("1"));

  changed.clear();
  dossierDb().execute("UPDATE diag_crep SET uds_json = replace(uds_json, 'Mur c', 'Porte c') WHERE type_mission = 'CREP'");
  settle();
  EXPECT_EQ(lineTexts(screen).at(1), QString("#3 · Porte c · Plâtre·Peinture"));
  ASSERT_EQ(changed.size(), 1) << "the unit written elsewhere is found and its line alone told";
  EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1);
  {
    StatementCount statements(dossierDb());
    // Cuisine and Garage come from the building tree. A room added there concerns the headings, so
    // the survey's row has no reason to be read.
    addRoom("Garage");
    settle();
    EXPECT_EQ(statements.naming("diag_crep"), 0) << "the survey is not read for a room";
  }
  EXPECT_TRUE(lineTexts(screen).contains("Garage"));
  EXPECT_EQ(screen->buildCount(), builds) << "shown in place";
  // The reference is a second page built from the same data and put in the same mode. Comparing
  // the two catches a part that following in place forgot to update.
  CrepDashboardScreen fresh(scope, "m1", "CREP");
  fresh.findChild<SegmentedSelector*>("modeListe")->segment("toutes")->click();
  expectShowsAsBuiltAnew(screen, fresh);
  EXPECT_EQ(lineTexts(screen), lineTexts(&fresh));
}

// Choosing a room that has no unit opens its page but creates nothing: a room of the survey exists
// through its units or the building tree.
TEST_F(CrepScreensTest, PickingARoomOpensItsScreenAndLeavingWritesNothing) {
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/plomb/CREP");
  settle();
  auto* home = routed->findChild<CrepDashboardScreen*>();
  ASSERT_NE(home, nullptr);
  // Units and trash are joined into one text so that a single comparison covers a change in
  // either.
  const QString before = stored("uds_json") + stored("uds_trash_json");
  home->findChild<QPushButton*>("ajouterPiece")->click();
  settle();
  auto* libre = routed->findChild<QLineEdit*>("pieceLibre");
  ASSERT_NE(libre, nullptr);
  // The name is chosen to break a careless route: the slash would split it into two segments, and
  // "%20" would become a space if it were decoded twice. The spaces around it are dropped.
  typeText(libre, "  Chambre 1/2 %20 ");
  QTest::keyClick(libre, Qt::Key_Return);
  settle();
  auto* piece = routed->findChild<CrepPieceScreen*>();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->title(), QString("Chambre 1/2 %20")) << "decoded once";
  EXPECT_EQ(piece->findChild<QWidget*>("aucuneUd") != nullptr, true);
  router.pop(piece);
  settle();
  EXPECT_EQ(stored("uds_json") + stored("uds_trash_json"), before);
  // Home again, the room typed in is not listed, since leaving its page without a unit wrote
  // nothing.
  EXPECT_EQ(roomCards(home).size(), 0);
}

// Two touches on the same mark mean two elements bearing it, so the number of units is the sum of
// the occurrences and not the number of marks.
TEST_F(CrepScreensTest, ComponentFormCreatesOneUnitPerMarkOccurrence) {
  // A unit numbered 7 is already there, so that numbering has to go on from 8 and cannot start
  // again at 1.
  repo().addUds({screenUnit("x", "Salon", 7, 0)});
  auto* screen = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  ComposantForm* form = screen->showComposantForm();
  ASSERT_NE(form, nullptr);
  settle();
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  auto* valider = form->findChild<QPushButton*>("validerComposant");
  EXPECT_FALSE(valider->isEnabled()) << "no component";
  EXPECT_EQ(form->findChild<ChoiceChips*>("composants")->chip("Autre"), nullptr);
  click(form->findChild<ChoiceChips*>("composants")->chip("Murs"));
  EXPECT_FALSE(valider->isEnabled()) << "a component with marks needs one";
  auto* reperes = form->findChild<ChipWrap*>("reperes");
  click(reperes->chip("A"));
  // The chip's text changes with its count, so the second touch must look for "A (1)". A stands
  // for two units, B for one, and C is touched once and then taken back, which leaves 3.
  click(reperes->chip("A (1)"));
  click(reperes->chip("B"));
  click(reperes->chip("C"));
  // A long press takes an occurrence away. The signal is emitted directly, which avoids holding a
  // mouse button for the real delay.
  Q_EMIT reperes->chip("C (1)")->longPressed();
  settle();
  EXPECT_EQ(form->findChild<QLabel*>("reperesTitle")->text(), QString("2 — Repères (3 sélectionné(s))"));
  EXPECT_EQ(valider->text(), QString("Créer 3 UDs"));
  click(form->findChild<ChoiceChips*>("substrats")->chip("Plâtre"));
  typeText(form->findChild<QLineEdit*>("mesure1"), "1,5");
  // At 1,5 the class depends on the nature of the wear, so the button waits for it. Choosing it
  // below is what unlocks the creation.
  EXPECT_FALSE(valider->isEnabled()) << "a positive measure needs its nature";
  EXPECT_TRUE(form->findChild<QLineEdit*>("mesure3")->isVisibleTo(form));
  auto* nature = form->findChild<QComboBox*>("nature");
  nature->setCurrentIndex(1);
  // Qt sends activated() for a choice made by the user and not for setCurrentIndex(), so the test
  // sends it to have the form take the value.
  Q_EMIT nature->activated(1);
  settle();
  ASSERT_TRUE(valider->isEnabled());
  EXPECT_TRUE(labelTexts(form).contains("3 UD(s) à créer"));
  click(valider);

  const auto units = repo().uds();
  ASSERT_EQ(units.size(), 4);
  QStringList made;
  for (int i = 1; i < 4; ++i)
    made << QString("%1 %2 %3 %4").arg(units[i].numUd).arg(units[i].nomUdLabel, units[i].reperePlan).arg(units[i].classement);
  // The three units take numbers 8 to 10 and carry the component in the singular with their mark.
  // The two on mark A share the label "Mur A" and differ by number. A positive measure with this
  // nature gives class 2.
  EXPECT_EQ(made, QStringList({"8 Mur A A 2", "9 Mur A A 2", "10 Mur B B 2"}));
  EXPECT_EQ(units[1].substrat, QString("Plâtre"));
  EXPECT_EQ(units[1].mesure1, 1.5);
  EXPECT_EQ(units[1].typeDegradation, std::optional<QString>(crep::kEtatUsage));
  EXPECT_EQ(inSheet<ComposantForm>(), nullptr) << "the sheet closed";
  EXPECT_EQ(screen->findChildren<QWidget*>("udCard").size(), 4);
}

// Nothing the user goes to next moves while he fills the component sheet: a component
// that shows the marks, a mark whose chip now counts its occurrences ("A" to "A (1)"),
// a measure that shows the third one and the nature or hides the reason block.
TEST_F(CrepScreensTest, TheComponentSheetDoesNotMoveUnderThePointer) {
  auto* screen = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  window.activateWindow();
  ComposantForm* form = screen->showComposantForm();
  ASSERT_NE(form, nullptr);
  settle();
  auto* reperes = form->findChild<ChipWrap*>("reperes");
  auto* composants = form->findChild<ChoiceChips*>("composants");
  // What the user may aim at next: the fields and blocks below the marks as well as the button.
  // The reason block is watched although it is hidden in some steps, since its place must be kept.
  QList<QWidget*> watched{composants->chip("Murs"),
                          form->findChild<ChoiceChips*>("substrats")->chip("Plâtre"),
                          form->findChild<QLineEdit*>("mesure1"),
                          form->findChild<QLineEdit*>("mesure2"),
                          form->findChild<QWidget*>("raisons"),
                          form->findChild<QLineEdit*>("observations"),
                          form->findChild<QPushButton*>("validerComposant")};
  for (QWidget* w : watched) ASSERT_NE(w, nullptr);
  // Works on the list as it stands at the call, so widgets added to it later are covered without
  // another helper.
  const auto places = [&] { return screenPlaces(watched); };
  QStringList before = places();
  // Empties the field through the keyboard, as a user would, then types. With an empty text it
  // leaves the field without a measure.
  const auto retype = [&](const char* field, const QString& text) {
    auto* edit = form->findChild<QLineEdit*>(field);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, text);
  };
  // The steps build on one another and their order counts: "A (1)" can be found only after A was
  // touched once, and the last measures must meet a form that already shows marks.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"a component with marks", [&] { click(composants->chip("Murs")); }},
      {"mark A", [&] { click(reperes->chip("A")); }},
      {"mark A again", [&] { click(reperes->chip("A (1)")); }},
      {"mark B", [&] { click(reperes->chip("B")); }},
      {"a positive first measure", [&] { retype("mesure1", "1,5"); }},
      {"a negative first measure", [&] { retype("mesure1", "0,3"); }},
      {"no measure", [&] { retype("mesure1", ""); }},
      {"a second measure", [&] { retype("mesure2", "2"); }},
      {"a component without marks", [&] { click(composants->chip("Sol")); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    EXPECT_EQ(places(), before);
    // True on the first pass alone, while the list still holds its seven first widgets. The chips
    // have no place before the marks are shown, so they join afterwards and the reference is taken
    // again with them; from then on it stays the same to the end.
    if (watched.size() == 7) {
      // The marks are laid out once shown: from then on they stay where they are too.
      for (Chip* chip : reperes->chips()) watched << chip;
      before = places();
    }
  }
  // Measure 2 is positive at the end, so the third field shows and the reasons are hidden. This
  // proves that the blocks did switch and that the places were not kept simply because nothing
  // happened.
  EXPECT_TRUE(form->findChild<QLineEdit*>("mesure3")->isVisibleTo(form));
  EXPECT_FALSE(form->findChild<QWidget*>("raisons")->isVisibleTo(form));
}

// The room's unit cards and the home's situation card: what a measure, a nature, a zone or a
// degradation factor shows or hides keeps its place, so the next field stays under the pointer.
TEST_F(CrepScreensTest, TheRoomAndTheSituationDoNotMoveUnderThePointer) {
  repo().addUds({screenUnit("u", "Salon", 1, 0), screenUnit("v", "Salon", 2, 0)});
  auto* room = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  window.activateWindow();
  settle();
  QWidget* first = nullptr;
  for (QWidget* w : room->findChildren<QWidget*>("udCard"))
    if (w->property("udId").toString() == "u") first = w;
  ASSERT_NE(first, nullptr);
  auto* m1 = room->findChild<QLineEdit*>("mesure1_u");
  // Widgets beside and below the measure that will change: its neighbour in the same card and
  // three parts of the next card. The place kept for a nature exists even in a card that has no
  // picker yet.
  QList<QWidget*> watched{room->findChild<QLineEdit*>("mesure2_u"), room->findChild<QLineEdit*>("mesure1_v"),
                          room->findChild<QLineEdit*>("mesure3_v"), room->findChildren<QWidget*>("naturePlace").last()};
  for (QWidget* w : watched) ASSERT_NE(w, nullptr);
  const QStringList before = screenPlaces(watched);
  const auto retype = [&](const QString& text) {
    m1->setFocus();
    m1->selectAll();
    QTest::keyClick(m1, Qt::Key_Backspace);
    typeText(m1, text);
    settle();
  };
  // The order matters here as well: the nature can be chosen only while the measure is positive,
  // since its picker comes with it. The last two steps hide it again, and the places must still be
  // those of the start.
  const std::pair<const char*, std::function<void()>> roomSteps[] = {
      {"a positive measure", [&] { retype("2,5"); }},
      {"stored", [&] { QTest::keyClick(m1, Qt::Key_Return); settle(); }},
      {"a nature",
       [&] {
         auto* nature = first->findChild<QComboBox*>("nature");  // made with the positive measure
         ASSERT_NE(nature, nullptr);
         nature->setCurrentIndex(1);
         Q_EMIT nature->activated(1);
         settle();
       }},
      {"a zone", [&] { click(first->findChild<ChoiceChips*>("zone")->chip("B")); settle(); }},
      {"a negative measure", [&] { retype("0,2"); QTest::keyClick(m1, Qt::Key_Return); settle(); }},
      {"no measure", [&] { retype(""); }},
  };
  for (const auto& [name, step] : roomSteps) {
    SCOPED_TRACE(name);
    step();
    EXPECT_EQ(screenPlaces(watched), before);
  }
  EXPECT_EQ(repo().uds().first().zone, QString("B"));

  // The room leaves the layout so that the home has the window to itself when its places are
  // recorded.
  room->hide();
  auto* home = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  settle();
  auto* facteur = home->findChild<QCheckBox*>("facteur_0");
  ASSERT_NE(facteur, nullptr);
  // The alert is among the watched widgets although it is hidden at first: its place is reserved,
  // so showing it pushes nothing down.
  const QList<QWidget*> below{home->findChild<QCheckBox*>("facteur_1"), home->findChild<QWidget*>("alertePrefet"),
                              home->findChild<QWidget*>("modeListe")};
  for (QWidget* w : below) ASSERT_NE(w, nullptr);
  const QStringList homeBefore = screenPlaces(below);
  // Both ways are compared with the same first record, so a space that opens and does not close
  // again would fail on the second pass.
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "a factor ticked" : "no factor");
    // setChecked() sends the change of state but no click, so the page has to follow the state of
    // the box to pass.
    facteur->setChecked(on);
    settle();
    EXPECT_EQ(home->findChild<QWidget*>("alertePrefet")->isVisibleTo(home), on);
    EXPECT_EQ(screenPlaces(below), homeBefore);
  }
}

TEST_F(CrepScreensTest, BelowThresholdButtonGivesAValueUnderOne) {
  // Tries the first instant of a second, 97 microseconds later and its last microsecond. The value
  // must stay within 0.01 and 0.98, bounds included: neither zero nor a reading that reaches the
  // threshold.
  for (const char* at : {"2026-03-05T09:00:00.000000Z", "2026-03-05T09:00:00.000097Z", "2026-03-05T09:00:00.999999Z"}) {
    TestClock clock(at);
    const double v = ComposantForm::sousSeuil().toDouble();
    EXPECT_GE(v, 0.01) << at;
    EXPECT_LE(v, 0.98) << at;
  }
  // The form is made without a sheet or a room page, straight from the survey's data, so it has no
  // parent and is handed to a unique_ptr.
  auto* form = new ComposantForm(*scope.read(crepDataProvider), "Salon");
  std::unique_ptr<QWidget> owner(form);
  click(form->findChild<ChoiceChips*>("composants")->chip("Sol"));
  // Without a measure a reason is asked for. The button gives one, which makes the reasons
  // pointless and hides them.
  EXPECT_TRUE(form->findChild<QWidget*>("raisons")->isVisibleTo(form));
  click(form->findChild<QPushButton*>("sousSeuil1"));
  // Measures are counted from 0 in the form and from 1 in the object names: mesure(0) is the field
  // "mesure1", filled by "sousSeuil1".
  EXPECT_TRUE(form->mesure(0) && *form->mesure(0) < 1.0);
  EXPECT_FALSE(form->findChild<QWidget*>("raisons")->isVisibleTo(form));
  EXPECT_EQ(form->classement(), 0);
  // A component without marks makes a single unit, so the button does not give a number as it does
  // for several, and the unit is named after the component alone.
  EXPECT_EQ(form->findChild<QPushButton*>("validerComposant")->text(), QString("Valider"));
  EXPECT_EQ(form->units(1).first().nomUdLabel, QString("Sol"));
}

// Each "<1" button stands beside its measure's field, not lower by the room the field
// keeps under it for a message.
TEST_F(CrepScreensTest, BelowThresholdButtonsStandBesideTheirFields) {
  auto* form = new ComposantForm(*scope.read(crepDataProvider), "Salon");
  std::unique_ptr<QWidget> owner(form);
  form->resize(600, 1600);
  form->show();
  settle();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto* button = form->findChild<QPushButton*>(QString("sousSeuil%1").arg(i + 1));
    auto* field = form->findChild<QLineEdit*>(QString("mesure%1").arg(i + 1));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(field, nullptr);
    const QRect edit(field->mapTo(form, QPoint(0, 0)), field->size());
    const QRect beside(button->mapTo(form, QPoint(0, 0)), button->size());
    // The centres are compared and not the tops, since button and field may differ in height. One
    // pixel is allowed for rounding when a height is even and the other odd.
    EXPECT_LE(std::abs(beside.center().y() - edit.center().y()), 1) << "field " << edit.top() << "-" << edit.bottom()
                                                                     << ", button " << beside.top() << "-"
                                                                     << beside.bottom();
    EXPECT_GT(beside.left(), edit.right());
  }
}

// Takes one unit through each way its class can change on the card, checking in turn the class
// shown and the class stored, then deletes it.
TEST_F(CrepScreensTest, AUnitCardRecomputesItsClassOnEveryChange) {
  repo().addUds({screenUnit("u", "Salon", 1, 0, 0.4)});
  auto* screen = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Looks the card up at each use, so the test holds whether the page keeps the card or makes
  // another.
  auto card = [&] { return screen->findChild<QWidget*>("udCard"); };
  EXPECT_EQ(card()->findChild<QComboBox*>("nature"), nullptr) << "made when first shown";
  auto* m2 = card()->findChild<QLineEdit*>("mesure2_u");
  m2->setFocus();
  for (const QChar c : QString("1.2")) {  // each key where the keyboard is once the card has followed the last
    typeText(QApplication::focusWidget(), QString(c));
    settle();
  }
  EXPECT_EQ(card()->findChild<QLineEdit*>("mesure2_u")->text(), QString("1.2")) << "typed text kept while typing";
  // The class on the card is already 1 while the field still has the keyboard. The stored one is
  // checked after Return, which ends the typing.
  EXPECT_EQ(card()->property("classement").toInt(), 1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(repo().uds().first().classement, 1);
  auto* nature = card()->findChild<QComboBox*>("nature");
  ASSERT_NE(nature, nullptr);
  EXPECT_TRUE(nature->isVisibleTo(card()));
  // The entry is found by the value it stands for, so the test does not depend on the order of the
  // natures. A positive measure with this one gives class 3.
  const int degrade = nature->findData(crep::kDegrade);
  nature->setCurrentIndex(degrade);
  Q_EMIT nature->activated(degrade);
  settle();
  EXPECT_EQ(repo().uds().first().classement, 3);
  EXPECT_EQ(card()->property("classement").toInt(), 3);
  EXPECT_EQ(accentOf(card()), QColor("#E74C3C"));

  click(card()->findChild<ChoiceChips*>("zone")->chip("Pl"));
  EXPECT_EQ(repo().uds().first().zone, QString("Pl"));
  // The zone plays no part in the class: changing it must write the zone and leave the 3 as it
  // was.
  EXPECT_EQ(repo().uds().first().classement, 3);

  click(card()->findChild<QToolButton*>("supprimerUd"));
  EXPECT_EQ(repo().uds().size(), 1) << "deleting a unit asks first";
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_TRUE(repo().uds().isEmpty());
  // The unit goes to the trash and is not lost; the room, now empty, says so in place of its
  // cards.
  EXPECT_EQ(repo().trash().size(), 1);
  EXPECT_NE(screen->findChild<QWidget*>("aucuneUd"), nullptr);
}

// A card's nature picker is made the first time a measure is positive (a drop-down builds
// its popup list when styled, hidden or not): a room of negative units makes none. Made
// later, it shows the nature stored, is reached by the keyboard after the last measure and
// stores what is chosen; the cards under it stay where they were.
TEST_F(CrepScreensTest, ANaturePickerIsMadeWhenAMeasureIsFirstPositive) {
  UniteDiagCrep kept = screenUnit("v", "Salon", 2, 0, 0.3);
  kept.typeDegradation = crep::kEtatUsage;  // stored while a measure was positive
  // The three cards cover the cases at opening: u is positive and needs a picker, v is under the
  // threshold but still has a nature stored, and w has no measure at all.
  repo().addUds({screenUnit("u", "Salon", 1, 1, 1.5), kept, screenUnit("w", "Salon", 3, 0)});
  auto* room = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  settle();
  const auto cardOf = [&](const QString& id) -> QWidget* {
    for (QWidget* w : room->findChildren<QWidget*>("udCard"))
      if (w->property("udId").toString() == id) return w;
    return nullptr;
  };
  EXPECT_EQ(room->findChildren<QComboBox*>().size(), 1) << "only the positive unit's";
  // Counts the popup lists as well, since they are the costly part: a picker made too early would
  // bring one with it even if it were hidden.
  EXPECT_EQ(room->findChildren<QAbstractItemView*>().size(), 1) << "one popup list";
  ASSERT_NE(cardOf("u")->findChild<QComboBox*>("nature"), nullptr);
  EXPECT_TRUE(cardOf("u")->findChild<QComboBox*>("nature")->isVisibleTo(room));
  // The card below the one about to change: the picker that appears in v must not push w down.
  const QList<QWidget*> below{cardOf("w")->findChild<QLineEdit*>("mesure1_w"), cardOf("w")};
  const QStringList before = screenPlaces(below);

  auto* m3 = cardOf("v")->findChild<QLineEdit*>("mesure3_v");
  m3->setFocus();
  // A third measure of 4 is enough to make v positive, though its first stays at 0.3: one measure
  // over the threshold decides.
  typeText(m3, "4");
  settle();
  auto* picker = cardOf("v")->findChild<QComboBox*>("nature");
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->isVisibleTo(room));
  EXPECT_EQ(picker->currentData().toString(), crep::kEtatUsage);
  EXPECT_EQ(picker->geometry(), cardOf("v")->findChild<QWidget*>("naturePlace")->rect()) << "fills its place";
  EXPECT_EQ(picker->sizeHint(), picker->parentWidget()->sizeHint()) << "its place is its own size";
  EXPECT_EQ(screenPlaces(below), before);
  EXPECT_EQ(room->findChildren<QComboBox*>().size(), 2);
  // A widget made late comes last in Qt's focus order unless it is moved. Here it must follow the
  // third measure, as it would have had it been made with the card.
  QTest::keyClick(m3, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), picker);
  EXPECT_EQ(repo().uds().at(1).mesure3, 4.0) << "stored as the field is left";

  const int degrade = picker->findData(crep::kDegrade);
  picker->setCurrentIndex(degrade);
  Q_EMIT picker->activated(degrade);
  settle();
  EXPECT_EQ(repo().uds().at(1).typeDegradation, std::optional<QString>(crep::kDegrade));
  EXPECT_EQ(repo().uds().at(1).classement, 3);

  // Back under the threshold: hidden, kept for the next positive measure.
  m3->setFocus();
  m3->selectAll();
  typeText(m3, "0,5");
  QTest::keyClick(m3, Qt::Key_Return);
  settle();
  EXPECT_FALSE(picker->isVisibleTo(room));
  // The picker is hidden and the same object is kept, so going back and forth over the threshold
  // does not pile up pickers.
  EXPECT_EQ(cardOf("v")->findChild<QComboBox*>("nature"), picker);
  EXPECT_EQ(screenPlaces(below), before);
}

// In a window narrower than a nature's text, the picker shows the text cut with "…" within
// its field instead of clipped; in a wide one, the whole text.
TEST_F(CrepScreensTest, ANaturePickerNarrowerThanItsTextShowsItCut) {
  AppLookScope look;
  UniteDiagCrep chosen = screenUnit("u", "Salon", 1, 1, 1.5);
  chosen.typeDegradation = crep::kNonDegrade;  // the longest nature
  repo().addUds({chosen, screenUnit("v", "Salon", 2, 1, 1.5)});  // the placeholder
  auto* room = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  for (const int width : {1000, 360}) {
    SCOPED_TRACE(width);
    window.resize(width, 800);
    settle();
    const QList<QComboBox*> pickers = room->findChildren<QComboBox*>("nature");
    ASSERT_EQ(pickers.size(), 2);
    // Two pickers, two texts: one shows the longest nature, the other has nothing chosen, index
    // -1, and shows its placeholder. Both must be cut when they do not fit.
    for (QComboBox* combo : pickers) {
      auto* picker = dynamic_cast<NaturePicker*>(combo);
      ASSERT_NE(picker, nullptr);
      const QString full = picker->currentIndex() < 0 ? picker->placeholderText() : picker->currentText();
      const QString shown = picker->shownText();
      // The width left for the text is asked of the style, since the arrow and the margins take
      // part of the picker and their size depends on the style in use.
      QStyleOptionComboBox option;
      option.initFrom(picker);
      option.rect = picker->rect();
      const int field =
          picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker).width();
      EXPECT_LE(picker->fontMetrics().horizontalAdvance(shown), field) << shown.toStdString();
      // In the wide window the text must be whole. In the narrow one it must end with the
      // ellipsis, and what comes before it must be the beginning of the full text, so that a cut
      // elsewhere or another text fails.
      if (width == 1000) EXPECT_EQ(shown, full);
      else EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && full.startsWith(shown.chopped(1))) << shown.toStdString();
    }
  }
}

// A refused measure's message may wrap in a narrow window: the three measures stay level
// and nothing above the message moves while the user types.
TEST_F(CrepScreensTest, ARefusedMeasureMovesNoMeasure) {
  AppLookScope look;
  repo().addUds({screenUnit("u", "Salon", 1, 0, 0.4)});
  auto* room = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  for (const int width : {1000, 420, 360}) {
    SCOPED_TRACE(width);
    window.resize(width, 800);
    settle();
    auto* card = room->findChild<QWidget*>("udCard");
    ASSERT_NE(card, nullptr);
    // Gives six heights from the card's top: caption then field for each of the three measures, so
    // places 0, 2 and 4 are captions and 1, 3 and 5 fields. When one of them is missing the list
    // is empty and the size check stops the test.
    auto tops = [&] {
      QList<int> y;
      for (int i = 1; i <= 3; ++i) {
        auto* field = card->findChild<QLineEdit*>(QString("mesure%1_u").arg(i));
        QLabel* caption = nullptr;
        for (QLabel* label : card->findChildren<QLabel*>())
          if (label->text() == QString("M%1 mg/cm²").arg(i)) caption = label;
        if (!field || !caption) return QList<int>{};
        y << caption->mapTo(card, QPoint(0, 0)).y() << field->mapTo(card, QPoint(0, 0)).y();
      }
      return y;
    };
    const QList<int> before = tops();
    ASSERT_EQ(before.size(), 6);
    auto* m1 = card->findChild<QLineEdit*>("mesure1_u");
    m1->setFocus();
    typeText(m1, "x");
    settle();
    // The card must still hold the field: with a card made again, the heights compared would
    // belong to another widget.
    ASSERT_TRUE(card->isAncestorOf(m1));
    const QList<int> after = tops();
    EXPECT_EQ(after, before);
    // Nothing moved, and the measures are also level with one another: the message under the first
    // field must not make that column stand lower or higher than its neighbours.
    EXPECT_EQ(after[0], after[2]);
    EXPECT_EQ(after[1], after[3]);
    EXPECT_EQ(after[1], after[5]);
    // Empties the refused text so that the next width starts without a message.
    m1->clear();
    settle();
  }
}

// Typing a measure changes the unit's card in place: the field keeps its object, focus,
// text and cursor, the page is not built again, and the lead home under it (not shown)
// builds once when it is shown again, with the new class.
TEST_F(CrepScreensTest, TypingAMeasureUpdatesItsCardInPlace) {
  repo().addUds({screenUnit("u", "Salon", 1, 0, 0.4), screenUnit("v", "Salon", 2, 0, 0.3)});
  auto* home = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  auto* room = new CrepPieceScreen(scope, "m1", "CREP", "Salon");
  // The room is put beside the home, which is then hidden, to get the state of two pages stacked
  // by the router without using one.
  window.layout()->addWidget(room);
  home->hide();
  settle();
  const int homeBuilds = home->buildCount();
  const int roomBuilds = room->buildCount();
  QWidget* card = nullptr;
  for (QWidget* w : room->findChildren<QWidget*>("udCard"))
    if (w->property("udId").toString() == "u") card = w;
  ASSERT_NE(card, nullptr);
  auto* m3 = card->findChild<QLineEdit*>("mesure3_u");
  m3->setFocus();
  typeText(m3, "2,5");
  settle();
  // Moves the cursor from 3 to 2 in "2,5". Setting the text again would send it back to the end,
  // so its place shows that the field was left alone.
  QTest::keyClick(m3, Qt::Key_Left);
  EXPECT_EQ(room->findChild<QLineEdit*>("mesure3_u"), m3);
  EXPECT_TRUE(m3->hasFocus());
  EXPECT_EQ(m3->text(), QString("2,5"));
  EXPECT_EQ(m3->cursorPosition(), 2);
  EXPECT_EQ(room->buildCount(), roomBuilds);
  EXPECT_EQ(card->property("classement").toInt(), 1) << "the class follows each key";
  // The class on the card runs ahead of the store: the 2,5 is seen at once and written only when
  // the typing ends, here with Return.
  EXPECT_FALSE(repo().uds().first().mesure3.has_value()) << "stored once typing stops";
  QTest::keyClick(m3, Qt::Key_Return);
  EXPECT_EQ(repo().uds().first().mesure3, 2.5);
  EXPECT_EQ(repo().uds().first().classement, 1);
  EXPECT_EQ(room->findChild<QLineEdit*>("mesure3_u"), m3);
  EXPECT_TRUE(m3->hasFocus());
  EXPECT_EQ(m3->text(), QString("2,5"));
  EXPECT_EQ(room->buildCount(), roomBuilds);
  EXPECT_EQ(accentOf(card), crep::classColor(1));
  EXPECT_EQ(card->findChild<QLabel*>("classAvatar")->text(), QString("1"));
  EXPECT_TRUE(card->findChild<QComboBox*>("nature")->isVisibleTo(card));
  // The other unit's card is left as it was.
  EXPECT_EQ(room->findChildren<QWidget*>("udCard").size(), 2);

  EXPECT_EQ(home->buildCount(), homeBuilds) << "a page not shown does not build";
  // The hidden home has been told of the write but did nothing yet. Showing it must cost one
  // update and no build, whatever happened while it was hidden.
  const int homeUpdates = home->updateCount();
  room->hide();
  home->show();
  settle();
  EXPECT_EQ(home->updateCount(), homeUpdates + 1) << "shown once when shown again";
  EXPECT_EQ(home->buildCount(), homeBuilds) << "in place";
  EXPECT_EQ(home->findChild<QWidget*>("classeStat_1")->findChild<QLabel*>("classeCount")->text(), QString("1"));
}

// The lead home follows a write in place: only the card or line of what changed is made
// again, the field being typed in keeps its object, focus and text, the page its scroll
// position; a new room adds one card and a room deleted takes only its own.
TEST_F(CrepScreensTest, TheHomeFollowsAWriteInPlace) {
  CrepDashboardScreen* screen = homeOfRooms(16);
  ASSERT_NE(screen, nullptr);
  auto cards = [&] {
    QHash<QString, QWidget*> byRoom;
    for (QWidget* w : roomCards(screen)) byRoom.insert(w->property("pieceNom").toString(), w);
    return byRoom;
  };
  // Rewrites the whole list with the change made by the caller, so the page receives no hint of
  // which unit differs. The events must run before settle() because the page hears of a write
  // through them.
  auto write = [&](const std::function<void(QList<UniteDiagCrep>&)>& change) {
    QList<UniteDiagCrep> all = repo().uds();
    change(all);
    repo().saveUds(all);
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
  };
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // A condition of the test and not a result: without enough length to scroll, the position 300
  // could not be set nor be seen to stay.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 300);
  scroll->verticalScrollBar()->setValue(300);
  auto* entree = screen->findChild<QLineEdit*>("etalonnage_entree");
  entree->setFocus();
  // A number left half typed. Reading it and writing it back in the usual format would change the
  // text, which is how a field wrongly refreshed is caught.
  typeText(entree, "1,");
  const QHash<QString, QWidget*> before = cards();
  ASSERT_EQ(before.size(), 16);
  const int builds = screen->buildCount();

  write([](QList<UniteDiagCrep>& all) {
    // Units alternate u0, v0, u1, v1 and so on, so place 10 is u5, in "Pièce 05". With a positive
    // measure and this nature the unit is of class 3.
    all[10].mesure1 = 2.5;
    all[10].typeDegradation = crep::kDegrade;
    all[10].classement = 3;
  });
  EXPECT_EQ(screen->buildCount(), builds) << "shown in place";
  const QHash<QString, QWidget*> after = cards();
  ASSERT_EQ(after.size(), 16);
  // The card of the changed room is included: it is updated and not replaced, like the others.
  for (auto it = before.begin(); it != before.end(); ++it) EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
  EXPECT_EQ(subtitleOf(after.value("Pièce 05")), QString("2 UD(s) · 1 Cl.3"));
  EXPECT_EQ(accentOf(after.value("Pièce 05")), QColor("#E74C3C"));
  EXPECT_EQ(screen->findChild<QWidget*>("classeStat_3")->findChild<QLabel*>("classeCount")->text(), QString("1"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("etalonnage_entree"), entree);
  EXPECT_TRUE(entree->hasFocus());
  EXPECT_EQ(entree->text(), QString("1,"));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);

  // A unit in a new room, then a room deleted.
  write([](QList<UniteDiagCrep>& all) { all << screenUnit("w", "Atelier", 40, 0, 0.1); });
  // Atelier sorts before the rooms named "Pièce", so its card goes in at the top, above the view.
  // This is the hardest case for the scroll position, which must stay at 300.
  QHash<QString, QWidget*> added = cards();
  EXPECT_EQ(added.size(), 17);
  for (auto it = after.begin(); it != after.end(); ++it) EXPECT_EQ(added.value(it.key()), it.value()) << it.key().toStdString();
  EXPECT_EQ(screen->findChild<StatCard*>("statPieces")->value(), QString("17"));
  // The calibration number follows the count of units and not their highest number: 32 units and
  // the new one make 33, plus 2 gives 35, although the new unit bears number 40.
  EXPECT_EQ(screen->findChild<QLabel*>("etalonnageLabel_sortie")->text(), QString("Sortie (n°35)"));
  repo().deletePiece("Pièce 02");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  QHash<QString, QWidget*> left = cards();
  EXPECT_EQ(left.size(), 16);
  EXPECT_FALSE(left.contains("Pièce 02"));
  for (auto it = left.begin(); it != left.end(); ++it) EXPECT_EQ(added.value(it.key()), it.value()) << it.key().toStdString();
  QStringList order;
  // The order is read from the layout, because the search for children follows the order of
  // creation, in which a card added later comes last wherever it is shown.
  QLayout* list = screen->findChild<QWidget*>("listeCrep")->layout();
  for (int i = 0; i < list->count(); ++i) order << list->itemAt(i)->widget()->property("pieceNom").toString();
  EXPECT_EQ(order.size(), 16);
  EXPECT_EQ(order.first(), QString("Atelier")) << "laid out in its place";
  EXPECT_EQ(order.at(2), QString("Pièce 01"));
  // Atelier, 00, 01 and then 03: the deleted room leaves no gap, and its two units are in the
  // badge.
  EXPECT_EQ(order.at(3), QString("Pièce 03"));
  EXPECT_TRUE(entree->hasFocus());
  EXPECT_EQ(entree->text(), QString("1,"));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);
  EXPECT_EQ(screen->findChild<QLabel*>("corbeilleBadge")->text(), QString("2"));
  EXPECT_EQ(screen->buildCount(), builds) << "every write shown in place";
  {
    // The text half typed is not stored, so it is copied into the page used for comparison;
    // otherwise the two would differ for a good reason. The block destroys that page before the
    // test goes on.
    CrepDashboardScreen fresh(scope, "m1", "CREP");
    fresh.findChild<QLineEdit*>("etalonnage_entree")->setText(entree->text());
    fresh.makeEveryCard();
    expectShowsAsBuiltAnew(screen, fresh);
  }
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  entree->setFocus();

  // Every unit listed: a unit written changes its own line, the others are not touched;
  // a unit added or deleted adds or removes its own line.
  click(screen->findChild<SegmentedSelector*>("modeListe")->segment("toutes"));
  EXPECT_TRUE(cards().isEmpty());
  QListView* view = udList(screen);
  ASSERT_NE(view, nullptr);
  QAbstractItemModel* model = view->model();
  // The 32 units of the start plus Atelier's one, less the two of "Pièce 02", make 31 lines under
  // 16 headings.
  ASSERT_EQ(model->rowCount(), 16 + 31) << "each room's heading and its units";
  const int rows = model->rowCount();
  // Finds a line by its key, "u/" followed by the unit's id, because the row numbers move with
  // each line added or removed. It gives -1 once the unit is gone.
  const auto rowOf = [&](const QString& key) {
    for (int i = 0; i < model->rowCount(); ++i)
      if (model->index(i, 0).data(CrepUdLinesModel::KeyRole).toString() == key) return i;
    return -1;
  };
  // All the ways a model can announce a change are watched. A reset or a new layout would show the
  // right lines too, but would cost the view its selection and its place.
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
  QSignalSpy laidOut(model, &QAbstractItemModel::layoutChanged);
  const int linesBuilds = screen->buildCount();
  write([](QList<UniteDiagCrep>& all) { all[0].mesure2 = 0.7; });
  EXPECT_EQ(screen->buildCount(), linesBuilds);
  EXPECT_EQ(udList(screen), view) << "the view stays";
  ASSERT_EQ(changed.size(), 1) << "one line told";
  const int u0 = rowOf("u/u0");
  EXPECT_EQ(changed.first().at(0).toModelIndex().row(), u0);
  EXPECT_EQ(changed.first().at(1).toModelIndex().row(), u0);
  EXPECT_EQ(inserted.size() + removed.size() + reset.size() + moved.size() + laidOut.size(), 0);
  // The measure just written stands beside the one u0 had from the start, with two decimals and a
  // comma.
  EXPECT_EQ(model->index(u0, 0).data(CrepUdLinesModel::SubtitleRole).toString(), QString("M1 0,20 · M2 0,70"));
  EXPECT_EQ(model->rowCount(), rows);
  EXPECT_EQ(screen->findChild<SegmentedSelector*>("modeListe")->segment("toutes")->text(), QString("Toutes les UDs (31)"));
  EXPECT_TRUE(entree->hasFocus());
  EXPECT_EQ(entree->text(), QString("1,"));

  changed.clear();
  write([](QList<UniteDiagCrep>& all) { all << screenUnit("x", "Pièce 00", 41, 3, 3.0); });
  ASSERT_EQ(inserted.size(), 1);
  // The signal carries the first and last row inserted; both equal to the row of x means one line.
  // With number 41 it comes after v0, the last unit of that room.
  EXPECT_EQ(inserted.first().at(1).toInt(), rowOf("u/x"));
  EXPECT_EQ(inserted.first().at(2).toInt(), rowOf("u/x")) << "one line added";
  EXPECT_EQ(rowOf("u/x"), rowOf("u/v0") + 1) << "under its room";
  EXPECT_EQ(changed.size() + removed.size() + reset.size(), 0);
  // The view has no scrolling of its own, so its height must grow with the line added.
  EXPECT_EQ(view->height(), (rows + 1) * CrepUdLineDelegate::lineHeight(view->font()));
  repo().deleteUd("u0");
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed.first().at(1).toInt(), removed.first().at(2).toInt()) << "one line removed";
  EXPECT_EQ(rowOf("u/u0"), -1);
  EXPECT_EQ(changed.size() + reset.size(), 0);
  // One line added and one removed: back to the number of rows at the start.
  EXPECT_EQ(model->rowCount(), rows);

  // What a line paints: the new unit's class disc in its colour.
  view->viewport()->repaint();
  // The disc is painted by the delegate and is no widget, so it can be checked only on the image.
  // The line of v0, of class 0, serves as a control: it must hold none of that colour.
  const QImage look = view->viewport()->grab().toImage();
  const QRect line = view->visualRect(model->index(rowOf("u/x"), 0));
  EXPECT_GT(pixelsNear(look, line, crep::classColor(3)), 100);
  EXPECT_EQ(pixelsNear(look, view->visualRect(model->index(rowOf("u/v0"), 0)), crep::classColor(3)), 0);
}

// The room follows its writes in place: a unit deleted takes only its card, units
// created add theirs, a unit written elsewhere is set into its own card; the other
// cards stay, and the field being typed in keeps its object, focus and text.
TEST_F(CrepScreensTest, TheRoomFollowsAWriteInPlace) {
  // Unit k belongs to another room. It lets the test write something that concerns the survey but
  // not this page.
  repo().addUds({screenUnit("u", "Salon", 1, 0, 0.4), screenUnit("v", "Salon", 2, 0, 0.3),
                 screenUnit("w", "Salon", 3, 0, 0.2), screenUnit("k", "Cuisine", 4, 0, 0.1)});
  auto* room = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Cards that are hidden are left out, so one that has been removed from the page but not deleted
  // yet does not count.
  const auto cards = [&] {
    QHash<QString, QWidget*> byId;
    for (QWidget* w : room->findChildren<QWidget*>("udCard"))
      if (w->isVisibleTo(room)) byId.insert(w->property("udId").toString(), w);
    return byId;
  };
  const QHash<QString, QWidget*> before = cards();
  ASSERT_EQ(before.size(), 3);
  auto* typed = room->findChild<QLineEdit*>("mesure2_v");
  typed->setFocus();
  typeText(typed, "0,");
  const int builds = room->buildCount();
  // Questions, sheets and pages made for comparison can take the window or the keyboard. Focus is
  // given back here so that the checks after it concern the page's own behaviour.
  const auto refocus = [&] {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    typed->setFocus();
  };
  const auto typedKept = [&](const char* after) {
    EXPECT_EQ(room->findChild<QLineEdit*>("mesure2_v"), typed) << after;
    EXPECT_TRUE(typed->hasFocus()) << after;
    EXPECT_EQ(typed->text(), QString("0,")) << after;
  };

  // Deleted here.
  click(before.value("w")->findChild<QToolButton*>("supprimerUd"));
  ASSERT_TRUE(answer("Supprimer"));
  settle();
  EXPECT_EQ(room->buildCount(), builds) << "shown in place";
  QHash<QString, QWidget*> now = cards();
  EXPECT_EQ(now.size(), 2);
  EXPECT_EQ(now.value("u"), before.value("u"));
  EXPECT_EQ(now.value("v"), before.value("v"));
  EXPECT_EQ(repo().trash().size(), 1);
  refocus();  // the question had it
  typedKept("a unit deleted");

  // Created here: one card more, the others untouched.
  ComposantForm* form = room->showComposantForm();
  ASSERT_NE(form, nullptr);
  settle();
  click(form->findChild<ChoiceChips*>("composants")->chip("Plafond"));
  click(form->findChild<ChoiceChips*>("substrats")->chip("Plâtre"));
  typeText(form->findChild<QLineEdit*>("mesure1"), "0,1");
  click(form->findChild<QPushButton*>("validerComposant"));
  EXPECT_EQ(inSheet<ComposantForm>(), nullptr) << "the sheet closed";
  EXPECT_EQ(room->buildCount(), builds);
  now = cards();
  ASSERT_EQ(now.size(), 3);
  EXPECT_EQ(now.value("u"), before.value("u"));
  EXPECT_EQ(now.value("v"), before.value("v"));
  refocus();
  typedKept("units created");

  // Written elsewhere: each write is set into the cards of the units it changed, from one
  // read of the survey's row, without a build; a card comes or goes only for a unit that
  // came or went. The page then shows what a page built anew shows.
  RowsRead reads(dossierDb(), {"diag_crep", "batiments", "niveaux", "pieces"});
  // The save itself reads the survey, so the counter is emptied after it; what is taken next is
  // the page's reading alone, "diag_crep:1" for one row and nothing from the building tree. It is
  // taken before the page for comparison is made, as that one reads everything.
  const auto elsewhere = [&](const std::function<void(QList<UniteDiagCrep>&)>& change) {
    QList<UniteDiagCrep> all = repo().uds();
    change(all);
    repo().saveUds(all);
    reads.take();
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
    const QString read = reads.take();
    CrepPieceScreen fresh(scope, "m1", "CREP", "Salon");
    fresh.findChild<QLineEdit*>("mesure2_v")->setText(typed->text());
    expectShowsAsBuiltAnew(room, fresh);
    refocus();
    return read.toStdString();
  };
  // Gives the unit to change by id. It must be in the list: the result of the search is used
  // without a check.
  const auto unitOf = [](QList<UniteDiagCrep>& all, const QString& id) -> UniteDiagCrep& {
    return *std::find_if(all.begin(), all.end(), [&](const UniteDiagCrep& u) { return u.id == id; });
  };
  const QHash<QString, QWidget*> shown = cards();
  // Changes the measure, class, number and name of one unit at once, with another room's unit
  // beside it in the same write, so the page must sort out what concerns it.
  EXPECT_EQ(elsewhere([&](QList<UniteDiagCrep>& all) {
              UniteDiagCrep& u = unitOf(all, "u");
              u.mesure1 = 2.5;
              u.classement = 1;
              u.numUd = 7;
              u.nomUdLabel = "Mur nord";
              unitOf(all, "k").mesure1 = 0.9;  // another room
            }),
            "diag_crep:1");
  ASSERT_EQ(cards(), shown) << "every card stays";
  QWidget* u = shown.value("u");
  EXPECT_EQ(u->findChild<QLineEdit*>("mesure1_u")->text(), QString("2,50"));
  EXPECT_EQ(u->findChild<QLabel*>("classAvatar")->text(), QString("1"));
  EXPECT_EQ(u->findChild<QLabel*>("udTitle")->text(), QString("#7 · Mur nord"));
  EXPECT_EQ(accentOf(u), crep::classColor(1));
  typedKept("a unit written elsewhere");

  EXPECT_EQ(elsewhere([&](QList<UniteDiagCrep>& all) { unitOf(all, "k").zone = "B"; }), "diag_crep:1");
  EXPECT_EQ(cards(), shown) << "another room's unit";
  EXPECT_EQ(elsewhere([&](QList<UniteDiagCrep>& all) { all << screenUnit("n", "Salon", 9, 0, 0.1); }), "diag_crep:1");
  QHash<QString, QWidget*> more = cards();
  EXPECT_EQ(more.size(), shown.size() + 1);
  for (auto it = shown.begin(); it != shown.end(); ++it) EXPECT_EQ(more.value(it.key()), it.value()) << it.key().toStdString();
  // Seen from this page, a unit that moves to another room is like one deleted, though it is still
  // in the survey and not in the trash.
  EXPECT_EQ(elsewhere([&](QList<UniteDiagCrep>& all) { unitOf(all, "u").pieceNom = "Cuisine"; }), "diag_crep:1");
  QHash<QString, QWidget*> fewer = cards();
  EXPECT_FALSE(fewer.contains("u")) << "a unit moved to another room leaves";
  EXPECT_EQ(fewer.value("v"), shown.value("v"));
  EXPECT_EQ(fewer.value("n"), more.value("n"));
  EXPECT_EQ(room->buildCount(), builds) << "every write shown in place";
  typedKept("units written elsewhere");

  // Written by a statement of its own: the list is read again and the units it changed found.
  dossierDb().execute("UPDATE diag_crep SET uds_json = replace(uds_json, 'Mur n', 'Porte n') WHERE type_mission = 'CREP'");
  // Nothing here goes through the repository, so the page has no units handed to it and must
  // compare the list it reads with the one it shows.
  settle();
  EXPECT_EQ(cards().value("n"), fewer.value("n"));
  EXPECT_EQ(fewer.value("n")->findChild<QLabel*>("udTitle")->text(), QString("#9 · Porte n"));
  EXPECT_EQ(room->buildCount(), builds);
  typedKept("a write of another connection");
}

// A measure is stored a moment after typing stops, or at once when the page goes; a store
// that fails keeps what was typed, on screen and still to store.
TEST_F(CrepScreensTest, AMeasureTypedIsStoredWhenTypingStopsOrThePageGoes) {
  repo().addUds({screenUnit("u", "Salon", 1, 0, 0.4), screenUnit("v", "Salon", 2, 0, 0.3)});
  auto* room = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* m1 = room->findChild<QLineEdit*>("mesure1_v");
  m1->setFocus();
  m1->selectAll();
  typeText(m1, "1,1");
  // No key ends the typing here: the value arrives through the delay that follows the last key,
  // hence a check that waits. The field must keep the focus, since the user has not left it.
  EXPECT_EVENTUALLY_EQ(repo().uds().at(1).mesure1, std::optional<double>(1.1));
  EXPECT_EQ(repo().uds().at(1).classement, 1);
  EXPECT_TRUE(m1->hasFocus());

  dossierDb().execute("CREATE TRIGGER bloque BEFORE UPDATE ON diag_crep BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  m1->selectAll();
  typeText(m1, "0,2");
  QTest::keyClick(m1, Qt::Key_Return);
  ASSERT_NE(SnackBar::current(room), nullptr);
  EXPECT_EQ(SnackBar::current(room)->message(), QString("Enregistrement impossible : disque plein"));
  EXPECT_EQ(m1->text(), QString("0,2"));
  // The card shows class 0 for the 0,2 typed while the store still holds 1.1: screen and store
  // differ until the write goes through.
  EXPECT_EQ(room->findChildren<QWidget*>("udCard").at(1)->property("classement").toInt(), 0);
  EXPECT_EQ(repo().uds().at(1).mesure1, 1.1);

  // Built again while the store fails: the typed measure stays shown.
  room->findChild<QLineEdit*>("mesure1_u")->setFocus();
  // The keyboard was moved to the other unit first, so the field rebuilt has no focus to protect
  // it. It shows "0,20" and not "0,2": the text is made again from the value waiting to be stored.
  room->rebuild();
  settle();
  EXPECT_EQ(room->findChild<QLineEdit*>("mesure1_v")->text(), QString("0,20"));
  dossierDb().execute("DROP TRIGGER bloque");
  // The obstacle is removed first, then the page is destroyed without any other save. Its
  // destruction must be what writes the 0.2.
  delete room;
  EXPECT_EQ(repo().uds().at(1).mesure1, 0.2) << "the page going stores what is pending";
  EXPECT_EQ(repo().uds().at(1).classement, 0);
  EXPECT_EQ(repo().uds().at(0).mesure1, 0.4);
}

// Two pages of the same room: each stores only the fields edited on it, so what the
// other wrote to the unit's other fields meanwhile stays.
TEST_F(CrepScreensTest, TwoPagesOfAUnitKeepEachOthersWrites) {
  repo().addUds({screenUnit("u", "Salon", 1, 1, 1.5)});  // positive: its nature is asked
  // Both pages are open on the same unit at the same time, each with its own edits waiting.
  auto* first = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  auto* second = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto field = [](QWidget* page, const QString& name) { return page->findChild<QLineEdit*>(name); };

  // A measure typed on the second page, not stored yet, while the first writes the zone.
  field(second, "mesure2_u")->setFocus();
  // Left without Return so that it is still pending when the first page writes. If the second page
  // then stored the unit as it knew it, the zone B written meanwhile would be lost.
  typeText(field(second, "mesure2_u"), "0,3");
  click(first->findChild<ChoiceChips*>("zone")->chip("B"));
  ASSERT_EQ(repo().uds().first().zone, QString("B"));
  QTest::keyClick(field(second, "mesure2_u"), Qt::Key_Return);
  settle();
  UniteDiagCrep u = repo().uds().first();
  EXPECT_EQ(u.mesure2, 0.3);
  EXPECT_EQ(u.zone, QString("B"));
  // The measure that neither page touched must come through both writes.
  EXPECT_EQ(u.mesure1, 1.5);

  // The other way round: a measure pending on the first while the second writes the nature.
  field(first, "mesure3_u")->setFocus();
  // The roles are swapped, so that both pages are tested as the one whose pending edit is stored
  // last.
  typeText(field(first, "mesure3_u"), "2,5");
  auto* nature = second->findChild<QComboBox*>("nature");
  ASSERT_NE(nature, nullptr);
  const int degrade = nature->findData(crep::kDegrade);
  nature->setCurrentIndex(degrade);
  Q_EMIT nature->activated(degrade);
  settle();
  ASSERT_EQ(repo().uds().first().typeDegradation, std::optional<QString>(crep::kDegrade));
  QTest::keyClick(field(first, "mesure3_u"), Qt::Key_Return);
  settle();
  u = repo().uds().first();
  EXPECT_EQ(u.mesure3, 2.5);
  EXPECT_EQ(u.typeDegradation, std::optional<QString>(crep::kDegrade));
  EXPECT_EQ(u.mesure2, 0.3);
  EXPECT_EQ(u.zone, QString("B"));
  // The class is worked out on the merged unit: the measures are positive and the nature written
  // by the other page makes it 3.
  EXPECT_EQ(u.classement, 3);
}

// The card being typed in shows what changes while the user types: a tap on its own zone
// chip and a write made elsewhere (zone, measure, nature, class) show in place; the field
// typed in keeps its widget, text and focus.
TEST_F(CrepScreensTest, TheCardTypedInShowsTheChangesInPlace) {
  repo().addUds({screenUnit("u", "Salon", 1, 0, 0.4), screenUnit("v", "Salon", 2, 0, 0.3)});
  auto* room = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWidget* card = nullptr;
  for (QWidget* w : room->findChildren<QWidget*>("udCard"))
    if (w->property("udId").toString() == "u") card = w;
  ASSERT_NE(card, nullptr);
  QWidget* other = room->findChildren<QWidget*>("udCard").at(1);
  // The second measure is the one typed in, while the changes below touch the zone, the first
  // measure, the nature and the coating: all in the same card but none in that field.
  auto* typed = card->findChild<QLineEdit*>("mesure2_u");
  typed->setFocus();
  typeText(typed, "0,");
  const int builds = room->buildCount();
  const auto typedKept = [&](const char* after) {
    EXPECT_EQ(room->findChild<QLineEdit*>("mesure2_u"), typed) << after;
    EXPECT_TRUE(typed->hasFocus()) << after;
    EXPECT_EQ(typed->text(), QString("0,")) << after;
    EXPECT_EQ(room->findChildren<QWidget*>("udCard").at(1), other) << after;
  };

  // A touch on the card's own chip is written at once, although a measure in the same card is
  // still being typed.
  click(card->findChild<ChoiceChips*>("zone")->chip("C"));
  EXPECT_EQ(repo().uds().first().zone, QString("C"));
  EXPECT_EQ(card->findChild<ChoiceChips*>("zone")->selected(), QString("C"));
  EXPECT_EQ(room->buildCount(), builds);
  typedKept("its own chip");

  QList<UniteDiagCrep> all = repo().uds();
  // Changes everything a card can show besides the field typed in, starting from the zone chosen
  // just above, so the older choice must give way.
  all[0].zone = "D";
  all[0].mesure1 = 2.5;
  all[0].typeDegradation = crep::kDegrade;
  all[0].classement = 3;
  all[0].revetementApparent = "Papier peint";
  repo().saveUds(all);
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(room->buildCount(), builds);
  typedKept("a write elsewhere");
  EXPECT_EQ(room->findChildren<QWidget*>("udCard").at(0), card) << "shown in place";
  EXPECT_EQ(card->findChild<ChoiceChips*>("zone")->selected(), QString("D"));
  EXPECT_EQ(card->findChild<QLineEdit*>("mesure1_u")->text(), QString("2,50"));
  EXPECT_EQ(card->findChild<QLabel*>("udDescription")->text(), QString("Plâtre · Papier peint"));
  EXPECT_EQ(card->findChild<QLabel*>("classAvatar")->text(), QString("3"));
  EXPECT_EQ(card->property("classement").toInt(), 3);
  auto* nature = card->findChild<QComboBox*>("nature");
  EXPECT_TRUE(nature->isVisibleTo(card));
  // The nature comes with the write and not through the picker: the picker must appear, as the
  // measure is now positive, and show the stored value.
  EXPECT_EQ(nature->currentData().toString(), crep::kDegrade);

  // Once the typing is over, the unit as stored holds both.
  QTest::keyClick(typed, Qt::Key_Return);
  settle();
  // Ending the typing stores the card's own edit on top of what was written elsewhere. The three
  // values below would be the old ones if the card had stored the unit as it was when the typing
  // began.
  const UniteDiagCrep u = repo().uds().first();
  EXPECT_EQ(u.zone, QString("D"));
  EXPECT_EQ(u.mesure1, 2.5);
  EXPECT_EQ(u.typeDegradation, std::optional<QString>(crep::kDegrade));
}

// A refused deletion must leave the card in place and stay pending: the user has confirmed it, so
// it is tried again at the next way out instead of being asked again.
TEST_F(CrepScreensTest, AFailedWriteShowsItsCauseAndKeepsTheUnit) {
  repo().addUds({screenUnit("u", "Salon", 1, 0)});
  auto* screen = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  dossierDb().execute("CREATE TRIGGER bloque BEFORE UPDATE ON diag_crep BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  click(screen->findChild<QWidget*>("udCard")->findChild<QToolButton*>("supprimerUd"));
  ASSERT_TRUE(answer("Supprimer"));
  ASSERT_NE(SnackBar::current(screen), nullptr);
  EXPECT_EQ(SnackBar::current(screen)->message(), "Enregistrement impossible : disque plein");
  EXPECT_EQ(repo().uds().size(), 1);
  EXPECT_EQ(screen->findChildren<QWidget*>("udCard").size(), 1);
  // The removal waits, and the next way out stores it once the dossier takes it.
  EXPECT_FALSE(screen->edits()->flush());
  dossierDb().execute("DROP TRIGGER bloque");
  EXPECT_TRUE(screen->edits()->flush());
  settle();
  EXPECT_TRUE(repo().uds().isEmpty());
}

// The component sheet makes units only by its button. Every other way out of a filled
// sheet asks "Abandonner ce nouvel élément ?" ("Non" keeps the sheet as filled); the
// window closing asks too; a creation that fails says why and keeps the sheet as filled.
TEST_F(CrepScreensTest, TheComponentSheetMakesUnitsOnlyByItsButtonAndAsksBeforeDroppingThem) {
  // The ways out of the sheet. EmptyEscape is Escape on a form left blank, where there is nothing
  // to lose and so no question.
  enum class Exit { Escape, TapBeside, WindowClosing, ValiderFailing, Valider, EmptyEscape };
  struct Case {
    Exit exit;
    // Null when no question is to be answered: the exit makes the units, fails, is refused or has
    // nothing to drop.
    const char* answer;  // to "Abandonner ce nouvel élément ?", when asked
  };
  const QList<Case> cases{{Exit::Escape, "Non"},         {Exit::Escape, "Oui"}, {Exit::TapBeside, "Non"},
                          {Exit::TapBeside, "Oui"},      {Exit::WindowClosing, nullptr},
                          {Exit::ValiderFailing, nullptr}, {Exit::Valider, nullptr},
                          {Exit::EmptyEscape, nullptr}};
  auto* screen = show(new CrepPieceScreen(scope, "m1", "CREP", "Salon"));
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("exit %1, answer %2").arg(int(c.exit)).arg(c.answer).toStdString());
    ComposantForm* form = screen->showComposantForm();
    ASSERT_NE(form, nullptr);
    settle();
    QPointer<BottomSheet> sheet;
    // Walks up from the form to the sheet that holds it. The pointer is a guarded one because
    // several exits delete the sheet, and it is looked at again after them.
    for (QWidget* w = form; w && !sheet; w = w->parentWidget()) sheet = qobject_cast<BottomSheet*>(w);
    ASSERT_TRUE(sheet);
    if (c.exit != Exit::EmptyEscape) {
      click(form->findChild<ChoiceChips*>("composants")->chip("Sol"));
      typeText(form->findChild<QLineEdit*>("mesure1"), "0,4");
      settle();
    }
    bool windowWouldClose = true;
    switch (c.exit) {
      case Exit::Escape:
      case Exit::EmptyEscape:
        QTest::keyClick(sheet.data(), Qt::Key_Escape);
        break;
      case Exit::TapBeside:
        // A point 5 pixels under the top of the sheet's widget, which is outside the panel at its
        // bottom and counts as a touch beside it.
        QTest::mouseClick(sheet.data(), Qt::LeftButton, {}, QPoint(sheet->width() / 2, 5));
        break;
      case Exit::WindowClosing:
        // Two conditions are needed for the window to close: the pending edits are stored, and no
        // new element is left unfinished. A filled form has nothing to store yet, so the first
        // alone would let it go unnoticed.
        windowWouldClose = EditSession::flushAll(&window) && !EditSession::holdsNewElementUnder(&window);
        break;
      case Exit::ValiderFailing:
        // Both updates and inserts are refused, since the creation may have to make the survey's
        // row as well as change it. The triggers go right after the click so that the following
        // cases can write.
        dossierDb().execute(
            "CREATE TRIGGER bloque BEFORE UPDATE ON diag_crep BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
        dossierDb().execute(
            "CREATE TRIGGER bloque_i BEFORE INSERT ON diag_crep BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
        click(form->findChild<QPushButton*>("validerComposant"));
        ASSERT_NE(SnackBar::current(&window), nullptr);
        EXPECT_EQ(SnackBar::current(&window)->message(), QString("Enregistrement impossible : disque plein"));
        dossierDb().execute("DROP TRIGGER bloque");
        dossierDb().execute("DROP TRIGGER bloque_i");
        break;
      case Exit::Valider:
        click(form->findChild<QPushButton*>("validerComposant"));
        break;
    }
    settle();
    if (c.answer) ASSERT_TRUE(answer(c.answer));
    settle();
    const bool made = c.exit == Exit::Valider;
    EXPECT_EQ(repo().uds().size(), made ? 1 : 0);
    // The sheet must stay in three situations: the user answered "Non", the window was only about
    // to close, or the creation failed. After the others it must be gone, whether hidden or
    // deleted.
    const bool kept = (c.answer && QString(c.answer) == "Non") || c.exit == Exit::WindowClosing ||
                      c.exit == Exit::ValiderFailing;
    EXPECT_EQ(sheet && sheet->isVisible(), kept);
    EXPECT_FALSE(windowWouldClose && c.exit == Exit::WindowClosing) << "the window asks first";
    if (kept) {
      // Kept means kept as filled: the user must be able to go on or try again without typing
      // anything twice.
      EXPECT_EQ(form->findChild<QLineEdit*>("mesure1")->text(), QString("0,4"));
      EXPECT_EQ(form->findChild<ChoiceChips*>("composants")->selected(), QString("Sol"));
      // Closes the sheet directly, without the question, so that the next case opens on a page
      // with no sheet.
      sheet->done(0);
    }
    settle();
    // Takes away the unit made by the successful case, because each case expects to start from a
    // survey without units.
    for (const UniteDiagCrep& u : repo().uds()) repo().deleteUd(u.id);
  }
}

}  // namespace
