/*
 * Shows one property as a page fed by live queries on the property, the clients and the missions.
 * An update of a query goes through refresh_ to follow(), which takes a fresh snapshot from
 * currentState() and compares it with the one in shown_. The first snapshot with a property runs
 * build(), which makes the widgets and fills them through setOwner(), setSections() and
 * setMissions(); later ones call just the setters whose values changed. Click handlers read shown_
 * when clicked and emit navigate, which reaches the router through the event loop.
 */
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
#include "features/missions/missions_repository.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "shared/snack_bar.h"
#include "platform/error_text.h"

namespace {

// Made without a parent: the layout it is added to gives it one, and with it an owner.
QFrame* card(const QString& name) {
  auto* c = new QFrame;
  c->setProperty("card", true);
  c->setObjectName(name);
  return c;
}

// Value labels are direct children of the card, named "sectionValue" and made in row order.
// setSections() finds them again by that name and order, so a change here must keep both.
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
    label->setProperty("tone", "outline");
    line->addWidget(label, 0, Qt::AlignTop);
    QLabel* value = form_fields::text(row.value, nullptr, c);
    value->setObjectName("sectionValue");
    line->addWidget(value, 1);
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
      // Only the missions that may name this property are read, not the whole list.
      missions_(std::shared_ptr<LiveList<Mission>>(scope.read(missionsRepositoryProvider)->watchNamingBien(bienId))),
      refresh_(new RefreshWhenShown(this, [this] { follow(); })) {
  setObjectName("bienDetailScreen");
  edit_ = addAction("edit", QStringLiteral("Modifier"));
  delete_ = addAction("delete", QStringLiteral("Supprimer"));
  connect(edit_, &QToolButton::clicked, this, [this] { Q_EMIT navigate("/biens/" + bienId_ + "/modifier"); });
  connect(delete_, &QToolButton::clicked, this, &BienDetailScreen::deleteBien);
  // Queued so that the click or dialog handler that emitted returns before the router changes the
  // route, which may take this page away.
  connect(this, &BienDetailScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
  for (LiveQueryBase* q : {static_cast<LiveQueryBase*>(bien_.get()), static_cast<LiveQueryBase*>(clients_.get()),
                           static_cast<LiveQueryBase*>(missions_.get())})
    connect(q, &LiveQueryBase::updated, refresh_, &RefreshWhenShown::request);
  // Icons are drawn in the theme's colours when the widgets are made. Forgetting the shown state
  // makes follow() accept an unchanged snapshot and find nothing to compare with, so it builds the
  // page again.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    shown_.forget();
    follow();
  });
  // Fills the page at once, without waiting for a query to report an update.
  follow();
}

// Without a property the snapshot holds at most the query's error, and owner and missions stay
// empty. The owner's name is read from the repository; clients_ serves just to trigger a new
// snapshot when clients change.
BienDetailScreen::State BienDetailScreen::currentState() const {
  State state;
  state.bien = bien_->value();
  if (!state.bien) {
    state.error = bien_->hasError() ? bien_->error() : QString();
    return state;
  }
  const Bien& b = *state.bien;
  // The owner as stored, even when deleted since.
  if (const std::optional<Client> owner = scope_.read(clientsRepositoryProvider)->byId(b.clientId))
    state.owner = clientDisplayName(*owner);
  // The query may return missions that do not name the property, so missionsOf() narrows them.
  // Copying id, reference and status alone means that a write to another mission column gives an
  // equal snapshot and leaves the page as it is.
  for (const Mission& m : bien_texts::missionsOf(missions_->value(), b))
    state.missions.append({m.id, m.reference, m.statut});
  return state;
}

