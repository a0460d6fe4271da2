/*
 * Drives the dpeic inventory page end to end: rows go in through the repository, the page is
 * opened by its route, widgets are clicked or typed in, and both the stored rows and the texts
 * shown are checked. The tests share one dossier, "m1", which the repository, the page and the raw
 * database all reach through the fixture's scope. Change notices and deferred work run in the
 * event loop, so an action is followed by settle() before its effect is read. Several tests also
 * count builds and rows read, to hold the page to updates in place.
 */
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/navigation/router.h"
#include "features/dpeic/dpeic_inventaire_screen.h"
#include "features/dpeic/dpeic_logiciel_export.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/termites/termites_providers.h"
#include "platform/image_picker.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/empty_state.h"
#include "shared/photo_thumb.h"
#include "shared/snack_bar.h"
#include "shared/zip_reader.h"
#include "support/dossier_screen_fixture.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/work_counts.h"

namespace {

// Joins the dossier fixture to a router of its own and small helpers that find widgets by object
// name. The object names, the "rowId" property and the button texts are thus part of what the
// tests rely on: renaming one in the page breaks them.
class DpeicInventaireScreenTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  DpeicInventaireScreenTest() {
    // The choice lists are replaced in the constructor, before a page can read them. With two
    // entries each, the indexes in the tests are known: the combo boxes put a blank entry first,
    // so "iti" is index 1 and "brique" index 2, and a value such as "pise" is in no entry.
    scope.override(dpeicDataProvider, std::make_shared<Json>(Json::parse(R"({
      "COMPOSITIONS_MURS": [{"value": "beton", "label": "Béton banché"}, {"value": "brique", "label": "Brique pleine"}],
      "ISOLATION_TYPES": [{"value": "iti", "label": "ITI"}, {"value": "ite", "label": "ITE"}]})")));
  }
  // "m1" is the dossier named in the route that open() pushes, so what is written here is what the
  // page shows.
  DpeicRepository& repo() { return *scope.read(dpeicRepoProvider, QString("m1")); }
  // Reads the row again at each call, so a check sees what is stored now. The result of byId() is
  // dereferenced without a test: the row must exist. Where a row may be gone, the tests call
  // repo().byId() themselves.
  SqlRow row(const char* table, const QString& id) { return *repo().byId(table, id); }

  // The inventory as its route opens it, in a router of its own.
  DpeicInventaireScreen* open() {
    // The widget came from the old router, so it goes before that router is replaced. A test may
    // call open() twice; pointers to the earlier page and its widgets are then dangling.
    routed.reset();
    router = std::make_unique<Router>(scope);
    routed.reset(router->widget());
    routed->resize(1000, 800);
    routed->show();
    router->push("/missions/m1/dpeic/inventaire");
    // The page may not be in place when push() returns, hence the wait on the type of the current
    // page. If another page is current at the end, the cast gives null, which callers can assert
    // on.
    waitFor([&] { return qobject_cast<DpeicInventaireScreen*>(router->currentPage()) != nullptr; });
    return qobject_cast<DpeicInventaireScreen*>(router->currentPage());
  }
  QStringList tabs(DpeicInventaireScreen* screen) {
    QStringList out;
    auto* bar = screen->findChild<QTabBar*>("inventaireTabs");
    // Without a tab bar the list stays empty, so comparing the whole list reports a failure
    // instead of reading through null.
    for (int i = 0; bar && i < bar->count(); ++i) out << bar->tabText(i);
    return out;
  }
  QWidget* sheet(const char* name) {
    // Hidden sheets are passed over, so a closed one that is still in the widget tree does not
    // count. That is what lets a test check that a sheet has closed by expecting null.
    for (auto* s : routed->findChildren<BottomSheet*>())
      if (s->isVisible())
        if (auto* content = s->findChild<QWidget*>(name)) return content;
    return nullptr;
  }
  static void type(QWidget* form, const char* field, const QString& text) {
    auto* edit = form->findChild<QLineEdit*>(field);
    // An ASSERT returns from this helper only, not from the test that called it: the test goes on
    // after a field that was not found. The same holds for choose().
    ASSERT_NE(edit, nullptr) << field;
    edit->setFocus();
    // The old text is selected and erased before the new one is typed, so a field that held
    // something passes through empty first. On an empty field the Backspace changes nothing, which
    // matters where the reads per key are counted.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, text);
    settle();
  }
  static void choose(QWidget* form, const char* chips, const QString& value) {
    auto* wrap = form->findChild<ChoiceChips*>(chips);
    ASSERT_NE(wrap, nullptr) << chips;
    ASSERT_NE(wrap->chipFor(value), nullptr) << value.toStdString();
    // chipFor() is asked again here rather than kept. The click may lead to a form with parts
    // shown or hidden, so a caller should look up chips again after choose() instead of holding on
    // to them.
    wrap->chipFor(value)->click();
    settle();  // the chosen value is handled
    settle();  // the form drawn again is shown
  }
  static QString text(QWidget* w, const char* name) {
    auto* label = w->findChild<QLabel*>(name);
    return label ? label->text() : QString("<none>");
  }
  static QStringList subtitles(QWidget* screen, const char* cards) {
    QStringList out;
    // One entry per card, in the order findChildren() returns them, so the expected lists fix both
    // the number of cards and their order.
    for (auto* c : screen->findChildren<ClickableCard*>(cards)) out << text(c, "cardSubtitle");
    return out;
  }

