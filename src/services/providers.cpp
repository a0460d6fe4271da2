/*
 * Builds the application's shared objects on demand: live database queries, screen filters,
 * settings, and the drive, synchronisation, AI and e-mail services. A provider here is a name with
 * a creation function; one that needs another object reads it through the scope, so the first read
 * of a live query also brings up the database. Drive status, drive check and AI configuration are
 * handed out as AsyncValue objects that a separate computation fills, so readers must cope with a
 * value that is still loading.
 */
#include "services/providers.h"

#include <QPointer>

#include "data/db/app_database.h"
#include "platform/package_info.h"
#include "platform/platform.h"
#include "services/ai_service.h"
#include "services/email_service.h"
#include "shared/after_first_frame.h"

namespace {

// Converts the unique_ptr the query makers return into the shared_ptr a provider hands out;
// ownership moves, and a null stays null.
template <class Q>
std::shared_ptr<Q> shared(std::unique_ptr<Q> q) {
  return std::shared_ptr<Q>(std::move(q));
}

}  // namespace

const Provider<DriftDb> driftDbProvider{"driftDb", [](ProviderScope&) {
                                          // Asked for first, so that a read made before the
                                          // start-up prepared the file fails here instead of
                                          // opening a database.
                                          const QString& path = AppDatabase::requireBootstrap().dbPath;
                                          // The one the start opened ahead, if any.
                                          if (auto ahead = AppDatabase::takeDriftDb(); ahead && ahead->path() == path)
                                            return ahead;
                                          // Reached when nothing was opened ahead or when it is on
                                          // another path. In the second case the handle taken is
                                          // let go at the end of the if, before this one is made.
                                          return std::make_shared<DriftDb>(path);
                                        }};

const FamilyProvider<LiveQuery<std::optional<Client>>, QString> clientByIdProvider{
    "clientById", [](ProviderScope& scope, const QString& id) {
      return shared(scope.read(driftDbProvider)->clients().watchById(id));
    }};

const FamilyProvider<LiveQuery<int64_t>, QString> missionsCountOfClientProvider{
    "missionsCountOfClient", [](ProviderScope& scope, const QString& clientId) {
      auto db = scope.read(driftDbProvider);
      // The table list decides which writes run the count again, so it must name the tables of the
      // SQL. The function holds its own copy of db because it runs again long after this creation
      // function has returned.
      return shared(db->watch<int64_t>({"missions"}, [db, clientId]() -> int64_t {
        const auto row = db->db().selectOne(
            "SELECT count(*) AS c FROM missions WHERE client_id = ? AND deleted_at IS NULL",
            {clientId});
        // An aggregate without GROUP BY gives one row even when nothing matches, so a client
        // without missions gets its 0 from the row. With three missions, one of them having
        // deleted_at set, the count is 2.
        return row ? row->value("c").toLongLong() : 0;
      }));
    }};

const Provider<LiveQuery<std::optional<Diagnostiqueur>>> currentDiagnostiqueurProvider{
    "currentDiagnostiqueur",
    [](ProviderScope& scope) { return shared(scope.read(driftDbProvider)->watchCurrentDiagnostiqueur()); }};

const Provider<LiveSqlRows> diagnostiqueursProvider{
    "diagnostiqueurs", [](ProviderScope& scope) {
      // The SQL is raw text, so the table to watch is named again beside it. There is no ORDER BY:
      // readers must not count on the order of the rows.
      return shared(scope.read(driftDbProvider)
                        ->watchSql("SELECT id, nom, prenom FROM diagnostiqueur WHERE deleted_at IS NULL",
                                   {}, {"diagnostiqueur"}));
    }};

const Provider<LiveSqlRows> tarifsGlobauxProvider{
    "tarifsGlobaux", [](ProviderScope& scope) {
      // A price whose is_active is NULL is left out as well, since comparing NULL with 1 is not
      // true.
      return shared(scope.read(driftDbProvider)
                        ->watchSql("SELECT type_diagnostic, prix_ht, tva FROM tarifs "
                                   "WHERE deleted_at IS NULL AND is_active = 1",
                                   {}, {"tarifs"}));
    }};