void BienDetailScreen::follow() {
  refresh_->clear();
  // A copy, taken before take() replaces the shown state; the comparisons below need the earlier
  // values.
  const std::optional<State> before = shown_.shown();
  if (!shown_.take(currentState())) return;
  const State& now = *shown_.shown();
  edit_->setVisible(now.bien.has_value());
  delete_->setVisible(now.bien.has_value());
  if (!now.bien) {
    ++rebuilds_;
    setTitle({});
    auto* none = new QLabel(!now.error.isEmpty() ? QStringLiteral("Erreur : ") + now.error
                                                 : QStringLiteral("Bien introuvable"));
    none->setAlignment(Qt::AlignCenter);
    setBody(none);
    // With page_ cleared, a property that comes back goes through build() instead of being set on
    // widgets of the earlier body.
    page_ = nullptr;
    return;
  }
  // Partial updates need both a standing page and an earlier snapshot that had a property.
  if (!page_ || !before || !before->bien) return build(now);
  // The page stays: only the parts whose values changed are set again.
  const Bien& b = *now.bien;
  setTitle(bienDisplayAddress(b));
  if (now.owner != before->owner || b.clientId != before->bien->clientId) setOwner(now);
  // Compares the texts on display, not the rows: a changed column that appears in no section
  // leaves the cards alone.
  if (bien_texts::detailSections(b) != bien_texts::detailSections(*before->bien)) setSections(b);
  if (now.missions != before->missions || b.clientId != before->bien->clientId) setMissions(now);
}

// Makes the frame with empty labels, then fills it with the same setters that follow() uses, so a
// first display and an update cannot differ. Needs state.bien to be set.
void BienDetailScreen::build(const State& state) {
  ++rebuilds_;
  const Bien& b = *state.bien;
  const AppTheme& theme = appTheme();
  setTitle(bienDisplayAddress(b));
  page_ = new QWidget(scrolledBodyParent());
  auto* col = new QVBoxLayout(page_);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);

  // Owner.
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
  ownerName_ = form_fields::text(QString(), "titleSmall", ownerCard);
  ownerTexts->addWidget(ownerName_);
  ownerTexts->addWidget(form_fields::text(QStringLiteral("Propriétaire"), "bodySmall", ownerCard));
  ownerRow->addLayout(ownerTexts, 1);
  auto* chevron = new QLabel(ownerCard);
  chevron->setPixmap(MaterialIcons::pixmap("chevron_right", 22, theme.scheme.onSurfaceVariant));
  ownerRow->addWidget(chevron);
  // Reads the state at the time of the click, since the owner can change without a rebuild and a
  // captured client id would then be stale. An owner that was not found opens nothing.
  connect(ownerCard, &ClickableCard::clicked, this, [this] {
    const State* shown = shown_.shown() ? &*shown_.shown() : nullptr;
    if (shown && shown->bien && shown->owner) Q_EMIT navigate("/clients/" + shown->bien->clientId);
  });
  col->addWidget(ownerCard);

  // The sections have a container of their own, so that position i in its layout is section i.
  sections_ = new QWidget(page_);
  auto* sectionsCol = new QVBoxLayout(sections_);
  sectionsCol->setContentsMargins(0, 0, 0, 0);
  sectionsCol->setSpacing(12);
  col->addWidget(sections_);

  // Missions that name this property.
  missionsCard_ = card("missionsCard");
  auto* missionsCol = new QVBoxLayout(missionsCard_);
  missionsCol->setContentsMargins(16, 12, 16, 12);
  missionsCol->setSpacing(4);
  missionsTitle_ = form_fields::text(QString(), "titleSmall", missionsCard_);
  missionsCol->addWidget(missionsTitle_);
  col->addWidget(missionsCard_);

  auto* create = new QPushButton(QStringLiteral("Créer une mission pour ce bien"), page_);
  create->setObjectName("createMission");
  create->setProperty("variant", "filled");
  create->setIcon(MaterialIcons::icon("add_task", 18, theme.scheme.onPrimary));
  connect(create, &QPushButton::clicked, this, [this] {
    const State* shown = shown_.shown() ? &*shown_.shown() : nullptr;
    if (shown && shown->bien)
      Q_EMIT navigate("/missions/nouvelle?client=" + shown->bien->clientId + "&bien=" + bienId_);
  });
  col->addWidget(create);
  col->addStretch(1);
  setOwner(state);
  // The new container holds no card yet, so the record of shown sections starts empty too.
  sectionsShown_.clear();
  setSections(b);
  setMissions(state);
  setBody(page_, true);
}

void BienDetailScreen::setOwner(const State& state) {
  ownerName_->setText(state.owner.value_or(QStringLiteral("Client…")));
}

