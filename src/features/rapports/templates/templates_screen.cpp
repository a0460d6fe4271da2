/*
 * Lets the user manage the Word report templates and the online account that holds copies of them.
 * The constructor shows a spinner and posts init(), which installs the defaults, asks for the
 * signed-in email, then fills store_ and email_ before buildBody() creates the widgets. From then
 * on an action changes the storage or the account and calls refreshCards() or refreshEspaceCard(),
 * which redraw from that state. Storage failures arrive as exceptions and become messages; the
 * space service answers through callbacks with an error text that is empty on success. busy_ keeps
 * a manual sync and an online edit from starting over one another.
 */
#include "features/rapports/templates/templates_screen.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/navigation/screen_registry.h"
#include "features/rapports/pdf_conversion.h"
#include "features/rapports/templates/espace_dialogs.h"
#include "features/rapports/templates/espace_sync_service.h"
#include "features/rapports/templates/template_tags.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/bottom_sheet.h"
#include "shared/documents_paths.h"
#include "platform/error_text.h"
#include "shared/flow_layout.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/theme_color.h"
#include "services/vendor_service.h"

namespace {

const QString kDocxMime = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");

// %1 and %2 take the two colours that need an opacity worked out from the theme; the @ names pass
// through arg() unchanged. A further %n in the text needs its own argument, in order.
const AppStyleRules templatesRules([](const AppTheme& theme) {
  const QColor success = theme.semantic.success;
  return QStringLiteral(
             "#templatesScreen QPushButton#boutonCarte { font-size: 12px; }\n"
             "#templatesScreen QLabel#titreModele, #templatesScreen QLabel#titreEspace { font-weight: bold; }\n"
             "#templatesScreen QFrame#espaceCard { background: %1; border-radius: 12px; }\n"
             "#templatesScreen QLabel#personnalise { font-size: 10px; font-weight: bold; color: @success;"
             " background: %2; border-radius: 6px; padding: 2px 6px; }\n"
             "#templatesScreen QLabel#parDefaut { font-size: 10px; color: @onSurfaceVariant; }\n"
             "QWidget#variablesSheet QLabel#titreVariables { font-size: 16px; font-weight: 800; }\n"
             "QWidget#variablesSheet QLabel#aideVariables { font-size: 12px; }\n"
             "QWidget#variablesSheet QLabel#groupeVariables { font-size: 13px; font-weight: 700; margin-top: 10px; }\n"
             "QWidget#variablesSheet QLabel#variable { font-family: 'DejaVu Sans Mono', 'Liberation Mono', monospace;"
             " font-size: 12.5px; }\n"
             "QWidget#variablesSheet QLabel#descriptionVariable { font-size: 11px; }")
      .arg(cssColor(withOpacity(theme.scheme.primaryContainer, 0.4)), cssColor(withOpacity(success, 0.15)));
});

// Keeps the variant and the icon name as properties, because recolourIcons() later reads them back
// to redraw the icon. A null variant sets no property and gets the primary colour. The button has
// no parent until a layout takes it.
QPushButton* button(const QString& text, const QString& icon, const char* variant) {
  auto* b = new QPushButton(text);
  if (variant) b->setProperty("variant", variant);
  if (!icon.isEmpty()) {
    b->setProperty("iconName", icon);
    b->setIcon(MaterialIcons::icon(icon, 18, QString(variant) == "filled" ? appTheme().scheme.onPrimary
                                                                          : appTheme().scheme.primary));
  }
  return b;
}

// A small text button of a template card: icon 16, label 12.
QPushButton* cardButton(const QString& text, const QString& icon) {
  // The icon is left out of this call so that button() does not draw it at 18; the name is then
  // stored by hand to keep the button within reach of recolourIcons().
  auto* b = button(text, {}, "text");
  b->setProperty("iconName", icon);
  b->setIcon(MaterialIcons::icon(icon, 16, appTheme().scheme.primary));
  // recolourIcons() takes its drawing size from here, so a theme switch redraws these icons at 16
  // too.
  b->setIconSize(QSize(16, 16));
  b->setObjectName("boutonCarte");
  return b;
}

// Icons drawn in a theme colour follow a switch between light and dark.
void recolourIcons(QWidget* root) {
  // Buttons without an icon name are passed over, such as "Déconnexion" or the sync button while
  // it is busy. Filled buttons need onPrimary, as their icon lies on the primary colour.
  for (QPushButton* b : root->findChildren<QPushButton*>()) {
    const QString icon = b->property("iconName").toString();
    if (icon.isEmpty()) continue;
    const bool filled = b->property("variant").toString() == "filled";
    b->setIcon(MaterialIcons::icon(icon, b->iconSize().width(),
                                   filled ? appTheme().scheme.onPrimary : appTheme().scheme.primary));
  }
}

// Encodes the UTF-8 bytes, so "é" gives %C3%A9, a space %20 and "&" %26, which keeps a text from
// ending its mailto field early. The marks !*'() stay as they are. The result is plain ASCII, so
// fromLatin1 loses nothing.
QString percentEncoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()")); }

}  // namespace

