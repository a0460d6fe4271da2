#include "features/sauvegarde/backup_compare_screen.h"

#include <QFileInfo>
#include <QAbstractListModel>
#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "services/providers.h"
#include "data/dossier/dossier_db.h"
#include "shared/data_hold.h"
#include "shared/navigation/router.h"
#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "services/smtp_password_vault.h"
#include "features/shared/documents_dir_provider.h"
#include "platform/platform.h"
#include "shared/confirm_dialog.h"
#include "platform/error_text.h"
#include "shared/info_banner.h"
#include "shared/progress_spinner.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

// Values shown per conflict; the others are counted.
constexpr int kShownFields = 5;

QString conflictSubtitle(const Conflict& c) {
  QString text = QStringLiteral("Conflit — ") +
                 (c.backupNewer ? QStringLiteral("sauvegarde plus récente") : QStringLiteral("version locale plus récente")) +
                 "\nLocal : " + c.local.detail + "\nSauvegarde : " + c.backup.detail;
  if (c.fields.empty()) return text + QStringLiteral("\nMêmes valeurs des deux côtés, seules les dates diffèrent");
  text += QStringLiteral("\n\tLocal\tSauvegarde");
  for (size_t i = 0; i < c.fields.size() && i < kShownFields; ++i)
    text += '\n' + c.fields[i].label + '\t' + c.fields[i].local + '\t' + c.fields[i].backup;
  if (c.fields.size() > kShownFields)
    text += QStringLiteral("\n… et %1 autre(s) champ(s) différent(s)").arg(c.fields.size() - kShownFields);
  return text;
}

// The lines of conflictSubtitle(c), counted without making it.
int conflictLines(const Conflict& c) {
  const int details = 3 + int(c.local.detail.count('\n') + c.backup.detail.count('\n'));
  if (c.fields.empty()) return details + 1;
  return details + 1 + int(std::min<size_t>(c.fields.size(), kShownFields)) + (c.fields.size() > kShownFields ? 1 : 0);
}

// The entities of one category and kind (new, or in conflict), as rows of one height: the
// view paints those in sight and no widget is made per entity, whatever the backup holds;
// a row's texts are made when it is asked for them, so opening a backup of thousands of
// entities makes none but those in sight.
class EntityRows : public QAbstractListModel {
 public:
  // made counts the descriptions made.
  EntityRows(const CategoryDiff& diff, bool conflicts, QSet<QString>* ticked, std::function<void()> changed,
             int* made, QObject* parent)
      : QAbstractListModel(parent), diff_(diff), conflicts_(conflicts), ticked_(ticked), changed_(std::move(changed)),
        made_(made) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(conflicts_ ? diff_.conflicts.size() : diff_.added.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const size_t row = size_t(index.row());
    const QString& id = conflicts_ ? diff_.conflicts[row].id : diff_.added[row].id;
    switch (role) {
      case Qt::DisplayRole:
        return conflicts_ ? diff_.conflicts[row].backup.label : diff_.added[row].label;
      case Qt::ToolTipRole:
      case BackupCompareScreen::kSubtitleRole:
        ++*made_;
        if (!conflicts_) return "Nouveau · " + diff_.added[row].detail;
        return conflictSubtitle(diff_.conflicts[row]) +
               (ticked_->contains(id) ? QStringLiteral("\nGardée : la version de la sauvegarde")
                                      : QStringLiteral("\nGardée : la version locale"));
      case BackupCompareScreen::kEntityIdRole:
        return id;
      case Qt::CheckStateRole:
        return ticked_->contains(id) ? Qt::Checked : Qt::Unchecked;
      default:
        return {};
    }
  }
  void toggle(const QModelIndex& index) {
    const size_t row = size_t(index.row());
    const QString& id = conflicts_ ? diff_.conflicts[row].id : diff_.added[row].id;
    if (!ticked_->remove(id)) ticked_->insert(id);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole, BackupCompareScreen::kSubtitleRole});
    changed_();
  }
  // Rows of one height: room for the longest description (a conflict's last line says
  // which version is kept).
  int subtitleLines() const {
    int lines = 1;
    if (conflicts_)
      for (const Conflict& c : diff_.conflicts) lines = std::max(lines, conflictLines(c) + 1);
    else
      for (const EntityDiff& e : diff_.added) lines = std::max(lines, int(e.detail.count('\n')) + 1);
    return lines;
  }

 private:
  const CategoryDiff& diff_;  // the screen's comparison, which outlives its lists
  bool conflicts_;
  QSet<QString>* ticked_;
  std::function<void()> changed_;
  int* made_;
};

