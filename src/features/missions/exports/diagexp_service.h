#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "features/missions/exports/diagexp_stream.h"
#include "shared/json.h"

class DossierDb;
class DriftDb;
class SqliteDb;
struct Mission;

// A bundle that can't be imported (not a bundle, a missing mission, a member name that
// would leave the photos folder). The message is French.
class DiagexpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A written bundle, for the message and the share sheet.
struct DiagexpExport {
  QString path;        // absolute
  qint64 sizeBytes = 0;
  QStringList types;   // distinct diagnostic types, in bundle order
  QStringList leftBehind;  // what the mission names and this machine does not hold
};

// What an import made, for its message.
struct DiagexpImport {
  QString missionId;
  QString clientName;
  bool clientCreated = false;
  bool sameNameHere = false;  // created although a client of that name is here
  QStringList clientFilled;   // columns of the client here completed from the bundle
  QStringList clientDiffers;  // details the client here holds otherwise, in French
  bool profileWritten = false;
  QStringList notCarried;     // what the bundle does not bring
  QStringList leftAside;      // what it brings and this import does not take: photos that do
                              // not decode, tables and columns the dossier has no place for
  QString message() const;
};

// Progress of a long step, a fraction from 0 to 1; any thread.
using DiagexpProgress = std::function<void(double fraction)>;

// The program's own mission bundle (".diagexp"): one JSON file carrying the whole mission
// (MissionContents): its main rows (mission, client, every property, the profile without
// its mail settings, sketches, laser plans, report records), every table of its dossier
// database, every file of its dossier folder and the profile's certificates; and the
// import that makes a new mission of it on another machine. Its first members are those
// of the first bundles, which still import.
class DiagexpService {
 public:
  explicit DiagexpService(DriftDb& db) : db_(db) {}
  // Writes the imported mission's files back to the disk before its rows are committed
  // (RestoreJournal::flushDisk unless set; tests watch it or make it fail).
  void setDiskFlush(std::function<void(const QString& documentsDir)> flush) { diskFlush_ = std::move(flush); }

  // A bundle's rows, read on the window's thread, and the files that go with them.
  struct Plan {
    Json head = Json::object();  // every member; the file members are empty objects
    std::vector<std::pair<QString, QString>> media, dossierFiles, profileFiles;  // bundle name, absolute path
    QString missionId, reference;
    QStringList types, leftBehind;
  };
  Plan collect(const QString& documentsDir, DossierDb& dossier, const Mission& mission) const;
  // The same through any connection to the dossier's file (a worker's) and its folder.
  Plan collect(const QString& documentsDir, SqliteDb& dossier, const QString& dossierDir, const Mission& mission) const;
  // Writes a collected bundle and its index entry, reading and encoding one slice of a
  // file at a time; any thread.
  static DiagexpExport write(const Plan& plan, const QString& documentsDir, const DiagexpProgress& progress = {});

  // A bundle read off the window's thread: its rows, and its files decoded aside.
  struct Staged {
    Json payload = Json::object();
    std::vector<StreamedBundle::File> files;
    QString dir;  // removed with the import
  };
  static Staged stage(const QString& filePath, const QString& documentsDir, const DiagexpProgress& progress = {});
  // Makes the new mission of a staged bundle: all or nothing.
  DiagexpImport install(const Staged& staged, const QString& documentsDir) const;

  // The bundle object of a mission over its open dossier, photos included.
  Json buildPayload(const QString& documentsDir, DossierDb& dossier, const Mission& mission) const;
  // Writes <documentsDir>/exports/Tarvelinko_<reference>_<date>_<time>.diagexp and its
  // entry in exports/index.json; returns the bundle's absolute path.
  QString writeExport(const Json& payload, const QString& missionId, const QString& reference,
                      const QString& documentsDir) const;
  // Both, for the mission screen.
  DiagexpExport exportMission(const QString& documentsDir, DossierDb& dossier, const Mission& mission) const;

  // Creates a new mission from a bundle object: client matched or created, new
  // properties, a dossier folder of its own with the dossier's rows and files, the profile
  // where this machine has none. All or nothing. Throws DiagexpError, SqliteError or
  // std::runtime_error.
  DiagexpImport importPayload(const Json& payload, const QString& documentsDir) const;
  // The same from a bundle file (stage, then install).
  DiagexpImport importBundle(const QString& filePath, const QString& documentsDir) const;

  // A profile row without its mail settings and secrets, which never leave this machine.
  static Json withoutMailSettings(const Json& profile);
  // The dossier schema a whole bundle (or transfer) was written with; one this version
  // cannot read is refused ("<refused> : il vient d'une version plus récente…").
  static int checkedDossierVersion(const Json& version, const char* refused);
  // A dossier database in dir holding a whole mission's dossier rows ({table: [row...]}) as
  // they were stored at that schema version, each row passed through rewrite and checked
  // against its table (a value that does not fit refuses the whole, naming the row: throws
  // IncomingRowError); opening it then brings it to this version's. Returns what that version's
  // dossier has no place for, in French ("table x (3 ligne(s))", "colonne x.y").
  static QStringList writeDossier(const QString& dir, int version, const Json& tables,
                           const std::function<void(Json&)>& rewrite);

  // Keys of a record's JSON (lower camel case) as column names: dateRdv -> date_rdv.
  static Json driftToJson(const Json& record);

  // Runs on the importing thread while the new mission's dossier is open in its staging
  // folder (tests hold the import there).
  void setInStagedDossier(std::function<void()> hook) { inStagedDossier_ = std::move(hook); }

 private:
  DriftDb& db_;
  std::function<void(const QString& documentsDir)> diskFlush_;
  std::function<void()> inStagedDossier_;
};

// The imported mission's folder, recorded through the typed layer.
class DiagexpMission {
 public:
  static void setDossierPath(DriftDb& db, const QString& missionId, const QString& path);
};
