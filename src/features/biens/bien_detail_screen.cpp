#include "features/biens/bien_detail_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "features/biens/bien_display_address.h"
#include "features/biens/bien_texts.h"
#include "features/biens/biens_repository.h"
#include "features/clients/client_display_name.h"
#include "features/clients/clients_repository.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"

namespace {

QFrame* card(const QString& name) {
  auto* c = new QFrame;
  c->setProperty("card", true);
  c->setObjectName(name);
  return c;
}

QWidget* sectionCard(const bien_texts::Section& section) {
  QFrame* c = card("section_" + section.title);
  auto* col = new QVBoxLayout(c);
  col->setContentsMargins(16, 12, 16, 12);
  col->setSpacing(6);
  col->addWidget(form_fields::text(section.title, "titleSmall", c));
  for (const auto& row : section.rows) {
    auto* line = new QHBoxLayout;
    QLabel* label = form_fields::text(row.label, nullptr, c);
    label->setFixedWidth(140);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().scheme.outline.name()));
    line->addWidget(label, 0, Qt::AlignTop);
    line->addWidget(form_fields::text(row.value, nullptr, c), 1);
    col->addLayout(line);
  }
  return c;
}

}  // namespace

BienDetailScreen::BienDetailScreen(ProviderScope& scope, const QString& bienId, QWidget* parent)
    : PageScaffold(QString(), parent),
      scope_(scope),
      bienId_(bienId),
      bien_(std::shared_ptr<LiveQuery<std::optional<Bien>>>(scope.read(biensRepositoryProvider)->watchById(bienId))),
      clients_(scope.read(clientsByIdProvider)),
      missions_(scope.read(missionsListProvider)) {
  setObjectName("bienDetailScreen");
  edit_ = addAction("edit", QStringLiteral("Modifier"));
  delete_ = addAction("delete", QStringLiteral("Supprimer"));
  connect(edit_, &QToolButton::clicked, this, [this] { Q_EMIT navigate("/biens/" + bienId_ + "/modifier"); });
  connect(delete_, &QToolButton::clicked, this, &BienDetailScreen::deleteBien);
  connect(this, &BienDetailScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
  for (LiveQueryBase* q : {static_cast<LiveQueryBase*>(bien_.get()), static_cast<LiveQueryBase*>(clients_.get()),
                           static_cast<LiveQueryBase*>(missions_.get())})
    connect(q, &LiveQueryBase::updated, this, &BienDetailScreen::rebuild);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &BienDetailScreen::rebuild);
  rebuild();
}

void BienDetailScreen::rebuild() {
  const std::optional<Bien>& found = bien_->value();
  edit_->setVisible(found.has_value());
  delete_->setVisible(found.has_value());
  if (!found) {
    setTitle({});
    auto* none = new QLabel(bien_->hasError() ? QStringLiteral("Erreur : ") + bien_->error()
                                              : QStringLiteral("Bien introuvable"));
    none->setAlignment(Qt::AlignCenter);
    setBody(none);
    return;
  }
  const Bien& b = *found;
  const AppTheme& theme = appTheme();
  setTitle(bienDisplayAddress(b));
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);

  // Owner.
  // The owner as stored, even when deleted since.
  const std::optional<Client> owner = scope_.read(clientsRepositoryProvider)->byId(b.clientId);
  auto* ownerCard = new ClickableCard;
  ownerCard->setObjectName("ownerCard");
  auto* ownerRow = new QHBoxLayout(ownerCard);
  ownerRow->setContentsMargins(16, 10, 12, 10);
  ownerRow->setSpacing(14);
  auto* person = new QLabel(ownerCard);
  person->setPixmap(MaterialIcons::pixmap("person", 24, theme.scheme.primary));
  ownerRow->addWidget(person);
  auto* ownerTexts = new QVBoxLayout;
  ownerTexts->setSpacing(0);
  ownerTexts->addWidget(form_fields::text(owner ? clientDisplayName(*owner) : QStringLiteral("Client…"),
                             "titleSmall", ownerCard));
  ownerTexts->addWidget(form_fields::text(QStringLiteral("Propriétaire"), "bodySmall", ownerCard));
  ownerRow->addLayout(ownerTexts, 1);
  auto* chevron = new QLabel(ownerCard);
  chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 22, theme.scheme.onSurfaceVariant));
  ownerRow->addWidget(chevron);
  if (owner)
    connect(ownerCard, &ClickableCard::clicked, this, [this, id = b.clientId] { Q_EMIT navigate("/clients/" + id); });
  col->addWidget(ownerCard);

  for (const auto& section : bien_texts::detailSections(b)) col->addWidget(sectionCard(section));

  // Missions that name this property.
  const std::vector<Mission> missions = bien_texts::missionsOf(missions_->value(), b);
  QFrame* missionsCard = card("missionsCard");
  auto* missionsCol = new QVBoxLayout(missionsCard);
  missionsCol->setContentsMargins(16, 12, 16, 12);
  missionsCol->setSpacing(4);
  missionsCol->addWidget(form_fields::text(QStringLiteral("Missions liées (%1)").arg(missions.size()), "titleSmall", missionsCard));
  if (missions.empty()) {
    QLabel* none = form_fields::text(QStringLiteral("Aucune mission pour ce bien."), nullptr, missionsCard);
    none->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme.outline.name()));
    missionsCol->addWidget(none);
  }
  for (const Mission& m : missions) {
    auto* line = new ClickableCard;
    line->setProperty("card", false);
    line->setObjectName("missionRow");
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    auto* icon = new QLabel(line);
    icon->setPixmap(MaterialIcons::pixmap("assignment", 20, theme.scheme.primary));
    row->addWidget(icon);
    row->addWidget(form_fields::text(m.reference.isEmpty() ? QStringLiteral("(sans référence)") : m.reference, nullptr, line), 1);
    row->addWidget(form_fields::text(m.statut, "bodySmall", line));
    connect(line, &ClickableCard::clicked, this, [this, id = m.id] { Q_EMIT navigate("/missions/" + id); });
    missionsCol->addWidget(line);
  }
  col->addWidget(missionsCard);

  auto* create = new QPushButton(QStringLiteral("Créer une mission pour ce bien"), page);
  create->setObjectName("createMission");
  create->setProperty("variant", "filled");
  create->setIcon(MaterialIcons::icon("add_task", 18, theme.scheme.onPrimary));
  connect(create, &QPushButton::clicked, this, [this, client = b.clientId] {
    Q_EMIT navigate("/missions/nouvelle?client=" + client + "&bien=" + bienId_);
  });
  col->addWidget(create);
  col->addStretch(1);
  setBody(page, true);
}

void BienDetailScreen::deleteBien() {
  confirmAction(
      this, QStringLiteral("Supprimer ce bien ?"), QStringLiteral("Supprimer"),
      [self = QPointer<BienDetailScreen>(this)] {
        if (!self) return;
        try {
          self->scope_.read(biensRepositoryProvider)->softDelete(self->bienId_);
        } catch (const std::exception& e) {
          SnackBar::showMessage(self, QStringLiteral("Suppression impossible : ") + QString::fromUtf8(e.what()));
          return;
        }
        Q_EMIT self->navigate(QStringLiteral("/biens"));
      },
      QStringLiteral("Le bien sera masqué (suppression logique, récupérable)."));
}
