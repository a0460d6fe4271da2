/*
 * Moves a mission between two devices on the local network, acting as receiver or as sender.
 * Devices find each other by multicast announcements; a transfer then goes over HTTP as a
 * handshake, a payload carrying the pairing code, the files one at a time, and a finalize request.
 * The receiver keeps a session per accepted offer and stages its files in a folder of that
 * session, so the mission's own folder changes only when finalize merges everything. That merge
 * runs on a pool thread with its own database connection, inside one transaction, with a journal
 * for the moved files. A generation counter, raised by each stop, tells late callbacks that the
 * run they belong to has ended.
 */
#include "features/localsend/local_send_service.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QSet>
#include <QSysInfo>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <sqlite3.h>

#include "data/db/drift_db.h"
#include "data/db/incoming_rows.h"
#include "data/db/restore_journal.h"
#include "data/db/sql_json.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "features/missions/exports/diagexp_service.h"
#include "features/rapports/templates/template_storage.h"
#include "services/mission_contents.h"
#include "services/mission_dossier_folder.h"
#include "services/move_journal.h"
#include "features/localsend/local_send_sockets.h"
#include "features/sync/register_rows.h"
#include "platform/background_pool.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "services/photo_service.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/http_client.h"
#include "shared/random.h"
#include "platform/error_text.h"

namespace {

// The sender builds its URLs from these paths and serve matches requests against them, handshake
// first and finalize last. A changed path cuts off devices that still use the present one.
const char kInfoPath[] = "/tarvelinko/v1/info";
const char kHandshakePath[] = "/tarvelinko/v1/transfer/handshake";
const char kPayloadPath[] = "/tarvelinko/v1/transfer/payload";
const char kPhotoPath[] = "/tarvelinko/v1/transfer/photo";
const char kFinalizePath[] = "/tarvelinko/v1/transfer/finalize";
const char kPlatform[] = "linux";
const char kAppVersion[] = "1.1.0";
// Taken for a peer whose announcement gives no usable port; the port this device listens on comes
// from its options instead.
const int kDefaultHttpPort = 53317;
// Thrown as a runtime_error, which refusalOf sorts as a fault of the request, so the sender gets a
// 400 and not a 500.
const char kInvalidTransfer[] = "Transfert invalide.";
// What each screen says of a receiver whose disk is full.
const QString kReceiverFull = QStringLiteral(
    "Réception impossible : cet appareil n'a plus de place libre. Rien n'a été enregistré ; libérez de la place "
    "puis demandez un nouvel envoi.");
const QString kSenderPeerFull = QStringLiteral(
    "Envoi impossible : l'autre appareil n'a plus de place libre. Rien n'y a été enregistré ; libérez-y de la "
    "place puis relancez l'envoi.");

// Digits of base 36 drawn from the system's secure source.
QString secureBase36(int count) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  QString out;
  // bounded(36) gives 0 to 35, one index for each of the 36 digits. The result goes into session
  // ids, which also name staging folders and travel in URLs, so the alphabet has to stay fit for
  // both.
  for (int i = 0; i < count; ++i) out += QChar(digits[QRandomGenerator::system()->bounded(36)]);
  return out;
}

// Used for the bodies of the handshake and the payload. A body that is no JSON object throws here,
// and serve turns the exception into a 400 before any session is touched.
Json parseObject(const QByteArray& body) {
  Json json = json::tryParse(body);
  if (!json.is_object()) throw std::runtime_error("Requête invalide : un objet JSON est attendu.");
  return json;
}

// The code is read by the other device's program, which chooses its own wording from it in
// refusedByPeer; changing a code changes what that user is told.
Json errorOf(const char* code) { return Json{{"error", code}}; }

// Below this much free space a receiver takes no more: the disk is not filled to its last byte.
constexpr qint64 kDiskReserve = 64LL * 1024 * 1024;

qint64 freeBytesOf(const LocalSendOptions& options, const QString& path) {
  // A function given in the options replaces the real measure, which lets a caller decide how full
  // the disk appears.
  if (options.freeBytes) return options.freeBytes(path);
  QString existing = path;
  // The path may name a staging folder not created yet, and a missing path has no volume to ask
  // about. The loop climbs to the nearest existing parent and stops at the root, whose parent is
  // itself.
  while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
    existing = QFileInfo(existing).absolutePath();
  const QStorageInfo storage(existing);
  // A volume that cannot be read counts as having unlimited room: the transfer goes on, and a
  // write that really fails is reported by the write itself.
  return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : std::numeric_limits<qint64>::max();
}

// The receiver could not write what it was sent: its own fault, not the request's.
class ReceiverFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the sender and the user are told of a failed request: the request's content at
// fault is a 4xx, a receiver without room 507, any other fault of the receiver 500.
struct Refusal {
  // The defaults describe a fault of this device. refusalOf replaces them when the request is at
  // fault or when room is lacking, so a kind of error it does not sort stays a 500.
  int status = 500;
  const char* code = "receiver_error";
  QString message;
  Json body() const { return Json{{"error", code}, {"message", message.toStdString()}}; }
};

// Rethrows the stored exception to sort it by type. The handlers are tried from top to bottom, so
// ReceiverFault, bad_alloc and logic_error must stand before std::exception, which would otherwise
// catch them and blame the sender with a 400. diskFull is what the caller measured when the
// failure occurred.
Refusal refusalOf(std::exception_ptr error, bool diskFull) {
  Refusal out;
  try {
    std::rethrow_exception(error);
  } catch (const SqliteError& e) {
    out.message = QString::fromUtf8(e.what());
    const int code = e.primaryCode();
    if (code == SQLITE_FULL) diskFull = true;
    // These SQLite codes speak of the values being stored: a broken constraint, a wrong type, an
    // oversized value, an index out of range. The rows came from the sender, hence a 400; other
    // database errors keep the default 500.
    if (code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG || code == SQLITE_RANGE)
      out = {400, "invalid_transfer", out.message};
  } catch (const ReceiverFault& e) {
    out.message = QString::fromUtf8(e.what());
  } catch (const std::bad_alloc& e) {
    out.message = userErrorText(e);
  } catch (const std::logic_error& e) {
    out.message = userErrorText(e);
  } catch (const std::exception& e) {
    // Everything else the reading and the merge throw is about what was sent.
    out = {400, "invalid_transfer", userErrorText(e)};
  } catch (...) {
    out.message = QStringLiteral("Erreur inconnue");
  }
  // Only a fault of this device becomes "no space": a request already judged wrong keeps its 400
  // even on a full disk. SQLITE_FULL sets diskFull above, so it gives 507 even where the free
  // space measured looked sufficient.
  if (out.status == 500 && diskFull) out = {507, "no_space", kReceiverFull};
  return out;
}

// Reads a count leniently from another device's answer: a missing key or a value that is no number
// gives 0, and a fraction loses its decimals, so 3.7 gives 3.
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
  // A mission recorded here with an empty folder is treated like an unknown one: it goes on to the
  // test of the sender's folder below.
  const auto local = db.selectOne(QStringLiteral("SELECT dossier_path FROM missions WHERE id = ?"), {id});
  if (local && !local->value(QStringLiteral("dossier_path")).toString().isEmpty())
    return local->value(QStringLiteral("dossier_path")).toString();
  const QString sent = rowText(mission, "dossier_path");
  // A trailing slash is refused because the comparisons below add their own: "dossiers/a/" would
  // not be seen as the same folder as "dossiers/a".
  if (!DocumentsPaths::isDossierFile(sent) || sent.endsWith('/')) return {};
  // The folder is taken when another mission records it, a parent of it or a folder inside it. For
  // "dossiers/a" sent, another mission at "dossiers/a" or "dossiers/a/b" takes it, while
  // "dossiers/ab" does not, thanks to the slash added before comparing.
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
  // Without a folder the prefix would be just "/photos/", which belongs to no mission, so an empty
  // folder accepts nothing.
  if (missionFolder.isEmpty() || !DocumentsPaths::isSafeRelative(photoId)) return false;
  const QString prefix = missionFolder + QStringLiteral("/photos/");
  if (!photoId.startsWith(prefix)) return false;
  const QString name = photoId.mid(prefix.size());
  static const QStringList extensions{"jpg", "jpeg", "png", "heic", "heif", "webp"};
  // The photo must lie directly in the photos folder. For the folder "dossiers/a",
  // "dossiers/a/photos/x.JPG" passes since the extension is lowered first, while
  // "dossiers/a/photos/sub/x.jpg" is refused for its extra slash.
  return !name.contains('/') && extensions.contains(QFileInfo(name).suffix().toLower());
}

// Where a received photo may be written: resolved under Documents, neither a folder on
// the way nor the file itself a symbolic link (a link would lead the write elsewhere),
// and its missing folders created when asked. Throws UnsafePathError.
QString photoFileToWrite(const QString& documentsDir, const QString& relative, bool createFolders = true) {
  const QString target = DocumentsPaths::resolveUnder(documentsDir, relative);
  QString path = QDir::cleanPath(QFileInfo(documentsDir).absoluteFilePath());
  const QStringList parts = relative.split('/', Qt::SkipEmptyParts);
  // Each part is tested on its own from Documents downwards, because asking about the whole path
  // would tell of a link in its last part alone.
  for (qsizetype i = 0; i < parts.size(); ++i) {
    path += '/' + parts[i];
    const QFileInfo info(path);
    // Tested before exists(), which follows links and reports one whose target is missing as
    // absent; such a link would otherwise pass for a free place.
    if (info.isSymLink()) throw UnsafePathError(relative);
    if (i == parts.size() - 1) {
      // The last part may be absent or an ordinary file, which the received photo then replaces; a
      // folder of that name is refused.
      if (info.exists() && !info.isFile()) throw UnsafePathError(relative);
    } else if (!info.exists()) {
      // Nothing can exist below a missing folder, so the walk may end here. onPhoto uses this form
      // to judge a path without leaving folders behind for a mission that may not be stored.
      if (!createFolders) break;
      if (!QDir().mkdir(path)) throw ReceiverFault(("Création du dossier impossible : " + path).toStdString());
    } else if (!info.isDir()) {
      throw UnsafePathError(relative);
    }
  }
  return target;
}

// Every row of a list is an object with an id.
const Json& rowsOf(const Json& payload, const char* key) {
  // The function returns a reference, so the empty list has to outlive the call. An absent or null
  // list counts as empty, while any other kind of value refuses the whole transfer.
  static const Json none = Json::array();
  if (!payload.contains(key) || payload.at(key).is_null()) return none;
  const Json& list = payload.at(key);
  if (!list.is_array()) throw std::runtime_error(kInvalidTransfer);
  for (const Json& row : list)
    if (!row.is_object() || rowText(row, "id").isEmpty()) throw std::runtime_error(kInvalidTransfer);
  return list;
}

// Decides two things: which files the offer counts as photos, and which received files must decode
// before they are kept. The list repeats the one in isTransferPhotoPath, and the two have to
// change together.
bool isImageName(const QString& name) {
  static const QStringList extensions{"jpg", "jpeg", "png", "heic", "heif", "webp"};
  return extensions.contains(QFileInfo(name).suffix().toLower());
}

// Beyond this a file stays on the sender, even sent in parts.
constexpr qint64 kMaxSentFileBytes = 256LL * 1024 * 1024;

}  // namespace

