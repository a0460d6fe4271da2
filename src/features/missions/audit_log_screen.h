#pragma once

#include <QList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "shared/page_scaffold.h"
#include "features/missions/mission_navigation.h"

class ProviderScope;

// The change journal of one mission, or the latest changes of every mission.
// Read once when opened.
class AuditLogScreen : public PageScaffold {
  Q_OBJECT
 public:
  AuditLogScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, std::optional<QString> missionId,
                 QWidget* parent = nullptr);

  int rowCount() const { return rows_.size(); }

  // "dd/MM/yy\nHH:mm" in local time; nothing when the stored text does not read.
  static QString shownTimestamp(const QString& stored);

 private:
  QWidget* tile(const QVariantMap& row);
  QList<QVariantMap> rows_;
};
