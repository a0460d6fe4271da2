#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "data/db/sqlite_db.h"
#include "shared/json.h"

// What a mission is made of, for every way of moving one (the .diagexp bundle, the full
// archive, the comparative restore): its rows of the main database (the mission, its
// client, every property, the profile, the sketches, the laser plans, the report
// records), its dossier folder (the dossier database, photos, reports) and the files its
// reports append (the profile's certificates and insurance, the Word templates). A path
// that carries less says so.
class MissionContents {
 public:
  static constexpr const char* kDossiersFolder = "dossiers";
  static constexpr const char* kProfilePdfsFolder = "diagnostiqueur_pdfs";
  static constexpr const char* kTemplatesFolder = "Modeles";
  // Where each import and each comparative restore stages, in a folder of its own.
  static constexpr const char* kImportStaging = ".import_tmp";
  static constexpr const char* kCompareStaging = ".restauration_comparative";
  // Where each local transfer stages what it receives, a folder per session.
  static constexpr const char* kTransferStaging = ".transfert_local";
  // "<mission folder>_avant_transfert_<date>": the folder a received mission took the place of.
  static constexpr const char* kKeptBeforeTransfer = "_avant_transfert_";
  // Those folders beside a mission's (relative to Documents), oldest first.
  static QStringList keptBeforeTransfer(const QString& documentsDir, const QString& missionFolder);

  // The folders of Documents a full archive carries whole: the missions' folders and
  // what their reports append.
  static const QStringList& documentFolders();
  // A safe relative path inside one of those folders.
  static bool isDocumentFile(const QString& relative);

  // A table of the main database whose rows belong to the mission through a column
  // holding the id of a row already taken (`parent`, listed before it).
  struct MainLink {
    const char* table;
    const char* column;
    const char* parent;
  };
  // Below the mission, its client and its properties, parents first.
  static const std::vector<MainLink>& mainLinks();

  // The mission's rows of the main database, table by table: "missions", "clients",
  // "biens" (every property of its list, in list order), "diagnostiqueur" (the current
  // profile), then the tables of mainLinks. Soft-deleted rows are left out unless
  // withDeleted (a restore brings a row back as it was, deletion included); the mission,
  // client and properties are always taken. A table the database lacks gives no rows.
  struct MainRows {
    std::vector<std::pair<QString, std::vector<SqlRow>>> tables;
    const std::vector<SqlRow>& of(const QString& table) const;
    int count() const;
  };
  static MainRows mainRows(SqliteDb& main, const QString& missionId, bool withDeleted = false);

  // How many times mainRows or dossierRows ran on the window's thread.
  static int windowThreadReads();

  // The property ids of a mission's "biens" list, in list order, without repeats.
  static QStringList bienIds(const QString& biensJson);

  // Every table of a dossier database, as its own schema lists them, in creation order.
  static QStringList dossierTables(SqliteDb& dossier);

  // Every row of every table of a dossier database, as stored: {table: [row...]}, rows in
  // rowid order.
  static Json dossierRows(SqliteDb& dossier);

  // A mission's folder moving from `from` to `to` (relative to Documents): a stored text
  // naming a file of the old folder, relative or absolute on another machine, names the
  // same file in the new one under documentsDir. JSON kept in a text is followed.
  struct FolderMove {
    QString from, to, documentsDir;
    QString moved(const QString& text) const;
    bool rewrite(Json& value) const;
  };

  // The same over every text of every table of a (dossier) database, in one transaction.
  static void moveFolderPaths(SqliteDb& db, const FolderMove& move);

  // Passes every text of a value through `moved`, JSON kept in a text included; true when
  // one changed.
  static bool rewriteTexts(Json& value, const std::function<QString(const QString&)>& moved);

  // The files of a dossier folder, relative to it and sorted: photos, reports and
  // anything else, but not the dossier database and its journals, nor links.
  static QStringList dossierFiles(const QString& dossierDir);
  static bool isDossierDatabaseFile(const QString& name);

  // A report record's file (documents_generes.file_uri). Records made here name it by its
  // full path; a record received from another device names it relative to the mission's
  // folder, so that it can name nothing else.
  // The file a stored record names: a full path inside a folder of the mission's name
  // (written on any computer) is that file of the mission's folder here, another full path
  // is as stored; a relative one is inside the mission's folder (relative to Documents
  // when it starts with that folder). Empty when it names none, or would leave that folder.
  static QString reportFile(const QString& documentsDir, const QString& missionFolder, const QString& stored);
  // What a record sends to another device: its file relative to the mission's folder;
  // empty when the record names no file inside it.
  static QString sentReportFile(const QString& documentsDir, const QString& missionFolder, const QString& stored);
  // A report record as it is sent: its file_uri made relative to the mission's folder (empty
  // when its file is elsewhere); gives why the file does not go with it ("fichier
  // introuvable", "fichier hors du dossier de la mission"), or an empty text.
  static QString sendReportRecord(const QString& documentsDir, const QString& missionFolder, Json& record);
  // A received record's file, relative to the mission's folder: sent so, or, by earlier
  // versions, as a path (full, or relative to Documents) inside the sender's folder.
  // Nothing for a path that is absolute elsewhere, leaves the folder or names the
  // dossier's database; empty for a record without file.
  static std::optional<QString> receivedReportFile(const QString& stored, const QString& senderFolder);
  // receivedReportFile over every report record of a list, in place; throws the French
  // refusal `refused` + " : …" naming the first record that points elsewhere.
  static void takeReportFiles(Json& records, const QString& senderFolder, const char* refused);

  // True when a mission folder kept aside holds nothing that `newerDir` lacks: each of its
  // files is there with the same bytes, and each row of its dossier is there, as it was or
  // changed later (a row with an id and a stamp counts by them). A folder that can't be
  // read holds something.
  static bool holdsNothingBeyond(const QString& olderDir, const QString& newerDir);
  // What a mission folder holds that another copy of it lacks, named for the user: each of
  // its files that copy has not with the same bytes (`fileThere` gives that copy's file for
  // a path of the folder, empty when none), then each table of its dossier with the rows
  // that copy's dossier (none: "relevé") holds neither as they are nor changed later
  // ("diag_gaz : 1 ligne"), by the same rule as holdsNothingBeyond.
  static QStringList heldBeyond(const QString& dir, const std::function<QString(const QString&)>& fileThere,
                                SqliteDb* dossierThere);
  // The tables of one dossier database with the rows another holds neither as they are nor
  // changed later (a row with an id and a stamp counts by them).
  static QStringList rowsBeyond(SqliteDb& older, SqliteDb& newer);
  // "diag_gaz : 1 ligne", "croquis : 2 lignes".
  static QString countedRows(const QString& table, int count);

  // The profile PDFs (certificates, insurance) a profile row names, as paths relative
  // to Documents ("diagnostiqueur_pdfs/<name>"), in the order reports append them.
  static QStringList profilePdfs(const Json& profileRow);
};
