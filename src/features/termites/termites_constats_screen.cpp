/*
 * Shows the findings of one room, or of one zone outside the rooms, as a list of cards kept in
 * step with the store. build() reads the whole list, while patch() and showWritten() follow just
 * the rows that were written. Edits made in a card go through change() to the edit session, and
 * showStored() then refreshes that card alone. rows_ holds what the cards show, with edits still
 * waiting to be stored laid over the stored values; comparing against it tells which cards need
 * refreshing. The partial paths need built content, and showOwn() falls back to a full rebuild
 * when they fail.
 */
#include "features/termites/termites_constats_screen.h"

#include "shared/edit_session.h"
#include "shared/navigation/router.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "data/db/sqlite_db.h"
#include "shared/provider_scope.h"
#include "features/termites/termites_constat_card.h"
#include "features/termites/termites_providers.h"
#include "features/termites/termites_repository.h"
#include "shared/bottom_sheet.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "shared/floating_actions.h"
#include "shared/cards_in_view.h"
#include "shared/keyed_widgets.h"
#include "shared/sheet_header.h"
#include "shared/theme.h"

namespace {

// More findings written at once than this are read with the page's whole list, in one
// query, rather than each on its own.
constexpr qsizetype kMostFollowed = 50;

// The order the repository lists findings in: by ordre (none first), then by last write.
bool listedBefore(const QVariantMap& a, const QVariantMap& b) {
  const QVariant ordreA = a.value("ordre");
  const QVariant ordreB = b.value("ordre");
  // With one number missing the answer is settled here: none against 3 gives true, 3 against none
  // gives false. Two missing numbers go on to the stamps.
  if (ordreA.isNull() != ordreB.isNull()) return ordreA.isNull();
  if (!ordreA.isNull() && ordreA.toDouble() != ordreB.toDouble()) return ordreA.toDouble() < ordreB.toDouble();
  // Stamps are compared as text, which follows time as long as they share one format. The
  // comparison is strict, so a row never comes before itself, as the count in showWritten()
  // requires.
  return a.value("updated_at").toString() < b.value("updated_at").toString();
}

}  // namespace

// A given pieceId makes this the screen of a room, and zone is then not consulted; without one,
// zone selects the findings, the title and the list of elements.
TermitesConstatsScreen::TermitesConstatsScreen(ProviderScope& scope, const QString& missionId,
                                               std::optional<QString> pieceId, QString zone, QWidget* parent)
    : DossierPage(scope, missionId, parent), pieceId_(std::move(pieceId)), zone_(std::move(zone)) {
  setObjectName("termitesConstatsScreen");
  // A card per finding with its result, fields and chips: going back to the home would
  // undo them all before the home is painted, and opening the room again make them again.
  Router::keepWhenClosed(this);
  rebuild();
}

TermitesConstatsScreen::~TermitesConstatsScreen() = default;

void TermitesConstatsScreen::chooseElement() {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 8, 0, 16);
  col->setSpacing(0);
  BottomSheet* sheet = BottomSheet::open(this, content);
  for (int i = 0; i < choices_.size(); ++i) {
    QPushButton* row = BottomSheet::listRow("add_circle_outline", choices_[i]);
    // The sheet's result is the position of the row in choices_, turned back into a name when the
    // sheet finishes.
    connect(row, &QPushButton::clicked, sheet, [sheet, i] { sheet->done(i); });
    col->addWidget(row);
  }
  // Copied because a rebuild while the sheet is open refills choices_, and the index must still
  // point to the name the user saw.
  const QStringList choices = choices_;
  QPointer<TermitesConstatsScreen> self(this);
  connect(sheet, &BottomSheet::finished, this, [self, choices](int result) {
    if (self && result >= 0 && result < choices.size()) self->addElement(choices[result]);
  });
}

// Stores a new finding and then shows it. The write works on copies and on the repository, not on
// the screen, and leaves the new id in a shared string, from which the completion step reads it if
// the screen still exists.
void TermitesConstatsScreen::addElement(const QString& element) {
  std::shared_ptr<TermitesRepository> repo;
  if (!read([&] { repo = scope_.read(termitesRepoProvider, missionId_); })) return;
  auto added = std::make_shared<QString>();
  const QPointer<TermitesConstatsScreen> self(this);
  write(
      "addConstat/" + element,
      [repo, added, element, pieceId = pieceId_, zone = pieceId_ ? QString("batiment") : zone_] {
        *added = repo->addConstat(element, pieceId, zone);
      },
      [self, added] {
        if (self) self->showOwn(*added);
      });
}

