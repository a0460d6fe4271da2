#include "features/reglages/ia_settings_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "platform/platform.h"
#include "platform/secure_store.h"
#include "platform/url_launcher.h"
#include "services/ai_service.h"
#include "services/service_urls.h"
#include "shared/alert_dialog.h"
#include "shared/clickable_card.h"
#include "shared/edit_session.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

const AppStyleRules iaRules([](const AppTheme& theme) {
  QColor safe = theme.semantic.success;
  safe.setAlpha(theme.isDark() ? 48 : 30);
  QColor chosen = theme.scheme.primary;
  chosen.setAlpha(theme.isDark() ? 40 : 22);
  return QStringLiteral("QFrame#securityBox { background: %1; border-radius: 8px; }\n"
                        "QFrame[iaChoice=\"selected\"] { background: %2; border-radius: 10px; }")
      .arg(safe.name(QColor::HexArgb), chosen.name(QColor::HexArgb));
});

// One choice of the provider list, in the order shown.
struct ProviderChoice {
  const char* id;
  const char* icon;
  const char* title;
  const char* subtitle;
  const char* vendor;      // who receives the dictations sent with one's own key
  const char* keyHint;     // the beginning of that provider's keys
  const char* pageKey;     // preference holding the page that hands out keys
  const char* pageDefault;
};

const QList<ProviderChoice>& choices() {
  static const QList<ProviderChoice> list = {
      {"local", "memory", "IA Locale (hors ligne)", "Gratuit — vos données restent sur l'appareil", "", "", "", ""},
      {"tarvelinko", "auto_awesome", "IA Tarvelinko",
       "Service mutualisé (vision incluse) — demande de clé directement dans l'app", "", "", "", ""},
      {"openai", "bolt", "OpenAI", "GPT-4o, GPT-4o mini — votre propre clé", "OpenAI", "sk-...", "ai_key_page_openai",
       "https://platform.openai.com/api-keys"},
      {"claude", "psychology", "Claude", "Sonnet, Haiku — votre propre clé", "Anthropic", "sk-ant-...",
       "ai_key_page_claude", "https://console.anthropic.com/settings/keys"},
      {"gemini", "diamond", "Gemini", "Flash-Lite, Flash — votre propre clé (gratuit)", "Google", "AIza...",
       "ai_key_page_gemini", "https://aistudio.google.com/app/apikey"},
      {"mistral", "air", "Mistral", "Small, Medium, Large — modèles français", "Mistral AI", "votre-clef-mistral...",
       "ai_key_page_mistral", "https://console.mistral.ai/api-keys"},
      {"nvidia", "developer_board", "NVIDIA NIM", "Llama 3.3, Nemotron, Phi 3.5 Vision — NIM API", "NVIDIA",
       "nvapi-...", "ai_key_page_nvidia", "https://build.nvidia.com"},
      {"ollama_cloud", "cloud", "Ollama Cloud", "Llama 3, Mistral, Qwen — serveurs Ollama", "Ollama Cloud",
       "votre-clef-ollama...", "ai_key_page_ollama_cloud", "https://ollama.com/settings/keys"},
      {"ollama", "dns", "Ollama Local", "Serveur local (Llama, Mistral…)", "", "", "", ""},
  };
  return list;
}

const ProviderChoice* choiceOf(const QString& id) {
  for (const ProviderChoice& c : choices())
    if (id == QLatin1String(c.id)) return &c;
  return nullptr;
}

QString defaultModelOf(const QString& id) {
  const AIProviderInfo* info = aiProviderInfo(id);
  return info ? QString::fromUtf8(info->defaultModel) : QString("auto");
}

// Paints a widget's theme colours now and again on each theme change, in place: the page
// is not made again, so the field being typed in keeps its focus and cursor.
void followTheme(QObject* holder, const std::function<void()>& paint) {
  paint();
  QObject::connect(&AppThemeController::instance(), &AppThemeController::changed, holder, paint);
}

