/*
 * Converts lead survey units to and from JSON, computes their class from measures and degradation,
 * and supplies the texts and colours that go with classes. Reading is strict about kinds: fromJson
 * takes absent and null values as defaults, but throws on a value of the wrong kind, so no
 * half-read unit is returned. toJson writes the same keys back. The class stored in a unit is read
 * and written as it is; calculerClassementCrep is a separate calculation for callers to apply.
 */
#include "features/plomb/unite_diag_crep.h"

#include <algorithm>
#include <stdexcept>

#include "shared/random.h"

namespace crep {

// The class named in each label is the one calculerClassementCrep gives for that value above the
// threshold; the two have to change together. The list is built once, so the reference stays
// valid.
const QList<Nature>& natures() {
  static const QList<Nature> list{{kNonDegrade, QStringLiteral("Non dégradé ou non visible (Cl.1)")},
                                  {kEtatUsage, QStringLiteral("État d'usage (Cl.2)")},
                                  {kDegrade, QStringLiteral("Dégradé (Cl.3)")}};
  return list;
}

const QStringList& facteursDegradation() {
  static const QStringList list{
      QStringLiteral("Un local ≥ 50 % d'UD en classe 3"),
      QStringLiteral("Ensemble du bien ≥ 20 % d'UD en classe 3"),
      QStringLiteral("Plancher/plafond menaçant de s'effondrer ou effondré"),
      QStringLiteral("Traces importantes de ruissellements / infiltrations d'eau"),
      QStringLiteral("Dégradations liées à l'humidité (moisissures, décollements)")};
  return list;
}

// Anything outside 0 to 3, the -1 of an unmeasured unit included, takes the default colour.
QColor classColor(int classement) {
  switch (classement) {
    case 0: return QColor("#27AE60");
    case 1: return QColor("#2E86C1");
    case 2: return QColor("#F39C12");
    case 3: return QColor("#E74C3C");
    default: return QColor("#95A5A6");
  }
}

QString classText(int classement) { return classement == -1 ? QStringLiteral("NC") : QString::number(classement); }

}  // namespace crep

namespace {

[[noreturn]] void wrongKind(const char* key) {
  throw std::runtime_error(std::string("UD : « ") + key + " » illisible");
}

// Returns null for a missing key and for a JSON null alike, which is why the readers below treat
// both as absent. The pointer looks into j and lasts no longer than it.
const Json* member(const Json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

QString text(const Json& j, const char* key, const QString& fallback = {}) {
  const Json* v = member(j, key);
  if (!v) return fallback;
  if (!v->is_string()) wrongKind(key);
  return json::qstr(v->get<std::string>());
}

// Unlike text, keeps an absent value apart from an empty one: null gives no value, "" gives an
// empty string.
std::optional<QString> optText(const Json& j, const char* key) {
  if (!member(j, key)) return std::nullopt;
  return text(j, key);
}

std::optional<double> number(const Json& j, const char* key) {
  const Json* v = member(j, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) wrongKind(key);
  return v->get<double>();
}

int integer(const Json& j, const char* key, int fallback) {
  const std::optional<double> n = number(j, key);
  return n ? int(*n) : fallback;  // truncated, as any number
}

Json optNumber(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }
Json optString(const std::optional<QString>& v) { return v ? Json(json::str(*v)) : Json(nullptr); }

}  // namespace

UniteDiagCrep UniteDiagCrep::fromJson(const Json& j) {
  if (!j.is_object()) throw std::runtime_error("UD illisible");
  UniteDiagCrep u;
  u.id = text(j, "id");
  // Only an absent or null id gets a new one; an id written as "" stays empty. The new id is not
  // in the JSON, so reading the same entry again gives another until the unit is saved.
  if (u.id.isEmpty() && !member(j, "id")) u.id = newUuid();
  u.pieceNom = text(j, "piece_nom");
  u.numUd = integer(j, "num_ud", 0);
  u.nomUd = text(j, "nom_ud", QStringLiteral("Autre"));
  u.nomUdLabel = text(j, "nom_ud_label");
  u.reperePlan = text(j, "repere_plan");
  u.zone = text(j, "zone");
  u.substrat = text(j, "substrat");
  u.revetementApparent = text(j, "revetement_apparent");
  u.mesure1 = number(j, "mesure1");
  u.mesure2 = number(j, "mesure2");
  u.mesure3 = number(j, "mesure3");
  u.classement = integer(j, "classement", 0);
  u.raisonNonMesure = optText(j, "raison_non_mesure");
  u.typeDegradation = optText(j, "type_degradation");
  u.observations = text(j, "observations");
  if (const Json* photos = member(j, "photos")) {
    if (!photos->is_array()) wrongKind("photos");
    // Entries are taken in their text form whatever their kind, while photos itself must be an
    // array.
    for (const Json& p : *photos) u.photos << json::textForm(p);
  }
  u.deletedAt = optText(j, "deleted_at");
  return u;
}

Json UniteDiagCrep::toJson() const {
  Json j = Json::object();
  j["id"] = json::str(id);
  j["piece_nom"] = json::str(pieceNom);
  j["num_ud"] = numUd;
  j["nom_ud"] = json::str(nomUd);
  j["nom_ud_label"] = json::str(nomUdLabel);
  j["repere_plan"] = json::str(reperePlan);
  j["zone"] = json::str(zone);
  j["substrat"] = json::str(substrat);
  j["revetement_apparent"] = json::str(revetementApparent);
  j["mesure1"] = optNumber(mesure1);
  j["mesure2"] = optNumber(mesure2);
  j["mesure3"] = optNumber(mesure3);
  j["classement"] = classement;
  j["raison_non_mesure"] = optString(raisonNonMesure);
  j["type_degradation"] = optString(typeDegradation);
  j["observations"] = json::str(observations);
  Json photosJson = Json::array();
  for (const QString& p : photos) photosJson.push_back(json::str(p));
  j["photos"] = std::move(photosJson);
  // Left out when there is no value, where the other optional fields are written as null; fromJson
  // reads both the same way.
  if (deletedAt) j["deleted_at"] = json::str(*deletedAt);
  return j;
}

// The highest measure decides: a single one reaching the threshold is enough, whatever the other
// two. No measure at all gives -1, which classText shows as "NC".
int calculerClassementCrep(std::optional<double> m1, std::optional<double> m2, std::optional<double> m3,
                           const std::optional<QString>& typeDegradation) {
  QList<double> present;
  for (const auto& m : {m1, m2, m3})
    if (m) present << *m;
  if (present.isEmpty()) return -1;
  double max = 0.0;
  for (double m : present) max = std::max(max, m);
  // Strictly below: a highest measure equal to kSeuil is not class 0, and the degradation then
  // sets the class.
  if (max < crep::kSeuil) return 0;
  if (typeDegradation == crep::kEtatUsage) return 2;
  if (typeDegradation == crep::kDegrade) return 3;
  // Reached for a degradation that is absent or not one of the two above, kNonDegrade among them.
  return 1;
}
