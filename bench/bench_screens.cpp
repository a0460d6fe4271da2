// The real window as the user runs it (the program's theme, style sheet, font and text
// style, installed by the same function as the program's), on the display the program
// would use (offscreen without one), over a busy firm's database (10,000 missions, clients
// and properties) and one full dossier whose mission carries every diagnostic (30 measured
// rooms, 150 lead units, 200 photos of 12 MP as a phone takes them, the electricity survey
// answered). The survey screens are reached as the user reaches them: a window just
// started, the mission's page opened from the dashboard, the screens pushed over it; the
// main database's forms after every tab visited. Medians, each against a floor timed just after it (the same
// kind of action in a window of plain Qt widgets), of: a keystroke in a survey field, a
// tap, a typed lead measure stored, a mission-form autosave and a client edit until
// every page has followed, opening survey screens, the first visit of each tab in a
// window just opened and in the program itself just started (real_window_probe_app,
// built beside this program). Each is timed until the window has painted
// what the action changed, as the program's window paints it (a tap given to the window
// as the platform gives it), and the work the action started (photo decodes, short
// timers, queued refreshes) is done: median_ms is the window thread's time for all of
// it (waits for a timer or a decoding thread left out), painted_ms the time until the
// first paint, to_last_paint_ms the wall-clock time until the last paint the action
// caused (what the user waits for), wall_ms the wall-clock time until all is done, cpu_ms
// the processor time the window thread used meanwhile: its own work, less moved by the
// load of a shared machine. BENCH_SCREENS_RUNS=<n> runs each case n times; the cases of
// the user's path: --benchmark_filter='MissionPageFirst|FirstOpenKept|FirstTabVisit/|
// FirstVisitOfANewMission|ElecStatusTap|RoomDimensionKeystroke/1|PropertyDescriptionDelete|
// OneRowWriteUnderPage/[67]/0'.
// Every run starts from the same data: the firm and its dossier are written into a new
// temporary folder of each process (never the user's Documents), removed when it ends;
// the dossier is filled once, and a run that finds it already filled stops.
// With BENCH_SCREENS_EACH set, each action's figures are also written to stderr.
// The program's code is loaded from build-bench/libtarvelinko_app.so: to time a change
// against the code before it, keep a copy of that library with the copy of this program
// and run the copy with LD_LIBRARY_PATH=<its folder>, or it runs the code built last.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolButton>

#include "data/dossier/dossier_db.h"
#include "features/amiante/amiante_providers.h"
#include "features/clients/client_edit_screen.h"
#include "features/clients/clients_screen.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_repository.h"
#include "features/dpeic/dpeic_inventaire_screen.h"
#include "features/dpeic/dpeic_logements_table.h"
#include "features/dpeic/dpeic_plan_logements.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/electricite/elec_grid.h"
#include "features/electricite/elec_providers.h"
#include "features/electricite/elec_repository.h"
#include "features/mesurage/descriptif_element_table.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/mesurage/mesurage_room_list.h"
#include "features/metre_laser/metre_laser_plan_screen.h"
#include "features/metre_laser/metre_repository.h"
#include "features/missions/mission_form_controller.h"
#include "features/missions/mission_detail_screen.h"
#include "features/missions/mission_form_screen.h"
#include "features/missions/missions_repository.h"
#include "features/plomb/crep_providers.h"
#include "features/plomb/crep_repository.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/status_button_row.h"
#include "features/termites/termites_providers.h"
#include "features/termites/termites_repository.h"
#include "data/dossier/descriptif_repository.h"
#include "shared/chips.h"
#include "shared/toggle_switch.h"
#include "shared/clickable_card.h"
#include "shared/segmented_selector.h"
#include "host/app_look.h"
#include "host/main_window.h"
#include "platform/start_memory.h"
#include "features/missions/mission_labels.h"
#include "shared/photo_thumb.h"
#include "shared/thumbnail_cache.h"
#include "services/providers.h"
#include "shared/documents_paths.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "shared/segmented_selector.h"
#include "firm_data.h"
#include "firm_home.h"
#include "paint_timing.h"
#include "pending_work.h"
#include "interleaved.h"
#include "screen_targets.h"
#include "support/main_db_fixture.h"

namespace {

const QString kMission = firm_data::missionId(0);
constexpr int kRooms = 30;
constexpr int kUnitsPerRoom = 5;
constexpr int kPhotos = 200;
// The room opened and typed in: its units hold 10 photos.
const QString kRoom = QStringLiteral("Pièce 01");

using screen_targets::roomName;

// How many times each case runs: BENCH_SCREENS_RUNS=<n> in place of each case's own
// count, for a shorter (or steadier) run; --benchmark_filter picks the cases.
int runs(int usual) {
  const int asked = qEnvironmentVariableIntValue("BENCH_SCREENS_RUNS");
  return asked > 0 ? asked : usual;
}

// Runs the event loop until nothing is left to do, replaced widgets deleted, and the work
// each window shown started done (a page read on a worker shown), as when the user goes on.
void settle() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  for (int i = 0; i < 4; ++i) {
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && workPending(top)) settleUntilIdle(top);
}

// What the user sees: the events handled, then the whole window painted.
void settleAndPaint(QWidget* window) {
  settle();
  window->repaint();
}

using Settled = PaintTiming;

// One action timed as the user lives it: the window paints what the action changed, as
// the program's window does (real_window_probe_app times it the same way).
Settled settleFully(QWidget* window, const std::function<void()>& action) { return timeUntilPainted(window, action); }

// The floor: the same kind of action in a window of plain Qt widgets of the same size,
// timed just after each action so that both see the same load. A keystroke typed in a
// line edit, or a page of 40 labels and 10 line edits made in place of the last one;
// then the window painted.
class BareFloor {
 public:
  enum class Kind { Input, Open };
  static double time(Kind kind) { return timed(kind).busy; }
  static PaintTiming timed(Kind kind) {
    make();
    return instance()->run(kind);
  }
  // Its window made and shown, untimed.
  static void make() {
    if (!instance()) instance() = std::unique_ptr<BareFloor>(new BareFloor);
  }
  // Its window goes before the application does.
  static void close() { instance().reset(); }

 private:
  BareFloor() {
    window_.resize(1280, 800);
    auto* column = new QVBoxLayout(&window_);
    field_ = new QLineEdit;
    column->addWidget(field_);
    page_ = new QWidget;
    column->addWidget(page_, 1);
    window_.show();
    settleAndPaint(&window_);
  }
  PaintTiming run(Kind kind) { return timeUntilPainted(&window_, [this, kind] { act(kind); }); }
  void act(Kind kind) {
    if (kind == Kind::Input) {
      field_->setFocus();
      typeAsTheUserDoes(&window_, Qt::Key_A, "a");
      if (field_->text().size() > 20) field_->clear();
    } else {
      auto* page = new QWidget;
      auto* column = new QVBoxLayout(page);
      for (int i = 0; i < 40; ++i) column->addWidget(new QLabel(QStringLiteral("Libellé %1").arg(i)));
      for (int i = 0; i < 10; ++i) column->addWidget(new QLineEdit(QStringLiteral("Valeur %1").arg(i)));
      delete window_.layout()->replaceWidget(page_, page);
      page_->deleteLater();
      page_ = page;
    }
  }
  static std::unique_ptr<BareFloor>& instance() {
    static std::unique_ptr<BareFloor> floor;
    return floor;
  }
  QWidget window_;
  QLineEdit* field_;
  QWidget* page_;
};

// The figures of one benchmark: medians of the actions and of their floors, and the load.
// A keystroke is timed to its own paint (Until::Painted): what follows it later (the
// autosave a pause in the typing starts, the cursor's blinks) is another action.
class Figures {
 public:
  enum class Until { Done, Painted };
  explicit Figures(BareFloor::Kind kind, Until until = Until::Done) : kind_(kind), until_(until) {}
  // The floor timed here, just after the action, unless it was timed elsewhere.
  void add(benchmark::State& state, const Settled& s, std::optional<double> floor = std::nullopt) {
    const bool painted = until_ == Until::Painted;
    const PaintTiming bare = floor ? PaintTiming{} : BareFloor::timed(kind_);
    busy_.push_back(painted ? s.painted : s.busy);
    painted_.push_back(s.painted);
    wall_.push_back(s.wall);
    cpu_.push_back(painted ? s.paintedCpu : s.cpu);
    paintedCpu_.push_back(s.paintedCpu);
    lastPainted_.push_back(painted ? s.painted : s.lastPainted);
    floor_.push_back(floor ? *floor : painted ? bare.painted : bare.busy);
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) loads_.push_back(load[0]);
    state.SetIterationTime(busy_.back() / 1e3);
    if (qEnvironmentVariableIsSet("BENCH_SCREENS_EACH"))
      printTrace(stderr, busy_.size(), s);
  }
  void report(benchmark::State& state) const {
    const double busy = Interleaved::median(busy_), floor = Interleaved::median(floor_);
    state.counters["median_ms"] = busy;
    state.counters["painted_ms"] = Interleaved::median(painted_);
    state.counters["wall_ms"] = Interleaved::median(wall_);
    state.counters["cpu_ms"] = Interleaved::median(cpu_);
    state.counters["painted_cpu_ms"] = Interleaved::median(paintedCpu_);
    // What the user waits for (cpu_ms: what the window thread itself ran for it).
    state.counters["to_last_paint_ms"] = Interleaved::median(lastPainted_);
    state.counters["floor_ms"] = floor;
    state.counters["ratio"] = floor > 0 ? busy / floor : 0;
    state.counters["load"] = Interleaved::median(loads_);
  }

 private:
  BareFloor::Kind kind_;
  Until until_;
  std::vector<double> busy_, painted_, lastPainted_, wall_, cpu_, paintedCpu_, floor_, loads_;
};

void key(QWidget* field, int k, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(field, &press);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
  QApplication::sendEvent(field, &release);
}

// A picture as a phone's camera writes it: 4000×3000, detailed enough that the JPEG
// weighs what a real one does (several MB).
QByteArray phoneJpeg(int seed) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QRandomGenerator rng(quint32(seed + 1));
  QPainter p(&image);
  p.fillRect(image.rect(), QColor::fromHsv(seed * 37 % 360, 60, 200));
  for (int i = 0; i < 400; ++i) {
    // Drawn one by one: every compiler then paints the same picture.
    const int hue = int(rng.bounded(360)), saturation = int(rng.bounded(255)), value = int(rng.bounded(255));
    const double x = rng.bounded(4000), y = rng.bounded(3000), rx = rng.bounded(300) + 10, ry = rng.bounded(300) + 10;
    p.setBrush(QColor::fromHsv(hue, saturation, value));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(x, y), rx, ry);
  }
  p.end();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(rng.bounded(24)) - 12;
      const QRgb c = line[x];
      line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(92);
  writer.write(image);
  return bytes;
}

// The firm's database, the dossier of its first mission and the window over them.
struct Firm {
  MainDbFixture main;
  ProviderScope* scope = nullptr;
  std::unique_ptr<MainWindow> window;
  QString elecDomaine;

