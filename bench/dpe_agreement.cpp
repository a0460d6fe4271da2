// Agreement of our DPE calculation with the published one: each observatory XML of a folder is
// imported into a temporary dossier, calculated from the dossier's rows through the engine, and
// compared with the class and primary energy it was published with; the engine's own reading of
// the XML is counted beside it, and so are the records whose class through our path is the one
// the engine gives on the XML (with, for those where it is not, the first engine input that differs).
//
// The yearly cost range through our path is set beside the published one (the conventional cost,
// up to it plus each use's spendthrift extra): the records whose ranges do not meet are listed,
// with the consumption and the class each gives, so that each gap is looked at by cause. The range
// as printed (whole euros) is counted when it holds the published cost and when it holds the
// published range, through our path and through the engine on the XML; each record where the two
// paths disagree is listed with both ranges.
//
// With node, each record's engine document made by our glue is also set beside the XML's own
// (bench/dpe_compare.cjs): the inputs that differ and the intermediate figures (needs,
// consumptions per use, losses, generation, emission, distribution and regulation efficiencies)
// as published, as the engine computes them from the XML ("moteur") and from our document
// ("nous"). The closing summary ranks the inputs and figures that differ by the number of records,
// among those whose class we miss, so that the largest gaps are looked for by cause.
//
//   dpe_agreement [--detail] [--only NUMERO] [folder]   (default ../shared/data/dpe-observatory)
//   --detail prints every record's differing inputs and figures; --only keeps one record.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "data/dossier/dossier_db.h"
#include "features/dpe/ademe/ademe_import.h"
#include "features/dpe/ademe/ademe_xml_reader.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_repository.h"
#include "shared/asset_bundle.h"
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

// The published yearly cost range: the conventional cost, up to it plus every use's extra in a
// spendthrift use (records published without that extra give a range of one figure).
std::optional<std::pair<double, double>> publishedCosts(const Json& doc) {
  const Json& cout = doc["dpe"]["logement"]["sortie"].value("cout", Json::object());
  bool ok = false;
  const double min = json::getString(cout, "cout_5_usages").toDouble(&ok);
  if (!ok) return std::nullopt;
  double max = min;
  for (const char* usage : {"ch", "ecs", "fr"}) {
    const double conventional = json::getString(cout, QStringLiteral("cout_%1").arg(usage).toUtf8().constData()).toDouble();
    const double spendthrift =
        json::getString(cout, QStringLiteral("cout_%1_depensier").arg(usage).toUtf8().constData()).toDouble();
    if (std::isfinite(spendthrift) && std::isfinite(conventional)) max += std::max(spendthrift - conventional, 0.0);
  }
  return std::pair{min, max};
}

// How often a printed range (whole euros) holds the published cost, and the published range,
// both rounded to the euro as a printed figure is.
struct CostCount {
  int costed = 0;
  int holdsCost = 0;
  int holdsRange = 0;

  static std::optional<std::pair<double, double>> printed(const Json& result) {
    const Json& low = result.value("cout_annuel_min", Json());
    const Json& high = result.value("cout_annuel_max", Json());
    if (!low.is_number() || !high.is_number()) return std::nullopt;
    return std::pair{low.get<double>(), high.get<double>()};
  }
  static bool holds(const std::pair<double, double>& range, double value) {
    return range.first <= std::round(value) && std::round(value) <= range.second;
  }
  // Counts one record: the verdicts (cost, range); no range (no figure, or the calculation
  // failed) holds nothing.
  std::pair<bool, bool> count(const std::optional<std::pair<double, double>>& range,
                              const std::pair<double, double>& published) {
    ++costed;
    const bool cost = range && holds(*range, published.first);
    const bool whole = cost && holds(*range, published.second);
    holdsCost += cost;
    holdsRange += whole;
    return std::pair{cost, whole};
  }
  QString text() const {
    return QStringLiteral("%1 records, holds the published cost %2, the published range %3")
        .arg(costed)
        .arg(holdsCost)
        .arg(holdsRange);
  }
};