TemplatesScreen::TemplatesScreen(QWidget* parent)
    : PageScaffold("Modèles de rapport", parent), espace_(new EspaceSyncService(this)) {
  setObjectName("templatesScreen");
  folderButton_ = addAction("folder_open", "Ouvrir le dossier des modèles");
  // Stays disabled until buildBody(), which runs once store_ is set.
  folderButton_->setEnabled(false);
  connect(folderButton_, &QToolButton::clicked, this, [this] { openFolder(); });
  auto* loading = new QWidget;
  auto* centre = new QVBoxLayout(loading);
  centre->addWidget(new ProgressSpinner(36, [](const AppTheme& t) { return t.scheme.primary; }), 0, Qt::AlignCenter);
  setBody(loading);
  // The theme can change while the spinner still shows; applyColours() then returns at once, as
  // the account card does not exist yet.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] { applyColours(); });
  // Leaves the storage work to the event loop, so the constructor returns first. With this as
  // context, the call is dropped if the screen is destroyed before it runs.
  QTimer::singleShot(0, this, [this] { init(); });
}

// The storage stays in a local copy until the email is known, so isReady() turns true at the
// moment the body is built and not before.
void TemplatesScreen::init() {
  TemplateStorage store(DocumentsPaths::root());
  const QList<TemplateType> updated = store.installDefaults();
  espace_->email([this, store, updated](std::optional<QString> email) {
    // Both members must be set before buildBody(): refreshCards() does nothing without store_, and
    // the account card chooses its texts and buttons from email_.
    store_ = store;
    email_ = email;
    buildBody();
    if (!updated.isEmpty()) {
      QStringList names;
      for (TemplateType type : updated) names << "« " + templateInfo(type).label + " »";
      message("Modèles par défaut mis à jour : " + names.join(", ") + ".");
    }
    // Without an account there is nothing to synchronise, and the screen works on the local
    // templates alone.
    if (!email_) return;
    espace_->syncAll(*store_, [this](QString summary, QString error) {
      if (!error.isEmpty()) return;  // the user is not bothered when opening the screen
      refreshCards();
      message("Modèles synchronisés — " + summary + ".");
    });
  });
}

void TemplatesScreen::message(const QString& text) { SnackBar::showMessage(this, text); }

