#include "features/reglages/reglages_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "shared/navigation/screen_registry.h"
#include "data/db/app_database.h"
#include "data/db/live_query.h"
#include "data/db/tables/diagnostiqueurs_table.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "services/vendor_service.h"
#include "shared/clickable_card.h"
#include "platform/error_text.h"
#include "shared/icon_circle.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

const AppStyleRules entryRules([](const AppTheme& theme) {
  return QStringLiteral("QFrame#reglagesEntry { border: none; background: transparent; }\n"
                        "QFrame#reglagesEntry[hasAction=\"true\"]:hover { background: %1; }")
      .arg(withOpacity(theme.scheme.onSurface, 0.06).name(QColor::HexArgb));
});

QLabel* iconLabel(const QString& icon, int size, const QColor& color) {
  auto* l = new QLabel;
  l->setPixmap(MaterialIcons::pixmap(icon, size, color));
  l->setFixedSize(size, size);
  return l;
}

}  // namespace

ReglagesScreen::ReglagesScreen(ProviderScope& scope, Router& router, QWidget* parent)
    : PageScaffold(QStringLiteral("Réglages"), parent), scope_(scope), router_(router),
      database_(startupDatabaseStatus()) {
  refresh_ = new RefreshWhenShown(this, [this] { showProfile(); });
  try {
    connect(scope_.read(currentDiagnostiqueurProvider).get(), &LiveQueryBase::updated, refresh_,
            &RefreshWhenShown::request);
  } catch (const std::exception&) {
    // Without a database the card reads "Non configuré"; the status entry tells why.
  }
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &ReglagesScreen::rebuild);
  rebuild();
}

ReglagesScreen::DatabaseStatus ReglagesScreen::startupDatabaseStatus() {
  return DatabaseStatus{AppDatabase::bootstrap(), AppDatabase::bootstrapErrorText()};
}

void ReglagesScreen::setDatabaseStatus(const DatabaseStatus& status) {
  database_ = status;
  rebuild();
}

QString ReglagesScreen::profileTitle(const std::optional<Diagnostiqueur>& profile) {
  if (!profile) return QStringLiteral("Non configuré");
  const QString name = (profile->prenom + " " + profile->nom).trimmed();
  if (!name.isEmpty()) return name;
  if (!profile->raisonSociale.isEmpty()) return profile->raisonSociale;
  return QStringLiteral("Non configuré");
}

QString ReglagesScreen::profileSubtitle(const std::optional<Diagnostiqueur>& profile) {
  if (profile && !profile->email.isEmpty()) return profile->email;
  return QStringLiteral("Configurer votre profil →");
}

QWidget* ReglagesScreen::entry(const QString& title) const {
  // The list now shown; a replaced one may linger until it is deleted.
  const QWidget* list = body();
  if (!list) return nullptr;
  if (title == QLatin1String("profileCard")) return list->findChild<QWidget*>(QStringLiteral("profileCard"));
  for (QWidget* w : list->findChildren<QWidget*>(QStringLiteral("reglagesEntry")))
    if (w->property("title").toString() == title) return w;
  return nullptr;
}