// The mission beyond its own rows, as MissionContents defines it: the rows of the main
// database that belong to it (sketches, laser plans, report records, deleted ones too so
// that a deletion travels), the profile, every table of its dossier, and the files of its
// folder and the profile's certificates, which follow the rows one by one.
struct TransferContents {
  // The keys offerMission copies into the payload beside the mission, its clients and its
  // properties. The files below are sent after the payload, in this order; bytes and photos go
  // into the offer, before anything is sent.
  Json members = Json::object();
  std::vector<LocalSendService::SentFile> files;
  qint64 bytes = 0;
  int photos = 0;
};

namespace {

// A file that cannot be opened gives the same empty result as an empty file; the caller hands it
// to the image test.
QByteArray readAllOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString tooLarge(const QString& shown) { return QStringLiteral("%1 (trop volumineux pour le transfert local)").arg(shown); }

// Gathers what a whole mission carries, through the connection it is given, which sendMission
// opens read-only on the pool thread. A file that is missing or too large does not stop the send:
// it is named in left_behind, which both users see at the end.
TransferContents collectContents(SqliteDb& main, const QString& documentsDir, const Json& mission) {
  TransferContents out;
  QStringList leftBehind;
  // Returns whether the file joins the send. Callers add its name to the payload's lists on true
  // alone, so the announced files and those really posted stay the same set, on which the
  // receiver's file count rests.
  const auto addFile = [&](const QString& photoId, const QString& path, const QString& shown) {
    const qint64 size = QFileInfo(path).size();
    if (!QFileInfo(path).isFile()) {
      leftBehind << QStringLiteral("%1 (introuvable)").arg(shown);
      return false;
    }
    if (size > kMaxSentFileBytes) {
      leftBehind << tooLarge(shown);
      return false;
    }
    // The size is fixed here: postFiles cuts the file into parts by it and notices when a read
    // comes back shorter.
    out.files.push_back({photoId, path, shown, size});
    out.bytes += size;
    if (isImageName(path)) ++out.photos;
    return true;
  };

  const MissionContents::MainRows rows = MissionContents::mainRows(main, rowText(mission, "id"), true);
  const QString folder = rowText(mission, "dossier_path");
  Json mainRows = Json::object();
  // Each table gets its key, with an empty list when the mission has no row there, so the receiver
  // can tell an empty table from one that was not sent.
  for (const MissionContents::MainLink& link : MissionContents::mainLinks()) {
    Json list = Json::array();
    for (const SqlRow& row : rows.of(QString::fromLatin1(link.table))) list.push_back(rowToJson(row));
    mainRows[link.table] = std::move(list);
  }
  // A note that comes back non-empty concerns something of the report that does not travel; it is
  // listed under the report's label.
  for (Json& doc : mainRows["documents_generes"])
    if (const QString note = MissionContents::sendReportRecord(documentsDir, folder, doc); !note.isEmpty())
      leftBehind << QStringLiteral("rapport %1 (%2)").arg(rowText(doc, "label"), note);
  Json profiles = Json::array();
  Json profileFiles = Json::array();
  for (const SqlRow& row : rows.of(QStringLiteral("diagnostiqueur"))) {
    // The receiver passes the row through withoutMailSettings again before storing it, so neither
    // end relies on the other having done so.
    profiles.push_back(DiagexpService::withoutMailSettings(rowToJson(row)));
    for (const QString& pdf : MissionContents::profilePdfs(rowToJson(row)))
      if (addFile(pdf, DocumentsPaths::resolveUnder(documentsDir, pdf), pdf.section('/', -1)))
        profileFiles.push_back(pdf.toStdString());
  }
  mainRows["diagnostiqueur"] = std::move(profiles);

  // Stays null when the mission has no survey database here. The receiver tests for an object, and
  // then neither builds a folder nor replaces the one it has.
  Json dossier = nullptr;
  // The recorded folder is resolved only if it is a dossier path; otherwise dir stays empty and
  // the survey is left out.
  const QString dir = DocumentsPaths::isDossierFile(folder) ? DocumentsPaths::resolveUnder(documentsDir, folder) : QString();
  if (!dir.isEmpty() && QFileInfo(dir + '/' + DossierDb::kFileName).isFile()) {
    // Read as stored, at its own version: the receiver brings it to its own.
    SqliteDb open(dir + '/' + DossierDb::kFileName, SqliteDb::OpenMode::ReadOnly);
    // The list holds names relative to the mission's folder, while each file travels under the
    // folder joined to that name: "photos/x.jpg" of "dossiers/a" is posted as
    // "dossiers/a/photos/x.jpg". isAnnouncedFile takes the folder off again.
    Json files = Json::array();
    for (const QString& relative : MissionContents::dossierFiles(dir))
      if (addFile(folder + '/' + relative, dir + '/' + relative, relative)) files.push_back(relative.toStdString());
    dossier = Json{{"path", folder.toStdString()},
                   {"version", open.userVersion()},
                   {"tables", MissionContents::dossierRows(open)},
                   {"files", std::move(files)}};
  }
  // The Word templates stay on this device.
  leftBehind << TemplateStorage::leftBehind(documentsDir);
  // Marks the payload as a whole mission. Without it the receiver stores just the mission, its
  // clients and its properties, and takes photos by their folder.
  out.members["whole"] = true;
  out.members["main_rows"] = std::move(mainRows);
  out.members["dossier"] = std::move(dossier);
  out.members["profile_files"] = std::move(profileFiles);
  out.members["left_behind"] = Json::array();
  for (const QString& item : leftBehind) out.members["left_behind"].push_back(item.toStdString());
  return out;
}

// The type is checked before the value is read, because reading a bool from another JSON type
// throws. A 1 or the text "true" therefore means not whole.
bool isWhole(const Json& payload) {
  return payload.contains("whole") && payload.at("whole").is_boolean() && payload.at("whole").get<bool>();
}

// Gives a null value for a missing key or a parent that is no object, so calls can be nested, as
// in member(member(payload, "dossier"), "files"). The result refers into the object given, which
// must outlive it: do not pass a temporary.
const Json& member(const Json& object, const char* key) {
  static const Json none;
  return object.is_object() && object.contains(key) ? object.at(key) : none;
}

// A whole payload's report records name files of the mission's folder, relative to it;
// throws the French refusal otherwise.
void takeReportFiles(Json& payload) {
  // Works on whole payloads alone, since others carry no report records. onPayload calls it before
  // marking the session verified, so a refusal comes before any file is accepted.
  if (!isWhole(payload) || !payload.contains("main_rows") || !payload.at("main_rows").is_object()) return;
  Json& mainRows = payload["main_rows"];
  if (mainRows.contains("documents_generes"))
    MissionContents::takeReportFiles(mainRows["documents_generes"], rowText(member(payload, "dossier"), "path"),
                                     "Transfert refusé");
}

// A file of the mission's folder a whole payload announces: its path inside the folder.
QStringList announcedDossierFiles(const Json& payload) {
  // Names that do not qualify are dropped without an error. The same list sets how many files the
  // session may hold, which ones onPhoto accepts and which ones placeWhole moves, so a name
  // dropped here is dropped in all three places.
  QStringList out;
  const Json& files = member(member(payload, "dossier"), "files");
  if (!files.is_array()) return out;
  for (const Json& f : files) {
    const QString relative = f.is_string() ? json::qstr(f.get<std::string>()) : QString();
    // The survey database is rebuilt here from the rows sent, so a file bearing its name must not
    // land beside it. The prefix test also drops companions such as "dossier.db-wal", which SQLite
    // would read together with the database.
    if (DocumentsPaths::isSafeRelative(relative) && !relative.endsWith('/') &&
        !MissionContents::isDossierDatabaseFile(relative) && !relative.startsWith(QLatin1String("dossier.db")) &&
        !out.contains(relative))
      out << relative;
  }
  return out;
}

// A profile certificate a whole payload announces: "diagnostiqueur_pdfs/<name>.pdf".
QStringList announcedProfileFiles(const Json& payload) {
  // The name must begin with a letter or digit and may hold no further slash, so the file lies
  // directly in the certificates folder.
  static const QRegularExpression pdfName(QStringLiteral(R"(^diagnostiqueur_pdfs/[A-Za-z0-9][A-Za-z0-9_.-]*\.pdf$)"));
  QStringList out;
  const Json& files = member(payload, "profile_files");
  if (!files.is_array()) return out;
  for (const Json& f : files) {
    const QString path = f.is_string() ? json::qstr(f.get<std::string>()) : QString();
    // The pattern allows dots within a name, so "a..b.pdf" would match it; the extra test drops
    // it. A name listed twice is kept once, since the list's length counts towards the files the
    // session may hold.
    if (pdfName.match(path).hasMatch() && !path.contains(QLatin1String("..")) && !out.contains(path)) out << path;
  }
  return out;
}

// The photo ids under which a whole payload's files come.
bool isAnnouncedFile(const Json& payload, const QString& photoId) {
  // A payload that is not whole announces no file at all; its photos are judged by
  // isTransferPhotoPath instead.
  if (!isWhole(payload)) return false;
  // For the sender's folder "dossiers/a", the id "dossiers/a/plans/x.pdf" is looked up as
  // "plans/x.pdf" in the dossier's list. Certificates are announced under their full id and
  // compared as they are.
  const QString folder = rowText(member(payload, "dossier"), "path");
  if (!folder.isEmpty() && photoId.startsWith(folder + '/') &&
      announcedDossierFiles(payload).contains(photoId.mid(folder.size() + 1)))
    return true;
  return announcedProfileFiles(payload).contains(photoId);
}

// A folder whose path, up to Documents, holds no link (a link would lead the move elsewhere).
void refuseLinks(const QString& documentsDir, const QString& relative) {
  // Parts that do not exist yet pass, as an absent path is no link. Documents itself is the
  // starting point and is not tested.
  QString path = QDir::cleanPath(QFileInfo(documentsDir).absoluteFilePath());
  for (const QString& part : relative.split('/', Qt::SkipEmptyParts)) {
    path += '/' + part;
    if (QFileInfo(path).isSymLink()) throw UnsafePathError(relative);
  }
}

// The mission's sketches, plans and report records here that the sent rows lack, or hold
// only as they were before a change made here: "documents_generes : 1 ligne".
QStringList mainRowsNewerHere(SqliteDb& db, const QString& missionId, const Json& sentRows) {
  // Must run before the sent rows are stored, as it compares them with what the database holds at
  // that moment.
  QStringList out;
  const MissionContents::MainRows here = MissionContents::mainRows(db, missionId, true);
  for (const MissionContents::MainLink& link : MissionContents::mainLinks()) {
    const QString table = QString::fromLatin1(link.table);
    // Maps each sent id to its stamp. A local row whose id is not in the map counts as held here
    // alone.
    QHash<QString, QString> sent;
    if (const Json& rows = member(sentRows, link.table); rows.is_array())
      for (const Json& row : rows) sent.insert(rowText(row, "id"), rowText(row, "updated_at"));
    int newer = 0;
    for (const SqlRow& row : here.of(table)) {
      // Without a stamp there is nothing to compare, so tables that lack the column add nothing to
      // the list.
      if (!row.contains(QStringLiteral("updated_at"))) continue;
      const auto at = sent.constFind(row.value(QStringLiteral("id")).toString());
      // The local stamp is passed in the place of the incoming one, so the call answers whether
      // the row here is the newer. With three rows here, one absent from the sent list, one
      // changed here since and one equally old, the count is 2.
      if (at == sent.cend() || incomingIsNewer(row.value(QStringLiteral("updated_at")).toString(), *at)) ++newer;
    }
    if (newer > 0) out << MissionContents::countedRows(table, newer);
  }
  return out;
}

}  // namespace

