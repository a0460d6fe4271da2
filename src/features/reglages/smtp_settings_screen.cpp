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
#include "shared/edit_session.h"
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

SmtpSettingsScreen::SmtpSettingsScreen(std::shared_ptr<DriftDb> db, QWidget* parent)
    : PageScaffold(QString::fromUtf8(kTitle), parent),
      db_(std::move(db)),
      fields_(new EditSession(this, [this] { storeRow(); })),
      secret_(new EditSession(this)) {
  setObjectName("smtpSettingsScreen");
  fields_->setAutoSubmit();
  fields_->begin(false);
  // The value typed when the store starts; typed meanwhile, it is stored right after.
  secret_->setStoreAnsweredLater([this](EditSession::Done done) {
    SmtpPasswordVault(Platform::secureStore()).write(profileId_, password_->text(), std::move(done));
  });
  secret_->setAutoSubmit();
  secret_->begin(false);
  auto* waiting = new QWidget;
  auto* centre = new QVBoxLayout(waiting);
  centre->addWidget(new ProgressSpinner(36, [](const AppTheme& t) { return t.scheme.primary; }), 0, Qt::AlignCenter);
  setBody(waiting);
  load();
}

SmtpSettingsScreen::~SmtpSettingsScreen() {
  // While the fields still exist; nobody can be asked any more.
  fields_->flush(true);
  secret_->flush(true);
  // The window closing under the base destructor takes the focus away: a field finished then
  // must not reach this page, already gone. Only our own connections: the look's go on.
  for (QLineEdit* field : findChildren<QLineEdit*>()) {
    QObject::disconnect(field, nullptr, this, nullptr);
    QObject::disconnect(field, nullptr, secret_, nullptr);
  }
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
  passwordState_ = new QLabel;
  passwordState_->setObjectName("passwordState");
  passwordState_->setWordWrap(true);
  passwordState_->setVisible(false);
  passwordState_->setProperty("fieldError", true);
  col->addWidget(passwordState_);
  fromName_ = new QLineEdit(fromName0_);
  fromName_->setObjectName("smtpFromName");
  col->addWidget(form_fields::labelled(QStringLiteral("Nom d'expéditeur"), fromName_, col->parentWidget()));
  col->addStretch(1);
  setBody(body, true);

  const std::pair<QLineEdit*, const char*> columns[] = {
      {host_, "smtp_host"}, {port_, "smtp_port"}, {email_, "smtp_email"}, {fromName_, "smtp_from_name"}};
  for (const auto& bound : columns)
    connect(bound.first, &QLineEdit::textEdited, this, [this, column = bound.second] { edited(column); });
  connect(enabled_, &SwitchTile::toggled, this, [this] { edited("smtp_enabled"); });
  connect(security_, &SegmentedSelector::chosen, this, [this](const QString& value) {
    security_->setValue(value);
    edited("smtp_secure");
  });
  // Finishing a field stores it at once, as its own way out.
  for (QLineEdit* field : {host_, port_, email_, fromName_})
    connect(field, &QLineEdit::editingFinished, this, [this] {
      if (fields_->isDirty()) fields_->submit();
    });
  if (profileId_.isEmpty()) return;
  connect(password_, &QLineEdit::textEdited, secret_, [this] { secret_->changedField("smtp_password"); });
  // Finishing the field stores it at once; once refused, only an edit or a way out tries again.
  connect(password_, &QLineEdit::editingFinished, secret_, [this] {
    if (secret_->isDirty() && !secret_->isPending() && !secret_->isRefused()) secret_->submit();
  });
  connect(secret_, &EditSession::answered, passwordState_, [this](bool stored) {
    if (!stored) passwordState_->setText(QStringLiteral("Mot de passe non enregistré : ") + secret_->refusal());
    passwordState_->setVisible(!stored);
  });
}

void SmtpSettingsScreen::edited(const QString& column) {
  // Without a profile nothing can hold them: the banner says so.
  if (!profileId_.isEmpty()) fields_->changedField(column);
}

void SmtpSettingsScreen::storeRow() {
  bool ok = false;
  const int port = port_->text().trimmed().toInt(&ok);
  db_->db().execute(
      "UPDATE diagnostiqueur SET smtp_host = ?, smtp_port = ?, smtp_secure = ?, smtp_email = ?, "
      "smtp_password = ?, smtp_from_name = ?, smtp_enabled = ?, updated_at = ? WHERE id = ?",
      {host_->text().trimmed(), ok ? port : 587, security_->value().isEmpty() ? secure0_ : security_->value(),
       email_->text().trimmed(), QString(""), fromName_->text().trimmed(), enabled_->isChecked() ? 1 : 0,
       timestamps::isoUtcNow(), profileId_});
}

static const ScreenRegistration smtpSettingsRegistration(
    "SmtpSettingsScreen",
    [](const ScreenContext& c, const RouteArgs&) {
      return new SmtpSettingsScreen(c.scope.read(driftDbProvider), c.parent);
    });
