#include "features/localsend/local_send_service.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "data/db/drift_db.h"
#include "data/db/incoming_rows.h"
#include "features/localsend/local_send_sockets.h"
#include "features/sync/register_rows.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "services/photo_service.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/http_client.h"
#include "platform/error_text.h"

namespace {

const char kInfoPath[] = "/tarvelinko/v1/info";
const char kHandshakePath[] = "/tarvelinko/v1/transfer/handshake";
const char kPayloadPath[] = "/tarvelinko/v1/transfer/payload";
const char kPhotoPath[] = "/tarvelinko/v1/transfer/photo";
const char kFinalizePath[] = "/tarvelinko/v1/transfer/finalize";
const char kPlatform[] = "linux";
const char kAppVersion[] = "1.1.0";
const int kDefaultHttpPort = 53317;
const char kInvalidTransfer[] = "Transfert invalide.";

// Digits of base 36 drawn from the system's secure source.
QString secureBase36(int count) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  QString out;
  for (int i = 0; i < count; ++i) out += QChar(digits[QRandomGenerator::system()->bounded(36)]);
  return out;
}

Json parseObject(const QByteArray& body) {
  Json json = json::tryParse(body);
  if (!json.is_object()) throw std::runtime_error("Requête invalide : un objet JSON est attendu.");
  return json;
}

Json errorOf(const char* code) { return Json{{"error", code}}; }

int wholeNumber(const Json& json, const char* key) {
  if (!json.contains(key)) return 0;
  const Json& v = json.at(key);
  if (v.is_number_integer()) return int(v.get<qint64>());
  if (v.is_number()) return int(v.get<double>());
  return 0;
}

// Where the received mission's dossier lives here: the folder of the mission already
// here; else the sender's folder when it is a mission folder ("dossiers/...") that no
// other mission here records, holds or lies in; else none yet (the first opening gives
// it one). A peer never points a mission at another mission's files.
QString receivedMissionFolder(SqliteDb& db, const Json& mission) {
  const QString id = rowText(mission, "id");
  const auto local = db.selectOne(QStringLiteral("SELECT dossier_path FROM missions WHERE id = ?"), {id});
  if (local && !local->value(QStringLiteral("dossier_path")).toString().isEmpty())
    return local->value(QStringLiteral("dossier_path")).toString();
  const QString sent = rowText(mission, "dossier_path");
  if (!DocumentsPaths::isDossierFile(sent) || sent.endsWith('/')) return {};
  const bool taken =
      db.scalar(QStringLiteral("SELECT 1 FROM missions WHERE id <> ?1 AND dossier_path <> '' AND (dossier_path = ?2 "
                               "OR substr(?2, 1, length(dossier_path) + 1) = dossier_path || '/' "
                               "OR substr(dossier_path, 1, length(?2) + 1) = ?2 || '/') LIMIT 1"),
                {id, sent})
          .isValid();
  return taken ? QString() : sent;
}

// A photo of the received mission: "<its folder>/photos/<name>.<image extension>".
bool isTransferPhotoPath(const QString& photoId, const QString& missionFolder) {
  if (missionFolder.isEmpty() || !DocumentsPaths::isSafeRelative(photoId)) return false;
  const QString prefix = missionFolder + QStringLiteral("/photos/");
  if (!photoId.startsWith(prefix)) return false;
  const QString name = photoId.mid(prefix.size());
  static const QStringList extensions{"jpg", "jpeg", "png", "heic", "heif", "webp"};
  return !name.contains('/') && extensions.contains(QFileInfo(name).suffix().toLower());
}

