#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <stdexcept>

#include "support/fake_save_timer.h"
#include "shared/data_hold.h"
#include "shared/edit_session.h"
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

}  // namespace
