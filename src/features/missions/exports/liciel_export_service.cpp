/*
 * Turns one mission's dossier database into a zip under exports, holding XML tables in
 * Windows-1252 and the photos they name. createExport drives it: readDossier loads rows, room
 * names, points and photos into a LicielDossierData, buildTables renders every table from that
 * snapshot, and the photo files are packed last. Row layout comes from the templates fromAssets
 * puts in the service, while verdicts come from the electricity and gas survey code. Photo names
 * are fixed during reading and looked up again by control code or appliance id when rows are
 * built, so both steps must derive the same keys.
 */
#include "features/missions/exports/liciel_export_service.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <functional>

#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "features/electricite/elec_grid.h"
#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_survey.h"
#include "features/shared/survey_conclusion.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "shared/asset_bundle.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/text_format.h"
#include "shared/zip_writer.h"

namespace {

const QString kGeneral = QStringLiteral("Général");
const QString kNeant = QStringLiteral("Néant");
const QString kZeros16 = QStringLiteral("0000000000000000");
// The documents break their lines with a lone carriage return. Text inside a value, such as an
// observation followed by its photo list, uses CR LF instead, so the two are not interchangeable.
const QString kCr = QStringLiteral("\r");

// ---- values as text

// A JSON value as the export writes it; a missing or null value gives "null".
QString jsonText(const Json& v) {
  // Strings go out bare; json::dump, left for arrays and objects at the end, would put them
  // between quotes.
  if (v.is_string()) return json::qstr(v.get<std::string>());
  if (v.is_null()) return QStringLiteral("null");
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.is_number_integer()) return QString::number(v.get<int64_t>());
  if (v.is_number_unsigned()) return QString::number(v.get<uint64_t>());
  if (v.is_number_float()) return text_format::decimal1(v.get<double>());
  return json::dump(v);
}

QString memberText(const Json& obj, const char* key) {
  // The word null is written out as ordinary text here, and no caller tests for it. A point
  // without a code is therefore filed under the key "null". Use optMember where absence has to be
  // told apart from a value.
  if (!obj.is_object() || !obj.contains(key)) return QStringLiteral("null");
  return jsonText(obj.at(key));
}

// A member that may be absent: nothing for a missing or null value.
std::optional<QString> optMember(const Json& obj, const char* key) {
  // An empty string still counts as a value: a statut of "" gives an engaged optional holding an
  // empty text, while a statut of null gives nullopt.
  if (!obj.is_object() || !obj.contains(key) || obj.at(key).is_null()) return std::nullopt;
  return jsonText(obj.at(key));
}

bool isTrue(const Json& obj, const char* key) {
  // Strict on type: the number 1 or the text "true" counts as false. The boolean test must come
  // before get<bool>, which throws on any other type.
  return obj.is_object() && obj.contains(key) && obj.at(key).is_boolean() && obj.at(key).get<bool>();
}

// A stored column as text; absent or null gives the empty text.
QString sqlText(const QVariantMap& row, const QString& column) {
  // Reals take the same one-decimal route as in jsonText, while integers keep their plain text. A
  // stored integer 1 thus becomes "1", with no decimal added.
  const QVariant v = row.value(column);
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::Double) return text_format::decimal1(v.toDouble());
  return v.toString();
}

// ---- JSON columns

// A JSON text column as a list of objects; anything else gives an empty list.
Json jsonList(const QVariant& value) {
  // A null column is read as an empty list. Text that does not parse, or parses to something other
  // than an array, ends the same way, so a damaged column costs its own entries and not the whole
  // export.
  const QString text = value.isNull() ? QStringLiteral("[]") : value.toString();
  const Json parsed = json::tryParse(text);
  Json out = Json::array();
  if (!parsed.is_array()) return out;
  // Entries that are not objects are dropped, so callers can look members up on each one without
  // checking its type: [{"code":"a"}, 3, null] keeps one entry.
  for (const Json& e : parsed)
    if (e.is_object()) out.push_back(e);
  return out;
}

QStringList jsonStrList(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  // Entries are kept one for one, a null becoming the word null, so that a position in the result
  // is the position in the stored array. The photo names carry that position.
  for (const Json& e : value) out << (e.is_null() ? QStringLiteral("null") : jsonText(e));
  return out;
}

QStringList jsonStrList(const QVariant& value) {
  const QString text = value.isNull() ? QStringLiteral("[]") : value.toString();
  return jsonStrList(json::tryParse(text));
}

// ---- names

QString safe(const QString& text) {
  // Every character outside ASCII letters, digits, underscore and hyphen becomes one underscore,
  // accents, dots and slashes included: "B.1/é" gives "B_1__". The result can therefore stand in a
  // file name without adding a folder or an extension.
  static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
  QString s = text;
  return s.replace(other, QStringLiteral("_"));
}