std::optional<Diagnostiqueur> ReglagesScreen::profile() const {
  try {
    return scope_.read(currentDiagnostiqueurProvider)->value();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void ReglagesScreen::showProfile() {
  refresh_->clear();
  // Only the profile card's two texts follow the profile; the page stays.
  const std::optional<Diagnostiqueur> p = profile();
  const QWidget* list = body();
  auto* title = list ? list->findChild<QLabel*>(QStringLiteral("profileTitle")) : nullptr;
  auto* subtitle = list ? list->findChild<QLabel*>(QStringLiteral("profileSubtitle")) : nullptr;
  if (!title || !subtitle) return rebuild();
  title->setText(profileTitle(p));
  subtitle->setText(profileSubtitle(p));
}

void ReglagesScreen::rebuild() {
  ++builds_;
  refresh_->clear();
  auto* body = new QWidget(scrolledBodyParent());
  list_ = new QVBoxLayout(body);
  list_->setContentsMargins(0, 8, 0, 24);
  list_->setSpacing(0);
  list_->addWidget(profileCard());

  auto go = [this](const QString& location) { return [this, location] { router_.go(location); }; };
  const struct {
    QString heading;
    QList<Entry> entries;
  } sections[] = {
      {QStringLiteral("Paramètres entreprise"),
       {{"business", QStringLiteral("Paramètres entreprise"),
         QStringLiteral("Identité légale, diagnostiqueurs, certifications, logo & signature"),
         go("/reglages/diagnostiqueurs")}}},
      {QStringLiteral("Synchronisation"),
       {{"sync", QStringLiteral("Synchroniser le patrimoine"), QStringLiteral("Partager clients & logements entre appareils"),
         go("/reglages/patrimoine")},
        {"backup", QStringLiteral("Sauvegarde & Restauration"), QStringLiteral("Backup complet, restauration et Cloud"),
         go("/reglages/sauvegarde")},
        {"wifi_tethering", QStringLiteral("Transfert local (LocalSend)"),
         QStringLiteral("Envoyer une mission à un autre appareil du réseau"), go("/reglages/localsend")},
        {"history", QStringLiteral("Journal d'audit"), QStringLiteral("Voir les modifications récentes"),
         go("/reglages/audit")}}},
      {QStringLiteral("Tarifs & Produits"),
       {{"euro", QStringLiteral("Grille tarifaire"), QStringLiteral("Prix des diagnostics et prélèvements"),
         go("/reglages/tarifs")}}},
      {QStringLiteral("Intelligence Artificielle"),
       {{"psychology", QStringLiteral("Configuration IA"), QStringLiteral("Dictée vocale, fournisseur, clefs API"),
         go("/reglages/ia")}}},
      {QStringLiteral("Email"),
       {{"email", QStringLiteral("Email SMTP"), QStringLiteral("Envoi direct de rapports et factures"),
         go("/reglages/smtp")},
        {"drafts", QStringLiteral("Templates Email"), QStringLiteral("Personnaliser les modèles d'emails"),
         go("/reglages/templates-email")}}},
      {QStringLiteral("Application"),
       {{"straighten", QStringLiteral("Leica Disto"), QStringLiteral("Connectivité lasermètre"), go("/reglages/leica")},
        {"tag", QStringLiteral("Nommage des missions"), QStringLiteral("Personnaliser le format des références"),
         go("/reglages/nommage")},
        {"info_outline", QStringLiteral("À propos de Tarvelinko"),
         QStringLiteral("Tarvelinko — migration vers la version de bureau en cours"), {}},
        {"mail_outline", QStringLiteral("Contacter le développeur"), VendorService::contactEmail(),
         [this] { contactDeveloper(); }}}},
  };
  for (const auto& s : sections) {
    list_->addWidget(section(s.heading));
    for (const Entry& e : s.entries) list_->addWidget(tile(e));
  }
  if (QWidget* status = databaseStatusTile()) list_->addWidget(status);
  list_->addStretch(1);
  setBody(body, true);
}

QWidget* ReglagesScreen::profileCard() {
  const std::optional<Diagnostiqueur> profile = this->profile();
  const AppTheme& t = appTheme();
  auto* card = new ClickableCard;
  card->setObjectName("profileCard");
  card->setProperty("card", true);
  card->setCursor(Qt::PointingHandCursor);
  card->setFocusPolicy(Qt::StrongFocus);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(16);
  row->addWidget(new IconCircle(QStringLiteral("person"), ThemeColor([](const AppTheme& th) { return th.scheme.primary; }),
                                28, 0.14, card));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(profileTitle(profile));
  title->setObjectName("profileTitle");
  title->setProperty("fontPx", 16);
  title->setProperty("bold", true);
  auto* subtitle = new QLabel(profileSubtitle(profile));
  subtitle->setObjectName("profileSubtitle");
  subtitle->setProperty("muted", true);
  title->setWordWrap(true);
  subtitle->setWordWrap(true);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  row->addWidget(iconLabel(QStringLiteral("chevron_right"), 24, t.scheme.onSurfaceVariant));
  connect(card, &ClickableCard::clicked, this, [this] { router_.go(QStringLiteral("/reglages/diagnostiqueurs")); });

  auto* holder = new QWidget;
  auto* margins = new QVBoxLayout(holder);
  margins->setContentsMargins(16, 8, 16, 8);
  margins->addWidget(card);
  return holder;
}

QWidget* ReglagesScreen::section(const QString& title) {
  auto* label = new QLabel(title.toUpper());
  label->setObjectName("reglagesSection");
  label->setProperty("muted", true);
  QFont f = label->font();
  f.setPixelSize(11);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  label->setFont(f);
  label->setContentsMargins(16, 20, 16, 6);
  return label;
}

QWidget* ReglagesScreen::tile(const Entry& e) {
  const AppTheme& t = appTheme();
  QFrame* row = e.action ? new ClickableCard : new QFrame;
  row->setObjectName("reglagesEntry");
  row->setProperty("title", e.title);
  row->setProperty("hasAction", bool(e.action));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(16, 10, 16, 10);
  h->setSpacing(16);
  h->addWidget(iconLabel(e.icon, 24, e.iconColor.isValid() ? e.iconColor : t.scheme.primary), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(e.title);
  title->setProperty("fontPx", 15);
  title->setWordWrap(true);
  auto* subtitle = new QLabel(e.subtitle);
  subtitle->setObjectName("entrySubtitle");
  subtitle->setProperty("muted", true);
  subtitle->setWordWrap(true);
  subtitle->setProperty("fontPx", 12);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  h->addLayout(texts, 1);
  if (e.action) {
    auto* chevron = iconLabel(QStringLiteral("chevron_right"), 24, t.scheme.onSurfaceVariant);
    chevron->setObjectName("entryChevron");
    h->addWidget(chevron, 0, Qt::AlignVCenter);
    auto* card = static_cast<ClickableCard*>(row);
    card->setCursor(Qt::PointingHandCursor);
    card->setFocusPolicy(Qt::StrongFocus);
    connect(card, &ClickableCard::clicked, this, e.action);
  }
  return row;
}

QWidget* ReglagesScreen::databaseStatusTile() {
  if (!database_.error.isEmpty()) {
    QWidget* row = tile({QStringLiteral("error"), QStringLiteral("Base de données : erreur"), database_.error, {},
                         appTheme().semantic.danger});
    return row;
  }
  if (!database_.result) return nullptr;
  QWidget* row = tile({QStringLiteral("storage"),
                       QStringLiteral("Base de données — schéma v") + QString::number(database_.result->userVersion),
                       database_.result->existedBefore ? QStringLiteral("Base héritée de l'app existante")
                                                       : QStringLiteral("Base créée à neuf"),
                       {}});
  return row;
}

void ReglagesScreen::contactDeveloper() {
  QUrl mail;
  mail.setScheme(QStringLiteral("mailto"));
  mail.setPath(VendorService::contactEmail());
  if (!Platform::urlLauncher().open(mail))
    SnackBar::showMessage(this, QStringLiteral("Impossible d'ouvrir le lien : aucune application ne le prend en charge."));
}

static const ScreenRegistration kReglagesScreen("ReglagesScreen", [](const ScreenContext& c, const RouteArgs&) {
  return new ReglagesScreen(c.scope, c.router, c.parent);
});