  Firm() {
    {
      SqliteDb db(main.path());
      firm_data::fill(db);
      // The dossier's mission carries every diagnostic: its hub and detail show them all.
      QStringList diagnostics;
      for (const QString& type : mission_labels::diagnosticTypes()) diagnostics << QLatin1Char('"') + type + QLatin1Char('"');
      db.execute(QStringLiteral("UPDATE missions SET biens = ? WHERE id = ?"),
                 {QStringLiteral(R"([{"bien_id":"%1","diagnostics":[%2],"prix_ht":250.0,"notes":"",)"
                                 R"("photo_principale":null}])")
                      .arg(firm_data::bienId(0), diagnostics.join(',')),
                  kMission});
    }
    fillDossier();
  }

  // A scope of its own for each window: the window takes it over.
  MainWindow* open() {
    window.reset();
    settle();
    scope = new ProviderScope;
    scope->override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    TarvelinkoApp::Options options;
    options.checkGate = false;
    options.scope = scope;
    window = std::make_unique<MainWindow>(options);
    window->resize(1280, 800);
    window->show();
    window->activateWindow();
    settleFully(window.get(), [] {});
    return window.get();
  }
  Router& router() { return window->app()->router(); }
  // The window goes before the application does.
  void close() {
    window.reset();
    settle();
  }

  void fillDossier() {
    ProviderScope s;
    s.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    auto dossier = s.read(dossierDbProvider, kMission);
    auto mesurage = s.read(mesurageRepoProvider, kMission);
    // Filled once, into a dossier just made: a dossier found already filled would change
    // every figure.
    if (!mesurage->pieces().empty() || QDir(dossier->dir() + "/photos").exists()) {
      std::fprintf(stderr, "the bench's dossier is not new: %s\n", qPrintable(dossier->dir()));
      std::abort();
    }
    for (int i = 0; i < kRooms; ++i) {
      const double surface = 9.5 + i % 7 * 2.25;
      mesurage->insert({{"nom", roomName(i)},
                        {"niveau", i < 15 ? "RDC" : "R+1"},
                        {"methode", "simple"},
                        {"surface_brute", surface},
                        {"surface_nette", surface},
                        {"inclure_habitable", 1},
                        {"inclure_carrez", 1},
                        {"inclure_reference", 1},
                        {"inclure_au_sol", 1},
                        {"description", "Parquet · Peinture · Plâtre"}});
    }

    // The photos: a few distinct pictures, each stored as many files as a survey takes.
    const QString photosDir = dossier->dir() + "/photos";
    QDir().mkpath(photosDir);
    const QString root = DocumentsPaths::root();
    QStringList photos;
    QList<QByteArray> pictures;
    for (int i = 0; i < 4; ++i) pictures << phoneJpeg(i);
    for (int i = 0; i < kPhotos; ++i) {
      const QString file = photosDir + QStringLiteral("/crep_ud_%1.jpg").arg(i);
      QFile out(file);
      out.open(QIODevice::WriteOnly);
      out.write(pictures[i % pictures.size()]);
      photos << QDir(root).relativeFilePath(file);
    }

    // 150 lead units, 5 per room; the first room's 5 units hold 10 photos, the other
    // units share the rest.
    auto crep = s.read(crepRepoProvider, MissionTypeKey{kMission, "CREP"});
    QList<UniteDiagCrep> units;
    const QStringList composants{"Sol", "Mur A", "Mur B", "Plinthes", "Porte"};
    int photo = 0;
    for (int r = 0; r < kRooms; ++r)
      for (int k = 0; k < kUnitsPerRoom; ++k) {
        UniteDiagCrep u;
        u.id = QStringLiteral("ud-%1-%2").arg(r).arg(k);
        u.pieceNom = roomName(r);
        u.numUd = r * kUnitsPerRoom + k + 1;
        u.nomUd = composants[k];
        u.nomUdLabel = composants[k];
        u.zone = "A";
        u.substrat = "Plâtre";
        u.revetementApparent = "Peinture";
        u.mesure1 = 0.2 + k * 0.1;
        u.mesure2 = 0.3;
        u.classement = calculerClassementCrep(u.mesure1, u.mesure2, std::nullopt, std::nullopt);
        const int n = r == 0 ? 2 : (photo < kPhotos && (r * kUnitsPerRoom + k) % 3 == 0 ? 2 : 1);
        for (int j = 0; j < n && photo < kPhotos; ++j) u.photos << photos[photo++];
        units << u;
      }
    crep->addUds(units);

    // Every electricity control answered; one in ten an anomaly with a photo.
    auto elec = s.read(elecRepoProvider, kMission);
    const ElecGrid grid = *s.read(elecGridProvider);
    QList<PointControleElec> points;
    int n = 0;
    for (const ElecDomaine& d : grid)
      for (const ElecControleDef& c : d.controles) {
        PointControleElec& p = ElecRepository::pointFor(points, c.code, d.id);
        p.statut = n % 10 == 0 ? "N" : "O";
        if (n % 10 == 0) p.photos << photos[n % kPhotos];
        ++n;
      }
    elec->savePoints(points);
    elecDomaine = grid.first().id;
  }
};

void fillEveryDiagnostic(Firm& f);

// The firm, its full dossier filled with every diagnostic's data before any case runs,
// whichever runs first: each case, and the real window, see the same dossier.
Firm& firm() {
  static Firm f;
  static const bool filled = [] {
    fillEveryDiagnostic(f);
    return true;
  }();
  Q_UNUSED(filled);
  return f;
}

void visitEveryTab(Firm& f) {
  for (const char* tab : {"/dashboard", "/clients", "/missions", "/biens", "/ca", "/reglages"}) {
    f.router().go(tab);
    settleAndPaint(f.window.get());
  }
}

// The mission made the one the dashboard offers to resume ("Reprendre votre dernière
// mission"): the last one worked on, still open.
void makeLastWorkedOn(Firm& f, const QString& mission) {
  static int later = 0;
  const QString stamp =
      QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC).addSecs(later++).toString("yyyy-MM-ddTHH:mm:ss.000000Z");
  SqliteDb db(f.main.path());
  db.execute(QStringLiteral("UPDATE missions SET updated_at = ?, statut = CASE WHEN statut IN ('Terminée', 'Annulée') "
                            "THEN 'Planifiée' ELSE statut END WHERE id = ?"),
             {stamp, mission});
}

// A window just started on the dashboard, with the mission the last worked on: where the
// user taps to resume it, untapped.
std::optional<TapTarget> windowOnTheDashboard(Firm& f, const QString& mission) {
  f.close();
  makeLastWorkedOn(f, mission);
  f.open();
  auto* card = f.window->findChild<QWidget*>("lastMissionCard");
  return card ? reachForTap(card) : std::nullopt;
}

// A window just started, and the mission's page opened from the dashboard as the user
// does; the bench stops when the dashboard does not offer it.
Firm& windowOnTheMission(const QString& mission = kMission) {
  Firm& f = firm();
  const std::optional<TapTarget> resume = windowOnTheDashboard(f, mission);
  if (!resume) {
    std::fprintf(stderr, "the dashboard offers no mission to resume\n");
    std::abort();
  }
  tapAt(*resume);
  settleAndPaint(f.window.get());
  return f;
}

// The mission and its measurement hub, in a window just started.
void openMeasurementHub(Firm& f) {
  windowOnTheMission();
  f.router().push("/missions/" + kMission + "/mesurage");
  settle();
}

// The usual survey path: the mission, its measurement hub, the lead dashboard, a room.
void openLeadRoom(Firm& f) {
  openMeasurementHub(f);
  f.router().push("/missions/" + kMission + "/plomb/CREP");
  settle();
  f.router().push(RouteTable::location({"missions", kMission, "plomb", "CREP", "piece", kRoom}));
  settleAndPaint(f.window.get());
}

// The first page the user opens: in a window just started, the mission's page from the
// dashboard's "Reprendre votre dernière mission", from the tap until painted. Every run in
// a window of its own, its pages never shown before.
void BM_MissionPageFirst(benchmark::State& state) {
  Firm& f = firm();
  state.SetLabel("mission page, first in a window just started");
  Figures figures(BareFloor::Kind::Open);
  for (auto _ : state) {
    const std::optional<TapTarget> resume = windowOnTheDashboard(f, kMission);
    if (!resume) {
      state.SkipWithError("the dashboard offers no mission to resume");
      break;
    }
    figures.add(state, settleFully(f.window.get(), [&] { tapAt(*resume); }));
    if (!qobject_cast<MissionDetailScreen*>(f.router().currentPage())) {
      state.SkipWithError("the tap showed no mission page");
      break;
    }
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_MissionPageFirst)->UseManualTime()->Iterations(runs(7))->Unit(benchmark::kMillisecond);

// At the k-th iteration, step(k) readies what the user does and hands it back (nothing
// when it cannot: missing is the error); that is timed until the window is painted
// again and the work it started done. The firm is closed after.
void measureSteps(benchmark::State& state, Firm& f, const std::function<std::function<void()>(int)>& step,
                  const QByteArray& missing, Figures::Until until = Figures::Until::Done) {
  settleFully(f.window.get(), [] {});
  Figures figures(BareFloor::Kind::Input, until);
  int k = 0;
  for (auto _ : state) {
    const std::function<void()> action = step(k++);
    if (!action) {
      state.SkipWithError(missing.constData());
      break;
    }
    figures.add(state, settleFully(f.window.get(), action));
  }
  figures.report(state);
  f.close();
}

// Taps the button target(k) gives at the k-th iteration, brought where the user taps it
// first; a button that cannot be reached fails the case.
void measureTaps(benchmark::State& state, Firm& f, const std::function<QAbstractButton*(int)>& target,
                 const char* missing) {
  QByteArray failure = missing;
  measureSteps(state, f, [&](int k) -> std::function<void()> {
    QAbstractButton* button = target(k);
    if (!button) return {};
    const std::optional<TapTarget> at = reachForTap(button);
    if (!at) {
      failure = "cannot reach the button to tap: " + button->objectName().toUtf8() + " " + button->text().toUtf8();
      return {};
    }
    return [at] { tapAt(*at); };
  }, failure);
}

using Key = std::pair<int, QString>;

// Types the key next(field, k) gives at the k-th iteration into the field of that name.
void measureKeys(benchmark::State& state, Firm& f, const QString& name,
                 const std::function<Key(QLineEdit*, int)>& next, const char* missing,
                 Figures::Until until = Figures::Until::Done) {
  measureSteps(state, f, [&](int k) -> std::function<void()> {
    auto* field = f.window->findChild<QLineEdit*>(name);
    if (!field || !field->isVisible()) return {};
    // Where the user types, the field shows.
    bringIntoView(field);
    field->setFocus();
    const Key typed = next(field, k);
    return [&f, typed] { typeAsTheUserDoes(f.window.get(), typed.first, typed.second); };
  }, missing, until);
}

// A lead measure typed in a room, key by key ("0,8", then erased), from the key
// event until the window is painted again, with the hub and the lead dashboard
// under it; then the measure stored: a digit typed, and Enter (as leaving the field
// or a pause in the typing does) until the window is painted again.
void BM_LeadMeasureKeystroke(benchmark::State& state) {
  const bool stored = state.range(0) == 1;
  state.SetLabel(stored ? "measure stored" : "keystroke");
  Firm& f = firm();
  openLeadRoom(f);
  const QList<Key> keys{{Qt::Key_0, "0"},         {Qt::Key_Comma, ","},     {Qt::Key_8, "8"},
                        {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}};
  measureKeys(state, f, "mesure3_ud-0-0", [&](QLineEdit* field, int k) -> Key {
    if (!stored) return keys[k % keys.size()];
    field->selectAll();
    key(field, Qt::Key_0 + (k + 1) % 2, QString::number((k + 1) % 2));
    settleAndPaint(f.window.get());
    return {Qt::Key_Return, "\r"};
  }, "no measure field", stored ? Figures::Until::Done : Figures::Until::Painted);
}
BENCHMARK(BM_LeadMeasureKeystroke)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(24))->Unit(benchmark::kMillisecond);