QString extensionOf(const QString& path) {
  // The extension is taken from the path's end whatever its case, with jpeg folded into jpg:
  // "a.JPEG" gives "jpg" and "a.PNG" gives "png". A path with any other ending, or with none, is
  // named as jpg too; the file's content is not looked at.
  static const QRegularExpression known(QStringLiteral("\\.(jpg|jpeg|png|heic|webp)$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const auto m = known.match(path);
  if (!m.hasMatch()) return QStringLiteral("jpg");
  const QString ext = m.captured(1).toLower();
  return ext == QLatin1String("jpeg") ? QStringLiteral("jpg") : ext;
}

// ---- dossier rows

std::vector<QVariantMap> readRows(SqliteDb& db, const QString& table) {
  std::vector<QVariantMap> out;
  // A table that cannot be read counts as empty, so a dossier without it still exports. The catch
  // also clears rows gathered before the error, which means a caller gets the whole table or
  // nothing. The table name goes into the SQL as it stands and must be a literal from this code.
  try {
    QString sql = "SELECT * FROM " + table;
    // Rows marked as deleted stay out of the export. The column is looked for first because naming
    // it on a table that lacks it would fail the query, and the catch below would then return the
    // table as empty.
    if (db.columnNames(table).contains(QStringLiteral("deleted_at"))) sql += " WHERE deleted_at IS NULL";
    for (const SqlRow& r : db.select(sql)) out.push_back(r.toMap());
  } catch (const SqliteError&) {
    out.clear();
  }
  return out;
}

// ---- shared by the control tables

QHash<QString, Json> byCode(const Json& points) {
  // insert replaces an earlier entry, so when two points share a code the last one in the list is
  // the one the table shows.
  QHash<QString, Json> out;
  for (const Json& p : points) out.insert(memberText(p, "code"), p);
  return out;
}

QString observationWithPhotos(const QString& observation, const QStringList& photos) {
  // The photo list goes on a line of its own under the observation: "Prise cassée" with a.jpg and
  // b.jpg gives "Prise cassée", CR LF, then "[Photos : a.jpg, b.jpg]". With no observation the
  // list stands alone, without a leading line break.
  if (photos.isEmpty()) return observation;
  const QString list = "[Photos : " + photos.join(", ") + "]";
  return observation.isEmpty() ? list : observation + "\r\n" + list;
}

// The rooms of a point, by id; any other entry (a room name, as the survey screens store
// them, the room since renamed or removed included) as recorded, as the reports print it.
// "Général" when none is recorded.
QString localisation(const Json& point, const QHash<QString, QString>& roomNames) {
  QStringList names;
  const QStringList entries = point.is_object() && point.contains("pieces") ? jsonStrList(point.at("pieces"))
                                                                           : QStringList();
  // With an id known as "Cuisine" and a plain entry "Cave", the result is "Cuisine, Cave". Empty
  // entries are skipped, and a list made up of nothing else falls back to "Général" like an absent
  // one.
  for (const QString& entry : entries) {
    const auto it = roomNames.constFind(entry);
    if (it != roomNames.constEnd())
      names << *it;
    else if (!entry.isEmpty())
      names << entry;
  }
  return names.isEmpty() ? kGeneral : names.join(", ");
}

bool hasRooms(const Json& point) {
  // localisation answers "Général" when nothing is recorded, which a caller cannot tell from a
  // real answer. This test lets buildGazDetailXml fall back to the appliance's room in that case.
  return point.is_object() && point.contains("pieces") && !jsonStrList(point.at("pieces")).isEmpty();
}

void collectPointPhotos(const Json& points, const QString& prefix, LicielPhotos& photos,
                        QHash<QString, QStringList>& byCodeOut) {
  for (const Json& p : points) {
    const QString code = memberText(p, "code");
    const QStringList paths = p.contains("photos") ? jsonStrList(p.at("photos")) : QStringList();
    // The number in the name is the position in the stored list, not a running count, so an empty
    // entry leaves a gap. For code B.1 and prefix photo_elec, the list "a.png", "", "b.jpeg" gives
    // photo_elec_B_1_0.png and photo_elec_B_1_2.jpg. The name is made from the cleaned code, but
    // the lookup key keeps the code as read, which is what the tables search with.
    for (int i = 0; i < paths.size(); ++i) {
      if (paths[i].isEmpty()) continue;
      const QString name = prefix + "_" + safe(code) + "_" + QString::number(i) + "." + extensionOf(paths[i]);
      photos.put(name, paths[i]);
      byCodeOut[code] << name;
    }
  }
}

void collectMeterPhoto(const QVariantMap& row, const QString& column, const QString& baseName,
                       LicielPhotos& photos) {
  // When the dossier has no such survey its row is an empty map, the path comes back empty, and no
  // photo is added. The base name bears no number because a column holds a single photo.
  const QString path = sqlText(row, column);
  if (!path.isEmpty()) photos.put(baseName + "." + extensionOf(path), path);
}

// The rated power as recorded, in kW; empty when none.
QString puissance(const QVariantMap& row) {
  const QVariant v = row.value("puissance_kw");
  // The flag separates a recorded 0 from text that is no number: "24 kW" fails the conversion and
  // leaves the column empty instead of printing a false zero.
  bool ok = false;
  const double kw = v.toDouble(&ok);
  return v.isNull() || !ok ? QString() : text_format::compact(kw);
}

XmlRow emptyColumns(const QStringList& names) {
  XmlRow row;
  for (const QString& n : names) row.append({n, QString()});
  return row;
}

}  // namespace

void LicielPhotos::put(const QString& name, const QString& path) {
  // A name enters the ordered list once, at its first use, while its path is replaced by the
  // latest one. The zip is filled by walking names, so the same entry is not added twice.
  if (!paths.contains(name)) names << name;
  paths.insert(name, path);
}

// ---- loading

LicielExportService LicielExportService::load() {
  return fromAssets(AssetBundle::json(kElecTemplatesAsset), AssetBundle::json(kGazTemplatesAsset),
                    AssetBundle::json(kGazGridAsset), AssetBundle::json(kAppareilsAsset),
                    AssetBundle::json(kElecGridAsset));
}

LicielExportService LicielExportService::fromAssets(const Json& elecTemplates, const Json& gazTemplates,
                                                    const Json& gazGrid, const Json& appareils, const Json& elecGrid) {
  LicielExportService s;
  // The electricity grid is the one asset that may be absent without an error; elecGrid_ then
  // keeps its initial value. The templates, the gas grid and the appliance definitions are
  // required and go through arrayAt, which throws.
  if (elecGrid.is_object() && elecGrid.contains("NFC16600_GRID") && elecGrid.at("NFC16600_GRID").is_array())
    s.elecGrid_ = elecGrid.at("NFC16600_GRID");
  // Returns a copy of the array, so the loops below may run directly over the result. The message
  // names both the asset and the missing member, which shows which file to repair.
  const auto arrayAt = [](const Json& obj, const char* key, const char* asset) {
    if (!obj.is_object() || !obj.contains(key) || !obj.at(key).is_array())
      throw std::runtime_error(std::string("Grille illisible : ") + asset + " (" + key + ")");
    return obj.at(key);
  };
  s.elecTemplate_ = arrayAt(elecTemplates, "ELEC_DETAIL_TEMPLATE", kElecTemplatesAsset);
  s.gazTemplate_ = arrayAt(gazTemplates, "GAZ_DETAIL_TEMPLATE", kGazTemplatesAsset);
  if (!gazTemplates.contains("GAZ_CODE_TO_INDEX") || !gazTemplates.at("GAZ_CODE_TO_INDEX").is_object())
    throw std::runtime_error(std::string("Grille illisible : ") + kGazTemplatesAsset + " (GAZ_CODE_TO_INDEX)");
  // The index is turned into text because the gas table compares it with the template's
  // LiColonne_Index, itself read as text: the number 12 and the string "12" then match.
  for (const auto& [code, index] : gazTemplates.at("GAZ_CODE_TO_INDEX").items())
    s.gazCodeToIndex_.append({json::qstr(code), jsonText(index)});

  // The anomaly answer of each control. An appliance definition lists its controls by
  // section; a flat "controles" list is read as well.
  const auto addControls = [](const Json& controls, QHash<QString, QString>& out) {
    // A control that states no sens_anomalie gets "O" as its anomaly answer. When a code is listed
    // more than once in the same map, the last definition read replaces the earlier ones.
    if (!controls.is_array()) return;
    for (const Json& c : controls)
      out.insert(memberText(c, "code"), optMember(c, "sens_anomalie").value_or(QStringLiteral("O")));
  };
  s.gazGrid_ = arrayAt(gazGrid, "NFP45500_GRID", kGazGridAsset);
  s.appareilDefs_ = arrayAt(appareils, "APPAREILS_GAZ_DEFINITIONS", kAppareilsAsset);
  for (const Json& group : arrayAt(gazGrid, "NFP45500_GRID", kGazGridAsset))
    if (group.is_object() && group.contains("controles")) addControls(group.at("controles"), s.gazAnomalie_);
  for (const Json& def : arrayAt(appareils, "APPAREILS_GAZ_DEFINITIONS", kAppareilsAsset)) {
    if (!def.is_object()) continue;
    if (def.contains("controles")) addControls(def.at("controles"), s.appareilAnomalie_);
    if (def.contains("sections") && def.at("sections").is_array())
      for (const Json& section : def.at("sections"))
        if (section.is_object() && section.contains("controles"))
          addControls(section.at("controles"), s.appareilAnomalie_);
  }
  return s;
}

// ---- XML writer

namespace {

QString escapeXml(const QString& value) {
  QString s = value;
  // The ampersand has to be replaced first. Done after the others, it would escape their own
  // output again, turning "<" into "&amp;lt;".
  s.replace('&', QLatin1String("&amp;"));
  s.replace('<', QLatin1String("&lt;"));
  s.replace('>', QLatin1String("&gt;"));
  s.replace('"', QLatin1String("&quot;"));
  return s;
}

QString columnLine(int indent, const QString& name, const QString& value) {
  // Only the value is escaped. The column name is written as it stands in both tags, so it must
  // already be a valid XML element name.
  return QString(indent, ' ') + '<' + name + '>' + escapeXml(value) + "</" + name + '>';
}

}  // namespace

QString LicielExportService::xmlElement(const QString& itemTag, const XmlRow& row) {
  QStringList lines;
  // An item sits five blanks in and its columns ten, one level deeper than the columns of a single
  // document. No line break follows the closing tag: xmlListDocument adds the breaks between items
  // and around them.
  lines << QString(5, ' ') + '<' + itemTag + '>';
  for (const auto& [name, value] : row) lines << columnLine(10, name, value);
  lines << QString(5, ' ') + "</" + itemTag + '>';
  return lines.join(kCr);
}

QString LicielExportService::xmlListDocument(const QString& rootTag, const QString& itemTag,
                                             const QList<XmlRow>& rows) {
  QStringList items;
  for (const XmlRow& row : rows) items << xmlElement(itemTag, row);
  // The document starts at its root tag, without an XML declaration. An empty list still gives a
  // complete document, with two carriage returns between the opening and closing tags.
  return '<' + rootTag + '>' + kCr + items.join(kCr) + kCr + "</" + rootTag + '>';
}

QString LicielExportService::xmlSingleDocument(const QString& rootTag, const XmlRow& row) {
  QStringList lines;
  // Here the columns are direct children of the root, so they take the five-blank indent that an
  // item's tag has in a list document.
  for (const auto& [name, value] : row) lines << columnLine(5, name, value);
  return '<' + rootTag + '>' + kCr + lines.join(kCr) + kCr + "</" + rootTag + '>';
}

QByteArray LicielExportService::encodeWindows1252(const QString& text) {
  // The code page's characters above U+00FF, at bytes 0x80 to 0x9F.
  static const QHash<char16_t, char> extras = {
      {0x20AC, '\x80'}, {0x201A, '\x82'}, {0x0192, '\x83'}, {0x201E, '\x84'}, {0x2026, '\x85'},
      {0x2020, '\x86'}, {0x2021, '\x87'}, {0x02C6, '\x88'}, {0x2030, '\x89'}, {0x0160, '\x8A'},
      {0x2039, '\x8B'}, {0x0152, '\x8C'}, {0x017D, '\x8E'}, {0x2018, '\x91'}, {0x2019, '\x92'},
      {0x201C, '\x93'}, {0x201D, '\x94'}, {0x2022, '\x95'}, {0x2013, '\x96'}, {0x2014, '\x97'},
      {0x02DC, '\x98'}, {0x2122, '\x99'}, {0x0161, '\x9A'}, {0x203A, '\x9B'}, {0x0153, '\x9C'},
      {0x017E, '\x9E'}, {0x0178, '\x9F'}};
  // Signs the code page lacks, in words.
  static const QHash<char16_t, QString> words = {{0x2264, QStringLiteral("inférieur ou égal à")},
                                                 {0x2265, QStringLiteral("supérieur ou égal à")},
                                                 {0x2260, QStringLiteral("différent de")},
                                                 {0x202F, QStringLiteral("\u00A0")},
                                                 {0x2009, QStringLiteral(" ")}};
  // The text is walked by UTF-16 unit and may grow: "≤" becomes the 19 bytes of "inférieur ou égal
  // à". The reserve is thus a starting size and not a bound.
  QByteArray out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u <= 0xFF)
      out.append(char(u));
    else if (const auto word = words.constFind(u); word != words.constEnd())
      out.append(encodeWindows1252(*word));
    else
      out.append(extras.value(u, '?'));
  }
  return out;
}

