#include "features/clients/import_service.h"

#include <QHash>
#include <QSet>

#include <stdexcept>

#include "data/db/sqlite_db.h"
#include "features/clients/client_initiales.h"
#include "features/clients/email_entry.h"
#include "features/clients/import_format_error.h"
#include "features/clients/import_row.h"
#include "features/clients/telephone.h"
#include "shared/clock.h"
#include "shared/random.h"

namespace {

const char* const kBiensType = "tarvelinko_patrimoine";
const char* const kClientsType = "tarvelinko_clients";

void checkFile(const Json& file, const char* type, const char* listKey, const char* message) {
  const bool ok = file.is_object() && file.contains("type") && file["type"].is_string() &&
                  file["type"].get<std::string>() == type && file.contains(listKey) && file[listKey].is_array();
  if (!ok) throw ImportFormatError(QString::fromUtf8(message));
}

// Writes of many rows of the same shape: the connection keeps each text's statement.
class BiensWrites {
 public:
  explicit BiensWrites(SqliteDb& db) : db_(db) {}

  void insert(const BiensCompanion& values) {
    QStringList names, marks;
    QVariantList params;
    for (const auto& [name, value] : values.toColumns()) {
      names << name;
      marks << QStringLiteral("?");
      params << value;
    }
    db_.execute("INSERT INTO biens (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")", params);
  }

  void updateById(const QString& id, const BiensCompanion& values) {
    QStringList sets;
    QVariantList params;
    for (const auto& [name, value] : values.toColumns()) {
      sets << name + " = ?";
      params << value;
    }
    params << id;
    db_.execute("UPDATE biens SET " + sets.join(", ") + " WHERE id = ?", params);
  }

 private:
  SqliteDb& db_;
};

// What the merge needs of a stored property of the client.
struct StoredBien {
  QString id;
  QString key;
  QString lastImportedAt;
  QString lastManualEditAt;
  QString importOrphanedAt;
};

std::vector<StoredBien> readStored(SqliteDb& db, const QString& clientId) {
  SqliteStatement st(db,
                     "SELECT id, numero_groupe, numero_lot, numero_porte, adresse_numero, adresse_rue, code_postal, "
                     "ville, last_imported_at, last_manual_edit_at, import_orphaned_at FROM biens "
                     "WHERE client_id = ? AND deleted_at IS NULL ORDER BY rowid");
  st.bindText(1, clientId);
  std::vector<StoredBien> rows;
  while (st.step())
    rows.push_back({.id = st.getText(0),
                    .key = ImportService::mergeKey(st.getText(1), st.getText(2), st.getText(3), st.getText(4),
                                                   st.getText(5), st.getText(6), st.getText(7)),
                    .lastImportedAt = st.getText(8),
                    .lastManualEditAt = st.getText(9),
                    .importOrphanedAt = st.getText(10)});
  return rows;
}

const Json& objectAt(const Json& list, size_t i, const char* listKey) {
  const Json& element = list[i];
  if (!element.is_object())
    throw std::invalid_argument(QString::fromUtf8("l'élément %1 de « %2 » n'est pas un objet")
                                    .arg(i + 1)
                                    .arg(QString::fromLatin1(listKey))
                                    .toStdString());
  return element;
}

// The columns a file row fills, with the conversions of the import.
BiensCompanion convertBien(const ImportRow& r) {
  BiensCompanion c;
  c.adresseNumero = r.text("adresse_numero");
  c.adresseRue = r.text("adresse_rue");
  c.codePostal = r.text("code_postal");
  c.ville = r.text("ville");
  c.typeBien = r.textOr("type_bien", "Appartement");
  c.nomResidence = r.text("nom_residence");
  c.numeroLot = r.text("numero_lot");
  c.niveau = r.text("niveau");
  c.numeroPorte = r.text("numero_porte");
  c.numeroModule = r.text("numero_module");
  c.numeroGroupe = r.text("numero_groupe");
  c.nomGroupe = r.text("nom_groupe");
  c.adresseGroupe = r.text("adresse_groupe");
  c.codeBatiment = r.text("code_batiment");
  c.nomBatiment = r.text("nom_batiment");
  c.codeEntree = r.text("code_entree");
  c.typeLogement = r.text("type_logement");
  c.typologie = r.text("typologie");
  c.invariantFiscal = r.text("invariant_fiscal");
  c.nomLocataire = r.text("nom_locataire");
  c.telLocataire = r.text("tel_locataire");
  c.emailLocataire = r.text("email_locataire");
  c.nomGardien = r.text("nom_gardien");
  c.telGardien = r.text("tel_gardien");
  c.adresseLogeGardien = r.text("adresse_loge_gardien");
  c.anneeConstruction = r.wholeNumber("annee_construction");
  c.nbPieces = r.wholeNumber("nb_pieces");
  c.nbEtages = r.wholeNumber("nb_etages");
  c.surfaceHabitable = r.real("surface_habitable");
  c.surfaceTotale = r.real("surface_totale");
  c.typeChauffage = r.optionalText("type_chauffage");
  c.energieChauffage = r.optionalText("energie_chauffage");
  c.typeEcs = r.text("type_ecs");
  c.energieEcs = r.text("energie_ecs");
  c.referenceCadastrale = r.text("reference_cadastrale");
  c.sectionCadastrale = r.text("section_cadastrale");
  c.nommageFichier = r.text("nommage_fichier");
  return c;
}

ClientsCompanion convertClient(const ImportRow& r) {
  ClientsCompanion c;
  c.typeClient = r.textOr("type_client", "Particulier");
  c.civilite = r.optionalText("civilite");
  const QString nom = r.text("nom");
  const QString prenom = r.text("prenom");
  const QString raisonSociale = r.text("raison_sociale");
  c.nom = nom;
  c.prenom = prenom;
  c.raisonSociale = raisonSociale;
  c.siret = r.text("siret");
  c.adresseFacturationNumero = r.text("adresse_facturation_numero");
  c.adresseFacturationRue = r.text("adresse_facturation_rue");
  c.codePostal = r.text("code_postal");
  c.ville = r.text("ville");
  c.notes = r.text("notes");
  const QString telephone = r.text("telephone");
  c.telephones = telephone.isEmpty()
                     ? QString("[]")
                     : encodeTelephones({Telephone{.type = "mobile", .valeur = telephone, .principal = true}});
  const QString email = r.text("email");
  c.emails = email.isEmpty()
                 ? QString("[]")
                 : encodeEmails({EmailEntry{.type = "professionnel", .valeur = email, .principal = true}});
  c.pays = QString("France");
  c.statut = QString("Actif");
  c.nommageRapports = QString("{}");
  c.tarifsClient = QString("[]");
  c.syncStatus = QString("pending_sync");
  c.initiales = computeInitiales(raisonSociale, nom, prenom);
  return c;
}

}  // namespace

