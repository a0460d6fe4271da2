#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "features/rapports/report_builders.h"
#include "features/termites/termites_releve.h"
#include "shared/json.h"

class DriftDb;
class SqliteDb;

// A map's keys from camelCase to snake_case ("codePostal" -> "code_postal"); values
// are kept as they are.
Json snakeMap(const Json& map);

// What every report of a mission is built from: the mission, its client, its first
// property (each empty when not found) and the current profile with its
// `certifications` list and `appareil_xrf` object decoded. Nothing when the
// mission or the profile is missing.
std::optional<ReportRecords> buildReportContext(DriftDb& db, const QString& missionId);

// The profile's insurance (`assurance_json`) as an object; an empty one when it is
// absent or unreadable.
Json profileInsurance(const Json& profile);
// A certificate as every report prints it, PDF and Word alike: "Gaz — Bureau Veritas,
// n° CERT-118, depuis le 01/02/2024, valable jusqu'au 01/02/2031".
QString certificationLine(const Json& certification);
// The insurance as every report prints it: "Hiscox, contrat n° RC-42, valable du
// 01/01/2026 au 31/12/2026"; "Aucune assurance enregistrée" without its company.
QString insuranceLine(const Json& insurance);

// The live rows of a dossier table (those without `deleted_at` when the table has
// that column), optionally only those whose column holds value. The table must be
// one the reports read; any failure gives an empty list.
QList<Json> dossierRows(SqliteDb& db, const QString& table, const QString& column = {}, const QString& value = {});

// The live gas appliances, each with "localisation" set to the name of its room (empty
// when it has none).
QList<Json> gazAppareilsLocalises(SqliteDb& db);

// The word a certification's domain ("domaine", else "type") holds, lower-cased, for a
// report kind ("lec" matches "Électricité"); empty for a kind that needs none.
QString certificationKeyword(const QString& type);
// The profile's certifications (its decoded `certifications`, else `certifications_json`).
QList<Json> profileCertifications(const Json& profile);
// True when a certification of the profile covers that report kind, or the kind needs none.
bool hasCertificationFor(const Json& profile, const QString& type);
// The certifications of the profile that cover the report's domain (none for a domain
// that needs none): the only ones a report shows or appends.
QList<Json> certificationsFor(const Json& profile, const QString& type);
// The names of the rooms of the property description (table `pieces`), in storage order.
QStringList piecesDuBien(SqliteDb& dossier);
// The termite findings, each with the name of its room under "piece_nom" (empty when none).
QList<Json> termitesConstats(SqliteDb& dossier);
// The names of the rooms of the property description that hold a termite finding.
QStringList piecesAvecConstatTermites(SqliteDb& dossier);
// The termite survey of the dossier as every output reads it.
TermitesReleve termitesReleveOf(SqliteDb& dossier);
// What a report says in place of a certification of its domain it does not hold.
inline constexpr const char* kAucuneCertification = "Aucune certification enregistrée pour ce domaine";
