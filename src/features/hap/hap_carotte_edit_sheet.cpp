/*
 * Edits one core and its layers in a bottom sheet, then merges the edits into the stored JSON. The
 * fields write straight into carotte_, a working copy, while opened_ keeps the core as it was
 * shown; noteEdit() tells the edit session which key was touched. On saving, the session calls the
 * save function with a closure over both copies and the touched keys, and overStored() applies
 * them to whatever is stored by then. Changes to the layers or photos go through rebuild(), which
 * makes the rows again from carotte_.
 */
#include "features/hap/hap_carotte_edit_sheet.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "features/hap/hap_carottes.h"
#include "features/shared/control_card_parts.h"
#include "features/shared/dossier_page.h"
#include "features/shared/survey_widgets.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/number_field.h"
#include "shared/random.h"
#include "shared/material_icons.h"
#include "shared/photo_thumb.h"
#include "shared/section_header.h"
#include "shared/sheet_header.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"

namespace {

// Start of the touched keys that belong to a layer. coucheField() writes them and overStored()
// takes them apart, so both must keep the same form.
const QString kCouchesField = QStringLiteral("couches/");

QString idOf(const Json& couche) { return couche.is_object() ? hap::text(couche, "id") : QString(); }

// The chips' captions keep their size in points (the sheet's own size, above the theme's).
const AppStyleRules carotteRules([](const AppTheme&) {
  // The rules are tied to the sheet's object name, so the constructor's setObjectName() must keep
  // the same text for them to apply.
  return QStringLiteral("#hapCarotteEditSheet QLabel[chipsCaption=\"true\"] { font-size: 12pt; }\n"
                        "#hapCarotteEditSheet QLabel#coucheTitre { font-weight: 700; }");
});

}  // namespace

BottomSheet* HapCarotteEditSheet::open(DossierPage* page, const Json& carotte, std::function<void(const Apply&)> save) {
  auto* content = new HapCarotteEditSheet(page, carotte, std::move(save));
  BottomSheet* sheet = BottomSheet::open(page, content);
  sheet->setDraggableHeight(0.92, 0.25, 0.95);
  auto* button = new QPushButton(QStringLiteral("Enregistrer"));
  button->setObjectName("enregistrerCarotte");
  button->setProperty("variant", "filled");
  content->layout()->addWidget(button);
  QObject::connect(button, &QPushButton::clicked, sheet, [sheet, content] {
    // With nothing to store the sheet just closes. Otherwise it closes only if submit() succeeds;
    // if not, it stays open with the edits still in it.
    if (!content->session_->isDirty() || content->session_->submit()) sheet->done(1);
  });
  // Nobody can be asked any more: the edits are stored.
  QObject::connect(page, &QObject::destroyed, sheet, [sheet, content] {
    // Qt emits destroyed() before it deletes an object's children, so the content can still be
    // used here even when the page owns the sheet. The flush comes before done(), while the
    // session is sure to be there.
    content->session_->flush();
    sheet->done(BottomSheet::kDismissed);
  });
  return sheet;
}

HapCarotteEditSheet::HapCarotteEditSheet(DossierPage* page, const Json& carotte, std::function<void(const Apply&)> save)
    : page_(page), opened_(carotte), session_(new EditSession(this, [this, save] {
        // The closure takes copies of both cores and of the keys, so it can be applied to the
        // stored core without reading the sheet again.
        save([opened = opened_, edited = carotte_, touched = session_->touchedKeys()](const Json& stored) {
          return overStored(stored, opened, edited, touched);
        });
      })) {
  session_->begin(false);
  // A layer is known by its id while layers come and go in the sheet.
  if (auto couches = opened_.find("couches"); couches != opened_.end() && couches->is_array())
    for (Json& couche : *couches)
      if (couche.is_object() && hap::text(couche, "id").isEmpty()) couche["id"] = json::str(newUuid());
  // Copied only after the ids are given, so both sides name each layer alike. With ids made after
  // the copy, overStored() would take every such layer for one removed and one added.
  carotte_ = opened_;
  setObjectName("hapCarotteEditSheet");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 8, 20, 24);
  outer->setSpacing(12);
  // Photos are kept as two slots, "Avant" and "Après".
  Json& photos = carotte_["photos"];
  if (!photos.is_array()) photos = Json::array();
  while (photos.size() < 2) photos.push_back(nullptr);
  rebuild();
}

