/*
 * Keeps the inventory behind a building survey: wall, floor and ceiling types, joinery types with
 * their counts per orientation, and thermal bridges. Fixed lists supply the allowed keys, labels
 * and code prefixes, and the editing methods check a key against them before writing. Rows are
 * read and written through repo_, and derived values (gross area, coefficient b, bridge length)
 * are worked out from the row as stored, so an input has to be written before its result is
 * computed. A flag on the row tells a computed value from one entered by hand. Counts are summed
 * by DpeicComptages, which works on rows already read.
 */
#include "features/dpeic/dpeic_inventaire.h"

#include <stdexcept>

#include "features/dpeic/dpeic_repository.h"
#include "shared/text_format.h"

namespace {

// An absent number becomes a null QVariant, so clearing a field stores no value rather than 0.
QVariant inventaireOptional(std::optional<double> v) { return v ? QVariant(*v) : QVariant(); }

}  // namespace

// Null and text that does not convert both give nullopt, which keeps "not filled in" distinct from
// a stored 0.
std::optional<double> DpeicInventaire::decimal(const QVariant& stored) {
  if (stored.isNull()) return std::nullopt;
  bool ok = false;
  const double d = stored.toDouble(&ok);
  return ok ? std::optional<double>(d) : std::nullopt;
}

const QStringList& DpeicInventaire::orientations() {
  static const QStringList list{"Nord", "NE", "Est", "SE", "Sud", "SO", "Ouest", "NO"};
  return list;
}

// The key is what the nature column stores; the last entry is the prefix that changerNature uses
// for the code. That prefix must not be empty, because an empty one is read there as an unknown
// nature.
const QList<DpeicInventaire::Nature>& DpeicInventaire::natures() {
  static const QList<Nature> list{{"fenetre", "Fenêtre", "F"},
                                  {"porte-fenetre", "Porte-fenêtre", "PF"},
                                  {"fenetre-toit", "Fenêtre de toit (Velux)", "V"},
                                  {"baie-vitree", "Baie vitrée", "B"},
                                  {"porte", "Porte", "P"},
                                  {"porte-entree", "Porte d'entrée", "PE"}};
  return list;
}

// An unknown key comes back unchanged, so a row with an unlisted nature still shows something.
QString DpeicInventaire::natureLabel(const QString& nature) {
  for (const Nature& n : natures())
    if (n.key == nature) return n.label;
  return nature;
}

// The first entry is the key callers pass, the last the type_paroi given to a new row. They differ
// for walls: "mur" creates a "mur-exterieur".
const QList<DpeicInventaire::Kind>& DpeicInventaire::kinds() {
  static const QList<Kind> list{
      {"mur", "Murs", "Mur", "Mur", "M", "mur-exterieur"},
      {"plancher-bas", "Planchers bas", "Plancher bas", "Plancher bas", "PB", "plancher-bas"},
      {"plancher-haut", "Plafonds / planchers hauts", "Plafond", "Plancher haut", "PH", "plancher-haut"}};
  return list;
}

// Throws on an unknown key, so callers use the result unchecked. The reference points into the
// static list and stays valid.
const DpeicInventaire::Kind& DpeicInventaire::kind(const QString& key) {
  for (const Kind& k : kinds())
    if (k.key == key) return k;
  throw std::runtime_error(("Type de paroi inconnu : " + key).toStdString());
}

const QList<dpeic::KeyLabel>& DpeicInventaire::typesMur() {
  static const QList<dpeic::KeyLabel> list{{"mur-exterieur", "Mur extérieur"}, {"mur-lnc", "Mur LNC"}, {"mitoyen", "Mitoyen"}};
  return list;
}

const QList<dpeic::KeyLabel>& DpeicInventaire::pontLabels() {
  static const QList<dpeic::KeyLabel> list{{"menuiserie", "Menuiserie"},
                                           {"plancher-bas", "Plancher bas"},
                                           {"plancher-haut", "Plancher haut"},
                                           {"plancher-intermediaire", "Plancher intermédiaire"},
                                           {"refend", "Refend"},
                                           {"autre", "Autre"}};
  return list;
}