void TermitesConstatsScreen::build() {
  auto repo = scope_.read(termitesRepoProvider, missionId_);
  auto tree = scope_.read(descriptifRepoProvider, missionId_);
  const Json norme = *scope_.read(normeTermitesProvider);
  if (pieceId_)
    setTitle(tree->pieceLabel(*pieceId_));
  else
    setTitle(zone_ == QLatin1String("abords") ? "Abords du bâtiment (10 m)" : "Divers");

  choices_.clear();
  // Rooms share the list of elements kept under "batiment"; a zone looks up its own name, so
  // "abords" reads the list stored under "abords".
  const QString place = pieceId_ ? QStringLiteral("batiment") : zone_;
  if (auto annexe = norme.find("elements_annexe_b"); annexe != norme.end() && annexe->is_object())
    if (auto list = annexe->find(json::str(place)); list != annexe->end() && list->is_array())
      for (const Json& e : *list) choices_ << json::textForm(e);
  // Starts as an empty array, so cards can still be made, without categories to choose from, when
  // the standard lists none.
  categories_ = Json::array();
  if (auto it = norme.find("categories_termites"); it != norme.end() && it->is_array()) categories_ = *it;

  const QList<QVariantMap> constats =
      pieceId_ ? repo->constats(pieceId_) : repo->constats(std::nullopt, zone_);
  // A column comes back only when the content has to be made anew. Otherwise the existing empty
  // state and cards are kept, and the loop below updates them.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 88}, 12, this);
  if (col) {
    empty_ = new EmptyState("search", "Aucun élément examiné", "Ajoutez les ouvrages et éléments examinés (annexe B).");
    empty_->setObjectName("aucunConstat");
    col->addWidget(empty_);
    cards_ = std::make_unique<CardsInView>(col, "constats", 12);
    col->addStretch(1);
  }
  empty_->setVisible(constats.isEmpty());
  QHash<QString, QVariantMap> shown;
  for (const QVariantMap& read : constats) {
    const QVariantMap c = withWaiting(read);
    const QString id = c.value("id").toString();
    // Noted before place() to tell a kept card from a new one: a new card was just made from this
    // row, while a kept one needs showConstat() if its visible values differ.
    QWidget* before = cards_->widget(id);
    auto* card = static_cast<TermitesConstatCard*>(cards_->place(id, {}, [this, c] { return cardOf(c); }));
    // A card shows a change in place, the field being typed in left as it is.
    if (card && card == before && shownOf(rows_.value(id)) != shownOf(c)) card->showConstat(c);
    shown.insert(id, c);
  }
  cards_->finish();
  // Replaced only after the loop, which compares each row with what its card showed before.
  rows_ = shown;
  // Kept content already has its button and is already the body of the page.
  if (!col) return;
  QPushButton* ajouter = floating_actions::pill(
      "Élément examiné", "add", floating_actions::PillLook::Tonal);
  ajouter->setObjectName("elementExamine");
  connect(ajouter, &QPushButton::clicked, this, &TermitesConstatsScreen::chooseElement);
  // A new content is shown once whole, its cards in.
  setBody(content_.widget(), true, {ajouter});
}

void TermitesConstatsScreen::makeEveryCard() {
  // Before the first build there is no list, and nothing to make.
  if (cards_) cards_->makeAll();
}

// The callbacks hold the id rather than the row, because the row changes during the life of the
// card. The element's name, used in the question before a removal, is the one known when the card
// was made.
QWidget* TermitesConstatsScreen::cardOf(const QVariantMap& constat) {
  const QString id = constat.value("id").toString();
  return new TermitesConstatCard(
      constat, this, categories_,
      [this, id](const ColumnValues& values, bool refresh) { change(id, values, refresh); },
      [this, id, element = constat.value("element").toString()] { askRemove(id, element); });
}