// ---- identity and records

namespace {
LocalSendOptions& appOptions() {
  // Created at the first call, so it does not depend on the order in which the program's globals
  // are built.
  static LocalSendOptions options;
  return options;
}
}  // namespace

// Returns a copy: a service already built keeps the options it was given when the defaults change
// later.
LocalSendOptions LocalSendOptions::appDefaults() { return appOptions(); }

void LocalSendOptions::setAppDefaults(const LocalSendOptions& options) { appOptions() = options; }

DeviceIdentity DeviceIdentity::load(PreferenceStore& preferences) {
  DeviceIdentity identity;
  identity.id = preferences.getString(QStringLiteral("localsend_device_id")).value_or(QString());
  // The id is drawn once and stored, because the other devices list this one by it and it skips
  // its own announcements by it.
  if (identity.id.isEmpty()) {
    identity.id = QStringLiteral("dev_") + QString::number(Clock::nowMillis(), 36) + '_' + secureBase36(6);
    preferences.setString(QStringLiteral("localsend_device_id"), identity.id);
  }
  identity.name = preferences.getString(QStringLiteral("localsend_device_name")).value_or(QString());
  // A name taken from the host is not written to the preferences, so it follows the machine's name
  // until one is set there.
  if (identity.name.isEmpty()) identity.name = QSysInfo::machineHostName();
  if (identity.name.isEmpty()) identity.name = QStringLiteral("linux device");
  return identity;
}

const DeviceIdentity& DeviceIdentity::current() {
  // Read once per run; a preference changed afterwards shows at the next start.
  static const DeviceIdentity identity = load(Platform::preferences());
  return identity;
}

DeviceInfo DeviceInfo::self(const DeviceIdentity& identity) {
  // The values are matched by position; the last one is the protocol version sent as
  // "protocol_version".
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
  // These keys go out for a whole mission alone. fromJson gives the others empty values, so the
  // messages written for an earlier device are chosen by the missing "whole".
  if (whole) {
    json["whole"] = true;
    json["profile_written"] = profileWritten;
    json["not_carried"] = Json::array();
    for (const QString& item : notCarried) json["not_carried"].push_back(item.toStdString());
    json["previous_folder"] = previousFolder.toStdString();
    json["newer_here"] = Json::array();
    for (const QString& item : newerHere) json["newer_here"].push_back(item.toStdString());
    json["reference"] = reference.toStdString();
  }
  return json;
}

TransferMergeResult TransferMergeResult::fromJson(const Json& json) {
  TransferMergeResult r;
  // The answer comes from another device, so each field is checked for its type and falls back to
  // its default. A body that is no object leaves missionAdded false and is shown as a mission not
  // received.
  if (!json.is_object()) return r;
  r.missionAdded = json.contains("mission_added") && json.at("mission_added").is_boolean() &&
                   json.at("mission_added").get<bool>();
  r.clientsAdded = wholeNumber(json, "clients_added");
  r.clientsUpdated = wholeNumber(json, "clients_updated");
  r.biensAdded = wholeNumber(json, "biens_added");
  r.biensUpdated = wholeNumber(json, "biens_updated");
  r.photosReceived = wholeNumber(json, "photos_received");
  r.photosSkipped = wholeNumber(json, "photos_skipped");
  const auto flag = [&json](const char* key) {
    return json.contains(key) && json.at(key).is_boolean() && json.at(key).get<bool>();
  };
  r.whole = flag("whole");
  r.profileWritten = flag("profile_written");
  const auto texts = [&json](const char* key) {
    QStringList out;
    if (json.contains(key) && json.at(key).is_array())
      for (const Json& item : json.at(key))
        if (item.is_string()) out << json::qstr(item.get<std::string>());
    return out;
  };
  r.notCarried = texts("not_carried");
  r.newerHere = texts("newer_here");
  r.previousFolder = rowText(json, "previous_folder");
  r.reference = rowText(json, "reference");
  return r;
}

QString TransferMergeResult::summary() const {
  // In "+1/~2" the plus counts rows added and the tilde rows replaced by a newer copy.
  return QStringLiteral("Mission %1 · Clients +%2/~%3 · Logements +%4/~%5 · Photos %6")
      .arg(missionAdded ? QStringLiteral("reçue") : QStringLiteral("non reçue"))
      .arg(clientsAdded)
      .arg(clientsUpdated)
      .arg(biensAdded)
      .arg(biensUpdated)
      .arg(photosReceived);
}

// A whole mission says what did not come; an earlier device carries the mission's main
// rows only, and each side is told where the rest is.
QString TransferMergeResult::receivedMessage() const {
  // Tested before the plain refusal below, since missionAdded is false in both cases and only this
  // one can say what the kept copy holds.
  if (!missionAdded && !newerHere.isEmpty())
    return QStringLiteral("Mission %1 non reçue : la copie de cet appareil a des modifications que la copie envoyée "
                          "n'a pas (%2). Elle est gardée telle quelle ; envoyez-la d'ici vers l'autre appareil pour "
                          "qu'il les ait aussi.")
        .arg(reference, newerHere.join(", "));
  if (!missionAdded) return QStringLiteral("Mission non reçue : la copie de cet appareil est plus récente");
  if (!whole)
    return summary() + QStringLiteral(". Le relevé (pièces, diagnostics et leurs photos) reste sur l'appareil "
                                      "expéditeur : exportez-y le dossier complet (.diagexp) pour les avoir ici.");
  QString out = summary() + QStringLiteral(". Mission reçue avec ses relevés, croquis, plans, photos et rapports.");
  if (profileWritten) out += QStringLiteral(" Profil diagnostiqueur ajouté.");
  if (!notCarried.isEmpty()) out += QStringLiteral(" Non reçu : ") + notCarried.join(", ") + '.';
  // The field is emptied when the kept folder turned out to hold nothing more and was removed, so
  // the message names a folder that stayed.
  if (!previousFolder.isEmpty())
    out += QStringLiteral(" Le dossier que cet appareil avait de cette mission est conservé dans ") + previousFolder + '.';
  return out;
}

QString TransferMergeResult::sentMessage() const {
  // The same result seen from the sending side: what the receiver lists as not carried is here
  // what stayed on this device.
  if (!missionAdded && !newerHere.isEmpty())
    return QStringLiteral("Mission %1 non reçue : l'autre appareil a gardé sa copie, qui a des modifications que "
                          "celle-ci n'a pas (%2). Faites-vous envoyer sa copie pour les avoir ici.")
        .arg(reference, newerHere.join(", "));
  if (!missionAdded) return QStringLiteral("Mission non reçue : la copie de l'autre appareil est plus récente");
  if (!whole)
    return QStringLiteral("Envoyé ✔ — ") + summary() +
           QStringLiteral(". Le relevé (pièces, diagnostics et leurs photos) reste sur cet appareil : exportez le "
                          "dossier complet (.diagexp) pour les transmettre.");
  QString out = QStringLiteral("Envoyé ✔ — ") + summary() +
                QStringLiteral(". Mission transmise avec ses relevés, croquis, plans, photos et rapports.");
  if (!notCarried.isEmpty()) out += QStringLiteral(" Resté sur cet appareil : ") + notCarried.join(", ") + '.';
  return out;
}

QString TransferMergeResult::replaceQuestion(const QString& senderName) const {
  // The three texts go into a single arg() call, which fills all the places at once. With chained
  // calls, a sender's name containing "%2" would itself be filled in.
  return QStringLiteral("« %1 » envoie la mission %2, mais la copie de cet appareil a des modifications que la copie "
                        "reçue n'a pas : %3.\n\nGarder la copie de cet appareil, ou la remplacer par la copie reçue "
                        "(le dossier de cet appareil est alors conservé à côté, sous un nom daté ; la fiche de la mission, ses "
                        "croquis, plans et rapports prennent les valeurs reçues) ?")
      .arg(senderName, reference, newerHere.join(", "));
}

QString makeSessionId() { return QStringLiteral("s_") + QString::number(Clock::nowMillis(), 36) + '_' + secureBase36(8); }

// bounded(9000) gives 0 to 8999, so the code runs from 1000 to 9999: four digits, with no leading
// zero for the user to drop when typing it.
QString generatePairingCode() { return QString::number(1000 + QRandomGenerator::system()->bounded(9000)); }

// Names the mission's client in the offer by the first client of the list. trimmed() takes away
// the space left when one of the two names is empty; a company without its name falls back to
// "nom".
QString offerClientLabel(const Json& clients) {
  if (!clients.is_array() || clients.empty()) return QStringLiteral("—");
  const Json& c = clients.at(0);
  if (rowText(c, "type_client") == QLatin1String("Particulier"))
    return (rowText(c, "nom") + ' ' + rowText(c, "prenom")).trimmed();
  const QString company = rowText(c, "raison_sociale");
  return company.isEmpty() ? rowText(c, "nom") : company;
}

// Turns one datagram into a peer, or into nothing when it is no object, has no id or carries this
// device's own id, as multicast can bring our own announcements back.
std::optional<DiscoveredPeer> parseAnnouncement(const QByteArray& datagram, const QString& sourceAddress,
                                                const QString& ownId, qint64 nowMs) {
  const Json json = json::tryParse(datagram);
  if (!json.is_object()) return std::nullopt;
  DiscoveredPeer peer;
  peer.id = rowText(json, "device_id");
  if (peer.id.isEmpty() || peer.id == ownId) return std::nullopt;
  peer.name = json.contains("device_name") ? rowText(json, "device_name") : peer.id;
  peer.platform = json.contains("platform") ? rowText(json, "platform") : QString::fromLatin1(kPlatform);
  // The address is where the datagram came from, not something the announcement says of itself.
  peer.address = sourceAddress;
  peer.port = kDefaultHttpPort;
  // The range is tested on the double before the conversion to int. A port of 0 or 70000 leaves
  // the default of 53317 in place, and so does one sent as text.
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
  // The timers are set up but stay idle until start; they belong to this object and go with it.
  announceTimer_->setInterval(options_.announceIntervalMs);
  sweepTimer_->setInterval(options_.sweepIntervalMs);
  connect(announceTimer_, &QTimer::timeout, this, &LocalSendService::announce);
  connect(sweepTimer_, &QTimer::timeout, this, &LocalSendService::sweep);
}

LocalSendService::~LocalSendService() {
  // stop ends by announcing an empty peer list, which must not reach listeners while this object
  // is being destroyed.
  blockSignals(true);
  stop();
}

bool LocalSendService::isRunning() const { return sockets_ && sockets_->isListening(); }

quint16 LocalSendService::httpPort() const { return sockets_ ? sockets_->port() : 0; }

