#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <stdexcept>

#include "support/fake_save_timer.h"
#include "support/leave_question.h"
#include "shared/data_hold.h"
#include "shared/edit_session.h"
#include "shared/json.h"
#include "support/wait_for.h"

namespace {

// A stored element's form that stores itself as it is edited.
struct Harness {
  Harness() {
    auto t = std::make_unique<FakeSaveTimer>();
    timer = t.get();
    autoSave = std::make_unique<EditSession>(nullptr, [this] { save(); });
    autoSave->setAutoSubmit(std::move(t));
    autoSave->begin(false);
  }
  void save() {
    ++saves;
    if (failWith) throw std::runtime_error(failWith);
    if (onSave) onSave();
  }
  FakeSaveTimer* timer;
  std::unique_ptr<EditSession> autoSave;
  int saves = 0;
  const char* failWith = nullptr;
  std::function<void()> onSave;
};

TEST(EditSessionTest, SavesOnceAfterTheLastChange) {
  Harness h;
  h.autoSave->changed();
  h.autoSave->changed();
  EXPECT_EQ(h.timer->lastMs, 1500);
  EXPECT_EQ(h.timer->starts, 2);
  EXPECT_EQ(h.saves, 0);
  EXPECT_TRUE(h.autoSave->isDirty());
  h.timer->fire();
  EXPECT_EQ(h.saves, 1);
  EXPECT_FALSE(h.autoSave->isDirty());
}

TEST(EditSessionTest, HeldDataKeepsTheEditPendingWithoutAFailure) {
  Harness h;
  QSignalSpy failures(h.autoSave.get(), &EditSession::failed);
  h.autoSave->changed();
  DataHold::hold();
  h.timer->fire();
  EXPECT_FALSE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 0);
  EXPECT_TRUE(h.autoSave->isDirty());
  EXPECT_EQ(failures.count(), 0);
  DataHold::release();
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 1);
}

// A store asked for with no edit marked (a row written in place) is not dropped by a
// restore holding the data: the way out stores it.
TEST(EditSessionTest, AStoreAskedWhileTheDataIsHeldIsStoredOnTheWayOut) {
  Harness h;
  DataHold::hold();
  EXPECT_FALSE(h.autoSave->submit());
  EXPECT_TRUE(h.autoSave->isDirty());
  DataHold::release();
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 1);
}

// A form that stores by itself (no auto-save) keeps its edits the same way while a
// restore replaces the data, and its page going away writes nothing into it.
TEST(EditSessionTest, HeldDataKeepsAFormsOwnStorePending) {
  int stores = 0;
  auto form = std::make_unique<QWidget>();
  auto* session = new EditSession(form.get(), [&] { ++stores; });
  session->begin(false);
  session->changed();
  DataHold::hold();
  EXPECT_FALSE(session->flush(true));
  EXPECT_FALSE(session->submit());
  EXPECT_EQ(stores, 0);
  EXPECT_TRUE(session->isDirty());
  DataHold::release();
  EXPECT_TRUE(session->flush(true));
  EXPECT_EQ(stores, 1);
  EXPECT_FALSE(session->isDirty());
}

// A form that asks its own question on every way out: never stored unasked; asked before
// the new elements' question; its store answer stores and goes on, or stays when the store
// fails; its drop answer forgets the edits and goes on.
TEST(EditSessionTest, AFormsOwnQuestionIsAskedBeforeTheNewElementsOne) {
  QWidget window;
  auto* plan = new QWidget(&window);
  auto* form = new QWidget(&window);
  int stores = 0;
  const char* failWith = nullptr;
  auto* own = new EditSession(plan, [&] {
    ++stores;
    if (failWith) throw std::runtime_error(failWith);
  });
  own->askOnLeaving({"Quitter", "Voulez-vous sauvegarder avant de quitter ?", "Annuler", "Quitter sans sauvegarder",
                     "Sauvegarder et quitter"});
  own->begin(false);
  auto* fresh = new EditSession(form);
  fresh->begin(true);
  const auto answer = [&](const char* dialog, const QString& label) {
    for (QDialog* d : window.findChildren<QDialog*>(dialog))
      if (d->isVisible())
        for (QPushButton* b : d->findChildren<QPushButton*>())
          if (b->text() == label) return b->click(), true;
    return false;
  };
  bool left = false;
  const auto leave = [&] { EditSession::leaveAll({plan, form}, [&] { left = true; }); };

  own->changed();
  fresh->changed();
  EXPECT_FALSE(own->flush());
  EXPECT_FALSE(EditSession::flushAll(&window));
  EXPECT_TRUE(EditSession::holdsNewElementUnder(plan));
  EXPECT_EQ(stores, 0);

  failWith = "disque plein";
  leave();
  ASSERT_TRUE(answer("leaveDialog", "Sauvegarder et quitter"));
  EXPECT_EQ(stores, 1);
  EXPECT_TRUE(own->isDirty());
  EXPECT_FALSE(answer("abandonDialog", "Oui"));
  EXPECT_FALSE(left);

  failWith = nullptr;
  leave();
  ASSERT_TRUE(answer("leaveDialog", "Sauvegarder et quitter"));
  EXPECT_EQ(stores, 2);
  EXPECT_FALSE(own->isDirty());
  EXPECT_FALSE(left);
  ASSERT_TRUE(answer("abandonDialog", "Oui"));
  EXPECT_TRUE(left);
  EXPECT_FALSE(fresh->isDirty());

  own->changed();
  bool settled = false;
  own->whenSettled([&] { settled = true; });
  bool wentOn = false;
  own->leave([&] { wentOn = true; });
  ASSERT_TRUE(answer("leaveDialog", "Quitter sans sauvegarder"));
  EXPECT_TRUE(wentOn);
  EXPECT_TRUE(settled);
  EXPECT_FALSE(own->isDirty());
  EXPECT_EQ(stores, 2);
}