  // Members are destroyed in reverse order, so the widget goes before the router that made it, as
  // in open(). Keep this order of declaration.
  std::unique_ptr<Router> router;
  std::unique_ptr<QWidget> routed;
};

TEST_F(DpeicInventaireScreenTest, TabsCountTheLibrariesAndNewWallsTakeTheCurrentOrientation) {
  // M1 has no type_paroi and is still counted and shown as "Mur extérieur". M2 has neither size
  // nor orientation, and PB1 is a floor that must stay out of the wall count: hence "Murs (2)" and
  // "Plancher bas (1)".
  repo().insert(DpeicRepository::kParoisTypes, {{"code", "M1"}, {"orientation", "Nord"}, {"composition", "Béton"},
                                                {"longueur", 4}, {"hauteur", 2.5}, {"surface_brute", 10},
                                                {"isolation", "ITE"}});
  repo().insert(DpeicRepository::kParoisTypes, {{"code", "M2"}, {"type_paroi", "mur-lnc"}});
  repo().insert(DpeicRepository::kParoisTypes, {{"code", "PB1"}, {"type_paroi", "plancher-bas"}});
  repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F1"}});
  repo().insert(DpeicRepository::kPonts, {{"type_pont", "refend"}, {"longueur", 2}, {"psi", 0.5}});
  DpeicInventaireScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), "Inventaire (BETA)");
  EXPECT_EQ(tabs(screen), (QStringList{"Murs (2)", "Menuiseries (1)", "Plancher bas (1)", "Plancher haut (0)",
                                       "Ponts therm. (1)", "Album photo"}));
  // A value that is not set is shown in three ways: a dash for the orientation, nothing at all for
  // the size and surface, and "isolation ?" for the insulation.
  EXPECT_EQ(subtitles(screen, "paroiCard"),
            (QStringList{"Nord · Mur extérieur · 4×2,5 m · 10,0 m² · ITE", "— · Mur LNC · isolation ?"}));
  const auto cards = screen->findChildren<ClickableCard*>("paroiCard");
  EXPECT_EQ(text(cards[1], "cardTitle"), "Composition non renseignée");
  // "Sud" is selected before anything is chosen. The next step picks another orientation so that
  // the new wall can be told from one that took the default.
  EXPECT_EQ(screen->findChild<ChoiceChips*>("orientations")->selected(), "Sud");

  choose(screen, "orientations", "NE");
  screen->findChild<QPushButton*>("ajouterParoi")->click();
  settle();
  QWidget* form = sheet("paroiSheet");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(routed.get()), "");
  EXPECT_EQ(text(form, "sheetHeader"), "M3 — Mur");
  // The wall is looked up while its sheet is still open: the row is stored by the press on the
  // button, not by closing the sheet. Its code follows M1 and M2; PB1 does not count, as floors
  // have a numbering of their own.
  const auto walls = repo().list(DpeicRepository::kParoisTypes, "code = ?", {"M3"});
  ASSERT_EQ(walls.size(), 1u);
  EXPECT_EQ(walls[0].value("orientation").toString(), "NE");
  EXPECT_EQ(walls[0].value("type_paroi").toString(), "mur-exterieur");
  EXPECT_EQ(tabs(screen)[0], "Murs (3)");
  buttonWithText(form, "Fermer")->click();
  settle();

  // The first card is M1, which the check on its code confirms after the answer. Pressing the
  // button only asks; the row and the tab count change once "Supprimer" is answered.
  screen->findChildren<ClickableCard*>("paroiCard")[0]->findChild<QToolButton*>("supprimer")->click();
  settle();
  EXPECT_EQ(tabs(screen)[0], "Murs (3)") << "nothing goes before the answer";
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_EQ(tabs(screen)[0], "Murs (2)");
  EXPECT_EQ(repo().list(DpeicRepository::kParoisTypes, "code = ?", {"M1"}).size(), 0u);

  // The inventory's trash brings the wall type back.
  QWidget* trash = openTrash(screen);
  ASSERT_NE(trash, nullptr);
  EXPECT_TRUE(labelTexts(trash).contains("Paroi M1"));
  trash->findChild<QToolButton*>("restaurer")->click();
  settle();
  EXPECT_EQ(tabs(screen)[0], "Murs (3)");
  EXPECT_EQ(repo().list(DpeicRepository::kParoisTypes, "code = ?", {"M1"}).size(), 1u);
  // The trash sheet is closed by hand before the cards are used again, since restoring leaves it
  // open or not without the test relying on either.
  if (auto* sheet = qobject_cast<BottomSheet*>(trash->window()->findChild<BottomSheet*>())) sheet->done(0);
  settle();
  const QString m1 = repo().list(DpeicRepository::kParoisTypes, "code = ?", {"M1"})[0].value("id").toString();
  // The card is found by its row id, so the test does not depend on where a restored wall stands
  // in the list.
  for (ClickableCard* card : screen->findChildren<ClickableCard*>("paroiCard"))
    if (card->property("rowId").toString() == m1) card->findChild<QToolButton*>("supprimer")->click();
  settle();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_EQ(tabs(screen)[0], "Murs (2)");
  EXPECT_EQ(repo().list(DpeicRepository::kParoisTypes, "code = ?", {"M1"}).size(), 0u);

  // The same button adds to the library of the current tab: here the new row is PH1, a ceiling,
  // where on the wall tab it was M3.
  screen->findChild<QTabBar*>("inventaireTabs")->setCurrentIndex(DpeicInventaireScreen::planchersHauts);
  settle();
  auto* empty = screen->findChild<EmptyState*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), "Aucun élément");
  EXPECT_EQ(empty->message(), "Ajoutez les Plafonds / planchers hauts types de l'immeuble.");
  screen->findChild<QPushButton*>("ajouterParoi")->click();
  settle();
  ASSERT_NE(sheet("paroiSheet"), nullptr);
  EXPECT_EQ(text(sheet("paroiSheet"), "sheetHeader"), "PH1 — Plancher haut");
  EXPECT_EQ(sheet("paroiSheet")->findChild<ChoiceChips*>("orientation"), nullptr);  // walls only
}

