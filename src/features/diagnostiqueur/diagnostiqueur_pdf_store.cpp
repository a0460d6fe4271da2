#include "features/diagnostiqueur/diagnostiqueur_pdf_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "platform/error_text.h"

QString DiagnostiqueurPdfStore::importPdf(const QString& sourcePath, const QString& prefix) {
  QFile source(sourcePath);
  if (!source.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Lecture du PDF impossible : %1").arg(fileErrorText(source)));
  if (!source.read(5).startsWith("%PDF-")) throw Error(QStringLiteral("Ce fichier n'est pas un PDF."));
  source.close();

  const QString folder = DocumentsPaths::ensureDir(kFolder);
  qint64 stamp = Clock::nowMillis();
  QString name;
  do {
    name = QStringLiteral("%1_%2.pdf").arg(prefix).arg(stamp++);
  } while (QFileInfo::exists(folder + '/' + name));
  if (!QFile::copy(sourcePath, folder + '/' + name))
    throw Error(QStringLiteral("Copie du PDF impossible dans %1").arg(kFolder));
  return QString(kFolder) + '/' + name;
}

std::optional<QString> DiagnostiqueurPdfStore::resolve(const QString& stored) {
  const QString marker = QString(kFolder) + '/';
  const int at = stored.lastIndexOf(marker);
  if (at < 0 || (at > 0 && stored[at - 1] != '/')) return std::nullopt;
  const QString name = stored.mid(at + marker.size());
  static const QRegularExpression plainName(R"(^[A-Za-z0-9][A-Za-z0-9_.-]*\.pdf$)");
  if (!plainName.match(name).hasMatch() || name.contains("..")) return std::nullopt;
  const QString path = DocumentsPaths::resolve(marker + name);
  const QFileInfo info(path);
  if (!info.isFile() || info.isSymLink()) return std::nullopt;
  return path;
}

QStringList DiagnostiqueurPdfStore::files() {
  QStringList out;
  const QString folder = DocumentsPaths::resolve(QString::fromLatin1(kFolder));
  for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
    if (!info.isSymLink()) out << info.absoluteFilePath();
  return out;
}
