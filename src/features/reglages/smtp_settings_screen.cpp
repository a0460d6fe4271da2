#include "features/reglages/smtp_settings_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "services/providers.h"
#include "shared/navigation/screen_registry.h"
#include "data/db/drift_db.h"
#include "services/smtp_password_vault.h"
#include "platform/platform.h"
#include "shared/clock.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/password_field.h"
#include "shared/progress_spinner.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"
#include "platform/error_text.h"

// Keyring writes of the password, one at a time, the last value typed always written
// last, even once the screen is gone.
struct SmtpPasswordWrites : std::enable_shared_from_this<SmtpPasswordWrites> {
  QString profileId;
  std::optional<QString> next;
  bool busy = false;
  std::function<void(const QString&)> failed;

  void set(const QString& value) {
    next = value;
    pump();
  }
  void pump() {
    if (busy || !next) return;
    busy = true;
    const QString value = *next;
    next.reset();
    auto self = shared_from_this();
    SmtpPasswordVault(Platform::secureStore()).write(profileId, value, [self](QString error) {
      self->busy = false;
      if (!error.isEmpty() && self->failed) self->failed(error);
      self->pump();
    });
  }
};

SmtpSettingsScreen::SmtpSettingsScreen(std::shared_ptr<DriftDb> db, QWidget* parent)
    : PageScaffold(QString::fromUtf8(kTitle), parent), db_(std::move(db)) {
  setObjectName("smtpSettingsScreen");
  auto* waiting = new QWidget;
  auto* centre = new QVBoxLayout(waiting);
  centre->addWidget(new ProgressSpinner(36, [](const AppTheme& t) { return t.scheme.primary; }), 0, Qt::AlignCenter);
  setBody(waiting);
  load();
}

SmtpSettingsScreen::~SmtpSettingsScreen() {
  if (passwordWrites_) passwordWrites_->failed = nullptr;
}

void SmtpSettingsScreen::load() {
  std::optional<SqlRow> row;
  try {
    row = db_->db().selectOne(
        "SELECT id, smtp_host, smtp_port, smtp_secure, smtp_email, smtp_from_name, smtp_enabled "
        "FROM diagnostiqueur WHERE deleted_at IS NULL ORDER BY rowid LIMIT 1");
  } catch (const std::exception& e) {
    setBodyMessage(QStringLiteral("Erreur : ") + userErrorText(e));
    return;
  }
  if (!row) {
    buildForm({});
    return;
  }
  profileId_ = row->value("id").toString();
  const auto textOr = [&](const char* column, const QString& fallback) {
    const QVariant v = row->value(column);
    return v.isNull() ? fallback : v.toString();
  };
  host0_ = textOr("smtp_host", {});
  port0_ = textOr("smtp_port", "587");
  secure0_ = textOr("smtp_secure", "tls");
  email0_ = textOr("smtp_email", {});
  fromName0_ = textOr("smtp_from_name", {});
  enabled0_ = row->value("smtp_enabled").toLongLong() == 1;

  QPointer<SmtpSettingsScreen> self(this);
  SmtpPasswordVault(Platform::secureStore()).read(profileId_, [self](QString password, QString error) {
    if (!self) return;
    self->buildForm(password);
    if (!error.isEmpty()) SnackBar::showMessage(self, QStringLiteral("Mot de passe illisible : ") + error);
  });
}

