#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "data/db/table_write_watch.h"
#include "data/db/written_rows.h"
#include "data/dossier/survey_table.h"
#include "features/plomb/unite_diag_crep.h"
#include "shared/json_list_encoder.h"

class DossierDb;

// The lead survey of one mission type of a mission: one diagnostic row holding the
// live units and the trash as two JSON lists. Synchronous; SQL errors reach the caller;
// screens bump the dossier counter themselves. Each list write rewrites the whole list.
//
// A list column that no longer reads shows as empty; the write that would replace it
// first copies its text into the mission's folder and returns that copy's path
// (relative to the dossier folder), so a screen can say where it went.
class CrepRepository {
 public:
  static constexpr const char* kTable = "diag_crep";
  static constexpr const char* kUdsColumn = "uds_json";
  static constexpr const char* kTrashColumn = "uds_trash_json";

  CrepRepository(std::shared_ptr<DossierDb> dossier, QString typeMission);

  const QString& typeMission() const { return typeMission_; }
  const std::shared_ptr<DossierDb>& dossier() const { return dossier_; }

  // The row of the mission type, created on first access.
  QVariantMap diag();
  void updateDiag(const ColumnValues& values);

  // Live units and trashed units, in stored order; from a row diag() gave, without
  // reading it again. A list is parsed again only when its stored text changed.
  QList<UniteDiagCrep> uds();
  QList<UniteDiagCrep> trash();
  QList<UniteDiagCrep> uds(const QVariantMap& diagRow) { return read(uds_, diagRow); }
  QList<UniteDiagCrep> trash(const QVariantMap& diagRow) { return read(trash_, diagRow); }

  // The row without its two lists, the live units and the trash, in one read: a list whose
  // stored text is the one last read or written here is neither read nor parsed again.
  struct State {
    QVariantMap row;
    QList<UniteDiagCrep> uds;
    QList<UniteDiagCrep> trash;
    bool udsRead = false;  // the live units' text was read (written elsewhere, or not known)
  };
  State state();
  // The writes of live units made here, or found by a read here (written elsewhere): the
  // ids of the units they added, changed or removed since the revision since, or all of
  // them when one moved units or its earlier list was not known. since becomes the
  // revision now.
  WrittenRows udsWrittenSince(quint64& since) const;

  std::optional<QString> saveUds(const QList<UniteDiagCrep>& units);
  // Changes of some fields of live units, by unit id. Each is made on the unit as it is
  // stored now, its class worked out again, so that what another screen wrote to the
  // unit's other fields stays. Units no longer live are left alone. The edited units,
  // as stored, go to edited when given.
  using UnitEdit = std::function<void(UniteDiagCrep&)>;
  std::optional<QString> editUds(const QHash<QString, UnitEdit>& edits, QList<UniteDiagCrep>* edited = nullptr);
  std::optional<QString> addUds(const QList<UniteDiagCrep>& units);
  // The highest live number plus one (trashed units do not count).
  int nextNum();

  // Moves one unit, or every unit of a room, to the trash; restorePiece brings a room's
  // units back at the end of the live list, every value as it was, save a number a live
  // unit took meanwhile: that one gets the next free number ("#5 → #8" in renumbered).
  // Each runs as one transaction.
  std::optional<QString> deleteUd(const QString& id);
  std::optional<QString> deletePiece(const QString& pieceNom);
  std::optional<QString> restorePiece(const QString& pieceNom, QStringList* renumbered = nullptr);
  std::optional<QString> purgePiece(const QString& pieceNom);
  std::optional<QString> emptyTrash();

  // Units encoded into list texts so far: a write encodes only the units it changed.
  int unitsEncoded() const { return uds_.encoder.encoded() + trash_.encoder.encoded(); }

  // Live units per class, the classes −1 to 3 always present.
  QMap<int, int> statsClasses();
  // Six default units for each room of the building description not yet in the survey
  // (names compared trimmed, case ignored); the number created.
  int importDescriptifBien();

 private:
  struct ListColumn {
    const char* name;
    // The text last read whole or written: a save over that same text needs no recovery check.
    std::optional<QString> readable;
    // The text last parsed and its units: a read of that same text does not parse it again.
    QString parsedText;
    QList<UniteDiagCrep> parsed;
    // parsedText is the stored text as of look_: while the table looks the same, it is not read.
    bool current = false;
    JsonListEncoder<UniteDiagCrep> encoder{[](const UniteDiagCrep& u) { return u.id; }};
  };
  QList<UniteDiagCrep> read(ListColumn& column);
  // fromKnowingRow: the row rowKnowingLists gave, so that a text parsed is the one stored as of look_.
  QList<UniteDiagCrep> read(ListColumn& column, const QVariantMap& row, bool fromKnowingRow = false);
  std::optional<QString> write(ListColumn& column, const QList<UniteDiagCrep>& units);
  // The row with each list's text left out (null) where it is the text last parsed, and
  // "<column>_known" telling which. Neither text is read, nor compared, while nothing may
  // have written the table since both were known.
  QVariantMap rowKnowingLists();
  // What a write of the live units changed, from the list parsed before it (when known).
  void noteUdsWritten(const std::optional<QList<UniteDiagCrep>>& before, const QList<UniteDiagCrep>& after);

  std::shared_ptr<DossierDb> dossier_;
  QString typeMission_;
  SurveyTable table_;
  TableWriteWatch watch_;
  // The table's look when the lists' current flags were last checked against the stored texts.
  std::optional<TableWriteWatch::Look> look_;
  ListColumn uds_{kUdsColumn, {}};
  ListColumn trash_{kTrashColumn, {}};
  quint64 udsRevision_ = 0;
  // The last writes of live units, oldest first.
  QList<std::pair<quint64, WrittenRows>> udsWrites_;
};
