// The window's thread while the backup screen makes a full archive of a firm's photos
// (BENCH_BACKUP_WINDOW_MB, 500 by default): the longest stretch it went without
// turning its event loop and the processor time it spent in one stretch (goal: busy
// 50 ms at most). The same two figures while the comparative restore screen opens a
// backup of 6,000 missions (18,000 entities, half new, half in conflict), is closed, is
// opened again and restores its selection, the missions, clients and properties lists
// open beneath (with the window's own work while they hear of the restored rows), then
// while each list is shown again until it shows them; and
// while the mission screen exports a .diagexp of a mission of 30 and 480 photos and
// imports it back, in a firm of 3,000 missions. And the Drive upload of an archive
// (BENCH_UPLOAD_MB, 400 by default) to a fake server on 127.0.0.1 that throws the
// bytes away, with the memory the upload adds (goal: 64 MB at most).
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "features/biens/biens_screen.h"
#include "features/clients/clients_screen.h"
#include "features/missions/mission_detail_screen.h"
#include "features/missions/mission_navigation.h"
#include "features/missions/missions_screen.h"
#include "features/sauvegarde/backup_compare_screen.h"
#include "features/sauvegarde/backup_screen.h"
#include "firm_data.h"
#include "platform/file_picker.h"
#include "shared/list_tile_model.h"
#include "shared/navigation/router.h"
#include "shared/snack_bar.h"
#include "support/backup_archive.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "loop_watch.h"
#include "proc_status.h"
#include "qt_benchmark_main.h"
#include "services/google_drive.h"
#include "services/providers.h"
#include "services/service_urls.h"
#include "support/fake_drive.h"
#include "support/main_db_fixture.h"

namespace {

qint64 megabytes(const char* variable, qint64 fallback) {
  const qint64 mb = qEnvironmentVariableIntValue(variable);
  return (mb > 0 ? mb : fallback) * 1024 * 1024;
}

// Incompressible bytes behind a JPEG header, as photos are.
void writePhotos(const QString& root, qint64 total) {
  constexpr qint64 kPhoto = 512 * 1024;
  QByteArray photo(kPhoto, Qt::Uninitialized);
  for (qint64 i = 0; i < total / kPhoto; ++i) {
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(photo.data()), photo.size() / 4);
    photo[0] = char(0xFF);
    photo[1] = char(0xD8);
    const QString dir = root + QString("/dossiers/2025/M%1/photos").arg(i % 100);
    QDir().mkpath(dir);
    QFile f(dir + QString("/p%1.jpg").arg(i));
    if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size()) throw std::runtime_error("écriture");
  }
}