QLabel* themedIcon(const QString& name, int size, const std::function<QColor(const AppTheme&)>& colour) {
  auto* icon = new QLabel;
  followTheme(icon, [icon, name, size, colour] { icon->setPixmap(MaterialIcons::pixmap(name, size, colour(appTheme()))); });
  return icon;
}

void themedIcon(QAbstractButton* button, const QString& name, const std::function<QColor(const AppTheme&)>& colour) {
  followTheme(button, [button, name, colour] { button->setIcon(MaterialIcons::icon(name, 18, colour(appTheme()))); });
}

QColor success(const AppTheme& t) { return t.semantic.success; }
QColor primary(const AppTheme& t) { return t.scheme.primary; }
QColor variant(const AppTheme& t) { return t.scheme.onSurfaceVariant; }

QLabel* smallText(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setProperty("textStyle", "bodySmall");
  return label;
}

// The note on where the data goes, with a lock.
QWidget* securityBox(const QString& text) {
  auto* box = new QFrame;
  box->setObjectName("securityBox");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(themedIcon("lock", 18, success), 0, Qt::AlignTop);
  auto* label = smallText(text);
  label->setObjectName("securityText");
  row->addWidget(label, 1);
  return box;
}

// The spinner of a button whose work runs, inside it on its left and hidden meanwhile:
// the button keeps its place and its size when it shows.
QWidget* spinnerIn(QPushButton* button) {
  auto* spinner = new ProgressSpinner(18, [](const AppTheme& t) { return t.scheme.primary; });
  auto* inside = new QHBoxLayout(button);
  inside->setContentsMargins(12, 0, 0, 0);
  inside->addWidget(spinner, 0, Qt::AlignVCenter);
  inside->addStretch(1);
  spinner->hide();
  return spinner;
}

QString keyLine(const QString& key) {
  return key.trimmed().isEmpty() ? QString("Aucune clef enregistrée")
                       : "Clef enregistrée (" + QString::number(key.trimmed().size()) + " caractères)";
}

// A key typed and not stored yet: the keyring still holds the one before, or none.
QString unstoredKeyLine(const QString& key, bool storing) {
  const QString typed = key.trimmed().isEmpty()
                            ? QString("Clef effacée, pas encore enregistrée")
                            : "Clef saisie (" + QString::number(key.trimmed().size()) +
                                  " caractères), pas encore enregistrée";
  return storing ? typed + " — enregistrement en cours…" : typed;
}

QString withoutException(QString text) {
  const qsizetype at = text.indexOf("Exception: ");
  if (at >= 0) text.remove(at, 11);
  return text;
}

}  // namespace

const char* const IaSettingsScreen::kTestSample =
    "Entrée au RDC avec carrelage au sol, mur peinture blanche, plafond plâtre.\n"
    "Salon séjour au RDC avec parquet chêne au sol, murs papier peint, plafond plâtre avec moulures, deux "
    "fenêtres double vitrage, volets roulants PVC, une cheminée insert.";

IaSettingsScreen::IaSettingsScreen(ProviderScope& scope, QWidget* parent)
    : PageScaffold("Intelligence Artificielle", parent),
      scope_(scope),
      access_(std::make_unique<TarvelinkoAccess>()),
      request_(new EditSession(this)),
      fields_(new EditSession(this)) {
  setObjectName("iaSettingsScreen");
  request_->begin(true);
  // The keyring answers later: until it has, the fields are pending; refused, they stay.
  fields_->setStoreAnsweredLater([this](EditSession::Done done) { storeFields(std::move(done)); });
  fields_->setAutoSubmit();
  auto* body = new QWidget(scrolledBodyParent());
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(16, 16, 16, 24);
  content_->setSpacing(12);
  setBody(body, true);
  rebuild();
  load();
}

IaSettingsScreen::~IaSettingsScreen() { fields_->flush(true); }

QString IaSettingsScreen::keyPage(const QString& provider) {
  const ProviderChoice* c = choiceOf(provider);
  if (!c || !*c->pageKey) return {};
  return ServiceUrls::read(c->pageKey, c->pageDefault);
}

