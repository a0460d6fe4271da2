/*
 * Shows the missions as searchable, sortable cards and keeps them in step with the database. The
 * constructor builds the widgets, then either follows the three live lists and loads them at once,
 * or, over a long list, shows the first rows while a worker reads the rest for takeFullRead. After
 * that, an update of a live list passes through noteWrites, which collects the rows written or
 * asks for a whole look, then through refresh_ to reload, which patches the model or rebuilds it,
 * on a worker if the lists were read on one. Screens may share the live lists, so one that hides
 * pauses them only if no shown screen uses the same ones.
 */
#include "features/missions/missions_screen.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "services/providers.h"
#include "data/db/sqlite_db.h"
#include "features/biens/biens_repository.h"
#include "features/clients/clients_repository.h"
#include "features/missions/mission_bien.h"
#include "features/missions/mission_labels.h"
#include "shared/form_fields.h"
#include "shared/navigation/screen_registry.h"
#include "shared/unreadable_rows_banner.h"
#include "shared/theme.h"
#include "features/missions/mission_card_delegate.h"
#include "features/missions/missions_list_model.h"
#include "features/missions/missions_repository.h"
#include "shared/card_list_view.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "shared/snack_bar.h"
#include "platform/error_text.h"
#include "platform/background_pool.h"

namespace {

const QColor kViolet(139, 92, 246);

// The floating buttons, in their order from the top.
struct Fab {
  // Also the value of the button's missionFab property, by which the style rules below find it.
  const char* icon;
  const char* text;
  // A function rather than a colour, so that the value is asked of the current theme again after a
  // theme change.
  QColor (*color)(const AppTheme&);
  QColor (*textColor)(const AppTheme&);
};
const Fab kFabs[] = {
    {"mic", "Mission IA (vocale)", [](const AppTheme&) { return kViolet; },
     [](const AppTheme&) { return QColor(Qt::white); }},
    {"place", "Mission GPS", [](const AppTheme& t) { return t.semantic.success; },
     [](const AppTheme& t) { return t.semantic.onSuccess; }},
    {"add", "Nouvelle mission", [](const AppTheme& t) { return t.scheme.primary; },
     [](const AppTheme& t) { return t.scheme.onPrimary; }},
};

// One pair of rules for each floating button, chosen by its missionFab property: the entry "mic"
// gives QPushButton[missionFab="mic"]. The four values go in through a single arg call, so %1 can
// serve twice and no inserted text is taken for a place marker.
const AppStyleRules missionsRules([](const AppTheme& theme) {
  QString css = QStringLiteral("QListView#missionsList { background: transparent; border: none; }\n");
  for (const Fab& f : kFabs) {
    const QColor c = f.color(theme);
    css += QStringLiteral("QPushButton[missionFab=\"%1\"] { background: %2; color: %4; border: none; border-radius: 24px;"
                          " min-height: 48px; padding: 0 20px; font-weight: 600; }\n"
                          "QPushButton[missionFab=\"%1\"]:hover { background: %3; }\n")
               .arg(QString::fromLatin1(f.icon), c.name(), c.darker(112).name(), f.textColor(theme).name());
  }
  return css;
});

struct SortKey {
  const char* key;
  const char* label;
};
// The keys go to tapSort and are compared with the query's sortKey in refreshControls, so a key
// changed here must stay one the model knows.
const SortKey kSortKeys[] = {{"date_rdv", "Date RDV"}, {"client", "Client"}, {"updated_at", "Modifié"}};

QPushButton* pill(const QString& icon, const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(text);
  b->setIconSize(QSize(20, 20));
  b->setCursor(Qt::PointingHandCursor);
  b->setProperty("icon", icon);
  return b;
}

}  // namespace