QWidget* HapCarotteEditSheet::textField(Json& object, const char* key, const QString& label, const QString& name) {
  auto* edit = new QLineEdit(hap::text(object, key));
  edit->setObjectName(name);
  // The handler keeps the address of the JSON object. Adding or removing a layer can move the
  // elements of the array, so each such change must be followed by rebuild(), which makes fields
  // with fresh addresses.
  Json* target = &object;
  const std::string k = key;
  // textEdited comes from typing only, not from setText(), so filling the field from code stores
  // nothing and marks nothing as touched.
  connect(edit, &QLineEdit::textEdited, this, [this, target, k](const QString& t) {
    (*target)[k] = json::str(t);
    noteEdit(target, k);
  });
  return form_fields::labelled(label, edit);
}

QWidget* HapCarotteEditSheet::numberField(Json& object, const char* key, const QString& label, const QString& name,
                                          double min, double max) {
  auto* field = new NumberField(NumberField::Kind::Measure, name);
  field->setRange(min, max);
  field->setText(hap::text(object, key));
  Json* target = &object;
  const std::string k = key;
  connect(field, &NumberField::valueEdited, this,
          [this, target, k](std::optional<double> v) {
            (*target)[k] = v.value_or(0.0);
            noteEdit(target, k);
          });
  return form_fields::labelled(label, field);
}

QWidget* HapCarotteEditSheet::chipsField(Json& object, const char* key, const QString& label,
                                         const QStringList& options, const QString& name) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* caption = new QLabel(label);
  caption->setProperty("chipsCaption", true);
  col->addWidget(caption);
  auto* chips = new ChoiceChips(options);
  chips->setObjectName(name);
  chips->setSelected(hap::text(object, key));
  Json* target = &object;
  const std::string k = key;
  connect(chips, &ChoiceChips::chosen, this, [this, target, k](const QString& value) {
    (*target)[k] = json::str(value);
    noteEdit(target, k);
  });
  col->addWidget(chips);
  return box;
}

QWidget* HapCarotteEditSheet::photoSlot(int slot) {
  const Json& value = carotte_["photos"][slot];
  const QString stored = value.is_string() ? json::qstr(value.get<std::string>()) : QString();
  if (!stored.isEmpty()) {
    auto* thumb = new PhotoThumb(stored, [this, slot] {
      // The slot is set to null and not erased: erasing "Avant" would move "Après" into its place.
      carotte_["photos"][slot] = nullptr;
      session_->changedField(QStringLiteral("photos/%1").arg(slot));
      rebuild();
    });
    thumb->setObjectName(slot == 0 ? "photoAvant" : "photoApres");
    return thumb;
  }
  auto* button = new QPushButton(MaterialIcons::icon("photo_camera", 18, appTheme().scheme.primary),
                                 slot == 0 ? QStringLiteral("Avant") : QStringLiteral("Après"));
  button->setObjectName(slot == 0 ? "boutonAvant" : "boutonApres");
  connect(button, &QPushButton::clicked, this, [this, slot] {
    const QString prefix = hap::photoPrefix(hap::text(carotte_, "reference"), slot == 0 ? "avant" : "apres");
    // The photo may arrive after the sheet is gone. The guarded pointer is null by then, and the
    // path is dropped instead of being written into a deleted object.
    QPointer<HapCarotteEditSheet> self(this);
    pickDossierPhoto(
        page_, prefix,
        [self, slot](const QString& path) {
          if (!self) return;
          self->carotte_["photos"][slot] = json::str(path);
          self->session_->changedField(QStringLiteral("photos/%1").arg(slot));
          self->rebuild();
        },
        session_);
  });
  return button;
}