// Pads without cutting: 7 gives "00007", while 123456 keeps its six digits.
QString LicielExportService::padIndex(int index) { return QString::number(index).rightJustified(5, '0'); }

QString LicielExportService::generateClefComposant(int index) {
  const QDateTime now = Clock::nowDateTime();
  // The time goes down to the second, so rows made in the same second differ by their index alone:
  // row 12 ends with "_000012". Callers must pass a different index for each row of a table.
  return QString::number(now.date().year()) + now.toString(QStringLiteral("_MM_dd_HH_mm_ss_")) +
         QString::number(index).rightJustified(6, '0');
}

// ---- reading the dossier

LicielDossierData LicielExportService::readDossier(SqliteDb& db) {
  LicielDossierData d;
  const auto elecRows = readRows(db, QStringLiteral("diag_electricite"));
  const auto gazRows = readRows(db, QStringLiteral("diag_gaz"));
  // A dossier contributes one electricity row and one gas row, the first that is not deleted.
  // Without one the map stays empty, and the columns read from it come out empty through sqlText.
  if (!elecRows.empty()) d.elec = elecRows.front();
  if (!gazRows.empty()) d.gaz = gazRows.front();
  d.appareils = readRows(db, QStringLiteral("gaz_appareils"));
  d.piecesMesures = readRows(db, QStringLiteral("pieces_mesures"));
  // Ids from both room tables share one map. pieces_mesures is read second on purpose of order:
  // for an id present in both, its name replaces the one from pieces.
  for (const auto& r : readRows(db, QStringLiteral("pieces"))) d.roomNames.insert(sqlText(r, "id"), sqlText(r, "nom"));
  for (const auto& r : d.piecesMesures) d.roomNames.insert(sqlText(r, "id"), sqlText(r, "nom"));
  // Points read as the surveys read them: a code of the previous list keeps its meaning.
  const auto lus = [](const Json& stored, const std::function<QList<Json>(const QList<Json>&)>& read) {
    // Bridges the stored JSON array and the QList that the survey readers take, then puts the
    // result back into an array. It must run before the photos are collected, because they are
    // keyed by the codes as read and the tables look them up by those same codes.
    QList<Json> list;
    for (const Json& p : stored) list << p;
    Json out = Json::array();
    for (const Json& p : read(list)) out.push_back(p);
    return out;
  };
  const Json elecAsset = AssetBundle::json(kElecGridAsset);
  const Json elecGrid = elecAsset.is_object() ? elecAsset.value("NFC16600_GRID", Json::array()) : Json::array();
  // Each survey's stored grille value goes along with its points, since the reader needs it to
  // interpret their codes. With no survey row the points are left alone.
  if (!elecRows.empty())
    d.elecPoints = lus(jsonList(d.elec.value("points_controle")),
                       [&](const QList<Json>& l) { return elecPointsLus(l, sqlText(d.elec, "grille"), elecGrid); });
  if (!gazRows.empty())
    d.gazPoints = lus(jsonList(d.gaz.value("points_controle")),
                      [&](const QList<Json>& l) { return gazPointsLus(l, sqlText(d.gaz, "grille")); });

  LicielPhotos& photos = d.photos;
  // The two surveys use separate prefixes and separate maps, so one code answered in both cannot
  // mix up their photos, either in the zip or in the observations.
  collectPointPhotos(d.elecPoints, QStringLiteral("photo_elec"), photos, photos.elec);
  collectPointPhotos(d.gazPoints, QStringLiteral("photo_gaz"), photos, photos.gaz);
  for (const auto& row : d.appareils) {
    const QString id = sqlText(row, "id");
    // The id is part of the name because all the photos share one folder in the zip. Appliance 5
    // gives "photo_appareil_5_0.jpg" for its own first photo, and "photo_appareil_5_18b_0.jpg" for
    // the first photo of its check 18b.
    const QString prefix = "photo_appareil_" + safe(id);
    const QStringList paths = jsonStrList(row.value("photos"));
    for (int i = 0; i < paths.size(); ++i) {
      if (paths[i].isEmpty()) continue;
      const QString name = prefix + "_" + QString::number(i) + "." + extensionOf(paths[i]);
      photos.put(name, paths[i]);
      photos.appareil[id] << name;
    }
    for (const Json& control : jsonList(row.value("controles_json"))) {
      // Keyed as the survey reads the check (a boiler's earlier 17 is its 18b).
      const QString code = gazCodeAppareilLu(memberText(control, "code"), sqlText(row, "type_appareil"));
      // Check photos are filed under the appliance id and the code together, as "5_18b". The
      // appliance table and the gas table rebuild this key by hand, so its form must change in all
      // three places at once.
      const QStringList cpaths = control.contains("photos") ? jsonStrList(control.at("photos")) : QStringList();
      for (int i = 0; i < cpaths.size(); ++i) {
        if (cpaths[i].isEmpty()) continue;
        const QString name =
            prefix + "_" + safe(code) + "_" + QString::number(i) + "." + extensionOf(cpaths[i]);
        photos.put(name, cpaths[i]);
        photos.controle[id + "_" + code] << name;
      }
    }
  }
  collectMeterPhoto(d.gaz, "photo_compteur", "photo_compteur_gaz", photos);
  collectMeterPhoto(d.gaz, "photo_compteur_pres", "photo_compteur_gaz_pres", photos);
  collectMeterPhoto(d.elec, "photo_compteur", "photo_compteur_elec", photos);
  collectMeterPhoto(d.elec, "photo_compteur_pres", "photo_compteur_elec_pres", photos);
  return d;
}