// Where a received photo may be written: resolved under Documents, neither a folder on
// the way nor the file itself a symbolic link (a link would lead the write elsewhere),
// and its missing folders created when asked. Throws UnsafePathError.
QString photoFileToWrite(const QString& documentsDir, const QString& relative, bool createFolders = true) {
  const QString target = DocumentsPaths::resolveUnder(documentsDir, relative);
  QString path = QDir::cleanPath(QFileInfo(documentsDir).absoluteFilePath());
  const QStringList parts = relative.split('/', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    path += '/' + parts[i];
    const QFileInfo info(path);
    if (info.isSymLink()) throw UnsafePathError(relative);
    if (i == parts.size() - 1) {
      if (info.exists() && !info.isFile()) throw UnsafePathError(relative);
    } else if (!info.exists()) {
      if (!createFolders) break;
      if (!QDir().mkdir(path)) throw std::runtime_error(("Création du dossier impossible : " + path).toStdString());
    } else if (!info.isDir()) {
      throw UnsafePathError(relative);
    }
  }
  return target;
}

// Every row of a list is an object with an id.
const Json& rowsOf(const Json& payload, const char* key) {
  static const Json none = Json::array();
  if (!payload.contains(key) || payload.at(key).is_null()) return none;
  const Json& list = payload.at(key);
  if (!list.is_array()) throw std::runtime_error(kInvalidTransfer);
  for (const Json& row : list)
    if (!row.is_object() || rowText(row, "id").isEmpty()) throw std::runtime_error(kInvalidTransfer);
  return list;
}

}  // namespace

// ---- identity and records

namespace {
LocalSendOptions& appOptions() {
  static LocalSendOptions options;
  return options;
}
}  // namespace

LocalSendOptions LocalSendOptions::appDefaults() { return appOptions(); }

void LocalSendOptions::setAppDefaults(const LocalSendOptions& options) { appOptions() = options; }

DeviceIdentity DeviceIdentity::load(PreferenceStore& preferences) {
  DeviceIdentity identity;
  identity.id = preferences.getString(QStringLiteral("localsend_device_id")).value_or(QString());
  if (identity.id.isEmpty()) {
    identity.id = QStringLiteral("dev_") + QString::number(Clock::nowMillis(), 36) + '_' + secureBase36(6);
    preferences.setString(QStringLiteral("localsend_device_id"), identity.id);
  }
  identity.name = preferences.getString(QStringLiteral("localsend_device_name")).value_or(QString());
  if (identity.name.isEmpty()) identity.name = QSysInfo::machineHostName();
  if (identity.name.isEmpty()) identity.name = QStringLiteral("linux device");
  return identity;
}

const DeviceIdentity& DeviceIdentity::current() {
  static const DeviceIdentity identity = load(Platform::preferences());
  return identity;
}

DeviceInfo DeviceInfo::self(const DeviceIdentity& identity) {
  return {identity.id, identity.name, QString::fromLatin1(kPlatform), QString::fromLatin1(kAppVersion), 1};
}

Json DeviceInfo::toJson() const {
  Json json = Json::object();
  json["device_id"] = deviceId.toStdString();
  json["device_name"] = deviceName.toStdString();
  json["platform"] = platform.toStdString();
  json["app_version"] = appVersion.toStdString();
  json["protocol_version"] = protocolVersion;
  return json;
}

Json TransferMergeResult::toJson() const {
  Json json = Json::object();
  json["mission_added"] = missionAdded;
  json["clients_added"] = clientsAdded;
  json["clients_updated"] = clientsUpdated;
  json["biens_added"] = biensAdded;
  json["biens_updated"] = biensUpdated;
  json["photos_received"] = photosReceived;
  json["photos_skipped"] = photosSkipped;
  return json;
}

TransferMergeResult TransferMergeResult::fromJson(const Json& json) {
  TransferMergeResult r;
  if (!json.is_object()) return r;
  r.missionAdded = json.contains("mission_added") && json.at("mission_added").is_boolean() &&
                   json.at("mission_added").get<bool>();
  r.clientsAdded = wholeNumber(json, "clients_added");
  r.clientsUpdated = wholeNumber(json, "clients_updated");
  r.biensAdded = wholeNumber(json, "biens_added");
  r.biensUpdated = wholeNumber(json, "biens_updated");
  r.photosReceived = wholeNumber(json, "photos_received");
  r.photosSkipped = wholeNumber(json, "photos_skipped");
  return r;
}

