#include "features/plomb/crep_piece_screen.h"

#include "features/shared/control_card_parts.h"

#include "data/db/sqlite_db.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/provider_scope.h"
#include "data/dossier/dossier_db.h"
#include "features/plomb/crep_composant_form.h"
#include "features/plomb/crep_providers.h"
#include "features/shared/json_column_recovery.h"
#include "features/plomb/crep_voice_sheet.h"
#include "features/plomb/nature_picker.h"
#include "features/termites/termites_providers.h"
#include "features/shared/survey_widgets.h"
#include "shared/edit_session.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "shared/floating_actions.h"
#include "shared/flow_layout.h"
#include "shared/snack_bar.h"
#include "shared/number_field.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

// What a unit's card shows: it is made again when this changed.
QString shownOf(const UniteDiagCrep& unit) { return json::dump(unit.toJson()); }

QWidget* legend() {
  auto* box = new QWidget;
  box->setObjectName("legendeClasses");
  // In a narrow window the legend goes on to a second line.
  auto* row = new FlowLayout(box, 0, 6, 4);
  for (int c = -1; c <= 3; ++c) {
    auto* chip = new QLabel(QString("<span style='color:%1; font-size:14px'>●</span> Cl.%2")
                                .arg(crep::classColor(c).name())
                                .arg(c));
    chip->setProperty("crepLook", "chip");
    row->addWidget(chip);
  }
  return box;
}

// The nature picker's sizes in the program's look, measured on one made for it once
// (again when the look or the program's font changes): every picker is the same.
struct PickerSizes {
  QString sheet;
  QFont font;
  QSize hint;
  QSize minimum;
};

const PickerSizes& pickerSizes() {
  static PickerSizes sizes;
  const QString sheet = qApp->styleSheet();
  const QFont font = QApplication::font();
  if (!sizes.hint.isValid() || sizes.sheet != sheet || sizes.font != font) {
    NaturePicker probe;
    probe.ensurePolished();
    sizes = {sheet, font, probe.sizeHint(), probe.minimumSizeHint()};
  }
  return sizes;
}

}  // namespace

// A unit's nature picker and the place it takes in its card. The drop-down is made the
// first time the unit has a positive measure: made at once and hidden, it would build its
// popup list when styled, on every card. Its place is kept from the start at the
// drop-down's own size, so that a measure typed above does not move the cards under it.
class NaturePlace : public QWidget {
 public:
  NaturePlace(QWidget* card, QWidget* before, std::function<void(const QString&)> chosen)
      : QWidget(card), before_(before), chosen_(std::move(chosen)) {
    setObjectName("naturePlace");
    setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed, QSizePolicy::ComboBox));
    // Narrower than its longest text when the window is: the card fits a narrow window.
    setMinimumWidth(120);
  }

  QComboBox* picker() const { return picker_; }

  void showPicker(bool shown, const std::optional<QString>& value) {
    if (shown && !picker_) {
      picker_ = new NaturePicker(this);
      picker_->setObjectName("nature");
      setValue(value);
      picker_->setGeometry(rect());
      // Reached by the keyboard where it stands in the card, after the last measure.
      if (before_) setTabOrder(before_, picker_);
      connect(picker_, &QComboBox::activated, this, [this](int index) {
        chosen_(picker_->itemData(index).toString());
      });
    }
    if (picker_) picker_->setVisible(shown);
  }

  void setValue(const std::optional<QString>& value) {
    if (!picker_) return;
    const QSignalBlocker quiet(picker_);
    picker_->setCurrentIndex(value ? picker_->findData(*value) : -1);
  }

  QSize sizeHint() const override { return pickerSizes().hint; }
  QSize minimumSizeHint() const override { return pickerSizes().minimum; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    if (picker_) picker_->setGeometry(rect());
    QWidget::resizeEvent(event);
  }

 private:
  QPointer<QComboBox> picker_;
  QPointer<QWidget> before_;
  std::function<void(const QString&)> chosen_;
};

CrepPieceScreen::CrepPieceScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                                 QString pieceNom, QWidget* parent)
    : CrepPage(scope, missionId, typeMission, parent),
      pieceNom_(std::move(pieceNom)) {
  setObjectName("crepPieceScreen");
  // The page's one session holds what is typed in its cards, the measures of stored units:
  // stored a moment after typing stops, and by every way out.
  edits()->setStore([this] { writePending(); });
  edits()->setAutoSubmit();
  QToolButton* dictee = survey_widgets::iconButton("mic", "Dictée IA — créer les UDs à la voix",
                                                   appTheme().scheme.onSurface);
  dictee->setObjectName("dicteeIa");
  connect(dictee, &QToolButton::clicked, this, &CrepPieceScreen::showDictee);
  addPageAction(dictee);
  rebuild();
}