// The widgets come first and the data last, because readInBackground and reload already fill the
// model, the counters and the stack.
MissionsScreen::MissionsScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, QWidget* parent)
    : PageScaffold("Missions", parent),
      scope_(scope),
      nav_(std::move(nav)),
      refresh_(new RefreshWhenShown(this, [this] { reload(); })) {
  connect(addAction("cloud_download", "Importer mission local ou cloud"), &QToolButton::clicked, this,
          [this] { SnackBar::showMessage(this, "Import de mission — arrive avec les exports (phase 4)."); });
  connect(addAction("wifi", "Partage Wi-Fi"), &QToolButton::clicked, this,
          [this] { SnackBar::showMessage(this, "Partage Wi-Fi (LocalSend) — portage à venir."); });
  connect(addAction("delete_outline", "Corbeille des missions"), &QToolButton::clicked, this,
          [this] { nav_->push("/missions/corbeille", this); });

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(6);

  search_ = form_fields::searchField(QStringLiteral("Rechercher (réf, client, adresse, diag...)"), body);
  form_fields::addClearButton(search_);
  auto* searchRow = new QHBoxLayout();
  searchRow->setContentsMargins(16, 0, 16, 0);
  searchRow->addWidget(search_);
  column->addLayout(searchRow);

  auto* chips = new QHBoxLayout();
  chips->setContentsMargins(16, 2, 16, 0);
  chips->setSpacing(8);
  for (const SortKey& k : kSortKeys) {
    auto* chip = new QPushButton(QString::fromUtf8(k.label), body);
    chip->setProperty("chip", true);
    chip->setProperty("sortKey", k.key);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    // model_ is only created further down; this is sound because the handler runs on a click, long
    // after construction. Like the other controls, it changes a copy of the query, hands it back
    // whole, then lets refreshControls bring the widgets in line.
    connect(chip, &QPushButton::clicked, this, [this, key = QString(k.key)] {
      MissionsListQuery q = model_->query();
      q.tapSort(key);
      model_->setQuery(q);
      refreshControls();
    });
    sortChips_ << chip;
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);

  auto* toggles = new QVBoxLayout();
  toggles->setContentsMargins(16, 0, 16, 0);
  toggles->setSpacing(0);
  closedToggle_ = new QCheckBox(body);
  transferredToggle_ = new QCheckBox(body);
  toggles->addWidget(closedToggle_);
  toggles->addWidget(transferredToggle_);
  column->addLayout(toggles);
  // toggled also fires when code changes the box, which is why refreshControls blocks the signal
  // while it sets the state.
  connect(closedToggle_, &QCheckBox::toggled, this, [this](bool on) {
    MissionsListQuery q = model_->query();
    q.showClosed = on;
    model_->setQuery(q);
    refreshControls();
  });
  connect(transferredToggle_, &QCheckBox::toggled, this, [this](bool on) {
    MissionsListQuery q = model_->query();
    q.showTransferred = on;
    model_->setQuery(q);
    refreshControls();
  });

  resultCount_ = new QLabel(body);
  resultCount_->setProperty("fontPx", 12);
  resultCount_->setProperty("tone", "outline");
  resultCount_->setAlignment(Qt::AlignRight);
  resultCount_->setContentsMargins(16, 0, 16, 0);
  column->addWidget(resultCount_);
  unreadable_ = UnreadableRowsBanner::addTo(column, body);

  stack_ = new QStackedWidget(body);
  model_ = new MissionsListModel(this);
  list_ = new CardListView(stack_);
  list_->setObjectName("missionsList");
  list_->setModel(model_);
  delegate_ = new MissionCardDelegate(list_);
  list_->setItemDelegate(delegate_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setWordWrap(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setMouseTracking(true);
  list_->setSpacing(0);
  connect(delegate_, &MissionCardDelegate::openClicked, this, [this](const QString& id) { nav_->push("/missions/" + id, this); });
  connect(delegate_, &MissionCardDelegate::cloreClicked, this, &MissionsScreen::askClore);
  connect(list_, &QListView::activated, this,
          [this](const QModelIndex& i) { nav_->push("/missions/" + model_->mission(i.row()).id, this); });
  empty_ = new EmptyState("assignment", "Aucune mission", "Créez votre première mission depuis « Nouvelle mission ».",
                          nullptr, stack_);
  error_ = new QLabel(stack_);
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  stack_->addWidget(list_);
  stack_->addWidget(empty_);
  stack_->addWidget(error_);
  column->addWidget(stack_, 1);
  setBody(body);

  // A child of the screen outside its layouts, so that it floats over the list;
  // placeFloatingButtons sets its position at each resize.
  floating_ = new QWidget(this);
  auto* fab = new QVBoxLayout(floating_);
  fab->setContentsMargins(0, 0, 0, 0);
  fab->setSpacing(10);
  // Matched to kFabs by index: a button added or moved there needs its action at the same place
  // here, since a missing entry would leave an empty function.
  const std::function<void()> actions[std::size(kFabs)] = {
      [this] { SnackBar::showMessage(this, "Mission IA vocale — portage à venir."); },
      [this] { SnackBar::showMessage(this, "Mission GPS (cadastre) — arrive avec le module cadastre."); },
      [this] { nav_->push("/missions/nouvelle", this); },
  };
  for (std::size_t i = 0; i < std::size(kFabs); ++i) {
    const Fab& f = kFabs[i];
    QPushButton* b = pill(f.icon, QString::fromUtf8(f.text), floating_);
    b->setProperty("missionFab", f.icon);
    // f refers to an element of the static kFabs, so it outlives this loop and can be used at
    // later theme changes. The icon is drawn in a fixed colour and must be made again then; the
    // style rules do not reach it.
    auto icon = [b, &f] { b->setIcon(MaterialIcons::icon(f.icon, 20, f.textColor(appTheme()))); };
    icon();
    connect(&AppThemeController::instance(), &AppThemeController::changed, b, icon);
    connect(b, &QPushButton::clicked, this, actions[i]);
    fab->addWidget(b, 0, Qt::AlignRight);
  }
  floating_->raise();

  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    MissionsListQuery q = model_->query();
    q.search = text;
    model_->setQuery(q);
    refreshControls();
  });
  try {
    // When this returns true the first rows are already shown and takeFullRead will finish the
    // job, so neither followLists nor reload may run here.
    if (readInBackground()) return;
    followLists();
  } catch (const std::exception& e) {
    showError(userErrorText(e));
    return;
  }
  reload();
}