QString rangeText(const std::optional<std::pair<double, double>>& range) {
  return range ? text_format::fixed(range->first, 0) + QStringLiteral(" — ") + text_format::fixed(range->second, 0)
               : QStringLiteral("aucune");
}

int classGap(const QString& a, const QString& b) {
  if (a.size() != 1 || b.size() != 1) return 99;
  return std::abs(a[0].unicode() - b[0].unicode());
}

void print(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QString figure(const Json& v) {
  if (!v.is_number()) return v.is_null() ? QStringLiteral("-") : json::textForm(v);
  const double x = v.get<double>();
  return text_format::fixed(x, std::abs(x) < 10 ? 3 : 1);
}

// Far apart: more than 10 % of the larger, or one missing where the other is not zero.
bool farApart(const Json& a, const Json& b) {
  if (!a.is_number() || !b.is_number()) return a.is_number() != b.is_number();
  const double x = a.get<double>(), y = b.get<double>();
  return std::abs(x - y) > 0.1 * std::max({std::abs(x), std::abs(y), 1e-9});
}

// A path without its ranks, so that the same input of every element counts once per record.
QString pattern(QString path) {
  static const QRegularExpression rank(QStringLiteral("\\[\\d+\\]|(?<=ch|ecs|gen|em)\\d+"));
  return path.remove(rank);
}

// The node process that sets our engine document beside the XML's, one record per line.
class Comparison {
 public:
  bool start(const QString& bundleDir) {
    QFile bundle(bundleDir + "/dpe_calc.js");
    if (!bundle.open(QIODevice::WriteOnly) || bundle.write(AssetBundle::bytes(DpeCalcService::kEngineAsset)) < 0)
      return false;
    bundle.close();
    node_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node_.start(QStringLiteral("node"), {QStringLiteral(TEST_SOURCE_DIR "/bench/dpe_compare.cjs"), bundle.fileName()});
    return node_.waitForStarted(10000);
  }

  std::optional<Json> compare(const Json& params, const QString& xml) {
    if (node_.state() != QProcess::Running) return std::nullopt;
    Json request = Json::object();
    request["params"] = params;
    request["xml"] = json::str(xml);
    node_.write(json::dump(request).toUtf8() + "\n");
    while (!node_.canReadLine())
      if (!node_.waitForReadyRead(120000)) return std::nullopt;
    const Json answer = json::tryParse(node_.readLine());
    return answer.is_object() ? std::optional<Json>(answer) : std::nullopt;
  }

  ~Comparison() {
    node_.closeWriteChannel();
    if (!node_.waitForFinished(5000)) node_.kill();
  }

 private:
  QProcess node_;
};

// How many records, among those whose class we miss, have each input or figure apart.
struct Causes {
  QMap<QString, int> inputs;
  QMap<QString, int> figures;

  void count(const Json& comparison) {
    QSet<QString> seen;
    for (const Json& d : comparison.value("entrees", Json::array())) seen.insert(pattern(json::qstr(d[0].get<std::string>())));
    for (const QString& p : seen) ++inputs[p];
    seen.clear();
    for (const Json& f : comparison.value("figures", Json::array()))
      if (farApart(f[2], f[3])) seen.insert(pattern(json::qstr(f[0].get<std::string>())));
    for (const QString& p : seen) ++figures[p];
  }

  static void printRanked(const char* title, const QMap<QString, int>& counts, int most) {
    QList<std::pair<int, QString>> ranked;
    for (auto it = counts.begin(); it != counts.end(); ++it) ranked.append({it.value(), it.key()});
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    print(QString::fromUtf8(title));
    for (qsizetype i = 0; i < ranked.size() && i < most; ++i)
      print(QStringLiteral("  %1 %2").arg(ranked[i].first, 4).arg(ranked[i].second));
  }
};

void printDetail(const Json& comparison) {
  for (const Json& f : comparison.value("figures", Json::array()))
    if (farApart(f[1], f[3]) || farApart(f[2], f[3]))
      print(QStringLiteral("  figure %1: publié %2 moteur %3 nous %4")
                .arg(json::qstr(f[0].get<std::string>()), figure(f[1]), figure(f[2]), figure(f[3])));
  for (const Json& d : comparison.value("entrees", Json::array()))
    print(QStringLiteral("  entrée %1: xml %2 nous %3").arg(json::qstr(d[0].get<std::string>()), figure(d[1]), figure(d[2])));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString folder = QStringLiteral("../shared/data/dpe-observatory");
  QString only;
  bool detail = false;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == "--detail") detail = true;
    else if (arg == "--only" && i + 1 < argc) only = QString::fromLocal8Bit(argv[++i]);
    else folder = arg;
  }
  const QDir dir(folder);
  QStringList files = dir.entryList({"*.xml", "*.XML"}, QDir::Files, QDir::Name);
  if (!only.isEmpty()) files = files.filter(only);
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

  QTemporaryDir bundleDir;
  Comparison comparison;
  const bool comparing = comparison.start(bundleDir.path());
  if (!comparing) std::fprintf(stderr, "node absent : pas de comparaison des entrées\n");
  Causes causes;

  int exact = 0;
  int withinOne = 0;
  int directExact = 0;
  int sameAsEngine = 0;
  int failures = 0;
  int costed = 0, costsContain = 0, costsMeet = 0, costsNear = 0;
  QStringList costsApart;
  CostCount oursPrinted, enginePrinted;
  QStringList costsDiffer;
  QStringList differing;
  const int total = static_cast<int>(files.size());
  for (const QString& name : files) {
    QFile file(dir.filePath(name));
    const QString xml = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    QString numero = name.section('.', 0, 0);
    QString classe;
    QString epPublished;
    std::optional<std::pair<double, double>> costs;
    try {
      const Json doc = parseAdemeXml(xml);
      numero = json::getString(doc["dpe"], "numero_dpe", numero);
      classe = published(doc, "ep_conso", "classe_bilan_dpe");
      epPublished = published(doc, "ep_conso", "ep_conso_5_usages_m2");
      costs = publishedCosts(doc);
    } catch (const std::exception&) {
    }
    const QString head = numero + " published " + (classe.isEmpty() ? "?" : classe);

    QString direct;
    std::optional<std::pair<double, double>> engineRange;
    bool engineRan = false;
    try {
      const Json onXml = engine->calculerXml(xml);
      direct = json::getString(onXml, "classe_dpe");
      if (classGap(classe, direct) == 0) ++directExact;
      engineRange = CostCount::printed(onXml);
      engineRan = true;
    } catch (const std::exception&) {
    }
    std::pair<bool, bool> engineVerdict;
    if (costs) engineVerdict = enginePrinted.count(engineRange, *costs);
    // Our path's range, when it gave one.
    std::optional<std::pair<double, double>> ourRange;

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
      const bool same = !direct.isEmpty() && computed == direct;
      sameAsEngine += same;
      print(head + " computed " + computed + " engine " + (direct.isEmpty() ? QStringLiteral("?") : direct) + " ep " +
            ep(epPublished) + " " + (std::isnan(cep) ? QStringLiteral("?") : text_format::fixed(cep, 1)));
      ourRange = CostCount::printed(result);
      const Json& low = result.value("cout_annuel_min", Json());
      const Json& high = result.value("cout_annuel_max", Json());
      if (costs && low.is_number() && high.is_number()) {
        const double min = low.get<double>(), max = high.get<double>();
        ++costed;
        costsContain += min <= costs->first && max >= costs->second;
        costsMeet += min <= costs->second && max >= costs->first;
        costsNear += std::abs(min - costs->first) <= 0.15 * costs->first &&
                     std::abs(max - costs->second) <= 0.15 * costs->second;
        if (min > costs->second || max < costs->first)
          costsApart << QStringLiteral("  %1 publié %2 — %3 nous %4 — %5 (classe %6/%7, ep %8/%9)")
                            .arg(numero, text_format::fixed(costs->first, 0), text_format::fixed(costs->second, 0),
                                 text_format::fixed(min, 0), text_format::fixed(max, 0), classe, computed, ep(epPublished),
                                 std::isnan(cep) ? QStringLiteral("?") : text_format::fixed(cep, 1));
      }
      QString firstInput;
      if (comparing) {
        const auto compared = comparison.compare(repo.buildEngineParams(), xml);
        if (!compared || compared->contains("erreur")) {
          print(QStringLiteral("  comparaison impossible : ") +
                (compared ? json::getString(*compared, "erreur") : QStringLiteral("pas de réponse")));
        } else {
          if (gap != 0) causes.count(*compared);
          if (detail) printDetail(*compared);
          const Json entrees = compared->value("entrees", Json::array());
          if (!entrees.empty()) {
            const Json& d = entrees.front();
            firstInput = QStringLiteral("%1: xml %2 nous %3").arg(json::qstr(d[0].get<std::string>()), figure(d[1]), figure(d[2]));
          }
        }
      }
      if (!same && !direct.isEmpty())
        differing << QStringLiteral("  %1 moteur %2 nous %3 — %4")
                         .arg(numero, direct, computed, firstInput.isEmpty() ? QStringLiteral("entrées identiques") : firstInput);
      if (costs) {
        if (oursPrinted.count(ourRange, *costs) != engineVerdict)
          costsDiffer << QStringLiteral("  %1 publié %2 — %3 moteur %4 nous %5 (classe moteur %6 nous %7) — %8")
                             .arg(numero, text_format::fixed(costs->first, 2), text_format::fixed(costs->second, 2),
                                  engineRan ? rangeText(engineRange) : QStringLiteral("échec"), rangeText(ourRange),
                                  direct.isEmpty() ? QStringLiteral("?") : direct, computed,
                                  firstInput.isEmpty() ? QStringLiteral("entrées identiques") : firstInput);
      }
    } catch (const std::exception& e) {
      ++failures;
      print(head + " error " + QString::fromUtf8(e.what()).simplified());
      if (!direct.isEmpty()) differing << QStringLiteral("  %1 moteur %2 nous : échec").arg(numero, direct);
      if (costs && oursPrinted.count(std::nullopt, *costs) != engineVerdict)
        costsDiffer << QStringLiteral("  %1 publié %2 — %3 moteur %4 nous : échec (%5)")
                           .arg(numero, text_format::fixed(costs->first, 2), text_format::fixed(costs->second, 2),
                                rangeText(engineRange), QString::fromUtf8(e.what()).simplified().left(120));
    }
  }
  if (comparing) {
    Causes::printRanked("Entrées différentes (nombre de DPE dont la classe diffère) :", causes.inputs, 40);
    Causes::printRanked("Chiffres à plus de 10 % du moteur sur le XML (idem) :", causes.figures, 30);
  }
  print(QStringLiteral("Classe différente de celle du moteur sur le XML (première entrée qui diffère) :"));
  for (const QString& line : differing) print(line);
  print(QStringLiteral("Coûts annuels dont la fourchette ne rencontre pas celle publiée :"));
  for (const QString& line : costsApart) print(line);
  print(QStringLiteral("Coûts imprimés dont le verdict diffère de celui du moteur sur le XML :"));
  for (const QString& line : costsDiffer) print(line);
  print(QStringLiteral("printed costs, engine on the XML: ") + enginePrinted.text());
  print(QStringLiteral("printed costs, our path: ") + oursPrinted.text());
  print(QStringLiteral("costs %1 records: range contains published %2, meets it %3, both ends within 15 % %4")
            .arg(costed)
            .arg(costsContain)
            .arg(costsMeet)
            .arg(costsNear));
  print(QStringLiteral("exact %1/%4 within-one %2/%4 direct-exact %3/%4 same-as-engine %5/%4 failures %6/%4")
            .arg(exact)
            .arg(withinOne)
            .arg(directExact)
            .arg(total)
            .arg(sameAsEngine)
            .arg(failures));
  return 0;
}
