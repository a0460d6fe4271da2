/*
 * Drives the measurement hub of a mission through a real window, router and database, and checks
 * what the user sees against what is stored. Apart from the diagnostics table, a test builds its
 * own MesurageFixture, writes rooms or missions through its repositories, opens the hub by its
 * route, then acts with clicks, keys or further writes. A write made by the test once the page is
 * open is followed by f.bump() before the page is read. The helpers at the top look at the list's
 * model or click into its painted cards, since a card is not a widget that findChild could return.
 * Several tests also count SQL statements, page builds, model signals or restyled widgets, to hold
 * the hub to updating in place.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/mesurage/mesurage_dashboard_screen.h"
#include "features/mesurage/mesurage_diagnostics.h"
#include "features/mesurage/piece_multi_add_sheet.h"
#include "features/mesurage/pieces_corbeille_sheet.h"
#include "features/voice/voice_providers.h"
#include "mesurage_fixture.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/custom_chips.h"
#include "shared/empty_state.h"
#include "shared/status_badge.h"
#include "shared/toggle_switch.h"
#include "support/sheet_rows.h"
#include "support/light_theme_scope.h"
#include "support/wait_for.h"
#include "support/work_counts.h"

namespace {

using Action = MesurageRoomList::Action;

// The pointer leads into the model's own line, so it holds only until rows change: fetch it again
// after a write. It is null when the room has no line, as for one moved to the trash.
const MesurageRoomCard* cardOf(MesurageDashboardScreen* screen, const QString& pieceId) {
  const int row = screen->roomsModel()->rowOf(pieceId);
  return row < 0 ? nullptr : &screen->roomsModel()->line(row).card;
}

// A null card gives an empty list, so a comparison fails with a readable message instead of a
// crash. Only the text of a badge, the first of the pair, is kept.
QStringList badgesOf(const MesurageRoomCard* card) {
  QStringList out;
  if (card)
    for (const auto& badge : card->badges()) out << badge.first;
  return out;
}

// The level headings, or the rooms' names, in the order shown.
QStringList linesOf(MesurageDashboardScreen* screen, bool headings) {
  QStringList out;
  const MesurageRoomsModel* model = screen->roomsModel();
  // Headings and rooms are lines of the same model, told apart by the heading flag; the display
  // text is the level for one and the name for the other.
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->line(row).heading == headings) out << model->data(model->index(row), Qt::DisplayRole).toString();
  return out;
}

// A real click on an action of a room's card, scrolled into sight first as the user would.
void tap(MesurageDashboardScreen* screen, const QString& pieceId, Action action) {
  // An ASSERT in here returns from tap alone: the failure is recorded, but the calling test
  // carries on with its next line.
  MesurageRoomList* list = screen->roomList();
  ASSERT_NE(list, nullptr);
  auto* scroll = screen->findChild<QScrollArea*>("mesurageScroll");
  QRect r = list->actionRect(pieceId, action);
  ASSERT_FALSE(r.isEmpty()) << "no card for " << pieceId.toStdString();
  // actionRect answers in the viewport's coordinates, while ensureVisible expects those of the
  // scrolled content, hence the mapping.
  const QPoint at = list->viewport()->mapTo(scroll->widget(), r.center());
  // Clear of the floating button over the bottom of the page.
  scroll->ensureVisible(at.x(), at.y(), 0, 150);
  // Pending layout and scroll events run first, then the rectangle is asked for again, so that the
  // click uses the position the card has now.
  QApplication::processEvents();
  r = list->actionRect(pieceId, action);
  // Nothing lies over the card where it is clicked.
  QWidget* window = list->window();
  // childAt gives the deepest widget at the point. Were a button or a sheet covering it, the click
  // sent straight to the viewport would still work in the test but not for a user, so this stops
  // it.
  ASSERT_EQ(window->childAt(list->viewport()->mapTo(window, r.center())), list->viewport());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// The text must match exactly, and the first match in the whole subtree wins. Null means no such
// chip is shown; the tests rely on that to check absence.
Chip* diagnosticChip(QWidget* screen, const QString& text) {
  for (Chip* c : screen->findChildren<Chip*>())
    if (c->text() == text) return c;
  return nullptr;
}

// In each case one of the two answers is empty: a diagnostic either has a route to go to or a
// message to show. Two keys may share a route, as the last two RAAT rows do, and the path segment
// is not always the key's own word: "Amiante DAAD" leads to DAAT.
TEST(MesurageDiagnosticsTest, WhereEachDiagnosticOpens) {
  const struct {
    QString key;
    QString location;
    QString message;
  } cases[] = {
      {"Mesurage", "", "Vous êtes sur le Mesurage. Appuyez sur « Nouvelle pièce » pour relever une pièce."},
      {"Surface Carrez", "", "Vous êtes sur le Mesurage. Appuyez sur « Nouvelle pièce » pour relever une pièce."},
      {"Électricité", "/missions/m/electricite", ""},
      {"Gaz", "/missions/m/gaz", ""},
      {"DPE", "/missions/m/dpe", ""},
      {"DPE Immeuble", "/missions/m/dpeic", ""},
      {"Plomb (CREP)", "/missions/m/plomb/CREP", ""},
      {"Plomb Avant Travaux", "/missions/m/plomb/Plomb_Travaux", ""},
      {"HAP", "/missions/m/hap", ""},
      {"ERP", "/missions/m/erp", ""},
      {"Termites", "/missions/m/termites", ""},
      {"Amiante DAPP", "/missions/m/amiante/DAPP", ""},
      {"Amiante DTA", "/missions/m/amiante/DTA", ""},
      {"Amiante Vente", "/missions/m/amiante/Vente", ""},
      {"Amiante DAAD", "/missions/m/amiante/DAAT", ""},
      {"Amiante RAAT", "/missions/m/amiante/RAAT", ""},
      {"Amiante Avant Travaux", "/missions/m/amiante/RAAT", ""},
      {"Assainissement", "", "Le module pour le diagnostic \"Assainissement\" est en cours de portage."},
      {"Audit énergétique", "", "Le module pour le diagnostic \"Audit énergétique\" est en cours de portage."},
  };
  // The mission id "m" must come back inside the route, which shows that the path is built from
  // the argument.
  for (const auto& c : cases) {
    const auto opening = mesurage_diagnostics::open("m", c.key);
    EXPECT_EQ(opening.location, c.location) << c.key.toStdString();
    EXPECT_EQ(opening.message, c.message) << c.key.toStdString();
  }
  // The table above tries 19 keys against a catalogue of 16, so open() also answers for at least
  // three keys that the catalogue does not list. Other tests depend on this size: 16 tiles are
  // offered to a mission without property, and 14 when two diagnostics are already there.
  EXPECT_EQ(mesurage_diagnostics::catalogue().size(), 16);
}

TEST(MesurageDashboardTest, RoomsByLevelWithTheirStatus) {
  MesurageFixture f;
  const QString salon = f.room("Salon", "RDC", 12.5, kAllFlags10);
  // Clearing the room's Carrez flag removes its badge, leaving H, R and S, yet the Carrez total
  // below stays at 12,00: a room with parts is counted by the flags of its parts. The empty "mur"
  // checks that the summary skips blank entries rather than showing two separators in a row.
  f.repo().update(salon, {{"inclure_carrez", 0}, {"descriptif_json", R"({"sol":"Parquet","mur":"","plafond":"Peinture"})"}});
  const QString chambre = f.room("Chambre", "R+1");
  const QString cave = f.room("Cave", "Sous-sol");
  f.repo().update(cave, {{"non_visite", 1}, {"motif_non_visite", "Porte verrouillée"}});
  // With an empty list of parts there is nothing to add up by part, so the 2 m² count through the
  // room's own surface and flags.
  const QString wc = f.room("WC", "RDC", 2, "[]");
  f.repo().update(wc, {{"description", "Carrelage neuf"}});

  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString("Maison - rue des Lilas"));
  EXPECT_EQ(screen->subtitle(), QString("4 pièce(s) relevée(s)"));
  // Levels run from the top of the building down, not in the order the rooms were created: Salon
  // came first, but RDC is second.
  EXPECT_EQ(linesOf(screen, true), (QStringList{"R+1", "RDC", "Sous-sol"}));
  EXPECT_EQ(linesOf(screen, false), (QStringList{"Chambre", "Salon", "WC", "Cave"}));

  const MesurageRoomCard* measured = cardOf(screen, salon);
  ASSERT_NE(measured, nullptr);
  EXPECT_EQ(badgesOf(measured), (QStringList{"H", "R", "S"}));
  EXPECT_EQ(measured->surfaceText(), QString("12,50 m²"));
  // The summary has two sources: the filled entries of descriptif_json for Salon, the free
  // description for WC.
  EXPECT_EQ(screen->roomList()->shownSummary(salon), QString("Parquet · Peinture"));
  EXPECT_EQ(screen->roomList()->shownSummary(wc), QString("Carrelage neuf"));

  const MesurageRoomCard* toMeasure = cardOf(screen, chambre);
  EXPECT_EQ(badgesOf(toMeasure), QStringList{"À mesurer"}) << "flags at 1 show no badge while unmeasured";
  EXPECT_EQ(toMeasure->surfaceText(), QString());
  EXPECT_EQ(screen->roomList()->shownSummary(chambre), QString());

  const MesurageRoomCard* notVisited = cardOf(screen, cave);
  EXPECT_EQ(badgesOf(notVisited), QStringList{"Non visité : Porte verrouillée"});
  EXPECT_EQ(notVisited->surfaceText(), QString());
  // The action is still there on a room that was not visited, but it only explains itself: the
  // location checked below is unchanged.
  tap(screen, cave, Action::Mesurer);
  EXPECT_EQ(f.snack(), QString("Pièce non visitée — modifiez-la ✏️ pour changer son statut afin de la mesurer."));
  EXPECT_EQ(f.router->location(), "/missions/" + f.missionId + "/mesurage");

  // Salon: one 10 m² part with every flag; WC: 2 m² by its room flags.
  EXPECT_EQ(MesurageFixture::texts(screen->findChildren<QLabel*>("total")),
            (QStringList{"12,00", "12,00", "12,00", "12,00"}));

  // The trash button does not exist at all while the trash is empty, so its absence is tested by a
  // null lookup rather than by visibility.
  EXPECT_EQ(screen->findChild<QPushButton*>("corbeille"), nullptr);
  tap(screen, salon, Action::Supprimer);
  QDialog* ask = f.dialog("confirmDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(MesurageFixture::texts(ask->findChildren<QLabel*>()).contains("« Salon » sera déplacée dans la corbeille."));
  MesurageFixture::press(ask, "Supprimer");
  // Confirming has moved the room to the trash; the bump lets the page take the change up before
  // its subtitle and the new button are read.
  f.bump();
  EXPECT_EQ(screen->subtitle(), QString("3 pièce(s) relevée(s)"));
  auto* corbeille = screen->findChild<QPushButton*>("corbeille");
  ASSERT_NE(corbeille, nullptr);
  EXPECT_EQ(corbeille->text(), QString("Corbeille (1)"));

  // The trash sheet: restoring its last room leaves it empty and the button goes.
  corbeille->click();
  auto* trash = f.find<PiecesCorbeilleSheet>("piecesCorbeilleSheet");
  ASSERT_NE(trash, nullptr);
  // The trash holds one room, so the first "restaurer" button found is Salon's.
  trash->findChild<QToolButton*>("restaurer")->click();
  f.bump();
  EXPECT_NE(trash->findChild<QLabel*>("corbeilleVide"), nullptr);
  EXPECT_EQ(screen->findChild<QPushButton*>("corbeille"), nullptr);
  EXPECT_EQ(screen->subtitle(), QString("4 pièce(s) relevée(s)"));
}

// What the list model told its view, signal by signal.
struct ModelSignals {
  // The spies record from construction on, so the object has to be made before the writes it is to
  // judge.
  explicit ModelSignals(QAbstractItemModel* model)
      : changed(model, &QAbstractItemModel::dataChanged),
        inserted(model, &QAbstractItemModel::rowsInserted),
        removed(model, &QAbstractItemModel::rowsRemoved),
        reset(model, &QAbstractItemModel::modelReset) {}
  // Rows of each signal: "+2@3" for two rows inserted at 3, "-1@5" removed, "~4" changed.
  QStringList said() const {
    // The result is grouped by kind, insertions, then removals, then changes, and not in the order
    // of emission. A test that expects a mix has to take this into account or sort the list.
    QStringList out;
    // The arguments are parent, first row and last row, both ends included: first 0 and last 1
    // give 1 - 0 + 1 = 2, written "+2@0".
    for (const QList<QVariant>& s : inserted)
      out << QString("+%1@%2").arg(s[2].toInt() - s[1].toInt() + 1).arg(s[1].toInt());
    for (const QList<QVariant>& s : removed)
      out << QString("-%1@%2").arg(s[2].toInt() - s[1].toInt() + 1).arg(s[1].toInt());
    // A dataChanged signal covers a range, which is unfolded into one entry per row, so "~6" alone
    // proves that no neighbour was repainted.
    for (const QList<QVariant>& s : changed)
      for (int row = s[0].toModelIndex().row(); row <= s[1].toModelIndex().row(); ++row) out << QString("~%1").arg(row);
    if (!reset.isEmpty()) out << "reset";
    return out;
  }
  // The spies accumulate. Without a clear between two steps the second one also lists the signals
  // of the first, which the attic step below uses on purpose.
  void clear() {
    changed.clear();
    inserted.clear();
    removed.clear();
    reset.clear();
  }
  QSignalSpy changed, inserted, removed, reset;
};

// The hub follows the dossier in place: a room written is read alone and shown in its own
// line (one line changed, inserted or removed, with its level's heading when the level
// comes or goes), the totals follow from the rooms kept, the trash is counted; nothing is
// built again, and the page keeps its content and its scroll position. Under another page
// the hub waits, then reads the rooms written meanwhile once it is shown again.
TEST(MesurageDashboardTest, AWriteReadsAndShowsOnlyTheRoomsWritten) {
  MesurageFixture f;
  QStringList ids;
  // The surfaces run from 10 to 23 m², 231 m² in all, and the number is padded to two digits ("01"
  // to "14"). The first seven rooms go to RDC and the other seven to R+1, which is shown above it.
  for (int i = 0; i < 14; ++i)
    ids << f.room(QString("Pièce %1").arg(i + 1, 2, 10, QChar('0')), i < 7 ? "RDC" : "R+1", 10 + i);
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  QApplication::processEvents();
  auto* scroll = screen->findChild<QScrollArea*>("mesurageScroll");
  ASSERT_NE(scroll, nullptr);
  QWidget* content = scroll->widget();
  // The later checks that the scroll position is kept mean something only if the page can really
  // scroll this far.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 300);
  scroll->verticalScrollBar()->setValue(300);
  // The number of builds so far is the baseline: the end of the test expects the very same number
  // after all the writes.
  const int builds = screen->buildCount();
  ModelSignals said(screen->roomsModel());
  // Held by pointer so that the count can be started again from zero in the middle of the test.
  auto statements = std::make_unique<StatementCount>(f.scope.read(dossierDbProvider, f.missionId)->db());
  // Returns the rows of pieces_mesures read since the last call and starts a new count. The old
  // counter is dropped before the new one is attached. Calls that ignore the result are there to
  // discard what the test's own writes or another page have read, so that the next number covers
  // the hub's refresh alone.
  const auto rowsRead = [&] {
    const int n = statements->rowsNaming("pieces_mesures");
    statements.reset();
    statements = std::make_unique<StatementCount>(f.scope.read(dossierDbProvider, f.missionId)->db());
    return n;
  };
  const auto totals = [&] { return MesurageFixture::texts(screen->findChildren<QLabel*>("total")); };
  // The lines: "R+1" heading at 0, Pièce 08…14 at 1…7, "RDC" at 8, Pièce 01…07 at 9…15.
  ASSERT_EQ(screen->roomsModel()->rowOf(ids[3]), 12);

  // This room goes from 13 to 21,5 m², so the totals rise by 8,5, from 231 to 239,50.
  f.repo().update(ids[3], {{"surface_brute", 21.5}, {"surface_nette", 21.5}});
  rowsRead();
  f.bump();
  EXPECT_EQ(said.said(), QStringList{"~12"});
  EXPECT_EQ(rowsRead(), 2) << "the room written and the trash's count";
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);
  EXPECT_EQ(cardOf(screen, ids[3])->surfaceText(), QString("21,50 m²"));
  EXPECT_EQ(totals(), (QStringList{"239,50", "239,50", "239,50", "239,50"}));
  said.clear();

  // ids[5] sits at 9 + 5 = 14 and counts 15 m², hence "-1@14" and totals of 224,50. No count is
  // discarded here and no bump is needed: the 2 rows cover the whole path, from the click to the
  // refreshed page.
  tap(screen, ids[5], Action::Supprimer);
  QDialog* ask = f.dialog("confirmDialog");
  ASSERT_NE(ask, nullptr);
  MesurageFixture::press(ask, "Supprimer");
  QApplication::processEvents();
  EXPECT_EQ(said.said(), QStringList{"-1@14"});
  EXPECT_EQ(rowsRead(), 2);
  EXPECT_EQ(cardOf(screen, ids[5]), nullptr);
  EXPECT_EQ(screen->subtitle(), QString("13 pièce(s) relevée(s)"));
  ASSERT_NE(screen->findChild<QPushButton*>("corbeille"), nullptr);
  EXPECT_EQ(screen->findChild<QPushButton*>("corbeille")->text(), QString("Corbeille (1)"));
  EXPECT_EQ(totals(), (QStringList{"224,50", "224,50", "224,50", "224,50"}));
  said.clear();

  // A room added elsewhere: one line more, at the end of its level.
  const QString added = f.room("Pièce 15", "R+1", 9);
  rowsRead();
  f.bump();
  // R+1 holds its heading at 0 and seven rooms at 1 to 7, so the new room lands at 8 and pushes
  // the RDC heading to 9.
  EXPECT_EQ(said.said(), QStringList{"+1@8"});
  EXPECT_EQ(rowsRead(), 2);
  EXPECT_EQ(screen->subtitle(), QString("14 pièce(s) relevée(s)"));
  EXPECT_NE(cardOf(screen, added), nullptr);
  said.clear();
  // A new level comes with its heading, and goes with its last room.
  const QString attic = f.room("Grenier", "Combles");
  f.bump();
  EXPECT_EQ(said.said(), QStringList{"+2@0"});
  EXPECT_EQ(linesOf(screen, true), (QStringList{"Combles", "R+1", "RDC"}));
  f.repo().remove(attic);
  f.bump();
  // The signals were not cleared after the insertion, so both are listed. The removal too is one
  // signal of two rows: a heading never stays without a room.
  EXPECT_EQ(said.said(), (QStringList{"+2@0", "-2@0"}));
  EXPECT_EQ(linesOf(screen, true), (QStringList{"R+1", "RDC"}));
  EXPECT_EQ(screen->findChild<QPushButton*>("corbeille")->text(), QString("Corbeille (2)"));
  said.clear();
  rowsRead();

  // Under another page: nothing is read; shown again, the rooms written are read alone.
  tap(screen, ids[0], Action::Mesurer);
  // Taken after the tap, because tap itself scrolls the page to reach the card.
  const int scrolled = scroll->verticalScrollBar()->value();
  EXPECT_EVENTUALLY_EQ(f.router->location(), "/missions/" + f.missionId + "/mesurage/piece/" + ids[0]);
  // Discards what opening the measuring page has read, so that the 0 below speaks of the two
  // writes only.
  rowsRead();
  f.repo().update(ids[13], {{"niveau", "RDC"}});
  f.bump();
  f.repo().update(ids[12], {{"surface_brute", 3.0}, {"surface_nette", 3.0}});
  f.bump();
  // Two bumps have passed and nothing was read or signalled: the hub keeps the changes for later
  // while it is covered.
  EXPECT_EQ(rowsRead(), 0);
  EXPECT_TRUE(said.said().isEmpty());
  f.router->pop();
  QApplication::processEvents();
  // The two waiting writes are caught up in one pass, with the trash counted once and not once per
  // write.
  EXPECT_EQ(rowsRead(), 3) << "two rooms and the trash's count";
  // Before the return, R+1 has its heading at 0, Pièce 08 to 15 at 1 to 8, the RDC heading at 9
  // and six rooms at 10 to 15. Pièce 14 leaves row 7, which moves the rest up by one, and joins
  // the end of RDC at 15. Pièce 13, at row 6, only changes. Sorting makes the check independent of
  // the order of the steps.
  QStringList told = said.said();
  told.sort();
  EXPECT_EQ(told, (QStringList{"+1@15", "-1@7", "~6"}));
  EXPECT_EQ(cardOf(screen, ids[12])->surfaceText(), QString("3,00 m²"));
  const QStringList order = linesOf(screen, false);
  EXPECT_EQ(order.first(), QString("Pièce 08")) << "R+1 first";
  EXPECT_EQ(order.last(), QString("Pièce 14")) << "moved to RDC, the last of its level";

  EXPECT_EQ(screen->buildCount(), builds) << "every write was shown in place";
  // The same content widget proves that the page was never replaced, which the scroll position
  // alone would not show.
  EXPECT_EQ(scroll->widget(), content);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
}

// A write whose rooms are not all named (a bulk write) is shown by reading them all again.
TEST(MesurageDashboardTest, AWriteOfUnnamedRowsReadsTheRoomsAgain) {
  MesurageFixture f;
  for (int i = 0; i < 3; ++i) f.room(QString("Pièce %1").arg(i + 1), "RDC", 10);
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  const int builds = screen->buildCount();
  // Going straight to the database avoids the repository, which would name the room it writes. The
  // UPDATE has no WHERE clause and touches all three rooms, so the hub has no single line to
  // refresh.
  SqliteDb& db = f.scope.read(dossierDbProvider, f.missionId)->db();
  db.exec("ALTER TABLE pieces_mesures ADD COLUMN essai TEXT");
  db.exec("UPDATE pieces_mesures SET surface_nette = 5, surface_brute = 5");
  f.bump();
  // Exactly one build more: the two statements are taken up together by one bump. The totals
  // follow from the rooms read again, 3 × 5 = 15,00.
  EXPECT_EQ(screen->buildCount(), builds + 1);
  EXPECT_EQ(MesurageFixture::texts(screen->findChildren<QLabel*>("total")),
            (QStringList{"15,00", "15,00", "15,00", "15,00"}));
}

// The keyboard reaches every action of every card: Up and Down choose the card, Left and
// Right the action, Enter runs it, Delete asks to delete the room.
TEST(MesurageDashboardTest, TheKeyboardRunsTheActionsOfACard) {
  MesurageFixture f;
  const QString salon = f.room("Salon", "RDC", 12.5, kAllFlags10);
  const QString cuisine = f.room("Cuisine", "RDC", 8);
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  MesurageRoomList* list = screen->roomList();
  // Gives the id of the room under the list's current index, or an empty string when there is
  // none, so a lost focus shows up as a plain mismatch.
  const auto current = [&] {
    const int row = list->currentIndex().row();
    return row < 0 ? QString() : screen->roomsModel()->line(row).card.id;
  };
  list->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // Salon comes before Cuisine, so within a level the rooms are not in alphabetical order.
  EXPECT_EQ(current(), salon) << "the first card, past its level's heading";
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(current(), cuisine);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(current(), cuisine) << "the last card stays";
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(current(), salon);
  // Right moves from the first action, Mesurer, to Descriptif, and Return then runs it.
  QTest::keyClick(list, Qt::Key_Right);
  EXPECT_EQ(list->focusedAction(), Action::Descriptif);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EVENTUALLY_EQ(f.router->location(), "/missions/" + f.missionId + "/mesurage/piece/" + salon + "/descriptif");
  f.router->pop();
  QApplication::processEvents();
  // The focused action survives the visit to the other page: from Descriptif, one Left reaches
  // Mesurer and a second one wraps round to Supprimer.
  QTest::keyClick(list, Qt::Key_Left);
  QTest::keyClick(list, Qt::Key_Left);
  EXPECT_EQ(list->focusedAction(), Action::Supprimer) << "round past the first";
  // Wraps forward again to Mesurer, which Space then runs just as Return ran the action before.
  QTest::keyClick(list, Qt::Key_Right);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EVENTUALLY_EQ(f.router->location(), "/missions/" + f.missionId + "/mesurage/piece/" + salon);
  f.router->pop();
  QApplication::processEvents();
  // Delete asks about the current card whatever action has the focus; here that is Mesurer. The
  // dialog is the same as the one a click opens.
  QTest::keyClick(list, Qt::Key_Delete);
  QDialog* ask = f.dialog("confirmDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(MesurageFixture::texts(ask->findChildren<QLabel*>()).contains("« Salon » sera déplacée dans la corbeille."));
  MesurageFixture::press(ask, "Supprimer");
  EXPECT_EQ(linesOf(screen, false), QStringList{"Cuisine"});
}

// The cards are drawn, not made of widgets: thirty rooms make no more widgets than two.
TEST(MesurageDashboardTest, ThirtyRoomsMakeNoMoreWidgetsThanTwo) {
  // Builds a window of its own for each number of rooms, so the two counts share nothing. A page
  // that does not open gives -1, which the check that the first count is above 0 catches before
  // two failures could pass as equal.
  const auto widgetsFor = [](int rooms) {
    MesurageFixture f;
    // Even two rooms cover both cases: room 0 is on R+1 and unmeasured, room 1 on RDC with 10 m².
    // Thirty rooms therefore add more cards but no new kind of content that could explain more
    // widgets.
    for (int i = 0; i < rooms; ++i) f.room(QString("Pièce %1").arg(i), i % 3 ? "RDC" : "R+1", i % 2 ? 10 : 0);
    auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
    QApplication::processEvents();
    return screen ? int(screen->findChildren<QWidget*>().size()) : -1;
  };
  const int two = widgetsFor(2);
  EXPECT_GT(two, 0);
  EXPECT_EQ(widgetsFor(30), two);
}

// Opened under the application's style sheet, the hub makes each card where it is shown
// (none styled again by a move into the page) and reads the rooms once: the totals and
// the trash's count come from that read.
TEST(MesurageDashboardTest, OpeningStylesEachWidgetOnceAndReadsTheRoomsOnce) {
  // The theme has to be in force before the fixture makes its window, so that the widgets are made
  // under the style sheet.
  LightThemeScope theme;
  MesurageFixture f;
  f.room("Salon", "RDC", 0, kAllFlags10);
  f.room("Chambre", "Étage", 12.5);
  // A room created and removed at once, so that the trash has something to count.
  f.repo().remove(f.room("Cave", "Sous-sol"));
  // The mission's page is opened first, so that its own building and reading are over before the
  // counters start.
  f.open<QWidget>("/missions/" + f.missionId);
  RestyleCount restyled(f.window.get());
  StatementCount statements(f.scope.read(dossierDbProvider, f.missionId)->db());
  // Pushed by hand, with the counters already attached, so that they see the whole opening of the
  // hub and nothing else.
  f.router->push("/missions/" + f.missionId + "/mesurage");
  QApplication::processEvents();
  auto* screen = qobject_cast<MesurageDashboardScreen*>(f.router->currentPage());
  ASSERT_NE(screen, nullptr);
  // The room in the trash is not among the lines, though the single read has also brought its
  // count.
  EXPECT_EQ(screen->roomsModel()->roomCount(), 2);
  EXPECT_EQ(screen->findChild<QPushButton*>("corbeille")->text(), QString("Corbeille (1)"));
  EXPECT_EQ(restyled.count(), 0) << restyled.which().toStdString();
  // This counts statements and not rows: one query has to serve the list, the totals and the
  // trash's count. On failure the message lists the statements run.
  EXPECT_EQ(statements.naming("pieces_mesures"), 1) << statements.texts().join("\n").toStdString();
}

TEST(MesurageDashboardTest, EmptyListAndMeasurementRoutes) {
  MesurageFixture f;
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  auto* empty = screen->findChild<EmptyState*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), QString("Aucune pièce n'a été mesurée."));
  // isVisibleTo asks whether the button would show if the screen did, so the answer does not
  // depend on the window itself being on screen.
  EXPECT_FALSE(screen->transcriptButton()->isVisibleTo(screen)) << "no dictation sent yet";
  // The button follows the provider at once, with no bump: this is not a change in the database.
  f.scope.read(lastVoiceTranscriptProvider)->setValue("Salon quatre mètres");
  EXPECT_TRUE(screen->transcriptButton()->isVisibleTo(screen));

  const QString id = f.room("Salon", "RDC");
  f.bump();
  // The room was added while the empty state was shown, so this also checks that the list takes
  // its place and can be clicked.
  tap(screen, id, Action::Mesurer);
  EXPECT_EVENTUALLY_EQ(f.router->location(), "/missions/" + f.missionId + "/mesurage/piece/" + id);
  f.router->pop();
  tap(screen, id, Action::Descriptif);
  EXPECT_EVENTUALLY_EQ(f.router->location(), "/missions/" + f.missionId + "/mesurage/piece/" + id + "/descriptif");
  f.router->pop();

  // The dictation page.
  screen->dictationButton()->click();
  EXPECT_EVENTUALLY_EQ(f.router->location(), "/missions/" + f.missionId + "/mesurage/dictee");
  f.router->pop();
}

TEST(MesurageDashboardTest, DiagnosticChipsOpenAndAddDiagnostics) {
  MesurageFixture f;
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  Chip* mesurage = diagnosticChip(screen, "Mesurage");
  ASSERT_NE(mesurage, nullptr);
  EXPECT_TRUE(mesurage->isHighlighted());
  // The chip of the page already open has nowhere to go, so it answers with a message; the Gaz
  // chip beside it navigates.
  mesurage->click();
  EXPECT_EQ(f.snack(), QString("Vous êtes sur le Mesurage. Appuyez sur « Nouvelle pièce » pour relever une pièce."));
  diagnosticChip(screen, "Gaz")->click();
  EXPECT_EVENTUALLY_EQ(f.router->location(), "/missions/" + f.missionId + "/gaz");
  f.router->pop();

  diagnosticChip(screen, "Ajouter")->click();
  QWidget* sheet = f.find("ajouterDiagnosticSheet");
  ASSERT_NE(sheet, nullptr);
  QStringList offered;
  for (QPushButton* b : sheet->findChildren<QPushButton*>("diagnosticTile")) offered << b->text();
  // The catalogue's 16 less the two the property already has, Mesurage and Gaz.
  EXPECT_EQ(offered.size(), 14);
  EXPECT_FALSE(offered.contains("Gaz"));
  for (QPushButton* b : sheet->findChildren<QPushButton*>("diagnosticTile"))
    if (b->text() == "HAP") b->click();
  // Read back from the repository rather than from the page, to prove that the choice was stored
  // on the property, after those already there.
  const auto mission = f.scope.read(missionsRepositoryProvider)->byId(f.missionId);
  EXPECT_EQ(parseMissionBiens(mission->biens).first().diagnostics, (QStringList{"Mesurage", "Gaz", "HAP"}));
  EXPECT_EVENTUALLY_TRUE(diagnosticChip(screen, "HAP") != nullptr);
}

// The mission's diagnostics and its property, changed by another screen while the hub
// lives: the strip and the title show them, and a diagnostic added here keeps them.
TEST(MesurageDashboardTest, FollowsItsMissionAndPropertyWrittenElsewhere) {
  MesurageFixture f;
  // A second mission of the same client, there only to show that a write to it leaves this hub
  // alone.
  MissionsCompanion other;
  other.clientId = f.scope.read(missionsRepositoryProvider)->byId(f.missionId)->clientId;
  other.reference = QString("MIS-2026-002");
  const QString otherMission = f.scope.read(missionsRepositoryProvider)->create(other).id;
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString("Maison - rue des Lilas"));
  const int built = screen->buildCount();

  f.scope.read(missionsRepositoryProvider)->setBiens(otherMission, {MissionBien("b-autre", {"DPE"}, 10.0)});
  f.bump();
  EXPECT_EQ(screen->buildCount(), built) << "another mission";
  EXPECT_EQ(diagnosticChip(screen, "DPE"), nullptr);

  auto missions = f.scope.read(missionsRepositoryProvider);
  // This is a copy taken by the test. It is edited and written back as a whole, since setBiens
  // replaces the mission's whole list.
  QList<MissionBien> biens = parseMissionBiens(missions->byId(f.missionId)->biens);
  biens.first().diagnostics << "DPE";
  missions->setBiens(f.missionId, biens);
  f.bump();
  // One build more and no other: unlike a room, a change to the mission's diagnostics builds the
  // page again.
  EXPECT_EQ(screen->buildCount(), built + 1);
  EXPECT_NE(diagnosticChip(screen, "DPE"), nullptr);

  // Only the street is set, so the update leaves the other fields as they are and the title keeps
  // its "Maison".
  BiensCompanion renamed;
  renamed.adresseRue = QString("quai Saint-Vincent");
  BiensRepository(*f.scope.read(driftDbProvider)).update(biens.first().bienId, renamed);
  f.bump();
  EXPECT_EQ(screen->title(), QString("Maison - quai Saint-Vincent"));

  // Written behind the strip's back, then a diagnostic added here: both are kept.
  biens.first().diagnostics << "Électricité";
  // No bump follows, so the strip does not know of Électricité when the sheet opens. Adding HAP
  // must then start from the mission as stored: starting from the chips shown would lose
  // Électricité.
  missions->setBiens(f.missionId, biens);
  diagnosticChip(screen, "Ajouter")->click();
  QWidget* sheet = f.find("ajouterDiagnosticSheet");
  ASSERT_NE(sheet, nullptr);
  for (QPushButton* b : sheet->findChildren<QPushButton*>("diagnosticTile"))
    if (b->text() == "HAP") b->click();
  EXPECT_EQ(parseMissionBiens(missions->byId(f.missionId)->biens).first().diagnostics,
            (QStringList{"Mesurage", "Gaz", "DPE", "Électricité", "HAP"}));
}

TEST(MesurageDashboardTest, WithoutPropertyOnlyAddShowsAndChangesNothing) {
  // The second argument leaves the mission without property, so there is nothing to hold
  // diagnostics and nothing to name the page after but "Terrain".
  MesurageFixture f({}, false);
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString("Terrain"));
  QStringList chips;
  // The search is limited to the strip, so that chips elsewhere on the page cannot enter the list.
  for (Chip* c : screen->findChild<QWidget*>("diagnosticStrip")->findChildren<Chip*>()) chips << c->text();
  EXPECT_EQ(chips, QStringList{"Ajouter"});
  diagnosticChip(screen, "Ajouter")->click();
  QWidget* sheet = f.find("ajouterDiagnosticSheet");
  ASSERT_NE(sheet, nullptr);
  // Nothing is present yet, so the whole catalogue is offered. Choosing a tile has no property to
  // write to, and the stored list stays empty.
  EXPECT_EQ(sheet->findChildren<QPushButton*>("diagnosticTile").size(), 16);
  sheet->findChildren<QPushButton*>("diagnosticTile").first()->click();
  EXPECT_EQ(f.scope.read(missionsRepositoryProvider)->byId(f.missionId)->biens, QString("[]"));
}

TEST(MesurageDashboardTest, UnknownMissionShowsTheError) {
  MesurageFixture f;
  auto* screen = f.open<MesurageDashboardScreen>("/missions/ghost/mesurage");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), QString());
  // The error label is itself the body of the page, not a child of it, hence the cast in place of
  // a findChild.
  auto* error = qobject_cast<QLabel*>(screen->body());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), QString("Erreur : Mission introuvable"));
  // The two buttons differ here: the one for a new room does not exist, while the dictation button
  // does and is only hidden. Code using newPieceButton() must therefore allow for null.
  EXPECT_EQ(screen->newPieceButton(), nullptr);
  EXPECT_FALSE(screen->dictationButton()->isVisibleTo(screen));
}

TEST(MesurageDashboardTest, MultiAddQueuesNumberedNamesOnTheChosenLevel) {
  MesurageFixture f;
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  screen->newPieceButton()->click();
  auto* sheet = f.find<PieceMultiAddSheet>("pieceMultiAddSheet");
  ASSERT_NE(sheet, nullptr);
  // With nothing queued there is nothing to insert; RDC is the level chosen from the start.
  EXPECT_FALSE(sheet->insertButton()->isEnabled());
  EXPECT_EQ(sheet->selectedLevel(), QString("RDC"));

  Chip* chambre = sheet->findChild<ChipWrap*>("suggestions")->chip("Chambre");
  ASSERT_NE(chambre, nullptr);
  // Names are numbered against the queue as well as the stored rooms: the first click gives the
  // plain name, the second starts at 2.
  for (int i = 0; i < 3; ++i) chambre->click();
  using P = PieceMultiAddSheet::Pending;
  EXPECT_EQ(sheet->pending(), (QList<P>{{"Chambre", "RDC"}, {"Chambre 2", "RDC"}, {"Chambre 3", "RDC"}}));

  // A level beyond R+5, chosen at once.
  sheet->findChild<Chip*>("addLevel")->click();
  // The new level is selected at once, and the chip that adds levels moves on to offer the next
  // one, R+7.
  EXPECT_EQ(sheet->selectedLevel(), QString("R+6"));
  EXPECT_EQ(sheet->findChild<ChoiceChips*>("levels")->chips().last()->text(), QString("R+7"));
  EXPECT_EQ(sheet->findChild<ChoiceChips*>("levels")->chipFor("R+6")->isSelected(), true);
  // The spaces around the name check that it is trimmed. The field is emptied once the name is
  // queued, ready for the next one.
  sheet->nameField()->setText("  Bureau ");
  Q_EMIT sheet->nameField()->returnPressed();
  EXPECT_EQ(sheet->pending().last(), (P{"Bureau", "R+6"}));
  EXPECT_TRUE(sheet->nameField()->text().isEmpty());
  // Index 1 is "Chambre 2". The rooms left keep the names they were given, so "Chambre 3" is not
  // numbered again.
  sheet->removePending(1);
  EXPECT_EQ(sheet->insertButton()->text(), QString("Insérer les pièces (3)"));

  sheet->insertButton()->click();
  f.bump();
  EXPECT_EQ(f.snack(), QString("3 pièce(s) insérée(s)."));
  QStringList rows;
  for (const SqlRow& r : f.repo().pieces())
    rows << r.value("nom").toString() + "/" + r.value("niveau").toString() + "/" + r.value("methode").toString() +
                "/" + r.value("inclure_carrez").toString();
  // Sorted because the order of the rows is not the point. A space sorts before a slash, so
  // "Chambre 3/…" comes ahead of "Chambre/…".
  rows.sort();
  EXPECT_EQ(rows, (QStringList{"Bureau/R+6/simple/1", "Chambre 3/RDC/simple/1", "Chambre/RDC/simple/1"}));
  EXPECT_EQ(screen->subtitle(), QString("3 pièce(s) relevée(s)"));

  // Chambre and Chambre 4 taken (Chambre 3 too): the typed name becomes Chambre 5.
  f.room("Chambre 4", "RDC");
  f.bump();
  screen->newPieceButton()->click();
  // The sheet already used may still be a child of the window, so a lookup by name could return
  // that one; the visible sheet is the one just opened.
  sheet = nullptr;
  for (auto* s : f.window->findChildren<PieceMultiAddSheet*>())
    if (s->isVisible()) sheet = s;
  ASSERT_NE(sheet, nullptr);
  sheet->addName("Chambre");
  // "Chambre 2" is free, since it was taken out of the queue, but the gap is not filled. The level
  // is RDC again: the earlier choice of R+6 went with the earlier sheet.
  EXPECT_EQ(sheet->pending(), (QList<P>{{"Chambre 5", "RDC"}}));
}

TEST(MesurageDashboardTest, SuggestionsAreSavedAtEachChange) {
  MesurageFixture f;
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  screen->newPieceButton()->click();
  auto* sheet = f.find<PieceMultiAddSheet>("pieceMultiAddSheet");
  ASSERT_NE(sheet, nullptr);
  sheet->findChild<Chip*>("newSuggestion")->click();
  QDialog* ask = f.dialog("textDialog");
  ASSERT_NE(ask, nullptr);
  ask->findChild<QLineEdit*>("dialogField")->setText(" Atelier ");
  MesurageFixture::press(ask, "Ajouter");
  // load() reads the saved list, so the suggestion is kept, trimmed, without any room being
  // inserted.
  EXPECT_EQ(CustomChips::load().last(), QString("Atelier"));
  EXPECT_NE(sheet->findChild<ChipWrap*>("suggestions")->chip("Atelier"), nullptr);

  // The right button opens the question of removal on a suggestion, where a plain click would
  // queue a room.
  QTest::mouseClick(sheet->findChild<ChipWrap*>("suggestions")->chip("Cave"), Qt::RightButton);
  ask = f.dialog("confirmDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(MesurageFixture::texts(ask->findChildren<QLabel*>()).contains("Retirer « Cave » des suggestions ?"));
  MesurageFixture::press(ask, "Retirer");
  EXPECT_FALSE(CustomChips::load().contains("Cave"));
  EXPECT_TRUE(sheet->pending().isEmpty()) << "a long press does not also add";

  sheet->addName("Salon");
  // Emits the card's signal directly, in place of a mouse click. The dialog edits name and level
  // together and replaces the queued entry rather than adding a second one.
  sheet->findChild<ClickableCard*>("pendingCard")->clicked();
  ask = f.dialog("textDialog");
  ASSERT_NE(ask, nullptr);
  ask->findChild<QLineEdit*>("dialogField")->setText("Salon bleu");
  ask->findChild<ChoiceChips*>("dialogLevels")->chipFor("R+1")->click();
  MesurageFixture::press(ask, "OK");
  EXPECT_EQ(sheet->pending(), (QList<PieceMultiAddSheet::Pending>{{"Salon bleu", "R+1"}}));
}

TEST(MesurageDashboardTest, FormSheetOfANonVisitKeepsPartsAndFlags) {
  MesurageFixture f;
  const QString id = f.room("Séjour", "RDC", 10, kAllFlags10);
  // One flag differs from the others, so that the check at the end can tell flags that were kept
  // from flags put back to a default.
  f.repo().update(id, {{"inclure_reference", 0}});
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  tap(screen, id, Action::Modifier);
  QWidget* sheet = f.find("pieceFormSheet");
  ASSERT_NE(sheet, nullptr);
  auto* frame = f.find<BottomSheet>(QString());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->heightFraction(), 0.85);
  EXPECT_EQ(sheetRowsOutsidePanel(f.window.get()), "");
  auto* nom = sheet->findChild<QLineEdit*>("nom");
  EXPECT_EQ(nom->text(), QString("Séjour"));
  EXPECT_TRUE(sheet->findChild<ChoiceChips*>("nomChips")->chipFor("Séjour")->isSelected());
  EXPECT_EQ(sheet->findChild<QLineEdit*>("niveau")->text(), QString("RDC"));

  auto* save = sheet->findChild<QPushButton*>("mettreAJour");
  // A name of spaces counts as empty. The refused save leaves the sheet open, and the test goes on
  // in the same form.
  nom->setText("  ");
  save->click();
  EXPECT_EQ(f.snack(), QString("Le nom de la pièce est requis."));
  sheet->findChild<ChoiceChips*>("nomChips")->chipFor("Salon")->click();
  EXPECT_EQ(nom->text(), QString("Salon"));
  auto* nonVisite = sheet->findChild<SwitchTile*>("nonVisite");
  // The part that appears and disappears is the box two levels above the field, so this lookup
  // depends on how the form nests its widgets.
  QWidget* motifBox = sheet->findChild<QLineEdit*>("motif")->parentWidget()->parentWidget();
  EXPECT_FALSE(motifBox->isVisibleTo(sheet));
  nonVisite->setChecked(true);
  EXPECT_TRUE(motifBox->isVisibleTo(sheet));
  EXPECT_EQ(sheetRowsOutsidePanel(f.window.get()), "") << "with the reasons shown";
  save->click();
  EXPECT_EQ(f.snack(), QString("Veuillez préciser le motif de non-visite."));
  // Read from the database: the refused save wrote nothing, not even the switch already turned on.
  EXPECT_EQ(f.repo().byId(id)->value("non_visite").toInt(), 0);

  sheet->findChild<ChoiceChips*>("motifChips")->chipFor("Porte verrouillée")->click();
  save->click();
  const auto row = f.repo().byId(id);
  EXPECT_EQ(row->value("nom").toString(), QString("Salon"));
  EXPECT_EQ(row->value("non_visite").toInt(), 1);
  EXPECT_EQ(row->value("motif_non_visite").toString(), QString("Porte verrouillée"));
  // The room's own surfaces are set to zero while its parts and flags stay as they were, reference
  // still at 0 and habitable at 1, so the measurement is not lost with the change of status.
  EXPECT_EQ(row->value("surface_brute").toDouble(), 0);
  EXPECT_EQ(row->value("surface_nette").toDouble(), 0);
  EXPECT_EQ(row->value("parties_json").toString(), QString(kAllFlags10));
  EXPECT_EQ(row->value("inclure_habitable").toInt(), 1);
  EXPECT_EQ(row->value("inclure_reference").toInt(), 0);
  EXPECT_EQ(f.repo().totaux().habitable, 0) << "its parts are kept, not counted";
  EXPECT_EVENTUALLY_EQ(badgesOf(cardOf(screen, id)), QStringList{"Non visité : Porte verrouillée"});
}

}  // namespace

namespace {

// Closes the sheet on top of the window without a choice.
void closeTopSheet(QWidget* window) {
  // Sheets already closed may still be children of the window, so only visible ones count, and the
  // last of them is taken as the one on top.
  BottomSheet* top = nullptr;
  for (BottomSheet* s : window->findChildren<BottomSheet*>())
    if (s->isVisible()) top = s;
  ASSERT_NE(top, nullptr);
  top->done(BottomSheet::kDismissed);
  // Lets the closing finish before the next sheet opens, or the two could be seen together by the
  // check on rows.
  QCoreApplication::processEvents();
}

// Each sheet of the dashboard shows every row, whether its rows were made before
// or after it opened, in a wide and in a narrow window.
TEST(MesurageDashboardTest, EverySheetShowsItsRowsInsideThePanel) {
  MesurageFixture f;
  const QString salon = f.room("Salon", "RDC", 12.5, kAllFlags10);
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);

  diagnosticChip(screen, "Ajouter")->click();
  ASSERT_NE(f.find("ajouterDiagnosticSheet"), nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(f.window.get()), "");
  closeTopSheet(f.window.get());

  screen->newPieceButton()->click();
  ASSERT_NE(f.find("pieceMultiAddSheet"), nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(f.window.get()), "");
  closeTopSheet(f.window.get());

  tap(screen, salon, Action::Modifier);
  EXPECT_EQ(sheetRowsOutsidePanel(f.window.get()), "");
  closeTopSheet(f.window.get());

  // Deleting comes last, because the steps before it need Salon's card, and the trash button
  // exists only once a room is in the trash.
  tap(screen, salon, Action::Supprimer);
  MesurageFixture::press(f.dialog("confirmDialog"), "Supprimer");
  screen->findChild<QPushButton*>("corbeille")->click();
  ASSERT_NE(f.find("piecesCorbeilleSheet"), nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(f.window.get()), "");
}

}  // namespace

TEST(MesurageDashboardTest, ASummaryLongerThanTheCardIsElidedNotCut) {
  MesurageFixture f;
  const QString sejour = f.room("Séjour", "RDC", 20, kAllFlags10);
  auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
  ASSERT_NE(screen, nullptr);
  // A description nearly as wide as a summary may be: whole in a wide window, not in a narrow one.
  QFont summaryFont = screen->roomList()->font();
  // The width is measured with the list's font at 12 pixels, so this size has to go with the one
  // the cards use for their summaries.
  summaryFont.setPixelSize(12);
  // Grown a word at a time until one more would reach 440 pixels, so the text suits the font of
  // the machine instead of having a fixed length.
  QString whole = "Parquet";
  while (QFontMetrics(summaryFont).horizontalAdvance(whole + " chêne") < 440) whole += " chêne";
  f.repo().update(sejour, {{"description", whole}});
  f.bump();
  EXPECT_EQ(screen->roomList()->shownSummary(sejour), whole);

  f.window->resize(300, 800);  // as narrow as the window goes
  // The new width reaches the list through later events, so the test waits for the shown text to
  // change rather than reading it at once.
  waitFor([&] { return screen->roomList()->shownSummary(sejour) != whole; });
  const QString shown = screen->roomList()->shownSummary(sejour);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // Without its last character, the ellipsis, what is shown must be the beginning of the full
  // text: it is shortened at the end and not in the middle.
  EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
}
