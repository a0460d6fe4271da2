#include "features/clients/client_detail_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <stdexcept>

#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "features/biens/bien_display_address.h"
#include "features/biens/bien_texts.h"
#include "features/biens/biens_repository.h"
#include "features/clients/client_detail_texts.h"
#include "features/clients/client_display_name.h"
#include "features/clients/clients_repository.h"
#include "features/clients/import_modals.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "services/service_urls.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/stacking_row.h"
#include "shared/stat_card.h"
#include "shared/status_badge.h"
#include "shared/wrap_push_button.h"
#include "platform/error_text.h"

namespace {

const AppStyleRules detailRules([](const AppTheme& theme) {
  return QStringLiteral("QLabel#clientAvatar { background: %1; color: %2; border-radius: 24px; font-size: 20px; font-weight: 700; }\n"
                        "QPushButton#importBiens { color: %3; }\n")
      .arg(theme.scheme.primaryContainer.name(), theme.scheme.onPrimaryContainer.name(), theme.semantic.success.name());
});

QUrl contactUrl(const QString& scheme, const QString& value) {
  QUrl url;
  url.setScheme(scheme);
  url.setPath(value);
  return url;
}

QUrl mapsUrl(const QString& address) {
  QUrl url(ServiceUrls::mapsSearch());
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("q"), QString::fromUtf8(QUrl::toPercentEncoding(address)));
  url.setQuery(query);
  return url;
}

QToolButton* iconButton(const QString& icon, const QString& tooltip, const QColor& color, int size, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setProperty("variant", "icon");
  b->setIcon(MaterialIcons::icon(icon, size, color));
  b->setIconSize(QSize(size, size));
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

ClientDetailScreen::ClientDetailScreen(ProviderScope& scope, const QString& clientId, QWidget* parent)
    : PageScaffold(QString(), parent),
      scope_(scope),
      clientId_(clientId),
      client_(scope.read(clientByIdProvider, clientId)),
      biens_(scope.read(biensOfClientProvider, clientId)),
      missions_(scope.read(missionsCountOfClientProvider, clientId)) {
  setObjectName("clientDetailScreen");
  edit_ = addAction("edit", QStringLiteral("Modifier"));
  delete_ = addAction("delete", QStringLiteral("Supprimer"), [](const AppTheme& t) { return t.semantic.danger; });
  connect(edit_, &QToolButton::clicked, this, [this] { Q_EMIT navigate("/clients/" + clientId_ + "/modifier"); });
  connect(delete_, &QToolButton::clicked, this, &ClientDetailScreen::deleteClient);
  connect(this, &ClientDetailScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
  refresh_ = new RefreshWhenShown(this, [this] { follow(); });
  for (LiveQueryBase* q : {static_cast<LiveQueryBase*>(client_.get()), static_cast<LiveQueryBase*>(biens_.get()),
                           static_cast<LiveQueryBase*>(missions_.get())})
    connect(q, &LiveQueryBase::updated, refresh_, &RefreshWhenShown::request);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    shown_.forget();
    follow();
  });
  follow();
}

void ClientDetailScreen::follow() {
  refresh_->clear();
  State now{client_->value(), client_->hasError() ? client_->error() : QString(), biens_->value(), missions_->value()};
  const std::optional<State> before = shown_.shown();
  if (!shown_.take(std::move(now))) return;
  const State& state = *shown_.shown();
  // The page stays unless the client was found or lost: its texts, the counts and the
  // properties are set in place.
  if (!page_ || !before || !state.client || !before->client || before->error != state.error ||
      before->biens.empty() != state.biens.empty())
    return rebuild();
  if (before->client != state.client) showClient(*state.client);
  if (biensCount_) biensCount_->setValue(QString::number(state.biens.size()));
  if (missionsCount_) missionsCount_->setValue(QString::number(state.missions));
  if (!(before->biens == state.biens)) rebuildBiens();
}

