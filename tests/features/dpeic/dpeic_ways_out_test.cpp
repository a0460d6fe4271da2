/*
 * Checks that what a user typed or tapped in the collective DPE forms is not lost when its write
 * fails and the user then leaves. Each test opens a routed page, makes one table refuse writes
 * through SQL triggers, makes an edit and takes a way out, with the refusal either lifted before
 * or still in place. An edit that can be stored must be stored on leaving, and one that cannot
 * must keep its page or sheet open with the value shown. Refusals are set after the rows and pages
 * are ready, and lifted before the next round inserts its own.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/dpeic/dpeic_inventaire.h"
#include "features/dpeic/dpeic_inventaire_screen.h"
#include "features/dpeic/dpeic_logements_table.h"
#include "features/dpeic/dpeic_menuiserie_sheet.h"
#include "features/dpeic/dpeic_paroi_sheet.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_visite.h"
#include "features/dpeic/dpeic_visite_detail_screen.h"
#include "shared/bottom_sheet.h"
#include "shared/edit_session.h"
#include "shared/navigation/router.h"
#include "shared/photo_thumb.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "support/dossier_screen_fixture.h"
#include "support/routed_window.h"
#include "support/type_text.h"
#include "logements_cells.h"
#include "support/unreadable_pictures.h"
#include "support/wait_for.h"
#include "support/widget_text.h"

namespace {

// Adds a routed window to the dossier fixture, because leaving through the router or the back
// arrow only has a meaning for a page that the router has placed.
class DpeicWaysOutTest : public ::testing::Test, public DossierScreenFixture, public RoutedWindow {
 protected:
  // A minimal catalogue for the forms opened below. It is set in the constructor so that it is in
  // place before a test opens its first page.
  DpeicWaysOutTest() {
    scope.override(dpeicDataProvider, std::make_shared<Json>(Json::parse(R"({
      "COMPOSITIONS_MURS": [{"value": "beton", "label": "Béton banché"}],
      "ISOLATION_TYPES": [{"value": "iti", "label": "ITI"}],
      "GENERATEURS": [{"value": "chaudiere", "label": "Chaudière"}],
      "REGULATIONS": []})")));
  }
  DpeicRepository& repo() { return *scope.read(dpeicRepoProvider, QString("m1")); }

  DossierPage* open(const QString& location) { return openRouted<DossierPage>(scope, location); }
  // Hidden sheets are passed over, since a closed one may still be a child of the window. The
  // result is null when no sheet is visible, which callers use for the forms that are plain pages.
  BottomSheet* openSheet() const {
    for (BottomSheet* s : routed->findChildren<BottomSheet*>())
      if (s->isVisible()) return s;
    return nullptr;
  }
  // Gives an empty text when no bar is shown, so a missing message fails a comparison instead of
  // crashing the test.
  QString snack() const {
    SnackBar* bar = SnackBar::current(routed.get());
    return bar ? bar->message() : QString();
  }
  // A BEFORE trigger that raises ABORT makes the statement fail with the text "disque plein",
  // which the tests then find in the message shown. Deletes still pass. The trigger names do not
  // include the table, so one table at a time can be refused: a second call needs allowWrites() in
  // between.
  void refuseWrites(const QString& table) {
    for (const char* when : {"INSERT", "UPDATE"})
      dossierDb().execute(QString("CREATE TRIGGER plein_%1 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'disque plein'); END")
                              .arg(when, table));
  }
  // IF EXISTS lets this be called even when no refusal is in place.
  void allowWrites() {
    dossierDb().execute("DROP TRIGGER IF EXISTS plein_INSERT");
    dossierDb().execute("DROP TRIGGER IF EXISTS plein_UPDATE");
  }
};

// Each way out of a collective-DPE form after a write that failed: while the write still
// fails, the way out keeps the form and what was typed (the window says something would
// be lost); once it works, what was typed is stored on the way out.
TEST_F(DpeicWaysOutTest, EveryWayOutStoresAWriteThatFailedOrKeepsIt) {
  // The building and dwelling forms sit on the page itself, the other three in a sheet above it;
  // this decides where the field is looked up and which exits apply.
  enum class Form { Building, Dwelling, WallSheet, WindowSheet, SystemSheet };
  enum class Exit { Back, SheetDismissed, SheetButton, RouterGo, PageDestroyed, WindowClosing };
  struct Case {
    Form form;
    Exit exit;
    bool stillFailing;
  };
  // Pairs that make sense, not the full product: the two sheet exits go with sheet forms, and the
  // back arrow and the router with page forms. A destroyed page is tried only once writes work
  // again, since it cannot stay open to keep the text.
  const QList<Case> cases{
      {Form::Building, Exit::Back, false},           {Form::Building, Exit::Back, true},
      {Form::Building, Exit::RouterGo, false},       {Form::Building, Exit::RouterGo, true},
      {Form::Building, Exit::WindowClosing, true},   {Form::Dwelling, Exit::Back, false},
      {Form::Dwelling, Exit::PageDestroyed, false},  {Form::Dwelling, Exit::WindowClosing, false},
      {Form::Dwelling, Exit::RouterGo, true},        {Form::WallSheet, Exit::SheetDismissed, false},
      {Form::WallSheet, Exit::SheetDismissed, true}, {Form::WallSheet, Exit::SheetButton, false},
      {Form::WallSheet, Exit::SheetButton, true},    {Form::WallSheet, Exit::WindowClosing, true},
      {Form::WindowSheet, Exit::SheetButton, false}, {Form::WindowSheet, Exit::SheetDismissed, true},
      {Form::WindowSheet, Exit::WindowClosing, false}, {Form::SystemSheet, Exit::SheetButton, false},
      {Form::SystemSheet, Exit::SheetDismissed, true}, {Form::SystemSheet, Exit::PageDestroyed, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("form %1, exit %2, still failing %3")
                     .arg(int(c.form))
                     .arg(int(c.exit))
                     .arg(c.stillFailing)
                     .toStdString());
    // New rows for each case, whichever form it uses, so that the ids captured by the readers
    // below belong to this round.
    const QString logement = repo().insert(DpeicRepository::kLogements, {{"numero_lot", "1"}, {"ordre", 0}});
    const QString paroi = repo().insert(DpeicRepository::kParoisTypes, {{"code", "M1"}});
    const QString menuiserie = repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F1"}});
    // Writes the visit record while its table still accepts writes, ahead of the refusal set
    // further down.
    repo().updateReleve(logement, {{"notes", ""}});

    // Each branch below fills these: the table to refuse, the field's object name, the text to
    // type and the text expected in the store. The reader captures by reference, which holds
    // because it is used within the same round as the ids.
    QString table, field, typed, expected;
    std::function<QString()> stored;
    DossierPage* page = nullptr;
    switch (c.form) {
      case Form::Building:
        page = open("/missions/m1/dpeic");
        table = DpeicRepository::kImmeubles, field = "adresse", typed = "3 rue Haute", expected = typed;
        stored = [&] { return repo().immeuble().value("adresse").toString(); };
        break;
      case Form::Dwelling:
        page = open("/missions/m1/dpeic");
        // No field name here: the editor does not exist until the table cell is opened.
        table = DpeicRepository::kLogements, typed = "12B", expected = typed;
        stored = [&] { return repo().byId(DpeicRepository::kLogements, logement)->value("numero_porte").toString(); };
        break;
      case Form::WallSheet:
        page = open("/missions/m1/dpeic/inventaire");
        static_cast<DpeicInventaireScreen*>(page)->editParoi(paroi, "mur");
        // Typed with a comma and stored with a point: "12,5" must come back as "12.5", so the way
        // out has to convert the text just as a normal edit does. The window's width below goes
        // from "1,2" to "1.2" in the same way.
        table = DpeicRepository::kParoisTypes, field = "epaisseur_isolant", typed = "12,5", expected = "12.5";
        stored = [&] {
          return repo().byId(DpeicRepository::kParoisTypes, paroi)->value("epaisseur_isolant").toString();
        };
        break;
      case Form::WindowSheet:
        page = open("/missions/m1/dpeic/inventaire");
        static_cast<DpeicInventaireScreen*>(page)->editMenuiserie(menuiserie);
        table = DpeicRepository::kMenuiseriesTypes, field = "largeur", typed = "1,2", expected = "1.2";
        stored = [&] {
          return repo().byId(DpeicRepository::kMenuiseriesTypes, menuiserie)->value("largeur").toString();
        };
        break;
      case Form::SystemSheet:
        page = open("/missions/m1/dpeic/visites/" + logement);
        static_cast<DpeicVisiteDetailScreen*>(page)->openSysteme("chauffage");
        table = DpeicRepository::kReleves, field = "modele", typed = "Thema 24", expected = typed;
        stored = [&] {
          // The heating is a JSON value within the visit record, so the model is read from inside
          // it and not from a column.
          return json::text(DpeicRepository::jsonMap(repo().releve(logement).value("chauffage")), "modele");
        };
        break;
    }
    ASSERT_NE(page, nullptr);
    settle();
    // The value the store must still hold after the refused write, whatever it was for this form.
    const QString before = stored();
    const bool inSheet = c.form == Form::WallSheet || c.form == Form::WindowSheet || c.form == Form::SystemSheet;
    QWidget* formRoot = inSheet ? static_cast<QWidget*>(openSheet()) : page;
    ASSERT_NE(formRoot, nullptr);
    // A dwelling's field opens in its cell of the table, and closes as it is left.
    const bool inTable = c.form == Form::Dwelling;
    // A guarded pointer, because the cell's editor closes when it loses the focus and the page may
    // be destroyed by the exit.
    QPointer<QLineEdit> edit =
        inTable ? openCell(page, logement, DpeicLogementsModel::Porte) : formRoot->findChild<QLineEdit*>(field);
    ASSERT_NE(edit, nullptr);
    // For the table the text is read from what the cell shows, as its editor is gone by then; for
    // the other forms it is read from the field.
    auto shown = [&] { return inTable ? shownIn(page, logement, DpeicLogementsModel::Porte).toString() : edit->text(); };
    // Both guards turn null when their object is destroyed, which lets the checks after the exit
    // ask whether the page and the sheet are still there.
    QPointer<DossierPage> alive(page);
    QPointer<BottomSheet> sheet(openSheet());

    // Set once the form is open and its rows exist, so the first write it can stop is the one
    // typed next.
    refuseWrites(table);
    edit->setFocus();
    typeText(edit, typed);
    settle();
    // The end of the message is the text raised by the trigger, proof that this refusal and no
    // other error was reported.
    EXPECT_EQ(snack(), "Enregistrement impossible : disque plein");
    EXPECT_EQ(stored(), before);
    // Shown again from the store (a write elsewhere on the page), the field keeps its text.
    edit->clearFocus();
    // The rebuild and the showStored() calls reload the form from a store that lacks the edit. A
    // form that simply copied the stored value would wipe the typed text here.
    page->rebuild();
    if (auto* wall = formRoot->findChild<ParoiSheet*>()) wall->showStored();
    if (auto* window = formRoot->findChild<MenuiserieSheet*>()) window->showStored();
    EXPECT_EQ(shown(), typed);
    // From here the two halves part: either the exit finds a store that accepts writes, or it
    // meets the same refusal again.
    if (!c.stillFailing) allowWrites();

    // Changed by the window exit alone; for the others it stays true, which the checks below take
    // into account.
    bool windowWouldClose = true;
    switch (c.exit) {
      case Exit::Back:
        page->goBack();
        break;
      case Exit::SheetDismissed:
        QTest::keyClick(sheet.data(), Qt::Key_Escape);
        break;
      case Exit::SheetButton:
        // The system sheet's button is labelled "Enregistrer", those of the wall and window sheets
        // "Fermer"; either one has to store the pending edit before closing.
        buttonWithText(sheet.data(), c.form == Form::SystemSheet ? "Enregistrer" : "Fermer")->click();
        break;
      case Exit::RouterGo:
        router->go("/clients");
        break;
      case Exit::PageDestroyed:
        // Nothing asks the page first on this path, so the pending edit has to be stored in the
        // course of its destruction.
        delete page;
        break;
      case Exit::WindowClosing:
        // Stands for closing the window: it tries to store the pending edits of the whole window,
        // and false means that one is still not stored and the window should stay.
        windowWouldClose = EditSession::flushAll(routed.get());
        break;
    }
    settle();
    if (c.stillFailing) {
      EXPECT_EQ(stored(), before);
      // Expects false for the window exit and the untouched true for the rest.
      EXPECT_EQ(windowWouldClose, c.exit != Exit::WindowClosing);
      ASSERT_TRUE(alive);
      EXPECT_EQ(shown(), typed);
      if (inSheet) EXPECT_TRUE(sheet && sheet->isVisible()) << "a sheet whose edit is not stored stays open";
      EXPECT_EQ(router->currentPage(), page);
      allowWrites();
      // Once writes work, the edit kept by the page can still be stored. This brings the case to
      // the same final check as those that succeeded on the way out.
      EXPECT_TRUE(alive->edits()->flush());
    } else {
      EXPECT_TRUE(windowWouldClose);
      if (c.exit == Exit::SheetDismissed || c.exit == Exit::SheetButton) EXPECT_FALSE(sheet && sheet->isVisible());
      // The pointer is only compared, never followed, since the page may be gone after the exit.
      if (c.exit == Exit::Back || c.exit == Exit::RouterGo) EXPECT_NE(router->currentPage(), page);
    }
    EXPECT_EQ(stored(), expected);
    // A sheet kept open by the refusal is closed before its window is destroyed.
    if (sheet) sheet->done(0);
    routed.reset();
    router.reset();
    settle();
    // The building's row is kept and only its address emptied, as the next case types into that
    // same row; dwellings and library rows are inserted again, so they are deleted.
    dossierDb().execute("DELETE FROM logements_dpeic");
    dossierDb().execute("DELETE FROM parois_types_dpeic");
    dossierDb().execute("DELETE FROM menuiseries_types_dpeic");
    dossierDb().execute("UPDATE immeubles_dpeic SET adresse = ''");
  }
}

// An answer tapped on the visit (a wall seen, a floor type) whose write fails stays shown
// as tapped through the page's rebuilds, and the back arrow stores it once it can.
TEST_F(DpeicWaysOutTest, AVisitAnswerWhoseWriteFailedStaysAndIsStoredOnTheWayOut) {
  // One dwelling and one wall, so the page holds a single confirmation selector to tap.
  const QString logement = repo().insert(DpeicRepository::kLogements, {{"numero_lot", "1"}, {"ordre", 0}});
  const QString mur = repo().insert(DpeicRepository::kParoisTypes, {{"code", "M1"}, {"type_paroi", "mur-exterieur"}});
  repo().updateReleve(logement, {{"notes", ""}});
  DossierPage* page = open("/missions/m1/dpeic/visites/" + logement);
  ASSERT_NE(page, nullptr);
  settle();
  auto* segments = page->findChild<SegmentedSelector*>("confirmation");
  ASSERT_NE(segments, nullptr);
  // The answers live in the visit record, so it is that table which has to refuse.
  refuseWrites(DpeicRepository::kReleves);
  segments->segment("vu-isole")->click();
  settle();
  EXPECT_EQ(snack(), "Enregistrement impossible : disque plein");
  page->rebuild();
  // The same selector is read after the rebuild, and it must show the tap although the stored
  // record has no answer for this wall.
  EXPECT_EQ(segments->value(), "vu-isole");
  // The first attempt to leave meets the refusal again and must not move; the second, after it is
  // lifted, stores the answer and goes.
  page->goBack();
  settle();
  EXPECT_EQ(router->currentPage(), page) << "the back arrow stays while the answer is not stored";
  allowWrites();
  page->goBack();
  settle();
  EXPECT_NE(router->currentPage(), page);
  EXPECT_EQ(json::text(DpeicRepository::jsonMap(repo().releve(logement).value("confirmations_parois")),
                       json::str(mur).c_str()),
            "vu-isole");
}

// A count, a photo or the visited mark, on the inventory and the visit: each sets what the
// user sees, so a write that failed stays shown through a rebuild of the page and is
// stored once, as shown, by the way out (or keeps the page while it still fails).
TEST_F(DpeicWaysOutTest, ACountAPhotoOrTheVisitedMarkWhoseWriteFailedIsStoredAsShownOnTheWayOut) {
  // The changes of this test are single clicks instead of typed text, each leading to a definite
  // value: a count, a number of photos or a flag.
  enum class Kind { InventoryPlus, InventoryMinus, VisitPlus, VisitMinus, PhotoAdd, PhotoRemove, Visited };
  // Works is the reference, FailsOnce lifts the refusal before leaving, and StillFails leaves with
  // it in place.
  enum class Write { Works, FailsOnce, StillFails };
  using Exit = WayOut;
  const QList<Exit> exits{Exit::Back, Exit::RouterGo, Exit::PageDestroyed, Exit::WindowClosing};
  for (Kind kind : {Kind::InventoryPlus, Kind::InventoryMinus, Kind::VisitPlus, Kind::VisitMinus, Kind::PhotoAdd,
                    Kind::PhotoRemove, Kind::Visited})
    for (Write write : {Write::Works, Write::FailsOnce, Write::StillFails}) {
      // Rotates the exits over the 21 pairs instead of trying each exit with each pair. PhotoAdd
      // (4) with StillFails (2) gives 6 % 4 = 2, the destroyed page; Visited (6) with StillFails
      // gives 8 % 4 = 0, the back arrow.
      const Exit exit = exits[(int(kind) + int(write)) % exits.size()];
      SCOPED_TRACE(QString("kind %1, write %2, exit %3").arg(int(kind)).arg(int(write)).arg(int(exit)).toStdString());
      const QString logement = repo().insert(DpeicRepository::kLogements, {{"numero_lot", "1"}, {"ordre", 0}});
      // Complete in dimensions, material and glazing, since a counted type that lacks some of
      // these would block the visited mark.
      const QString f1 = repo().insert(
          DpeicRepository::kMenuiseriesTypes,
          {{"code", "F1"}, {"largeur", 1.2}, {"hauteur", 1.0}, {"materiau", "PVC"}, {"type_vitrage", "Double"}});
      repo().updateReleve(logement, {{"notes", ""}});
      // Starting at 2 lets plus and minus give distinct results, 3 and 1, and keeps the type in
      // the list after a minus.
      DpeicVisite(repo()).placerMenuiserie(logement, f1, 2);
      const bool inventory = kind == Kind::InventoryPlus || kind == Kind::InventoryMinus;
      DossierPage* page = open(inventory ? "/missions/m1/dpeic/inventaire" : "/missions/m1/dpeic/visites/" + logement);
      ASSERT_NE(page, nullptr);
      settle();
      QString orientation;
      if (inventory) {
        auto* screen = static_cast<DpeicInventaireScreen*>(page);
        screen->setCurrentTab(1);
        settle();
        // Counts are kept for each orientation, so the starting count has to be set for the one
        // the screen is showing, or its card would not display it.
        orientation = screen->orientation();
        DpeicInventaire(repo()).setComptage(f1, orientation, 2);
        // The count was written straight through the repository, so the page is made to show it
        // before the click that builds on it.
        page->rebuild();
        settle();
      }
      // Looked up by id at each use, because a rebuild may replace the card. The two pages name
      // the card and its id property differently.
      const auto card = [&]() -> QWidget* {
        for (QWidget* w : page->findChildren<QWidget*>(inventory ? "menuiserieType" : "menuiserieCard"))
          if (w->property(inventory ? "rowId" : "typeId").toString() == f1) return w;
        return nullptr;
      };
      const auto addPhoto = [&] {
        // The picker is given its answer beforehand, so choosing from the library in the sheet
        // returns this small picture without a system dialog.
        picker->image = PickedImage{"facade.jpg", jpegBytes({8, 8})};
        page->findChild<QPushButton*>("photoButton")->click();
        for (auto* row : openSheet()->findChildren<QPushButton*>("sheetRow"))
          if (row->text() == "Choisir dans la photothèque") row->click();
        settle();
      };
      const auto photosShown = [&] {
        int n = 0;
        // Hidden thumbnails are left out, so the number is what the user sees and not how many
        // widgets exist.
        for (PhotoThumb* t : page->findChildren<PhotoThumb*>())
          if (!t->isHidden()) ++n;
        return n;
      };
      // A removal needs a photo to start from; it is added while writes still work, so the store
      // holds one photo before the refusal.
      if (kind == Kind::PhotoRemove) addPhoto();
      // The second reader stays empty for the visited mark, which has no value to read on the
      // page; the checks that use it test for that first.
      std::function<int()> stored, shown;
      int expected = 0;
      QString table = DpeicRepository::kReleves;
      switch (kind) {
        case Kind::InventoryPlus:
        case Kind::InventoryMinus:
          stored = [&] { return DpeicInventaire(repo()).comptage(f1, orientation); };
          shown = [&] { return card()->findChild<QLabel*>("compte")->text().toInt(); };
          expected = kind == Kind::InventoryPlus ? 3 : 1;
          table = DpeicRepository::kComptages;
          break;
        case Kind::VisitPlus:
        case Kind::VisitMinus:
          stored = [&] {
            const auto placees = DpeicRepository::menuiseriesPlacees(repo().releve(logement).value("menuiseries_placees"));
            // Only f1 was placed in this dwelling, so the first entry is its count; an empty list
            // means zero.
            return placees.isEmpty() ? 0 : placees.first().nb;
          };
          shown = [&] { return card()->findChild<QLabel*>("compte")->text().toInt(); };
          expected = kind == Kind::VisitPlus ? 3 : 1;
          break;
        case Kind::PhotoAdd:
        case Kind::PhotoRemove:
          stored = [&] { return int(DpeicRepository::jsonList(repo().releve(logement).value("photos")).size()); };
          shown = photosShown;
          expected = kind == Kind::PhotoAdd ? 1 : 0;
          break;
        case Kind::Visited:
          stored = [&] { return repo().byId(DpeicRepository::kLogements, logement)->value("visite").toInt(); };
          expected = 1;
          table = DpeicRepository::kLogements;
          break;
      }
      const int before = stored();
      // Guards the test itself: if the starting value were already the expected one, the checks
      // after the exit would pass without anything being stored.
      ASSERT_NE(before, expected);
      if (write != Write::Works) refuseWrites(table);
      QPointer<DossierPage> alive(page);
      switch (kind) {
        case Kind::InventoryPlus:
        case Kind::VisitPlus: card()->findChild<QToolButton*>("plus")->click(); break;
        case Kind::InventoryMinus:
        case Kind::VisitMinus: card()->findChild<QToolButton*>("moins")->click(); break;
        case Kind::PhotoAdd: addPhoto(); break;
        case Kind::PhotoRemove: {
          const auto thumbs = page->findChildren<PhotoThumb*>();
          ASSERT_EQ(thumbs.size(), 1);
          // Asks for the deletion as the user would; the photo is removed once the confirmation is
          // answered.
          thumbs.first()->askDelete();
          ASSERT_TRUE(answer("Supprimer"));
          break;
        }
        case Kind::Visited: buttonWithText(page, "Marquer comme visité")->click(); break;
      }
      settle();
      if (write == Write::Works) {
        EXPECT_EQ(stored(), expected);
      } else {
        EXPECT_EQ(snack(), "Enregistrement impossible : disque plein");
        EXPECT_EQ(stored(), before);
        ASSERT_TRUE(alive) << "a mark not stored keeps the page";
        // The store still has the old value at this point, so the page must take what it shows
        // from the pending change.
        page->rebuild();
        settle();
        if (shown) EXPECT_EQ(shown(), expected) << "shown as set, through a rebuild";
      }
      if (write == Write::FailsOnce) allowWrites();
      // The visited mark closes the page once it is stored.
      const bool closed = kind == Kind::Visited && write == Write::Works;
      // When the mark was stored the page has already closed, and the short-circuit avoids leaving
      // a page that is gone.
      const bool windowWouldClose = closed || leave(page, exit);
      settle();
      if (write == Write::StillFails) {
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(windowWouldClose, exit != Exit::WindowClosing);
        // A destroyed page can keep nothing, so for that exit the test checks no more than that
        // the store is unchanged.
        if (exit != Exit::PageDestroyed) {
          ASSERT_TRUE(alive);
          EXPECT_EQ(router->currentPage(), page);
          if (shown) EXPECT_EQ(shown(), expected);
          allowWrites();
          EXPECT_TRUE(alive->edits()->flush());
          // The value set is stored, not the click replayed: a plus from 2 gives 3 however many
          // times the write was attempted.
          EXPECT_EQ(stored(), expected);
        }
      } else {
        EXPECT_TRUE(windowWouldClose);
        if (closed || exit == Exit::Back || exit == Exit::RouterGo) EXPECT_NE(router->currentPage(), page);
        EXPECT_EQ(stored(), expected);
      }
      // This path has not lifted its refusal yet. Left in place, the triggers would clash by name
      // with the next refusal and could stop the next round's inserts.
      if (write == Write::StillFails && exit == Exit::PageDestroyed) allowWrites();
      routed.reset();
      router.reset();
      settle();
      // Clears the counts and visit records along with their rows, so that each round starts with
      // the numbers it sets itself.
      dossierDb().execute("DELETE FROM logements_dpeic");
      dossierDb().execute("DELETE FROM menuiseries_types_dpeic");
      dossierDb().execute("DELETE FROM comptages_menuiseries_dpeic");
      dossierDb().execute("DELETE FROM releves_logements_dpeic");
    }
}

}  // namespace
