#include "features/termites/termites_repository.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "data/db/sqlite_db.h"
#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "features/shared/survey_conclusion.h"
#include "shared/clock.h"
#include "shared/random.h"

namespace {

// Description keys and the element their finding is given, in import order.
const QList<std::pair<QString, QString>>& importLabels() {
  static const QList<std::pair<QString, QString>> all{
      {"sol", "Sol / plancher"},     {"plinthes", "Plinthes"},
      {"plafond", "Plafond"},        {"mur", "Murs / cloisons"},
      {"portes", "Portes / huisseries"}, {"fenetres", "Fenêtres / menuiseries"},
      {"volets", "Volets"},          {"garde_corps", "Garde-corps"},
      {"embrasures", "Embrasures"},  {"extras", "Autre"}};
  return all;
}

QString textOf(const Json& v) { return v.is_null() ? QString() : json::textForm(v); }

QString memberText(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? QString() : textOf(*it).trimmed();
}

QList<QVariantMap> maps(const std::vector<SqlRow>& rows) {
  QList<QVariantMap> out;
  for (const SqlRow& r : rows) out << r.toMap();
  return out;
}

}  // namespace

TermitesRepository::TermitesRepository(std::shared_ptr<DossierDb> dossier)
    : dossier_(std::move(dossier)),
      diagTable_(dossier_->db(), kDiagTable),
      constatsTable_(dossier_->db(), kConstatsTable) {}

SqliteDb& TermitesRepository::db() { return dossier_->db(); }

QVariantMap TermitesRepository::diag() { return diagTable_.singleRow(); }

void TermitesRepository::updateDiag(const ColumnValues& values) {
  diagTable_.update(diag().value("id").toString(), values);
}

bool TermitesRepository::hasInfestation() {
  return db().scalar("SELECT count(*) c FROM termites_constats WHERE resultat = 'indice'").toInt() > 0;
}

TermitesRepository::PlaceCounts TermitesRepository::counts() { return countsOf(tallies()); }

namespace {

// The columns of a finding's tally, in the order tallyOf() reads them.
QString tallySql(const char* where) {
  return QStringLiteral("SELECT id, piece_id, zone, resultat, resultat_saisi FROM termites_constats%1")
      .arg(QLatin1String(where));
}

// Read by the reports' own rule: the counts shown are those the report states.
TermitesRepository::Tally tallyOf(const SqliteStatement& row) {
  using survey_conclusion::ResultatTermite;
  const ResultatTermite r = survey_conclusion::resultatTermite(row.getText(3), row.getDouble(4) == 1);
  return {row.getText(1), row.getText(2), r == ResultatTermite::indice, r == ResultatTermite::aExaminer};
}

}  // namespace

QHash<QString, TermitesRepository::Tally> TermitesRepository::tallies() {
  QHash<QString, Tally> out;
  SqliteStatement rows(db(), tallySql(""));
  while (rows.step()) out.insert(rows.getText(0), tallyOf(rows));
  return out;
}

std::optional<TermitesRepository::Tally> TermitesRepository::tally(const QString& id) {
  SqliteStatement row(db(), tallySql(" WHERE id = ?"));
  row.bindText(1, id);
  if (!row.step()) return std::nullopt;
  return tallyOf(row);
}

TermitesRepository::PlaceCounts TermitesRepository::countsOf(const QHash<QString, Tally>& tallies) {
  PlaceCounts out;
  for (const Tally& t : tallies)
    for (Counts* c : {&out.pieces[t.pieceId], &out.zones[t.zone]}) {
      ++c->constats;
      c->indices += t.indice;
      c->aExaminer += t.aExaminer;
    }
  return out;
}

QList<QVariantMap> TermitesRepository::constats(const std::optional<QString>& pieceId,
                                                const std::optional<QString>& zone) {
  QString sql = "SELECT * FROM termites_constats";
  QStringList where;
  QVariantList params;
  if (pieceId) {
    where << "piece_id = ?";
    params << *pieceId;
  }
  if (zone) {
    where << "zone = ?";
    params << *zone;
  }
  if (!where.isEmpty()) sql += " WHERE " + where.join(" AND ");
  return maps(db().select(sql + " ORDER BY ordre, updated_at", params));
}

std::optional<QVariantMap> TermitesRepository::constat(const QString& id) {
  if (auto row = db().selectOne("SELECT * FROM termites_constats WHERE id = ?", {id})) return row->toMap();
  return std::nullopt;
}

