#pragma once

#include <QString>
#include <QVariant>

#include <vector>

class SqliteDb;

// A value the program writes on its own into a survey's row when the survey is first
// shown (the list its answers follow, for instance): nothing the user typed.
struct UntypedValue {
  QString table;
  QString column;
  QVariant value;
};

// A fault of this version gave a mission without a recorded folder a new, empty
// "<folder>_2" when "<folder>" already held the survey an earlier version kept there
// without recording it: that survey stayed on disk, out of reach. Run at start, before
// any dossier opens, the mend gives the mission back its real dossier when the "_2" one
// holds nothing typed (the empty folder goes); otherwise both stay, and keptBeside()
// names the earlier one for the mission's screen to say so. Missions of one reference
// and year in earlier data never both take one folder: only the first sent aside (the
// lowest "_<n>") is looked at.
class DossierFolderMend {
 public:
  struct Mended {
    QString missionId;
    QString from;  // the "_<n>" folder given up
    QString to;    // the real dossier, now recorded
  };
  static std::vector<Mended> run(SqliteDb& mainDb, const QString& documentsDir,
                                 const std::vector<UntypedValue>& untyped);

  // The earlier folder kept beside the mission's own (dossierPath, the one it records),
  // relative to Documents; empty when none.
  static QString keptBeside(SqliteDb& mainDb, const QString& missionId, const QString& dossierPath,
                            const QString& documentsDir);

  // Whether a dossier folder holds nothing typed: no file but its dossier.db (and that
  // file's journals), and in every table of that file only rows whose every column, the
  // row's id and stamps aside, is empty, its column's default or a value of `untyped`.
  // A file that cannot be read, or a version this program does not know, holds something.
  static bool holdsNothingTyped(const QString& folder, const std::vector<UntypedValue>& untyped);
};
