#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

#include "data/dossier/dossier_db.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_generation.h"
#include "shared/json.h"

class SqliteDb;

// The surveys of one mission in a real dossier.db, written as the survey stores write
// them (same columns, JSON keys in their order, integers as integers), with small real
// photos under Documents. Reports and Word data are tested on these rows.
//
//   TempDocuments docs;
//   ReportDossier dossier = ReportDossier::open();
//   dossier.fillAll();
//   builders.buildGazPdf(defs, dossier.liveRows("gaz_appareils"), ReportDossier::records(), "",
//                        dossier.row("diag_gaz"), grid);
//
// Each fill* writes the fixture mission's survey; tests change the rows they need with
// update() or edit the maps they read back.
class ReportDossier {
 public:
  // The mission's folder relative to Documents.
  static constexpr const char* kDir = "dossiers/2026/2026-0042";

  ReportDossier(std::shared_ptr<DossierDb> dossier, QString documentsDir);
  // The dossier of kDir in the current Documents folder (a TempDocuments of the test).
  static ReportDossier open();

  SqliteDb& db();
  const std::shared_ptr<DossierDb>& dossier() const { return dossier_; }
  const QString& documentsDir() const { return documentsDir_; }

  // --- Writing. Column names are checked against the table; lists and objects are
  // stored as their compact JSON text. insert adds `id` and `updated_at` when missing.
  QString insert(const QString& table, Json columns);
  void update(const QString& table, const QString& id, const Json& columns);
  // A small real JPEG (a few kilobytes, or about kilobytes when given) under the
  // dossier's "photos"; returns its path relative to Documents.
  QString photo(const QString& name, int kilobytes = 0);
  // The id of a room of the building tree, created when missing.
  QString piece(const QString& nom, const QString& niveau);

  // --- The fixture mission.
  void fillAll();
  void fillGaz();
  void fillElec();
  void fillAmiante(const QString& typeMission = QStringLiteral("DAPP"));
  void fillCrep(const QString& typeMission = QStringLiteral("CREP"));
  void fillHap();
  void fillTermites();
  void fillDpe();
  void fillMesurage();
  // Every control of the gas and electricity surveys left without an answer answered
  // "SO", as a survey finished on site under today's lists: printing it asks nothing.
  void answerEveryControl();

  // --- Reading, as the reports screen reads. A row is a map of its columns.
  Json row(const QString& table);  // "SELECT * FROM <table> LIMIT 1", null when empty
  Json rowWhere(const QString& table, const QString& column, const QString& value);
  // Rows without deleted_at (tables that have it), in table order; optionally those
  // whose column holds value.
  QList<Json> liveRows(const QString& table, const QString& column = {}, const QString& value = {});
  // The DPE component tables the DPE report reads, by name.
  QMap<QString, QList<Json>> dpeTables();

  // The report context of the fixture mission: profile (with an XRF analyser),
  // mission, client, property.
  static ReportRecords records();
  // What the reports screen hands a report of mission "m1" whose dossier is that one.
  static ReportInputs inputs(SqliteDb& dossier, const QString& documentsDir);
  // The gas grid and appliance definitions, and the electricity grid, as bundled.
  static Json gazGrid();
  static Json gazAppareilDefinitions();
  static Json elecGrid();

 private:
  QStringList columnsOf(const QString& table);

  std::shared_ptr<DossierDb> dossier_;
  QString documentsDir_;
};