void LocalSendService::start(LocalSendHandlers handlers) {
  // A call while already listening changes nothing: the handlers given first stay in use.
  if (isRunning()) return;
  // Photos staged by a run that ended without stopping (a crash) are never placed; those
  // of a merge still running are its own.
  if (std::none_of(sessions_.cbegin(), sessions_.cend(), [](const Session& s) { return s.merging; }))
    removeStaged(documentsDir_, db_->db());
  handlers_ = std::move(handlers);
  try {
    sockets_ = LocalSendSockets::create(
        [this](const LocalSendSockets::Request& r, LocalSendSockets::Reply reply) { serve(r, reply); },
        [this](const LocalSendSockets::Request& head) { return bodyLimit(head); },
        this);
    sockets_->setIdleLimitMs(options_.idleLimitMs);
    sockets_->setRequestLimits(options_.headerLimitMs, options_.minBodyBytesPerSecond);
  } catch (const std::exception&) {
    // A failed start leaves no handler behind, so the service keeps no callback into its caller
    // and start can be called again.
    handlers_ = {};
    throw;
  }
  if (!sockets_->listen(options_.httpAddress, options_.httpPort)) {
    // The text is copied before the sockets object that supplies it is deleted.
    const QString cause = sockets_->errorString();
    delete sockets_;
    sockets_ = nullptr;
    handlers_ = {};
    throw std::runtime_error(QStringLiteral("Le transfert local ne peut pas écouter sur le port %1 : %2")
                                 .arg(options_.httpPort)
                                 .arg(cause)
                                 .toStdString());
  }
  // Discovery begins once the HTTP port is bound, because each announcement carries the port
  // really in use, which httpPort reads from the sockets.
  sockets_->startDiscovery(options_.discoveryAddress, options_.discoveryPort, QString::fromLatin1(kMulticastGroup),
                           options_.multicastInterface, options_.multicastTtl);
  connect(sockets_, &LocalSendSockets::datagramReceived, this, &LocalSendService::handleDatagram);
  // Sent at once so that other devices need not wait a whole interval to see this one.
  announce();
  announceTimer_->start();
  sweepTimer_->start();
}

void LocalSendService::stop() {
  // Callbacks created earlier hold the former number. An offer answered after this line opens no
  // session, and a merge that ends after it still answers the sender but tells no handler.
  ++generation_;
  announceTimer_->stop();
  sweepTimer_->stop();
  if (sockets_) {
    sockets_->close();
    // Deletion waits for the event loop, so that a callback of the sockets object still on the
    // call stack does not lose it from under itself.
    sockets_->deleteLater();
    sockets_ = nullptr;
  }
  handlers_ = {};
  // keys() is a copy, so sessions may be erased during the loop. A session being merged is left
  // alone because the pool thread still reads its staged files; it is removed when the merge ends.
  for (const QString& id : sessions_.keys())
    if (!sessions_.value(id).merging) dropSession(id);
  // rmdir removes an empty folder only, so the staging root stays as long as a running merge has
  // its folder there.
  QDir().rmdir(stagingRoot());
  offerWaiting_ = false;
  peers_.clear();
  emitPeers();
}

void LocalSendService::announce() {
  if (!sockets_) return;
  // parseAnnouncement reads these same keys on the other device.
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
    // The cap concerns new ids: a device already listed goes on being refreshed when the list is
    // full.
    if (peers_.size() >= kMaxPeers) return;
    peers_.insert(peer->id, *peer);
    return emitPeers();
  }
  // Compared before the entry is overwritten. An announcement that merely renews the time heard is
  // stored without telling the screen.
  const bool changed = known->name != peer->name || known->address != peer->address || known->port != peer->port ||
                       known->platform != peer->platform;
  *known = *peer;
  if (changed) emitPeers();
}

void LocalSendService::sweep() {
  const qint64 now = Clock::nowMillis();
  const int before = int(peers_.size());
  // The division drops the fraction of a second: were the limit 10, a device silent for 10.9
  // seconds would stay and one silent for 11 would go.
  peers_.removeIf([now](const auto& it) { return (now - it.value().lastHeardMs) / 1000 > kPeerLifetimeSeconds; });
  for (auto it = sessions_.cbegin(); it != sessions_.cend();) {
    // The id is copied and the iterator moved on before the drop, because dropSession erases the
    // entry the iterator stood on.
    const QString id = it.key();
    // A merge may outlast the lifetime, for instance while the user is deciding which copy to
    // keep, so a merging session does not expire.
    const bool expired = !it.value().merging && now - it.value().createdMs > kSessionLifetimeMs;
    ++it;
    if (expired) dropSession(id);
  }
  if (int(peers_.size()) != before) emitPeers();
}

QList<DiscoveredPeer> LocalSendService::peerList() const {
  QList<DiscoveredPeer> list = peers_.values();
  // Compared by character value, so capitals come before small letters: "Zone" precedes "atelier".
  std::sort(list.begin(), list.end(), [](const DiscoveredPeer& a, const DiscoveredPeer& b) { return a.name < b.name; });
  return list;
}

void LocalSendService::emitPeers() { Q_EMIT peersChanged(peerList()); }

// A session that is merging is reported as unknown, which stops late files and a second finalize.
// An expired one is dropped at once instead of waiting for the sweep. The pointer refers into
// sessions_ and must not be used after dropSession or another change of the map.
LocalSendService::Session* LocalSendService::findSession(const QString& id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end() || it->merging) return nullptr;
  if (Clock::nowMillis() - it->createdMs > kSessionLifetimeMs) {
    dropSession(id);
    return nullptr;
  }
  return &it.value();
}

QString LocalSendService::stagingRoot() const { return stagingRootOf(documentsDir_); }

QString LocalSendService::stagingRootOf(const QString& documentsDir) {
  return documentsDir + '/' + QString::fromLatin1(MissionContents::kTransferStaging);
}

void LocalSendService::removeStaged(const QString& documentsDir, SqliteDb& main) {
  // Goes through the journal instead of deleting the staging root outright, since a merge cut
  // short may have moved files that must be settled against the database.
  MoveJournal::settleAll(documentsDir, stagingRootOf(documentsDir), main);
}

qint64 LocalSendService::stagedBytesOf(const Session& session) {
  qint64 total = 0;
  // Sizes are read from the disk, so a file still arriving in parts counts for what it holds now,
  // and a missing one for 0.
  for (const QString& file : session.photos) total += QFileInfo(file).size();
  return total;
}

qint64 LocalSendService::stagedBytes() const {
  qint64 total = 0;
  for (const Session& session : sessions_) total += stagedBytesOf(session);
  return total;
}

QString LocalSendService::stagingDir(const QString& sessionId) const { return stagingRoot() + '/' + sessionId; }

// The id is used again after the entry is erased, so callers pass a copy, not a reference to the
// map's own key.
void LocalSendService::dropSession(const QString& id) {
  const auto it = sessions_.constFind(id);
  if (it == sessions_.cend()) return;
  sessions_.erase(it);
  QDir(stagingDir(id)).removeRecursively();
}

