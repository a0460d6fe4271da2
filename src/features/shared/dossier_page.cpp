#include "features/shared/dossier_page.h"

#include "data/db/sqlite_db.h"

#include <algorithm>

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/shared/dossier_opening.h"
#include "features/shared/json_column_recovery.h"
#include "features/termites/termites_providers.h"
#include "services/photo_service.h"
#include "shared/edit_session.h"
#include "services/providers.h"
#include "platform/error_text.h"
#include "platform/widget_work.h"
#include "shared/number_field.h"
#include "shared/refresh_when_shown.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

// The field that had the keyboard inside page, by object name, and its cursor; for a
// number field, its text as typed (the stored value may read differently: "9," is 9).
struct FocusState {
  QString name;
  int cursor = -1;
  std::optional<QString> typed;
};

NumberField* numberFieldOf(QWidget* w) { return w ? qobject_cast<NumberField*>(w->parentWidget()) : nullptr; }

FocusState focusIn(QWidget* page) {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || !page->isAncestorOf(focused) || focused->objectName().isEmpty()) return {};
  if (auto* line = qobject_cast<QLineEdit*>(focused)) {
    FocusState state{line->objectName(), line->cursorPosition(), std::nullopt};
    if (numberFieldOf(line)) state.typed = line->text();
    return state;
  }
  if (auto* text = qobject_cast<QPlainTextEdit*>(focused)) return {text->objectName(), text->textCursor().position()};
  return {focused->objectName(), -1};
}

void restoreFocus(QWidget* body, const FocusState& state) {
  if (state.name.isEmpty() || !body) return;
  auto* target = body->findChild<QWidget*>(state.name);
  if (!target) return;
  target->setFocus();
  if (auto* line = qobject_cast<QLineEdit*>(target)) {
    if (NumberField* number = numberFieldOf(line); number && state.typed) number->restoreTypedText(*state.typed, state.cursor);
    else line->setCursorPosition(state.cursor);
  }
  if (auto* text = qobject_cast<QPlainTextEdit*>(target)) {
    QTextCursor c = text->textCursor();
    c.setPosition(qMin(state.cursor, text->document()->characterCount() - 1));
    text->setTextCursor(c);
  }
}

}  // namespace

DossierPage::DossierPage(ProviderScope& scope, QString missionId, QWidget* parent)
    : PageScaffold(QString(), parent),
      scope_(scope),
      missionId_(std::move(missionId)),
      refresh_(new RefreshWhenShown(this, [this] { follow(); })),
      edits_(new EditSession(this)) {
  // Each edit is an edit of a stored element: nothing waits for a button.
  edits_->begin(false);
  connect(edits_, &EditSession::aboutToWrite, this, [this] {
    // Once the page stores its edits, going back stays on it while one still fails.
    setBackHandler([this] { edits_->leave([this] { close(); }); });
    beginOwnWrites();
  });
  // Shown where it was typed: the other screens are told at once.
  connect(edits_, &EditSession::writeDone, this, &DossierPage::tellOthers);
  DossierOpening& opening = DossierOpening::of(scope_);
  if (opening.underWay(missionId_)) {
    // Shown at once, built once the dossier is open.
    waiting_ = true;
    connect(&opening, &DossierOpening::finished, this, [this](const QString& missionId) {
      if (missionId != missionId_ || !waiting_) return;
      waiting_ = false;
      followDossier();
      rebuild();
    });
  } else {
    followDossier();
  }
  try {
    connect(&scope_.read(driftDbProvider)->db(), &SqliteDb::changed, this, [this](const TableChanges& changes) {
      if (!concernsMain(changes)) return;
      buildDue_ = true;
      refresh_->request();
    });
  } catch (const std::exception&) {
  }
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    buildDue_ = true;
    refresh_->request();
  });
}

void DossierPage::followDossier() {
  try {
    dossier_ = scope_.read(dossierDbProvider, missionId_);
    connect(&dossier_->db(), &SqliteDb::changed, this, [this](const TableChanges& changes) {
      if (!concerns(changes)) return;
      if (bumping_) {
        wroteHere(changes);
        return;
      }
      if (!buildDue_) {
        if (unseen_) unseen_->merge(changes);
        else unseen_ = std::make_unique<TableChanges>(changes);
      }
      // Not in the middle of the page's own write.
      if (beginning_) followLater();
      else refresh_->request();
    });
  } catch (const std::exception&) {
    // No dossier (an unknown mission): the build says why.
  }
}

