#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class ChoiceChips;
class ChipWrap;
class EditSession;
class MesurageRepository;
class ProviderScope;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The content of the sheet that queues several new rooms (typed or suggested names, each
// on a level) and inserts them together. The queue is a new element of the sheet's edit
// session: only "Insérer les pièces" makes the rooms, and the sheet is never dismissed
// with names in it without "Abandonner ce nouvel élément ?".
class PieceMultiAddSheet : public QWidget {
  Q_OBJECT
 public:
  struct Pending {
    QString nom;
    QString niveau;
    bool operator==(const Pending&) const = default;
  };

  PieceMultiAddSheet(std::shared_ptr<MesurageRepository> repo, QStringList taken, QStringList suggestions,
                     QWidget* parent = nullptr);

  // Queues a name (trimmed; ignored when empty) on the selected level, numbered after the
  // rooms and the queued names that already use it.
  void addName(const QString& name);
  void selectLevel(const QString& level);
  // One more level after "R+5"…, selected at once.
  void addExtraLevel();
  void removePending(int index);
  void editPending(int index, const QString& nom, const QString& niveau);
  void addSuggestion(const QString& text);
  void removeSuggestion(const QString& text);
  // Inserts the queued rooms in order; a failure keeps the ones not inserted queued and
  // rethrows. Returns the number inserted.
  int insertPending();
  // Inserts through the session: false after "Enregistrement impossible : <cause>", the
  // rooms not inserted staying queued.
  bool submit();
  // The rooms inserted by this sheet.
  int inserted() const { return inserted_; }
  EditSession* edits() const { return edits_; }

  const QList<Pending>& pending() const { return pending_; }
  QStringList suggestions() const { return suggestions_; }
  QString selectedLevel() const { return level_; }
  QPushButton* insertButton() const { return insert_; }
  QLineEdit* nameField() const { return name_; }

 private:
  void refreshLevels();
  void refreshSuggestions();
  void refreshPending();
  void askNewSuggestion();
  void askRemoveSuggestion(const QString& text);
  void askEditPending(int index);
  // Names queued or typed are input the sheet would lose.
  void noteInput();

  std::shared_ptr<MesurageRepository> repo_;
  QStringList taken_;
  QStringList suggestions_;
  QString level_ = QStringLiteral("RDC");
  int extra_ = 0;
  QList<Pending> pending_;
  int inserted_ = 0;
  EditSession* edits_;

  ChoiceChips* levels_;
  QLineEdit* name_;
  ChipWrap* suggestionChips_;
  QWidget* pendingBox_;
  QVBoxLayout* pendingCol_;
  QPushButton* insert_;
};

// Opens the sheet over context; after rooms were inserted bumps the dossier counter and
// tells how many. closed runs when the sheet is gone.
void showPieceMultiAddSheet(QWidget* context, ProviderScope& scope, const QString& missionId,
                            std::function<void()> closed = {});
