/*
 * Edits one certification in a form and gives it back as JSON. The constructor fills the widgets
 * from the stored values, and result rebuilds the object from them. Changes are reported to an
 * EditSession, whose callback emits confirmed with the current result; both the confirm button and
 * reject go through that session before the dialog closes. The PDF path is the one value without
 * an input widget: it lives in pdf_, so whatever changes it must also report the change and
 * refresh the PDF line.
 */
#include "features/diagnostiqueur/certification_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/diagnostiqueur/diagnostiqueur_form_model.h"
#include "shared/edit_session.h"

namespace {

QLineEdit* addField(QVBoxLayout* col, const QString& label, const QString& value, QWidget* parent) {
  auto* l = new QLabel(label, parent);
  l->setProperty("textStyle", "bodySmall");
  col->addWidget(l);
  auto* e = new QLineEdit(value, parent);
  e->setAccessibleName(label);
  col->addWidget(e);
  return e;
}

}  // namespace

CertificationDialog::CertificationDialog(const Json& certification, bool isNew, std::function<QString()> pickPdf,
                                         QWidget* parent)
    : QDialog(parent), pickPdf_(std::move(pickPdf)) {
  setObjectName("certificationDialog");
  setWindowTitle(isNew ? QStringLiteral("Ajouter une certification") : QStringLiteral("Modifier la certification"));
  setMinimumWidth(460);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 20, 24, 16);
  col->setSpacing(6);
  auto* title = new QLabel(windowTitle(), this);
  title->setProperty("dialogTitle", true);
  col->addWidget(title);
  col->addSpacing(6);

  const auto text = [&](const char* key) { return DiagnostiqueurFormModel::jsonText(certification, key); };
  auto* typeLabel = new QLabel(QStringLiteral("Type *"), this);
  typeLabel->setProperty("textStyle", "bodySmall");
  col->addWidget(typeLabel);
  type_ = new QComboBox(this);
  type_->setAccessibleName(QStringLiteral("Type *"));
  QString stored = text("type");
  // A certification without a type starts on "DPE", the same fallback that result uses.
  if (stored.isEmpty()) stored = QStringLiteral("DPE");
  QStringList types = DiagnostiqueurFormModel::certificationTypes();
  // A type in the directory's own wording stays selectable rather than being replaced.
  if (!types.contains(stored)) types.prepend(stored);
  type_->addItems(types);
  // The combo box isn't editable, so this selects a text only if it is in the list; a missing one
  // would leave the first type selected. That is why the stored type is added beforehand.
  type_->setCurrentText(stored);
  col->addWidget(type_);

  organisme_ = addField(col, QStringLiteral("Organisme"), text("organisme"), this);
  numero_ = addField(col, QStringLiteral("Numéro de certification"), text("numero"), this);
  debut_ = addField(col, QStringLiteral("Début (jj/mm/aaaa)"), text("debut"), this);
  fin_ = addField(col, QStringLiteral("Fin (jj/mm/aaaa)"), text("fin"), this);
  pdf_ = text("pdf_uri");

  auto* pdfRow = new QHBoxLayout();
  pdfLine_ = new QLabel(this);
  pdfLine_->setProperty("fontPx", 12);
  pdfButton_ = new QPushButton(this);
  pdfButton_->setProperty("variant", "text");
  pdfRemove_ = new QPushButton(QStringLiteral("Retirer"), this);
  pdfRemove_->setProperty("variant", "text");
  pdfRemove_->setToolTip(QStringLiteral("Retirer"));
  pdfRow->addWidget(pdfLine_, 1);
  pdfRow->addWidget(pdfButton_);
  pdfRow->addWidget(pdfRemove_);
  col->addSpacing(6);
  col->addLayout(pdfRow);
  connect(pdfButton_, &QPushButton::clicked, this, &CertificationDialog::attachPdf);
  connect(pdfRemove_, &QPushButton::clicked, this, &CertificationDialog::removePdf);
  // Gives the label and the attach button their first texts, as both were created without one, and
  // hides "Retirer" when no PDF is stored.
  refreshPdfLine();

  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Fermer"), this);
  close->setProperty("variant", "text");
  auto* confirm = new QPushButton(isNew ? QStringLiteral("Ajouter") : QStringLiteral("Remplacer"), this);
  confirm->setProperty("variant", "filled");
  confirm->setObjectName("confirmCertification");
  // Enter in a text field then triggers this button.
  confirm->setDefault(true);
  actions->addWidget(close);
  actions->addWidget(confirm);
  col->addSpacing(10);
  col->addLayout(actions);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm, &QPushButton::clicked, this, [this] {
    edits_->changed();
    // The dialog closes as accepted only if submit returns true; otherwise it stays open with its
    // fields as they are.
    if (edits_->submit()) accept();
  });

  // Closed any other way (Escape, "Fermer", the page or the window going away), a stored
  // certification keeps what was typed; a new one asks before it is dropped.
  edits_ = new EditSession(this, [this] { Q_EMIT confirmed(result()); });
  edits_->begin(isNew);
  // Connected after the fields are filled, so loading the stored values doesn't count as an edit.
  // textEdited reports typing only, but currentIndexChanged also fires when code changes the
  // selection, which makes the order matter for the type.
  for (QLineEdit* field : {organisme_, numero_, debut_, fin_})
    connect(field, &QLineEdit::textEdited, edits_, &EditSession::changed);
  connect(type_, &QComboBox::currentIndexChanged, edits_, &EditSession::changed);
}

void CertificationDialog::reject() {
  // The base reject is passed on as a continuation: the dialog closes when the session runs it,
  // not when this method returns.
  edits_->leave([this] { QDialog::reject(); });
}

void CertificationDialog::attachPdf() {
  // Calling an empty std::function would throw, so without a picker the button does nothing.
  if (!pickPdf_) return;
  const QString path = pickPdf_();
  // A cancelled choice keeps the PDF already attached and doesn't count as a change.
  if (path.isEmpty()) return;
  pdf_ = path;
  edits_->changed();
  refreshPdfLine();
}

void CertificationDialog::removePdf() {
  // Only the path is forgotten here; the file itself isn't touched.
  pdf_.clear();
  edits_->changed();
  refreshPdfLine();
}

void CertificationDialog::refreshPdfLine() {
  const bool attached = !pdf_.isEmpty();
  pdfLine_->setText(attached ? QStringLiteral("Certificat PDF joint ✔") : QStringLiteral("Aucun certificat PDF joint"));
  pdfButton_->setText(attached ? QStringLiteral("Remplacer") : QStringLiteral("Joindre"));
  pdfRemove_->setVisible(attached);
}

Json CertificationDialog::result() const {
  // Built from an empty object, so just the six keys below come out; any other key of the
  // certification passed in isn't carried over.
  Json c = Json::object();
  const QString type = type_->currentText();
  c["type"] = (type.isEmpty() ? QStringLiteral("DPE") : type).toStdString();
  c["organisme"] = organisme_->text().trimmed().toStdString();
  c["numero"] = numero_->text().trimmed().toStdString();
  c["debut"] = debut_->text().trimmed().toStdString();
  c["fin"] = fin_->text().trimmed().toStdString();
  c["pdf_uri"] = pdf_.toStdString();
  return c;
}