TEST_F(DpeicInventaireScreenTest, WallSheetWritesEachFieldAsItChanges) {
  const QString id = repo().insert(DpeicRepository::kParoisTypes,
                                   {{"code", "M1"}, {"orientation", "Sud"}, {"composition", "pise"}});
  DpeicInventaireScreen* screen = open();
  screen->editParoi(id, "mur");
  settle();
  QWidget* form = sheet("paroiSheet");
  ASSERT_NE(form, nullptr);
  auto surface = [&] { return form->findChild<QLineEdit*>("surface_brute")->text(); };

  // With a length and no height there is no product, so the surface stays null rather than 0. Once
  // the height is typed, 4 × 2.5 gives 10, both in the field and in the row.
  type(form, "longueur", "4");
  EXPECT_TRUE(row(DpeicRepository::kParoisTypes, id).value("surface_brute").isNull());
  type(form, "hauteur", "2,5");
  EXPECT_EQ(surface(), "10");
  EXPECT_DOUBLE_EQ(row(DpeicRepository::kParoisTypes, id).value("surface_brute").toDouble(), 10);
  // The field is emptied on the way to "x,", yet the stored length must still be 4 at the end and
  // the surface still 10. A text that can't be read changes neither the value nor what was derived
  // from it.
  type(form, "longueur", "x,");  // unreadable: refused with a message, the text stays
  EXPECT_DOUBLE_EQ(row(DpeicRepository::kParoisTypes, id).value("longueur").toDouble(), 4);
  EXPECT_EQ(form->findChild<QLineEdit*>("longueur")->text(), "x,");
  EXPECT_DOUBLE_EQ(row(DpeicRepository::kParoisTypes, id).value("surface_brute").toDouble(), 10);
  // A surface typed by hand replaces the product, and a point is read like a comma. It holds until
  // a side is typed again: the next two lines bring it back to a product.
  type(form, "surface_brute", "12.4");
  EXPECT_DOUBLE_EQ(row(DpeicRepository::kParoisTypes, id).value("surface_brute").toDouble(), 12.4);
  type(form, "longueur", "2,8");
  type(form, "hauteur", "90");
  // In double precision 2.8 × 90 is 251.99999999999997, so showing the raw product would put that
  // tail in the field.
  EXPECT_EQ(surface(), "252") << "2.8 × 90 shown to the hundredth";
  // An unreadable length followed by a typed surface leaves 2.8, 90 and 12.4 stored together. The
  // card at the end of the test shows all three, so nothing after this may compute 252 again.
  type(form, "longueur", "x,");
  type(form, "surface_brute", "12.4");
  type(form, "epaisseur_isolant", "12,5");
  EXPECT_DOUBLE_EQ(row(DpeicRepository::kParoisTypes, id).value("epaisseur_isolant").toDouble(), 12.5);

  // "pise" is in no entry: nothing shown until a choice is made.
  auto* composition = form->findChild<QComboBox*>("composition");
  EXPECT_EQ(composition->currentText(), "");
  // The blank entry plus the two of the fixture: the unknown "pise" is not added to the list.
  EXPECT_EQ(composition->count(), 3);
  composition->setCurrentIndex(2);
  // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the user, so
  // the test sends it. Below, only the signal is sent for the insulation, so the value stored must
  // come from the index it carries.
  Q_EMIT composition->activated(2);
  EXPECT_EQ(row(DpeicRepository::kParoisTypes, id).value("composition").toString(), "brique");
  auto* isolation = form->findChild<QComboBox*>("isolation");
  Q_EMIT isolation->activated(1);
  EXPECT_EQ(row(DpeicRepository::kParoisTypes, id).value("isolation").toString(), "iti");

  // The label exists only for some wall types: absent for a wall with no type, it comes with
  // "mur-lnc", and reads 1,00 while no area is given.
  EXPECT_EQ(form->findChild<QLabel*>("bCalcule"), nullptr);
  choose(form, "orientation", "Ouest");
  choose(form, "type_paroi", "mur-lnc");
  EXPECT_EQ(row(DpeicRepository::kParoisTypes, id).value("orientation").toString(), "Ouest");
  ASSERT_NE(form->findChild<QLabel*>("bCalcule"), nullptr);
  EXPECT_EQ(text(form, "bCalcule"), "1,00");
  struct Step {
    const char* field;
    QString typed;  // empty: the box "Aiu isolée" is ticked
    QString shown;
  };
  // The steps build on each other, so their order matters. With aiu 10 alone the result is 0,00.
  // With aue 5 it is 0,33, that is 5 / 15. Once the box is ticked it is 0,67, that is 10 / 15.
  // With aiu back to 0 it is 1,00, as when no area was given.
  for (const Step& step : {Step{"aiu", "10", "0,00"}, Step{"aue", "5", "0,33"}, Step{"aiu_isolee", "", "0,67"},
                           Step{"aiu", "0", "1,00"}}) {
    if (step.typed.isEmpty()) form->findChild<QCheckBox*>(step.field)->click();
    else type(form, step.field, step.typed);
    settle();
    EXPECT_EQ(text(form, "bCalcule"), step.shown) << step.field;
    const SqlRow r = row(DpeicRepository::kParoisTypes, id);
    // The stored coefficient is compared after rounding to two decimals, since 5 / 15 has no exact
    // value. The override column must stay 0 all along: a computed value is not to be marked as
    // typed.
    EXPECT_EQ(text_format::french(r.value("coefficient_b").toDouble(), 2), step.shown) << step.field;
    EXPECT_EQ(r.value("coefficient_b_override").toInt(), 0);
  }
  EXPECT_EQ(row(DpeicRepository::kParoisTypes, id).value("aiu_isolee").toInt(), 1);

  auto* notes = form->findChild<QPlainTextEdit*>("notes");
  notes->setPlainText("Fissure en pied de façade");
  EXPECT_EQ(row(DpeicRepository::kParoisTypes, id).value("notes").toString(), "Fissure en pied de façade");
  buttonWithText(form, "Fermer")->click();
  settle();
  EXPECT_EQ(sheet("paroiSheet"), nullptr);
  // The card shows the stored value "iti", not its label "ITI" from the choice list.
  EXPECT_EQ(subtitles(screen, "paroiCard"), QStringList{"Ouest · Mur LNC · 2,8×90 m · 12,4 m² · iti"});
}

// A wall or window type written elsewhere while its sheet is open (another page, a
// restore) shows in the sheet at once, but for the field being typed in: a value no
// longer stored is never left there to be typed over.
TEST_F(DpeicInventaireScreenTest, WallAndWindowSheetsShowAWriteMadeElsewhereWhileOpen) {
  const QString wall = repo().insert(DpeicRepository::kParoisTypes,
                                     {{"code", "M1"}, {"composition", "beton"}, {"longueur", 4}, {"notes", "Enduit"}});
  const QString window = repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F1"}, {"pose", "Au nu intérieur"}});
  DpeicInventaireScreen* screen = open();
  screen->editParoi(wall, "mur");
  settle();
  QWidget* form = sheet("paroiSheet");
  ASSERT_NE(form, nullptr);
  // The sheet must know which field is being typed in, and a widget has the keyboard focus only in
  // an active window.
  routed->activateWindow();
  QApplication::setActiveWindow(routed.get());
  auto* hauteur = form->findChild<QLineEdit*>("hauteur");
  hauteur->setFocus();
  typeText(hauteur, "2,");  // being typed
  // The write goes straight to the repository, past the sheet, and touches the half-typed height
  // as well as three fields without focus. It thus covers both rules at once: the others follow
  // the row, and "2," stays.
  repo().update(DpeicRepository::kParoisTypes, wall,
                {{"composition", "brique"}, {"longueur", 6}, {"hauteur", 3}, {"notes", "Enduit fissuré"}});
  QApplication::processEvents();  // the dossier tells of the write
  settle();
  EXPECT_EQ(form->findChild<QComboBox*>("composition")->currentData().toString(), "brique");
  EXPECT_EQ(form->findChild<QLineEdit*>("longueur")->text(), "6");
  EXPECT_EQ(hauteur->text(), "2,") << "the field being typed in stays as typed";
  auto* notes = form->findChild<QPlainTextEdit*>("notes");
  EXPECT_EQ(notes->toPlainText(), "Enduit fissuré");
  notes->setFocus();
  notes->moveCursor(QTextCursor::End);
  // Typing goes on from the text written elsewhere. Had the sheet kept "Enduit", this write would
  // have stored "Enduit au nord" over the newer notes; the check on the composition does the same
  // for a field not touched here.
  typeText(notes, " au nord");
  settle();
  EXPECT_EQ(row(DpeicRepository::kParoisTypes, wall).value("notes").toString(), "Enduit fissuré au nord");
  EXPECT_EQ(row(DpeicRepository::kParoisTypes, wall).value("composition").toString(), "brique");
  buttonWithText(form, "Fermer")->click();
  settle();

  screen->editMenuiserie(window);
  settle();
  form = sheet("menuiserieSheet");
  ASSERT_NE(form, nullptr);
  // No field of this sheet was given the focus, so the chips must follow the stored value.
  repo().update(DpeicRepository::kMenuiseriesTypes, window, {{"pose", "En tunnel"}});
  QApplication::processEvents();  // the dossier tells of the write
  settle();
  EXPECT_EQ(form->findChild<ChoiceChips*>("pose")->selected(), "En tunnel");
}

