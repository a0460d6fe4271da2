#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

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

  // The key a field of a layer is touched by, in the sheet's session: the layer goes by
  // its id, which stays while layers are added or removed around it.
  static QString coucheField(const Json& couche, const std::string& key);
  // `stored` (the core as stored now) with the sheet's edits laid over it: the fields
  // touched, and the layers added to or removed from `opened` (the core as the sheet
  // first showed it) in `edited` (the sheet's copy). What was written elsewhere meanwhile
  // (placed on the map, ticked) stays everywhere else.
  static Json overStored(const Json& stored, const Json& opened, const Json& edited, const QStringList& touched);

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
  // The core as first shown, and the sheet's copy.
  Json opened_;
  Json carotte_;
  EditSession* session_;
  QWidget* holder_ = nullptr;
  QVBoxLayout* list_ = nullptr;
};
