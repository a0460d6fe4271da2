/*
 * Drives the property screens as a user would, over a real database: the list, the sheet, the form
 * and the buildings view. Most tests build a screen on the fixture's scope, write rows through a
 * repository or by SQL, run the event loop and read the labels back. Several also measure the work
 * done, in rows read, cards made or rebuilds, because a screen must follow a write by touching
 * only what the write concerns. Pointers kept across a write prove that a widget stayed and was
 * not made again.
 */
#include <QScrollArea>
#include <QScrollBar>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "shared/theme.h"
#include "features/biens/bien_detail_screen.h"
#include "features/biens/bien_edit_screen.h"
#include "features/biens/bien_texts.h"
#include "features/biens/biens_repository.h"
#include "features/biens/biens_screen.h"
#include "features/biens/client_batiments_screen.h"
#include "features/clients/clients_repository.h"
#include "features/missions/mission_bien.h"
#include "host/window_on_db.h"
#include "shared/clickable_card.h"
#include "shared/list_tile_model.h"
#include "shared/snack_bar.h"
#include "shared/stat_card.h"
#include "support/light_theme_scope.h"
#include "support/leave_question.h"
#include "support/main_db_fixture.h"
#include "shared/wheel_guard.h"
#include "support/type_text.h"
#include "support/wheel.h"
#include "support/wait_for.h"
#include "support/work_counts.h"

namespace {

using F = BienEditScreen::Field;

class BiensScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    ClientsCompanion c;
    c.nom = QString("Dupont");
    owner = scope.read(clientsRepositoryProvider)->create(c);
  }
  // The owner is set before the callback runs, so a test states only the columns it cares about
  // and may still change the owner.
  Bien addBien(std::function<void(BiensCompanion&)> set) {
    BiensCompanion b;
    b.clientId = owner.id;
    set(b);
    return scope.read(biensRepositoryProvider)->create(b);
  }
  // Shows the screen at a fixed size, since some behaviour depends on being visible or on the room
  // there is. Ownership goes in and comes back out, so the caller's variable ends the screen's
  // life.
  template <class Screen>
  std::unique_ptr<Screen> show(std::unique_ptr<Screen> s) {
    s->resize(900, 800);
    s->show();
    return s;
  }
  // Collects the label texts under a widget, and its own if it is a label itself. Tests then look
  // for whole texts with contains: "Lyon" is not found in a label reading "rue Haute, Lyon".
  static QStringList labels(const QWidget* w) {
    QStringList out;
    if (auto* self = qobject_cast<const QLabel*>(w)) out << self->text();
    for (QLabel* l : w->findChildren<QLabel*>())
      if (!l->text().isEmpty()) out << l->text();
    return out;
  }
  // Gives an empty text when no message is showing, so a test can compare without a null check.
  static QString snack(QWidget* w) {
    SnackBar* s = SnackBar::current(w);
    return s ? s->message() : QString();
  }
  BiensRepository& repo() { return *scope.read(biensRepositoryProvider); }

  MainDbFixture main;
  ProviderScope scope;
  Client owner;
};

TEST_F(BiensScreensTest, ListShowsEveryClientsPropertiesAndSearches) {
  {
    auto empty = show(std::make_unique<BiensScreen>(scope));
    EXPECT_EQ(empty->emptyLabel()->text(), "Aucun bien");
    EXPECT_TRUE(empty->emptyLabel()->isVisible());
  }
  addBien([](BiensCompanion& b) {
    b.typeBien = QString("Maison");
    b.adresseRue = QString("rue Haute");
    b.ville = QString("Lyon");
    b.surfaceHabitable = std::optional<double>(80.0);
  });
  const Bien flat = addBien([](BiensCompanion& b) {
    b.adresseNumero = QString("4");
    b.adresseRue = QString("rue Basse");
    b.ville = QString("Brest");
    b.surfaceHabitable = std::optional<double>(65.0);
    b.nbPieces = std::optional<int64_t>(3);
  });
  // Lets the notices of the two writes go by before the screen is built, so that it starts from a
  // settled table.
  QCoreApplication::processEvents();
  auto screen = show(std::make_unique<BiensScreen>(scope));
  ASSERT_EQ(screen->model()->rowCount(), 2);
  // The flat was added last and so comes first. No kind was given to it, and it reads
  // "Appartement" all the same.
  const ListTile first = screen->model()->tile(0);
  EXPECT_EQ(first.title, "4 rue Basse, Brest");
  EXPECT_EQ(first.subtitle, "Appartement · 65,0 m² · 3 pièces");
  EXPECT_EQ(first.icon, "apartment");
  EXPECT_EQ(screen->model()->tile(1).icon, "house");
  EXPECT_EQ(screen->model()->tile(1).subtitle, "Maison · 80,0 m²");

  // The search ignores case and covers the town, leaving the house in Lyon alone.
  typeText(screen->searchField(), "lyon");
  ASSERT_EQ(screen->model()->rowCount(), 1);
  EXPECT_EQ(screen->model()->tile(0).title, "rue Haute, Lyon");
  // With the search emptied, both rows are back and row 0 is the flat again, which the click below
  // relies on.
  screen->searchField()->clear();
  QSignalSpy navigate(screen.get(), &BiensScreen::navigate);
  QListView* list = screen->list();
  // The click goes to the viewport, where the rows are drawn, at the middle of row 0.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(screen->model()->index(0)).center());
  ASSERT_EQ(navigate.count(), 1);
  EXPECT_EQ(navigate.at(0).at(0).toString(), "/biens/" + flat.id);
  screen->newButton()->click();
  EXPECT_EQ(navigate.at(1).at(0).toString(), "/biens/nouveau");
}