QWidget* HapCarotteEditSheet::coucheCard(int index) {
  Json& couche = carotte_["couches"][index];
  QVBoxLayout* col = nullptr;
  QFrame* card = survey_widgets::card("coucheCard", &col);
  // Layer cards all share the same object names, so this property is what tells one card from
  // another.
  card->setProperty("index", index);
  auto* head = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Couche ") + hap::text(couche, "numero"));
  title->setObjectName("coucheTitre");
  head->addWidget(title, 1);
  // The last layer has no delete button, since a core keeps at least one; overStored() holds to
  // the same rule when it merges.
  if (carotte_["couches"].size() > 1) {
    QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer la couche", appTheme().semantic.danger, 20);
    del->setObjectName("supprimerCouche");
    // Asked first: once a layer is gone, the next one's delete comes under the pointer.
    connect(del, &QToolButton::clicked, this, [this, index] {
      const QString numero = hap::text(carotte_["couches"][index], "numero");
      confirmAction(this, QStringLiteral("Supprimer la couche %1 ?").arg(numero), QStringLiteral("Supprimer"),
                    [this, index] {
                      // The index stays right until here because each add or delete makes the
                      // cards again with new indexes. The new value replaces the whole core, so
                      // the old fields' addresses are stale until rebuild() has run.
                      carotte_ = hap::withoutCouche(carotte_, index);
                      // No key is named for a removal: overStored() finds it by comparing the
                      // layer ids of the two copies.
                      session_->changed();
                      rebuild();
                    },
                    QStringLiteral("Les couches suivantes seront renumérotées."), true);
    });
    head->addWidget(del);
  }
  col->addLayout(head);

  // The chips and the free field write the same key: each follows the other.
  QWidget* revetementChips = chipsField(couche, "revetement", "Revêtement", hap::kRevetements, "revetementChips");
  col->addWidget(revetementChips);
  QWidget* libre = textField(couche, "revetement", "Revêtement (libre)", "revetementLibre");
  col->addWidget(libre);
  auto* chips = revetementChips->findChild<ChoiceChips*>();
  auto* edit = libre->findChild<QLineEdit*>();
  // setText() does not emit textEdited, so a chosen chip fills the field without setting off the
  // line below or a second write of the key.
  connect(chips, &ChoiceChips::chosen, edit, &QLineEdit::setText);
  connect(edit, &QLineEdit::textEdited, chips, [chips](const QString& t) { chips->setSelected(t); });

  col->addWidget(numberField(couche, "epaisseur_mm", "Épaisseur (mm)", "epaisseur", 0, NumberField::bounds(NumberField::Kind::Thickness).max));
  col->addWidget(chipsField(couche, "analyse_amiante", "Analyse amiante", hap::kAnalyses, "analyseAmiante"));
  col->addWidget(
      chipsField(couche, "conclusion_amiante", "Conclusion amiante", hap::kConclusionsAmiante, "conclusionAmiante"));
  col->addWidget(chipsField(couche, "analyse_hap", "Analyse HAP", hap::kAnalyses, "analyseHap"));
  col->addWidget(chipsField(couche, "conclusion_hap", "Conclusion HAP", hap::kConclusionsHap, "conclusionHap"));
  col->addWidget(textField(couche, "conclusion_hct", "Conclusion HCT", "conclusionHct"));
  col->addWidget(textField(couche, "pv_analyse", "PV analyse", "pvAnalyse"));
  col->addWidget(textField(couche, "commentaire", "Commentaire", "commentaire"));
  return card;
}

void HapCarotteEditSheet::noteEdit(const Json* object, const std::string& key) {
  // Objects are told apart by address, not by content. The core's address field is noted as
  // "adresse"; "pv_analyse" of a layer with id "a1" becomes "couches/a1/pv_analyse".
  if (object == &carotte_) return session_->changedField(json::qstr(key));
  for (const Json& couche : carotte_["couches"])
    if (object == &couche) return session_->changedField(coucheField(couche, key));
  // Reached when the object is neither the core nor one of its layers: the edit is still reported,
  // without a key.
  session_->changed();
}

