/*
 * Drives the HAP dashboard and its core edit sheet as a user would, then compares what the
 * repository stored with what the widgets show. The tests work on one survey, "m1", which the
 * fixture's scope, window and database share: a dashboard is put in the window with show(), and
 * the sheet it opens is found again through sheet(). Writes come either from the widgets or
 * straight from the repository or SQL, the second way standing for another screen or a failing
 * disk. Screens learn of writes through the event loop, so a test lets it run with settle() before
 * it reads widgets that should have followed.
 */
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <QPointer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/hap/hap_carotte_edit_sheet.h"
#include "features/hap/hap_carottes.h"
#include "features/hap/hap_dashboard_screen.h"
#include "features/hap/hap_providers.h"
#include "features/rapports/report_builders.h"
#include "support/report_dossier.h"
#include "features/termites/termites_providers.h"
#include "services/photo_service.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/snack_bar.h"
#include "shared/stat_card.h"
#include "shared/toggle_switch.h"
#include "support/dossier_screen_fixture.h"
#include "support/sheet_rows.h"
#include "shared/edit_session.h"
#include "support/screen_places.h"
#include "support/type_text.h"
#include "support/typing_moves.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/work_counts.h"
#include "support/unreadable_pictures.h"

namespace {

// Lookups search by type or object name at the time of the call and keep no pointer, because a
// sheet closed and opened again, or rows made again, would leave a kept pointer dangling.
class HapScreensTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  // The id has to be the one the dashboards are built with; otherwise a test would write to one
  // survey and look at another.
  HapRepository& repo() { return *scope.read(hapRepoProvider, QString("m1")); }
  HapScreensTest() {
    // The window is the context object of the connection, so the lambda, which captures the
    // fixture, is disconnected when the window goes.
    QObject::connect(&dossierDb(), &SqliteDb::changed, &window, [this](const TableChanges&) { ++told_; });
  }
  // How often the dossier told its screens of writes.
  int tick() { return told_; }
  // It never goes back to zero, so a test notes the value before an action and compares
  // afterwards.
  int told_ = 0;
  // Null when no sheet is open, which some tests use to check that one has closed; the others
  // assert it before going on.
  HapCarotteEditSheet* sheet() { return window.findChild<HapCarotteEditSheet*>(); }
  // The card is found by its object name, so the names the screen gives its cards are part of what
  // these tests depend on.
  QString statValue(QWidget* screen, const char* name) { return screen->findChild<StatCard*>(name)->value(); }
  // The search starts at the card because the layer cards share the same group names. The chip is
  // clicked rather than its value set, so the edit takes the path a user's press takes.
  static void choose(QWidget* card, const char* group, const QString& value) {
    card->findChild<ChoiceChips*>(group)->chipFor(value)->click();
  }
  // The layer cards of the open sheet, in order.
  QList<QWidget*> couches() {
    // Adding or deleting a layer makes the rows again, so pending events run before the cards are
    // collected.
    settle();
    QList<QWidget*> out;
    // A card hidden in the sheet can still be its child; isVisibleTo leaves it out whether or not
    // the sheet itself is on screen.
    for (QWidget* w : sheet()->findChildren<QWidget*>("coucheCard"))
      if (w->isVisibleTo(sheet())) out << w;
    return out;
  }
};