// Takes the three live lists from the scope, where a list already present is shared, and connects
// to their updates. lists_ stays empty until this runs, so pausing does nothing before then.
void MissionsScreen::followLists() {
  auto missions = scope_.read(missionsListProvider);
  auto clients = scope_.read(missionsListClientsProvider);
  auto biens = scope_.read(missionsListBiensProvider);
  lists_ = {missions, clients, biens};
  pauseUnlessShown();  // read aside while another page was shown
  const std::pair<LiveQueryBase*, const char*> lists[] = {
      {missions.get(), "missions"}, {clients.get(), "clients"}, {biens.get(), "biens"}};
  for (const auto& [q, table] : lists) {
    // After a write made elsewhere, the lists read again on a worker and the cards stay meanwhile.
    q->setReadsAside(true);
    // The flags and the written rows are noted before the refresh is asked for, so that reload
    // finds them. A change that comes while cards are being prepared marks those cards as
    // outdated.
    connect(q, &LiveQueryBase::updated, this, [this, q = q, table = table] {
      if (q->lastReadAside()) listsReadAside_ = true;
      if (preparing_) changedWhilePreparing_ = true;
      noteWrites(*q, table);
      refresh_->request();
    });
  }
}

// What the worker hands back to the window's thread. When error is filled the other fields may be
// incomplete, and takeFullRead uses none of them.
struct MissionsScreen::FullRead {
  TypedTable<MissionsTable>::ListState missions;
  TypedTable<ClientsTable>::MapState clients;
  TypedTable<BiensTable>::MapState biens;
  std::shared_ptr<MissionsListModel::Prepared> prepared;
  QString error;
};