QString TermitesRepository::addConstat(const QString& element, const std::optional<QString>& pieceId,
                                       const QString& zone, const QString& materiau) {
  const QString id = newUuid();
  db().execute(
      "INSERT INTO termites_constats (id, updated_at, zone, piece_id, element, materiau, resultat, ordre) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, (SELECT COALESCE(MAX(ordre),0)+1 FROM termites_constats))",
      {id, timestamps::isoUtcNow(), zone, pieceId ? QVariant(*pieceId) : QVariant(), element, materiau,
       QString::fromLatin1(survey_conclusion::kTermiteAExaminer)});
  return id;
}

void TermitesRepository::updateConstat(const QString& id, const ColumnValues& values) {
  ColumnValues stored = values;
  // A result written here is the operator's.
  if (std::any_of(values.begin(), values.end(), [](const auto& v) { return v.first == QLatin1String("resultat"); }))
    stored.append({QStringLiteral("resultat_saisi"), 1});
  constatsTable_.update(id, stored);
}

void TermitesRepository::removeConstat(const QString& id) {
  db().execute("DELETE FROM termites_constats WHERE id = ?", {id});
}

QList<QVariantMap> TermitesRepository::nonVisitees() {
  return maps(db().select("SELECT * FROM termites_parties_non_visitees"));
}

void TermitesRepository::addNonVisitee(const QString& partie, const QString& justification) {
  db().execute("INSERT INTO termites_parties_non_visitees (id, partie, justification) VALUES (?, ?, ?)",
               {newUuid(), partie, justification});
}

void TermitesRepository::removeNonVisitee(const QString& id) {
  db().execute("DELETE FROM termites_parties_non_visitees WHERE id = ?", {id});
}

QString TermitesRepository::descValue(const Json& descriptif, const QString& key) {
  if (!descriptif.is_object()) return {};
  const auto value = descriptif.find(json::str(key));
  if (key == QLatin1String("extras")) {
    // Each extra as "label : value", or the one of the two that is filled.
    if (value == descriptif.end() || !value->is_array()) return {};
    QStringList parts;
    for (const Json& extra : *value) {
      if (!extra.is_object()) continue;
      const QString label = memberText(extra, "label");
      const QString text = memberText(extra, "value");
      if (!label.isEmpty() && !text.isEmpty())
        parts << label + " : " + text;
      else if (!label.isEmpty() || !text.isEmpty())
        parts << label + text;
    }
    return parts.join(" ; ");
  }
  const auto list = descriptif.find(json::str(key + "_list"));
  if (list != descriptif.end() && list->is_array() && !list->empty()) {
    QStringList kept;
    for (const Json& v : *list)
      if (!textOf(v).trimmed().isEmpty()) kept << textOf(v);
    return kept.join(" ; ");
  }
  return value == descriptif.end() ? QString() : textOf(*value).trimmed();
}

int TermitesRepository::importDescriptifBien() {
  QHash<QString, Json> descriptions;
  for (const SqlRow& row : db().select("SELECT nom, descriptif_json FROM pieces_mesures WHERE deleted_at IS NULL")) {
    const QVariant raw = row.value("descriptif_json");
    const Json d = json::tryParse(raw.isNull() ? QStringLiteral("{}") : raw.toString());
    if (d.is_discarded() || !d.is_object()) continue;
    descriptions.insert(DescriptifRepository::nameKey(row.value("nom").toString()), d);
  }
  if (descriptions.isEmpty()) return 0;

  DescriptifRepository tree(dossier_);
  int count = 0;
  for (const SqlRow& batiment : tree.batiments())
    for (const SqlRow& niveau : tree.niveaux(batiment.value("id").toString()))
      for (const SqlRow& piece : tree.pieces(niveau.value("id").toString())) {
        const auto d = descriptions.constFind(DescriptifRepository::nameKey(piece.value("nom").toString()));
        if (d == descriptions.cend()) continue;
        const QString pieceId = piece.value("id").toString();
        QSet<QString> known;
        for (const QVariantMap& c : constats(pieceId)) known.insert(c.value("element").toString());
        for (const auto& [key, element] : importLabels()) {
          if (known.contains(element)) continue;
          const QString materiau = descValue(*d, key);
          if (materiau.isEmpty()) continue;
          addConstat(element, pieceId, "batiment", materiau);
          ++count;
        }
      }
  return count;
}

QStringList TermitesRepository::parseIndices(const QString& text) {
  const Json parsed = json::tryParse(text);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  QStringList out;
  for (const Json& v : parsed) out << json::textForm(v);
  return out;
}

QString TermitesRepository::encodeIndices(const QStringList& names) {
  Json list = Json::array();
  for (QString name : names) list.push_back(json::str(name.remove('"')));
  return json::dump(list);
}

QString TermitesRepository::encodePhotos(const QStringList& paths) {
  Json list = Json::array();
  for (const QString& path : paths) list.push_back(json::str(path));
  return json::dump(list);
}