// Each area is weighted by 0.5 when insulated and 2.0 when not, and b is the aue share of the
// total. With aiu = 10 uninsulated and aue = 20 insulated: 0.5 × 20 / (2 × 10 + 0.5 × 20) = 10 /
// 30, about 0.33.
double DpeicInventaire::coefficientB(std::optional<double> aiu, std::optional<double> aue, bool aiuIsolee,
                                     bool aueIsolee) {
  const double a = aiu.value_or(0);
  const double e = aue.value_or(0);
  // Tested before aue, so two missing areas give 1, not 0. Past both tests the two areas are
  // positive and the divisor cannot be zero.
  if (!(a > 0)) return 1;
  if (!(e > 0)) return 0;
  const double uiu = aiuIsolee ? 0.5 : 2.0;
  const double uue = aueIsolee ? 0.5 : 2.0;
  return uue * e / (uiu * a + uue * e);
}

std::vector<SqlRow> DpeicInventaire::paroisOf(const QString& kindKey) {
  // Walls span three type_paroi values, the same as in typesMur(), so a type added there has to be
  // added to this query too. The other kinds match a single value.
  if (kind(kindKey).key == "mur")
    return repo_.list(DpeicRepository::kParoisTypes, "type_paroi IN (?, ?, ?)", {"mur-exterieur", "mur-lnc", "mitoyen"});
  return repo_.list(DpeicRepository::kParoisTypes, "type_paroi = ?", {kind(kindKey).typeParoi});
}

QString DpeicInventaire::ajouterParoi(const QString& kindKey, const QString& orientation) {
  const Kind& k = kind(kindKey);
  ColumnValues values{{"code", repo_.nextCode(DpeicRepository::kParoisTypes, k.prefix)}, {"type_paroi", k.typeParoi}};
  // Only walls get an orientation; for floors and ceilings the argument is ignored.
  if (k.key == "mur") values << qMakePair(QString("orientation"), QVariant(orientation));
  return repo_.insert(DpeicRepository::kParoisTypes, values);
}

// Returns true only when the gross area was rewritten. The typed dimension is stored either way,
// but if the other one is missing or not above zero, surface_brute is left as it was.
bool DpeicInventaire::setDimension(const QString& paroiId, const QString& column, std::optional<double> value) {
  if (column != "longueur" && column != "hauteur")
    throw std::runtime_error(("Dimension inconnue : " + column).toStdString());
  repo_.update(DpeicRepository::kParoisTypes, paroiId, {{column, inventaireOptional(value)}});
  // Read back after the update, so the product uses the new dimension together with the stored
  // other one.
  const auto row = repo_.byId(DpeicRepository::kParoisTypes, paroiId);
  if (!row) return false;
  const auto longueur = decimal(row->value("longueur"));
  const auto hauteur = decimal(row->value("hauteur"));
  if (!longueur || !hauteur || !(*longueur > 0) || !(*hauteur > 0)) return false;
  // To the cm², as shown: the product of two decimals is rarely exact in binary (12 × 21 = 251.99999999999997).
  repo_.update(DpeicRepository::kParoisTypes, paroiId, {{"surface_brute", text_format::roundCents(*longueur * *hauteur)}});
  return true;
}

void DpeicInventaire::setCoefficientBInput(const QString& paroiId, const QString& column, const QVariant& value) {
  static const QStringList inputs{"aiu", "aue", "aiu_isolee", "aue_isolee"};
  if (!inputs.contains(column)) throw std::runtime_error(("Colonne inconnue : " + column).toStdString());
  repo_.update(DpeicRepository::kParoisTypes, paroiId, {{column, value}});
  const auto row = repo_.byId(DpeicRepository::kParoisTypes, paroiId);
  // The input is kept on any wall type, but b is derived for "mur-lnc" only.
  if (!row || row->value("type_paroi").toString() != "mur-lnc") return;
  // A coefficient set by hand wins over the computed one. A null flag counts as not set.
  if (DpeicRepository::wholeNumber(row->value("coefficient_b_override")).value_or(0) == 1) return;
  const double b = coefficientB(decimal(row->value("aiu")), decimal(row->value("aue")),
                                DpeicRepository::wholeNumber(row->value("aiu_isolee")).value_or(0) == 1,
                                DpeicRepository::wholeNumber(row->value("aue_isolee")).value_or(0) == 1);
  repo_.update(DpeicRepository::kParoisTypes, paroiId, {{"coefficient_b", b}, {"coefficient_b_override", 0}});
}

