#pragma once

#include <QList>
#include <QString>

#include "shared/page_scaffold.h"
#include "shared/json.h"

class EditSession;
class ProviderScope;
class QPushButton;
class QVBoxLayout;

// The rooms the assistant found, to check and correct before they become measured
// rooms of the mission.
class VoiceResultPreviewScreen : public PageScaffold {
  Q_OBJECT
 public:
  VoiceResultPreviewScreen(ProviderScope& scope, QString missionId, QList<Json> pieces, QWidget* parent = nullptr);

  const QList<Json>& pieces() const { return pieces_; }
  void addPiece();
  void removePiece(int index);
  // Creates one measured room per entry, then closes.
  void create();

  // The stored description of a room: the non-empty text fields, the numeric counters,
  // then the complete extras, in that order.
  static Json descriptifForStorage(const Json& descriptif);

 private:
  void rebuild();
  QWidget* pieceCard(int index);

  ProviderScope& scope_;
  const QString missionId_;
  QList<Json> pieces_;
  bool creating_ = false;
  QVBoxLayout* list_;
  QPushButton* createButton_;
  EditSession* edits_;
};