CrepPieceScreen::~CrepPieceScreen() {
  // The page can show nothing any more: a failure goes to the log. What still waits goes
  // with the page: the page's frame, left alone, cannot store this page's edits.
  edits()->flush(true);
  edits()->setStore({});
  // The fields lose the keyboard as they go, after this page is gone.
  for (QLineEdit* field : findChildren<QLineEdit*>()) disconnect(field, nullptr, this, nullptr);
}

void CrepPieceScreen::hideEvent(QHideEvent* event) {
  storeMeasures();
  CrepPage::hideEvent(event);
}

bool CrepPieceScreen::storeMeasures() { return edits()->flush(); }

void CrepPieceScreen::writePending() {
  if (pending_.isEmpty()) return;
  QHash<QString, CrepRepository::UnitEdit> edits;
  for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
    edits.insert(it.key(), [fields = it.value().values()](UniteDiagCrep& u) {
      for (const CrepRepository::UnitEdit& field : fields) field(u);
    });
  beginOwnWrites();
  const std::optional<QString> kept = repo().editUds(edits);
  // Their cards show what was typed, now stored: a later pass keeps them, or makes
  // again those whose other fields another screen wrote meanwhile.
  for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
    if (list_ && units_.contains(it.key())) list_->setShown(it.key(), shownOf(units_.value(it.key())));
  pending_.clear();
  if (kept) SnackBar::showMessage(this, JsonColumnRecovery::message(*kept));
  bumpOthers();
}

QList<UniteDiagCrep> CrepPieceScreen::roomUnits(const QList<UniteDiagCrep>& all) const {
  QList<UniteDiagCrep> units;
  for (const UniteDiagCrep& u : all)
    if (u.pieceNom == pieceNom_) units << (pending_.contains(u.id) ? units_.value(u.id) : u);
  return units;
}

void CrepPieceScreen::build() {
  // What is typed and not stored yet stays shown (and pending) when storing fails.
  storeMeasures();
  CrepRepository& r = repo();
  const QList<UniteDiagCrep> units = roomUnits(r.uds());
  r.udsWrittenSince(udsSeen_);  // every card is shown below
  setTitle(pieceNom_);
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 88}, 10, this);  // room for the floating button
  if (col) {
    cards_.clear();
    auto* empty = new EmptyState("layers", "Aucune unité de diagnostic",
                                 "Ajoutez un composant (sol, murs, plinthes…) pour créer les UDs.");
    empty->setObjectName("aucuneUd");
    empty_ = empty;
    col->addWidget(empty);
    legend_ = legend();
    col->addWidget(legend_);
    list_ = KeyedWidgets::inColumn(col, "udCards", 10);
    col->addStretch(1);
  }
  showUnits(units);
  if (!col) return;
  QPushButton* ajouter = crepPill("Ajouter un composant", "add", typeMission_);
  ajouter->setObjectName("ajouterComposant");
  connect(ajouter, &QPushButton::clicked, this, [this] { showComposantForm(); });
  setBody(content_.widget(), true, {ajouter});
}

void CrepPieceScreen::showUnits(const QList<UniteDiagCrep>& units) {
  units_.clear();
  for (const UniteDiagCrep& u : units) units_.insert(u.id, u);
  empty_->setVisible(units.isEmpty());
  legend_->setVisible(!units.isEmpty());
  for (const UniteDiagCrep& u : units)
    list_->place(u.id, shownOf(u), [&] { return udCard(u); }, [&](QWidget*) {
      showUnit(u);
      return true;
    });
  list_->finish();
  for (auto it = cards_.begin(); it != cards_.end();) it = units_.contains(it.key()) ? std::next(it) : cards_.erase(it);
}

bool CrepPieceScreen::patch(const TableChanges&) {
  if (!list_ || !content_.widget() || body() != content_.widget()) return false;
  showWritten();
  return true;
}