// A tick box, the entity's name and a muted description under it.
class EntityRowDelegate : public QStyledItemDelegate {
 public:
  EntityRowDelegate(int subtitleLines, QObject* parent) : QStyledItemDelegate(parent), lines_(subtitleLines) {}
  static constexpr int kPad = 6;
  static constexpr int kBox = 20;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), rowHeight(option.fontMetrics)};
  }
  int rowHeight(const QFontMetrics& fm) const { return 2 * kPad + fm.height() * (1 + lines_) + 2; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    QStyleOptionButton box;
    box.initFrom(view);
    box.rect = QRect(option.rect.left(), option.rect.top() + kPad, kBox, kBox);
    box.state = QStyle::State_Enabled |
                (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, view);
    const QFontMetrics fm = option.fontMetrics;
    const int left = option.rect.left() + kBox + 12;
    const int width = option.rect.right() - left;
    painter->save();
    painter->setPen(appTheme().scheme.onSurface);
    painter->drawText(QRect(left, option.rect.top() + kPad, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(index.data().toString(), Qt::ElideRight, width));
    painter->setPen(appTheme().scheme.onSurfaceVariant);
    const QStringList lines = index.data(BackupCompareScreen::kSubtitleRole).toString().split('\n');
    for (int i = 0; i < lines.size() && i < lines_; ++i) {
      const int top = option.rect.top() + kPad + fm.height() * (i + 1);
      // A value line: the field, then the local and the backup's values side by side.
      const QStringList cells = lines[i].split('\t');
      if (cells.size() == 3) {
        const int first = width * 3 / 10, other = (width - first) / 2;
        const int lefts[] = {left, left + first, left + first + other};
        const int widths[] = {first - 8, other - 8, other - 8};
        for (int c = 0; c < 3; ++c)
          painter->drawText(QRect(lefts[c], top, widths[c], fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                            fm.elidedText(cells[c], Qt::ElideRight, widths[c]));
        continue;
      }
      painter->drawText(QRect(left, top, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(lines[i], Qt::ElideRight, width));
    }
    painter->restore();
  }

 private:
  int lines_;
};

// One list of rows of one height, as tall as its rows: inside the page's scrolling, Qt
// paints only the rows in sight and lays none out (uniform sizes).
class EntityList : public QListView {
 public:
  EntityList(EntityRows* rows, QWidget* parent = nullptr) : QListView(parent), delegate_(rows->subtitleLines(), this) {
    setObjectName("entityList");
    setModel(rows);
    setItemDelegate(&delegate_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QListView::clicked, rows, &EntityRows::toggle);
    fitRows();
  }

 protected:
  void changeEvent(QEvent* event) override {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitRows();
  }
  // The page scrolls, not the list: a wheel turned over it goes to the page.
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }

 private:
  void fitRows() { setFixedHeight(model()->rowCount() * delegate_.rowHeight(fontMetrics())); }
  EntityRowDelegate delegate_;
};

// fn(conflict, the selection's set of its category) for every conflict of the comparison.
template <typename Ids, typename Fn>
void eachConflict(const BackupComparison& comparison, Ids& diagnostiqueurs, Ids& clients, Ids& biens, Ids& missions,
                  Fn fn) {
  for (const auto& [diff, ids] : {std::pair{&comparison.diagnostiqueurs, &diagnostiqueurs},
                                  std::pair{&comparison.clients, &clients}, std::pair{&comparison.biens, &biens},
                                  std::pair{&comparison.missions, &missions}})
    for (const Conflict& c : diff->conflicts) fn(c, *ids);
}

template <typename Selection, typename Fn>
void eachConflict(const BackupComparison& comparison, Selection& s, Fn fn) {
  eachConflict(comparison, s.diagnostiqueurs, s.clients, s.biens, s.missions, fn);
}

const QString kSurveysStay = QStringLiteral(
    "Cette sauvegarde ne contient que la base de données : les relevés des missions (diagnostics, photos, rapports) "
    "restent tels qu'ils sont sur cet appareil.");

QString withoutExceptionPrefix(QString text) {
  if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
  return text;
}

}  // namespace

