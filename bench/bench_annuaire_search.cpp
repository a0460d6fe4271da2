// Searching the diagnostician directory: the file (60,000 certificate lines) split and
// indexed once, then one linear scan of the folded names per search.
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include "features/diagnostiqueur/annuaire_csv.h"

namespace {

QString directoryText(int lines) {
  static const QStringList names{"MARTIN", "BERNARD", "DUBOIS", "THOMAS", "ROBERT", "RICHARD", "PETIT",
                                 "DURAND", "LEROY", "MOREAU", "SIMON", "LAURENT", "LEFÈBVRE", "MICHEL"};
  QString text = "Nom;Prénom;Société;Adresse;CP;Ville;Tél;Mobile;Email;Organisme;Réf;Type;Numéro;Début;Fin\n";
  for (int i = 0; i < lines; ++i) {
    const int person = i / 4;
    text += QStringLiteral("%1;Prénom%2;\"Cabinet %3; diagnostics\";%4 rue des Écoles;%5;Ville%6;;;p%2@diag.fr;"
                           "Organisme %7;;DPE avec mention;C-%8;2024/03/12;2031/03/11\n")
                .arg(names[person % names.size()] + QString::number(person))
                .arg(person)
                .arg(person % 977)
                .arg(i % 90)
                .arg(10000 + person % 85000)
                .arg(person % 3000)
                .arg(i % 7)
                .arg(i);
  }
  return text;
}

const annuaire_csv::Index& directory() {
  static const annuaire_csv::Index index = annuaire_csv::Index::build(annuaire_csv::splitLines(directoryText(60000)));
  return index;
}

// Once per run: splitting the file and indexing its lines.
void BM_IndexDirectory(benchmark::State& state) {
  const QString text = directoryText(60000);
  for (auto _ : state) benchmark::DoNotOptimize(annuaire_csv::Index::build(annuaire_csv::splitLines(text)).keys.size());
}
BENCHMARK(BM_IndexDirectory)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A name that no line holds: the whole file is scanned.
void BM_SearchNoMatch(benchmark::State& state) {
  const annuaire_csv::Index& lines = directory();
  for (auto _ : state) benchmark::DoNotOptimize(annuaire_csv::search(lines, "introuvable").size());
}
BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A frequent name: the scan stops at 20 persons.
void BM_SearchCommonName(benchmark::State& state) {
  const annuaire_csv::Index& lines = directory();
  for (auto _ : state) benchmark::DoNotOptimize(annuaire_csv::search(lines, "lefebvre").size());
}
BENCHMARK(BM_SearchCommonName)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
