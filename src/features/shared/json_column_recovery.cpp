#include "features/shared/json_column_recovery.h"

#include <QDir>
#include <QSaveFile>

#include <stdexcept>

#include "data/dossier/survey_table.h"
#include "shared/clock.h"
#include "platform/error_text.h"

std::optional<QString> JsonColumnRecovery::keepIfUnreadable(const QString& dossierDir, const QString& table,
                                                            const QString& column, const QVariant& stored,
                                                            const std::function<bool(const QString&)>& reads) {
  if (stored.isNull()) return std::nullopt;
  const QString text = stored.toString();
  if (text.trimmed().isEmpty() || reads(text)) return std::nullopt;

  const QString folder = QDir(dossierDir).filePath(kFolder);
  if (!QDir().mkpath(folder))
    throw std::runtime_error(("dossier « " + folder + " » impossible à créer").toStdString());
  const QString relative =
      QString(kFolder) + "/" + table + "-" + column + "-" + timestamps::fileStampFullNow() + ".json";
  QSaveFile file(QDir(dossierDir).filePath(relative));
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
    throw std::runtime_error(("copie de sauvegarde impossible : " + fileErrorText(file)).toStdString());
  return relative;
}

std::optional<QString> JsonColumnRecovery::replace(SurveyTable& table, const QString& dossierDir, const QString& rowId,
                                                   const QString& column, const QVariant& stored,
                                                   const QString& newText,
                                                   const std::function<bool(const QString&)>& reads) {
  auto kept = keepIfUnreadable(dossierDir, table.name(), column, stored, reads);
  table.update(rowId, {{column, newText}});
  return kept;
}

QString JsonColumnRecovery::message(const QString& relativePath) {
  return "Données illisibles conservées dans « " + relativePath + " »";
}
