#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "shared/json.h"

// What a report's name may say of the diagnostic itself; each is absent unless the
// report's kind fills it.
struct DiagNameResults {
  std::optional<int> nbAnomalies;        // electricite, gaz
  std::optional<QString> classeEnergie;  // dpe
  std::optional<double> valeurEnergie;
  std::optional<QString> classeGes;
  std::optional<double> valeurGes;
  std::optional<int> nbZpso;  // amiante
  std::optional<int> nbPrelevements;
  std::optional<int> nbUnites;  // plomb
  std::optional<int> nbPieces;  // mesurage
  std::optional<double> surface;
};

// The base name (no extension, never empty) of a report of that kind ("gaz",
// "electricite", "amiante", "plomb", "dpe", "mesurage", "hap", "termites", "facture",
// "multi"): the client's mask for the kind, else the kind's default, with its
// placeholders filled and the characters a file name cannot hold removed. Maps have
// snake_case keys.
QString buildDocumentFilename(const Json& bien, const Json& client, const QString& kind, const Json& mission,
                              const DiagNameResults& results = {});

// The client's mask for the kind (exact key, then any case, then an alias, then a
// key beginning with an alias), or nothing.
std::optional<QString> clientMask(const Json& client, const QString& kind);

// The anomalies of an electricity row, as its report counts them; 0 on anything unreadable.
int countAnomalies(const Json& row);
// Diagnostic units of a lead row; 0 on anything unreadable.
int countUnitesDiagnostic(const Json& row);

// The live rows of a dossier table as maps.
using DossierTableReader = std::function<QList<Json>(const QString& table)>;

// The base name of the report of that diagnostic key, with what its rows say: the
// figures the report itself states (the surface of the attestation's variant, "carrez"
// when empty; the gas anomalies of the installation and its appliances). A read that
// fails leaves the results not yet computed absent; the name is built all the same.
QString namedBaseFor(const QString& key, const Json& mission, const Json& client, const Json& bien,
                     const DossierTableReader& rows, const QString& variant = {});
