/*
 * Shows the searchable list of all properties and opens the one clicked. If the shared live list
 * does not exist yet and there are enough rows, the page shows the first ones at once while a
 * worker reads the whole list through its own connection. When the worker is done, its rows become
 * the shared list if nothing was written meanwhile; otherwise the list is read in the usual way.
 * Until then biens_ is null and rows() answers from firstRows_. Data changes reach the page
 * through whenShown_, which leads to refresh.
 */
#include "features/biens/biens_screen.h"

#include "shared/refresh_when_shown.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "data/db/sqlite_db.h"
#include "features/biens/bien_display_address.h"
#include "features/biens/biens_repository.h"
#include "features/biens/bien_texts.h"
#include "shared/floating_actions.h"
#include "shared/list_tile_delegate.h"
#include "shared/list_tile_model.h"
#include "shared/refresh_when_shown.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/unreadable_rows_banner.h"
#include "platform/background_pool.h"

BiensScreen::BiensScreen(ProviderScope& scope, QWidget* parent)
    : PageScaffold(QStringLiteral("Biens"), parent), scope_(scope), searchText_(scope.read(biensSearchProvider)) {
  setObjectName("biensScreen");
  // Made inside the holder that shows it: a tree filled and then moved is styled again.
  auto* column = new QWidget;
  QWidget* holder = floating_actions::holderFor(column, this);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  search_ = form_fields::searchField(QStringLiteral("Rechercher (adresse, ville, résidence…)"), column);
  search_->setObjectName("biensSearch");
  // Set before textChanged is connected, so restoring the text does not write it back to the
  // notifier.
  search_->setText(searchText_->value());
  form_fields::addClearButton(search_);
  auto* searchBox = new QWidget(column);
  auto* searchRow = new QHBoxLayout(searchBox);
  searchRow->setContentsMargins(16, 12, 16, 8);
  searchRow->addWidget(search_);
  col->addWidget(searchBox);
  unreadable_ = UnreadableRowsBanner::addTo(col, column);

  states_ = new QStackedWidget(column);
  model_ = new ListTileModel(this);
  list_ = makeTileList(model_, states_);
  list_->setObjectName("biensList");
  states_->addWidget(list_);
  empty_ = new QLabel(states_);
  empty_->setAlignment(Qt::AlignCenter);
  states_->addWidget(empty_);
  col->addWidget(states_, 1);
  new_ = floating_actions::pill(
      QStringLiteral("Nouveau bien"), "add_home", floating_actions::PillLook::Tonal);
  new_->setObjectName("newBien");
  floating_actions::addOver(holder, {new_});
  setBody(holder);

  // Queued, so the router runs after the click handler has returned and not while the clicked
  // widget is still emitting.
  connect(this, &BiensScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
  connect(new_, &QPushButton::clicked, this, [this] { Q_EMIT navigate(QStringLiteral("/biens/nouveau")); });
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    const auto& biens = rows();
    // The model's row count dates from the last refresh while rows() may already be shorter, so
    // the index is checked again.
    if (index.row() >= 0 && index.row() < static_cast<int>(biens.size()))
      Q_EMIT navigate("/biens/" + biens[static_cast<size_t>(index.row())].id);
  });
  // The field does not query anything itself: the shared list listens to the notifier. Text typed
  // during the background read is picked up by followSearch when that read ends.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { searchText_->setValue(text); });
  // Hidden under a property's sheet, the list is laid out again once when shown.
  whenShown_ = new RefreshWhenShown(this, [this] { refresh(); });
  // whenShown_ has to exist by now: follow connects to it and refresh clears it.
  if (!readInBackground()) follow(scope.read(biensListProvider));
  refresh();
}