QString TransferMergeResult::summary() const {
  return QStringLiteral("Mission %1 · Clients +%2/~%3 · Logements +%4/~%5 · Photos %6")
      .arg(missionAdded ? QStringLiteral("reçue") : QStringLiteral("non reçue"))
      .arg(clientsAdded)
      .arg(clientsUpdated)
      .arg(biensAdded)
      .arg(biensUpdated)
      .arg(photosReceived);
}

// The transfer carries the mission's main rows only: each side is told where the rest is.
QString TransferMergeResult::receivedMessage() const {
  return missionAdded ? summary() + QStringLiteral(". Le relevé (pièces, diagnostics et leurs photos) reste "
                                                   "sur l'appareil expéditeur : exportez-y le dossier complet (.diagexp) "
                                                   "pour les avoir ici.")
                      : QStringLiteral("Mission non reçue : la copie de cet appareil est plus récente");
}

QString TransferMergeResult::sentMessage() const {
  return missionAdded ? QStringLiteral("Envoyé ✔ — ") + summary() +
                            QStringLiteral(". Le relevé (pièces, diagnostics et leurs photos) reste sur cet appareil : "
                                           "exportez le dossier complet (.diagexp) pour les transmettre.")
                      : QStringLiteral("Mission non reçue : la copie de l'autre appareil est plus récente");
}

QString makeSessionId() { return QStringLiteral("s_") + QString::number(Clock::nowMillis(), 36) + '_' + secureBase36(8); }

QString generatePairingCode() { return QString::number(1000 + QRandomGenerator::system()->bounded(9000)); }

QString offerClientLabel(const Json& clients) {
  if (!clients.is_array() || clients.empty()) return QStringLiteral("—");
  const Json& c = clients.at(0);
  if (rowText(c, "type_client") == QLatin1String("Particulier"))
    return (rowText(c, "nom") + ' ' + rowText(c, "prenom")).trimmed();
  const QString company = rowText(c, "raison_sociale");
  return company.isEmpty() ? rowText(c, "nom") : company;
}

std::optional<DiscoveredPeer> parseAnnouncement(const QByteArray& datagram, const QString& sourceAddress,
                                                const QString& ownId, qint64 nowMs) {
  const Json json = json::tryParse(datagram);
  if (!json.is_object()) return std::nullopt;
  DiscoveredPeer peer;
  peer.id = rowText(json, "device_id");
  if (peer.id.isEmpty() || peer.id == ownId) return std::nullopt;
  peer.name = json.contains("device_name") ? rowText(json, "device_name") : peer.id;
  peer.platform = json.contains("platform") ? rowText(json, "platform") : QString::fromLatin1(kPlatform);
  peer.address = sourceAddress;
  peer.port = kDefaultHttpPort;
  if (json.contains("http_port") && json.at("http_port").is_number()) {
    const double port = json.at("http_port").get<double>();
    if (port >= 1 && port <= 65535) peer.port = int(port);
  }
  peer.lastHeardMs = nowMs;
  return peer;
}

// ---- service

LocalSendService::LocalSendService(std::shared_ptr<DriftDb> db, QString documentsDir, DeviceIdentity identity,
                                   LocalSendOptions options, QObject* parent)
    : QObject(parent),
      db_(std::move(db)),
      documentsDir_(std::move(documentsDir)),
      identity_(std::move(identity)),
      options_(std::move(options)),
      announceTimer_(new QTimer(this)),
      sweepTimer_(new QTimer(this)),
      http_(new HttpClient(this)) {
  announceTimer_->setInterval(options_.announceIntervalMs);
  sweepTimer_->setInterval(options_.sweepIntervalMs);
  connect(announceTimer_, &QTimer::timeout, this, &LocalSendService::announce);
  connect(sweepTimer_, &QTimer::timeout, this, &LocalSendService::sweep);
}