QWidget* ClientDetailScreen::identityCard() {
  const AppTheme& theme = appTheme();
  auto* card = new QFrame;
  card->setProperty("card", true);
  card->setObjectName("identityCard");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(14);
  avatar_ = new QLabel(card);
  avatar_->setFixedSize(48, 48);
  avatar_->setAlignment(Qt::AlignCenter);
  avatar_->setObjectName("clientAvatar");
  row->addWidget(avatar_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = form_fields::text(QString(), "titleMedium", card);
  name_->setObjectName("clientName");
  type_ = form_fields::text(QString(), "bodySmall", card);
  siret_ = form_fields::text(QString(), "bodySmall", card);
  texts->addWidget(name_);
  texts->addWidget(type_);
  texts->addWidget(siret_);
  row->addLayout(texts, 1);
  statut_ = new StatusBadge(QString(), theme.scheme.outline);
  statut_->setObjectName("clientStatut");
  row->addWidget(statut_, 0, Qt::AlignTop);
  return card;
}

void ClientDetailScreen::showClient(const Client& c) {
  const AppTheme& theme = appTheme();
  const QString name = clientDisplayName(c);
  setTitle(name);
  if (avatar_) avatar_->setText(name.left(1).toUpper());
  if (name_) name_->setText(name);
  if (type_) type_->setText(c.typeClient);
  if (siret_) {
    siret_->setText(QStringLiteral("SIRET : ") + c.siret);
    siret_->setVisible(!c.siret.isEmpty());
  }
  if (statut_) {
    statut_->setLabel(c.statut);
    statut_->setColor(c.statut == QLatin1String("Actif") ? theme.semantic.success : theme.scheme.outline);
  }
  // The contact lines are made again only when one of them changed.
  const std::optional<QString> phone = client_detail::mainTelephone(c);
  const std::optional<QString> mail = client_detail::mainEmail(c);
  const QString address = client_detail::addressLine(c);
  const QString shown = QStringList{phone.value_or(QString()), mail.value_or(QString()), address, c.notes}.join(QChar(0));
  if (!contacts_ || shown == contactsShown_) return;
  contactsShown_ = shown;
  auto* contactsCol = static_cast<QVBoxLayout*>(contacts_->layout());
  form_fields::clear(contactsCol);
  // A desktop may have no phone or mail handler: say so rather than do nothing.
  auto openLink = [this](const QUrl& url) {
    if (!Platform::urlLauncher().open(url))
      SnackBar::showMessage(this, QStringLiteral("Impossible d'ouvrir le lien : aucune application ne le prend en charge."));
  };
  if (phone) contactsCol->addWidget(contactRow("phone", *phone, [openLink, p = *phone] { openLink(contactUrl("tel", p)); }));
  if (mail) contactsCol->addWidget(contactRow("email", *mail, [openLink, m = *mail] { openLink(contactUrl("mailto", m)); }));
  if (!address.isEmpty())
    contactsCol->addWidget(contactRow("place", address, [openLink, address] { openLink(mapsUrl(address)); }));
  if (!c.notes.isEmpty()) contactsCol->addWidget(contactRow("notes", c.notes, nullptr));
  contactsCol->addSpacing(contactsCol->count() ? 0 : 24);
}

QWidget* ClientDetailScreen::contactRow(const QString& icon, const QString& value, std::function<void()> open) {
  QFrame* line = open ? new ClickableCard : new QFrame;
  line->setProperty("card", false);
  line->setObjectName(open ? "contactLink" : "contactText");
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(14);
  auto* i = new QLabel(line);
  i->setPixmap(MaterialIcons::pixmap(icon, 20, appTheme().scheme.primary));
  row->addWidget(i, 0, Qt::AlignTop);
  row->addWidget(form_fields::text(value, nullptr, line), 1);
  if (open) connect(static_cast<ClickableCard*>(line), &ClickableCard::clicked, this, std::move(open));
  return line;
}

void ClientDetailScreen::rebuild() {
  ++rebuilds_;
  const std::optional<Client>& client = client_->value();
  const bool found = !client_->hasError() && client.has_value();
  edit_->setVisible(found);
  delete_->setVisible(found);
  if (client_->hasError() || !client) {
    setTitle({});
    auto* message = new QLabel(client_->hasError() ? QStringLiteral("Erreur : ") + client_->error()
                                                   : QStringLiteral("Client introuvable"));
    message->setAlignment(Qt::AlignCenter);
    setBody(message);
    page_ = nullptr;
    return;
  }
  const AppTheme& theme = appTheme();

  auto* page = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);
  col->addWidget(identityCard());

  col->addWidget(new SectionHeader(QStringLiteral("Coordonnées")));
  auto* contacts = new QFrame(page);
  contacts->setProperty("card", true);
  contacts->setObjectName("contactsCard");
  auto* contactsCol = new QVBoxLayout(contacts);
  contactsCol->setContentsMargins(0, 4, 0, 4);
  contactsCol->setSpacing(0);
  col->addWidget(contacts);
  contacts_ = contacts;
  contactsShown_ = QStringLiteral("\n");  // no text is this: the lines are made below
  showClient(*client);

  auto* modify = new QPushButton(QStringLiteral("Modifier — Détails, tarifs, nommage"), page);
  modify->setObjectName("modifyDetails");
  modify->setProperty("variant", "filled");
  modify->setIcon(MaterialIcons::icon("edit", 18, theme.scheme.onPrimary));
  connect(modify, &QPushButton::clicked, this, [this] { Q_EMIT navigate("/clients/" + clientId_ + "/modifier"); });
  col->addWidget(modify);

  auto* excel = new QPushButton(QStringLiteral("Excel"), page);
  excel->setObjectName("importBiens");
  excel->setProperty("variant", "text");
  excel->setIcon(MaterialIcons::icon("upload_file", 18, theme.semantic.success));
  auto* add = new QPushButton(QStringLiteral("Ajouter un bien"), page);
  add->setObjectName("addBien");
  add->setProperty("variant", "text");
  add->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
  connect(excel, &QPushButton::clicked, this, [this] { showImportBiensModal(this, scope_, clientId_); });
  connect(add, &QPushButton::clicked, this, [this] { Q_EMIT navigate("/biens/nouveau?client=" + clientId_); });
  // In a window too narrow for the title and both buttons side by side, one goes above the other.
  auto* importOrAdd = new QWidget(page);
  auto* importOrAddRow = new StackingRow(importOrAdd);
  importOrAddRow->setContentsMargins(0, 0, 0, 0);
  importOrAddRow->setSpacing(8);  // as the header spaces its widgets
  importOrAddRow->addWidget(excel);
  importOrAddRow->addWidget(add);
  col->addWidget(new SectionHeader(QStringLiteral("Biens immobiliers"), {importOrAdd}));

  const RowList<Bien>& biens = biens_->value();
  auto* stats = new QHBoxLayout;
  stats->setSpacing(12);
  biensCount_ = new StatCard(QString::number(biens.size()), QStringLiteral("Biens"),
                             [](const AppTheme& t) { return t.scheme.primary; });
  missionsCount_ = new StatCard(QString::number(missions_->value()), QStringLiteral("Missions"),
                                [](const AppTheme& t) { return t.semantic.success; });
  stats->addWidget(biensCount_);
  stats->addWidget(missionsCount_);
  col->addLayout(stats);

  if (!biens.empty()) {
    auto* batiments = new WrapPushButton(QStringLiteral("Vue Bâtiments — Groupe → Bâtiment → Logement"), page);
    batiments->setObjectName("batimentsView");
    batiments->setProperty("variant", "filled");
    batiments->setIcon(MaterialIcons::icon("apartment", 18, theme.scheme.onPrimary));
    connect(batiments, &QPushButton::clicked, this, [this] { Q_EMIT navigate("/clients/" + clientId_ + "/batiments"); });
    col->addWidget(batiments);
    QLineEdit* search = form_fields::searchField(QStringLiteral("Rechercher un bien (adresse, lot, porte...)"), page);
    search->setObjectName("biensSearch");
    search->setText(searchText_);
    connect(search, &QLineEdit::textChanged, this, [this](const QString& t) {
      searchText_ = t;
      rebuildBiens();
    });
    col->addWidget(search);
    search_ = search;
  } else {
    search_ = nullptr;
  }
  auto* list = new QWidget(page);
  list->setObjectName("biensList");
  auto* listCol = new QVBoxLayout(list);
  listCol->setContentsMargins(0, 0, 0, 0);
  listCol->setSpacing(0);
  col->addWidget(list);
  biensList_ = list;
  col->addStretch(1);

  // Keep the search field's focus and cursor across a refresh of the data.
  const bool searching = page_ && page_->findChild<QLineEdit*>("biensSearch") &&
                         page_->findChild<QLineEdit*>("biensSearch")->hasFocus();
  setBody(page, true);
  page_ = page;
  rebuildBiens();
  if (searching && search_) search_->setFocus();
}

