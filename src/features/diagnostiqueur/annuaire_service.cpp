#include "features/diagnostiqueur/annuaire_service.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include "services/service_urls.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/http_client.h"

namespace {

struct Cache {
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

bool writeAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace

AnnuaireService::AnnuaireService() : AnnuaireService(ServiceUrls::openDataPortal()) {}

AnnuaireService::AnnuaireService(QString portalUrl, HttpClient* http, int timeoutMs)
    : portalUrl_(std::move(portalUrl)), http_(http ? http : &HttpClient::shared()), timeoutMs_(timeoutMs) {
  while (portalUrl_.endsWith('/')) portalUrl_.chop(1);
}

QString AnnuaireService::localPath() { return DocumentsPaths::resolve(kFileName); }

void AnnuaireService::dropCache() { cache() = Cache{}; }

void AnnuaireService::ensureAnnuaireDownloaded(const QObject* context, std::function<void(bool)> done) const {
  const QString path = localPath();
  const QFileInfo info(path);
  if (info.exists()) {
    const qint64 elapsedMs = info.lastModified().msecsTo(Clock::nowDateTime());
    if (elapsedMs / 86400000 < kFreshDays) {
      done(true);
      return;
    }
  }
  QPointer<const QObject> guard(context);
  const bool hasContext = context != nullptr;
  waiters() << [done, guard, hasContext](bool ok) {
    if (hasContext && !guard) return;
    done(ok);
  };
  if (waiters().size() > 1) return;
  http_->get(QUrl(portalUrl_ + kDatasetPath), timeoutMs_, nullptr, [path](const HttpResponse& r) {
    bool ok = false;
    if (r.status == 200 && writeAtomically(path, r.body)) {
      dropCache();
      ok = true;
    } else {
      ok = QFileInfo::exists(path);
    }
    const auto pending = std::exchange(waiters(), {});
    for (const auto& w : pending) w(ok);
  });
}

const annuaire_csv::Index* AnnuaireService::cachedIndex(QString* error) {
  if (cache().loaded) return &cache().index;
  QFile file(localPath());
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Lecture de l'annuaire impossible : %1").arg(file.errorString());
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
