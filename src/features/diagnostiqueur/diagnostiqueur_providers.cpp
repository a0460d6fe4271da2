// The global providers of the diagnostician profiles and the price list.
#include "services/providers.h"
#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "services/smtp_password_vault.h"
#include "features/diagnostiqueur/tarifs_repository.h"
#include "platform/platform.h"

namespace {

// The repository keeps the connection it works on alive.
template <class Repository>
std::shared_ptr<Repository> overDb(std::shared_ptr<DriftDb> db) {
  return std::shared_ptr<Repository>(new Repository(*db), [db](Repository* r) { delete r; });
}

template <class Q>
std::shared_ptr<Q> shared(std::unique_ptr<Q> q) {
  return std::shared_ptr<Q>(std::move(q));
}

}  // namespace

const Provider<DiagnostiqueurRepository> diagnostiqueurRepositoryProvider{
    "diagnostiqueurRepository", [](ProviderScope& scope) {
      auto db = scope.read(driftDbProvider);
      // A password an earlier version left in the profile row goes to the keyring.
      SmtpPasswordVault(Platform::secureStore()).moveColumnPasswords(db->db());
      return overDb<DiagnostiqueurRepository>(db);
    }};

const Provider<TarifsRepository> tarifsRepositoryProvider{
    "tarifsRepository",
    [](ProviderScope& scope) { return overDb<TarifsRepository>(scope.read(driftDbProvider)); }};

const Provider<LiveList<Diagnostiqueur>> diagnostiqueursListProvider{
    "diagnostiqueursList",
    [](ProviderScope& scope) { return shared(scope.read(diagnostiqueurRepositoryProvider)->watchAll()); }};

const Provider<LiveSqlRows> tarifsListProvider{
    "tarifsList", [](ProviderScope& scope) { return shared(scope.read(tarifsRepositoryProvider)->watchAll()); }};
