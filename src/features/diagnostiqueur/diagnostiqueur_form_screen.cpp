/*
 * Builds the page where a diagnostician's profile is edited and keeps its widgets in step with the
 * form model. Widgets are registered under their column name in lines_, areas_ and numbers_, and
 * an edit goes to the model under that name. Changes made other than by typing come back through
 * stateChanged() to refreshFields(), where refreshing_ keeps the widgets' own signals from being
 * taken for edits. Sections after the identity one make their fields when first opened, so a
 * refresh must cope with absent widgets, and each section fills its own once they exist. Sheets,
 * dialogs and pickers answer by callbacks that hand their result to the model.
 */
#include "features/diagnostiqueur/diagnostiqueur_form_screen.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "features/diagnostiqueur/annuaire_search_sheet.h"
#include "features/diagnostiqueur/certification_dialog.h"
#include "features/diagnostiqueur/diagnostiqueur_pdf_store.h"
#include "features/diagnostiqueur/entreprise_search_sheet.h"
#include "features/diagnostiqueur/form_section_card.h"
#include "features/diagnostiqueur/company_suggestions.h"
#include "features/diagnostiqueur/inline_company_lookup.h"
#include "platform/image_picker.h"
#include "platform/platform.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/number_field.h"
#include "shared/signature_pad_page.h"
#include "shared/snack_bar.h"
#include "shared/stacking_row.h"

using form_fields::caption;
using form_fields::labelled;

namespace {

// Both uses of %2 take the same argument, so the three colours are given in the order %1, %2, %3.
const AppStyleRules formRules([](const AppTheme& theme) {
  return QStringLiteral("QFrame#fillInCard { background: %1; border-radius: 12px; }\n"
                        "QLabel#fillInTitle { font-weight: 700; color: %2; }\n"
                        "QLabel#fillInText { font-size: 12px; color: %2; }\n"
                        "QLabel#imagePreview { border: 1px solid %3; border-radius: 8px; padding: 4px; background: white; }\n")
      .arg(theme.scheme.primaryContainer.name(), theme.scheme.onPrimaryContainer.name(), theme.cardLine.name());
});

// The small green check shown at the end of a filled field.
QAction* addCheckMark(QLineEdit* field) {
  QAction* check = field->addAction(MaterialIcons::icon("check_circle", 20, appTheme().semantic.success),
                                    QLineEdit::TrailingPosition);
  // Hidden until the field's textChanged handler finds something other than spaces in it.
  check->setVisible(false);
  return check;
}

// The button has no text, so the tooltip is also its accessible name; without it a screen reader
// would have nothing to say.
QToolButton* iconButton(const QString& icon, const QString& tooltip, const QColor& colour, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setProperty("variant", "icon");
  b->setIcon(MaterialIcons::icon(icon, 20, colour));
  b->setIconSize(QSize(20, 20));
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// Cancelling gives an empty string, which pickAndStorePdf() takes as nothing chosen.
QString defaultPdfPicker(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, QStringLiteral("Choisir un PDF"), QString(),
                                      QStringLiteral("PDF (*.pdf)"));
}

}  // namespace

// The model gets a reference to the repository and keeps only a plain pointer, so repo_ has to
// hold its share for as long as the model lives.
DiagnostiqueurFormScreen::DiagnostiqueurFormScreen(std::shared_ptr<DiagnostiqueurRepository> repo,
                                                   std::optional<QString> profileId, Services services,
                                                   std::unique_ptr<SaveTimer> timer, QWidget* parent)
    : AutoSavePage(profileId ? QStringLiteral("Paramètres diagnostiqueur") : QStringLiteral("Nouveau diagnostiqueur"),
                   parent),
      repo_(std::move(repo)),
      services_(std::move(services)) {
  setObjectName("diagnostiqueurForm");
  // pickAndStorePdf() calls the picker without testing it, so there must be one from here on.
  if (!services_.pickPdf) services_.pickPdf = defaultPdfPicker;
  // The model has two owners on paper, the unique_ptr and the page as its QObject parent. Members
  // are destroyed before the QObject base deletes its children, and a deleted child leaves its
  // parent's list, so it is deleted once.
  model_ = std::make_unique<DiagnostiqueurFormModel>(*repo_, profileId, std::move(timer), this);
  lookup_ = new InlineCompanyLookup(services_.companies, this);
  follow(model_->session(), !profileId);

  saving_ = new QLabel(this);
  saving_->setObjectName("savingIndicator");
  saving_->setProperty("fontPx", 12);
  addActionWidget(saving_);
  if (!profileId) {
    // The one way a new profile is made.
    auto* save = new QPushButton(QStringLiteral("Enregistrer"), this);
    save->setObjectName("saveButton");
    save->setProperty("variant", "text");
    addActionWidget(save);
    connect(save, &QPushButton::clicked, this, &AutoSavePage::saveAndClose);
  }
  // The id is read at each call, not captured: after a new profile's first save it is set, and the
  // check appears. The direct call below gives an existing profile its check before any save has
  // run.
  const auto showSaving = [this](bool saving) {
    if (saving) {
      saving_->setPixmap({});
      saving_->setText(QStringLiteral("Enregistrement…"));
    } else {
      saving_->setText({});
      // The check says "stored": a new profile has nothing stored yet.
      saving_->setPixmap(!model_->profileId() ? QPixmap()
                                              : MaterialIcons::pixmap("check", 22, appTheme().semantic.success));
    }
  };
  showSaving(false);
  connect(&model_->session(), &EditSession::savingChanged, this, showSaving);
  connect(model_.get(), &DiagnostiqueurFormModel::failed, this, &DiagnostiqueurFormScreen::showMessage);

  // The order matters. load() emits stateChanged() while nothing listens, and the body is then
  // built and filled once by hand. The signal is connected last because refreshFields() needs the
  // combo boxes and the "certifications" section, which buildBody() makes.
  model_->load();
  setBody(buildBody(), true);
  refreshFields();
  connect(model_.get(), &DiagnostiqueurFormModel::stateChanged, this, &DiagnostiqueurFormScreen::refreshFields);
}