// A first visit over more properties than its first rows shows those at once and reads
// the whole list aside, without reading it on the window's thread; a search typed
// meanwhile and a write meanwhile, through the screen's connection or another one, are
// in the list it then shows.
TEST_F(BiensScreensTest, AFirstVisitShowsTheFirstRowsThenReadsTheRestAside) {
  // Even numbers are in Brest and odd ones in Lyon, so a search for "lyon" keeps rue 3 and rue 1.
  for (int i = 0; i < 5; ++i)
    addBien([i](BiensCompanion& b) {
      b.adresseRue = QString("rue %1").arg(i);
      b.ville = QString(i % 2 ? "Lyon" : "Brest");
    });
  struct Case {
    const char* name;
    QString typed;
    bool ownConnection = false, write = false;
    QStringList titles;
  };
  const QStringList all{"rue 4, Brest", "rue 3, Lyon", "rue 2, Brest", "rue 1, Lyon", "rue 0, Brest"};
  const Case cases[] = {
      {"read aside", {}, false, false, all},
      {"search typed meanwhile", "lyon", false, false, {"rue 3, Lyon", "rue 1, Lyon"}},
      {"written through the screen's connection", {}, true, true, QStringList{"rue neuve, Brest"} + all.mid(1)},
      {"written through another connection", {}, false, true, QStringList{"rue neuve, Brest"} + all.mid(1)},
  };
  const auto titles = [](const BiensScreen& s) {
    QStringList out;
    for (int i = 0; i < s.model()->rowCount(); ++i) out << s.model()->tile(i).title;
    return out;
  };
  // The number of first rows is shared by all screens, so it is kept here and put back as soon as
  // each screen is built, before an ASSERT could leave the test.
  const int before = BiensScreen::firstRows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scope.read(biensSearchProvider)->setValue({});
    // A scope of its own for each case makes the visit a first one: no provider has the list yet.
    ProviderScope fresh;
    fresh.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    // Two rows out of five, so that the first view is plainly not the whole list.
    BiensScreen::setFirstRows(2);
    auto screen = show(std::make_unique<BiensScreen>(fresh));
    BiensScreen::setFirstRows(before);
    EXPECT_TRUE(screen->isReadingAll());
    // The provider of the whole list has not been created, so this scope has not read it on the
    // window's thread.
    EXPECT_FALSE(fresh.has(biensListProvider.name));
    EXPECT_EQ(titles(*screen), all.mid(0, 2));
    if (!c.typed.isEmpty()) screen->searchField()->setText(c.typed);
    // Both connections are open on the same file; the choice is whether the write passes through
    // the one the screen uses. The UPDATE leaves the dates alone, so the renamed row keeps its
    // first place.
    if (c.write)
      (c.ownConnection ? fresh.read(driftDbProvider)->db() : scope.read(driftDbProvider)->db())
          .execute("UPDATE biens SET adresse_rue = 'rue neuve' WHERE adresse_rue = 'rue 4'");
    // A minute is only an upper limit for a slow machine; the wait ends as soon as the reading
    // does.
    ASSERT_TRUE(waitFor([&] { return !screen->isReadingAll(); }, 60000));
    EXPECT_EQ(titles(*screen), c.titles);
    // Without this, "lyon" would still hide the property in Nice added next.
    screen->searchField()->clear();
    // The list read aside follows the writes.
    BiensCompanion added;
    added.clientId = owner.id;
    added.adresseRue = QString("rue 9");
    added.ville = QString("Nice");
    BiensRepository& own = *fresh.read(biensRepositoryProvider);
    const QString id = own.create(added).id;
    // value(0) gives an empty text if the list is empty for a moment, where an index would fail.
    ASSERT_TRUE(waitFor([&] { return titles(*screen).value(0) == "rue 9, Nice"; }));
    own.softDelete(id);
    ASSERT_TRUE(waitFor([&] { return titles(*screen).value(0) != "rue 9, Nice"; }));
    // Puts the street back, as the next case expects the same five titles to start from.
    if (c.write) fresh.read(driftDbProvider)->db().execute("UPDATE biens SET adresse_rue = 'rue 4' WHERE adresse_rue = 'rue neuve'");
  }
}

// A write made elsewhere (a restore, an import) names no row: the properties are read
// again on a worker, nothing of them through the window's connection, and the list
// shows what was written.
TEST_F(BiensScreensTest, AWriteMadeElsewhereIsReadAgainOffTheWindowThread) {
  for (int i = 0; i < 3; ++i)
    addBien([i](BiensCompanion& b) {
      b.adresseRue = QString("rue %1").arg(i);
      b.ville = QString("Lyon");
    });
  auto screen = show(std::make_unique<BiensScreen>(scope));
  // The first reading must be over before rows are counted, or it would be mistaken for the one
  // under test.
  ASSERT_TRUE(waitFor([&] { return !screen->isReadingAll(); }, 60000));
  SqliteDb& window = scope.read(driftDbProvider)->db();
  // Counts the rows of the biens table read through the window's connection from here on.
  RowsRead reads(window, {"biens"});
  {
    // The write is made through a connection of its own, closed with the block before the window
    // is told.
    SqliteDb other(window.path());
    other.execute("UPDATE biens SET adresse_rue = 'rue neuve' WHERE adresse_rue = 'rue 1'");
  }
  // Tells the window's connection that something changed without saying which row.
  window.noteWrittenElsewhere();
  const auto titles = [&] {
    QStringList out;
    for (int i = 0; i < screen->model()->rowCount(); ++i) out << screen->model()->tile(i).title;
    return out;
  };
  ASSERT_TRUE(waitFor([&] { return titles().contains("rue neuve, Lyon"); }));
  EXPECT_EQ(titles().size(), 3);
  // An empty count means the fresh rows came through another connection, as reading them here
  // would have been counted.
  EXPECT_EQ(reads.take().toStdString(), "");
}

TEST_F(BiensScreensTest, SheetShowsOwnerSectionsAndLinkedMissions) {
  const Bien b = addBien([](BiensCompanion& c) {
    c.adresseRue = QString("rue Haute");
    c.typeChauffage = std::optional<QString>("Chaudière");
    c.telGardien = QString("0600");
  });
  auto& db = scope.read(driftDbProvider)->db();
  // A mission is linked to the property by this JSON in its biens column.
  const QString names = QString(R"([{"bien_id":"%1"}])").arg(b.id);
  // Three missions name the property. m2 belongs to another client and must not be listed, which
  // leaves two; m3 has an empty reference and must show a text in its place.
  db.execute("INSERT INTO missions (id, client_id, reference, statut, biens, updated_at) VALUES "
             "('m1', ?, 'REF-1', 'En cours', ?, 'x'), ('m2', 'autre', 'REF-2', 'Brouillon', ?, 'x'), "
             "('m3', ?, '', 'Brouillon', ?, 'x')",
             {owner.id, names, names, owner.id, names});
  QCoreApplication::processEvents();
  auto screen = show(std::make_unique<BienDetailScreen>(scope, b.id));
  EXPECT_EQ(screen->title(), "rue Haute");
  const QStringList texts = labels(screen.get());
  EXPECT_TRUE(texts.contains("Dupont"));
  EXPECT_TRUE(texts.contains("Chaudière"));
  // A caretaker's phone with no name is not enough to open the occupants section.
  EXPECT_FALSE(texts.contains("Occupants"));
  EXPECT_TRUE(texts.contains("Missions liées (2)"));
  EXPECT_TRUE(texts.contains("REF-1"));
  EXPECT_TRUE(texts.contains("(sans référence)"));
  EXPECT_FALSE(texts.contains("REF-2"));

  QSignalSpy navigate(screen.get(), &BienDetailScreen::navigate);
  QTest::mouseClick(screen->findChild<ClickableCard*>("ownerCard"), Qt::LeftButton);
  screen->findChild<QPushButton*>("createMission")->click();
  ASSERT_EQ(navigate.count(), 2);
  EXPECT_EQ(navigate.at(0).at(0).toString(), "/clients/" + owner.id);
  // The new mission's address carries both ids, so that its form can start with the client and the
  // property chosen.
  EXPECT_EQ(navigate.at(1).at(0).toString(), "/missions/nouvelle?client=" + owner.id + "&bien=" + b.id);

  screen->deleteAction()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  // The dialog says the deletion can be undone, which the check on deletedAt below bears out: the
  // row is still there.
  EXPECT_TRUE(labels(dialog).contains("Le bien sera masqué (suppression logique, récupérable)."));
  dialog->findChild<QPushButton*>("confirmButton")->click();
  // The sheet leaves once the deletion is done, on a later turn. The first two navigations came
  // from the clicks above, so this is the third.
  EXPECT_EVENTUALLY_EQ(navigate.count(), 3);
  EXPECT_EQ(navigate.at(2).at(0).toString(), "/biens");
  EXPECT_TRUE(repo().byId(b.id)->deletedAt.has_value());
  // The missions outlive the property they name: all three are still there, the other client's
  // included.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM missions WHERE deleted_at IS NULL").toInt(), 3);
}