void ImportService::checkBiensFile(const Json& file) {
  checkFile(file, kBiensType, "biens", "Ce fichier n'est pas un export patrimoine Tarvelinko.");
}

void ImportService::checkClientsFile(const Json& file) {
  checkFile(file, kClientsType, "clients", "Ce fichier n'est pas un export clients Tarvelinko.");
}

bool ImportService::isEmptyBienRow(const Json& row) {
  const ImportRow r(row);
  return r.text("numero_lot").isEmpty() && r.text("adresse_rue").isEmpty() && r.text("code_postal").isEmpty() &&
         r.text("ville").isEmpty();
}

QString ImportService::mergeKey(const QString& numeroGroupe, const QString& numeroLot, const QString& numeroPorte,
                                const QString& adresseNumero, const QString& adresseRue, const QString& codePostal,
                                const QString& ville) {
  if (!numeroGroupe.isEmpty() || !numeroLot.isEmpty() || !numeroPorte.isEmpty())
    return numeroGroupe + "|" + numeroLot + "|" + numeroPorte;
  // A leading control character keeps address keys apart from identifier keys.
  const auto part = [](const QString& s) { return s.trimmed().toLower(); };
  return QChar(0x1) + part(adresseNumero) + "|" + part(adresseRue) + "|" + part(codePostal) + "|" + part(ville);
}

QString ImportService::mergeKey(const Bien& b) {
  return mergeKey(b.numeroGroupe, b.numeroLot, b.numeroPorte, b.adresseNumero, b.adresseRue, b.codePostal, b.ville);
}

QString ImportService::mergeKeyOfRow(const Json& row) {
  const ImportRow r(row);
  return mergeKey(r.text("numero_groupe"), r.text("numero_lot"), r.text("numero_porte"), r.text("adresse_numero"),
                  r.text("adresse_rue"), r.text("code_postal"), r.text("ville"));
}

BiensImportResult ImportService::importBiens(const QString& clientId, const Json& file) {
  checkBiensFile(file);
  const QString now = timestamps::isoUtcNow();
  BiensImportResult result;

  SqliteDb& db = db_.db();
  SqliteTransaction tx(db);
  BiensWrites writes(db);
  // Read inside the transaction so that the index and the writes see the same rows.
  const std::vector<StoredBien> stored = readStored(db, clientId);
  QHash<QString, const StoredBien*> byKey;
  byKey.reserve(qsizetype(stored.size()));
  for (const StoredBien& b : stored) byKey.insert(b.key, &b);  // the later row wins

  const Json& rows = file["biens"];
  QSet<QString> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Json& row = objectAt(rows, i, "biens");
    if (isEmptyBienRow(row)) {
      ++result.ignored;
      continue;
    }
    const QString key = mergeKeyOfRow(row);
    if (seen.contains(key)) {
      ++result.duplicates;
      continue;
    }
    seen.insert(key);

    BiensCompanion values = convertBien(ImportRow(row));
    values.pays = QString("France");
    values.syncStatus = QString("pending_sync");
    values.updatedAt = now;
    values.lastImportedAt = now;
    values.importOrphanedAt = QString();

    const StoredBien* existing = byKey.value(key);
    if (!existing) {
      values.id = newUuid();
      values.clientId = clientId;
      values.photos = QString("[]");
      values.documents = QString("[]");
      values.lastManualEditAt = QString();
      writes.insert(values);
      ++result.created;
    } else if (!existing->lastManualEditAt.isEmpty() && existing->lastManualEditAt > existing->lastImportedAt) {
      ++result.preserved;
    } else {
      writes.updateById(existing->id, values);
      ++result.updated;
    }
  }

  for (const StoredBien& b : stored) {
    if (seen.contains(b.key) || !b.importOrphanedAt.isEmpty()) continue;
    BiensCompanion flag;
    flag.importOrphanedAt = now;
    writes.updateById(b.id, flag);
    ++result.orphans;
  }

  tx.commit();
  return result;
}

ClientsImportResult ImportService::importClients(const Json& file) {
  checkClientsFile(file);
  ClientsImportResult result;
  SqliteTransaction tx(db_.db());
  const Json& rows = file["clients"];
  for (size_t i = 0; i < rows.size(); ++i) {
    const ImportRow r(objectAt(rows, i, "clients"));
    if (r.text("nom").isEmpty() && r.text("raison_sociale").isEmpty() && r.text("email").isEmpty()) {
      ++result.ignored;
      continue;
    }
    ClientsCompanion values = convertClient(r);
    values.id = newUuid();
    values.updatedAt = timestamps::isoUtcNow();
    db_.clients().insert(values);
    ++result.imported;
  }
  tx.commit();
  return result;
}