// Used for missions that are not whole, after the merge has committed, because it reads the folder
// from the stored row. A photo that cannot be placed adds to skipped and does not undo the
// mission. The connection comes as an argument since this runs on the pool thread.
int LocalSendService::placePhotos(DriftDb& main, const QString& documentsDir, const Session& session,
                                   const QString& missionId, int& skipped) {
  const QString folder =
      main.db().scalar(QStringLiteral("SELECT dossier_path FROM missions WHERE id = ?"), {missionId}).toString();
  int placed = 0;
  for (auto it = session.photos.cbegin(); it != session.photos.cend(); ++it) {
    // The folder the mission was stored with decides, not the one the photo was sent for.
    bool moved = false;
    if (isTransferPhotoPath(it.key(), folder)) {
      try {
        const QString target = photoFileToWrite(documentsDir, it.key());
        // rename replaces a photo of the same name in one step, so the old one stays complete
        // until the new one takes its place.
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

qint64 LocalSendService::bodyLimit(const LocalSendSockets::Request& head) {
  // Called with the request's head alone, which is why the session id travels in the URL and not
  // in the JSON body.
  const bool payload = head.path == QLatin1String(kPayloadPath);
  const bool photo = head.path == QLatin1String(kPhotoPath);
  if (!payload && !photo) return kSmallBodyLimit;
  // Large bodies only for a session opened here, photos only once its code is proved:
  // anything else is answered from the head, its body never read.
  const Session* session = findSession(head.query.queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded));
  if (!session || (photo && !session->verified)) return LocalSendSockets::kAnswerNow;
  return kLargeBodyLimit;
}

// Answers one request by its method and path. Exceptions thrown while a step runs are turned into
// an answer here; the offer's decision and the end of a merge come later, outside this try, and
// send their own reply.
void LocalSendService::serve(const LocalSendSockets::Request& request, const Reply& reply) {
  const QByteArray& method = request.method;
  const QString& path = request.path;
  const QUrlQuery& query = request.query;
  const QString sessionId = query.queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded);
  const QString photoId = query.queryItemValue(QStringLiteral("photo_id"), QUrl::FullyDecoded);
  // A large file comes in parts: where this one starts, and the whole file's size.
  FilePart part;
  // An offset must come with a size. onPhoto recognises a file in parts by an offset of 0 or more,
  // so a part without an offset keeps the default and is taken as a whole file.
  if (query.hasQueryItem(QStringLiteral("offset"))) {
    bool offsetRead = false, sizeRead = false;
    part.offset = query.queryItemValue(QStringLiteral("offset")).toLongLong(&offsetRead);
    part.size = query.queryItemValue(QStringLiteral("size")).toLongLong(&sizeRead);
    if (!offsetRead || !sizeRead || part.offset < 0 || part.size <= 0) return reply(400, errorOf("invalid_part"));
  }
  try {
    // The one path that needs neither a session nor a POST: it returns the identity this device
    // also puts in its offers.
    if (method == "GET" && path == QLatin1String(kInfoPath)) return reply(200, DeviceInfo::self(identity_).toJson());
    if (method != "POST") return reply(404, errorOf("not_found"));
    if (path == QLatin1String(kHandshakePath)) return onHandshake(request.body, reply);
    if (path == QLatin1String(kPayloadPath)) return onPayload(sessionId, request.body, reply);
    if (path == QLatin1String(kPhotoPath)) return onPhoto(sessionId, photoId, part, request.body, reply);
    if (path == QLatin1String(kFinalizePath)) return onFinalize(sessionId, reply);
    reply(404, errorOf("not_found"));
  } catch (...) {
    const Refusal refusal = refusalOf(std::current_exception(), freeBytesOf(options_, documentsDir_) < kDiskReserve);
    // Goes through refuseForRoom so that the user of this device is told as well; the other
    // refusals inform the sender alone.
    if (refusal.status == 507) return refuseForRoom(reply);
    reply(refusal.status, refusal.body());
  }
}

// Shared by serve, onPhoto and the end of a merge, so that both users learn of a full disk in the
// same way.
void LocalSendService::refuseForRoom(const Reply& reply) {
  if (handlers_.onFailed) handlers_.onFailed(kReceiverFull);
  reply(507, Refusal{507, "no_space", kReceiverFull}.body());
}

void LocalSendService::onHandshake(const QByteArray& body, const Reply& reply) {
  const Json offer = parseObject(body);
  // A refusal is an ordinary 200 with accepted set to false: the sender reads that member, and
  // error statuses are left for requests that failed.
  const Json rejected{{"accepted", false}, {"reason", "rejected"}};
  // One offer waits on the user at a time.
  if (!handlers_.onOffer || offerWaiting_) return reply(200, rejected);
  // The size of the mission's files, in whole megabytes rounded up by the sender: one more
  // for a sender that rounds otherwise, and never past the cap of all sessions.
  const Json& summary = member(offer, "mission_summary");
  // A missing, negative or non-numeric value gives 0. The upper bound of a million keeps the
  // conversions to whole numbers below within range whatever the offer says.
  const auto announced = [&summary](const char* key) {
    const Json& v = member(summary, key);
    return v.is_number() && v.get<double>() > 0 ? std::min(v.get<double>(), 1e6) : 0.0;
  };
  const int photosAnnounced = int(announced("photos_count"));
  // An offer of 3 megabytes allows 4 x 1024 x 1024 = 4194304 bytes, and an offer of 0 still allows
  // one megabyte.
  const qint64 bytesAnnounced =
      std::min<qint64>(options_.maxStagedBytes, qint64(std::ceil(announced("approx_size_mb")) + 1) * 1024 * 1024);
  // Handed to this device's offer handler and not put into any answer, so the sending side has to
  // obtain it from the person reading it here.
  const QString code = generatePairingCode();
  const QString senderName = rowText(member(offer, "sender"), "device_name").left(100);
  offerWaiting_ = true;
  // Shared by all copies of the callback below, so that the first decision counts and later ones
  // do nothing.
  auto answered = std::make_shared<bool>(false);
  QPointer<LocalSendService> self(this);
  // Kept to recognise, when the user decides, that the service was stopped in the meantime; the
  // offer's connection then belongs to a run that has ended.
  const int generation = generation_;
  handlers_.onOffer(offer, code, [self, generation, answered, code, reply, rejected, photosAnnounced,
                                   bytesAnnounced, senderName](bool accepted) {
    if (*answered || !self || self->generation_ != generation) return;
    *answered = true;
    // Freed on a refusal too; otherwise all later offers would be rejected unseen.
    self->offerWaiting_ = false;
    if (!accepted) return reply(200, rejected);
    const QString id = makeSessionId();
    Session session;
    session.code = code;
    // The lifetime runs from the acceptance, not from the arrival of the offer, so the user's
    // thinking time does not shorten it.
    session.createdMs = Clock::nowMillis();
    session.filesAnnounced = photosAnnounced;
    session.bytesAnnounced = bytesAnnounced;
    session.senderName = senderName;
    self->sessions_.insert(id, std::move(session));
    Json answer{{"accepted", true}, {"session_id", id.toStdString()}};
    // A file larger than one request is taken in parts.
    if (self->options_.acceptFileParts) answer["file_parts"] = true;
    reply(200, answer);
  });
}

// Checks the pairing code, then keeps the payload until finalize. Nothing is written to the
// database here; merge reads the payload later.
void LocalSendService::onPayload(const QString& sessionId, const QByteArray& body, const Reply& reply) {
  Session* session = findSession(sessionId);
  if (!session) return reply(404, errorOf("unknown_session"));
  Json payload = parseObject(body);
  // The session survives a mistyped code until the limit is reached. The code is compared before
  // anything else in the payload is looked at.
  if (rowText(payload, "pairing_code") != session->code) {
    // Three wrong codes end the session: four digits are not guessed that way.
    if (++session->wrongCodes >= kMaxWrongCodes) dropSession(sessionId);
    return reply(401, errorOf("wrong_pairing_code"));
  }
  try {
    takeReportFiles(payload);
  } catch (const std::runtime_error& e) {
    // Refused before any of its files is staged.
    dropSession(sessionId);
    return reply(400, Json{{"error", "invalid_report_path"}, {"message", e.what()}});
  }
  // Set here alone, once the code and the report paths have passed. bodyLimit and onPhoto accept
  // files on this flag.
  session->verified = true;
  // A whole mission sends every file of its folder, photos or not, as its payload lists them.
  if (isWhole(payload))
    session->filesAnnounced = int(announcedDossierFiles(payload).size() + announcedProfileFiles(payload).size());
  // Moved last, because the count of announced files above still reads the payload.
  session->payload = std::move(payload);
  reply(200, Json{{"ok", true}});
}

// Stages one file, or one part of it. The checks run from the cheapest to the most lasting:
// session, name, encoding, order of parts, image, room; the disk is written once all have passed.
void LocalSendService::onPhoto(const QString& sessionId, const QString& photoId, const FilePart& part,
                               const QByteArray& body, const Reply& reply) {
  Session* session = findSession(sessionId);
  if (!session) return reply(404, errorOf("unknown_session"));
  if (!session->verified || !session->payload) return reply(403, errorOf("not_paired"));
  // A whole mission's files come as its payload announced them; an earlier sender's photos
  // go by the folder the mission takes here.
  const bool announced = isAnnouncedFile(*session->payload, photoId);
  if (!announced &&
      !isTransferPhotoPath(photoId, receivedMissionFolder(db_->db(), session->payload->value("mission", Json::object()))))
    return reply(400, errorOf("invalid_photo_id"));
  const auto decoded = QByteArray::fromBase64Encoding(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return reply(400, errorOf("invalid_base64"));
  // Without an offset in the request the body is the whole file.
  const bool inParts = part.offset >= 0;
  // A file of 10 bytes in parts of 4 comes at offsets 0, 4 and 8; the last part holds 2 bytes and
  // 8 + 2 reaches the size. Before it, partial holds the offset expected next, so a skipped or
  // repeated part is refused, while offset 0 starts the file over.
  const bool last = !inParts || part.offset + decoded.decoded.size() == part.size;
  // Parts only of a whole mission's file, each where the previous one ended.
  if (inParts && (!options_.acceptFileParts || !announced || part.offset + decoded.decoded.size() > part.size ||
                  (part.offset > 0 && session->partial.value(photoId, -1) != part.offset)))
    return reply(400, errorOf("invalid_part"));
  // Only a photo that decodes is kept: it may take the place of one here.
  if (!inParts && (!announced || isImageName(photoId)) && !PhotoService::isReadable(decoded.decoded))
    return reply(400, errorOf("unreadable_photo"));
  if (!announced) {
    try {
      // Called for its checks alone, without creating folders; its result is not needed until
      // placePhotos does the move.
      photoFileToWrite(documentsDir_, photoId, false);
    } catch (const UnsafePathError&) {
      return reply(400, errorOf("invalid_photo_id"));
    }
  }
  // Staged in the session's own folder: the mission's folder is touched only when
  // finalize stores the mission.
  const QString dir = stagingDir(sessionId);
  if (!QDir().mkpath(dir)) throw ReceiverFault(("Création du dossier impossible : " + dir).toStdString());
  // Staged files are called p0, p1 and so on, so the name the sender gave reaches no path before
  // placement. A file sent again goes to the path it had.
  const QString path = session->photos.value(photoId, dir + QStringLiteral("/p%1").arg(session->photos.size()));
  // No more files than the session announced, no more bytes, and every session's staged
  // files together within the cap (a file sent again counts once).
  const bool again = session->photos.contains(photoId);
  const bool appended = inParts && part.offset > 0;
  // A file sent again takes the place of its former bytes: 5 MB staged and 4 MB sent anew count as
  // 4, not 9. A further part adds to what is there, so nothing is taken off.
  const qint64 replaced = again && !appended ? QFileInfo(path).size() : 0;
  const qint64 size = decoded.decoded.size();
  // Other sessions fill this total as well, so the session is kept; going past its own
  // announcement, tested further down, ends it.
  if (stagedBytes() - replaced + size > options_.maxStagedBytes) return reply(413, errorOf("staging_full"));
  // Measured as if the file were already written, so that the reserve is still free afterwards.
  if (freeBytesOf(options_, dir) - size < kDiskReserve) return refuseForRoom(reply);
  if ((!again && session->photos.size() >= session->filesAnnounced) ||
      stagedBytesOf(*session) - replaced + size > session->bytesAnnounced) {
    // A sender past its own announcement gets nothing stored: its session ends here.
    dropSession(sessionId);
    return reply(413, errorOf("more_than_announced"));
  }
  if (appended) {
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write(decoded.decoded) != decoded.decoded.size())
      throw ReceiverFault(QStringLiteral("Écriture impossible : %1").arg(fileErrorText(file)).toStdString());
  } else {
    // Written beside and put in place by commit, so a failed rewrite leaves the staged file as it
    // was. Parts are appended directly, since each one adds to the same file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(decoded.decoded) != decoded.decoded.size() || !file.commit())
      throw ReceiverFault(QStringLiteral("Écriture impossible : %1").arg(fileErrorText(file)).toStdString());
  }
  // Recorded after the write has succeeded. Until the last part, the entry in partial makes
  // placeWhole treat the file as not received.
  session->photos.insert(photoId, path);
  session->partial.remove(photoId);
  if (!last) {
    session->partial.insert(photoId, part.offset + size);
  } else if (inParts && isImageName(photoId) && !PhotoService::isReadable(readAllOf(path))) {
    // An image in parts can be decoded only once it is complete, so the test left out above is
    // made here and the staged file is taken away again if it fails.
    session->photos.remove(photoId);
    QFile::remove(path);
    return reply(400, errorOf("unreadable_photo"));
  }
  reply(200, Json{{"ok", true}});
}

void LocalSendService::onFinalize(const QString& sessionId, const Reply& reply) {
  Session* session = findSession(sessionId);
  // A payload is kept only after the right code, so a session that was never paired ends here as
  // well. The reply is sent when the merge is over, not by this method.
  if (!session || !session->payload) return reply(400, errorOf("no_payload"));
  // The session ends here, merged or refused: nothing more reaches it, and its staged files
  // stay until then.
  session->merging = true;
  mergeSession(sessionId, reply, false);
}

// Runs a first time with replaceNewer false and, if the user chooses the received copy, a second
// time with true. That works because a merge that finds newer data here returns before it moves
// any staged file.
void LocalSendService::mergeSession(const QString& sessionId, const Reply& reply, bool replaceNewer) {
  // A copy, so that the pool thread reads its own session while the window's thread goes on
  // changing sessions_.
  const Session ended = sessions_.value(sessionId);
  // A whole mission replaces its folder here: a dossier open there is closed meanwhile, and
  // opened again on the one then in place. The other surveys stay open (a mission without
  // a folder yet gets a new one).
  std::shared_ptr<DossierDb::AllClosed> closed;
  if (isWhole(*ended.payload)) {
    const QString folder = db_->db()
                               .scalar(QStringLiteral("SELECT dossier_path FROM missions WHERE id = ?"),
                                       {rowText(ended.payload->value("mission", Json::object()), "id")})
                               .toString();
    // A mission unknown here has no folder and so no open dossier to close.
    if (!folder.isEmpty())
      closed = std::make_shared<DossierDb::AllClosed>(DocumentsPaths::resolveUnder(documentsDir_, folder));
  }
  // Merged beside the window, through a connection of the merge's own: a whole mission's
  // survey is written and its files moved meanwhile.
  struct Merged {
    std::optional<TransferMergeResult> result;
    Refusal refusal;
  };
  // The work runs on the pool, while finished is handled on this object's thread, where sessions,
  // handlers and replies may be used.
  auto* watcher = new QFutureWatcher<Merged>(this);
  connect(watcher, &QFutureWatcherBase::finished, this,
          [this, watcher, sessionId, reply, closed, replaceNewer, generation = generation_]() mutable {
            watcher->deleteLater();
            const Merged merged = watcher->result();
            // Lets the dossier be opened again before a handler or the sender hears of the result,
            // so that whoever reacts finds it available.
            closed.reset();
            if (!merged.result) {
              // A failed merge ends the session too: the sender has to start again with a new
              // offer.
              sessions_.remove(sessionId);
              QDir(stagingDir(sessionId)).removeRecursively();
              if (merged.refusal.status == 507) return refuseForRoom(reply);
              return reply(merged.refusal.status, merged.refusal.body());
            }
            // The copy here holds what the sent one lacks: its user chooses, the sender waits.
            if (!replaceNewer && !merged.result->newerHere.isEmpty() && generation == generation_ &&
                handlers_.onNewerHere) {
              // The question may be answered long after; the pointer shows whether the service
              // still exists by then.
              QPointer<LocalSendService> self(this);
              const TransferMergeResult kept = *merged.result;
              return handlers_.onNewerHere(
                  kept, sessions_.value(sessionId).senderName, [self, sessionId, reply, kept, generation](bool replace) {
                    // stop keeps a merging session, so it is still found here after one. The
                    // answer then cannot replace anything: it falls to endSession, which reports
                    // the kept copy to the sender and calls no handler.
                    if (!self || !self->sessions_.contains(sessionId)) return;
                    if (replace && self->generation_ == generation) return self->mergeSession(sessionId, reply, true);
                    self->endSession(sessionId, reply, kept, generation);
                  });
            }
            endSession(sessionId, reply, *merged.result, generation);
          });
  // The task captures copies alone and not this, and the functions it calls take all they need as
  // arguments, so it can finish even if the service is gone.
  watcher->setFuture(QtConcurrent::run(
      backgroundPool(), [ended, path = db_->path(), documents = documentsDir_, work = stagingDir(sessionId),
                         options = options_, replaceNewer] {
        Merged out;
        try {
          // A connection opened on this thread for this merge; the window's own stays with the
          // window.
          DriftDb own(path);
          TransferMergeResult result =
              merge(own, documents, *ended.payload, &ended, work, options.diskFlush, replaceNewer);
          // A whole mission's files were put in place within the merge. Other missions' photos
          // follow here, once the mission's row, which decides their folder, is committed.
          if (result.missionAdded && !result.whole)
            result.photosReceived = placePhotos(own, documents, ended, rowText(ended.payload->at("mission"), "id"),
                                                result.photosSkipped);
          out.result = result;
        } catch (...) {
          out.refusal = refusalOf(std::current_exception(), freeBytesOf(options, documents) < kDiskReserve);
        }
        return out;
      }));
}

// The common end of a merge that gave a result, whether the mission was stored or the copy here
// kept. The session goes first, then this device's handler is told, then the sender gets the same
// result as JSON.
void LocalSendService::endSession(const QString& sessionId, const Reply& reply, const TransferMergeResult& result,
                                  int generation) {
  sessions_.remove(sessionId);
  QDir(stagingDir(sessionId)).removeRecursively();
  // What follows the window's connection reads the new rows again.
  try {
    db_->db().noteWrittenElsewhere();
  } catch (const std::exception&) {
    // a connection that cannot open shows its error where it is read
  }
  // Skipped when the service was stopped since the merge began, as the handlers may by now belong
  // to a later run; the sender is answered all the same.
  if (generation == generation_ && handlers_.onReceived) handlers_.onReceived(result);
  reply(200, result.toJson());
}

TransferMergeResult LocalSendService::applyIncomingPayload(const Json& payload, bool replaceNewer) {
  // A folder of its own, as each session's.
  const QString work = stagingRoot() + QStringLiteral("/direct-") + newUuid();
  // Removes the work folder on a throw as well. It is declared before closed and so destroyed
  // after it: the dossiers are released first.
  struct Cleanup {
    QString dir;
    ~Cleanup() { QDir(dir).removeRecursively(); }
  } cleanup{work};
  // The open dossiers are opened again on the folders then in place. They are the
  // window's: closed here, never by a merge beside it.
  std::optional<DossierDb::AllClosed> closed;
  if (isWhole(payload)) closed.emplace();
  // Runs on the calling thread with the window's connection. Without a session there are no staged
  // files, so files the payload announces are listed as not received.
  return merge(*db_, documentsDir_, payload, nullptr, work, options_.diskFlush, replaceNewer);
}

// Stores what a whole mission holds beyond its own row: linked rows, profile, survey and files. It
// runs inside merge's transaction and returns the folder put in place, or an empty text when none
// was. Once newerHere has an entry it returns before moving a file, and merge then abandons the
// rows written here.
QString LocalSendService::placeWhole(DriftDb& main, const QString& documentsDir, const Json& payload,
                                     const Json& mission, const Session* session, const QString& workDir,
                                     TransferMergeResult& result, MoveJournal& journal, bool replaceNewer) {
  // This device could not move what it was sent: its own fault, not the sender's.
  const auto move = [&journal](const QString& from, const QString& to) {
    try {
      journal.move(from, to);
    } catch (const std::runtime_error& e) {
      throw ReceiverFault(e.what());
    }
  };
  QString placed;
  SqliteDb& db = main.db();
  const QString id = rowText(mission, "id");
  const Json& dossier = member(payload, "dossier");
  const QString senderFolder = rowText(dossier, "path");
  QString folder = db.scalar(QStringLiteral("SELECT dossier_path FROM missions WHERE id = ?"), {id}).toString();
  // merge has stored the mission's row just before, possibly with no folder because the sender's
  // was taken. One is found now, as the survey needs a place.
  if (folder.isEmpty() && dossier.is_object()) folder = MissionDossierFolder::resolve(db, id);
  // Holds the sender's folder and the one here, which may differ; it is run over the linked rows
  // and the survey's rows before they are stored.
  const MissionContents::FolderMove moved{senderFolder, folder, documentsDir};

  // The mission's sketches, laser plans and report records; a table an earlier version
  // here lacks is named.
  const Json& mainRows = member(payload, "main_rows");
  // A copy, because takeReportFiles works on the list in place and the payload is constant.
  // onPayload has already made this check, but applyIncomingPayload does not pass through it.
  Json reports = member(mainRows, "documents_generes");
  MissionContents::takeReportFiles(reports, senderFolder, "Transfert refusé");
  // Has to come before the loop below: once the sent rows are stored, the changes made here would
  // be overwritten and compare as equal.
  if (!replaceNewer) result.newerHere << mainRowsNewerHere(db, id, mainRows);
  for (const MissionContents::MainLink& link : MissionContents::mainLinks()) {
    const Json& rows = qstrcmp(link.table, "documents_generes") == 0 ? reports : member(mainRows, link.table);
    if (!rows.is_array() || rows.empty()) continue;
    // Tested after the empty lists are skipped, so a missing table is named only when the sender
    // had rows for it.
    if (!db.tableExists(QString::fromLatin1(link.table))) {
      result.notCarried << QString::fromLatin1(link.table);
      continue;
    }
    IncomingTable table(db, QString::fromLatin1(link.table));
    for (Json row : rows) {
      if (!row.is_object() || rowText(row, "id").isEmpty()) throw std::runtime_error(kInvalidTransfer);
      moved.rewrite(row);
      if (table.hasColumn(QStringLiteral("sync_status"))) row["sync_status"] = "pending_sync";
      table.upsert(row);
    }
  }
  // The profile, where this device has none.
  const Json& profiles = member(mainRows, "diagnostiqueur");
  // A deleted profile does not count as one, so the received profile may then be written.
  const bool hasProfile = db.scalar(QStringLiteral("SELECT 1 FROM diagnostiqueur WHERE deleted_at IS NULL LIMIT 1")).isValid();
  // Only the first profile of the list is taken, and a device that has its own keeps it unchanged.
  if (!hasProfile && profiles.is_array() && !profiles.empty() && profiles.front().is_object()) {
    IncomingTable table(db, QStringLiteral("diagnostiqueur"));
    Json row = DiagexpService::withoutMailSettings(profiles.front());
    row["sync_status"] = "pending_sync";
    table.upsert(row);
    checkIncomingRowReadsBack(main, table.name(), incomingRowId(row));
    result.profileWritten = true;
  }
  // What the sender could not send joins what was not received here, so that both users read a
  // single list.
  if (isWhole(payload) && member(payload, "left_behind").is_array())
    for (const Json& item : member(payload, "left_behind"))
      if (item.is_string()) result.notCarried << json::qstr(item.get<std::string>());
  // A file whose last part did not arrive counts as not received, though some of its bytes are
  // staged.
  const auto staged = [session](const QString& photoId) {
    return session && !session->partial.contains(photoId) ? session->photos.value(photoId) : QString();
  };

  if (dossier.is_object()) {
    const int version = DiagexpService::checkedDossierVersion(member(dossier, "version"), "Transfert refusé");
    // Built aside, inside Documents, so that it takes its place by a rename.
    const QString built = workDir + QStringLiteral("/dossier");
    // The first run leaves this folder behind when it stops for the user's choice, and the second
    // run builds in the same place.
    QDir(built).removeRecursively();
    DiagexpService::writeDossier(built, version, member(dossier, "tables"), [&moved](Json& row) { moved.rewrite(row); });
    // The merge's own: a restore meanwhile does not close it under the merge.
    DossierDb::openAside(documentsDir, QDir(documentsDir).relativeFilePath(built))->close();
    refuseLinks(documentsDir, folder);
    const QString here = DocumentsPaths::resolveUnder(documentsDir, folder);
    // Once the user has chosen the received copy there is nothing left to compare. Otherwise files
    // and survey rows held here alone are added to the rows already found, so that the question
    // lists everything together.
    if (!replaceNewer && QFileInfo::exists(here)) {
      SqliteDb sent(built + '/' + DossierDb::kFileName, SqliteDb::OpenMode::ReadOnly);
      result.newerHere << MissionContents::heldBeyond(
          here, [&](const QString& relative) { return staged(senderFolder + '/' + relative); }, &sent);
    }
    // Leaves the staged files where they are, so that a second run can still use them.
    if (!result.newerHere.isEmpty()) return {};
    for (const QString& relative : announcedDossierFiles(payload)) {
      const QString file = staged(senderFolder + '/' + relative);
      if (file.isEmpty()) {
        result.notCarried << QStringLiteral("%1 (non reçu)").arg(relative);
        continue;
      }
      const QString target = DocumentsPaths::resolveUnder(built, relative);
      // Both ends lie in the work folder, so this move needs no journal: until the folder as a
      // whole is moved, nothing outside has changed.
      if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QDir().rename(file, target))
        throw ReceiverFault(("Mise en place impossible : " + target).toStdString());
      if (isImageName(relative)) ++result.photosReceived;
    }
    if (QFileInfo::exists(here)) {
      // Nothing recorded here is lost: the folder this device had stays beside (until a
      // later transfer holds all of it).
      const QString kept = folder + QString::fromLatin1(MissionContents::kKeptBeforeTransfer) +
                           Clock::toDateTime(Clock::now()).toString(QStringLiteral("yyyyMMdd_HHmmss"));
      result.previousFolder = kept;
      // Two transfers within one second would take the same dated name; the second then gets "_2",
      // the next "_3".
      for (int n = 2; QFileInfo::exists(DocumentsPaths::resolveUnder(documentsDir, result.previousFolder)); ++n)
        result.previousFolder = kept + '_' + QString::number(n);
      // The old folder must leave first, since a folder cannot be renamed onto one that holds
      // files. Both moves go through the journal, so an interruption between them is on record.
      move(here, DocumentsPaths::resolveUnder(documentsDir, result.previousFolder));
    }
    move(built, here);
    placed = folder;
  }
  // Reached when the mission came without a survey, in which case the return inside the block
  // above was not taken.
  if (!result.newerHere.isEmpty()) return {};
  // The certificates come with the profile; a file of that name here stays.
  if (result.profileWritten)
    for (const QString& pdf : announcedProfileFiles(payload)) {
      const QString file = staged(pdf);
      const QString target = DocumentsPaths::resolveUnder(documentsDir, pdf);
      if (file.isEmpty()) {
        result.notCarried << QStringLiteral("%1 (non reçu)").arg(pdf.section('/', -1));
      } else if (!QFileInfo::exists(target)) {
        // The folder is tested for links just before a move, so nothing is checked when there is
        // no certificate to place.
        refuseLinks(documentsDir, QString::fromLatin1(MissionContents::kProfilePdfsFolder));
        move(file, target);
      }
    }
  return placed;
}

// The order carries the guarantees: check all rows, write them in one transaction, move the files
// under the journal, flush the disk, commit, close the journal, and only then remove old folders.
// An exception before the commit leaves the database as it was.
TransferMergeResult LocalSendService::merge(DriftDb& main, const QString& documentsDir, const Json& payload,
                                            const Session* session, const QString& workDir,
                                            const std::function<void(const QString&)>& diskFlush, bool replaceNewer) {
  if (!payload.is_object()) throw std::runtime_error(kInvalidTransfer);
  if (!payload.contains("mission") || !payload.at("mission").is_object() ||
      rowText(payload.at("mission"), "id").isEmpty())
    throw std::runtime_error(kInvalidTransfer);
  const Json& clients = rowsOf(payload, "clients");
  const Json& biens = rowsOf(payload, "biens");
  SqliteDb& db = main.db();
  IncomingTable clientsTable(db, QStringLiteral("clients"));
  IncomingTable biensTable(db, QStringLiteral("biens"));
  IncomingTable missionsTable(db, QStringLiteral("missions"));
  // All rows are checked before the transaction begins, so a bad last row refuses the transfer
  // before the first one is written.
  for (const Json& row : clients) clientsTable.check(row);
  for (const Json& row : biens) biensTable.check(row);
  missionsTable.check(payload.at("mission"));

  TransferMergeResult result;
  SqliteTransaction tx(db);
  // Takes the row by value, since it replaces the sync mark the sender had: whatever that was, the
  // row still has to be synchronised from this device.
  const auto persist = [&](IncomingTable& table, Json row) {
    row["sync_status"] = "pending_sync";
    table.upsert(row);
    checkIncomingRowReadsBack(main, table.name(), incomingRowId(row));
  };
  const auto mergeTable = [&](IncomingTable& table, const Json& rows, int& added, int& updated) {
    // The local stamps are read once per table instead of asking the database for each incoming
    // row.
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
      // A row already here is replaced only by one with a readable, newer stamp; with a missing or
      // malformed stamp the local row stays. A row unknown here is added whatever its stamp.
      if (!timestamps::parseIso(stamp).isValid() || !incomingIsNewer(stamp, here.value())) continue;
      persist(table, incoming);
      ++updated;
    }
  };
  mergeTable(clientsTable, clients, result.clientsAdded, result.clientsUpdated);
  mergeTable(biensTable, biens, result.biensAdded, result.biensUpdated);

  Json mission = payload.at("mission");
  const QString id = rowText(mission, "id");
  const bool whole = isWhole(payload);
  const auto here =
      db.selectOne(QStringLiteral("SELECT updated_at, transferred_at FROM missions WHERE id = ?"), {id});
  // A mission changed here after the sender's copy stays as it is (stamps compared the
  // way the other rows are, the local one taken as the incoming). Its last stamp given by
  // sending it from here is no change: its copy there is the one sent.
  const QString stampHere = here ? here->value(QStringLiteral("updated_at")).toString() : QString();
  // The receiver stamps its copy while merging, and the sender marks its own a moment later
  // through markTransferred. Without the second test, that copy sent back unchanged would look
  // older than a mere mark and be refused.
  const bool newerHere = here && incomingIsNewer(stampHere, rowText(mission, "updated_at")) &&
                         stampHere != here->value(QStringLiteral("transferred_at")).toString();
  result.reference = rowText(mission, "reference");
  if (newerHere && whole && !replaceNewer) result.newerHere << QStringLiteral("fiche de la mission");
  // The mission is stored when the copy here is not newer, or when the user has chosen the
  // received one. A newer copy facing a mission that is not whole stays without a question.
  if (!newerHere || (whole && replaceNewer)) {
    // Worked out while the row still holds the sender's folder, which this assignment replaces.
    mission["dossier_path"] = receivedMissionFolder(db, mission).toStdString();
    // The moment of arrival becomes the stamp. The journal below is given the same value, by which
    // a committed mission is told from an interrupted one.
    mission["updated_at"] = timestamps::isoUtcNow().toStdString();
    persist(missionsTable, mission);
    result.missionAdded = true;
  }
  // A kill before the commit leaves the journal, by which the next start takes away what
  // was put in place (the mission row then lacks this stamp).
  MoveJournal moves(documentsDir, workDir, {{QStringLiteral("missions"), id, rowText(mission, "updated_at")}});
  QString placed;
  // When the copy here is newer and the user has not been asked yet, placeWhole still runs
  // although the mission was not stored: it completes the list of what is held here, then returns
  // before moving any file.
  if (whole && (result.missionAdded || !replaceNewer)) {
    result.whole = true;
    placed = placeWhole(main, documentsDir, payload, mission, session, workDir, result, moves, replaceNewer);
  }
  // Nothing of it is stored: the copy here stays whole, and its user is told what it holds.
  if (!result.newerHere.isEmpty()) {
    // A fresh result, because the counts gathered so far describe rows that go away with the
    // uncommitted transaction.
    TransferMergeResult kept;
    kept.whole = true;
    kept.newerHere = result.newerHere;
    kept.reference = rowText(mission, "reference");
    return kept;
  }
  // The mission's row never names a folder whose files a power cut could leave empty.
  if (!moves.empty()) {
    try {
      // A function given in the options takes the place of the real flush; a failure of either is
      // this device's fault and refuses the transfer before the commit.
      if (diskFlush)
        diskFlush(documentsDir);
      else
        RestoreJournal::flushDisk(documentsDir);
    } catch (const std::exception& e) {
      throw ReceiverFault(e.what());
    }
  }
  tx.commit();
  // Follows the commit: were the journal closed first, a stop between the two would leave moved
  // files without a row and without a record of them.
  moves.keep();
  // Waits for the commit as well, since the folder set aside is the sole former copy as long as
  // the transfer can still fail.
  if (!placed.isEmpty()) removeKeptFoldersHeldBy(documentsDir, placed, result);
  return result;
}

