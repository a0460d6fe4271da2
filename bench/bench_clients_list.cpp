// The clients list screen with 10,000 clients: what one keystroke in its search
// field costs, from the text to the repainted list (query, type filter, rows).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <memory>

#include "services/providers.h"
#include "data/db/sqlite_db.h"
#include "features/biens/biens_repository.h"
#include "features/clients/clients_repository.h"
#include "features/clients/clients_screen.h"
#include "support/main_db_fixture.h"

namespace {

struct Fixture {
  Fixture() {
    auto db = std::make_shared<DriftDb>(main.path());
    scope.override(driftDbProvider, db);
    const QStringList types{"Particulier", "Professionnel", "Agence immobilière", "Notaire", "Bailleur social", "Syndic"};
    const QStringList villes{"Lyon", "Saint-Étienne", "Villeurbanne", "Grenoble", "Annecy", "Valence"};
    ClientsRepository clients(*db);
    BiensRepository biens(*db);
    SqliteTransaction tx(db->db());
    for (int i = 0; i < 10000; ++i) {
      ClientsCompanion c;
      c.typeClient = types[i % types.size()];
      c.nom = QStringLiteral("DUPONT%1").arg(i);
      c.prenom = QStringLiteral("Jean");
      c.raisonSociale = i % 2 ? QStringLiteral("Société %1 SAS").arg(i) : QString();
      c.ville = villes[i % villes.size()];
      const QString id = clients.create(c).id;
      BiensCompanion b;
      b.clientId = id;
      b.adresseRue = QStringLiteral("rue Victor Hugo %1").arg(i % 300);
      biens.create(b);
    }
    tx.commit();
    QCoreApplication::processEvents();
    screen = std::make_unique<ClientsScreen>(scope);
    screen->resize(1000, 800);
    screen->show();
    QCoreApplication::processEvents();
  }
  // One keystroke: the field's new text down to the painted rows.
  void type(const QString& text) {
    screen->searchField()->setText(text);
    screen->list()->viewport()->repaint();
  }

  MainDbFixture main;
  ProviderScope scope;
  std::unique_ptr<ClientsScreen> screen;
};

std::unique_ptr<Fixture> theFixture;

// Made once, on first use, and gone before the application.
Fixture& fixture() {
  if (!theFixture) theFixture = std::make_unique<Fixture>();
  return *theFixture;
}

// Typing "dupont12" then erasing it, one character at a time.
void BM_KeystrokeSearch(benchmark::State& state) {
  Fixture& f = fixture();
  f.screen->chip(state.range(0) ? "Particulier" : "Tous")->click();
  const QString word = "dupont12";
  QStringList steps;
  for (int i = 1; i <= word.size(); ++i) steps << word.left(i);
  for (int i = word.size() - 1; i >= 0; --i) steps << word.left(i);
  int k = 0;
  for (auto _ : state) f.type(steps[k++ % steps.size()]);
  f.type({});
  f.screen->chip("Tous")->click();
}
BENCHMARK(BM_KeystrokeSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The costliest keystrokes: a text every client matches, and back to an empty field.
void BM_KeystrokeKeepingAll(benchmark::State& state) {
  Fixture& f = fixture();
  int k = 0;
  for (auto _ : state) f.type(k++ % 2 ? QStringLiteral("e") : QString());
  f.type({});
}
BENCHMARK(BM_KeystrokeKeepingAll)->Unit(benchmark::kMillisecond);

// A type chip tapped over the 10,000 clients.
void BM_TypeChip(benchmark::State& state) {
  Fixture& f = fixture();
  int k = 0;
  for (auto _ : state) {
    f.screen->chip(k++ % 2 ? "Notaire" : "Tous")->click();
    f.screen->list()->viewport()->repaint();
  }
  f.screen->chip("Tous")->click();
}
BENCHMARK(BM_TypeChip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theFixture.reset();
  return 0;
}