LocalSendService::~LocalSendService() {
  blockSignals(true);
  stop();
}

bool LocalSendService::isRunning() const { return sockets_ && sockets_->isListening(); }

quint16 LocalSendService::httpPort() const { return sockets_ ? sockets_->port() : 0; }

void LocalSendService::start(LocalSendHandlers handlers) {
  if (isRunning()) return;
  // Photos staged by a run that ended without stopping (a crash) are never placed.
  removeStaged(documentsDir_);
  handlers_ = std::move(handlers);
  try {
    sockets_ = LocalSendSockets::create(
        [this](const LocalSendSockets::Request& r, LocalSendSockets::Reply reply) {
          handle(r.method, r.path, r.query.queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded),
                 r.query.queryItemValue(QStringLiteral("photo_id"), QUrl::FullyDecoded), r.body, reply);
        },
        [this](const LocalSendSockets::Request& head) -> qint64 {
          const bool payload = head.path == QLatin1String(kPayloadPath);
          const bool photo = head.path == QLatin1String(kPhotoPath);
          if (!payload && !photo) return kSmallBodyLimit;
          // Large bodies only for a session opened here, photos only once its code is
          // proved: anything else is answered from the head, its body never read.
          const Session* session = findSession(head.query.queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded));
          if (!session || (photo && !session->verified)) return LocalSendSockets::kAnswerNow;
          return kLargeBodyLimit;
        },
        this);
    sockets_->setIdleLimitMs(options_.idleLimitMs);
    sockets_->setRequestLimits(options_.headerLimitMs, options_.minBodyBytesPerSecond);
  } catch (const std::exception&) {
    handlers_ = {};
    throw;
  }
  if (!sockets_->listen(options_.httpAddress, options_.httpPort)) {
    const QString cause = sockets_->errorString();
    delete sockets_;
    sockets_ = nullptr;
    handlers_ = {};
    throw std::runtime_error(QStringLiteral("Le transfert local ne peut pas écouter sur le port %1 : %2")
                                 .arg(options_.httpPort)
                                 .arg(cause)
                                 .toStdString());
  }
  sockets_->startDiscovery(options_.discoveryAddress, options_.discoveryPort, QString::fromLatin1(kMulticastGroup),
                           options_.multicastInterface, options_.multicastTtl);
  connect(sockets_, &LocalSendSockets::datagramReceived, this, &LocalSendService::handleDatagram);
  announce();
  announceTimer_->start();
  sweepTimer_->start();
}

void LocalSendService::stop() {
  ++generation_;
  announceTimer_->stop();
  sweepTimer_->stop();
  if (sockets_) {
    sockets_->close();
    sockets_->deleteLater();
    sockets_ = nullptr;
  }
  handlers_ = {};
  for (const QString& id : sessions_.keys()) dropSession(id);
  QDir().rmdir(stagingRoot());
  offerWaiting_ = false;
  peers_.clear();
  emitPeers();
}

void LocalSendService::announce() {
  if (!sockets_) return;
  Json json = Json::object();
  json["device_id"] = identity_.id.toStdString();
  json["device_name"] = identity_.name.toStdString();
  json["platform"] = kPlatform;
  json["http_port"] = httpPort();
  sockets_->announce(QByteArray::fromStdString(json.dump()), QString::fromLatin1(kMulticastGroup),
                     options_.discoveryPort);
}

void LocalSendService::handleDatagram(const QByteArray& datagram, const QString& sourceAddress) {
  // Bounded work per datagram: a small one parsed, the list told only of a device
  // that appears or changes, and no more devices than the cap.
  if (datagram.size() > kMaxAnnouncementBytes) return;
  const std::optional<DiscoveredPeer> peer = parseAnnouncement(datagram, sourceAddress, identity_.id, Clock::nowMillis());
  if (!peer) return;
  auto known = peers_.find(peer->id);
  if (known == peers_.end()) {
    if (peers_.size() >= kMaxPeers) return;
    peers_.insert(peer->id, *peer);
    return emitPeers();
  }
  const bool changed = known->name != peer->name || known->address != peer->address || known->port != peer->port ||
                       known->platform != peer->platform;
  *known = *peer;
  if (changed) emitPeers();
}

