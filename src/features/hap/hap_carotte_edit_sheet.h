#pragma once

#include <QWidget>

#include <functional>

#include "shared/json.h"

class BottomSheet;
class DossierPage;
class QVBoxLayout;

// The sheet that edits one core and its layers. It works on a copy: "Enregistrer" hands
// the edited core to onSaved and closes; closing it otherwise changes nothing.
class HapCarotteEditSheet : public QWidget {
  Q_OBJECT
 public:
  static BottomSheet* open(DossierPage* page, const Json& carotte, std::function<void(const Json&)> onSaved);

  const Json& carotte() const { return carotte_; }

 private:
  HapCarotteEditSheet(DossierPage* page, const Json& carotte);
  void rebuild();
  QWidget* textField(Json& object, const char* key, const QString& label, const QString& name);
  QWidget* numberField(Json& object, const char* key, const QString& label, const QString& name, double min, double max);
  QWidget* chipsField(Json& object, const char* key, const QString& label, const QStringList& options,
                      const QString& name);
  QWidget* photoSlot(int slot);
  QWidget* coucheCard(int index);

  DossierPage* page_;
  Json carotte_;
  QWidget* holder_ = nullptr;
  QVBoxLayout* list_ = nullptr;
};