void IaSettingsScreen::load() {
  const QPointer<IaSettingsScreen> self(this);
  reloadFields([self] {
    if (!self) return;
    self->loaded_ = true;
    self->rebuild();
    self->access_->checkKey(self, [self](const QString& status) {
      if (!self) return;
      self->tkStatus_ = status;
      if (status == "approved" && self->provider_ == "tarvelinko") {
        self->reloadFields([self] {
          if (self) self->showStatus(), Q_EMIT self->settled();
        });
        return;
      }
      self->showStatus();
      Q_EMIT self->settled();
    });
  });
}

void IaSettingsScreen::reloadFields(std::function<void()> then) {
  const QPointer<IaSettingsScreen> self(this);
  AISettings::load([self, then](AIConfig config) {
    if (!self) return;
    self->provider_ = config.provider;
    // What is being typed stays; the rest follows what is stored.
    EditSession& fields = *self->fields_;
    if (!fields.touched("cleApi")) self->apiKey_ = config.apiKey;
    if (!fields.touched("modele")) self->model_ = config.model;
    if (!fields.touched("urlServeur")) self->ollamaUrl_ = config.ollamaUrl;
    if (!fields.isDirty()) fields.begin(false);
    if (then) then();
  });
}

void IaSettingsScreen::storeFields(EditSession::Done done) {
  const QPointer<IaSettingsScreen> self(this);
  // Under the provider they were typed for, whatever was chosen since.
  AISettings::save(typedFor_, apiKey_.trimmed(), model_.trimmed(), ollamaUrl_.trimmed(),
                   [self, done](QString error) {
                     done(error);
                     if (self) self->scope_.invalidate(aiConfigProvider);
                   });
}

void IaSettingsScreen::afterWrites(std::function<void()> then, std::function<void()> otherwise) {
  // What reads or writes the settings next waits for the fields' answer; refused, it has
  // said why and otherwise runs instead.
  fields_->storeThen(std::move(then), std::move(otherwise));
}

void IaSettingsScreen::selectProvider(const QString& id) {
  if (!loaded_) return;
  const QPointer<IaSettingsScreen> self(this);
  afterWrites([self, id] {
    if (!self) return;
    self->provider_ = id;
    AISettings::save(id, std::nullopt, defaultModelOf(id), std::nullopt, [self](QString error) {
      if (!self) return;
      if (!error.isEmpty()) SnackBar::showMessage(self, "Enregistrement impossible : " + error);
      self->scope_.invalidate(aiConfigProvider);
      self->reloadFields([self] {
        if (!self) return;
        self->testResult_.clear();
        self->rebuild();
        Q_EMIT self->settled();
      });
    });
  });
}

void IaSettingsScreen::test() {
  const QPointer<IaSettingsScreen> self(this);
  afterWrites([self] {
    if (!self) return;
    self->testing_ = true;
    self->testResult_.clear();
    self->showTest();
    AISettings::load([self](AIConfig config) {
      if (!self) return;
      auto clock = std::make_shared<QElapsedTimer>();
      clock->start();
      self->scope_.read(aiServiceProvider)
          ->parseRoomsFromText(config, QString::fromUtf8(kTestSample), self,
                               [self, clock](const QList<Json>& rooms, const std::optional<QString>& error) {
                                 if (!self) return;
                                 if (error) {
                                   self->testResult_ = "❌ " + withoutException(*error);
                                 } else {
                                   self->testResult_ = "✅ Connexion réussie — " + QString::number(rooms.size()) +
                                                       " pièce(s) détectée(s) en " +
                                                       text_format::french(clock->elapsed() / 1000.0, 1) + " s.";
                                 }
                                 self->testing_ = false;
                                 self->showTest();
                                 Q_EMIT self->settled();
                               });
    });
  });
}

void IaSettingsScreen::verifyNow() {
  const QPointer<IaSettingsScreen> self(this);
  access_->checkKey(this, [self](const QString& status) {
    if (!self) return;
    self->reloadFields([self, status] {
      if (!self) return;
      self->tkStatus_ = status;
      self->showStatus();
      Q_EMIT self->settled();
    });
  });
}

