/*
 * Edits one gas appliance, or collects a new one before it is stored. While newAppareil_ is new,
 * values go to unsaved_ and create() writes them when the session is submitted; afterwards they go
 * through storeStored() to the page's edit session. shownRow() hides that difference from the
 * display code. makePage() builds the widgets once, and showRooms() and showRow() fill them again
 * on later changes, so the page is not remade under the user's hands. valider() either submits the
 * new appliance and leaves, or just closes.
 */
#include "features/gaz/gaz_appareil_screen.h"

#include "data/db/sqlite_db.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/gaz/gaz_providers.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/survey_widgets.h"
#include "features/shared/control_card_parts.h"
#include "features/termites/termites_providers.h"
#include "shared/chips.h"
#include "shared/confirm_dialog.h"
#include "shared/material_icons.h"
#include "shared/form_fields.h"
#include "shared/mic_text_field.h"
#include "shared/number_field.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

// These words are both the chips' labels and the values stored in type_raccordement. Rewording one
// leaves rows stored with the old word without a matching chip.
const QStringList kRaccordements{"Non raccordé", "Raccordé", "Étanche"};
constexpr double kMaxPuissanceKw = 10000;

// Reads the photos column, a JSON array held as text. A column that holds no array gives an empty
// list, so callers can append to the result without a check.
QStringList photosOf(const QVariantMap& row) {
  const Json parsed = json::tryParse(row.value("photos").toString());
  QStringList out;
  if (parsed.is_array())
    for (const Json& p : parsed) out << json::textForm(p);
  return out;
}

// The counterpart of photosOf: an empty list is written as "[]".
QString photosText(const QStringList& photos) {
  Json arr = Json::array();
  for (const QString& p : photos) arr.push_back(json::str(p));
  return json::dump(arr);
}


}  // namespace

GazAppareilScreen::GazAppareilScreen(ProviderScope& scope, const QString& missionId,
                                     std::optional<QString> appareilId, QWidget* parent)
    : DossierPage(scope, missionId, parent),
      appareilId_(std::move(appareilId)),
      newAppareil_(new EditSession(this, [this] { create(); })) {
  setObjectName("gazAppareilScreen");
  // The member is tested, not the parameter, which was moved from in the initialiser list. No id
  // means a new appliance.
  newAppareil_->begin(!appareilId_);
  // Only a new appliance has something to lose on the way back, so only then does the session
  // stand between the user and close().
  if (!appareilId_) setBackHandler([this] { newAppareil_->leave([this] { close(); }); });
  valider_ = new QPushButton("Valider");
  valider_->setObjectName("valider");
  valider_->setProperty("variant", "text");
  connect(valider_, &QPushButton::clicked, this, &GazAppareilScreen::valider);
  addPageAction(valider_);
  rebuild();
}

bool GazAppareilScreen::holdsNewElement() const { return newAppareil_->holdsNewElement(); }

void GazAppareilScreen::valider() {
  if (newAppareil_->isNew()) {
    // The type is the one value required, because create() passes it to addAppareil. The other
    // fields may stay empty.
    if (unsaved_.value("type_appareil").toString().isEmpty()) {
      SnackBar::showMessage(this, kChoisirType);
      return;
    }
    // On failure the page stays open with its values still in unsaved_, ready for another try.
    if (!newAppareil_->submit()) return;
    // Told to the other screens: this one goes, and builds only if it stays.
    bumpOthers();
    Router* router = Router::of(this);
    // When there is no router, or it does not remove the page, the page stays and has to refresh
    // itself, now as an existing appliance.
    if (!router || !router->pop(this)) bump();
    return;
  }
  close();
}

void GazAppareilScreen::create() {
  auto repo = scope_.read(gazRepoProvider, missionId_);
  // The type is left out because addAppareil already takes it. With a type and a make typed, the
  // row is added with the type, then updated with the make; with a type alone there is no update.
  ColumnValues patch;
  for (auto it = unsaved_.cbegin(); it != unsaved_.cend(); ++it)
    if (it.key() != QLatin1String("type_appareil")) patch.append({it.key(), it.value()});
  // Once made, a failed second write is tried again as an update, never as another appliance.
  if (!appareilId_) appareilId_ = repo->addAppareil(unsaved_.value("type_appareil").toString());
  if (!patch.isEmpty()) repo->updateAppareil(*appareilId_, patch);
  // Comes last on purpose: a write that throws leaves the values in place for the next try.
  unsaved_.clear();
}