// The dashboard and the report state the same facts of one survey, whatever it holds; a
// survey with nothing to conclude from concludes nothing.
TEST_F(HapScreensTest, TheDashboardAndTheReportStateTheSameFacts) {
  // The conclusions are set on the layer, and syncFlatFromCouches brings them up to the core's own
  // fields, so both levels agree as they do in a core saved from the sheet.
  Json drilled = HapRepository::newCarotte(0);
  drilled["done"] = true;
  drilled["couches"][0]["conclusion_amiante"] = "Amiante non détecté";
  drilled["couches"][0]["conclusion_hap"] = "<50";
  drilled = hap::syncFlatFromCouches(drilled);
  // Both levels are set by hand here: the statistics count cores, while the report also prints a
  // badge for a layer, and the two must tell the same result.
  Json positive = drilled;
  positive["conclusion_amiante"] = "Amiante détecté";
  positive["conclusion_hap"] = "500-1000";
  positive["couches"][0]["conclusion_amiante"] = "Amiante détecté";
  positive["couches"][0]["conclusion_hap"] = "500-1000";
  // No "couches" list and no HAP conclusion at all: such a core still counts as one drilled and
  // one with asbestos, with zero for HAP.
  Json earlier = Json{{"reference", "Carotte 09"}, {"conclusion_amiante", "Amiante détecté"}, {"done", true}};
  // The list is kept as the text of its column, so that a list that cannot be read can be a case
  // too. In that last case a valid positive core stands beside a null, and the expected figures
  // are all zero: one bad entry makes the whole list count as empty rather than as one core.
  const struct {
    const char* name;
    QString stored;
    QStringList stats;  // cores, drilled, asbestos, HAP
    const char* conclusion;
    int layersFound;  // layers printed with asbestos found
  } cases[] = {
      {"untouched", "[]", {"0", "0", "0", "0"}, "Diagnostic non réalisé", 0},
      {"not drilled", "[" + json::dump(HapRepository::newCarotte(0)) + "]", {"1", "0", "0", "0"},
       "Absence non établie", 0},
      {"drilled and analysed", "[" + json::dump(drilled) + "]", {"1", "1", "0", "0"}, "Absence détectée", 0},
      {"found", "[" + json::dump(drilled) + "," + json::dump(positive) + "]", {"2", "2", "1", "1"},
       "Présence détectée", 1},
      // Its one layer is its summary, as its edit sheet shows it.
      {"core of an earlier release", "[" + json::dump(earlier) + "]", {"1", "1", "1", "0"}, "Présence détectée", 1},
      {"list that does not read", "[" + json::dump(positive) + ",null]", {"0", "0", "0", "0"},
       "Diagnostic non réalisé", 0},
  };
  ReportBuilders builders(main.docs.root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one row of the database, each replacing the list left by the one before.
    repo().updateDiag({{"carottes_json", c.stored}});
    auto* screen = show(new HapDashboardScreen(scope, "m1"));
    const QStringList shown{statValue(screen, "statCarottes"), statValue(screen, "statFaites"),
                            statValue(screen, "statAmiante"), statValue(screen, "statHap")};
    EXPECT_EQ(shown, c.stats);
    delete screen;
    // The report is built from the same stored text, not from the dashboard's figures, so an
    // agreement between them means that both read the list alike.
    const QString html = builders.buildHapPdf(ReportDossier::records(), Json{{"carottes_json", c.stored.toStdString()}});
    // Takes the text between the strong tag that follows the label and the next tag: "Carottes
    // prélevées :</span><strong>2</strong>" gives "2". The label is escaped to be matched
    // literally, and a label that is absent gives an empty string, which fails the comparison
    // below.
    const auto summary = [&](const QString& label) {
      const QRegularExpressionMatch m =
          QRegularExpression(QRegularExpression::escape(label) + "</span><strong[^>]*>([^<]*)<").match(html);
      return m.captured(1);
    };
    // The drilled count, at index 1, is not among these summary lines; it is checked further down
    // through the sampling dates.
    EXPECT_EQ((QStringList{summary("Carottes prélevées :"), summary("Carottes amiante positives :"),
                           summary("Carottes HAP ≥ 50 mg/kg :")}),
              (QStringList{c.stats[0], c.stats[2], c.stats[3]}));
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.conclusion) + "</h3>")) << html.toStdString();
    // Counts layers, not cores: in the "found" case two cores are printed, and the one with a
    // clean layer adds no such badge.
    EXPECT_EQ(html.count("<span class=\"badge badge-n\">Détecté</span>"), c.layersFound);
    EXPECT_EQ(html.contains("Visite effectuée le"), c.stats[0] != "0") << "a visit is stated only with its cores";
    // Only a drilled core states when it was taken.
    EXPECT_EQ(html.count("Prélevée le "), c.stats[1].toInt());
    // The remainder must be stated as not done: 1 - 0 = 1 for the core not drilled, 2 - 2 = 0 for
    // the "found" case.
    EXPECT_EQ(html.count("Carotte non faite"), c.stats[0].toInt() - c.stats[1].toInt());
  }
}

TEST_F(HapScreensTest, DashboardCountsAndDescribesTheCores) {
  // Drilled, placed, and without a result. The card shows its coordinates rounded to four
  // decimals, so 43.836699 and 4.360054 read "43.8367, 4.3601".
  Json done = HapRepository::newCarotte(0, 43.836699, 4.360054);
  done["done"] = true;
  // Not drilled, yet with results: it counts for asbestos and HAP but not among the cores done,
  // which shows that the figures are independent. The layer added makes its card say "2 couches".
  Json positive = HapRepository::newCarotte(1);
  positive["conclusion_amiante"] = "Amiante détecté";
  positive["conclusion_hap"] = "500-1000";
  positive["couches"].push_back(hap::defaultCouche(2));
  // Neither drilled nor analysed; an empty conclusion must read "À examiner", as a missing result
  // does.
  Json pending = HapRepository::newCarotte(2);
  pending["conclusion_hap"] = "";
  repo().saveCarottes({done, positive, pending});

  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  EXPECT_EQ(screen->title(), QString("Repérage HAP"));
  EXPECT_EQ(screen->findChild<QLabel*>("norme")->text(), QString("Norme NF X 46-102"));
  EXPECT_EQ(statValue(screen, "statCarottes"), QString("3"));
  EXPECT_EQ(statValue(screen, "statFaites"), QString("1"));
  EXPECT_EQ(statValue(screen, "statAmiante"), QString("1"));
  EXPECT_EQ(statValue(screen, "statHap"), QString("1"));
  QStringList subtitles;
  for (QLabel* l : screen->findChildren<QLabel*>("carotteSousTitre")) subtitles << l->text();
  // No result shown before the laboratory gives it: a core drilled waits for it, one not
  // drilled is to be examined; a result found stands.
  EXPECT_EQ(subtitles, QStringList({"1 couche · enrobé · En attente · En attente\n43.8367, 4.3601",
                                    "2 couches · enrobé · 500-1000 · détecté",
                                    "1 couche · enrobé · À examiner · À examiner"}));
  // The results are entered on the layer, but the subtitle shows the core's own conclusions, so
  // the sync before saving is what turns "En attente" into "<50" and "non détecté".
  Json analysed = done;
  analysed["couches"][0]["conclusion_hap"] = "<50";
  analysed["couches"][0]["conclusion_amiante"] = "Amiante non détecté";
  repo().saveCarottes({hap::syncFlatFromCouches(analysed), positive, pending});
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  subtitles.clear();
  for (QLabel* l : screen->findChildren<QLabel*>("carotteSousTitre")) subtitles << l->text();
  EXPECT_EQ(subtitles.value(0), "1 couche · enrobé · <50 · non détecté\n43.8367, 4.3601");
  EXPECT_TRUE(labelTexts(screen).contains("Carottes (3)"));
  // The empty-list notice stays a child of the screen and is merely hidden, so its visibility is
  // checked and not its existence.
  EXPECT_FALSE(screen->findChild<QWidget*>("aucuneCarotte")->isVisibleTo(screen));

  // Deleting asks first, then removes the core at its position.
  screen->findChildren<QToolButton*>("supprimerCarotte")[1]->click();
  EXPECT_TRUE(labelTexts(&window).contains("Supprimer \"Carotte 02\" ?"));
  ASSERT_TRUE(answer("Supprimer"));
  ASSERT_EQ(repo().carottes().size(), 2);
  EXPECT_EQ(repo().carottes()[1]["reference"], "Carotte 03");
  // The core deleted was the one with asbestos, so the count falls from 1 to 0 with the list.
  EXPECT_EQ(statValue(screen, "statAmiante"), QString("0"));
}

