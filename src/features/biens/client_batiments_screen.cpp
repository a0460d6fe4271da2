/*
 * Shows one client's properties as groups, buildings and dwellings that open and close, with three
 * totals and a search. rebuild makes the whole page; follow, run when the live list changes, keeps
 * the page where it can and updates only the totals and cards. Both end in placeGroups, which
 * gives each card a key, a text describing what it shows and a function that makes it. The open
 * cards are remembered in expanded_ and the search in searchText_, outside the widgets, so they
 * survive a rebuild.
 */
#include "features/biens/client_batiments_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "features/biens/bien_display_address.h"
#include "shared/clickable_card.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "shared/snack_bar.h"
#include "shared/stat_card.h"

namespace {

// The warning colour is taken from the theme passed in, so the rule is written anew for each
// theme.
const AppStyleRules batimentRules([](const AppTheme& theme) {
  return QStringLiteral("QPushButton#dpeic { padding: 3px 10px; min-height: 0; border-radius: 8px; font-size: 12px; }\n"
                        "QLabel#nonRattachesTitle { color: %1; }")
      .arg(theme.semantic.onWarningContainer.name());
});

// The header of a card that opens and closes: texts on the left, the arrow on the right.
ClickableCard* expandHeader(const QString& title, const QStringList& lines, bool expanded, QWidget* trailing) {
  auto* header = new ClickableCard;
  // The header lies inside a framed card already, so its own card look is switched off.
  header->setProperty("card", false);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(14, 10, 10, 10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* titleLabel = form_fields::text(title, "titleSmall", header);
  titleLabel->setObjectName("title");
  texts->addWidget(titleLabel);
  for (const QString& line : lines)
    if (!line.isEmpty()) texts->addWidget(form_fields::text(line, "bodySmall", header));
  row->addLayout(texts, 1);
  if (trailing) row->addWidget(trailing);
  auto* arrow = new QLabel(header);
  // The colour is drawn into the pixmap when the header is made. A change of theme cannot restyle
  // it, which is one reason the page is rebuilt then.
  arrow->setPixmap(MaterialIcons::pixmap(expanded ? "expand_less" : "expand_more", 22, appTheme().scheme.onSurfaceVariant));
  row->addWidget(arrow);
  return header;
}

}  // namespace

ClientBatimentsScreen::ClientBatimentsScreen(ProviderScope& scope, const QString& clientId, QWidget* parent)
    : PageScaffold(QStringLiteral("Vue Bâtiments"), parent), biens_(scope.read(biensOfClientProvider, clientId)) {
  setObjectName("clientBatimentsScreen");
  // Queued, so the router acts after the clicked row has finished its signal.
  connect(this, &ClientBatimentsScreen::navigate, this, [this](const QString& location) {
    if (Router* router = Router::of(this)) router->go(location);
  }, Qt::QueuedConnection);
  // Data changes lead to follow, which can keep the page; a theme change goes straight to rebuild.
  refresh_ = new RefreshWhenShown(this, [this] { follow(); });
  connect(biens_.get(), &LiveQueryBase::updated, refresh_, &RefreshWhenShown::request);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &ClientBatimentsScreen::rebuild);
  rebuild();
}

// Three outcomes: nothing when the list equals the one shown, a full rebuild when the page has to
// change its form, or new totals and cards on the page that stands.
void ClientBatimentsScreen::follow() {
  refresh_->clear();
  // Writes of other clients' properties leave the list as it was.
  if (!biens_->hasError() && shownBiens_ && *shownBiens_ == biens_->value()) return;
  const BatimentsHierarchie next = BatimentsHierarchie::build(biens_->value());
  // There is no page to update after an error or the empty message, where groups_ is null. The
  // reverse also needs a rebuild: a list that has just failed or become empty has to replace the
  // page with a message.
  if (biens_->hasError() || !groups_ || next.total == 0 || stats_.size() != 3) return rebuild();
  // The page stays: the counts and the groups follow.
  hierarchie_ = next;
  shownBiens_ = biens_->value();
  // Same order as the cards made in rebuild: dwellings, groups, buildings.
  const int values[] = {hierarchie_.total, int(hierarchie_.groupes.size()), hierarchie_.batimentsCount()};
  for (int i = 0; i < 3; ++i)
    if (stats_[i]) stats_[i]->setValue(QString::number(values[i]));
  placeGroups();
}