QVariantMap GazAppareilScreen::shownRow() {
  if (newAppareil_->isNew()) return unsaved_;
  // Values still waiting under the key "appareil" are laid over the stored row. storeStored() uses
  // the same key, and the two must stay equal or a fresh edit would vanish from the page until
  // written.
  return edits()->over("appareil", scope_.read(gazRepoProvider, missionId_)->appareil(*appareilId_).value_or(QVariantMap{}));
}

void GazAppareilScreen::build() {
  const QList<DossierRoom> rooms = dossierRooms(*scope_.read(descriptifRepoProvider, missionId_));
  const QVariantMap row = shownRow();
  setTitle(newAppareil_->isNew() ? "Nouvel appareil" : "Modifier l'appareil");
  // renew() gives a layout only when the page has to be made. A null col means the widgets are
  // already there, and the two show calls below just refill them.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 10, this);
  // Must come before showRooms() and showRow(), which use the widgets it creates.
  if (col) makePage(col, row);
  showRooms(rooms);
  showRow(row);
  // A new page is shown once whole.
  if (col) setBody(content_.widget(), true);
}

bool GazAppareilScreen::patch(const TableChanges& changes) {
  // False tells the caller that the change was not taken in place: the fields do not exist yet, or
  // the body shows something else.
  if (!typeChips_ || body() != content_.widget()) return false;
  if (touchesRooms(changes)) showRooms(dossierRooms(*scope_.read(descriptifRepoProvider, missionId_)));
  // The room chosen stays chosen among the rooms of the day.
  if (appareilId_ && changes.mayTouch(QStringLiteral("gaz_appareils"), *appareilId_)) showRow(shownRow());
  return true;
}

void GazAppareilScreen::showStep() {
  read(this, [this] { showRow(shownRow()); });
}

void GazAppareilScreen::showRooms(const QList<DossierRoom>& rooms) {
  ChipOptions options;
  for (const DossierRoom& room : rooms) options.append(ChipOption(room.id, room.nom));
  // Compares ids and labels in order, so a renamed or moved room also counts as a change. With
  // nothing changed the chips are left alone.
  const auto same = [](const ChipOptions& a, const ChipOptions& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
      if (a[i].value != b[i].value || a[i].label != b[i].label) return false;
    return true;
  };
  if (!same(options, rooms_)) {
    rooms_ = options;
    roomChips_->setOptions(options);
  }
  noRooms_->setVisible(rooms.isEmpty());
  roomChips_->setVisible(!rooms.isEmpty());
}

void GazAppareilScreen::showRow(const QVariantMap& row) {
  typeChips_->setSelected(row.value("type_appareil").toString());
  roomChips_->setSelected(row.value("localisation_piece_id").toString());
  // Each field carries the name of its column as a property, so a text field added in makePage()
  // is filled here without another line.
  for (MicTextField* field : texts_) field->showStored(row.value(field->property("column").toString()).toString());
  raccordement_->setSelected(row.value("type_raccordement").toString());
  // A number typed as "24,5" keeps its form while it reads as the stored value.
  const QVariant puissance = row.value("puissance_kw");
  // A null or empty column means no value, which is not the same as 0 kW.
  const std::optional<double> stored =
      puissance.isNull() || puissance.toString().isEmpty() ? std::nullopt : std::optional<double>(puissance.toDouble());
  // The comparison is between numbers: "24,5" read as 24.5 equals a stored 24.5, so the text is
  // left as typed. Setting it every time would rewrite the field during typing.
  if (puissance_->value() != stored) puissance_->setValue(stored);
  // Kept in step with the strip, because removing a photo starts from this list.
  photos_ = photosOf(row);
  photoStrip_->setPhotos(photos_);
  // The checks need a stored appliance to belong to, so the button waits until there is one.
  controler_->setVisible(!newAppareil_->isNew());
}

