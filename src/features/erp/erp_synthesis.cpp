/*
 * Decides the status of each risk family from answers already fetched, and does no fetching of its
 * own. buildSynthesis works out which sources are missing, flattens the notice's plans into one
 * text per plan, then pushes one tile per family in a fixed order. Graded risks (seismic, radon,
 * clay) take the first source that gives a number. Yes/no risks combine flags, plan numbers and
 * word patterns, and go through yesNoTile, which settles what a missing source means. The helpers
 * above it only read their arguments, so the same input gives the same tiles.
 */
#include "features/erp/erp_synthesis.h"

#include <QStringList>

#include <optional>

#include "features/erp/erp_json.h"

namespace erp {

namespace {

Json tile(const char* key, const char* title, const char* status, const QString& value,
          const QString& detail = {}) {
  Json t = Json::object();
  t["key"] = key;
  t["title"] = title;
  t["status"] = status;
  t["value"] = json::str(value);
  // The key is absent, not empty, when there is no detail, so a reader of the tile has to test for
  // it.
  if (!detail.isEmpty()) t["detail"] = json::str(detail);
  return t;
}

// A yes/no tile. Without the sources that could have said "concerned", "not
// concerned" would be a guess: the tile then says it does not know.
Json yesNoTile(const char* key, const char* title, bool concerned, bool sourcesMissing, const QString& detail = {}) {
  // This test comes before the one on missing sources: a risk found by one source stands even when
  // another did not answer. Swapping the two would hide a known risk behind "—".
  if (concerned) return tile(key, title, "concerned", QStringLiteral("Concerné"), detail);
  if (sourcesMissing) return tile(key, title, "unknown", QStringLiteral("—"), detail);
  return tile(key, title, "ok", QStringLiteral("Non concerné"), detail);
}

// Compares the whole number as text, so a plan numbered "121" does not count as "12". Anything but
// an array, null included, holds no plan.
bool anyPlanNumbered(const Json& pprsWms, const char* numRisque) {
  if (!pprsWms.is_array()) return false;
  for (const Json& plan : pprsWms)
    if (textOf(at(plan, {"numRisque"})) == QLatin1String(numRisque)) return true;
  return false;
}

bool anyPlanText(const QStringList& planTexts, const QString& pattern) {
  for (const QString& text : planTexts)
    if (matches(text, pattern)) return true;
  return false;
}

std::optional<int> seismicZoneFromText(const QString& statut) {
  const QString s = statut.toLower();
  // The order matters: "très faible" also contains "faible", so it has to be tested first or zone
  // 1 would come out as 2. The stems cover the inflected forms: "Modérée" contains "modér" and
  // gives 3, "Moyenne" contains "moyen" and gives 4.
  if (s.contains(QStringLiteral("très faible")) || s.contains(QStringLiteral("tres faible"))) return 1;
  if (s.contains(QStringLiteral("faible"))) return 2;
  if (s.contains(QStringLiteral("modér"))) return 3;
  if (s.contains(QStringLiteral("moyen"))) return 4;
  if (s.contains(QStringLiteral("fort"))) return 5;
  return std::nullopt;
}

std::optional<int> radonClassFromText(const QString& statut) {
  const QString s = statut.toLower();
  // The first group that matches wins, so a wording holding both "modér" and "fort" gives 2. Text
  // with none of these words gives no class, which leads to the unknown tile rather than to a low
  // one.
  if (s.contains(QStringLiteral("modér")) || s.contains(QStringLiteral("intermédiaire")) ||
      s.contains(QStringLiteral("intermediaire")))
    return 2;
  if (s.contains(QStringLiteral("fort")) || s.contains(QStringLiteral("important")) ||
      s.contains(QStringLiteral("significatif")))
    return 3;
  if (s.contains(QStringLiteral("faible"))) return 1;
  return std::nullopt;
}

QString radonLabel(int level) {
  switch (level) {
    case 1: return QStringLiteral("Faible");
    case 2: return QStringLiteral("Intermédiaire");
    case 3: return QStringLiteral("Significatif");
    default: return QStringLiteral("—");
  }
}

// A clay level: a number taken as an integer, or a text of one.
std::optional<int> clayLevelOf(const Json& value) {
  // The conversion drops the fraction: 2.0 and 2.7 both give 2. Anything that is not a JSON number
  // is left to intOf.
  if (value.is_number()) return int(value.get<double>());
  return intOf(value);
}

// Keys of the notice whose list sizes are added up for the "sites" tile. A list named here counts
// towards that tile with no other change.
const char* const kSiteLists[] = {
    "installationClasseeSurParcelleDTOs",      "installationClasseeRayonParcelleDTOs",
    "installationClasseeProximiteParcelleDTOs", "siteIndustrielBasiasSurParcelleDTOs",
    "siteIndustrielBasiasRayonParcelleDTOs",   "siteIndustrielBasiasProximiteParcelleDTOs",
    "siteIndustrielBasolSurParcelleDTOs",      "siteIndustrielBasolRayonParcelleDTOs",
    "secteurInformationSolSurParcelleDTOs",    "secteurInformationSolRayonParcelleDTOs",
};

}  // namespace

QString sismiciteLabel(int zone) {
  switch (zone) {
    case 1: return QStringLiteral("Très faible");
    case 2: return QStringLiteral("Faible");
    case 3: return QStringLiteral("Modérée");
    case 4: return QStringLiteral("Moyenne");
    case 5: return QStringLiteral("Forte");
    default: return QStringLiteral("—");
  }
}

QString pprTextAll(const Json& plan) {
  QStringList texts{textOf(at(plan, {"libelleGaspar"})), textOf(at(plan, {"modeleProcedure"})),
                    textOf(at(plan, {"alea", "familleAlea", "famillePPR", "libelle"}))};
  // The two hazard levels sit at different depths: the first under the family, the second directly
  // under "alea". Either may be something other than an array, and is then passed over.
  const Json niv1 = at(plan, {"alea", "familleAlea", "aleaNiv1"});
  if (niv1.is_array())
    for (const Json& a : niv1) texts << textOf(at(a, {"libelle"}));
  const Json niv2 = at(plan, {"alea", "aleaNiv2"});
  if (niv2.is_array())
    for (const Json& a : niv2) texts << textOf(at(a, {"libelle"}));
  // Keeps the first of equal labels and drops empty ones, so "Inondation", "", "Inondation",
  // "Crue" gives "Inondation Crue". The comparison is exact: a difference in case makes two
  // labels.
  QStringList distinct;
  for (const QString& t : texts)
    if (!t.isEmpty() && !distinct.contains(t)) distinct << t;
  return distinct.join(' ');
}

Json buildSynthesis(const Json& avis, int mvtCount, const Json& old, const Json& pprsWms, const Json& rapport,
                    const Json& rga, const Json& sismiciteFallback, const QStringList& failed) {
  const auto anyFailed = [&failed](std::initializer_list<const char*> sources) {
    for (const char* s : sources)
      if (failed.contains(QLatin1String(s))) return true;
    return false;
  };
  // A failed "cadastre" counts as a missing notice too, even if avis is an object. These two
  // flags, with the names in failed, decide between "ok" and "unknown" further down.
  const bool avisMissing = !avis.is_object() || anyFailed({"avis", "cadastre"});
  const bool rapportMissing = !rapport.is_object() || anyFailed({"rapport"});
  const Json commune = at(avis, {"summary", "commune"});
  // One text per plan, not one for all of them: a pattern such as "feu.*forêt" must find both
  // words in the same plan, not one in each of two plans.
  QStringList planTexts;
  const Json plans = at(avis, {"planPreventionRisquesDTOs"});
  if (plans.is_array())
    for (const Json& plan : plans) planTexts << pprTextAll(plan);

  Json tiles = Json::array();

  // Seismic zone: the notice, else the commune's zoning, else the report's wording.
  std::optional<int> zone = intOf(at(commune, {"codeZoneSismicite"}));
  // Each fallback is tried only while there is no number at all. The test is on presence, not on
  // value, so a 0 read earlier ends the search and the check below makes the tile unknown.
  if (!zone) zone = intOf(at(sismiciteFallback, {"zone"}));
  if (!zone) zone = seismicZoneFromText(textOf(at(rapport, {"risquesNaturels", "seisme", "libelleStatutCommune"})));
  if (zone && *zone > 0) {
    // Zones 1 and 2 are "ok", 3 is "moderate", and above that "concerned": zone 3 shows "3/5 —
    // Modérée" as moderate.
    const char* status = *zone <= 2 ? "ok" : *zone == 3 ? "moderate" : "concerned";
    tiles.push_back(tile("seisme", "Séisme", status,
                         QStringLiteral("%1/5 — %2").arg(*zone).arg(sismiciteLabel(*zone))));
  } else {
    tiles.push_back(tile("seisme", "Séisme", "unknown", QStringLiteral("—")));
  }

  std::optional<int> radon = intOf(at(commune, {"classePotentielRadon"}));
  if (!radon) radon = radonClassFromText(textOf(at(rapport, {"risquesNaturels", "radon", "libelleStatutCommune"})));
  if (radon && *radon > 0) {
    // Class 1 is "ok", 2 "moderate", and above that "concerned": class 2 shows "2/3 —
    // Intermédiaire".
    const char* status = *radon == 1 ? "ok" : *radon == 2 ? "moderate" : "concerned";
    tiles.push_back(tile("radon", "Radon", status, QStringLiteral("%1/3 — %2").arg(*radon).arg(radonLabel(*radon))));
  } else {
    tiles.push_back(tile("radon", "Radon", "unknown", QStringLiteral("—")));
  }

  // Kept apart from the other signs because the detail names it. A risk found only by the report
  // or by a plan's wording shows "Concerné" with no detail.
  const bool pprMvt = anyPlanNumbered(pprsWms, "12");
  const bool mvt =
      pprMvt || isTrue(at(rapport, {"risquesNaturels", "mouvementTerrain", "present"})) ||
      anyPlanText(planTexts,
                  QStringLiteral("mouvement.*terrain|affaissement|glissement|[ée]boulement|tassement|carri[èe]re|cavit[ée]")) ||
      mvtCount > 0;
  QStringList mvtDetail;
  if (pprMvt) mvtDetail << QStringLiteral("PPR MVT commune");
  if (mvtCount > 0) mvtDetail << QStringLiteral("%1 évènement(s) < 1 km").arg(mvtCount);
  tiles.push_back(yesNoTile("mvt", "Mouvement de terrain", mvt,
                            (avisMissing && rapportMissing) || anyFailed({"mvt", "pprn", "rapport"}),
                            mvtDetail.join(QStringLiteral(" · "))));

  // The signs are alternatives and one is enough. "tris" counts as soon as it is not null, while
  // "azis" needs at least one entry.
  const bool inondation = isTrue(at(rapport, {"risquesNaturels", "inondation", "present"})) ||
                          anyPlanNumbered(pprsWms, "11") ||
                          anyPlanText(planTexts, QStringLiteral("inondation|submersion|ruissellement")) ||
                          !at(avis, {"tris"}).is_null() || listSize(at(avis, {"azis"})) > 0;
  tiles.push_back(yesNoTile("inondation", "Inondation", inondation,
                            (avisMissing && rapportMissing) || anyFailed({"pprn", "rapport"})));

  tiles.push_back(yesNoTile("old", "Obligation légale de débroussaillement", isTrue(at(old, {"inOld"})),
                            !old.is_object() || anyFailed({"old"})));

  const bool ensa = !at(avis, {"zonePlanExpositionBruit"}).is_null() ||
                    listSize(at(avis, {"plansExpositionBruit"})) > 0;
  tiles.push_back(yesNoTile("ensa", "ENSA · Bruit aérien", ensa, avisMissing));

  // The notice's own level comes first; the separate clay class is read only when the notice gives
  // no number.
  std::optional<int> clay = clayLevelOf(at(avis, {"niveauArgile"}));
  if (!clay) clay = clayLevelOf(rga);
  if (clay && *clay >= 1) {
    const char* status = *clay >= 3 ? "concerned" : *clay == 2 ? "moderate" : "ok";
    const QString word = *clay == 3 ? QStringLiteral("Fort") : *clay == 2 ? QStringLiteral("Moyen") : QStringLiteral("Faible");
    tiles.push_back(tile("rga", "Retrait gonflement des argiles", status, QStringLiteral("%1/3 — %2").arg(*clay).arg(word)));
  } else if (clay && *clay == 0 && !anyFailed({"rga"})) {
    // Level 0 means "Non concerné" only while the clay source answered. If "rga" failed, the 0 is
    // not relied on and the tile falls through to unknown.
    tiles.push_back(tile("rga", "Retrait gonflement des argiles", "ok", QStringLiteral("Non concerné")));
  } else {
    tiles.push_back(tile("rga", "Retrait gonflement des argiles", "unknown", QStringLiteral("—")));
  }

  // A plain sum of list sizes: two entries in one list and one in another show "3 site(s)". A sum
  // above 0 is shown even when the notice is marked missing.
  int sites = 0;
  for (const char* list : kSiteLists) sites += listSize(at(avis, {list}));
  if (sites > 0)
    tiles.push_back(tile("sites", "CASIAS / ICPE / SIS", "concerned", QStringLiteral("%1 site(s)").arg(sites),
                         QStringLiteral("à moins de 500 m")));
  else if (avisMissing)
    tiles.push_back(tile("sites", "CASIAS / ICPE / SIS", "unknown", QStringLiteral("—")));
  else
    tiles.push_back(tile("sites", "CASIAS / ICPE / SIS", "ok", QStringLiteral("Aucun")));

  tiles.push_back(yesNoTile("cote", "Retrait du trait de côte", isTrue(at(avis, {"hasReculTraitCote"})), avisMissing));

  const bool tech = anyPlanText(planTexts, QStringLiteral("technologique|industriel|PPRT|nucl[ée]aire|TMD")) ||
                    isTrue(at(avis, {"hasCentraleNucleaire"})) ||
                    listSize(at(avis, {"installationNucleaireDTOS"})) > 0 ||
                    listSize(at(avis, {"geogCanalisations"})) > 0 || anyPlanNumbered(pprsWms, "21");
  tiles.push_back(yesNoTile("tech", "Risques technologiques", tech, avisMissing || anyFailed({"pprt"})));

  // A plan counts by its number or by its label. Once feuPlan is true the || skips the pattern
  // match for the plans that remain.
  bool feuPlan = anyPlanNumbered(pprsWms, "16");
  if (pprsWms.is_array())
    for (const Json& plan : pprsWms)
      feuPlan = feuPlan || matches(textOf(at(plan, {"libRisque"})), QStringLiteral("feu.*for[êe]t"));
  const bool feu = feuPlan || isTrue(at(rapport, {"risquesNaturels", "feuForet", "present"})) ||
                   anyPlanText(planTexts, QStringLiteral("feu.*for[êe]t|incendie.*for[êe]t|PPRIF"));
  tiles.push_back(yesNoTile("feu", "Feu de forêt", feu, (avisMissing && rapportMissing) || anyFailed({"pprn", "rapport"})));

  tiles.push_back(yesNoTile("minier", "Risque minier", anyPlanText(planTexts, QStringLiteral("minier|mini[èe]re|PPRM")),
                            avisMissing));
  return tiles;
}

}  // namespace erp