namespace {

// Place markers for an IN list: marks(3) gives "?, ?, ?" and marks(0) an empty text.
QString marks(qsizetype n) {
  QStringList out;
  for (qsizetype i = 0; i < n; ++i) out << QStringLiteral("?");
  return out.join(", ");
}

// The live rows of a table among some ids, by id, with only the columns the list reads
// (as the whole read takes them, so that a row shown first compares equal to it).
template <class Table>
RowMap<typename Table::Row> liveByIds(TypedTable<Table>& table, const Query& live, const QSet<QString>& ids,
                                      const QStringList& columns) {
  if (ids.isEmpty()) return {};
  // The parentheses keep an OR inside the live condition from escaping the id filter. The ids are
  // bound after the condition's own parameters, in the order of the markers: two ids give "(...)
  // AND id IN (?, ?)".
  Query q{.where = "(" + live.where + ") AND id IN (" + marks(ids.size()) + ")", .params = live.params};
  for (const QString& id : ids) q.params << id;
  return table.readPartialMap(q, columns).rows;
}

}  // namespace

// Runs on a worker, so it is static, touches no widget and turns exceptions into text for the
// window's thread. It opens no transaction around the three reads; a write falling between them
// could mix two states, and the version check in takeFullRead drops such a result.
MissionsScreen::FullRead MissionsScreen::readFull(const QString& path, const MissionsListQuery& query) {
  MissionsScreen::FullRead out;
  try {
    SqliteDb db(path, SqliteDb::OpenMode::ReadOnly, nullptr, SqliteDb::Threads::OneThreadAtATime);
    const auto connection = [&db]() -> SqliteDb& { return db; };
    out.missions = TypedTable<MissionsTable>(connection).readList(MissionsRepository::listQuery());
    out.clients = TypedTable<ClientsTable>(connection).readPartialMap(ClientsRepository::listQuery(),
                                                                      MissionsListModel::clientColumns());
    out.biens = TypedTable<BiensTable>(connection).readPartialMap(BiensRepository::listQuery(std::nullopt, {}),
                                                                  MissionsListModel::bienColumns());
    out.prepared =
        MissionsListModel::prepareAll(out.missions.rows, out.clients.rows, out.biens.rows, out.missions.rowids, query);
  } catch (const std::exception& e) {
    out.error = userErrorText(e);
  }
  return out;
}