// This must happen in this destructor and not in the base class's, since by then model_ and repo_
// would be gone and a pending edit could no longer be written.
DiagnostiqueurFormScreen::~DiagnostiqueurFormScreen() { flushOnDestruction({model_.get()}); }

void DiagnostiqueurFormScreen::showMessage(const QString& text) { SnackBar::showMessage(this, text); }

// The card is kept by its key because refreshCertifications() changes a title later. Only
// "identite" is given the true flag; it is also the one section filled at once instead of on its
// first opening.
FormSectionCard* DiagnostiqueurFormScreen::addSection(QVBoxLayout* col, const QString& key, const QString& title,
                                                      const QString& icon) {
  auto* card = new FormSectionCard(key, title, icon, key == "identite", col->parentWidget());
  sections_.insert(key, card);
  col->addWidget(card);
  return card;
}

// The column is at once the widget's object name, its key in lines_ or areas_ and the model's name
// for the text, so refreshTexts() can pair them without a table. More than one line makes a
// QPlainTextEdit in place of a QLineEdit.
QWidget* DiagnostiqueurFormScreen::textField(QWidget* in, const QString& column, const QString& label,
                                             const QString& hint, int lines) {
  if (lines > 1) {
    auto* area = new QPlainTextEdit;
    area->setObjectName(column);
    area->setPlaceholderText(hint);
    area->setAccessibleName(label);
    // Tab moves on to the next field, as in the one-line fields, instead of being typed into the
    // text.
    area->setTabChangesFocus(true);
    // The height follows the font: two lines with a spacing of 17 px give 16 + 34 + 12 = 62 px.
    area->setFixedHeight(16 + lines * area->fontMetrics().lineSpacing() + 12);
    areas_.insert(column, area);
    // The same check mark as the one-line fields, in the top right corner.
    auto* holder = new QWidget;
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(area, 0, 0);
    auto* check = new QLabel(holder);
    check->setObjectName("checkMark");
    check->setPixmap(MaterialIcons::pixmap("check_circle", 20, appTheme().semantic.success));
    check->setContentsMargins(0, 10, 12, 0);
    check->hide();
    // It shares the area's grid cell, so it lies over the text and takes no room. The area joined
    // the holder before this label was made, which leaves the label on top.
    grid->addWidget(check, 0, 0, Qt::AlignTop | Qt::AlignRight);
    connect(area, &QPlainTextEdit::textChanged, this, [this, area, check, column] {
      // The check is set before refreshing_ is tested: a text loaded from the profile needs it as
      // much as a typed one.
      check->setVisible(!area->toPlainText().trimmed().isEmpty());
      if (!refreshing_) model_->setText(column, area->toPlainText());
    });
    return labelled(label, holder, in);
  }
  auto* field = new QLineEdit;
  field->setObjectName(column);
  field->setPlaceholderText(hint);
  field->setAccessibleName(label);
  QAction* check = addCheckMark(field);
  lines_.insert(column, field);
  connect(field, &QLineEdit::textChanged, this, [this, field, check, column](const QString& text) {
    check->setVisible(!text.trimmed().isEmpty());
    if (refreshing_) return;
    model_->setText(column, text);
    // Only typing gets this far. When a picked company rewrites the name, the refresh has returned
    // above, so the pick does not start another search.
    if (column == "raison_sociale") lookup_->setText(text);
    Q_UNUSED(field);
  });
  return labelled(label, field, in);
}

// The number is kept as text in the model, like the other columns. The check listens to the inner
// line edit, which changes with loaded values too, while the model listens to valueEdited.
QWidget* DiagnostiqueurFormScreen::startNumberField(QWidget* in, const QString& column, const QString& label) {
  auto* field = new NumberField(NumberField::Kind::Count, column);
  // A numbering that starts with the year (202600001) still fits.
  field->setRange(1, 999999999);
  field->lineEdit()->setAccessibleName(label);
  QAction* check = addCheckMark(field->lineEdit());
  numbers_.insert(column, field);
  connect(field->lineEdit(), &QLineEdit::textChanged, check,
          [check](const QString& text) { check->setVisible(!text.trimmed().isEmpty()); });
  connect(field, &NumberField::valueEdited, this, [this, column](std::optional<double> v) {
    if (!refreshing_) model_->setText(column, NumberField::textOf(v));
  });
  return labelled(label, field, in);
}