// Looks at all the folders kept by earlier transfers of this mission, not just the latest, and
// deletes those whose content the new folder holds entirely.
void LocalSendService::removeKeptFoldersHeldBy(const QString& documentsDir, const QString& folder,
                                               TransferMergeResult& result) {
  const QString here = DocumentsPaths::resolveUnder(documentsDir, folder);
  for (const QString& kept : MissionContents::keptBeforeTransfer(documentsDir, folder)) {
    const QString dir = DocumentsPaths::resolveUnder(documentsDir, kept);
    if (!MissionContents::holdsNothingBeyond(dir, here)) continue;
    QDir(dir).removeRecursively();
    // The result must not name a folder that has just been deleted, as the message shown to the
    // user is built from it.
    if (kept == result.previousFolder) result.previousFolder.clear();
  }
}

// ---- sender

namespace {

// The other device's refusal, said to the user (its answer's code, never its text).
QString refusedByPeer(int status, const QByteArray& answer = {}) {
  const Json body = json::tryParse(answer);
  const QString code = body.is_object() ? rowText(body, "error") : QString();
  // Tested before the general 413 below: onPhoto sends that status both for a session past its own
  // announcement and for a full staging area, and the advice to the user differs.
  if (status == 413 && code == QLatin1String("more_than_announced"))
    return QStringLiteral("Envoi refusé par l'autre appareil : les fichiers de la mission dépassent ce que l'envoi "
                          "avait annoncé (un fichier a-t-il changé pendant l'envoi ?). Rien n'y a été enregistré ; "
                          "relancez l'envoi.");
  if (status == 413)
    return QStringLiteral("Envoi refusé par l'autre appareil : les fichiers de la mission dépassent la place "
                          "qu'il réserve aux transferts (HTTP 413). Rien n'y a été enregistré.");
  if (status == 507) return kSenderPeerFull;
  if (status == 400 && code == QLatin1String("invalid_transfer"))
    return QStringLiteral("Envoi refusé par l'autre appareil : il n'a pas pu lire la mission envoyée (ses deux "
                          "versions de l'application diffèrent-elles ?). Rien n'y a été enregistré.");
  if (status == 400 && code == QLatin1String("invalid_report_path"))
    return QStringLiteral("Envoi refusé par l'autre appareil : un rapport de la mission désigne un fichier hors de "
                          "son dossier. Rien n'y a été enregistré.");
  return QStringLiteral("Envoi refusé par l'autre appareil (HTTP %1).").arg(status);
}

// No answer from the other device: said of the local network, which is all a transfer uses.
QString unanswered(const HttpResponse& r) {
  // Here the network is not to blame, so the client's own message is kept instead of the advice
  // below.
  if (r.tooLarge) return r.error;
  if (r.timedOut)
    return QStringLiteral("L'autre appareil ne répond plus : vérifiez que l'écran Transfert local y est toujours "
                          "ouvert et que les deux appareils sont sur le même réseau local, puis réessayez.");
  return QStringLiteral("L'autre appareil est injoignable : vérifiez qu'il est allumé, que l'écran Transfert local "
                        "y est ouvert et que les deux appareils sont sur le même réseau local (même Wi-Fi), puis "
                        "réessayez.");
}

}  // namespace