void CrepPieceScreen::showWritten() {
  // A unit typed in shows what is stored with the other screens' writes to its other fields.
  storeMeasures();
  CrepRepository& r = repo();
  const QList<UniteDiagCrep> units = roomUnits(r.uds());
  const WrittenRows written = r.udsWrittenSince(udsSeen_);
  if (written.all) {
    showUnits(units);
    return;
  }
  if (written.keys.isEmpty()) return;
  QHash<QString, int> at;
  for (int i = 0; i < units.size(); ++i) at.insert(units[i].id, i);
  for (const QString& id : written.keys) {
    if (const auto it = at.constFind(id); it != at.constEnd()) units_.insert(id, units[*it]);
    else units_.remove(id);
  }
  list_->follow(QList<QString>(written.keys.begin(), written.keys.end()), [&](const QString& id) {
    KeyedWidgets::Written w;
    w.index = at.value(id, -1);
    if (w.index < 0) return w;
    const UniteDiagCrep& unit = units[w.index];
    w.shown = shownOf(unit);
    w.make = [this, unit] { return udCard(unit); };
    w.showInPlace = [this, unit](QWidget*) {
      showUnit(unit);
      return true;
    };
    return w;
  });
  for (auto it = cards_.begin(); it != cards_.end();) it = units_.contains(it.key()) ? std::next(it) : cards_.erase(it);
  empty_->setVisible(units.isEmpty());
  legend_->setVisible(!units.isEmpty());
}

void CrepPieceScreen::changeRoom(const QString& key, std::function<std::optional<QString>(CrepRepository&)> fn,
                                 std::function<void()> then) {
  if (!storeMeasures()) return;
  std::shared_ptr<CrepRepository> r;
  if (!read([&] { r = scope_.read(crepRepoProvider, MissionTypeKey{missionId_, typeMission_}); })) return;
  const QPointer<CrepPieceScreen> self(this);
  save(key, [r, fn = std::move(fn)] { return fn(*r); }, [self, then = std::move(then)] {
    if (!self) return;
    if (then) then();
    if (!self->read([&] { self->showWritten(); })) return;
    self->bumpOthers();
  });
}

namespace {

bool isPositive(const UniteDiagCrep& unit) {
  for (const std::optional<double>& m : {unit.mesure1, unit.mesure2, unit.mesure3})
    if (m && *m >= crep::kSeuil) return true;
  return false;
}

}  // namespace

void CrepPieceScreen::saveUnit(const QString& id, const QString& key, CrepRepository::UnitEdit edit) {
  UniteDiagCrep unit = units_.value(id);
  edit(unit);
  unit.classement = calculerClassementCrep(unit.mesure1, unit.mesure2, unit.mesure3, unit.typeDegradation);
  const QPointer<CrepPieceScreen> self(this);
  changeRoom("unit/" + id + "/" + key, [id, edit](CrepRepository& r) { return r.editUds({{id, edit}}); }, [self, unit] {
    if (!self) return;
    // Its card shows the change itself: the photos in place, the class at once.
    const UnitCard ui = self->cards_.value(unit.id);
    if (ui.photos) static_cast<survey_widgets::PhotoStripSlot*>(ui.photos.data())->setPhotos(unit.photos);
    if (ui.card) {
      self->units_.insert(unit.id, unit);
      self->showClass(unit);
      self->list_->setShown(unit.id, shownOf(unit));
    }
  });
}

void CrepPieceScreen::editShown(const QString& id, const QString& field, const CrepRepository::UnitEdit& edit) {
  UniteDiagCrep u = units_.value(id);
  edit(u);
  u.classement = calculerClassementCrep(u.mesure1, u.mesure2, u.mesure3, u.typeDegradation);
  units_.insert(id, u);
  pending_[id].insert(field, edit);
  showClass(u);
}

void CrepPieceScreen::saveUnitInPlace(const QString& id, const QString& field, const CrepRepository::UnitEdit& edit) {
  editShown(id, field, edit);
  // A failed write leaves the card as typed, still to store; the snack says why.
  edits()->submit();
}

void CrepPieceScreen::showClass(const UniteDiagCrep& unit) {
  const UnitCard ui = cards_.value(unit.id);
  if (!ui.card) return;
  if (ui.card->property("classement").toInt() != unit.classement) {
    styleClassCard(ui.card, "udCard", unit.classement);
    ui.card->setProperty("classement", unit.classement);
    showAvatarClass(ui.avatar, unit.classement);
  }
  if (ui.nature) ui.nature->showPicker(isPositive(unit), unit.typeDegradation);
}

