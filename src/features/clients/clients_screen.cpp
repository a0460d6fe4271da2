#include "features/clients/clients_screen.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#include "data/db/sqlite_db.h"

#include "shared/navigation/router.h"
#include "shared/unreadable_rows_banner.h"
#include "shared/theme.h"
#include "features/biens/biens_count_by_client.h"
#include "features/clients/client_display_name.h"
#include "features/clients/client_type_icon.h"
#include "features/clients/clients_list_filter.h"
#include "features/clients/clients_repository.h"
#include "shared/keyed_widgets.h"
#include "features/clients/import_modals.h"
#include "features/clients/sync_patrimoine_sheet.h"
#include "shared/empty_state.h"
#include "shared/floating_actions.h"
#include "shared/list_tile_delegate.h"
#include "shared/list_tile_model.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "platform/background_pool.h"
#include "platform/error_text.h"

namespace {

// What the cards and the type chips show of every live client: a list of thousands
// reads these columns alone.
const QStringList& shownColumns() {
  static const QStringList columns{"type_client", "nom", "prenom", "raison_sociale", "ville", "statut"};
  return columns;
}

// Every live client with the fields shown; from rows read elsewhere when given.
std::shared_ptr<LiveQuery<RowMap<Client>>> liveShownClients(
    ProviderScope& scope, std::optional<TypedTable<ClientsTable>::MapState> read = std::nullopt) {
  auto db = scope.read(driftDbProvider);
  const Query live = ClientsRepository::listQuery();
  auto map = read ? db->clients().watchPartialMapFrom(live, shownColumns(), std::move(*read))
                  : db->clients().watchPartialMapById(live, shownColumns());
  // The map keeps the connection alive with it.
  return std::shared_ptr<LiveQuery<RowMap<Client>>>(map.release(), [db](auto* q) { delete q; });
}

QColor statutColor(const QString& statut) {
  const AppTheme& t = appTheme();
  if (statut == QLatin1String("Actif")) return t.semantic.success;
  // Not a Latin-1 literal: the source is UTF-8 and "é" would read as two letters.
  if (statut == QStringLiteral("Archivé")) return t.semantic.danger;
  return t.scheme.outline;
}

}  // namespace

