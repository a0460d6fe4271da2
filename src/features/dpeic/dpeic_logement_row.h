#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "data/db/sqlite_db.h"
#include "data/dossier/survey_table.h"

class DossierPage;
class DpeicRepository;
class NumberField;
class QLineEdit;
class QPushButton;

// One dwelling of the building screen: lot, door, storey, type and area edited in place
// and stored at once through the page's edits (a failed write keeps the text and is tried
// again on the way out), the position pill that opens the override choice, and deletion.
class DpeicLogementRow : public QWidget {
  Q_OBJECT
 public:
  DpeicLogementRow(std::shared_ptr<DpeicRepository> repo, SqlRow logement, SqlRow immeuble, DossierPage* page,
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
  // Stores the dwelling's columns now, through the page's edits of column.
  bool store(const QString& column, const ColumnValues& values);
  QString editKey(const QString& column) const { return "logement/" + id_ + "/" + column; }

  std::shared_ptr<DpeicRepository> repo_;
  SqlRow logement_;
  SqlRow immeuble_;
  QPointer<DossierPage> page_;
  QString id_;
  QPushButton* pill_ = nullptr;
  QLineEdit* lot_ = nullptr;
  QLineEdit* porte_ = nullptr;
  QLineEdit* etage_ = nullptr;
  QLineEdit* type_ = nullptr;
  NumberField* surface_ = nullptr;
};