TEST_F(HapScreensTest, MissionFieldsSaveOnSubmitFocusLossAndDateWithoutBump) {
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  EXPECT_NE(screen->findChild<QWidget*>("aucuneCarotte"), nullptr);
  // The picker is replaced by one that answers at once with 3 February 2026, so no dialog waits
  // for a user.
  screen->setDatePicker([](QWidget*, const QDate&, const auto& picked) { picked(QDate(2026, 2, 3)); });
  screen->rebuild();
  settle();
  // A widget reports having the focus only in the active window, and the saves below depend on
  // focus moving.
  window.activateWindow();
  // Read after the explicit rebuild, so an equal count later means that none of the saves caused
  // another.
  const int builds = screen->buildCount();

  auto* nom = screen->findChild<QLineEdit*>("labo_nom");
  nom->setFocus();
  typeText(nom, "Labo Écueil");
  // Read straight after typing: a pause would store the text as well, and this check is about the
  // keys themselves.
  EXPECT_EQ(repo().diag().value("labo_nom").toString(), QString()) << "not on each key";
  QTest::keyClick(nom, Qt::Key_Return);
  EXPECT_EQ(repo().diag().value("labo_nom").toString(), QString("Labo Écueil"));
  EXPECT_FALSE(nom->hasFocus());

  auto* conclusion = screen->findChild<QPlainTextEdit*>("conclusion_globale");
  conclusion->setFocus();
  typeText(conclusion, "Présence");
  // Moving the focus to another field is what stores the conclusion; no key submits it.
  screen->findChild<QLineEdit*>("labo_adresse")->setFocus();
  EXPECT_EQ(repo().diag().value("conclusion_globale").toString(), QString("Présence"));

  screen->findChild<QToolButton*>("date_date_commande")->click();
  // Dates are stored day first, so 3 February 2026 becomes 03/02/2026; a month-first mistake would
  // show here.
  EXPECT_EQ(repo().diag().value("date_commande").toString(), QString("03/02/2026"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("date_commande")->text(), QString("03/02/2026"));
  settle();
  EXPECT_EQ(screen->buildCount(), builds) << "text fields are saved in place";

  // Text typed but not yet saved survives a rebuild.
  auto* heure = screen->findChild<QLineEdit*>("heure_arrivee");
  heure->setFocus();
  typeText(heure, "9 h");
  // The rebuild has to store the pending text before it makes the fields, since the new field is
  // filled from the dossier. The field is looked up again below because the old pointer may not
  // outlive the rebuild.
  screen->rebuild();
  settle();
  EXPECT_EQ(repo().diag().value("heure_arrivee").toString(), QString("9 h"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("heure_arrivee")->text(), QString("9 h"));
}

// A visit date stored by an earlier release is shown with what it waits for; confirming it
// keeps the date as it is and the notice goes, as does choosing another date.
TEST_F(HapScreensTest, AnEarlierVisitDateIsConfirmedOrChangedOnTheDashboard) {
  // Called for its effect, not its result: the UPDATE that follows changes nothing unless the
  // survey has its row.
  repo().diag();
  // Plain SQL puts the date and its flag in place together, a state reached without going through
  // the dashboard.
  dossierDb().execute("UPDATE diag_hap SET date_visite = '05/03/2026', date_visite_a_confirmer = 1");
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  screen->setDatePicker([](QWidget*, const QDate&, const auto& picked) { picked(QDate(2026, 3, 6)); });
  // The same pointer serves for the whole test, so the notice must be hidden and shown again,
  // never made anew.
  auto* notice = screen->findChild<QWidget*>("dateAConfirmer");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisibleTo(screen));
  screen->findChild<QPushButton*>("confirmerDateVisite")->click();
  settle();
  EXPECT_EQ(repo().diag().value(HapRepository::kDateAConfirmer).toInt(), 0);
  EXPECT_EQ(repo().diag().value("date_visite").toString(), QString("05/03/2026"));
  EXPECT_FALSE(notice->isVisibleTo(screen));

  // Only the flag is raised again; the date is still 05/03/2026, so the 06/03/2026 found below can
  // have come from nothing but the picker.
  dossierDb().execute("UPDATE diag_hap SET date_visite_a_confirmer = 1");
  settle();
  EXPECT_TRUE(notice->isVisibleTo(screen));
  screen->findChild<QToolButton*>("date_date_visite")->click();
  settle();
  EXPECT_EQ(repo().diag().value("date_visite").toString(), QString("06/03/2026"));
  EXPECT_EQ(repo().diag().value(HapRepository::kDateAConfirmer).toInt(), 0);
  EXPECT_FALSE(notice->isVisibleTo(screen));
}

// The dashboard follows the dossier in place: a core written makes its card again and
// keeps the other cards, the field being typed in (focus and text, not saved yet) and
// the scroll position; a core added is one card more, one deleted one card less; a
// field the user is not in shows what another screen stored.
TEST_F(HapScreensTest, AWriteChangesOnlyTheCardOfItsCore) {
  // Six cards in a window 600 pixels high make the page longer than the window, which the scroll
  // check needs.
  QList<Json> stored;
  for (int i = 0; i < 6; ++i) stored << HapRepository::newCarotte(i);
  repo().saveCarottes(stored);
  window.resize(1000, 600);
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  settle();
  // The cards in the order they are laid out.
  auto cards = [&] {
    QList<QWidget*> out;
    // Read from the layout because child order follows creation: a card made again would come last
    // among the children while keeping its place on screen.
    QLayout* list = screen->findChild<QWidget*>("carottes")->layout();
    for (int i = 0; i < list->count(); ++i) out << list->itemAt(i)->widget();
    return out;
  };
  // Kept to compare addresses. Some of these cards are replaced or deleted later, so a pointer
  // from this list must not be followed once its core has changed.
  const QList<QWidget*> before = cards();
  ASSERT_EQ(before.size(), 6);
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // With a shorter range, setValue(400) would be cut down to the maximum and the position checked
  // later would prove little.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 400);
  scroll->verticalScrollBar()->setValue(400);
  auto* notes = screen->findChild<QPlainTextEdit*>("notes_generales");
  notes->setFocus();
  typeText(notes, "Chaussée");
  const int builds = screen->buildCount();

  QList<Json> list = repo().carottes();
  list[2]["done"] = true;
  list[2]["conclusion_hap"] = "500-1000";
  // Two writes follow one another before the event loop runs, so the screen hears of both together
  // and the in-place count below is 1, not 2.
  repo().saveCarottes(list);
  repo().updateDiag({{"labo_nom", "Labo Nord"}});
  // Counting starts after the test's own writes and before the screen is told of them, so what is
  // counted is the work of following. It sits behind a pointer so that it can be ended before the
  // later steps.
  auto reads = std::make_unique<StatementCount>(dossierDb());
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(screen->buildCount(), builds);
  EXPECT_EQ(screen->inPlaceCount(), 1);
  // The text typed is stored first (its write reads the row), then the row is read once.
  EXPECT_EQ(reads->rowsNaming("diag_hap"), 2);
  reads.reset();
  QList<QWidget*> after = cards();
  ASSERT_EQ(after.size(), 6);
  for (int i = 0; i < 6; ++i)
    if (i != 2) EXPECT_EQ(after[i], before[i]) << i;
  EXPECT_NE(after[2], before[2]);
  // The new card must show the new result, for a card made again from old data would pass the
  // address check alone.
  EXPECT_TRUE(after[2]->findChild<QLabel*>("carotteSousTitre")->text().contains("500-1000"));
  EXPECT_EQ(statValue(screen, "statFaites"), QString("1"));
  EXPECT_EQ(screen->findChild<QLineEdit*>("labo_nom")->text(), QString("Labo Nord"));
  EXPECT_EQ(screen->findChild<QPlainTextEdit*>("notes_generales"), notes);
  EXPECT_EQ(QApplication::focusWidget(), notes);
  EXPECT_EQ(notes->toPlainText(), QString("Chaussée"));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 400);

  screen->ajouterCarotte();
  settle();
  ASSERT_NE(window.findChild<BottomSheet*>(), nullptr);
  // The new core was stored when it was added, so dismissing its sheet leaves it in the list as
  // the seventh.
  window.findChild<BottomSheet*>()->done(BottomSheet::kDismissed);
  settle();
  ASSERT_EQ(sheet(), nullptr);
  EXPECT_EQ(cards().size(), 7);
  EXPECT_EQ(cards()[0], before[0]);
  EXPECT_TRUE(labelTexts(screen).contains("Carottes (7)"));
  // Index 4 is the fifth core; the card that stood at index 5 must move up to 4 without being made
  // again.
  cards()[4]->findChild<QToolButton*>("supprimerCarotte")->click();
  ASSERT_TRUE(answer("Supprimer"));
  ASSERT_EQ(repo().carottes().size(), 6);
  after = cards();
  ASSERT_EQ(after.size(), 6);
  EXPECT_FALSE(after.contains(before[4]));
  EXPECT_EQ(after[3], before[3]);
  EXPECT_EQ(after[4], before[5]) << "the next core keeps its card";
  EXPECT_EQ(screen->buildCount(), builds) << "its own writes are shown in place too";
  // Still the one update from before: the screen shows its own additions and deletions directly
  // and does not count them as following another's write.
  EXPECT_EQ(screen->inPlaceCount(), 1);
  {
    // A dashboard built from the dossier as it now stands is the reference: whatever the in-place
    // updates forgot to refresh would differ from it.
    HapDashboardScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
  }
  // A card finds its core by its key after the deletion: opening the fifth opens "Carotte 06".
  QTest::mouseClick(after[4], Qt::LeftButton);
  settle();
  ASSERT_NE(sheet(), nullptr);
  // Cores are named from index plus one, so the sixth made, index 5, is "Carotte 06".
  EXPECT_EQ(hap::text(sheet()->carotte(), "reference"), QString("Carotte 06"));
}

