#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/localsend/local_send_sockets.h"
#include "shared/json.h"

class DriftDb;
class HttpClient;
class LocalSendSockets;
class MoveJournal;
class PreferenceStore;
class SqliteDb;
class QTimer;
class QUrlQuery;
// What a mission sends beyond its own rows (read beside the window).
struct TransferContents;

// This device as the other devices of the local network know it.
struct DeviceIdentity {
  QString id;
  QString name;
  // From the preferences "localsend_device_id" (made and stored when missing) and
  // "localsend_device_name" (else the host name).
  static DeviceIdentity load(PreferenceStore& preferences);
  // The identity of this run, loaded once from the application's preferences.
  static const DeviceIdentity& current();
};

// This device as described on the wire.
struct DeviceInfo {
  QString deviceId;
  QString deviceName;
  QString platform;
  QString appVersion;
  int protocolVersion = 1;
  static DeviceInfo self(const DeviceIdentity& identity);
  Json toJson() const;
};

// A device heard on the network.
struct DiscoveredPeer {
  QString id;
  QString name;
  QString platform;
  QString address;
  int port = 0;
  qint64 lastHeardMs = 0;
};

// What the receiver merged.
struct TransferMergeResult {
  bool missionAdded = false;
  int clientsAdded = 0;
  int clientsUpdated = 0;
  int biensAdded = 0;
  int biensUpdated = 0;
  int photosReceived = 0;
  int photosSkipped = 0;
  // The whole mission came (its sketches, plans, report records, survey and files), not
  // only its rows; what did not is named.
  bool whole = false;
  bool profileWritten = false;
  QStringList notCarried;
  QString previousFolder;  // where the receiver keeps the folder it had of the mission
  // What the receiver's copy holds that the sent one lacks ("fiche de la mission", a file,
  // "diag_gaz : 1 ligne"): that copy was kept as it is, unless its user chose to replace it.
  QStringList newerHere;
  QString reference;  // the mission's, as its messages name it
  Json toJson() const;
  static TransferMergeResult fromJson(const Json& json);
  // "Mission reçue · Clients +1/~0 · Logements +2/~0 · Photos 0"
  QString summary() const;
  // What the receiver's screen says: the summary, or why the mission was not stored.
  QString receivedMessage() const;
  // What the sender's screen says of the same result.
  QString sentMessage() const;
  // What the receiver's user is asked when its copy holds what the sent one lacks.
  QString replaceQuestion(const QString& senderName) const;
};

// What the screen does with the receiver's events. onOffer answers through `answer`,
// at once or later (the sender's request waits meanwhile).
struct LocalSendHandlers {
  std::function<void(const Json& offer, const QString& pairingCode, std::function<void(bool)> answer)> onOffer;
  std::function<void(const TransferMergeResult& result)> onReceived;
  // A transfer this device could not take, in French (a disk without room).
  std::function<void(const QString& message)> onFailed;
  // A mission whose copy here holds what the sent one lacks (`kept.newerHere`): answered
  // true to replace it by the sent one (the folder here then kept beside), false to keep it.
  // Without it the copy here is kept.
  std::function<void(const TransferMergeResult& kept, const QString& senderName, std::function<void(bool replace)> answer)>
      onNewerHere;
};

// Where the service listens and announces itself.
struct LocalSendOptions {
  QString httpAddress = QStringLiteral("0.0.0.0");
  quint16 httpPort = 53317;  // 0: any free port (announced as bound)
  QString discoveryAddress = QStringLiteral("0.0.0.0");
  quint16 discoveryPort = 53318;
  QString multicastInterface;  // the interface's name ("lo"…); empty: the system's choice
  int multicastTtl = 1;
  int announceIntervalMs = 3000;
  int sweepIntervalMs = 10000;
  int requestTimeoutMs = 20000;
  // The finalize, which may wait on the receiver's user (a copy changed there).
  int finalizeTimeoutMs = 120000;
  // A connection silent this long before its request is whole is dropped.
  int idleLimitMs = 10000;
  // A request's line and headers must be whole this long after its connection is taken,
  // and its body within what remains of that time plus one second per
  // minBodyBytesPerSecond it announces: a sender trickling bytes cannot keep a place
  // however it paces them.
  int headerLimitMs = 10000;
  qint64 minBodyBytesPerSecond = 64 * 1024;
  // The largest file sent in one request; a larger one goes in parts of this size to a
  // receiver that takes parts, and stays on the sender otherwise.
  qint64 filePartBytes = 20 * 1024 * 1024 / 4 * 3 - 4096;  // within the large body limit in base64
  // Whether this receiver takes a file in parts (earlier versions take every file whole).
  bool acceptFileParts = true;
  // The received photos staged by all sessions together, at most (a photo past it is refused).
  qint64 maxStagedBytes = 512LL * 1024 * 1024;
  // The free bytes of the disk that holds a path; empty: the system's count.
  std::function<qint64(const QString& path)> freeBytes;
  // Brings what a received mission put in place to the disk before its rows are committed;
  // empty: the system's sync of the Documents disk.
  std::function<void(const QString& documentsDir)> diskFlush;

