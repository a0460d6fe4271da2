#include "features/mesurage/descriptif_bien_screen.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/provider_scope.h"
#include "features/mesurage/descriptif_element_sheet.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/text_label.h"
#include "shared/theme.h"

using descriptif::Element;

namespace {

constexpr int kNumberWidth = 32;

// One line of a room's table: number, type and description side by side. The
// number stays on one line; the type and description wrap, in labels that keep
// their heights per width: a line removed relays the whole column out, and
// shaping every wrapped text again for it was most of what a tap cost.
QList<QLabel*> fillLine(QHBoxLayout* row, const QString& n, const QString& type, const QString& value, bool header) {
  row->setSpacing(8);
  QList<QLabel*> cells;
  auto cell = [&](const QString& text, int width) {
    auto* l = new TextLabel(text);
    l->setWordWrap(width != kNumberWidth);
    if (header) l->setStyleSheet("font-weight: 600; font-size: 12px;");
    if (width > 0) l->setFixedWidth(width);
    row->addWidget(l, width > 0 ? 0 : 1);
    cells << l;
    return l;
  };
  cell(n, kNumberWidth)->setObjectName(header ? QString() : QStringLiteral("elementNumber"));
  cell(type, 130)->setObjectName(header ? QString() : QStringLiteral("elementType"));
  cell(value, 0)->setObjectName(header ? QString() : QStringLiteral("elementValue"));
  return cells;
}

// An element's line. It stays while its element does, whatever moves around it: its
// number and type label ("Porte 2" becoming "Porte") change in its labels.
class ElementLine : public ClickableCard {
 public:
  ElementLine(DescriptifBienScreen* screen, const QString& pieceId) {
    setObjectName("elementLine");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    const QList<QLabel*> cells = fillLine(row, {}, {}, {}, false);
    number_ = cells[0];
    type_ = cells[1];
    value_ = cells[2];
    QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", appTheme().semantic.danger, 20);
    del->setObjectName("supprimerElement");
    connect(del, &QToolButton::clicked, this, [this, screen, pieceId] { screen->askRemove(pieceId, element_); });
    row->addWidget(del);
    connect(this, &ClickableCard::clicked, this, [this, screen, pieceId] { screen->openSheet(pieceId, element_); });
  }

  void showElement(int number, const Element& e) {
    element_ = e;
    setProperty("typeLabel", e.typeLabel);
    number_->setText(QString::number(number));
    type_->setText(e.typeLabel);
    value_->setText(e.value.isEmpty() ? QStringLiteral("—") : e.value);
  }

 private:
  Element element_;
  QLabel* number_;
  QLabel* type_;
  QLabel* value_;
};

// A room's card: its name, level, count and table, set in place from the room as stored.
class RoomCard : public QFrame {
 public:
  RoomCard(DescriptifBienScreen* screen, const QString& pieceId) : screen_(screen), pieceId_(pieceId) {
    setObjectName("pieceDescriptifCard");
    setProperty("card", true);
    setProperty("pieceId", pieceId);
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(16, 14, 16, 14);
    card->setSpacing(6);
    auto* head = new QHBoxLayout;
    nom_ = new QLabel;
    nom_->setStyleSheet("font-weight: 700;");
    head->addWidget(nom_);
    niveau_ = form_fields::caption({});
    head->addWidget(niveau_);
    head->addStretch(1);
    count_ = form_fields::caption({});
    count_->setObjectName("elementsCount");
    head->addWidget(count_);
    card->addLayout(head);

    none_ = form_fields::text("Aucun élément. Appuyez sur + pour en ajouter.", "bodySmall");
    none_->setStyleSheet("font-style: italic;");
    card->addWidget(none_);
    header_ = new QWidget;
    auto* header = new QHBoxLayout(header_);
    header->setContentsMargins(8, 0, 40, 0);
    fillLine(header, "N°", "Type", "Description", true);
    card->addWidget(header_);
    linesHolder_ = new QWidget;
    linesHolder_->setObjectName("elements");
    card->addWidget(linesHolder_);
    lines_ = KeyedWidgets::inColumn(linesHolder_, 6);

    auto* ajouter = new QPushButton("Ajouter un élément");
    ajouter->setObjectName("ajouterElement");
    ajouter->setProperty("variant", "outlined");
    ajouter->setIcon(MaterialIcons::icon("add", 18, appTheme().scheme.primary));
    connect(ajouter, &QPushButton::clicked, this, [screen, pieceId] { screen->openSheet(pieceId, std::nullopt); });
    card->addWidget(ajouter);
  }