// Text is stored a moment after typing stops, while the field keeps the keyboard: a
// crash then loses nothing. A write that fails says so and the text stays to save.
TEST_F(HapScreensTest, MissionTextIsStoredWhileTheFieldKeepsTheKeyboard) {
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  settle();
  window.activateWindow();
  auto* conclusion = screen->findChild<QPlainTextEdit*>("conclusion_globale");
  conclusion->setFocus();
  typeText(conclusion, "Présence de HAP");
  auto* nom = screen->findChild<QLineEdit*>("labo_nom");
  // The store happens after a delay, so the value is polled while events run; no key is pressed
  // and the focus does not move.
  EXPECT_EVENTUALLY_EQ(repo().diag().value("conclusion_globale").toString(), QString("Présence de HAP"));
  EXPECT_TRUE(conclusion->hasFocus());

  nom->setFocus();
  typeText(nom, "Labo");
  EXPECT_EVENTUALLY_EQ(repo().diag().value("labo_nom").toString(), QString("Labo"));
  EXPECT_TRUE(nom->hasFocus());

  // The trigger refuses updates of this table with the message given, while reads go on working,
  // so a failed write can be told from a lost connection.
  dossierDb().execute("CREATE TRIGGER no_write BEFORE UPDATE ON diag_hap BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  typeText(nom, " Sud");
  EXPECT_EVENTUALLY_TRUE(SnackBar::current(&window) != nullptr);
  EXPECT_TRUE(SnackBar::current(&window)->message().startsWith("Enregistrement impossible : "));
  dossierDb().execute("DROP TRIGGER no_write");
  // Nothing is typed again: the field still holds "Labo" plus " Sud", and this save must store the
  // whole of it.
  QTest::keyClick(nom, Qt::Key_Return);
  EXPECT_EQ(repo().diag().value("labo_nom").toString(), QString("Labo Sud"));
}

TEST_F(HapScreensTest, TheEditSheetWorksOnACopyUntilSaved) {
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  // Noted before the click because the dossier may already have been written to while the screen
  // was made.
  const int before = tick();
  screen->findChild<QPushButton*>("ajouterCarotte")->click();
  settle();
  ASSERT_EQ(repo().carottes().size(), 1);
  EXPECT_GT(tick(), before);
  ASSERT_NE(sheet(), nullptr) << "the new core opens";
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  EXPECT_EQ(window.findChild<BottomSheet*>()->heightFraction(), 0.92);

  // Dismissed: nothing changes.
  auto* reference = sheet()->findChild<QLineEdit*>("reference");
  reference->selectAll();
  typeText(reference, "Jamais");
  // done() ends the sheet directly and leaves the text unstored. Escape takes another path, which
  // stores first, as the test of the ways out shows.
  window.findChild<BottomSheet*>()->done(BottomSheet::kDismissed);
  settle();
  EXPECT_EQ(repo().carottes()[0]["reference"], "Carotte 01");

  screen->openCarotte(0);
  settle();
  sheet()->findChild<SwitchTile*>("carotteFaite")->setChecked(true);
  auto* lat = sheet()->findChild<QLineEdit*>("lat");
  lat->selectAll();
  // The decimal comma is accepted and stored as a number: "43,5" becomes 43.5, and "12,5" below
  // becomes 12.5.
  typeText(lat, "43,5");
  sheet()->findChild<QPushButton*>("ajouterCouche")->click();
  sheet()->findChild<QPushButton*>("ajouterCouche")->click();
  ASSERT_EQ(couches().size(), 3);
  // These pointers hold until a layer is added or deleted, which makes the rows again; they are
  // therefore fetched anew after the deletion.
  QList<QWidget*> cards = couches();
  auto* thickness = cards[0]->findChild<QLineEdit*>("epaisseur");
  thickness->selectAll();
  typeText(thickness, "12,5");
  // The edit reaches the sheet's own copy at once, before any save.
  EXPECT_EQ(sheet()->carotte()["couches"][0]["epaisseur_mm"], 12.5);
  thickness = cards[1]->findChild<QLineEdit*>("epaisseur");
  thickness->selectAll();
  // Taken before typing, so the check does not depend on which thickness a new layer starts with.
  const Json thicknessBefore = sheet()->carotte()["couches"][1]["epaisseur_mm"];
  typeText(thickness, "abc");
  EXPECT_EQ(sheet()->carotte()["couches"][1]["epaisseur_mm"], thicknessBefore) << "refused: nothing stored";
  choose(cards[1], "revetementChips", "béton");
  // A chip also fills the free-text field, so the two ways of giving the coating agree.
  EXPECT_EQ(cards[1]->findChild<QLineEdit*>("revetementLibre")->text(), QString("béton"));
  choose(cards[1], "conclusionHap", "50-500");
  choose(cards[2], "conclusionAmiante", "Amiante détecté");
  cards[2]->findChild<QLineEdit*>("pvAnalyse")->setFocus();
  typeText(cards[2]->findChild<QLineEdit*>("pvAnalyse"), "PV-3");

  // Deleting the second layer asks, then renumbers the rest; the last one has no delete button.
  cards[1]->findChild<QToolButton*>("supprimerCouche")->click();
  ASSERT_TRUE(answer("Supprimer"));
  cards = couches();
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(cards[1]->findChild<QLabel*>("coucheTitre")->text(), QString("Couche 2"));
  // The third layer has moved up to index 1 with its own data; only its number changes, from 3 to
  // 2.
  EXPECT_EQ(sheet()->carotte()["couches"][1]["pv_analyse"], "PV-3");

  sheet()->findChild<QPushButton*>("enregistrerCarotte")->click();
  settle();
  const Json saved = repo().carottes()[0];
  EXPECT_EQ(saved["done"], true);
  EXPECT_EQ(saved["lat"], 43.5);
  // The total is 12.5 typed in the first layer plus 10 that the remaining added layer starts with;
  // the deleted layer no longer counts.
  EXPECT_EQ(saved["epaisseur_totale"], 22.5);
  // One layer with asbestos found is enough for the whole core, and the report number shown for
  // the core comes from that same second layer.
  EXPECT_EQ(saved["conclusion_amiante"], "Amiante détecté");
  EXPECT_EQ(saved["pv_analyse"], "PV-3");
  EXPECT_EQ(saved["couches"][1]["numero"], 2);
  EXPECT_EQ(statValue(screen, "statFaites"), QString("1"));

  screen->openCarotte(0);
  settle();
  // With two layers left, deleting one is still allowed; the survivor then loses its delete
  // button, so the sheet cannot leave a core without a layer.
  couches()[0]->findChild<QToolButton*>("supprimerCouche")->click();
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_EQ(couches().size(), 1);
  EXPECT_EQ(couches()[0]->findChild<QToolButton*>("supprimerCouche"), nullptr);
}

// The core sheet: typing in any field, a chip chosen, "Carotte faite" ticked and a layer
// added (below its button, after the other layers) move nothing, the sheet keeping its
// scroll; a layer's delete asks first, for the next layer's delete would come under the
// pointer, and "Annuler" changes nothing.
TEST_F(HapScreensTest, TheCoreSheetDoesNotMoveUnderThePointer) {
  window.resize(900, 700);
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  screen->findChild<QPushButton*>("ajouterCarotte")->click();
  settle();
  ASSERT_NE(sheet(), nullptr);
  // A second layer is needed because a lone one has no delete button, and the places watched below
  // include those buttons.
  sheet()->findChild<QPushButton*>("ajouterCouche")->click();
  ASSERT_EQ(couches().size(), 2);
  int typed = 0;
  EXPECT_EQ(movesWhileTyping(sheet(), &typed), "");
  // An empty list of moves means something only if fields were really typed in, so their number is
  // checked too.
  EXPECT_GE(typed, 15) << "the core's fields and both layers'";

  auto* scroll = window.findChild<BottomSheet*>()->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 200);
  scroll->verticalScrollBar()->setValue(200);
  settle();
  // Found again after each action: a layer added or deleted makes the rows again.
  auto places = [&] {
    QList<QWidget*> out{sheet()->findChild<QLineEdit*>("reference"), sheet()->findChild<QLineEdit*>("heurePrelevement"),
                        sheet()->findChild<QPushButton*>("ajouterCouche")};
    // Only the first two cards are watched: the third is added and deleted by the steps, and it
    // may come and go below them.
    for (QWidget* card : couches().mid(0, 2))
      out << card->findChild<QToolButton*>("supprimerCouche") << card->findChild<QLineEdit*>("epaisseur")
          << card->findChild<QLineEdit*>("commentaire");
    // A missing widget is reported as a failure and then dropped, so the places are computed
    // without null pointers and the remaining steps still run.
    for (QWidget* w : out)
      if (!w) ADD_FAILURE() << "a watched field is missing";
    out.removeAll(nullptr);
    return screenPlaces(out).join('\n').toStdString();
  };
  const std::string before = places();
  // The order matters: "a layer added" makes the third card that "the last layer deleted" removes,
  // which brings the sheet back to two layers.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"a chip chosen", [&] { choose(couches()[0], "revetementChips", "béton"); settle(); }},
      {"the core done", [&] { sheet()->findChild<SwitchTile*>("carotteFaite")->setChecked(true); settle(); }},
      {"a layer added", [&] { sheet()->findChild<QPushButton*>("ajouterCouche")->click(); settle(); }},
      {"a delete cancelled",
       [&] {
         couches()[1]->findChild<QToolButton*>("supprimerCouche")->click();
         ASSERT_TRUE(answer("Annuler"));
       }},
      {"the last layer deleted",
       [&] {
         couches()[2]->findChild<QToolButton*>("supprimerCouche")->click();
         ASSERT_TRUE(answer("Supprimer"));
       }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    // Compared with the places at the start, not with the step before, so small shifts that add up
    // are caught as well.
    EXPECT_EQ(places(), before);
  }
  EXPECT_EQ(couches().size(), 2);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 200);
  // Confirms that the chip step really edited the layer; a click with no effect would move nothing
  // either.
  EXPECT_EQ(sheet()->carotte()["couches"][0]["revetement"], "béton");
}