void BM_WindowThreadWhileBackingUp(benchmark::State& state) {
  MainDbFixture main;
  writePhotos(main.docs.root(), megabytes("BENCH_BACKUP_WINDOW_MB", 500));
  ProviderScope scope;
  scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  scope.override(driveAuthProvider, std::static_pointer_cast<GoogleDriveAuth>(std::make_shared<FakeGoogleDriveAuth>()));
  scope.override(syncControllerProvider,
                 std::static_pointer_cast<SyncController>(std::make_shared<FakeSyncController>()));
  auto sharer = std::make_shared<FakeFileSharer>();
  Platform::setFileSharer(sharer);
  auto screen = std::make_unique<BackupScreen>(scope);
  screen->resize(1000, 900);
  screen->show();
  QCoreApplication::processEvents();
  LoopWatch watch;
  for (auto _ : state) {
    sharer->requests.clear();
    watch.start();
    screen->shareBackup();
    while (sharer->requests.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    watch.stop();
    QFile::remove(sharer->requests.first().path);
  }
  // Busy: the processor time the thread spent between two turns; the longest gap also
  // holds the time it waited for a processor on a loaded machine.
  state.counters["window_busy_longest_ms"] = watch.mostCpuMs();
  state.counters["window_gap_longest_ms"] = watch.longestMs();
  state.counters["window_gap_longest_cpu_ms"] = watch.longestCpuMs();
  state.counters["window_gap_longest_queued_ms"] = watch.longestQueuedMs();
  state.counters["MB"] = double(megabytes("BENCH_BACKUP_WINDOW_MB", 500)) / (1 << 20);
}
BENCHMARK(BM_WindowThreadWhileBackingUp)->Unit(benchmark::kSecond)->Iterations(1);

// Turns the loop until done() holds, watching it.
template <typename Done>
void watchUntil(LoopWatch& watch, Done done) {
  watch.start();
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // What the last step left to paint.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  watch.stop();
}

void report(benchmark::State& state, const char* name, const LoopWatch& watch) {
  state.counters[std::string(name) + "_wait_ms"] = watch.longestMs();
  state.counters[std::string(name) + "_busy_ms"] = watch.mostCpuMs();
  state.counters[std::string(name) + "_wait_queued_ms"] = watch.longestQueuedMs();
}

void BM_WindowThreadInTheComparativeRestore(benchmark::State& state) {
  constexpr int kMissions = 6000;
  MainDbFixture main;
  QString archive;
  {
    auto db = main.open();
    db->exec("BEGIN");
    db->execute("INSERT INTO diagnostiqueur (id, updated_at, nom) VALUES ('d1', '2026-01-01T08:00:00', 'Durand')");
    for (int i = 0; i < kMissions; ++i) {
      const QString n = QString::number(i);
      db->execute("INSERT INTO clients (id, updated_at, nom) VALUES (?, '2026-01-01T08:00:00', ?)", {"c" + n, "Client " + n});
      db->execute("INSERT INTO biens (id, updated_at, client_id, ville) VALUES (?, '2026-01-01T08:00:00', ?, 'Nîmes')",
                  {"b" + n, "c" + n});
      db->execute("INSERT INTO missions (id, updated_at, client_id, reference, statut, biens) VALUES "
                  "(?, '2026-01-01T08:00:00', ?, ?, 'Planifiée', ?)",
                  {"m" + n, "c" + n, QString("M-%1").arg(i, 5, 10, QChar('0')), R"([{"bien_id":"b)" + n + R"("}])"});
    }
    db->exec("COMMIT");
    // The backup changed the first half since; the second half is not here any more.
    archive = backupArchiveOf(*db, main.docs.outside() + "/sauvegarde.zip", [](SqliteDb& b) {
      b.exec("UPDATE clients SET updated_at = '2026-02-01T08:00:00', nom = nom || ' (sauvegarde)' WHERE rowid % 2 = 1");
      b.exec("UPDATE biens SET updated_at = '2026-02-01T08:00:00', ville = 'Uzès' WHERE rowid % 2 = 1");
      b.exec("UPDATE missions SET updated_at = '2026-02-01T08:00:00', statut = 'Terminée' WHERE rowid % 2 = 1");
    });
    db->exec("DELETE FROM missions WHERE rowid % 2 = 0");
    db->exec("DELETE FROM biens WHERE rowid % 2 = 0");
    db->exec("DELETE FROM clients WHERE rowid % 2 = 0");
  }
  ProviderScope scope;
  auto live = std::make_shared<DriftDb>(main.path());
  scope.override(driftDbProvider, live);
  // The window's own work in the turn where what follows its connection reads the
  // restored rows again: from the first listener of the report to the last.
  QElapsedTimer following;
  double followMs = 0;
  QObject::connect(&live->db(), &SqliteDb::changed, [&following] { following.start(); });
  Router router{scope};
  std::unique_ptr<QWidget> window(router.widget());
  window->resize(1000, 900);
  window->show();
  QCoreApplication::processEvents();
  // The lists a user keeps open, each read whole first.
  const auto readAll = [&window]<class Screen>(Screen*) {
    const auto* screen = window->findChild<Screen*>();
    return screen && !screen->isReadingAll();
  };
  const std::pair<const char*, std::function<bool()>> lists[] = {
      {"/missions", [&] { return readAll(static_cast<MissionsScreen*>(nullptr)); }},
      {"/clients", [&] { return readAll(static_cast<ClientsScreen*>(nullptr)); }},
      {"/biens", [&] { return readAll(static_cast<BiensScreen*>(nullptr)); }}};
  for (const auto& [location, done] : lists) {
    router.go(location);
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (!done()) std::fprintf(stderr, "liste non lue : %s\n", location);
  }
  router.go("/reglages");
  QCoreApplication::processEvents();
  QObject::connect(&live->db(), &SqliteDb::tablesChanged, [&following, &followMs] {
    if (following.isValid()) followMs = std::max(followMs, double(following.nsecsElapsed()) / 1e6);
  });
  LoopWatch opening, closing, restoring;
  LoopWatch shownAgainWatch[3];  // each list shown again: missions, clients, properties
  for (auto _ : state) {
    BackupCompareScreen* screen = nullptr;
    bool closed = false;
    const auto open = [&] {
      closed = false;
      QWidget* page = router.buildScreen("BackupCompareScreen", RouteArgs(QVariantMap{{"mergeSource", archive}}));
      screen = qobject_cast<BackupCompareScreen*>(page);
      router.pushPage(page, window.get(), [&closed](const QVariant&) { closed = true; });
    };
    const auto shown = [&] { return screen->findChild<QFrame*>("categorieMissions") != nullptr; };
    watchUntil(opening, [&, started = false]() mutable {
      if (!started) open();
      started = true;
      return shown();
    });
    closing.start();
    router.pop(screen);
    QCoreApplication::processEvents();
    closing.stop();
    open();
    while (!shown()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
    // The restore of the selection, asked and confirmed, until the screen closes; the lists
    // beneath hear of the restored rows meanwhile.
    followMs = 0;
    QString failed;
    watchUntil(restoring, [&, started = false]() mutable {
      if (!started) {
        screen->restoreButton()->click();
        if (auto* confirm = screen->findChild<QDialog*>("confirmDialog")) confirm->accept();
      }
      started = true;
      if (SnackBar* bar = closed ? nullptr : SnackBar::current(screen); bar && bar->message().startsWith("Erreur"))
        failed = bar->message();
      return closed || !failed.isEmpty();
    });
    if (!failed.isEmpty()) {
      state.SkipWithError(failed.toUtf8().constData());
      break;
    }
    // Then back to each list, until it shows the restored rows.
    SqliteDb& db = live->db();
    const auto count = [&db](const char* where) {
      return int(db.scalar(QString("SELECT count(*) FROM ") + where).toLongLong());
    };
    const int missions = count("missions WHERE deleted_at IS NULL");
    const int closedMissions = count("missions WHERE deleted_at IS NULL AND statut = 'Terminée'");
    const int clients = count("clients WHERE deleted_at IS NULL");
    const int biens = count("biens WHERE deleted_at IS NULL");
    const std::pair<const char*, std::function<bool()>> shownAgain[std::size(shownAgainWatch)] = {
        {"/missions",
         [&] {
           const auto* s = window->findChild<MissionsScreen*>();
           return s && s->model()->closedCount() == closedMissions &&
                  s->model()->rowCount() == missions - closedMissions;
         }},
        {"/clients",
         [&] {
           const auto* s = window->findChild<ClientsScreen*>();
           return s && s->model()->rowCount() == clients;
         }},
        {"/biens",
         [&] {
           const auto* s = window->findChild<BiensScreen*>();
           return s && s->model()->rowCount() == biens;
         }}};
    for (size_t i = 0; i < std::size(shownAgain); ++i) {
      const char* location = shownAgain[i].first;
      const std::function<bool()>& done = shownAgain[i].second;
      QElapsedTimer waited;
      waited.start();
      watchUntil(shownAgainWatch[i], [&, started = false]() mutable {
        if (!started) router.go(location);
        started = true;
        if (waited.elapsed() > 120000) failed = QString("liste non suivie : ") + location;
        return done() || !failed.isEmpty();
      });
    }
    if (!failed.isEmpty()) {
      state.SkipWithError(failed.toUtf8().constData());
      break;
    }
  }
  report(state, "open", opening);
  report(state, "close", closing);
  report(state, "restore_and_close", restoring);
  report(state, "missions_shown_again", shownAgainWatch[0]);
  report(state, "clients_shown_again", shownAgainWatch[1]);
  report(state, "biens_shown_again", shownAgainWatch[2]);
  state.counters["lists_follow_ms"] = followMs;
  state.counters["missions"] = kMissions;
}
BENCHMARK(BM_WindowThreadInTheComparativeRestore)->Unit(benchmark::kSecond)->Iterations(1);

// Records where the mission screen goes.
class NavigationLog : public MissionNavigation {
 public:
  void go(const QString& location) override { log << location; }
  void push(const QString& location, const QObject*, Done) override { log << location; }
  void replace(QWidget*, const QString& location) override { log << location; }
  void pushPage(QWidget*) override {}
  void pop(QWidget*, const QVariant&) override {}
  QStringList log;
};

void BM_WindowThreadInADiagexpExportAndImport(benchmark::State& state) {
  const int photos = int(state.range(0));
  const QString folder = QStringLiteral("dossiers/2026/BENCH");
  MainDbFixture main;
  {
    auto db = main.open();
    firm_data::fillPlannedMissions(*db, 3000);
    db->exec("BEGIN");
    db->execute("INSERT INTO biens (id, updated_at, client_id, ville) VALUES ('b1', '2026-01-01T08:00:00', 'c1', 'Nîmes')");
    db->execute("INSERT INTO missions (id, updated_at, client_id, reference, biens, dossier_path) VALUES "
                "('bench', '2026-01-01T08:00:00', 'c1', 'BENCH', '[{\"bien_id\":\"b1\",\"diagnostics\":[\"Gaz\"]}]', ?)",
                {folder});
    db->exec("COMMIT");
    auto dossier = DossierDb::open(main.docs.root(), folder);
    QDir().mkpath(dossier->dir() + "/photos");
    QByteArray content(1024 * 1024, Qt::Uninitialized);
    dossier->db().exec("BEGIN");
    for (int i = 0; i < photos; ++i) {
      QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
      const QString relative = folder + QStringLiteral("/photos/p%1.jpg").arg(i);
      QFile f(main.docs.root() + "/" + relative);
      if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) throw std::runtime_error("écriture");
      dossier->db().execute("INSERT INTO gaz_appareils (id, updated_at, photos) VALUES (?, 'u', ?)",
                            {QStringLiteral("a%1").arg(i), "[\"" + relative + "\"]"});
    }
    dossier->db().exec("COMMIT");
    dossier->close();
  }
  ProviderScope scope;
  scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  auto sharer = std::make_shared<FakeFileSharer>();
  Platform::setFileSharer(sharer);
  auto picker = std::make_shared<FakeFilePicker>();
  Platform::setFilePicker(picker);
  auto nav = std::make_shared<NavigationLog>();
  auto screen = std::make_unique<MissionDetailScreen>(scope, nav, "bench");
  screen->resize(900, 1000);
  screen->show();
  QCoreApplication::processEvents();
  LoopWatch exporting, importing;
  QString failed;
  const auto message = [&] {
    SnackBar* bar = SnackBar::current(screen.get());
    return bar ? bar->message() : QString();
  };
  for (auto _ : state) {
    sharer->requests.clear();
    watchUntil(exporting, [&, started = false]() mutable {
      if (!started) screen->exportBundle();
      started = true;
      if (message().startsWith("Export impossible")) failed = message();
      return !sharer->requests.isEmpty() || !failed.isEmpty();
    });
    if (!failed.isEmpty()) break;
    picker->path = sharer->requests.first().path;
    nav->log.clear();
    watchUntil(importing, [&, started = false]() mutable {
      if (!started) screen->importBundle();
      started = true;
      if (message().startsWith("Import impossible")) failed = message();
      return !nav->log.isEmpty() || !failed.isEmpty();
    });
  }
  if (!failed.isEmpty()) state.SkipWithError(failed.toUtf8().constData());
  report(state, "export", exporting);
  report(state, "import", importing);
  state.counters["photos"] = photos;
}
BENCHMARK(BM_WindowThreadInADiagexpExportAndImport)->Arg(30)->Arg(480)->Unit(benchmark::kSecond)->Iterations(1);

// Answers the folder look-up and the opening of a resumable upload, then reads each
// chunk to its end without keeping it.
class DiscardingDrive {
 public:
  DiscardingDrive() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
  }
  QString baseUrl() const { return QString("http://127.0.0.1:%1").arg(server_.serverPort()); }
  qint64 received = 0;

 private:
  void serve(QTcpSocket* socket) {
    auto head = std::make_shared<QByteArray>();
    auto left = std::make_shared<qint64>(-1);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head, left] {
      while (socket->bytesAvailable() > 0) {
        if (*left < 0) {
          head->append(socket->read(socket->bytesAvailable()));
          const qsizetype end = head->indexOf("\r\n\r\n");
          if (end < 0) continue;
          qint64 length = 0;
          for (const QByteArray& line : head->left(end).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
          QByteArray range;
          for (const QByteArray& line : head->left(end).split('\n'))
            if (line.toLower().startsWith("content-range:")) range = line.mid(14).trimmed();
          const qint64 already = head->size() - (end + 4);
          received += already;
          *left = length - already;
          const bool opening = head->startsWith("POST");
          head->clear();
          head->append(opening ? "o" : range.isEmpty() ? "g" : "u " + range);
        } else {
          const QByteArray chunk = socket->read(std::min<qint64>(*left, socket->bytesAvailable()));
          received += chunk.size();
          *left -= chunk.size();
        }
        if (*left == 0) {
          QByteArray status = "200 OK";
          QByteArray extra;
          QByteArray body = R"({"files":[{"id":"d1"}]})";
          if (head->startsWith("o")) {
            extra = "Location: " + baseUrl().toUtf8() + "/upload/drive/v3/files?upload_id=u1\r\n";
            body.clear();
          } else if (head->startsWith("u")) {
            // "bytes <first>-<last>/<total>": 308 until the last byte came.
            const QByteArray range = head->mid(2).mid(6);
            const qint64 last = range.mid(range.indexOf('-') + 1, range.indexOf('/') - range.indexOf('-') - 1).toLongLong();
            const qint64 total = range.mid(range.indexOf('/') + 1).toLongLong();
            body = R"({"id":"f1"})";
            if (last + 1 < total) {
              status = "308 Resume Incomplete";
              extra = "Range: bytes=0-" + QByteArray::number(last) + "\r\n";
              body.clear();
            }
          }
          socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\n" + extra +
                        "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
          *left = -1;
          head->clear();
        }
      }
    });
  }
  QTcpServer server_;
};

