/*
 * Drives the mission form as a user would, with clicks, typed text and wheel turns, and checks
 * what is shown, what is stored and where the form navigates. open() builds a shown screen with a
 * FakeSaveTimer, so a delayed save happens only when a test fires it; leaving, closing or a save
 * button stores without it. Navigation goes to a FakeNavigation that merely logs, which lets a
 * test go on with the screen after a "pop"; the last test uses a real Router instead. Other tests
 * count the rows read and the widgets or list entries rebuilt, to keep the form updating in place.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include "data/db/audit_log.h"
#include "features/missions/devis_card.h"
#include "features/missions/mission_form_screen.h"
#include "missions_fixture.h"
#include "shared/clock.h"
#include "shared/navigation/router.h"
#include "shared/snack_bar.h"
#include "support/fake_save_timer.h"
#include "shared/wheel_guard.h"
#include "support/screen_places.h"
#include "support/type_text.h"
#include "support/typing_moves.h"
#include "support/wheel.h"
#include "support/widget_text.h"
#include "support/work_counts.h"

namespace {

class MissionFormScreenTest : public ::testing::Test {
 protected:
  // One client has a property, the other has none. With the date fixed at 5 March 2026, "Demain"
  // gives 6 March and "Maintenant" gives 09:15.
  void SetUp() override {
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 15)));
    clientId = f.client("Martin", "Anne");
    other = f.client("Bernard");
    bienId = f.bien(clientId, "rue des Lilas", "Lyon");
    f.profile("d1", "Durand", "Paul");
    f.tarif("DPE", 110);
    nav = std::make_shared<FakeNavigation>();
  }
  void TearDown() override { Clock::setNow({}); }
  // The timer pointer is taken before ownership moves to the screen, and dangles once that screen
  // is destroyed. The fixed size and the turn of the event loop give the widgets their final
  // places before a test clicks or measures them.
  std::unique_ptr<MissionFormScreen> open(std::optional<QString> id, std::optional<QString> client = {},
                                          std::optional<QString> bien = {}) {
    auto t = std::make_unique<FakeSaveTimer>();
    timer = t.get();
    auto s = std::make_unique<MissionFormScreen>(f.scope, nav, id, client, bien, std::move(t));
    s->resize(900, 900);
    s->show();
    QApplication::processEvents();
    return s;
  }
  int missions() { return f.db().db().scalar("SELECT count(*) FROM missions").toInt(); }
  // Hidden and empty labels are left out, so a test that looks for a text also checks that the
  // user can see it.
  QStringList labels(QWidget* w) {
    QApplication::processEvents();  // widgets added to a shown layout appear at the next turn
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
      if (l->isVisible() && !l->text().isEmpty()) out << l->text();
    return out;
  }

  MissionsFixture f;
  QString clientId, other, bienId;
  std::shared_ptr<FakeNavigation> nav;
  FakeSaveTimer* timer = nullptr;
};

// Opened from a client's property, the form fixes the client and lists the property, but filling
// these in is no edit: no row and no timer. The first profile is already shown as the choice.
TEST_F(MissionFormScreenTest, NewFromClientAndPropertyIsLockedAndUnsaved) {
  auto s = open(std::nullopt, clientId, bienId);
  EXPECT_EQ(s->title(), "Nouvelle Mission");
  EXPECT_FALSE(s->clientCombo()->isEnabled());
  EXPECT_EQ(s->clientCombo()->currentData().toString(), clientId);
  EXPECT_EQ(s->diagnostiqueurCombo()->currentText(), "Paul Durand");
  EXPECT_EQ(s->referenceButton()->text(), QString::fromUtf8("Référence automatique"));
  const QStringList t = labels(s->biensCard());
  EXPECT_TRUE(t.contains("12 rue des Lilas, Lyon"));
  EXPECT_TRUE(t.contains("Aucun diagnostic"));
  EXPECT_TRUE(labels(s.get()).contains(QString::fromUtf8("Biens concernés (1)")));
  EXPECT_EQ(missions(), 0);
  EXPECT_FALSE(timer->isActive());
}

// A new mission waits for its button, whatever the delay; once made, the form saves
// itself after each pause.
TEST_F(MissionFormScreenTest, ANewMissionIsMadeOnlyByItsButtonThenSavesAfterTheDelay) {
  auto s = open(std::nullopt, clientId);
  typeText(s->notesEdit(), "Clé chez la gardienne");
  // The controller used alone arms its timer at the first edit even for a new mission; within this
  // screen it must stay idle until the mission has been made.
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(missions(), 0);
  EXPECT_TRUE(s->savingLabel()->pixmap().isNull()) << "no \"stored\" mark for what is not stored";
  QTest::mouseClick(s->button("Enregistrer"), Qt::LeftButton);
  ASSERT_EQ(missions(), 1);
  EXPECT_FALSE(s->savingLabel()->pixmap().isNull());
  // The logged "pop" closes nothing here, so the same screen can go on being edited as a stored
  // mission.
  EXPECT_EQ(nav->log, QStringList{"pop"});
  const QString id = *s->controller()->missionId();
  const Mission m = *f.repo().byId(id);
  EXPECT_EQ(m.notes, QString::fromUtf8("Clé chez la gardienne"));
  EXPECT_EQ(m.statut, "Brouillon");
  EXPECT_EQ(m.tva, 20.0);
  EXPECT_TRUE(m.reference.startsWith("MIS-2026-"));
  EXPECT_EQ(s->referenceButton()->text(), m.reference);
  // A widget gets the keyboard focus only in an active window, so the window is activated and
  // waited for before setFocus().
  s->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(s.get()));
  s->tvaField()->setFocus();  // the keyboard goes where the user types
  s->tvaField()->clear();
  typeText(s->tvaField(), "5,5");
  EXPECT_EQ(s->tvaField()->text(), "5,5") << "kept as typed while the form follows the value";
  EXPECT_TRUE(timer->isActive());
  timer->fire();
  EXPECT_EQ(missions(), 1);
  EXPECT_EQ(f.repo().byId(id)->tva, 5.5);
  // The quote's label writes the rate with a comma, although the row holds 5.5.
  EXPECT_TRUE(labels(s->devisCard()).contains("TVA (5,5 %)"));
}

TEST_F(MissionFormScreenTest, DateAndHourChoices) {
  auto s = open(std::nullopt, clientId);
  // Both pickers are replaced by functions that answer at once, so no dialog opens and waits for a
  // user.
  s->setDatePicker([](QWidget*, const QDate& initial, const auto& picked) {
    EXPECT_EQ(initial, QDate(2026, 3, 6));  // the chosen date
    picked(QDate(2026, 4, 2));
  });
  s->setTimePicker([](QWidget*, const QTime&, const auto& picked) { picked(QTime(7, 5)); });
  QTest::mouseClick(s->button("Demain"), Qt::LeftButton);
  EXPECT_TRUE(labels(s.get()).contains("06/03/2026"));
  QTest::mouseClick(s->button("Calendrier"), Qt::LeftButton);
  EXPECT_TRUE(labels(s.get()).contains("02/04/2026"));
  // An hour that has its own button checks that button, and "Autre" stays without a time. Any hour
  // chosen outside the buttons, such as 07:05, is carried by "Autre" and unchecks 14:00.
  QTest::mouseClick(s->button("14:00"), Qt::LeftButton);
  EXPECT_TRUE(s->button("14:00")->isChecked());
  EXPECT_EQ(s->button("Autre")->text(), "Autre");
  QTest::mouseClick(s->button("Autre"), Qt::LeftButton);
  EXPECT_TRUE(s->button("Autre")->isChecked());
  EXPECT_EQ(s->button("Autre")->text(), QString::fromUtf8("Autre · 07:05")) << "the chosen time shows on the form";
  EXPECT_FALSE(s->button("14:00")->isChecked());
  // "Maintenant" acts without staying checked: it sets the clock's 09:15, and the button that
  // stands for that hour is the one checked.
  QTest::mouseClick(s->button("Maintenant"), Qt::LeftButton);
  EXPECT_FALSE(s->button("Maintenant")->isChecked());
  EXPECT_TRUE(s->button("Autre")->isChecked());  // 09:15 is none of the eight
  EXPECT_EQ(s->button("Autre")->text(), QString::fromUtf8("Autre · 09:15"));
  QTest::mouseClick(s->button("Enregistrer"), Qt::LeftButton);
  const Mission m = *f.repo().byId(*s->controller()->missionId());
  EXPECT_EQ(m.dateRdv, "2026-04-02");
  EXPECT_EQ(m.heureRdv, "09:15");
}

// Choosing a date or an hour moves none of the hour chips nor the field below them.
TEST_F(MissionFormScreenTest, DateAndHourChoicesMoveNothingBelowThem) {
  auto s = open(std::nullopt, clientId);
  s->setTimePicker([](QWidget*, const QTime&, const auto& picked) { picked(QTime(17, 45)); });
  // The hour buttons are told from the form's other buttons by their "hourKey" property. The field
  // below them joins the list because it would be the first to shift if a row grew.
  QList<QWidget*> watched;
  for (QPushButton* b : s->findChildren<QPushButton*>())
    if (b->property("hourKey").isValid()) watched << b;
  // Without this check a renamed property would leave the list nearly empty and the comparisons
  // below would pass for nothing.
  ASSERT_GE(watched.size(), 3);
  watched << s->findChild<QWidget*>("duree");
  ASSERT_NE(watched.last(), nullptr);
  const auto places = [&] { return screenPlaces(watched); };
  QStringList before = places();
  // The order makes texts grow and change: the first press shows a date where there was none, and
  // "Autre" takes on 17:45 after a plain 14:00. "Maintenant" comes after "Demain" and leaves the
  // date alone, hence 06/03/2026 below.
  for (const char* press : {"Aujourd'hui", "14:00", "Autre", "Demain", "Maintenant"}) {
    SCOPED_TRACE(press);
    QTest::mouseClick(s->button(QString::fromUtf8(press)), Qt::LeftButton);
    EXPECT_EQ(places(), before);
  }
  EXPECT_TRUE(labels(s.get()).contains("06/03/2026"));
  QTest::mouseClick(s->findChild<QToolButton*>("clearDate"), Qt::LeftButton);
  EXPECT_FALSE(s->controller()->state().dateRdv.has_value());
  EXPECT_EQ(places(), before) << "the date cleared";
}

// Typing into any field of the form, new or stored, with or without a reference typed
// by hand, moves no other field.
TEST_F(MissionFormScreenTest, TypingMovesNoOtherField) {
  {
    // An empty text from movesWhileTyping() means that nothing moved. The count of fields typed
    // into guards against a pass in which hardly any field was found.
    SCOPED_TRACE("new");
    auto s = open(std::nullopt, clientId, bienId);
    int typed = 0;
    EXPECT_EQ(movesWhileTyping(s.get(), &typed), "");
    EXPECT_GE(typed, 5) << "every field typed into";
  }
  SCOPED_TRACE("stored, reference by hand");
  auto s = open(f.mission(clientId, "MIS-1"));
  // These two stand below the reference, so they would shift if the text field that replaces its
  // button were taller.
  const QList<QWidget*> below{s->clientCombo(), s->diagnostiqueurCombo()};
  const QStringList places = screenPlaces(below);
  QTest::mouseClick(s->referenceButton(), Qt::LeftButton);
  EXPECT_EQ(screenPlaces(below), places) << "the reference field takes the reference's place";
  int typed = 0;
    EXPECT_EQ(movesWhileTyping(s.get(), &typed), "");
    EXPECT_GE(typed, 5) << "every field typed into";
}

// "Enregistrer et ouvrir" replaces the form by the mission's page, so going back from there does
// not return to the form; "Enregistrer" simply goes back. The second click finds the mission
// already made.
TEST_F(MissionFormScreenTest, SaveButtonsNavigate) {
  auto s = open(std::nullopt, clientId);
  QTest::mouseClick(s->button("Enregistrer et ouvrir"), Qt::LeftButton);
  ASSERT_EQ(missions(), 1);
  EXPECT_EQ(nav->log, QStringList{"replace /missions/" + *s->controller()->missionId()});
  nav->log.clear();
  QTest::mouseClick(s->button("Enregistrer"), Qt::LeftButton);
  EXPECT_EQ(nav->log, QStringList{"pop"});
  EXPECT_EQ(SnackBar::current(s.get())->message(), QString::fromUtf8("Enregistré"));
}

// With no client the button saves nothing, says why and does not navigate. The note typed before
// must still be there to be stored once a client is chosen.
TEST_F(MissionFormScreenTest, SaveWithoutClientSaysSoAndStays) {
  auto s = open(std::nullopt);
  typeText(s->notesEdit(), "à garder");
  QTest::mouseClick(s->button("Enregistrer"), Qt::LeftButton);
  EXPECT_TRUE(nav->log.isEmpty());
  EXPECT_EQ(SnackBar::current(s.get())->message(), "Choisissez un client pour enregistrer la mission.");
  EXPECT_EQ(missions(), 0);
  EXPECT_TRUE(labels(s.get()).contains(QString::fromUtf8("Sélectionnez un client pour ajouter des biens.")));
  s->clientCombo()->setCurrentIndex(s->clientCombo()->findData(other));
  // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user, so
  // the test emits it itself. Without it the form would not hear of the client.
  Q_EMIT s->clientCombo()->activated(s->clientCombo()->currentIndex());
  // Choosing the missing client does not start a delayed save either: the mission is still new and
  // waits for its button.
  EXPECT_FALSE(timer->isActive());
  QTest::mouseClick(s->button("Enregistrer"), Qt::LeftButton);
  EXPECT_EQ(missions(), 1);
  EXPECT_EQ(f.repo().byId(*s->controller()->missionId())->notes, QString::fromUtf8("à garder"));
}

// The properties are chosen on a stored mission: for a new one the selector first asks
// to make it ("Annuler" makes nothing and opens nothing).
TEST_F(MissionFormScreenTest, PropertySelectionAsksToSaveANewMissionOpensAndReloads) {
  auto s = open(std::nullopt, clientId, bienId);
  // Clicks the selector's button and returns the question it opens. The double && is how a Qt
  // button text holds a plain &. EXPECT_ is used because ASSERT_ returns without a value, which a
  // lambda returning a pointer cannot do.
  const auto ask = [&] {
    QTest::mouseClick(s->button("Sélectionner les biens && diagnostics"), Qt::LeftButton);
    auto* d = s->findChild<QDialog*>("confirmDialog");
    EXPECT_NE(d, nullptr);
    if (d) EXPECT_EQ(d->windowTitle(), "Enregistrer la nouvelle mission ?");
    return d;
  };
  QDialog* d = ask();
  ASSERT_NE(d, nullptr);
  d->reject();
  // Runs the deletions that were put off, so the next search by name cannot find the dialog just
  // closed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(missions(), 0);
  EXPECT_TRUE(nav->log.isEmpty());
  d = ask();
  ASSERT_NE(d, nullptr);
  d->findChild<QPushButton*>("confirmButton")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(missions(), 1);
  const QString id = *s->controller()->missionId();
  EXPECT_EQ(nav->log, QStringList{"push /missions/" + id + "/biens?client=" + clientId});
  // The test plays the part of the selector page: it writes the properties to the mission, then
  // closes the page, upon which the form must show them.
  f.repo().setBiens(id, {MissionBien(bienId, {"DPE"}, 150.0)});
  nav->closeLast();
  QApplication::processEvents();
  const QStringList t = labels(s->biensCard());
  // A non-breaking space stands between the amount and the euro sign; an ordinary space would not
  // match.
  EXPECT_TRUE(t.contains(QString::fromUtf8("150,00\u00A0€ HT")));
  EXPECT_TRUE(t.contains("DPE"));
  EXPECT_TRUE(labels(s->devisCard()).contains("Ajustement manuel"));  // 150 against a 110 tariff

  // A stored mission opens its selector at once.
  nav->log.clear();
  // The mission exists by now, so no question is asked and no second row is made.
  QTest::mouseClick(s->button("Sélectionner les biens && diagnostics"), Qt::LeftButton);
  EXPECT_EQ(s->findChild<QDialog*>("confirmDialog"), nullptr);
  EXPECT_EQ(nav->log, QStringList{"push /missions/" + id + "/biens?client=" + clientId});
  EXPECT_EQ(missions(), 1);
}

// The timer is never fired: destroying the screen at the end of the inner block is what stores
// both edits. Each of the two fields changed gets its own journal entry.
TEST_F(MissionFormScreenTest, EditingJournalsTheStatusAndLeavingFlushes) {
  const QString id = f.mission(clientId, "MIS-2025-555", QString::fromUtf8("Planifiée"));
  {
    auto s = open(id);
    EXPECT_EQ(s->title(), "Modifier Mission");
    EXPECT_TRUE(s->clientCombo()->isEnabled());
    EXPECT_EQ(s->referenceButton()->text(), "MIS-2025-555");
    s->statutCombo()->setCurrentText("En cours");
    Q_EMIT s->statutCombo()->activated(s->statutCombo()->currentIndex());
    typeText(s->donneurField(), "Agence");
    EXPECT_TRUE(timer->isActive());
  }  // left before the delay ran out
  const Mission m = *f.repo().byId(id);
  EXPECT_EQ(m.statut, "En cours");
  EXPECT_EQ(m.donneurOrdre, "Agence");
  EXPECT_EQ(AuditLog(f.db()).forMission(id).size(), 2);
}

// close() saves first and navigates only if that worked. While the trigger refuses the update, the
// form stays, shows the error and keeps the text, so the second close() can store it.
TEST_F(MissionFormScreenTest, FailedSaveIsShownAndCloseStays) {
  const QString id = f.mission(clientId, "MIS-1");
  auto s = open(id);
  f.db().db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON missions BEGIN SELECT RAISE(ABORT, 'disque plein'); END;");
  typeText(s->notesEdit(), "x");
  s->close();
  EXPECT_TRUE(nav->log.isEmpty());
  ASSERT_NE(SnackBar::current(s.get()), nullptr);
  EXPECT_TRUE(SnackBar::current(s.get())->message().startsWith("Enregistrement impossible : "));
  f.db().db().exec("DROP TRIGGER refuse;");
  s->close();
  EXPECT_EQ(nav->log, QStringList{"pop"});
  EXPECT_EQ(f.repo().byId(id)->notes, "x");
}

// Clicking the reference opens a field filled with the current one, and this alone is no edit.
// What is typed there then takes the ordinary delayed save.
TEST_F(MissionFormScreenTest, ManualReference) {
  const QString id = f.mission(clientId, "MIS-1");
  auto s = open(id);
  QTest::mouseClick(s->referenceButton(), Qt::LeftButton);
  EXPECT_FALSE(timer->isActive());
  ASSERT_TRUE(s->referenceField()->isVisible());
  EXPECT_EQ(s->referenceField()->text(), "MIS-1");
  s->referenceField()->clear();
  typeText(s->referenceField(), "DOSSIER-7");
  timer->fire();
  EXPECT_EQ(f.repo().byId(id)->reference, "DOSSIER-7");
}

TEST_F(MissionFormScreenTest, WheelOverTheStatusScrollsTheFormAndWritesNothing) {
  WheelGuard::install();
  const QString id = f.mission(clientId, "MIS-2026-001", QString::fromUtf8("Planifiée"));
  auto s = open(id);
  // The window is made low enough for the form to need scrolling; if it all fitted, the scroll bar
  // could not move and the check below would fail.
  s->resize(700, 500);
  QApplication::processEvents();
  QScrollBar* page = s->findChild<QScrollArea*>()->verticalScrollBar();
  // Counted before the wheel is turned and compared afterwards, so entries already there for this
  // mission do not matter.
  const int audits = AuditLog(f.db()).forMission(id).size();
  for (int i = 0; i < 3; ++i) turnWheel(s->statutCombo(), -1);
  EXPECT_EQ(s->statutCombo()->currentText(), QString::fromUtf8("Planifiée"));
  EXPECT_GT(page->value(), 0) << "the form scrolled instead";
  EXPECT_FALSE(timer->isActive()) << "nothing to save";
  EXPECT_EQ(f.repo().byId(id)->statut, QString::fromUtf8("Planifiée"));
  EXPECT_EQ(AuditLog(f.db()).forMission(id).size(), audits);
}

// The form follows the rows it offers in place: a client written gets its own entry
// put into the list, in its alphabetical place, the others, the choice and the text
// typed staying; the quote follows the prices and the chosen client only, the
// property tiles the mission's own properties only; a write of rows the form does
// not offer changes nothing; hidden, the form waits and follows once when shown.
TEST_F(MissionFormScreenTest, ChoicesFollowOnlyTheRowsWrittenInPlace) {
  const QString id = f.mission(clientId, "MIS-2025-556", "Brouillon");
  f.repo().setBiens(id, {MissionBien(bienId, {"DPE"})});
  auto s = open(id);
  typeText(s->notesEdit(), "Digicode 1234");
  QComboBox* combo = s->clientCombo();
  const auto texts = [combo] {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
  };
  // Compares neighbours with the locale's order, as the names are sorted for a reader and not by
  // character code.
  const auto inOrder = [](const QStringList& t) {
    for (qsizetype i = 1; i < t.size(); ++i)
      if (t[i - 1].localeAwareCompare(t[i]) > 0) return false;
    return true;
  };
  auto& db = f.db().db();
  using Counts = MissionFormScreen::ChoiceCounts;
  // One write and the number of updates it may cause. Counts left out of a row are zero, and zero
  // is checked too, so a write that makes the form redo something it need not fails the step.
  struct Step {
    const char* name;
    std::function<void()> write;
    Counts more;  // what the write made again
  };
  // The steps build on each other: the second client is renamed Aubert, then marked deleted, which
  // is why it must be missing from the list at the end. The price step writes the chosen client's
  // unchanged name along with the tariffs: its entry is put again and the quote is made again,
  // once each.
  const std::vector<Step> steps{
      {"another mission", [&] { f.mission(other, "MIS-2025-557", "Brouillon"); }, {}},
      {"a client renamed", [&] { db.execute("UPDATE clients SET nom = 'Aubert' WHERE id = ?", {other}); },
       {.clientPuts = 1}},
      {"a client added", [&] { f.client("Zola"); }, {.clientPuts = 1}},
      {"a client deleted", [&] { db.execute("UPDATE clients SET deleted_at = 'x' WHERE id = ?", {other}); },
       {.clientPuts = 1}},
      {"the chosen client's prices",
       [&] { db.execute("UPDATE clients SET tarifs_client = '[]', nom = 'Martin' WHERE id = ?", {clientId}); },
       {.clientPuts = 1, .devis = 1}},
      {"a property of another mission", [&] { f.bien(clientId, "rue Basse", "Lyon"); }, {}},
      {"the mission's property", [&] { db.execute("UPDATE biens SET ville = 'Grenoble' WHERE id = ?", {bienId}); },
       {.bienTiles = 1}},
      {"a profile", [&] { f.profile("d2", "Petit", "Luc"); }, {.profileResets = 1}},
      {"a price", [&] { f.tarif("Gaz", 90); }, {.devis = 1}},
  };
  for (const Step& step : steps) {
    // The counters only add up, so each step is judged by the difference between two readings.
    const Counts before = s->choiceCounts();
    step.write();
    // Several turns of the event loop let a write's notice, and whatever it queues in turn, run
    // before the counts are read.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const Counts after = s->choiceCounts();
    EXPECT_EQ(after.clientResets - before.clientResets, 0) << step.name;
    EXPECT_EQ(after.clientPuts - before.clientPuts, step.more.clientPuts) << step.name;
    EXPECT_EQ(after.profileResets - before.profileResets, step.more.profileResets) << step.name;
    EXPECT_EQ(after.bienTiles - before.bienTiles, step.more.bienTiles) << step.name;
    EXPECT_EQ(after.devis - before.devis, step.more.devis) << step.name;
    EXPECT_EQ(combo->currentData().toString(), clientId) << step.name;
    EXPECT_EQ(s->notesEdit()->toPlainText(), "Digicode 1234") << step.name;
    EXPECT_TRUE(inOrder(texts())) << step.name;
    // The list must match the clients not marked deleted: neither an entry left behind nor one put
    // twice would pass.
    EXPECT_EQ(combo->count(), f.db().db().scalar("SELECT count(*) FROM clients WHERE deleted_at IS NULL").toInt())
        << step.name;
  }
  EXPECT_EQ(combo->findData(other), -1);
  EXPECT_TRUE(texts().last().contains("Zola"));
  EXPECT_TRUE(labels(s->biensCard()).contains("12 rue des Lilas, Grenoble"));
  EXPECT_EQ(s->diagnostiqueurCombo()->count(), 2);

  // Hidden, the form waits; shown, it follows every write at once. The client list, shared
  // by the forms, follows by itself, one item a write.
  s->hide();  // which saves the notes typed
  QApplication::processEvents();
  // Read once the hiding and its save have been dealt with, so they do not count among the changes
  // below.
  const Counts before = s->choiceCounts();
  db.execute("UPDATE clients SET nom = 'Abel' WHERE id = ?", {clientId});
  const QString added = f.client("Blanc");
  db.execute("UPDATE biens SET ville = 'Vienne' WHERE id = ?", {bienId});
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  Counts now = s->choiceCounts();
  // Two clients were written, one renamed and one added, hence 2. The property tiles and the
  // quote, which belong to this form alone, have not moved.
  EXPECT_EQ(now.clientPuts - before.clientPuts, 2);
  EXPECT_EQ(now.bienTiles, before.bienTiles);
  EXPECT_EQ(now.devis, before.devis);
  // No turn of the event loop follows: show() itself must catch up. The property and the client
  // written meanwhile cost one round of tiles and one quote.
  s->show();
  now = s->choiceCounts();
  EXPECT_EQ(now.clientResets, before.clientResets);
  EXPECT_EQ(now.clientPuts - before.clientPuts, 2);
  EXPECT_EQ(now.bienTiles - before.bienTiles, 1);
  EXPECT_EQ(now.devis - before.devis, 1);
  EXPECT_EQ(combo->currentData().toString(), clientId);
  EXPECT_EQ(combo->currentIndex(), 0) << "\"Abel\" comes first";
  EXPECT_NE(combo->findData(added), -1);
  EXPECT_TRUE(inOrder(texts()));
  EXPECT_TRUE(labels(s->biensCard()).contains("12 rue des Lilas, Vienne"));
}

// The client list is one model for every form: sorted once, when first shown; another
// form opened reads no client and sorts nothing, and a client written while no form is
// open comes in its alphabetical place without the list being sorted again.
TEST_F(MissionFormScreenTest, AFormOpenedAgainReadsAndSortsNoClient) {
  // With the two clients made in SetUp this gives six, the number the list must hold when the
  // first form opens.
  for (const char* nom : {"Lambert", "Petit", "Durand", "Roux"}) f.client(nom);
  const QString id = f.mission(clientId, "MIS-2025-556", "Brouillon");
  // Records the rows read from the clients table; each take() returns what was read since the one
  // before.
  RowsRead reads(f.db().db(), {"clients"});
  MissionFormScreen::ChoiceCounts first;
  {
    auto s = open(id);
    first = s->choiceCounts();
    EXPECT_EQ(first.clientResets, 1);
    EXPECT_EQ(s->clientCombo()->count(), 6);
  }
  // Discards what opening the first form has read, so the next reading covers the added client
  // alone.
  reads.take();
  const QString added = f.client("Moreau");
  QApplication::processEvents();
  const QString read = reads.take();
  // There are seven clients by now, so a count below 7 shows that the list was not read whole. The
  // number is the part after the colon in the text returned.
  EXPECT_LT(read.section(':', 1).toInt(), 7) << "the client written read alone, not " << read.toStdString();
  auto s = open(id);
  EXPECT_EQ(reads.take(), "") << "no client read as the form opens";
  // The second screen is a new object, yet its client counts go on from the first one's, as they
  // belong to the list both share.
  const MissionFormScreen::ChoiceCounts again = s->choiceCounts();
  EXPECT_EQ(again.clientResets, first.clientResets) << "nothing sorted as the form opens";
  EXPECT_EQ(again.clientPuts - first.clientPuts, 1);
  QStringList names;
  for (int i = 0; i < s->clientCombo()->count(); ++i) names << s->clientCombo()->itemText(i);
  EXPECT_EQ(names, QStringList({"Bernard", "Durand", "Lambert", "Martin Anne", "Moreau", "Petit", "Roux"}));
  EXPECT_EQ(s->clientCombo()->currentData().toString(), clientId);
  // Moreau sits at index 4, after Bernard, Durand, Lambert and Martin Anne.
  EXPECT_EQ(s->clientCombo()->findData(added), 4);
}

// A client's name as long as a firm's may get does not widen the form beyond a narrow
// window: the client list is sized like a field, not by its longest name.
TEST_F(MissionFormScreenTest, TheClientListIsSizedLikeAFieldWhateverTheNames) {
  // The phrase has 27 characters with its final space, so twelve of them make a name of 324. A
  // list sized by its longest entry would be far wider than the limits below.
  f.client(QString("Société civile immobilière ").repeated(12));
  auto s = open(f.mission(clientId, "MIS-2025-556", "Brouillon"));
  EXPECT_EQ(s->clientCombo()->count(), 3);
  EXPECT_LT(s->clientCombo()->sizeHint().width(), 500);
  EXPECT_LE(s->minimumSizeHint().width(), 420);
}

// Gone back from, a stored mission's form is kept, hidden, with everything typed stored;
// opened again over the mission, it is the same form showing the mission as stored now,
// as a form opened anew does (the reference shown, not typed, nothing to undo), and its
// next save keeps what the mission's page wrote meanwhile. A new mission's form goes.
TEST_F(MissionFormScreenTest, AStoredMissionsFormIsKeptAndReadsTheMissionAgainWhenOpenedAgain) {
  const QString id = f.mission(clientId, "MIS-2025-557", QString::fromUtf8("Planifiée"));
  // A real router replaces the FakeNavigation here, since what is tested is whether it keeps or
  // deletes the page it leaves.
  Router router(f.scope);
  std::unique_ptr<QWidget> window(router.widget());
  window->resize(900, 900);
  window->show();
  router.go("/missions/" + id);
  const QString location = "/missions/" + id + "/modifier";
  router.push(location);
  QApplication::processEvents();
  // QPointer turns null when its widget is deleted, which lets the test ask afterwards whether the
  // form was kept without touching freed memory.
  QPointer<MissionFormScreen> form = qobject_cast<MissionFormScreen*>(router.currentPage());
  ASSERT_TRUE(form);
  typeText(form->notesEdit(), QString::fromUtf8("Clés chez le gardien"));
  // The reference is left in typing mode on purpose: opened again, the form must show the button
  // and not this field.
  QTest::mouseClick(form->referenceButton(), Qt::LeftButton);
  form->referenceField()->clear();
  typeText(form->referenceField(), "DOSSIER-8");
  // The quote's rows are made again for a new quote; every other widget stays.
  QList<QPointer<QWidget>> widgets;
  for (QWidget* w : form->findChildren<QWidget*>())
    if (!form->devisCard()->isAncestorOf(w)) widgets << w;

  // Going back must store the pending note and reference by itself, as no save button was pressed
  // and no timer fired.
  ASSERT_TRUE(router.pop());
  QApplication::processEvents();
  // A page to be removed would be deleted here, so the check that follows cannot pass merely
  // because the deletion was still waiting.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(form) << "kept, not deleted";
  EXPECT_FALSE(form->isVisible());
  const Mission stored = *f.repo().byId(id);
  EXPECT_EQ(stored.notes, QString::fromUtf8("Clés chez le gardien"));
  EXPECT_EQ(stored.reference, "DOSSIER-8");
  // The mission's page writes the discount and the status while the form is hidden.
  MissionsCompanion fromTheMission;
  fromTheMission.remiseType = QString("amount");
  fromTheMission.remiseValeur = 50.0;
  fromTheMission.statut = QString("En cours");
  f.repo().update(id, fromTheMission);
  QApplication::processEvents();

  router.push(location);
  QApplication::processEvents();
  ASSERT_EQ(router.currentPage(), form.data());
  EXPECT_TRUE(form->isVisible());
  qsizetype outsideTheQuote = 0;
  // The same number outside the quote, with none of the recorded pointers null, means that no
  // widget was replaced: a deleted one would show even if a new one took its place.
  for (QWidget* w : form->findChildren<QWidget*>()) outsideTheQuote += !form->devisCard()->isAncestorOf(w);
  EXPECT_EQ(outsideTheQuote, widgets.size()) << "no widget made";
  for (const QPointer<QWidget>& w : widgets) EXPECT_TRUE(w) << "no widget deleted";
  // A form opened anew serves as the model. It gets the same size as the kept one, so that a
  // difference in width cannot change the texts compared.
  MissionFormScreen fresh(f.scope, nav, id);
  fresh.resize(form->size());
  fresh.show();
  QApplication::processEvents();
  EXPECT_EQ(shownTexts(form->body()).join('\n').toStdString(), shownTexts(fresh.body()).join('\n').toStdString());
  EXPECT_TRUE(form->referenceButton()->isVisible()) << "the reference shown, not typed";
  EXPECT_EQ(form->referenceButton()->text(), "DOSSIER-8");
  EXPECT_EQ(form->statutCombo()->currentText(), "En cours");
  EXPECT_EQ(form->clientCombo()->currentText(), fresh.clientCombo()->currentText());
  EXPECT_EQ(form->notesEdit()->toPlainText(), QString::fromUtf8("Clés chez le gardien"));
  // Undo must not reach back to the text of the earlier visit, which the user would take for part
  // of this one.
  EXPECT_FALSE(form->notesEdit()->document()->isUndoAvailable());
  EXPECT_FALSE(form->referenceField()->isUndoAvailable());
  EXPECT_EQ(form->devisCard()->devis().remiseValeur, 50.0);

  // Only this field is edited before the save, so the discount and the status must stay as the
  // mission's page wrote them.
  typeText(form->donneurField(), "Agence");
  ASSERT_TRUE(form->controller()->saveNow());
  const Mission after = *f.repo().byId(id);
  EXPECT_EQ(after.donneurOrdre, "Agence");
  EXPECT_EQ(after.remiseType, "amount") << "the discount written meanwhile is kept";
  EXPECT_EQ(after.remiseValeur, 50.0);
  EXPECT_EQ(after.statut, "En cours");

  // The counterpart: a form without a stored mission has nothing to be opened again over, and
  // after the put-off deletions have run its pointer must be null.
  router.go("/missions");
  router.push("/missions/nouvelle");
  QApplication::processEvents();
  QPointer<QWidget> added = router.currentPage();
  ASSERT_TRUE(qobject_cast<MissionFormScreen*>(added));
  ASSERT_TRUE(router.pop());
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(added) << "a new mission's form is not kept";
}

}  // namespace
