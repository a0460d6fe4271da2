/*
 * Builds the client form and keeps it in step with a ClientFormModel, which holds the values and
 * does the saving. Edits go from a widget's signal to a model setter; when the model emits
 * stateChanged, refresh() writes the values back into the widgets. The refreshing_ flag cuts that
 * loop, so a value set by refresh() is not taken for an edit. The contact rows are thrown away and
 * made again at each refresh, while the fields stay and are changed only where they differ.
 */
#include "features/clients/client_edit_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "features/clients/client_nommage_section.h"
#include "features/clients/client_tarifs_section.h"
#include "features/clients/client_types.h"
#include "features/clients/clients_repository.h"
#include "features/diagnostiqueur/company_suggestions.h"
#include "features/diagnostiqueur/entreprise_result.h"
#include "features/diagnostiqueur/form_section_card.h"
#include "features/diagnostiqueur/inline_company_lookup.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/stacking_row.h"

using F = ClientFormModel::Field;
using form_fields::caption;
using form_fields::labelled;
using form_fields::row;

namespace {

// Matches the button by the object name set in buildBody(); the two must stay the same for the
// border and text colour to apply.
const AppStyleRules editRules([](const AppTheme& theme) {
  return QStringLiteral("QPushButton#companySearchButton { border: 1px solid %1; color: %1; }").arg(theme.scheme.primary.name());
});

// The first item of the civility list, standing for no value; it is never stored, as the handler
// turns index 0 into nullopt.
const QString kNoCivilite = QStringLiteral("—");

}  // namespace

// The order matters here: the model and the lookup come first because buildBody() connects to them
// and hands the model to the tariff section. The widgets must then exist before refresh() runs,
// since it uses them without null checks.
ClientEditScreen::ClientEditScreen(std::shared_ptr<ClientsRepository> repo, std::optional<QString> clientId,
                                   CompanySearchService companies, std::unique_ptr<SaveTimer> timer, QWidget* parent)
    : AutoSavePage(clientId ? QStringLiteral("Modifier le client") : QStringLiteral("Nouveau client"), parent),
      repo_(std::move(repo)) {
  setObjectName("clientEditScreen");
  model_ = std::make_unique<ClientFormModel>(*repo_, clientId, std::move(timer), this);
  lookup_ = new InlineCompanyLookup(std::move(companies), this);
  setBackIcon(QStringLiteral("close"), QStringLiteral("Fermer"));
  // The second argument is true for a new client, that is, when no id was given.
  follow(model_->session(), !clientId);

  save_ = new QPushButton(QStringLiteral("Enregistrer"), this);
  save_->setObjectName("saveButton");
  save_->setProperty("variant", "text");
  addActionWidget(save_);
  connect(save_, &QPushButton::clicked, this, &AutoSavePage::saveAndClose);
  // The button's text is the sign that a save is running; it returns to its label when the session
  // reports the end.
  connect(&model_->session(), &EditSession::savingChanged, this,
          [this](bool saving) { save_->setText(saving ? QStringLiteral("...") : QStringLiteral("Enregistrer")); });

  // Loaded before stateChanged is connected: the signal it emits would otherwise call refresh()
  // while the widgets are still null. The explicit refresh() below shows the loaded values
  // instead.
  model_->load();
  setBody(buildBody(), true);
  applyTheme();
  refresh();
  // Icons are drawn in a colour taken when they are made, so a new theme needs them made again:
  // applyTheme() does the search icon, and refresh() rebuilds the contact rows with their delete
  // icons.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    applyTheme();
    refresh();
  });
  connect(model_.get(), &ClientFormModel::stateChanged, this, &ClientEditScreen::refresh);
}

// Done in this destructor's body, while model_ is still alive: members are destroyed before the
// base class destructor runs, which would be too late for a pending save.
ClientEditScreen::~ClientEditScreen() { flushOnDestruction({model_.get()}); }

// The key serves both the card and sections_, through which refresh() later finds the cards whose
// titles carry a count. Only "type" and "identite" pass true as the card's fourth argument.
FormSectionCard* ClientEditScreen::addSection(QVBoxLayout* col, const QString& key, const QString& title,
                                              const QString& icon) {
  auto* card = new FormSectionCard(key, title, icon, key == "type" || key == "identite", col->parentWidget());
  sections_.insert(key, card);
  col->addWidget(card);
  return card;
}

