/*
 * Reduces the units of a lead survey to class counts, rooms not visited, one conclusion and a
 * visit date. Each source, a stored row, a JSON list or typed units, is first turned into the same
 * short LuUnite list, and releveOf alone applies the rules. The row overload ends in the JSON list
 * one, which also keeps the units themselves.
 */
#include "features/plomb/crep_releve.h"

#include <cmath>

namespace {

// What the counts read of one unit.
struct LuUnite {
  int classe;
  bool mesuree;
  QString piece;
};

CrepReleve releveOf(const QList<LuUnite>& lus, const QString& locauxNonVisites, const QStringList& piecesDuBien,
                    const QString& dateVisite, const QString& dateRdv) {
  CrepReleve r;
  r.total = int(lus.size());
  QStringList visited;
  for (const LuUnite& u : lus) {
    // The contains test keeps operator[] from adding a key for a class outside -1 to 3; such a
    // unit still counts in total.
    if (r.parClasse.contains(u.classe)) ++r.parClasse[u.classe];
    if (u.classe >= 1 && u.classe <= 3) ++r.positives;
    if (!u.mesuree) ++r.nonMesurees;
    visited << u.piece;
  }
  const QList<survey_conclusion::LocalNonVisite> recorded = survey_conclusion::parseLocauxNonVisites(locauxNonVisites);
  r.nonVisites = survey_conclusion::locauxNonVisites(recorded, piecesDuBien, visited);
  // sansMotif() skips this many entries at the front of nonVisites, so the recorded rooms must
  // come first there.
  r.nonVisitesEnregistres = int(recorded.size());
  using C = CrepReleve::Conclusion;
  // The first match wins, so the order is the rule: one class 3 unit among class 1 units gives
  // degrade. No unit at all gives nonRealise, since 0 == 0, and four units with one unmeasured and
  // none positive give nonMesurees.
  r.conclusion = r.classe(3) > 0                  ? C::degrade
                 : r.positives > 0                ? C::presence
                 : r.nonMesurees == r.total       ? C::nonRealise
                 : r.nonMesurees > 0              ? C::nonMesurees
                 : !r.nonVisites.isEmpty()        ? C::locauxNonVisites
                                                  : C::absence;
  r.dateVisite = dateVisite.isEmpty() ? dateRdv : dateVisite;
  return r;
}

// As survey_conclusion::uniteMesuree reads the unit written out.
bool mesuree(const UniteDiagCrep& u) { return u.mesure1 || u.mesure2 || u.mesure3 || u.classement >= 1; }

}  // namespace

int crepClasse(const Json& unit) {
  if (!survey_conclusion::uniteMesuree(unit)) return -1;
  const auto it = unit.find("classement");
  // A fraction is cut, not rounded: 2.7 reads as 2. A class that is missing or not a number gives
  // 0.
  return it != unit.end() && it->is_number() ? int(std::trunc(it->get<double>())) : 0;
}

int crepClasse(const UniteDiagCrep& unit) { return mesuree(unit) ? unit.classement : -1; }

CrepReleve crepReleve(const Json& row, const QStringList& piecesDuBien, const QString& dateRdv) {
  // Stored as text in the dossier, as a list once decoded.
  Json stored = row.is_object() && row.contains("uds_json") ? row.at("uds_json") : Json();
  if (stored.is_string()) stored = json::tryParse(json::qstr(stored.get<std::string>()));
  // A list that does not read as units reads as none, as its screen reads it.
  QList<Json> unites;
  if (!stored.is_discarded() && stored.is_array())
    for (const Json& u : stored) {
      // One element that is not an object drops the units already gathered: two units followed by
      // a number count as none, not as two.
      if (!u.is_object()) {
        unites.clear();
        break;
      }
      unites << u;
    }
  return crepReleve(unites, json::text(row, "locaux_non_visites"), piecesDuBien, json::text(row, "date_visite"),
                    dateRdv);
}

CrepReleve crepReleve(const QList<Json>& unites, const QString& locauxNonVisites, const QStringList& piecesDuBien,
                      const QString& dateVisite, const QString& dateRdv) {
  QList<LuUnite> lus;
  lus.reserve(unites.size());
  for (const Json& u : unites)
    lus.append({crepClasse(u), survey_conclusion::uniteMesuree(u), json::text(u, "piece_nom")});
  CrepReleve r = releveOf(lus, locauxNonVisites, piecesDuBien, dateVisite, dateRdv);
  r.unites = unites;
  return r;
}

CrepReleve crepReleve(const QList<UniteDiagCrep>& unites, const QString& locauxNonVisites,
                      const QStringList& piecesDuBien) {
  QList<LuUnite> lus;
  lus.reserve(unites.size());
  for (const UniteDiagCrep& u : unites) lus.append({crepClasse(u), mesuree(u), u.pieceNom});
  return releveOf(lus, locauxNonVisites, piecesDuBien, {}, {});
}
