#include "features/termites/termites_releve.h"

namespace termites_releve_detail {

// A list column as stored: a JSON list, or its text; anything else is empty.
Json listOf(const Json& row, const char* key) {
  if (!row.is_object() || !row.contains(key)) return Json::array();
  const Json& value = row.at(key);
  const Json list = value.is_string() ? json::tryParse(json::qstr(value.get<std::string>())) : value;
  return !list.is_discarded() && list.is_array() ? list : Json::array();
}

QString textOf(const Json& value) { return value.is_null() ? QString() : json::textForm(value); }

// A sign is its name, or an object naming it.
QString indiceOf(const Json& sign) {
  if (!sign.is_object()) return textOf(sign);
  for (const char* key : {"label", "nom", "code"})
    if (const QString name = json::text(sign, key); !name.isEmpty()) return name;
  return {};
}

}  // namespace termites_releve_detail

int TermitesReleve::photos() const {
  int out = 0;
  for (const ConstatTermite& c : constats) out += int(c.photos.size());
  return out;
}

TermitesReleve termitesReleve(const QList<Json>& constats, const QList<Json>& partiesNonVisitees,
                              const QStringList& piecesDuBien, const QStringList& piecesVisitees) {
  using namespace termites_releve_detail;
  TermitesReleve out;
  for (const Json& row : constats) {
    ConstatTermite c;
    c.zone = json::text(row, "zone");
    c.piece = json::text(row, "piece_nom");
    c.element = json::text(row, "element");
    c.materiau = json::text(row, "materiau");
    c.localisation = json::text(row, "localisation");
    c.commentaire = json::text(row, "commentaire");
    c.categorie = json::text(row, "categorie_termite");
    c.resultat = survey_conclusion::resultatTermite(row);
    for (const Json& sign : listOf(row, "indices_json")) c.indices << indiceOf(sign);
    for (const Json& photo : listOf(row, "photos")) c.photos << textOf(photo);
    out.constats << c;
  }
  QList<survey_conclusion::LocalNonVisite> recorded;
  for (const Json& p : partiesNonVisitees)
    recorded << survey_conclusion::LocalNonVisite{json::text(p, "partie"), json::text(p, "justification")};
  out.nonVisitesEnregistres = int(recorded.size());
  out.nonVisites = survey_conclusion::locauxNonVisites(
      recorded, piecesDuBien, piecesVisitees, QString::fromUtf8(survey_conclusion::kMotifTermitesNonRenseigne));
  out.conclusion = survey_conclusion::conclusionTermites(constats, int(out.nonVisites.size()));
  return out;
}