void GazAppareilScreen::makePage(QVBoxLayout* col, const QVariantMap& row) {
  const GazAppareilDefs defs = *scope_.read(gazAppareilsDefsProvider);
  col->addWidget(survey_widgets::sectionTitle("Type d'appareil"));
  QStringList types;
  for (const GazAppareilDef& d : defs) types << d.type;
  typeChips_ = new ChoiceChips(types);
  typeChips_->setObjectName("typeChips");
  connect(typeChips_, &ChoiceChips::chosen, this, &GazAppareilScreen::chooseType);
  col->addWidget(typeChips_);

  col->addWidget(survey_widgets::sectionTitle("Localisation"));
  noRooms_ = survey_widgets::noRoomsHint();
  col->addWidget(noRooms_);
  // The new chips have no options yet. Without this reset, showRooms() would find the same rooms
  // as on the page before and leave the chips empty.
  rooms_.clear();
  roomChips_ = new ChoiceChips;
  roomChips_->setObjectName("roomChips");
  connect(roomChips_, &ChoiceChips::chosen, this,
          [this](const QString& id) { saveStep({{"localisation_piece_id", id}}); });
  col->addWidget(roomChips_);

  col->addWidget(survey_widgets::sectionTitle("Détails de l'appareil"));
  // Typing into an appliance that exists writes its column without refreshing the page.
  auto store = [this](const QString& column, const QVariant& value) {
    // The mode is tested at each edit, not when the page is made, as the same widgets may outlive
    // the creation of the appliance.
    if (newAppareil_->isNew()) return saveStep({{column, value}});
    storeStored({{column, value}});
  };
  // Drops the fields of an earlier page, which showRow() would otherwise go on filling.
  texts_.clear();
  // Captures by reference and so is for use inside makePage() only. The callback it gives to the
  // field copies store and column, as it outlives this call.
  auto text = [&](const QString& label, const QString& hint, int lines, const QString& column) {
    auto* field = new MicTextField(label, hint, lines, row.value(column).toString(),
                                   [store, column](const QString& t) { store(column, t); });
    field->setObjectName("field_" + column);
    field->setProperty("column", column);
    (lines == 1 ? static_cast<QWidget*>(field->lineEdit()) : field->textEdit())->setObjectName(column);
    texts_ << field;
    return field;
  };
  col->addWidget(text("Marque", {}, 1, "marque"));
  col->addWidget(text("Modèle", {}, 1, "modele"));
  col->addWidget(new QLabel("Type de raccordement"));
  raccordement_ = new ChoiceChips(kRaccordements);
  raccordement_->setObjectName("raccordementChips");
  connect(raccordement_, &ChoiceChips::chosen, this,
          [this](const QString& value) { saveStep({{"type_raccordement", value}}); });
  col->addWidget(raccordement_);
  // Domestic appliances give a few tens of kW; the bound leaves room for a boiler room.
  puissance_ = new NumberField(NumberField::Kind::Measure, "puissance_kw");
  puissance_->setRange(0, kMaxPuissanceKw);
  // A cleared field stores null rather than 0, which showRow() reads back as no value.
  connect(puissance_, &NumberField::valueEdited, this,
          [store](std::optional<double> v) { store("puissance_kw", v ? QVariant(*v) : QVariant()); });
  col->addWidget(form_fields::labelled("Puissance (kW)", puissance_));
  col->addWidget(text("Taux de CO (ppm)", "mesuré le cas échéant", 1, "taux_co"));
  col->addWidget(text("Description", "numéro de série, état visuel…", 3, "description"));

  col->addWidget(survey_widgets::sectionTitle("Photos de l'appareil"));
  auto* add = new QPushButton("Ajouter une photo");
  add->setObjectName("ajouterPhoto");
  add->setIcon(MaterialIcons::icon("add_a_photo", 18, appTheme().scheme.primary));
  connect(add, &QPushButton::clicked, this, [this] {
    // A new appliance holds its photos in its edits until "Enregistrer".
    pickDossierPhoto(
        this, "gaz_appareil",
        [this](const QString& path) {
          // The list is read when the photo arrives, not when the button is pressed, so photos
          // added in between are kept. If the read fails, nothing is written.
          QStringList now;
          if (newAppareil_->isNew()) now = photosOf(unsaved_);
          else if (!read([&] {
                     now = photosOf(
                         scope_.read(gazRepoProvider, missionId_)->appareil(*appareilId_).value_or(QVariantMap{}));
                   }))
            return;
          saveStep({{"photos", photosText(now << path)}});
        },
        newAppareil_->isNew() ? newAppareil_ : nullptr);
  });
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(add);
  addRow->addStretch(1);
  col->addLayout(addRow);
  photos_.clear();
  photoStrip_ = new survey_widgets::PhotoStripSlot({}, [this](const QString& path) {
    QStringList left = photos_;
    // Works on a copy and removes every entry with that path. The page's own list changes only
    // when the row is shown again.
    left.removeAll(path);
    saveStep({{"photos", photosText(left)}});
  });
  col->addWidget(photoStrip_);

  auto* controler = new QPushButton("Contrôler cet appareil (Annexe D)");
  controler->setObjectName("controlerAppareil");
  controler->setProperty("variant", "filled");
  connect(controler, &QPushButton::clicked, this, [this] {
    Router* router = Router::of(this);
    if (router && appareilId_)
      router->push("/missions/" + missionId_ + "/gaz/appareil/" + *appareilId_ + "/controle", {}, this);
  });
  controler_ = new QWidget;
  auto* controlerCol = new QVBoxLayout(controler_);
  controlerCol->setContentsMargins(0, 8, 0, 0);
  controlerCol->addWidget(controler);
  col->addWidget(controler_);
  col->addStretch(1);
}