void HapCarotteEditSheet::rebuild() {
  // The old rows go once the event that asked for this is over. The field or button
  // that has the focus lets it go first: hidden with it, Qt would hand it to the next
  // field and scroll the sheet there.
  QString focused;
  // Null the first time, when the constructor calls this and there are no old rows to put away.
  if (holder_) {
    if (QWidget* f = QApplication::focusWidget(); f && holder_->isAncestorOf(f)) {
      focused = f->objectName();
      f->clearFocus();
    }
    holder_->hide();
    holder_->deleteLater();
  }
  holder_ = new QWidget;
  list_ = new QVBoxLayout(holder_);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(12);
  // Inserted at the top because open() adds the "Enregistrer" button to the same layout; appended,
  // the new rows would end up below it.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, holder_);
  const AppTheme& theme = appTheme();
  list_->addWidget(new SheetHeader("layers", [](const AppTheme& t) { return t.semantic.success; },
                                   hap::text(carotte_, "reference"), {}));

  auto* done = new SwitchTile(QStringLiteral("Carotte faite"));
  done->setObjectName("carotteFaite");
  done->setChecked(hap::isDone(carotte_));
  connect(done, &SwitchTile::toggled, this, [this](bool on) {
    carotte_["done"] = on;
    session_->changedField(QStringLiteral("done"));
  });
  list_->addWidget(done);

  list_->addWidget(textField(carotte_, "reference", "Référence", "reference"));
  list_->addWidget(numberField(carotte_, "lat", "Latitude", "lat", -90, 90));
  list_->addWidget(numberField(carotte_, "lng", "Longitude", "lng", -180, 180));
  list_->addWidget(textField(carotte_, "adresse", "Adresse", "adresse"));
  list_->addWidget(textField(carotte_, "cp", "CP", "cp"));
  list_->addWidget(textField(carotte_, "commune", "Commune", "commune"));
  list_->addWidget(textField(carotte_, "precision", "Précision localisation", "precision"));
  list_->addWidget(textField(carotte_, "date_prelevement", "Date prélèvement", "datePrelevement"));
  list_->addWidget(textField(carotte_, "heure_prelevement", "Heure", "heurePrelevement"));

  auto* photosTitle = new QLabel(QStringLiteral("Photos (avant / après)"));
  photosTitle->setProperty("semibold", true);
  list_->addWidget(photosTitle);
  auto* photos = new QWidget;
  auto* photoRow = new QHBoxLayout(photos);
  photoRow->setContentsMargins(0, 0, 0, 0);
  photoRow->setSpacing(12);
  for (int slot = 0; slot < 2; ++slot) photoRow->addWidget(photoSlot(slot));
  photoRow->addStretch(1);
  list_->addWidget(photos);

  Json& couches = carotte_["couches"];
  // Made an array before the cards are built: the add button and coucheCard() index into it.
  // Nothing may be added to it during the loop below, as the cards keep addresses of its elements.
  if (!couches.is_array()) couches = Json::array();
  auto* ajouter = new QPushButton(MaterialIcons::icon("add", 18, theme.scheme.onPrimary), QStringLiteral("Couche"));
  ajouter->setObjectName("ajouterCouche");
  ajouter->setProperty("variant", "filled");
  connect(ajouter, &QPushButton::clicked, this, [this] {
    // The new layer takes the next number: with two layers present it is numbered 3. The push may
    // move the other layers in memory, hence the rebuild just after.
    carotte_["couches"].push_back(hap::defaultCouche(int(carotte_["couches"].size()) + 1));
    session_->changed();
    rebuild();
  });
  list_->addWidget(new SectionHeader(QString("Couches (%1)").arg(couches.size()), {ajouter}));
  for (int i = 0; i < int(couches.size()); ++i)
    if (couches[i].is_object()) list_->addWidget(coucheCard(i));
  // The same button or field again ("Couche" tapped keeps the keyboard on it).
  if (!focused.isEmpty())
    if (const auto same = holder_->findChildren<QWidget*>(focused); same.size() == 1) same.first()->setFocus();
}

QString HapCarotteEditSheet::coucheField(const Json& couche, const std::string& key) {
  // The id is used rather than the position, so the key still names the right layer after others
  // are added or removed.
  return kCouchesField + idOf(couche) + QLatin1Char('/') + json::qstr(key);
}

