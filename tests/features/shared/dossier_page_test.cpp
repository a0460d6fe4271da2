#include <QCoreApplication>
#include <QLineEdit>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

#include "features/shared/dossier_opening.h"
#include "features/shared/dossier_page.h"
#include "shared/edit_session.h"
#include "features/termites/termites_providers.h"
#include "shared/theme.h"
#include "support/dossier_screen_fixture.h"
#include "support/held_pool.h"

namespace {

// A dossier page whose body is one field showing how many rooms its dossier holds, or,
// given a room, that room's name; the latter follows only the writes of its room.
class CountingPage : public DossierPage {
 public:
  CountingPage(ProviderScope& scope, const QString& missionId, QString room = {})
      : DossierPage(scope, missionId), room_(std::move(room)) {
    rebuild();
  }
  QLineEdit* field() const { return body() ? body()->findChild<QLineEdit*>("champ") : nullptr; }

 protected:
  bool concerns(const TableChanges& changes) const override {
    return room_.isEmpty() || changes.mayTouch("pieces_mesures", room_);
  }

 private:
  void build() override {
    SqliteDb& db = scope().read(dossierDbProvider, missionId())->db();
    const QVariant shown =
        room_.isEmpty() ? db.scalar("SELECT count(*) FROM pieces_mesures")
                        : db.scalar("SELECT nom FROM pieces_mesures WHERE id = ?", {room_});
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    auto* field = new QLineEdit(shown.toString());
    field->setObjectName("champ");
    col->addWidget(field);
    setBody(page);
  }
  QString room_;
};

// A page that shows its own writes itself: notes which rooms it was told of as its own
// and which it followed as other screens' writes. Its form saves itself.
class OwnWritesPage : public DossierPage {
 public:
  OwnWritesPage(ProviderScope& scope, const QString& missionId) : DossierPage(scope, missionId) { rebuild(); }
  QStringList own;
  QStringList followed;
  std::function<void()> saveForm;
  EditSession* autoSave = nullptr;

 protected:
  bool patch(const TableChanges& changes) override {
    followed << roomsOf(changes);
    return true;
  }
  void wroteHere(const TableChanges& changes) override { own << roomsOf(changes); }