// The sheet follows its data in place: a write of rows it does not show changes
// nothing; a mission of the property written sets its lines, the owner renamed its
// name, the other widgets staying; a sheet not shown waits, and follows once shown.
TEST_F(BiensScreensTest, SheetFollowsOnlyItsOwnRowsInPlace) {
  const Bien b = addBien([](BiensCompanion& c) { c.adresseRue = QString("rue Haute"); });
  const Bien other = addBien([](BiensCompanion& c) { c.adresseRue = QString("rue Basse"); });
  auto& db = scope.read(driftDbProvider)->db();
  const QString names = QString(R"([{"bien_id":"%1"}])").arg(b.id);
  db.execute("INSERT INTO missions (id, client_id, reference, statut, biens, updated_at) VALUES "
             "('m1', ?, 'REF-1', 'En cours', ?, 'x'), ('m2', ?, 'REF-2', 'Brouillon', ?, 'x')",
             {owner.id, names, owner.id, QString(R"([{"bien_id":"%1"}])").arg(other.id)});
  QCoreApplication::processEvents();
  auto screen = show(std::make_unique<BienDetailScreen>(scope, b.id));
  // The number of full rebuilds so far. It must not move for the rest of the test, whatever is
  // written.
  const int rebuilds = screen->rebuilds();
  auto* ownerCard = screen->findChild<ClickableCard*>("ownerCard");
  auto* createButton = screen->findChild<QPushButton*>("createMission");
  // Runs three turns of the event loop, so that an update which posts another one has time to
  // finish before the checks.
  auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  struct Step {
    const char* name;
    std::function<void()> write;
    QString shown;  // a text the sheet shows after it, empty for none
    bool missionLines;  // whether the mission lines are made again
  };
  // The mission line on show before the steps; each step compares with the line left by the one
  // before.
  QObject* line = screen->findChild<ClickableCard*>("missionRow");
  const std::vector<Step> steps{
      {"another property's mission", [&] { db.execute("UPDATE missions SET notes = 'n' WHERE id = 'm2'"); }, {}, false},
      {"another property", [&] { db.execute("UPDATE biens SET ville = 'Lyon' WHERE id = ?", {other.id}); }, {}, false},
      {"another client", [&] { scope.read(clientsRepositoryProvider)->create(ClientsCompanion{.nom = QString("Autre")}); },
       {}, false},
      {"its mission", [&] { db.execute("UPDATE missions SET statut = 'Terminée' WHERE id = 'm1'"); }, "Terminée", true},
      {"its owner", [&] { db.execute("UPDATE clients SET nom = 'Durand' WHERE id = ?", {owner.id}); }, "Durand", false},
      {"itself", [&] { db.execute("UPDATE biens SET ville = 'Grenoble' WHERE id = ?", {b.id}); }, "Grenoble", false},
  };
  // The steps share one sheet and build on each other. The first three must change nothing, the
  // next three must each show a new text while the owner card and the button stay the same
  // objects.
  for (const Step& step : steps) {
    step.write();
    settle();
    EXPECT_EQ(screen->rebuilds(), rebuilds) << step.name;
    EXPECT_EQ(screen->findChild<ClickableCard*>("ownerCard"), ownerCard) << step.name;
    EXPECT_EQ(screen->findChild<QPushButton*>("createMission"), createButton) << step.name;
    QObject* now = screen->findChild<ClickableCard*>("missionRow");
    // The line is a new object exactly when the property's own mission was written: renaming the
    // owner or moving the property must not touch it.
    EXPECT_EQ(now != line, step.missionLines) << step.name;
    line = now;
    if (!step.shown.isEmpty()) EXPECT_TRUE(labels(screen.get()).contains(step.shown)) << step.name;
  }
  // A value of itself whose line is there already: its card stays and shows it.
  QWidget* localisation = screen->findChild<QWidget*>("section_Localisation");
  // The town was added to this section by the last step, so the next write changes a value on a
  // line that exists.
  ASSERT_NE(localisation, nullptr);
  db.execute("UPDATE biens SET ville = 'Annecy' WHERE id = ?", {b.id});
  settle();
  EXPECT_EQ(screen->findChild<QWidget*>("section_Localisation"), localisation);
  EXPECT_TRUE(labels(screen.get()).contains("Annecy"));
  // The old town is gone, so the line was changed in place and not doubled.
  EXPECT_FALSE(labels(screen.get()).contains("Grenoble"));
  EXPECT_EQ(screen->rebuilds(), rebuilds);

  // Not shown, the sheet does not look at the writes; shown, it follows them at once.
  screen->hide();
  db.execute("UPDATE missions SET reference = 'REF-1B' WHERE id = 'm1'");
  settle();
  // The event loop has run, so the missing text shows that the hidden sheet held back, not that
  // the notice was still on its way.
  EXPECT_FALSE(labels(screen.get()).contains("REF-1B"));
  screen->show();
  // No turn of the event loop in between: showing the sheet is enough to bring it up to date.
  EXPECT_TRUE(labels(screen.get()).contains("REF-1B"));
  EXPECT_EQ(screen->rebuilds(), rebuilds);
}