// Binds one line edit to one model field, both ways: typing goes to setText(), and the entry in
// fields_ lets refresh() write the model's value back. A field made without this method needs its
// own code for both directions, as the notes have.
QLineEdit* ClientEditScreen::textField(F f, const QString& hint) {
  auto* field = new QLineEdit;
  field->setPlaceholderText(hint);
  fields_.insert(f, field);
  connect(field, &QLineEdit::textChanged, this, [this, f](const QString& text) {
    // refresh() sets the text too, and that must not mark the field as edited by the user.
    if (refreshing_) return;
    model_->setText(f, text);
  });
  return field;
}

QWidget* ClientEditScreen::buildBody() {
  auto* body = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);

  // Type and status.
  auto* typeSection = addSection(col, "type", QStringLiteral("Type & Statut"), "category")->contentLayout();
  type_ = new QComboBox;
  type_->setObjectName("typeClient");
  type_->addItems(typesClient());
  statut_ = new QComboBox;
  statut_->setObjectName("statut");
  statut_->addItems(statutsClient());
  typeSection->addWidget(labelled(QStringLiteral("Type de client *"), type_, typeSection->parentWidget()));
  typeSection->addWidget(labelled(QStringLiteral("Statut"), statut_, typeSection->parentWidget()));
  // Connected after the items are added: filling an empty combo box selects its first item and
  // emits the change, which would overwrite the loaded type. The status and civility boxes follow
  // the same order.
  connect(type_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    if (!refreshing_) model_->setTypeClient(t);
  });
  connect(statut_, &QComboBox::currentTextChanged, this, [this](const QString& s) {
    if (!refreshing_) model_->setStatut(s);
  });

  // Identity.
  auto* identite = addSection(col, "identite", QStringLiteral("Identité"), "badge")->contentLayout();
  // The person and company boxes both exist from the start and refreshIdentity() shows one of
  // them, so switching the type back and forth loses nothing typed in either.
  personBox_ = new QWidget(identite->parentWidget());
  auto* personCol = form_fields::column(personBox_, 10);
  civilite_ = new QComboBox;
  civilite_->setObjectName("civilite");
  civilite_->addItem(kNoCivilite);
  civilite_->addItems(civilitesClient());
  connect(civilite_, &QComboBox::currentIndexChanged, this, [this](int i) {
    // Index 0 is the dash and -1 means no selection; both give nullopt. From index 1 on, the
    // item's text is the value.
    if (!refreshing_) model_->setCivilite(i <= 0 ? std::nullopt : std::optional<QString>(civilite_->itemText(i)));
  });
  personCol->addWidget(labelled(QStringLiteral("Civilité"), civilite_, personBox_));
  QLineEdit* nom = textField(F::Nom, QStringLiteral("DUPONT"));
  nom->setInputMethodHints(Qt::ImhPreferUppercase);  // on-screen keyboards start in capitals
  personCol->addWidget(row({{labelled(QStringLiteral("Nom"), nom, personBox_), 0},
                            {labelled(QStringLiteral("Prénom"), textField(F::Prenom, QStringLiteral("Jean")), personBox_), 0}},
                           personBox_));
  identite->addWidget(personBox_);

  companyBox_ = new QWidget(identite->parentWidget());
  auto* companyCol = form_fields::column(companyBox_, 10);
  companyButton_ = new QPushButton(QStringLiteral("Rechercher une entreprise"));
  companyButton_->setObjectName("companySearchButton");
  companyCol->addWidget(companyButton_);
  companyPanel_ = new QWidget(companyBox_);
  auto* panelCol = form_fields::column(companyPanel_, 6);
  companySearch_ = form_fields::searchField(QStringLiteral("Nom ou SIRET de l'entreprise"));
  companySearch_->setObjectName("companySearch");
  panelCol->addWidget(companySearch_);
  companySuggestions_ = new CompanySuggestions(companySearch_, [](const Json& company) {
    // The line under a suggestion identifies the company by its head office's siret, or by its
    // siren when that is empty, followed by the town.
    const Json& siege = companyMember(company, "siege");
    QString number = companyText(siege, "siret");
    if (number.isEmpty()) number = companyText(company, "siren");
    return number + " — " + companyText(siege, "libelle_commune");
  }, this);
  // Results arrive later than the typing, through the signal, so the list is filled here and not
  // where the text changes.
  connect(lookup_, &InlineCompanyLookup::resultsChanged, this,
          [this] { companySuggestions_->show(lookup_->results()); });
  connect(companySuggestions_, &CompanySuggestions::picked, this, [this](const Json& company) {
    // The model is filled first and its stateChanged puts the company's name, number and address
    // into the fields. The panel is then closed and emptied, so that it opens blank the next time.
    model_->pickEntreprise(company);
    companyPanel_->hide();
    lookup_->clear();
    companySearch_->clear();
  });
  companyPanel_->hide();
  companyCol->addWidget(companyPanel_);
  // Uses isHidden() and not isVisible(): the latter is also false when a parent is hidden, while
  // isHidden() tells the panel's own state, which is what the button toggles.
  connect(companyButton_, &QPushButton::clicked, this, [this] { companyPanel_->setVisible(companyPanel_->isHidden()); });
  connect(companySearch_, &QLineEdit::textChanged, lookup_, &InlineCompanyLookup::setText);
  companyCol->addWidget(labelled(QStringLiteral("Raison sociale"),
                                 textField(F::RaisonSociale, QStringLiteral("Ma Société SAS")), companyBox_));
  identite->addWidget(companyBox_);

  QLineEdit* initiales = textField(F::Initiales, QStringLiteral("CMH, JD..."));
  initiales->setMaxLength(10);
  initiales->setInputMethodHints(Qt::ImhPreferUppercase);
  identite->addWidget(labelled(QStringLiteral("Initiales"), initiales, identite->parentWidget()));
  QLineEdit* siret = textField(F::Siret, QStringLiteral("00000000000000"));
  siret->setInputMethodHints(Qt::ImhDigitsOnly);
  siretBox_ = labelled(QStringLiteral("SIRET"), siret, identite->parentWidget());
  identite->addWidget(siretBox_);

  // Billing address.
  auto* adresse = addSection(col, "adresse", QStringLiteral("Adresse de facturation"), "place")->contentLayout();
  QWidget* adresseBox = adresse->parentWidget();
  adresse->addWidget(row({{labelled(QStringLiteral("N°"), textField(F::Numero), adresseBox), 90},
                          {labelled(QStringLiteral("Rue"), textField(F::Rue, QStringLiteral("Rue de la Paix")), adresseBox), 0}},
                         adresseBox));
  QLineEdit* cp = textField(F::CodePostal, QStringLiteral("75001"));
  cp->setInputMethodHints(Qt::ImhDigitsOnly);
  adresse->addWidget(row({{labelled(QStringLiteral("Code postal"), cp, adresseBox), 130},
                          {labelled(QStringLiteral("Ville"), textField(F::Ville, QStringLiteral("Paris")), adresseBox), 0}},
                         adresseBox));

  // Contacts.
  auto* contacts = addSection(col, "contacts", QStringLiteral("Contacts (0)"), "contact_phone")->contentLayout();
  contactsList_ = new QWidget(contacts->parentWidget());
  contactsList_->setObjectName("contactsList");
  auto* listCol = form_fields::column(contactsList_, 2);
  phoneType_ = new QComboBox;
  phoneType_->setObjectName("phoneType");
  // The first text is what the user sees, the second is the item data that goes into the phone
  // entry's type. Code must read currentData(), since "Pro" is stored as "professionnel".
  for (const auto& [label, value] : {std::pair{"Mobile", "mobile"}, std::pair{"Fixe", "fixe"},
                                     std::pair{"Pro", "professionnel"}, std::pair{"Autre", "autre"}})
    phoneType_->addItem(QString::fromUtf8(label), QString::fromUtf8(value));
  phone_ = new QLineEdit;
  phone_->setObjectName("phone");
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  auto* addPhone = new QPushButton(QStringLiteral("+ Ajouter ce téléphone"));
  addPhone->setObjectName("addPhone");
  addPhone->setProperty("variant", "text");
  QWidget* contactsBox = contacts->parentWidget();
  QWidget* phoneFields = row({{labelled(QStringLiteral("Type"), phoneType_, contactsBox), 150},
                              {labelled(QStringLiteral("Téléphone"), phone_, contactsBox), 0}},
                             contactsBox);
  // In a narrow window the button goes below the fields, whole.
  auto* phoneRow = new StackingRow;
  phoneRow->setSpacing(12);  // as the fields are spaced
  phoneRow->addWidget(phoneFields, 1);
  phoneRow->addWidget(addPhone, 0, Qt::AlignBottom);
  contacts->addLayout(phoneRow);
  // Shared by the button and the Enter key. The model ignores a blank number, and the field is
  // then left as it is. Clearing the field emits textChanged but not textEdited, so phoneEntry
  // below does not run; addTelephone() has already emptied the model's pending entry.
  auto addPhoneNow = [this] {
    model_->addTelephone(phoneType_->currentData().toString(), phone_->text());
    if (!phone_->text().trimmed().isEmpty()) phone_->clear();
  };
  connect(addPhone, &QPushButton::clicked, this, addPhoneNow);
  connect(phone_, &QLineEdit::returnPressed, this, addPhoneNow);
  // Typed and not added, the number counts all the same.
  const auto phoneEntry = [this] { model_->setTelephoneEntry(phoneType_->currentData().toString(), phone_->text()); };
  // textEdited and activated fire for the user's actions only, not for changes made by code, so
  // these handlers need no refreshing_ check. The type is followed too, because it is part of the
  // pending entry.
  connect(phone_, &QLineEdit::textEdited, this, phoneEntry);
  connect(phoneType_, &QComboBox::activated, this, phoneEntry);
  email_ = new QLineEdit;
  email_->setObjectName("email");
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  auto* addEmail = new QPushButton(QStringLiteral("+ Ajouter cet email"));
  addEmail->setObjectName("addEmail");
  addEmail->setProperty("variant", "text");
  QWidget* emailRow = row({{labelled(QStringLiteral("Email"), email_, contactsBox), 0}}, contactsBox);
  // The cast holds only while form_fields::row() lays its widget out with a QHBoxLayout; the
  // button is added there to sit level with the bottom of the field, beside it.
  static_cast<QHBoxLayout*>(emailRow->layout())->addWidget(addEmail, 0, Qt::AlignBottom);
  contacts->addWidget(emailRow);
  // The refusal keeps its line, and the entries added go below the fields: the fields
  // and their buttons stay under the pointer.
  emailError_ = new QLabel(QStringLiteral("Email invalide"));
  emailError_->setObjectName("emailError");
  emailError_->setProperty("fieldError", true);
  emailError_->hide();
  form_fields::keepSpaceWhenHidden(emailError_);
  contacts->addWidget(emailError_);
  contacts->addWidget(contactsList_);
  // addEmail() returns an empty text both for an added address and for a blank one, so blank is
  // what tells them apart when clearing. A refused address stays in the field to be corrected, and
  // its message shows until the next attempt to add.
  auto addEmailNow = [this] {
    const bool blank = email_->text().trimmed().isEmpty();
    const QString error = model_->addEmail(email_->text());
    emailError_->setText(error);
    emailError_->setVisible(!error.isEmpty());
    if (error.isEmpty() && !blank) email_->clear();
  };
  connect(addEmail, &QPushButton::clicked, this, addEmailNow);
  connect(email_, &QLineEdit::returnPressed, this, addEmailNow);
  connect(email_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setEmailEntry(text); });

  // Tariffs and naming.
  auto* tarifs = addSection(col, "tarifs", QStringLiteral("Tarifs client (0)"), "euro")->contentLayout();
  // Unlike the naming section, this one is made at once, as refresh() calls its rebuild() without
  // a null check.
  tarifs_ = new ClientTarifsSection(*model_, tarifs->parentWidget());
  tarifs->addWidget(tarifs_);
  // Seventeen tiles, made when the section first opens.
  addSection(col, "nommage", QStringLiteral("Nommage des rapports"), "drive_file_rename_outline")
      ->fillOnFirstOpen([this](QVBoxLayout* nommage) {
        // Until the section is opened nommage_ stays null, which is why refresh() tests it.
        nommage_ = new ClientNommageSection(*model_, nommage->parentWidget());
        nommage->addWidget(nommage_);
      });

  // Notes.
  auto* notes = addSection(col, "notes", QStringLiteral("Notes"), "notes")->contentLayout();
  notes_ = new QPlainTextEdit;
  notes_->setObjectName("notes");
  // Tab moves to the next field, as in the rest of the form, and does not enter a tab character.
  notes_->setTabChangesFocus(true);
  // Room for four lines of text plus 28 pixels around them: with a line spacing of 17 the height
  // is 16 + 68 + 12 = 96. It is read from the font once, here.
  notes_->setFixedHeight(16 + 4 * notes_->fontMetrics().lineSpacing() + 12);
  notes->addWidget(labelled(QStringLiteral("Notes libres"), notes_, notes->parentWidget()));
  // The notes are not a QLineEdit, so they cannot go into fields_ and are bound by hand, here and
  // in refresh().
  connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
    if (!refreshing_) model_->setText(F::Notes, notes_->toPlainText());
  });

  col->addStretch(1);
  return body;
}