void CrepPieceScreen::showUnit(const UniteDiagCrep& unit) {
  const UnitCard ui = cards_.value(unit.id);
  if (!ui.card) return;
  if (auto* title = ui.card->findChild<QLabel*>("udTitle"))
    title->setText("#" + QString::number(unit.numUd) + " · " + unit.nomUdLabel);
  if (auto* description = ui.card->findChild<QLabel*>("udDescription"))
    description->setText(unit.substrat + " · " + unit.revetementApparent);
  if (auto* zones = ui.card->findChild<ChoiceChips*>("zone")) zones->setSelected(unit.zone);
  const std::optional<double> mesures[] = {unit.mesure1, unit.mesure2, unit.mesure3};
  for (NumberField* field : ui.card->findChildren<NumberField*>()) {
    const int i = field->lineEdit()->property("mesure").toInt() - 1;
    if (i >= 0 && i < 3) field->setText(mesures[i] ? text_format::fixed(*mesures[i], 2) : QString());
  }
  if (ui.nature) ui.nature->setValue(unit.typeDegradation);
  if (ui.photos) static_cast<survey_widgets::PhotoStripSlot*>(ui.photos.data())->setPhotos(unit.photos);
  showClass(unit);
}

QWidget* CrepPieceScreen::udCard(const UniteDiagCrep& unit) {
  const AppTheme& theme = appTheme();
  auto* card = new QFrame(list_->holder());
  styleClassCard(card, "udCard", unit.classement);
  card->setProperty("udId", unit.id);
  card->setProperty("classement", unit.classement);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(14, 10, 10, 10);
  col->setSpacing(6);

  const QString id = unit.id;
  UnitCard& ui = cards_[id];
  ui.card = card;
  auto* head = new QHBoxLayout;
  ui.avatar = crepClassAvatar(unit.classement);
  head->addWidget(ui.avatar);
  QLabel* title = crepLabel("#" + QString::number(unit.numUd) + " · " + unit.nomUdLabel, 14, 700);
  title->setObjectName("udTitle");
  head->addWidget(title, 1);
  QToolButton* photo = survey_widgets::iconButton("add_a_photo", "Ajouter une photo", theme.scheme.primary, 20);
  photo->setObjectName("udPhoto");
  // The unit's number and name are read at the tap: a card shows a renumbered unit in place.
  connect(photo, &QToolButton::clicked, this, [this, id] {
    pickDossierPhoto(this, "crep_ud" + QString::number(units_.value(id).numUd), [this, id](const QString& path) {
      if (!units_.contains(id)) return;
      saveUnit(id, "ajout/" + path, [path](UniteDiagCrep& u) { u.photos << path; });
    });
  });
  head->addWidget(photo);
  QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
  del->setObjectName("supprimerUd");
  connect(del, &QToolButton::clicked, this, [this, id] {
    const UniteDiagCrep shown = units_.value(id);
    const QString label = "#" + QString::number(shown.numUd) + " · " + shown.nomUdLabel;
    confirmAction(
        this, QStringLiteral("Supprimer l'unité de diagnostic ?"), QStringLiteral("Supprimer"),
        [this, id] { changeRoom("deleteUd/" + id, [id](CrepRepository& r) { return r.deleteUd(id); }); },
        QStringLiteral("« %1 » sera déplacée dans la corbeille CREP.").arg(label), true);
  });
  head->addWidget(del);
  col->addLayout(head);

  QLabel* description = crepLabel(unit.substrat + " · " + unit.revetementApparent, 12);
  description->setObjectName("udDescription");
  description->setProperty("muted", true);
  col->addWidget(description);

  auto* zoneRow = new QHBoxLayout;
  zoneRow->addWidget(crepLabel("Zone : ", 12));
  auto* zones = new ChoiceChips(QStringList{"A", "B", "C", "D", "Pl", "So"});
  zones->setObjectName("zone");
  zones->setSelected(unit.zone);
  connect(zones, &ChoiceChips::chosen, this, [this, id](const QString& zone) {
    saveUnitInPlace(id, QStringLiteral("zone"), [zone](UniteDiagCrep& u) { u.zone = zone; });
  });
  zoneRow->addWidget(zones, 1);
  col->addLayout(zoneRow);

  auto* mesuresRow = new QHBoxLayout;
  const std::optional<double> mesures[] = {unit.mesure1, unit.mesure2, unit.mesure3};
  QWidget* lastMesure = nullptr;
  for (int i = 0; i < 3; ++i) {
    const QString name = QString("mesure%1_%2").arg(i + 1).arg(unit.id);
    auto* field = new NumberField(NumberField::Kind::Measure, name, card);
    lastMesure = field->lineEdit();
    field->setRange(0, crep::kMesureMax);
    field->setText(mesures[i] ? text_format::fixed(*mesures[i], 2) : QString());
    field->lineEdit()->setProperty("mesure", i + 1);
    field->setPlaceholderText(QString("M%1 mg/cm²").arg(i + 1));
    field->lineEdit()->setToolTip(QString("M%1 mg/cm²").arg(i + 1));
    connect(field, &NumberField::valueEdited, this, [this, id, i](std::optional<double> v) {
      editShown(id, QStringLiteral("mesure%1").arg(i + 1), [i, v](UniteDiagCrep& u) {
        std::optional<double>* m[] = {&u.mesure1, &u.mesure2, &u.mesure3};
        *m[i] = v;
      });
      edits()->changed();
    });
    connect(field->lineEdit(), &QLineEdit::editingFinished, this, &CrepPieceScreen::storeMeasures);
    auto* box = new QVBoxLayout;
    box->setSpacing(2);
    box->addWidget(crepLabel(QString("M%1 mg/cm²").arg(i + 1), 11));
    box->addWidget(field);
    // A refusal wrapping under one measure makes the row taller: the others stay at the top.
    box->addStretch(1);
    mesuresRow->addLayout(box, 1);
  }
  col->addLayout(mesuresRow);

  // The nature picker shows while a measure is positive; its place is kept meanwhile.
  ui.nature = new NaturePlace(card, lastMesure, [this, id](const QString& value) {
    saveUnitInPlace(id, QStringLiteral("type_degradation"), [value](UniteDiagCrep& u) { u.typeDegradation = value; });
  });
  col->addWidget(ui.nature);
  ui.nature->showPicker(isPositive(unit), unit.typeDegradation);

  ui.photos = new survey_widgets::PhotoStripSlot(unit.photos, [this, id](const QString& path) {
    saveUnit(id, "retrait/" + path, [path](UniteDiagCrep& u) { u.photos.removeOne(path); });
  });
  col->addWidget(ui.photos);
  return card;
}