TEST_F(DpeicInventaireScreenTest, WindowTypesAreEditedAndCountedPerFacade) {
  // Two types already hold PF1 and PF2 and none has a code in F. A new type therefore starts as
  // F1, and becomes PF3 when its nature is changed to "porte-fenetre".
  repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "PF1"}, {"nature", "porte-fenetre"}});
  repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "PF2"}, {"nature", "porte-fenetre"}});
  DpeicInventaireScreen* screen = open();
  screen->setCurrentTab(DpeicInventaireScreen::menuiseries);
  settle();
  screen->findChild<QPushButton*>("ajouterMenuiserie")->click();
  settle();
  QWidget* form = sheet("menuiserieSheet");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(routed.get()), "");
  EXPECT_EQ(text(form, "sheetHeader"), "F1 — Menuiserie");
  choose(form, "nature", "porte-fenetre");
  EXPECT_EQ(text(form, "sheetHeader"), "PF3 — Menuiserie");
  type(form, "largeur", "0,9");
  type(form, "hauteur", "2.15");
  choose(form, "pose", "En tunnel");
  choose(form, "materiau", "Alu RPT");
  choose(form, "type_vitrage", "Double FE");
  // The shutter material is offered only while a closure other than "Aucune" is chosen. Hiding the
  // part does not clear the column: "Métal" is still expected in the row below, so it is there if
  // a closure is chosen again.
  EXPECT_EQ(form->findChild<ChoiceChips*>("materiau_volet"), nullptr);
  choose(form, "type_fermeture", "VR");
  choose(form, "materiau_volet", "Métal");
  choose(form, "type_fermeture", "Aucune");
  EXPECT_EQ(form->findChild<ChoiceChips*>("materiau_volet"), nullptr);
  const SqlRow stored = repo().list(DpeicRepository::kMenuiseriesTypes, "code = ?", {"PF3"}).at(0);
  const QString id = stored.value("id").toString();
  EXPECT_EQ(stored.value("nature").toString(), "porte-fenetre");
  EXPECT_DOUBLE_EQ(stored.value("largeur").toDouble(), 0.9);
  EXPECT_DOUBLE_EQ(stored.value("hauteur").toDouble(), 2.15);
  EXPECT_EQ(stored.value("pose").toString(), "En tunnel");
  EXPECT_EQ(stored.value("materiau").toString(), "Alu RPT");
  EXPECT_EQ(stored.value("type_vitrage").toString(), "Double FE");
  EXPECT_EQ(stored.value("materiau_volet").toString(), "Métal");
  buttonWithText(form, "Fermer")->click();
  settle();

  // The type is looked up by row id at each use instead of being held, so the test stands if its
  // widget is replaced, and it gets null once the type is deleted.
  auto type3 = [&]() -> QWidget* {
    for (auto* t : screen->findChildren<QWidget*>("menuiserieType"))
      if (t->property("rowId").toString() == id) return t;
    return nullptr;
  };
  ASSERT_NE(type3(), nullptr);
  EXPECT_EQ(text(type3(), "cardTitle"), "Porte-fenêtre 0,9×2,15 m");
  EXPECT_EQ(text(type3(), "cardSubtitle"), "Alu RPT · Double FE · Aucune");
  // PF1 has only a code and a nature, so its three texts are question marks; the new type above
  // shows "Aucune", a closure that was really chosen.
  EXPECT_EQ(subtitles(screen, "menuiserieCard")[0], "matériau ? · vitrage ? · fermeture ?");
  auto press = [&](const char* button) {
    type3()->findChild<QToolButton*>(button)->click();
    settle();
  };
  press("moins");  // nothing to take away
  // Taking away from zero must not store a row with a count of 0 or less.
  EXPECT_TRUE(repo().list(DpeicRepository::kComptages).empty());
  press("plus");
  press("plus");
  EXPECT_EQ(text(type3(), "compte"), "2");
  // Counts are kept per orientation. The two presses above went to "Sud", so "NO" starts at 0
  // while the total runs over all facades: 2 + 1 gives 3.
  screen->findChild<ChoiceChips*>("orientations")->chipFor("NO")->click();
  settle();
  EXPECT_EQ(screen->orientation(), "NO");
  EXPECT_EQ(text(type3(), "compte"), "0");
  press("plus");
  // Object names are case-sensitive: "Total" finds no label, "total" does.
  EXPECT_EQ(text(type3(), "Total"), "<none>");
  EXPECT_EQ(text(type3(), "total"), "Total 3");
  press("moins");  // 1 → the row goes
  EXPECT_EQ(repo().list(DpeicRepository::kComptages, "orientation = ?", {"NO"}).size(), 0u);
  EXPECT_EQ(text(type3(), "total"), "Total 2");

  type3()->findChild<QToolButton*>("supprimer")->click();
  settle();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_EQ(type3(), nullptr);
  EXPECT_FALSE(repo().byId(DpeicRepository::kMenuiseriesTypes, id));
  EXPECT_EQ(repo().list(DpeicRepository::kComptages).size(), 1u);  // a type's counts stay
}

// The items of the package's sampling-pattern table, read back from the ZIP as the software
// would: Windows-1252 text, each item's columns as (name, value) in document order.
QList<QList<QPair<QString, QString>>> motifsDuPaquet(const QString& zipPath, QString* racine) {
  QFile f(zipPath);
  // EXPECT and not ASSERT, as ASSERT can't be used in a function that returns a value. A file that
  // does not open is reported and the reading goes on.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = ZipReader(f.readAll(), 1 << 20).read("XML/Table_Z_DPE_2020_Echantillonage_Motif.xml");
  QStringDecoder cp1252("windows-1252");
  const QString text = cp1252.decode(bytes);
  EXPECT_FALSE(cp1252.hasError());
  // The reader gets text that is already decoded, so the encoding is checked by the decoder alone,
  // apart from the XML.
  QXmlStreamReader xml(text);
  QList<QList<QPair<QString, QString>>> items;
  // Depth 1 is the root, 2 an item, 3 a column. The item is appended when its start is met, so a
  // column always has a last item to go to.
  int depth = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      ++depth;
      if (depth == 1) *racine = xml.name().toString();
      else if (depth == 2) {
        EXPECT_EQ(xml.name(), QStringLiteral("LiItem_table_Z_DPE_2020_Echantillonage_Motif"));
        items.append(QList<QPair<QString, QString>>());
      } else if (depth == 3) {
        const QString name = xml.name().toString();
        items.last().append(QPair<QString, QString>(name, xml.readElementText()));
        // readElementText() reads up to and including the end of the column, so the loop never
        // meets that end element and the depth is lowered here. Otherwise the second column would
        // come at depth 4 and be skipped. A column holding a nested element is an error for that
        // call, which the last check reports.
        --depth;
      }
    } else if (xml.isEndElement()) {
      --depth;
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return items;
}