ClientsScreen::ClientsScreen(ProviderScope& scope, QWidget* parent)
    : PageScaffold(QStringLiteral("Clients"), parent),
      scope_(scope),
      searchText_(scope.read(clientsSearchProvider)),
      typeFilter_(scope.read(clientsTypeFilterProvider)) {
  setObjectName("clientsScreen");
  // Made inside the holder that shows it: a tree filled and then moved is styled again.
  auto* column = new QWidget;
  QWidget* holder = floating_actions::holderFor(column, this);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  search_ = form_fields::searchField(QStringLiteral("Rechercher un client..."), column);
  search_->setObjectName("clientsSearch");
  search_->setText(searchText_->value());
  form_fields::addClearButton(search_);
  auto* searchBox = new QWidget(column);
  auto* searchRow = new QHBoxLayout(searchBox);
  searchRow->setContentsMargins(16, 12, 16, 4);
  searchRow->addWidget(search_);
  col->addWidget(searchBox);

  auto* chipsBar = new QWidget;
  auto* chipsRow = new QHBoxLayout(chipsBar);
  chipsRow->setContentsMargins(16, 4, 16, 4);
  chipsRow->setSpacing(8);
  auto* group = new QButtonGroup(this);
  for (const auto& chip : clients_list::typeChips()) {
    auto* b = new QPushButton(chip.label, chipsBar);
    b->setProperty("chip", true);
    b->setCheckable(true);
    b->ensurePolished();  // measured with the chip style
    b->setObjectName("chip_" + chip.label);
    group->addButton(b);
    chips_.insert(chip.value, b);
    chipsRow->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, value = chip.value] { typeFilter_->setValue(value); });
  }
  chipsRow->addStretch(1);
  // The chip style lets a chip shrink below its label; the row scrolls instead.
  chipsBar->setMinimumWidth(chipsRow->sizeHint().width());
  auto* chipsScroll = new QScrollArea(column);
  chipsScroll->setWidget(chipsBar);
  chipsScroll->setWidgetResizable(true);
  chipsScroll->setFrameShape(QFrame::NoFrame);
  chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  chipsScroll->setFixedHeight(44);
  col->addWidget(chipsScroll);
  unreadable_ = UnreadableRowsBanner::addTo(col, column);

  states_ = new QStackedWidget(column);
  model_ = new ListTileModel(this);
  list_ = makeTileList(model_, states_);
  list_->setObjectName("clientsList");
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { openClient(index.row()); });
  states_->addWidget(list_);
  emptyHolder_ = new QWidget(states_);
  new QVBoxLayout(emptyHolder_);
  states_->addWidget(emptyHolder_);
  error_ = new QLabel(states_);
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  states_->addWidget(error_);
  col->addWidget(states_, 1);
  sync_ = floating_actions::pill(QStringLiteral("Synchroniser"), "sync", floating_actions::PillLook::Info);
  import_ = floating_actions::pill(QStringLiteral("Import Excel"), "upload_file", floating_actions::PillLook::Success);
  new_ = floating_actions::pill(QStringLiteral("Nouveau client"), "person_add", floating_actions::PillLook::Primary);
  connect(sync_, &QPushButton::clicked, this, [this] { showSyncPatrimoineModal(this); });
  connect(import_, &QPushButton::clicked, this, [this] { showImportClientsModal(this, scope_); });
  connect(new_, &QPushButton::clicked, this, [this] { Q_EMIT navigate(QStringLiteral("/clients/nouveau")); });
  floating_actions::addOver(holder, {sync_, import_, new_});
  setBody(holder);

  connect(this, &ClientsScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
  auto repo = scope.read(clientsRepositoryProvider);
  ids_ = repo->watchIds(searchText_->value());
  // After a write made elsewhere, the lists read again on a worker and show the old rows meanwhile.
  ids_->setReadsAside(true);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { searchText_->setValue(text); });
  connect(searchText_.get(), &TextNotifier::changed, this, [this, repo](const QString& s) {
    ids_ = repo->watchIds(s);
    ids_->setReadsAside(true);
    connect(ids_.get(), &LiveQueryBase::updated, this, [this] { refresh_->request(); });
    refresh_->request();
  });
  refresh_ = new RefreshWhenShown(this, [this] {
    {
      const QSignalBlocker quiet(ids_.get());
      ids_->setPaused(false);  // follows what it missed, without asking for another refresh
    }
    refresh();
  });
  connect(ids_.get(), &LiveQueryBase::updated, this, [this] { refresh_->request(); });
  if (!readInBackground()) {
    followCounts();
    followClients(liveShownClients(scope));
  }
  connect(typeFilter_.get(), &TextNotifier::changed, this, [this] { refresh_->request(); });
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] { refresh_->request(); });
  refresh();
}

