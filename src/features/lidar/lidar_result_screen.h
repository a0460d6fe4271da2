#pragma once

#include <QString>
#include <QVariantMap>

#include "shared/page_scaffold.h"
#include "shared/json.h"

class ProviderScope;
class QPushButton;

// Reviews a fresh room scan (plan, measures, walls, openings) and stores it into the room.
class LidarResultScreen : public PageScaffold {
  Q_OBJECT
 public:
  LidarResultScreen(ProviderScope& scope, const QString& missionId, const QString& pieceId,
                    const QVariantMap& scanData, QWidget* parent = nullptr);

  const Json& scan() const { return scan_; }
  // Writes the scan into the room and closes; a message when it cannot.
  void save();
  QPushButton* saveButton() const { return save_; }

 private:
  QWidget* buildBody();
  ProviderScope& scope_;
  QString missionId_;
  QString pieceId_;
  Json scan_;
  QPushButton* save_;
  bool saving_ = false;
};