// A status tapped in an electricity domain ("N" on, then off again), with the
// electricity dashboard under it.
void BM_ElecStatusTap(benchmark::State& state) {
  Firm& f = firm();
  windowOnTheMission();
  f.router().push("/missions/" + kMission + "/electricite");
  settle();
  f.router().push("/missions/" + kMission + "/electricite/domaine/" + f.elecDomaine);
  measureTaps(state, f, [&f](int) { return screen_targets::elecStatus(f.window.get(), "N"); }, "no status button");
}
BENCHMARK(BM_ElecStatusTap)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// A lead unit written (a measure changed, as the room screen stores it) while the lead
// dashboard is shown, its rooms or every unit listed, until the window is painted again.
void BM_LeadDashboardWrite(benchmark::State& state) {
  const bool toutes = state.range(0) == 1;
  state.SetLabel(toutes ? "every unit listed" : "rooms listed");
  Firm& f = firm();
  windowOnTheMission();
  f.router().push("/missions/" + kMission + "/mesurage");
  settle();
  f.router().push("/missions/" + kMission + "/plomb/CREP");
  settleAndPaint(f.window.get());
  if (toutes) {
    auto* mode = f.window->findChild<SegmentedSelector*>("modeListe");
    QAbstractButton* toutesButton = mode ? mode->segment("toutes") : nullptr;
    if (!toutesButton) {
      state.SkipWithError("no list mode switch");
      f.close();
      return;
    }
    toutesButton->click();
    settleAndPaint(f.window.get());
  }
  auto crep = f.scope->read(crepRepoProvider, MissionTypeKey{kMission, "CREP"});
  Figures figures(BareFloor::Kind::Input);
  int k = 0;
  for (auto _ : state) {
    figures.add(state, settleFully(f.window.get(), [&] {
      QList<UniteDiagCrep> units = crep->uds();
      UniteDiagCrep& u = units[kUnitsPerRoom * 7 + 2];
      u.mesure3 = ++k % 2 == 0 ? std::optional<double>(0.4) : std::nullopt;
      crep->saveUds(units);
    }));
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_LeadDashboardWrite)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);


// A screen opened over the mission's page, from the push until painted, and closed again.
void timeOpens(benchmark::State& state, Firm& f, const std::function<QString(int)>& location) {
  Figures figures(BareFloor::Kind::Open);
  int k = 0;
  for (auto _ : state) {
    const QString at = location(k++);
    figures.add(state, settleFully(f.window.get(), [&] { f.router().push(at); }));
    f.router().pop();
    settleFully(f.window.get(), [] {});
  }
  figures.report(state);
  f.close();
}

void timeOpens(benchmark::State& state, Firm& f, const QString& location) {
  timeOpens(state, f, [&location](int) { return location; });
}

// A photo of the lead room opened in the viewer, from the tap until the picture is shown
// (decoded at the viewer's size off the window's thread), then closed; another photo
// each time while the room shows others.
void BM_OpenPhotoViewer(benchmark::State& state) {
  Firm& f = firm();
  openLeadRoom(f);
  Figures figures(BareFloor::Kind::Open);
  int k = 0;
  for (auto _ : state) {
    QList<PhotoThumb*> thumbs;
    for (PhotoThumb* t : f.window->findChildren<PhotoThumb*>())
      if (t->isVisible() && t->isDecoded()) thumbs << t;
    if (thumbs.isEmpty()) {
      state.SkipWithError("no photo shown");
      break;
    }
    PhotoThumb* thumb = thumbs[k++ % thumbs.size()];
    figures.add(state, settleFully(f.window.get(), [&] {
      const QPoint centre = thumb->rect().center();
      if (thumb->visibleRegion().contains(centre))
        QTest::mouseClick(f.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, thumb->mapTo(f.window.get(), centre));
      else
        thumb->openViewer();
    }));
    for (QDialog* viewer : f.window->findChildren<QDialog*>("photoViewerDialog")) viewer->close();
    settleFully(f.window.get(), [] {});
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_OpenPhotoViewer)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// Opening survey screens of the full dossier: from the push until painted.
void BM_OpenSurveyScreen(benchmark::State& state) {
  Firm& f = windowOnTheMission();
  const QString base = "/missions/" + kMission;
  QString location;
  switch (state.range(0)) {
    case 0:
      location = RouteTable::location({"missions", kMission, "plomb", "CREP", "piece", kRoom});
      state.SetLabel("lead room, 10 photos");
      break;
    case 1:
      location = base + "/mesurage";
      state.SetLabel("measurement hub, 30 rooms");
      break;
    case 2:
      location = base + "/plomb/CREP";
      state.SetLabel("lead dashboard");
      break;
    default:
      // Kept when gone back from: opened once, then shown again (BM_FirstOpenKeptScreen/2
      // times its first open).
      location = base + "/electricite/domaine/" + f.elecDomaine;
      state.SetLabel("electricity domain, shown again");
      break;
  }
  timeOpens(state, f, location);
}
BENCHMARK(BM_OpenSurveyScreen)->DenseRange(0, 3)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// The mission's first laser level filled to the bounds, once: 200 closed rooms of 1,000
// corners each. Its id; empty when there is no laser plan.
QString laserLevelAtTheBounds(Firm& f) {
  const QString location = "/missions/" + kMission + "/metre-laser";
  f.router().push(location);
  settleFully(f.window.get(), [] {});
  auto* plan = qobject_cast<MetreLaserPlanScreen*>(f.router().currentPage());
  const QString niveau = plan ? plan->niveauId() : QString();
  const QString bien = plan ? plan->bienId() : QString();
  f.router().pop();
  settleFully(f.window.get(), [] {});
  if (niveau.isEmpty()) return {};
  MetreRepository repo(*f.scope->read(driftDbProvider));
  if (repo.piecesWithoutOutlines(niveau).isEmpty())
    for (int k = 0; k < kMetreMaxRoomsPerLevel; ++k) {
      // Rooms side by side in rows, each a wavy ring of 1,000 corners.
      MetreVertices outline;
      const QPointF centre(k % 20 * 5.0, k / 20 * 5.0);
      for (int i = 0; i < kMetreMaxVertices; ++i) {
        const double a = 2 * M_PI * i / kMetreMaxVertices;
        const double r = 2.5 * (1 + 0.02 * std::sin(40 * a));
        outline << centre + QPointF(r * std::cos(a), r * std::sin(a));
      }
      repo.insertPiece(niveau, QStringLiteral("Pièce %1").arg(k + 1), outline, 2.5, 19.6, 15.7, k);
    }
  return QStringLiteral("niveauId=%1&bienId=%2").arg(niveau, bien);
}

// The laser plan of a level at the bounds opened over the mission's page: 200 closed rooms
// of 1,000 corners each, from the push until painted and the outlines read, drawn and
// compared for the partition count.
void BM_OpenLaserLevel(benchmark::State& state) {
  Firm& f = windowOnTheMission();
  if (laserLevelAtTheBounds(f).isEmpty()) {
    state.SkipWithError("no laser plan");
    f.close();
    return;
  }
  state.SetLabel("200 rooms × 1,000 corners");
  timeOpens(state, f, "/missions/" + kMission + "/metre-laser");
}
BENCHMARK(BM_OpenLaserLevel)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// The architectural plan of the same level opened over the mission's page, until painted
// with every room drawn.
void BM_OpenLaserArchiPlan(benchmark::State& state) {
  Firm& f = windowOnTheMission();
  const QString level = laserLevelAtTheBounds(f);
  if (level.isEmpty()) {
    state.SkipWithError("no laser plan");
    f.close();
    return;
  }
  state.SetLabel("200 rooms × 1,000 corners");
  timeOpens(state, f, "/missions/" + kMission + "/metre-laser/archi?" + level);
}
BENCHMARK(BM_OpenLaserArchiPlan)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// A main-database form opened over its tab at 10,000 missions (every tab visited), until
// it is painted: a client's, a mission's, a new diagnostician's, a property's.
void BM_OpenMainDatabaseForm(benchmark::State& state) {
  Firm& f = firm();
  f.open();
  visitEveryTab(f);
  const struct {
    const char* label;
    QString tab;
    QString location;
  } forms[] = {
      {"client edit", "/clients", "/clients/" + firm_data::clientId(5) + "/modifier"},
      {"mission form", "/missions", "/missions/" + firm_data::missionId(5) + "/modifier"},
      {"diagnostician form", "/reglages", "/reglages/diagnostiqueurs/nouveau"},
      {"property edit", "/biens", "/biens/" + firm_data::bienId(5) + "/modifier"},
  };
  const auto& form = forms[state.range(0)];
  state.SetLabel(form.label);
  f.router().go(form.tab);
  settleAndPaint(f.window.get());
  // A stored mission's form is kept when closed: another mission's each time, made anew.
  if (state.range(0) == 1) {
    timeOpens(state, f, [](int k) { return "/missions/" + firm_data::missionId(5 + k) + "/modifier"; });
    return;
  }
  timeOpens(state, f, form.location);
}
BENCHMARK(BM_OpenMainDatabaseForm)->DenseRange(0, 3)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// A mission-form autosave, then a client edit saved, each until every page followed:
// every tab visited, the lead room open over the survey path in the mission's stack.
void BM_WriteSeenByEveryPage(benchmark::State& state) {
  Firm& f = firm();
  f.open();
  visitEveryTab(f);
  const bool client = state.range(0) == 1;
  state.SetLabel(client ? "client edit" : "mission autosave");
  f.router().go(client ? "/clients/" + firm_data::clientId(5) + "/modifier"
                       : "/missions/" + firm_data::missionId(5) + "/modifier");
  settleAndPaint(f.window.get());
  auto* form = qobject_cast<MissionFormScreen*>(f.router().currentPage());
  auto* clientForm = qobject_cast<ClientEditScreen*>(f.router().currentPage());
  if (client ? !clientForm : !form) {
    state.SkipWithError("no form");
    f.close();
    return;
  }
  Figures figures(BareFloor::Kind::Input);
  int k = 0;
  for (auto _ : state) {
    const QString text = QStringLiteral("Note %1").arg(k++);
    if (client) {
      QLineEdit* nom = clientForm->field(ClientFormModel::Field::Nom);
      nom->setFocus();
      key(nom, Qt::Key_A, "a");
      figures.add(state, settleFully(f.window.get(), [&] { clientForm->flushPending(); }));
    } else {
      form->controller()->setNotes(text);
      figures.add(state, settleFully(f.window.get(), [&] { form->controller()->saveNow(); }));
    }
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_WriteSeenByEveryPage)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(15))->Unit(benchmark::kMillisecond);

// A one-row write of the main database at 10,000 missions, with pages over it shown
// and hidden: every tab visited, a property's sheet left open in its tab, then the
// mission form shown. Its autosave (the sheet hidden under the other tab), then a
// client renamed by another writer (a synchronised row) while the form, which offers
// every client, is shown; each until every page followed and the window is painted.
void BM_OneRowWriteUnderPages(benchmark::State& state) {
  Firm& f = firm();
  f.open();
  visitEveryTab(f);
  f.router().go("/biens/" + firm_data::bienId(5));
  settleAndPaint(f.window.get());
  f.router().go("/missions/" + firm_data::missionId(5) + "/modifier");
  settleAndPaint(f.window.get());
  auto* form = qobject_cast<MissionFormScreen*>(f.router().currentPage());
  if (!form) {
    state.SkipWithError("no form");
    f.close();
    return;
  }
  const bool client = state.range(0) == 1;
  state.SetLabel(client ? "client renamed, form shown" : "mission autosave, property sheet hidden");
  SqliteDb& db = f.scope->read(driftDbProvider)->db();
  Figures figures(BareFloor::Kind::Input);
  int k = 0;
  for (auto _ : state) {
    const QString text = QStringLiteral("Note %1").arg(k++);
    if (client) {
      figures.add(state, settleFully(f.window.get(), [&] {
        db.execute("UPDATE clients SET nom = ? WHERE id = ?", {QStringLiteral("Client %1").arg(k), firm_data::clientId(7)});
      }));
    } else {
      form->controller()->setNotes(text);
      figures.add(state, settleFully(f.window.get(), [&] { form->controller()->saveNow(); }));
    }
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_OneRowWriteUnderPages)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(15))->Unit(benchmark::kMillisecond);

// A one-row write at 10,000 missions with one page of the main database open, shown or
// hidden: tariffs, diagnosticians, trash, property picker, settings, home dashboard, the
// missions and clients lists (in a window just started). Shown: a mission's notes written
// by another writer (a synchronised row; under the missions list, newly updated so that
// it comes to the top), or under the clients list a client it shows in sight renamed,
// while the page is shown. Hidden: the page left in its tab, a client's edit form shown
// in its own and a typed name saved. Each until every page followed and the window is
// painted.
void BM_OneRowWriteUnderPage(benchmark::State& state) {
  const struct {
    const char* label;
    QString location;
  } pages[] = {
      {"tariffs", "/reglages/tarifs"},
      {"diagnosticians", "/reglages/diagnostiqueurs"},
      {"trash", "/missions/corbeille"},
      {"property picker", "/missions/" + firm_data::missionId(5) + "/biens"},
      {"settings", "/reglages"},
      {"home dashboard", "/dashboard"},
      {"missions list", "/missions"},
      {"clients list", "/clients"},
  };
  const auto& page = pages[state.range(0)];
  const bool hidden = state.range(1) == 1;
  const char* shownWrite = page.location == "/clients" ? ", shown: client renamed elsewhere" : ", shown: mission written elsewhere";
  state.SetLabel(std::string(page.label) + (hidden ? ", hidden: client edit saved" : shownWrite));
  Firm& f = firm();
  f.open();
  f.router().go(page.location);
  settleAndPaint(f.window.get());
  ClientEditScreen* clientForm = nullptr;
  if (hidden) {
    f.router().go("/clients/" + firm_data::clientId(5) + "/modifier");
    settleAndPaint(f.window.get());
    clientForm = qobject_cast<ClientEditScreen*>(f.router().currentPage());
    if (!clientForm) {
      state.SkipWithError("no client form");
      f.close();
      return;
    }
  }
  // Under the clients list, a client it shows in sight is renamed: its row is painted anew.
  QString renamed = firm_data::clientId(7);
  if (auto* clients = qobject_cast<ClientsScreen*>(f.router().currentPage()); clients && clients->shown().size() > 1)
    renamed = clients->shown()[1]->id;
  SqliteDb& db = f.scope->read(driftDbProvider)->db();
  Figures figures(BareFloor::Kind::Input);
  int k = 0;
  for (auto _ : state) {
    ++k;
    if (hidden) {
      QLineEdit* nom = clientForm->field(ClientFormModel::Field::Nom);
      nom->setFocus();
      key(nom, Qt::Key_A, "a");
      figures.add(state, settleFully(f.window.get(), [&] { clientForm->flushPending(); }));
    } else {
      figures.add(state, settleFully(f.window.get(), [&] {
        if (page.location == "/clients")
          db.execute("UPDATE clients SET nom = ? WHERE id = ?", {QStringLiteral("Client %1").arg(k), renamed});
        else  // as saved elsewhere: the mission comes to the top of the list
          db.execute("UPDATE missions SET notes = ?, updated_at = ? WHERE id = ?",
                     {QStringLiteral("Note %1").arg(k), QStringLiteral("2027-01-01T00:00:%1.000000Z").arg(k % 60, 2, 10, QChar('0')),
                      firm_data::missionId(7)});
      }));
    }
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_OneRowWriteUnderPage)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1}})
    ->UseManualTime()
    ->Iterations(runs(15))
    ->Unit(benchmark::kMillisecond);