// Follows a change of the tables without rebuilding. It returns false when it cannot: the built
// content is not the one on the page, or the written rows are not known one by one.
bool TermitesConstatsScreen::patch(const TableChanges& changes) {
  if (!cards_ || !content_.widget() || body() != content_.widget()) return false;
  if (pieceId_ && touchesRooms(changes)) setTitle(scope_.read(descriptifRepoProvider, missionId_)->pieceLabel(*pieceId_));
  const QString table = QString::fromLatin1(TermitesRepository::kConstatsTable);
  // At most the title was concerned, and it has been set above.
  if (!changes.touches(table)) return true;
  const QHash<QString, RowEvent>* written = changes.rowsOf(table);
  if (!written) return false;
  QSet<QString> gone;
  for (auto it = written->begin(); it != written->end(); ++it)
    if (it.value() == RowEvent::Deleted) gone.insert(it.key());
  // Up to 50 written rows are read one at a time by showWritten(); from 51 on, the list is read
  // once and handed over.
  if (written->size() <= kMostFollowed) return showWritten(written->keys(), gone);
  auto repo = scope_.read(termitesRepoProvider, missionId_);
  QHash<QString, QVariantMap> listed;
  for (const QVariantMap& c : pieceId_ ? repo->constats(pieceId_) : repo->constats(std::nullopt, zone_))
    listed.insert(c.value("id").toString(), c);
  return showWritten(written->keys(), gone, &listed);
}

// Brings the cards of the given ids in line with the store. Rows that belong here are gathered,
// with their waiting edits, then the cards follow and rows_ is replaced. An id that was deleted,
// or has moved to another place, ends up in none of these.
bool TermitesConstatsScreen::showWritten(const QList<QString>& ids, const QSet<QString>& gone,
                                         const QHash<QString, QVariantMap>* listed) {
  if (!cards_ || !content_.widget() || body() != content_.widget()) return false;
  auto repo = scope_.read(termitesRepoProvider, missionId_);
  QHash<QString, QVariantMap> here;
  for (const QString& id : ids) {
    if (gone.contains(id)) continue;
    if (listed) {
      // The list was read for this room or zone, so being in it already proves the finding belongs
      // here.
      if (const auto it = listed->constFind(id); it != listed->cend()) here.insert(id, *it);
      continue;
    }
    const std::optional<QVariantMap> stored = repo->constat(id);
    if (stored && placedHere(*stored)) here.insert(id, *stored);
  }
  for (QVariantMap& row : here) row = withWaiting(row);
  QHash<QString, QVariantMap> shown = rows_;
  // All the written ids leave first and only those still here come back, which drops a finding
  // moved to another room.
  for (const QString& id : ids) shown.remove(id);
  shown.insert(here);
  QHash<QString, QWidget*> before;
  for (const QString& id : ids) before.insert(id, cards_->widget(id));
  cards_->follow(ids, [&](const QString& id) {
    KeyedWidgets::Written w;
    const auto row = here.constFind(id);
    if (row == here.cend()) return w;
    // The place is the number of shown rows listed before this one: with orders 1, 2 and 4 around
    // a written 3, the count is 2, between 2 and 4. Counting over shown includes the other rows
    // written in the same change.
    w.index = int(std::count_if(shown.cbegin(), shown.cend(), [&](const QVariantMap& other) {
      return listedBefore(other, *row);
    }));
    // The maker carries its own copy of the row, as the local table ends with this method.
    w.make = [this, c = *row] { return cardOf(c); };
    return w;
  });
  // A card that stays shows the change in place, the field being typed in left as it is.
  for (auto it = here.cbegin(); it != here.cend(); ++it) {
    auto* card = static_cast<TermitesConstatCard*>(cards_->widget(it.key()));
    if (card && card == before.value(it.key()) && shownOf(rows_.value(it.key())) != shownOf(it.value()))
      card->showConstat(it.value());
  }
  rows_ = shown;
  empty_->setVisible(rows_.isEmpty());
  return true;
}

// Shows a finding this screen has just written or removed, in place if possible, by a full rebuild
// otherwise.
void TermitesConstatsScreen::showOwn(const QString& id) {
  try {
    if (showWritten({id})) return;
  } catch (const std::exception&) {
    // The build reads it all again, and says what fails.
  }
  rebuild();
}

bool TermitesConstatsScreen::concerns(const TableChanges& changes) const {
  // The title names the room where it stands in the building tree.
  if (pieceId_ && touchesRooms(changes)) return true;
  const QString table = QString::fromLatin1(TermitesRepository::kConstatsTable);
  const QHash<QString, RowEvent>* written = changes.rowsOf(table);
  // Without the list of rows, any write to the findings may concern this screen.
  if (!written) return changes.touches(table);
  // Rather than each finding read to know where it stands, the list read once by patch().
  if (written->size() > kMostFollowed) return true;
  for (auto it = written->begin(); it != written->end(); ++it) {
    // A finding deleted or moved away can no longer be recognised from the store; only the rows
    // shown tell that it was here.
    if (rows_.contains(it.key())) return true;
    // A finding added here, or moved here, by another screen.
    if (it.value() != RowEvent::Deleted && isHere(it.key())) return true;
  }
  return false;
}