void LocalSendService::sweep() {
  const qint64 now = Clock::nowMillis();
  const int before = int(peers_.size());
  peers_.removeIf([now](const auto& it) { return (now - it.value().lastHeardMs) / 1000 > kPeerLifetimeSeconds; });
  for (auto it = sessions_.cbegin(); it != sessions_.cend();) {
    const QString id = it.key();
    const bool expired = now - it.value().createdMs > kSessionLifetimeMs;
    ++it;
    if (expired) dropSession(id);
  }
  if (int(peers_.size()) != before) emitPeers();
}

QList<DiscoveredPeer> LocalSendService::peerList() const {
  QList<DiscoveredPeer> list = peers_.values();
  std::sort(list.begin(), list.end(), [](const DiscoveredPeer& a, const DiscoveredPeer& b) { return a.name < b.name; });
  return list;
}

void LocalSendService::emitPeers() { Q_EMIT peersChanged(peerList()); }

LocalSendService::Session* LocalSendService::findSession(const QString& id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  if (Clock::nowMillis() - it->createdMs > kSessionLifetimeMs) {
    dropSession(id);
    return nullptr;
  }
  return &it.value();
}

QString LocalSendService::stagingRoot() const { return stagingRootOf(documentsDir_); }

QString LocalSendService::stagingRootOf(const QString& documentsDir) {
  return documentsDir + QStringLiteral("/.transfert_local");
}

void LocalSendService::removeStaged(const QString& documentsDir) { QDir(stagingRootOf(documentsDir)).removeRecursively(); }

qint64 LocalSendService::stagedBytes() const {
  qint64 total = 0;
  for (const Session& session : sessions_)
    for (const QString& file : session.photos) total += QFileInfo(file).size();
  return total;
}

QString LocalSendService::stagingDir(const QString& sessionId) const { return stagingRoot() + '/' + sessionId; }

void LocalSendService::dropSession(const QString& id) {
  const auto it = sessions_.constFind(id);
  if (it == sessions_.cend()) return;
  sessions_.erase(it);
  QDir(stagingDir(id)).removeRecursively();
}

int LocalSendService::placePhotos(const Session& session, const QString& missionId, int& skipped) {
  const QString folder =
      db_->db().scalar(QStringLiteral("SELECT dossier_path FROM missions WHERE id = ?"), {missionId}).toString();
  int placed = 0;
  for (auto it = session.photos.cbegin(); it != session.photos.cend(); ++it) {
    // The folder the mission was stored with decides, not the one the photo was sent for.
    bool moved = false;
    if (isTransferPhotoPath(it.key(), folder)) {
      try {
        const QString target = photoFileToWrite(documentsDir_, it.key());
        moved = std::rename(QFile::encodeName(it.value()).constData(), QFile::encodeName(target).constData()) == 0;
      } catch (const std::exception&) {
      }
    }
    if (moved)
      ++placed;
    else
      ++skipped;
  }
  return placed;
}

// ---- receiver

void LocalSendService::handle(const QByteArray& method, const QString& path, const QString& sessionId,
                              const QString& photoId, const QByteArray& body, const Reply& reply) {
  try {
    if (method == "GET" && path == QLatin1String(kInfoPath)) return reply(200, DeviceInfo::self(identity_).toJson());
    if (method != "POST") return reply(404, errorOf("not_found"));
    if (path == QLatin1String(kHandshakePath)) return onHandshake(body, reply);
    if (path == QLatin1String(kPayloadPath)) return onPayload(sessionId, body, reply);
    if (path == QLatin1String(kPhotoPath)) return onPhoto(sessionId, photoId, body, reply);
    if (path == QLatin1String(kFinalizePath)) return onFinalize(sessionId, reply);
    reply(404, errorOf("not_found"));
  } catch (const std::exception& e) {
    reply(500, Json{{"error", e.what()}});
  }
}