Json HapCarotteEditSheet::overStored(const Json& stored, const Json& opened, const Json& edited,
                                     const QStringList& touched) {
  // The stored core may have changed since the sheet opened, so it is the base of the result and
  // only what was touched here is laid over it. Edits made elsewhere to other fields survive.
  QStringList coreFields;
  QHash<QString, QStringList> coucheFields;  // by layer id
  bool photos = false;
  for (const QString& field : touched) {
    if (!field.startsWith(kCouchesField)) {
      coreFields << field;
      photos = photos || field.startsWith(QLatin1String("photos/"));
      continue;
    }
    const QString rest = field.mid(kCouchesField.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // For "couches/a1/epaisseur_mm" the rest is "a1/epaisseur_mm" and the slash is at 2, giving
    // layer "a1" and field "epaisseur_mm". A layer without id has its slash at 0 and is skipped:
    // it counts as new and is added whole further down.
    if (slash > 0) coucheFields[rest.left(slash)] << rest.mid(slash + 1);
  }
  Json out = EditSession::mergeTouched(stored, edited, coreFields);
  // Photos are kept as two slots, "Avant" and "Après".
  if (photos && out["photos"].is_array())
    while (out["photos"].size() < 2) out["photos"].push_back(nullptr);

  const Json& openedCouches = hap::couchesOf(opened);
  const Json& editedCouches = hap::couchesOf(edited);
  QStringList openedIds;
  for (const Json& couche : openedCouches) openedIds << idOf(couche);
  // Built in the order of editedCouches, one entry per layer, because the loops below use the same
  // index for both.
  QStringList editedIds;
  for (const Json& couche : editedCouches) editedIds << idOf(couche);
  const bool added = std::any_of(editedIds.begin(), editedIds.end(),
                                 [&](const QString& id) { return id.isEmpty() || !openedIds.contains(id); });
  const bool removed = std::any_of(openedIds.begin(), openedIds.end(),
                                   [&](const QString& id) { return !editedIds.contains(id); });
  // With no layer added, removed or edited, the stored layers are returned exactly as they are,
  // numbers included.
  if (!added && !removed && coucheFields.isEmpty()) return out;
  if (!out["couches"].is_array()) out["couches"] = Json::array();
  Json& couches = out["couches"];
  // Layers read again from an older core's flat fields get new ids each time: there the
  // place they were shown at names them.
  const bool madeAgain = std::none_of(couches.begin(), couches.end(), [&](const Json& c) {
    const QString id = idOf(c);
    return !id.isEmpty() && openedIds.contains(id);
  });
  const auto storedAt = [&](const QString& id) {
    for (size_t i = 0; i < couches.size(); ++i)
      if (idOf(couches[i]) == id) return int(i);
    const qsizetype openedAt = openedIds.indexOf(id);
    // Opened as a, b and stored now as x, y: no id matches, so b is found by its place, 1. If one
    // opened id is still stored, places are not trusted and a missing id gives -1, meaning the
    // layer is gone.
    return madeAgain && openedAt >= 0 && openedAt < qsizetype(couches.size()) ? int(openedAt) : -1;
  };

  // A layer removed elsewhere meanwhile takes its edits with it.
  for (qsizetype i = 0; i < editedIds.size(); ++i) {
    const QStringList fields = coucheFields.value(editedIds[i]);
    // A layer added in the sheet has no stored counterpart to edit; it is appended whole below
    // with its fields already filled in.
    if (fields.isEmpty() || !openedIds.contains(editedIds[i])) continue;
    const int at = storedAt(editedIds[i]);
    if (at < 0) continue;
    for (const QString& field : fields)
      if (auto it = editedCouches[i].find(json::str(field)); it != editedCouches[i].end())
        couches[at][json::str(field)] = *it;
  }
  // Positions are looked up before the array changes size. The additions that follow go at the
  // end, so these positions stay right.
  std::vector<int> gone;
  for (const QString& id : openedIds)
    if (!editedIds.contains(id))
      if (const int at = storedAt(id); at >= 0) gone.push_back(at);
  // New layers are added before the old ones are erased, because the erasing stops at one layer.
  // If a was replaced by b, the array goes from a to a, b and then to b; in the other order a
  // would be kept.
  for (qsizetype i = 0; i < editedIds.size(); ++i)
    if (editedIds[i].isEmpty() || !openedIds.contains(editedIds[i])) couches.push_back(editedCouches[i]);
  // Erased from the highest position down, so that an erase does not shift those still to come:
  // for 0 and 2, position 2 goes first and 0 still names the same layer.
  std::sort(gone.begin(), gone.end(), std::greater<>());
  // The sort has put equal positions side by side, as unique() needs. A position met twice would
  // otherwise erase a second layer.
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  // As in the sheet, a core keeps at least one layer.
  for (int at : gone)
    if (couches.size() > 1) couches.erase(couches.begin() + at);
  // Numbers follow the final order, so this runs last: after layer 2 of 1, 2, 3 is removed, the
  // remaining two become 1 and 2. Edits to a layer's fields alone leave the stored numbers as they
  // are.
  if (added || !gone.empty()) {
    int numero = 1;
    for (Json& couche : couches)
      if (couche.is_object()) couche["numero"] = numero++;
  }
  return out;
}