// Only the icon needs code; the button's border and text colour come from editRules. Needs
// buildBody() to have run.
void ClientEditScreen::applyTheme() {
  const AppTheme& theme = appTheme();
  companyButton_->setIcon(MaterialIcons::icon("search", 18, theme.scheme.primary));
}

// Brings each widget in line with the model. It can run while the user is typing, for instance
// when the stored client changes, so it must leave alone what already agrees.
void ClientEditScreen::refresh() {
  refreshing_ = true;
  for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) {
    const QString value = model_->text(it.key());
    // Setting even the same text would move the cursor to the end and drop the undo history, hence
    // the comparison. The notes below are compared for the same reason.
    if (it.value()->text() != value) it.value()->setText(value);
  }
  if (notes_->toPlainText() != model_->text(F::Notes)) notes_->setPlainText(model_->text(F::Notes));
  // A stored value outside the lists is kept and shown as it is.
  for (auto [combo, value] : {std::pair{type_, model_->typeClient()}, std::pair{statut_, model_->statut()}}) {
    // The item has to exist before setCurrentText(): on a list that cannot be edited, an unknown
    // text selects nothing and the previous value would stay on display.
    if (combo->findText(value) < 0) combo->addItem(value);
    combo->setCurrentText(value);
  }
  const QString civilite = model_->civilite().value_or(QString());
  // An unknown civility is added like an unknown type; an absent one maps to index 0, the dash.
  if (!civilite.isEmpty() && civilite_->findText(civilite) < 0) civilite_->addItem(civilite);
  civilite_->setCurrentIndex(civilite.isEmpty() ? 0 : civilite_->findText(civilite));
  // Lowered only once the guarded widgets are set. What follows changes visibility, titles and
  // rebuilt rows.
  refreshing_ = false;
  refreshIdentity();
  refreshContacts();
  // The count follows the model, so a tariff added or removed elsewhere in the form shows in the
  // title even when the card is closed.
  sections_.value("tarifs")->setTitle(QStringLiteral("Tarifs client (%1)").arg(model_->tarifs().size()));
  tarifs_->rebuild();
  if (nommage_) nommage_->refresh();
}