// One field inside the insurance or XRF object rather than a column of its own.
QWidget* DiagnostiqueurFormScreen::jsonField(QWidget* in, bool assurance, const QString& key, const QString& label) {
  auto* field = new QLineEdit;
  // The prefix tells refreshTexts() which object to read; a bare "police" would be looked up as a
  // column. This colon is for the widgets only: the model names the same field "assurance/police"
  // to its session.
  const QString id = (assurance ? "assurance:" : "xrf:") + key;
  field->setObjectName(id);
  field->setAccessibleName(label);
  QAction* check = addCheckMark(field);
  lines_.insert(id, field);
  connect(field, &QLineEdit::textChanged, this, [this, check, assurance, key](const QString& text) {
    check->setVisible(!text.trimmed().isEmpty());
    if (refreshing_) return;
    if (assurance)
      model_->setAssurance(key, text);
    else
      model_->setXrf(key, text);
  });
  return labelled(label, field, in);
}

QWidget* DiagnostiqueurFormScreen::selectField(QWidget* in, const QString& label, const QStringList& options,
                                               bool civilite) {
  auto* combo = new QComboBox;
  combo->addItems(options);
  combo->setAccessibleName(label);
  combo->setObjectName(civilite ? "civilite" : "forme_juridique");
  (civilite ? civilite_ : forme_) = combo;
  // Connected after addItems(), because filling an empty combo box selects its first entry, and
  // that would be reported as a choice of the user.
  connect(combo, &QComboBox::currentTextChanged, this, [this, civilite](const QString& value) {
    if (refreshing_) return;
    if (civilite)
      model_->setCivilite(value);
    else
      model_->setFormeJuridique(value);
  });
  return labelled(label, combo, in);
}

