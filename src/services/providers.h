#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "shared/async_value.h"
#include "services/drive_status.h"
#include "shared/provider_scope.h"
#include "shared/text_notifier.h"
#include "data/db/drift_db.h"
#include "data/db/live_query.h"
#include "services/app_settings.h"
#include "services/drive_check.h"
#include "services/google_drive_auth.h"
#include "services/sync_controller.h"

// The application's global providers, all held by the root widget's
// ProviderScope: created on first read, kept for the run. Every live list
// declares the tables it reads and refreshes after writes to them.

// ---- connection and repositories

// The typed main database on the file the start-up prepared; without a
// bootstrap result it fails with "AppDatabase.init() doit être appelé avant (main)".
extern const Provider<DriftDb> driftDbProvider;

// Defined with their repositories (features/clients, biens, diagnostiqueur, missions).
class ClientsRepository;
class BiensRepository;
class DiagnostiqueurRepository;
class TarifsRepository;
class MissionsRepository;
extern const Provider<ClientsRepository> clientsRepositoryProvider;
extern const Provider<BiensRepository> biensRepositoryProvider;
extern const Provider<DiagnostiqueurRepository> diagnostiqueurRepositoryProvider;
extern const Provider<TarifsRepository> tarifsRepositoryProvider;
extern const Provider<MissionsRepository> missionsRepositoryProvider;

// ---- live lists of the main database

template <class T>
using LiveList = LiveQuery<RowList<T>>;
// Rows of raw SQL.
using LiveSqlRows = LiveQuery<std::vector<SqlRow>>;

// Defined with their repositories.
extern const Provider<LiveList<Client>> clientsListProvider;  // follows clientsSearchProvider
extern const Provider<LiveQuery<RowMap<Client>>> clientsByIdProvider;
extern const Provider<LiveList<Bien>> biensListProvider;  // follows biensSearchProvider
extern const Provider<LiveQuery<RowMap<Bien>>> biensByIdProvider;
extern const FamilyProvider<LiveList<Bien>, QString> biensOfClientProvider;
// Client id -> number of its properties; no entry for a client without any.
extern const Provider<LiveQuery<QHash<QString, int>>> biensCountByClientProvider;
extern const Provider<LiveList<Mission>> missionsListProvider;
// The clients and properties as the missions list reads them: only the fields its
// cards and search show (MissionsListModel::clientColumns() and bienColumns()).
extern const Provider<LiveQuery<RowMap<Client>>> missionsListClientsProvider;
extern const Provider<LiveQuery<RowMap<Bien>>> missionsListBiensProvider;
extern const Provider<LiveList<Mission>> missionsCorbeilleProvider;
extern const FamilyProvider<LiveQuery<std::optional<Mission>>, QString> missionByIdProvider;
extern const Provider<LiveList<Diagnostiqueur>> diagnostiqueursListProvider;
// The live clients as the forms' drop-downs offer them, by name (the mission form) and
// the most recently written first (the property form), on one live map of the few
// fields they read (ClientChoices::columns()).
class ClientChoices;
extern const Provider<LiveQuery<RowMap<Client>>> clientChoiceRowsProvider;
extern const Provider<ClientChoices> clientChoicesByNameProvider;
extern const Provider<ClientChoices> clientChoicesNewestFirstProvider;
// Rows of tarifs as its repository reads them.
extern const Provider<LiveSqlRows> tarifsListProvider;

// Defined here.
extern const FamilyProvider<LiveQuery<std::optional<Client>>, QString> clientByIdProvider;
// Live missions of a client.
extern const FamilyProvider<LiveQuery<int64_t>, QString> missionsCountOfClientProvider;
// The first live diagnostiqueur row by rowid, the one current profile everywhere.
extern const Provider<LiveQuery<std::optional<Diagnostiqueur>>> currentDiagnostiqueurProvider;
// Live profiles as rows of id, nom, prenom.
extern const Provider<LiveSqlRows> diagnostiqueursProvider;
// Active live prices as rows of type_diagnostic, prix_ht, tva.
extern const Provider<LiveSqlRows> tarifsGlobauxProvider;

// ---- screen state

extern const Provider<TextNotifier> clientsSearchProvider;      // ""
extern const Provider<TextNotifier> clientsTypeFilterProvider;  // "Tous"
extern const Provider<TextNotifier> biensSearchProvider;        // ""

// ---- services and status

extern const Provider<AppSettings> appSettingsProvider;
extern const Provider<QString> appVersionProvider;
extern const Provider<GoogleDriveAuth> driveAuthProvider;
// Starts checking on first read; invalidate to check again.
extern const Provider<AsyncValue<DriveStatus>> driveStatusProvider;
extern const Provider<AsyncValue<std::optional<DriveCheck>>> driveCheckDetailProvider;
extern const Provider<SyncController> syncControllerProvider;
// The current AI configuration (loading, then a value), and the assistant that answers
// (services/ai_service.h).
struct AIConfig;
class AIService;
extern const Provider<AsyncValue<AIConfig>> aiConfigProvider;
extern const Provider<AIService> aiServiceProvider;
// Sending a document by e-mail (services/email_service.h).
class EmailService;
extern const Provider<EmailService> emailServiceProvider;