// ---- tables

QString LicielExportService::buildPiecesXml(const LicielDossierData& data) {
  QList<XmlRow> rows;
  int i = 0;
  // The rows come from pieces_mesures alone; the names read from pieces serve only to resolve ids
  // elsewhere. The counter feeds both the sort column and the component key, which keeps the keys
  // of one run apart.
  for (const auto& r : data.piecesMesures) {
    const QString niveau = sqlText(r, "niveau");
    rows << XmlRow{{"LiColonne_id_classement_champs", padIndex(i)},
                   {"LiColonne_Lot", {}},
                   {"LiColonne_PieceHorsCREP", {}},
                   {"LiColonne_PieceExterieure", {}},
                   {"LiColonne_ClefComposant", generateClefComposant(i)},
                   {"LiColonne_Batiment", niveau.isEmpty() ? QStringLiteral("Rez de chaussée") : niveau},
                   {"LiColonne_Local", sqlText(r, "nom")},
                   {"LiColonne_Justification", {}},
                   {"LiColonne_MoyenAMettreEnOeuvre", {}}};
    ++i;
  }
  return xmlListDocument("LiTable_General_Pieces_Toutes", "LiItem_table_General_Pieces_Toutes", rows);
}

QString LicielExportService::buildElecGeneralXml(const LicielDossierData& data) {
  const QVariantMap& e = data.elec;
  // Only a stored value whose text is "1" gives OUI. A null, a missing survey or any other value
  // gives NON.
  const bool alimentee = !e.value("installation_alimentee").isNull() &&
                         e.value("installation_alimentee").toString() == QLatin1String("1");
  // Columns are written in the order they are appended, so the empty ones are added in several
  // groups, around those that carry a value. Gathering them in one place would change the order in
  // the document.
  XmlRow row = emptyColumns({"LiColonne_Text_commentaire_a_imprimer_libre",
                             "LiColonne_v_frm_Terrain_Electricite_text_E1_commentaire_a_imprime",
                             "LiColonne_Terre_resistance"});
  row.append({"LiColonne_Install_elec", alimentee ? QStringLiteral("OUI") : QStringLiteral("NON")});
  row.append({"LiColonne_Annee_Construction", QString()});
  row.append({"LiColonne_Num_compteur", sqlText(e, "numero_compteur")});
  row += emptyColumns({"LiColonne_Distributeur", "LiColonne_Diff_sensibilitee", "LiColonne_Type_batiment",
                       "LiColonne_Type_Installation", "LiColonne_Localisation_Compteur", "LiColonne_Index_HC",
                       "LiColonne_Index_HP", "LiColonne_Annee_Installation", "LiColonne_LEP_resistance",
                       "LiColonne_CPP_resistance", "LiColonne_Resume_Constatations"});
  row.append({"LiColonne_Constations_libres", sqlText(e, "notes_generales")});
  row.append({"LiColonne_Sauvegarder_check", kZeros16});
  row.append({"LiColonne_Doc_Remis", kNeant});
  row.append({"LiColonne_fonctionnement_global", QStringLiteral("1")});
  row.append({"LiColonne_Doc_Reco", kNeant});
  row.append({"LiColonne_nouvelle_norme", QStringLiteral("2017")});
  row += emptyColumns({"LiColonne_frm_elec_Text3", "LiColonne_v_frm_elec_Text_commentaire_a_imprimer",
                       "LiColonne_v_frm_elec_text_E3_commentaire_a_imprime", "LiColonne_frm_Terrain_Electricite_Text3",
                       "LiColonne_v_frm_Terrain_Electricite_Text_commentaire_a_imprimer",
                       "LiColonne_v_frm_Terrain_Electricite_text_E3_commentaire_a_imprime", "LiColonne_P2T_Localisation",
                       "LiColonne_P2T_Resistance", "LiColonne_P2T_SectionEquipotentiel",
                       "LiColonne_P2T_SectionIndividuel", "LiColonne_P2T_SectionPrincipal",
                       "LiColonne_P2T_SectionTerre"});
  return xmlSingleDocument("LiTable_Z_Elec_General", row);
}

