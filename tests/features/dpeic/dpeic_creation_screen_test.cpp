/*
 * Drives the page of a building and its dwellings through its real widgets, then checks both what
 * is shown and what the repository holds. A test usually seeds rows through the repository, opens
 * the page on mission "m1", types or clicks, and calls settle() where the result comes through the
 * event loop. The page, the repository and the visit plan are reached through one shared scope, so
 * a write by one can be looked for in the others. The main database holds the missions and the
 * dossier database the buildings and dwellings, which is why the lot number tests touch both.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/dpeic/dpeic_creation_screen.h"
#include "features/dpeic/dpeic_logements_table.h"
#include "features/dpeic/dpeic_plan_logements.h"
#include "features/dpeic/dpeic_numeros_lot.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_validation_screen.h"
#include "features/termites/termites_providers.h"
#include "platform/file_picker.h"
#include "shared/documents_paths.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/number_field.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "support/dossier_screen_fixture.h"
#include "support/pixels.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/wheel.h"
#include "support/widget_text.h"
#include "support/work_counts.h"
#include "logements_cells.h"

namespace {

class DpeicCreationScreenTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  // The fake picker is installed before a page exists, so a click on "Excel" gets its answer from
  // it. The fixture keeps its own share of the object: tests set the path to return and read the
  // requests received.
  DpeicCreationScreenTest() {
    files = std::make_shared<FakeFilePicker>();
    Platform::setFilePicker(files);
  }
  DpeicRepository& repo() { return *scope.read(dpeicRepoProvider, QString("m1")); }
  DpeicCreationScreen* open() { return show(new DpeicCreationScreen(scope, "m1")); }
  // Gives an empty string when no bar is up, so a missing message fails the comparison instead of
  // dereferencing null.
  QString snack() {
    SnackBar* bar = SnackBar::current(&window);
    return bar ? bar->message() : QString();
  }
  // Writes to the repository without going through the page, so a page already open shows the row
  // only after rebuild() or once the event loop has run. The level number is not given here, only
  // the text of the floor. Returns the new row's id.
  QString addLogement(const QString& lot, const QString& etage, int ordre) {
    return repo().insert(DpeicRepository::kLogements, {{"numero_lot", lot}, {"etage", etage}, {"ordre", ordre}});
  }
  static int rows(QWidget* screen) { return logementsTable(screen)->model()->rowCount(); }
  static QString header(QWidget* screen) { return screen->findChild<SectionHeader*>("logementsHeader")->title(); }
  static QString fixture(const char* name) { return QStringLiteral(TEST_FIXTURES_DIR "/spreadsheets/") + name; }
  // The text has the position on its first line, and "auto" on a second one when the position is
  // worked out from the levels. A forced position has no second line: "Der." against "Der.\nauto".
  static QString pill(QWidget* screen, const QString& id) {
    return shownIn(screen, id, DpeicLogementsModel::Position).toString();
  }
  // Dereferences the optional without a check, so the id must be that of a dwelling not deleted.
  // After a deletion, ask byId() for has_value() first.
  SqlRow stored(const QString& id) { return *repo().byId(DpeicRepository::kLogements, id); }

  std::shared_ptr<FakeFilePicker> files;
};

TEST_F(DpeicCreationScreenTest, EmptyBuildingThenAdd) {
  auto* screen = open();
  EXPECT_EQ(screen->title(), "DPE Immeuble (BETA)");
  EXPECT_EQ(header(screen), "Logements (0)");
  EXPECT_TRUE(labelTexts(screen).contains(DpeicCreationScreen::kAucunLogement));
  for (int i = 0; i < 3; ++i) addLogement(QString::number(i + 1), "", i);
  // The three rows were inserted behind the open page's back and no event has been processed
  // since, so the page is told to read them.
  screen->rebuild();
  EXPECT_EQ(rows(screen), 3);
  // With lots 1 to 3 at orders 0 to 2, the dwelling added must take lot 4 and order 3, after the
  // last one.
  buttonWithText(screen, "Ajouter")->click();
  settle();
  EXPECT_EQ(header(screen), "Logements (4)");
  const SqlRow added = repo().logements().back();
  EXPECT_EQ(added.value("numero_lot").toString(), "4");
  EXPECT_EQ(added.value("ordre").toInt(), 3);
  EXPECT_EQ(rows(screen), 4);
}

TEST_F(DpeicCreationScreenTest, BuildingFieldsChipsAndBoxAreWrittenAtOnce) {
  auto* screen = open();
  auto* annee = screen->findChild<QLineEdit*>("annee_construction");
  typeText(annee, "1965");
  typeText(screen->findChild<QLineEdit*>("hauteur_sous_plafond"), "2,5");
  // Typed key by key, "5" is a valid number before "5e" is not. The null expected below shows that
  // the earlier 5 does not stay stored.
  typeText(screen->findChild<QLineEdit*>("nb_niveaux"), "5e");
  // The sum is a placeholder and not a text, so it shows without being a stored total area. With
  // no dwelling it is 0,0.
  EXPECT_EQ(screen->findChild<QLineEdit*>("surface_totale")->placeholderText(), "Σ logements = 0,0");
  screen->findChild<FilterChips*>("types_planchers_bas")->chipFor("vide-sanitaire")->click();
  // Clicked in the reverse of the order expected in storage: the JSON list must not depend on the
  // order of the clicks.
  screen->findChild<FilterChips*>("types_planchers_hauts")->chipFor("toiture-terrasse")->click();
  screen->findChild<FilterChips*>("types_planchers_hauts")->chipFor("combles-perdus")->click();
  screen->findChild<QCheckBox*>("gestion_homogene")->click();
  const SqlRow b = repo().immeuble();
  EXPECT_EQ(b.value("annee_construction").toInt(), 1965);
  EXPECT_EQ(b.value("hauteur_sous_plafond").toDouble(), 2.5);
  EXPECT_TRUE(b.value("nb_niveaux").isNull());  // "5e" is no whole number
  EXPECT_EQ(b.value("types_planchers_bas").toString(), R"(["vide-sanitaire"])");
  EXPECT_EQ(b.value("types_planchers_hauts").toString(), R"(["combles-perdus","toiture-terrasse"])");
  EXPECT_EQ(b.value("gestion_homogene").toInt(), 1);

  // A second opening shows what was stored.
  auto* again = open();
  // The number is written back with a decimal comma, as it was typed, although 2.5 is what the
  // database holds.
  EXPECT_EQ(again->findChild<QLineEdit*>("hauteur_sous_plafond")->text(), "2,5");
  EXPECT_EQ(again->findChild<FilterChips*>("types_planchers_hauts")->selected(),
            (QStringList{"combles-perdus", "toiture-terrasse"}));
  EXPECT_TRUE(again->findChild<QCheckBox*>("gestion_homogene")->isChecked());
}

// The pill's outline is drawn in its position's colour.
int pillOutline(QWidget* screen, const QString& id, const QString& position) {
  // Counts the pixels close to the position's colour at the pill's left edge, halfway down. Zero
  // means that the outline has another colour, so a test can check both that the new colour came
  // and that the old one went.
  DpeicLogementsTable* table = logementsTable(screen);
  const QRect pill =
      DpeicLogementDelegate::pillRect(table->visualRect(logementCell(screen, id, DpeicLogementsModel::Position)));
  // The strip is 2 pixels wide and 6 high, in the grabbed image's own coordinates: a pill 20
  // pixels high is looked at from row 7 to row 12. The last argument is the distance allowed from
  // the exact colour.
  return pixelsNear(table->viewport()->grab(pill).toImage(), QRect(0, pill.height() / 2 - 3, 2, 6),
                    DpeicLogementsModel::pillColor(position), 30);
}

TEST_F(DpeicCreationScreenTest, RowEditsStoreLevelAreaAndMovePills) {
  // The levels bound the automatic position: with 0 to 4, a dwelling at level 2 is intermediate.
  // The same dwelling becomes the top one below, when the highest level is brought down to 2.
  repo().updateImmeuble({{"niveau_min", 0}, {"niveau_max", 4}});
  const QString id = addLogement("1", "", 0);
  // This second dwelling gives the sum something to add: 65.5 + 40.25 = 105.75, shown with one
  // decimal as 105,8.
  repo().insert(DpeicRepository::kLogements, {{"numero_lot", "2"}, {"surface", 40.25}, {"ordre", 1}});
  auto* screen = open();
  EXPECT_EQ(pill(screen, id), "?\nauto");
  EXPECT_GT(pillOutline(screen, id, "?"), 0);
  QLineEdit* etage = openCell(screen, id, DpeicLogementsModel::Etage);
  // A cell has a field only while it is open. The test stops here if none came, since typing into
  // null would crash the whole run.
  ASSERT_NE(etage, nullptr);
  typeText(etage, "R+2");
  EXPECT_EQ(stored(id).value("etage").toString(), "R+2");
  // The floor is stored twice: as the text typed, and as the number taken from it, which places
  // the pill. "R+2" gives 2.
  EXPECT_EQ(stored(id).value("niveau_numerique").toInt(), 2);
  EXPECT_EQ(pill(screen, id), "Int.\nauto");
  EXPECT_GT(pillOutline(screen, id, "intermediaire"), 0);
  EXPECT_EQ(pillOutline(screen, id, "?"), 0);

  QLineEdit* surface = openCell(screen, id, DpeicLogementsModel::Surface);
  ASSERT_NE(surface, nullptr);
  typeText(surface, "65,5");
  EXPECT_EQ(stored(id).value("surface").toDouble(), 65.5);
  EXPECT_EQ(screen->findChild<QLineEdit*>("surface_totale")->placeholderText(), "Σ logements = 105,8");
  QLineEdit* type = openCell(screen, id, DpeicLogementsModel::Type);
  ASSERT_NE(type, nullptr);
  typeText(type, "T4");
  EXPECT_EQ(stored(id).value("typologie").toString(), "T4");
  // An area refused keeps the value it had and says why under its field.
  surface = openCell(screen, id, DpeicLogementsModel::Surface);
  // The field is asked for again and not kept from the first opening, because other cells have
  // been opened since.
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->text(), "65,5");
  // Typing adds to the text already there. Without the selection the field would hold
  // "65,5200000".
  surface->selectAll();
  typeText(surface, "200000");
  // The stored area must end at the 65.5 held before this edit, and not at a beginning of the
  // refused number such as 20000.
  EXPECT_EQ(stored(id).value("surface").toDouble(), 65.5);
  // The line edit sits directly inside the number field, which carries the message. A widget put
  // between the two would make this cast null.
  auto* number = qobject_cast<NumberField*>(surface->parentWidget());
  ASSERT_NE(number, nullptr);
  EXPECT_FALSE(number->message().isEmpty());
  EXPECT_TRUE(number->messageLabel()->isVisible()) << "shown over the row below";
  // The field must have grown to the height its message asks for, or the message would be cut off
  // by the row.
  EXPECT_GE(number->height(), number->sizeHint().height());
  // Opening another cell leaves the refused field. The area's cell must then show the stored value
  // again, not the 200000 typed.
  openCell(screen, id, DpeicLogementsModel::Porte);
  EXPECT_EQ(shownIn(screen, id, DpeicLogementsModel::Surface).toString(), "65,5");

  // The building's highest level moves: the pill follows without a new reading of the page.
  auto* max = screen->findChild<QLineEdit*>("niveau_max");
  max->clear();
  typeText(max, "2");
  // Level 2 now equals the highest level, so the position is the last floor. Nothing settles
  // between the key and this check: the pill must follow during the edit itself.
  EXPECT_EQ(pill(screen, id), "Der.\nauto");
  // The model gives the position's key under its own role and the short label as the text. The
  // colour is looked up by the key.
  EXPECT_EQ(shownIn(screen, id, DpeicLogementsModel::Position, DpeicLogementsModel::PositionRole).toString(), "dernier");
  EXPECT_GT(pillOutline(screen, id, "dernier"), 0);
  EXPECT_EQ(pillOutline(screen, id, "intermediaire"), 0);
}

TEST_F(DpeicCreationScreenTest, OverrideSheetAndDeletion) {
  const QString a = addLogement("1", "3", 0);
  const QString b = addLogement("2", "RDC", 1);
  auto* screen = open();
  tapCell(screen, a, DpeicLogementsModel::Position);
  settle();
  auto* sheet = window.findChild<BottomSheet*>("positionSheet");
  ASSERT_NE(sheet, nullptr);
  // The helper describes the rows that stick out of the sheet's panel, so an empty answer means
  // that they all fit.
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  QStringList values;
  for (auto* choice : sheet->findChildren<ClickableCard*>("positionChoice")) values << choice->property("value").toString();
  // The order matters as much as the values: the next step picks a choice by its index, and index
  // 3 has to be "dernier".
  EXPECT_EQ(values, (QStringList{"", "rdc", "intermediaire", "dernier"}));
  EXPECT_TRUE(labelTexts(sheet).contains("Forcer \"rez-de-chaussée\""));
  // The signal is emitted directly, so the choice is taken without needing a mouse position over
  // the card.
  Q_EMIT sheet->findChildren<ClickableCard*>("positionChoice")[3]->clicked();
  settle();
  EXPECT_EQ(stored(a).value("position_etage_override").toString(), "dernier");
  // No "auto" line here: the position is the one forced in the sheet.
  EXPECT_EQ(pill(screen, a), "Der.");

  // A delete asks first; "Annuler" keeps the dwelling.
  for (const char* reply : {"Annuler", "Supprimer"}) {
    // "Annuler" has to come first, as it leaves the dwelling for the second pass. The checks
    // before the answer then do double work: in the second pass they prove that cancelling kept
    // the row.
    SCOPED_TRACE(reply);
    tapCell(screen, b, DpeicLogementsModel::Supprimer);
    settle();
    EXPECT_EQ(header(screen), "Logements (2)") << "nothing goes before the answer";
    EXPECT_TRUE(repo().byId(DpeicRepository::kLogements, b).has_value());
    ASSERT_TRUE(answer(reply));
  }
  EXPECT_EQ(header(screen), "Logements (1)");
  EXPECT_FALSE(repo().byId(DpeicRepository::kLogements, b).has_value());
  // Deleting marks the row and does not erase it. The repository no longer returns it, so the
  // table is asked directly.
  EXPECT_EQ(dossierDb().scalar("SELECT COUNT(*) FROM logements_dpeic WHERE deleted_at IS NOT NULL").toInt(), 1);

  // The dwellings' trash brings it back with what it held.
  QWidget* trash = openTrash(screen);
  ASSERT_NE(trash, nullptr);
  EXPECT_TRUE(labelTexts(trash).contains("Logement 2 · RDC"));
  // Only one dwelling was deleted, so the first button of this name is the one of dwelling b.
  trash->findChild<QToolButton*>("restaurer")->click();
  settle();
  EXPECT_EQ(header(screen), "Logements (2)");
  ASSERT_TRUE(repo().byId(DpeicRepository::kLogements, b).has_value());
  EXPECT_EQ(stored(b).value("etage").toString(), "RDC");
  // The open trash must empty itself after the restoration, without being closed and opened again.
  EXPECT_TRUE(labelTexts(trash).contains("La corbeille est vide."));
}

TEST_F(DpeicCreationScreenTest, WorkbookImportAppendsOrSaysWhy) {
  addLogement("1", "", 0);
  auto* screen = open();
  // The path has to be set before the click, as the fake picker answers with it when the page asks
  // for a file.
  files->path = fixture("logements_dpeic.xls");
  buttonWithText(screen, "Excel")->click();
  settle();
  EXPECT_EQ(snack(), "3 logement(s) importé(s).");
  EXPECT_EQ(files->requests[0].groupLabel, "Excel");
  EXPECT_EQ(files->requests[0].extensions, (QStringList{"xlsx", "xls"}));
  EXPECT_EQ(header(screen), "Logements (4)");
  // Index 0 is the dwelling that was there before. The imported ones follow it, so the first of
  // them has order 1.
  const SqlRow imported = repo().logements()[1];
  EXPECT_EQ(imported.value("numero_lot").toString(), "12");
  EXPECT_EQ(imported.value("ordre").toInt(), 1);
  // The import also has to fill in the level number, or the pill would have nothing to place the
  // dwelling with.
  EXPECT_EQ(imported.value("niveau_numerique").toInt(), 2);
  EXPECT_EQ(pill(screen, imported.value("id").toString()), "Int.\nauto");

  // A file that exists but is no workbook: the failure is in reading it, not in finding it. The
  // count of 4 below shows that a failed import leaves no row behind.
  files->path = fixture("make_fixtures.py");
  buttonWithText(screen, "Excel")->click();
  settle();
  EXPECT_EQ(snack(), "Import impossible : fichier illisible : ce n'est pas un classeur Excel");
  EXPECT_EQ(repo().logements().size(), 4u);
}

TEST_F(DpeicCreationScreenTest, TheAddressAndALotNumberNoOtherBuildingHolds) {
  // Two surveys of one year: the references give both the lot number 2026.
  mainDb().execute("UPDATE missions SET reference = 'MIS-2026-123' WHERE id = 'm1'");
  addMission("m2", {});
  mainDb().execute("UPDATE missions SET reference = 'MIS-2026-456' WHERE id = 'm2'");
  DpeicRepository& other = *scope.read(dpeicRepoProvider, QString("m2"));
  // The result is dropped: the call is made for its effect, which is to begin the building. It has
  // to come before the page opens, so that 2026 is already held when the first building gets its
  // number.
  other.immeuble();  // begun before buildings had a number of their own: its exports say 2026

  auto* screen = open();
  auto* lot = screen->findChild<QLineEdit*>("numero_lot");
  ASSERT_NE(lot, nullptr);
  EXPECT_EQ(lot->text(), "0001") << "2026 is the other building's";
  // Opening the page is enough to store the number given; no edit has been made yet.
  EXPECT_EQ(repo().immeuble().value("numero_lot").toString(), "0001");
  auto* erreur = screen->findChild<QLabel*>("numeroLotErreur");
  EXPECT_TRUE(erreur->isHidden());

  // The other building's number, in any case, is refused and not stored.
  lot->clear();
  // Each key is judged and stored on its own: "2", "20" and "202" are free and written in turn,
  // then "2026" is refused and leaves "202" in the database.
  typeText(lot, "2026");
  EXPECT_FALSE(erreur->isHidden());
  EXPECT_EQ(erreur->text(), "Le numéro de lot « 2026 » est déjà celui de l'immeuble de la mission MIS-2026-456.");
  EXPECT_EQ(repo().immeuble().value("numero_lot").toString(), "202") << "the last number that was free";
  // Emitted by hand to end the edit without moving the focus. Ending on a refused number must undo
  // the whole edit, so the stored "202", a mere step of the typing, goes back to "0001".
  Q_EMIT lot->editingFinished();
  EXPECT_EQ(lot->text(), "0001") << "back to the number the edit started from";
  EXPECT_EQ(repo().immeuble().value("numero_lot").toString(), "0001");
  EXPECT_TRUE(erreur->isHidden());
  lot->clear();
  typeText(lot, "B 7");
  EXPECT_EQ(erreur->text(),
            "Le numéro de lot de l'immeuble ne peut contenir que des lettres sans accent, des chiffres, « . », « _ » "
            "et « - ».");
  lot->clear();
  typeText(lot, "B-17");
  EXPECT_TRUE(erreur->isHidden());
  EXPECT_EQ(repo().immeuble().value("numero_lot").toString(), "B-17");
  // Ends the edit on an accepted number, which makes B-17 the one a later refusal returns to.
  // Without this the next edit would still be part of the one begun at "0001".
  Q_EMIT lot->editingFinished();

  // Leaving the field on a refused number puts the stored one back and says so.
  lot->clear();
  typeText(lot, "2026");
  Q_EMIT lot->editingFinished();
  EXPECT_EQ(lot->text(), "B-17");
  EXPECT_TRUE(erreur->isHidden());
  // The message under the field goes away with the refused text, so the snack bar repeats the
  // reason and names the number kept.
  EXPECT_EQ(snack(), "Le numéro de lot « 2026 » est déjà celui de l'immeuble de la mission MIS-2026-456. "
                     "Le numéro reste « B-17 ».");
  EXPECT_EQ(repo().immeuble().value("numero_lot").toString(), "B-17");

  auto* adresse = screen->findChild<QLineEdit*>("adresse");
  ASSERT_NE(adresse, nullptr);
  typeText(adresse, "12 rue des Lilas, 75011 Paris");
  EXPECT_EQ(repo().immeuble().value("adresse").toString(), "12 rue des Lilas, 75011 Paris");

  // Read back from the dossier file by a new screen.
  auto* again = open();
  EXPECT_EQ(again->findChild<QLineEdit*>("numero_lot")->text(), "B-17");
  EXPECT_EQ(again->findChild<QLineEdit*>("adresse")->text(), "12 rue des Lilas, 75011 Paris");

  // The other building now keeps 2026 and may not take B-17, whatever the case.
  DpeicNumerosLot numeros(mainDb(), DocumentsPaths::root());
  // The second building has its number settled only now. 2026 is still free because the first one
  // holds B-17, so it gets the number that its reference gives.
  EXPECT_EQ(numeros.assurer(other, "m2", "MIS-2026-456"), "2026");
  EXPECT_EQ(other.immeuble().value("numero_lot").toString(), "2026");
  // The comparison ignores case, so "b-17" meets "B-17". The refusal has to come before the write:
  // the number stays 2026.
  EXPECT_THROW(numeros.definir(other, "m2", "b-17"), std::runtime_error);
  EXPECT_EQ(other.immeuble().value("numero_lot").toString(), "2026");
  // The spaces around the number are removed before it is checked and stored. A space inside is
  // refused, as with "B 7" above.
  numeros.definir(other, "m2", " A1 ");
  EXPECT_EQ(other.immeuble().value("numero_lot").toString(), "A1");
  EXPECT_EQ(numeros.pourExport(repo(), "m1", "MIS-2026-123"), "B-17");

  // Both numbered B-17 on two devices, then synchronised: the screen says so, the export refuses.
  other.updateImmeuble({{"numero_lot", "B-17"}});
  auto* met = open();
  auto* refus = met->findChild<QLabel*>("numeroLotErreur");
  // The clash must show as soon as the page opens, before anything is typed.
  EXPECT_FALSE(refus->isHidden());
  EXPECT_EQ(refus->text(), "Le numéro de lot « B-17 » est déjà celui de l'immeuble de la mission MIS-2026-456.");
  try {
    // Caught by hand because the text matters too: it must say where to change the number. If
    // nothing is thrown, FAIL() ends the test with its own message.
    numeros.pourExport(repo(), "m1", "MIS-2026-123");
    FAIL() << "an export under another building's number";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()),
              "Le numéro de lot « B-17 » est déjà celui de l'immeuble de la mission MIS-2026-456. "
              "Changez-le sur l'écran de l'immeuble.");
  }
}

TEST_F(DpeicCreationScreenTest, DwellingsSharingALotAreFlaggedAndAddingSkipsATakenNumber) {
  const QString a = addLogement("1", "", 0);
  const QString b = addLogement("2", "", 1);
  const QString c = addLogement("3", "", 2);
  // Leaves two dwellings, with lots 1 and 3. Counting them and adding one would give 3, which is
  // taken, so the number added has to be 4.
  repo().remove(DpeicRepository::kLogements, b);
  auto* screen = open();
  buttonWithText(screen, "Ajouter")->click();
  settle();
  EXPECT_EQ(repo().logements().back().value("numero_lot").toString(), "4") << "3 is taken: the next free one";

  // Both helpers hold the page by reference. When the variable is given a new page at the end of
  // the test, they read that one.
  auto flagged = [&](const QString& id) {
    return shownIn(screen, id, DpeicLogementsModel::Lot, DpeicLogementsModel::ConflitRole).toBool();
  };
  auto tip = [&](const QString& id) { return shownIn(screen, id, DpeicLogementsModel::Lot, Qt::ToolTipRole).toString(); };
  EXPECT_FALSE(flagged(a));
  // 0003 and 3 are the same lot for the software.
  QLineEdit* lotA = openCell(screen, a, DpeicLogementsModel::Lot);
  ASSERT_NE(lotA, nullptr);
  lotA->selectAll();
  QTest::keyClick(lotA, Qt::Key_Backspace);
  typeText(lotA, "0003");
  // Only the comparison ignores the leading zeros; the text itself is kept, so the user finds what
  // was typed.
  EXPECT_EQ(stored(a).value("numero_lot").toString(), "0003") << "stored as typed";
  EXPECT_TRUE(flagged(a));
  EXPECT_TRUE(flagged(c));
  EXPECT_EQ(tip(a), "Un autre logement porte ce numéro de lot : le logiciel agréé les confondrait.");
  // The field is not emptied first, so the key goes after "0003" and makes "00031". That is lot
  // 31, which no other dwelling has. The flag must also go from the other dwelling, whose own
  // number did not change.
  typeText(lotA, "1");
  EXPECT_FALSE(flagged(a));
  EXPECT_FALSE(flagged(c));
  EXPECT_TRUE(tip(a).isEmpty());

  // A page opened on shared lots shows them at once.
  repo().update(DpeicRepository::kLogements, a, {{"numero_lot", "3"}});
  screen = open();
  EXPECT_TRUE(flagged(a));
  EXPECT_TRUE(flagged(c));
}

TEST_F(DpeicCreationScreenTest, AnUnknownMissionShowsTheError) {
  // Shown directly, as open() is tied to mission "m1". A mission that does not exist must give a
  // page with its error, not a crash.
  auto* ghost = show(new DpeicCreationScreen(scope, "ghost"));
  EXPECT_EQ(ghost->title(), QString());
  EXPECT_TRUE(labelTexts(ghost).contains("Erreur : Mission introuvable"));
}

// The page is made once and follows its data in place: its own writes (typed in a building
// field or a dwelling) leave it as it is and show at once on the other open page; a write
// from elsewhere is read alone, by its rows (the page's own writes since it last read come
// with it), without a build: it sets the fields where they stand, leaves the field being
// typed in alone, adds or removes one row per dwelling added or removed, and the page then
// shows what a page built anew shows.
TEST_F(DpeicCreationScreenTest, FollowsItsDataInPlace) {
  repo().updateImmeuble({{"niveau_min", 0}, {"niveau_max", 4}});
  const QString a = addLogement("1", "1", 0);
  const QString b = addLogement("2", "2", 1);
  auto* screen = open();
  auto* plan = show(new DpeicValidationScreen(scope, "m1"));  // another page on screen
  // Qt gives the keyboard focus only inside an active window. Without this the focus checks below
  // would find no focused widget.
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  auto planTitle = [&](const QString& id) {
    for (const DpeicPlanLigne& l : plan->findChild<DpeicPlanLogements*>("logementsList")->lignes()->lines())
      if (l.id == id) return l.titre;
    return QString("<none>");
  };
  // Updates of the dwellings and building tables, counted on the dossier's connection.
  dossierDb().execute("CREATE TEMP TABLE writes (n INTEGER)");
  // Temporary triggers belong to this connection and leave the dossier's own schema alone. They
  // fire once per updated row, and on updates only: inserting a dwelling does not count by itself.
  dossierDb().execute("CREATE TEMP TRIGGER logement_write AFTER UPDATE ON logements_dpeic BEGIN INSERT INTO writes VALUES (1); END");
  dossierDb().execute("CREATE TEMP TRIGGER immeuble_write AFTER UPDATE ON immeubles_dpeic BEGIN INSERT INTO writes VALUES (1); END");
  auto writes = [&] { return dossierDb().scalar("SELECT COUNT(*) FROM writes").toInt(); };
  DpeicLogementsModel* model = logementsTable(screen)->logements();
  // The spies add up from here to the end of the test: one insertion is expected after the outside
  // writes, and two after "Ajouter".
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  QSignalSpy changedRows(model, &QAbstractItemModel::dataChanged);
  // Gives one id per signal since the last call, that of the signal's first row, then empties the
  // spy. Repeats are kept: typing "T3" is two keys, hence {a, a}. Call it while the rows still
  // exist, as the saved indexes do not follow a removal.
  auto rowsChanged = [&] {
    QStringList ids;
    for (const auto& args : changedRows) ids << args[0].toModelIndex().data(DpeicLogementsModel::IdRole).toString();
    changedRows.clear();
    return ids;
  };
  QLineEdit* annee = screen->findChild<QLineEdit*>("annee_construction");
  // Counts are compared with their values at this point, so the builds made by opening the pages
  // do not matter.
  const int builds = screen->buildCount();
  const int planUpdates = plan->updateCount();

  // Own writes: nothing made again here; the plan follows each of them.
  QLineEdit* type = openCell(screen, a, DpeicLogementsModel::Type);
  ASSERT_NE(type, nullptr);
  typeText(type, "T3");
  settle();
  EXPECT_EQ(stored(a).value("typologie").toString(), "T3");
  EXPECT_EQ(planTitle(a), "Lot 1 · T3");
  EXPECT_GT(plan->updateCount(), planUpdates);
  typeText(annee, "1965");
  settle();
  EXPECT_EQ(repo().immeuble().value("annee_construction").toInt(), 1965);
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(rowsChanged(), QStringList({a, a})) << "each key shows on its dwelling's row alone";
  // The same pointer, not only the same name: the field was not replaced, so the cursor and focus
  // in it can survive an update.
  EXPECT_EQ(screen->findChild<QLineEdit*>("annee_construction"), annee);

  // Another page's writes while a dwelling's type is being typed.
  type = openCell(screen, a, DpeicLogementsModel::Type);
  ASSERT_NE(type, nullptr);
  type->setFocus();
  // Added to the stored "T3", this makes "T3b" and writes it. The outside write of "T9" below then
  // lands on the very cell being typed in.
  typeText(type, "b");
  EXPECT_EQ(rowsChanged(), QStringList{a});
  RowsRead reads(dossierDb(), {"immeubles_dpeic", "logements_dpeic"});
  const int before = writes();
  repo().update(DpeicRepository::kLogements, a, {{"typologie", "T9"}, {"surface", 51.5}});
  // Level 4 is the building's highest, so this dwelling's pill has to move to the last floor.
  repo().update(DpeicRepository::kLogements, b, {{"etage", "4"}, {"niveau_numerique", 4}, {"typologie", "T5"}});
  repo().updateImmeuble({{"annee_construction", 1970}, {"adresse", "3 rue Haute"}, {"gestion_homogene", 1},
                         {"types_planchers_bas", R"(["terre-plein"])"}});
  const QString c = addLogement("3", "", 2);
  const int afterOthers = writes();
  // Throws away the reads made by the writes themselves. What is counted next is what the two
  // pages read when the event loop tells them.
  reads.take();
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  // Two pages with one building each make 2, and two pages with dwellings a, b and c make 6. A
  // higher number would mean that a page reads more than was written, or reads it twice.
  EXPECT_EQ(reads.take().toStdString(), "immeubles_dpeic:2 logements_dpeic:6")
      << "each page reads the building and the three dwellings written, once";
  EXPECT_EQ(screen->buildCount(), builds);
  // Four writes, one pass: they are gathered until the event loop runs. The page's own earlier
  // writes caused no pass either.
  EXPECT_EQ(screen->inPlaceCount(), 1);
  EXPECT_EQ(writes(), afterOthers) << "nothing shown is written back";
  // Guards the check above it: if the triggers did not fire, two equal counts of zero would prove
  // nothing.
  EXPECT_GT(afterOthers, before);
  EXPECT_EQ(inserted.size(), 1) << "the new dwelling's row alone";
  EXPECT_EQ(removed.size(), 0);
  EXPECT_EQ(reset.size(), 0);
  // The third dwelling is absent here because it arrives as an inserted row, not as a changed one.
  EXPECT_EQ(rowsChanged(), QStringList({a, b}));
  EXPECT_EQ(rows(screen), 3);
  EXPECT_EQ(header(screen), "Logements (3)");
  EXPECT_EQ(QApplication::focusWidget(), type);
  EXPECT_EQ(type->text(), "T3b") << "the field being typed in keeps its text";
  EXPECT_EQ(shownIn(screen, a, DpeicLogementsModel::Surface).toString(), "51,5");
  EXPECT_EQ(shownIn(screen, b, DpeicLogementsModel::Type).toString(), "T5");
  EXPECT_EQ(shownIn(screen, b, DpeicLogementsModel::Etage).toString(), "4");
  EXPECT_EQ(pill(screen, b), "Der.\nauto");
  EXPECT_EQ(annee->text(), "1970");
  EXPECT_EQ(screen->findChild<QLineEdit*>("adresse")->text(), "3 rue Haute");
  EXPECT_TRUE(screen->findChild<QCheckBox*>("gestion_homogene")->isChecked());
  EXPECT_EQ(screen->findChild<FilterChips*>("types_planchers_bas")->selected(), QStringList{"terre-plein"});
  EXPECT_EQ(screen->findChild<QLineEdit*>("surface_totale")->placeholderText(), "Σ logements = 51,5");
  // Left, the field shows what is stored, as a page built anew does.
  type->clearFocus();
  settle();
  // Leaving the field must not write its old text "T3b" over the newer "T9".
  EXPECT_EQ(shownIn(screen, a, DpeicLogementsModel::Type).toString(), "T9");
  {
    // This page lives only inside the block. Were it still there for the reads counted below, it
    // could add its own to those of the two open pages.
    DpeicCreationScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
    EXPECT_EQ(tableTexts(screen).join('\n').toStdString(), tableTexts(&fresh).join('\n').toStdString());
  }

  // One row goes with its dwelling, one comes with "Ajouter" (only that one read); the others stay.
  changedRows.clear();
  tapCell(screen, c, DpeicLogementsModel::Supprimer);
  settle();
  ASSERT_TRUE(answer("Supprimer"));
  // An invalid index is how the table says that the dwelling has no row any more.
  EXPECT_EQ(logementCell(screen, c, 0).isValid(), false);
  EXPECT_EQ(removed.size(), 1);
  reads.take();
  buttonWithText(screen, "Ajouter")->click();
  settle();
  EXPECT_EQ(reads.take().toStdString(), "immeubles_dpeic:1 logements_dpeic:2")
      << "the building's id for the insert, the dwelling added by this page and by the plan";
  EXPECT_EQ(inserted.size(), 2);
  // Still the one removal of the deleted dwelling: a list emptied and filled again would have
  // raised this count.
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(rowsChanged(), QStringList());
  EXPECT_EQ(rows(screen), 3);
  EXPECT_EQ(header(screen), "Logements (3)");
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(plan->findChild<SectionHeader*>("logementsHeader")->title(), "Logements (3)");
}

// The wheel turned over the dwellings, in the building's page and in its visit plan, scrolls
// the page: the list, as tall as its lines, does not keep the wheel for itself.
TEST_F(DpeicCreationScreenTest, TheWheelOverTheDwellingsScrollsThePage) {
  // Forty dwellings, eight to a floor: numbers 0 to 7 are on "0" and 32 to 39 on "4". This makes
  // the list far taller than the window set below.
  for (int i = 0; i < 40; ++i) addLogement(QString::number(i + 1), QString::number(i / 8), i);
  window.resize(1000, 600);
  const struct {
    const char* name;
    // A function and not a page, so that each page is made only when its turn comes and is alone
    // in the window.
    std::function<DossierPage*()> make;
    const char* list;
    bool cellOpen;  // the cell under the pointer tapped first, its field open there
  } pages[] = {
      {"building", [this] { return new DpeicCreationScreen(scope, "m1"); }, "logementsTable", false},
      {"building, a cell open", [this] { return new DpeicCreationScreen(scope, "m1"); }, "logementsTable", true},
      {"visit plan", [this] { return new DpeicValidationScreen(scope, "m1"); }, "logementsList", false},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    DossierPage* screen = show(page.make());
    settle();
    auto* list = screen->findChild<QAbstractItemView*>(page.list);
    ASSERT_NE(list, nullptr);
    QScrollArea* scroll = nullptr;
    // Climbs from the list to the nearest scroll area around it, which is the one that the wheel
    // has to move.
    for (QWidget* w = list->parentWidget(); w && !scroll; w = w->parentWidget()) scroll = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page is taller than the window";
    // The list's top brought into the window, then the wheel turned over the list at the
    // window's middle.
    bar->setValue(list->mapTo(scroll->widget(), QPoint(0, 0)).y());
    settle();
    const int before = bar->value();
    // The middle of the visible part of the page, expressed in the list's own coordinates. The
    // list is mostly out of sight, so its own middle could lie outside the window.
    const QPoint middle = list->viewport()->mapFrom(scroll->viewport(), scroll->viewport()->rect().center());
    if (page.cellOpen) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
      settle();
      // Makes sure that the open field is really under the pointer, as the wheel must pass through
      // it too. The next check rules out that opening the cell had already moved the page.
      ASSERT_NE(qobject_cast<QLineEdit*>(list->viewport()->childAt(middle)), nullptr);
      ASSERT_EQ(bar->value(), before);
    }
    turnWheelAt(list->viewport(), middle);
    settle();
    EXPECT_GT(bar->value(), before) << "the page moved down";
    // The page moving is not enough: the list must not have scrolled inside itself as well.
    EXPECT_EQ(list->verticalScrollBar()->value(), 0) << "the list kept its first line at its top";
    // Removed before the next page is shown, so that the following case starts without it.
    delete screen;
    settle();
  }
}

}  // namespace