// Returns false before anything is started when the ordinary read should be used; the constructor
// then follows the provider's list directly.
bool BiensScreen::readInBackground() {
  if (scope_.has(biensListProvider.name) || firstRowCount_ <= 0) return false;
  auto db = scope_.read(driftDbProvider);
  const QString path = db->path();
  // The worker opens the file by its path. A database in memory belongs to its own connection and
  // could not be reached that way.
  if (path.isEmpty() || path.startsWith(QLatin1Char(':')) || !QFileInfo::exists(path)) return false;
  const QString searched = searchText_->value();
  Query first = BiensRepository::listQuery(std::nullopt, searched);
  // Properties with the same updated_at would otherwise have no fixed order, and the cut after the
  // first rows could fall differently from one read to the next.
  first.orderBy += QStringLiteral(", rowid");
  first.limit = firstRowCount_;
  // Their places first: SQLite would carry every column of every property through its sort.
  SqliteDb& sql = db->db();
  QVariantList rowids;
  {
    SqliteStatement st(sql, TypedTable<BiensTable>::selectSql(first, QStringLiteral("SELECT rowid FROM biens")));
    st.bindAll(first.params);
    while (st.step()) rowids << QVariant::fromValue<qlonglong>(st.getInt(0));
  }
  // Fewer rows than asked for means the list is already complete, so a worker would bring nothing.
  // With a limit of 40, 39 properties are read the ordinary way and 40 go on.
  if (int(rowids.size()) < firstRowCount_) return false;
  // The second read fetches full rows for the chosen rowids only. IN does not keep their order, so
  // the same ordering is given again.
  firstRows_ = RowList<Bien>(db->biens().get(
      {.where = "rowid IN (" + QStringList(rowids.size(), QStringLiteral("?")).join(", ") + ")",
       .params = rowids,
       .orderBy = first.orderBy}));

  // No write may reach the file between the read and its use, or the list is read again.
  const int64_t ownWrites = sql.totalChanges();
  // data_version does not move for this connection's own writes, which is why totalChanges is
  // compared as well.
  const QVariant dataVersion = sql.scalar("PRAGMA data_version");
  struct Read {
    TypedTable<BiensTable>::ListState rows;
    bool failed = false;
  };
  // The watcher is a child of the page: if the page is closed first, the handler does not run.
  auto* watcher = new QFutureWatcher<Read>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ownWrites, dataVersion, searched] {
    watcher->deleteLater();
    Read read = watcher->result();
    SqliteDb& sql = scope_.read(driftDbProvider)->db();
    const bool unchanged = sql.totalChanges() == ownWrites && sql.scalar("PRAGMA data_version") == dataVersion;
    // Another page may have created the shared list during the read. It is then kept, since
    // replacing it would leave two lists in use.
    if (!read.failed && unchanged && !scope_.has(biensListProvider.name)) {
      std::shared_ptr<LiveRows<Bien>> list =
          scope_.read(biensRepositoryProvider)->watchAllFrom(std::move(read.rows), searched);
      BiensRepository::followSearch(*list, *searchText_, searched);
      // From here the provider gives this list to every reader in the scope, including the read a
      // few lines below. If the block was skipped, that read builds the list on this thread.
      scope_.override(biensListProvider, std::shared_ptr<LiveList<Bien>>(std::move(list)));
    }
    firstRows_ = {};
    follow(scope_.read(biensListProvider));
    refresh();
  });
  // The task captures copies of the path and the search and nothing of the page, which may be
  // destroyed while it runs. It starts after the finished signal is connected.
  watcher->setFuture(QtConcurrent::run(backgroundPool(), [path, searched] {
    Read out;
    try {
      // A separate read-only connection, opened, used and closed within the task, so the window's
      // connection is not shared between threads.
      SqliteDb db(path, SqliteDb::OpenMode::ReadOnly, nullptr, SqliteDb::Threads::OneThreadAtATime);
      out.rows = TypedTable<BiensTable>([&db]() -> SqliteDb& { return db; })
                     .readList(BiensRepository::listQuery(std::nullopt, searched));
    } catch (const std::exception&) {
      out.failed = true;  // read again here, where the error is shown
    }
    return out;
  }));
  return true;
}

// Once biens_ is set, rows() and isReadingAll switch over to the live list. The caller refreshes
// afterwards, as this only connects later updates.
void BiensScreen::follow(std::shared_ptr<LiveList<Bien>> biens) {
  biens_ = std::move(biens);
  biens_->setReadsAside(true);
  connect(biens_.get(), &LiveQueryBase::updated, whenShown_, &RefreshWhenShown::request);
}

// Picks one of three views: the error, the empty message or the rows. The first two also empty the
// model, so no tile of an earlier list remains behind the label.
void BiensScreen::refresh() {
  whenShown_->clear();
  // Done before the error and empty cases return, so the banner is brought up to date in them too.
  if (biens_) unreadable_->showCauses(biens_->unreadableRows());
  if (biens_ && biens_->hasError()) {
    model_->reset(0, {});
    empty_->setText(QStringLiteral("Erreur : ") + biens_->error());
    states_->setCurrentWidget(empty_);
    return;
  }
  const int count = static_cast<int>(rows().size());
  if (count == 0) {
    model_->reset(0, {});
    empty_->setText(QStringLiteral("Aucun bien"));
    states_->setCurrentWidget(empty_);
    return;
  }
  const auto tile = [](const Bien& b) {
    return ListTile{.icon = bien_texts::avatarIcon(b), .title = bienDisplayAddress(b), .subtitle = bien_texts::listSubtitle(b)};
  };
  if (!biens_) {
    // The callback captures the first rows by value, as it may still be called after firstRows_
    // has been emptied.
    model_->reset(count, [first = firstRows_, tile](int row) { return tile(first[static_cast<size_t>(row)]); });
  } else {
    // The rows read the live list as it is when painted; it is replaced only before a new reset.
    model_->reset(count, [biens = biens_, tile](int row) {
      // The live list may have moved on while the page waits to be shown.
      if (row >= static_cast<int>(biens->value().size())) return ListTile{};
      return tile(biens->value()[static_cast<size_t>(row)]);
    });
  }
  states_->setCurrentWidget(list_);
}
