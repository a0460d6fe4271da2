// Linked into the program's own main() (target real_window_probe_app): when
// TARVELINKO_DRIVE names a mission of the firm the program opens (its Documents folder
// written by `bench_screens` with BENCH_SCREENS_FIRM_TO), drives the real window through
// bench_screens' actions, with input events given to the window as the platform gives
// them, and prints per action the medians of: the time until the window has painted and
// has nothing left to do (painted_ms), the window thread's time until the work it
// started is done (busy_ms, the waits for a timer or a decoding thread left out) and the
// wall-clock time until then, and the processor time the window thread used meanwhile
// (cpu_ms); then quits.
//   TARVELINKO_DRIVE=<mission id>  TARVELINKO_DRIVE_DOMAINE=<electricity domain id>
//   TARVELINKO_DRIVE_CASES=<names, comma-separated>: only those cases (all by default):
//     keystroke, measure-stored, opens, elec-status, elec-room, termite-result,
//     gas-answer, autosave, client-edit
//   TARVELINKO_DRIVE_FIRST_VISIT=<tab route, /ca, /missions, /clients...>: only the first visit of
//     that tab in the window just opened, once (run the program again for more).
//   BENCH_SCREENS_EACH: each action's figures printed too, as bench_screens prints them.
//   TARVELINKO_DRIVE_WAIT_MS=<ms>: how long the window is left to finish starting (3000).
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
#include <optional>
#include <vector>

#include "features/clients/client_edit_screen.h"
#include "features/missions/mission_form_controller.h"
#include "features/missions/mission_form_screen.h"
#include "host/main_window.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "shared/thumbnail_cache.h"

#include "../firm_data.h"
#include "../paint_timing.h"
#include "../pending_work.h"
#include "../screen_targets.h"