TEST(EditSessionTest, RealTimerFiresOnce) {
  int saves = 0;
  EditSession a(nullptr, [&] { ++saves; });
  a.setAutoSubmit();
  a.begin(false);
  a.changed();
  EXPECT_TRUE(a.timer()->isActive());
  a.timer()->start(1);  // shorten the wait
  EXPECT_EVENTUALLY_EQ(saves, 1);
}

TEST(EditSessionTest, ChangeDuringSaveRunsAgainAfterIt) {
  Harness h;
  int nested = 0;
  h.onSave = [&] {
    if (h.saves == 1) {
      h.autoSave->changed();
      EXPECT_FALSE(h.autoSave->submit());  // asked while running: deferred
      ++nested;
    }
  };
  h.autoSave->changed();
  EXPECT_TRUE(h.autoSave->submit());
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(h.saves, 2);
  EXPECT_FALSE(h.autoSave->isDirty());
  EXPECT_FALSE(h.timer->isActive());
}

TEST(EditSessionTest, FlushSavesOnlyWhatIsPending) {
  Harness h;
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 0);
  h.autoSave->changed();
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 1);
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 1);
}

TEST(EditSessionTest, FailureIsReportedAndStaysPending) {
  Harness h;
  QSignalSpy failed(h.autoSave.get(), &EditSession::failed);
  h.failWith = "disque plein";
  h.autoSave->changed();
  h.timer->fire();
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), "Enregistrement impossible : disque plein");
  EXPECT_TRUE(h.autoSave->isDirty());
  EXPECT_FALSE(h.autoSave->isSaving());
  h.failWith = nullptr;
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 2);
  EXPECT_FALSE(h.autoSave->isDirty());
}

TEST(EditSessionTest, CancelDropsThePendingSave) {
  Harness h;
  h.autoSave->changed();
  h.autoSave->revert();
  EXPECT_FALSE(h.timer->isActive());
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 0);
}

// A record changed elsewhere while the form was open keeps those changes in every field
// the user left alone; the fields the user touched take the form's values.
TEST(EditSessionTest, TheFieldsTouchedGoOverTheRecordAsStoredNow) {
  const Json opened = Json::parse(R"({"reference":"C1","lat":null,"note":"a","photos":["p0",null]})");
  Json edited = opened;
  EditSession session(nullptr);
  session.begin(false);
  edited["reference"] = "Sud";
  session.changedField("reference");
  edited["photos"][1] = "p1";
  session.changedField("photos/1");
  edited.erase("note");
  session.changedField("note");
  EXPECT_TRUE(session.isDirty());
  EXPECT_TRUE(session.touched("reference"));
  EXPECT_FALSE(session.touched("lat"));

  Json stored = opened;
  stored["lat"] = 43.8;
  stored["reference"] = "Nord";
  stored["photos"][0] = "autre";
  stored["done"] = true;
  EXPECT_EQ(session.mergedOver(stored, edited),
            Json::parse(R"({"reference":"Sud","lat":43.8,"photos":["autre","p1"],"done":true})"));
  // A record stored without the member a field writes into gets it.
  EXPECT_EQ(session.mergedOver(Json::parse(R"({"reference":"Nord"})"), edited),
            Json::parse(R"({"reference":"Sud","photos":[null,"p1"]})"));
  // Stored in another shape: the form's whole member.
  EXPECT_EQ(session.mergedOver(Json::parse(R"({"photos":"p0"})"), edited),
            Json::parse(R"({"photos":["p0","p1"],"reference":"Sud"})"));
}

