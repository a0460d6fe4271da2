#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "features/dpeic/dpeic_sheet_fields.h"

class ChoiceChips;
class DossierPage;
class NumberField;
class ProviderScope;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
struct SqlRow;

// The edit form of one window or door type, shown in a bottom sheet over page. Each
// field stores its column at once through the page's edits and says so (written); a
// failed write keeps what was typed. The form is made once and follows the row in place:
// the shutter material comes and goes with the closing.
class MenuiserieSheet : public QWidget {
  Q_OBJECT
 public:
  // Fixed option lists; the stored value is the text shown.
  static const QStringList& poses();
  static const QStringList& materiaux();
  static const QStringList& vitrages();
  static const QStringList& fermetures();
  static const QStringList& materiauxVolet();

  MenuiserieSheet(ProviderScope& scope, DossierPage* page, const QString& missionId, const QString& menuiserieId,
                  QWidget* parent = nullptr);

  // Reads the row again and shows it; a row gone leaves the form empty.
  void showStored();

 Q_SIGNALS:
  void closeRequested();
  // A column was written.
  void written();

 private:
  bool set(const QString& column, const QVariant& value);
  void make(const SqlRow& row);
  ChoiceChips* choices(QVBoxLayout* into, const QString& label, const char* column, const QStringList& options,
                       const QString& current);

  ProviderScope& scope_;
  const QString missionId_;
  const QString menuiserieId_;
  const dpeic_fields::RowEdits edits_;
  QVBoxLayout* column_;
  bool made_ = false;
  QPointer<QLabel> header_;
  QHash<QString, QPointer<ChoiceChips>> chips_;
  QList<QPointer<NumberField>> numbers_;
  QPointer<QPlainTextEdit> notes_;
  // Where the shutter material goes when the type has a closing.
  QVBoxLayout* voletSlot_ = nullptr;
  QPointer<QWidget> volet_;
};