bool MissionsScreen::readInBackground() {
  // A list already in the scope has been read, so nothing is gained by a worker. A firstRows_ of 0
  // or less turns this path off.
  if (scope_.has(missionsListProvider.name) || firstRows_ <= 0) return false;
  auto db = scope_.read(driftDbProvider);
  const QString path = db->path();
  // The worker opens the database by its path. An in-memory database such as ":memory:" belongs to
  // its own connection, and a second one would see an empty database.
  if (path.isEmpty() || path.startsWith(QLatin1Char(':')) || !QFileInfo::exists(path)) return false;
  SqliteDb& sql = db->db();
  const Query live = MissionsRepository::listQuery();
  int count = 0, closed = 0, transferred = 0;
  {
    // One pass gives the three counts. A comparison yields 1 or 0, so its sum counts the matches:
    // statuses closed, open, closed give 2. Over no rows sum is NULL, hence the outer coalesce to
    // 0.
    SqliteStatement st(sql, "SELECT count(*), coalesce(sum(statut = ?), 0), "
                            "coalesce(sum(coalesce(transferred_at, '') != ''), 0) FROM missions WHERE " + live.where);
    // The closed status is bound first because its marker stands before those of the live
    // condition.
    st.bindAll(QVariantList{mission_labels::kTerminee} + live.params);
    if (!st.step()) return false;
    count = int(st.getInt(0));
    closed = int(st.getInt(1));
    transferred = int(st.getInt(2));
  }
  // With firstRows_ at 40, a list of 40 missions is read here and one of 41 goes to the worker.
  if (count <= firstRows_) return false;

  // The first rows of the default view: open missions not transferred, most recently
  // updated first.
  std::vector<int64_t> rowids;
  QStringList ids;
  {
    // IS NOT keeps missions whose status is NULL, which != would drop. A missing updated_at counts
    // as an empty text and so comes last, and rowid settles ties so that the order is stable.
    SqliteStatement st(sql, "SELECT rowid, id FROM missions WHERE statut IS NOT ? AND coalesce(transferred_at, '') = '' "
                            "AND (" + live.where + ") ORDER BY coalesce(updated_at, '') DESC, rowid LIMIT " +
                                QString::number(firstRows_));
    st.bindAll(QVariantList{mission_labels::kTerminee} + live.params);
    while (st.step()) {
      rowids.push_back(st.getInt(0));
      ids << st.getText(1);
    }
  }
  // The query below asks for no order, so the rows are gathered by id and then walked again in the
  // order of rowids. If no mission is open the IN list is empty, which SQLite accepts as matching
  // nothing.
  QHash<QString, std::shared_ptr<const Mission>> byId;
  for (auto& m : db->missions().get({.where = "rowid IN (" + marks(qsizetype(rowids.size())) + ")", .params = [&] {
                                       QVariantList p;
                                       for (int64_t r : rowids) p << QVariant::fromValue<qlonglong>(r);
                                       return p;
                                     }()})) {
    // Copied out before the row is moved into the shared pointer, since m.id may be empty
    // afterwards.
    const QString id = m.id;
    byId.insert(id, std::make_shared<const Mission>(std::move(m)));
  }
  std::vector<std::shared_ptr<const Mission>> rows;
  std::vector<int64_t> shownRowids;
  QSet<QString> clientIds, bienIds;
  for (size_t i = 0; i < rowids.size(); ++i) {
    auto m = byId.value(ids[qsizetype(i)]);
    if (!m) continue;  // unreadable: the whole read says so
    clientIds.insert(m->clientId);
    // Only the clients and first properties of these rows are looked up, which keeps the work here
    // proportional to firstRows_ and not to the whole list.
    const QString bien = summarizeMissionBiens(m->biens).firstBienId;
    if (!bien.isEmpty()) bienIds.insert(bien);
    rows.push_back(std::move(m));
    // Pushed together with its row, so that both lists keep the same length and order even when an
    // unreadable row was skipped.
    shownRowids.push_back(rowids[i]);
  }
  // The closed and transferred counts come from the SQL above because the rows shown contain
  // neither kind.
  model_->showFirstRows(RowList<Mission>(std::move(rows)), shownRowids,
                        liveByIds(db->clients(), ClientsRepository::listQuery(), clientIds,
                                  MissionsListModel::clientColumns()),
                        liveByIds(db->biens(), BiensRepository::listQuery(std::nullopt, {}), bienIds,
                                  MissionsListModel::bienColumns()),
                        closed,
                        transferred);
  refreshControls();

  // No write may reach the file between the read and its use, or the lists are read again.
  const int64_t ownWrites = sql.totalChanges();
  // SQLite changes data_version when another connection commits, but not for this connection's own
  // writes; totalChanges covers those. Both are needed to notice a write of either kind.
  const QVariant dataVersion = sql.scalar("PRAGMA data_version");
  readingAll_ = true;
  // Owned by the screen: if the screen goes away first, the watcher goes with it and takeFullRead
  // is not called. The worker itself uses only its own copies of the path and the query.
  auto* watcher = new QFutureWatcher<FullRead>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ownWrites, dataVersion] {
    watcher->deleteLater();
    takeFullRead(watcher->result(), ownWrites, dataVersion);
  });
  watcher->setFuture(QtConcurrent::run(backgroundPool(), readFull, path, model_->query()));
  return true;
}

