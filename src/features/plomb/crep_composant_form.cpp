/*
 * Collects the description of one building component and turns it into one or more diagnostic
 * units. Each input writes its member or is read straight from its widget, tells the edit session
 * of the change and, where other parts depend on it, calls refresh(), which works out the visible
 * blocks, the class and the button again. The button submits the session, whose step hands the
 * form to the create callback; that callback can then ask units() for the result.
 */
#include "features/plomb/crep_composant_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "features/shared/survey_widgets.h"
#include "shared/chips.h"
#include "shared/clock.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/number_field.h"
#include "shared/random.h"
#include "shared/text_format.h"

namespace {

QLabel* small(const QString& text, int px) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  l->setProperty("crepPx", px);
  return l;
}

}  // namespace

// The session is made before any widget exists, which works because its step runs on a later
// submit. The step passes the form itself, so the callback reads what the form holds at that
// moment.
ComposantForm::ComposantForm(CrepData data, QString pieceNom, Create create, QWidget* parent)
    : QWidget(parent),
      data_(std::move(data)),
      pieceNom_(std::move(pieceNom)),
      edits_(new EditSession(this, [this, create = std::move(create)] {
        if (create) create(*this);
      })) {
  setObjectName("composantForm");
  edits_->begin(true);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 8, 20, 20);
  col->setSpacing(10);

  col->addWidget(survey_widgets::sectionTitle("1 — Sélectionner votre composant"));
  ChipOptions composants;
  // The "Autre" entry of the list gets no chip, so it cannot be chosen here.
  for (const ComposantCrep& c : data_.composants)
    if (c.key != QLatin1String("Autre")) composants << ChipOption(c.key, c.label);
  auto* composantChips = new ChoiceChips(composants);
  composantChips->setObjectName("composants");
  // Marks belong to the component they were picked for, so another choice empties them. The
  // substrate, coating, measures and reason stay as filled.
  connect(composantChips, &ChoiceChips::chosen, this, [this, composantChips](const QString& key) {
    composantKey_ = key;
    composantChips->setSelected(key);
    reperes_.clear();
    edits_->changed();
    refresh();
  });
  col->addWidget(composantChips);

  reperesBox_ = new QWidget;
  auto* reperesCol = new QVBoxLayout(reperesBox_);
  reperesCol->setContentsMargins(0, 0, 0, 0);
  reperesTitle_ = survey_widgets::sectionTitle({});
  reperesTitle_->setObjectName("reperesTitle");
  reperesCol->addWidget(reperesTitle_);
  QLabel* hint = small("Tap = ajouter une occurrence · appui long = retirer", 11);
  hint->setProperty("muted", true);
  reperesCol->addWidget(hint);
  reperesChips_ = new ChipWrap;
  reperesChips_->setObjectName("reperes");
  for (const QString& r : data_.reperes) {
    auto* chip = reperesChips_->addChip(new Chip(Chip::Kind::Filter, r));
    chip->setProperty("repere", r);
    // refresh() writes the number of occurrences after the mark, so room for a two-digit count is
    // reserved from the start.
    chip->setReservedText(r + QStringLiteral(" (99)"));
    connect(chip, &Chip::clicked, this, [this, r] { addRepere(r); });
    connect(chip, &Chip::longPressed, this, [this, r] { removeRepere(r); });
  }
  reperesCol->addWidget(reperesChips_);
  col->addWidget(reperesBox_);
  // The blocks a choice or a measure shows keep their space: the field the user goes
  // to next stays where it was.
  form_fields::keepSpaceWhenHidden(reperesBox_);

  col->addWidget(survey_widgets::sectionTitle("3 — Décrire le composant"));
  col->addWidget(small("Substrat", 12));
  auto* substrats = new ChoiceChips(data_.substrats);
  substrats->setObjectName("substrats");
  connect(substrats, &ChoiceChips::chosen, this, [this, substrats](const QString& v) {
    substrat_ = v;
    substrats->setSelected(v);
    edits_->changed();
  });
  col->addWidget(substrats);
  col->addWidget(small("Revêtement apparent", 12));
  auto* revetements = new ChoiceChips(data_.revetements);
  revetements->setObjectName("revetements");
  connect(revetements, &ChoiceChips::chosen, this, [this, revetements](const QString& v) {
    revetement_ = v;
    revetements->setSelected(v);
    edits_->changed();
  });
  col->addWidget(revetements);

  col->addWidget(survey_widgets::sectionTitle("4 — Mesures XRF (mg/cm²)"));
  const char* labels[] = {"Mesure 1", "Mesure 2", "3ème mesure (UD positif)"};
  for (int i = 0; i < 3; ++i) {
    mesures_[i] = new NumberField(NumberField::Kind::Measure, QString("mesure%1").arg(i + 1));
    mesures_[i]->setRange(0, crep::kMesureMax);
    mesures_[i]->setPlaceholderText(labels[i]);
    // textChanged, not textEdited: the value put in by a "<1" button must also update the class
    // and the button.
    connect(mesures_[i]->lineEdit(), &QLineEdit::textChanged, this, [this] {
      edits_->changed();
      refresh();
    });
    auto* line = new QWidget;
    auto* labelled = new QVBoxLayout(line);
    labelled->setContentsMargins(0, 0, 0, 0);
    labelled->setSpacing(2);
    labelled->addWidget(small(labels[i], 12));
    auto* row = new QHBoxLayout;
    row->addWidget(mesures_[i], 1);
    labelled->addLayout(row);
    // The first two measures get a "<1" button; the third is shown once a measure reaches the
    // threshold.
    if (i < 2) {
      auto* sousSeuilButton = new QPushButton("<1");
      sousSeuilButton->setObjectName(QString("sousSeuil%1").arg(i + 1));
      sousSeuilButton->setProperty("variant", "outlined");
      NumberField* field = mesures_[i];
      connect(sousSeuilButton, &QPushButton::clicked, this, [field] { field->fill(sousSeuil()); });
      // Beside the field itself, not the room its message keeps below it.
      row->addWidget(sousSeuilButton, 0, Qt::AlignTop);
    } else {
      mesure3Box_ = line;
    }
    col->addWidget(line);
  }
  // Its name above it, wrapping: as a placeholder it held the sheet wider than a narrow
  // window, even hidden (it keeps its room).
  natureField_ = new QWidget;
  auto* natureCol = new QVBoxLayout(natureField_);
  natureCol->setContentsMargins(0, 0, 0, 0);
  natureCol->setSpacing(2);
  natureCol->addWidget(small("Nature de la dégradation (obligatoire)", 12));
  nature_box_ = new QComboBox;
  nature_box_->setObjectName("nature");
  natureCol->addWidget(nature_box_);
  for (const crep::Nature& n : crep::natures()) nature_box_->addItem(n.label, n.value);
  // A combo box selects its first item when filled. Without this reset it would show a nature
  // while nature_ is still empty, and canCreate() would refuse for no visible reason.
  nature_box_->setCurrentIndex(-1);
  connect(nature_box_, &QComboBox::activated, this, [this](int index) {
    nature_ = nature_box_->itemData(index).toString();
    edits_->changed();
    refresh();
  });
  col->addWidget(natureField_);
  form_fields::keepSpaceWhenHidden(mesure3Box_);
  form_fields::keepSpaceWhenHidden(natureField_);

  raisonBox_ = new QWidget;
  auto* raisonCol = new QVBoxLayout(raisonBox_);
  raisonCol->setContentsMargins(0, 0, 0, 0);
  raisonCol->addWidget(small("Raison si non mesuré", 12));
  auto* raisons = new ChoiceChips(data_.raisonsNonMesure);
  raisons->setObjectName("raisons");
  connect(raisons, &ChoiceChips::chosen, this, [this, raisons](const QString& v) {
    raison_ = v;
    raisons->setSelected(v);
    edits_->changed();
  });
  raisonCol->addWidget(raisons);
  col->addWidget(raisonBox_);
  form_fields::keepSpaceWhenHidden(raisonBox_);

  col->addWidget(small("Observations (optionnel)", 12));
  observations_ = new QLineEdit;
  observations_->setObjectName("observations");
  connect(observations_, &QLineEdit::textEdited, edits_, &EditSession::changed);
  col->addWidget(observations_);

  auto* resume = new QHBoxLayout;
  classeChip_ = new QLabel;
  classeChip_->setObjectName("classeChip");
  classeChip_->setProperty("crepLook", "chip");
  classeChip_->setProperty("crepPad", 10);
  countLabel_ = small({}, 13);
  countLabel_->setObjectName("udsACreer");
  resume->addWidget(classeChip_);
  resume->addWidget(countLabel_, 1);
  col->addLayout(resume);

  valider_ = new QPushButton;
  valider_->setObjectName("validerComposant");
  valider_->setProperty("variant", "filled");
  // validated() follows a submit that succeeded, so a listener may count on the units having been
  // made.
  connect(valider_, &QPushButton::clicked, this, [this] {
    // A failed creation has said why; the form stays as filled.
    if (canCreate() && edits_->submit()) Q_EMIT validated();
  });
  col->addWidget(valider_);
  col->addStretch(1);
  // Needs every widget above; it gives the blocks their first visibility and the button its first
  // text.
  refresh();
}

