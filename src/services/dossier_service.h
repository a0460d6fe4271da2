#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

// A mission's folder under Documents, "dossiers/<year>/<reference as a folder name>",
// and the files written into it.
class DossierService {
 public:
  // A reference made safe as one folder name; "sans_reference" when nothing is left.
  static QString sanitize(const QString& reference);
  // "dossiers/<year of date, else of today>/<sanitize(reference)>".
  static QString relativePath(const QString& reference, const std::optional<QDate>& date);
  // <documentsDir>/<relativePath>/<subfolder>, created with its parents; an empty
  // subfolder names the dossier folder itself.
  static QString ensureDir(const QString& documentsDir, const QString& reference,
                           const std::optional<QDate>& date, const QString& subfolder);
  // Writes (or replaces) <subfolder>/<fileName> in the dossier folder and returns its path
  // relative to Documents. Subfolder and file name may not leave that folder.
  static QString writeFile(const QString& documentsDir, const QString& reference,
                           const std::optional<QDate>& date, const QString& subfolder,
                           const QString& fileName, const QByteArray& bytes);
  // The same into an already known dossier folder (the one recorded in a mission).
  static QString writeFileIn(const QString& documentsDir, const QString& relativeDossier,
                             const QString& subfolder, const QString& fileName,
                             const QByteArray& bytes);
};

// A mission's folder relative to Documents: the recorded one when there is one, else the
// folder its reference and appointment date give.
QString resolveDossierPath(const std::optional<QDate>& dateRdv, const QString& storedPath,
                           const QString& reference);