// The template's measures read by the surveys' own rule (ElecCompensations).
QSet<QString> LicielExportService::compensatedCodes(const QHash<QString, Json>& pointsByCode) const {
  ElecDomaine mesures;
  // The template's compensatory measures are gathered into one made-up domain, the form
  // ElecCompensations expects. A template row without an _appCode has no control to stand for and
  // is skipped.
  for (const Json& t : elecTemplate_) {
    const auto appCode = optMember(t, "_appCode");
    if (!isTrue(t, "_isMesureCompensatoire") || !appCode) continue;
    ElecControleDef def;
    def.code = *appCode;
    def.isMesureCompensatoire = true;
    // A missing or null list leaves def.compense as the type sets it, which is kept distinct from
    // assigning an empty list.
    if (t.contains("_compenseCodes") && !t.at("_compenseCodes").is_null())
      def.compense = jsonStrList(t.at("_compenseCodes"));
    mesures.controles << def;
  }
  // Points with no statut are left out, so an unanswered measure is not passed on as an answer.
  QList<std::pair<QString, QString>> answers;
  for (auto it = pointsByCode.begin(); it != pointsByCode.end(); ++it)
    if (const auto statut = optMember(it.value(), "statut")) answers.append({it.key(), *statut});
  const ElecCompensations compensations = ElecCompensations::of({mesures}, answers);
  QSet<QString> out;
  // The question is asked for each control the template knows, and a code is kept when at least
  // one measure makes up for it. Codes outside the template are not covered here; the row builder
  // also asks the survey's own reading for those.
  for (const Json& t : elecTemplate_)
    if (const auto appCode = optMember(t, "_appCode"); appCode && !compensations.compenseePar(*appCode).isEmpty())
      out.insert(*appCode);
  return out;
}

QString LicielExportService::buildElecTable(const LicielDossierData& data, bool withRooms) const {
  // Two sources decide what is compensated: the template's measures through compensatedCodes, and
  // the survey grid through releve. Either is enough, and in the same way a code is a measure when
  // the template or the grid says so.
  const QHash<QString, Json> points = byCode(data.elecPoints);
  const QSet<QString> compensated = compensatedCodes(points);
  QList<Json> pointList;
  for (const Json& p : data.elecPoints) pointList << p;
  const ElecReleve releve = elecReleve(pointList, elecGrid_);
  const ElecGrid grid = elecGridOrEmpty(elecGrid_);
  QSet<QString> mesures;
  for (const Json& t : elecTemplate_)
    if (const auto appCode = optMember(t, "_appCode"); appCode && isTrue(t, "_isMesureCompensatoire"))
      mesures.insert(*appCode);

  QList<XmlRow> rows;
  int i = 0;
  // One row: an anomaly carries the standard's wording; an answer of "Informations
  // complémentaires" and a compensatory measure are never one.
  const auto row = [&](const Json& point, bool hasPoint, const QString& type, const QString& aVerifier,
                       const QString& index, const QString& classement) {
    // A template row with no recorded point gets an empty code and statut. It then passes through
    // every test below without a match and is written with its four answer columns at 0.
    const QString code = hasPoint ? memberText(point, "code") : QString();
    const QString statut = hasPoint ? optMember(point, "statut").value_or(QString()) : QString();
    const bool information = hasPoint && isElecInformation(code, optMember(point, "domaine").value_or(QString()));
    const bool mesure = hasPoint && (mesures.contains(code) || releve.compensations.isMesure(code));
    // At most one of the four answer columns becomes 1, and the order of the tests matters. "Sans
    // objet" comes first so that it overrides whatever answer the measure holds. The information
    // case precedes the anomaly case, so its N is printed without any anomaly wording.
    QString oui = "0", non = "0", neant = "0", nonVisible = "0", libelle, compensatoire;
    // A measure with no anomaly to compensate is not applicable, whatever it was answered.
    if (mesure && releve.compensations.mesureLibelle(code, statut) == QLatin1String("Sans objet")) {
      neant = "1";
    } else if (statut == QLatin1String("O")) {
      oui = "1";
    } else if (statut == QLatin1String("N") && information) {
      non = "1";
    } else if (statut == QLatin1String("N") && !mesure) {
      // A compensated anomaly is flagged in LiColonne_M_compensatoires alone: Non stays at 0 and
      // no wording is attached. Not compensated, the same N gives Non at 1 and the grid's wording,
      // to which the text of the point to check is also passed.
      if (compensated.contains(code) || !releve.compenseePar(point).isEmpty()) {
        compensatoire = "1";
      } else {
        non = "1";
        libelle = elecLibelleAnomalie(grid, code, aVerifier);
      }
    } else if (statut == QLatin1String("SO")) {
      neant = "1";
    } else if (statut == QLatin1String("NV")) {
      nonVisible = "1";
    }
    // Photos are looked up by the code as read, the key under which readDossier filed them.
    const QString observation =
        hasPoint ? observationWithPhotos(optMember(point, "observations").value_or(QString()),
                                         data.photos.elec.value(code))
                 : QString();
    // Rooms are printed in the detail table only; the other table puts "Général" in each row, as
    // does a row without a point.
    rows << XmlRow{{"LiColonne_id_classement_champs", padIndex(i)},
                   {"LiColonne_Localisation", withRooms && hasPoint ? localisation(point, data.roomNames) : kGeneral},
                   {"LiColonne_Appareil", kGeneral},
                   {"LiColonne_Type", type},
                   {"LiColonne_Points_a_verifier", aVerifier},
                   {"LiColonne_Oui", oui},
                   {"LiColonne_Non", non},
                   {"LiColonne_Neant", neant},
                   {"LiColonne_NonVisible", nonVisible},
                   {"LiColonne_Observation", observation},
                   {"LiColonne_Libelle_Anomalie_Manuel", libelle},
                   {"LiColonne_Point_de_control_Manuel", {}},
                   {"LiColonne_Index", index},
                   {"LiColonne_Remarques", {}},
                   {"LiColonne_Index_classement", classement},
                   {"LiColonne_SO_point", "0"},
                   {"LiColonne_M_compensatoires", compensatoire}};
    ++i;
  };
  // Template rows come first, in template order, whether answered or not. placed remembers their
  // codes so that the second loop adds just the answers still missing.
  QSet<QString> placed;
  for (const Json& t : elecTemplate_) {
    const auto appCode = optMember(t, "_appCode");
    // A template row may lack an _appCode or name a control nobody answered. It is written all the
    // same, so the table keeps the template's full set of rows.
    const bool hasPoint = appCode && points.contains(*appCode);
    if (appCode) placed.insert(*appCode);
    row(hasPoint ? points.value(*appCode) : Json(), hasPoint, memberText(t, "LiColonne_Type"),
        memberText(t, "LiColonne_Points_a_verifier"), memberText(t, "LiColonne_Index"),
        memberText(t, "LiColonne_Index_classement"));
  }
  // Answers the template has no row for (an earlier list's codes) follow, with their own
  // code and wording, so that none is lost.
  for (const Json& p : data.elecPoints) {
    const QString code = memberText(p, "code");
    // An unanswered point outside the template is dropped. Adding the code to placed at once means
    // a code recorded twice gives one row, built from the entry kept in points.
    if (placed.contains(code) || !survey_conclusion::pointRepondu(p)) continue;
    placed.insert(code);
    // The domain's name from the grid is preferred for the type column. A domain the grid does not
    // know is printed as recorded. Index and sort position stay empty, as the template has none to
    // give.
    const ElecDomaine* domaine = findElecDomaine(grid, optMember(p, "domaine").value_or(QString()));
    row(points.value(code), true, domaine ? domaine->nom : optMember(p, "domaine").value_or(QString()),
        code + " — " + elecTitreDuPoint(grid, code), QString(), QString());
  }
  // Both tables share the rows built above and differ by their tags and by the rooms, which are
  // printed in LiTable_Z_Elec alone.
  return withRooms ? xmlListDocument("LiTable_Z_Elec", "LiItem_table_Z_Elec", rows)
                   : xmlListDocument("LiTable_Z_Elec_Reperage_Arrete", "LiItem_table_Z_Elec_Reperage_Arrete", rows);
}