bool ClientsScreen::readInBackground() {
  auto db = scope_.read(driftDbProvider);
  const QString path = db->path();
  const QStringList& ids = ids_->value();
  if (firstRowCount_ <= 0 || ids.size() <= firstRowCount_ || ids_->hasError() || path.isEmpty() ||
      path.startsWith(QLatin1Char(':')) || !QFileInfo::exists(path))
    return false;
  // The clients of the first rows, read here; every client read aside.
  const Query live = ClientsRepository::listQuery();
  Query first{.where = "(" + live.where + ") AND id IN (" + QStringList(firstRowCount_, QStringLiteral("?")).join(", ") + ")",
              .params = live.params};
  for (const QString& id : ids.first(firstRowCount_)) first.params << id;
  firstClients_ = db->clients().readPartialMap(first, shownColumns()).rows;
  // Their property counts too, unless another list counts them already.
  const bool countsAside = !scope_.has(biensCountByClientProvider.name);
  if (countsAside)
    firstCounts_ = BiensCountByClient::countsOf(db->db(), ids.first(firstRowCount_));
  else
    followCounts();

  // No write may reach the file between the read and its use, or the clients are read again.
  SqliteDb& sql = db->db();
  const int64_t ownWrites = sql.totalChanges();
  const QVariant dataVersion = sql.scalar("PRAGMA data_version");
  struct Read {
    std::optional<TypedTable<ClientsTable>::MapState> clients;
    std::optional<BiensCountByClient::Clients> biens;
  };
  auto* watcher = new QFutureWatcher<Read>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ownWrites, dataVersion] {
    watcher->deleteLater();
    Read read = watcher->result();
    auto main = scope_.read(driftDbProvider);
    SqliteDb& sql = main->db();
    if (sql.totalChanges() != ownWrites || sql.scalar("PRAGMA data_version") != dataVersion) read = {};
    firstClients_ = {};
    firstCounts_ = {};
    try {
      if (read.biens && !scope_.has(biensCountByClientProvider.name))
        scope_.override(biensCountByClientProvider,
                        std::shared_ptr<LiveQuery<QHash<QString, int>>>(
                            new BiensCountByClient(*main, std::move(*read.biens), dataVersion.toLongLong()),
                            [main](auto* q) { delete q; }));
      if (!counts_) followCounts();
      followClients(liveShownClients(scope_, std::move(read.clients)));
    } catch (const std::exception& e) {
      error_->setText(QStringLiteral("Erreur : ") + userErrorText(e));
      states_->setCurrentWidget(error_);
      return;
    }
    allWritten_ = true;
    refresh();
  });
  watcher->setFuture(QtConcurrent::run(backgroundPool(), [path, countsAside]() -> Read {
    Read read;
    try {
      SqliteDb db(path, SqliteDb::OpenMode::ReadOnly, nullptr, SqliteDb::Threads::OneThreadAtATime);
      read.clients = TypedTable<ClientsTable>([&db]() -> SqliteDb& { return db; })
                         .readPartialMap(ClientsRepository::listQuery(), shownColumns());
      if (countsAside) read.biens = BiensCountByClient::readAll(db);
    } catch (const std::exception&) {
      return {};  // read again here, where the error is shown
    }
    return read;
  }));
  return true;
}

void ClientsScreen::followCounts() {
  counts_ = scope_.read(biensCountByClientProvider);
  counts_->setReadsAside(true);
  connect(counts_.get(), &LiveQueryBase::updated, this, [this] { refresh_->request(); });
}

void ClientsScreen::followClients(std::shared_ptr<LiveQuery<RowMap<Client>>> clients) {
  clients_ = std::move(clients);
  clients_->setReadsAside(true);
  connect(clients_.get(), &LiveQueryBase::updated, this, &ClientsScreen::noteWrites);
  connect(clients_.get(), &LiveQueryBase::updated, this, [this] { refresh_->request(); });
}

void ClientsScreen::showEvent(QShowEvent* event) {
  PageScaffold::showEvent(event);
  if (ids_->isPaused()) ids_->setPaused(false);
}

void ClientsScreen::hideEvent(QHideEvent* event) {
  PageScaffold::hideEvent(event);
  ids_->setPaused(true);
}

QWidget* ClientsScreen::emptyState() const { return emptyHolder_->findChild<EmptyState*>(); }

void ClientsScreen::noteWrites() {
  const TableChanges* changes = clients_->lastChanges();
  const QSet<QString>* keys = changes ? changes->keysOf(QStringLiteral("clients")) : nullptr;
  if (keys) written_.unite(*keys);
  else allWritten_ = true;
}