void LocalSendService::onHandshake(const QByteArray& body, const Reply& reply) {
  const Json offer = parseObject(body);
  const Json rejected{{"accepted", false}, {"reason", "rejected"}};
  // One offer waits on the user at a time.
  if (!handlers_.onOffer || offerWaiting_) return reply(200, rejected);
  const QString code = generatePairingCode();
  offerWaiting_ = true;
  auto answered = std::make_shared<bool>(false);
  QPointer<LocalSendService> self(this);
  const int generation = generation_;
  handlers_.onOffer(offer, code, [self, generation, answered, code, reply, rejected](bool accepted) {
    if (*answered || !self || self->generation_ != generation) return;
    *answered = true;
    self->offerWaiting_ = false;
    if (!accepted) return reply(200, rejected);
    const QString id = makeSessionId();
    Session session;
    session.code = code;
    session.createdMs = Clock::nowMillis();
    self->sessions_.insert(id, std::move(session));
    reply(200, Json{{"accepted", true}, {"session_id", id.toStdString()}});
  });
}

void LocalSendService::onPayload(const QString& sessionId, const QByteArray& body, const Reply& reply) {
  Session* session = findSession(sessionId);
  if (!session) return reply(404, errorOf("unknown_session"));
  Json payload = parseObject(body);
  if (rowText(payload, "pairing_code") != session->code) {
    // Three wrong codes end the session: four digits are not guessed that way.
    if (++session->wrongCodes >= kMaxWrongCodes) dropSession(sessionId);
    return reply(401, errorOf("wrong_pairing_code"));
  }
  session->verified = true;
  session->payload = std::move(payload);
  reply(200, Json{{"ok", true}});
}

void LocalSendService::onPhoto(const QString& sessionId, const QString& photoId, const QByteArray& body,
                               const Reply& reply) {
  Session* session = findSession(sessionId);
  if (!session) return reply(404, errorOf("unknown_session"));
  if (!session->verified || !session->payload) return reply(403, errorOf("not_paired"));
  if (!isTransferPhotoPath(photoId, receivedMissionFolder(db_->db(), session->payload->value("mission", Json::object()))))
    return reply(400, errorOf("invalid_photo_id"));
  const auto decoded = QByteArray::fromBase64Encoding(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return reply(400, errorOf("invalid_base64"));
  // Only a photo that decodes is kept: it may take the place of one here.
  if (!PhotoService::isReadable(decoded.decoded)) return reply(400, errorOf("unreadable_photo"));
  try {
    photoFileToWrite(documentsDir_, photoId, false);
  } catch (const UnsafePathError&) {
    return reply(400, errorOf("invalid_photo_id"));
  }
  // Staged in the session's own folder: the mission's folder is touched only when
  // finalize stores the mission.
  const QString dir = stagingDir(sessionId);
  if (!QDir().mkpath(dir)) throw std::runtime_error(("Création du dossier impossible : " + dir).toStdString());
  const QString path = session->photos.value(photoId, dir + QStringLiteral("/p%1").arg(session->photos.size()));
  // Every session's staged photos together stay within the cap (a replaced one counts once).
  const qint64 replaced = session->photos.contains(photoId) ? QFileInfo(path).size() : 0;
  if (stagedBytes() - replaced + decoded.decoded.size() > options_.maxStagedBytes)
    return reply(413, errorOf("staging_full"));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(decoded.decoded) != decoded.decoded.size() || !file.commit())
    throw std::runtime_error(QStringLiteral("Écriture impossible : %1").arg(fileErrorText(file)).toStdString());
  session->photos.insert(photoId, path);
  reply(200, Json{{"ok", true}});
}

