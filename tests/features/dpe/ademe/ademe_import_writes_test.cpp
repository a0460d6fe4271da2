#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "data/db/sqlite_db.h"
#include "features/dpe/ademe/ademe_download.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_repository.h"
#include "features/dpe/screens/dpe_dashboard_screen.h"
#include "shared/clock.h"
#include "support/dossier_screen_fixture.h"
#include "support/local_http_server.h"
#include "support/routed_window.h"
#include "support/wait_for.h"
#include "support/widget_text.h"

namespace {

// The first time a thread other than the window's asks the time (a writer stamping a row), it
// waits there until the window thread has written once more: whatever that thread has begun is
// open while the window writes.
class OtherThreadHeldClock {
 public:
  OtherThreadHeldClock() {
    Clock::setNow([this] { return now(); });
  }
  ~OtherThreadHeldClock() {
    release();
    Clock::setNow({});
  }
  // The window thread wrote.
  void windowWrote() { release(); }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  Clock::TimePoint now() {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
      std::unique_lock lock(mutex_);
      if (!held_) {
        held_ = true;
        released_ = false;
        changed_.wait(lock, [this] { return released_; });
      }
    }
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

class AdemeImportWritesTest : public ::testing::Test, public DossierScreenFixture, public RoutedWindow {
 protected:
  DpeRepository& repo() { return *scope.read(dpeRepoProvider, QString("m1")); }
  QDialog* dialog(const QString& name) {
    for (QDialog* d : routed->findChildren<QDialog*>(name))
      if (d->isVisible()) return d;
    return nullptr;
  }
  static QStringList labels(QWidget* widget) {
    QStringList out;
    for (QLabel* l : widget->findChildren<QLabel*>()) out << l->text();
    return out;
  }
};

// An import whose transaction were open while the window thread writes (an auto-save, a photo's
// check ending) would take those writes into it: a failed import would take them back, after
// their pages were told they were stored, and a transaction the window begins would be refused.
TEST_F(AdemeImportWritesTest, WindowWritesDuringAnImportAreKeptWhetherItSucceedsOrFails) {
  QFile file(QStringLiteral(TEST_FIXTURES_DIR "/dpe/observatory/2187E1039187C.xml"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Without a cooling section: the import keeps the air conditioners, which the window writes.
  QByteArray published = file.readAll();
  const QByteArray cooling = "<climatisation_collection></climatisation_collection>";
  ASSERT_TRUE(published.contains(cooling));
  published.replace(cooling, "");
  // Refused at its last thermal bridge, once every other component is read.
  QByteArray refusedLate = published;
  const QByteArray lastBridge = "<k>0</k></donnee_intermediaire></pont_thermique></pont_thermique_collection>";
  ASSERT_TRUE(refusedLate.contains(lastBridge));
  refusedLate.replace(lastBridge, "<k>inf</k></donnee_intermediaire></pont_thermique></pont_thermique_collection>");
  const struct {
    const char* what;
    QByteArray document;
    const char* said;
    bool imported;
  } cases[] = {
      {"refused at its end", refusedLate, "Import impossible", false},
      {"a published DPE", published, "Import réussi", true},
  };

  QByteArray document;
  LocalHttpServer server([&](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, document, "application/xml"};
  });
  main.docs.preferences->setString(AdemeApiOptions::kApiBaseKey, server.baseUrl());
  repo().updateDiag({{"classe_energie", "B"}});
  repo().insert("dpe_murs", {{"nom", "Mur saisi"}});
  auto* screen = openRouted<DpeDashboardScreen>(scope, "/missions/m1/dpe");
  ASSERT_NE(screen, nullptr);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    document = c.document;
    const int climatisations = repo().count("dpe_climatisations");
    int written = 0;
    QStringList refused;
    OtherThreadHeldClock clock;
    // Writes of the window thread at every turn of its loop while the import runs: one on its
    // own, one in a transaction of its own.
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
      try {
        repo().insert("dpe_climatisations", Json{{"seer", 3.5}});
        ++written;
        SqliteTransaction tx(repo().db());
        repo().insert("dpe_climatisations", Json{{"seer", 4.5}});
        tx.commit();
        ++written;
      } catch (const std::exception& e) {
        refused << QString::fromUtf8(e.what());
      }
      clock.windowWrote();
    });
    writer.start(0);
    screen->importNumber("2187E1039187C");
    EXPECT_EVENTUALLY_TRUE(dialog("infoDialog") != nullptr);
    writer.stop();
    clock.release();
    ASSERT_NE(dialog("infoDialog"), nullptr);
    EXPECT_TRUE(labels(dialog("infoDialog")).contains(c.said)) << labels(dialog("infoDialog")).join(" | ").toStdString();
    dialog("infoDialog")->accept();
    settle();

    EXPECT_GT(written, 0);
    EXPECT_EQ(refused.join(" | ").toStdString(), "");
    EXPECT_EQ(repo().count("dpe_climatisations"), climatisations + written) << "every window write is stored";
    const std::vector<Json> walls = repo().list("dpe_murs");
    if (c.imported) {
      EXPECT_EQ(walls.size(), 6u);
      EXPECT_EQ(repo().diag()["classe_energie"], "F");
    } else {
      ASSERT_EQ(walls.size(), 1u) << "the refused import changes nothing";
      EXPECT_EQ(walls.front()["nom"], "Mur saisi");
      EXPECT_EQ(repo().diag()["classe_energie"], "B");
    }
    if (auto* count = screen->findChild<QLabel*>("count_climatisation"))
      EXPECT_EQ(count->text(), QString("%1 ✓").arg(repo().count("dpe_climatisations")));
    else
      ADD_FAILURE() << "the air conditioners are not counted";
    DpeDashboardScreen fresh(scope, "m1");
    expectShowsAsBuiltAnew(screen, fresh);
  }
}

}  // namespace