QString DpeicInventaire::ajouterMenuiserie() {
  return repo_.insert(DpeicRepository::kMenuiseriesTypes,
                      {{"nature", "fenetre"}, {"code", repo_.nextCode(DpeicRepository::kMenuiseriesTypes, "F")}});
}

void DpeicInventaire::changerNature(const QString& menuiserieId, const QString& nature) {
  QString prefix;
  for (const Nature& n : natures())
    if (n.key == nature) prefix = n.prefix;
  // Checked before the first update, so an unknown nature leaves the row untouched.
  if (prefix.isEmpty()) throw std::runtime_error(("Nature inconnue : " + nature).toStdString());
  repo_.update(DpeicRepository::kMenuiseriesTypes, menuiserieId, {{"nature", nature}});
  // The code starts with the nature's prefix, so a new nature needs a new code: a window turned
  // into a door goes from an F code to a P code.
  repo_.update(DpeicRepository::kMenuiseriesTypes, menuiserieId,
               {{"code", repo_.nextCode(DpeicRepository::kMenuiseriesTypes, prefix)}});
}

// Several rows may exist for the same joinery and orientation; their counts add up, and an
// unreadable count is taken as 0.
int DpeicComptages::nb(const QString& menuiserieId, const QString& orientation) const {
  int total = 0;
  for (const SqlRow& c : rows_)
    if (c.value("menuiserie_type_id").toString() == menuiserieId && c.value("orientation").toString() == orientation)
      total += int(DpeicRepository::wholeNumber(c.value("nb")).value_or(0));
  return total;
}

// The first matching row decides, even if its link is empty. lierParoi writes the same wall to
// every matching row, which keeps them in agreement.
QString DpeicComptages::paroi(const QString& menuiserieId, const QString& orientation) const {
  for (const SqlRow& c : rows_)
    if (c.value("menuiserie_type_id").toString() == menuiserieId && c.value("orientation").toString() == orientation)
      return c.value("paroi_type_id").toString();
  return {};
}

// Reads all counts in one query, for callers that need many cells; comptage queries for a single
// one.
DpeicComptages DpeicInventaire::comptages() { return DpeicComptages(repo_.list(DpeicRepository::kComptages)); }

int DpeicInventaire::comptage(const QString& menuiserieId, const QString& orientation) {
  return DpeicComptages(repo_.list(DpeicRepository::kComptages, "menuiserie_type_id = ? AND orientation = ?",
                                   {menuiserieId, orientation}))
      .nb(menuiserieId, orientation);
}

// Runs one query per listed orientation, so rows whose orientation is not in orientations() are
// left out.
int DpeicInventaire::totalComptage(const QString& menuiserieId) {
  int total = 0;
  for (const QString& o : orientations()) total += comptage(menuiserieId, o);
  return total;
}

void DpeicInventaire::setComptage(const QString& menuiserieId, const QString& orientation, int nb) {
  const auto rows = repo_.list(DpeicRepository::kComptages, "menuiserie_type_id = ? AND orientation = ?",
                               {menuiserieId, orientation});
  if (rows.empty()) {
    if (nb > 0)
      repo_.insert(DpeicRepository::kComptages,
                   {{"menuiserie_type_id", menuiserieId}, {"orientation", orientation}, {"nb", nb}});
    return;
  }
  // The first row absorbs the change and the duplicates keep their counts. With rows of 3 and 2
  // and a requested total of 7, others is 2 and the first row becomes 5.
  qint64 others = 0;
  for (size_t i = 1; i < rows.size(); ++i) others += DpeicRepository::wholeNumber(rows[i].value("nb")).value_or(0);
  const QString id = rows.front().value("id").toString();
  const qint64 first = nb - others;
  // With the same rows and a total of 2, nothing is left for the first row and it is deleted,
  // along with the wall link it held. An unchanged count causes no write.
  if (first <= 0) repo_.remove(DpeicRepository::kComptages, id);
  else if (first != DpeicRepository::wholeNumber(rows.front().value("nb")).value_or(0))
    repo_.update(DpeicRepository::kComptages, id, {{"nb", first}});
}

