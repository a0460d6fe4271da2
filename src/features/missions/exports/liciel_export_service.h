#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

#include "shared/json.h"

class DossierDb;
class SqliteDb;
struct GazReleve;

// One row of a Liciel table: column element name -> value, in output order.
using XmlRow = QList<QPair<QString, QString>>;

// Photos of an export: file name in the package -> source path (relative to Documents),
// in first-seen order; a name seen again takes the later path.
struct LicielPhotos {
  QStringList names;
  QHash<QString, QString> paths;
  // Names listed per electricity point code, gas point code, appliance id, and
  // appliance id + "_" + control code.
  QHash<QString, QStringList> elec, gaz, appareil, controle;

  void put(const QString& name, const QString& path);
};

// What the package reads of a mission's dossier.
struct LicielDossierData {
  QVariantMap elec;  // first diag_electricite row; empty without one
  QVariantMap gaz;   // first diag_gaz row; empty without one
  std::vector<QVariantMap> appareils;
  std::vector<QVariantMap> piecesMesures;
  QHash<QString, QString> roomNames;  // room id -> name, from pieces then pieces_mesures
  Json elecPoints = Json::array();
  Json gazPoints = Json::array();
  LicielPhotos photos;
};

// The package that the report software Liciel imports: its XML tables (Windows-1252,
// one file per table, fixed layout) for the electricity and gas surveys, the rooms and
// the photos, in "exports/Export_<reference>.zip".
class LicielExportService {
 public:
  static constexpr const char* kElecTemplatesAsset = "assets/data/liciel/elecTemplates.json";
  static constexpr const char* kGazTemplatesAsset = "assets/data/liciel/gazTemplates.json";
  static constexpr const char* kGazGridAsset = "assets/data/gaz/gridData.json";
  static constexpr const char* kAppareilsAsset = "assets/data/gaz/appareilsData.json";
  static constexpr const char* kElecGridAsset = "assets/data/electricite/gridData.json";

  // Reads the grid assets; throws when one is missing or malformed.
  static LicielExportService load();
  // The same from already decoded asset objects. Without the electricity grid an
  // anomaly is worded by its template row.
  static LicielExportService fromAssets(const Json& elecTemplates, const Json& gazTemplates, const Json& gazGrid,
                                        const Json& appareils, const Json& elecGrid = Json());

  // Writes <documentsDir>/exports/Export_<reference made safe>.zip and returns its path.
  // Missing tables, unreadable JSON columns and missing photos count as absent data.
  QString createExport(const QString& documentsDir, DossierDb& dossier, const QString& reference) const;
  // The same through any connection to the dossier (a worker's).
  QString createExport(const QString& documentsDir, SqliteDb& dossier, const QString& reference) const;
  static QString exportFileName(const QString& reference);

  // ---- the XML table writer (shared with the collective survey export)
  static QString xmlListDocument(const QString& rootTag, const QString& itemTag, const QList<XmlRow>& rows);
  static QString xmlElement(const QString& itemTag, const XmlRow& row);
  static QString xmlSingleDocument(const QString& rootTag, const XmlRow& row);
  // One byte per UTF-16 code unit: Latin-1 as is, the Windows-1252 extras at 0x80-0x9F,
  // "≤", "≥" and "≠" in words, narrow spaces as spaces, anything else "?".
  static QByteArray encodeWindows1252(const QString& text);

  static QString padIndex(int index);
  // "<year>_<MM>_<dd>_<hh>_<mm>_<ss>_<index on 6 digits>" at the current local time.
  static QString generateClefComposant(int index);

  // ---- reading and the eight tables
  static LicielDossierData readDossier(SqliteDb& dossier);
  static QString buildPiecesXml(const LicielDossierData& data);
  static QString buildElecGeneralXml(const LicielDossierData& data);
  QString buildElecReperageXml(const LicielDossierData& data) const;
  QString buildElecDetailXml(const LicielDossierData& data) const;
  static QString buildGazGeneralXml(const LicielDossierData& data);
  static QString buildGazGeneral2Xml(const LicielDossierData& data);
  QString buildGazAppareilXml(const LicielDossierData& data) const;
  QString buildGazDetailXml(const LicielDossierData& data) const;

  // Table file names in package order, each with its document.
  QList<QPair<QString, QString>> buildTables(const LicielDossierData& data) const;

 private:
  LicielExportService() = default;
  QString buildElecTable(const LicielDossierData& data, bool withRooms) const;
  QSet<QString> compensatedCodes(const QHash<QString, Json>& pointsByCode) const;
  // The gas survey as its reports read it: the installation's points and each
  // appliance's own checks, earlier lists' codes with their meaning and class.
  GazReleve gazReleveOf(const LicielDossierData& data) const;

  Json elecTemplate_ = Json::array();
  Json gazTemplate_ = Json::array();
  Json elecGrid_ = Json::array();
  Json gazGrid_ = Json::array();
  Json appareilDefs_ = Json::array();
  QList<QPair<QString, QString>> gazCodeToIndex_;
  QHash<QString, QString> gazAnomalie_;
  QHash<QString, QString> appareilAnomalie_;
};