// Each way out of the core sheet stores what was typed in it; a save that fails says why
// and keeps the sheet open with the text, and the next way out stores it.
TEST_F(HapScreensTest, EveryWayOutOfTheCoreSheetStoresOrKeepsIt) {
  // The destroyed page has no failing case below, since no sheet would be left to hold the text.
  enum class Exit { Enregistrer, Dismissed, WindowClosing, PageDestroyed };
  struct Case {
    Exit exit;
    bool failsFirst;
  };
  const QList<Case> cases{{Exit::Enregistrer, false}, {Exit::Enregistrer, true},   {Exit::Dismissed, false},
                          {Exit::Dismissed, true},    {Exit::WindowClosing, false}, {Exit::WindowClosing, true},
                          {Exit::PageDestroyed, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("exit %1, fails first %2").arg(int(c.exit)).arg(c.failsFirst).toStdString());
    repo().saveCarottes({HapRepository::newCarotte(0)});
    // A guarded pointer, because one way out deletes the page: it then reads null, and the
    // deletion at the end of the loop does nothing.
    QPointer<HapDashboardScreen> screen = show(new HapDashboardScreen(scope, "m1"));
    screen->openCarotte(0);
    settle();
    // Guarded as well, so a sheet destroyed by the way out can be told from one that is still
    // open.
    QPointer<BottomSheet> open = window.findChild<BottomSheet*>();
    ASSERT_TRUE(open);
    auto* reference = sheet()->findChild<QLineEdit*>("reference");
    reference->selectAll();
    typeText(reference, "Tapée");
    if (c.failsFirst)
      dossierDb().execute(
          "CREATE TRIGGER plein BEFORE UPDATE ON diag_hap BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    // Captured by reference and cleared before the second attempt, so the same lambda expects
    // flushAll to report failure first and success afterwards.
    bool failing = c.failsFirst;
    const auto leave = [&] {
      switch (c.exit) {
        case Exit::Enregistrer:
          sheet()->findChild<QPushButton*>("enregistrerCarotte")->click();
          break;
        case Exit::Dismissed:
          QTest::keyClick(open, Qt::Key_Escape);
          break;
        case Exit::WindowClosing:
          EXPECT_EQ(EditSession::flushAll(&window), !failing);
          break;
        case Exit::PageDestroyed:
          delete screen.data();
          break;
      }
      settle();
    };
    leave();
    if (c.failsFirst) {
      // The dossier must still hold the name the core was created with: a refused write leaves no
      // part of the edit behind.
      EXPECT_EQ(repo().carottes()[0]["reference"], HapRepository::newCarotte(0)["reference"]);
      ASSERT_TRUE(open) << "the sheet stays open";
      ASSERT_NE(SnackBar::current(sheet()), nullptr);
      EXPECT_EQ(SnackBar::current(sheet())->message(), QString("Enregistrement impossible : disque plein"));
      EXPECT_EQ(sheet()->findChild<QLineEdit*>("reference")->text(), QString("Tapée"));
      // The disk is "free" again; the second attempt takes the same way out without typing
      // anything, so what it stores is the text the sheet kept.
      dossierDb().execute("DROP TRIGGER plein");
      failing = false;
      leave();
    }
    EXPECT_EQ(repo().carottes()[0]["reference"], "Tapée");
    if (c.exit == Exit::Enregistrer || c.exit == Exit::Dismissed || c.exit == Exit::PageDestroyed)
      EXPECT_FALSE(open && open->isVisible()) << "the sheet closes once stored";
    // Storing through flushAll is not required to close the sheet, so one that is left open is
    // ended here before the next case looks for its own.
    if (open) open->done(BottomSheet::kDismissed);
    delete screen.data();
    settle();
  }
}

// A core deleted elsewhere while another is being edited: the edit lands on its own core,
// never on the one that took its place; the deleted one's edit is not written anywhere.
TEST_F(HapScreensTest, TheEditSheetSavesToItsOwnCoreWhateverMovedMeanwhile) {
  repo().saveCarottes({HapRepository::newCarotte(0), HapRepository::newCarotte(1), HapRepository::newCarotte(2)});
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  // Read back from the dossier so that the cores carry the ids by which the sheet finds its own
  // again.
  const QList<Json> before = repo().carottes();

  screen->openCarotte(1);
  settle();
  auto* reference = sheet()->findChild<QLineEdit*>("reference");
  reference->selectAll();
  typeText(reference, "Seconde");
  // The core being edited moves from position 1 to 0. A save by position would overwrite "Carotte
  // 03", which now stands at 1.
  repo().saveCarottes({before[1], before[2]});  // the first core goes, from another screen
  sheet()->findChild<QPushButton*>("enregistrerCarotte")->click();
  settle();
  QList<Json> after = repo().carottes();
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(after[0]["id"], before[1]["id"]);
  EXPECT_EQ(after[0]["reference"], "Seconde");
  EXPECT_EQ(after[1], before[2]) << "the core after it is left as it was";

  screen->openCarotte(1);
  settle();
  reference = sheet()->findChild<QLineEdit*>("reference");
  reference->selectAll();
  typeText(reference, "Perdue");
  // This time the core being edited is the one that goes; the save must neither bring it back nor
  // touch the core that is left.
  repo().saveCarottes({after[0]});
  sheet()->findChild<QPushButton*>("enregistrerCarotte")->click();
  settle();
  ASSERT_EQ(repo().carottes().size(), 1);
  EXPECT_EQ(repo().carottes()[0]["reference"], "Seconde");
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(),
            QString("Cette carotte a été supprimée entre-temps : modifications non enregistrées."));
}