void GazAppareilScreen::chooseType(const QString& type) {
  bool ask = false;
  if (appareilId_) {
    const QString id = *appareilId_;
    if (!read([&] {
          auto repo = scope_.read(gazRepoProvider, missionId_);
          const QString stored = repo->appareil(id).value_or(QVariantMap{}).value("type_appareil").toString();
          // The question is asked only if the type really changes and there are checks to lose. A
          // new appliance has neither a stored type nor checks, and goes straight to saveStep().
          ask = stored != type && !repo->controlesAppareil(id).isEmpty();
        }))
      return;
  }
  if (!ask) {
    saveStep({{"type_appareil", type}});
    return;
  }
  showStep();  // the chips show the stored type until the change is confirmed
  confirmAction(this, "Changer de type ?", "Changer",
                [this, type] { saveStep({{"controles_json", QStringLiteral("[]")}, {"type_appareil", type}}); },
                "Les contrôles déjà saisis seront réinitialisés.");
}

void GazAppareilScreen::saveStep(ColumnValues patch) {
  if (newAppareil_->isNew()) {
    // A later value for the same column replaces the earlier one, so create() writes only the
    // last.
    for (const auto& [column, value] : patch) unsaved_.insert(column, value);
    newAppareil_->changed();
    showStep();
    return;
  }
  // Shown from one read of the row written, with what waits; the other screens are told.
  if (storeStored(patch)) showStep();
}

// Needs an appliance that exists, as it dereferences appareilId_. True means the values were
// handed to the edit session, not that they have reached the table.
bool GazAppareilScreen::storeStored(const ColumnValues& values) {
  std::shared_ptr<GazRepository> repo;
  if (!read(this, [&] { repo = scope_.read(gazRepoProvider, missionId_); })) return false;
  // The closure holds the repository and a copy of the id, so it does not depend on the page when
  // it runs.
  edits()->storeColumns("appareil", values, [repo, id = *appareilId_](const ColumnValues& set) { repo->updateAppareil(id, set); });
  return true;
}

// A new appliance shows what was typed until it is stored.
bool GazAppareilScreen::concerns(const TableChanges& changes) const {
  const QString table = QStringLiteral("gaz_appareils");
  // Once there is an id, only that row matters. Before that there is none to name, so any change
  // to the table counts.
  return (appareilId_ ? changes.mayTouch(table, *appareilId_) : changes.touches(table)) || touchesRooms(changes);
}