TEST_F(DpeicInventaireScreenTest, WindowCountsAreLinkedToTheirWallForTheSoftwarePackage) {
  const QString m1 = repo().insert(DpeicRepository::kParoisTypes,
                                   {{"code", "M1"}, {"type_paroi", "mur-exterieur"}, {"orientation", "Sud"}});
  const QString m2 =
      repo().insert(DpeicRepository::kParoisTypes,
                    {{"code", "M2"}, {"type_paroi", "mur-lnc"}, {"orientation", "NO"}, {"adjacent_a", "garage"}});
  const QString m3 = repo().insert(DpeicRepository::kParoisTypes, {{"code", "M3"}, {"type_paroi", "mitoyen"}});
  const QString ph1 = repo().insert(DpeicRepository::kParoisTypes, {{"code", "PH1"}, {"type_paroi", "plancher-haut"}});
  repo().insert(DpeicRepository::kParoisTypes, {{"code", "PB1"}, {"type_paroi", "plancher-bas"}});
  repo().insert(DpeicRepository::kParoisTypes, {{"code", "M4"}, {"type_paroi", "mur-exterieur"}, {"orientation", "Sud"}});
  const QString f1 = repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F1"}, {"nature", "fenetre"}});
  const QString pe1 = repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "PE1"}, {"nature", "porte-entree"}});
  // Notices still waiting from the inserts would otherwise reach the open page and could add reads
  // to those counted below.
  dossierDb().flushChanges();  // told before the page reads them
  DpeicInventaireScreen* screen = open();
  settle();
  // The tab offers the walls the page holds: shown, it reads none.
  RowsRead wallsRead(dossierDb(), {"parois_types_dpeic"});
  screen->setCurrentTab(DpeicInventaireScreen::menuiseries);
  settle();
  EXPECT_EQ(wallsRead.take().toStdString(), "");
  // The lambdas capture the variable screen by reference, so they work on the new page after the
  // second open().
  auto typeOf = [&](const QString& id) -> QWidget* {
    for (auto* t : screen->findChildren<QWidget*>("menuiserieType"))
      if (t->property("rowId").toString() == id) return t;
    return nullptr;
  };
  auto paroiOf = [&](const QString& id) { return typeOf(id)->findChild<QComboBox*>("paroiComptage"); };
  auto pick = [&](const QString& id, const QString& paroiId) {
    QComboBox* box = paroiOf(id);
    const int at = box->findData(paroiId);
    ASSERT_GE(at, 0) << paroiId.toStdString();
    // As with the other combo boxes, the index is set and then the signal of a user's choice is
    // sent, since setting the index alone does not send it. An empty id picks the entry "Aucune
    // paroi".
    box->setCurrentIndex(at);
    Q_EMIT box->activated(at);
    settle();
  };
  auto press = [&](const QString& id, const char* button) {
    typeOf(id)->findChild<QToolButton*>(button)->click();
    settle();
  };

  // On the south facade: the south wall, the walls of no orientation and the ceilings.
  QStringList offered;
  for (int i = 0; i < paroiOf(f1)->count(); ++i) offered << paroiOf(f1)->itemText(i);
  // The number at the end runs within walls of the same kind and orientation: M1 and M4 are "Sud
  // 1" and "Sud 2". M2 faces north-west and PB1 is a low floor, so neither is offered.
  EXPECT_EQ(offered, (QStringList{"Aucune paroi", "M1 — Mur extérieur Sud 1", "M3 — Mur mitoyen 1",
                                  "M4 — Mur extérieur Sud 2", "PH1 — Plafond 1"}));

  // Linked before the first count: the count keeps the wall.
  pick(f1, m1);
  press(f1, "plus");
  press(f1, "plus");
  press(f1, "plus");
  press(pe1, "plus");
  pick(pe1, m3);
  EXPECT_EQ(paroiOf(pe1)->currentData().toString(), m3);
  wallsRead.take();
  screen->findChild<ChoiceChips*>("orientations")->chipFor("NO")->click();
  settle();
  EXPECT_EQ(wallsRead.take().toStdString(), "") << "another facade offers other walls of those held";
  EXPECT_EQ(paroiOf(f1)->currentIndex(), 0) << "nothing linked on this facade yet";
  EXPECT_GE(paroiOf(f1)->findData(m2), 0);
  EXPECT_LT(paroiOf(f1)->findData(m1), 0) << "a south wall carries no north-west window";
  press(f1, "plus");
  press(f1, "plus");
  pick(f1, m2);
  EXPECT_EQ(repo().list(DpeicRepository::kComptages, "paroi_type_id = ?", {m2}).at(0).value("nb").toInt(), 2);

  // A new screen shows the links as stored.
  screen = open();
  screen->setCurrentTab(DpeicInventaireScreen::menuiseries);
  screen->setOrientation("Sud");
  settle();
  EXPECT_EQ(paroiOf(f1)->currentData().toString(), m1);
  EXPECT_EQ(paroiOf(pe1)->currentData().toString(), m3);

  DpeicLogicielExport exporter(repo(), "REF-m1", "1.1.15", std::nullopt);
  QString racine;
  const auto motifs = motifsDuPaquet(exporter.exportZip(), &racine);
  EXPECT_EQ(racine, "LiTable_Z_DPE_2020_Echantillonage_Motif");
  using Item = QList<QPair<QString, QString>>;
  // Builds an item as the package must hold it. Items are lists of pairs, so the comparison also
  // fixes the order of the columns and the presence of the empty last one.
  auto motif = [](const QString& menuiserie, const QString& code, const QString& element, const QString& paroi,
                  const QString& nom, const QString& nb) {
    return Item{{"LiColonne_clef_Motif", menuiserie}, {"LiColonne_Nom_Motif", code}, {"LiColonne_Elements", element},
                {"LiColonne_Paroie_clefs", paroi},    {"LiColonne_Paroie_Elements", "Mur"},
                {"LiColonne_Paroie_nom", nom},        {"LiColonne_Quantite", nb}, {"LiColonne_ListeNiveaux", ""}};
  };
  // One item per type and facade: F1 on the south, PE1 on the south, F1 on the north-west. M3 has
  // no orientation of its own, so the "Sud" in "Mur M3 Sud" is that of the facade the windows were
  // counted on.
  ASSERT_EQ(motifs.size(), 3);
  EXPECT_EQ(motifs[0], motif(f1, "F1", "Fenêtre", m1, "Mur M1 Sud", "3"));
  EXPECT_EQ(motifs[1], motif(pe1, "PE1", "Porte", m3, "Mur M3 Sud", "1"));
  EXPECT_EQ(motifs[2], motif(f1, "F1", "Fenêtre", m2, "Mur M2 Nord-Ouest", "2"));

  // Unlinked again, or linked to a ceiling.
  pick(pe1, "");
  // The page is on "Sud", so this moves only the south count of F1 to the ceiling. PE1 keeps its
  // count but has no wall, and is left out of the package: three items become two. The north-west
  // link to M2 must stay as it was.
  pick(f1, ph1);
  const auto after = motifsDuPaquet(exporter.exportZip(), &racine);
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(after[0].value(3).second, ph1);
  EXPECT_EQ(after[0].value(4).second, "Plafond");
  EXPECT_EQ(after[0].value(5).second, "Plafond PH1 Sud");
  EXPECT_EQ(after[1].value(3).second, m2);
}