BackupCompareScreen::BackupCompareScreen(ProviderScope& scope, QString archivePath, QWidget* parent)
    : PageScaffold(QStringLiteral("Restauration comparative"), parent),
      db_(scope.read(driftDbProvider)),
      documentsDir_(*scope.read(documentsDirProvider)),
      archivePath_(std::move(archivePath)) {
  setObjectName("backupCompareScreen");

  auto* loading = new QWidget;
  auto* centre = new QVBoxLayout(loading);
  centre->addWidget(new ProgressSpinner(32, [](const AppTheme& t) { return t.scheme.primary; }), 0, Qt::AlignCenter);
  setBody(loading);

  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 8, 16, 8);
  restore_ = new QPushButton;
  restore_->setObjectName("restaurerSelection");
  restore_->setProperty("variant", "filled");
  row->addWidget(restore_);
  // While the restore runs, its progress takes the button's place, at its height.
  progress_ = new QWidget;
  progress_->setObjectName("restoreProgress");
  progress_->setMinimumHeight(restore_->sizeHint().height());
  auto* column = new QVBoxLayout(progress_);
  column->setContentsMargins(0, 0, 0, 0);
  progressLabel_ = new QLabel;
  progressLabel_->setObjectName("restorePhase");
  progressBar_ = new QProgressBar;
  progressBar_->setRange(0, 0);
  column->addStretch();
  column->addWidget(progressLabel_);
  column->addWidget(progressBar_);
  column->addStretch();
  progress_->hide();
  row->addWidget(progress_);
  setBottomBar(bar);
  connect(restore_, &QPushButton::clicked, this, &BackupCompareScreen::askRestore);
  refreshButton();

  // Once the page shows its progress indicator.
  QTimer::singleShot(0, this, &BackupCompareScreen::load);
}

