#include "features/plomb/crep_releve.h"

#include <cmath>

int crepClasse(const Json& unit) {
  if (!survey_conclusion::uniteMesuree(unit)) return -1;
  const auto it = unit.find("classement");
  return it != unit.end() && it->is_number() ? int(std::trunc(it->get<double>())) : 0;
}

CrepReleve crepReleve(const Json& row, const QStringList& piecesDuBien, const QString& dateRdv) {
  // Stored as text in the dossier, as a list once decoded.
  Json stored = row.is_object() && row.contains("uds_json") ? row.at("uds_json") : Json();
  if (stored.is_string()) stored = json::tryParse(json::qstr(stored.get<std::string>()));
  // A list that does not read as units reads as none, as its screen reads it.
  QList<Json> unites;
  if (!stored.is_discarded() && stored.is_array())
    for (const Json& u : stored) {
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
  CrepReleve r;
  r.unites = unites;
  r.total = int(unites.size());
  QStringList visited;
  for (const Json& u : unites) {
    const int c = crepClasse(u);
    if (r.parClasse.contains(c)) ++r.parClasse[c];
    if (c >= 1 && c <= 3) ++r.positives;
    if (!survey_conclusion::uniteMesuree(u)) ++r.nonMesurees;
    visited << json::text(u, "piece_nom");
  }
  const QList<survey_conclusion::LocalNonVisite> recorded = survey_conclusion::parseLocauxNonVisites(locauxNonVisites);
  r.nonVisites = survey_conclusion::locauxNonVisites(recorded, piecesDuBien, visited);
  r.nonVisitesEnregistres = int(recorded.size());
  using C = CrepReleve::Conclusion;
  r.conclusion = r.classe(3) > 0                  ? C::degrade
                 : r.positives > 0                ? C::presence
                 : r.nonMesurees == r.total       ? C::nonRealise
                 : r.nonMesurees > 0              ? C::nonMesurees
                 : !r.nonVisites.isEmpty()        ? C::locauxNonVisites
                                                  : C::absence;
  r.dateVisite = dateVisite.isEmpty() ? dateRdv : dateVisite;
  return r;
}