// The wall chosen for the windows of a facade is a field of the form: refused by the
// dossier, it stays chosen through a new showing, going back stays on the page, and it is
// stored as chosen once the dossier takes it.
TEST_F(DpeicInventaireScreenTest, AWallChosenForTheWindowsThatTheDossierRefusesIsKeptAndStoredLater) {
  const QString m1 = repo().insert(DpeicRepository::kParoisTypes,
                                   {{"code", "M1"}, {"type_paroi", "mur-exterieur"}, {"orientation", "Sud"}});
  const QString f1 = repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F1"}, {"nature", "fenetre"}});
  dossierDb().flushChanges();
  // Going back at the end may destroy the page. The guarded pointer then turns null, so the last
  // comparison does not use a dangling address.
  QPointer<DpeicInventaireScreen> screen = open();
  screen->setCurrentTab(DpeicInventaireScreen::menuiseries);
  screen->setOrientation("Sud");
  settle();
  // The trigger makes SQLite abort each insert in the table of counts, with a message that must
  // reach the user in the snack bar. The link needs such an insert, as this facade has no count
  // row yet.
  dossierDb().execute(
      "CREATE TRIGGER plein BEFORE INSERT ON comptages_menuiseries_dpeic BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  // Looked up at each use, since rebuild() may replace the combo box.
  auto paroi = [&] { return screen->findChild<QComboBox*>("paroiComptage"); };
  const int at = paroi()->findData(m1);
  ASSERT_GE(at, 0);
  paroi()->setCurrentIndex(at);
  Q_EMIT paroi()->activated(at);
  settle();
  ASSERT_NE(SnackBar::current(routed.get()), nullptr);
  EXPECT_EQ(SnackBar::current(routed.get())->message(), QString("Enregistrement impossible : disque plein"));
  // Nothing is stored at this point, so a page drawn from the rows alone would show no wall. The
  // choice must be held by the page until it can be written.
  screen->rebuild();
  settle();
  EXPECT_EQ(paroi()->currentData().toString(), m1) << "shown as chosen";

  screen->goBack();
  settle();
  ASSERT_EQ(router->currentPage(), screen.data()) << "going back stays while the write still fails";
  // With the trigger gone, the same goBack() stores the pending choice and then leaves, with no
  // new choice made by the user.
  dossierDb().execute("DROP TRIGGER plein");
  screen->goBack();
  settle();
  EXPECT_NE(router->currentPage(), screen.data());
  const auto links = repo().list(DpeicRepository::kComptages, "menuiserie_type_id = ?", {f1});
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links.at(0).value("paroi_type_id").toString(), m1);
  EXPECT_EQ(links.at(0).value("orientation").toString(), QString("Sud"));
}

TEST_F(DpeicInventaireScreenTest, BridgesStartAutomaticUntilALengthIsTyped) {
  repo().updateImmeuble({{"nb_niveaux", 3}});
  DpeicInventaireScreen* screen = open();
  screen->setCurrentTab(DpeicInventaireScreen::ponts);
  settle();
  EXPECT_EQ(text(screen, "deperditionTotale"), "0,0 W/K");
  screen->findChild<QPushButton*>("ajouterPont")->click();
  settle();
  QWidget* kinds = sheet("pontKindsSheet");
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(routed.get()), "");
  QPushButton* refend = nullptr;
  // The kind is matched by its property and not by the button's text, which also carries the
  // default ψ.
  for (auto* b : kinds->findChildren<QPushButton*>())
    if (b->property("typePont").toString() == "refend") refend = b;
  ASSERT_NE(refend, nullptr);
  EXPECT_TRUE(refend->text().contains("ψ défaut 0,55 W/m·K"));
  refend->click();
  settle();
  const SqlRow added = repo().list(DpeicRepository::kPonts).at(0);
  const QString id = added.value("id").toString();
  // A new bridge is stored with length 0, the default ψ of its kind and the automatic flag set.
  // Typing a length clears the flag, so that the typed length is kept; the button that computes it
  // again sets the flag back.
  EXPECT_DOUBLE_EQ(added.value("longueur").toDouble(), 0);
  EXPECT_DOUBLE_EQ(added.value("psi").toDouble(), 0.55);
  EXPECT_EQ(added.value("calcul_auto").toInt(), 1);
  EXPECT_EQ(screen->findChild<QTabBar*>("inventaireTabs")->tabText(4), "Ponts therm. (1)");

  QWidget* card = screen->findChild<QFrame*>("pontCard");
  ASSERT_NE(card, nullptr);
  type(card, "longueur", "12,5");
  type(card, "psi", "0.4");
  SqlRow r = row(DpeicRepository::kPonts, id);
  EXPECT_DOUBLE_EQ(r.value("longueur").toDouble(), 12.5);
  EXPECT_EQ(r.value("calcul_auto").toInt(), 0);
  EXPECT_DOUBLE_EQ(r.value("psi").toDouble(), 0.4);
  screen->rebuild();
  settle();
  // 12.5 × 0.4 is 5.0: the total uses the typed ψ, not the default 0.55, which would give 6.9.
  EXPECT_EQ(text(screen, "deperditionTotale"), "5,0 W/K");

  buttonWithText(screen, "Recalculer la longueur auto")->click();
  settle();
  r = row(DpeicRepository::kPonts, id);
  EXPECT_EQ(r.value("calcul_auto").toInt(), 1);
  // The expected length is asked of the repository, so the test checks that the button stores the
  // automatic length without fixing how it is computed.
  EXPECT_DOUBLE_EQ(r.value("longueur").toDouble(), repo().longueurAutoPont("refend"));
  // The card is looked up again, as the pointer taken before rebuild() may no longer be valid.
  screen->findChild<QFrame*>("pontCard")->findChild<QToolButton*>("supprimer")->click();
  settle();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_EQ(screen->findChild<QFrame*>("pontCard"), nullptr);
  EXPECT_TRUE(repo().list(DpeicRepository::kPonts).empty());
}