// The sheet reads the missions that name its property, not the whole list: a
// mission that only holds the id elsewhere, one in the trash and one whose list is
// not readable are not shown; an id that JSON writes with escapes is found too.
TEST_F(BiensScreensTest, SheetReadsOnlyTheMissionsThatNameItsProperty) {
  auto& db = scope.read(driftDbProvider)->db();
  const Bien plain = addBien([](BiensCompanion& c) { c.adresseRue = QString("rue Haute"); });
  // An id with a slash, quotes and an accent. JSON has to escape the quotes, so looking for the
  // bare id in the stored text would miss it.
  const QString odd = QString::fromUtf8("lot/7 \"A\" é");
  // Inserted by SQL so that the id is the one chosen above.
  db.execute("INSERT INTO biens (id, client_id, updated_at, adresse_rue) VALUES (?, ?, 'x', 'rue Basse')",
             {odd, owner.id});
  for (const QString& id : {plain.id, odd}) {
    SCOPED_TRACE(id.toStdString());
    // The two rounds use the same mission ids, so the first round's rows have to go.
    db.execute("DELETE FROM missions");
    // Encoded by the app's own function, so the text stored has the form that a saved mission
    // would have.
    const QString names = encodeMissionBiens({MissionBien(id)});
    // Only m1 should be found. m2 names property b9 and holds the id in another value, m3 names it
    // but is deleted, and m4 holds the id in JSON that stops halfway.
    db.execute("INSERT INTO missions (id, client_id, reference, statut, biens, updated_at, deleted_at) VALUES "
               "('m1', ?, 'REF-1', 'En cours', ?, 'x', NULL), "
               "('m2', ?, 'REF-2', 'En cours', ?, 'x', NULL), "
               "('m3', ?, 'REF-3', 'En cours', ?, 'x', 'y'), "
               "('m4', ?, 'REF-4', 'En cours', ?, 'x', NULL)",
               {owner.id, names, owner.id, encodeMissionBiens({MissionBien("b9", {}, std::nullopt, id)}), owner.id,
                names, owner.id, "[{\"bien_id\": " + id});
    QCoreApplication::processEvents();
    auto screen = show(std::make_unique<BienDetailScreen>(scope, id));
    const QStringList texts = labels(screen.get());
    EXPECT_TRUE(texts.contains("Missions liées (1)")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("REF-1"));
    // A mission written afterwards that names it comes in.
    db.execute("UPDATE missions SET biens = ? WHERE id = 'm2'", {names});
    QCoreApplication::processEvents();
    EXPECT_TRUE(labels(screen.get()).contains("Missions liées (2)"));
  }
  // The provider of all missions was never created in this scope, by either sheet.
  EXPECT_FALSE(scope.has(missionsListProvider.name)) << "the whole list was read";
}

TEST_F(BiensScreensTest, UnknownPropertySheet) {
  auto screen = show(std::make_unique<BienDetailScreen>(scope, "absent"));
  // An id with no row gives a message and nothing else: no empty sections, no owner card.
  EXPECT_EQ(labels(screen->body()), QStringList{"Bien introuvable"});
}

TEST_F(BiensScreensTest, NewPropertyFormChecksThenCreates) {
  // No property id means a new property, and the second id chooses the owner in advance.
  auto form = show(std::make_unique<BienEditScreen>(scope, std::nullopt, owner.id));
  EXPECT_EQ(form->title(), "Nouveau bien");
  EXPECT_EQ(form->ownerCombo()->currentData().toString(), owner.id);
  EXPECT_EQ(form->kindCombo()->currentText(), "Appartement");
  typeText(form->field(F::Rue), "   ");
  // The street's message takes a line kept for it: nothing under it moves.
  auto place = [&](QWidget* w) { return w->mapTo(form.get(), QPoint(0, 0)); };
  // Both places are taken before the failed save, in the form's own coordinates, to compare once
  // the message is there.
  const QPoint codePostal = place(form->field(F::CodePostal));
  const QPoint surface = place(form->field(F::Surface));
  EXPECT_FALSE(form->save());
  // The layout is worked out again on this turn, so a shift caused by the message would show in
  // the checks below.
  QApplication::processEvents();
  EXPECT_TRUE(form->rueError()->isVisible());
  EXPECT_EQ(form->rueError()->text(), "Adresse requise");
  EXPECT_EQ(place(form->field(F::CodePostal)), codePostal);
  EXPECT_EQ(place(form->field(F::Surface)), surface);
  EXPECT_TRUE(repo().getAll().empty());

  QSignalSpy navigate(form.get(), &BienEditScreen::navigate);
  typeText(form->field(F::Rue), "rue de l'Église");
  typeText(form->field(F::Surface), "72,5");
  // Read as a number this gives nothing, so storing it would lose the text without a word. The
  // form has to refuse instead.
  typeText(form->field(F::Annee), "vers 1900");
  form->kindCombo()->setCurrentText("Maison");
  EXPECT_FALSE(form->save()) << "a year that is no number is shown, not dropped";
  EXPECT_EQ(SnackBar::current(form.get())->message(), "Corrigez la valeur signalée : Nombre entier attendu");
  EXPECT_TRUE(repo().getAll().empty());
  // An empty year is allowed, unlike an unreadable one, and is stored as no value.
  form->field(F::Annee)->clear();
  ASSERT_TRUE(form->save());
  ASSERT_EQ(repo().getAll().size(), 1u);
  const Bien created = repo().getAll()[0];
  EXPECT_EQ(created.adresseRue, "rue de l'Église");
  EXPECT_EQ(created.typeBien, "Maison");
  EXPECT_EQ(created.surfaceHabitable, 72.5);
  EXPECT_FALSE(created.anneeConstruction.has_value());
  // Creating is not a manual edit of a stored property, so the stamp stays empty.
  EXPECT_TRUE(created.lastManualEditAt.isEmpty());
  EXPECT_EVENTUALLY_EQ(navigate.count(), 1);
  EXPECT_EQ(navigate.at(0).at(0).toString(), "/biens/" + created.id);
}