// Another screen writes the core while its sheet is open (placed on the map, ticked, a
// layer's report number): the sheet lays only what it edited over that write.
TEST_F(HapScreensTest, TheEditSheetKeepsWhatAnotherScreenWroteMeanwhile) {
  repo().saveCarottes({HapRepository::newCarotte(0)});
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  screen->openCarotte(0);
  settle();

  // Written after the sheet took its copy, so the sheet does not hold these values; saving that
  // copy whole would put the old ones back.
  Json elsewhere = repo().carottes()[0];
  elsewhere["lat"] = 43.8;
  elsewhere["lng"] = 4.36;
  elsewhere["done"] = true;
  elsewhere["couches"][0]["pv_analyse"] = "PV-9";
  repo().saveCarottes({elsewhere});

  auto* reference = sheet()->findChild<QLineEdit*>("reference");
  reference->selectAll();
  typeText(reference, "Sud");
  // The same layer is changed on both sides, its report number elsewhere and its thickness here,
  // so the merge has to go field by field within a layer.
  auto* thickness = couches()[0]->findChild<QLineEdit*>("epaisseur");
  thickness->selectAll();
  typeText(thickness, "12");
  sheet()->findChild<QPushButton*>("ajouterCouche")->click();
  sheet()->findChild<QPushButton*>("enregistrerCarotte")->click();
  settle();

  const Json saved = repo().carottes()[0];
  EXPECT_EQ(saved["reference"], "Sud");
  EXPECT_EQ(saved["lat"], 43.8);
  EXPECT_EQ(saved["lng"], 4.36);
  EXPECT_EQ(saved["done"], true);
  ASSERT_EQ(saved["couches"].size(), 2u);
  EXPECT_EQ(saved["couches"][0]["pv_analyse"], "PV-9");
  EXPECT_EQ(saved["couches"][0]["epaisseur_mm"], 12);
  EXPECT_EQ(saved["couches"][1]["numero"], 2);
  // 12 typed here plus 10 that the added layer starts with; a total taken before the merge could
  // miss either.
  EXPECT_EQ(saved["epaisseur_totale"], 22) << "the summary follows the layers as saved";
  EXPECT_EQ(statValue(screen, "statFaites"), QString("1"));
}