// Creates the widgets that the refresh methods write to. The account card, the banner and the list
// of cards must all exist before the closing calls.
void TemplatesScreen::buildBody() {
  folderButton_->setEnabled(true);
  auto* body = new QWidget(scrolledBodyParent());
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(16, 16, 16, 16);
  list->setSpacing(8);

  list->addWidget(buildEspaceCard());

  list->addWidget(new InfoBanner(
      "Personnalisez vos rapports Word. « Éditer » partage le modèle vers l'app Word ; « En ligne » ouvre "
      "l'éditeur Word web de votre Espace (connexion ci-dessus). Le bouton « Variables » ci-dessous génère un "
      "Word listant tous les {{…}} à copier.",
      BannerKind::info));
  // Created empty; refreshCards() gives it its text and hides it while no template has an outdated
  // label.
  outdatedBanner_ = new InfoBanner({}, BannerKind::warning);
  outdatedBanner_->setObjectName("outdatedTemplatesBanner");
  list->addWidget(outdatedBanner_);
  auto* reference = button("Variables — générer le Word de référence", "data_object", "filled");
  connect(reference, &QPushButton::clicked, this, [this] { variablesWord(); });
  list->addWidget(reference);
  auto* all = button("Générer tous les modèles dans un dossier", "create_new_folder", "outlined");
  connect(all, &QPushButton::clicked, this, [this] { generateAll(); });
  list->addWidget(all);

  // Drops the pointers of an earlier body, which refreshCards() would otherwise still write to.
  cards_.clear();
  for (TemplateType type : kTemplateTypes) {
    auto* card = new QFrame;
    card->setObjectName("templateCard_" + templateInfo(type).fileBase);
    card->setProperty("card", true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(templateInfo(type).label);
    title->setObjectName("titreModele");
    title->setWordWrap(true);
    head->addWidget(title, 1);
    auto* badge = new QLabel("Personnalisé");
    badge->setObjectName("personnalise");
    head->addWidget(badge, 0, Qt::AlignVCenter);
    auto* byDefault = new QLabel("Modèle par défaut");
    byDefault->setObjectName("parDefaut");
    head->addWidget(byDefault, 0, Qt::AlignVCenter);
    column->addLayout(head);
    auto* actions = new QWidget;
    auto* flow = new FlowLayout(actions, 0, 4, 4);
    auto* importer = cardButton("Importer", "upload_file");
    auto* editer = cardButton("Éditer", "edit");
    auto* online = cardButton("En ligne", "public");
    auto* reset = cardButton("Réinit.", "restart_alt");
    for (QPushButton* b : {importer, editer, online, reset}) flow->addWidget(b);
    // The handlers capture the type by value, because the loop variable is gone by the time a
    // button is clicked.
    connect(importer, &QPushButton::clicked, this, [this, type] { importTemplate(type); });
    connect(editer, &QPushButton::clicked, this, [this, type] { editTemplate(type); });
    connect(online, &QPushButton::clicked, this, [this, type] { editOnline(type); });
    connect(reset, &QPushButton::clicked, this, [this, type] { resetTemplate(type); });
    column->addWidget(actions);
    list->addWidget(card);
    // Keeps just the widgets that change with the template's state. The badge and the reset button
    // go together, and the default label is their opposite.
    cards_.append({type, badge, byDefault, reset});
  }
  list->addSpacing(32);
  // Takes up the spare height, so the cards stay packed at the top of a tall window.
  list->addStretch(1);
  // Must come before applyColours(), which looks for its buttons under body().
  setBody(body, true);
  applyColours();
  refreshCards();
}

// Called on a theme change and at the end of buildBody(). The null frame tells that the body is
// not built yet.
void TemplatesScreen::applyColours() {
  if (!espaceCard_.frame) return;
  if (body()) recolourIcons(body());
  // The cloud sign is a label pixmap, which recolourIcons() does not reach since it looks for
  // buttons; this call redraws it in the new colour.
  refreshEspaceCard();
}

// Reads the state back from the storage instead of tracking it, so it has to be called after an
// action that may change a template. It also rebuilds the notice about old wording from scratch.
void TemplatesScreen::refreshCards() {
  if (!store_) return;
  for (const TemplateCard& card : cards_) {
    const bool own = store_->isCustomised(card.type);
    card.badge->setVisible(own);
    card.byDefault->setVisible(!own);
    card.reset->setVisible(own);
  }
  // One notice for every template of the user's that still prints an earlier default's wording.
  QStringList outdated;
  // Gathers one entry per template concerned: a DPE template with old labels A and B gives « DPE »
  // (« A », « B »). Entries are joined with " ; " because the commas already part the labels.
  for (TemplateType type : kTemplateTypes) {
    const QStringList labels = store_->outdatedLabels(type);
    if (labels.isEmpty()) continue;
    QStringList quoted;
    for (const QString& label : labels) quoted << "« " + label + " »";
    outdated << "« " + templateInfo(type).label + " » (" + quoted.join(", ") + ")";
  }
  outdatedBanner_->setText(
      outdated.isEmpty() ? QString()
                         : "Anciens libellés dans vos modèles modifiés : " + outdated.join(" ; ") +
                               ". Corrigez-les dans Word ou réinitialisez le modèle : ces mots ne décrivent plus "
                               "le résultat du diagnostic.");
  outdatedBanner_->setVisible(!outdated.isEmpty());
}

// Creates the buttons of both states once, signed out and signed in; refreshEspaceCard() then
// shows one list and hides the other, so signing in or out rebuilds nothing.
QWidget* TemplatesScreen::buildEspaceCard() {
  espaceCard_.frame = new QFrame;
  espaceCard_.frame->setObjectName("espaceCard");
  auto* column = new QVBoxLayout(espaceCard_.frame);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(8);
  auto* head = new QHBoxLayout;
  espaceCard_.icon = new QLabel;
  head->addWidget(espaceCard_.icon);
  espaceCard_.title = new QLabel;
  espaceCard_.title->setObjectName("titreEspace");
  espaceCard_.title->setWordWrap(true);
  head->addWidget(espaceCard_.title, 1);
  column->addLayout(head);
  espaceCard_.text = form_fields::text({}, "bodySmall");
  column->addWidget(espaceCard_.text);

  auto* actions = new QWidget;
  auto* flow = new FlowLayout(actions, 0, 8, 8);
  auto* create = button("Créer un compte", "person_add", "filled");
  auto* login = button("Se connecter", "login", "outlined");
  connect(create, &QPushButton::clicked, this, [this] { espaceRegister(); });
  connect(login, &QPushButton::clicked, this, [this] { espaceLogin(); });
  espaceCard_.signedOut = {create, login};

  // Kept in its own field besides the signedIn list, because its text, icon and enabled state
  // follow busy_.
  espaceCard_.sync = button("Synchroniser", "sync", "filled");
  // The running sign stands beside the button while it waits.
  espaceCard_.spinner = new QWidget;
  auto* centred = new QVBoxLayout(espaceCard_.spinner);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addWidget(new ProgressSpinner(18, [](const AppTheme& t) { return t.scheme.primary; }), 0, Qt::AlignCenter);
  // As tall as the sync button, so the 18-wide spinner, centred in it, lines up with the button's
  // middle.
  espaceCard_.spinner->setFixedSize(22, espaceCard_.sync->sizeHint().height());
  // Goes in before the buttons. With the signed-out ones hidden, that puts it directly before the
  // sync button.
  flow->addWidget(espaceCard_.spinner);
  auto* link = button("M'envoyer le lien d'édition", "mail", "outlined");
  auto* open = button("Ouvrir l'Espace", "open_in_new", "outlined");
  auto* logout = button("Déconnexion", {}, "text");
  connect(espaceCard_.sync, &QPushButton::clicked, this, [this] { espaceSync(); });
  connect(link, &QPushButton::clicked, this, [this] { emailEditLink(); });
  connect(open, &QPushButton::clicked, this, [] { Platform::urlLauncher().open(EspaceSyncService::baseUrl()); });
  connect(logout, &QPushButton::clicked, this, [this] { espaceLogout(); });
  espaceCard_.signedIn = {espaceCard_.sync, link, open, logout};
  for (QPushButton* b : espaceCard_.signedOut + espaceCard_.signedIn) flow->addWidget(b);
  column->addWidget(actions);
  // Comes after the buttons have been laid into the card: a widget made visible while it has no
  // parent would open as a window of its own.
  refreshEspaceCard();
  return espaceCard_.frame;
}

// Derives the whole card from email_ and busy_, so it must follow a change to either. It does
// nothing before the card is created.
void TemplatesScreen::refreshEspaceCard() {
  if (!espaceCard_.frame) return;
  const bool connected = email_.has_value();
  espaceCard_.icon->setPixmap(MaterialIcons::pixmap(connected ? "cloud_done" : "cloud_off", 22, appTheme().scheme.primary));
  espaceCard_.title->setText(connected ? "Espace modèle de rapport — " + *email_ : QString("Espace modèle de rapport"));
  espaceCard_.text->setText(connected ? "Vos modèles personnalisés se synchronisent entre vos appareils et l'éditeur "
                                   "Word en ligne."
                                 : "Créez un compte (gratuit) pour éditer vos modèles Word en ligne et les retrouver "
                                   "sur tous vos appareils.");
  for (QPushButton* b : espaceCard_.signedOut) b->setVisible(!connected);
  for (QPushButton* b : espaceCard_.signedIn) b->setVisible(connected);
  espaceCard_.sync->setText(busy_ ? "Synchronisation…" : "Synchroniser");
  espaceCard_.sync->setEnabled(!busy_);
  espaceCard_.sync->setIcon(busy_ ? QIcon() : MaterialIcons::icon("sync", 18, appTheme().scheme.onPrimary));
  // The empty name makes recolourIcons() skip the button, which keeps a theme switch from putting
  // the icon back during a sync.
  espaceCard_.sync->setProperty("iconName", busy_ ? QString() : QString("sync"));
  espaceCard_.spinner->setVisible(connected && busy_);
}

// Goes through here rather than setting busy_ directly, so the card follows. A caller that sets
// true must set false on each way out, or sync and online editing stay blocked.
void TemplatesScreen::setBusy(bool busy) {
  busy_ = busy;
  refreshEspaceCard();
}

void TemplatesScreen::openFolder() {
  if (!store_) return;
  if (!openTemplatesFolder(store_->dir()))
    message("Sur mobile, utilisez « Partager » sur un modèle pour l'éditer, puis « Importer ».");
}

// Puts a file for each of the eight types in the folder. The first failure ends the loop, and the
// templates already handled stay as they are.
void TemplatesScreen::generateAll() {
  if (!store_) return;
  try {
    store_->installDefaults();
    for (TemplateType type : kTemplateTypes) store_->materialize(type);
  } catch (const std::exception& e) {
    // Some templates may have been written before the failure, so the cards are read again even
    // here.
    refreshCards();
    return message(errorLine(e));
  }
  // Choosing the text also opens the folder; where that fails, the message tells the user where to
  // look instead.
  message(openTemplatesFolder(store_->dir()) ? "Tous les modèles générés dans le dossier."
                                             : "Modèles générés dans Documents/Modeles/.");
  refreshCards();
}

// The picker answers later, maybe after the screen is closed, hence the guarded pointer. store_ is
// tested before the picker opens, and nothing in this class empties it afterwards.
void TemplatesScreen::importTemplate(TemplateType type) {
  if (!store_) return;
  QPointer<TemplatesScreen> self(this);
  Platform::filePicker().pickFile(this, "Word", {"docx"}, [self, type](std::optional<QString> path) {
    // An absent path means that no file was chosen, so the template stays as it was and no message
    // appears.
    if (!self || !path) return;
    try {
      self->store_->importCustom(type, *path);
    } catch (const std::exception& e) {
      return self->message("Import impossible : " + userErrorText(e));
    }
    self->message("Modèle « " + templateInfo(type).label + " » remplacé par le vôtre.");
    self->refreshCards();
  });
}

// Materialises the template as a file, then tries two ways to edit it: the default application,
// with the variables page beside it, or else sharing the file to another app.
void TemplatesScreen::editTemplate(TemplateType type) {
  if (!store_) return;
  QString path;
  try {
    path = store_->materialize(type);
  } catch (const std::exception& e) {
    return message(errorLine(e));
  }
  // Done before opening, so that the cards match the storage whichever way is taken.
  refreshCards();
  if (openWithDefaultApp(path)) return variables(type);
  Platform::fileSharer().share(this, {path, kDocxMime, "Modèle " + templateInfo(type).label});
}

// On failure the method leaves before the success message and the refresh, so the card keeps
// showing the state it had.
void TemplatesScreen::resetTemplate(TemplateType type) {
  if (!store_) return;
  try {
    store_->resetToDefault(type);
  } catch (const std::exception& e) {
    return message(errorLine(e));
  }
  message("Modèle réinitialisé au modèle par défaut.");
  refreshCards();
}

void TemplatesScreen::variables(TemplateType type) {
  if (!store_) return;
  // The page is written into the templates folder. If writing or opening fails, the same tags are
  // listed in a sheet inside the app.
  if (!openVariablesPage(type, store_->dir())) showVariables(type);
}

// Builds the list from tagGroupsFor(), the source the variables page describes too, one heading
// per group and one tile per tag.
void TemplatesScreen::showVariables(TemplateType type) {
  auto* content = new QWidget;
  content->setObjectName("variablesSheet");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 8, 20, 0);
  column->setSpacing(2);
  auto* title = new QLabel("Variables — " + templateInfo(type).label);
  title->setObjectName("titreVariables");
  title->setWordWrap(true);
  column->addWidget(title);
  auto* hint = new QLabel("Insérez ces variables dans votre modèle Word. Elles seront remplacées à la génération.");
  hint->setObjectName("aideVariables");
  hint->setWordWrap(true);
  column->addWidget(hint);
  column->addSpacing(8);
  for (const TemplateTagGroup& group : tagGroupsFor(type)) {
    QString heading = group.title;
    // The marks have to surround the repeated part in Word, so they are shown with the title: a
    // loop named x reads "(entre {#x} … {/x})".
    if (group.isLoop()) heading += "  (entre " + group.openMark() + " … " + group.closeMark() + ")";
    auto* h = new QLabel(heading);
    h->setObjectName("groupeVariables");
    h->setWordWrap(true);
    column->addWidget(h);
    for (const TemplateTag& tag : group.tags) {
      auto* tile = new QWidget;
      auto* lines = new QVBoxLayout(tile);
      lines->setContentsMargins(8, 3, 8, 3);
      lines->setSpacing(0);
      auto* code = new QLabel(tag.tag);
      code->setObjectName("variable");
      // Lets the user select the tag and copy it exactly, braces included, since the sheet has no
      // copy button.
      code->setTextInteractionFlags(Qt::TextSelectableByMouse);
      auto* description = new QLabel(tag.description);
      description->setProperty("muted", true);
      description->setObjectName("descriptionVariable");
      lines->addWidget(code);
      lines->addWidget(description);
      column->addWidget(tile);
    }
  }
  column->addSpacing(24);
  BottomSheet* sheet = BottomSheet::open(this, content);
  sheet->setDraggableHeight(0.7, 0.25, 0.9);
}

