/*
 * Turns engine figures into what the audit page shows: the list of simulated results, progress
 * tags, the saving in percent, loss bars and badge colours. The functions keep no state between
 * calls; the result list belongs to the caller. Unusable input gives an empty value or a neutral
 * one rather than an error, so the page can leave out what it has no figure for.
 */
#include "features/dpe/audit/audit_results.h"

#include <algorithm>

#include "features/dpe/audit/audit_actions.h"
#include "features/dpe/dpe_resultats_model.h"

void addAuditResult(std::vector<AuditSimResult>& results, AuditSimResult result) {
  // The new result is a separate object, so erasing its namesake from the list leaves it intact
  // for the insertion that follows.
  std::erase_if(results, [&](const AuditSimResult& r) { return r.scenario == result.scenario; });
  results.insert(results.begin(), std::move(result));
}

std::optional<double> auditNumber(const Json& row, const char* key) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

QString auditClasse(const Json& row) { return dpePublishedClasse(row); }

// An unreadable class ranks as G. From F to C the ranks are 5 and 2, which gives "+3 classe(s)",
// "Sortie de passoire" and the C step.
QList<AuditTag> auditResultTags(const QString& initial, const QString& nouvelle) {
  QList<AuditTag> tags;
  const int from = classeRank(initial);
  const int to = classeRank(nouvelle);
  const int jump = from - to;
  if (jump > 0) tags << AuditTag{QStringLiteral("+%1 classe(s)").arg(jump)};
  const int f = classeRank("F");
  if (from >= f && to < f) tags << AuditTag{QStringLiteral("Sortie de passoire")};
  if (to <= classeRank("B"))
    tags << AuditTag{QStringLiteral("Cible finale B atteinte ✔")};
  else if (to == classeRank("C"))
    tags << AuditTag{QStringLiteral("Étape intermédiaire C atteinte")};
  else
    tags << AuditTag{QStringLiteral("Cible B non atteinte"), true};
  return tags;
}

std::optional<double> auditConsumptionGain(std::optional<double> initialCep, std::optional<double> simulatedCep) {
  if (!initialCep || !simulatedCep || *initialCep <= 0) return std::nullopt;
  // From 200 to 120 gives 40; from 200 to 230 gives -15, a rise.
  return (1 - *simulatedCep / *initialCep) * 100;
}

std::vector<AuditLossBar> auditLossBars(const Json& deperditions) {
  // The engine's own keys for the seven items.
  static const std::pair<const char*, const char*> items[] = {
      {"murs", "Murs"},   {"plafonds", "Toiture/plafonds"}, {"planchers", "Plancher bas"},
      {"baies", "Baies vitrées"}, {"portes", "Portes"},     {"pt", "Ponts thermiques"},
      {"dr", "Renouvellement d'air"}};
  std::vector<AuditLossBar> bars;
  double total = 0;
  for (const auto& [key, label] : items) {
    const double value = auditNumber(deperditions, key).value_or(0);
    // Missing, zero or negative losses stay out of the total too, so the shares of the bars kept
    // add up to 1.
    if (value <= 0) continue;
    bars.push_back({QString::fromUtf8(label), value});
    total += value;
  }
  if (total <= 0) return {};
  std::stable_sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
  for (AuditLossBar& bar : bars) bar.share = bar.value / total;
  return bars;
}

QString auditEuros(double amount) { return text_format::french(amount, 0); }

QColor auditClasseColor(const QString& classe) {
  static const char* colours[] = {"#319834", "#4FAA2E", "#A6C62F", "#F4D000", "#F0A600", "#E56B1F", "#E0201A"};
  static const QString letters = QStringLiteral("ABCDEFG");
  const QString c = classe.trimmed().toUpper();
  if (c.size() != 1 || !letters.contains(c)) return QColor("#9E9E9E");
  return QColor(colours[letters.indexOf(c)]);
}
