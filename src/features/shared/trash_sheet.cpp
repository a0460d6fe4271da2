#include "features/shared/trash_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/bottom_sheet.h"
#include "shared/clock.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

QString deletedOnLine(const std::optional<QString>& stored) {
  QDateTime dt = stored ? timestamps::parseIso(*stored) : QDateTime();
  if (!dt.isValid()) dt = Clock::nowDateTime();
  return QStringLiteral("Supprimé le ") + dt.toLocalTime().toString("dd/MM/yyyy 'à' HH:mm");
}

TrashSheet* TrashSheet::open(QWidget* context, const QString& title, Read read, Restore restore) {
  auto* content = new TrashSheet(title, std::move(read), std::move(restore));
  BottomSheet::open(context, content);
  return content;
}

TrashSheet::TrashSheet(const QString& title, Read read, Restore restore)
    : read_(std::move(read)), restore_(std::move(restore)) {
  setObjectName("trashSheet");
  list_ = frame(this, title);
  refresh();
}

QVBoxLayout* TrashSheet::frame(QWidget* sheet, const QString& title) {
  auto* col = new QVBoxLayout(sheet);
  col->setContentsMargins(20, 8, 20, 24);
  col->setSpacing(8);
  auto* heading = new QLabel(title);
  heading->setProperty("sheetText", "title");
  col->addWidget(heading);
  auto* listBox = new QWidget;
  auto* list = new QVBoxLayout(listBox);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(2);
  col->addWidget(listBox);
  return list;
}

void TrashSheet::refresh() {
  form_fields::clear(list_);
  QList<TrashItem> items;
  try {
    items = read_();
  } catch (const std::exception& e) {
    list_->addWidget(new QLabel(errorLine(e)));
    return;
  }
  if (items.isEmpty()) {
    auto* none = new QLabel(QStringLiteral("La corbeille est vide."));
    none->setObjectName("corbeilleVide");
    none->setAlignment(Qt::AlignCenter);
    none->setMinimumHeight(80);
    list_->addWidget(none);
    return;
  }
  for (const TrashItem& item : items) {
    auto* tile = new QWidget;
    tile->setObjectName("corbeilleTile");
    tile->setProperty("itemId", item.id);
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(0, 6, 0, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(form_fields::text(item.title, "titleSmall"));
    texts->addWidget(form_fields::text(deletedOnLine(item.deletedAt), "bodySmall"));
    line->addLayout(texts, 1);
    auto* restoreButton = new QToolButton;
    restoreButton->setObjectName("restaurer");
    restoreButton->setText(QStringLiteral("Restaurer"));
    restoreButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    restoreButton->setIcon(MaterialIcons::icon("restore", 20, appTheme().semantic.success));
    connect(restoreButton, &QToolButton::clicked, this, [this, id = item.id] { restore(id); });
    line->addWidget(restoreButton);
    list_->addWidget(tile);
  }
}

void TrashSheet::restore(const QString& id) {
  try {
    restore_(id);
  } catch (const std::exception&) {
    SnackBar::showMessage(this, QStringLiteral("Restauration impossible : ") + errorText(std::current_exception()));
    return;
  }
  Q_EMIT restored(id);
  refresh();
}
