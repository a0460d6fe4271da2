/*
 * Makes the file name of a document from a mask with bracketed placeholders. namedBaseFor() reads
 * the survey results its kind needs into a DiagNameResults and passes them to
 * buildDocumentFilename(). That function takes the client's own mask if clientMask() finds one,
 * else the default of the kind, fills the placeholders and cleans the result. A value that is
 * missing becomes empty text, and clean() closes the gap it leaves, so a name comes out even for a
 * survey that is incomplete.
 */
#include "features/rapports/report_file_naming.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>
#include <exception>

#include "features/clients/nommage_rapports.h"
#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_survey.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/rapports/report_generation.h"
#include "shared/clock.h"
#include "shared/text_format.h"

namespace file_naming_detail {

// One kind of document: its key in the code, its default mask, the text for [DIAG], and the other
// words under which a client's settings may name it.
struct Kind {
  const char* key;
  const char* mask;  // nullptr: the generic mask
  const char* code;
  std::initializer_list<const char*> aliases;
};

// Aliases are compared with lower-cased keys, so they must be written in lower case. An entry
// without aliases can only be matched by its key. With its null mask, "hap" takes the generic one
// and gives "[REF]_HAP_[CLIENT]_[DATE]".
const Kind kKinds[] = {
    {"electricite", "[REF]_ELEC_[CLIENT]_[DATE]", "ELEC", {"elec", "électricité", "electricité"}},
    {"gaz", "[REF]_GAZ_[CLIENT]_[DATE]", "GAZ", {"gaz"}},
    {"amiante", "[REF]_AMIANTE_[CLIENT]_[DATE]", "AMIANTE", {"amiante"}},
    {"plomb", "[REF]_CREP_[CLIENT]_[DATE]", "CREP", {"plomb", "crep"}},
    {"dpe", "[REF]_DPE_[CLIENT]_[DATE]", "DPE", {"dpe", "énergie", "energie"}},
    {"mesurage", "[REF]_MESURAGE_[CLIENT]_[DATE]", "MESURAGE", {"mesurage", "surface", "surfaces"}},
    {"facture", "Facture_[REF]_[CLIENT]_[DATE]", "FACTURE", {}},
    {"multi", "[REF]_COMPLET_[CLIENT]_[DATE]", "COMPLET", {}},
    {"hap", nullptr, "HAP", {}},
};
constexpr const char* kGenericMask = "[REF]_[DIAG]_[CLIENT]_[DATE]";
constexpr int kMaxLength = 120;

// The comparison is exact, case included; an unknown key gives null, which callers must test.
const Kind* findKind(const QString& key) {
  for (const Kind& k : kKinds)
    if (key == QString::fromUtf8(k.key)) return &k;
  return nullptr;
}

QString field(const Json& map, const char* key) { return json::text(map, key); }

// "[REF]" and the like, any case, every occurrence, the value inserted as it is.
void fill(QString& name, const char* placeholder, const QString& value) {
  // The closing bracket is part of what is searched, so "[DATE]" does not touch "[DATE_FR]" and
  // "[AN]" does not touch "[NAN]".
  name.replace(QString::fromLatin1(placeholder), value, Qt::CaseInsensitive);
}

QString wholeNumber(const std::optional<double>& v) {
  // Rounds to the nearest whole number, halves away from zero: 142.5 gives "143". An absent value
  // gives empty text, not "0".
  return v ? QString::number(std::llround(*v)) : QString();
}

template <class T>
QString optNumber(const std::optional<T>& v) {
  return v ? QString::number(*v) : QString();
}

// The order matters. Forbidden characters go first, without a substitute; blanks become
// underscores before runs of underscores are merged, so "R1__ELEC_DU PONT_" becomes
// "R1_ELEC_DU_PONT". The ends are trimmed last, once all the separators are in place.
QString clean(QString name) {
  static const QRegularExpression forbidden(QStringLiteral("[/\\\\:*?\"<>|]"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  static const QRegularExpression underscores(QStringLiteral("_+"));
  static const QRegularExpression dashes(QStringLiteral("-+"));
  static const QRegularExpression edges(QStringLiteral("^[_-]+|[_-]+$"));
  name.remove(forbidden);
  name.replace(blanks, QStringLiteral("_"));
  name.replace(underscores, QStringLiteral("_"));
  name.replace(dashes, QStringLiteral("-"));
  name.remove(edges);
  if (name.size() > kMaxLength) {
    // A character outside the basic plane takes two units: never keep half of one.
    int cut = kMaxLength;
    if (name.at(cut - 1).isHighSurrogate()) --cut;
    name.truncate(cut);
  }
  // A mask made only of placeholders without values ends up empty here, and a file still needs a
  // name.
  return name.isEmpty() ? QStringLiteral("document") : name;
}

bool blank(const QString& s) { return s.trimmed().isEmpty(); }

}  // namespace file_naming_detail

// Searches from strict to loose: the exact key, the key in any case, an alias, then a key that
// begins with an alias. A blank mask is passed over at each stage, so a looser match can still
// answer. Nothing is returned when the client has no usable mask, and the caller then takes its
// default.
std::optional<QString> clientMask(const Json& client, const QString& kind) {
  using namespace file_naming_detail;
  const QString stored = field(client, "nommage_rapports");
  if (blank(stored)) return std::nullopt;
  const Json decoded = json::tryParse(stored);
  // Settings that are not a JSON object are treated as no settings, before the entries are parsed.
  if (decoded.is_discarded() || !decoded.is_object()) return std::nullopt;
  const QList<NommageRapports::Entry> entries = NommageRapports::parse(stored).entries();
  for (const auto& [key, mask] : entries)
    if (key == kind && !blank(mask)) return mask;
  const QString lowerKind = kind.toLower();
  for (const auto& [key, mask] : entries)
    if (key.toLower() == lowerKind && !blank(mask)) return mask;
  const Kind* k = findKind(kind);
  // A kind outside the table has no aliases, so the search ends after the two comparisons by key.
  if (!k) return std::nullopt;
  for (const auto& [key, mask] : entries)
    for (const char* alias : k->aliases)
      if (key.toLower() == QString::fromUtf8(alias) && !blank(mask)) return mask;
  // A pass of its own, so that a full alias anywhere in the list wins over a longer key placed
  // before it. For "plomb", the key "CREP avant vente" matches here through "crep".
  for (const auto& [key, mask] : entries)
    for (const char* alias : k->aliases)
      if (key.toLower().startsWith(QString::fromUtf8(alias)) && !blank(mask)) return mask;
  return std::nullopt;
}

QString buildDocumentFilename(const Json& bien, const Json& client, const QString& kind, const Json& mission,
                              const DiagNameResults& r) {
  using namespace file_naming_detail;
  const Kind* k = findKind(kind);
  // Two defaults in turn: the mask of the kind, then the generic one for an unknown kind or one
  // with a null mask.
  QString name = clientMask(client, kind)
                     .value_or(k && k->mask ? QString::fromUtf8(k->mask) : QString::fromLatin1(kGenericMask));
  // The dates in the name are those of the day the name is made, not of the visit.
  const QDate today = Clock::nowDateTime().date();
  const QString dd = QStringLiteral("%1").arg(today.day(), 2, 10, QChar('0'));
  const QString mm = QStringLiteral("%1").arg(today.month(), 2, 10, QChar('0'));
  const QString yyyy = QString::number(today.year());
  // Only these two kinds have a count of anomalies; for the others the four anomaly placeholders
  // are emptied, so a mask shared between kinds does not claim "NAN".
  const bool counted = kind == QLatin1String("electricite") || kind == QLatin1String("gaz");
  const int anomalies = r.nbAnomalies.value_or(0);

  fill(name, "[CLIENT]", field(client, "nom").toUpper());
  fill(name, "[PRENOM]", field(client, "prenom"));
  fill(name, "[INITIALES]", field(client, "initiales"));
  fill(name, "[VILLE]", field(bien, "ville").toUpper());
  fill(name, "[CP]", field(bien, "code_postal"));
  fill(name, "[REF]", field(mission, "reference"));
  fill(name, "[BC]", field(mission, "numero_bon_commande"));
  // An unknown kind is shown by its own key in capitals.
  fill(name, "[DIAG]", k ? QString::fromLatin1(k->code) : kind.toUpper());
  fill(name, "[LOT]", field(bien, "numero_lot"));
  fill(name, "[GROUPE]", field(bien, "numero_groupe"));
  fill(name, "[RESIDENCE]", field(bien, "nom_residence").toUpper());
  fill(name, "[ADRESSE]", (field(bien, "adresse_numero") + ' ' + field(bien, "adresse_rue")).trimmed());
  // clean() later removes the slashes, so 5 March 2026 ends up as "05032026", the same as [DATE].
  // The forms with dashes keep their separators.
  fill(name, "[DATE_FR]", dd + '/' + mm + '/' + yyyy);
  fill(name, "[DATE_EN]", yyyy + '-' + mm + '-' + dd);
  fill(name, "[DATE_TIRET]", dd + '-' + mm + '-' + yyyy);
  fill(name, "[DATE_NUM]", yyyy + mm + dd);
  fill(name, "[DATE]", dd + mm + yyyy);
  fill(name, "[PHOTO_BIEN]", QString());
  // With 3 anomalies these four give "AN", "3", "AN" and nothing; with 0 they give "NAN", "0",
  // nothing and "NAN".
  fill(name, "[ANOMALIENAN]", counted ? (anomalies > 0 ? QStringLiteral("AN") : QStringLiteral("NAN")) : QString());
  fill(name, "[NB_AN]", counted ? QString::number(anomalies) : QString());
  fill(name, "[AN]", counted && anomalies > 0 ? QStringLiteral("AN") : QString());
  fill(name, "[NAN]", counted && anomalies == 0 ? QStringLiteral("NAN") : QString());
  fill(name, "[DPE]", r.classeEnergie.value_or(QString()));
  fill(name, "[VAL_DPE]", wholeNumber(r.valeurEnergie));
  fill(name, "[GES]", r.classeGes.value_or(QString()));
  fill(name, "[VAL_GES]", wholeNumber(r.valeurGes));
  fill(name, "[NB_ZPSO]", optNumber(r.nbZpso));
  fill(name, "[NB_PREL]", optNumber(r.nbPrelevements));
  fill(name, "[NB_UD]", optNumber(r.nbUnites));
  fill(name, "[SURFACE]", r.surface ? text_format::fixed(*r.surface, 2) : QString());
  fill(name, "[NB_PIECES]", optNumber(r.nbPieces));
  return clean(name);
}

// A row that is not an object counts as 0, which covers the null that namedBaseFor() passes for an
// empty table. The grid is needed twice: to read the stored points, then to count over them.
int countAnomalies(const Json& row) {
  if (!row.is_object()) return 0;
  const Json grid = reportAssetList("assets/data/electricite/gridData.json", "NFC16600_GRID");
  return elecReleve(
             elecPointsLus(ReportBuilders::jsonList(row.value("points_controle", Json())), json::text(row, "grille"), grid),
             grid)
      .anomalies;
}

// Adds up both layouts a row may hold: 3 objects in `uds_json` and two sections of 4 and 2 units
// give 9. A missing, null or unreadable list counts as empty.
int countUnitesDiagnostic(const Json& row) {
  if (!row.is_object()) return 0;
  const auto listOf = [&](const char* key) {
    const Json v = row.contains(key) && !row.at(key).is_null() ? json::tryParse(json::textForm(row.at(key))) : Json();
    return v.is_array() ? v : Json::array();
  };
  int n = 0;
  // The lead survey keeps its units in one flat list.
  for (const Json& u : listOf("uds_json"))
    if (u.is_object()) ++n;
  for (const Json& s : listOf("sections_json"))
    if (s.is_object() && s.contains("unites") && s.at("unites").is_array()) n += int(s.at("unites").size());
  return n;
}

// The key selects which results are read; a kind without a branch, such as an invoice, reads none
// and is named from mission, client and property alone.
QString namedBaseFor(const QString& key, const Json& mission, const Json& client, const Json& bien,
                     const DossierTableReader& rows, const QString& variant) {
  DiagNameResults r;
  const auto first = [&](const char* table) {
    const QList<Json> list = rows(QString::fromLatin1(table));
    // An empty table gives null, not an empty object, so the is_object() tests further on can tell
    // that there is no survey.
    return list.isEmpty() ? Json(nullptr) : list.first();
  };
  const auto number = [](const Json& row, const char* column) -> std::optional<double> {
    if (!row.is_object() || !row.contains(column) || row.at(column).is_null()) return std::nullopt;
    // Throwing stops the reading of further results; the catch below keeps those already stored.
    if (!row.at(column).is_number()) throw std::runtime_error("valeur non numérique");
    return row.at(column).get<double>();
  };
  try {
    if (key == QLatin1String("electricite")) {
      r.nbAnomalies = countAnomalies(first("diag_electricite"));
    } else if (key == QLatin1String("gaz")) {
      const Json diag = first("diag_gaz");
      r.nbAnomalies = diag.is_object()
                          ? gazReleve(gazPointsLus(ReportBuilders::jsonList(diag.value("points_controle", Json())),
                                                   json::text(diag, "grille")),
                                      rows(QStringLiteral("gaz_appareils")),
                                      reportAssetList("assets/data/gaz/gridData.json", "NFP45500_GRID"),
                                      reportAssetList("assets/data/gaz/appareilsData.json", "APPAREILS_GAZ_DEFINITIONS"),
                                      isGazGpl(json::text(diag, "type_gaz")))
                                .anomalies()
                          : 0;
    } else if (key == QLatin1String("dpe")) {
      const Json d = first("diag_dpe");
      QString classe = json::text(d, "classe_energie");
      if (classe.isEmpty()) classe = json::text(d, "classe_dpe");
      if (!classe.isEmpty()) r.classeEnergie = classe;
      // The order of these reads decides what survives a failure: if `cep_m2_an` is stored as
      // text, the energy class is already kept, but both GES values stay out of the name.
      r.valeurEnergie = number(d, "cep_m2_an");
      if (!json::text(d, "classe_ges").isEmpty()) r.classeGes = json::text(d, "classe_ges");
      r.valeurGes = number(d, "eges_m2_an");
    } else if (key == QLatin1String("amiante")) {
      // Zones and samples of every survey come in the same tables, so only those carrying the id
      // of the first survey are counted.
      const QString diagId = json::text(first("diag_amiante"), "id");
      int zones = 0, samples = 0;
      for (const Json& z : rows(QStringLiteral("zpso_amiante")))
        if (json::text(z, "diag_id") == diagId) ++zones;
      r.nbZpso = zones;
      for (const Json& p : rows(QStringLiteral("prelevement_amiante")))
        if (json::text(p, "diag_id") == diagId) ++samples;
      r.nbPrelevements = samples;
    } else if (key == QLatin1String("plomb")) {
      r.nbUnites = countUnitesDiagnostic(first("diag_crep"));
    } else if (key == QLatin1String("mesurage")) {
      const QList<Json> pieces = rows(QStringLiteral("pieces_mesures"));
      r.nbPieces = int(pieces.size());
      // The total the attestation states: its variant's surfaces of the measured rooms.
      const bool carrez = variant.isEmpty() || variant == QLatin1String("carrez");
      // An empty variant counts as "carrez"; any other name adds up the habitable surfaces.
      double surface = 0;
      for (const Json& p : pieces) {
        const SurfaceTotaux t = MesurageRepository::countedTotaux(p);
        surface += carrez ? t.carrez : t.habitable;
      }
      r.surface = surface;
    }
  } catch (const std::exception&) {
    // What was read stands; the rest stays out of the name.
  }
  // Placed after the catch, so a failed read still gives a name.
  return buildDocumentFilename(bien, client, key, mission, r);
}