// Writes the reference document to the temporary folder and shares it. The file name is fixed, so
// a new run replaces the previous document rather than adding another.
void TemplatesScreen::variablesWord() {
  try {
    const QByteArray bytes = buildVariablesReferenceDocx();
    QSaveFile file(QDir(QDir::tempPath()).filePath("Variables_modeles_rapport.docx"));
    // The three steps run in order and stop at the first that fails. QSaveFile puts the file under
    // its final name at commit(), so a short write leaves no half document there; the error text
    // is read while the file object still exists.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
      throw failure("écriture de " + file.fileName() + " impossible (" + fileErrorText(file) + ")");
    Platform::fileSharer().share(this, {file.fileName(), kDocxMime, "Variables des modèles de rapport"});
  } catch (const std::exception& e) {
    message("Génération des variables impossible : " + userErrorText(e));
  }
}

// Starts with the connected email, if there is one. The dialog can submit several times, since a
// refusal leaves it open; email_ changes on success alone.
void TemplatesScreen::espaceLogin() {
  auto* dialog = new EspaceLoginDialog(email_.value_or(QString()), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Refused, the dialog stays open with what was typed.
  connect(dialog, &EspaceDialog::submitted, this, [this, dialog] {
    // The email is trimmed, but the password is sent as typed, because spaces can be part of it.
    const QString email = dialog->emailField()->text().trimmed();
    const QString password = dialog->passwordField()->text();
    // The dialog deletes itself on closing, perhaps before the answer comes, so the callback holds
    // it through a QPointer. The email is captured as sent, whatever the field holds by then.
    espace_->login(email, password, [this, email, dialog = QPointer<EspaceDialog>(dialog)](QString error) {
      if (dialog) dialog->answered(error.isEmpty());
      if (!error.isEmpty()) return message("Connexion impossible : " + EspaceSyncService::errorText(error));
      email_ = email;
      refreshEspaceCard();
      message("Connecté à l'Espace modèle de rapport ✔");
    });
  });
  dialog->open();
}

// Follows the same course as espaceLogin(): submit, wait, tell the dialog whether it succeeded,
// and take the email as the connected account if it did.
void TemplatesScreen::espaceRegister() {
  auto* dialog = new EspaceRegisterDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &EspaceDialog::submitted, this, [this, dialog] {
    const QString email = dialog->emailField()->text().trimmed();
    // Names, email and mobile number are trimmed, the password is not. The QPointer is made from
    // the outer dialog and hides it inside the callback.
    espace_->registerAccount(dialog->nomField()->text().trimmed(), dialog->prenomField()->text().trimmed(), email,
                             dialog->mobileField()->text().trimmed(), dialog->passwordField()->text(),
                             [this, email, dialog = QPointer<EspaceDialog>(dialog)](QString error) {
                               if (dialog) dialog->answered(error.isEmpty());
                               if (!error.isEmpty())
                                 return message("Création impossible : " + EspaceSyncService::errorText(error));
                               email_ = email;
                               refreshEspaceCard();
                               message("Compte créé et connecté ✔ — vos modèles vont se synchroniser.");
                             });
  });
  dialog->open();
}

