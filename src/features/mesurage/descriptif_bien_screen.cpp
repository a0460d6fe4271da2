#include "features/mesurage/descriptif_bien_screen.h"

#include "data/db/sqlite_db.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/provider_scope.h"
#include "shared/scroll_area.h"
#include "features/mesurage/descriptif_element_sheet.h"
#include "features/mesurage/descriptif_element_table.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/termites/termites_providers.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/text_label.h"
#include "shared/theme.h"

using descriptif::Element;

namespace {

// A room's card: its name, level, count and table, set in place from the room as stored.
class RoomCard : public QFrame {
 public:
  RoomCard(DescriptifBienScreen* screen, const QString& pieceId, std::shared_ptr<DescriptifElementTable::Drawn> drawn,
           QWidget* parent)
      : QFrame(parent), screen_(screen), pieceId_(pieceId), drawn_(std::move(drawn)) {
    setObjectName("pieceDescriptifCard");
    setProperty("card", true);
    setProperty("pieceId", pieceId);
    card_ = new QVBoxLayout(this);
    card_->setContentsMargins(16, 14, 16, 14);
    card_->setSpacing(6);
    auto* head = new QHBoxLayout;
    // Fonts rather than style sheets of their own: a widget with its own sheet is
    // styled apart, which thirty cards paid for at every opening.
    nom_ = new TextLabel;
    QFont bold = nom_->font();
    bold.setWeight(QFont::Bold);
    nom_->setFont(bold);
    head->addWidget(nom_);
    niveau_ = form_fields::caption({});
    head->addWidget(niveau_);
    head->addStretch(1);
    count_ = form_fields::caption({});
    count_->setObjectName("elementsCount");
    head->addWidget(count_);
    card_->addLayout(head);

    auto* ajouter = new QPushButton("Ajouter un élément");
    ajouter->setObjectName("ajouterElement");
    ajouter->setProperty("variant", "outlined");
    ajouter->setIcon(MaterialIcons::icon("add", 18, appTheme().scheme.primary));
    connect(ajouter, &QPushButton::clicked, this, [screen, pieceId] { screen->openSheet(pieceId, std::nullopt); });
    card_->addWidget(ajouter);
  }

  bool event(QEvent* event) override {
    const bool done = QFrame::event(event);
    // Opaque, so that a card moved up or down by a table above it growing or shrinking is
    // copied where it goes instead of painted again with the page under it. Set after
    // the style sheet's polish, which clears it for a card with round corners.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
      setAttribute(Qt::WA_OpaquePaintEvent);
    return done;
  }

  void paintEvent(QPaintEvent* event) override {
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
      // What the page and the card's style would paint under it: the page's background
      // at its rounded corners (the card and its line are opaque), then the card.
      QPainter p(this);
      p.setClipRegion(event->region());
      const QRect r = rect();
      constexpr int kCorner = 16;  // past the sheet's 12 px radius and its smoothed edge
      for (const QRect& corner : {QRect(r.left(), r.top(), kCorner, kCorner),
                                  QRect(r.right() - kCorner + 1, r.top(), kCorner, kCorner),
                                  QRect(r.left(), r.bottom() - kCorner + 1, kCorner, kCorner),
                                  QRect(r.right() - kCorner + 1, r.bottom() - kCorner + 1, kCorner, kCorner)})
        if (event->region().intersects(corner)) p.fillRect(corner, appTheme().scaffoldBackground);
      QStyleOption option;
      option.initFrom(this);
      style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    }
    QFrame::paintEvent(event);
  }

  void showRoom(const SqlRow& room) {
    nom_->setText(room.value("nom").toString());
    const QString niveau = room.value("niveau").toString();
    niveau_->setText(niveau);
    niveau_->setVisible(!niveau.isEmpty());
    const QList<Element> elements = descriptif::buildRows(descriptif::parseDescriptif(room.value("descriptif_json")));
    count_->setText(QString::number(elements.size()) + " élément" + (elements.size() > 1 ? "s" : ""));
    // The hint and the table are made when first shown.
    if (elements.isEmpty() && !none_) {
      none_ = form_fields::text("Aucun élément. Appuyez sur + pour en ajouter.", "bodySmall");
      QFont italic = none_->font();
      italic.setItalic(true);
      none_->setFont(italic);
      card_->insertWidget(1, none_);
    }
    if (!elements.isEmpty() && !table_) {
      table_ = new DescriptifElementTable(drawn_);
      connect(table_, &DescriptifElementTable::editRequested, this,
              [this](const Element& e) { screen_->openSheet(pieceId_, e); });
      connect(table_, &DescriptifElementTable::removeRequested, this,
              [this](const Element& e) { screen_->askRemove(pieceId_, e); });
      card_->insertWidget(card_->count() - 1, table_);
    }
    if (none_) none_->setVisible(elements.isEmpty());
    if (table_) {
      table_->setVisible(!elements.isEmpty());
      table_->showElements(elements);
    }
  }