std::vector<SqlRow> DpeicInventaire::paroisPorteuses(const std::vector<SqlRow>& murs, const std::vector<SqlRow>& plafonds,
                                                     const QString& orientation) {
  std::vector<SqlRow> out;
  for (const SqlRow& p : murs) {
    const QString o = p.value("orientation").toString();
    // A wall without orientation is offered for every side. Labels are compared rather than raw
    // values, so two spellings with the same label match.
    if (o.isEmpty() || dpeic::orientationLabel(o) == dpeic::orientationLabel(orientation)) out.push_back(p);
  }
  // Ceilings follow the walls, unfiltered by orientation.
  out.insert(out.end(), plafonds.begin(), plafonds.end());
  return out;
}

QString DpeicInventaire::paroiDeComptage(const QString& menuiserieId, const QString& orientation) {
  return DpeicComptages(repo_.list(DpeicRepository::kComptages, "menuiserie_type_id = ? AND orientation = ?",
                                   {menuiserieId, orientation}))
      .paroi(menuiserieId, orientation);
}

void DpeicInventaire::lierParoi(const QString& menuiserieId, const QString& orientation, const QString& paroiId) {
  // Checked before any write, so a wall deleted meanwhile cannot be linked. An empty id skips the
  // check and removes the link.
  if (!paroiId.isEmpty() && !repo_.byId(DpeicRepository::kParoisTypes, paroiId))
    throw std::runtime_error("Cette paroi n'existe plus : choisissez-en une autre.");
  const QVariant paroi = paroiId.isEmpty() ? QVariant() : QVariant(paroiId);
  const auto rows = repo_.list(DpeicRepository::kComptages, "menuiserie_type_id = ? AND orientation = ?",
                               {menuiserieId, orientation});
  if (rows.empty()) {
    // A wall can be chosen before anything is counted: a row with a count of 0 holds the link, and
    // setComptage later updates that row.
    if (!paroiId.isEmpty())
      repo_.insert(DpeicRepository::kComptages, {{"menuiserie_type_id", menuiserieId},
                                                 {"orientation", orientation},
                                                 {"paroi_type_id", paroi},
                                                 {"nb", 0}});
    return;
  }
  for (const SqlRow& c : rows) repo_.update(DpeicRepository::kComptages, c.value("id").toString(), {{"paroi_type_id", paroi}});
}

QString DpeicInventaire::ajouterPont(const QString& typePont) {
  double psi = 0;
  // A separate flag is needed because psi = 0 alone would not tell a found kind from an unknown
  // one.
  bool known = false;
  for (const auto& k : dpeic::pontKinds())
    if (k.key == typePont) {
      psi = k.psiDefaut;
      known = true;
    }
  if (!known) throw std::runtime_error(("Pont thermique inconnu : " + typePont).toStdString());
  return repo_.insert(DpeicRepository::kPonts, {{"type_pont", typePont},
                                                {"psi", psi},
                                                {"longueur", repo_.longueurAutoPont(typePont)},
                                                {"calcul_auto", 1}});
}

// Clearing calcul_auto marks the length as entered by hand, even when it is emptied;
// recalculerPont sets the flag again.
void DpeicInventaire::setLongueurPont(const QString& pontId, std::optional<double> longueur) {
  repo_.update(DpeicRepository::kPonts, pontId, {{"longueur", inventaireOptional(longueur)}, {"calcul_auto", 0}});
}

// Replaces a hand-entered length with the computed one for the bridge's stored type. psi is left
// alone, and a bridge that no longer exists is ignored.
void DpeicInventaire::recalculerPont(const QString& pontId) {
  const auto row = repo_.byId(DpeicRepository::kPonts, pontId);
  if (!row) return;
  repo_.update(DpeicRepository::kPonts, pontId,
               {{"longueur", repo_.longueurAutoPont(row->value("type_pont").toString())}, {"calcul_auto", 1}});
}