// Calls done with an empty error on success alone, and with an object as answer in all cases.
// Status 0 means no answer came. A success with an unreadable body gives an empty object, which
// the handshake then takes for a refusal.
void LocalSendService::postJson(const QString& url, const Json& body,
                                std::function<void(int status, const Json& answer, const QString& error)> done,
                                std::optional<int> timeoutMs) {
  http_->post(
      QUrl(url), QByteArray::fromStdString(body.dump()), "application/json",
      timeoutMs.value_or(options_.requestTimeoutMs), this,
      [done = std::move(done)](const HttpResponse& r) {
        if (r.status == 0) return done(0, Json::object(), unanswered(r));
        if (!r.ok()) return done(r.status, Json::object(), refusedByPeer(r.status, r.body));
        Json answer = json::tryParse(r.body);
        done(r.status, answer.is_object() ? answer : Json::object(), {});
      },
      {}, kSmallBodyLimit);
}

// Sends the files one request at a time: each answer starts the next part or the next file, so the
// parts arrive in the order onPhoto demands. The list is shared, which keeps it alive from one
// callback to the next.
void LocalSendService::postFiles(const QString& url, std::shared_ptr<const std::vector<SentFile>> files, size_t next,
                                 qint64 offset, const Progress& progress, std::function<void(const QString& error)> done) {
  // The end of the chain, and also the case of a mission without files: done is called with no
  // error and finalize can follow.
  if (next >= files->size()) return done({});
  // Shown with the first part, so a file in many parts counts once in the progress.
  if (offset == 0) progress(QStringLiteral("Envoi des fichiers… (%1/%2)").arg(next + 1).arg(files->size()));
  const SentFile& sent = (*files)[next];
  QFile file(sent.path);
  if (!file.open(QIODevice::ReadOnly))
    return done(QStringLiteral("Lecture impossible : %1 (%2)").arg(sent.path, fileErrorText(file)));
  // A file larger than one request goes in parts, each saying where it starts and the
  // size the file had when the mission was read.
  const bool inParts = sent.size > options_.filePartBytes;
  QByteArray bytes;
  QString query = QStringLiteral("&photo_id=") + QUrl::toPercentEncoding(sent.photoId);
  if (inParts) {
    if (!file.seek(offset)) return done(QStringLiteral("Lecture impossible : %1").arg(sent.path));
    bytes = file.read(std::min(options_.filePartBytes, sent.size - offset));
    // A shorter read means the file has shrunk since it was listed. Going on would send parts that
    // never add up to the announced size.
    if (bytes.size() != std::min(options_.filePartBytes, sent.size - offset))
      return done(QStringLiteral("Lecture impossible : %1 a changé pendant l'envoi.").arg(sent.shown));
    query += QStringLiteral("&offset=%1&size=%2").arg(offset).arg(sent.size);
  } else {
    bytes = file.readAll();
  }
  // With 10 bytes and parts of 4, the offsets 0, 4 and 8 end at 4, 8 and 10; the first two are
  // below the size and call for another part.
  const qint64 end = offset + bytes.size();
  QPointer<LocalSendService> self(this);
  // A file the receiver refuses (a photo that does not decode) is named there as not
  // received; anything else ends the send.
  http_->post(
      QUrl(url + query), bytes.toBase64(), "text/plain", options_.requestTimeoutMs, this,
      [=](const HttpResponse& r) {
        if (!self) return;
        if (r.status == 0) return done(unanswered(r));
        if (!r.ok() && r.status != 400) return done(refusedByPeer(r.status, r.body));
        // After a 400 the remaining parts of that file are not sent: the call below goes on to the
        // next file from offset 0.
        if (inParts && r.ok() && end < sent.size) return self->postFiles(url, files, next, end, progress, done);
        self->postFiles(url, files, next + 1, 0, progress, done);
      },
      {}, kSmallBodyLimit);
}