// The remainder by 98 runs from 0 to 97, so the result runs from 0.01 to 0.98. For 345: 345 % 98 =
// 51, then 0.51 + 0.01 gives "0.52".
QString ComposantForm::sousSeuil() {
  const auto micros = Clock::now().time_since_epoch().count() % 1000;  // the microsecond within its millisecond
  return text_format::fixed(double(micros % 98) / 100 + 0.01, 2);
}

// An empty key means that nothing is chosen yet, and is not matched against the list.
std::optional<ComposantCrep> ComposantForm::composant() const {
  for (const ComposantCrep& c : data_.composants)
    if (c.key == composantKey_ && !composantKey_.isEmpty()) return c;
  return std::nullopt;
}

std::optional<double> ComposantForm::mesure(int i) const {
  return mesures_[i]->value();
}

int ComposantForm::classement() const { return calculerClassementCrep(mesure(0), mesure(1), mesure(2), nature_); }

// One unit per occurrence of a mark: A, A, B makes 3, and no mark makes 0. A component without
// marks makes 1; so does no component at all, which canCreate() refuses.
int ComposantForm::count() const {
  const auto c = composant();
  return c && c->hasRepere ? int(reperes_.size()) : 1;
}

// Measures are optional, since a unit may be left unmeasured. Once the highest one reaches the
// threshold, the nature of the degradation becomes mandatory.
bool ComposantForm::canCreate() const {
  const auto c = composant();
  if (!c) return false;
  if (c->hasRepere && reperes_.isEmpty()) return false;
  double max = 0;
  for (int i = 0; i < 3; ++i)
    if (auto m = mesure(i)) max = std::max(max, *m);
  return !(max >= crep::kSeuil && !nature_);
}

