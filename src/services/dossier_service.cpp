/*
 * Turns a mission's reference and date into a dossier folder relative to Documents, creates
 * folders there and writes files into them. writeFile() derives the folder and hands over to
 * writeFileIn(), which checks the names, creates the folder and replaces the file in one step.
 * Failures to create or write are thrown with French texts.
 */
#include "services/dossier_service.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

#include <stdexcept>

#include "shared/clock.h"
#include "shared/data_hold.h"
#include "shared/documents_paths.h"
#include "platform/error_text.h"

namespace {

// <dossier>/<subfolder>, or the dossier itself for an empty subfolder.
QString subfolderOf(const QString& relativeDossier, const QString& subfolder) {
  if (subfolder.isEmpty()) return relativeDossier;
  // Callers build this path before creating anything, so a refused subfolder leaves nothing on
  // disk.
  if (!DocumentsPaths::isSafeRelative(subfolder)) throw UnsafePathError(subfolder);
  return relativeDossier + '/' + subfolder;
}

[[noreturn]] void fail(const QString& what, const QString& path, const QString& cause) {
  throw std::runtime_error((what + " : " + path + " (" + cause + ")").toStdString());
}

QString makeDir(const QString& documentsDir, const QString& relative) {
  DataHold::refuseFileWrites();
  const QString abs = DocumentsPaths::resolveUnder(documentsDir, relative);
  // mkpath also succeeds when the folder already exists, so repeated calls are fine.
  if (!QDir().mkpath(abs)) throw std::runtime_error(("Création du dossier impossible : " + abs).toStdString());
  return abs;
}

}  // namespace

// The order matters: replacements may create runs of dashes and unwanted edges, which are cleaned
// afterwards. "12//b c." becomes "12--b c.", then "12--b_c.", "12-b_c." and finally "12-b_c".
// Different references can meet in one name: "A/B" and "A:B" both give "A-B".
QString DossierService::sanitize(const QString& reference) {
  static const QRegularExpression forbidden(R"([\\/:*?"<>|])");
  static const QRegularExpression blanks(R"(\s+)", QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression dashes("-{2,}");
  static const QRegularExpression edges(R"(^[-_.]+|[-_.]+$)");
  QString s = reference.trimmed();
  s.replace(forbidden, "-");
  s.replace(blanks, "_");
  s.replace(dashes, "-");
  s.remove(edges);
  return s.isEmpty() ? QStringLiteral("sans_reference") : s;
}

QString DossierService::relativePath(const QString& reference, const std::optional<QDate>& date) {
  // Without a valid date the clock decides, so the same reference gives another path once the year
  // changes.
  const int year = (date && date->isValid()) ? date->year() : Clock::nowDateTime().date().year();
  return "dossiers/" + QString::number(year) + '/' + sanitize(reference);
}

QString DossierService::ensureDir(const QString& documentsDir, const QString& reference,
                                  const std::optional<QDate>& date, const QString& subfolder) {
  return makeDir(documentsDir, subfolderOf(relativePath(reference, date), subfolder));
}

QString DossierService::writeFile(const QString& documentsDir, const QString& reference,
                                  const std::optional<QDate>& date, const QString& subfolder,
                                  const QString& fileName, const QByteArray& bytes) {
  return writeFileIn(documentsDir, relativePath(reference, date), subfolder, fileName, bytes);
}

QString DossierService::writeFileIn(const QString& documentsDir, const QString& relativeDossier,
                                    const QString& subfolder, const QString& fileName,
                                    const QByteArray& bytes) {
  // A slash is refused separately because folders belong in the subfolder argument; the file lands
  // directly in that folder.
  if (fileName.contains('/') || !DocumentsPaths::isSafeRelative(fileName)) throw UnsafePathError(fileName);
  const QString folder = subfolderOf(relativeDossier, subfolder);
  const QString relative = folder + '/' + fileName;
  const QString target = DocumentsPaths::resolveUnder(documentsDir, relative);
  // The folder must exist before open(), which creates the temporary file in it.
  makeDir(documentsDir, folder);
  // Written beside and renamed: a failed write leaves the previous file whole.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) fail("Écriture impossible", target, fileErrorText(file));
  // A short write is a failure too. Leaving by exception before commit() discards the temporary
  // file.
  if (file.write(bytes) != bytes.size()) fail("Écriture impossible", target, fileErrorText(file));
  if (!file.commit()) fail("Écriture impossible", target, fileErrorText(file));
  return relative;
}

QString resolveDossierPath(const std::optional<QDate>& dateRdv, const QString& storedPath,
                           const QString& reference) {
  // The recorded path wins even if the reference or date has changed since, so the mission keeps
  // its files.
  if (!storedPath.isEmpty()) return storedPath;
  return DossierService::relativePath(reference, dateRdv);  // an empty one gives "sans_reference"
}
