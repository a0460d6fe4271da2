#pragma once

#include <QWidget>

#include <functional>

#include "features/hap/hap_carotte_edits.h"
#include "shared/json.h"

class BottomSheet;
class DossierPage;
class EditSession;
class QVBoxLayout;

// The sheet that edits one stored core and its layers. It works on a copy through an edit
// session: "Enregistrer", and every other way out (Escape, a tap beside the sheet, the
// window closing, the page going away), hands save what lays the edits over the core as
// stored then. A save that fails (it throws) says "Enregistrement impossible : <cause>"
// and the sheet stays open with what was typed.
class HapCarotteEditSheet : public QWidget {
  Q_OBJECT
 public:
  using Apply = std::function<Json(const Json& stored)>;
  // save may run once the page is gone: it must not use it.
  static BottomSheet* open(DossierPage* page, const Json& carotte, std::function<void(const Apply&)> save);

  const Json& carotte() const { return carotte_; }
  EditSession* session() const { return session_; }

 private:
  HapCarotteEditSheet(DossierPage* page, const Json& carotte, std::function<void(const Apply&)> save);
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
  EditSession* session_;
  QWidget* holder_ = nullptr;
  QVBoxLayout* list_ = nullptr;
};