// remove returns false when the key was not there, so one call flips the state. Only the cards are
// placed again; the search field and the totals stay as they are.
void ClientBatimentsScreen::toggle(const QString& key) {
  if (!expanded_.remove(key)) expanded_.insert(key);
  placeGroups();
}

// Members that point into the old page are reset first. The early returns for an error and an
// empty list leave groups_ null, and that is how follow knows a full page has to be made.
void ClientBatimentsScreen::rebuild() {
  refresh_->clear();
  ++builds_;
  stats_.clear();
  groups_ = nullptr;
  groupCards_.reset();
  shownBiens_.reset();
  // shownBiens_ stays unset here, so the next list read without error cannot be mistaken for one
  // already shown.
  if (biens_->hasError()) {
    setBodyMessage(QStringLiteral("Erreur : ") + biens_->error());
    return;
  }
  shownBiens_ = biens_->value();
  hierarchie_ = BatimentsHierarchie::build(biens_->value());
  if (hierarchie_.total == 0) {
    auto* none = new QLabel(QStringLiteral("Aucun bien pour ce client.\nImporte un fichier Excel ou ajoute des biens "
                                           "manuellement."));
    none->setObjectName("noBiens");
    none->setAlignment(Qt::AlignCenter);
    setBody(none);
    search_ = nullptr;
    return;
  }
  // Noted before setBody replaces the old field and given back at the end, so a rebuild while the
  // user types does not take the keyboard away.
  const bool hadFocus = search_ && search_->hasFocus();
  auto* page = new QWidget(scrolledBodyParent());
  auto* col = form_fields::column(page, 12, QMargins(16, 16, 16, 32));
  auto* stats = new QHBoxLayout;
  stats->setSpacing(12);
  // The cast gives the three pairs the same type, without which the braced list could not be
  // deduced.
  for (const auto& [value, label] : {std::pair{hierarchie_.total, "Logements"},
                                     std::pair{static_cast<int>(hierarchie_.groupes.size()), "Groupes"},
                                     std::pair{hierarchie_.batimentsCount(), "Bâtiments"}}) {
    auto* card = new StatCard(QString::number(value), QString::fromUtf8(label),
                              [](const AppTheme& t) { return t.scheme.primary; });
    card->setLabelPixelSize(11);
    stats->addWidget(card);
    stats_ << card;
  }
  col->addLayout(stats);
  QLineEdit* search = form_fields::searchField(QStringLiteral("Rechercher un bâtiment, groupe, adresse, lot…"), page);
  search->setObjectName("batimentsSearch");
  // Restored before the signal is connected, so this does not count as typing and place the cards
  // too early.
  search->setText(searchText_);
  connect(search, &QLineEdit::textChanged, this, [this](const QString& t) {
    searchText_ = t;
    placeGroups();
  });
  col->addWidget(search);
  auto* groups = new QWidget(page);
  groups->setObjectName("groupes");
  groupCards_ = KeyedWidgets::inColumn(groups, 10);
  col->addWidget(groups);
  col->addStretch(1);
  setBody(page, true);
  search_ = search;
  groups_ = groups;
  // Comes after groups_ and groupCards_ are both set, as placeGroups returns at once without them.
  placeGroups();
  if (hadFocus) search_->setFocus();
}