// A surface typed as French users write it is shown the same way when the form is opened
// again, and on the property's pages.
TEST_F(BiensScreensTest, ATypedSurfaceComesBackWithItsCommaAfterAReload) {
  // One surface has three forms: "1 250,75 m²" is typed with a space and a unit, stored as
  // 1250.75, reopened as "1250,75" without grouping, and shown with a narrow no-break space after
  // the 1. A point is accepted but comes back as a comma, and 80 comes back as "80,0".
  const struct {
    const char* typed;
    double stored;
    const char* reopened;
    const char* shown;
  } cases[] = {
      {"1,02", 1.02, "1,02", "1,02 m²"},
      {"72.5", 72.5, "72,5", "72,5 m²"},
      {"80", 80, "80,0", "80,0 m²"},
      {"1 250,75 m²", 1250.75, "1250,75", "1\u202F250,75 m²"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const QString id = addBien([](BiensCompanion& b) { b.adresseRue = QString("rue des Lilas"); }).id;
    {
      // The first form is gone before the second opens, so the text compared comes from the
      // database and not from a field left over.
      auto form = show(std::make_unique<BienEditScreen>(scope, id, std::nullopt));
      form->field(F::Surface)->setFocus();
      typeText(form->field(F::Surface), QString::fromUtf8(c.typed));
      ASSERT_TRUE(form->save());
    }
    EXPECT_EQ(repo().byId(id)->surfaceHabitable, c.stored);
    auto again = show(std::make_unique<BienEditScreen>(scope, id, std::nullopt));
    EXPECT_EQ(again->field(F::Surface)->text(), QString::fromUtf8(c.reopened));
    EXPECT_EQ(bien_texts::listSubtitle(*repo().byId(id)), "Appartement · " + QString::fromUtf8(c.shown));
  }
}

TEST_F(BiensScreensTest, AFailedSaveSaysWhyAndKeepsTheForm) {
  // A TEMP trigger lives in the connection that made it, so it has to be created on the one the
  // form saves through. ABORT makes the insert fail with the given text, which the message must
  // repeat.
  scope.read(driftDbProvider)
      ->db()
      .execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON biens BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  auto form = show(std::make_unique<BienEditScreen>(scope, std::nullopt, owner.id));
  QSignalSpy navigate(form.get(), &BienEditScreen::navigate);
  typeText(form->field(F::Rue), "rue Haute");
  EXPECT_FALSE(form->save());
  EXPECT_EQ(snack(form.get()), "Enregistrement impossible : disque plein");
  // The typed street is still there, so the user can try again.
  EXPECT_EQ(form->field(F::Rue)->text(), "rue Haute");
  // Gives a navigation that might be waiting the chance to arrive, so that a count of zero means
  // something.
  QCoreApplication::processEvents();
  EXPECT_EQ(navigate.count(), 0);
  EXPECT_TRUE(repo().getAll().empty());
}

TEST_F(BiensScreensTest, FormWithoutOwnerSaysSo) {
  auto form = show(std::make_unique<BienEditScreen>(scope, std::nullopt, std::nullopt));
  EXPECT_EQ(form->ownerCombo()->currentIndex(), -1);
  // The street is valid, so the missing owner is the only reason left to refuse.
  typeText(form->field(F::Rue), "rue Haute");
  EXPECT_FALSE(form->save());
  EXPECT_EQ(snack(form.get()), "Sélectionnez un client propriétaire");
  EXPECT_TRUE(repo().getAll().empty());
}

TEST_F(BiensScreensTest, TheOwnerListIsSizedLikeAFieldWhateverTheNames) {
  // The owner list is sized like a field, not by measuring every client's name as the form
  // opens (the longest one set its width).
  const QString longName = QString("Société civile immobilière ").repeated(12);
  scope.read(clientsRepositoryProvider)->create(ClientsCompanion{.nom = longName});
  auto form = show(std::make_unique<BienEditScreen>(scope, std::nullopt, owner.id));
  EXPECT_EQ(form->ownerCombo()->count(), 2);
  EXPECT_LT(form->ownerCombo()->sizeHint().width(), 500);
  // The form must still fit in the 900 pixels that show gives it.
  EXPECT_LE(form->minimumSizeHint().width(), 900);
}

// A firm has thousands of clients: a restyle of the form (its first show, a theme change)
// measures one line of the owner list, not every client's.
TEST_F(BiensScreensTest, ARestyleMeasuresOneLineOfTheOwnerList) {
  for (int i = 0; i < 300; ++i) scope.read(clientsRepositoryProvider)->create(ClientsCompanion{.nom = QString("Client %1").arg(i)});
  auto form = show(std::make_unique<BienEditScreen>(scope, std::nullopt, owner.id));
  // The 300 clients and the fixture's owner. With so many, measuring each one could not stay under
  // the limit of ten below.
  ASSERT_EQ(form->ownerCombo()->count(), 301);
  auto* delegate = new MeasuringDelegate(form->ownerCombo());
  // The counting delegate goes in after the form is shown, so only the restyle that follows is
  // counted.
  form->ownerCombo()->view()->setItemDelegate(delegate);
  form->setStyleSheet(QStringLiteral("QComboBox { padding: 2px; }"));
  QCoreApplication::processEvents();
  // At least one measure proves that the delegate was asked at all; without this, the upper limit
  // would pass for nothing.
  EXPECT_GT(delegate->measured(), 0);
  EXPECT_LT(delegate->measured(), 10);
}

// The owner list offers the live clients, the most recently written first, and follows
// those written while the form is open, each read alone: a new one comes first, the owner
// renamed stays chosen, the owner deleted stays the owner ("(client introuvable)") until
// another is chosen. Another form opened reads no client.
TEST_F(BiensScreensTest, TheOwnerListFollowsTheClientsWrittenAndKeepsTheOwner) {
  auto& clients = *scope.read(clientsRepositoryProvider);
  SqliteDb& db = scope.read(driftDbProvider)->db();
  const Client aubert = clients.create(ClientsCompanion{.nom = QString("Aubert")});
  // Clients written long ago, last in the list: a list read whole reads them too.
  for (int i = 0; i < 20; ++i) clients.create(ClientsCompanion{.nom = QString("Ancien %1").arg(i)});
  // Old dates push these twenty to the end. A list read whole would read them as well and so
  // exceed the limit checked after each step.
  db.execute("UPDATE clients SET updated_at = '2001-01-01T00:00:00.000000Z' WHERE nom LIKE 'Ancien%'");
  const QString bienId = addBien([](BiensCompanion& b) { b.adresseRue = QString("rue Haute"); }).id;
  auto form = show(std::make_unique<BienEditScreen>(scope, bienId, std::nullopt));
  QComboBox* combo = form->ownerCombo();
  // The names before the old ones.
  const auto names = [combo] {
    QStringList out;
    for (int i = 0; i < combo->count() - 20; ++i) out << combo->itemText(i);
    return out;
  };
  EXPECT_EQ(names(), QStringList({"Aubert", "Dupont"}));
  EXPECT_EQ(combo->currentData().toString(), owner.id);
  // Done before the counting starts, or the first step would be charged with these writes.
  QCoreApplication::processEvents();  // the writes above followed
  RowsRead reads(db, {"clients"});
  // The steps follow one another on the same open form. A change by SQL leaves updated_at alone,
  // so the renamed owner stays third, while the repository's update stamps it and brings it to the
  // front.
  const struct {
    const char* name;
    std::function<void()> write;
    QStringList shown;
    QString chosen;  // none: "(client introuvable)"
  } steps[] = {
      {"a client added", [&] { clients.create(ClientsCompanion{.nom = QString("Zola")}); },
       {"Zola", "Aubert", "Dupont"}, "Dupont"},
      {"the owner renamed", [&] { db.execute("UPDATE clients SET nom = 'Durand' WHERE id = ?", {owner.id}); },
       {"Zola", "Aubert", "Durand"}, "Durand"},
      {"the owner written again comes first",
       [&] { clients.update(owner.id, ClientsCompanion{.ville = QString("Lyon")}); },
       {"Durand", "Zola", "Aubert"}, "Durand"},
      {"the owner deleted", [&] { db.execute("UPDATE clients SET deleted_at = 'x' WHERE id = ?", {owner.id}); },
       {"Zola", "Aubert"}, QString()},
      {"another client written", [&] { db.execute("UPDATE clients SET nom = 'Abel' WHERE id = ?", {aubert.id}); },
       {"Zola", "Abel"}, QString()},
  };
  for (const auto& step : steps) {
    step.write();
    QCoreApplication::processEvents();
    EXPECT_EQ(names(), step.shown) << step.name;
    EXPECT_EQ(combo->currentText(), step.chosen.isEmpty() ? QString() : step.chosen) << step.name;
    // With no current entry the combo shows its placeholder, which is where the missing owner is
    // told. While an entry is chosen, the expected text is empty.
    EXPECT_EQ(combo->currentIndex() < 0 ? combo->placeholderText() : QString(),
              step.chosen.isEmpty() ? "(client introuvable)" : "")
        << step.name;
    // The form keeps the owner's id even when its entry has left the list, so saving would not
    // change the owner by accident.
    EXPECT_EQ(form->values().clientId, owner.id) << step.name;
    const QString read = reads.take();
    // The count is the number after the colon, and an empty text reads as 0. Reading the list
    // whole would give at least the twenty old clients, well over the limit.
    EXPECT_LT(read.section(':', 1).toInt(), 5) << step.name << ": the rows written read alone, not " << read.toStdString();
  }
  // Stands for the user picking the second entry, the client renamed in the last step. Only such a
  // choice replaces the deleted owner.
  Q_EMIT combo->activated(1);
  EXPECT_EQ(form->values().clientId, aubert.id);
  EXPECT_EQ(combo->placeholderText(), "");

  auto again = show(std::make_unique<BienEditScreen>(scope, std::nullopt, std::nullopt));
  QCoreApplication::processEvents();
  // A second form takes the list already held: not one row of the clients table is read to open
  // it.
  EXPECT_EQ(reads.take().toStdString(), "");
  // The twenty old clients and the two recent live ones; the deleted owner is not offered.
  EXPECT_EQ(again->ownerCombo()->count(), 22);
  EXPECT_EQ(again->ownerCombo()->currentIndex(), -1);
  // No owner was asked for here, so the text about a missing client must not appear.
  EXPECT_EQ(again->ownerCombo()->placeholderText(), "");
}

TEST_F(BiensScreensTest, EditingKeepsEstateColumnsAndAnUnknownKind) {
  // The kind is one the form does not offer by itself, and the group and the tenant have no field
  // in it. All three must come through the edit unchanged.
  const Bien imported = addBien([](BiensCompanion& c) {
    c.adresseRue = QString("rue Haute");
    c.typeBien = QString("Logement-foyer");
    c.numeroGroupe = QString("7");
    c.nomLocataire = QString("Mme Lenoir");
    c.nbPieces = std::optional<int64_t>(4);
  });
  auto form = show(std::make_unique<BienEditScreen>(scope, imported.id, std::nullopt));
  EXPECT_EQ(form->title(), "Modifier");
  EXPECT_EQ(form->kindCombo()->currentText(), "Logement-foyer");
  EXPECT_EQ(form->field(F::Pieces)->text(), "4");
  // Emptying the field is an edit like another: the stored 4 must go, not stay because the field
  // is blank.
  form->field(F::Pieces)->clear();
  typeText(form->field(F::Ville), "Lyon");
  ASSERT_TRUE(form->save());
  const Bien after = *repo().byId(imported.id);
  EXPECT_EQ(after.typeBien, "Logement-foyer");
  EXPECT_EQ(after.ville, "Lyon");
  EXPECT_FALSE(after.nbPieces.has_value());
  EXPECT_EQ(after.numeroGroupe, "7");
  EXPECT_EQ(after.nomLocataire, "Mme Lenoir");
  EXPECT_FALSE(after.lastManualEditAt.isEmpty());
}

TEST_F(BiensScreensTest, WheelOverTheKindScrollsTheFormAndChangesNothing) {
  WheelGuard::install();
  const Bien bien = addBien([](BiensCompanion& c) { c.typeBien = QString("Appartement"); });
  auto form = show(std::make_unique<BienEditScreen>(scope, bien.id, std::nullopt));
  // Made too small for its content, since the page could not scroll otherwise and the wheel would
  // have nothing to move.
  form->resize(700, 450);
  QApplication::processEvents();
  QScrollBar* page = form->findChild<QScrollArea*>()->verticalScrollBar();
  // Three turns downwards with the pointer on the list of kinds, which would move the choice if
  // the list took the wheel.
  for (int i = 0; i < 3; ++i) turnWheel(form->kindCombo(), -1);
  EXPECT_EQ(form->kindCombo()->currentText(), "Appartement");
  EXPECT_GT(page->value(), 0);
  // Leaving without a question is a second proof that the wheel did not mark the form as edited.
  form->backButton()->click();
  EXPECT_EQ(form->findChild<QDialog*>("leaveDialog"), nullptr) << "nothing was edited";
  EXPECT_EQ(repo().byId(bien.id)->typeBien, "Appartement");
}

// The form's own question, asked through its edit session by every way out, the back
// arrow and the window closing alike; the quitting program, where nobody can be asked,
// stores a stored property's edits.
TEST_F(BiensScreensTest, LeavingAnEditedFormAsksFirst) {
  const Bien bien = addBien([](BiensCompanion& c) { c.adresseRue = QString("rue Basse"); });
  // The window has its own connection to the same file, so repo() below reads what was really
  // stored and not what the window holds.
  auto window = windowOnDb(std::make_shared<DriftDb>(main.path()));
  window->resize(900, 700);
  Router& router = window->app()->router();
  router.go("/biens/" + bien.id + "/modifier");
  QPointer<BienEditScreen> form;
  // The assignment inside the condition keeps the page found, which leaves form ready for use once
  // the wait succeeds.
  ASSERT_TRUE(waitFor([&] { return (form = qobject_cast<BienEditScreen*>(router.currentPage())); }));
  const auto question = [&] { return leaveQuestion(window.get()); };
  const auto answer = [&](const QString& label) { answerLeaveQuestion(window.get(), label); };
  form->backButton()->click();  // nothing typed: no question
  EXPECT_EQ(question(), nullptr);
  // The unedited form closed without asking, so it has to be opened again for the rest of the
  // test.
  router.go("/biens/" + bien.id + "/modifier");
  ASSERT_TRUE(waitFor([&] { return (form = qobject_cast<BienEditScreen*>(router.currentPage())); }));

  form->field(F::Rue)->clear();
  typeText(form->field(F::Rue), "rue Haute");
  // Both ways out are answered with "Annuler", which must leave the window, the page and the text
  // as they were; the second round depends on that.
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "window closed" : "back");
    if (closing) window->close();
    else form->backButton()->click();
    QCoreApplication::processEvents();
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->windowTitle(), "Quitter sans enregistrer ?");
    answer("Annuler");
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(router.currentPage(), form);
    EXPECT_EQ(form->field(F::Rue)->text(), "rue Haute");
  }
  window->close();
  // The answer closes the window and drops the edit, so the stored street is still the first one.
  answer("Quitter sans enregistrer");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(repo().byId(bien.id)->adresseRue, "rue Basse");

  window = windowOnDb(std::make_shared<DriftDb>(main.path()));
  // The router is taken from the new window, because the reference held above belonged to the one
  // just replaced.
  window->app()->router().go("/biens/" + bien.id + "/modifier");
  ASSERT_TRUE(waitFor([&] { return (form = qobject_cast<BienEditScreen*>(window->app()->router().currentPage())); }));
  form->field(F::Rue)->clear();
  typeText(form->field(F::Rue), "rue Neuve");
  // Destroying the window without closing it stands for the program quitting: no question can be
  // put, and the edit is stored instead of lost.
  window.reset();
  EXPECT_EQ(repo().byId(bien.id)->adresseRue, "rue Neuve");
}

