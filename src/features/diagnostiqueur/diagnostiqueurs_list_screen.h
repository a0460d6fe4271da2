#pragma once

#include <memory>
#include <vector>

#include "shared/keyed_widgets.h"
#include "shared/page_scaffold.h"
#include "data/db/live_query.h"
#include "data/db/row_list.h"
#include "data/db/tables/diagnostiqueurs_table.h"
#include "data/db/written_rows.h"
#include "features/diagnostiqueur/diagnostiqueur_list_item.h"

class RefreshWhenShown;

// "Paramètres entreprise": the live profiles, leading to their form. A write patches,
// adds or removes only the cards of the profiles it names; not shown, the page waits
// until shown again.
class DiagnostiqueursListScreen : public PageScaffold {
  Q_OBJECT
 public:
  using Profiles = LiveQuery<RowList<Diagnostiqueur>>;
  explicit DiagnostiqueursListScreen(std::shared_ptr<Profiles> profiles, QWidget* parent = nullptr);
  // How many times the list was made whole, and how many cards were made, patched or
  // removed for the profiles written, for tests.
  int builds() const { return builds_; }
  int patches() const { return patches_; }

 Q_SIGNALS:
  // A location to show instead of this page ("/reglages/diagnostiqueurs/nouveau", ...).
  void navigate(const QString& location);

 private:
  void rebuild();
  void followWrites();
  QWidget* card(const DiagnostiqueurListItem& item);
  static QString shownOf(const DiagnostiqueurListItem& item);
  static void showItem(QWidget* card, const DiagnostiqueurListItem& item);
  std::shared_ptr<Profiles> profiles_;
  RefreshWhenShown* refresh_ = nullptr;
  InPlaceContent content_;
  std::unique_ptr<KeyedWidgets> cards_;
  WrittenRows written_;
  int builds_ = 0;
  int patches_ = 0;
};