 private:
  DescriptifBienScreen* screen_;
  const QString pieceId_;
  const std::shared_ptr<DescriptifElementTable::Drawn> drawn_;
  QVBoxLayout* card_;
  QLabel* nom_;
  QLabel* niveau_;
  QLabel* count_;
  QLabel* none_ = nullptr;
  DescriptifElementTable* table_ = nullptr;
};

}  // namespace

DescriptifBienScreen::DescriptifBienScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("descriptifBienScreen");
  rebuild();
}

void DescriptifBienScreen::openSheet(const QString& pieceId, const std::optional<Element>& element) {
  std::shared_ptr<MesurageRepository> repo;
  if (!read([&] { repo = scope_.read(mesurageRepoProvider, missionId_); })) return;
  const QPointer<DescriptifBienScreen> self(this);
  // Closed without the page, the sheet's write reaches the others by the dossier's events.
  DescriptifElementSheet* sheet = DescriptifElementSheet::open(this, repo, pieceId, element, [self, pieceId] {
    if (self) self->showOwnWrite(pieceId);
  });
  connect(sheet, &DescriptifElementSheet::storing, this, &DossierPage::beginOwnWrites);
}

void DescriptifBienScreen::askRemove(const QString& pieceId, const Element& element) {
  if (!ask_) {
    ask_ = dialogFrame(this, "Supprimer cet élément ?", "confirmDialog");
    ask_->setAttribute(Qt::WA_DeleteOnClose, false);
    askWhat_ = new QLabel;
    askWhat_->setWordWrap(true);
    askWhat_->setProperty("muted", true);
    ask_->layout()->addWidget(askWhat_);
    addDialogButtons(ask_, "Supprimer", "danger");
    connect(ask_, &QDialog::accepted, this, [this] {
      const QString pieceId = askPiece_;
      const Element element = askElement_;
      remove(pieceId, element);
    });
  }
  askPiece_ = pieceId;
  askElement_ = element;
  askWhat_->setText("« " + element.typeLabel + " : " + element.value + " »");
  ask_->adjustSize();
  ask_->open();
}

void DescriptifBienScreen::remove(const QString& pieceId, const Element& element) {
  std::shared_ptr<MesurageRepository> repo;
  if (!read([&] { repo = scope_.read(mesurageRepoProvider, missionId_); })) return;
  auto written = std::make_shared<std::optional<SqlRow>>();
  const QPointer<DescriptifBienScreen> self(this);
  // The element is taken out of the room as stored when written: tried again, the same comes out.
  write(
      "remove/" + pieceId + "/" + element.typeLabel + "/" + element.value,
      [repo, pieceId, element, written] {
        const std::optional<SqlRow> room = repo->byId(pieceId);
        if (!room) return;
        Json d = descriptif::parseDescriptif(room->value("descriptif_json"));
        descriptif::removeElement(d, element);
        const QString text = json::dump(d);
        repo->update(pieceId, {{"descriptif_json", text}});
        *written = *room;
        for (size_t i = 0; i < (*written)->names.size(); ++i)
          if ((*written)->names[i] == QLatin1String("descriptif_json")) (*written)->values[i] = text;
      },
      [self, pieceId, written] {
        if (self) self->showOwnWrite(pieceId, *written);
      });
}

DescriptifBienScreen::Placed DescriptifBienScreen::Placed::of(const SqlRow& room) {
  return {room.value("id").toString(), room.value("niveau").toString(), room.value("nom").toString(),
          room.value("rowid").toLongLong()};
}

bool DescriptifBienScreen::Placed::operator<(const Placed& other) const {
  if (niveau != other.niveau) return niveau < other.niveau;
  if (nom != other.nom) return nom < other.nom;
  return rowid < other.rowid;
}

std::vector<SqlRow> DescriptifBienScreen::rooms() {
  std::vector<SqlRow> rooms = scope_.read(mesurageRepoProvider, missionId_)->listing().pieces;
  std::sort(rooms.begin(), rooms.end(),
            [](const SqlRow& a, const SqlRow& b) { return Placed::of(a) < Placed::of(b); });
  return rooms;
}

