#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "data/db/sqlite_db.h"

class DpeicRepository;
class NumberField;
class QLineEdit;
class QPushButton;

// One dwelling of the building screen: lot, door, storey, type and area edited in place
// and written at once, the position pill that opens the override choice, and deletion.
class DpeicLogementRow : public QWidget {
  Q_OBJECT
 public:
  // Runs a write and reports its failure; false when it failed.
  using Writer = std::function<bool(const std::function<void()>&)>;
  DpeicLogementRow(std::shared_ptr<DpeicRepository> repo, SqlRow logement, SqlRow immeuble, Writer write,
                   QWidget* parent = nullptr);

  QString logementId() const { return id_; }
  // The building changed its lowest or highest level: the pill follows.
  void setImmeuble(const SqlRow& immeuble);
  // The dwelling and building as stored now, set into the fields without a write; the
  // field being typed in keeps its text.
  void showStored(const SqlRow& logement, const SqlRow& immeuble);
  QPushButton* pill() const { return pill_; }
  // Opens the sheet "Position de l'étage".
  void chooseOverride();
  // Another dwelling has the same lot: the software would mix them up.
  void setLotEnConflit(bool conflit);

  // Pill colours and labels by position.
  static QString pillLabel(const QString& position);
  static QColor pillColor(const QString& position);

 Q_SIGNALS:
  // After a deletion or an override: the list must be read again.
  void listChanged();
  void surfaceChanged();
  void lotChanged();

 private:
  QLineEdit* field(const QString& column, const QString& text, int width);
  void refreshPill();

  std::shared_ptr<DpeicRepository> repo_;
  SqlRow logement_;
  SqlRow immeuble_;
  Writer write_;
  QString id_;
  QPushButton* pill_ = nullptr;
  QLineEdit* lot_ = nullptr;
  QLineEdit* porte_ = nullptr;
  QLineEdit* etage_ = nullptr;
  QLineEdit* type_ = nullptr;
  NumberField* surface_ = nullptr;
};
