#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "shared/json.h"

struct WordContextInputs;

// The formatting rules every value of the Word data goes through, and the
// builders of each diagnostic. Internal to the Word data.
namespace word_data {

// The member, or null when absent or obj is no object.
const Json& field(const Json& obj, const char* key);
// Text form: empty for null, a text unchanged, 12 -> "12", 85.0 -> "85.0".
QString s(const Json& value);
QString s(const Json& obj, const char* key);
// The member as a number: nothing when absent or null; throws when it is anything else.
std::optional<double> number(const Json& obj, const char* key);
// The member as a whole number (a real is truncated), 0 when absent or null; throws like number().
qint64 integer(const Json& obj, const char* key);
// True when the member is the number 1.
bool isOne(const Json& obj, const char* key);
// Two decimals with a point: empty for null; throws when not a number.
QString fmt2(const Json& obj, const char* key);
// An amount as a French document prints it: "1 180,00 €"; empty for null; throws when
// not a number.
QString money(const Json& obj, const char* key);
// dd/MM/yyyy of an ISO date or date-time (one with an offset taken in UTC); "—" when
// empty; any other text unchanged.
QString fmtDate(const Json& value);
// A JSON text decoded as a list (an already decoded list as it is); anything else: empty.
Json jsonList(const Json& value);
// A JSON object, or the first object of a JSON array; anything else: empty object.
Json firstMap(const Json& value);
// The first entry of a contact list: its "valeur", else its `alternate` member, or a plain text.
QString firstOf(const Json& value, const char* alternate);
// The parts joined by the separator, empty parts left out.
QString joined(const QStringList& parts, const QString& separator);

void set(Json& context, const std::string& key, const QString& value);
// mission.reference followed by the report's suffix.
void setNumeroRapport(Json& context, const char* suffix);
// Each element must be an object; the message names what the list holds.
QList<Json> objects(const Json& list, const QString& what);

void buildGaz(Json& context, Json& loops, const Json& data, const QList<Json>& points, const Json& grid,
              const Json& appareils, const Json& appareilDefs);
void buildElec(Json& context, Json& loops, const Json& data, const QList<Json>& points, const Json& grid);
void buildAmiante(Json& context, Json& loops, const Json& data, const Json& zpsos, const Json& prelevements);
// xrf: the profile's XRF analyser (its "appareil_xrf" object); dateRdv: the mission's appointment,
// the visit date when none is entered.
void buildCrep(Json& context, Json& loops, const Json& data, const Json& uds, const QStringList& piecesDuBien = {},
               const Json& xrf = Json::object(), const QString& dateRdv = {});
// A room of piecesDuBien not in piecesVisitees is listed not visited, after the parts recorded so.
void buildTermites(Json& context, Json& loops, const Json& data, const Json& constats, const Json& partiesNonVisitees,
                   const Json& elementsNonExamines, const QString& photosBaseDir, const QStringList& piecesDuBien = {},
                   const QStringList& piecesVisitees = {});
void buildMesurage(Json& context, Json& loops, const Json& pieces);
void buildDpe(Json& context, Json& loops, const Json& data, const Json& composants);

// The absolute path of a stored photo: nothing when it is skipped (empty path, or a
// relative one without base folder); an empty text for a path leading out of the base
// folder, which then counts as a missing file.
std::optional<QString> photoAbsPath(const QString& baseDir, const QString& stored);

}  // namespace word_data
