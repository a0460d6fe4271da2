#include "features/gaz/gaz_control_cards.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/keyed_widgets.h"
#include "shared/page_scaffold.h"
#include "shared/text_label.h"
#include "shared/theme.h"

GazControlCards::GazControlCards() = default;
GazControlCards::~GazControlCards() = default;

QWidget* GazControlCards::show(PageScaffold* page, const QList<Section>& sections, const CallbacksFor& callbacks) {
  QVBoxLayout* col = content_.renew(page->body(), {16, 16, 16, 32}, 0, page);
  if (col) {
    cards_ = std::make_unique<CardsInView>(col, "gazControles", 10);
    col->addStretch(1);
    // Both draw no more than a plain background: an anomaly's badge shown or hidden
    // resizes them, and only the cards that move are painted again, not the page above.
    content_.widget()->setAttribute(Qt::WA_StaticContents);
    cards_->holder()->setAttribute(Qt::WA_StaticContents);
  }
  sections_ = sections;
  callbacks_ = callbacks;
  placeCards();
  return col ? content_.widget() : nullptr;
}

void GazControlCards::placeCards() {
  shown_.clear();
  for (const Section& section : sections_) {
    // Made where they are shown: each widget is styled once. Its wrapped title is measured
    // again whenever a card above or below it grows: shaped once.
    cards_->place("section " + section.id, section.nom, [this, nom = section.nom] {
                   auto* header = new TextLabel(nom, cards_->holder());
                   header->setProperty("textStyle", "titleMedium");
                   header->setProperty("bold", true);
                   header->setWordWrap(true);
                   return header;
                 });
    for (const GazControlCard::Data& data : section.controls) {
      shown_.insert(data.code, data);
      cards_->place(
          data.code, shownOf(data),
          [this, data, id = section.id] {
            return new GazControlCard(data, callbacks_(data.code, id), cards_->holder());
          },
          [data](QWidget* widget) { return showControl(static_cast<GazControlCard*>(widget), data); });
    }
  }
  cards_->finish();
}

bool GazControlCards::changed(const QString& code, const std::optional<QString>& statut, const QStringList& pieces,
                              const QStringList& photos, const QString& observations) {
  auto it = shown_.find(code);
  if (it == shown_.end() || !cards_) return false;
  // The sections held say what each card shows, for the cards placed again later.
  for (Section& section : sections_)
    for (GazControlCard::Data& data : section.controls)
      if (data.code == code) {
        data.statut = statut;
        data.pieces = pieces;
        data.photos = photos;
        data.observations = observations;
      }
  if (auto* card = qobject_cast<GazControlCard*>(cards_->widget(code))) {
    card->setControl(statut, pieces, photos, observations);
    *it = card->data();
    cards_->setShown(code, shownOf(*it));
    return true;
  }
  placeCards();
  // Made again, or still to come with what it shows now.
  return shown_.contains(code);
}

void GazControlCards::makeAll() {
  if (cards_) cards_->makeAll();
}

const GazControlCard::Data* GazControlCards::shown(const QString& code) const {
  const auto it = shown_.constFind(code);
  return it == shown_.constEnd() || !cards_ ? nullptr : &*it;
}

bool GazControlCards::showControl(GazControlCard* card, const GazControlCard::Data& data) {
  // Only the answer, rooms, photos and observations are set in place.
  GazControlCard::Data same = card->data();
  same.statut = data.statut;
  same.pieces = data.pieces;
  same.photos = data.photos;
  same.observations = data.observations;
  if (shownOf(same) != shownOf(data)) return false;
  card->setControl(data.statut, data.pieces, data.photos, data.observations);
  return true;
}

QString GazControlCards::shownOf(const GazControlCard::Data& d) {
  const QChar item(0x1e), field(0x1f);
  return QStringList{d.code,
                     d.titre,
                     d.type.value_or(item),
                     d.sensAnomalie.value_or(item),
                     d.statut.value_or(item),
                     d.pieces.join(item),
                     d.photos.join(item),
                     d.observations,
                     d.rooms.join(item),
                     d.help ? "?" : "",
                     d.unite,
                     d.seuil.value_or(item)}
      .join(field);
}