// Runs on the window's thread once the worker is done. Either the whole result is taken over, live
// lists and cards together, or none of it is.
void MissionsScreen::takeFullRead(FullRead read, int64_t ownWrites, const QVariant& dataVersion) {
  readingAll_ = false;
  try {
    auto db = scope_.read(driftDbProvider);
    SqliteDb& sql = db->db();
    const QVariant version = sql.scalar("PRAGMA data_version");
    // On a failure or any write since the read began, the result is dropped and the lists are read
    // here in the ordinary way. The worker's error text is not shown; reload reports the error of
    // its own read, if there is one.
    if (!read.error.isEmpty() || !read.prepared || sql.totalChanges() != ownWrites || version != dataVersion) {
      followLists();
      readAll_ = true;
      reload();
      return;
    }
    // The live lists start from what the worker read; they keep the connection alive.
    if (!scope_.has(missionsListProvider.name))
      scope_.override(missionsListProvider,
                      std::shared_ptr<LiveList<Mission>>(
                          db->missions().watchFrom(MissionsRepository::listQuery(), std::move(read.missions)).release(),
                          [db](LiveList<Mission>* q) { delete q; }));
    // Each list is checked by itself, since another screen in the same scope may have put one
    // there while the worker was reading; that one is then kept and shared. release passes
    // ownership to the shared pointer, whose deleter holds db.
    if (!scope_.has(missionsListClientsProvider.name))
      scope_.override(missionsListClientsProvider,
                      std::shared_ptr<LiveQuery<RowMap<Client>>>(
                          db->clients()
                              .watchPartialMapFrom(ClientsRepository::listQuery(), MissionsListModel::clientColumns(),
                                                   std::move(read.clients))
                              .release(),
                          [db](LiveQuery<RowMap<Client>>* q) { delete q; }));
    if (!scope_.has(missionsListBiensProvider.name))
      scope_.override(missionsListBiensProvider,
                      std::shared_ptr<LiveQuery<RowMap<Bien>>>(
                          db->biens()
                              .watchPartialMapFrom(BiensRepository::listQuery(std::nullopt, {}),
                                                   MissionsListModel::bienColumns(), std::move(read.biens))
                              .release(),
                          [db](LiveQuery<RowMap<Bien>>* q) { delete q; }));
    // Must follow the overrides: read earlier, the providers would make lists of their own instead
    // of starting from the worker's rows.
    followLists();
    auto missions = scope_.read(missionsListProvider);
    unreadable_->showCauses(missions->unreadableRows());
    model_->adopt(std::move(*read.prepared));
    // The cards now match the lists, so the pending refresh and noted writes are dropped and the
    // version just checked becomes the baseline. Later writes can then be patched row by row.
    refresh_->clear();
    writes_ = {};
    readAll_ = false;
    dataVersion_ = version.toLongLong();
    refreshControls();
  } catch (const std::exception& e) {
    showError(userErrorText(e));
  }
}

// The error page stays until the next refreshControls, which chooses between the list and the
// empty page again.
void MissionsScreen::showError(const QString& error) {
  error_->setText("Erreur : " + error);
  stack_->setCurrentWidget(error_);
}

QPushButton* MissionsScreen::sortChip(const QString& key) const {
  for (QPushButton* c : sortChips_)
    if (c->property("sortKey").toString() == key) return c;
  return nullptr;
}

// Adds the last changes of one list to writes_, missions by rowid and the two other tables by key,
// for applyWrites to patch. When the rows cannot be named it sets readAll_ instead, and from then
// on there is nothing left to collect until the list has followed.
void MissionsScreen::noteWrites(const LiveQueryBase& list, const char* table) {
  if (readAll_) return;
  const TableChanges* changes = list.lastChanges();
  const QString name = QString::fromLatin1(table);
  if (name == QLatin1String("missions")) {
    const auto* rowids = changes ? changes->rowidsOf(name) : nullptr;
    if (!rowids) {
      // No change record at all means anything may have changed. A record without rowids asks for
      // a whole look only if it touches this table; otherwise the missions are as they were.
      readAll_ = !changes || changes->touches(name);
      return;
    }
    for (auto it = rowids->cbegin(); it != rowids->cend(); ++it) writes_.missions.insert(it.key());
  } else {
    const QSet<QString>* keys = changes ? changes->keysOf(name) : nullptr;
    if (!keys) {
      readAll_ = !changes || changes->touches(name);
      return;
    }
    (name == QLatin1String("clients") ? writes_.clients : writes_.biens).unite(*keys);
  }
  // Beyond a screenful of rows, the list is looked at whole once.
  if (writes_.size() > MissionsListModel::kMostRowsPatched) readAll_ = true;
}

