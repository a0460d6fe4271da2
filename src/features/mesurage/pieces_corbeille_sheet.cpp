/*
 * Lists the deleted rooms of a mission and lets each be restored or purged. The rows are rebuilt
 * from the repository at construction and after each successful action, so the list keeps no copy
 * of its own between refreshes. Repository exceptions stop here: a failed read becomes a line in
 * the list, a failed action or opening becomes a snack bar message.
 */
#include "features/mesurage/pieces_corbeille_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/mesurage/mesurage_providers.h"
#include "features/shared/trash_sheet.h"
#include "features/termites/termites_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/confirm_dialog.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"

PiecesCorbeilleSheet::PiecesCorbeilleSheet(ProviderScope& scope, std::shared_ptr<MesurageRepository> repo,
                                           QWidget* parent)
    : QWidget(parent), scope_(scope), repo_(std::move(repo)) {
  setObjectName("piecesCorbeilleSheet");
  list_ = TrashSheet::frame(this, QStringLiteral("Corbeille des pièces"));
  refresh();
}

void PiecesCorbeilleSheet::refresh() {
  // Cleared before the read, so that a failure shows its error line alone instead of under
  // outdated rows.
  form_fields::clear(list_);
  std::vector<SqlRow> rows;
  try {
    rows = repo_->deleted();
  } catch (const std::exception& e) {
    list_->addWidget(new QLabel(errorLine(e)));
    return;
  }
  if (rows.empty()) {
    auto* none = new QLabel(QStringLiteral("Corbeille vide."));
    none->setObjectName("corbeilleVide");
    none->setAlignment(Qt::AlignCenter);
    none->setMinimumHeight(80);
    list_->addWidget(none);
    return;
  }
  const AppTheme& theme = appTheme();
  for (const SqlRow& row : rows) {
    const QString id = row.value("id").toString();
    const QString nom = row.value("nom").toString();
    auto* tile = new QWidget;
    tile->setObjectName("corbeilleTile");
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(0, 6, 0, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(form_fields::text(nom, "titleSmall"));
    texts->addWidget(form_fields::text(row.value("niveau").toString() + QStringLiteral(" · ") +
                                           text_format::french(row.value("surface_nette").toDouble(), 2) +
                                           QStringLiteral(" m²"),
                                       "bodySmall"));
    line->addLayout(texts, 1);
    auto* restoreButton = new QToolButton;
    restoreButton->setObjectName("restaurer");
    restoreButton->setToolTip(QStringLiteral("Restaurer"));
    restoreButton->setIcon(MaterialIcons::icon("restore", 22, theme.semantic.success));
    auto* purgeButton = new QToolButton;
    purgeButton->setObjectName("supprimerDefinitivement");
    purgeButton->setToolTip(QStringLiteral("Supprimer définitivement"));
    purgeButton->setIcon(MaterialIcons::icon("delete_forever", 22, theme.semantic.danger));
    line->addWidget(restoreButton);
    line->addWidget(purgeButton);
    // Captured by value: row, id and nom are gone by the time a button is clicked.
    connect(restoreButton, &QToolButton::clicked, this, [this, id] { restore(id); });
    connect(purgeButton, &QToolButton::clicked, this, [this, id, nom] { purge(id, nom); });
    list_->addWidget(tile);
  }
}

void PiecesCorbeilleSheet::restore(const QString& pieceId) {
  // A failure returns before the refresh, so the tile stays in the list and the user can try
  // again.
  try {
    repo_->restore(pieceId);
  } catch (const std::exception& e) {
    SnackBar::showMessage(this, errorLine(e));
    return;
  }
  refresh();
}

void PiecesCorbeilleSheet::purge(const QString& pieceId, const QString& nom) {
  // The answer to the dialog may come after the sheet is destroyed. The guarded pointer is null by
  // then, so the callback tests it before it touches the repository or the list.
  QPointer<PiecesCorbeilleSheet> self(this);
  confirmAction(
      this, QStringLiteral("Supprimer définitivement ?"), QStringLiteral("Supprimer"),
      [self, pieceId] {
        if (!self) return;
        try {
          self->repo_->purge(pieceId);
        } catch (const std::exception& e) {
          SnackBar::showMessage(self, errorLine(e));
          return;
        }
        self->refresh();
      },
      QStringLiteral("« %1 » sera perdue pour de bon.").arg(nom), true);
}

void showPiecesCorbeilleSheet(QWidget* context, ProviderScope& scope, const QString& missionId) {
  try {
    // The repository is obtained inside the try too, so a failure there is told over context, with
    // no sheet opened. A failure to read the rooms does not arrive here: refresh(), run by the
    // constructor, catches it and the sheet opens with the error line.
    BottomSheet::open(context, new PiecesCorbeilleSheet(scope, scope.read(mesurageRepoProvider, missionId)));
  } catch (const std::exception& e) {
    SnackBar::showMessage(context, errorLine(e));
  }
}