void IaSettingsScreen::requestAccess() {
  const QString nom = nom_.trimmed();
  const QString email = email_.trimmed();
  if (nom.isEmpty() || email.isEmpty()) {
    SnackBar::showMessage(this, "Veuillez renseigner votre nom et email.");
    return;
  }
  requesting_ = true;
  showRequest();
  const QPointer<IaSettingsScreen> self(this);
  access_->requestAccess(
      email, nom, telephone_.trimmed(), this,
      [self](const std::optional<QPair<QString, QString>>& result, const QString& error) {
        if (!self) return;
        if (!result) {
          self->requesting_ = false;
          self->showRequest();
          SnackBar::showMessage(self, "Erreur : " + withoutException(error));
          Q_EMIT self->settled();
          return;
        }
        self->tkStatus_ = result->first;
        self->request_->stored();
        const bool approved = result->first == "approved";
        const QString title = approved ? "Accès accordé" : "Demande envoyée";
        const QString message = result->second;
        const auto finish = [self, title, message] {
          if (!self) return;
          self->requesting_ = false;
          self->showRequest();
          self->showStatus();
          showAlert(self, title, message);
          Q_EMIT self->settled();
        };
        if (!approved) {
          finish();
          return;
        }
        // Only the provider is written: the key field may still hold an older key. What was
        // typed for another provider is stored under that one first; refused, it stays
        // typed for it and the provider is left as it was.
        const auto choose = [self, finish] {
          if (!self) return;
          self->provider_ = "tarvelinko";
          AISettings::save("tarvelinko", std::nullopt, std::nullopt, std::nullopt, [self, finish](QString) {
            if (!self) return;
            const QString keyName = QString::fromUtf8(aiProviderInfo("tarvelinko")->keyName);
            Platform::secureStore().read(keyName, [self, finish](std::optional<QString> value, QString) {
              if (!self) return;
              self->apiKey_ = value.value_or(QString());
              self->scope_.invalidate(aiConfigProvider);
              if (self->apiKey_.isEmpty())
                SnackBar::showMessage(self,
                                      "Clé reçue mais relecture impossible — appuyez sur « Vérifier maintenant ».");
              finish();
            });
          });
        };
        self->afterWrites(choose, finish);
      });
}

QLineEdit* IaSettingsScreen::field(const QString& objectName, const QString& hint, const QString& value) {
  auto* edit = new QLineEdit(value);
  edit->setObjectName(objectName);
  edit->setPlaceholderText(hint);
  return edit;
}

QLineEdit* IaSettingsScreen::bound(QLineEdit* edit, QString& value) {
  connect(edit, &QLineEdit::textEdited, this, [this, edit, &value](const QString& text) {
    value = text;
    if (!fields_->isDirty()) typedFor_ = provider_;
    fields_->changedField(edit->objectName());
  });
  // Finishing a field stores it at once, as its own way out; once refused, only an edit or
  // a way out tries again.
  connect(edit, &QLineEdit::editingFinished, this, [this] {
    if (!rebuilding_ && fields_->isDirty() && !fields_->isPending() && !fields_->isRefused()) fields_->submit();
  });
  return edit;
}

void IaSettingsScreen::rebuild() {
  // The page made again stays where it was scrolled. The field that has the focus lets
  // it go first: deleted with it, Qt would hand it on and scroll there.
  if (QWidget* f = QApplication::focusWidget(); f && content_->parentWidget()->isAncestorOf(f))
    f->clearFocus();
  if (auto* area = findChild<QScrollArea*>(); area && area->verticalScrollBar()->value() > 0)
    keepScrollAt(area->verticalScrollBar(), area->verticalScrollBar()->value());
  rebuilding_ = true;
  form_fields::clear(content_);
  rebuilding_ = false;
  account_ = nullptr;
  testButton_ = sendButton_ = nullptr;
  if (!loaded_) {
    auto* spinner = new ProgressSpinner(32, [](const AppTheme& t) { return t.scheme.primary; });
    spinner->setObjectName("chargement");
    content_->addWidget(spinner, 0, Qt::AlignCenter);
    content_->addStretch(1);
    return;
  }
  content_->addWidget(new InfoBanner(
      "L'IA sert à la dictée vocale des pièces. Les clefs sont stockées dans l'enclave sécurisée de chaque OS "
      "(Keychain iOS/macOS, Keystore Android, DPAPI Windows) — jamais en clair."));
  content_->addWidget(new SectionHeader("Fournisseur"));
  content_->addWidget(choiceList());
  content_->addStretch(1);
}