const Provider<TextNotifier> clientsSearchProvider{
    "clientsSearch", [](ProviderScope&) { return std::make_shared<TextNotifier>(); }};
const Provider<TextNotifier> clientsTypeFilterProvider{
    "clientsTypeFilter", [](ProviderScope&) { return std::make_shared<TextNotifier>("Tous"); }};
const Provider<TextNotifier> biensSearchProvider{
    "biensSearch", [](ProviderScope&) { return std::make_shared<TextNotifier>(); }};

// Loaded once, on first read; later readers share this same object.
const Provider<AppSettings> appSettingsProvider{
    "appSettings", [](ProviderScope&) { return std::make_shared<AppSettings>(AppSettings::load()); }};

const Provider<QString> appVersionProvider{
    "appVersion", [](ProviderScope&) { return std::make_shared<QString>(PackageInfo::version()); }};

const Provider<GoogleDriveAuth> driveAuthProvider{
    "driveAuth", [](ProviderScope&) -> std::shared_ptr<GoogleDriveAuth> {
      return makeGoogleDriveAuth();
    }};

const Provider<AsyncValue<DriveStatus>> driveStatusProvider{
    "driveStatus", [](ProviderScope& scope) {
      auto status = std::make_shared<AsyncValue<DriveStatus>>();
      // The token is read from the keyring, whose first use loads QtKeychain, libsecret
      // and GLib's I/O modules (some 15 ms of processor time): once the first frame is
      // on screen, not beside the start's own threads. Until then the status is loading.
      afterFirstFrame(status.get(), [target = status.get(), auth = scope.read(driveAuthProvider)] {
        // The capture took auth while the provider was being created, so this deferred call needs
        // no reference to the scope.
        computeDriveStatus(Platform::secureStore(), auth, *target);
      });
      return status;
    }};

const Provider<AsyncValue<std::optional<DriveCheck>>> driveCheckDetailProvider{
    "driveCheckDetail", [](ProviderScope& scope) {
      // The result is dropped: the read is there to create the drive sign-in object if nothing has
      // read it before.
      scope.read(driveAuthProvider);
      auto detail = std::make_shared<AsyncValue<std::optional<DriveCheck>>>();
      // Starts at once, unlike driveStatusProvider, which waits for the first frame.
      computeDriveCheckDetail(Platform::secureStore(), *detail);
      return detail;
    }};

const Provider<SyncController> syncControllerProvider{
    "syncController", [](ProviderScope& scope) -> std::shared_ptr<SyncController> {
      auto auth = scope.read(driveAuthProvider);
      // The controller asks for a token through this function each time it needs one, rather than
      // holding a token given at creation. The captured auth stays available for as long as the
      // function is kept.
      SyncController::TokenSource tokens = [auth](auto done) {
        driveAccessToken(Platform::secureStore(), auth, std::move(done));
      };
      auto controller = makeSyncController(std::move(tokens));
      // Called here, where creation happens, so that no reader receives a controller on which init
      // has not run, and readers need not call it themselves.
      controller->init();
      return controller;
    }};

const Provider<AsyncValue<AIConfig>> aiConfigProvider{"aiConfig", [](ProviderScope&) {
                                                        auto value = std::make_shared<AsyncValue<AIConfig>>();
                                                        // The configuration may arrive after the provider's
                                                        // value was destroyed; the QPointer is then null and
                                                        // the result is dropped.
                                                        const QPointer<AsyncValue<AIConfig>> target(value.get());
                                                        AISettings::load([target](AIConfig config) {
                                                          if (target) target->setValue(std::move(config));
                                                        });
                                                        return value;
                                                      }};

// The header only forward-declares AIService and EmailService; make_shared needs their full
// definitions, hence the includes at the top.
const Provider<AIService> aiServiceProvider{"aiService",
                                            [](ProviderScope&) { return std::make_shared<AIService>(); }};

const Provider<EmailService> emailServiceProvider{
    "emailService", [](ProviderScope&) { return std::make_shared<EmailService>(); }};