void ClientBatimentsScreen::placeGroups() {
  if (!groups_ || !groupCards_) return;
  // A search opens every group it leaves visible, without touching expanded_: clearing the field
  // brings back the earlier state. Spaces alone are no search. Buildings keep their own state even
  // while searching.
  const bool searching = !searchText_.trimmed().isEmpty();
  for (const auto* g : hierarchie_.visibleGroupes(searchText_)) {
    const bool expanded = isExpanded("g:" + g->numero) || searching;
    groupCards_->place("g:" + g->numero, groupShown(*g, expanded), [&] {
      ++groupCardsMade_;
      return groupCard(*g);
    });
  }
  // The card of unattached properties is placed after the groups and is not filtered by the
  // search.
  if (!hierarchie_.nonRattaches.empty()) {
    // The text starts with the full count because the heading shows it, though only ten rows are
    // listed. Going from 12 to 11 may leave the ten rows the same, and the count alone then tells
    // the two apart.
    QStringList shown{QString::number(hierarchie_.nonRattaches.size())};
    const size_t count = std::min<size_t>(10, hierarchie_.nonRattaches.size());
    for (size_t i = 0; i < count; ++i) {
      const Bien& b = hierarchie_.nonRattaches[i];
      shown << b.id << bienDisplayAddress(b) << b.typeBien;
    }
    // Not a group number: a group's key starts with "g:".
    groupCards_->place(QStringLiteral("nonRattaches"), shown.join('\n'), [&] {
      ++groupCardsMade_;
      return nonRattachesCard();
    });
  }
  groupCards_->finish();
}

// Describes the card groupCard would make, in the same order, down to the open or closed signs.
// Whatever is drawn there has to appear here too, or two different cards would have the same text.
QString ClientBatimentsScreen::groupShown(const BatimentsHierarchie::Groupe& g, bool expanded) const {
  QStringList shown{g.title(), g.addressLine(), g.countsLine(), expanded ? QStringLiteral("+") : QStringLiteral("-")};
  // A closed card draws its header only, so a change to a dwelling inside matters here only if it
  // alters one of the header lines.
  if (!expanded) return shown.join('\n');
  for (const auto& b : g.batiments) {
    const bool open = isExpanded("b:" + b.code);
    shown << "b" << b.title() << b.subtitle() << b.typologies() << (open ? QStringLiteral("+") : QStringLiteral("-"));
    // Ids are listed beside the titles because a row's click depends on its id: two dwellings with
    // the same title are still different rows.
    if (open)
      for (const Bien& l : b.biens) shown << l.id << BatimentsHierarchie::logementRow(l);
  }
  for (const Bien& l : g.logements) shown << "l" << l.id << BatimentsHierarchie::pavillonTitle(l) << bienDisplayAddress(l);
  return shown.join('\n');
}

// Used for dwellings of buildings, individual dwellings and unattached properties alike. A click
// opens the edit form and not the sheet: id "b7" gives "/biens/b7/modifier". The id is captured by
// value, so the row does not depend on the list it was made from.
QWidget* ClientBatimentsScreen::bienRow(const QString& title, const QString& subtitle, const QString& bienId) {
  auto* row = new ClickableCard;
  row->setProperty("card", false);
  row->setObjectName("bienRow");
  row->setProperty("bienId", bienId);
  auto* col = form_fields::column(row, 0, QMargins(14, 6, 14, 6));
  col->addWidget(form_fields::text(title, nullptr, row));
  if (!subtitle.isEmpty()) col->addWidget(form_fields::text(subtitle, "bodySmall", row));
  connect(row, &ClickableCard::clicked, this, [this, bienId] { Q_EMIT navigate("/biens/" + bienId + "/modifier"); });
  return row;
}