// The tabs a window just opened (the dashboard shown) visits first.
const struct {
  const char* label;
  const char* location;
} kFirstVisits[] = {{"revenue", "/ca"},
                    {"missions", "/missions"},
                    {"clients", "/clients"},
                    {"properties", "/biens"},
                    {"settings", "/reglages"}};
constexpr int kLastFirstVisit = int(std::size(kFirstVisits)) - 1;

// The first visit of each tab in a window just opened.
void BM_FirstTabVisit(benchmark::State& state) {
  Firm& f = firm();
  const QString tab = kFirstVisits[state.range(0)].location;
  state.SetLabel(kFirstVisits[state.range(0)].label);
  Figures figures(BareFloor::Kind::Open);
  for (auto _ : state) {
    f.open();
    figures.add(state, settleFully(f.window.get(), [&] { f.router().go(tab); }));
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_FirstTabVisit)->DenseRange(0, kLastFirstVisit)->UseManualTime()->Iterations(runs(7))->Unit(benchmark::kMillisecond);

// What a program started in `env` printed of its one timed action ("painted_ms … busy_ms
// … wall_ms … cpu_ms …"); none when it printed nothing of the kind.
std::optional<Settled> timedInChild(const QString& program, const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, {});
  if (!process.waitForFinished(120'000)) {
    process.kill();
    process.waitForFinished();
    return std::nullopt;
  }
  static const QRegularExpression figures(
      QStringLiteral(R"(painted_ms\s+([\d.]+)\s+busy_ms\s+([\d.]+)\s+wall_ms\s+([\d.]+)\s+cpu_ms\s+([\d.]+))"));
  const QRegularExpressionMatch m = figures.match(QString::fromUtf8(process.readAllStandardOutput()));
  if (!m.hasMatch()) return std::nullopt;
  Settled out;
  out.painted = m.captured(1).toDouble();
  out.busy = m.captured(2).toDouble();
  out.wall = m.captured(3).toDouble();
  out.cpu = m.captured(4).toDouble();
  return out;
}

// The first visit of each tab in the program just started (its own main(), in a home of
// its own over the busy firm, its window left 3 s to finish starting), timed as above.
// The floor: the same kind of action in a bare window of this program just started
// (the program's look installed, the same wait), each in a fresh process.
void BM_FirstTabVisitJustStarted(benchmark::State& state) {
  const QString dir = QCoreApplication::applicationDirPath();
  const QString program = dir + "/real_window_probe_app";
  if (!QFileInfo(program).isExecutable()) {
    state.SkipWithError("real_window_probe_app missing: build it beside bench_screens");
    return;
  }
  const QString tab = kFirstVisits[state.range(0)].location;
  state.SetLabel(std::string(kFirstVisits[state.range(0)].label) + ", program just started");
  QTemporaryDir root;
  // For profiling a visit by hand: the home stays in this folder.
  const QString kept = qEnvironmentVariable("TARVELINKO_BENCH_HOMES");
  if (!kept.isEmpty()) QDir().mkpath(kept);
  const QString home = firm_home::prepare(kept.isEmpty() ? root.path() : kept, true);
  QProcessEnvironment env = firm_home::environment(home);
  env.insert("TARVELINKO_DRIVE", firm_data::missionId(0));
  env.insert("TARVELINKO_DRIVE_FIRST_VISIT", tab);
  QProcessEnvironment floorEnv = firm_home::environment(home + "/floor");
  floorEnv.insert("BENCH_SCREENS_COLD_FLOOR", "1");
  Figures figures(BareFloor::Kind::Open);
  for (auto _ : state) {
    const std::optional<Settled> visit = timedInChild(program, env);
    const std::optional<Settled> floor = timedInChild(QCoreApplication::applicationFilePath(), floorEnv);
    if (!visit || !floor) {
      state.SkipWithError(visit ? "the floor's program timed nothing" : "the program timed no first visit");
      return;
    }
    figures.add(state, *visit, floor->busy);
  }
  figures.report(state);
}
BENCHMARK(BM_FirstTabVisitJustStarted)->DenseRange(0, kLastFirstVisit)->UseManualTime()->Iterations(runs(7))->Unit(benchmark::kMillisecond);

// Rooms in the building tree (the electricity and gas cards tick them) and twenty
// termite findings in the "divers" zone, made once.
void fillSurveyLists(Firm& f) {
  static bool filled = false;
  if (filled) return;
  filled = true;
  ProviderScope s;
  s.override(driftDbProvider, std::make_shared<DriftDb>(f.main.path()));
  auto tree = s.read(descriptifRepoProvider, kMission);
  for (int i = 0; i < 8; ++i) tree->ensurePiece(roomName(i), i < 4 ? "RDC" : "R+1");
  auto termites = s.read(termitesRepoProvider, kMission);
  for (int i = 0; i < 20; ++i) termites->addConstat(QStringLiteral("Élément %1").arg(i + 1), std::nullopt, "divers");
}

// In a list page of the full dossier, with the page under it: a room of an electricity
// point ticked and unticked (its card's details open), a termite finding's result
// tapped (absence, then infestation), a gas control's answer tapped (N on, then off);
// from the tap until the window is painted again.
void BM_SurveyListTap(benchmark::State& state) {
  Firm& f = firm();
  fillSurveyLists(f);
  windowOnTheMission();
  const QString base = "/missions/" + kMission;
  std::function<QAbstractButton*(int)> target;
  switch (state.range(0)) {
    case 0:
      state.SetLabel("electricity room ticked");
      f.router().push(base + "/electricite");
      settle();
      f.router().push(base + "/electricite/domaine/" + f.elecDomaine);
      target = [&f](int) { return screen_targets::elecRoom(f.window.get()); };
      break;
    case 1:
      state.SetLabel("termite result tapped");
      f.router().push(base + "/termites");
      settle();
      f.router().push(base + "/termites/zone/divers");
      target = [&f](int k) { return screen_targets::termiteResult(f.window.get(), k); };
      break;
    default:
      state.SetLabel("gas answer tapped");
      f.router().push(base + "/gaz");
      settle();
      f.router().push(base + "/gaz/scope/tuyauterie");
      target = [&f](int) { return screen_targets::gasAnswer(f.window.get()); };
      break;
  }
  measureTaps(state, f, target, "nothing to tap");
}
BENCHMARK(BM_SurveyListTap)->DenseRange(0, 2)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// An answer tapped in an electricity domain ("N") or in the gas pipes' controls (control 1
// "N"), on then off again in turn, then back to the survey's home under the page; from the
// back until the window is painted again.
void BM_SurveyHomeBack(benchmark::State& state) {
  Firm& f = firm();
  windowOnTheMission();
  const QString base = "/missions/" + kMission;
  const bool gas = state.range(0) == 1;
  state.SetLabel(gas ? "gas home after an answer" : "electricity home after a status");
  f.router().push(base + (gas ? "/gaz" : "/electricite"));
  settle();
  const QString page = gas ? base + "/gaz/scope/tuyauterie" : base + "/electricite/domaine/" + f.elecDomaine;
  measureSteps(state, f, [&f, page, gas](int) -> std::function<void()> {
    f.router().push(page);
    settle();
    QAbstractButton* answer =
        gas ? screen_targets::gasAnswer(f.window.get()) : screen_targets::elecStatus(f.window.get(), "N");
    if (!answer) return {};
    answer->click();
    settleAndPaint(f.window.get());
    return [&f] { f.router().pop(); };
  }, "nothing to answer");
}
BENCHMARK(BM_SurveyHomeBack)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// Twelve asbestos zones of two samples each; the first one, the form typed in, with
// four rooms ticked and ten photos. Made once.
QString fillAsbestos(Firm& f) {
  static QString first;
  if (!first.isEmpty()) return first;
  fillSurveyLists(f);
  ProviderScope s;
  s.override(driftDbProvider, std::make_shared<DriftDb>(f.main.path()));
  auto dossier = s.read(dossierDbProvider, kMission);
  auto amiante = s.read(amianteRepoProvider, MissionTypeKey{kMission, "DTA"});
  QStringList rooms;
  for (const DossierRoom& room : dossierRooms(*s.read(descriptifRepoProvider, kMission))) rooms << room.id;
  QStringList photos;
  for (int i = 0; i < 10; ++i)
    photos << QDir(DocumentsPaths::root()).relativeFilePath(dossier->dir() + QStringLiteral("/photos/crep_ud_%1.jpg").arg(i));
  for (int i = 0; i < 12; ++i) {
    const QString id = amiante->addZpso();
    amiante->updateZpso(id, {{"nom", QStringLiteral("Faux plafond %1").arg(i + 1)},
                             {"materiau", "Dalles"},
                             {"caracteristiques", "60x60 cm, aspect perforé"},
                             {"localisation", "RDC"},
                             {"statut_conservation", "EP"}});
    for (int k = 0; k < 2; ++k) amiante->addPrelevement(id);
    if (i == 0) {
      first = id;
      amiante->saveZpsoList(id, "pieces_concernees", rooms.mid(0, 4));
      amiante->saveZpsoList(id, "photos", photos);
    }
  }
  return first;
}

// The firm opened on the asbestos home of the full dossier, from the dashboard;
// hands back the first zone.
QString openAsbestosHome(Firm& f) {
  const QString zpso = fillAsbestos(f);
  windowOnTheMission();
  f.router().push("/missions/" + kMission + "/amiante/DTA");
  settle();
  return zpso;
}

// In the form of an asbestos zone of the full dossier, the asbestos home under it: a
// key typed in its location ("Cave", then erased), or a decision chip tapped (two
// alternately); from the key or the tap until the window is painted again.
void BM_ZpsoFormInput(benchmark::State& state) {
  const bool tap = state.range(0) == 1;
  state.SetLabel(tap ? "decision tapped" : "keystroke");
  Firm& f = firm();
  const QString zpso = openAsbestosHome(f);
  f.router().push("/missions/" + kMission + "/amiante/DTA/zpso/" + zpso);
  settleAndPaint(f.window.get());
  if (tap) {
    measureTaps(state, f, [&f](int k) -> QAbstractButton* {
      auto* chips = f.window->findChild<ChoiceChips*>("decisionChips");
      return chips ? chips->chip(k % 2 ? "Sur document consulté" : "Par analyse laboratoire") : nullptr;
    }, "no decision chip");
    return;
  }
  const QList<Key> keys{{Qt::Key_C, "C"},         {Qt::Key_A, "a"},         {Qt::Key_V, "v"},
                        {Qt::Key_E, "e"},         {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""},
                        {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}};
  measureKeys(state, f, "localisation", [&](QLineEdit*, int k) { return keys[k % keys.size()]; }, "no location field");
}
BENCHMARK(BM_ZpsoFormInput)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// On the asbestos home of the full dossier (twelve zones of two samples): a sample's
// result pill tapped (positive, then negative), and the way back from a zone's form whose
// decision was just tapped; each until the window is painted again.
void BM_AsbestosHomeTap(benchmark::State& state) {
  const bool back = state.range(0) == 1;
  state.SetLabel(back ? "back from a zone" : "result tapped");
  Firm& f = firm();
  const QString zpso = openAsbestosHome(f);
  const QString home = "/missions/" + kMission + "/amiante/DTA";
  settleAndPaint(f.window.get());
  if (!back) {
    measureTaps(state, f, [&f, zpso](int k) -> QAbstractButton* {
      for (QWidget* card : f.window->findChildren<QWidget*>("zpsoCard"))
        if (card->property("zpsoId").toString() == zpso)
          if (auto* tile = card->findChild<QWidget*>("prelevementTile"))
            return tile->findChild<QPushButton*>(k % 2 ? "pill_Négatif" : "pill_Positif");
      return nullptr;
    }, "no result pill");
    return;
  }
  measureSteps(state, f, [&f, home, zpso](int k) -> std::function<void()> {
    f.router().push(home + "/zpso/" + zpso);
    settleAndPaint(f.window.get());
    auto* chips = f.window->findChild<ChoiceChips*>("decisionChips");
    QAbstractButton* chip = chips ? chips->chip(k % 2 ? "Sur document consulté" : "Par analyse laboratoire") : nullptr;
    if (!chip) return {};
    chip->click();
    settleAndPaint(f.window.get());
    return [&f] { f.router().pop(); };
  }, "no decision chip");
}
BENCHMARK(BM_AsbestosHomeTap)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// The termite survey of the full dossier: the 30 rooms in the building tree, three
// findings each (a sign of infestation in one room of five), and parts not visited;
// made once, after the lists above.
void fillTermites(Firm& f) {
  static bool filled = false;
  if (filled) return;
  filled = true;
  fillSurveyLists(f);
  ProviderScope s;
  s.override(driftDbProvider, std::make_shared<DriftDb>(f.main.path()));
  auto tree = s.read(descriptifRepoProvider, kMission);
  auto termites = s.read(termitesRepoProvider, kMission);
  for (int i = 0; i < kRooms; ++i) {
    const QString piece = tree->ensurePiece(roomName(i), i < 4 ? "RDC" : "R+1");
    for (const char* element : {"Plinthes", "Portes", "Fenêtres"}) {
      const QString id = termites->addConstat(element, piece, "batiment", "Bois");
      if (i % 5 == 0 && QLatin1String(element) == QLatin1String("Plinthes"))
        termites->updateConstat(id, {{"resultat", "indice"}});
    }
  }
  for (const char* partie : {"Combles", "Cave", "Vide sanitaire"}) termites->addNonVisitee(partie, "Accès impossible");
}

// On the termite home of the full dossier: the declared presence switched (on, then
// off), a key typed in a text of the general data (a letter, then erased), and the
// way back from a room whose finding's result was just tapped; each until the window
// is painted again.
void BM_TermitesHomeTap(benchmark::State& state) {
  Firm& f = firm();
  fillTermites(f);
  windowOnTheMission();
  const QString base = "/missions/" + kMission;
  f.router().push(base + "/termites");
  settleAndPaint(f.window.get());
  const int mode = int(state.range(0));
  if (mode == 0) {
    state.SetLabel("presence switched");
    measureTaps(state, f, [&f](int) -> QAbstractButton* {
      auto* presence = f.window->findChild<SwitchTile*>("presence_termites_declaree");
      return presence ? presence->toggle() : nullptr;
    }, "no presence switch");
    return;
  }
  if (mode == 1) {
    state.SetLabel("keystroke");
    measureSteps(state, f, [&f](int k) -> std::function<void()> {
      auto* field = f.window->findChild<QLineEdit*>("traitements_anterieurs");
      if (!field) return {};
      field->setFocus();
      if (k % 2 == 0) return [&f] { typeAsTheUserDoes(f.window.get(), Qt::Key_A, QStringLiteral("a")); };
      return [&f] { typeAsTheUserDoes(f.window.get(), Qt::Key_Backspace, QString()); };
    }, "no text field");
    return;
  }
  state.SetLabel("back from a room");
  measureSteps(state, f, [&f](int k) -> std::function<void()> {
    ClickableCard* card = nullptr;
    for (auto* w : f.window->findChildren<ClickableCard*>("constatsCard"))
      if (w->property("title").toString() == roomName(10)) card = w;
    if (!card) return {};
    Q_EMIT card->clicked();
    settleAndPaint(f.window.get());
    auto* selector = f.window->findChild<SegmentedSelector*>("resultat");
    if (!selector) return {};
    selector->segment(k % 2 ? "absence" : "indice")->click();
    settleAndPaint(f.window.get());
    return [&f] { f.router().pop(); };
  }, "no room card or finding");
}
BENCHMARK(BM_TermitesHomeTap)->DenseRange(0, 2)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// A dimension typed for a new part of a measured room, key by key ("4,25", then erased),
// from the key event until the window is painted again, with the hub and the room's page
// under the form; then the part stored: "Ajouter cette partie" tapped until the room's
// page is painted again over the hub.
void BM_RoomDimensionKeystroke(benchmark::State& state) {
  const bool stored = state.range(0) == 1;
  state.SetLabel(stored ? "part stored" : "keystroke");
  Firm& f = firm();
  openMeasurementHub(f);
  QString room;
  if (auto* list = f.window->findChild<MesurageRoomList*>())
    if (const MesurageRoomsModel* rooms = list->rooms())
      for (int row = 0; row < rooms->rowCount(); ++row)
        if (!rooms->line(row).heading && rooms->line(row).card.nom == kRoom) room = rooms->line(row).card.id;
  f.router().push("/missions/" + kMission + "/mesurage/piece/" + room);
  settle();
  auto openForm = [&f]() -> QLineEdit* {
    auto* add = f.window->findChild<QPushButton*>("ajouterPartie");
    if (!add) return nullptr;
    add->click();
    settleAndPaint(f.window.get());
    return f.window->findChild<QLineEdit*>("longueur");
  };
  if (stored) {
    measureTaps(state, f, [&](int) -> QAbstractButton* {
      QLineEdit* longueur = openForm();
      auto* largeur = f.window->findChild<QLineEdit*>("largeur");
      if (!longueur || !largeur) return nullptr;
      key(longueur, Qt::Key_2, "2");
      key(largeur, Qt::Key_1, "1");
      settleAndPaint(f.window.get());
      return f.window->findChild<QPushButton*>("enregistrer");
    }, "no part form");
    return;
  }
  QLineEdit* field = openForm();
  const QList<std::pair<int, QString>> keys{{Qt::Key_4, "4"}, {Qt::Key_Comma, ","}, {Qt::Key_2, "2"},
                                            {Qt::Key_5, "5"}, {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""},
                                            {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}};
  measureSteps(state, f, [&](int k) -> std::function<void()> {
    if (!field) return {};
    field->setFocus();
    return [&f, typed = keys[k % keys.size()]] { typeAsTheUserDoes(f.window.get(), typed.first, typed.second); };
  }, "no dimension field");
}
BENCHMARK(BM_RoomDimensionKeystroke)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// The DPE of the full dossier: its general data, a house's components and their results, made once.
void fillDpe(Firm& f) {
  static bool filled = false;
  if (filled) return;
  filled = true;
  ProviderScope s;
  s.override(driftDbProvider, std::make_shared<DriftDb>(f.main.path()));
  auto dpe = s.read(dpeRepoProvider, kMission);
  dpe->updateDiag({{"type_dpe", "existant"}, {"type_bien", "maison"}, {"annee_construction", 1975},
                   {"surface_reference_m2", 120.5}, {"hauteur_sous_plafond_m", 2.5}, {"nombre_niveaux", 2},
                   {"departement", "69"}, {"zone_climatique", "H1"}, {"altitude_m", 200}});
  const char* const sides[] = {"nord", "sud", "est", "ouest"};
  for (int i = 0; i < 12; ++i)
    dpe->insert("dpe_murs", {{"nom", "Mur " + std::to_string(i + 1)}, {"type_mur", "beton_banche"},
                             {"etat_isolation", "non_isole"}, {"donne_sur", "exterieur"},
                             {"orientations", std::string("[\"") + sides[i % 4] + "\"]"},
                             {"longueur_m", 4.0 + i % 5}, {"hauteur_m", 2.5}, {"surface_m2", (4.0 + i % 5) * 2.5}});
  for (int i = 0; i < 10; ++i)
    dpe->insert("dpe_baies", {{"type_baie", "fenetre_battante"}, {"type_vitrage", "double"},
                              {"largeur_cm", 120}, {"hauteur_cm", 135}, {"surface_m2", 1.62}, {"nombre", 1}});
  dpe->insert("dpe_plafonds", {{"type_plafond", "combles_perdus"}, {"surface_m2", 60.0}});
  dpe->insert("dpe_planchers", {{"type_plancher", "dalle_beton"}, {"donne_sur", "terre_plein"}, {"surface_m2", 60.0}});
  dpe->insert("dpe_chauffages", {{"type_installation", "individuel"}, {"type_generateur", "chaudiere_gaz_standard"}});
  dpe->saveEngineResult(Json::parse(R"({"moteur": "open3cl", "cep_m2_an": 231.4, "eges_m2_an": 41.2,
    "classe_energie": "D", "classe_ges": "E", "cout_annuel_min": 1840, "cout_annuel_max": 2490,
    "deperditions": {"murs": 120.5, "plafonds": 40.2, "planchers": 35.1, "baies": 30.7, "portes": 4.2,
                     "pt": 18.3, "dr": 42.0, "gv": 291.0}})"));
}

// A window just started, the survey of the full dossier at that route under the
// mission shown ("dpe": the DPE dashboard); its route.
QString openSurvey(Firm& f, const QString& survey) {
  windowOnTheMission();
  const QString base = "/missions/" + kMission + "/" + survey;
  f.router().push(base);
  settle();
  return base;
}

// Opening the survey screens whose captions, titles, badges and buttons take their looks from
// the application's style sheet (the DPE filled: 12 walls, 10 windows): from the push until painted.
// The DPE walls and heating are kept when gone back from: opened once, then shown again
// (BM_FirstOpenKeptScreen times their first open).
void BM_OpenStyledSurveyScreen(benchmark::State& state) {
  static const std::pair<const char*, const char*> kScreens[] = {
      {"dpe/murs", "DPE walls, shown again"},
      {"dpe/chauffage", "DPE heating, shown again"},
      {"dpe/saisie-rapide", "DPE quick entry"},
      {"dpe/audit", "energy audit"},    {"hap", "HAP home"},                {"termites", "termite home"},
      {"dpeic", "building creation"}};
  const auto& [path, label] = kScreens[state.range(0)];
  fillDpe(firm());
  // The termite home of the full dossier, whichever benchmarks ran before.
  if (QLatin1String(path) == QLatin1String("termites")) fillTermites(firm());
  Firm& f = windowOnTheMission();
  state.SetLabel(label);
  timeOpens(state, f, "/missions/" + kMission + "/" + path);
}
BENCHMARK(BM_OpenStyledSurveyScreen)->DenseRange(0, 6)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// Pages opened for the first time as the user reaches them: each time in a window just
// started, the mission's page opened from the dashboard and the pages under it shown, the
// page pushed over them; from the push until painted. The DPE walls and heating (12 walls,
// 10 windows), an electricity domain, the lead room (10 photos) over the measurement hub
// and the lead dashboard, the gas pipework over the gas home.
void BM_FirstOpenKeptScreen(benchmark::State& state) {
  Firm& f = firm();
  const struct {
    QStringList under;  // each a route under the mission
    QStringList page;
    const char* label;
  } screens[] = {{{"dpe"}, {"dpe", "murs"}, "DPE walls, first open"},
                 {{"dpe"}, {"dpe", "chauffage"}, "DPE heating, first open"},
                 {{"electricite"}, {"electricite", "domaine", f.elecDomaine}, "electricity domain, first open"},
                 {{"mesurage", "plomb/CREP"}, {"plomb", "CREP", "piece", kRoom}, "lead room, first open"},
                 {{"gaz"}, {"gaz", "scope", "tuyauterie"}, "gas pipework, first open"}};
  const auto& screen = screens[state.range(0)];
  fillDpe(f);
  fillSurveyLists(f);
  const QString base = "/missions/" + kMission + "/";
  const QString location = RouteTable::location(QStringList{"missions", kMission} + screen.page);
  state.SetLabel(screen.label);
  Figures figures(BareFloor::Kind::Open);
  for (auto _ : state) {
    windowOnTheMission();
    for (const QString& under : screen.under) {
      f.router().push(base + under);
      settleFully(f.window.get(), [] {});
    }
    figures.add(state, settleFully(f.window.get(), [&] { f.router().push(location); }));
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_FirstOpenKeptScreen)->DenseRange(0, 4)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

QString openDpe(Firm& f) {
  fillDpe(f);
  return openSurvey(f, "dpe");
}

// In the DPE of the full dossier, with its dashboard under the page: a wall's length typed
// in the wall form key by key ("9,5", then erased), the north facade's length typed the same
// way in the quick entry, and a wall type chosen in the wall form (two types in turn); from
// the event until the window is painted again.
void BM_DpeEntry(benchmark::State& state) {
  Firm& f = firm();
  const QString base = openDpe(f);
  QString name;
  switch (state.range(0)) {
    case 0:
      state.SetLabel("wall form keystroke");
      f.router().push(base + "/murs");
      name = "longueur_m";
      break;
    case 1:
      state.SetLabel("quick entry keystroke");
      f.router().push(base + "/saisie-rapide");
      settle();
      if (auto* step = f.window->findChild<QPushButton*>("step1")) step->click();
      name = "longueur_nord";
      break;
    default:
      state.SetLabel("wall type chosen");
      f.router().push(base + "/murs");
      measureTaps(state, f, [&f](int k) -> QAbstractButton* {
        auto* chips = f.window->findChild<ChoiceChips*>("chips_type_mur");
        const QList<Chip*> all = chips ? chips->findChildren<Chip*>() : QList<Chip*>{};
        return all.size() > 1 ? all[k % 2] : nullptr;
      }, "no wall type");
      return;
  }
  const QList<Key> keys{{Qt::Key_9, "9"},         {Qt::Key_Comma, ","},     {Qt::Key_5, "5"},
                        {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}};
  measureKeys(state, f, name, [&](QLineEdit*, int k) { return keys[k % keys.size()]; }, "no length field");
}
BENCHMARK(BM_DpeEntry)->DenseRange(0, 2)->UseManualTime()->Iterations(runs(24))->Unit(benchmark::kMillisecond);

// The DPE general data of the full dossier, with the dashboard under the page: the 5th digit of
// a postcode typed (two departments in turn, so the department, zone and altitude written
// change each time), or the kind of property chosen (a house and a flat in turn, which shows and
// hides the position in the building); from the event until the window is painted again.
void BM_DpeGeneralites(benchmark::State& state) {
  const bool tap = state.range(0) == 1;
  state.SetLabel(tap ? "kind of property chosen" : "postcode 5th digit");
  Firm& f = firm();
  const QString base = openDpe(f);
  f.router().push(base + "/generalites");
  settleAndPaint(f.window.get());
  if (tap) {
    measureTaps(state, f, [&f](int k) -> QAbstractButton* {
      auto* chips = f.window->findChild<ChoiceChips*>("chips_type_bien");
      return chips ? chips->chipFor(k % 2 ? "maison" : "appartement") : nullptr;
    }, "no kind of property");
    return;
  }
  measureKeys(state, f, "codePostal", [](QLineEdit* field, int k) -> Key {
    field->setText(k % 2 ? "3000" : "6900");  // four digits: nothing written yet
    field->end(false);
    return k % 2 ? Key{Qt::Key_0, "0"} : Key{Qt::Key_1, "1"};
  }, "no postcode field");
}
BENCHMARK(BM_DpeGeneralites)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(24))->Unit(benchmark::kMillisecond);

// On the detail of the full dossier's mission: the visit date set ("Aujourd'hui", then a
// date picked, alternately), the running timer paused (started again before each tap),
// each from the tap until the window is painted again; and the way back from the
// mission form just after an autosave, until the detail is painted again.
void BM_MissionDetailTap(benchmark::State& state) {
  const int kind = int(state.range(0));
  state.SetLabel(kind == 0 ? "visit date" : kind == 1 ? "timer paused" : "back from an autosave");
  Firm& f = firm();
  windowOnTheMission();
  auto* detail = qobject_cast<MissionDetailScreen*>(f.router().currentPage());
  if (!detail) {
    state.SkipWithError("no mission detail");
    f.close();
    return;
  }
  detail->setDatePicker(
      [](QWidget*, const QDate&, std::function<void(const QDate&)> picked) { picked(QDate(2026, 1, 12)); });
  if (kind == 0) {
    measureTaps(state, f, [detail](int k) -> QAbstractButton* {
      return k % 2 ? static_cast<QAbstractButton*>(detail->toolButton("Choisir la date de visite"))
                   : detail->button("Aujourd'hui");
    }, "no date button");
    return;
  }
  if (kind == 1) {
    measureTaps(state, f, [&f, detail](int) -> QAbstractButton* {
      f.scope->read(missionsRepositoryProvider)->timerStart(kMission);
      settleAndPaint(f.window.get());
      return detail->toolButton("Mettre en pause");
    }, "no pause button");
    return;
  }
  measureSteps(state, f, [&f](int k) -> std::function<void()> {
    f.router().push("/missions/" + kMission + "/modifier");
    settleAndPaint(f.window.get());
    auto* form = qobject_cast<MissionFormScreen*>(f.router().currentPage());
    if (!form) return {};
    form->controller()->setNotes(QStringLiteral("Note %1").arg(k));
    form->controller()->saveNow();
    settle();
    return [&f] { f.router().pop(); };
  }, "no mission form");
}
BENCHMARK(BM_MissionDetailTap)->DenseRange(0, 2)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// The building survey of the full dossier: 40 dwellings on 8 storeys, 10 of them to
// visit, 8 window types and 6 wall types in the inventory; made once. Hands back the
// first dwelling to visit.
QString fillDpeic(Firm& f) {
  static QString first;
  if (!first.isEmpty()) return first;
  ProviderScope s;
  s.override(driftDbProvider, std::make_shared<DriftDb>(f.main.path()));
  auto dpeic = s.read(dpeicRepoProvider, kMission);
  dpeic->updateImmeuble({{"nb_logements", 40}, {"nb_niveaux", 8}});
  for (int i = 0; i < 40; ++i) {
    const QString id = dpeic->insert(DpeicRepository::kLogements,
                                     {{"numero_lot", QString::number(i + 1)}, {"etage", QString::number(i / 5)},
                                      {"typologie", i % 3 == 0 ? "T2" : "T3"}, {"surface", 45.5 + i % 4 * 10},
                                      {"a_visiter", i % 4 == 0 ? 1 : 0}, {"visite", 0}, {"ordre", i}});
    if (first.isEmpty()) first = id;
  }
  for (int i = 0; i < 8; ++i)
    dpeic->insert(DpeicRepository::kMenuiseriesTypes,
                  {{"code", QStringLiteral("F%1").arg(i + 1)}, {"largeur", 0.8 + i * 0.1}, {"hauteur", 1.25},
                   {"materiau", "PVC"}, {"type_vitrage", "Double"}});
  const char* const sides[] = {"Nord", "Sud", "Est", "Ouest"};
  for (int i = 0; i < 6; ++i)
    dpeic->insert(DpeicRepository::kParoisTypes, {{"code", QStringLiteral("M%1").arg(i + 1)},
                                                   {"type_paroi", "mur-exterieur"},
                                                   {"orientation", sides[i % 4]},
                                                   {"composition", "Béton 20 cm"}});
  return first;
}

// The visit record of a dwelling of the building survey, the visits list under it: a key
// typed in the heating's year ("2018", then erased) in its sheet, a window type counted
// (one more, one less in turn), and a wall confirmed (present, not present in turn); from
// the event until the window is painted again.
void BM_DpeicVisitInput(benchmark::State& state) {
  Firm& f = firm();
  const QString logement = fillDpeic(f);
  const QString base = openSurvey(f, "dpeic/visites");
  f.router().push(base + "/" + logement);
  settleAndPaint(f.window.get());
  switch (state.range(0)) {
    case 0: {
      state.SetLabel("heating year keystroke");
      for (auto* card : f.window->findChildren<ClickableCard*>("systemeCard"))
        if (card->property("kind").toString() == "chauffage") Q_EMIT card->clicked();
      settleAndPaint(f.window.get());
      const QList<Key> keys{{Qt::Key_2, "2"},         {Qt::Key_0, "0"},         {Qt::Key_1, "1"},
                            {Qt::Key_8, "8"},         {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""},
                            {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}};
      measureKeys(state, f, "annee", [&](QLineEdit*, int k) { return keys[k % keys.size()]; }, "no year field");
      return;
    }
    case 1:
      state.SetLabel("window counted");
      measureTaps(state, f, [&f](int k) -> QAbstractButton* {
        const QList<QFrame*> cards = f.window->findChildren<QFrame*>("menuiserieCard");
        return cards.isEmpty() ? nullptr : cards.first()->findChild<QToolButton*>(k % 2 ? "moins" : "plus");
      }, "no window type");
      return;
    default:
      state.SetLabel("wall confirmed");
      measureTaps(state, f, [&f](int k) -> QAbstractButton* {
        auto* selector = f.window->findChild<SegmentedSelector*>("confirmation");
        return selector ? selector->segment(k % 2 ? "absent" : "vu-isole") : nullptr;
      }, "no wall confirmation");
      return;
  }
}
BENCHMARK(BM_DpeicVisitInput)->DenseRange(0, 2)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// In the collective DPE of the full dossier: a wall's length typed key by key ("9,5", then
// erased) in its sheet over the inventory, which shows each write under it; a dwelling's
// type typed the same way on the building screen; a dwelling ticked and unticked on the
// visit plan. From the event until the window is painted again.
void BM_DpeicEntry(benchmark::State& state) {
  Firm& f = firm();
  fillDpeic(f);
  const QString base = openSurvey(f, "dpeic");
  const QList<Key> keys{{Qt::Key_9, "9"},         {Qt::Key_Comma, ","},     {Qt::Key_5, "5"},
                        {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}, {Qt::Key_Backspace, ""}};
  QString name;
  switch (state.range(0)) {
    case 0: {
      state.SetLabel("wall sheet keystroke");
      f.router().push(base + "/inventaire");
      settle();
      auto* inventaire = qobject_cast<DpeicInventaireScreen*>(f.router().currentPage());
      const auto walls = f.scope->read(dpeicRepoProvider, kMission)->list(DpeicRepository::kParoisTypes);
      if (inventaire && !walls.empty()) inventaire->editParoi(walls.front().value("id").toString(), "mur");
      settle();
      name = "longueur";
      break;
    }
    case 1: {
      state.SetLabel("dwelling type keystroke");
      const auto logements = f.scope->read(dpeicRepoProvider, kMission)->logements();
      const QString id = logements.empty() ? QString() : logements.front().value("id").toString();
      name = "typologie_" + id;
      // The type is typed in the field a tap on its cell opens.
      settleAndPaint(f.window.get());
      if (auto* table = f.window->findChild<DpeicLogementsTable*>("logementsTable")) {
        const QModelIndex cell = table->model()->index(table->logements()->rowOf(id), DpeicLogementsModel::Type);
        table->scrollTo(cell);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(cell).center());
      }
      break;
    }
    default:
      state.SetLabel("visit plan box tap");
      f.router().push(base + "/validation");
      settle();
      // The first dwelling's box, where the plan's list draws it.
      measureSteps(state, f, [&f](int) -> std::function<void()> {
        auto* list = f.window->findChild<DpeicPlanLogements*>("logementsList");
        if (!list || list->lignes()->lines().isEmpty()) return {};
        // The first line in sight, as the user scrolls to it (a list taller than the page is
        // shown by its middle).
        const QRect box = list->boxRect(list->lignes()->lines().first().id);
        for (QWidget* w = list->parentWidget(); w; w = w->parentWidget())
          if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            const QPoint inBody = list->viewport()->mapTo(scroll->widget(), box.center());
            scroll->ensureVisible(inBody.x(), inBody.y(), 0, 60);
          }
        settleUntilIdle(f.window.get());
        const TapTarget at{f.window->windowHandle(), list->viewport()->mapTo(f.window.get(), box.center())};
        QTest::mouseMove(at.window, at.at);
        settleUntilIdle(f.window.get());
        return [at] { tapAt(at); };
      }, "no dwelling box");
      return;
  }
  settleAndPaint(f.window.get());
  measureKeys(state, f, name, [&](QLineEdit*, int k) { return keys[k % keys.size()]; }, "no field");
}
BENCHMARK(BM_DpeicEntry)->DenseRange(0, 2)->UseManualTime()->Iterations(runs(24))->Unit(benchmark::kMillisecond);