// Changing the type reaches this through stateChanged. The SIRET has its own box because it comes
// after the initials, which persons and companies share; its test is the opposite of the person
// test, so it appears together with the company box.
void ClientEditScreen::refreshIdentity() {
  const bool person = isPersonType(model_->typeClient());
  personBox_->setVisible(person);
  companyBox_->setVisible(!person);
  siretBox_->setVisible(model_->isProfessional());
}

// The caller supplies the question and the removal, so phones and emails share the row. The title,
// a number or an address, is passed to the question as well, so that the user sees which entry is
// meant.
QWidget* ClientEditScreen::contactRow(const QString& title, const QString& subtitle, const QString& question,
                                      std::function<void()> remove) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 4, 0, 4);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* t = new QLabel(title, line);
  t->setProperty("textStyle", "titleSmall");
  texts->addWidget(t);
  texts->addWidget(caption(subtitle, line));
  row->addLayout(texts, 1);
  auto* del = new QToolButton(line);
  del->setProperty("variant", "icon");
  del->setIcon(MaterialIcons::icon("delete", 20, appTheme().semantic.danger));
  del->setToolTip(QStringLiteral("Supprimer"));
  del->setAccessibleName(QStringLiteral("Supprimer"));
  // Asked: a second tap would otherwise delete the entry that moved up under it.
  connect(del, &QToolButton::clicked, this, [this, title, question, remove = std::move(remove)] {
    confirmAction(this, question, QStringLiteral("Supprimer"), remove, title, true);
  });
  row->addWidget(del);
  return line;
}