// Pages built under the light theme take the dark one's colours after a switch.
TEST_F(BiensScreensTest, ScreensFollowASwitchToDark) {
  LightThemeScope light;
  AppThemeController& themes = AppThemeController::instance();
  const Bien b = addBien([](BiensCompanion& c) { c.adresseRue = QString("rue Haute"); });
  QCoreApplication::processEvents();
  auto list = show(std::make_unique<BiensScreen>(scope));
  auto sheet = show(std::make_unique<BienDetailScreen>(scope, b.id));
  auto form = show(std::make_unique<BienEditScreen>(scope, b.id, std::nullopt));
  auto colourOf = [](QLabel* l) {
    // The colours of a style sheet reach the palette when the widget is polished, so this is
    // forced before reading them.
    l->ensurePolished();
    return l->palette().color(QPalette::WindowText);
  };
  // Takes the colour from the label of the "Type" line. If there is none, the invalid colour
  // returned matches no theme colour and the check fails.
  auto outlineOf = [&](const BienDetailScreen& s) {
    for (QLabel* l : s.findChildren<QLabel*>())
      if (l->text() == "Type") return colourOf(l);
    return QColor();
  };
  // The button carries its look as text in a property, where the name of the theme's colour can be
  // looked for.
  const QString lightFab = list->newButton()->property("pillLook").toString();
  EXPECT_TRUE(lightFab.contains(appTheme().scheme.primaryContainer.name()));
  EXPECT_EQ(outlineOf(*sheet), appTheme().scheme.outline);
  EXPECT_EQ(colourOf(form->rueError()), appTheme().scheme.error);

  themes.apply(Brightness::Dark);
  // Widgets replaced during the switch wait for their deletion. Carried out here, it keeps the
  // label search from finding an old one in light colours.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the pages built before
  const AppTheme& dark = appTheme();
  EXPECT_TRUE(list->newButton()->property("pillLook").toString().contains(dark.scheme.primaryContainer.name()));
  EXPECT_EQ(outlineOf(*sheet), dark.scheme.outline);
  EXPECT_EQ(colourOf(form->rueError()), dark.scheme.error);
}