QWidget* ClientBatimentsScreen::groupCard(const BatimentsHierarchie::Groupe& g) {
  const QString key = "g:" + g.numero;
  // The same rule as in placeGroups, which described the card with its own result; the two have to
  // agree.
  const bool expanded = isExpanded(key) || !searchText_.trimmed().isEmpty();
  auto* card = new QFrame;
  card->setProperty("card", true);
  card->setObjectName("groupCard");
  auto* col = form_fields::column(card, 6, QMargins(0, 0, 0, expanded ? 10 : 0));
  ClickableCard* header = expandHeader(g.title(), {g.addressLine(), g.countsLine()}, expanded, nullptr);
  // Queued because toggle places the cards again and may replace the very header that is emitting.
  // The key is copied, as g belongs to hierarchie_, which follow can replace while the card stays.
  connect(header, &ClickableCard::clicked, this, [this, key] { toggle(key); }, Qt::QueuedConnection);
  col->addWidget(header);
  if (!expanded) return card;
  // Each heading is made only with rows to go under it, so a group may show buildings, individual
  // dwellings, both or neither.
  if (!g.batiments.empty()) {
    auto* heading = form_fields::text(QStringLiteral("🏢 Bâtiments collectifs"), "labelSmall", card);
    heading->setContentsMargins(14, 0, 14, 0);
    col->addWidget(heading);
    for (const auto& b : g.batiments) {
      QWidget* bc = batimentCard(b);
      bc->setContentsMargins(10, 0, 10, 0);
      col->addWidget(bc);
    }
  }
  if (!g.logements.empty()) {
    auto* heading = form_fields::text(QStringLiteral("🏠 Logements individuels"), "labelSmall", card);
    heading->setContentsMargins(14, 4, 14, 0);
    col->addWidget(heading);
    for (const Bien& l : g.logements)
      col->addWidget(bienRow(BatimentsHierarchie::pavillonTitle(l), bienDisplayAddress(l), l.id));
  }
  return card;
}

// The "b:" prefix keeps buildings apart from groups in expanded_: group 12 is "g:12" and building
// 12 is "b:12", and each opens on its own.
QWidget* ClientBatimentsScreen::batimentCard(const BatimentsHierarchie::Batiment& b) {
  const QString key = "b:" + b.code;
  const bool expanded = isExpanded(key);
  // The box around the framed card takes the side margins that groupCard sets, so they fall
  // outside the frame and indent the building within its group.
  auto* box = new QWidget;
  auto* outer = form_fields::column(box, 0);
  auto* card = new QFrame(box);
  card->setProperty("card", true);
  card->setObjectName("batimentCard");
  auto* col = form_fields::column(card, 0);
  auto* dpeic = new QPushButton(QStringLiteral("DPE-IC"), card);
  dpeic->setObjectName("dpeic");
  dpeic->setProperty("variant", "filled");
  connect(dpeic, &QPushButton::clicked, this, [this] {
    SnackBar::showMessage(this, QStringLiteral("Création DPE Immeuble — disponible après le portage du module Missions."),
                          4000);
  });
  ClickableCard* header = expandHeader(b.title(), {b.subtitle(), b.typologies()}, expanded, dpeic);
  connect(header, &ClickableCard::clicked, this, [this, key] { toggle(key); }, Qt::QueuedConnection);
  col->addWidget(header);
  // Rows exist only while the building is open; toggling changes its sign in groupShown, and with
  // it the text of the group's card.
  if (expanded)
    for (const Bien& l : b.biens) col->addWidget(bienRow(BatimentsHierarchie::logementRow(l), {}, l.id));
  outer->addWidget(card);
  return box;
}

QWidget* ClientBatimentsScreen::nonRattachesCard() {
  auto* card = new QFrame;
  card->setProperty("card", true);
  card->setObjectName("nonRattaches");
  auto* col = form_fields::column(card, 4, QMargins(0, 12, 0, 8));
  // The heading counts all unattached properties, while the rows below stop at ten.
  auto* heading = form_fields::text(BatimentsHierarchie::nonRattachesTitle(static_cast<int>(hierarchie_.nonRattaches.size())),
                       "titleSmall", card);
  heading->setObjectName("nonRattachesTitle");
  heading->setContentsMargins(14, 0, 14, 0);
  col->addWidget(heading);
  auto* hint = form_fields::text(QStringLiteral("Renseigne Groupe/Bâtiment sur ces biens pour les rattacher."), "bodySmall", card);
  hint->setContentsMargins(14, 0, 14, 4);
  col->addWidget(hint);
  // The same limit as in placeGroups, so the card draws exactly the rows its text describes; with
  // 3 properties both stop at 3.
  const size_t shown = std::min<size_t>(10, hierarchie_.nonRattaches.size());
  for (size_t i = 0; i < shown; ++i) {
    const Bien& b = hierarchie_.nonRattaches[i];
    col->addWidget(bienRow(bienDisplayAddress(b), b.typeBien, b.id));
  }
  return card;
}
