#pragma once

#include <memory>

#include "shared/page_scaffold.h"
#include "features/missions/mission_navigation.h"

class ProviderScope;
class QScrollArea;

// The missions in the trash, most recently deleted first, each restorable.
class CorbeilleScreen : public PageScaffold {
  Q_OBJECT
 public:
  CorbeilleScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, QWidget* parent = nullptr);

  // The confirmation, then the restore.
  void askRestore(const QString& missionId);

 private:
  void rebuild();
  ProviderScope& scope_;
  std::shared_ptr<MissionNavigation> nav_;
};