namespace {

using Timing = PaintTiming;

Timing measure(QWidget* window, const std::function<void()>& action) { return timeUntilPainted(window, action); }

// Lets the window settle: nothing pending, a quiet moment.
void idle(QWidget* window) { quietMoment(window); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(const char* name, const std::vector<Timing>& runs) {
  std::vector<double> painted, busy, wall, cpu;
  for (const Timing& t : runs) {
    if (qEnvironmentVariableIsSet("BENCH_SCREENS_EACH"))
      printTrace(stdout, painted.size() + 1, t);
    painted.push_back(t.painted);
    busy.push_back(t.busy);
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("%-40s painted_ms %7.2f  busy_ms %7.2f  wall_ms %7.2f  cpu_ms %7.2f  n %zu  load %.1f\n", name,
              median(painted), median(busy), median(wall), median(cpu), runs.size(), load[0]);
  std::fflush(stdout);
}

class Driver {
 public:
  Driver(MainWindow* window, QString mission, QString domaine)
      : window_(window), mission_(std::move(mission)), domaine_(std::move(domaine)) {
    cases_ = qEnvironmentVariable("TARVELINKO_DRIVE_CASES").split(',', Qt::SkipEmptyParts);
  }

  void run() {
    std::printf("window %dx%d\n", window_->width(), window_->height());
    for (const char* tab : {"/dashboard", "/clients", "/missions", "/biens", "/ca", "/reglages"}) go(tab);
    window_->activateWindow();
    const QString base = "/missions/" + mission_;
    const QString room = RouteTable::location({"missions", mission_, "plomb", "CREP", "piece", QStringLiteral("Pièce 01")});

    // A lead measure typed key by key in a room, the hub and lead dashboard under it;
    // then stored: a digit typed, and Enter.
    if (wanted("keystroke") || wanted("measure-stored")) {
      go(base);
      push(base + "/mesurage");
      push(base + "/plomb/CREP");
      push(room);
      auto* field = window_->findChild<QLineEdit*>("mesure3_ud-0-0");
      if (!field) std::printf("lead measure: no field\n");
      if (field && wanted("keystroke")) {
        const std::vector<std::pair<Qt::Key, QString>> keys{{Qt::Key_0, "0"},         {Qt::Key_Comma, ","},
                                                            {Qt::Key_8, "8"},         {Qt::Key_Backspace, ""},
                                                            {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}};
        std::vector<Timing> runs;
        field->setFocus();
        idle(window_);
        for (int k = 0; k < 24; ++k) {
          const auto& typed = keys[size_t(k) % keys.size()];
          runs.push_back(measure(window_, [&] { typeAsTheUserDoes(window_, typed.first, typed.second); }));
        }
        report("lead measure keystroke", runs);
      }
      if (field && wanted("measure-stored")) {
        std::vector<Timing> runs;
        for (int k = 0; k < 24; ++k) {
          field->setFocus();
          field->selectAll();
          typeAsTheUserDoes(window_, Qt::Key_0 + (k + 1) % 2, QString::number((k + 1) % 2));
          idle(window_);
          runs.push_back(measure(window_, [&] { typeAsTheUserDoes(window_, Qt::Key_Return, "\r"); }));
        }
        report("lead measure stored", runs);
      }
    }

    // Screens opened from the mission's page (the push timed, as bench_screens does).
    if (wanted("opens")) {
      go(base);
      opens("open measurement hub", base + "/mesurage");
      opens("open lead room, 10 photos", room);
      opens("open lead dashboard", base + "/plomb/CREP");
      opens("open electricity domain, shown again", base + "/electricite/domaine/" + domaine_);
      opens("open property description", base + "/termites/descriptif");
    }

    // Taps in the survey screens, each with the page under it, as bench_screens taps them.
    const auto survey = [&](const QString& home, const QString& page) {
      go(base);
      push(base + home);
      push(base + page);
    };
    if (wanted("elec-status")) {
      survey("/electricite", "/electricite/domaine/" + domaine_);
      taps("electricity status tap", [this](int) { return screen_targets::elecStatus(window_, "N"); });
    }
    if (wanted("elec-room")) {
      survey("/electricite", "/electricite/domaine/" + domaine_);
      taps("electricity room ticked", [this](int) { return screen_targets::elecRoom(window_); });
    }
    if (wanted("termite-result")) {
      survey("/termites", "/termites/zone/divers");
      taps("termite result tapped", [this](int k) { return screen_targets::termiteResult(window_, k); });
    }
    if (wanted("gas-answer")) {
      survey("/gaz", "/gaz/scope/tuyauterie");
      taps("gas answer tapped", [this](int) { return screen_targets::gasAnswer(window_); });
    }

    // A mission-form autosave, then a client edit saved, each until every page followed.
    if (wanted("autosave")) {
      go("/missions/" + firm_data::missionId(5) + "/modifier");
      if (auto* form = qobject_cast<MissionFormScreen*>(router().currentPage())) {
        std::vector<Timing> runs;
        for (int k = 0; k < 15; ++k) {
          form->controller()->setNotes(QStringLiteral("Note %1").arg(k));
          runs.push_back(measure(window_, [form] { form->controller()->saveNow(); }));
          idle(window_);
        }
        report("mission autosave", runs);
      } else {
        std::printf("mission autosave: no form\n");
      }
    }
    if (wanted("client-edit")) {
      go("/clients/" + firm_data::clientId(5) + "/modifier");
      auto* form = qobject_cast<ClientEditScreen*>(router().currentPage());
      QLineEdit* nom = form ? form->field(ClientFormModel::Field::Nom) : nullptr;
      if (nom) {
        std::vector<Timing> runs;
        for (int k = 0; k < 15; ++k) {
          nom->setFocus();
          typeAsTheUserDoes(window_, Qt::Key_A, "a");
          runs.push_back(measure(window_, [form] { form->flushPending(); }));
          idle(window_);
        }
        report("client edit", runs);
      } else {
        std::printf("client edit: no form\n");
      }
    }
    QCoreApplication::exit(0);
  }

  // The first visit of a tab in the window just opened, timed once.
  void firstVisit(const QString& tab) {
    report(qPrintable("first visit " + tab), {measure(window_, [&] { router().go(tab); })});
    QCoreApplication::exit(0);
  }

 private:
  Router& router() { return window_->app()->router(); }
  bool wanted(const char* name) const { return cases_.isEmpty() || cases_.contains(QLatin1String(name)); }
  void go(const QString& to) {
    router().go(to);
    idle(window_);
  }
  void push(const QString& to) {
    router().push(to);
    idle(window_);
  }
  void opens(const char* name, const QString& location) {
    std::vector<Timing> runs;
    for (int k = 0; k < 9; ++k) {
      runs.push_back(measure(window_, [&] { router().push(location); }));
      router().pop();
      idle(window_);
    }
    report(name, runs);
  }
  // Each button brought where the user taps it first; one that cannot be reached ends the case.
  void taps(const char* name, const std::function<QAbstractButton*(int)>& target) {
    std::vector<Timing> runs;
    for (int k = 0; k < 16; ++k) {
      QAbstractButton* button = target(k);
      const std::optional<TapTarget> at = button ? reachForTap(button) : std::nullopt;
      if (!at) {
        std::printf("%s: %s\n", name, button ? "cannot reach the button" : "nothing to tap");
        return;
      }
      runs.push_back(measure(window_, [&] { tapAt(*at); }));
      idle(window_);
    }
    report(name, runs);
  }

  MainWindow* window_;
  QString mission_, domaine_;
  QStringList cases_;
};

// Waits for the main window to be shown and the start's own work to be over, then drives it.
void waitForWindow(const QString& mission, const QString& domaine, int tries) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<MainWindow*>(top); window && window->isVisible()) {
      bool given = false;
      const int asked = qEnvironmentVariableIntValue("TARVELINKO_DRIVE_WAIT_MS", &given);
      const int waitMs = given && asked >= 0 ? asked : 3000;
      QTimer::singleShot(waitMs, window, [window, mission, domaine] {
        Driver driver(window, mission, domaine);
        if (const QString tab = qEnvironmentVariable("TARVELINKO_DRIVE_FIRST_VISIT"); !tab.isEmpty())
          driver.firstVisit(tab);
        else
          driver.run();
      });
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
