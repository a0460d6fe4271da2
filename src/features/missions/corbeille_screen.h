#pragma once

#include <memory>
#include <optional>

#include "data/db/row_list.h"
#include "data/db/tables/missions_table.h"

#include "shared/keyed_widgets.h"
#include "shared/page_scaffold.h"
#include "features/missions/mission_navigation.h"

class ProviderScope;
class QScrollArea;
class RefreshWhenShown;

// The missions in the trash, most recently deleted first, each restorable. The page
// follows its data in place: a tile is made only for a mission new to the trash or
// whose texts changed; not shown, the page waits until shown again.
class CorbeilleScreen : public PageScaffold {
  Q_OBJECT
 public:
  CorbeilleScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, QWidget* parent = nullptr);

  // The confirmation, then the restore.
  void askRestore(const QString& missionId);
  // How many times the page was made whole, for tests.
  int builds() const { return builds_; }
  // How many times the page looked at its rows again, for tests.
  int passes() const { return passes_; }

 private:
  void rebuild();
  QWidget* tile(const Mission& m, const QString& subtitle);
  ProviderScope& scope_;
  std::shared_ptr<MissionNavigation> nav_;
  RefreshWhenShown* refresh_;
  InPlaceContent content_;
  std::unique_ptr<KeyedWidgets> tiles_;
  int builds_ = 0;
  int passes_ = 0;
  std::optional<RowList<Mission>> shownTrash_;  // the rows of the last pass
};