void BM_DriveUploadMemory(benchmark::State& state) {
  MainDbFixture main;
  const qint64 size = megabytes("BENCH_UPLOAD_MB", 400);
  const QString archive = main.docs.outside() + "/tarvelinko_backup_bench.zip";
  {
    QFile f(archive);
    f.open(QIODevice::WriteOnly);
    QByteArray chunk(8 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
    for (qint64 written = 0; written < size; written += chunk.size()) f.write(chunk);
  }
  DiscardingDrive drive;
  Platform::preferences().setString(ServiceUrls::kGoogleDriveKey, drive.baseUrl());
  Platform::preferences().setString(ServiceUrls::kGoogleDriveUploadKey, drive.baseUrl());
  double extra = 0;
  for (auto _ : state) {
    QObject context;
    bool answered = false;
    QString error;
    const double start = statusMb("VmRSS:");
    resetPeak();
    uploadFileToDrive("jeton", archive, "tarvelinko_backup_bench.zip", &context,
                      [&](std::optional<QString> id, QString why) {
                        answered = true;
                        if (!id) error = why;
                      });
    while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!error.isEmpty()) state.SkipWithError(error.toUtf8().constData());
    extra = std::max(extra, statusMb("VmHWM:") - start);
  }
  state.counters["peak_MB_above_start"] = extra;
  state.counters["archive_MB"] = double(size) / (1 << 20);
}
BENCHMARK(BM_DriveUploadMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

QT_WIDGETS_BENCHMARK_MAIN();
