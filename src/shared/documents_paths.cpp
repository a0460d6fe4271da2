/*
 * Turns stored relative paths into absolute ones under a base folder and back, and refuses those
 * that would leave it. The text of a path is checked first, then the cleaned absolute result must
 * still start with the base. Links on disk are followed only when looking up an existing file.
 */
#include "shared/documents_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Empty means no override; root() reads it at each call, so a change counts from the next path
// resolved.
QString& overrideRoot() {
  static QString root;
  return root;
}
}  // namespace

UnsafePathError::UnsafePathError(const QString& path)
    : std::runtime_error(("Chemin refusé : " + path).toStdString()) {}

QString DocumentsPaths::root() {
  QString r = overrideRoot();
  if (r.isEmpty()) r = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (r.isEmpty()) r = QDir::homePath() + "/Documents";
  QDir().mkpath(r);
  return QDir::cleanPath(QFileInfo(r).absoluteFilePath());
}

void DocumentsPaths::setRootOverride(const QString& path) { overrideRoot() = path; }

// "dossiers/12/a.jpg" passes, and so does "a//b", whose empty segment is skipped here and cleaned
// away later. "a/../b" is refused although it would stay inside.
bool DocumentsPaths::isSafeRelative(const QString& relative) {
  if (relative.isEmpty() || relative.contains('\\') || relative.contains(QChar(0))) return false;
  if (relative.startsWith('/') || QDir::isAbsolutePath(relative)) return false;
  if (relative.size() >= 2 && relative[1] == ':') return false;
  const auto parts = relative.split('/', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return false;
  for (const QString& p : parts)
    if (p == "." || p == "..") return false;
  return true;
}

bool DocumentsPaths::isDossierFile(const QString& relative) {
  return relative.startsWith(QLatin1String("dossiers/")) && isSafeRelative(relative);
}

QString DocumentsPaths::resolve(const QString& relative) { return resolveUnder(root(), relative); }

QString DocumentsPaths::resolveOrEmpty(const QString& relative) {
  try {
    return resolve(relative);
  } catch (const UnsafePathError&) {
    return {};
  }
}

QString DocumentsPaths::resolveUnder(const QString& baseDir, const QString& relative) {
  if (!isSafeRelative(relative)) throw UnsafePathError(relative);
  const QString base = QDir::cleanPath(QFileInfo(baseDir).absoluteFilePath());
  const QString abs = QDir::cleanPath(base + '/' + relative);
  // The slash matters: without it "/home/u/Documents2/x" would pass as lying under
  // "/home/u/Documents".
  if (!abs.startsWith(base + '/')) throw UnsafePathError(relative);
  return abs;
}

QString DocumentsPaths::ensureDir(const QString& relative) {
  const QString abs = resolve(relative);
  QDir().mkpath(abs);
  return abs;
}

QString DocumentsPaths::relativeOf(const QString& absolute) {
  const QString base = root();
  const QString abs = QDir::cleanPath(QFileInfo(absolute).absoluteFilePath());
  if (!abs.startsWith(base + '/')) return {};
  return abs.mid(base.size() + 1);
}

QString DocumentsPaths::existingFileUnder(const QString& baseDir, const QString& stored) {
  if (baseDir.isEmpty() || stored.contains(QChar(0))) return {};
  const QString base = QDir::cleanPath(QFileInfo(baseDir).absoluteFilePath());
  QString path = stored;
  if (path.startsWith(QLatin1String("file://"))) path = path.mid(7);
  QString full;
  if (path.startsWith('/')) {
    full = QDir::cleanPath(path);
    if (!full.startsWith(base + '/')) return {};
  } else {
    try {
      full = resolveUnder(base, path);
    } catch (const UnsafePathError&) {
      return {};
    }
  }
  const QFileInfo info(full);
  if (!info.isFile()) return {};
  // Both sides are resolved through their links, since the base may itself be reached through one;
  // comparing with the unresolved base would then refuse its own files.
  const QString canonicalBase = QFileInfo(base).canonicalFilePath();
  if (canonicalBase.isEmpty() || !info.canonicalFilePath().startsWith(canonicalBase + '/')) return {};
  return full;
}