// Brings the model up to date with the live lists, by the cheapest way that is still exact:
// patching the written rows, or setting the whole source when the writes are not fully known. On a
// read error it leaves writes_ and readAll_ alone, so a later reload still covers those writes.
void MissionsScreen::reload() {
  refresh_->clear();
  auto missions = scope_.read(missionsListProvider);
  unreadable_->showCauses(missions->unreadableRows());
  if (missions->hasError()) return showError(missions->error());
  const auto* live = dynamic_cast<const LiveRows<Mission>*>(missions.get());
  // Static because rowids below is a reference and needs an empty vector that outlasts the
  // expression.
  static const std::vector<int64_t> unknown;
  const std::vector<int64_t>& rowids = live ? live->rowids() : unknown;
  const auto& clients = scope_.read(missionsListClientsProvider)->value();
  const auto& biens = scope_.read(missionsListBiensProvider)->value();
  // Another connection's commits (an import on a thread...) name no row: look at the whole list.
  const qint64 version = scope_.read(driftDbProvider)->db().scalar("PRAGMA data_version").toLongLong();
  if (version != dataVersion_) readAll_ = true;
  dataVersion_ = version;
  // The new version has already been stored, so only readAll_ still tells that a whole look is
  // due. Returning here leaves it and writes_ in place until the prepared cards are adopted.
  if ((readAll_ || !live) && prepareAside()) return;
  listsReadAside_ = false;
  if (readAll_ || !live)
    model_->setSource(missions->value(), clients, biens, rowids);
  else
    model_->applyWrites([live](int64_t rowid) { return live->rowOfRowid(rowid); }, clients, biens, writes_);
  writes_ = {};
  // Patching needs a rowid for each row. With 12 missions and 12 rowids the next reload may patch;
  // with 12 missions and no rowids it must look at the whole list again.
  readAll_ = rowids.size() != missions->value().size();
  refreshControls();
}

bool MissionsScreen::isFollowingAside() const {
  for (const auto& list : lists_)
    if (list->isReadingAside()) return true;
  return preparing_ != nullptr;
}

// Returning true means that a later event will finish the update, either the running watcher or a
// list still being read; false leaves the work to reload.
bool MissionsScreen::prepareAside() {
  if (!listsReadAside_) return false;
  if (preparing_) return true;  // made again once it comes
  for (const auto& list : lists_)
    if (list->isReadingAside()) return true;  // the last one to come shows them all
  auto missions = scope_.read(missionsListProvider);
  const auto* live = dynamic_cast<const LiveRows<Mission>*>(missions.get());
  // prepareAll receives rows and rowids side by side, so lists of unequal length cannot be handed
  // over.
  if (!live || live->rowids().size() != missions->value().size()) return false;
  using Prepared = std::shared_ptr<MissionsListModel::Prepared>;
  auto* watcher = new QFutureWatcher<Prepared>(this);
  preparing_ = watcher;
  changedWhilePreparing_ = false;
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    watcher->deleteLater();
    // Cleared before reload can be called: prepareAside would otherwise take this finished watcher
    // for a running one and wait for cards that never come.
    preparing_ = nullptr;
    const Prepared prepared = watcher->result();
    // Cards made from outdated lists are not shown. listsReadAside_ is still true here, so the
    // reload may prepare them on a worker again.
    if (std::exchange(changedWhilePreparing_, false) || !prepared) return reload();
    listsReadAside_ = false;
    model_->adopt(std::move(*prepared));
    refresh_->clear();
    writes_ = {};
    readAll_ = false;
    refreshControls();
  });
  // run keeps copies of its arguments, so the worker reads the rows as they were at this moment
  // while the live lists go on changing.
  watcher->setFuture(QtConcurrent::run(backgroundPool(), &MissionsListModel::prepareAll, missions->value(),
                                       scope_.read(missionsListClientsProvider)->value(),
                                       scope_.read(missionsListBiensProvider)->value(), live->rowids(),
                                       model_->query()));
  return true;
}