// Works by position: layout item i, sectionsShown_[i] and now[i] are the same slot. Going from A,
// B, C to A, X, B, C keeps A, replaces the cards at 1 and 2 with X and B, and adds C at 3.
void BienDetailScreen::setSections(const Bien& b) {
  auto* col = static_cast<QVBoxLayout*>(sections_->layout());
  const QList<bien_texts::Section> now = bien_texts::detailSections(b);
  // A card whose lines are the same keeps its widgets and gets its values; another is made.
  for (qsizetype i = 0; i < now.size(); ++i) {
    const bien_texts::Section& section = now[i];
    QWidget* kept = i < col->count() ? col->itemAt(int(i))->widget() : nullptr;
    const bien_texts::Section* was = i < sectionsShown_.size() ? &sectionsShown_[i] : nullptr;
    // Values are left out of the test: a card with the same title and labels needs only new texts.
    const auto sameLines = [&] {
      if (!was || was->title != section.title || was->rows.size() != section.rows.size()) return false;
      for (qsizetype r = 0; r < section.rows.size(); ++r)
        if (was->rows[r].label != section.rows[r].label) return false;
      return true;
    };
    if (kept && sameLines()) {
      const QList<QLabel*> values = kept->findChildren<QLabel*>("sectionValue", Qt::FindDirectChildrenOnly);
      for (qsizetype r = 0; r < section.rows.size() && r < values.size(); ++r)
        values[r]->setText(section.rows[r].value);
      continue;
    }
    if (kept) {
      // takeAt() hands over the layout item, and deleting that item does not delete its widget, so
      // both are deleted.
      QLayoutItem* item = col->takeAt(int(i));
      delete item->widget();
      delete item;
    }
    col->insertWidget(int(i), sectionCard(section));
  }
  // Removes the cards past the last section: with four cards and three sections, the one at index
  // 3 goes.
  while (col->count() > now.size()) {
    QLayoutItem* item = col->takeAt(col->count() - 1);
    delete item->widget();
    delete item;
  }
  // Recorded last, because the loop above compares with the sections shown before.
  sectionsShown_ = now;
}

// Makes the mission lines again as a whole, which also gives their icons the current theme colour.
void BienDetailScreen::setMissions(const State& state) {
  const AppTheme& theme = appTheme();
  auto* col = static_cast<QVBoxLayout*>(missionsCard_->layout());
  // The title stays; the lines after it follow the missions.
  while (col->count() > 1) {
    // Removing item 1 moves the next one into its place, so the index stays 1 until the title is
    // alone.
    QLayoutItem* item = col->takeAt(1);
    delete item->widget();
    delete item;
  }
  missionsTitle_->setText(QStringLiteral("Missions liées (%1)").arg(state.missions.size()));
  if (state.missions.isEmpty()) {
    QLabel* none = form_fields::text(QStringLiteral("Aucune mission pour ce bien."), nullptr, missionsCard_);
    none->setProperty("tone", "outline");
    col->addWidget(none);
  }
  for (const MissionLine& m : state.missions) {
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
    // The id is captured by value, as m refers to an element of a state that may be gone when the
    // line is clicked.
    connect(line, &ClickableCard::clicked, this, [this, id = m.id] { Q_EMIT navigate("/missions/" + id); });
    col->addWidget(line);
  }
}

void BienDetailScreen::deleteBien() {
  confirmAction(
      this, QStringLiteral("Supprimer ce bien ?"), QStringLiteral("Supprimer"),
      [self = QPointer<BienDetailScreen>(this)] {
        // The answer may come after the page was destroyed; the QPointer is then null and nothing
        // is deleted.
        if (!self) return;
        try {
          self->scope_.read(biensRepositoryProvider)->softDelete(self->bienId_);
        } catch (const std::exception& e) {
          // On failure the page stays open with the reason; the list is opened only after the
          // deletion succeeded.
          SnackBar::showMessage(self, QStringLiteral("Suppression impossible : ") + userErrorText(e));
          return;
        }
        Q_EMIT self->navigate(QStringLiteral("/biens"));
      },
      QStringLiteral("Le bien sera masqué (suppression logique, récupérable)."));
}
