#include "features/shared/survey_conclusion.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace survey_conclusion {

bool pointVerifie(const std::optional<QString>& statut) {
  return statut && (*statut == QLatin1String("O") || *statut == QLatin1String("N"));
}

bool pointVerifie(const Json& point) {
  if (!point.is_object()) return false;
  const auto it = point.find("statut");
  if (it == point.end() || !it->is_string()) return false;
  return pointVerifie(std::optional<QString>(json::qstr(it->get<std::string>())));
}

bool uniteMesuree(const Json& unit) {
  if (!unit.is_object()) return false;
  for (const char* key : {"mesure1", "mesure2", "mesure3"}) {
    const auto it = unit.find(key);
    if (it != unit.end() && it->is_number()) return true;
  }
  const auto it = unit.find("classement");
  return it != unit.end() && it->is_number() && std::trunc(it->get<double>()) >= 1;
}

int unitesNonMesurees(const QList<Json>& units) {
  return int(std::count_if(units.begin(), units.end(), [](const Json& u) { return !uniteMesuree(u); }));
}

QString amianteEnAttente(int zonesSansResultat) {
  return QStringLiteral("Conclusion en attente : %1 zone(s) sans résultat (analyse ou évaluation). L'absence "
                        "d'amiante ne peut être conclue avant leur résultat.")
      .arg(zonesSansResultat);
}

QString plombNonMesurees(int unitesNonMesurees) {
  return QStringLiteral("Aucune unité mesurée ne présente de concentration en plomb supérieure au seuil "
                        "réglementaire (1 mg/cm²), mais %1 unité(s) de diagnostic n'ont pas été mesurées : "
                        "l'absence de plomb ne peut être conclue pour elles.")
      .arg(unitesNonMesurees);
}

QString installationIncomplete(int pointsSansReponse) {
  return QStringLiteral("%1 point(s) de contrôle sans réponse : l'absence d'anomalie ne peut être établie.")
      .arg(pointsSansReponse);
}

bool pointRepondu(const Json& point) {
  if (!point.is_object()) return false;
  const auto it = point.find("statut");
  return it != point.end() && it->is_string() && !it->get<std::string>().empty();
}

int sansReponse(const QStringList& codes, const QList<Json>& points) {
  QSet<QString> answered;
  for (const Json& p : points)
    if (pointRepondu(p)) answered.insert(json::text(p, "code"));
  QSet<QString> unanswered;
  for (const QString& code : codes)
    if (!code.isEmpty() && !answered.contains(code)) unanswered.insert(code);
  return int(unanswered.size());
}

}  // namespace survey_conclusion
