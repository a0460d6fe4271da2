#include "features/diagnostiqueur/diagnostiqueur_list_item.h"

#include "data/db/tables/diagnostiqueurs_table.h"
#include "shared/json.h"

QString DiagnostiqueurListItem::certificationBadge() const {
  if (certifications < 1) return {};
  return QStringLiteral("%1 certification%2").arg(certifications).arg(certifications > 1 ? "s" : "");
}

DiagnostiqueurListItem DiagnostiqueurListItem::from(const Diagnostiqueur& d) {
  DiagnostiqueurListItem item;
  item.id = d.id;
  item.title = (d.prenom + ' ' + d.nom).trimmed();
  if (item.title.isEmpty()) item.title = d.raisonSociale;
  item.subtitle = d.raisonSociale.isEmpty() ? d.email : d.raisonSociale;
  const Json certs = json::tryParse(d.certificationsJson);
  item.certifications = !certs.is_discarded() && certs.is_array() ? static_cast<int>(certs.size()) : 0;
  item.insured = d.assuranceJson && d.assuranceJson->size() > 4;
  return item;
}
