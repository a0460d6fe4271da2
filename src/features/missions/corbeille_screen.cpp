/*
 * Lists the deleted missions and restores one after a confirmation. Updates of the trash and
 * client queries are filtered first, and those that may alter the list request a refresh that
 * leads to rebuild(). That method shows an error, an empty state or a column of tiles reused
 * between passes. A restore only writes to the repository; the list then follows through the trash
 * query.
 */
#include "features/missions/corbeille_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/db/written_rows.h"
#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "shared/theme.h"
#include "features/clients/client_display_name.h"
#include "features/missions/missions_repository.h"
#include "features/shared/trash_sheet.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "shared/material_icons.h"
#include "shared/keyed_widgets.h"
#include "shared/refresh_when_shown.h"
#include "shared/snack_bar.h"
#include "platform/error_text.h"

CorbeilleScreen::CorbeilleScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, QWidget* parent)
    : PageScaffold("Corbeille des missions", parent),
      scope_(scope),
      nav_(std::move(nav)),
      refresh_(new RefreshWhenShown(this, [this] { rebuild(); })) {
  try {
    auto trash = scope_.read(missionsCorbeilleProvider);
    connect(trash.get(), &LiveQueryBase::updated, this, [this, q = trash.get()] {
      // A write of a mission outside the trash leaves its rows as they were.
      if (!q->hasError() && shownTrash_ && *shownTrash_ == q->value()) return;
      refresh_->request();
    });
    auto clients = scope_.read(clientsByIdProvider);
    connect(clients.get(), &LiveQueryBase::updated, this, [this, q = clients.get()] {
      // Only the clients that missions in the trash name show on it.
      WrittenRows written;
      if (!written.note(*q, QStringLiteral("clients"))) return;
      // One match is enough: the return stops at the first mission concerned, so a write touching
      // several clients asks for one refresh.
      for (const Mission& m : scope_.read(missionsCorbeilleProvider)->value())
        if (written.mayConcern(m.clientId)) return refresh_->request();
    });
  } catch (const std::exception& e) {
    auto* error = new QLabel("Erreur : " + userErrorText(e));
    error->setAlignment(Qt::AlignCenter);
    setBody(error);
    return;
  }
  // Connected only once the reads above have succeeded, so a theme change cannot call rebuild()
  // over the error shown by the constructor.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &CorbeilleScreen::rebuild);
  rebuild();
}

QWidget* CorbeilleScreen::tile(const Mission& m, const QString& subtitle) {
  const AppTheme& t = appTheme();
  auto* frame = new QFrame;
  frame->setProperty("card", true);
  frame->setObjectName("trashTile");
  auto* h = new QHBoxLayout(frame);
  h->setContentsMargins(16, 12, 12, 12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new QLabel(m.reference.isEmpty() ? QStringLiteral("Brouillon") : m.reference, frame);
  title->setProperty("semibold", true);
  title->setProperty("fontPx", 15);
  texts->addWidget(title);
  auto* lines = new QLabel(subtitle, frame);
  lines->setProperty("muted", true);
  lines->setWordWrap(true);
  texts->addWidget(lines);
  h->addLayout(texts, 1);
  auto* restore = new QPushButton("Restaurer", frame);
  restore->setProperty("variant", "text");
  restore->setIcon(MaterialIcons::icon("restore_from_trash", 20, t.scheme.primary));
  // The id is copied because m belongs to the query's rows, which may be replaced before the
  // click.
  connect(restore, &QPushButton::clicked, this, [this, id = m.id] { askRestore(id); });
  h->addWidget(restore);
  return frame;
}

// Error, empty and filled states are tried in that order, and the first two return before any tile
// is touched. The rows are remembered in shownTrash_ before that choice, as the update filter
// compares against them whatever state is shown.
void CorbeilleScreen::rebuild() {
  refresh_->clear();
  ++passes_;
  auto trash = scope_.read(missionsCorbeilleProvider);
  shownTrash_ = trash->value();
  if (trash->hasError()) {
    auto* error = new QLabel("Erreur : " + trash->error());
    error->setAlignment(Qt::AlignCenter);
    setBody(error);
    return;
  }
  if (trash->value().empty()) {
    // An empty state already in place is kept, so repeated passes over an empty trash do not
    // replace the body.
    if (!qobject_cast<EmptyState*>(body())) setBody(new EmptyState("delete_outline", "La corbeille est vide.", QString()));
    return;
  }
  // The page is made once (again for a theme); each tile is made only for a mission
  // new to the trash or whose texts changed.
  if (QVBoxLayout* column = content_.renew(body(), {16, 12, 16, 24}, 8)) {
    ++builds_;
    tiles_ = KeyedWidgets::inColumn(column, QStringLiteral("trashTiles"), 8);
    column->addStretch(1);
    setBody(content_.widget(), true);
  }
  const RowMap<Client>& clients = scope_.read(clientsByIdProvider)->value();
  for (const Mission& m : trash->value()) {
    QStringList lines;
    // A mission whose client is not found shows only its deletion line.
    if (auto it = clients.constFind(m.clientId); it != clients.constEnd()) lines << clientDisplayName(*it);
    lines << deletedOnLine(m.deletedAt);
    const QString subtitle = lines.join('\n');
    // The second argument is the text the tile shows, so a renamed client or a new reference makes
    // that one tile again. It needs no theme part, as a theme change makes the whole column anew.
    tiles_->place(m.id, m.reference + '\n' + subtitle, [&] { return tile(m, subtitle); });
  }
  tiles_->finish();
}

void CorbeilleScreen::askRestore(const QString& missionId) {
  // The page may be destroyed while the question is open; the guarded pointer then turns null and
  // the answer does nothing.
  confirmAction(this, "Restaurer cette mission ?", "Restaurer", [self = QPointer<CorbeilleScreen>(this), missionId] {
    if (!self) return;
    try {
      self->scope_.read(missionsRepositoryProvider)->restore(missionId);
    } catch (const std::exception& e) {
      SnackBar::showMessage(self, "Enregistrement impossible : " + userErrorText(e));
    }
  });
}

static const ScreenRegistration kCorbeilleScreen("CorbeilleScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new CorbeilleScreen(c.scope, std::make_shared<RouterNavigation>(c.router), c.parent);
});