void LocalSendService::onFinalize(const QString& sessionId, const Reply& reply) {
  Session* session = findSession(sessionId);
  if (!session || !session->payload) return reply(400, errorOf("no_payload"));
  // The session ends here, merged or refused; its photos are placed or discarded.
  const Session ended = *session;
  TransferMergeResult result;
  try {
    result = applyIncomingPayload(*ended.payload);
    if (result.missionAdded)
      result.photosReceived = placePhotos(ended, rowText(ended.payload->at("mission"), "id"), result.photosSkipped);
  } catch (...) {
    dropSession(sessionId);
    throw;
  }
  dropSession(sessionId);
  if (handlers_.onReceived) handlers_.onReceived(result);
  reply(200, result.toJson());
}

TransferMergeResult LocalSendService::applyIncomingPayload(const Json& payload) {
  if (!payload.is_object()) throw std::runtime_error(kInvalidTransfer);
  if (!payload.contains("mission") || !payload.at("mission").is_object() ||
      rowText(payload.at("mission"), "id").isEmpty())
    throw std::runtime_error(kInvalidTransfer);
  const Json& clients = rowsOf(payload, "clients");
  const Json& biens = rowsOf(payload, "biens");
  SqliteDb& db = db_->db();
  IncomingTable clientsTable(db, QStringLiteral("clients"));
  IncomingTable biensTable(db, QStringLiteral("biens"));
  IncomingTable missionsTable(db, QStringLiteral("missions"));
  for (const Json& row : clients) clientsTable.check(row);
  for (const Json& row : biens) biensTable.check(row);
  missionsTable.check(payload.at("mission"));

  TransferMergeResult result;
  SqliteTransaction tx(db);
  const auto persist = [&](IncomingTable& table, Json row) {
    row["sync_status"] = "pending_sync";
    table.upsert(row);
    checkIncomingRowReadsBack(*db_, table.name(), incomingRowId(row));
  };
  const auto mergeTable = [&](IncomingTable& table, const Json& rows, int& added, int& updated) {
    QHash<QString, QString> local;
    for (const SqlRow& r : db.select(QStringLiteral("SELECT id, updated_at FROM %1").arg(SqliteDb::quoteIdentifier(table.name()))))
      local.insert(r.values[0].toString(), r.values[1].toString());
    for (const Json& incoming : rows) {
      const auto here = local.constFind(rowText(incoming, "id"));
      if (here == local.cend()) {
        persist(table, incoming);
        ++added;
        continue;
      }
      const QString stamp = rowText(incoming, "updated_at");
      if (!timestamps::parseIso(stamp).isValid() || !incomingIsNewer(stamp, here.value())) continue;
      persist(table, incoming);
      ++updated;
    }
  };
  mergeTable(clientsTable, clients, result.clientsAdded, result.clientsUpdated);
  mergeTable(biensTable, biens, result.biensAdded, result.biensUpdated);

  Json mission = payload.at("mission");
  const QString id = rowText(mission, "id");
  const auto here = db.selectOne(QStringLiteral("SELECT updated_at FROM missions WHERE id = ?"), {id});
  // A mission changed here after the sender's copy stays as it is (stamps compared the
  // way the other rows are, the local one taken as the incoming).
  if (!here || !incomingIsNewer(here->value(QStringLiteral("updated_at")).toString(), rowText(mission, "updated_at"))) {
    mission["dossier_path"] = receivedMissionFolder(db, mission).toStdString();
    mission["updated_at"] = timestamps::isoUtcNow().toStdString();
    persist(missionsTable, mission);
    result.missionAdded = true;
  }
  tx.commit();
  return result;
}

// ---- sender

void LocalSendService::postJson(const QString& url, const Json& body,
                                std::function<void(int status, const Json& answer, const QString& error)> done) {
  http_->post(
      QUrl(url), QByteArray::fromStdString(body.dump()), "application/json", options_.requestTimeoutMs, this,
      [done = std::move(done)](const HttpResponse& r) {
        if (r.status == 0) return done(0, Json::object(), r.error);
        if (!r.ok()) return done(r.status, Json::object(), QStringLiteral("HTTP %1").arg(r.status));
        Json answer = json::tryParse(r.body);
        done(r.status, answer.is_object() ? answer : Json::object(), {});
      },
      {}, kSmallBodyLimit);
}

