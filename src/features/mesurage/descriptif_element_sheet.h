#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "features/mesurage/descriptif_materiaux.h"

class ChoiceChips;
class EditSession;
class MesurageRepository;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SuggestField;

// The sheet that adds one element to a room's description, or edits one: its kind, an
// extra's label, its position mark (when adding, each tap on a mark queues one more
// element) and its description. Its button writes it; leaving the sheet otherwise stores
// an edited element and asks "Abandonner ce nouvel élément ?" for a new one typed.
class DescriptifElementSheet : public QWidget {
  Q_OBJECT
 public:
  // onSaved runs after the room was written.
  static DescriptifElementSheet* open(QWidget* context, std::shared_ptr<MesurageRepository> repo,
                                      const QString& pieceId, const std::optional<descriptif::Element>& edited,
                                      std::function<void()> onSaved);

  QString kind() const { return kind_; }
  void setKind(const QString& kind);
  // A tap on a mark chip: queued when adding, chosen when editing.
  void tapMark(const QString& mark);
  const QStringList& queuedMarks() const { return queued_; }
  SuggestField* description() const { return description_; }
  QLineEdit* labelField() const { return label_; }
  QPushButton* saveButton() const { return save_; }
  // Writes the element; false after saying why.
  bool save();
  EditSession* edits() const { return edits_; }

 Q_SIGNALS:
  // The element is about to be written, then was.
  void storing();
  void saved();

 private:
  DescriptifElementSheet(std::shared_ptr<MesurageRepository> repo, QString pieceId,
                         std::optional<descriptif::Element> edited);
  void buildKindPart();
  void refreshQueue();
  // Writes the element into the room; throws when it cannot.
  void store();

  std::shared_ptr<MesurageRepository> repo_;
  const QString pieceId_;
  const std::optional<descriptif::Element> edited_;
  QString kind_;
  QString mark_;
  QStringList queued_;
  QString labelText_;
  QString valueText_;

  EditSession* edits_ = nullptr;
  QVBoxLayout* kindPart_ = nullptr;
  QLineEdit* label_ = nullptr;
  SuggestField* description_ = nullptr;
  ChoiceChips* markChoice_ = nullptr;
  QWidget* queueBox_ = nullptr;
  QPushButton* save_ = nullptr;
};