TEST_F(BiensScreensTest, BuildingView) {
  // Builds a property from its place in the estate: group, building, lot. Empty texts decide where
  // the view puts it.
  auto add = [&](const char* groupe, const char* nomGroupe, const char* batiment, const char* nomBat, const char* lot) {
    return addBien([&](BiensCompanion& c) {
      c.numeroGroupe = QString(groupe);
      c.nomGroupe = QString::fromUtf8(nomGroupe);
      c.codeBatiment = QString(batiment);
      c.nomBatiment = QString::fromUtf8(nomBat);
      c.numeroLot = QString(lot);
      c.adresseRue = QString("rue Haute");
      c.surfaceHabitable = std::optional<double>(50.0);
    });
  };
  {
    auto none = show(std::make_unique<ClientBatimentsScreen>(scope, owner.id));
    EXPECT_EQ(labels(none->body()),
              QStringList{"Aucun bien pour ce client.\nImporte un fichier Excel ou ajoute des biens manuellement."});
  }
  // Group 7 gets two buildings and a house without one, group 10 a single house, and the twelve
  // after them no group or building at all.
  add("7", "Les Cèdres", "A", "Tilleuls", "501");
  add("7", "Les Cèdres", "B", "", "502");
  add("7", "Les Cèdres", "", "", "77");
  add("10", "Parc", "", "", "1");
  for (int i = 0; i < 12; ++i) add("", "", "", "", "");
  QCoreApplication::processEvents();
  auto screen = show(std::make_unique<ClientBatimentsScreen>(scope, owner.id));
  QStringList stats;
  for (StatCard* c : screen->findChildren<StatCard*>()) stats << c->label() + "=" + c->value();
  // 4 grouped and 12 unattached make 16 dwellings. Properties without a building add nothing to
  // the count of buildings.
  EXPECT_EQ(stats, (QStringList{"Logements=16", "Groupes=2", "Bâtiments=2"}));
  auto groupTitles = [&] {
    QStringList out;
    for (QWidget* g : screen->findChildren<QWidget*>("groupCard")) out << g->findChild<QLabel*>("title")->text();
    return out;
  };
  // Group 10 stands before group 7, so the order is not that of the numbers.
  EXPECT_EQ(groupTitles(), (QStringList{"🏘 Groupe 10 — Parc", "🏘 Groupe 7 — Les Cèdres"}));
  EXPECT_TRUE(screen->findChildren<QWidget*>("batimentCard").isEmpty());  // groups start closed
  auto* unattached = screen->findChild<QWidget*>("nonRattaches");
  ASSERT_NE(unattached, nullptr);
  EXPECT_TRUE(labels(unattached).contains("Logements non rattachés (12)"));
  // The heading counts all twelve while only ten rows are made.
  EXPECT_EQ(unattached->findChildren<ClickableCard*>("bienRow").size(), 10);

  // The key is "g:" and the group's number; the buildings use "b:" and their code further down.
  screen->toggle("g:7");
  EXPECT_EQ(screen->findChildren<QWidget*>("batimentCard").size(), 2);
  EXPECT_TRUE(labels(screen.get()).contains("🏠 Logements individuels"));
  // Lot 77 has a group but no building, so it is listed as a house, with "Pavillon" where the
  // others have "Lot".
  EXPECT_TRUE(labels(screen.get()).contains("Pavillon 77 · Appartement"));
  // Closed again, so that the group found open below was opened by the search.
  screen->toggle("g:7");

  typeText(screen->searchField(), "tilleuls");  // a building name: its group opens, the building does not
  EXPECT_EQ(groupTitles(), QStringList{"🏘 Groupe 7 — Les Cèdres"});
  EXPECT_EQ(screen->findChildren<QWidget*>("batimentCard").size(), 2);
  EXPECT_FALSE(labels(screen.get()).contains("Lot 501 · Appartement"));
  EXPECT_TRUE(screen->findChild<QWidget*>("nonRattaches") != nullptr);  // whatever the search
  // The building is opened by hand, and only then does its lot appear.
  screen->toggle("b:A");
  EXPECT_TRUE(labels(screen.get()).contains("Lot 501 · Appartement"));

  screen->findChild<QPushButton*>("dpeic")->click();
  EXPECT_EQ(snack(screen.get()), "Création DPE Immeuble — disponible après le portage du module Missions.");
  // setText replaces the earlier search whole, where typing might add to it.
  screen->searchField()->setText("501");  // a lot inside a building is not searched
  EXPECT_TRUE(groupTitles().isEmpty());
}