void SmtpSettingsScreen::buildForm(const QString& password) {
  auto* body = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(12);

  if (profileId_.isEmpty())
    col->addWidget(new InfoBanner(QStringLiteral("Aucun profil diagnostiqueur : créez d'abord votre profil dans "
                                                 "Paramètres entreprise pour enregistrer ces réglages."),
                                  BannerKind::warning));

  enabled_ = new SwitchTile(QStringLiteral("SMTP direct activé"),
                            QStringLiteral("Sinon, les emails partent par le relais Tarvelinko, sans aucune "
                                           "configuration."));
  enabled_->setObjectName("smtpEnabled");
  enabled_->setChecked(enabled0_);
  col->addWidget(enabled_);
  col->addWidget(new InfoBanner(QStringLiteral(
      "Par défaut, vos rapports partent par le serveur Tarvelinko. Le SMTP direct les envoie depuis votre propre "
      "adresse (Gmail, Outlook, OVH, Orange…).")));

  col->addWidget(new SectionHeader(QStringLiteral("Serveur")));
  host_ = new QLineEdit(host0_);
  host_->setObjectName("smtpHost");
  host_->setPlaceholderText(QStringLiteral("ex. smtp.gmail.com, ssl0.ovh.net"));
  col->addWidget(form_fields::labelled(QStringLiteral("Hôte SMTP"), host_, col->parentWidget()));
  port_ = new QLineEdit(port0_);
  port_->setObjectName("smtpPort");
  port_->setPlaceholderText(QStringLiteral("587"));
  port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), port_));
  port_->setInputMethodHints(Qt::ImhDigitsOnly);
  security_ = new SegmentedSelector({{"tls", "TLS"}, {"ssl", "SSL"}});
  security_->setObjectName("smtpSecure");
  security_->setValue(secure0_);
  auto* serverRow = new QHBoxLayout;
  serverRow->setSpacing(12);
  serverRow->addWidget(form_fields::labelled(QStringLiteral("Port"), port_, col->parentWidget()), 1);
  security_->setAccessibleName(QStringLiteral("Sécurité"));
  serverRow->addWidget(security_, 1, Qt::AlignBottom);
  col->addLayout(serverRow);

  col->addWidget(new SectionHeader(QStringLiteral("Compte")));
  email_ = new QLineEdit(email0_);
  email_->setObjectName("smtpEmail");
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  col->addWidget(form_fields::labelled(QStringLiteral("Email (identifiant)"), email_, col->parentWidget()));
  password_ = new PasswordField;
  password_->setObjectName("smtpPassword");
  password_->setText(password);
  col->addWidget(form_fields::labelled(QStringLiteral("Mot de passe"), password_, col->parentWidget()));
  fromName_ = new QLineEdit(fromName0_);
  fromName_->setObjectName("smtpFromName");
  col->addWidget(form_fields::labelled(QStringLiteral("Nom d'expéditeur"), fromName_, col->parentWidget()));
  col->addStretch(1);
  setBody(body, true);

  for (QLineEdit* field : {host_, port_, email_, fromName_})
    connect(field, &QLineEdit::textEdited, this, &SmtpSettingsScreen::save);
  connect(enabled_, &SwitchTile::toggled, this, &SmtpSettingsScreen::save);
  connect(security_, &SegmentedSelector::chosen, this, [this](const QString& value) {
    security_->setValue(value);
    save();
  });
  if (!profileId_.isEmpty()) {
    passwordWrites_ = std::make_shared<SmtpPasswordWrites>();
    passwordWrites_->profileId = profileId_;
    QPointer<SmtpSettingsScreen> self(this);
    passwordWrites_->failed = [self](const QString& error) {
      if (self) SnackBar::showMessage(self, QStringLiteral("Enregistrement impossible : ") + error);
    };
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) { passwordWrites_->set(text); });
  }
}

void SmtpSettingsScreen::save() {
  if (profileId_.isEmpty()) return;
  bool ok = false;
  const int port = port_->text().trimmed().toInt(&ok);
  try {
    db_->db().execute(
        "UPDATE diagnostiqueur SET smtp_host = ?, smtp_port = ?, smtp_secure = ?, smtp_email = ?, "
        "smtp_password = ?, smtp_from_name = ?, smtp_enabled = ?, updated_at = ? WHERE id = ?",
        {host_->text().trimmed(), ok ? port : 587, security_->value().isEmpty() ? secure0_ : security_->value(),
         email_->text().trimmed(), QString(""), fromName_->text().trimmed(), enabled_->isChecked() ? 1 : 0,
         timestamps::isoUtcNow(), profileId_});
  } catch (const std::exception& e) {
    SnackBar::showMessage(this, QStringLiteral("Enregistrement impossible : ") + userErrorText(e));
  }
}

static const ScreenRegistration smtpSettingsRegistration(
    "SmtpSettingsScreen",
    [](const ScreenContext& c, const RouteArgs&) {
      return new SmtpSettingsScreen(c.scope.read(driftDbProvider), c.parent);
    });
