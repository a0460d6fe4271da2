#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "shared/page_scaffold.h"
#include "services/providers.h"

class QToolButton;

// The read-only sheet of one property: its owner, its description, location
// and occupants, the missions that name it, and the way to start one.
class BienDetailScreen : public PageScaffold {
  Q_OBJECT
 public:
  BienDetailScreen(ProviderScope& scope, const QString& bienId, QWidget* parent = nullptr);

  QToolButton* editAction() const { return edit_; }
  QToolButton* deleteAction() const { return delete_; }
  // Asks, then marks the property deleted and goes back to the list.
  void deleteBien();

 Q_SIGNALS:
  void navigate(const QString& location);

 private:
  void rebuild();

  ProviderScope& scope_;
  QString bienId_;
  std::shared_ptr<LiveQuery<std::optional<Bien>>> bien_;
  std::shared_ptr<LiveQuery<RowMap<Client>>> clients_;  // refreshes the owner's name
  std::shared_ptr<LiveList<Mission>> missions_;
  QToolButton* edit_;
  QToolButton* delete_;
};