void ClientDetailScreen::rebuildBiens() {
  if (!biensList_) return;
  auto* layout = biensList_->layout();
  form_fields::clear(layout);
  const AppTheme& theme = appTheme();
  const RowList<Bien>& biens = biens_->value();
  if (biens.empty()) {
    auto* empty = new QWidget;
    auto* col = new QVBoxLayout(empty);
    col->setContentsMargins(0, 24, 0, 24);
    auto* icon = new QLabel(empty);
    icon->setPixmap(MaterialIcons::pixmap("home_work", 40, theme.scheme.outline));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* none = new QLabel(QStringLiteral("Aucun bien enregistré"), empty);
    none->setAlignment(Qt::AlignCenter);
    col->addWidget(none);
    layout->addWidget(empty);
    return;
  }
  const client_detail::ShownBiens shown = client_detail::shownBiens(biens, searchText_);
  for (const Bien& b : shown.rows) {
    auto* row = new ClickableCard;
    row->setObjectName("bienRow");
    row->setProperty("bienId", b.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 4, 6);
    line->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setPixmap(MaterialIcons::pixmap(bien_texts::avatarIcon(b), 22, theme.scheme.primary));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(form_fields::text(client_detail::bienRowTitle(b), "titleSmall", row));
    texts->addWidget(form_fields::text(bienDisplayAddress(b), "bodySmall", row));
    if (const QString details = client_detail::bienRowDetails(b); !details.isEmpty())
      texts->addWidget(form_fields::text(details, "bodySmall", row));
    line->addLayout(texts, 1);
    QToolButton* del = iconButton("delete", QStringLiteral("Supprimer"), theme.semantic.danger, 20, row);
    connect(del, &QToolButton::clicked, this, [this, id = b.id] { deleteBien(id); });
    line->addWidget(del);
    connect(row, &ClickableCard::clicked, this, [this, id = b.id] { Q_EMIT navigate("/biens/" + id + "/modifier"); });
    layout->addWidget(row);
  }
  if (shown.hidden > 0) {
    auto* more = new QLabel(client_detail::hiddenBiensText(shown.hidden));
    more->setObjectName("hiddenBiens");
    more->setProperty("fontPx", 12);
    more->setContentsMargins(8, 8, 8, 0);
    layout->addWidget(more);
  }
}

void ClientDetailScreen::deleteClient() {
  confirmAction(
      this, QStringLiteral("Supprimer ce client ?"), QStringLiteral("Supprimer"),
      [self = QPointer<ClientDetailScreen>(this)] {
        if (!self) return;
        try {
          self->scope_.read(clientsRepositoryProvider)->softDeleteWithBiens(self->clientId_);
        } catch (const std::exception& e) {
          SnackBar::showMessage(self, QStringLiteral("Suppression impossible : ") + userErrorText(e));
          return;
        }
        Q_EMIT self->navigate(QStringLiteral("/clients"));
      },
      QStringLiteral("Tous les biens associés seront aussi supprimés."), true);
}

void ClientDetailScreen::deleteBien(const QString& bienId) {
  confirmAction(
      this, QStringLiteral("Supprimer ce bien ?"), QStringLiteral("Supprimer"),
      [self = QPointer<ClientDetailScreen>(this), bienId] {
        if (!self) return;
        try {
          self->scope_.read(biensRepositoryProvider)->softDelete(bienId);
        } catch (const std::exception& e) {
          SnackBar::showMessage(self, QStringLiteral("Suppression impossible : ") + userErrorText(e));
        }
      },
      {}, true);
}