// Makes the page from top to bottom. On return only the fill-in card and the identity section have
// their content; the others have handed over a function that makes it. A column named here must be
// one of the builder's text columns, since the model saves no others.
QWidget* DiagnostiqueurFormScreen::buildBody() {
  const AppTheme& theme = appTheme();
  auto* body = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);

  // One-click fill-ins.
  auto* fill = new QFrame(body);
  fill->setObjectName("fillInCard");
  auto* fillCol = new QVBoxLayout(fill);
  fillCol->setContentsMargins(16, 14, 16, 14);
  fillCol->setSpacing(10);
  auto* fillTitle = new QLabel(QStringLiteral("Remplissage automatique"), fill);
  fillTitle->setObjectName("fillInTitle");
  fillCol->addWidget(fillTitle);
  auto* fillButtons = new StackingRow();
  auto* company = new QPushButton(QStringLiteral("Rechercher l'entreprise"), fill);
  company->setProperty("variant", "filled");
  company->setIcon(MaterialIcons::icon("business", 18, theme.scheme.onPrimary));
  auto* annuaire = new QPushButton(QStringLiteral("Annuaire diagnostiqueur"), fill);
  annuaire->setProperty("variant", "tonal");
  annuaire->setIcon(MaterialIcons::icon("menu_book", 18, theme.scheme.onSecondaryContainer));
  fillButtons->addWidget(company);
  fillButtons->addWidget(annuaire);
  fillButtons->addStretch(1);
  fillCol->addLayout(fillButtons);
  auto* fillText = new QLabel(QStringLiteral("Renseignez tout d'un coup : l'entreprise (SIRET, TVA, APE) et vos "
                                             "certifications + identité depuis l'annuaire."),
                              fill);
  fillText->setWordWrap(true);
  fillText->setObjectName("fillInText");
  fillCol->addWidget(fillText);
  connect(company, &QPushButton::clicked, this, &DiagnostiqueurFormScreen::openCompanySheet);
  connect(annuaire, &QPushButton::clicked, this, &DiagnostiqueurFormScreen::openAnnuaireSheet);
  col->addWidget(fill);

  // Identity.
  auto* identite = addSection(col, "identite", QStringLiteral("Identité professionnelle"), "badge")->contentLayout();
  QWidget* in = identite->parentWidget();
  identite->addWidget(selectField(in, QStringLiteral("Civilité"), DiagnostiqueurFormModel::civilites(), true));
  identite->addWidget(form_fields::row({{textField(in, "prenom", QStringLiteral("Prénom"), QStringLiteral("Jean")), 0},
                           {textField(in, "nom", QStringLiteral("Nom"), QStringLiteral("Dupont")), 0}}, in));
  identite->addWidget(textField(in, "raison_sociale", QStringLiteral("Raison sociale")));
  // This has to come after the "raison_sociale" field is made, since the list is attached to it
  // and looks at its focus. The line under each name reads as the head office's SIRET, a dash and
  // its town.
  suggestions_ = new CompanySuggestions(lines_.value("raison_sociale"), [](const Json& company) {
    const Json& siege = companyMember(company, "siege");
    return companyText(siege, "siret") + " — " + companyText(siege, "libelle_commune");
  }, this);
  // Typing a name feeds lookup_, whose results go to the pop-up; picking a row overwrites the
  // company's fields and then ends the look-up.
  connect(lookup_, &InlineCompanyLookup::resultsChanged, this, [this] { suggestions_->show(lookup_->results()); });
  connect(suggestions_, &CompanySuggestions::picked, this, [this](const Json& company) {
    model_->applyInlineCompany(company);
    lookup_->clear();
  });
  identite->addWidget(selectField(in, QStringLiteral("Forme juridique"), DiagnostiqueurFormModel::formesJuridiques(), false));

  // The other sections make their fields when first opened: closed, they are part of the
  // form's model only, which saves what is stored for them.
  addSection(col, "coordonnees", QStringLiteral("Coordonnées"), "contact_phone")
      ->fillOnFirstOpen([this](QVBoxLayout* coordonnees) {
        QWidget* in = coordonnees->parentWidget();
        coordonnees->addWidget(form_fields::row({{textField(in, "adresse_numero", QStringLiteral("N°")), 90},
                                                 {textField(in, "adresse_rue", QStringLiteral("Rue")), 0}}, in));
        coordonnees->addWidget(form_fields::row({{textField(in, "code_postal", QStringLiteral("Code postal")), 130},
                                                 {textField(in, "ville", QStringLiteral("Ville")), 0}}, in));
        coordonnees->addWidget(textField(in, "telephone_mobile", QStringLiteral("Téléphone mobile *")));
        coordonnees->addWidget(textField(in, "telephone_fixe", QStringLiteral("Téléphone fixe")));
        coordonnees->addWidget(textField(in, "email", QStringLiteral("Email professionnel *")));
        coordonnees->addWidget(
            textField(in, "site_web", QStringLiteral("Site web"), QStringLiteral("https://www.mon-cabinet.fr")));
        // The lines_ entries exist by now because textField() has just added them. The hints
        // choose the on-screen keyboard; they do not refuse other characters that are pasted.
        lines_.value("code_postal")->setInputMethodHints(Qt::ImhDigitsOnly);
        lines_.value("telephone_mobile")->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        lines_.value("telephone_fixe")->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        lines_.value("email")->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        // The new fields are empty while the model was loaded long before, so they are filled now.
        // Going through refreshTexts() keeps this from counting as an edit.
        refreshTexts();
      });

  addSection(col, "legal", QStringLiteral("Identification légale"), "gavel")->fillOnFirstOpen([this](QVBoxLayout* legal) {
    QWidget* in = legal->parentWidget();
    auto* search = new QPushButton(QStringLiteral("Rechercher l'entreprise (SIRET/nom)"));
    search->setIcon(MaterialIcons::icon("search", 18, appTheme().scheme.primary));
    connect(search, &QPushButton::clicked, this, &DiagnostiqueurFormScreen::openCompanySheet);
    // This button and the one at the top of the page open the same sheet, so the result is applied
    // alike from either.
    legal->addWidget(search, 0, Qt::AlignLeft);
    legal->addWidget(textField(in, "siret", QStringLiteral("SIRET *")));
    lines_.value("siret")->setInputMethodHints(Qt::ImhDigitsOnly);
    legal->addWidget(
        form_fields::row({{textField(in, "code_ape", QStringLiteral("Code APE"), QStringLiteral("7120B")), 0},
                          {textField(in, "tva_intracommunautaire", QStringLiteral("TVA intracommunautaire"),
                                     QStringLiteral("FR12345678901")),
                           0}}, in));
    // The SIRET, APE and VAT may have been filled in from the sheet while this section was closed;
    // the model kept them, and here they are shown.
    refreshTexts();
  });

  addSection(col, "bancaire", QStringLiteral("Coordonnées bancaires"), "account_balance")
      ->fillOnFirstOpen([this](QVBoxLayout* bancaire) {
        QWidget* in = bancaire->parentWidget();
        bancaire->addWidget(textField(in, "iban", QStringLiteral("IBAN")));
        bancaire->addWidget(
            form_fields::row({{textField(in, "bic", QStringLiteral("BIC"), QStringLiteral("BNPAFRPP")), 0},
                              {textField(in, "rib", QStringLiteral("RIB")), 0}}, in));
        lines_.value("rib")->setInputMethodHints(Qt::ImhDigitsOnly);
        refreshTexts();
      });

  // The zero is only a start value: refreshCertifications() writes the real count into the title,
  // even while the section is closed.
  addSection(col, "certifications", QStringLiteral("Certifications (0)"), "verified")
      ->fillOnFirstOpen([this](QVBoxLayout* certifications) {
        const AppTheme& theme = appTheme();
        auto* list = new QWidget;
        // Once set, this layout tells refreshCertifications() that there is a place for the cards.
        // It holds nothing else, so that method can empty it entirely.
        certificationsList_ = new QVBoxLayout(list);
        certificationsList_->setContentsMargins(0, 0, 0, 0);
        certificationsList_->setSpacing(6);
        certifications->addWidget(list);
        auto* certButtons = new QHBoxLayout();
        auto* add = new QPushButton(QStringLiteral("Ajouter"));
        add->setObjectName("addCertification");
        add->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
        auto* fromDirectory = new QPushButton(QStringLiteral("Annuaire"));
        fromDirectory->setProperty("variant", "filled");
        fromDirectory->setIcon(MaterialIcons::icon("menu_book", 18, theme.scheme.onPrimary));
        certButtons->addWidget(add, 1);
        certButtons->addWidget(fromDirectory, 1);
        certifications->addLayout(certButtons);
        // A negative index stands for a new certificate in editCertification().
        connect(add, &QPushButton::clicked, this, [this] { editCertification(-1); });
        connect(fromDirectory, &QPushButton::clicked, this, &DiagnostiqueurFormScreen::openAnnuaireSheet);
        refreshCertifications();
      });

  addSection(col, "assurance", QStringLiteral("Assurance professionnelle"), "shield")
      ->fillOnFirstOpen([this](QVBoxLayout* assurance) {
        QWidget* in = assurance->parentWidget();
        assurance->addWidget(jsonField(in, true, "compagnie", QStringLiteral("Compagnie d'assurance")));
        assurance->addWidget(jsonField(in, true, "police", QStringLiteral("Numéro de police")));
        assurance->addWidget(
            form_fields::row({{jsonField(in, true, "debut", QStringLiteral("Début de validité (jj/mm/aaaa)")), 0},
                              {jsonField(in, true, "fin", QStringLiteral("Fin de validité (jj/mm/aaaa)")), 0}}, in));
        assurance->addWidget(jsonField(in, true, "montant", QStringLiteral("Montant de couverture (€)")));
        auto* pdfRow = new QHBoxLayout();
        // These three widgets have no entry in lines_, as the PDF path is not typed;
        // refreshInsurancePdf() sets them and uses this label to see whether the section exists.
        insurancePdfLine_ = new QLabel;
        insurancePdfLine_->setProperty("fontPx", 12);
        insurancePdfButton_ = new QPushButton;
        insurancePdfButton_->setProperty("variant", "text");
        insurancePdfButton_->setObjectName("insurancePdf");
        insurancePdfRemove_ = new QPushButton;
        insurancePdfRemove_->setProperty("variant", "text");
        insurancePdfRemove_->setIcon(MaterialIcons::icon("close", 18, appTheme().semantic.danger));
        insurancePdfRemove_->setToolTip(QStringLiteral("Retirer"));
        insurancePdfRemove_->setAccessibleName(QStringLiteral("Retirer"));
        pdfRow->addWidget(insurancePdfLine_, 1);
        pdfRow->addWidget(insurancePdfButton_);
        pdfRow->addWidget(insurancePdfRemove_);
        assurance->addLayout(pdfRow);
        connect(insurancePdfButton_, &QPushButton::clicked, this, &DiagnostiqueurFormScreen::attachInsurancePdf);
        // This takes the path out of the profile; the imported file itself is not touched here.
        connect(insurancePdfRemove_, &QPushButton::clicked, this, [this] { model_->setAssurancePdf(std::nullopt); });
        // Both calls are needed: the first fills the text fields, the second sets the PDF line and
        // its buttons.
        refreshTexts();
        refreshInsurancePdf();
      });

  addSection(col, "xrf", QStringLiteral("Appareil à fluorescence X"), "science")->fillOnFirstOpen([this](QVBoxLayout* xrf) {
    QWidget* in = xrf->parentWidget();
    xrf->addWidget(jsonField(in, false, "fabricant", QStringLiteral("Nom fabricant")));
    xrf->addWidget(form_fields::row({{jsonField(in, false, "modele", QStringLiteral("Modèle")), 0},
                                     {jsonField(in, false, "serie", QStringLiteral("N° série")), 0}}, in));
    xrf->addWidget(jsonField(in, false, "radionucleide", QStringLiteral("Nature radionucléide")));
    xrf->addWidget(jsonField(in, false, "autorisation_asn", QStringLiteral("N° autorisation ASN (DGSNR)")));
    xrf->addWidget(jsonField(in, false, "titulaire_asn", QStringLiteral("Titulaire ASN")));
    xrf->addWidget(jsonField(in, false, "pcr", QStringLiteral("PCR")));
    // The keys above exist only inside the XRF object, which refreshTexts() reads by their "xrf:"
    // prefix.
    refreshTexts();
  });

  addSection(col, "facturation", QStringLiteral("Facturation & Numérotation"), "receipt_long")
      ->fillOnFirstOpen([this](QVBoxLayout* facturation) {
        QWidget* in = facturation->parentWidget();
        facturation->addWidget(textField(in, "prefixe_numerotation", QStringLiteral("Préfixe de numérotation"),
                                         QStringLiteral("DIAG")));
        facturation->addWidget(
            form_fields::row({{startNumberField(in, "numero_depart_factures", QStringLiteral("1ère facture n°")), 0},
                              {startNumberField(in, "numero_depart_devis", QStringLiteral("1er devis n°")), 0}},
                             in));
        // The empty hint is there to reach the last argument: two lines, hence a text area kept in
        // areas_.
        facturation->addWidget(textField(in, "conditions_paiement", QStringLiteral("Conditions de paiement"), {}, 2));
        facturation->addWidget(textField(in, "mentions_legales", QStringLiteral("Mentions légales"),
                                         QStringLiteral("TVA non applicable, art. 293B du CGI…"), 3));
        facturation->addWidget(textField(in, "pied_de_page", QStringLiteral("Pied de page rapport"), {}, 2));
        // This section mixes one-line fields, numbers and text areas; refreshTexts() goes through
        // all three maps.
        refreshTexts();
      });

  addSection(col, "logo", QStringLiteral("Logo & Signature"), "draw")->fillOnFirstOpen([this](QVBoxLayout* logo) {
    auto* images = new QWidget;
    // The rows get a box of their own because refreshImages() takes out everything in it and
    // builds it anew.
    imagesBox_ = new QVBoxLayout(images);
    imagesBox_->setContentsMargins(0, 0, 0, 0);
    imagesBox_->setSpacing(12);
    logo->addWidget(images);
    refreshImages();
  });

  // Takes up the height left over, so the cards stay together at the top of a tall window.
  col->addStretch(1);
  return body;
}