// The visit plan of the building survey of the full dossier (40 dwellings, 10 to visit)
// opened over the mission's page: from the push until painted.
void BM_OpenDpeicPlan(benchmark::State& state) {
  fillDpeic(firm());
  Firm& f = windowOnTheMission();
  state.SetLabel("building visit plan");
  timeOpens(state, f, "/missions/" + kMission + "/dpeic/validation");
}
BENCHMARK(BM_OpenDpeicPlan)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// On the wall page: the k-th wall of the list opened in the form and a wall type tapped
// (two in turn); its "Mettre à jour" button, or nothing.
QPushButton* wallTypeChosen(Firm& f, int k) {
  const QList<ClickableCard*> rows = f.window->findChildren<ClickableCard*>("rowCard");
  if (rows.isEmpty()) return nullptr;
  Q_EMIT rows[k % rows.size()]->clicked();
  settle();
  auto* chips = f.window->findChild<ChoiceChips*>("chips_type_mur");
  const QList<Chip*> types = chips ? chips->findChildren<Chip*>() : QList<Chip*>{};
  auto* update = f.window->findChild<QPushButton*>("enregistrer");
  if (types.size() < 2 || !update) return nullptr;
  types[k % 2]->click();
  settle();
  return update;
}

// In the DPE of the full dossier: a wall edited in the wall form (a wall type tapped, then
// "Mettre à jour"), then back to the page under the form, the dashboard or the results page;
// from the back until the window is painted again.
void BM_DpeWriteSeenBelow(benchmark::State& state) {
  Firm& f = firm();
  const QString base = openDpe(f);
  if (state.range(0) == 1) {
    state.SetLabel("back to the results");
    f.router().push(base + "/resultats");
    settle();
  } else {
    state.SetLabel("back to the dashboard");
  }
  measureSteps(state, f, [&f, base](int k) -> std::function<void()> {
    f.router().push(base + "/murs");
    settle();
    QPushButton* update = wallTypeChosen(f, k);
    if (!update) return {};
    update->click();
    settleAndPaint(f.window.get());
    return [&f] { f.router().pop(); };
  }, "no wall to edit");
}
BENCHMARK(BM_DpeWriteSeenBelow)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// The wall page of the full dossier's DPE: a wall written by another page while it is shown
// (its surface, two values in turn), or a wall of the list edited here, a type tapped and
// "Mettre à jour"; from the write or the tap until the window is painted again.
void BM_DpeSectionWrite(benchmark::State& state) {
  Firm& f = firm();
  const QString base = openDpe(f);
  auto dpe = f.scope->read(dpeRepoProvider, kMission);
  f.router().push(base + "/murs");
  settle();
  if (state.range(0) == 0) {
    state.SetLabel("wall written elsewhere");
    const std::vector<Json> walls = dpe->list("dpe_murs");
    const QString wall = walls.empty() ? QString() : json::getString(walls.front(), "id");
    measureSteps(state, f, [&](int k) -> std::function<void()> {
      if (wall.isEmpty()) return {};
      return [&, k] { dpe->update("dpe_murs", wall, {{"surface_m2", k % 2 == 0 ? 12.5 : 10.0}}); };
    }, "no wall");
    return;
  }
  state.SetLabel("wall updated here");
  measureSteps(state, f, [&f](int k) -> std::function<void()> {
    QPointer<QPushButton> update = wallTypeChosen(f, k);
    if (!update) return {};
    settleAndPaint(f.window.get());
    return [update] {
      if (update) update->click();
    };
  }, "no wall to edit");
}
BENCHMARK(BM_DpeSectionWrite)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// The energy audit of the full dossier's DPE, calculated as F, its dashboard under the page:
// a work item ticked and unticked in turn in the composer, and a wall's surface written by
// another page while the audit is shown; from the tap or the write until the window is
// painted again.
void BM_AuditScreen(benchmark::State& state) {
  Firm& f = firm();
  const QString base = openDpe(f);
  auto dpe = f.scope->read(dpeRepoProvider, kMission);
  dpe->updateDiag({{"classe_dpe", "F"}, {"classe_ges", "E"}, {"cep_m2_an", 352.0}, {"eges_m2_an", 61.0},
                   {"cout_annuel_min", 2400}, {"cout_annuel_max", 3300},
                   {"deperditions_json", R"({"murs": 120, "baies": 35, "plafonds": 60, "planchers": 25, "pt": 18, "dr": 40})"}});
  settle();
  f.router().push(base + "/audit");
  if (state.range(0) == 0) {
    state.SetLabel("work item ticked");
    measureTaps(state, f, [&f](int) -> QAbstractButton* { return f.window->findChild<QCheckBox*>("action_ite"); },
                "no work item");
    return;
  }
  state.SetLabel("wall written elsewhere");
  const std::vector<Json> walls = dpe->list("dpe_murs");
  const QString wall = walls.empty() ? QString() : json::getString(walls.front(), "id");
  measureSteps(state, f, [&](int k) -> std::function<void()> {
    if (wall.isEmpty()) return {};
    return [&, k] {
      dpe->update("dpe_murs", wall, {{"surface_m2", k % 2 == 0 ? 12.5 : 10.0}});
    };
  }, "no wall");
}
BENCHMARK(BM_AuditScreen)->DenseRange(0, 1)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// The property description of the full dossier: seven elements in each of the 30 rooms,
// made once.
void fillDescriptions(Firm& f) {
  static bool filled = false;
  if (filled) return;
  filled = true;
  ProviderScope s;
  s.override(driftDbProvider, std::make_shared<DriftDb>(f.main.path()));
  auto mesurage = s.read(mesurageRepoProvider, kMission);
  for (const SqlRow& room : mesurage->pieces())
    mesurage->update(room.value("id").toString(),
                     {{"descriptif_json", R"({"sol":"Parquet","mur":"Peinture","plafond":"Plâtre",)"
                                          R"("portes":"Bois ; PVC","fenetres":"PVC double vitrage ; Velux",)"
                                          R"("fenetres_reperes":["A","B"]})"}});
}

