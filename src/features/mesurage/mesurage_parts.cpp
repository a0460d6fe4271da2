/*
 * Turns a room's row and its JSON parts into the lines of its table, its totals and the columns to
 * write back. RoomParts decodes the parts once; displayed then adds a row for surface they do not
 * cover, and partsColumns recounts the room from the stored and uncovered rows together. Nothing
 * here writes: the caller hands the columns to the repository.
 */
#include "features/mesurage/mesurage_parts.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "data/db/sql_json.h"

namespace mesurage_parts {

double surfaceOf(const Json& part) {
  auto it = part.find("surface");
  return (it != part.end() && it->is_number()) ? it->get<double>() : 0.0;
}

bool flagOf(const Json& part, const char* key) {
  auto it = part.find(key);
  return it != part.end() && it->is_boolean() && it->get<bool>();
}

double totalSurface(const QList<Json>& parts) {
  double total = 0;
  for (const Json& p : parts) total += surfaceOf(p);
  return total;
}

// The flags are independent: a part of 10 m² with the first two true adds 10 to habitable and 10
// to carrez.
SurfaceTotaux sumsByFlag(const QList<Json>& parts) {
  SurfaceTotaux t;
  for (const Json& p : parts) {
    const double s = surfaceOf(p);
    if (flagOf(p, kFlags[0])) t.habitable += s;
    if (flagOf(p, kFlags[1])) t.carrez += s;
    if (flagOf(p, kFlags[2])) t.reference += s;
    if (flagOf(p, kFlags[3])) t.sol += s;
  }
  return t;
}

ColumnValues flagColumns(const QList<Json>& parts) {
  ColumnValues out;
  for (const char* flag : kFlags) {
    const bool any = std::any_of(parts.begin(), parts.end(), [&](const Json& p) { return flagOf(p, flag); });
    out.append({flag, any ? 1 : 0});
  }
  return out;
}

namespace {

// The parts of the text decoded last on this thread: a part stored decodes the room as its
// page decoded it just before, and a page shown again decodes what it showed.
QList<Json> decodedParts(const QString& text) {
  // Compared by the whole text, so a changed room is decoded again. One entry per thread needs no
  // lock.
  thread_local std::optional<std::pair<QString, QList<Json>>> last;
  if (!last || last->first != text) last.emplace(text, MesurageRepository::partiesOf(text));
  return last->second;
}

}  // namespace

// row is declared before stored, so it is filled first; stored must read from row, since the
// argument has been moved from by then.
RoomParts::RoomParts(SqlRow room)
    : row(std::move(room)), stored(decodedParts(row.value("parties_json").toString())) {}

QList<Displayed> displayed(const RoomParts& room) {
  const double gross = room.row.value("surface_brute").toDouble();
  QList<Displayed> rows;
  for (int i = 0; i < room.stored.size(); ++i) rows.append({room.stored[i], i});
  // A simple room shows its stored parts as they are: a gap between their sum and the gross
  // surface gets no row.
  if (room.row.value("methode").toString() == QLatin1String("simple")) {
    if (rows.isEmpty() && gross > 0) rows.append({Json{{"surface", gross}}, -1});
  } else {
    // With a gross of 20 and stored parts of 12 and 3, a row of 5 is added with index -1. The
    // threshold keeps rounding differences from making a row.
    const double rest = gross - totalSurface(room.stored);
    if (rest > 0.01) rows.append({Json{{"surface", rest}}, -1});
    if (rows.isEmpty() && gross > 0) rows.append({Json{{"surface", gross}}, -1});
  }
  // A flag the part holds is kept, even when false; a missing one takes the room's column. Only
  // these copies change, not room.stored.
  for (Displayed& row : rows)
    for (const char* flag : kFlags)
      if (!row.part.contains(flag)) row.part[flag] = room.row.value(flag).toLongLong() == 1;
  return rows;
}

QList<Displayed> displayed(const SqlRow& room) { return displayed(RoomParts(room)); }

QList<Json> unstoredRows(const RoomParts& room) {
  if (room.row.value("methode").toString() == QLatin1String("simple")) return {};
  QList<Json> rows;
  for (const Displayed& row : displayed(room))
    if (row.storedIndex < 0) rows << row.part;
  return rows;
}

ColumnValues partsColumns(const RoomParts& room, const QList<Json>& parts) {
  // Taken from the room before the change. Measured against the new parts, a part just removed
  // would come back as uncovered surface. Gross 20 with parts 12 and 3 leaves 5; without the 3,
  // brute is 12 + 5 = 17, and subtracting a retranchement of 2 gives a nette of 15.
  const QList<Json> unstored = unstoredRows(room);
  const double brute = totalSurface(parts) + totalSurface(unstored);
  double nette = brute;
  if (!unstored.isEmpty()) {
    const double r = room.row.value("retranchement").toDouble();
    nette = room.row.value("mode_calcul").toString() == QLatin1String("retrancher") ? std::max(0.0, brute - r)
                                                                                     : std::max(0.0, brute + r);
  }
  Json list = Json::array();
  for (const Json& p : parts) list.push_back(p);
  ColumnValues values{{"surface_brute", brute}, {"surface_nette", nette}};
  values << flagColumns(parts + unstored);
  values << qMakePair(QStringLiteral("parties_json"), QVariant(json::dump(list)));
  return values;
}

ColumnValues partsColumns(const SqlRow& room, const QList<Json>& parts) { return partsColumns(RoomParts(room), parts); }

SurfaceTotaux roomTotaux(const RoomParts& room) {
  return MesurageRepository::roomTotaux(rowToJson(room.row), room.stored);
}

double simpleSurface(const SimpleInput& in) {
  // Any forme but "rectangle" is computed as a triangle, and any mode but "ajouter" subtracts: 4 ×
  // 3 less 1.5 gives 10.5.
  double s = in.forme == QLatin1String("rectangle") ? in.longueur * in.largeur : in.base * in.hauteur / 2;
  s += in.mode == QLatin1String("ajouter") ? in.ajustement : -in.ajustement;
  return std::max(0.0, s);
}

Json simplePart(const SimpleInput& in, const QString& id, const QString& createdAt) {
  Json part = Json::object();
  part["id"] = json::str(id);
  part["surface"] = simpleSurface(in);
  for (size_t i = 0; i < kFlags.size(); ++i) part[kFlags[i]] = in.flags[i];
  part["forme_simple"] = json::str(in.forme);
  if (in.forme == QLatin1String("rectangle")) {
    part["longueur"] = in.longueur;
    part["largeur"] = in.largeur;
  } else {
    part["base"] = in.base;
    part["hauteur"] = in.hauteur;
  }
  // Holds the adjustment in both modes, with mode_calcul telling its sign; left out when there is
  // none.
  if (in.ajustement > 0) part["retranchement"] = in.ajustement;
  part["mode_calcul"] = json::str(in.mode);
  part["created_at"] = json::str(createdAt);
  return part;
}

}  // namespace mesurage_parts
