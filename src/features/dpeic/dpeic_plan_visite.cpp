// The sampling operations of the building survey: levels, positions, quotas, coverage
// and the greedy visit plan.
#include <QRegularExpression>
#include <QSet>

#include "features/dpeic/dpeic_repository.h"
#include "shared/clock.h"

// Words are tested before digits, so "Sous-sol 2" gives -1 and its digit is not read. "0" must be
// the whole text to mean ground level: "10" contains a 0 but goes on to the digit step and gives
// 10.
std::optional<int> parseEtageToNiveau(const QString& etage) {
  const QString t = etage.trimmed().toLower();
  if (t.isEmpty()) return std::nullopt;
  if (t.contains("rdc") || t == "0" || t.contains("rez")) return 0;
  if (t.contains("sous-sol") || t.contains("sous sol")) return -1;
  // Matches anywhere in the lowered text, with spaces allowed around the plus, so "Bât A, R + 3"
  // gives 3. Being static, the pattern is compiled once.
  static const QRegularExpression rPlus("r\\s*\\+\\s*(\\d+)");
  const auto match = rPlus.match(t);
  bool ok = false;
  if (match.hasMatch()) {
    const int n = match.captured(1).toInt(&ok);
    // Digits too long for an int give no level at all, without falling through to the digit step
    // below.
    return ok ? std::optional<int>(n) : std::nullopt;
  }
  // Keeps only digits and minus signs: "3e étage" becomes "3", and "-1" stays -1. A text with no
  // digit leaves an empty string, and "2-3" stays as it is. Neither converts, so both give no
  // level.
  QString kept;
  for (const QChar c : t)
    if ((c >= '0' && c <= '9') || c == '-') kept += c;
  const int n = kept.toInt(&ok);
  return ok ? std::optional<int>(n) : std::nullopt;
}

// Holds when requis is empty, so a building with no tagged floor type is not blocked by that set.
// Values in couverts that are not required do no harm.
bool DpeicCouverture::Sets::complete() const {
  for (const QString& v : requis)
    if (!couverts.contains(v)) return false;
  return true;
}

// The stored number wins over the storey text. A value such as 2.5 is no whole number and counts
// as absent, so the text decides.
std::optional<int> DpeicRepository::niveauOf(const SqlRow& logement) const {
  if (auto n = wholeNumber(logement.value("niveau_numerique"))) return int(*n);
  return parseEtageToNiveau(logement.value("etage").toString());
}

QString DpeicRepository::positionEtage(const SqlRow& logement, const SqlRow& building) const {
  const QString override = logement.value("position_etage_override").toString();
  if (!override.isEmpty()) return override;
  const auto min = wholeNumber(building.value("niveau_min"));
  const auto max = wholeNumber(building.value("niveau_max"));
  const auto n = niveauOf(logement);
  // Bounds can place a level only when all three numbers are known. With niveau_min 0 and
  // niveau_max 4, level 0 is "rdc", 2 is "intermediaire" and 4 is "dernier".
  if (n && min && max) {
    // Tested before the maximum: in a building of one level, where both bounds are equal, each
    // dwelling at that level is "rdc".
    if (*n <= *min) return "rdc";
    if (*n >= *max) return "dernier";
    return "intermediaire";
  }
  // Without both bounds the top level cannot be told, so "dernier" does not come out of this
  // branch.
  if (!n) return "inconnu";
  return *n == 0 ? "rdc" : "intermediaire";
}

// Looks at the override first to spare reading the building row, which immeuble() would even
// create if it were missing.
QString DpeicRepository::positionEtage(const SqlRow& logement) {
  if (!logement.value("position_etage_override").toString().isEmpty())
    return logement.value("position_etage_override").toString();
  return positionEtage(logement, immeuble());
}

// Integer division rounded up: one in ten up to 100 dwellings, then one in twenty with a floor of
// 10. So 31 gives 4, 100 gives 10, 101 would give 6 but is raised to 10, and 201 gives 11.
int DpeicRepository::quotaQuantitatif(int n) {
  if (n <= 30) return 0;
  if (n <= 100) return (n + 9) / 10;
  return std::max(10, (n + 19) / 20);
}

