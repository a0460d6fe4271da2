#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "shared/json.h"

class QAbstractItemView;
class QCompleter;
class QLineEdit;
class QStandardItemModel;

// The companies found for a name being typed, in a pop-up list under the field: it
// covers the fields below instead of pushing them down, so nothing moves while typing.
// Keys keep going to the field; a click or Enter on a company picks it.
class CompanySuggestions : public QObject {
  Q_OBJECT
 public:
  // The line under a company's name (its number and town).
  using Subtitle = std::function<QString(const Json& company)>;
  CompanySuggestions(QLineEdit* field, Subtitle subtitle, QObject* parent = nullptr);

  // Shows these companies while the field has the focus; none hides the list.
  void show(const Json& companies);
  QAbstractItemView* popup() const;

 Q_SIGNALS:
  void picked(const Json& company);

 private:
  QLineEdit* field_;
  Subtitle subtitle_;
  QStandardItemModel* model_;
  QCompleter* completer_;
  Json companies_ = Json::array();
};