  void showRoom(const SqlRow& room) {
    nom_->setText(room.value("nom").toString());
    const QString niveau = room.value("niveau").toString();
    niveau_->setText(niveau);
    niveau_->setVisible(!niveau.isEmpty());
    const QList<Element> elements = descriptif::buildRows(descriptif::parseDescriptif(room.value("descriptif_json")));
    count_->setText(QString::number(elements.size()) + " élément" + (elements.size() > 1 ? "s" : ""));
    none_->setVisible(elements.isEmpty());
    header_->setVisible(!elements.isEmpty());
    linesHolder_->setVisible(!elements.isEmpty());
    // An element is known by what it is, so that one added or removed before it leaves
    // its line alone; alike elements by their rank among themselves.
    QHash<QString, int> alike;
    for (int i = 0; i < elements.size(); ++i) {
      const Element& e = elements[i];
      QString key = e.kind + '\x1f' + e.mark + '\x1f' + e.value + '\x1f';
      if (e.kind == QLatin1String("extras")) key += e.typeLabel + '\x1f';
      key += QString::number(alike[key]++);
      auto* line = static_cast<ElementLine*>(lines_->place(key, {}, [&] { return new ElementLine(screen_, pieceId_); }));
      line->showElement(i + 1, e);
    }
    lines_->finish();
  }

 private:
  DescriptifBienScreen* screen_;
  const QString pieceId_;
  QLabel* nom_;
  QLabel* niveau_;
  QLabel* count_;
  QLabel* none_;
  QWidget* header_;
  QWidget* linesHolder_;
  std::unique_ptr<KeyedWidgets> lines_;
};

}  // namespace

DescriptifBienScreen::DescriptifBienScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("descriptifBienScreen");
  rebuild();
}

void DescriptifBienScreen::openSheet(const QString& pieceId, const std::optional<Element>& element) {
  std::shared_ptr<MesurageRepository> repo;
  if (!write([&] { repo = scope_.read(mesurageRepoProvider, missionId_); })) return;
  const QPointer<DescriptifBienScreen> self(this);
  // Closed without the page, the sheet's write reaches the others by the dossier's events.
  DescriptifElementSheet::open(this, repo, pieceId, element, [self] {
    if (self) self->showOwnWrite();
  });
}

void DescriptifBienScreen::askRemove(const QString& pieceId, const Element& element) {
  confirmAction(
      this, "Supprimer cet élément ?", "Supprimer",
      [this, pieceId, element] {
        const bool done = write([&] {
          auto repo = scope_.read(mesurageRepoProvider, missionId_);
          const std::optional<SqlRow> room = repo->byId(pieceId);
          if (!room) return;
          Json d = descriptif::parseDescriptif(room->value("descriptif_json"));
          descriptif::removeElement(d, element);
          repo->update(pieceId, {{"descriptif_json", json::dump(d)}});
        });
        if (done) showOwnWrite();
      },
      "« " + element.typeLabel + " : " + element.value + " »", true);
}

std::vector<SqlRow> DescriptifBienScreen::rooms() {
  std::vector<SqlRow> rooms = scope_.read(mesurageRepoProvider, missionId_)->pieces();
  std::stable_sort(rooms.begin(), rooms.end(), [](const SqlRow& a, const SqlRow& b) {
    const QString na = a.value("niveau").toString(), nb = b.value("niveau").toString();
    if (na != nb) return na < nb;
    return a.value("nom").toString() < b.value("nom").toString();
  });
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
    cards_ = KeyedWidgets::inColumn(col, "piecesDescriptif", 12);
    col->addStretch(1);
  }
  showRooms(stored);
  if (col) setBody(content_.widget(), true);
}

void DescriptifBienScreen::showRooms(const std::vector<SqlRow>& rooms) {
  empty_->setVisible(rooms.empty());
  for (const SqlRow& room : rooms) {
    const QString pieceId = room.value("id").toString();
    auto* card = static_cast<RoomCard*>(cards_->place(pieceId, {}, [&] { return new RoomCard(this, pieceId); }));
    card->showRoom(room);
  }
  cards_->finish();
}

void DescriptifBienScreen::showOwnWrite() {
  // A page showing an error, or one that cannot read what it wrote, is built again
  // with the others.
  if (content_.widget() && body() == content_.widget()) {
    try {
      showRooms(rooms());
      bumpOthers();
      return;
    } catch (const std::exception&) {
    }
  }
  bump();
}
