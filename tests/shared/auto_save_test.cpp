/*
 * Checks how AutoSave gathers edits into one delayed save and what becomes of an edit when that
 * save is held back, fails, is cancelled or is overtaken by another change. Most tests use
 * Harness, whose fake timer fires on demand, so no real time passes. An edit stays pending until a
 * save succeeds or it is cancelled. DataHold blocks saving for the whole process, and EditSession
 * is checked under it as well.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <stdexcept>

#include "shared/auto_save.h"
#include "support/fake_save_timer.h"
#include "shared/data_hold.h"
#include "shared/edit_session.h"
#include "support/wait_for.h"

namespace {

struct Harness {
  Harness() {
    auto t = std::make_unique<FakeSaveTimer>();
    // AutoSave takes ownership of the timer, so this plain pointer is good only while autoSave
    // lives.
    timer = t.get();
    autoSave = std::make_unique<AutoSave>([this] { save(); }, nullptr, std::move(t));
  }
  void save() {
    // Counted before the throw, so a failed attempt counts as well.
    ++saves;
    if (failWith) throw std::runtime_error(failWith);
    if (onSave) onSave();
  }
  FakeSaveTimer* timer;
  std::unique_ptr<AutoSave> autoSave;
  int saves = 0;
  const char* failWith = nullptr;
  std::function<void()> onSave;
};

TEST(AutoSaveTest, SavesOnceAfterTheLastChange) {
  Harness h;
  h.autoSave->changed();
  h.autoSave->changed();
  EXPECT_EQ(h.timer->lastMs, 1500);
  // Each change starts the delay afresh, so two changes make two starts but a single save.
  EXPECT_EQ(h.timer->starts, 2);
  EXPECT_EQ(h.saves, 0);
  EXPECT_TRUE(h.autoSave->pending());
  h.timer->fire();
  EXPECT_EQ(h.saves, 1);
  EXPECT_FALSE(h.autoSave->pending());
}

TEST(AutoSaveTest, HeldDataKeepsTheEditPendingWithoutAFailure) {
  Harness h;
  QSignalSpy failures(h.autoSave.get(), &AutoSave::failed);
  h.autoSave->changed();
  // The hold is global: without the matching release() it would carry over into later tests.
  DataHold::hold();
  h.timer->fire();
  // False means the edit is still unsaved. Being held is not an error, so failed is not emitted.
  EXPECT_FALSE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 0);
  EXPECT_TRUE(h.autoSave->pending());
  EXPECT_EQ(failures.count(), 0);
  DataHold::release();
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 1);
}

// A form that stores by itself (no auto-save) keeps its edits the same way while a
// restore replaces the data, and its page going away writes nothing into it.
TEST(AutoSaveTest, HeldDataKeepsAFormsOwnStorePending) {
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

TEST(AutoSaveTest, RealTimerFiresOnce) {
  int saves = 0;
  AutoSave a([&] { ++saves; });
  a.changed();
  EXPECT_TRUE(a.timer().isActive());
  // Restarts the same timer at 1 ms, so the save that follows still comes through AutoSave's own
  // timeout handling.
  a.timer().start(1);  // shorten the wait
  EXPECT_EVENTUALLY_EQ(saves, 1);
}

TEST(AutoSaveTest, ChangeDuringSaveRunsAgainAfterIt) {
  Harness h;
  int nested = 0;
  h.onSave = [&] {
    // Only the first save makes a change; without this condition each save would ask for another
    // without end.
    if (h.saves == 1) {
      h.autoSave->changed();
      EXPECT_FALSE(h.autoSave->saveNow());  // asked while running: deferred
      ++nested;
    }
  };
  h.autoSave->changed();
  EXPECT_TRUE(h.autoSave->saveNow());
  EXPECT_EQ(nested, 1);
  // The change and the refused saveNow() together lead to one further save: the first run, then
  // one for what changed during it.
  EXPECT_EQ(h.saves, 2);
  EXPECT_FALSE(h.autoSave->pending());
  EXPECT_FALSE(h.timer->isActive());
}

TEST(AutoSaveTest, FlushSavesOnlyWhatIsPending) {
  Harness h;
  // True means nothing is left unsaved, not that a save took place.
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 0);
  h.autoSave->changed();
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 1);
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 1);
}

TEST(AutoSaveTest, FailureIsReportedAndStaysPending) {
  Harness h;
  QSignalSpy failed(h.autoSave.get(), &AutoSave::failed);
  h.failWith = "disque plein";
  h.autoSave->changed();
  h.timer->fire();
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), "Enregistrement impossible : disque plein");
  EXPECT_TRUE(h.autoSave->pending());
  // The saving state must be cleared after a throw too, or the retry below would be taken for a
  // call made during a save and deferred.
  EXPECT_FALSE(h.autoSave->saving());
  h.failWith = nullptr;
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 2);
  EXPECT_FALSE(h.autoSave->pending());
}

TEST(AutoSaveTest, CancelDropsThePendingSave) {
  Harness h;
  h.autoSave->changed();
  h.autoSave->cancel();
  EXPECT_FALSE(h.timer->isActive());
  // Nothing is pending after a cancel, so flush() succeeds without saving the dropped edit.
  EXPECT_TRUE(h.autoSave->flush());
  EXPECT_EQ(h.saves, 0);
}

}  // namespace
