#pragma once

#include <memory>
#include <vector>

#include "shared/keyed_widgets.h"
#include "shared/page_scaffold.h"
#include "data/db/live_query.h"
#include "data/db/row_list.h"
#include "data/db/tables/diagnostiqueurs_table.h"
#include "features/diagnostiqueur/diagnostiqueur_list_item.h"

class RefreshWhenShown;

// "Paramètres entreprise": the live profiles, leading to their form. A write makes
// again only the cards of the profiles it changed; not shown, the page waits until
// shown again.
class DiagnostiqueursListScreen : public PageScaffold {
  Q_OBJECT
 public:
  using Profiles = LiveQuery<RowList<Diagnostiqueur>>;
  explicit DiagnostiqueursListScreen(std::shared_ptr<Profiles> profiles, QWidget* parent = nullptr);
  // How many times the list was made whole, for tests.
  int builds() const { return builds_; }

 Q_SIGNALS:
  // A location to show instead of this page ("/reglages/diagnostiqueurs/nouveau", ...).
  void navigate(const QString& location);

 private:
  void rebuild();
  QWidget* card(const DiagnostiqueurListItem& item);
  std::shared_ptr<Profiles> profiles_;
  RefreshWhenShown* refresh_ = nullptr;
  InPlaceContent content_;
  std::unique_ptr<KeyedWidgets> cards_;
  int builds_ = 0;
};