// On the property description of the full dossier, over the measurement hub, scrolled
// halfway down: an element deleted, from "Supprimer" tapped in the question until the
// window is painted again.
void BM_PropertyDescriptionDelete(benchmark::State& state) {
  Firm& f = firm();
  fillDescriptions(f);
  openMeasurementHub(f);
  f.router().push("/missions/" + kMission + "/termites/descriptif");
  settleAndPaint(f.window.get());
  QWidget* page = f.router().currentPage();
  if (auto* scroll = page->findChild<QScrollArea*>()) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
  settleAndPaint(f.window.get());
  // The focus going into the list makes its cards still to come, which moves those shown
  // (a first tap there is lost between its press and its release): done before the taps.
  if (auto* first = page->findChild<DescriptifElementTable*>()) first->setFocus();
  settleAndPaint(f.window.get());
  measureTaps(state, f, [&](int) -> QAbstractButton* {
    QScrollArea* scroll = page->findChild<QScrollArea*>();
    if (!scroll) return nullptr;
    for (DescriptifElementTable* table : page->findChildren<DescriptifElementTable*>()) {
      if (!table->isVisible()) continue;
      // A line the user sees whole.
      int line = 0;
      for (; line < table->count(); ++line) {
        const QRect shown(table->mapTo(scroll->viewport(), table->deleteRect(line).topLeft()),
                          table->deleteRect(line).size());
        if (scroll->viewport()->rect().contains(shown)) break;
      }
      if (line == table->count()) continue;
      QTest::mouseClick(f.window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        table->mapTo(f.window.get(), table->deleteRect(line).center()));
      settleAndPaint(f.window.get());
      for (QDialog* ask : f.window->findChildren<QDialog*>("confirmDialog"))
        if (ask->isVisible())
          for (QPushButton* b : ask->findChildren<QPushButton*>())
            if (b->text() == "Supprimer") return b;
      return nullptr;
    }
    return nullptr;
  }, "no element to delete");
}
BENCHMARK(BM_PropertyDescriptionDelete)->UseManualTime()->Iterations(runs(16))->Unit(benchmark::kMillisecond);

