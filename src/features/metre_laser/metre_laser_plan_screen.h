#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "features/metre_laser/metre_laser_room_list.h"
#include "features/metre_laser/metre_repository.h"
#include "shared/page_scaffold.h"

class MetreRepository;
class ProviderScope;
class QHBoxLayout;
class QDialog;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The laser floor plans of a mission's property: its levels, the closed rooms of the
// chosen level with their drawings and totals, and the ways to capture, assemble and view
// them. Rooms are renamed, deleted and given their ceiling height here.
class MetreLaserPlanScreen : public PageScaffold {
  Q_OBJECT
 public:
  MetreLaserPlanScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);
  ~MetreLaserPlanScreen() override;

  const QString& bienId() const { return bienId_; }
  const QString& niveauId() const { return niveauId_; }
  void selectNiveau(const QString& niveauId);
  // Reads the levels, rooms and doors again.
  void load();
  void renameRoom(const QVariantMap& room);
  void editCeilingHeight(const QVariantMap& room);
  void confirmDelete(const QVariantMap& room);
  // "Export PDF": the level's plan as an A3 PDF, handed to the user.
  void exportPdf();
  // The closed rooms' cards.
  MetreLaserRoomList* roomList() const { return list_; }

 private:
  void rebuild();
  void run(const QString& pieceId, MetreLaserRoomList::Action action);
  QList<QVariantMap> closedRooms() const;
  void pushRoute(const QString& sub, const QString& query, bool reload);
  MetreRepository& repo();

  ProviderScope& scope_;
  QString missionId_;
  std::unique_ptr<MetreRepository> repo_;
  QString bienId_;
  QList<QVariantMap> niveaux_;
  QString niveauId_;
  QList<QVariantMap> rooms_;
  QList<QVariantMap> doors_;

  QPushButton* addRoom_;
  QToolButton* export_;
  QPointer<QDialog> exporting_;
  QWidget* chipsRow_;
  QHBoxLayout* chips_;
  QVBoxLayout* content_;
  MetreLaserRoomsModel* model_;
  MetreLaserRoomList* list_;
};