TEST_F(HapScreensTest, PhotosAreNamedFromASafeReference) {
  // A reference with path separators and parent steps, which must not steer where the photo file
  // goes.
  Json c = HapRepository::newCarotte(0, 0, 0, "../../x");
  repo().saveCarottes({c});
  picker->image = PickedImage{"avant.jpg", jpegBytes({8, 8})};
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  screen->openCarotte(0);
  settle();
  sheet()->findChild<QPushButton*>("boutonAvant")->click();
  // The edit sheet is itself in a bottom sheet, so all that are open are searched for the row that
  // picks from the library.
  for (auto* s : window.findChildren<BottomSheet*>())
    for (auto* row : s->findChildren<QPushButton*>("sheetRow"))
      if (row->text() == "Choisir dans la photothèque") row->click();
  settle();
  const Json photos = sheet()->carotte()["photos"];
  ASSERT_TRUE(photos[0].is_string());
  const QString path = json::qstr(photos[0].get<std::string>());
  // The six characters of "../../" each become an underscore; with the one after "hap" that makes
  // seven before the x, and the file stays directly in the photos folder.
  EXPECT_TRUE(path.contains("/photos/hap_______x_avant_")) << path.toStdString();
  // The list has two places, before then after, and a place without a photo holds null.
  EXPECT_TRUE(photos[1].is_null());
  EXPECT_NE(sheet()->findChild<QWidget*>("photoAvant"), nullptr);
  EXPECT_NE(sheet()->findChild<QPushButton*>("boutonApres"), nullptr);
}

