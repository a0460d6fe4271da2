#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class ClientFormModel;
class FormSectionCard;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The client's report-naming masks in the client form: one tile per diagnostic
// kind with its mask and the variables to insert.
class ClientNommageSection : public QWidget {
  Q_OBJECT
 public:
  // The variables offered, in order.
  static const QStringList& variables();

  explicit ClientNommageSection(ClientFormModel& model, QWidget* parent = nullptr);

  QLineEdit* maskField(const QString& type) const { return fields_.value(type); }
  FormSectionCard* tile(const QString& type) const { return tiles_.value(type); }
  bool isCustom(const QString& type) const;
  // Shows the form's masks.
  void refresh();

 private:
  // The chips that insert each variable into the mask of `type`.
  void addVariables(const QString& type, QVBoxLayout* content);
  ClientFormModel& model_;
  QHash<QString, QLineEdit*> fields_;
  QHash<QString, FormSectionCard*> tiles_;
  QHash<QString, QLabel*> badges_;
};