  // What the screen opened from the application uses: the fields' defaults unless replaced
  // (test programs keep everything on the loopback interface).
  static LocalSendOptions appDefaults();
  static void setAppDefaults(const LocalSendOptions& options);
};

struct SendMissionOutcome {
  std::optional<TransferMergeResult> result;
  QString error;  // French, when result is empty
};

// "s_" + milliseconds in base 36 + "_" + eight random base-36 digits.
QString makeSessionId();
// Four digits, 1000 to 9999.
QString generatePairingCode();
// The client line of an offer: "—" without a client, a private person's name, else the
// company name (or the name).
QString offerClientLabel(const Json& clients);
// The peer an announcement describes; nothing for this device's own or one without id.
std::optional<DiscoveredPeer> parseAnnouncement(const QByteArray& datagram, const QString& sourceAddress,
                                                const QString& ownId, qint64 nowMs);

// The mission transfer between two copies of the application on the local network:
// discovery by multicast announcements, a small HTTP server that answers offers and
// merges received missions, and the client side that sends one. Runs while started.
class LocalSendService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kMulticastGroup = "224.0.0.167";
  static constexpr qint64 kSmallBodyLimit = LocalSendSockets::kOpenBodyLimit;
  static constexpr qint64 kLargeBodyLimit = 20 * 1024 * 1024;
  static constexpr int kMaxWrongCodes = 3;
  static constexpr qint64 kSessionLifetimeMs = 5 * 60 * 1000;
  static constexpr qint64 kPeerLifetimeSeconds = 30;
  // An announcement is a few hundred bytes; the list holds this many devices at most.
  static constexpr int kMaxAnnouncementBytes = 2048;
  static constexpr int kMaxPeers = 64;

  LocalSendService(std::shared_ptr<DriftDb> db, QString documentsDir, DeviceIdentity identity,
                   LocalSendOptions options = {}, QObject* parent = nullptr);
  ~LocalSendService() override;

  // Binds the HTTP server and the discovery socket and announces this device. Nothing
  // happens when already running. Throws (French message) when the server cannot listen
  // or the sockets' library is missing.
  void start(LocalSendHandlers handlers);
  void stop();
  bool isRunning() const;
  quint16 httpPort() const;
  const DeviceIdentity& identity() const { return identity_; }

  QList<DiscoveredPeer> peerList() const;
  int sessionCount() const { return int(sessions_.size()); }
  // Received photos wait here, one folder per session, until finalize places or discards them.
  QString stagingRoot() const;
  static QString stagingRootOf(const QString& documentsDir);
  // What a run that ended without finishing its transfers staged: never placed, removed
  // when the application starts (and when the transfer starts); a mission folder it had put
  // in place without its rows is taken away, the one it had set aside put back.
  static void removeStaged(const QString& documentsDir, SqliteDb& main);

  // A file of the mission as it is sent: under which id, from where, as named to the user.
  struct SentFile {
    QString photoId;
    QString path;
    QString shown;
    qint64 size = 0;
  };

  using Progress = std::function<void(const QString& step)>;
  using PairingPrompt = std::function<void(std::function<void(std::optional<QString> code)>)>;
  // Offers the mission to the peer, asks the user for the receiver's code, sends the rows
  // and has them merged; the mission is then marked as transferred to that peer, unless the
  // receiver kept its own newer copy (the mission here is then left as it was).
  void sendMission(const Json& mission, const Json& clients, const Json& biens, Progress progress,
                   const DiscoveredPeer& peer, PairingPrompt prompt, std::function<void(const SendMissionOutcome&)> done);

  // Merges a received payload into the main database in one transaction: new rows
  // added, known ones given only the columns sent and only when the sent copy is newer
  // (a mission changed here after the sender's copy is kept). A whole mission whose copy
  // here holds what the sent one lacks is not stored unless `replaceNewer`: the result
  // names what (newerHere). Throws (French message, naming the row) on a malformed payload,
  // a column the tables lack or a value that does not fit its column; nothing is written then.
  TransferMergeResult applyIncomingPayload(const Json& payload, bool replaceNewer = false);

  // What the receiver does with a request its server read: the largest body it takes for
  // that head (or LocalSendSockets::kAnswerNow), and the answer. A request at fault is
  // answered 4xx, a receiver without room 507, only a fault of the receiver 500.
  qint64 bodyLimit(const LocalSendSockets::Request& head);
  void serve(const LocalSendSockets::Request& request, const LocalSendSockets::Reply& reply);

  // One received datagram, as the discovery socket hands it over with its sender's address.
  void handleDatagram(const QByteArray& datagram, const QString& sourceAddress);
  // Forgets peers silent for more than 30 s and sessions older than 5 min.
  void sweep();
  void announce();

 Q_SIGNALS:
  void peersChanged(const QList<DiscoveredPeer>& peers);

 private:
  struct Session {
    QString code;
    qint64 createdMs = 0;
    int wrongCodes = 0;
    bool verified = false;
    std::optional<Json> payload;
    QHash<QString, QString> photos;  // photo id -> its file in the session's staging folder
    QHash<QString, qint64> partial;  // photo id -> bytes received of a file sent in parts
    // What the session announced: its offer the size of the mission's files and the number
    // of its photos, a whole mission's payload every file it sends. It stages no more
    // files and no more bytes (within the cap of all sessions).
    int filesAnnounced = 0;
    qint64 bytesAnnounced = 0;
    QString senderName;  // as its offer names it
    // Finalized and being merged beside the window: no request reaches it any more, and it
    // stays (with its staged files) until the merge is over.
    bool merging = false;
  };
  using Reply = LocalSendSockets::Reply;
  void onHandshake(const QByteArray& body, const Reply& reply);
  void onPayload(const QString& sessionId, const QByteArray& body, const Reply& reply);
  // Where a part of a file starts and the whole file's size; offset -1 for a file sent whole.
  struct FilePart {
    qint64 offset = -1;
    qint64 size = -1;
  };
  void onPhoto(const QString& sessionId, const QString& photoId, const FilePart& part, const QByteArray& body,
               const Reply& reply);
  void onFinalize(const QString& sessionId, const Reply& reply);
  // Merges a finalized session beside the window; asks the user first when the copy here
  // holds what the sent one lacks.
  void mergeSession(const QString& sessionId, const Reply& reply, bool replaceNewer);
  // Ends a merged session and answers its sender (and this device's screen).
  void endSession(const QString& sessionId, const Reply& reply, const TransferMergeResult& result, int generation);
  // Tells the user that this disk has no room, and the sender (507).
  void refuseForRoom(const Reply& reply);
  // The merge and its steps use only what they are given: a finalized session is merged
  // on a worker, through a connection of its own.
  static TransferMergeResult merge(DriftDb& main, const QString& documentsDir, const Json& payload,
                                   const Session* session, const QString& workDir,
                                   const std::function<void(const QString&)>& diskFlush, bool replaceNewer);
  // The folder and files of a whole mission, placed inside the merge's transaction through
  // the caller's journal, which undoes them when the commit does not happen (at the next
  // start after a kill). Gives the mission's folder put in place, relative to Documents.
  // Unless `replaceNewer`, places nothing when the copy here holds what the sent one lacks
  // (result.newerHere then names it).
  static QString placeWhole(DriftDb& main, const QString& documentsDir, const Json& payload, const Json& mission,
                            const Session* session, const QString& workDir, TransferMergeResult& result,
                            MoveJournal& moves, bool replaceNewer);
  // Removes the folders kept beside the mission's folder that hold nothing it lacks (the
  // one just set aside included, then no longer named in the result).
  static void removeKeptFoldersHeldBy(const QString& documentsDir, const QString& folder, TransferMergeResult& result);
  Session* findSession(const QString& id);
  static qint64 stagedBytesOf(const Session& session);
  // The bytes every open session has staged.
  qint64 stagedBytes() const;
  // Forgets the session and the photos it staged.
  void dropSession(const QString& id);
  QString stagingDir(const QString& sessionId) const;
  // Moves the session's staged photos into the stored mission's folder; gives how many.
  static int placePhotos(DriftDb& main, const QString& documentsDir, const Session& session, const QString& missionId,
                         int& skipped);
  void emitPeers();
  // The decoded JSON object of a 2xx answer; otherwise the status (0 without an answer) and a
  // French error ("HTTP <status>").
  void postJson(const QString& url, const Json& body,
                std::function<void(int status, const Json& answer, const QString& error)> done,
                std::optional<int> timeoutMs = std::nullopt);
  void markTransferred(const Json& mission, const DiscoveredPeer& peer);
  // Once the mission is read: the offer, the code, the payload, the files, the finalize.
  void offerMission(const Json& mission, const Json& clients, const Json& biens,
                    std::shared_ptr<const TransferContents> contents, Progress progress,
                    const DiscoveredPeer& peer, PairingPrompt prompt,
                    std::function<void(const SendMissionOutcome&)> done);
  // Posts files[next…] one after the other, a large one in parts from `offset`; done with an
  // error or none.
  void postFiles(const QString& url, std::shared_ptr<const std::vector<SentFile>> files, size_t next, qint64 offset,
                 const Progress& progress, std::function<void(const QString& error)> done);

  std::shared_ptr<DriftDb> db_;
  QString documentsDir_;
  DeviceIdentity identity_;
  LocalSendOptions options_;
  LocalSendSockets* sockets_ = nullptr;
  QTimer* announceTimer_;
  QTimer* sweepTimer_;
  HttpClient* http_;
  LocalSendHandlers handlers_;
  QHash<QString, Session> sessions_;
  QHash<QString, DiscoveredPeer> peers_;
  bool offerWaiting_ = false;
  int generation_ = 0;  // changes on stop, so that a late answer to an offer is dropped
};
