/*
 * Shows one price in a form and hands the edited values to the callback given to setStore(). The
 * constructor builds the fields, fills them from the row or with defaults, and only then starts
 * the edit session and connects the fields to it. Saving goes through the session, which calls
 * input() and the callback; Escape goes through reject(), which asks the session before closing.
 * setKind() keeps the chosen kind, the checked chip and the sample price box in step.
 */
#include "features/diagnostiqueur/tarif_editor_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "shared/edit_session.h"
#include "shared/flow_layout.h"
#include "shared/form_fields.h"
#include "shared/number_field.h"
#include "shared/text_format.h"

using form_fields::labelled;

namespace {

QLineEdit* field(const QString& placeholder, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setPlaceholderText(placeholder);
  e->setAccessibleName(placeholder);
  return e;
}

NumberField* numberField(NumberField::Kind kind, const QString& placeholder, QWidget* parent) {
  auto* e = new NumberField(kind, {}, parent);
  e->setPlaceholderText(placeholder);
  // The accessible name goes on the inner line edit, the widget that is typed in.
  e->lineEdit()->setAccessibleName(placeholder);
  return e;
}

}  // namespace

TarifEditorDialog::TarifEditorDialog(const std::optional<Tarif>& tarif, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tarif ? QStringLiteral("Modifier le tarif") : QStringLiteral("Nouveau tarif"));
  setObjectName("tarifEditor");
  setMinimumWidth(520);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 20, 24, 16);
  col->setSpacing(12);
  auto* title = new QLabel(windowTitle(), this);
  title->setProperty("dialogTitle", true);
  col->addWidget(title);

  label_ = field(QStringLiteral("Libellé *"), this);
  col->addWidget(labelled(QStringLiteral("Libellé *"), label_, this));

  // The kind: "Aucun" then the kinds of the price list, exactly one chosen.
  auto* chips = new QWidget(this);
  chips->setObjectName("kindChips");
  auto* flow = new FlowLayout(chips, 0, 6, 6);
  kinds_ = new QButtonGroup(this);
  kinds_->setExclusive(true);
  QStringList names{QStringLiteral("Aucun")};
  names += Tarif::kinds();
  // The button number is the position in names: 0 for "Aucun", 1 for "DPE". The kind of button n
  // is therefore at n - 1 in Tarif::kinds().
  for (int i = 0; i < names.size(); ++i) {
    auto* chip = new QPushButton(names[i], chips);
    chip->setCheckable(true);
    chip->setProperty("chip", true);
    chip->setCursor(Qt::PointingHandCursor);
    kinds_->addButton(chip, i);
    flow->addWidget(chip);
  }
  col->addWidget(chips);
  // idClicked comes from clicks, not from setChecked(), so setKind() can check a chip without
  // calling itself again.
  connect(kinds_, &QButtonGroup::idClicked, this, [this](int id) {
    setKind(id == 0 ? std::nullopt : std::optional<QString>(Tarif::kinds().at(id - 1)));
  });

  auto* prices = new QHBoxLayout();
  prices->setSpacing(12);
  prix_ = numberField(NumberField::Kind::Money, QStringLiteral("Prix HT *"), this);
  tva_ = numberField(NumberField::Kind::Percent, QStringLiteral("TVA %"), this);
  tva_->setFixedWidth(80);
  prices->addWidget(labelled(QStringLiteral("Prix HT *"), prix_, this), 1);
  prices->addWidget(labelled(QStringLiteral("TVA %"), tva_, this));
  col->addLayout(prices);

  // One parent for the label, field and hint of the sample price lets setKind() show or hide them
  // together.
  prelevementBox_ = new QWidget(this);
  auto* sample = new QVBoxLayout(prelevementBox_);
  sample->setContentsMargins(0, 0, 0, 0);
  sample->setSpacing(2);
  prelevement_ = numberField(NumberField::Kind::Money, QStringLiteral("Prix prélèvement HT (par unité)"), prelevementBox_);
  sample->addWidget(labelled(QStringLiteral("Prix prélèvement HT (par unité)"), prelevement_, prelevementBox_));
  auto* hint = new QLabel(QStringLiteral("Multiplié par le nombre de prélèvements"), prelevementBox_);
  hint->setProperty("textStyle", "bodySmall");
  sample->addWidget(hint);
  col->addWidget(prelevementBox_);

  active_ = new QCheckBox(QStringLiteral("Actif"), this);
  col->addWidget(active_);

  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
  cancel->setProperty("variant", "text");
  auto* save = new QPushButton(QStringLiteral("Enregistrer"), this);
  save->setProperty("variant", "filled");
  save->setDefault(true);
  actions->addWidget(cancel);
  actions->addWidget(save);
  col->addLayout(actions);
  // "Annuler" drops what was typed, as asked; the other ways out go through the edits.
  connect(cancel, &QPushButton::clicked, this, [this] {
    // The edits are dropped first, then the base reject() is called directly, because the override
    // would go through leave().
    edits_->revert();
    QDialog::reject();
  });
  connect(save, &QPushButton::clicked, this, [this] {
    // Checked before the session is involved, so a refused number takes the user to its field.
    if (NumberField* refused = NumberField::firstRefused(this)) {
      refused->setFocus();  // its message says what is wrong; nothing is saved
      return;
    }
    // Reported even if nothing was typed, so that pressing the button counts as an edit before
    // submit().
    edits_->changed();
    if (edits_->submit()) accept();
  });

  // The form is filled before the connections to the session are made: setChecked() emits toggled,
  // which would otherwise count as an edit by the user.
  if (tarif) {
    label_->setText(tarif->label);
    prix_->setText(text_format::decimal1(tarif->prixHt));
    tva_->setText(text_format::decimal1(tarif->tva));
    prelevement_->setText(tarif->prixPrelevementHt ? text_format::decimal1(*tarif->prixPrelevementHt) : QString());
    active_->setChecked(tarif->isActive);
    setKind(tarif->typeDiagnostic);
  } else {
    tva_->setText(QStringLiteral("20"));
    active_->setChecked(true);
    setKind(std::nullopt);
  }

  // Closed by Escape, or with the page or the window, a stored price keeps what was typed;
  // a new one asks before it is dropped.
  edits_ = new EditSession(this, [this] {
    // The numbers are checked again here, since closing by another way runs this function without
    // the button's check. The message of the refused field becomes the error.
    if (NumberField* refused = NumberField::firstRefused(this)) throw std::runtime_error(refused->message().toStdString());
    if (const auto in = input(); in && store_) store_(*in);
  });
  // True for a new price, false for a stored one; this is what sets the two ways of leaving apart.
  edits_->begin(!tarif);
  connect(label_, &QLineEdit::textEdited, edits_, &EditSession::changed);
  for (NumberField* field : {prix_, tva_, prelevement_})
    connect(field->lineEdit(), &QLineEdit::textEdited, edits_, &EditSession::changed);
  connect(active_, &QCheckBox::toggled, edits_, &EditSession::changed);
  connect(kinds_, &QButtonGroup::idClicked, edits_, &EditSession::changed);
}

void TarifEditorDialog::reject() {
  // The closing step is passed as a callback and calls the base version; calling reject() there
  // would come back here.
  edits_->leave([this] { QDialog::reject(); });
}

void TarifEditorDialog::setKind(const std::optional<QString>& kind) {
  kind_ = kind;
  // "Amiante DTA" is at 5 in the list and checks button 6. A kind missing from the list gives -1 +
  // 1 = 0, so "Aucun" is checked while kind_ keeps the original text.
  const int index = kind ? static_cast<int>(Tarif::kinds().indexOf(*kind)) + 1 : 0;
  if (QAbstractButton* b = kinds_->button(index)) b->setChecked(true);
  prelevementBox_->setVisible(Tarif::isAmianteKind(kind_));
}

// isHidden() reflects what setKind() asked for even before the dialog is on screen, when
// isVisible() would still be false.
bool TarifEditorDialog::samplePriceShown() const { return !prelevementBox_->isHidden(); }

std::optional<TarifInput> TarifEditorDialog::input() const {
  // Passes the raw texts; trimming, number reading and fallback values are left to parse().
  return TarifInput::parse(label_->text(), kind_, prix_->text(), tva_->text(), prelevement_->text(),
                           active_->isChecked());
}