// Runs after each stateChanged(). Parts of a section not yet opened are passed over: their widgets
// are missing from the maps, or the method returns on a null pointer.
void DiagnostiqueurFormScreen::refreshFields() {
  refreshTexts();
  refreshCertifications();
  refreshInsurancePdf();
  refreshImages();
}

// The flag covers the whole pass. The widgets emit their change signals during the setter call
// itself, so each handler sees it set and reports nothing to the model.
void DiagnostiqueurFormScreen::refreshTexts() {
  refreshing_ = true;
  for (auto it = lines_.cbegin(); it != lines_.cend(); ++it) {
    QString value;
    // The numbers are the lengths of the prefixes: "assurance:police" from position 10 gives
    // "police", and "xrf:pcr" from position 4 gives "pcr".
    if (it.key().startsWith("assurance:"))
      value = DiagnostiqueurFormModel::jsonText(model_->assurance(), it.key().mid(10));
    else if (it.key().startsWith("xrf:"))
      value = DiagnostiqueurFormModel::jsonText(model_->appareilXrf(), it.key().mid(4));
    else
      value = model_->text(it.key());
    // An equal text is left alone, since setText() would move the cursor to the end and clear the
    // undo history of the field being typed in.
    if (it.value()->text() != value) it.value()->setText(value);
  }
  for (auto it = numbers_.cbegin(); it != numbers_.cend(); ++it) it.value()->setText(model_->text(it.key()));
  for (auto it = areas_.cbegin(); it != areas_.cend(); ++it) {
    const QString value = model_->text(it.key());
    // The same care as for the one-line fields: setPlainText() resets the cursor and the undo
    // history.
    if (it.value()->toPlainText() != value) it.value()->setPlainText(value);
  }
  const auto select = [](QComboBox* combo, const QString& value) {
    // A value that is not in the list shows the first entry. The model keeps its own value all the
    // same, because refreshing_ is still set.
    const int index = combo->findText(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
  };
  select(civilite_, model_->civilite());
  select(forme_, model_->formeJuridique());
  // Every path through this method must reach this line; with the flag left on, later typing would
  // no longer get to the model.
  refreshing_ = false;
}

// Builds all the cards again from the model's list instead of changing single ones, so a card's
// captured index is its place in the current list.
void DiagnostiqueurFormScreen::refreshCertifications() {
  const Json& certifications = model_->certifications();
  // Comes before the test below, so the count is right in the title of a section that was never
  // opened.
  sections_.value("certifications")->setTitle(QStringLiteral("Certifications (%1)").arg(certifications.size()));
  if (!certificationsList_) return;
  while (QLayoutItem* item = certificationsList_->takeAt(0)) {
    // takeAt() hands over the layout item, deleted at once, but not the widget. That one waits for
    // the event loop, because this refresh can start from a signal of a widget on one of these
    // cards.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  for (int i = 0; i < static_cast<int>(certifications.size()); ++i) {
    const Json& c = certifications[static_cast<size_t>(i)];
    auto* card = new ClickableCard;
    card->setObjectName("certificationCard");
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(12, 8, 6, 8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    const QString type = DiagnostiqueurFormModel::jsonText(c, "type");
    auto* title = new QLabel(type.isEmpty() ? QStringLiteral("Autre") : type, card);
    title->setProperty("textStyle", "titleSmall");
    texts->addWidget(title);
    QStringList parts;
    // Empty values are left out, separator included: number 12 and an end date without an
    // organisation give "N° 12 · Fin : 31/12/2027".
    if (const QString n = DiagnostiqueurFormModel::jsonText(c, "numero"); !n.isEmpty()) parts << "N° " + n;
    if (const QString o = DiagnostiqueurFormModel::jsonText(c, "organisme"); !o.isEmpty()) parts << o;
    if (const QString f = DiagnostiqueurFormModel::jsonText(c, "fin"); !f.isEmpty()) parts << "Fin : " + f;
    if (!parts.isEmpty()) texts->addWidget(caption(parts.join(" · "), card));
    line->addLayout(texts, 1);
    if (!DiagnostiqueurFormModel::jsonText(c, "pdf_uri").isEmpty()) {
      auto* pdf = new QLabel(card);
      pdf->setPixmap(MaterialIcons::pixmap("picture_as_pdf", 20, appTheme().scheme.primary));
      pdf->setToolTip(QStringLiteral("Certificat PDF joint"));
      line->addWidget(pdf);
    }
    auto* remove = iconButton("delete_outline", QStringLiteral("Supprimer"), appTheme().semantic.danger, card);
    line->addWidget(remove);
    // The position and type are captured by value, as the loop's variables are gone when the
    // button is clicked. Nothing is removed until the question is confirmed.
    connect(remove, &QToolButton::clicked, this, [this, i, type] {
      confirmAction(this, QStringLiteral("Supprimer cette certification ?"), QStringLiteral("Supprimer"),
                    [this, i] { model_->removeCertification(i); }, type, true);
    });
    // Queued, so the card has finished handling its click before the dialog opens.
    connect(card, &ClickableCard::clicked, this, [this, i] { editCertification(i); }, Qt::QueuedConnection);
    certificationsList_->addWidget(card);
  }
}

// Only a non-empty "pdf_uri" counts as attached. It decides the line, the button's label and
// whether there is anything to remove.
void DiagnostiqueurFormScreen::refreshInsurancePdf() {
  if (!insurancePdfLine_) return;
  const bool attached = !DiagnostiqueurFormModel::jsonText(model_->assurance(), "pdf_uri").isEmpty();
  insurancePdfLine_->setText(attached ? QStringLiteral("Attestation PDF jointe ✔")
                                      : QStringLiteral("Aucune attestation PDF jointe"));
  insurancePdfButton_->setText(attached ? QStringLiteral("Remplacer") : QStringLiteral("Joindre"));
  insurancePdfRemove_->setVisible(attached);
}

// Builds both rows again after any change, with the same late deletion of the old widgets as for
// the certificates: the button just clicked may be among them.
void DiagnostiqueurFormScreen::refreshImages() {
  if (!imagesBox_) return;
  while (QLayoutItem* item = imagesBox_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const auto addRow = [this](ProfileImage image, const std::optional<QString>& value, const QString& emptyLabel,
                             const QString& changeLabel, const QString& removeTip) {
    auto* box = new QWidget;
    box->setObjectName(image == ProfileImage::Logo ? "logoRow" : "signatureRow");
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The row is as high with a picture as without, and the picture comes after the
    // buttons: picking or removing one moves neither the button nor the next row.
    constexpr int kPreviewHeight = 70 + 10;
    // That is 70 px for the scaled picture and 10 for the frame set in formRules: a border of 1 px
    // and a padding of 4 px, both above and below.
    box->setMinimumHeight(kPreviewHeight);
    const bool present = value.has_value();
    auto* button = new QPushButton(box);
    button->setIcon(MaterialIcons::icon(image == ProfileImage::Logo ? "image" : "draw", 18, appTheme().scheme.primary));
    // As wide with either label.
    int width = 0;
    // The icon is already set, so it counts in both hints; the larger one becomes the minimum
    // width.
    for (const QString& label : {emptyLabel, changeLabel}) {
      button->setText(label);
      width = std::max(width, button->sizeHint().width());
    }
    button->setMinimumWidth(width);
    button->setText(present ? changeLabel : emptyLabel);
    line->addWidget(button);
    if (present) {
      auto* remove = iconButton("delete_outline", removeTip, appTheme().semantic.danger, box);
      line->addWidget(remove);
      // Queued, so the click is over before setImage() rebuilds the rows, this button among them.
      connect(remove, &QToolButton::clicked, this, [this, image] { model_->setImage(image, std::nullopt); },
              Qt::QueuedConnection);
    }
    // A value of another form still counts as present and gets the change and remove buttons, but
    // no preview.
    if (value && value->startsWith("data:")) {
      QPixmap pixmap;
      // The data follows the last comma: "data:image/png;base64,AAAA" leaves "AAAA". Without a
      // comma lastIndexOf() gives -1, and the whole value is decoded.
      pixmap.loadFromData(QByteArray::fromBase64(value->mid(value->lastIndexOf(',') + 1).toLatin1()));
      auto* preview = new QLabel(box);
      preview->setObjectName("imagePreview");
      preview->setFixedHeight(kPreviewHeight);
      // Data that cannot be read as a picture leaves a null pixmap; the frame is then shown empty,
      // and the image can still be changed or removed.
      if (!pixmap.isNull()) preview->setPixmap(pixmap.scaledToHeight(70, Qt::SmoothTransformation));
      line->addWidget(preview);
    }
    line->addStretch(1);
    // The two methods have the same signature, so one connect serves both rows. It is queued for
    // the same reason as the remove button.
    connect(button, &QPushButton::clicked, this, image == ProfileImage::Logo ? &DiagnostiqueurFormScreen::pickLogo
                                                                              : &DiagnostiqueurFormScreen::captureSignature,
            Qt::QueuedConnection);
    imagesBox_->addWidget(box);
  };
  addRow(ProfileImage::Logo, model_->logo(), QStringLiteral("Logo entreprise"), QStringLiteral("Changer"),
         QStringLiteral("Retirer le logo"));
  addRow(ProfileImage::Signature, model_->signature(), QStringLiteral("Signature manuscrite"),
         QStringLiteral("Refaire la signature"), QStringLiteral("Retirer la signature"));
}

// Closing the sheet without a choice gives no company and changes nothing. Unlike a pick in the
// pop-up list, which overwrites every field, this result keeps the present text wherever its own
// value is empty.
void DiagnostiqueurFormScreen::openCompanySheet() {
  EntrepriseSearchSheet::open(this, [this](std::optional<EntrepriseResult> company) {
    if (!company) return;
    model_->applyCompany(*company);
    showMessage(QStringLiteral("Entreprise « %1 » importée.").arg(company->name));
  }, services_.companies);
}

void DiagnostiqueurFormScreen::openAnnuaireSheet() {
  AnnuaireSearchSheet::open(this, [this](std::optional<DiagAnnuaireEntry> person) {
    if (!person) return;
    // The count is of certificates added: a person whose certificates are all listed already gives
    // 0, even though names or contact fields may have been filled in.
    const int count = model_->applyAnnuaire(*person);
    showMessage(QStringLiteral("%1 certification(s) importée(s) de l'annuaire.").arg(count));
  }, services_.annuaire);
}

// Serves both adding and editing. An index outside the list, such as -1, means a new certificate,
// which starts with the type "DPE".
void DiagnostiqueurFormScreen::editCertification(int index) {
  const bool isNew = index < 0 || index >= static_cast<int>(model_->certifications().size());
  // A copy, so the dialog does not depend on the model's list, which may change while it is open.
  const Json start = isNew ? Json{{"type", "DPE"}} : model_->certifications()[static_cast<size_t>(index)];
  auto* dialog = new CertificationDialog(start, isNew, [this] { return pickAndStorePdf("certif"); }, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The list changes only on confirmation. index and isNew are captured by value because open()
  // returns at once, long before the user confirms.
  connect(dialog, &CertificationDialog::confirmed, this, [this, index, isNew](const Json& c) {
    if (isNew)
      model_->addCertification(c);
    else
      model_->replaceCertification(index, c);
  });
  dialog->open();
}

// Returns the path of the stored copy, or an empty text both when the user cancels and when the
// import fails. The failure is told to the user here, so callers need only test for an empty
// result.
QString DiagnostiqueurFormScreen::pickAndStorePdf(const QString& prefix) {
  const QString chosen = services_.pickPdf(this);
  if (chosen.isEmpty()) return {};
  try {
    return DiagnostiqueurPdfStore::importPdf(chosen, prefix);
  } catch (const DiagnostiqueurPdfStore::Error& e) {
    showMessage(e.message());
    return {};
  }
}

void DiagnostiqueurFormScreen::attachInsurancePdf() {
  const QString stored = pickAndStorePdf("assurance");
  // Cancelling a replacement must not drop the certificate already attached, so an empty path
  // never gets to the model.
  if (!stored.isEmpty()) model_->setAssurancePdf(stored);
}

void DiagnostiqueurFormScreen::pickLogo() {
  // The picker answers through a callback, perhaps after the page is gone; the QPointer is null by
  // then, where a captured this would dangle.
  QPointer<DiagnostiqueurFormScreen> self(this);
  Platform::imagePicker().pickImage(this, ImageSource::Gallery, 1200, 90, PickedUse::Kept,
                                    [self](std::optional<PickedImage> image, QString error) {
                                      if (!self) return;
                                      // The error is looked at first: an absent image with no
                                      // error means the user cancelled, and nothing is said.
                                      if (!error.isEmpty()) {
                                        self->showMessage(error);
                                        return;
                                      }
                                      if (!image) return;
                                      // The type comes from the file name alone: "Logo.PNG" gives
                                      // image/png, and any other ending gives image/jpeg. The
                                      // preview does not depend on it, as it reads only what
                                      // follows the comma.
                                      const QString type = image->fileName.toLower().endsWith(".png")
                                                               ? QStringLiteral("image/png")
                                                               : QStringLiteral("image/jpeg");
                                      // The result is not tested here, since a failed write
                                      // reaches showMessage() through the model's failed() signal.
                                      self->model_->setImage(ProfileImage::Logo,
                                                             "data:" + type + ";base64," +
                                                                 QString::fromLatin1(image->bytes.toBase64()));
                                    });
}

void DiagnostiqueurFormScreen::captureSignature() {
  QPointer<DiagnostiqueurFormScreen> self(this);
  showSignaturePad(this, [self](std::optional<QString> dataUri) {
    // A pad closed without a signature gives nothing, and the earlier one stays; passing that on
    // would remove it, which is left to the row's own button.
    if (self && dataUri) self->model_->setImage(ProfileImage::Signature, dataUri);
  }, QStringLiteral("Signature du diagnostiqueur"));
}
