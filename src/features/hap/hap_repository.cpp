#include "features/hap/hap_repository.h"

#include "data/dossier/dossier_db.h"
#include "features/hap/hap_carottes.h"
#include "features/shared/json_column_recovery.h"
#include "features/shared/survey_first_values.h"
#include "shared/clock.h"
#include "shared/random.h"

namespace {

constexpr const char* kColumn = "carottes_json";

// The stored list when it reads as a list of objects.
std::optional<QList<Json>> parseCarottes(const QString& text) {
  const Json parsed = json::tryParse(text);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  QList<Json> out;
  for (const Json& element : parsed) {
    if (!element.is_object()) return std::nullopt;
    out << element;
  }
  return out;
}

}  // namespace

HapRepository::HapRepository(std::shared_ptr<DossierDb> dossier)
    : dossier_(std::move(dossier)), table_(dossier_->db(), kTable) {}

QVariantMap HapRepository::diag() {
  // The visit date is the operator's to set: a row made when the screen opens has none.
  return table_.singleRow(surveyFirstValues(kTable));
}

void HapRepository::updateDiag(const ColumnValues& values) {
  ColumnValues written = values;
  for (const auto& [column, value] : values)
    if (column == QLatin1String("date_visite")) written.append({QString::fromLatin1(kDateAConfirmer), 0});
  table_.update(diag().value("id").toString(), written);
}

void HapRepository::confirmDateVisite() {
  table_.update(diag().value("id").toString(), {{QString::fromLatin1(kDateAConfirmer), 0}});
}

QList<Json> HapRepository::carottes() { return carottesOf(diag()); }

QList<Json> HapRepository::carottesOf(const QVariantMap& row) {
  const QVariant stored = row.value(kColumn);
  QList<Json> list = parseCarottes(stored.isNull() ? QStringLiteral("[]") : stored.toString()).value_or(QList<Json>{});
  for (Json& c : list) c = hap::ensureCouches(c);
  return list;
}

std::optional<QString> HapRepository::saveCarottes(const QList<Json>& carottes) {
  Json arr = Json::array();
  for (const Json& c : carottes) arr.push_back(c);
  const QVariantMap row = diag();
  return JsonColumnRecovery::replace(table_, dossier_->dir(), row.value("id").toString(), kColumn, row.value(kColumn),
                                     json::dump(arr),
                                     [](const QString& text) { return parseCarottes(text).has_value(); });
}

Json HapRepository::newCarotte(int index, double lat, double lng, const QString& reference) {
  const QTime now = Clock::nowDateTime().time();
  Json c = Json::object();
  c["id"] = json::str(newUuid());
  c["reference"] = json::str(reference.isEmpty() ? "Carotte " + QString::number(index + 1).rightJustified(2, '0') : reference);
  c["lat"] = lat;
  c["lng"] = lng;
  c["cp"] = "";
  c["commune"] = "";
  c["adresse"] = "";
  c["precision"] = "";
  c["date_prelevement"] = json::str(today());
  c["heure_prelevement"] = json::str(QString("%1 h %2").arg(now.hour()).arg(now.minute(), 2, 10, QLatin1Char('0')));
  c["epaisseur_totale"] = 10;
  c["revetement"] = "enrobé";
  c["photos"] = Json::array({nullptr, nullptr});
  hap::setAnalysisDefaults(c);
  c["couches"] = Json::array({hap::defaultCouche(1)});
  c["done"] = false;
  return c;
}

QString HapRepository::today() { return Clock::nowDateTime().date().toString(QStringLiteral("dd/MM/yyyy")); }