QList<UniteDiagCrep> ComposantForm::units(int first) const {
  QList<UniteDiagCrep> out;
  const auto c = composant();
  if (!c) return out;
  // A component without marks gets a list of one null mark, so the loop below still makes its
  // single unit.
  const QStringList marks = c->hasRepere ? reperes_ : QStringList{QString()};
  const bool measured = mesure(0) || mesure(1) || mesure(2);
  // The units share the description and measures but each has its own id, number and mark: from
  // first = 5, the marks A, A, B give numbers 5, 6 and 7.
  for (int k = 0; k < marks.size(); ++k) {
    UniteDiagCrep u;
    u.id = newUuid();
    u.pieceNom = pieceNom_;
    u.numUd = first + k;
    u.nomUd = c->key;
    u.nomUdLabel = c->hasRepere ? c->unitLabel() + " " + marks[k] : c->unitLabel();
    u.reperePlan = marks[k];
    u.substrat = substrat_;
    u.revetementApparent = revetement_;
    u.mesure1 = mesure(0);
    u.mesure2 = mesure(1);
    u.mesure3 = mesure(2);
    u.classement = classement();
    // A reason picked before a measure was typed stays in the form but is left out of the units.
    if (!measured && !raison_.isEmpty()) u.raisonNonMesure = raison_;
    u.typeDegradation = nature_;
    u.observations = observations_->text().trimmed();
    out << u;
  }
  return out;
}

// The same mark may be added again: each occurrence is a unit of its own.
void ComposantForm::addRepere(const QString& repere) {
  reperes_ << repere;
  edits_->changed();
  refresh();
}

// Takes away the latest occurrence, so A, B, A becomes A, B. A mark that is not in the list
// changes nothing in it.
void ComposantForm::removeRepere(const QString& repere) {
  const qsizetype i = reperes_.lastIndexOf(repere);
  if (i >= 0) reperes_.removeAt(i);
  edits_->changed();
  refresh();
}

// Derives the display from the form's values and changes none of them, so it can run after any
// edit. A new input that affects the class, the count or canCreate() must call it.
void ComposantForm::refresh() {
  const auto c = composant();
  reperesBox_->setVisible(c && c->hasRepere);
  reperesTitle_->setText(QString("2 — Repères (%1 sélectionné(s))").arg(reperes_.size()));
  for (Chip* chip : reperesChips_->chips()) {
    const QString r = chip->property("repere").toString();
    const auto n = reperes_.count(r);
    chip->setSelected(n > 0);
    chip->setText(n > 0 ? QString("%1 (%2)").arg(r).arg(n) : r);
    chip->updateGeometry();
  }
  double max = 0;
  bool measured = false;
  for (int i = 0; i < 3; ++i)
    if (auto m = mesure(i)) {
      max = std::max(max, *m);
      measured = true;
    }
  // The same test as in canCreate(): the nature is asked for exactly when it is required.
  const bool positif = max >= crep::kSeuil;
  mesure3Box_->setVisible(positif);
  natureField_->setVisible(positif);
  raisonBox_->setVisible(!measured);
  const int cls = classement();
  classeChip_->setText(QString("<span style='color:%1'>●</span> Classe %2").arg(crep::classColor(cls).name()).arg(cls));
  const int n = count();
  countLabel_->setText(QString("%1 UD(s) à créer").arg(n));
  // With a marked component and no mark yet the text reads "Créer 0 UDs", and canCreate() keeps
  // the button disabled.
  valider_->setText(n == 1 ? QString("Valider") : QString("Créer %1 UDs").arg(n));
  valider_->setEnabled(canCreate());
}