QString LicielExportService::buildElecReperageXml(const LicielDossierData& data) const {
  return buildElecTable(data, false);
}

QString LicielExportService::buildElecDetailXml(const LicielDossierData& data) const {
  return buildElecTable(data, true);
}

QString LicielExportService::buildGazGeneralXml(const LicielDossierData& data) {
  const QVariantMap& g = data.gaz;
  const bool gpl = sqlText(g, "type_gaz") == QLatin1String("gpl");
  const QString typeBatiment = sqlText(g, "type_batiment");
  // The container is looked at for GPL alone. Natural gas, an empty column or an unlisted value
  // all print "Pas de récipient", whatever gpl_recipient holds for a mission that is not on GPL.
  QString recipient = QStringLiteral("Pas de récipient");
  if (gpl) {
    const QString r = sqlText(g, "gpl_recipient");
    if (r == QLatin1String("bouteille")) recipient = QStringLiteral("Bouteille");
    if (r == QLatin1String("citerne")) recipient = QStringLiteral("Citerne");
    if (r == QLatin1String("nourrice")) recipient = QStringLiteral("Nourrice");
  }
  // Nature_gaz, Gaz_naturel and GPL derive from the same flag and so agree: exactly one of the
  // last two is 1. A type_gaz other than "gpl", an empty one included, counts as natural gas.
  XmlRow row{{"LiColonne_Doc_Remis", kNeant},
             {"LiColonne_Resume_Constatations", {}},
             {"LiColonne_Constations_libres", sqlText(g, "notes_generales")},
             {"LiColonne_Sauvegarder_check", kZeros16},
             {"LiColonne_Logement_occupe", {}},
             {"LiColonne_Install_gaz", "OUI"},
             {"LiColonne_Nature_gaz", gpl ? QStringLiteral("GPL") : QStringLiteral("Gaz naturel")},
             {"LiColonne_Num_compteur", sqlText(g, "numero_compteur")},
             {"LiColonne_Distributeur", sqlText(g, "gpl_distributeur")},
             {"LiColonne_Presence_mineurs", {}},
             {"LiColonne_Type_batiment", typeBatiment == QLatin1String("appartement")
                                             ? QStringLiteral("Habitation (appartement)")
                                         : typeBatiment == QLatin1String("maison")
                                             ? QStringLiteral("Habitation (maisons individuelles)")
                                             : QString()},
             {"LiColonne_Recipient_contenant_gaz", recipient},
             {"LiColonne_Gaz_naturel", gpl ? "0" : "1"},
             {"LiColonne_GPL", gpl ? "1" : "0"},
             {"LiColonne_GazN_GPL", "0"},
             {"LiColonne_Devoir_Conseils", {}},
             {"LiColonne_Norme", "NF P45-500 (2022)"}};
  for (int n = 1; n <= 5; ++n) row.append({"LiColonne_DGI" + QString::number(n), QStringLiteral("0")});
  // Trimming removes the joining blank when one part is missing: a last name alone comes out
  // without a leading space, and two empty columns give an empty text.
  row.append({"LiColonne_Tutulaire1",
              (sqlText(g, "titulaire_prenom") + ' ' + sqlText(g, "titulaire_nom")).trimmed()});
  row.append({"LiColonne_Tutulaire2", sqlText(g, "titulaire_adresse")});
  row.append({"LiColonne_Tutulaire3", sqlText(g, "titulaire_cp")});
  row.append({"LiColonne_Tutulaire4", sqlText(g, "titulaire_ville")});
  for (int n = 0; n <= 10; ++n) row.append({"LiColonne_Cases_" + QString::number(n), QStringLiteral("0")});
  // These columns follow the order of this list, not that of their numbers, and sorting it would
  // reorder the document.
  for (int n : {70, 71, 42, 72, 73, 74, 75, 7, 88, 40, 27, 44, 79, 10, 11, 8, 12, 1, 2, 3, 4})
    row.append({"LiColonne_Data_" + QString::number(n), QString()});
  return xmlSingleDocument("LiTable_Z_Gaz_General", row);
}

QString LicielExportService::buildGazGeneral2Xml(const LicielDossierData& data) {
  return xmlSingleDocument("LiTable_Z_Gaz_General2",
                           {{"LiColonne_Tutulaire_num_enregistrement", sqlText(data.gaz, "numero_pce")},
                            {"LiColonne_Tutulaire_index_compteur", {}},
                            {"LiColonne_Tutulaire_date_dgi", {}},
                            {"LiColonne_Reperage_norme", "0"},
                            {"LiColonne_Conclusion_ajout", "0"},
                            {"LiColonne_Conclusion_ajout_txt", {}},
                            {"LiColonne_v_frm_Gaz_Text6_0", {}},
                            {"LiColonne_v_frm_Terrain_Gaz_Text6_0", kNeant}});
}

