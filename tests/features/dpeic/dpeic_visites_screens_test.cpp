/*
 * Drives the dwelling list and the visit detail page of a DPEIC dossier as a user would, and
 * checks both the widgets shown and the rows stored. A test inserts rows through the repository,
 * shows a page on the same scope, clicks or types, lets the page settle, then reads the store and
 * the widgets back. The two longest tests also write behind the page's back, and compare widget
 * pointers, build counts and rows read to tell an update in place from a rebuild. Those baselines
 * have to be taken before the writes they judge, and pending notices delivered before the page is
 * looked at.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/navigation/router.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_visite.h"
#include "features/dpeic/dpeic_visite_detail_screen.h"
#include "features/dpeic/dpeic_visites_screen.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/info_banner.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "support/dossier_screen_fixture.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/widget_text.h"
#include "support/work_counts.h"

namespace {

// Gives the tests a small catalogue, rows for mission m1 and ways to find widgets by name or id.
// The page under test and the helpers go through the same scope, so a write made here is one the
// page can be told of.
class DpeicVisitesScreensTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  // The catalogue is uneven on purpose for the heating sheet test: "pac" has its own emitter list
  // and no brand category, while "chaudiere-gaz" has a brand category and no emitter list. Both
  // branches of each lookup are thus met by switching between two generators.
  DpeicVisitesScreensTest() {
    scope.override(dpeicDataProvider, std::make_shared<Json>(Json::parse(R"({
      "GENERATEURS": [{"value": "chaudiere-gaz", "label": "Chaudière gaz"}, {"value": "pac", "label": "PAC air/eau"}],
      "EMETTEURS": [{"value": "radiateurs", "label": "Radiateurs"}, {"value": "plancher", "label": "Plancher chauffant"}],
      "EMETTEURS_PAR_GENERATEUR": {"pac": ["plancher"]},
      "VENTILS": [{"value": "vmc-sf", "label": "VMC simple flux"}],
      "CATEGORIE_MARQUE_PAR_GENERATEUR": {"chaudiere-gaz": "chaudiere"},
      "MARQUES_PAR_CATEGORIE": {"chaudiere": [{"value": "Frisquet", "label": "Frisquet"}]}})")));
  }
  // Read from the scope at each call, with the mission id "m1" that the tests also pass to the
  // pages; another id here would write to a dossier the page does not show.
  DpeicRepository& repo() { return *scope.read(dpeicRepoProvider, QString("m1")); }
  // Inserts a dwelling and returns its id. The fixed values come back in the expected texts:
  // surface 52.5 is shown as "52,5 m²", the floor as "Étage 2", and lot "1" with T3 as "Lot 1 ·
  // T3". Only the plan flag, the visited flag and the order vary.
  QString logement(const QString& lot, int aVisiter, int visite, int ordre) {
    return repo().insert(DpeicRepository::kLogements, {{"numero_lot", lot}, {"etage", "2"}, {"typologie", "T3"},
                                                       {"surface", 52.5}, {"a_visiter", aVisiter}, {"visite", visite},
                                                       {"ordre", ordre}});
  }
  SqlRow releve(const QString& id) { return repo().releve(id); }
  // The section header of that name has to exist under w, since the result of the search is used
  // directly; the same holds for text() below.
  static QString header(QWidget* w, const char* name) { return w->findChild<SectionHeader*>(name)->title(); }
  static QString text(QWidget* w, const char* name) { return w->findChild<QLabel*>(name)->text(); }
  // The screen's widgets of that name by the id they carry in property.
  static QHash<QString, QWidget*> keyed(QWidget* screen, const char* name, const char* property) {
    QHash<QString, QWidget*> out;
    // A later widget with the same id replaces the earlier one in the hash, so the sizes checked
    // by the tests count distinct ids. The values are the widgets themselves: an equal pointer
    // before and after a write means the card was kept, a different one that it was made again.
    for (QWidget* w : screen->findChildren<QWidget*>(name)) out.insert(w->property(property).toString(), w);
    return out;
  }
  // Call it after the writes, not before: it makes none itself. Events are processed first so that
  // the notice of the writes reaches the pages, and the wait then covers the work the notice
  // starts.
  void bumpFromElsewhere() {
    QApplication::processEvents();  // the dossier tells its pages of the writes
    settle();
  }
  // Counts the writes to the dwellings and their visit records from now on.
  void countWrites() {
    // The table and triggers are temporary, so they leave the dossier's own schema alone. Each
    // updated row adds one row to the count, so an UPDATE that touches two rows counts for two;
    // inserts and deletes are not counted.
    dossierDb().execute("CREATE TEMP TABLE writes (n INTEGER)");
    for (const char* table : {"logements_dpeic", "releves_logements_dpeic"})
      dossierDb().execute(QString("CREATE TEMP TRIGGER count_%1 AFTER UPDATE ON main.%1 BEGIN INSERT INTO writes VALUES (1); END")
                              .arg(table));
  }
  qint64 writes() { return dossierDb().scalar("SELECT count(*) FROM writes").toLongLong(); }
};

// One dwelling for each state: planned, visited without being planned, and neither. The sections
// and the progress label are derived from the two flags together.
TEST_F(DpeicVisitesScreensTest, ListSplitsTheSample) {
  logement("1", 1, 0, 0);
  logement("2", 0, 1, 1);  // visited, out of the plan: still listed as visited
  // Neither planned nor visited, so it gets no card and stays out of the total: three rows are
  // stored, yet two cards and "1 / 2 visités" are expected.
  logement("3", 0, 0, 2);
  auto* screen = show(new DpeicVisitesScreen(scope, "m1"));
  EXPECT_EQ(screen->title(), "Visites (BETA)");
  EXPECT_EQ(header(screen, "aVisiterHeader"), "À visiter (1)");
  EXPECT_EQ(header(screen, "visitesHeader"), "Visités (1)");
  EXPECT_TRUE(labelTexts(screen).contains("1 / 2 visités"));
  const auto cards = screen->findChildren<ClickableCard*>("logementCard");
  ASSERT_EQ(cards.size(), 2);
  EXPECT_TRUE(labelTexts(cards[0]).contains("Lot 1 · T3"));
  EXPECT_TRUE(labelTexts(cards[0]).contains("52,5 m² · intermediaire"));
  // The number on the button is that of the dwellings still to visit, here lot 1 alone, and not
  // the size of the sample.
  EXPECT_NE(buttonWithText(&window, "Terminer (1)"), nullptr);
}

// Follows one visit from its first count to the final button, which depends on the window types
// counted in this dwelling and not on the whole library.
TEST_F(DpeicVisitesScreensTest, DetailCountsWindowsAndBlocksOnMissingDimensions) {
  const QString id = logement("1", 1, 0, 0);
  repo().insert(DpeicRepository::kMenuiseriesTypes,
                {{"code", "F1"}, {"largeur", 1.2}, {"hauteur", 1.0}, {"materiau", "PVC"}, {"type_vitrage", "Double"}});
  // PF1 has a width and a height but no material or glazing. That is enough for its card to carry
  // the badge, and for the final button to be disabled once it is counted.
  repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", "PF1"}, {"largeur", 0.9}, {"hauteur", 2.15}});
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  EXPECT_EQ(screen->title(), "Lot 1 · T3");
  EXPECT_EQ(screen->subtitle(), "Étage 2 · 52,5 m²");
  // Searched again at each call, so that no pointer is held across a click that may change the
  // cards. Index 0 is F1 and index 1 is PF1, the order in which they were inserted.
  auto cards = [&] { return screen->findChildren<QFrame*>("menuiserieCard"); };
  ASSERT_EQ(cards().size(), 2);
  EXPECT_NE(cards()[1]->findChild<QWidget*>("aCompleterBadge"), nullptr);
  EXPECT_TRUE(screen->findChild<QPushButton*>("finalButton")->isEnabled());  // PF1 is not counted

  // Takes PF1 from 0 to 1: the header counts one window present, and as the type is incomplete the
  // final button goes off and the banner names it.
  cards()[1]->findChild<QToolButton*>("plus")->click();
  settle();
  EXPECT_EQ(header(screen, "menuiseriesHeader"), "Menuiseries présentes (1)");
  EXPECT_FALSE(screen->findChild<QPushButton*>("finalButton")->isEnabled());
  EXPECT_EQ(screen->findChild<InfoBanner*>("dimensionsManquantes")->text(),
            "Dimensions de menuiseries manquantes : complète PF1 à l'inventaire avant de valider.");
  // Back from 1 to 0: the type leaves the stored list, which becomes "[]", rather than staying in
  // it with a count of zero.
  cards()[1]->findChild<QToolButton*>("moins")->click();
  settle();
  EXPECT_EQ(releve(id).value("menuiseries_placees").toString(), "[]");
  // F1 has its dimensions, material and glazing, so the same count of 1 leaves the final button
  // enabled this time.
  cards()[0]->findChild<QToolButton*>("plus")->click();
  settle();
  EXPECT_EQ(header(screen, "menuiseriesHeader"), "Menuiseries présentes (1)");
  EXPECT_TRUE(screen->findChild<QPushButton*>("finalButton")->isEnabled());

  screen->findChild<QPushButton*>("finalButton")->click();
  settle();
  // Finishing a visit sets the visited flag and the date but leaves a_visiter at 1. The plan flag
  // alone therefore does not tell what remains to be done.
  const SqlRow row = *repo().byId(DpeicRepository::kLogements, id);
  EXPECT_EQ(row.value("visite").toInt(), 1);
  EXPECT_EQ(row.value("a_visiter").toInt(), 1);
  EXPECT_FALSE(releve(id).value("date_visite").isNull());
}

// Goes through the answers of the visit that are stored as soon as they are given, checking the
// shape in which each one reaches the database.
TEST_F(DpeicVisitesScreensTest, DetailFloorsConformityAndWalls) {
  const QString id = logement("1", 1, 0, 0);
  // The only wall type, so the unnamed search for "confirmation" further down can find no selector
  // but its own.
  const QString mur = repo().insert(DpeicRepository::kParoisTypes, {{"code", "M1"}, {"orientation", "Sud"}});
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  screen->findChild<FilterChips*>("plancher_bas")->chipFor("terre-plein")->click();
  settle();
  EXPECT_EQ(repo().byId(DpeicRepository::kLogements, id)->value("plancher_bas").toString(), "terre-plein");
  screen->findChild<FilterChips*>("plancher_bas")->chipFor("terre-plein")->click();  // a second tap clears
  settle();
  // A cleared choice goes back to NULL, the state of a dwelling for which nothing was answered,
  // and not to an empty text.
  EXPECT_TRUE(repo().byId(DpeicRepository::kLogements, id)->value("plancher_bas").isNull());

  screen->findChild<SegmentedSelector*>("confirmation")->segment("vu-isole")->click();
  settle();
  // The answers are one JSON object keyed by the wall's id, not by its code: renaming M1 would not
  // lose its answer. The comparison is on the exact text, so it also fixes the compact form.
  EXPECT_EQ(releve(id).value("confirmations_parois").toString(), "{\"" + mur + "\":\"vu-isole\"}");

  screen->findChild<ChoiceChips*>("conformite")->chipFor("anomalie")->click();
  settle();
  // The notes field exists only while the conformity is "anomalie", so it can be looked up only
  // after the tap has settled.
  auto* notes = screen->findChild<QPlainTextEdit*>("notesConformite");
  ASSERT_NE(notes, nullptr);
  notes->setPlainText("Radiateur déposé");
  // Read without settling first: a change of the notes is expected in the store at once, with no
  // delay to wait out.
  EXPECT_EQ(releve(id).value("notes").toString(), "Radiateur déposé");
  screen->findChild<ChoiceChips*>("conformite")->chipFor("conforme")->click();
  settle();
  // Going back to "conforme" takes the field off the page but leaves its text in the record, so a
  // mistaken tap does not lose the note.
  EXPECT_EQ(screen->findChild<QPlainTextEdit*>("notesConformite"), nullptr);
  EXPECT_EQ(releve(id).value("notes").toString(), "Radiateur déposé");
  EXPECT_EQ(releve(id).value("conformite_syndic").toString(), "conforme");
}

// The lists offered by the sheet depend on the chosen generator, while values already stored
// survive a change of generator even when their field is no longer offered.
TEST_F(DpeicVisitesScreensTest, HeatingSheetFollowsTheGenerator) {
  const QString id = logement("1", 1, 0, 0);
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  // The labels come in page order: index 0 is the heating and index 1 the hot water, as the
  // summaries checked after each sheet show.
  auto summaries = [&] {
    QStringList out;
    for (auto* l : screen->findChildren<QLabel*>("systemeResume")) out << l->text();
    return out;
  };
  EXPECT_EQ(summaries(), (QStringList{"Non renseigné", "Non renseigné", "Non renseignée"}));
  screen->openSysteme("chauffage");
  settle();
  auto* sheet = window.findChild<QWidget*>("systemeSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  auto* generateur = sheet->findChild<QComboBox*>("generateur");
  // The search is repeated at each call because choosing a generator may replace the box. Row 0 is
  // skipped, as the catalogue's values start at row 1; without a box the list is empty.
  auto emetteurs = [&] {
    QStringList out;
    auto* box = sheet->findChild<QComboBox*>("emetteur");
    for (int i = 1; box && i < box->count(); ++i) out << box->itemData(i).toString();
    return out;
  };
  // With no generator chosen the full emitter list is offered, but no brand box, since a brand
  // list needs a generator's category.
  EXPECT_EQ(emetteurs(), (QStringList{"radiateurs", "plancher"}));
  EXPECT_EQ(sheet->findChild<QComboBox*>("marque"), nullptr);
  // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user. The
  // signal is sent by hand so that the sheet takes the index as a user's choice.
  generateur->setCurrentIndex(1);
  Q_EMIT generateur->activated(1);  // chaudiere-gaz: no emitter list, a brand category
  EXPECT_EQ(emetteurs(), (QStringList{"radiateurs", "plancher"}));
  ASSERT_NE(sheet->findChild<QComboBox*>("marque"), nullptr);
  auto* marque = sheet->findChild<QComboBox*>("marque");
  Q_EMIT marque->activated(1);
  sheet->findChild<ChoiceChips*>("energie")->chipFor("Gaz")->click();
  generateur->setCurrentIndex(2);
  Q_EMIT generateur->activated(2);  // pac: its own emitters; the brand stays stored
  EXPECT_EQ(emetteurs(), QStringList{"plancher"});
  // Read before "Enregistrer" is clicked: each choice is stored as it is made. The keys stay in
  // the order in which they were first set, so "generateur" keeps its first place although its
  // value was changed last.
  EXPECT_EQ(DpeicRepository::jsonMap(releve(id).value("chauffage")).dump(),
            R"({"generateur":"pac","marque":"Frisquet","energie":"Gaz"})");
  buttonWithText(sheet, "Enregistrer")->click();
  settle();
  // The summary gives the generator's label from the catalogue, then the energy, then the brand,
  // an order that differs from that of the stored keys.
  EXPECT_EQ(summaries()[0], "PAC air/eau · Gaz · Frisquet");
}

// A system written elsewhere while its sheet is open (another page, a restore) shows in
// the sheet, but for the field being typed in, and its keys stay when the sheet stores a
// change of another key.
TEST_F(DpeicVisitesScreensTest, TheHeatingSheetShowsAndKeepsAWriteMadeElsewhereWhileItIsOpen) {
  const QString id = logement("1", 1, 0, 0);
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  screen->openSysteme("chauffage");
  settle();
  auto* sheet = window.findChild<QWidget*>("systemeSheet");
  ASSERT_NE(sheet, nullptr);
  // Stored by the sheet before the write from elsewhere. This is the value that would come back if
  // the sheet later stored its own copy of the whole system.
  sheet->findChild<ChoiceChips*>("energie")->chipFor("Gaz")->click();
  settle();
  // Focus is what marks the field as being typed in, and a widget only receives it in an active
  // window. Without these two calls the field could be treated like any other.
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  auto* modele = sheet->findChild<QLineEdit*>("modele");
  modele->setFocus();
  typeText(modele, "Thema");  // being typed
  // Replaces the whole heating value in one write, as another page would: the energy changes from
  // "Gaz" to "Fioul" and three keys are new to the sheet.
  repo().updateReleve(id, {{"chauffage", R"({"energie":"Fioul","modele":"Thema","marque":"Frisquet","annee":"2011","notes":"Purgé"})"}});
  QApplication::processEvents();  // the dossier tells of the write
  settle();
  EXPECT_EQ(sheet->findChild<ChoiceChips*>("energie")->selected(), "Fioul");
  EXPECT_EQ(sheet->findChild<QLineEdit*>("annee")->text(), "2011");
  EXPECT_EQ(sheet->findChild<QLineEdit*>("notes")->text(), "Purgé");
  EXPECT_EQ(modele->text(), "Thema") << "the field being typed in stays as typed";
  auto* generateur = sheet->findChild<QComboBox*>("generateur");
  // Row 2 is "pac". Changing this one key makes the sheet store the system again, which is when an
  // outdated copy would overwrite the five keys written elsewhere.
  generateur->setCurrentIndex(2);
  Q_EMIT generateur->activated(2);
  settle();
  // "generateur" comes last because it is the only key added by the sheet; the others keep the
  // order of the write made elsewhere.
  EXPECT_EQ(DpeicRepository::jsonMap(releve(id).value("chauffage")).dump(),
            R"({"energie":"Fioul","modele":"Thema","marque":"Frisquet","annee":"2011","notes":"Purgé","generateur":"pac"})")
      << "the energy shown, written elsewhere, is not taken back";
}

// The list is made once: a write from another page makes again only the card of the
// dwelling whose shown values changed, a new dwelling adds one card, a deleted one
// removes its card, a visited one moves to the visited section.
// Dwellings written elsewhere are shown without a build, from a read of those dwellings
// alone: a card is made again only when what it shows changed, and the page then shows
// what a page built anew shows.
TEST_F(DpeicVisitesScreensTest, ListFollowsItsDwellingsInPlace) {
  // Two dwellings to visit and one already visited, so that both sections hold a card from the
  // start.
  const QString a = logement("1", 1, 0, 0);
  const QString b = logement("2", 1, 0, 1);
  const QString c = logement("3", 0, 1, 2);
  auto* screen = show(new DpeicVisitesScreen(scope, "m1"));
  settle();
  // Kept as pointers to be compared after each write. They are not to be dereferenced later, since
  // a card made again or removed may have been destroyed.
  const QHash<QString, QWidget*> before = keyed(screen, "logementCard", "logementId");
  ASSERT_EQ(before.size(), 3);
  QWidget* body = screen->body();
  auto* terminer = screen->findChild<QPushButton*>("terminerButton");
  ASSERT_NE(terminer, nullptr);
  const int builds = screen->buildCount();
  // Counts the rows read from these two tables, reported as "table:rows", which is how the test
  // tells a targeted read from a full reload.
  RowsRead reads(dossierDb(), {"immeubles_dpeic", "logements_dpeic"});
  // The writes made, then what the page read to show them; it shows what a page built anew shows.
  const auto followed = [&]() {
    // Drops what was counted so far, including reads made by the writes themselves, so that the
    // next take holds the page's own reads.
    reads.take();
    bumpFromElsewhere();
    // Taken before the fresh page is made, because that page reads the whole list and would add
    // its rows to the count.
    const QString read = reads.take();
    DpeicVisitesScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
    return read.toStdString();
  };

  repo().update(DpeicRepository::kLogements, b, {{"plancher_bas", "terre-plein"}});
  repo().update(DpeicRepository::kLogements, a, {{"ordre", 0.0}});  // not shown: its card stays
  const QString d = logement("4", 1, 0, 3);
  // Three rows for three dwellings written: b, a and the new d. Dwelling c was not touched and is
  // not read.
  EXPECT_EQ(followed(), "logements_dpeic:3");
  EXPECT_EQ(screen->buildCount(), builds);
  // The three writes are followed by a single update, since their notices are delivered together.
  EXPECT_EQ(screen->inPlaceCount(), 1);
  EXPECT_EQ(screen->body(), body);
  QHash<QString, QWidget*> after = keyed(screen, "logementCard", "logementId");
  EXPECT_EQ(after.size(), 4);
  EXPECT_EQ(after.value(a), before.value(a));
  EXPECT_EQ(after.value(c), before.value(c));
  // b now shows its floor type, so its card is a new widget, whereas a had only its order written
  // and c nothing at all.
  EXPECT_NE(after.value(b), before.value(b));
  EXPECT_EQ(text(after.value(b), "logementSubtitle"), "52,5 m² · intermediaire · PB Terre-plein");
  EXPECT_EQ(header(screen, "aVisiterHeader"), "À visiter (3)");
  // One visited (c) out of four: a, b and d are planned, and c counts through its visit although
  // it is not in the plan.
  EXPECT_EQ(text(screen, "progression"), "1 / 4 visités");
  EXPECT_EQ(screen->findChild<QPushButton*>("terminerButton"), terminer);
  EXPECT_EQ(terminer->text(), "Terminer (3)");

  // The order of events is mixed on purpose: a changes section and d disappears in the same
  // update, leaving b to visit and a and c visited.
  DpeicVisite(repo()).marquerVisite(a);
  repo().remove(DpeicRepository::kLogements, d);
  EXPECT_EQ(followed(), "logements_dpeic:1");  // the dwelling removed is not read
  after = keyed(screen, "logementCard", "logementId");
  EXPECT_EQ(after.size(), 3);
  EXPECT_FALSE(after.contains(d));
  EXPECT_EQ(text(after.value(a), "etageBadge"), "✓");
  EXPECT_TRUE(screen->findChild<QWidget*>("visitesCards")->isAncestorOf(after.value(a)));
  EXPECT_EQ(after.value(c), before.value(c));
  EXPECT_EQ(header(screen, "aVisiterHeader"), "À visiter (1)");
  EXPECT_EQ(header(screen, "visitesHeader"), "Visités (2)");
  // The button is outlined while a dwelling remains to visit, and becomes filled once the last one
  // is done.
  EXPECT_EQ(terminer->property("variant").toString(), "outlined");

  DpeicVisite(repo()).marquerVisite(b);
  EXPECT_EQ(followed(), "logements_dpeic:1");
  EXPECT_TRUE(labelTexts(screen).contains("Aucun logement à visiter."));
  EXPECT_EQ(terminer->text(), "Terminer");
  EXPECT_EQ(terminer->property("variant").toString(), "filled");
  EXPECT_EQ(text(screen, "progression"), "3 / 3 visités");
  EXPECT_EQ(screen->body(), body);
  EXPECT_EQ(screen->buildCount(), builds);
  // One update for each of the three calls to followed() so far, with the build count still at its
  // first value.
  EXPECT_EQ(screen->inPlaceCount(), 3);

  // The building's levels written: every card says its position again, from the
  // dwellings already read.
  repo().updateImmeuble({{"niveau_min", 0}, {"niveau_max", 2}});
  // One row of the building and none of the dwellings: the positions are worked out again from
  // data the page already holds.
  EXPECT_EQ(followed(), "immeubles_dpeic:1");
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->inPlaceCount(), 4);
}

// The visit record is made once. Its own writes (a window counted, a wall confirmed, a
// floor, the conformity) show in place and tell only the other pages; a write from
// another page is shown without a build, from a read of what it touched (the dwelling
// alone, its record, the libraries written): it makes again only the cards whose shown
// values changed, adds or removes one card, writes nothing back, leaves the notes being
// typed as they are, and the page then shows what a page built anew shows.
TEST_F(DpeicVisitesScreensTest, DetailFollowsItsRecordInPlace) {
  const QString id = logement("1", 1, 0, 0);
  // Types are made complete, with dimensions, material and glazing, so no missing value comes into
  // play when one is counted.
  auto type = [&](const QString& code) {
    return repo().insert(DpeicRepository::kMenuiseriesTypes, {{"code", code}, {"largeur", 1.2}, {"hauteur", 1.0},
                                                               {"materiau", "PVC"}, {"type_vitrage", "Double"}});
  };
  auto wall = [&](const QString& code) {
    return repo().insert(DpeicRepository::kParoisTypes,
                         {{"code", code}, {"type_paroi", "mur-exterieur"}, {"orientation", "Sud"}});
  };
  const QString f1 = type("F1"), f2 = type("F2");
  const QString m1 = wall("M1"), m2 = wall("M2"), m3 = wall("M3");
  // The list is shown first and then hidden behind the detail page. It is there to prove that a
  // page out of sight does no work, and catches up once when it is shown again.
  auto* list = show(new DpeicVisitesScreen(scope, "m1"));
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  list->hide();
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  // The cards as first made; after the page's own edits the whole hashes must be equal, so neither
  // a card replaced nor one added would go unseen.
  const QHash<QString, QWidget*> types = keyed(screen, "menuiserieCard", "typeId");
  const QHash<QString, QWidget*> walls = keyed(screen, "paroiCard", "paroiId");
  ASSERT_EQ(types.size(), 2);
  ASSERT_EQ(walls.size(), 3);
  QWidget* body = screen->body();
  const int builds = screen->buildCount();
  const int listBuilds = list->buildCount();
  auto segments = [](QWidget* card) { return card->findChild<SegmentedSelector*>("confirmation"); };

  // Four edits made by the page itself, each settled before the next, so that a rebuild caused by
  // any of them would already have happened when the counts are compared.
  types.value(f1)->findChild<QToolButton*>("plus")->click();
  settle();
  segments(walls.value(m1))->segment("vu-isole")->click();
  settle();
  screen->findChild<FilterChips*>("plancher_bas")->chipFor("terre-plein")->click();
  settle();
  screen->findChild<ChoiceChips*>("conformite")->chipFor("anomalie")->click();
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->body(), body);
  EXPECT_EQ(keyed(screen, "menuiserieCard", "typeId"), types);
  EXPECT_EQ(keyed(screen, "paroiCard", "paroiId"), walls);
  EXPECT_EQ(text(types.value(f1), "compte"), "1");
  EXPECT_EQ(header(screen, "menuiseriesHeader"), "Menuiseries présentes (1)");
  EXPECT_EQ(segments(walls.value(m1))->value(), "vu-isole");
  EXPECT_EQ(screen->findChild<FilterChips*>("plancher_bas")->selected(), QStringList{"terre-plein"});
  EXPECT_EQ(list->buildCount(), listBuilds) << "a page not shown does not build";

  auto* notes = screen->findChild<QPlainTextEdit*>("notesConformite");
  ASSERT_NE(notes, nullptr);
  // The focus has to stay here through the writes that follow: it is what protects the text from
  // the notes stored elsewhere.
  notes->setFocus();
  typeText(notes, "Radiateur");
  settle();
  EXPECT_EQ(releve(id).value("notes").toString(), "Radiateur");
  // Started after the page's own edits, so that the count begins with the writes made below in the
  // name of another page.
  countWrites();

  // Another page: F2 renamed, a third type, M2 deleted, M1 answered otherwise, the
  // ceiling chosen, other notes.
  repo().update(DpeicRepository::kMenuiseriesTypes, f2, {{"code", "F2b"}});
  const QString f3 = type("F3");
  repo().remove(DpeicRepository::kParoisTypes, m2);
  repo().updateReleve(id, {{"confirmations_parois", "{\"" + m1 + "\":\"absent\"}"}, {"notes", "Écrasé ?"}});
  repo().update(DpeicRepository::kLogements, id, {{"plancher_haut", "combles-perdus"}});
  // Taken once the test's own writes are done and before the page hears of them. Any later rise
  // would come from the page storing again what it was merely told to show.
  const qint64 written = writes();
  RowsRead reads(dossierDb(), {"logements_dpeic", "releves_logements_dpeic", "menuiseries_types_dpeic",
                               "parois_types_dpeic"});
  bumpFromElsewhere();
  // The dwelling and its record are read as single rows, while a written library is read whole:
  // three types (F1, F2b, F3), and two walls (M1, M3) now that M2 is gone.
  EXPECT_EQ(reads.take().toStdString(),
            "logements_dpeic:1 releves_logements_dpeic:1 menuiseries_types_dpeic:3 parois_types_dpeic:2");
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->inPlaceCount(), 1);
  EXPECT_EQ(screen->body(), body);
  const QHash<QString, QWidget*> typesAfter = keyed(screen, "menuiserieCard", "typeId");
  EXPECT_EQ(typesAfter.size(), 3);
  EXPECT_EQ(typesAfter.value(f1), types.value(f1));
  // A renamed type gets a new card, but the wall M1, whose answer alone changed, keeps its card
  // and has its selector moved to "absent".
  EXPECT_NE(typesAfter.value(f2), types.value(f2));
  EXPECT_TRUE(labelTexts(typesAfter.value(f2)).contains("F2b"));
  EXPECT_TRUE(typesAfter.contains(f3));
  const QHash<QString, QWidget*> wallsAfter = keyed(screen, "paroiCard", "paroiId");
  EXPECT_EQ(wallsAfter.size(), 2);
  EXPECT_EQ(wallsAfter.value(m1), walls.value(m1));
  EXPECT_EQ(wallsAfter.value(m3), walls.value(m3));
  EXPECT_EQ(segments(walls.value(m1))->value(), "absent");
  EXPECT_EQ(screen->findChild<FilterChips*>("plancher_haut")->selected(), QStringList{"combles-perdus"});
  EXPECT_EQ(screen->findChild<QPlainTextEdit*>("notesConformite"), notes);
  EXPECT_EQ(QApplication::focusWidget(), notes);
  // The store now holds other notes, yet the field keeps the same widget, the focus and the typed
  // text.
  EXPECT_EQ(notes->toPlainText(), "Radiateur");
  EXPECT_EQ(writes(), written) << "what was shown in place wrote nothing back";
  {
    // The inner block ends this second page before the next click, so it cannot take part in what
    // follows.
    DpeicVisiteDetailScreen fresh(scope, "m1", id);
    expectShowsAsBuiltAnew(screen, fresh);
  }

  // An answer on another wall keeps the one stored meanwhile.
  segments(walls.value(m3))->segment("vu-isole")->click();
  settle();
  // The answer for M3 is added to the stored object instead of replacing it, so "absent" for M1,
  // written elsewhere, survives.
  EXPECT_EQ(DpeicRepository::jsonMap(releve(id).value("confirmations_parois")),
            Json::parse("{\"" + m1.toStdString() + "\":\"absent\",\"" + m3.toStdString() + "\":\"vu-isole\"}"));

  screen->hide();
  list->show();
  settle();
  // Several writes were made while the list was hidden, some by the detail page and some from
  // elsewhere. Showing it brings them in with one update: PB comes from the tap, PH from the other
  // page.
  EXPECT_EQ(list->buildCount(), listBuilds) << "shown again in place";
  EXPECT_EQ(list->inPlaceCount(), 1) << "once, when shown again";
  EXPECT_EQ(text(list, "logementSubtitle"), "52,5 m² · intermediaire · PB Terre-plein · PH Combles perdus");
}

// The hot water's volume and the year take "," or "." as typed key by key; the record
// keeps each as text in its shortest form; a year out of bounds is refused with a message.
TEST_F(DpeicVisitesScreensTest, SystemNumbersAreTypedAsAFrenchUserTypesThem) {
  const QString id = logement("1", 1, 0, 0);
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  screen->openSysteme("ecs");
  settle();
  auto* sheet = window.findChild<QWidget*>("systemeSheet");
  ASSERT_NE(sheet, nullptr);
  // Empties the field, then types one character at a time and settles after each, so that the
  // sheet can store and refresh between two keys as it would under a real user.
  auto typeKeys = [&](const char* name, const QString& typed) {
    auto* edit = sheet->findChild<QLineEdit*>(name);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar ch : typed) {
      // The key goes to whatever has the focus, not to the field by name. If a refresh took the
      // focus away or replaced the field, the characters would be lost and the check on its text
      // would fail.
      typeText(QApplication::focusWidget(), QString(ch));
      settle();
    }
    // The field keeps the typed form: "9,20" stays on screen although "9.2" is what is stored.
    EXPECT_EQ(edit->text(), typed);
  };
  auto stored = [&](const char* key) { return json::text(DpeicRepository::jsonMap(releve(id).value("ecs")), key); };
  // Each row pairs the typed text with the stored one. "9,20" loses its comma and its last zero to
  // become "9.2", while "12.35" is already in the stored form.
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {{"9,5", "9.5"}, {"12.35", "12.35"}, {"9,20", "9.2"}, {"0,75", "0.75"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    typeKeys("volume", c.typed);
    EXPECT_EQ(stored("volume"), c.stored);
  }
  typeKeys("annee", "2015");
  EXPECT_EQ(stored("annee"), "2015");
  // The user goes on elsewhere, then comes back to change it.
  sheet->findChild<QLineEdit*>("annee")->clearFocus();
  settle();
  // The keys pass through 1, 13 and 137, too small, then 1370, which is within 1000 to 2100, then
  // 13700 and 137000, too large. The fourth key is thus acceptable on its own, and the last two
  // have to bring the stored year back to 2015.
  typeKeys("annee", "137000");
  EXPECT_EQ(sheet->findChild<QLineEdit*>("annee")->parentWidget()->findChild<QLabel*>("numberMessage")->text(),
            "Valeur attendue entre 1000 et 2100");
  EXPECT_EQ(stored("annee"), "2015") << "137000 is refused, and 1370 did not stay";

  // Taken after the typing, so it covers the closing of the sheet: the summary has to be refreshed
  // without a build.
  const int builds = screen->buildCount();
  buttonWithText(sheet, "Enregistrer")->click();
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  // Index 1 is the hot water. Its summary shows the year alone, although a volume of 0.75 is
  // stored too.
  EXPECT_EQ(screen->findChildren<QLabel*>("systemeResume")[1]->text(), "2015");
}

// Inserting and then removing a dwelling gives a well-formed id with no row behind it, as when a
// dwelling is deleted elsewhere before its page opens. The page has to show a message instead of a
// visit.
TEST_F(DpeicVisitesScreensTest, UnknownDwelling) {
  const QString id = logement("1", 1, 0, 0);
  repo().remove(DpeicRepository::kLogements, id);
  auto* screen = show(new DpeicVisiteDetailScreen(scope, "m1", id));
  EXPECT_TRUE(labelTexts(screen).contains("Logement introuvable"));
}

}  // namespace