 private:
  static QStringList roomsOf(const TableChanges& changes) {
    const QSet<QString>* keys = changes.keysOf("pieces_mesures");
    QStringList rooms = keys ? QStringList(keys->begin(), keys->end()) : QStringList{"?"};
    rooms.sort();
    return rooms;
  }
  void build() override {
    auto* page = new QWidget;
    autoSave = new EditSession(page, [this] { saveForm(); });
    autoSave->setAutoSubmit();
    autoSave->begin(false);
    setBody(page);
  }
};

struct DossierPageTest : ::testing::Test {
  void addRoom(const QString& missionId, const QString& id, const QString& nom = "Salon") {
    f.scope.read(dossierDbProvider, missionId)
        ->db()
        .execute("INSERT INTO pieces_mesures (id, updated_at, nom) VALUES (?, '2026-03-05T09:00:00.000000Z', ?)",
                 {id, nom});
  }
  DossierScreenFixture f;
};

// Pages follow their own dossier's writes only while shown: a page not shown builds once,
// when shown again, however many writes came meanwhile; the page that shows its own
// write in place is not built again, the others are; another mission's dossier changes
// nothing.
TEST_F(DossierPageTest, OnlyShownPagesOfTheWrittenDossierBuildAndTheWriterIsLeftAsItIs) {
  f.addMission("m2", {});
  auto* shown = f.show(new CountingPage(f.scope, "m1"));
  auto* hidden = f.show(new CountingPage(f.scope, "m1"));
  auto* other = f.show(new CountingPage(f.scope, "m2"));
  hidden->hide();
  ASSERT_EQ(shown->buildCount(), 1);
  ASSERT_EQ(hidden->buildCount(), 1);

  for (int i = 0; i < 5; ++i) {
    addRoom("m1", QString("p%1").arg(i));
    QApplication::processEvents();
  }
  EXPECT_EQ(shown->buildCount(), 6);
  EXPECT_EQ(shown->field()->text(), "5");
  EXPECT_EQ(hidden->buildCount(), 1);
  EXPECT_EQ(other->buildCount(), 1) << "another mission's dossier";
  Q_EMIT AppThemeController::instance().changed(appTheme());
  EXPECT_EQ(shown->buildCount(), 7);
  EXPECT_EQ(hidden->buildCount(), 1);

  hidden->show();
  EXPECT_EQ(hidden->buildCount(), 2);
  EXPECT_EQ(hidden->field()->text(), "5");
  hidden->hide();
  hidden->show();
  EXPECT_EQ(hidden->buildCount(), 2) << "nothing changed meanwhile";

  QLineEdit* typing = shown->field();
  typing->setFocus();
  typing->setText("en cours");
  typing->setCursorPosition(3);
  addRoom("m1", "p5");
  shown->bumpOthers();
  EXPECT_EQ(shown->buildCount(), 7);
  EXPECT_EQ(shown->field(), typing);
  EXPECT_EQ(typing->text(), "en cours");
  EXPECT_EQ(typing->cursorPosition(), 3);
  EXPECT_EQ(hidden->buildCount(), 3) << "the other page on screen follows";
  EXPECT_EQ(hidden->field()->text(), "6");
  QApplication::processEvents();
  EXPECT_EQ(shown->buildCount(), 7) << "told once";
}

// Another screen's write not reported yet when a page writes is not the page's own:
// the page shows its own write itself and follows the other's as any other write, once
// its own is done, whichever way it writes.
TEST_F(DossierPageTest, AnotherScreensWriteWaitingIsFollowedNotTakenForThePagesOwn) {
  struct Way {
    const char* what;
    std::function<void(OwnWritesPage*, const QString& room)> write;
  };
  const std::vector<Way> ways{
      {"write()", [&](OwnWritesPage* page, const QString& room) { page->write("room", [this, room] { addRoom("m1", room); }); }},
      {"the page's edit session",
       [&](OwnWritesPage* page, const QString& room) { page->edits()->storeEdit("nom", [this, room] { addRoom("m1", room); }); }},
      {"the form's auto-save",
       [&](OwnWritesPage* page, const QString& room) {
         page->saveForm = [this, room] { addRoom("m1", room); };
         page->autoSave->submit();
       }},
  };
  auto* page = f.show(new OwnWritesPage(f.scope, "m1"));
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    const QString mine = QString("mienne-%1").arg(way.what);
    const QString other = QString("autre-%1").arg(way.what);
    page->own.clear();
    page->followed.clear();
    addRoom("m1", other);  // another screen's, told at the end of the event-loop turn
    way.write(page, mine);
    EXPECT_EQ(page->own, QStringList{mine});
    EXPECT_TRUE(page->followed.isEmpty()) << "not in the middle of the page's own write";
    QApplication::processEvents();
    EXPECT_EQ(page->followed, QStringList{other});
    EXPECT_EQ(page->own, QStringList{mine});
  }
  EXPECT_EQ(page->buildCount(), 1);
}

// A page that shows one room builds again for that room's writes only, shown or not.
TEST_F(DossierPageTest, ARoomPageFollowsOnlyItsRoom) {
  addRoom("m1", "salon", "Salon");
  addRoom("m1", "cuisine", "Cuisine");
  QApplication::processEvents();
  auto* salon = f.show(new CountingPage(f.scope, "m1", "salon"));
  auto* hidden = f.show(new CountingPage(f.scope, "m1", "salon"));
  hidden->hide();
  const int built = salon->buildCount();
  SqliteDb& db = f.dossierDb();
  db.execute("UPDATE pieces_mesures SET nom = 'Cuisine ouverte' WHERE id = 'cuisine'");
  addRoom("m1", "chambre", "Chambre");
  QApplication::processEvents();
  EXPECT_EQ(salon->buildCount(), built);
  hidden->show();
  EXPECT_EQ(hidden->buildCount(), 1) << "nothing of its room was written meanwhile";
  hidden->hide();

  db.execute("UPDATE pieces_mesures SET nom = 'Séjour' WHERE id = 'salon'");
  QApplication::processEvents();
  EXPECT_EQ(salon->buildCount(), built + 1);
  EXPECT_EQ(salon->field()->text(), QString::fromUtf8("Séjour"));
  EXPECT_EQ(hidden->buildCount(), 1) << "waits while hidden";
  hidden->show();
  EXPECT_EQ(hidden->buildCount(), 2);
  EXPECT_EQ(hidden->field()->text(), QString::fromUtf8("Séjour"));
}

