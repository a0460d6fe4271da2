#pragma once

#include <QWidget>

#include <functional>

#include "features/hap/hap_carotte_edits.h"
#include "shared/json.h"

class BottomSheet;
class DossierPage;
class QVBoxLayout;

// The sheet that edits one core and its layers. It works on a copy: "Enregistrer" hands
// onSaved what lays the edits over the core as stored then, and closes; closing it
// otherwise changes nothing.
class HapCarotteEditSheet : public QWidget {
  Q_OBJECT
 public:
  using Apply = std::function<Json(const Json& stored)>;
  static BottomSheet* open(DossierPage* page, const Json& carotte, std::function<void(const Apply&)> onSaved);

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
  // A key of the core, or of one of its layers, was edited.
  void noteEdit(const Json* object, const std::string& key);

  DossierPage* page_;
  Json carotte_;
  HapCarotteEdits edits_;
  QWidget* holder_ = nullptr;
  QVBoxLayout* list_ = nullptr;
};