bool TermitesConstatsScreen::isHere(const QString& id) const {
  try {
    const std::optional<QVariantMap> stored = scope_.read(termitesRepoProvider, missionId_)->constat(id);
    return stored && placedHere(*stored);
  } catch (const std::exception&) {
    // A failed read counts as here: a needless refresh is preferred to a missed finding.
    return true;
  }
}

bool TermitesConstatsScreen::placedHere(const QVariantMap& stored) const {
  // In a room the piece_id alone decides; the zone is compared only on the screen of a zone.
  return pieceId_ ? stored.value("piece_id").toString() == *pieceId_ : stored.value("zone").toString() == zone_;
}

QString TermitesConstatsScreen::shownOf(QVariantMap constat) {
  // A row whose stamp alone has moved must compare equal, so that its card is left alone. The
  // parameter is a copy: the caller's row keeps its stamp, which listedBefore() needs.
  constat.remove("updated_at");
  return KeyedWidgets::shownOf(constat);
}

QVariantMap TermitesConstatsScreen::withWaiting(const QVariantMap& stored) {
  // The key must be the one change() stores under, or the waiting edits would not be found.
  return edits()->over("constat/" + stored.value("id").toString(), stored);
}

// Takes an edit from a card. A choice arrives with refresh set and has the card shown again from
// the store; typed text arrives without it and only updates rows_.
void TermitesConstatsScreen::change(const QString& id, const ColumnValues& values, bool refresh) {
  std::shared_ptr<TermitesRepository> repo;
  if (!read(this, [&] { repo = scope_.read(termitesRepoProvider, missionId_); })) return;
  // A refused answer or text stays shown as set and waits to be tried again.
  edits()->storeColumns("constat/" + id, values, [repo, id](const ColumnValues& set) { repo->updateConstat(id, set); });
  if (refresh) {
    // A tap in the card being typed in ends the typing there, as a tap on any button does.
    QWidget* card = cards_->widget(id);
    QWidget* focused = QApplication::focusWidget();
    if (card && focused && card->isAncestorOf(focused)) focused->clearFocus();
    showStored(id);
    return;
  }
  // Typed text: the card shows it already.
  auto row = rows_.find(id);
  if (row == rows_.end()) return;
  // Keeping rows_ equal to the typed text makes a later comparison with the stored row find no
  // difference, so the field is not set again under the user's cursor.
  for (const auto& [column, value] : values) row->insert(column, value);
}

// Refreshes one card after a choice. If it has no card, or its row cannot be read or is gone,
// showOwn() takes over and settles whether the finding still has a place here.
void TermitesConstatsScreen::showStored(const QString& id) {
  auto* card = qobject_cast<TermitesConstatCard*>(cards_->widget(id));
  std::optional<QVariantMap> stored;
  if (!card || !read(this, [&] { stored = scope_.read(termitesRepoProvider, missionId_)->constat(id); }) || !stored) {
    showOwn(id);
    return;
  }
  // Only its card changes: an answer stored, or waiting to be, shown.
  const QVariantMap shown = withWaiting(*stored);
  card->showConstat(shown);
  rows_.insert(id, shown);
  ++patches_;
}

void TermitesConstatsScreen::askRemove(const QString& id, const QString& element) {
  confirmAction(
      this, QStringLiteral("Supprimer l'élément examiné ?"), QStringLiteral("Supprimer"),
      [this, id] {
        std::shared_ptr<TermitesRepository> repo;
        // The repository is fetched only once the user has confirmed, and a failed read ends the
        // removal before anything is written.
        if (!read([&] { repo = scope_.read(termitesRepoProvider, missionId_); })) return;
        const QPointer<TermitesConstatsScreen> self(this);
        write("removeConstat/" + id, [repo, id] { repo->removeConstat(id); }, [self, id] {
          // The row is no longer stored by now, so showOwn() finds nothing for this id and takes
          // it out of the list.
          if (self) self->showOwn(id);
        });
      },
      QStringLiteral("« %1 » et ce qui y est constaté seront supprimés.")
          .arg(element.isEmpty() ? QStringLiteral("Élément") : element),
      true);
}