namespace {

// Only a stored 1 (or 1.0) is set; null, text and other numbers are not.
bool planFlagSet(const QVariant& v) { return DpeicRepository::wholeNumber(v).value_or(0) == 1; }

void planAddOnce(QStringList& list, const QString& value) {
  if (!value.isEmpty() && !list.contains(value)) list << value;
}

}  // namespace

DpeicCouverture DpeicRepository::couverture() {
  const std::vector<SqlRow> all = logements();
  return couverture(immeuble(), all);
}

// One pass fills both sides of the comparison: requis from each dwelling, couverts from the
// selected ones alone. rdcCouvert and dernierCouvert are reported but do not weigh in conforme.
DpeicCouverture DpeicRepository::couverture(const SqlRow& building, const std::vector<SqlRow>& all) const {
  DpeicCouverture c;
  for (const SqlRow& l : all) {
    // A dwelling already visited counts as part of the sample even when the plan does not mark it.
    const bool selected = planFlagSet(l.value("a_visiter")) || planFlagSet(l.value("visite"));
    planAddOnce(c.typologies.requis, l.value("typologie").toString());
    planAddOnce(c.planchersBas.requis, l.value("plancher_bas").toString());
    planAddOnce(c.planchersHauts.requis, l.value("plancher_haut").toString());
    // Must stay after the requis lines: a value found only in unselected dwellings has to remain
    // required, or the gap would go unseen.
    if (!selected) continue;
    ++c.nbSelectionnes;
    planAddOnce(c.typologies.couverts, l.value("typologie").toString());
    planAddOnce(c.planchersBas.couverts, l.value("plancher_bas").toString());
    planAddOnce(c.planchersHauts.couverts, l.value("plancher_haut").toString());
    const QString position = positionEtage(l, building);
    c.interCouvert = c.interCouvert || position == "intermediaire";
    c.rdcCouvert = c.rdcCouvert || position == "rdc";
    c.dernierCouvert = c.dernierCouvert || position == "dernier";
  }
  // The floor and roof types the building declares are required too, even when no dwelling is
  // tagged with them yet: a sample cannot be conforme while one of them is in none of its dwellings.
  for (const auto& [column, sets] : {std::pair{"types_planchers_bas", &c.planchersBas},
                                     std::pair{"types_planchers_hauts", &c.planchersHauts}})
    for (const Json& v : jsonList(building.value(column)))
      if (v.is_string()) planAddOnce(sets->requis, json::qstr(v.get<std::string>()));
  // An intermediate level exists only from three levels up. An unknown nb_niveaux reads as 0 and
  // requires none.
  c.interRequis = wholeNumber(building.value("nb_niveaux")).value_or(0) > 2;
  c.quotaQuantitatif = quotaQuantitatif(int(all.size()));
  // A sample of no dwelling proves nothing, even where every set is empty and the quota is 0.
  c.conforme = c.nbSelectionnes > 0 && c.typologies.complete() && c.planchersBas.complete() &&
               c.planchersHauts.complete() && (!c.interRequis || c.interCouvert) &&
               c.nbSelectionnes >= c.quotaQuantitatif;
  return c;
}

