#include "features/diagnostiqueur/diagnostiqueurs_list_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "features/diagnostiqueur/diagnostiqueur_list_item.h"
#include "shared/clickable_card.h"
#include "shared/icon_circle.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "shared/status_badge.h"

namespace {
const QString kNew = QStringLiteral("/reglages/diagnostiqueurs/nouveau");
}

DiagnostiqueursListScreen::DiagnostiqueursListScreen(std::shared_ptr<Profiles> profiles, QWidget* parent)
    : PageScaffold(QStringLiteral("Paramètres entreprise"), parent), profiles_(std::move(profiles)) {
  QToolButton* add = addAction("person_add", QStringLiteral("Ajouter un diagnostiqueur"));
  add->setObjectName("addProfile");
  connect(add, &QToolButton::clicked, this, [this] { Q_EMIT navigate(kNew); });
  connect(this, &DiagnostiqueursListScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
  refresh_ = new RefreshWhenShown(this, [this] { rebuild(); });
  connect(profiles_.get(), &LiveQueryBase::updated, refresh_, &RefreshWhenShown::request);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &DiagnostiqueursListScreen::rebuild);
  rebuild();
}

void DiagnostiqueursListScreen::rebuild() {
  refresh_->clear();
  if (profiles_->hasError()) {
    setBodyMessage(QStringLiteral("Erreur : ") + profiles_->error());
    return;
  }
  if (profiles_->value().empty()) {
    QPushButton* add = setBodyPrompt(QStringLiteral("Aucun profil enregistré."), QStringLiteral("Ajouter un premier profil"));
    add->setObjectName("addFirstProfile");
    connect(add, &QPushButton::clicked, this, [this] { Q_EMIT navigate(kNew); });
    return;
  }
  // The list is made once (again for a theme); a card is made only for a profile new
  // or whose texts changed.
  if (QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 24}, 8)) {
    ++builds_;
    cards_ = KeyedWidgets::inColumn(col, QStringLiteral("profileCards"), 8);
    col->addStretch(1);
    setBody(content_.widget(), true);
  }
  for (const Diagnostiqueur& d : profiles_->value()) {
    const DiagnostiqueurListItem item = DiagnostiqueurListItem::from(d);
    const QString shown = QStringList{item.title, item.subtitle, item.certificationBadge(),
                                      item.insured ? QStringLiteral("1") : QString()}.join('\n');
    cards_->place(item.id, shown, [&] { return card(item); });
  }
  cards_->finish();
}

QWidget* DiagnostiqueursListScreen::card(const DiagnostiqueurListItem& item) {
  auto* card = new ClickableCard;
  card->setObjectName("profileCard");
  card->setProperty("profileId", item.id);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  row->addWidget(new IconCircle("person", [](const AppTheme& t) { return t.scheme.primary; }, 22, 0.12));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new QLabel(item.title, card);
  title->setProperty("textStyle", "titleSmall");
  auto* subtitle = new QLabel(item.subtitle, card);
  subtitle->setProperty("textStyle", "bodySmall");
  texts->addWidget(title);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  auto* badges = new QHBoxLayout();
  badges->setSpacing(6);
  if (item.certifications > 0)
    badges->addWidget(new StatusBadge(item.certificationBadge(), [](const AppTheme& t) { return t.scheme.primary; }));
  if (item.insured) badges->addWidget(new StatusBadge(QStringLiteral("Assuré"), QColor(21, 128, 61)));
  row->addLayout(badges);
  connect(card, &ClickableCard::clicked, this,
          [this, id = item.id] { Q_EMIT navigate(QStringLiteral("/reglages/diagnostiqueurs/") + id); });
  return card;
}
