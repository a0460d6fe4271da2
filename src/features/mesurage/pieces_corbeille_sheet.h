#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class MesurageRepository;
class ProviderScope;
class QVBoxLayout;

// The rooms in the trash, newest deletion first, each to restore or delete for good.
// The list follows its own actions; each of them bumps the dossier counter.
class PiecesCorbeilleSheet : public QWidget {
  Q_OBJECT
 public:
  PiecesCorbeilleSheet(ProviderScope& scope, std::shared_ptr<MesurageRepository> repo, QWidget* parent = nullptr);
  void refresh();
  void restore(const QString& pieceId);
  // Asks, then deletes the room for good.
  void purge(const QString& pieceId, const QString& nom);

 private:
  ProviderScope& scope_;
  std::shared_ptr<MesurageRepository> repo_;
  QVBoxLayout* list_;
};

void showPiecesCorbeilleSheet(QWidget* context, ProviderScope& scope, const QString& missionId);