DossierPage::~DossierPage() {
  // A write made while this page goes (its own, or a sheet's) must not build it again.
  if (dossier_) disconnect(&dossier_->db(), nullptr, this, nullptr);
  // Half gone already: the others hear of that write at the end of the loop's turn, once
  // what followed this page (a sheet over it) has seen it go.
  disconnect(edits_, nullptr, this, nullptr);
  // Nobody can be asked any more: a write that failed is tried once more, and a failure
  // goes to the log (the window may be going away too).
  edits_->flush(true);
}

bool DossierPage::event(QEvent* event) {
  // Still whole as it goes: a photo picked on it and being read or checked is stored by it
  // first (the user went back at once), not dropped with it.
  if (event->type() == QEvent::DeferredDelete) WidgetWork::finishFor(this);
  return PageScaffold::event(event);
}

void DossierPage::addPageAction(QWidget* action) {
  addActionWidget(action);
  actions_ << action;
}

void DossierPage::follow() {
  if (!buildDue_ && unseen_) {
    const TableChanges changes = std::move(*unseen_);
    unseen_.reset();
    refresh_->clear();
    try {
      if (patch(changes)) {
        ++inPlace_;
        tellOthers();
        return;
      }
    } catch (const std::exception&) {
      // The build reads it all again, and says what fails.
    }
  }
  rebuild();
}

void DossierPage::rebuild() {
  refresh_->clear();
  unseen_.reset();
  buildDue_ = false;
  if (waiting_) {
    if (DossierOpening::of(scope_).underWay(missionId_)) {
      setTitle({});
      for (const auto& a : actions_)
        if (a) a->hide();
      setBodyMessage(QStringLiteral("Ouverture du dossier…"));
      return;
    }
    // Read meanwhile (and so waited for).
    waiting_ = false;
    followDossier();
  }
  ++builds_;
  const FocusState focus = focusIn(this);
  const QPointer<QWidget> focused = QApplication::focusWidget();
  try {
    for (const auto& a : actions_)
      if (a) a->show();
    setSubtitle({});
    build();
    // A form's autosave is shown where it was typed: the other screens are told at once,
    // this one is left as it is.
    for (EditSession* save : findChildren<EditSession*>()) {
      if (!save->autoSubmits()) continue;
      connect(save, &EditSession::savingChanged, this, &DossierPage::autoSaving, Qt::UniqueConnection);
      connect(save, &EditSession::saved, this, &DossierPage::bumpOthers, Qt::UniqueConnection);
    }
    // A page that follows its data in place keeps the widget: its name may not be unique.
    if (!focused || !body() || !body()->isAncestorOf(focused)) restoreFocus(body(), focus);
  } catch (const std::exception&) {
    setTitle({});
    for (const auto& a : actions_)
      if (a) a->hide();
    setBodyMessage("Erreur : " + errorText(std::current_exception()));
  }
  // What the build itself wrote (a record made on first open) is shown already.
  tellOthers();
}

bool DossierPage::concerns(const TableChanges&) const { return true; }

bool DossierPage::touchesAny(const TableChanges& changes, std::initializer_list<const char*> tables) {
  return std::any_of(tables.begin(), tables.end(),
                     [&](const char* table) { return changes.touches(QLatin1String(table)); });
}

void DossierPage::bump() {
  bumpOthers();
  buildDue_ = true;
  refresh_->request();
}

void DossierPage::followWhenShown(const TableChanges& changes) {
  if (!buildDue_) {
    if (unseen_) unseen_->merge(changes);
    else unseen_ = std::make_unique<TableChanges>(changes);
  }
  refresh_->request();
}

void DossierPage::closeFollowing(const QString& table) {
  if (Router* router = Router::of(this)) router->pop(this);
  TableChanges written;
  written.tables.insert(table);
  followWhenShown(written);
}

void DossierPage::catchUp() {
  if (dossier_) dossier_->db().flushChanges();
}