void IaSettingsScreen::showStatus() {
  if (!loaded_) return;
  // The settings read again name another provider: its panel is another one.
  if (provider_ != builtFor_) return rebuild();
  // Another provider's panel shows nothing of the account.
  if (!account_) return;
  QWidget* shown = account_;
  QWidget* part = accountPart();
  if (!part) return;
  // The request form goes: the vendor already holds this device's request, or its key.
  if (accountShown_ != "request") request_->revert();
  if (QWidget* f = QApplication::focusWidget(); f && shown->isAncestorOf(f)) f->clearFocus();
  shown->parentWidget()->layout()->replaceWidget(shown, part);
  delete shown;
}

void IaSettingsScreen::showTest() {
  if (!testButton_) return;
  testButton_->setEnabled(!testing_);
  testSpinner_->setVisible(testing_);
  testResultLabel_->setText(testResult_);
  testResultLabel_->setVisible(!testResult_.isEmpty());
}

void IaSettingsScreen::showRequest() {
  if (!sendButton_) return;
  sendButton_->setText(requesting_ ? "Envoi..." : "Envoyer ma demande");
  sendButton_->setEnabled(!requesting_);
  sendSpinner_->setVisible(requesting_);
}

QWidget* IaSettingsScreen::choiceList() {
  ++listBuilds_;
  builtFor_ = provider_;
  auto* card = new QFrame(content_->parentWidget());
  card->setProperty("card", true);
  card->setObjectName("fournisseurs");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(0);
  bool first = true;
  for (const ProviderChoice& c : choices()) {
    if (!first) {
      auto* line = new QFrame;
      line->setFixedHeight(1);
      line->setProperty("divider", true);
      col->addWidget(line);
    }
    first = false;
    const bool selected = provider_ == QLatin1String(c.id);
    auto* row = new ClickableCard;
    row->setObjectName(QString("choix_") + c.id);
    row->setProperty("card", false);
    row->setFrameShape(QFrame::NoFrame);
    row->setAccessibleName(QString::fromUtf8(c.title));
    if (selected) row->setProperty("iaChoice", "selected");
    auto* inner = new QHBoxLayout(row);
    inner->setContentsMargins(16, 10, 16, 10);
    inner->setSpacing(14);
    const auto tint = selected ? primary : variant;
    inner->addWidget(themedIcon(c.icon, 24, tint));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QString::fromUtf8(c.title));
    title->setObjectName("choixTitre");
    title->setProperty("bold", selected);
    texts->addWidget(title);
    texts->addWidget(smallText(QString::fromUtf8(c.subtitle)));
    inner->addLayout(texts, 1);
    inner->addWidget(themedIcon(selected ? "radio_button_checked" : "radio_button_unchecked", 22, tint));
    const QString id = QString::fromUtf8(c.id);
    connect(row, &ClickableCard::clicked, this, [this, id] {
      if (provider_ != id) selectProvider(id);
    });
    col->addWidget(row);
  }
  // The panel of the choice comes after the whole list: under its own row, choosing a
  // row below would fold the panel above it and move that row from under the pointer.
  if (!choiceOf(provider_)) return card;
  auto* line = new QFrame;
  line->setFixedHeight(1);
  line->setProperty("divider", true);
  col->addWidget(line);
  QWidget* panel = panelFor(provider_);
  panel->setObjectName("panneau");
  col->addWidget(panel);
  return card;
}

