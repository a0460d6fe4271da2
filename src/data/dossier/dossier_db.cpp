#include "data/dossier/dossier_db.h"

#include <QDir>

#include <stdexcept>

#include "data/dossier/dossier_migrations.h"
#include "shared/documents_paths.h"

std::shared_ptr<DossierDb> DossierDb::open(const QString& documentsDir, const QString& relativePath) {
  const QString dir = DocumentsPaths::resolveUnder(documentsDir, relativePath);
  if (!QDir().mkpath(dir))
    throw std::runtime_error(("Création du dossier impossible : " + dir).toStdString());
  auto db = std::make_unique<SqliteDb>(dir + '/' + kFileName);
  DossierMigrations::migrate(*db);
  return std::shared_ptr<DossierDb>(new DossierDb(std::move(db), dir));
}