void LocalSendService::markTransferred(const Json& mission, const DiscoveredPeer& peer) {
  try {
    // One value goes into both transferred_at and updated_at. merge relies on their being equal to
    // recognise a mission that was sent and not changed since.
    const QString now = timestamps::isoUtcNow();
    db_->db().execute(QStringLiteral("UPDATE missions SET transferred_at = ?, updated_at = ?, sync_status = ?, "
                                     "owner_device_id = ?, owner_device_name = ? WHERE id = ?"),
                      {now, now, QStringLiteral("pending_sync"), peer.id, peer.name, rowText(mission, "id")});
  } catch (const std::exception&) {
    // The transfer itself succeeded; the local mark is only informative.
  }
}

// Reads first, then hands everything to offerMission. done receives either a result or an error
// text; a failed reading ends there, before the other device has been contacted.
void LocalSendService::sendMission(const Json& mission, const Json& clients, const Json& biens, Progress progress,
                                   const DiscoveredPeer& peer, PairingPrompt prompt,
                                   std::function<void(const SendMissionOutcome&)> done) {
  // The mission's rows, survey and files are read beside the window, through connections
  // of their own.
  struct Collected {
    std::shared_ptr<TransferContents> contents;
    QString error;
  };
  auto* reading = new QFutureWatcher<Collected>(this);
  connect(reading, &QFutureWatcher<Collected>::finished, this, [=, this] {
    reading->deleteLater();
    const Collected collected = reading->result();
    // Null contents mean the reading threw; the error text was prepared on the pool thread.
    if (!collected.contents) return done(SendMissionOutcome{std::nullopt, collected.error});
    offerMission(mission, clients, biens, collected.contents, progress, peer, prompt, done);
  });
  reading->setFuture(QtConcurrent::run(
      backgroundPool(), [main = db_->db().path(), documents = documentsDir_, mission]() -> Collected {
        try {
          SqliteDb db(main, SqliteDb::OpenMode::ReadOnly, nullptr, SqliteDb::Threads::OneThreadAtATime);
          return {std::make_shared<TransferContents>(collectContents(db, documents, mission)), {}};
        } catch (const std::exception& e) {
          return {nullptr, QStringLiteral("Lecture de la mission impossible : ") + QString::fromUtf8(e.what())};
        }
      }));
}

// Runs the sender's steps as nested callbacks, each started by the success of the one before:
// offer, pairing code, payload, files, finalize. fail ends the chain at any step with a text for
// the user.
void LocalSendService::offerMission(const Json& mission, const Json& clients, const Json& biens,
                                    std::shared_ptr<const TransferContents> contents, Progress progress,
                                    const DiscoveredPeer& peer, PairingPrompt prompt,
                                    std::function<void(const SendMissionOutcome&)> done) {
  const auto fail = [done](const QString& error) { done(SendMissionOutcome{std::nullopt, error}); };
  progress(QStringLiteral("Envoi de l'offre…"));
  Json summary = Json::object();
  summary["mission_id"] = mission.contains("id") ? mission.at("id") : Json();
  // An absent or null reference is shown as a draft on the other device, while an empty text is
  // sent as it is.
  const bool noReference = !mission.contains("reference") || mission.at("reference").is_null();
  summary["reference"] = noReference ? std::string("Brouillon") : rowText(mission, "reference").toStdString();
  summary["client_label"] = offerClientLabel(clients).toStdString();
  summary["biens_count"] = biens.is_array() ? biens.size() : 0;
  summary["photos_count"] = contents->photos;
  // Rounded up to whole megabytes: 1 byte and 1048576 bytes both give 1, and 1048577 gives 2. The
  // receiver limits the session by this number plus one, so rounding down could get the last files
  // refused.
  summary["approx_size_mb"] = int((contents->bytes + (1 << 20) - 1) >> 20);
  const Json offer{{"sender", DeviceInfo::self(identity_).toJson()}, {"mission_summary", summary}};
  const QString base = QStringLiteral("http://%1:%2").arg(peer.address).arg(peer.port);

  QPointer<LocalSendService> self(this);
  postJson(base + kHandshakePath, offer, [=, this](int, const Json& answer, const QString& error) {
    if (!error.isEmpty()) return fail(error);
    // Compared with a JSON true, so a missing member or another type counts as a refusal and
    // throws nothing.
    if (!answer.contains("accepted") || answer.at("accepted") != Json(true))
      return fail(QStringLiteral("Transfert refusé par le receveur."));
    const QString session = QStringLiteral("?session=") + QUrl::toPercentEncoding(rowText(answer, "session_id"));
    // A receiver of an earlier version takes every file whole: the larger ones stay here, named.
    const bool inParts = answer.contains("file_parts") && answer.at("file_parts") == Json(true);
    auto files = std::make_shared<std::vector<SentFile>>();
    // Holds the photo ids of files this receiver cannot take. Their names are collected apart,
    // since the user is shown a readable name and not the id.
    QSet<QString> kept;
    QStringList keptNames;
    for (const SentFile& f : contents->files) {
      if (inParts || f.size <= options_.filePartBytes) {
        files->push_back(f);
      } else {
        kept.insert(f.photoId);
        keptNames << tooLarge(f.shown);
      }
    }
    progress(QStringLiteral("En attente du code de pairing…"));
    prompt([=](std::optional<QString> typed) {
      // The user may take long to type the code, and the service may be gone by then.
      if (!self) return;
      // A cancelled prompt and an empty entry end in the same way, with nothing sent.
      const QString code = typed.value_or(QString()).trimmed();
      if (code.isEmpty()) return fail(QStringLiteral("Code de pairing incorrect."));
      progress(QStringLiteral("Envoi de la mission…"));
      Json payload = Json::object();
      payload["pairing_code"] = code.toStdString();
      payload["mission"] = mission;
      payload["clients"] = clients.is_array() ? clients : Json::array();
      payload["biens"] = biens.is_array() ? biens : Json::array();
      payload["photos"] = Json::array();
      // Brings in the keys collectContents prepared, among them "whole", the linked rows and the
      // lists of files.
      for (const auto& [key, value] : contents->members.items()) payload[key] = value;
      if (!kept.isEmpty()) {
        const QString folder = rowText(member(payload, "dossier"), "path");
        // The kept set holds full photo ids, while the dossier's list holds names relative to its
        // folder, hence the prefix. Certificates are listed under their full id and need none.
        // Were the names left in, the receiver would also report these files as not received.
        const auto without = [&kept](const Json& list, const QString& prefix) {
          Json out = Json::array();
          for (const Json& f : list)
            if (!f.is_string() || !kept.contains(prefix + json::qstr(f.get<std::string>()))) out.push_back(f);
          return out;
        };
        if (payload["dossier"].is_object())
          payload["dossier"]["files"] = without(payload["dossier"]["files"], folder + '/');
        payload["profile_files"] = without(payload["profile_files"], QString());
        for (const QString& name : keptNames) payload["left_behind"].push_back(name.toStdString());
      }
      self->postJson(base + kPayloadPath + session, payload, [=](int status, const Json&, const QString& error) {
        // Tested before the general error, because postJson has already given the 401 a less
        // precise text.
        if (status == 401) return fail(QStringLiteral("Code de pairing incorrect."));
        if (!error.isEmpty()) return fail(error);
        // The files wait for the payload's acceptance, as the receiver refuses their bodies until
        // the code has been checked.
        self->postFiles(base + kPhotoPath + session, files, 0, 0, progress, [=](const QString& error) {
          if (!self) return;
          if (!error.isEmpty()) return fail(error);
          progress(QStringLiteral("Finalisation…"));
          // Has a time limit of its own, since the answer comes after the receiver's whole merge
          // and, when its copy is newer, after its user has chosen.
          self->postJson(
              base + kFinalizePath + session, Json::object(),
              [=](int, const Json& result, const QString& error) {
                if (!error.isEmpty()) return fail(error);
                const TransferMergeResult merged = TransferMergeResult::fromJson(result);
                // A copy the receiver did not store is not marked: its stamp stays, so the
                // receiver's newer copy keeps winning until this one is really edited.
                if (merged.missionAdded) self->markTransferred(mission, peer);
                progress(QStringLiteral("Terminé"));
                done(SendMissionOutcome{merged, {}});
              },
              self->options_.finalizeTimeoutMs);
        });
      });
    });
  });
}