QWidget* IaSettingsScreen::panelFor(const QString& id) {
  if (id == "local") {
    auto* panel = new QWidget;
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(16, 4, 16, 14);
    col->setSpacing(10);
    col->addWidget(securityBox("100% hors ligne — gratuit. L'IA tourne sur votre appareil. Aucune donnée ne sort."));
    col->addWidget(new InfoBanner("Les modèles sur l'appareil ne sont pas encore disponibles sur cet ordinateur. "
                                  "Utilisez le service IA Tarvelinko ou votre propre clé.",
                                  BannerKind::warning));
    return panel;
  }
  if (id == "tarvelinko") return tarvelinkoPanel();
  if (id == "ollama") return ollamaPanel();
  return keyPanel(id);
}

QWidget* IaSettingsScreen::keyPanel(const QString& id) {
  const ProviderChoice* c = choiceOf(id);
  auto* panel = new QWidget;
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(16, 4, 16, 14);
  col->setSpacing(10);
  const QString vendor = c && *c->vendor ? QString::fromUtf8(c->vendor) : QString("ce fournisseur");
  col->addWidget(securityBox("Clé privée — vos dictées sont envoyées directement à " + vendor +
                             " depuis votre appareil. Stockage sécurisé (Keychain/Keystore)."));

  QLineEdit* key = bound(field("cleApi", c ? QString::fromUtf8(c->keyHint) : QString(), apiKey_), apiKey_);
  key->setEchoMode(keyShown_ ? QLineEdit::Normal : QLineEdit::Password);
  auto* eye = key->addAction(QIcon(), QLineEdit::TrailingPosition);
  eye->setObjectName("afficherCle");
  const auto showEye = [this, eye] {
    eye->setIcon(MaterialIcons::icon(keyShown_ ? "visibility_off" : "visibility", 20, variant(appTheme())));
    eye->setToolTip(keyShown_ ? "Masquer la clé" : "Afficher la clé");
  };
  followTheme(eye, showEye);
  connect(eye, &QAction::triggered, this, [this, key, showEye] {
    keyShown_ = !keyShown_;
    key->setEchoMode(keyShown_ ? QLineEdit::Normal : QLineEdit::Password);
    showEye();
  });
  col->addWidget(form_fields::labelled("Clé API", key, col->parentWidget()));
  auto* line = smallText({});
  line->setObjectName("etatCle");
  col->addWidget(line);
  // The key typed is not stored until the keyring has said so; refused, it says why.
  const auto showKeyState = [this, line] {
    if (fields_->isRefused() && fields_->touched("cleApi")) line->setText("Clef non enregistrée : " + fields_->refusal());
    else if (fields_->touched("cleApi")) line->setText(unstoredKeyLine(apiKey_, fields_->isPending()));
    else line->setText(keyLine(apiKey_));
    line->setProperty("tone", fields_->isRefused() && fields_->touched("cleApi") ? "error" : QVariant());
    line->style()->polish(line);
  };
  showKeyState();
  connect(key, &QLineEdit::textEdited, line, showKeyState);
  connect(fields_, &EditSession::savingChanged, line, showKeyState);
  connect(fields_, &EditSession::answered, line, showKeyState);
  QLineEdit* model = bound(field("modele", defaultModelOf(id), model_), model_);
  col->addWidget(form_fields::labelled("Modèle", model, col->parentWidget()));

  const QString page = keyPage(id);
  if (!page.isEmpty()) {
    auto* get = new QPushButton("Obtenir ma clé " + QString::fromUtf8(c->title));
    get->setObjectName("obtenirCle");
    get->setProperty("variant", "text");
    themedIcon(get, "open_in_new", primary);
    connect(get, &QPushButton::clicked, this, [this, page] {
      if (!Platform::urlLauncher().open(QUrl(page)))
        SnackBar::showMessage(this, "Impossible d'ouvrir la page : " + page);
    });
    col->addWidget(get, 0, Qt::AlignLeft);
  }
  col->addWidget(testButton());
  return panel;
}

QWidget* IaSettingsScreen::ollamaPanel() {
  auto* panel = new QWidget;
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(16, 4, 16, 14);
  col->setSpacing(10);
  QLineEdit* url = bound(field("urlServeur", AIConfig::kDefaultOllamaUrl, ollamaUrl_), ollamaUrl_);
  col->addWidget(form_fields::labelled("URL du serveur", url, col->parentWidget()));
  QLineEdit* model = bound(field("modele", "llama3.1", model_), model_);
  col->addWidget(form_fields::labelled("Modèle", model, col->parentWidget()));
  col->addWidget(testButton());
  return panel;
}