// The property description of the full dossier opened over the mission's page.
void BM_OpenPropertyDescription(benchmark::State& state) {
  fillDescriptions(firm());
  Firm& f = windowOnTheMission();
  state.SetLabel("property description, 30 rooms");
  timeOpens(state, f, "/missions/" + kMission + "/termites/descriptif");
}
BENCHMARK(BM_OpenPropertyDescription)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// The dossier of another mission of the firm, whose survey lists are long: 20 findings in
// the termite zone "Divers", 65 measured rooms with their descriptions.
const QString kLongListsMission = firm_data::missionId(1);

void fillLongLists(Firm& f) {
  static bool filled = false;
  if (filled) return;
  filled = true;
  ProviderScope s;
  s.override(driftDbProvider, std::make_shared<DriftDb>(f.main.path()));
  auto mesurage = s.read(mesurageRepoProvider, kLongListsMission);
  for (int i = 0; i < 65; ++i)
    mesurage->insert({{"nom", QStringLiteral("Pièce %1").arg(i + 1)},
                      {"niveau", i < 30 ? "RDC" : "R+1"},
                      {"methode", "simple"},
                      {"surface_brute", 12.5},
                      {"surface_nette", 12.5},
                      {"descriptif_json", R"({"sol":"Parquet","mur":"Peinture","plafond":"Plâtre",)"
                                          R"("portes":"Bois ; PVC","fenetres":"PVC double vitrage ; Velux",)"
                                          R"("fenetres_reperes":["A","B"]})"}});
  auto termites = s.read(termitesRepoProvider, kLongListsMission);
  const char* const elements[] = {"Meubles", "Stockage de bois", "Cartons", "Palettes", "Étagères"};
  for (int i = 0; i < 20; ++i) {
    const QString id = termites->addConstat(elements[i % 5], std::nullopt, "divers", "Bois");
    if (i % 4 == 0) termites->updateConstat(id, {{"resultat", "indice"}});
  }
}

