#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "data/db/drift_db.h"

class TextNotifier;

// Every read and write of property rows by the screens. No cache: reads go to
// the database, and the live lists re-run after any write to biens.
class BiensRepository {
 public:
  explicit BiensRepository(DriftDb& db) : db_(db) {}

  // Live properties, most recently written first; of one client when clientId is
  // given; a non-blank search keeps those whose adresse_rue, ville, nom_residence
  // or code_postal holds it.
  static Query listQuery(const std::optional<QString>& clientId = std::nullopt, const QString& search = {});
  std::vector<Bien> getAll(const std::optional<QString>& clientId = std::nullopt, const QString& search = {}) const;
  std::unique_ptr<LiveRows<Bien>> watchAll(const std::optional<QString>& clientId = std::nullopt,
                                                         const QString& search = {}) const;
  // Every live property's list, as watchAll(nullopt, search) gives it, made from its rows
  // read elsewhere: the caller makes sure no write reached the file since.
  std::unique_ptr<LiveRows<Bien>> watchAllFrom(TypedTable<BiensTable>::ListState rows, const QString& search) const;
  // Every live property's list follows the search text from now on, and the text typed
  // since `searched`, the search it was read with.
  static void followSearch(LiveRows<Bien>& list, TextNotifier& search, const QString& searched);

  // The property with that id, deleted or not.
  std::optional<Bien> byId(const QString& id) const;
  std::unique_ptr<LiveQuery<std::optional<Bien>>> watchById(const QString& id) const;

  // Gives the row a new id and updated_at, inserts it and returns it as stored.
  // A created row carries no manual-edit stamp.
  Bien create(BiensCompanion values);
  // A save by the user: writes the present fields, updated_at and the
  // manual-edit stamp that makes later imports leave the row alone.
  void update(const QString& id, BiensCompanion values);
  void softDelete(const QString& id);

 private:
  DriftDb& db_;
};