ComposantForm* CrepPieceScreen::showComposantForm() {
  CrepData lists;
  std::shared_ptr<CrepRepository> r;
  if (!read([&] {
        lists = data();
        r = scope_.read(crepRepoProvider, MissionTypeKey{missionId_, typeMission_});
      }))
    return nullptr;
  // Stored by the form's button only, through the form's edit session.
  auto kept = std::make_shared<std::optional<QString>>();
  const QPointer<CrepPieceScreen> self(this);
  auto* form = new ComposantForm(lists, pieceNom_, [self, r, kept](const ComposantForm& f) {
    if (self) self->beginOwnWrites();
    *kept = r->addUds(f.units(r->nextNum()));
  });
  BottomSheet* sheet = BottomSheet::open(this, form);
  sheet->setDraggableHeight(0.9, 0.25, 1.0);
  const QPointer<BottomSheet> guard(sheet);
  connect(form, &ComposantForm::validated, this, [this, guard, kept] {
    if (guard) guard->done(0);
    if (*kept) SnackBar::showMessage(this, JsonColumnRecovery::message(**kept));
    showAdded();
  });
  return form;
}

void CrepPieceScreen::showDictee() {
  if (!storeMeasures()) return;
  std::shared_ptr<CrepRepository> r;
  if (!read([&] { r = scope_.read(crepRepoProvider, MissionTypeKey{missionId_, typeMission_}); })) return;
  const QPointer<CrepPieceScreen> self(this);
  // Closed without the page, the sheet's writes reach the others by the dossier's events.
  BottomSheet* sheet = showCrepVoiceSheet(this, scope_, pieceNom_, r, [self](bool added) {
    if (added && self) self->showAdded();
  });
  connect(sheet->findChild<CrepVoiceSheet*>(), &CrepVoiceSheet::storing, this, &DossierPage::beginOwnWrites);
}

void CrepPieceScreen::showAdded() {
  // The form's own writes began when it stored them (beginOwnWrites()): nothing is begun again
  // here, or they would be taken for another screen's.
  if (content_.widget() && body() == content_.widget() && DossierPage::read(this, [&] { showWritten(); }))
    bumpOthers();
  else
    bump();
}

bool CrepPieceScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"diag_crep"});
}