// m1's dossier as an earlier run left it: its folder recorded, one measured room, closed.
void leaveDossierWithARoom(DossierScreenFixture& f) {
  ProviderScope earlier;
  earlier.override(driftDbProvider, f.scope.read(driftDbProvider));
  earlier.read(dossierDbProvider, QString("m1"))
      ->db()
      .execute("INSERT INTO pieces_mesures (id, updated_at, nom) VALUES ('p0', '2026-03-05T09:00:00.000000Z', 'Salon')");
}

void turns() {
  backgroundPool()->waitForDone();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

// A page made while its dossier opens beside the window shows that it opens, the window
// thread leaving the file alone; it builds once the dossier is there (its building tree
// reconciled meanwhile), and follows its writes.
TEST_F(DossierPageTest, APageMadeWhileItsDossierOpensBuildsOnceItIsThere) {
  leaveDossierWithARoom(f);
  HeldPool held(backgroundPool());
  DossierOpening& opening = DossierOpening::of(f.scope);
  opening.begin("m1");
  ASSERT_TRUE(opening.underWay("m1"));
  auto* page = f.show(new CountingPage(f.scope, "m1"));
  EXPECT_EQ(page->buildCount(), 0);
  EXPECT_TRUE(shownTexts(page).contains(QString::fromUtf8("Ouverture du dossier…")));
  EXPECT_FALSE(f.scope.has(dossierDbProvider, QString("m1")));

  held.release();
  turns();
  EXPECT_FALSE(opening.underWay("m1"));
  ASSERT_EQ(page->buildCount(), 1);
  EXPECT_EQ(page->field()->text(), QString("1"));
  EXPECT_EQ(f.scope.read(dossierDbProvider, QString("m1"))->db().thread(), QThread::currentThread());
  EXPECT_EQ(f.scope.read(descriptifRepoProvider, QString("m1"))->piecesInTreeOrder().size(), 1u);

  addRoom("m1", "p1", "Cuisine");
  QCoreApplication::processEvents();
  EXPECT_EQ(page->buildCount(), 2);
  EXPECT_EQ(page->field()->text(), QString("2"));
}

// A read of the dossier while it opens waits for that opening (the file is not opened a
// second time), and the page waiting builds on the dossier read.
TEST_F(DossierPageTest, AReadOfADossierBeingOpenedWaitsForIt) {
  leaveDossierWithARoom(f);
  HeldPool held(backgroundPool());
  DossierOpening& opening = DossierOpening::of(f.scope);
  opening.begin("m1");
  auto* page = f.show(new CountingPage(f.scope, "m1"));
  ASSERT_EQ(page->buildCount(), 0);
  std::thread letGo([&held] {
    QThread::msleep(20);
    held.release();
  });
  const auto dossier = f.scope.read(dossierDbProvider, QString("m1"));
  letGo.join();
  EXPECT_FALSE(opening.underWay("m1"));
  EXPECT_EQ(dossier->db().thread(), QThread::currentThread());
  turns();
  ASSERT_EQ(page->buildCount(), 1);
  EXPECT_EQ(page->field()->text(), QString("1"));
  dossier->db().execute(
      "INSERT INTO pieces_mesures (id, updated_at, nom) VALUES ('p1', '2026-03-05T09:00:00.000000Z', 'Cuisine')");
  QCoreApplication::processEvents();
  EXPECT_EQ(page->buildCount(), 2);
  EXPECT_EQ(f.scope.read(dossierDbProvider, QString("m1")), dossier);
}

}  // namespace
