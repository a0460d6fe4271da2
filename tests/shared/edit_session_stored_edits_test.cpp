/*
 * Checks edits that are written one by one as they are made, and what an EditSession does when
 * such a write throws: it reports the failure, keeps the write under its key and runs it again at
 * the next edit, submit, flush or leave. Until then the waiting values can be laid over what is
 * read, as columns of a row or as changes to a record. The tests share Form, an in-memory store:
 * they set refusing, make edits, then clear it and let the writes through.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>

#include "shared/edit_session.h"

namespace {

// A form whose fields store each edit as it is made, into a "store" that refuses writes
// while refusing is set.
struct Form {
  // widget is declared before session, so it is built first and widget.get() is valid here.
  Form() : widget(std::make_unique<QWidget>()), session(new EditSession(widget.get())) { session->begin(false); }
  // Returns the write without running it. Column and value are copied because it may run much
  // later; refusing is read only when it runs, so a write refused once can succeed when tried
  // again.
  std::function<void()> set(const QString& column, const QVariant& value) {
    return [this, column, value] {
      if (refusing) throw std::runtime_error("disque plein");
      stored.insert(column, value);
      written << column + '=' + value.toString();
    };
  }
  // The column serves as the waiting key too, so a second edit of one column takes the place of
  // the first.
  bool edit(const QString& column, const QVariant& value) { return session->storeEdit(column, set(column, value)); }
  std::unique_ptr<QWidget> widget;
  EditSession* session;
  QVariantMap stored;
  QStringList written;
  bool refusing = false;
};

TEST(EditSessionStoredEditsTest, ARefusedEditWaitsUnderItsKeyAndIsStoredByTheNextWayThatWrites) {
  struct Way {
    const char* what;
    std::function<bool(Form&)> retry;
  };
  const std::vector<Way> ways{
      {"another edit", [](Form& f) { return f.edit("commune", "Lyon"); }},
      {"submit()", [](Form& f) { return f.session->submit(); }},
      {"flush()", [](Form& f) { return f.session->flush(); }},
      {"leave()",
       [](Form& f) {
         // leave() answers through its callback, so the flag stays false when a refused write
         // keeps the user on the form.
         bool left = false;
         f.session->leave([&] { left = true; });
         return left;
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    Form f;
    QSignalSpy failed(f.session, &EditSession::failed);
    f.refusing = true;
    EXPECT_FALSE(f.edit("code_postal", "69001"));
    EXPECT_FALSE(f.edit("code_postal", "69002")) << "a later edit of the same key replaces it";
    // One failure for each refused attempt, although only one write is left waiting.
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed.last().first().toString(), QString::fromUtf8("Enregistrement impossible : disque plein"));
    EXPECT_TRUE(f.session->waits("code_postal"));
    EXPECT_TRUE(f.session->isDirty());

    EXPECT_FALSE(way.retry(f)) << "still refused: nothing is let go";
    EXPECT_TRUE(f.session->waits("code_postal"));

    f.refusing = false;
    EXPECT_TRUE(way.retry(f));
    EXPECT_FALSE(f.session->waits("code_postal"));
    EXPECT_FALSE(f.session->isDirty());
    EXPECT_EQ(f.stored.value("code_postal"), "69002");
    // The order matters for "another edit": code_postal=69002 has to go before commune=Lyon, and
    // the replaced 69001 is never written.
    EXPECT_EQ(f.written.first(), "code_postal=69002") << "the waiting write first, once";
    EXPECT_EQ(f.written.count("code_postal=69002"), 1);
  }
}

TEST(EditSessionStoredEditsTest, RevertForgetsTheWaitingWrites) {
  Form f;
  f.refusing = true;
  f.edit("commune", "Lyon");
  f.session->revert();
  EXPECT_FALSE(f.session->waits("commune"));
  EXPECT_FALSE(f.session->isDirty());
  f.refusing = false;
  EXPECT_TRUE(f.session->flush());
  // The store accepts writes again by now, so an empty list shows that revert dropped the write
  // and did not just delay it.
  EXPECT_TRUE(f.written.isEmpty());
}

// Columns set together go in one write; while it waits, the row read shows them, and
// the latest value of a column wins whichever write sets it.
TEST(EditSessionStoredEditsTest, WaitingColumnsAreLaidOverTheRowReadUntilStored) {
  Form f;
  QList<EditSession::Columns> writes;
  auto write = [&](const EditSession::Columns& set) {
    if (f.refusing) throw std::runtime_error("base verrouillée");
    writes << set;
  };
  f.refusing = true;
  EXPECT_FALSE(f.session->storeColumns("diag", {{"code_postal", "05000"}, {"departement", "05"}, {"zone", "H2"}}, write));
  EXPECT_FALSE(f.session->storeColumns("diag", {{"zone", "H1"}}, write));
  EXPECT_FALSE(f.session->storeColumns("constat/c1", {{"zone", "H3"}}, write));
  // The key is the row, a slash and the column names joined by "+". Setting zone alone therefore
  // waits as a second write for "diag" and does not replace this one.
  EXPECT_TRUE(f.session->waits("diag/code_postal+departement+zone"));

  const QVariantMap read{{"code_postal", "38000"}, {"departement", "38"}, {"zone", "H1"}, {"altitude", 200}};
  // The waiting writes are laid over in the order made: zone becomes H2 with the first, then H1
  // with the second. The H3 belongs to "constat/c1" and stays out.
  const QVariantMap shown = f.session->over("diag", read);
  EXPECT_EQ(shown.value("code_postal"), "05000");
  EXPECT_EQ(shown.value("departement"), "05");
  EXPECT_EQ(shown.value("zone"), "H1") << "set last";
  EXPECT_EQ(shown.value("altitude"), 200) << "not set here: as read";
  EXPECT_EQ(f.session->over("constat/c2", read), read) << "another row";

  f.refusing = false;
  // An empty set adds no write of its own, so the count below stays at the three that were
  // waiting.
  EXPECT_TRUE(f.session->storeColumns("diag", {}, write)) << "nothing to store";
  EXPECT_TRUE(f.session->flush());
  ASSERT_EQ(writes.size(), 3);
  EXPECT_EQ(writes[0].size(), 3) << "one write for the columns set together";
  EXPECT_EQ(f.session->over("diag", read), read);
}

// Edits of records shown as values of their own (the controls of a grid): while their
// write waits they are made again on the record read, in the order they were made.
TEST(EditSessionStoredEditsTest, WaitingEditsOfARecordAreMadeAgainOnTheRecordRead) {
  struct Control {
    QString statut;
    QStringList pieces;
  };
  Form f;
  // Each edit carries two functions: set() builds the write to the store, while change is applied
  // to a Control in memory whenever the record is read before that write succeeds.
  auto edit = [&](const QString& code, const QString& key, std::function<void(Control&)> change) {
    return f.session->storeEdit<Control>(code, key, f.set(code + ' ' + key, true), std::move(change));
  };
  f.refusing = true;
  edit("B3", "statut", [](Control& c) { c.statut = "Conforme"; });
  edit("B3", "piece/salon", [](Control& c) { c.pieces << "salon"; });
  edit("B7", "statut", [](Control& c) { c.statut = "Non conforme"; });
  edit("B3", "statut", [](Control& c) { c.statut = "Non vérifié"; });
  // B3 has edits waiting under two keys but is listed once.
  EXPECT_EQ(f.session->waitingRows(), (QStringList{"B3", "B7"}));

  Control read{"", {"cuisine"}};
  f.session->layOver("B3", read);
  EXPECT_EQ(read.statut, QString::fromUtf8("Non vérifié")) << "the later edit of the same key replaced the first";
  EXPECT_EQ(read.pieces, (QStringList{"cuisine", "salon"}));
  EXPECT_EQ(f.session->over("B3", {}), QVariantMap{}) << "no columns: nothing to lay over a row";

  f.refusing = false;
  EXPECT_TRUE(f.session->flush());
  EXPECT_TRUE(f.session->waitingRows().isEmpty());
  // With nothing waiting any more, layOver leaves the record alone: statut stays "Conforme" and
  // does not turn into "Non vérifié".
  Control after{"Conforme", {}};
  f.session->layOver("B3", after);
  EXPECT_EQ(after.statut, QString("Conforme"));
}

// The page tells its own writes from others' around each run of the waiting writes.
TEST(EditSessionStoredEditsTest, SaysWhenItWritesStoredOrNot) {
  Form f;
  QSignalSpy before(f.session, &EditSession::aboutToWrite);
  QSignalSpy after(f.session, &EditSession::writeDone);
  f.edit("commune", "Lyon");
  f.refusing = true;
  f.edit("commune", "Gap");
  EXPECT_EQ(before.count(), 2);
  // The second edit was refused and still counts, so writeDone closes a run whether or not its
  // write succeeded.
  EXPECT_EQ(after.count(), 2);
  EXPECT_FALSE(f.session->flush(true));
  // The flush tried the waiting write once more, making a third run.
  EXPECT_EQ(after.count(), 3);
}

}  // namespace