// A photo taken for edits whose write fails, then given up ("Quitter sans enregistrer"):
// its file goes; the photo the core already names stays.
TEST_F(HapScreensTest, APhotoOfAbandonedEditsLeavesTheDossier) {
  repo().saveCarottes({HapRepository::newCarotte(0)});
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  const auto take = [&](const char* button) {
    picker->image = PickedImage{"photo.jpg", jpegBytes({8, 8})};
    sheet()->findChild<QPushButton*>(button)->click();
    for (auto* s : window.findChildren<BottomSheet*>())
      for (auto* row : s->findChildren<QPushButton*>("sheetRow"))
        if (row->text() == "Choisir dans la photothèque") row->click();
    settle();
  };
  // Gives the full path of the photo in a slot, or an empty string when the slot holds none. It
  // reads the sheet's copy, so it must be called while the sheet is open.
  const auto photoFile = [&](int slot) {
    const Json photos = sheet()->carotte()["photos"];
    return photos[slot].is_string() ? PhotoService::absolute(json::qstr(photos[slot].get<std::string>())) : QString();
  };
  screen->openCarotte(0);
  settle();
  take("boutonAvant");
  // Taken before saving, because the sheet closes once the core is stored.
  const QString kept = photoFile(0);
  sheet()->findChild<QPushButton*>("enregistrerCarotte")->click();
  settle();
  ASSERT_TRUE(repo().carottes()[0]["photos"][0].is_string());

  screen->openCarotte(0);
  settle();
  // Set up after the first photo is saved, so that photo belongs to the stored core and the second
  // one to edits that cannot be written.
  dossierDb().execute("CREATE TRIGGER plein BEFORE UPDATE ON diag_hap BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  take("boutonApres");
  const QString added = photoFile(1);
  ASSERT_FALSE(added.isEmpty());
  // The file is on disk as soon as the photo is taken, ahead of any save, which is why giving up
  // the edits has to remove it.
  ASSERT_TRUE(QFile::exists(added));
  EXPECT_FALSE(EditSession::flushAll(&window)) << "the write fails";
  // Giving up compares with the stored core: the file added since then goes, and the one it names
  // stays.
  EditSession::revertAll(&window);
  EXPECT_FALSE(QFile::exists(added));
  EXPECT_TRUE(QFile::exists(kept));
  EXPECT_TRUE(repo().carottes()[0]["photos"][1].is_null());
  dossierDb().execute("DROP TRIGGER plein");
}

TEST_F(HapScreensTest, UnreadableCoresAreKeptAsideAndAFailedWriteIsTold) {
  repo().diag();
  // Text that is not JSON: the dashboard shows an empty list, and adding a core, which would
  // overwrite the text, first puts it aside in a file and says so.
  dossierDb().execute("UPDATE diag_hap SET carottes_json = '[{cassé'");
  auto* screen = show(new HapDashboardScreen(scope, "m1"));
  EXPECT_NE(screen->findChild<QWidget*>("aucuneCarotte"), nullptr);
  screen->findChild<QPushButton*>("ajouterCarotte")->click();
  settle();
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_TRUE(SnackBar::current(&window)->message().startsWith("Données illisibles conservées dans « recuperation/diag_hap-carottes_json-"));
  EXPECT_EQ(repo().carottes().size(), 1);
  // The first sheet is ended so that the next addition starts from the dashboard alone.
  window.findChild<BottomSheet*>()->done(BottomSheet::kDismissed);

  dossierDb().execute("CREATE TRIGGER no_write BEFORE UPDATE ON diag_hap BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  screen->findChild<QPushButton*>("ajouterCarotte")->click();
  settle();
  EXPECT_EQ(SnackBar::current(&window)->message(), "Enregistrement impossible : disque plein");
  EXPECT_EQ(repo().carottes().size(), 1);
  // The new core waits, and the next way out stores it, once, when the dossier takes it.
  EXPECT_FALSE(screen->edits()->flush());
  dossierDb().execute("DROP TRIGGER no_write");
  EXPECT_TRUE(screen->edits()->flush());
  settle();
  // One core from before plus the one that waited: the two failed attempts have not added copies
  // of it.
  EXPECT_EQ(repo().carottes().size(), 2);
}

}  // namespace