void DescriptifBienScreen::build() {
  const std::vector<SqlRow> stored = rooms();
  setTitle("Descriptif du bien");
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) {
    auto* empty = new EmptyState("texture", "Aucune pièce mesurée pour ce bien.",
                                 "Créez d'abord des pièces depuis le Mesurage.");
    empty->setObjectName("aucunePiece");
    empty_ = empty;
    col->addWidget(empty, 1);
    cards_ = std::make_unique<CardsInView>(col, "piecesDescriptif", 12);
    col->addStretch(1);
    // Both draw no more than a plain background: a table growing or shrinking resizes
    // them, and the cards that move repaint themselves, not the whole page with them.
    content_.widget()->setAttribute(Qt::WA_StaticContents);
    cards_->holder()->setAttribute(Qt::WA_StaticContents);
  }
  showRooms(stored);
  if (col) setBody(content_.widget(), true);
}

void DescriptifBienScreen::makeEveryCard() {
  if (cards_) cards_->makeAll();
}

QWidget* DescriptifBienScreen::makeCard(const SqlRow& room) {
  auto* card = new RoomCard(this, room.value("id").toString(), drawn_, cards_->holder());
  card->showRoom(room);
  return card;
}

void DescriptifBienScreen::showRooms(const std::vector<SqlRow>& rooms) {
  empty_->setVisible(rooms.empty());
  placed_.clear();
  for (const SqlRow& room : rooms) placed_.push_back(Placed::of(room));
  for (const SqlRow& room : rooms) {
    const QString pieceId = room.value("id").toString();
    QWidget* before = cards_->widget(pieceId);
    auto* card = static_cast<RoomCard*>(cards_->place(pieceId, {}, [this, room] { return makeCard(room); }));
    if (card && card == before) card->showRoom(room);
  }
  cards_->finish();
}

void DescriptifBienScreen::showOwnWrite(const QString& pieceId, std::optional<SqlRow> room) {
  // This page wrote the description of one room: its card alone follows, and leaves when
  // the room is gone meanwhile. A page showing an error, or one that cannot read what it
  // wrote, is built again with the others.
  auto* card = cards_ && content_.widget() && body() == content_.widget() ? cards_->widget(pieceId) : nullptr;
  if (card) {
    try {
      if (!room) room = scope_.read(mesurageRepoProvider, missionId_)->byId(pieceId);
      QWidget* changed = content_.widget();
      if (room && room->value("deleted_at").isNull()) {
        static_cast<RoomCard*>(card)->showRoom(*room);
        changed = card;
      } else {
        forget(pieceId);
      }
      // The window would otherwise paint the card shrunk before the cards below move up.
      ScrollArea::layOutNow(changed);
      bumpOthers();
      return;
    } catch (const std::exception&) {
    }
  }
  bump();
}

void DescriptifBienScreen::forget(const QString& pieceId) {
  std::erase_if(placed_, [&](const Placed& p) { return p.id == pieceId; });
  cards_->follow({pieceId}, [](const QString&) { return KeyedWidgets::Written{}; });
  empty_->setVisible(placed_.empty());
}

bool DescriptifBienScreen::patch(const TableChanges& changes) {
  if (!cards_ || !content_.widget() || body() != content_.widget()) return false;
  const QHash<QString, RowEvent>* written = changes.rowsOf(QStringLiteral("pieces_mesures"));
  if (!written) return false;
  QStringList ids;
  for (auto it = written->begin(); it != written->end(); ++it)
    if (it.value() != RowEvent::Deleted) ids << it.key();
  QHash<QString, SqlRow> live;
  for (SqlRow& row : scope_.read(mesurageRepoProvider, missionId_)->withIds(ids))
    if (row.value("deleted_at").isNull()) live.insert(row.value("id").toString(), std::move(row));
  std::erase_if(placed_, [&](const Placed& p) { return written->contains(p.id); });
  for (const SqlRow& row : live) placed_.push_back(Placed::of(row));
  std::sort(placed_.begin(), placed_.end());
  const QList<QString> keys = written->keys();
  QHash<QString, QWidget*> before;
  for (const QString& id : keys) before.insert(id, cards_->widget(id));
  cards_->follow(keys, [&](const QString& id) {
    KeyedWidgets::Written w;
    if (!live.contains(id)) return w;
    w.index = int(std::find_if(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.id == id; }) -
                  placed_.begin());
    w.make = [this, room = live.value(id)] { return makeCard(room); };
    return w;
  });
  for (auto it = live.begin(); it != live.end(); ++it)
    if (auto* card = cards_->widget(it.key()); card && before.value(it.key()) == card)
      static_cast<RoomCard*>(card)->showRoom(it.value());
  empty_->setVisible(placed_.empty());
  return true;
}

bool DescriptifBienScreen::concerns(const TableChanges& changes) const {
  return changes.touches(QStringLiteral("pieces_mesures"));
}