TEST_F(DpeicInventaireScreenTest, AlbumStoresPhotosAndDeletesTheFileOnLongPress) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  picker->image = PickedImage{"facade.png", png};
  QDir().mkpath(dossierDir() + "/photos");
  // It lies in the same folder as the album but does not start with "dpeic_album_". It must
  // neither be listed nor go when the album's photo is deleted, which the checks on one file and
  // on its existence cover.
  QFile other(dossierDir() + "/photos/dpeic_logement_1.png");  // a dwelling's photo: not in the album
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write(png);
  other.close();

  DpeicInventaireScreen* screen = open();
  screen->setCurrentTab(DpeicInventaireScreen::album);
  settle();
  auto* empty = screen->findChild<EmptyState*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), "Aucune photo");
  screen->findChild<QPushButton*>("ajouterPhoto")->click();
  auto* source = routed->findChild<BottomSheet*>();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(routed.get()), "");
  // The picker was given its image at the start, so choosing the library stores that PNG without a
  // system dialog.
  for (auto* row : source->findChildren<QPushButton*>("sheetRow"))
    if (row->text() == "Choisir dans la photothèque") row->click();
  settle();
  const QStringList files = DpeicInventaireScreen::albumFiles(dossierDir());
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(QFileInfo(files[0]).fileName().startsWith("dpeic_album_"));
  auto* thumb = screen->findChild<PhotoThumb*>();
  ASSERT_NE(thumb, nullptr);
  EXPECT_TRUE(thumb->hasPhoto());
  EXPECT_EQ(thumb->size(), QSize(96, 96));

  // The button is held down until a dialog is visible, and released after that: the question must
  // come from the long press itself, not from the release.
  QTest::mousePress(thumb, Qt::LeftButton);
  EXPECT_EVENTUALLY_TRUE([&] {
    for (auto* d : routed->findChildren<QDialog*>())
      if (d->isVisible()) return true;
    return false;
  }());
  QTest::mouseRelease(thumb, Qt::LeftButton);
  bool answered = false;
  for (QDialog* d : routed->findChildren<QDialog*>())
    if (d->isVisible())
      if (QPushButton* b = buttonWithText(d, "Supprimer")) {
        b->click();
        answered = true;
      }
  ASSERT_TRUE(answered);
  settle();
  // Deleting takes the file off the disk, not just the thumbnail, and brings the empty state back.
  EXPECT_FALSE(QFile::exists(files[0]));
  EXPECT_TRUE(QFile::exists(other.fileName()));
  EXPECT_NE(screen->findChild<EmptyState*>(), nullptr);
}

// The inventory follows its rows in place: a write from another screen is read alone (the
// library it touched) without a build, sets the texts of the card of the row that changed
// and adds one card for a new row, and the page then shows what a page built anew shows; a
// counter tap and a length typed change their labels and fields only, and the page is not
// built again.
TEST_F(DpeicInventaireScreenTest, CardsFollowTheirRowsInPlace) {
  const QString m1 = repo().insert(DpeicRepository::kParoisTypes, {{"code", "M1"}, {"composition", "Béton"}});
  const QString m2 = repo().insert(DpeicRepository::kParoisTypes, {{"code", "M2"}, {"composition", "Brique"}});
  const QString f1 = repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F1"}});
  const QString f2 = repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F2"}});
  const QString pont = repo().insert(DpeicRepository::kPonts, {{"type_pont", "refend"}, {"longueur", 2}, {"psi", 0.5}});
  dossierDb().flushChanges();  // told before the page reads them
  DpeicInventaireScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  const auto activate = [&] {
    routed->activateWindow();
    QApplication::setActiveWindow(routed.get());
    settle();
  };
  activate();
  // Maps row ids to widget addresses. Comparing two such maps tells a card that was updated in
  // place from one that was made again with the same texts.
  auto cards = [&](const char* name) {
    QHash<QString, QWidget*> out;
    for (QWidget* c : screen->findChildren<QWidget*>(name)) out.insert(c->property("rowId").toString(), c);
    return out;
  };
  const QHash<QString, QWidget*> walls = cards("paroiCard");
  ASSERT_EQ(walls.size(), 2);
  const int builds = screen->buildCount();
  RowsRead reads(dossierDb(), {"parois_types_dpeic", "menuiseries_types_dpeic", "ponts_thermiques_dpeic"});

  repo().update(DpeicRepository::kParoisTypes, m1, {{"composition", "Pisé"}});
  repo().insert(DpeicRepository::kParoisTypes, {{"code", "M3"}});
  // Drops the reads made by the two writes themselves, so that what is counted next belongs to the
  // page alone.
  reads.take();
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  // M1, M2 and the new M3, read once. The two writes are told together, hence one update in place
  // and not two.
  EXPECT_EQ(reads.take().toStdString(), "parois_types_dpeic:3") << "the walls alone";
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->inPlaceCount(), 1);
  const QHash<QString, QWidget*> after = cards("paroiCard");
  EXPECT_EQ(after.size(), 3);
  EXPECT_EQ(after.value(m2), walls.value(m2));
  EXPECT_EQ(after.value(m1), walls.value(m1)) << "its texts set in place";
  EXPECT_EQ(text(after.value(m1), "cardTitle"), "Pisé");
  EXPECT_EQ(tabs(screen)[0], "Murs (3)");
  {
    // The page built for comparison lives in a block of its own, so it is gone before the next
    // reads are counted.
    DpeicInventaireScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
  }
  // The window is made active again after the other page, since the check on focusWidget() further
  // down needs the focus to be in it.
  activate();

  screen->setCurrentTab(DpeicInventaireScreen::menuiseries);
  settle();
  const QHash<QString, QWidget*> types = cards("menuiserieType");
  ASSERT_EQ(types.size(), 2);
  RowsRead countReads(dossierDb(), {"parois_types_dpeic", "menuiseries_types_dpeic", "ponts_thermiques_dpeic",
                                    "comptages_menuiseries_dpeic"});
  types.value(f1)->findChild<QToolButton*>("plus")->click();
  settle();
  types.value(f1)->findChild<QToolButton*>("plus")->click();
  settle();
  EXPECT_EQ(countReads.take().toStdString(), "comptages_menuiseries_dpeic:10")
      << "the count rows alone, written and shown: no library is read";
  // Equal maps mean the same widgets: two taps changed the labels without replacing a card.
  EXPECT_EQ(cards("menuiserieType"), types);
  EXPECT_EQ(text(types.value(f1), "compte"), "2");
  EXPECT_EQ(text(types.value(f1), "total"), "Total 2");
  EXPECT_EQ(text(types.value(f2), "compte"), "0");

  screen->setCurrentTab(DpeicInventaireScreen::ponts);
  settle();
  QWidget* card = screen->findChild<QFrame*>("pontCard");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(text(screen, "deperditionTotale"), "1,0 W/K");
  auto* longueur = card->findChild<QLineEdit*>("longueur");
  type(card, "longueur", "12,5");
  EXPECT_DOUBLE_EQ(row(DpeicRepository::kPonts, pont).value("longueur").toDouble(), 12.5);
  // 12.5 × 0.5 is 6.25, which a double holds exactly, so the tie is rounded up to 6,3. Rounding
  // half to even would show 6,2.
  EXPECT_EQ(text(screen, "deperditionTotale"), "6,3 W/K") << "the total follows the typing";
  EXPECT_EQ(screen->findChild<QFrame*>("pontCard"), card);
  EXPECT_EQ(QApplication::focusWidget(), longueur);
  EXPECT_EQ(longueur->text(), "12,5");
  EXPECT_EQ(screen->buildCount(), builds);
}