// Once stored, the fields are the record's again, but one touched while the store ran
// is still the user's; a revert forgets them all.
TEST(EditSessionTest, AStoreForgetsTheFieldsItStoredOnly) {
  Harness h;
  QStringList seenByStore;
  h.onSave = [&] {
    seenByStore = h.autoSave->touchedKeys();
    if (h.saves == 1) h.autoSave->changedField("lat");
  };
  h.autoSave->changedField("reference");
  h.autoSave->changedField("lat");
  EXPECT_TRUE(h.autoSave->submit());
  EXPECT_EQ(seenByStore, QStringList({"lat", "reference"}));
  EXPECT_EQ(h.autoSave->touchedKeys(), QStringList({"lat"}));
  EXPECT_TRUE(h.autoSave->isDirty());
  h.autoSave->revert();
  EXPECT_TRUE(h.autoSave->touchedKeys().isEmpty());

  h.failWith = "disque plein";
  h.autoSave->changedField("reference");
  EXPECT_FALSE(h.autoSave->submit());
  EXPECT_EQ(h.autoSave->touchedKeys(), QStringList({"reference"})) << "a failed store keeps them";
}

// A store that answers later (the keyring) keeps the edits pending until it answers: a way
// out waits for the answer, and goes once stored; refused, the edits stay and every way out
// asks whether to stay, leave without them or try again.
TEST(EditSessionTest, AStoreAnsweredLaterIsPendingUntilItAnswers) {
  QWidget window;
  auto* form = new QWidget(&window);
  std::vector<EditSession::Done> asked;
  auto* session = new EditSession(form);
  session->setStoreAnsweredLater([&](EditSession::Done done) { asked.push_back(std::move(done)); });
  session->begin(false);
  const auto answer = [&](const QString& error) {
    ASSERT_FALSE(asked.empty());
    const EditSession::Done done = asked.front();
    asked.erase(asked.begin());
    done(error);
  };
  const auto question = [&] { return leaveQuestion(&window); };
  const auto click = [&](const QString& label) {
    EXPECT_TRUE(answerLeaveQuestion(&window, label)) << "no answer " << label.toStdString();
  };
  int left = 0;
  using Way = std::function<void()>;
  const std::vector<std::pair<const char*, Way>> ways = {
      {"leave", [&] { session->leave([&] { ++left; }); }},
      {"leaveAll", [&] { EditSession::leaveAll({form}, [&] { ++left; }); }},
  };
  for (const auto& [name, wayOut] : ways) {
    SCOPED_TRACE(name);
    left = 0;
    session->changed();
    EXPECT_TRUE(session->asksOnLeaving());
    EXPECT_TRUE(EditSession::holdsNewElementUnder(&window));
    wayOut();
    EXPECT_TRUE(session->isPending());
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(left, 0) << "gone before the answer";
    EXPECT_FALSE(session->flush()) << "flushed while pending";
    answer({});
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(session->isDirty());

    session->changed();
    wayOut();
    QSignalSpy failed(session, &EditSession::failed);
    answer("trousseau verrouillé");
    EXPECT_EQ(left, 1);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "Enregistrement impossible : trousseau verrouillé");
    EXPECT_TRUE(session->isRefused());
    EXPECT_EQ(session->refusal(), "trousseau verrouillé");
    ASSERT_NE(question(), nullptr) << "refused and not asked";
    click("Rester");
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(session->isDirty());
    // Refused: every way out asks again, without trying the store behind the user's back.
    EXPECT_FALSE(session->flush());
    EXPECT_TRUE(asked.empty());
    wayOut();
    ASSERT_NE(question(), nullptr);
    click("Réessayer");
    ASSERT_EQ(asked.size(), 1u);
    answer("trousseau verrouillé");
    ASSERT_NE(question(), nullptr) << "refused again and not asked";
    click("Réessayer");
    answer({});
    EXPECT_EQ(left, 2);
    EXPECT_FALSE(session->isDirty());
    EXPECT_FALSE(session->isRefused());

    session->changed();
    wayOut();
    answer("trousseau verrouillé");
    click("Quitter sans enregistrer");
    EXPECT_EQ(left, 3);
    EXPECT_FALSE(session->isDirty());
  }
}

// Typed again while the store runs: the later text is stored right after it, and what
// waits for the answer waits for that one.
TEST(EditSessionTest, AStoreAnsweredLaterStoresWhatWasTypedMeanwhile) {
  std::vector<EditSession::Done> asked;
  QString typed, stored;
  EditSession session(nullptr);
  session.setStoreAnsweredLater([&](EditSession::Done done) {
    asked.push_back([&, value = typed, done](const QString& error) {
      if (error.isEmpty()) stored = value;
      done(error);
    });
  });
  session.begin(false);
  typed = "a";
  session.changed();
  EXPECT_FALSE(session.submit());
  typed = "ab";
  session.changed();
  EXPECT_FALSE(session.submit());
  bool left = false;
  session.leave([&] { left = true; });
  ASSERT_EQ(asked.size(), 1u);
  asked.front()({});
  EXPECT_EQ(stored, "a");
  EXPECT_FALSE(left);
  ASSERT_EQ(asked.size(), 2u);
  asked.back()({});
  EXPECT_EQ(stored, "ab");
  EXPECT_TRUE(left);
  EXPECT_FALSE(session.isDirty());
}

}  // namespace