// Long survey lists opened for the first time over the mission's page, each time in a
// window just started (the mission's page opened from the dashboard), from the push until painted:
// the termite zone "Divers" with 20 findings, the gas pipework scope, the property
// description of 65 rooms. (A page kept when gone back from is not made again.)
void BM_OpenLongSurveyList(benchmark::State& state) {
  static const struct {
    const char* path;
    const char* label;
  } kLists[] = {{"termites/zone/divers", "termite zone, 20 findings"},
                {"gaz/scope/tuyauterie", "gas pipework scope"},
                {"termites/descriptif", "property description, 65 rooms"}};
  Firm& f = firm();
  fillLongLists(f);
  const auto& list = kLists[state.range(0)];
  state.SetLabel(list.label);
  Figures figures(BareFloor::Kind::Open);
  for (auto _ : state) {
    windowOnTheMission();
    f.scope->read(descriptifRepoProvider, kLongListsMission);
    figures.add(state, settleFully(f.window.get(), [&] {
      f.router().push("/missions/" + kLongListsMission + "/" + list.path);
    }));
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_OpenLongSurveyList)->DenseRange(0, 2)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// A dossier's first open: in a window just opened on the mission's page (its own
// connections), the measurement hub pushed, from the push until painted.
void BM_FirstOpenOfADossier(benchmark::State& state) {
  Firm& f = firm();
  state.SetLabel("measurement hub, first open in a window just opened");
  Figures figures(BareFloor::Kind::Open);
  for (auto _ : state) {
    windowOnTheMission();
    figures.add(state, settleFully(f.window.get(), [&] { f.router().push("/missions/" + kMission + "/mesurage"); }));
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_FirstOpenOfADossier)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

// A brand-new mission's first visit: in a window just opened on the page of a mission
// whose dossier was never made (no folder recorded), "Démarrer la visite terrain" tapped,
// until the measuring hub is painted on its new dossier. Another mission each time.
void BM_FirstVisitOfANewMission(benchmark::State& state) {
  // Missions no other case opens, none of them deleted.
  constexpr int kFirstNew = 9001;
  Firm& f = firm();
  state.SetLabel("measuring hub, a new mission's first visit");
  Figures figures(BareFloor::Kind::Open);
  int k = 0;
  for (auto _ : state) {
    windowOnTheMission(firm_data::missionId(kFirstNew + k++));
    auto* visit = f.window->findChild<QPushButton*>("fieldVisit");
    const std::optional<TapTarget> at = visit ? reachForTap(visit) : std::nullopt;
    if (!at) {
      state.SkipWithError("cannot reach \"Démarrer la visite terrain\"");
      break;
    }
    figures.add(state, settleFully(f.window.get(), [&] { tapAt(*at); }));
    auto* hub = f.window->findChild<QWidget*>("mesurageContent");
    if (!hub || !hub->isVisible()) {
      state.SkipWithError("no measuring hub shown");
      break;
    }
  }
  figures.report(state);
  f.close();
}
BENCHMARK(BM_FirstVisitOfANewMission)->UseManualTime()->Iterations(runs(9))->Unit(benchmark::kMillisecond);

void fillEveryDiagnostic(Firm& f) {
  fillDescriptions(f);
  fillTermites(f);
  fillAsbestos(f);
  fillDpe(f);
  fillDpeic(f);
}

}  // namespace

namespace {

// With BENCH_SCREENS_FIRM_TO=<folder>: the firm and its full dossier moved to
// <folder>/Documents (a new folder on the same file system), for the real program to
// open with HOME=<folder> (real_window_probe_app); prints the mission and the
// electricity domain to drive.
int writeFirm(const QString& to) {
  Firm& f = firm();
  const QString documents = DocumentsPaths::root();
  if (!QDir().mkpath(to) || !QDir().rename(documents, to + "/Documents")) {
    std::fprintf(stderr, "cannot move %s to %s/Documents\n", qPrintable(documents), qPrintable(to));
    return 1;
  }
  std::printf("TARVELINKO_DRIVE=%s TARVELINKO_DRIVE_DOMAINE=%s\n", qPrintable(kMission), qPrintable(f.elecDomaine));
  return 0;
}

}  // namespace

// With BENCH_SCREENS_COLD_FLOOR: the floor of a first visit in a program just started:
// the bare window shown, left 3 s as the probe leaves the program's, then one page of
// plain widgets made in it, timed and printed as real_window_probe_app prints a visit.
int coldFloor() {
  BareFloor::make();
  QEventLoop wait;
  QTimer::singleShot(3000, &wait, &QEventLoop::quit);
  wait.exec();
  const Settled s = BareFloor::timed(BareFloor::Kind::Open);
  std::printf("floor painted_ms %.2f busy_ms %.2f wall_ms %.2f cpu_ms %.2f\n", s.painted, s.busy, s.wall, s.cpu);
  BareFloor::close();
  return 0;
}

// The application made and its look installed as the program does.
int main(int argc, char** argv) {
  // The heap as the program sets it up before anything allocates.
  StartMemory memory;
  // On the display the program would show on, as the program does; offscreen without one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  installAppLook(app);
  if (const QString to = qEnvironmentVariable("BENCH_SCREENS_FIRM_TO"); !to.isEmpty()) return writeFirm(to);
  if (qEnvironmentVariableIsSet("BENCH_SCREENS_COLD_FLOOR")) return coldFloor();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  BareFloor::close();
  return 0;
}