namespace {

// Every comparison copies the archive's database to the same file: one worker at a time
// writes and reads it, and only the latest screen's copy may be deleted, so that a
// screen closed meanwhile (or its worker, still running) never takes a newer one's copy.
int latestLoad = 0;  // window thread only
QMutex& copyInUse() {
  static QMutex mutex;
  return mutex;
}

void removeCopy(const QString& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

}  // namespace

BackupCompareScreen::~BackupCompareScreen() {
  if (!comparison_) return;
  // A restore still running reads the copy: it removes it once done.
  if (loadNumber_ == latestLoad && !busy_) removeCopy(comparison_->backupDbPath);
  // Thousands of entities are let go of beside the window, once the lists reading them are gone.
  delete body();
  QThreadPool::globalInstance()->start([comparison = std::move(comparison_)]() mutable { comparison.reset(); });
}

// What a comparison gives the screen, made beside the window.
struct BackupCompareScreen::Compared {
  std::shared_ptr<const BackupComparison> comparison;  // none when it failed
  RestoreSelection ticked;                              // what starts ticked
};

namespace {

// New diagnosticians, clients and missions start ticked; properties come with their
// missions. Of a conflict the newer version starts chosen: the backup's is ticked.
RestoreSelection startTicked(const BackupComparison& comparison) {
  RestoreSelection ticked;
  for (const EntityDiff& e : comparison.diagnostiqueurs.added) ticked.diagnostiqueurs.insert(e.id);
  for (const EntityDiff& e : comparison.clients.added) ticked.clients.insert(e.id);
  for (const EntityDiff& e : comparison.missions.added) ticked.missions.insert(e.id);
  eachConflict(comparison, ticked, [](const Conflict& c, QSet<QString>& ids) {
    if (c.backupNewer) ids.insert(c.id);
  });
  return ticked;
}

}  // namespace

void BackupCompareScreen::load() {
  // The archive's database and both sides' rows are read beside the window, the live rows
  // through a connection of the worker's own; the screen takes the result as it is made.
  const QPointer<BackupCompareScreen> self(this);
  const int number = loadNumber_ = ++latestLoad;
  QThreadPool::globalInstance()->start([self, number, db = db_, documents = documentsDir_, archive = archivePath_,
                                        progress = progressShownHere()] {
    auto compared = std::make_shared<Compared>();
    QString error;
    try {
      QMutexLocker inUse(&copyInUse());
      SqliteDb live(db->path(), SqliteDb::OpenMode::ReadOnly);
      BackupCompareService service(*db, documents);
      service.setProgress(progress);
      auto comparison = std::make_shared<const BackupComparison>(service.compare(archive, live));
      compared->ticked = startTicked(*comparison);
      compared->comparison = std::move(comparison);
    } catch (...) {
      error = errorText(std::current_exception());
    }
    QMetaObject::invokeMethod(
        qApp,
        [self, number, compared, error, documents] {
          if (self)
            self->loaded(compared, error);
          else if (number == latestLoad)
            removeCopy(BackupCompareService::tempDbPath(documents));
        },
        Qt::QueuedConnection);
  });
}

void BackupCompareScreen::loaded(std::shared_ptr<Compared> compared, const QString& error) {
  loading_ = false;
  refreshButton();
  if (!compared->comparison) {
    // The copy may be there even though the comparison failed.
    auto failed = std::make_shared<BackupComparison>();
    failed->backupDbPath = BackupCompareService::tempDbPath(documentsDir_);
    comparison_ = std::move(failed);
    QLabel* message =
        setBodyMessage(QStringLiteral("Impossible de lire la sauvegarde :\n") + withoutExceptionPrefix(error));
    message->setObjectName("compareError");
    return;
  }
  comparison_ = std::move(compared->comparison);
  selection_ = std::move(compared->ticked);
  showComparison();
  refreshButton();
}

void BackupCompareScreen::showComparison() {
  auto* body = new QWidget(scrolledBodyParent());
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(new InfoBanner(QStringLiteral("Cochez ce que vous voulez importer. Les entités identiques sont "
                                                  "ignorées. Aucune donnée locale non cochée n'est écrasée.")));
  bool conflicts = false;
  eachConflict(*comparison_, selection_, [&](const Conflict&, const QSet<QString>&) { conflicts = true; });
  if (conflicts) {
    auto* newer = new InfoBanner(QStringLiteral(
        "Pour chaque conflit, la version la plus récente est choisie d'avance : cochée, celle de la sauvegarde "
        "remplace la version locale ; décochée, la version locale est gardée."));
    newer->setObjectName("conflitsPlusRecents");
    column->addWidget(newer);
  }
  if (!comparison_->hasDossiers && !comparison_->missions.isEmpty()) {
    auto* rowsOnly = new InfoBanner(kSurveysStay);
    rowsOnly->setObjectName("relevesInchanges");
    column->addWidget(rowsOnly);
  }
  column->addWidget(categoryCard("categorieDiagnostiqueur", QStringLiteral("Diagnostiqueur"),
                                 comparison_->diagnostiqueurs, &RestoreSelection::diagnostiqueurs));
  column->addWidget(
      categoryCard("categorieClients", QStringLiteral("Clients"), comparison_->clients, &RestoreSelection::clients));
  column->addWidget(
      categoryCard("categorieLogements", QStringLiteral("Logements"), comparison_->biens, &RestoreSelection::biens));
  column->addWidget(categoryCard("categorieMissions", QStringLiteral("Missions"), comparison_->missions,
                                 &RestoreSelection::missions));
  column->addStretch();
  setBody(body, true);
}

QWidget* BackupCompareScreen::categoryCard(const QString& objectName, const QString& title, const CategoryDiff& diff,
                                           QSet<QString> RestoreSelection::*ids) {
  auto* card = new QFrame;
  card->setObjectName(objectName);
  card->setProperty("card", true);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(4);

  auto* header = new QHBoxLayout;
  auto* heading = new QLabel(title);
  heading->setProperty("textStyle", "titleMedium");
  header->addWidget(heading, 1);
  column->addLayout(header);
  if (diff.isEmpty()) {
    auto* upToDate = new QLabel(QStringLiteral("À jour — rien à importer"));
    upToDate->setObjectName("aJour");
    upToDate->setProperty("muted", true);
    column->addWidget(upToDate);
    return card;
  }
  auto* counts = new QLabel(QStringLiteral("%1 nouveau(x) · %2 modifié(s)").arg(diff.added.size()).arg(diff.conflicts.size()));
  counts->setObjectName("compte");
  counts->setProperty("muted", true);
  header->addWidget(counts);

  // New entities and conflicts each in one list of rows of one height.
  const auto changed = [this] { refreshButton(); };
  for (const bool conflicts : {false, true})
    if (conflicts ? !diff.conflicts.empty() : !diff.added.empty())
      column->addWidget(
          new EntityList(new EntityRows(diff, conflicts, &(selection_.*ids), changed, &rowTextsMade_, card)));
  return card;
}

void BackupCompareScreen::refreshButton() {
  const int total = selection_.total();
  restore_->setText(QStringLiteral("Restaurer la sélection (%1)").arg(total));
  restore_->setEnabled(total > 0 && !busy_);
  restore_->setVisible(!busy_ && !loading_);
  progress_->setVisible(busy_ || loading_);
}

BackupCompareService::Progress BackupCompareScreen::progressShownHere() {
  const QPointer<BackupCompareScreen> self(this);
  auto last = std::make_shared<std::pair<QString, int>>(QString(), -1);
  return [self, last](const QString& phase, int done, int total) {
    const int percent = total > 0 ? done * 100 / total : 0;
    if (phase == last->first && percent == last->second) return;
    *last = {phase, percent};
    QMetaObject::invokeMethod(
        qApp, [self, phase, done, total] { if (self) self->showProgress(phase, done, total); }, Qt::QueuedConnection);
  };
}

void BackupCompareScreen::showProgress(const QString& phase, int done, int total) {
  progressLabel_->setText(QStringLiteral("%1 %2 %").arg(phase).arg(total > 0 ? done * 100 / total : 0));
  progressBar_->setRange(0, std::max(total, 1));
  progressBar_->setValue(std::clamp(done, 0, std::max(total, 1)));
}

void BackupCompareScreen::askRestore() {
  const int total = selection_.total();
  if (total == 0 || busy_ || !comparison_) return;
  QString text = QStringLiteral("%1 entité(s) seront importée(s) ou mise(s) à jour depuis la sauvegarde. Les "
                                "dépendances manquantes (client, logement) sont ajoutées automatiquement.")
                     .arg(total);
  if (!selection_.missions.isEmpty()) {
    if (!comparison_->hasDossiers) {
      text += ' ' + kSurveysStay;
    } else {
      QStringList replaced, relocated;
      const auto sort = [&](const QString& id, const QString& label) {
        if (!selection_.missions.contains(id)) return;
        if (comparison_->localDossiers.contains(id)) replaced << label;
        if (const auto owner = comparison_->takenDossiers.constFind(id); owner != comparison_->takenDossiers.cend())
          relocated << QStringLiteral("%1 (dossier ici de la mission %2)").arg(label, *owner);
      };
      for (const EntityDiff& e : comparison_->missions.added) sort(e.id, e.label);
      for (const Conflict& c : comparison_->missions.conflicts) sort(c.id, c.backup.label);
      if (!relocated.isEmpty())
        text += QStringLiteral("\n\nLe dossier de %1 mission(s) est, sur cet appareil, celui d'une autre mission, qui "
                               "reste telle quelle : elle(s) sera(ont) restaurée(s) dans un nouveau dossier. %2.")
                    .arg(relocated.size())
                    .arg(relocated.join(", "));
      if (!replaced.isEmpty())
        text += QStringLiteral("\n\nLe dossier de %1 mission(s) présent sur cet appareil (relevés, photos, rapports) "
                               "sera remplacé par celui de la sauvegarde : %2.")
                    .arg(replaced.size())
                    .arg(replaced.join(", "));
    }
  }
  // A local version newer than the backup's is replaced only when the user says so here.
  QStringList newerHere;
  eachConflict(*comparison_, selection_, [&](const Conflict& c, const QSet<QString>& ids) {
    if (!c.backupNewer && ids.contains(c.id)) newerHere << c.local.label;
  });
  if (!newerHere.isEmpty())
    text += QStringLiteral("\n\nVersion locale plus récente remplacée par celle de la sauvegarde : %1.")
                .arg(newerHere.join(", "));
  confirmAction(this, QStringLiteral("Restaurer ?"), QStringLiteral("Restaurer"), [this] { runRestore(); }, text);
}

void BackupCompareScreen::runRestore() {
  if (busy_ || !comparison_) return;
  // Another restore holds the data: this one would release it under that one.
  if (DataHold::held()) {
    SnackBar::showMessage(this, QStringLiteral("Erreur : ") + DataHold::refusedText());
    return;
  }
  busy_ = true;
  showProgress(QStringLiteral("Préparation de la restauration…"), 0, 0);
  refreshButton();
  // The rows and folders are written beside the window, through a connection of the
  // worker's own; meanwhile nothing else writes the data (DataHold), and the open dossiers
  // stay closed, as their folders may be replaced.
  DataHold::hold();
  std::shared_ptr<DossierDb::AllClosed> dossiersClosed;
  if (comparison_->hasDossiers && !selection_.missions.isEmpty()) dossiersClosed = std::make_shared<DossierDb::AllClosed>();
  const QPointer<BackupCompareScreen> self(this);
  QThreadPool::globalInstance()->start([self, number = loadNumber_, db = db_, dossiersClosed, documents = documentsDir_,
                                        comparison = comparison_, selection = selection_,
                                        progress = progressShownHere()]() mutable {
    std::optional<RestoreOutcome> outcome;
    QString error;
    try {
      const DataHold::Restoring restoring;
      QMutexLocker inUse(&copyInUse());
      DriftDb own(db->path());
      BackupCompareService service(own, documents);
      service.setProgress(std::move(progress));
      outcome = service.applyRestore(*comparison, std::move(selection));
    } catch (...) {
      error = errorText(std::current_exception());
    }
    // The dossiers are opened again on the window's thread, as they live there: the last
    // hold on their closing goes with the message, none stays with this thread.
    QMetaObject::invokeMethod(
        qApp,
        [self, number, copy = comparison->backupDbPath, db = std::move(db), dossiersClosed = std::move(dossiersClosed),
         outcome, error]() mutable {
          dossiersClosed.reset();
          DataHold::release();
          QString keyringError;
          if (outcome) {
            // The window's connection reads the rows written by the worker's: every list
            // that follows it reads them again, whether this screen is still there or not.
            db->close();
            try {
              // A restored profile may bring its e-mail password in its column: it goes to the keyring.
              SmtpPasswordVault(Platform::secureStore()).moveColumnPasswords(db->db());
            } catch (...) {
              keyringError = errorText(std::current_exception());
            }
          }
          if (self)
            self->restored(outcome, error.isEmpty() ? keyringError : error);
          else if (number == latestLoad)
            removeCopy(copy);
        },
        Qt::QueuedConnection);
  });
}

void BackupCompareScreen::restored(const std::optional<RestoreOutcome>& outcome, const QString& error) {
  busy_ = false;
  if (!outcome) {
    refreshButton();
    SnackBar::showMessage(this, QStringLiteral("Erreur : ") + error);
    return;
  }
  QString message = QStringLiteral("Restauration : %1 entité(s) importée(s).").arg(outcome->total);
  if (!selection_.missions.isEmpty() && !comparison_->hasDossiers)
    message += QStringLiteral(" Relevés des missions inchangés sur cet appareil.");
  int keptHere = 0;
  eachConflict(*comparison_, selection_,
               [&](const Conflict& c, const QSet<QString>& ids) { keptHere += ids.contains(c.id) ? 0 : 1; });
  if (keptHere > 0) message += QStringLiteral(" Version locale gardée pour %1 conflit(s).").arg(keptHere);
  if (!outcome->withoutDossier.isEmpty())
    message += QStringLiteral(" Sans dossier dans la sauvegarde : ") + outcome->withoutDossier.join(", ") + '.';
  if (!outcome->relocated.isEmpty())
    message += QStringLiteral(" Restaurée(s) dans un nouveau dossier, le sien étant ici celui d'une autre mission : ") +
               outcome->relocated.join(", ") + '.';
  if (!outcome->templatesAdded.isEmpty())
    message += QStringLiteral(" Modèles Word ajoutés : ") + outcome->templatesAdded.join(", ") + '.';
  if (!outcome->templatesKept.isEmpty())
    message += QStringLiteral(" Modèles Word de cet appareil conservés (la sauvegarde en a une autre version) : ") +
               outcome->templatesKept.join(", ") + '.';
  if (!outcome->reportsWithdrawn.isEmpty())
    message += QStringLiteral(" Rapports retirés, leur fichier n'étant pas dans le dossier de la sauvegarde : ") +
               outcome->reportsWithdrawn.join(", ") + '.';
  if (!outcome->safetyArchive.isEmpty())
    message += QStringLiteral(" Dossiers remplacés et données d'avant conservés dans la sauvegarde locale « %1 ».")
                   .arg(QFileInfo(outcome->safetyArchive).fileName());
  if (!outcome->skippedPhotos.isEmpty()) message += ' ' + BackupRestore::skippedPhotosText(outcome->skippedPhotos) + '.';
  if (!error.isEmpty()) message += QStringLiteral(" Erreur : ") + error;
  SnackBar::showMessage(this, message);
  if (Router* router = Router::of(this)) router->pop(this, true);
}