QString LicielExportService::buildGazAppareilXml(const LicielDossierData& data) const {
  // gazReleveOf makes one entry per appliance in the order of data.appareils. This is what allows
  // releve.appareils[i] below to be read with the row counter, so a row must not be skipped
  // without moving i along.
  const GazReleve releve = gazReleveOf(data);
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // A run of blanks becomes a single underscore: "Chauffe  eau" gives "Chauffe_eau". The parameter
  // is a copy, so the row's own text is untouched.
  const auto underscored = [](QString s) { return s.replace(blanks, QStringLiteral("_")); };
  QList<XmlRow> rows;
  int i = 0;
  for (const auto& r : data.appareils) {
    const QString id = sqlText(r, "id");
    const QString pieceId = sqlText(r, "localisation_piece_id");
    // An appliance with no room, or with an id that matches none, leaves the column empty here,
    // whereas the detail table prints "Général" for it.
    const QString room = r.value("localisation_piece_id").isNull() ? QString() : data.roomNames.value(pieceId);
    const QDateTime now = Clock::nowDateTime();
    // Missing parts keep their separators: a type "Cuisson" with neither brand nor model gives
    // "Cuisson", four underscores, then the date and time.
    const QString reference = underscored(sqlText(r, "type_appareil")) + "_" + underscored(sqlText(r, "marque")) +
                              "_" + underscored(sqlText(r, "modele")) + "__" + now.toString("ddMMyyyy_HHmmss");

    const Json controls = jsonList(r.value("controles_json"));
    // No recorded check means no verdict, so the column stays empty. With checks the appliance
    // starts as "Conforme", and a single anomaly is enough to make it "Non conforme".
    QString result;
    if (!controls.empty()) {
      result = QStringLiteral("Conforme");
      for (const GazCheck& c : releve.appareils[i])
        if (c.anomalie) result = QStringLiteral("Non conforme");
    }
    const QStringList appareilPhotos = data.photos.appareil.value(id);
    QStringList controlPhotos;
    // The code is converted exactly as in readDossier before the key is built. With the stored
    // code instead, the photos of a check that has since been renumbered would not be found.
    for (const Json& c : controls)
      controlPhotos += data.photos.controle.value(
          id + "_" + gazCodeAppareilLu(memberText(c, "code"), sqlText(r, "type_appareil")));
    QStringList info;
    const QString description = sqlText(r, "description");
    if (!description.isEmpty()) info << description;
    // A lone appliance photo already has its place in LiColonne_Photo. The list is added from two
    // photos on, and then names them all, the first included.
    if (appareilPhotos.size() >= 2) info << "Photos appareil : " + appareilPhotos.join(", ");
    if (!controlPhotos.isEmpty()) info << QStringLiteral("Photos contrôles : ") + controlPhotos.join(", ");

    XmlRow row{{"LiColonne_id_classement_champs", padIndex(i)},
               {"LiColonne_Localisation", room},
               {"LiColonne_Nom_Appareil", sqlText(r, "type_appareil")},
               {"LiColonne_Marque", sqlText(r, "marque")}};
    row += emptyColumns({"LiColonne_Num_Serie", "LiColonne_Annee_construction"});
    row.append({"LiColonne_Puissance", puissance(r)});
    row += emptyColumns({"LiColonne_Fonctionement", "LiColonne_Utilisation", "LiColonne_Entretient",
                         "LiColonne_Entretient_conduit"});
    row.append({"LiColonne_Mesure_CO", sqlText(r, "taux_co")});
    row += emptyColumns({"LiColonne_Mesure_Tirage", "LiColonne_Debit_therorique"});
    row.append({"LiColonne_Informations_Sup", info.join("\r\n")});
    row.append({"LiColonne_Resultats", result});
    // value(0) gives an empty text when the appliance has no photo, where indexing would go past
    // the end of the list.
    row.append({"LiColonne_Photo", appareilPhotos.value(0)});
    row.append({"LiColonne_Local_croquis", QString()});
    row.append({"LiColonne_Reference_chaudiere", reference});
    rows << row;
    ++i;
  }
  return xmlListDocument("LiTable_Z_Gaz_Appareil", "LiItem_table_Z_Gaz_Appareil", rows);
}

GazReleve LicielExportService::gazReleveOf(const LicielDossierData& data) const {
  // Appliances are rebuilt as small JSON objects with the two members set here, one per row and in
  // row order, because callers match the result to data.appareils by position. The stored check
  // codes are passed on unchanged.
  QList<Json> points, appareils;
  for (const Json& p : data.gazPoints) points << p;
  for (const auto& r : data.appareils)
    appareils << Json{{"type_appareil", sqlText(r, "type_appareil").toStdString()},
                      {"controles_json", jsonList(r.value("controles_json"))}};
  return gazReleve(points, appareils, gazGrid_, appareilDefs_, isGazGpl(sqlText(data.gaz, "type_gaz")));
}