QWidget* IaSettingsScreen::tarvelinkoPanel() {
  auto* panel = new QWidget;
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(16, 4, 16, 14);
  col->setSpacing(10);
  auto* heading = new QLabel("Service IA mutualisé Tarvelinko");
  heading->setProperty("bold", true);
  col->addWidget(heading);
  col->addWidget(smallText("Idéal pour tester : vos dictées passent par le service Tarvelinko, qui les transmet à "
                           "un modèle partagé. Pour des données 100% privées, utilisez votre propre clé."));
  col->addWidget(accountPart());
  return panel;
}

QWidget* IaSettingsScreen::accountPart() {
  const QString look = tkStatus_ == "approved" || tkStatus_ == "pending" ? tkStatus_ : QString("request");
  // "none" and "offline" show the same form: it stays as typed.
  if (account_ && look == accountShown_) return nullptr;
  auto* part = new QWidget;
  part->setObjectName("compte");
  auto* col = new QVBoxLayout(part);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  account_ = part;
  accountShown_ = look;
  if (look == "approved") {
    auto* row = new QHBoxLayout;
    row->addWidget(themedIcon("check_circle", 20, success));
    auto* active = new QLabel("Clé active");
    active->setObjectName("cleActive");
    active->setProperty("semibold", true);
    row->addWidget(active, 1);
    col->addLayout(row);
    col->addWidget(testButton());
    return part;
  }
  if (look == "pending") {
    auto* verify = new QPushButton("Vérifier maintenant");
    verify->setObjectName("verifierMaintenant");
    themedIcon(verify, "refresh", primary);
    connect(verify, &QPushButton::clicked, this, &IaSettingsScreen::verifyNow);
    col->addWidget(verify, 0, Qt::AlignLeft);
    col->addWidget(new InfoBanner(
        "Demande en attente de validation… La clé sera téléchargée automatiquement une fois validée.",
        BannerKind::warning));
    return part;
  }
  auto* ask = new QLabel("Demander un accès :");
  ask->setProperty("semibold", true);
  col->addWidget(ask);
  QLineEdit* nom = field("nom", "Votre nom complet", nom_);
  connect(nom, &QLineEdit::textEdited, this, [this](const QString& t) {
    nom_ = t;
    request_->changed();
  });
  col->addWidget(nom);
  QLineEdit* email = field("email", "Email", email_);
  email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  connect(email, &QLineEdit::textEdited, this, [this](const QString& t) {
    email_ = t;
    request_->changed();
  });
  col->addWidget(email);
  QLineEdit* tel = field("telephone", "Téléphone (optionnel)", telephone_);
  tel->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  connect(tel, &QLineEdit::textEdited, this, [this](const QString& t) {
    telephone_ = t;
    request_->changed();
  });
  col->addWidget(tel);
  auto* send = new QPushButton;
  send->setObjectName("envoyerDemande");
  send->setProperty("variant", "filled");
  connect(send, &QPushButton::clicked, this, &IaSettingsScreen::requestAccess);
  col->addWidget(send);
  sendSpinner_ = spinnerIn(send);
  sendButton_ = send;
  showRequest();
  return part;
}

QWidget* IaSettingsScreen::testButton() {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(8);
  auto* button = new QPushButton("Tester la connexion");
  button->setObjectName("testerConnexion");
  button->setProperty("variant", "outlined");
  connect(button, &QPushButton::clicked, this, &IaSettingsScreen::test);
  col->addWidget(button);
  testSpinner_ = spinnerIn(button);
  auto* result = smallText(testResult_);
  result->setObjectName("resultatTest");
  result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(result);
  testButton_ = button;
  testResultLabel_ = result;
  showTest();
  return box;
}

static const ScreenRegistration iaSettingsRegistration(
    "IaSettingsScreen",
    [](const ScreenContext& c, const RouteArgs&) { return new IaSettingsScreen(c.scope, c.parent); });