// The buildings view follows its client's properties group by group: a write of a
// property makes again the card of its group only, the other cards and the search
// field staying; a write of another client's property or of another table changes
// nothing; hidden, the view waits and follows once when shown.
TEST_F(BiensScreensTest, BuildingViewFollowsOnlyTheGroupWritten) {
  auto add = [&](const char* groupe, const char* batiment, const char* lot) {
    return addBien([&](BiensCompanion& c) {
      c.numeroGroupe = QString(groupe);
      c.codeBatiment = QString(batiment);
      c.numeroLot = QString(lot);
      c.adresseRue = QString("rue Haute");
    });
  };
  // Two buildings in group 7, a house in group 10 and one unattached property, kept to the few
  // cards the steps compare.
  const Bien a1 = add("7", "A", "501");
  add("7", "B", "502");
  const Bien p10 = add("10", "", "1");
  add("", "", "");
  const Client other = scope.read(clientsRepositoryProvider)->create(ClientsCompanion{.nom = QString("Autre")});
  BiensCompanion theirs;
  theirs.clientId = other.id;
  // The same group number under another client: the view must go by client and not by number
  // alone.
  theirs.numeroGroupe = QString("7");
  const Bien foreign = repo().create(theirs);
  QCoreApplication::processEvents();
  auto screen = show(std::make_unique<ClientBatimentsScreen>(scope, owner.id));
  // Open, group 7 shows the names of its buildings, which the last step needs.
  screen->toggle("g:7");
  auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  settle();
  // The number of whole builds so far, compared at the very end: no write or toggle may add one.
  const int builds = screen->builds();
  // Looks for the start of the title, since a step adds the group's name after the number.
  auto cardOf = [&](const QString& title) -> QWidget* {
    for (QWidget* g : screen->findChildren<QWidget*>("groupCard"))
      if (g->findChild<QLabel*>("title")->text().startsWith(title)) return g;
    return nullptr;
  };
  QLineEdit* search = screen->searchField();
  auto& db = scope.read(driftDbProvider)->db();
  struct Step {
    const char* name;
    std::function<void()> write;
    int cardsMade;  // group cards made again
    QString shown;  // a text the view shows after it, empty for none
  };
  const std::vector<Step> steps{
      {"another client's property", [&] { db.execute("UPDATE biens SET numero_lot = '9' WHERE id = ?", {foreign.id}); },
       0, {}},
      {"another table", [&] { db.execute("UPDATE clients SET nom = 'Durand' WHERE id = ?", {owner.id}); }, 0, {}},
      {"a value no card shows", [&] { db.execute("UPDATE biens SET tel_gardien = '06' WHERE id = ?", {p10.id}); }, 0,
       {}},
      {"a house of group 10", [&] { db.execute("UPDATE biens SET nom_groupe = 'Parc' WHERE id = ?", {p10.id}); }, 1,
       "🏘 Groupe 10 — Parc"},
      {"a building of group 7", [&] { db.execute("UPDATE biens SET nom_batiment = 'Tilleuls' WHERE id = ?", {a1.id}); },
       1, "A — Tilleuls"},
  };
  for (const Step& step : steps) {
    // The cards are looked up again in each step, as the step before may have replaced one.
    QWidget* g7 = cardOf("🏘 Groupe 7");
    QWidget* g10 = cardOf("🏘 Groupe 10");
    QWidget* unattached = screen->findChild<QWidget*>("nonRattaches");
    const int made = screen->groupCardsMade();
    step.write();
    settle();
    EXPECT_EQ(screen->groupCardsMade() - made, step.cardsMade) << step.name;
    // Counts the cards that are still the same object. With two groups, one card made again must
    // leave one kept, so the work cannot fall on the wrong card unseen.
    const int kept = int(cardOf("🏘 Groupe 7") == g7) + int(cardOf("🏘 Groupe 10") == g10);
    EXPECT_EQ(kept, 2 - step.cardsMade) << step.name;
    EXPECT_EQ(screen->findChild<QWidget*>("nonRattaches"), unattached) << step.name;
    EXPECT_EQ(screen->searchField(), search) << step.name;
    if (!step.shown.isEmpty()) EXPECT_TRUE(labels(screen.get()).contains(step.shown)) << step.name;
  }
  // Opening a card makes that card only.
  int made = screen->groupCardsMade();
  // Also leaves group 10 open, so that its lot can be read in the last part.
  screen->toggle("g:10");
  EXPECT_EQ(screen->groupCardsMade() - made, 1);

  // Hidden, the view waits; shown, it follows every write at once, in one pass.
  screen->hide();
  made = screen->groupCardsMade();
  // Two writes to the same row while hidden. The view must make up for both with one card, showing
  // lot 79 and not 78.
  db.execute("UPDATE biens SET numero_lot = '78' WHERE id = ?", {p10.id});
  db.execute("UPDATE biens SET numero_lot = '79' WHERE id = ?", {p10.id});
  settle();
  EXPECT_EQ(screen->groupCardsMade(), made);
  screen->show();
  // Checked with no turn of the event loop, as the view catches up while being shown.
  EXPECT_EQ(screen->groupCardsMade() - made, 1);
  EXPECT_TRUE(labels(screen.get()).contains("Pavillon 79 · Appartement"));
  StatCard* logements = screen->findChildren<StatCard*>().value(0);
  ASSERT_NE(logements, nullptr);
  // Two dwellings in group 7, one in group 10 and the unattached one; the other client's is not
  // counted.
  EXPECT_EQ(logements->value(), "4");
  EXPECT_EQ(screen->builds(), builds);
}

}  // namespace
