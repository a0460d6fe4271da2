// Agreement of our DPE calculation with the published one: each observatory XML of a folder is
// imported into a temporary dossier, calculated from the dossier's rows through the engine, and
// compared with the class and primary energy it was published with; the engine's own reading of
// the XML is counted beside it.
//
//   dpe_agreement [folder]      (default ../shared/data/dpe-observatory)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include "data/dossier/dossier_db.h"
#include "features/dpe/ademe/ademe_import.h"
#include "features/dpe/ademe/ademe_xml_reader.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_repository.h"
#include "shared/text_format.h"

namespace {

QString published(const Json& doc, const char* part, const char* key) {
  const Json& sortie = doc["dpe"]["logement"]["sortie"];
  return sortie.contains(part) ? json::getString(sortie[part], key) : QString();
}

QString ep(const QString& text) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  return ok ? text_format::fixed(v, 1) : QStringLiteral("?");
}

int classGap(const QString& a, const QString& b) {
  if (a.size() != 1 || b.size() != 1) return 99;
  return std::abs(a[0].unicode() - b[0].unicode());
}

void print(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("../shared/data/dpe-observatory");
  const QDir dir(folder);
  const QStringList files = dir.entryList({"*.xml", "*.XML"}, QDir::Files, QDir::Name);
  if (!dir.exists() || files.isEmpty()) {
    std::fprintf(stderr, "Aucun fichier XML dans %s\n", folder.toLocal8Bit().constData());
    return 2;
  }
  DpeCalcService::setTimeLimit(std::chrono::minutes(5));
  std::shared_ptr<DpeCalcService> engine;
  try {
    engine = DpeCalcService::instance();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  int exact = 0;
  int withinOne = 0;
  int directExact = 0;
  const int total = static_cast<int>(files.size());
  for (const QString& name : files) {
    QFile file(dir.filePath(name));
    const QString xml = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    QString numero = name.section('.', 0, 0);
    QString classe;
    QString epPublished;
    try {
      const Json doc = parseAdemeXml(xml);
      numero = json::getString(doc["dpe"], "numero_dpe", numero);
      classe = published(doc, "ep_conso", "classe_bilan_dpe");
      epPublished = published(doc, "ep_conso", "ep_conso_5_usages_m2");
    } catch (const std::exception&) {
    }
    const QString head = numero + " published " + (classe.isEmpty() ? "?" : classe);

    try {
      if (classGap(classe, json::getString(engine->calculerXml(xml), "classe_dpe")) == 0) ++directExact;
    } catch (const std::exception&) {
    }

    try {
      QTemporaryDir documents;
      auto dossier = DossierDb::open(documents.path(), "dossiers/agreement");
      DpeRepository repo(dossier);
      importAdemeXml(xml, repo);
      const Json result = engine->calculer(repo.buildEngineParams());
      const QString computed = json::getString(result, "classe_dpe");
      const double cep = result.value("cep_m2_an", Json()).is_number() ? result["cep_m2_an"].get<double>() : NAN;
      const int gap = classGap(classe, computed);
      exact += gap == 0;
      withinOne += gap <= 1;
      print(head + " computed " + computed + " ep " + ep(epPublished) + " " +
            (std::isnan(cep) ? QStringLiteral("?") : text_format::fixed(cep, 1)));
    } catch (const std::exception& e) {
      print(head + " error " + QString::fromUtf8(e.what()).simplified());
    }
  }
  print(QStringLiteral("exact %1/%4 within-one %2/%4 direct-exact %3/%4").arg(exact).arg(withinOne).arg(directExact).arg(total));
  return 0;
}
