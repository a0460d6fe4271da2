// Linked into a program started by bench_start: when the first widget of the
// class named by TARVELINKO_FIRST_PAINT has painted and the frame is done, prints
// "first-paint <peak resident kB> <CLOCK_MONOTONIC ns>" and quits.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

long peakResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

class FirstPaint : public QObject {
 public:
  explicit FirstPaint(QByteArray className) : className_(std::move(className)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->inherits(className_.constData())) {
      seen_ = true;
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    } else if (seen_ && !done_ && (event->type() == QEvent::MetaCall || event->type() == QEvent::Timer)) {
      // The first posted event after that paint: the frame is on screen, and work
      // the program put off until then has not started.
      done_ = true;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("first-paint %ld %lld\n", peakResidentKb(), now.tv_sec * 1'000'000'000LL + now.tv_nsec);
      std::fflush(stdout);
    }
    return false;
  }

 private:
  QByteArray className_;
  bool seen_ = false;
  bool done_ = false;
};

void install() {
  const QByteArray className = qgetenv("TARVELINKO_FIRST_PAINT");
  if (!className.isEmpty()) qApp->installEventFilter(new FirstPaint(className));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