// Greedy choice: dwellings already marked are kept, then each turn adds the one that covers the
// most needs still open, until the needs and the quota are met or nothing more helps.
void DpeicRepository::genererPlanVisite() {
  const std::vector<SqlRow> all = logements();
  const SqlRow building = immeuble();
  const int quota = quotaQuantitatif(int(all.size()));

  struct Candidate {
    QString id, typologie, plancherBas, plancherHaut, position;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(all.size());
  // The values still to be covered; take() removes them as they are met. Empty texts are kept out,
  // so an untagged dwelling neither creates a need nor scores on one.
  QSet<QString> types, bas, hauts;
  for (const SqlRow& l : all) {
    candidates.push_back({l.value("id").toString(), l.value("typologie").toString(),
                          l.value("plancher_bas").toString(), l.value("plancher_haut").toString(),
                          positionEtage(l, building)});
    if (!candidates.back().typologie.isEmpty()) types.insert(candidates.back().typologie);
    if (!candidates.back().plancherBas.isEmpty()) bas.insert(candidates.back().plancherBas);
    if (!candidates.back().plancherHaut.isEmpty()) hauts.insert(candidates.back().plancherHaut);
  }
  bool needInter = wholeNumber(building.value("nb_niveaux")).value_or(0) > 2;
  // The ground and top levels only tilt the score. They are not in the loop's stop condition, so
  // the plan can end without them.
  bool needRdc = true;
  bool needDernier = true;

  std::vector<bool> chosen(candidates.size(), false);
  int nbChosen = 0;
  // The one place where a dwelling enters the sample, which keeps chosen, nbChosen and the open
  // needs in step.
  auto take = [&](size_t i) {
    const Candidate& c = candidates[i];
    chosen[i] = true;
    ++nbChosen;
    types.remove(c.typologie);
    bas.remove(c.plancherBas);
    hauts.remove(c.plancherHaut);
    if (c.position == "intermediaire") needInter = false;
    if (c.position == "rdc") needRdc = false;
    if (c.position == "dernier") needDernier = false;
  };
  // Runs before the loop so that what the marked dwellings cover is no longer sought. The same
  // index serves all and candidates, which were filled in the same order.
  for (size_t i = 0; i < all.size(); ++i)
    if (planFlagSet(all[i].value("a_visiter"))) take(i);

  // Each turn either takes one more dwelling or breaks, so the loop ends even when a need can't be
  // met.
  while (!(types.isEmpty() && bas.isEmpty() && hauts.isEmpty() && !needInter && nbChosen >= quota)) {
    std::optional<size_t> best;
    int bestScore = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (chosen[i]) continue;
      const Candidate& c = candidates[i];
      int score = 0;
      // A new typology with a new lower floor scores 7 and beats a new lower and upper floor
      // together, at 6.
      if (types.contains(c.typologie)) score += 4;
      if (bas.contains(c.plancherBas)) score += 3;
      if (hauts.contains(c.plancherHaut)) score += 3;
      if (needInter && c.position == "intermediaire") score += 2;
      if (needRdc && c.position == "rdc") score += 1;
      if (needDernier && c.position == "dernier") score += 1;
      // Strictly greater: on a tie the first dwelling by ordre stays, and one that scores 0 is not
      // picked here.
      if (score > bestScore) {
        bestScore = score;
        best = i;
      }
    }
    // No dwelling left meets an open need. With the quota reached the plan stops there; otherwise
    // the first unchosen dwelling by ordre fills the number.
    if (!best) {
      if (nbChosen >= quota) break;
      for (size_t i = 0; i < candidates.size() && !best; ++i)
        if (!chosen[i]) best = i;
      if (!best) break;
    }
    take(*best);
  }

  // One transaction: the plan is stored whole or not at all.
  SqliteTransaction tx(db());
  SqliteStatement st(db(), "UPDATE logements_dpeic SET a_visiter = ?, updated_at = ? WHERE id = ?");
  for (size_t i = 0; i < candidates.size(); ++i) {
    // One prepared statement serves all rows, and SQLite wants it reset before new values are
    // bound.
    st.reset();
    st.bindInt(1, chosen[i] ? 1 : 0).bindText(2, timestamps::isoUtcNow()).bindText(3, candidates[i].id);
    st.run();
  }
  tx.commit();
}

// Clears the marks of the live dwellings only and leaves visite alone, so couverture() still
// counts the dwellings already visited.
void DpeicRepository::reinitialiserPlan() {
  const std::vector<SqlRow> all = logements();
  SqliteTransaction tx(db());
  SqliteStatement st(db(), "UPDATE logements_dpeic SET a_visiter = 0, updated_at = ? WHERE id = ?");
  for (const SqlRow& l : all) {
    st.reset();
    st.bindText(1, timestamps::isoUtcNow()).bindText(2, l.value("id").toString());
    st.run();
  }
  tx.commit();
}
