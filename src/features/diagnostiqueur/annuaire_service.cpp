/*
 * Keeps a local copy of the directory and answers searches from an index held in memory. A search
 * first makes sure that a copy exists, then takes the cached index, built on first use, and passes
 * it with the query to annuaire_csv. The cache and the list of waiting callers are process-wide,
 * so all AnnuaireService objects share them, and the object that starts a download sets its
 * address, timeout and size limit for those who join.
 */
#include "features/diagnostiqueur/annuaire_service.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

#include <filesystem>

#include "services/service_urls.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/http_client.h"
#include "platform/error_text.h"

namespace {

struct Cache {
  // Kept apart from index because a file without lines also gives an empty one.
  bool loaded = false;
  annuaire_csv::Index index;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Downloads already running: every caller waits for the same transfer.
QList<std::function<void(bool)>>& waiters() {
  static QList<std::function<void(bool)>> w;
  return w;
}

// UTF-8 throughout, and a first line with the directory's columns: anything else
// (an error page, an empty answer) never replaces the local copy.
bool readsAsDirectory(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // One decoder serves all the chunks: it remembers a character cut by the 1 MiB boundary and
  // completes it with the next read.
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString head;
  bool headDone = false;
  while (!file.atEnd()) {
    const QString text = decoder.decode(file.read(1 << 20));
    if (decoder.hasError()) return false;
    if (!headDone) {
      head += text;
      const QStringList lines = annuaire_csv::splitLines(head);
      // The header is judged once a line break or the end of the file has been seen; a line cut by
      // the chunk would show too few fields.
      headDone = !lines.isEmpty() && (head.contains('\n') || file.atEnd());
      if (headDone && annuaire_csv::parseLine(lines.first()).size() < annuaire_csv::kMinFields) return false;
    }
  }
  return headDone && file.error() == QFileDevice::NoError;
}

}  // namespace

AnnuaireService::AnnuaireService() : AnnuaireService(ServiceUrls::openDataPortal()) {}

AnnuaireService::AnnuaireService(QString portalUrl, HttpClient* http, int timeoutMs, qint64 maxBytes)
    : portalUrl_(std::move(portalUrl)),
      http_(http ? http : &HttpClient::shared()),
      timeoutMs_(timeoutMs),
      maxBytes_(maxBytes) {
  while (portalUrl_.endsWith('/')) portalUrl_.chop(1);
}

QString AnnuaireService::localPath() { return DocumentsPaths::resolve(kFileName); }

void AnnuaireService::dropCache() { cache() = Cache{}; }

void AnnuaireService::ensureAnnuaireDownloaded(const QObject* context, std::function<void(bool)> done) const {
  const QString path = localPath();
  const QFileInfo info(path);
  if (info.exists()) {
    const qint64 elapsedMs = info.lastModified().msecsTo(Clock::nowDateTime());
    // Whole days: 6 days and 23 hours divide to 6, still fresh; 7 full days give 7 and start a
    // download.
    if (elapsedMs / 86400000 < kFreshDays) {
      done(true);
      return;
    }
  }
  QPointer<const QObject> guard(context);
  // Tells a caller that gave no context, and is still called, from one whose context has since
  // been destroyed.
  const bool hasContext = context != nullptr;
  waiters() << [done, guard, hasContext](bool ok) {
    if (hasContext && !guard) return;
    done(ok);
  };
  // A second entry means that a transfer is running, and its completion will call this waiter too.
  if (waiters().size() > 1) return;
  // Streamed beside the copy, which it replaces in one rename once it reads as a directory.
  const QString part = path + QStringLiteral(".part");
  http_->download(QUrl(portalUrl_ + kDatasetPath), part, maxBytes_, timeoutMs_, nullptr, [path, part](const HttpResponse& r) {
    bool ok = false;
    if (r.status == 200 && readsAsDirectory(part)) {
      std::error_code failed;
      // Unlike QFile::rename, this replaces an existing file.
      std::filesystem::rename(QFile::encodeName(part).toStdString(), QFile::encodeName(path).toStdString(), failed);
      ok = !failed;
    }
    QFile::remove(part);
    if (ok)
      dropCache();
    else
      ok = QFileInfo::exists(path);
    // The list is emptied before the calls, so a callback that asks again starts a new round
    // instead of changing the list being walked.
    const auto pending = std::exchange(waiters(), {});
    for (const auto& w : pending) w(ok);
  });
}

// The pointer leads into the shared cache, and dropCache empties what it points to: use it at
// once, don't keep it.
const annuaire_csv::Index* AnnuaireService::cachedIndex(QString* error) {
  if (cache().loaded) return &cache().index;
  QFile file(localPath());
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Lecture de l'annuaire impossible : %1").arg(fileErrorText(file));
    return nullptr;
  }
  const QByteArray bytes = file.readAll();
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    if (error) *error = QStringLiteral("L'annuaire téléchargé n'est pas un fichier texte UTF-8.");
    return nullptr;
  }
  cache().index = annuaire_csv::Index::build(annuaire_csv::splitLines(text));
  cache().loaded = true;
  return &cache().index;
}

void AnnuaireService::searchDiagnostiqueur(const QString& query, const QObject* context,
                                           std::function<void(Outcome)> done) const {
  ensureAnnuaireDownloaded(context, [query, done](bool usable) {
    if (!usable) {
      done({});
      return;
    }
    QString error;
    const annuaire_csv::Index* index = cachedIndex(&error);
    if (!index) {
      done({{}, error});
      return;
    }
    done({annuaire_csv::search(*index, query), {}});
  });
}