bool ClientsScreen::patchWritten(const RowMap<Client>& from, const QStringList& ids, const QSet<QString>& written,
                                 QList<int>& changed) {
  const QString& filter = typeFilter_->value();
  for (const QString& id : written) {
    const RowMap<Client>::Ptr now = from.ptr(id);
    const bool listed = now && clients_list::keptByType(*now, filter);
    const auto row = std::find_if(shown_.begin(), shown_.end(), [&](const auto& c) { return c->id == id; });
    if (row == shown_.end()) {
      // Not shown and still not: a client of another type, or gone.
      if (listed && ids.contains(id)) return false;
      continue;
    }
    if (!listed) return false;
    *row = now;
    changed << int(row - shown_.begin());
  }
  return true;
}

void ClientsScreen::refresh() {
  for (auto it = chips_.cbegin(); it != chips_.cend(); ++it) it.value()->setChecked(it.key() == typeFilter_->value());
  if (clients_) unreadable_->showCauses(clients_->unreadableRows());
  if ((clients_ && clients_->hasError()) || ids_->hasError()) {
    error_->setText(QStringLiteral("Erreur : ") + (ids_->hasError() ? ids_->error() : clients_->error()));
    states_->setCurrentWidget(error_);
    return;
  }
  const RowMap<Client>& from = clients_ ? clients_->value() : firstClients_;
  const QStringList& ids = ids_->value();
  const QHash<QString, int> counts = counts_ ? counts_->value() : firstCounts_;
  const QString theme = KeyedWidgets::themeKey();
  const QSet<QString> written = std::exchange(written_, {});
  const bool allWritten = std::exchange(allWritten_, false);
  // The same ids, type and look, a few clients written: only their rows are looked at and
  // shown anew, with those whose count changed.
  QList<int> changed;
  constexpr qsizetype kMostPatched = 50;
  bool sameRows = !shown_.empty() && model_->rowCount() == int(shown_.size()) && states_->currentWidget() == list_ &&
                  theme == themeShown_ && typeFilter_->value() == filterShown_ && ids.isSharedWith(idsShown_) &&
                  !allWritten && written.size() <= kMostPatched && patchWritten(from, ids, written, changed);
  if (sameRows && !counts.isSharedWith(countsShown_))
    for (size_t row = 0; row < shown_.size(); ++row)
      if (const QString& id = shown_[row]->id; counts.value(id, 0) != countsShown_.value(id, 0)) changed << int(row);
  if (!sameRows) shown_ = clients_list::filterByType(from, ids, typeFilter_->value());
  idsShown_ = ids;
  filterShown_ = typeFilter_->value();
  countsShown_ = counts;
  themeShown_ = theme;
  if (shown_.empty() && !clients_) {
    // Not known yet: the clients are still being read.
    model_->reset(0, {});
    states_->setCurrentWidget(list_);
    return;
  }
  if (shown_.empty()) {
    model_->reset(0, {});
    delete emptyState();
    emptyHolder_->layout()->addWidget(new EmptyState(
        "people", clients_list::emptyTitle(searchText_->value()), clients_list::kEmptyHint));
    states_->setCurrentWidget(emptyHolder_);
    return;
  }
  const auto tileAt = [this, counts](int row) {
    const Client& c = *shown_[static_cast<size_t>(row)];
    return ListTile{.icon = clientTypeIcon(c.typeClient),
                    .title = clientDisplayName(c),
                    .subtitle = clients_list::cardSubtitle(c, counts.value(c.id, 0)),
                    .badge = c.statut,
                    .badgeColor = statutColor(c.statut),
                    .chevron = true};
  };
  if (sameRows) {
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return model_->patch(tileAt, changed);
  }
  model_->reset(static_cast<int>(shown_.size()), tileAt);
  states_->setCurrentWidget(list_);
}

void ClientsScreen::openClient(int row) {
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  Q_EMIT navigate(QStringLiteral("/clients/") + shown_[static_cast<size_t>(row)]->id);
}