QString LicielExportService::buildGazDetailXml(const LicielDossierData& data) const {
  const GazReleve releve = gazReleveOf(data);
  // The map holds pointers into releve.points, so releve must outlive it and must not be altered
  // while the rows are built. The appliance checks below are held the same way.
  QHash<QString, const GazCheck*> points;
  for (const GazCheck& c : releve.points) points.insert(c.code, &c);
  // Each appliance's own checks: two appliances answering one code give two rows.
  struct AppareilCheck {
    int appareil;
    const GazCheck* check;
  };
  QHash<QString, QList<AppareilCheck>> checks;
  for (int a = 0; a < releve.appareils.size(); ++a)
    for (const GazCheck& c : releve.appareils[a]) checks[c.code].append({a, &c});
  // The reverse of the asset's table: it finds the code of a template row that carries an index
  // but no _appCode.
  QHash<QString, QString> indexToCode;
  for (const auto& [code, index] : gazCodeToIndex_) indexToCode.insert(index, code);

  QList<XmlRow> rows;
  int i = 0;
  const auto row = [&](const GazCheck* c, int appareil, const QString& type, const QString& aVerifier,
                       const QString& danger, const QString& index) {
    // Oui here means no anomaly, not that the answer was O. The survey's verdict is tested before
    // the raw statut, so an O that is an anomaly goes to Non with its wording in Remarques, and an
    // N that is none goes to Oui. SO and NV share Neant, since this table has no column of its own
    // for what could not be seen. Without a statut everything stays at 0.
    QString oui = "0", non = "0", neant = "0", resultat, remarques;
    const std::optional<QString> statut = c ? optMember(c->point, "statut") : std::nullopt;
    if (statut) {
      if (c->anomalie) {
        non = "1";
        resultat = QStringLiteral("Non");
        remarques = c->libelleAnomalie;
      } else if (*statut == QLatin1String("O") || *statut == QLatin1String("N")) {
        oui = "1";
        resultat = QStringLiteral("Oui");
      } else if (*statut == QLatin1String("SO") || *statut == QLatin1String("NV")) {
        neant = "1";
        resultat = QStringLiteral("S.O.");
      }
    }
    QString lieu = kGeneral, appareilNom = kGeneral;
    QStringList photos;
    // A negative index marks a point of the installation itself, whose photos are filed by code
    // alone. From 0 up it is a position in data.appareils, and the photos are filed by appliance
    // id and code.
    if (c && appareil < 0) {
      lieu = localisation(c->point, data.roomNames);
      photos = data.photos.gaz.value(c->code);
    } else if (c) {
      const QVariantMap& r = data.appareils[size_t(appareil)];
      appareilNom = sqlText(r, "type_appareil");
      const QString room = data.roomNames.value(sqlText(r, "localisation_piece_id"));
      // The rooms recorded on the check win, then the appliance's room, then "Général".
      lieu = hasRooms(c->point) ? localisation(c->point, data.roomNames) : room.isEmpty() ? kGeneral : room;
      photos = data.photos.controle.value(sqlText(r, "id") + "_" + c->code);
    }
    const QString observation = c ? optMember(c->point, "observations").value_or(QString()) : QString();
    rows << XmlRow{{"LiColonne_id_classement_champs", padIndex(i)},
                   {"LiColonne_Localisation", lieu},
                   {"LiColonne_Appareil", appareilNom},
                   {"LiColonne_Type", type},
                   {"LiColonne_Points_a_verifier", aVerifier},
                   {"LiColonne_Oui", oui},
                   {"LiColonne_Non", non},
                   {"LiColonne_Neant", neant},
                   {"LiColonne_Resultats", resultat},
                   {"LiColonne_Observation", observationWithPhotos(observation, photos)},
                   {"LiColonne_Danger", danger},
                   {"LiColonne_Index", index},
                   {"LiColonne_Remarques", remarques}};
    ++i;
  };
  QSet<QString> placed;
  for (const Json& t : gazTemplate_) {
    // The row's own _appCode comes first, then the code found through its index. If neither exists
    // the code is empty, and the row is treated like a heading below.
    const QString code = optMember(t, "_appCode").value_or(indexToCode.value(memberText(t, "LiColonne_Index")));
    const QString type = memberText(t, "LiColonne_Type");
    const QString aVerifier = memberText(t, "LiColonne_Points_a_verifier");
    const QString danger = memberText(t, "LiColonne_Danger");
    const QString index = memberText(t, "LiColonne_Index");
    // A heading is written without any check and its code is not added to placed, so it does not
    // stop an answer under the same code from being listed at the end.
    if (isTrue(t, "_isHeader") || code.isEmpty()) {
      row(nullptr, -1, type, aVerifier, danger, index);
      continue;
    }
    placed.insert(code);
    const QList<AppareilCheck> own = checks.value(code);
    // A control not answered on any appliance gives one row, blank if there is no installation
    // point either, since value then returns a null pointer. Answered on two appliances alone it
    // gives two rows, and with an installation point as well it gives three.
    if (points.contains(code) || own.isEmpty()) row(points.value(code), -1, type, aVerifier, danger, index);
    for (const AppareilCheck& a : own) row(a.check, a.appareil, type, aVerifier, danger, index);
  }
  // Answers the template has no row for (an earlier list's codes) follow with their own
  // code, wording and class, so that none is lost.
  const auto extra = [&](const GazCheck& c, int appareil, const QString& type) {
    // placed is read here but not added to, unlike in the electricity table, so the same unplaced
    // code answered on two appliances gives a row for each.
    if (placed.contains(c.code) || !survey_conclusion::pointRepondu(c.point)) return;
    row(&c, appareil, type, c.code + " — " + c.titre, c.gravite, QString());
  };
  // The type column holds the section for an installation point and the appliance's type for a
  // check of its own.
  for (const GazCheck& c : releve.points) extra(c, -1, c.section);
  for (int a = 0; a < releve.appareils.size(); ++a)
    for (const GazCheck& c : releve.appareils[a]) extra(c, a, sqlText(data.appareils[size_t(a)], "type_appareil"));
  return xmlListDocument("LiTable_Z_Gaz", "LiItem_table_Z_Gaz", rows);
}

QList<QPair<QString, QString>> LicielExportService::buildTables(const LicielDossierData& data) const {
  // The first of each pair becomes the entry's name under XML/ in the package. All the tables are
  // built from the same data without touching the database again.
  return {{"Table_General_Pieces_Toutes.xml", buildPiecesXml(data)},
          {"Table_Z_Elec_General.xml", buildElecGeneralXml(data)},
          {"Table_Z_Elec_Reperage_Arrete.xml", buildElecReperageXml(data)},
          {"Table_Z_Elec.xml", buildElecDetailXml(data)},
          {"Table_Z_Gaz_General.xml", buildGazGeneralXml(data)},
          {"Table_Z_Gaz_General2.xml", buildGazGeneral2Xml(data)},
          {"Table_Z_Gaz_Appareil.xml", buildGazAppareilXml(data)},
          {"Table_Z_Gaz.xml", buildGazDetailXml(data)}};
}

// ---- the package

QString LicielExportService::exportFileName(const QString& reference) { return "Export_" + safe(reference) + ".zip"; }

QString LicielExportService::createExport(const QString& documentsDir, DossierDb& dossier,
                                          const QString& reference) const {
  return createExport(documentsDir, dossier.db(), reference);
}

QString LicielExportService::createExport(const QString& documentsDir, SqliteDb& dossier,
                                          const QString& reference) const {
  // Everything the tables need is read before the package is started, so a failure while reading
  // leaves no zip begun.
  const LicielDossierData data = readDossier(dossier);
  const QString folder = QDir(documentsDir).filePath(QStringLiteral("exports"));
  if (!QDir().mkpath(folder))
    throw std::runtime_error(("Création du dossier impossible : " + folder).toStdString());
  const QString target = QDir(folder).filePath(exportFileName(reference));

  ZipWriter zip(target);
  // The whole content of this entry is two double quotes, which encode to two bytes.
  zip.addBytes("Dossier_Terrain.xml", encodeWindows1252(QStringLiteral("\"\"")));
  for (const auto& [name, document] : buildTables(data)) zip.addBytes("XML/" + name, encodeWindows1252(document));
  for (const QString& name : data.photos.names) {
    // Only the mission folders' own files travel; a stored path pointing elsewhere is left out.
    const QString relative = data.photos.paths.value(name);
    // The test applies to the stored relative path, before it is joined to the documents folder.
    // The order matters: a path that fails it is not looked up on disk at all.
    if (!DocumentsPaths::isDossierFile(relative)) continue;
    const QString source = DocumentsPaths::resolveUnder(documentsDir, relative);
    // A photo whose file is gone is passed over and does not fail the export, though the tables
    // above already carry its name. Photos are stored uncompressed because JPEG, PNG, HEIC and
    // WebP data are already compressed and would hardly shrink.
    if (QFileInfo(source).isFile()) zip.addFile("Photos/" + name, source, ZipWriter::Compression::Store);
  }
  // Has to stay after the last entry. An exception from any step above leaves the function before
  // this call, and the path is returned only once it has succeeded.
  zip.commit();
  return target;
}
