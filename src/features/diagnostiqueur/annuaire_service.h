#pragma once

#include <QList>
#include <QtGlobal>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "features/diagnostiqueur/annuaire_csv.h"
#include "features/diagnostiqueur/diag_annuaire_entry.h"

class HttpClient;

// The local copy of the public diagnostician directory ("annuaire_diagnostiqueurs.csv"
// in Documents), refreshed when older than 7 days, and the search in it.
class AnnuaireService {
 public:
  static constexpr const char* kFileName = "annuaire_diagnostiqueurs.csv";
  static constexpr const char* kDatasetPath = "/api/1/datasets/r/7987214d-949e-4245-b005-5cc4e7a5df36";
  static constexpr int kTimeoutMs = 30000;
  static constexpr int kFreshDays = 7;
  // The published file is a few megabytes; far beyond, the answer is refused.
  static constexpr qint64 kMaxBytes = 128LL * 1024 * 1024;

  // Over the open-data portal of the settings.
  AnnuaireService();
  explicit AnnuaireService(QString portalUrl, HttpClient* http = nullptr, int timeoutMs = kTimeoutMs,
                           qint64 maxBytes = kMaxBytes);

  // Yields true when a usable local copy exists afterwards. A fresh copy is used
  // without any request; otherwise the file is downloaded and replaced whole only
  // once the transfer completed and the file reads as a directory (UTF-8, its columns
  // in the first line); a failed or refused download falls back to a stale copy.
  void ensureAnnuaireDownloaded(const QObject* context, std::function<void(bool)> done) const;

  // A search result, or the French cause when the local copy cannot be read.
  struct Outcome {
    QList<DiagAnnuaireEntry> persons;
    QString error;
  };
  void searchDiagnostiqueur(const QString& query, const QObject* context,
                            std::function<void(Outcome)> done) const;

  static QString localPath();
  // The local copy read and indexed, kept for the process; nothing (and the cause in
  // error) when the file is not UTF-8 or cannot be read.
  static const annuaire_csv::Index* cachedIndex(QString* error);
  static void dropCache();

 private:
  QString portalUrl_;
  HttpClient* http_;
  int timeoutMs_;
  qint64 maxBytes_;
};
