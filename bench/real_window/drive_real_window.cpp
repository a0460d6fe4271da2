// Linked into the program's own main() (target real_window_probe_app): when
// TARVELINKO_DRIVE names a mission of the firm the program opens (its Documents folder
// written by `bench_screens` with BENCH_SCREENS_FIRM_TO), drives the real window through
// a few of bench_screens' actions, with input events given to the window as the
// platform gives them, and prints per action the medians of: the time until the window
// has painted and has nothing left to do (painted_ms), the window thread's time until
// the work it started is done (busy_ms, the waits for a timer or a decoding thread left
// out) and the wall-clock time until then; then quits.
//   TARVELINKO_DRIVE=<mission id>  TARVELINKO_DRIVE_DOMAINE=<electricity domain id>
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "features/shared/status_button_row.h"
#include "host/main_window.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "shared/thumbnail_cache.h"

#include "../paint_timing.h"
#include "../pending_work.h"

namespace {

using Timing = PaintTiming;

Timing measure(QWidget* window, const std::function<void()>& action) { return timeUntilPainted(window, action); }

// Lets the window settle: nothing pending, a quiet moment.
void idle(QWidget* window) {
  for (int i = 0; i < 200 && workPending(window); ++i) {
    QEventLoop wait;
    QTimer::singleShot(20, &wait, &QEventLoop::quit);
    wait.exec();
  }
  QEventLoop wait;
  QTimer::singleShot(100, &wait, &QEventLoop::quit);
  wait.exec();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(const char* name, const std::vector<Timing>& runs) {
  std::vector<double> painted, busy, wall;
  for (const Timing& t : runs) {
    painted.push_back(t.painted);
    busy.push_back(t.busy);
    wall.push_back(t.wall);
  }
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("%-34s painted_ms %7.2f  busy_ms %7.2f  wall_ms %7.2f  n %zu  load %.1f\n", name, median(painted),
              median(busy), median(wall), runs.size(), load[0]);
  std::fflush(stdout);
}

class Driver {
 public:
  Driver(MainWindow* window, QString mission, QString domaine)
      : window_(window), mission_(std::move(mission)), domaine_(std::move(domaine)) {}

  void run() {
    Router& router = window_->app()->router();
    const auto go = [&](const QString& to) {
      router.go(to);
      idle(window_);
    };
    const auto push = [&](const QString& to) {
      router.push(to);
      idle(window_);
    };
    std::printf("window %dx%d\n", window_->width(), window_->height());
    for (const char* tab : {"/dashboard", "/clients", "/missions", "/biens", "/ca", "/reglages"}) go(tab);
    const QString base = "/missions/" + mission_;

    // A lead measure typed key by key in a room, the hub and lead dashboard under it.
    go(base);
    push(base + "/mesurage");
    push(base + "/plomb/CREP");
    push(RouteTable::location({"missions", mission_, "plomb", "CREP", "piece", QStringLiteral("Pièce 01")}));
    if (auto* field = window_->findChild<QLineEdit*>("mesure3_ud-0-0")) {
      window_->activateWindow();
      field->setFocus();
      idle(window_);
      const std::vector<std::pair<Qt::Key, char>> keys{{Qt::Key_0, '0'},         {Qt::Key_Comma, ','},
                                                       {Qt::Key_8, '8'},         {Qt::Key_Backspace, 0},
                                                       {Qt::Key_Backspace, 0}, {Qt::Key_Backspace, 0}};
      std::vector<Timing> runs;
      for (int k = 0; k < 24; ++k) {
        const auto [key, text] = keys[size_t(k) % keys.size()];
        runs.push_back(measure(window_, [this, key = key, text = text] {
          if (text) QTest::keyClick(window_->windowHandle(), text);
          else QTest::keyClick(window_->windowHandle(), key);
        }));
      }
      report("lead measure keystroke", runs);
    } else {
      std::printf("lead measure keystroke: no field\n");
    }

    // Screens opened from the mission's page (the push timed, as bench_screens does).
    go(base);
    const auto opens = [&](const char* name, const QString& location) {
      std::vector<Timing> runs;
      for (int k = 0; k < 9; ++k) {
        runs.push_back(measure(window_, [&] { router.push(location); }));
        router.pop();
        idle(window_);
      }
      report(name, runs);
    };
    opens("open measurement hub", base + "/mesurage");
    opens("open lead room, 10 photos",
          RouteTable::location({"missions", mission_, "plomb", "CREP", "piece", QStringLiteral("Pièce 01")}));
    opens("open lead dashboard", base + "/plomb/CREP");
    opens("open electricity domain", base + "/electricite/domaine/" + domaine_);
    opens("open property description", base + "/termites/descriptif");

    // A status tapped in an electricity domain, the electricity dashboard under it.
    go(base);
    push(base + "/electricite");
    push(base + "/electricite/domaine/" + domaine_);
    {
      std::vector<Timing> runs;
      for (int k = 0; k < 16; ++k) {
        auto* row = window_->findChild<StatusButtonRow*>();
        QAbstractButton* n = row ? row->button("N") : nullptr;
        if (!n) break;
        runs.push_back(measure(window_, [n] { tapAsTheUserDoes(n); }));
        idle(window_);
      }
      report("electricity status tap", runs);
    }
    QCoreApplication::exit(0);
  }

 private:
  MainWindow* window_;
  QString mission_, domaine_;
};

// Waits for the main window to be shown and the start's own work to be over, then drives it.
void waitForWindow(const QString& mission, const QString& domaine, int tries) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<MainWindow*>(top); window && window->isVisible()) {
      QTimer::singleShot(3000, window, [window, mission, domaine] { Driver(window, mission, domaine).run(); });
      return;
    }
  if (tries > 0) QTimer::singleShot(100, [mission, domaine, tries] { waitForWindow(mission, domaine, tries - 1); });
  else QCoreApplication::exit(3);
}

void install() {
  const QString mission = qEnvironmentVariable("TARVELINKO_DRIVE");
  if (mission.isEmpty()) return;
  const QString domaine = qEnvironmentVariable("TARVELINKO_DRIVE_DOMAINE");
  QTimer::singleShot(0, [mission, domaine] { waitForWindow(mission, domaine, 600); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
