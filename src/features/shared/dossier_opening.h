#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

#include "data/db/sqlite_db.h"

class DescriptifRepository;
class DossierDb;
class ProviderScope;

// A mission's dossier opened beside the window: the file opened, brought to the current
// schema and its building tree reconciled with its measured rooms on a thread of the
// background pool, then handed to the scope's providers on the window's thread. A page
// of that dossier made meanwhile shows that it opens and builds once it is there; a read
// of the dossier meanwhile waits for it rather than open the file a second time.
class DossierOpening : public QObject {
  Q_OBJECT
 public:
  struct Opened {
    std::shared_ptr<DossierDb> dossier;
    std::shared_ptr<DescriptifRepository> descriptif;
    QString error;
    // What the visit's start wrote to the main database beside the window, and whether
    // it could (see beginVisit).
    TableChanges written;
    QString startedAt;
    bool visitAsked = false;
    bool visitWritten = false;
  };

  // A visit's start written beside the window before its dossier is opened: the main
  // database's file (none: no visit) and the instant of the tap.
  struct Visit {
    QString mainPath;
    QString startedAt;
  };

  // The scope's openings (made on first use, kept with the scope).
  static DossierOpening& of(ProviderScope& scope);

  // Where the dossier's folder comes from.
  enum class Folder {
    Recorded,      // the mission's own: no folder recorded yet, nothing is opened
    RecordIfNone,  // a mission being worked on gets its folder recorded now, as a read would
  };
  // Starts opening the mission's dossier unless the scope has it or is opening it, or the
  // mission has no folder (see Folder). A failure leaves the scope as it was: a read
  // opens it then, and says why it cannot.
  void begin(const QString& missionId, Folder folder = Folder::Recorded);
  // A field visit starts: the mission's timer is started unless it runs. When its dossier
  // is neither open nor being opened, that write, the folder recorded if it has none and
  // the opening are made beside the window in one transaction on a connection of their
  // own, the window's connection told of the row after (no disk flush on the window's
  // thread); otherwise the timer is started here.
  void beginVisit(const QString& missionId);
  bool underWay(const QString& missionId) const { return opening_.contains(missionId); }
  // The opening under way, waited for and handed to the scope now; false when none is.
  bool finishNow(const QString& missionId);

  explicit DossierOpening(ProviderScope& scope);

 Q_SIGNALS:
  // The opening of that mission's dossier is over (in the scope, or failed).
  void finished(const QString& missionId);

 private:
  void handOver(const QString& missionId, const Opened& opened);
  void start(const QString& missionId, const QString& relative, const Visit& visit);

  ProviderScope& scope_;
  struct Opening {
    QFuture<Opened> future;
    quint64 serial = 0;
  };
  QHash<QString, Opening> opening_;
  quint64 serial_ = 0;
};
