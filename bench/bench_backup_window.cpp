// The window's thread while the backup screen makes a full archive of a firm's photos
// (BENCH_BACKUP_WINDOW_MB, 500 by default): the longest stretch it went without
// turning its event loop and the processor time it spent in one stretch (goal: busy
// 50 ms at most). And the Drive upload of an archive
// (BENCH_UPLOAD_MB, 400 by default) to a fake server on 127.0.0.1 that throws the
// bytes away, with the memory the upload adds (goal: 64 MB at most).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "data/db/drift_db.h"
#include "features/sauvegarde/backup_screen.h"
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
  state.counters["MB"] = double(megabytes("BENCH_BACKUP_WINDOW_MB", 500)) / (1 << 20);
}
BENCHMARK(BM_WindowThreadWhileBackingUp)->Unit(benchmark::kSecond)->Iterations(1);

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