void LocalSendService::markTransferred(const Json& mission, const DiscoveredPeer& peer) {
  try {
    const QString now = timestamps::isoUtcNow();
    db_->db().execute(QStringLiteral("UPDATE missions SET transferred_at = ?, updated_at = ?, sync_status = ?, "
                                     "owner_device_id = ?, owner_device_name = ? WHERE id = ?"),
                      {now, now, QStringLiteral("pending_sync"), peer.id, peer.name, rowText(mission, "id")});
  } catch (const std::exception&) {
    // The transfer itself succeeded; the local mark is only informative.
  }
}

void LocalSendService::sendMission(const Json& mission, const Json& clients, const Json& biens, Progress progress,
                                   const DiscoveredPeer& peer, PairingPrompt prompt,
                                   std::function<void(const SendMissionOutcome&)> done) {
  const auto fail = [done](const QString& error) { done(SendMissionOutcome{std::nullopt, error}); };
  progress(QStringLiteral("Envoi de l'offre…"));
  Json summary = Json::object();
  summary["mission_id"] = mission.contains("id") ? mission.at("id") : Json();
  const bool noReference = !mission.contains("reference") || mission.at("reference").is_null();
  summary["reference"] = noReference ? std::string("Brouillon") : rowText(mission, "reference").toStdString();
  summary["client_label"] = offerClientLabel(clients).toStdString();
  summary["biens_count"] = biens.is_array() ? biens.size() : 0;
  summary["photos_count"] = 0;
  summary["approx_size_mb"] = 0;
  const Json offer{{"sender", DeviceInfo::self(identity_).toJson()}, {"mission_summary", summary}};
  const QString base = QStringLiteral("http://%1:%2").arg(peer.address).arg(peer.port);

  QPointer<LocalSendService> self(this);
  postJson(base + kHandshakePath, offer, [=](int, const Json& answer, const QString& error) {
    if (!error.isEmpty()) return fail(error);
    if (!answer.contains("accepted") || answer.at("accepted") != Json(true))
      return fail(QStringLiteral("Transfert refusé par le receveur."));
    const QString session = QStringLiteral("?session=") + QUrl::toPercentEncoding(rowText(answer, "session_id"));
    progress(QStringLiteral("En attente du code de pairing…"));
    prompt([=](std::optional<QString> typed) {
      if (!self) return;
      const QString code = typed.value_or(QString()).trimmed();
      if (code.isEmpty()) return fail(QStringLiteral("Code de pairing incorrect."));
      progress(QStringLiteral("Envoi de la mission…"));
      Json payload = Json::object();
      payload["pairing_code"] = code.toStdString();
      payload["mission"] = mission;
      payload["clients"] = clients.is_array() ? clients : Json::array();
      payload["biens"] = biens.is_array() ? biens : Json::array();
      payload["photos"] = Json::array();
      self->postJson(base + kPayloadPath + session, payload, [=](int status, const Json&, const QString& error) {
        if (status == 401) return fail(QStringLiteral("Code de pairing incorrect."));
        if (!error.isEmpty()) return fail(error);
        progress(QStringLiteral("Finalisation…"));
        self->postJson(base + kFinalizePath + session, Json::object(), [=](int, const Json& result, const QString& error) {
          if (!error.isEmpty()) return fail(error);
          const TransferMergeResult merged = TransferMergeResult::fromJson(result);
          // A copy the receiver did not store is not marked: its stamp stays, so the
          // receiver's newer copy keeps winning until this one is really edited.
          if (merged.missionAdded) self->markTransferred(mission, peer);
          progress(QStringLiteral("Terminé"));
          done(SendMissionOutcome{merged, {}});
        });
      });
    });
  });
}
