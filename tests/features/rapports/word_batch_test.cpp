/*
 * Runs WordBatch over three entries with a fake step in place of real report generation, and
 * checks order, counts and cancelling. The step notes each key it is given and answers through its
 * done callback, at once or on a later turn of the event loop. The tests wait for the finished
 * signal, then compare the recorded keys with the batch's own counters.
 */
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include "features/rapports/word_batch.h"
#include "support/wait_for.h"

namespace {

// Records each report asked for; the gas one fails. The electricity one answers on a
// later turn of the event loop, as a report filled on a worker does.
WordBatch::Step recording(QStringList& ran) {
  // The list is held by reference, so it must outlive the batch.
  return [&ran](const WordEntry& e, std::function<void(WordOutcome)> done) {
    ran << e.key;
    if (e.key == "gaz") return done({false, QStringLiteral("Génération Word impossible : x"), std::nullopt});
    // The callback is copied into the timer's lambda, which runs after this call has returned.
    if (e.key == "electricite")
      return QTimer::singleShot(0, [done] { done({true, QString(), std::nullopt}); });
    done({true, QString(), std::nullopt});
  };
}

const QList<WordEntry> kEntries{{"electricite", "Électricité"}, {"gaz", "Gaz"}, {"termites", "Termites"}};

TEST(WordBatchTest, RunsOneReportPerTurnOfTheEventLoopStartingAfterTheCaller) {
  QStringList ran;
  WordBatch batch(kEntries, recording(ran));
  QSignalSpy stepped(&batch, &WordBatch::stepped);
  QSignalSpy finished(&batch, &WordBatch::finished);
  batch.start();
  // The second start must change nothing: still three steps and one finished signal.
  batch.start();
  EXPECT_TRUE(ran.isEmpty()) << "nothing runs inside the call that starts it";
  ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }));
  EXPECT_EQ(ran, (QStringList{"electricite", "gaz", "termites"}));
  EXPECT_EQ(stepped.size(), 3);
  EXPECT_EQ(finished.size(), 1);
  EXPECT_EQ(batch.done(), 3);
  EXPECT_EQ(batch.written(), 2);
  // Failures are reported by the entry's label, not by its key.
  EXPECT_EQ(batch.failed(), QStringList{"Gaz"});
  EXPECT_FALSE(batch.cancelled());
}

TEST(WordBatchTest, CancelStopsBeforeTheNextReport) {
  struct Case {
    int cancelAfter;  // reports finished when the user cancels; -1 before the first
    QStringList ran;
  };
  const Case cases[] = {{-1, {}}, {1, {"electricite"}}, {2, {"electricite", "gaz"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelAfter);
    QStringList ran;
    WordBatch batch(kEntries, recording(ran));
    QSignalSpy finished(&batch, &WordBatch::finished);
    // The count already includes the report just stepped when the slot runs. The -1 case never
    // matches here.
    QObject::connect(&batch, &WordBatch::stepped, &batch, [&batch, &c] {
      if (batch.done() == c.cancelAfter) batch.cancel();
    });
    batch.start();
    // start() has queued the work but run nothing, so this cancels before the first report.
    if (c.cancelAfter < 0) batch.cancel();
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(ran, c.ran);
    EXPECT_TRUE(batch.cancelled());
    EXPECT_EQ(batch.done(), int(c.ran.size()));
    EXPECT_EQ(finished.size(), 1);
  }
}

}  // namespace
