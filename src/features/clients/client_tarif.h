#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "shared/json.h"

// One client-specific price line; it takes precedence over the global price list.
struct ClientTarif {
  QString codeProduit;
  QString label;
  std::optional<QString> typeDiagnostic;
  double prixHt = 0.0;
  double tva = 20.0;

  // Throws std::invalid_argument on a member of the wrong type.
  static ClientTarif fromJson(const Json& json);
  // Exactly "code_produit", "label", "type_diagnostic", "prix_ht", "tva"; numbers as reals.
  Json toJson() const;
  // The same keys as a map, as the pricing functions read it.
  QVariantMap toMap() const;
  bool operator==(const ClientTarif&) const = default;
};

// The diagnostic labels a client price line can be tied to: every label a
// mission's property can carry, and "Amiante", in the order the pickers offer them.
const QStringList& clientTarifDiagnosticTypes();

// The client's tariff list; any failure gives the empty list for the whole text.
QList<ClientTarif> parseTarifs(const QString& text);
// Compact JSON text of the list, as the column `tarifs_client` stores it.
QString encodeTarifs(const QList<ClientTarif>& list);