// The wall and window sheets write as the user types and chooses; each write shows at once
// on the inventory under the sheet (only the card of that row made again, the page not
// built again) and tells the other pages. The sheet itself is made once: a choice that
// shows or hides a part leaves the other fields as they are.
TEST_F(DpeicInventaireScreenTest, SheetWritesShowOnTheOpenInventoryAtOnce) {
  const QString m1 = repo().insert(DpeicRepository::kParoisTypes, {{"code", "M1"}, {"orientation", "Sud"}});
  const QString m2 = repo().insert(DpeicRepository::kParoisTypes, {{"code", "M2"}, {"orientation", "Nord"}});
  const QString f1 = repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F1"}, {"nature", "fenetre"}});
  DpeicInventaireScreen* screen = open();
  ASSERT_NE(screen, nullptr);
  routed->activateWindow();
  QApplication::setActiveWindow(routed.get());
  settle();
  int moves = 0;
  // A bare listener on the database's signal plays the part of another page: if it hears of the
  // writes, so can the others.
  QObject::connect(&scope.read(dossierDbProvider, QString("m1"))->db(), &SqliteDb::changed, routed.get(),
                   [&](const TableChanges&) { ++moves; });
  auto card = [&](const char* name, const QString& id) -> QWidget* {
    for (QWidget* c : screen->findChildren<QWidget*>(name))
      if (c->property("rowId").toString() == id) return c;
    return nullptr;
  };
  QWidget* cardM1 = card("paroiCard", m1);
  QWidget* cardM2 = card("paroiCard", m2);
  const int builds = screen->buildCount();

  screen->editParoi(m1, "mur");
  settle();
  QWidget* form = sheet("paroiSheet");
  ASSERT_NE(form, nullptr);
  // The length is typed before the counting starts, so only the keys of the height are counted:
  // "2", "," and "5". The field was empty, so the Backspace in type() adds nothing, and 15 rows
  // are five per key.
  type(form, "longueur", "4");
  RowsRead reads(dossierDb(), {"parois_types_dpeic", "menuiseries_types_dpeic", "ponts_thermiques_dpeic",
                               "comptages_menuiseries_dpeic"});
  type(form, "hauteur", "2,5");
  EXPECT_EQ(reads.take().toStdString(), "parois_types_dpeic:15")
      << "each key: the wall written, by the sheet, and the walls by the page; no other library";
  auto* hauteur = form->findChild<QLineEdit*>("hauteur");
  EXPECT_EQ(text(card("paroiCard", m1), "cardSubtitle"), "Sud · Mur extérieur · 4×2,5 m · 10,0 m² · isolation ?")
      << "seen under the open sheet";
  EXPECT_EQ(QApplication::focusWidget(), hauteur);
  EXPECT_EQ(hauteur->text(), "2,5");
  EXPECT_EQ(card("paroiCard", m1), cardM1) << "its texts set in place";
  EXPECT_EQ(card("paroiCard", m2), cardM2);
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_GE(moves, 1) << "the other pages are told";

  QLineEdit* longueur = form->findChild<QLineEdit*>("longueur");
  choose(form, "orientation", "Est");
  choose(form, "type_paroi", "mur-lnc");
  // Comparing the address shows that choosing a wall type adds or removes the "bCalcule" part
  // without making the other fields again, which would lose the focus and a text half typed.
  EXPECT_EQ(form->findChild<QLineEdit*>("longueur"), longueur) << "the form is not made again";
  ASSERT_NE(form->findChild<QLabel*>("bCalcule"), nullptr);
  EXPECT_EQ(text(card("paroiCard", m1), "cardSubtitle"), "Est · Mur LNC · 4×2,5 m · 10,0 m² · isolation ?");
  choose(form, "type_paroi", "mitoyen");
  EXPECT_EQ(form->findChild<QLabel*>("bCalcule"), nullptr);
  EXPECT_EQ(form->findChild<QLineEdit*>("longueur"), longueur);
  EXPECT_EQ(sheetRowsOutsidePanel(routed.get()), "");
  auto* notes = form->findChild<QPlainTextEdit*>("notes");
  notes->setFocus();
  typeText(notes, "Fissure");
  settle();
  EXPECT_EQ(row(DpeicRepository::kParoisTypes, m1).value("notes").toString(), "Fissure");
  EXPECT_EQ(QApplication::focusWidget(), notes);
  buttonWithText(form, "Fermer")->click();
  settle();

  screen->setCurrentTab(DpeicInventaireScreen::menuiseries);
  settle();
  QWidget* typeF1 = card("menuiserieType", f1);
  ASSERT_NE(typeF1, nullptr);
  const int movesBefore = moves;
  screen->editMenuiserie(f1);
  settle();
  form = sheet("menuiserieSheet");
  ASSERT_NE(form, nullptr);
  auto* largeur = form->findChild<QLineEdit*>("largeur");
  type(form, "largeur", "1,2");
  // The width is known and the height is not: each side has its own question mark.
  EXPECT_EQ(text(card("menuiserieType", f1), "cardTitle"), "Fenêtre 1,2×? m");
  EXPECT_EQ(QApplication::focusWidget(), largeur);
  EXPECT_EQ(largeur->text(), "1,2");
  choose(form, "type_fermeture", "VR");
  ASSERT_NE(form->findChild<ChoiceChips*>("materiau_volet"), nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(routed.get()), "");
  choose(form, "materiau_volet", "Bois");
  choose(form, "nature", "porte-fenetre");
  // No other type has a code in PF, so F1 becomes PF1. The width field must be the same widget
  // after this change of code and title.
  EXPECT_EQ(text(form, "sheetHeader"), "PF1 — Menuiserie");
  EXPECT_EQ(form->findChild<QLineEdit*>("largeur"), largeur);
  EXPECT_EQ(text(card("menuiserieType", f1), "cardTitle"), "Porte-fenêtre 1,2×? m");
  EXPECT_EQ(text(card("menuiserieType", f1), "cardSubtitle"), "matériau ? · vitrage ? · VR");
  EXPECT_EQ(row(DpeicRepository::kMenuiseriesTypes, f1).value("materiau_volet").toString(), "Bois");
  EXPECT_GT(moves, movesBefore) << "the other pages are told";
  // The count was taken before the first sheet opened, so it covers both sheets, all their writes
  // and the change of tab.
  EXPECT_EQ(screen->buildCount(), builds);
}

}  // namespace
