#include "features/dpeic/dpeic_numeros_lot.h"

#include <QFile>

#include <stdexcept>
#include <utility>

#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "features/dpeic/dpeic_logiciel_export.h"
#include "features/dpeic/dpeic_repository.h"
#include "shared/documents_paths.h"

namespace {

bool lotCaractereAdmis(QChar c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The number a building of another dossier goes by: its own, else (a survey begun before
// buildings had one) the one its exports took from the mission reference.
std::optional<QString> lotDuDossier(const QString& file, const QString& reference) {
  SqliteDb db(file, SqliteDb::OpenMode::ReadOnly);
  if (!db.tableExists(DpeicRepository::kImmeubles)) return std::nullopt;
  const bool stored = db.columnNames(DpeicRepository::kImmeubles).contains("numero_lot");
  const auto row = db.selectOne(stored ? "SELECT numero_lot FROM immeubles_dpeic LIMIT 1"
                                       : "SELECT id FROM immeubles_dpeic LIMIT 1");
  if (!row) return std::nullopt;
  const QString numero = stored ? row->value("numero_lot").toString().trimmed() : QString();
  return numero.isEmpty() ? DpeicLogicielExport::numLot(reference) : numero;
}

}  // namespace

DpeicNumerosLot::DpeicNumerosLot(SqliteDb& mainDb, QString documentsDir)
    : mainDb_(mainDb), documentsDir_(std::move(documentsDir)) {}

QHash<QString, QString> DpeicNumerosLot::autres(const QString& missionId) {
  QHash<QString, QString> taken;
  for (const SqlRow& m : mainDb_.select(
           "SELECT reference, dossier_path FROM missions WHERE id <> ? AND dossier_path IS NOT NULL "
           "AND dossier_path <> '' ORDER BY rowid",
           {missionId})) {
    const QString relative = m.value("dossier_path").toString();
    if (!DocumentsPaths::isSafeRelative(relative)) continue;
    const QString file =
        DocumentsPaths::resolveUnder(documentsDir_, relative) + '/' + QString::fromLatin1(DossierDb::kFileName);
    if (!QFile::exists(file)) continue;
    const QString reference = m.value("reference").toString();
    try {
      if (const auto numero = lotDuDossier(file, reference)) taken.insert(cle(*numero), reference);
    } catch (const SqliteError&) {
      // A dossier that cannot be read holds no building that could be exported either.
    }
  }
  return taken;
}

QString DpeicNumerosLot::assurer(DpeicRepository& repo, const QString& missionId, const QString& missionReference) {
  const QString stored = repo.immeuble().value("numero_lot").toString().trimmed();
  if (!stored.isEmpty()) return stored;
  return assurer(repo, missionReference, autres(missionId));
}

QString DpeicNumerosLot::assurer(DpeicRepository& repo, const QString& missionReference,
                                 const QHash<QString, QString>& autres) {
  const QString stored = repo.immeuble().value("numero_lot").toString().trimmed();
  if (!stored.isEmpty()) return stored;
  QString numero = DpeicLogicielExport::numLot(missionReference);
  for (int n = 1; autres.contains(cle(numero)); ++n) numero = DpeicLogicielExport::pad4(QString::number(n));
  repo.updateImmeuble({{"numero_lot", numero}});
  return numero;
}

QString DpeicNumerosLot::pourExport(DpeicRepository& repo, const QString& missionId, const QString& missionReference) {
  const QHash<QString, QString> taken = autres(missionId);
  const QString numero = assurer(repo, missionReference, taken);
  if (const auto why = refus(numero, taken))
    throw std::runtime_error((*why + " Changez-le sur l'écran de l'immeuble.").toStdString());
  return numero;
}

std::optional<QString> DpeicNumerosLot::refus(const QString& numero, const QHash<QString, QString>& autres) {
  const QString n = numero.trimmed();
  if (n.isEmpty()) return QStringLiteral("Le numéro de lot de l'immeuble ne peut pas être vide.");
  if (n.size() > kLongueurMax)
    return QStringLiteral("Le numéro de lot de l'immeuble ne peut dépasser %1 caractères.").arg(kLongueurMax);
  for (const QChar c : n)
    if (!lotCaractereAdmis(c))
      return QStringLiteral(
          "Le numéro de lot de l'immeuble ne peut contenir que des lettres sans accent, des chiffres, « . », « _ » "
          "et « - ».");
  const auto it = autres.constFind(cle(n));
  if (it != autres.constEnd())
    return "Le numéro de lot « " + n + " » est déjà celui de l'immeuble de la mission " + it.value() + '.';
  return std::nullopt;
}

void DpeicNumerosLot::definir(DpeicRepository& repo, const QString& missionId, const QString& numero) {
  if (const auto why = refus(numero, autres(missionId))) throw std::runtime_error(why->toStdString());
  repo.updateImmeuble({{"numero_lot", numero.trimmed()}});
}