// Rebuilds the rows from scratch, because each delete button holds the index its entry had when
// the row was made. Removing the first of three phones emits stateChanged, and the second one then
// gets a new row with index 0. Without the rebuild the old indexes would point at the wrong
// entries.
void ClientEditScreen::refreshContacts() {
  form_fields::clear(contactsList_->layout());
  const auto& phones = model_->telephones();
  const auto& emails = model_->emails();
  // Phones come first, then emails; each loop counts from 0, since the model removes from two
  // separate lists.
  for (int i = 0; i < phones.size(); ++i)
    contactsList_->layout()->addWidget(contactRow(phones[i].valeur,
                                                  phones[i].type + (phones[i].principal ? " · principal" : ""),
                                                  QStringLiteral("Supprimer ce téléphone ?"),
                                                  [this, i] { model_->removeTelephone(i); }));
  for (int i = 0; i < emails.size(); ++i)
    contactsList_->layout()->addWidget(contactRow(emails[i].valeur,
                                                  emails[i].principal ? QStringLiteral("principal") : emails[i].type,
                                                  QStringLiteral("Supprimer cette adresse e-mail ?"),
                                                  [this, i] { model_->removeEmail(i); }));
  // An entry typed but not yet added is not in these lists and so does not count in the title.
  sections_.value("contacts")->setTitle(QStringLiteral("Contacts (%1)").arg(phones.size() + emails.size()));
}

