/*
 * Shows the live profiles as clickable cards and keeps them in step with the database. Each update
 * of the query is noted in written_ and a refresh is requested, which ends in followWrites(). That
 * method patches the cards of the written ids, or falls back to rebuild() when patching cannot
 * give the right page. Both paths describe a profile through DiagnostiqueurListItem and fill its
 * card with showItem(). Clicks emit navigate(), which the page itself passes to the router.
 */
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
  // Queued so the router runs after the click handler has returned: changing the route may delete
  // this page, along with the button or card that sent the click.
  connect(this, &DiagnostiqueursListScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
  // Has to exist before the first rebuild() below, which clears it.
  refresh_ = new RefreshWhenShown(this, [this] { followWrites(); });
  // Writes accumulate in written_ until a refresh consumes them, so several updates can be served
  // by one pass.
  connect(profiles_.get(), &LiveQueryBase::updated, this, [this] {
    if (written_.note(*profiles_, QString::fromLatin1(DiagnostiqueursTable::name))) refresh_->request();
  });
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &DiagnostiqueursListScreen::rebuild);
  rebuild();
}

void DiagnostiqueursListScreen::rebuild() {
  // A whole pass reads every current row, so pending requests and noted ids are already covered by
  // it.
  refresh_->clear();
  written_.clear();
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
    cards_->place(item.id, shownOf(item), [&] { return card(item); });
  }
  cards_->finish();
}

// The card's content as one comparable text: place() receives it to tell whether a profile's card
// is out of date. Whatever showItem() displays must be part of it, or a change to that field alone
// would go unnoticed. Insurance is not a text, so it adds "1" or an empty last line.
QString DiagnostiqueursListScreen::shownOf(const DiagnostiqueurListItem& item) {
  return QStringList{item.title, item.subtitle, item.certificationBadge(), item.insured ? QStringLiteral("1") : QString()}
      .join('\n');
}

// Only the profiles written are looked at; the list is made whole when a write did not
// say which, or when it shows something else (empty, an error).
void DiagnostiqueursListScreen::followWrites() {
  // The body differs from the list widget while the empty prompt or an error is shown; there are
  // then no visible cards to patch, even if cards_ is still set.
  if (written_.all || !cards_ || body() != content_.widget() || profiles_->hasError() || profiles_->value().empty()) {
    rebuild();
    return;
  }
  refresh_->clear();
  const RowList<Diagnostiqueur>& rows = profiles_->value();
  // Each written id is looked up in the current rows. A match gives its position, its comparable
  // text, a way to make the card and a way to patch it.
  const int touched = cards_->follow(written_.keys.values(), [&](const QString& id) {
    for (int i = 0; i < int(rows.size()); ++i) {
      if (rows[i].id != id) continue;
      const DiagnostiqueurListItem item = DiagnostiqueurListItem::from(rows[i]);
      // The item is captured by value because it is local to this loop, while the closures are
      // returned to the caller.
      return KeyedWidgets::Written{i, shownOf(item), [this, item] { return card(item); },
                                   [item](QWidget* w) {
                                     showItem(w, item);
                                     return true;
                                   }};
    }
    // The id is no longer among the live rows, for instance after a soft delete, so there is
    // nothing to place for it.
    return KeyedWidgets::Written{};
  });
  // Cleared only after follow() has used the ids, and before a fallback rebuild.
  written_.clear();
  // A negative result means the cards could not be followed, so it must not be added to the patch
  // count.
  if (touched < 0) rebuild();
  else patches_ += touched;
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
  auto* title = new QLabel(card);
  title->setObjectName("profileName");
  title->setProperty("textStyle", "titleSmall");
  auto* subtitle = new QLabel(card);
  subtitle->setObjectName("profileDetail");
  subtitle->setProperty("textStyle", "bodySmall");
  // A long name or firm wraps in a narrow window; the badges keep their place.
  title->setWordWrap(true);
  subtitle->setWordWrap(true);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  auto* badges = new QHBoxLayout();
  badges->setSpacing(6);
  auto* certified = new StatusBadge(QString(), [](const AppTheme& t) { return t.scheme.primary; });
  certified->setObjectName("certificationBadge");
  badges->addWidget(certified);
  auto* insured = new StatusBadge(QStringLiteral("Assuré"), QColor(21, 128, 61));
  insured->setObjectName("insuredBadge");
  badges->addWidget(insured);
  row->addLayout(badges);
  // Must come after the layouts are attached to the card. The badges are created without a parent
  // and become its children through addLayout(); before that, findChild() would not find them.
  showItem(card, item);
  // Only the id is captured. It stays right when showItem() later patches the card with new texts.
  connect(card, &ClickableCard::clicked, this,
          [this, id = item.id] { Q_EMIT navigate(QStringLiteral("/reglages/diagnostiqueurs/") + id); });
  return card;
}

// Fills a new card and patches an old one alike. Children are found by the object names card()
// gives them and used without a null check, so a name has to change in both places.
void DiagnostiqueursListScreen::showItem(QWidget* card, const DiagnostiqueurListItem& item) {
  card->findChild<QLabel*>("profileName")->setText(item.title);
  card->findChild<QLabel*>("profileDetail")->setText(item.subtitle);
  auto* certified = card->findChild<StatusBadge*>("certificationBadge");
  certified->setLabel(item.certificationBadge());
  certified->setVisible(item.certifications > 0);
  card->findChild<StatusBadge*>("insuredBadge")->setVisible(item.insured);
}
