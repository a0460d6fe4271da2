#include "features/sauvegarde/backup_compare_screen.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "data/db/drift_db.h"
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

// A tick box with its entity's name and a muted description under it; a click
// anywhere on the row ticks or unticks it.
class SelectionTile : public QWidget {
 public:
  SelectionTile(const QString& title, const QString& subtitle) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    box_ = new QCheckBox;
    row->addWidget(box_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = new QLabel(title);
    name->setWordWrap(true);
    name->setProperty("textStyle", "bodyLarge");
    auto* detail = new QLabel(subtitle);
    detail->setWordWrap(true);
    detail->setProperty("textStyle", "bodySmall");
    detail->setProperty("muted", true);
    column->addWidget(name);
    column->addWidget(detail);
    row->addLayout(column, 1);
  }
  QCheckBox* box() const { return box_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && box_->isEnabled()) box_->toggle();
  }

 private:
  QCheckBox* box_;
};

QString conflictSubtitle(const Conflict& c) {
  return QStringLiteral("Conflit — ") +
         (c.backupNewer ? QStringLiteral("sauvegarde plus récente") : QStringLiteral("version locale plus récente")) +
         "\nLocal : " + c.local.detail + "\nSauvegarde : " + c.backup.detail;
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
  spinner_ = new ProgressSpinner(16, [](const AppTheme& t) { return t.scheme.onPrimary; });
  restore_ = new QPushButton;
  restore_->setObjectName("restaurerSelection");
  restore_->setProperty("variant", "filled");
  auto* inside = new QHBoxLayout(restore_);
  inside->setContentsMargins(12, 0, 12, 0);
  inside->addWidget(spinner_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  inside->addStretch();
  spinner_->hide();
  row->addWidget(restore_);
  setBottomBar(bar);
  connect(restore_, &QPushButton::clicked, this, &BackupCompareScreen::askRestore);
  refreshButton();

  // Once the page shows its progress indicator.
  QTimer::singleShot(0, this, &BackupCompareScreen::load);
}

BackupCompareScreen::~BackupCompareScreen() {
  if (!comparison_) return;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    QFile::remove(comparison_->backupDbPath + QLatin1String(suffix));
}

void BackupCompareScreen::load() {
  try {
    BackupCompareService service(*db_, documentsDir_);
    comparison_ = service.compare(archivePath_);
  } catch (...) {
    // The copy may be there even though the comparison failed.
    comparison_ = BackupComparison{};
    comparison_->backupDbPath = BackupCompareService::tempDbPath(documentsDir_);
    QLabel* message = setBodyMessage(QStringLiteral("Impossible de lire la sauvegarde :\n") +
                                     withoutExceptionPrefix(errorText(std::current_exception())));
    message->setObjectName("compareError");
    return;
  }
  // New diagnosticians, clients and missions start ticked; properties come with
  // their missions, and a conflict is the user's call.
  for (const EntityDiff& e : comparison_->diagnostiqueurs.added) selection_.diagnostiqueurs.insert(e.id);
  for (const EntityDiff& e : comparison_->clients.added) selection_.clients.insert(e.id);
  for (const EntityDiff& e : comparison_->missions.added) selection_.missions.insert(e.id);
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

  auto addTile = [&](const QString& id, const QString& label, const QString& subtitle) {
    auto* tile = new SelectionTile(label, subtitle);
    QCheckBox* box = tile->box();
    box->setProperty("entityId", id);
    box->setChecked((selection_.*ids).contains(id));
    connect(box, &QCheckBox::toggled, this, [this, ids, id](bool on) {
      if (on)
        (selection_.*ids).insert(id);
      else
        (selection_.*ids).remove(id);
      refreshButton();
    });
    column->addWidget(tile);
  };
  for (const EntityDiff& e : diff.added) addTile(e.id, e.label, "Nouveau · " + e.detail);
  for (const Conflict& c : diff.conflicts) addTile(c.id, c.backup.label, conflictSubtitle(c));
  return card;
}

void BackupCompareScreen::refreshButton() {
  const int total = selection_.total();
  restore_->setText(QStringLiteral("Restaurer la sélection (%1)").arg(total));
  restore_->setEnabled(total > 0 && !busy_);
  spinner_->setVisible(busy_);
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
      QStringList replaced;
      for (const EntityDiff& e : comparison_->missions.added)
        if (selection_.missions.contains(e.id) && comparison_->localDossiers.contains(e.id)) replaced << e.label;
      for (const Conflict& c : comparison_->missions.conflicts)
        if (selection_.missions.contains(c.id) && comparison_->localDossiers.contains(c.id)) replaced << c.backup.label;
      if (!replaced.isEmpty())
        text += QStringLiteral("\n\nLe dossier de %1 mission(s) présent sur cet appareil (relevés, photos, rapports) "
                               "sera remplacé par celui de la sauvegarde : %2.")
                    .arg(replaced.size())
                    .arg(replaced.join(", "));
    }
  }
  confirmAction(this, QStringLiteral("Restaurer ?"), QStringLiteral("Restaurer"), [this] { runRestore(); }, text);
}

void BackupCompareScreen::runRestore() {
  if (busy_ || !comparison_) return;
  busy_ = true;
  refreshButton();
  // Once the button shows that work runs.
  QTimer::singleShot(0, this, [this] {
    RestoreOutcome outcome;
    try {
      outcome = BackupCompareService(*db_, documentsDir_).applyRestore(*comparison_, selection_);
    } catch (...) {
      busy_ = false;
      refreshButton();
      SnackBar::showMessage(this, QStringLiteral("Erreur : ") + errorText(std::current_exception()));
      return;
    }
    // A restored profile may bring its e-mail password in its column: it goes to the keyring.
    SmtpPasswordVault(Platform::secureStore()).moveColumnPasswords(db_->db());
    QString message = QStringLiteral("Restauration : %1 entité(s) importée(s).").arg(outcome.total);
    if (!selection_.missions.isEmpty() && !comparison_->hasDossiers)
      message += QStringLiteral(" Relevés des missions inchangés sur cet appareil.");
    if (!outcome.withoutDossier.isEmpty())
      message += QStringLiteral(" Sans dossier dans la sauvegarde : ") + outcome.withoutDossier.join(", ") + '.';
    SnackBar::showMessage(this, message);
    if (Router* router = Router::of(this)) router->pop(this, true);
  });
}
