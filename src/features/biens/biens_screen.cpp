#include "features/biens/biens_screen.h"

#include "shared/refresh_when_shown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "features/biens/bien_display_address.h"
#include "features/biens/bien_texts.h"
#include "shared/floating_actions.h"
#include "shared/list_tile_delegate.h"
#include "shared/list_tile_model.h"
#include "shared/refresh_when_shown.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/unreadable_rows_banner.h"

BiensScreen::BiensScreen(ProviderScope& scope, QWidget* parent)
    : PageScaffold(QStringLiteral("Biens"), parent),
      biens_(scope.read(biensListProvider)),
      searchText_(scope.read(biensSearchProvider)) {
  setObjectName("biensScreen");
  // Made inside the holder that shows it: a tree filled and then moved is styled again.
  auto* column = new QWidget;
  QWidget* holder = floating_actions::holderFor(column, this);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  search_ = form_fields::searchField(QStringLiteral("Rechercher (adresse, ville, résidence…)"), column);
  search_->setObjectName("biensSearch");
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

  connect(this, &BiensScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
  connect(new_, &QPushButton::clicked, this, [this] { Q_EMIT navigate(QStringLiteral("/biens/nouveau")); });
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    const auto& biens = biens_->value();
    if (index.row() >= 0 && index.row() < static_cast<int>(biens.size()))
      Q_EMIT navigate("/biens/" + biens[static_cast<size_t>(index.row())].id);
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { searchText_->setValue(text); });
  // Hidden under a property's sheet, the list is laid out again once when shown.
  auto* whenShown = new RefreshWhenShown(this, [this] { refresh(); });
  connect(biens_.get(), &LiveQueryBase::updated, whenShown, &RefreshWhenShown::request);
  refresh();
}

void BiensScreen::refresh() {
  unreadable_->showCauses(biens_->unreadableRows());
  if (biens_->hasError()) {
    model_->reset(0, {});
    empty_->setText(QStringLiteral("Erreur : ") + biens_->error());
    states_->setCurrentWidget(empty_);
    return;
  }
  const int count = static_cast<int>(biens_->value().size());
  if (count == 0) {
    model_->reset(0, {});
    empty_->setText(QStringLiteral("Aucun bien"));
    states_->setCurrentWidget(empty_);
    return;
  }
  // The rows read the live list as it is when painted; it is replaced only before a new reset.
  model_->reset(count, [biens = biens_](int row) {
    // The live list may have moved on while the page waits to be shown.
    if (row >= static_cast<int>(biens->value().size())) return ListTile{};
    const Bien& b = biens->value()[static_cast<size_t>(row)];
    return ListTile{.icon = bien_texts::avatarIcon(b), .title = bienDisplayAddress(b), .subtitle = bien_texts::listSubtitle(b)};
  });
  states_->setCurrentWidget(list_);
}