void TemplatesScreen::espaceSync() {
  // Ignores the click while a sync or an online edit is under way, as both use the same flag.
  if (!store_ || busy_) return;
  setBusy(true);
  espace_->syncAll(*store_, [this](QString summary, QString error) {
    if (error.isEmpty()) {
      refreshCards();
      message("Synchronisation terminée — " + summary + ".");
    } else {
      message("Synchronisation : " + EspaceSyncService::errorText(error));
    }
    // Placed after both branches, so the button comes back after a failure as well as after a
    // success.
    setBusy(false);
  });
}

void TemplatesScreen::espaceLogout() {
  // The answer's text is ignored: the screen forgets the account whatever the service replied, but
  // waits for that reply before the card changes.
  espace_->logout([this](QString) {
    email_.reset();
    refreshEspaceCard();
  });
}

// Both texts are encoded first and the finished link is read with fromEncoded(), so the % signs
// are not encoded a second time. Line breaks in the body become %0A. Without an email the link
// starts "mailto:?subject=", and the user fills in the recipient.
QUrl TemplatesScreen::editLinkMail(const std::optional<QString>& email) {
  const QString subject = "Éditer mes modèles de rapport";
  QString body = "Éditez vos modèles de rapport Tarvelinko en ligne :\n\n" +
                 VendorService::resolve(EspaceSyncService::baseUrl(), "/index.php").toString() +
                 "\n\nConnectez-vous avec votre compte";
  if (email) body += " (" + *email + ")";
  body += " puis ouvrez « Éditeur .docx » pour chaque diagnostic.";
  const QString link =
      "mailto:" + email.value_or(QString()) + "?subject=" + percentEncoded(subject) + "&body=" + percentEncoded(body);
  return QUrl::fromEncoded(link.toUtf8());
}