// Derives all the controls from the model's query and counts, so handlers only change the query
// and then call this.
void MissionsScreen::refreshControls() {
  // Every change of the rows ends here.
  list_->layOutNow();
  const MissionsListQuery& q = model_->query();
  const AppTheme& t = appTheme();
  for (QPushButton* chip : sortChips_) {
    const bool current = chip->property("sortKey").toString() == q.sortKey;
    // A click has already flipped the checkable chip, and tapping the current one would leave it
    // unchecked; the query decides instead. No blocker is needed, as setChecked does not emit
    // clicked.
    chip->setChecked(current);
    chip->setIcon(current ? MaterialIcons::icon(q.ascending ? "arrow_upward" : "arrow_downward", 16, t.scheme.onPrimary)
                          : QIcon());
  }
  closedToggle_->setText(QStringLiteral("Afficher les missions clôturées (%1)").arg(model_->closedCount()));
  {
    // Without the blocker a changed state would emit toggled, whose handler sets the query and
    // calls this method again.
    const QSignalBlocker block(closedToggle_);
    closedToggle_->setChecked(q.showClosed);
  }
  transferredToggle_->setVisible(model_->transferredCount() > 0);
  transferredToggle_->setText(QStringLiteral("Afficher les missions transférées (%1)").arg(model_->transferredCount()));
  {
    const QSignalBlocker block(transferredToggle_);
    transferredToggle_->setChecked(q.showTransferred);
  }
  // A search made only of spaces counts as none, so the result count stays hidden.
  const bool searching = !q.search.trimmed().isEmpty();
  resultCount_->setVisible(searching);
  resultCount_->setText(QStringLiteral("%1 résultat(s)").arg(model_->rowCount()));
  // rowCount is taken after search and toggles, so a search without results shows the empty page
  // too. This call also replaces an error page.
  stack_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : list_);
}

// The write touches no card directly; the live list reports it and the model follows through
// reload. Errors are caught inside the callback because it runs after this method has handed over
// to the dialog.
void MissionsScreen::askClore(const QString& missionId) {
  confirmAction(
      this, "Clore cette mission ?", "Clore",
      [this, missionId] {
        try {
          scope_.read(missionsRepositoryProvider)->clore(missionId);
        } catch (const std::exception& e) {
          SnackBar::showMessage(this, "Enregistrement impossible : " + userErrorText(e));
        }
      },
      "La mission passera au statut Terminée.");
}

namespace {

// The missions lists shown now, in any scope.
QSet<const MissionsScreen*>& shownScreens() {
  static QSet<const MissionsScreen*> shown;
  return shown;
}

}  // namespace

// By the time the base destructors run, a hide event no longer reaches this class, so the pointer
// is removed here lest pauseUnlessShown follow a dead one.
MissionsScreen::~MissionsScreen() { shownScreens().remove(this); }

void MissionsScreen::showEvent(QShowEvent* event) {
  PageScaffold::showEvent(event);
  shownScreens().insert(this);
  pauseLists(false);
}

void MissionsScreen::hideEvent(QHideEvent* event) {
  PageScaffold::hideEvent(event);
  // Removed before the check, so that the search for other shown screens does not find this one.
  shownScreens().remove(this);
  pauseUnlessShown();
}

void MissionsScreen::pauseUnlessShown() {
  if (isVisible()) return;
  // Compares the shared pointers, not the rows: a screen in another scope follows other lists and
  // does not keep these running.
  for (const MissionsScreen* other : std::as_const(shownScreens()))
    if (other->lists_ == lists_) return;  // the same lists, still shown there
  pauseLists(true);
}

void MissionsScreen::pauseLists(bool paused) {
  for (const auto& list : lists_) list->setPaused(paused);
}

void MissionsScreen::resizeEvent(QResizeEvent* event) {
  PageScaffold::resizeEvent(event);
  placeFloatingButtons();
}

// The size is adjusted first because the position depends on it: on a screen 400 wide, buttons 220
// wide start at 400 - 220 - 20 = 160. raise keeps them above the page body.
void MissionsScreen::placeFloatingButtons() {
  floating_->adjustSize();
  floating_->move(width() - floating_->width() - 20, height() - floating_->height() - 20);
  floating_->raise();
}

// A static object, so the screen is registered during program start-up, before any route can ask
// for it by this name.
static const ScreenRegistration kMissionsScreen("MissionsScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new MissionsScreen(c.scope, std::make_shared<RouterNavigation>(c.router), c.parent);
});