void DossierPage::beginOwnWrites() {
  if (!dossier_ || bumping_) return;
  beginning_ = true;
  dossier_->db().flushChanges();
  beginning_ = false;
}

void DossierPage::followLater() {
  if (followPosted_) return;
  followPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        followPosted_ = false;
        // A build since has shown them.
        if (unseen_ || buildDue_) refresh_->request();
      },
      Qt::QueuedConnection);
}

void DossierPage::autoSaving(bool saving) {
  if (saving) beginOwnWrites();
}

void DossierPage::bumpOthers() {
  tellOthers();
}

void DossierPage::tellOthers() {
  if (!dossier_) return;
  bumping_ = true;
  dossier_->db().flushChanges();
  bumping_ = false;
}

bool DossierPage::read(QWidget* context, const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (const std::exception&) {
    SnackBar::showMessage(context, "Erreur : " + errorText(std::current_exception()));
    return false;
  }
}

bool DossierPage::write(const QString& key, std::function<void()> action, std::function<void()> then, Shown shown) {
  auto tried = std::make_shared<bool>(false);
  const QPointer<DossierPage> self(this);
  const bool stored = edits_->storeEdit(key, [action = std::move(action), then, shown, tried, self] {
    action();
    if (!self) return;
    if (shown == Shown::AsAnyWrite) self->catchUp();
    // Stored on a later try (another edit, a way out): then runs once that try is over.
    if (*tried && then) QMetaObject::invokeMethod(self, [then] { then(); }, Qt::QueuedConnection);
  });
  *tried = true;
  if (stored && then) then();
  return stored;
}

bool DossierPage::save(const QString& key, std::function<std::optional<QString>()> action,
                       std::function<void()> then, Shown shown) {
  const QPointer<DossierPage> self(this);
  return write(
      key,
      [action = std::move(action), self] {
        if (const std::optional<QString> kept = action(); kept && self)
          SnackBar::showMessage(self, JsonColumnRecovery::message(*kept));
      },
      std::move(then), shown);
}

void DossierPage::pickPhoto(const QString& dossierDir, const QString& prefix,
                            std::function<void(const QString&)> onStored) {
  if (dossierDir.isEmpty()) return;
  QPointer<DossierPage> self(this);
  PhotoService::pickAndStore(this, dossierDir, prefix, [self, onStored](std::optional<QString> path) {
    if (self && path) onStored(*path);
  });
}

namespace {

// Removes a photo of the mission's "photos" folder that no record of its dossier names.
void discardUnnamed(ProviderScope& scope, const QString& missionId, const QString& storedPath);

}  // namespace

void DossierPage::settlePhoto(const QString& storedPath, EditSession* heldBy) {
  if (heldBy && heldBy->isDirty()) {
    // Settled maybe while this page is being destroyed (a sheet's edits are stored then):
    // nothing of the page is used.
    heldBy->whenSettled([scope = QPointer<ProviderScope>(&scope_), missionId = missionId_, storedPath] {
      if (scope) discardUnnamed(*scope, missionId, storedPath);
    });
    return;
  }
  discardUnnamedPhoto(storedPath);
}

void DossierPage::discardUnnamedPhoto(const QString& storedPath) { discardUnnamed(scope_, missionId_, storedPath); }

namespace {

void discardUnnamed(ProviderScope& scope, const QString& missionId, const QString& storedPath) {
  try {
    auto dossier = scope.read(dossierDbProvider, missionId);
    const QString file = PhotoService::absolute(storedPath);
    if (file.isEmpty()) return;
    const QFileInfo info(file);
    const QString photos = QDir(dossier->dir() + "/photos").canonicalPath();
    if (photos.isEmpty() || !info.isFile() || info.canonicalPath() != photos) return;
    if (dossier->mentions(info.fileName())) return;
    if (!QFile::remove(file)) qWarning().noquote() << "Photo abandonnée non supprimée :" << file;
  } catch (const std::exception&) {
    qWarning().noquote() << "Photo abandonnée gardée :" << errorText(std::current_exception());
  }
}

}  // namespace

void DossierPage::close() {
  if (Router* router = Router::of(this)) router->pop(this);
}