void TemplatesScreen::emailEditLink() {
  if (!Platform::urlLauncher().open(editLinkMail(email_))) message("Impossible d'ouvrir la messagerie.");
}

// Runs in up to three steps: list what the space holds, upload the template if it is absent, open
// the editor. Each step starts from the answer of the one before, and the screen stays busy until
// finish().
void TemplatesScreen::editOnline(TemplateType type) {
  // The missing account is tested first because it is the one case the user is told about; a click
  // while busy is ignored without a word.
  if (!email_) return message("Connectez-vous à l'Espace modèle de rapport (carte en haut) pour éditer en ligne.");
  if (!store_ || busy_) return;
  setBusy(true);
  QPointer<TemplatesScreen> self(this);
  // The common end of the paths below: it releases the busy state, then opens the editor. If the
  // screen is gone, it opens nothing.
  auto finish = [self, type] {
    if (!self) return;
    self->setBusy(false);
    if (!openOnlineEditor(type)) self->message("Éditeur en ligne indisponible pour ce modèle.");
  };
  // Reports the error and still goes on to finish(), so a failed listing or upload clears the busy
  // state and the editor is tried all the same.
  auto failed = [self, finish](const QString& error) {
    if (self) self->message("Envoi du modèle : " + EspaceSyncService::errorText(error));
    finish();
  };
  espace_->remoteList([self, type, finish, failed](QMap<QString, QDateTime> list, QString error) {
    if (!self) return;
    if (!error.isEmpty()) return failed(error);
    // Compares space codes, not file names: asbestos is looked up as "amiante_dta" though its file
    // base is "amiante". A template already in the space is opened as it stands there, without
    // sending the local one.
    if (list.contains(templateInfo(type).spaceCode)) return finish();
    try {
      // The upload needs the template in the storage first; an exception must be caught here, or
      // the busy state would remain.
      self->store_->materialize(type);
    } catch (const std::exception& e) {
      return failed(userErrorText(e));
    }
    self->refreshCards();
    self->espace_->upload(*self->store_, type, [self, finish, failed](QString error) {
      // No test of self is needed before this line, since failed() and finish() each make their
      // own.
      if (!error.isEmpty()) return failed(error);
      if (self) self->message("Modèle envoyé vers l'Espace — ouverture de l'éditeur…");
      finish();
    });
  });
}

// Constructed at program start, it registers under a name the function that creates the screen, so
// it can be opened by that name. The route arguments are not used.
static const ScreenRegistration templatesScreenRegistration(
    "TemplatesScreen", [](const ScreenContext& c, const RouteArgs&) { return new TemplatesScreen(c.parent); });
