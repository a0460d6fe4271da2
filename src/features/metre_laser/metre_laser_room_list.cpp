#include "features/metre_laser/metre_laser_room_list.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "features/metre_laser/floor_plan_painter.h"
#include "shared/clickable_card.h"
#include "shared/form_fields.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "platform/background_pool.h"

namespace {

constexpr int kCardGap = 10;  // the page's spacing between two cards
constexpr int kDrawingHeight = 190;
constexpr int kCardRadius = 12;
// Pictures kept, in device pixels: some sixty cards' drawings.
constexpr int kPicturesKept = 8'000'000;
// Faces kept, in device pixels: some fifteen cards a thousand pixels wide.
constexpr int kFacesKept = 4'000'000;

// What a card's height depends on: its texts and the reason shown in place of its drawing.
QString faceTexts(const MetreLaserRoomCard& card) {
  const bool unreadable = card.read && !card.drawable();
  return card.nom + '\n' + card.areaLine + '\n' + card.hsp + (unreadable ? '\n' + card.unreadable : QString());
}

}  // namespace

// ---------------------------------------------------------------- card

MetreLaserRoomCard MetreLaserRoomCard::of(const QVariantMap& row) {
  MetreLaserRoomCard c;
  c.row = row;
  c.id = row.value("id").toString();
  c.nom = row.value("nom").toString();
  c.surface = row.value("surface_sol").toDouble();
  c.areaLine = text_format::french(c.surface, 2) + QStringLiteral(" m² · ") +
               text_format::french(row.value("perimetre").toDouble(), 2) + QStringLiteral(" m");
  const QVariant h = row.value("hauteur_sous_plafond");
  if (!h.isNull()) c.height = h.toDouble();
  c.hsp = QStringLiteral("HSP ") + text_format::french(c.height, 2) + QStringLiteral(" m");
  return c;
}

// ---------------------------------------------------------------- model

int MetreLaserRoomsModel::setRooms(const QList<QVariantMap>& closed) {
  beginResetModel();
  cards_.clear();
  cards_.reserve(closed.size());
  for (const QVariantMap& row : closed) cards_ << MetreLaserRoomCard::of(row);
  endResetModel();
  return ++generation_;
}

void MetreLaserRoomsModel::setOutlines(int generation, QList<MetreVertices> outlines, const QStringList& unreadable) {
  if (generation != generation_ || cards_.isEmpty()) return;
  for (qsizetype i = 0; i < cards_.size(); ++i) {
    MetreLaserRoomCard& c = cards_[i];
    c.read = true;
    if (i < outlines.size()) c.outline = std::move(outlines[i]);
    if (i < unreadable.size()) c.unreadable = unreadable[i];
  }
  Q_EMIT dataChanged(index(0), index(int(cards_.size()) - 1));
}

int MetreLaserRoomsModel::rowOf(const QString& pieceId) const {
  for (int i = 0; i < cards_.size(); ++i)
    if (cards_[i].id == pieceId) return i;
  return -1;
}

QVariant MetreLaserRoomsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= cards_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return cards_[index.row()].nom;
  return {};
}

// ---------------------------------------------------------------- the card's face

// One card made as the page made each: the room's name and line, the "HSP" button, the
// drawing's place (or the reason it cannot be drawn). Never shown: laid out for a room,
// then rendered where the room's card goes.
class MetreLaserRoomList::Face : public ClickableCard {
 public:
  explicit Face(QWidget* parent) : ClickableCard(parent) {
    hide();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 10, 14, 10);
    head_ = new QHBoxLayout;
    texts_ = new QVBoxLayout;
    texts_->setSpacing(2);
    title_ = form_fields::text({}, "titleSmall");
    texts_->addWidget(title_);
    line_ = muted();
    texts_->addWidget(line_);
    head_->addLayout(texts_, 1);
    hsp_ = new QPushButton;
    hsp_->setProperty("variant", "tonal");
    head_->addWidget(hsp_);
    col->addLayout(head_);
    drawing_ = new QWidget;
    drawing_->setFixedHeight(kDrawingHeight);
    col->addWidget(drawing_);
    reason_ = muted();
    reason_->hide();
    col->addWidget(reason_);
  }

  // Takes the room's texts; its reason in place of the drawing once its outline is known unreadable.
  void take(const MetreLaserRoomCard& card) {
    // Measured with the style sheet's fonts and margins, even before the list is shown.
    ensurePolished();
    const bool unreadable = card.read && !card.drawable();
    const QString reason = unreadable ? card.unreadable : QString();
    if (title_->text() == card.nom && line_->text() == card.areaLine && hsp_->text() == card.hsp &&
        reason_->text() == reason && reason_->isHidden() != unreadable)
      return;
    title_->setText(card.nom);
    line_->setText(card.areaLine);
    hsp_->setText(card.hsp);
    reason_->setText(reason);
    reason_->setVisible(unreadable);
    drawing_->setVisible(!unreadable);
    // A hidden card's labels tell no layout of their new texts: every layout measures again.
    texts_->invalidate();
    head_->invalidate();
    layout()->invalidate();
  }

  int heightFor(const MetreLaserRoomCard& card, int width) {
    take(card);
    return heightForWidth(width);
  }

  // Laid out for the room at that width, the button as the pointer leaves it.
  void place(const MetreLaserRoomCard& card, int width, bool hovered = false, bool pressed = false) {
    take(card);
    const QSize wanted(width, heightForWidth(width));
    if (size() != wanted) resize(wanted);
    layout()->activate();
    // A hidden widget's resize reaches no layout: it is given its place here.
    layout()->setGeometry(contentsRect());
    hsp_->setAttribute(Qt::WA_UnderMouse, hovered);
    if (hovered) {
      // A button looks hovered once the pointer has moved over it, as on a shown one.
      const QPointF centre = QRectF(hsp_->rect()).center();
      QMouseEvent move(QEvent::MouseMove, centre, centre, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(hsp_, &move);
    }
    hsp_->setDown(pressed);
  }

  QRect button() const { return hsp_->geometry(); }
  QRect drawing() const { return drawing_->isHidden() ? QRect() : drawing_->geometry(); }
  QString reason() const { return reason_->isHidden() ? QString() : reason_->text(); }
  QFont drawingFont() const { return drawing_->font(); }

 private:
  static QLabel* muted() {
    QLabel* label = form_fields::text({}, "bodySmall");
    label->setProperty("muted", true);
    return label;
  }

  QHBoxLayout* head_;
  QVBoxLayout* texts_;
  QLabel* title_;
  QLabel* line_;
  QPushButton* hsp_;
  QWidget* drawing_;
  QLabel* reason_;
};

// ---------------------------------------------------------------- delegate

class MetreLaserRoomList::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(MetreLaserRoomList* view) : QStyledItemDelegate(view), view_(view) {}

  int height(int row, int width) const {
    if (!view_->model_ || row >= view_->model_->rowCount()) return 0;
    const int gap = row + 1 < view_->model_->rowCount() ? kCardGap : 0;
    return view_->cardHeight(row, width) + gap;
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const int width = view_->viewport()->width();
    return {width, height(index.row(), width)};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    MetreLaserRoomsModel* model = view_->model_;
    if (!model || index.model() != model || index.row() >= model->rowCount()) return;
    const int row = index.row();
    const MetreLaserRoomCard& card = model->card(row);
    const ActionCardList::Hit button(row, int(Action::Hauteur));
    const FaceLook& face = view_->faceLook(card, option.rect.width(), view_->hovered() == button,
                                           view_->pressed() == button);
    const QPoint at = option.rect.topLeft();
    p->drawPixmap(at, face.pixmap);
    const QRect drawing = face.drawing.translated(at);
    if (card.drawable() && !drawing.isEmpty()) view_->paintDrawing(p, card, drawing);
    if (view_->hasFocus() && view_->currentIndex().row() == row) {
      // The keyboard's place: a ring round the card or its button.
      const QRect target = view_->focusedOn(row, int(Action::Hauteur)) ? face.button.translated(at)
                                                                        : face.card.translated(at);
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(QPen(appTheme().scheme.primary, 2));
      p->setBrush(Qt::NoBrush);
      p->drawRoundedRect(QRectF(target).adjusted(1, 1, -1, -1), kCardRadius - 1, kCardRadius - 1);
      p->restore();
    }
  }

 private:
  MetreLaserRoomList* view_;
};

// ---------------------------------------------------------------- view

MetreLaserRoomList::MetreLaserRoomList(MetreLaserRoomsModel* model, QWidget* parent)
    // Left and Right choose the card or its button.
    : ActionCardList(2, int(Action::Supprimer), kCardGap, parent), model_(model), face_(new Face(this)),
      delegate_(new Delegate(this)), pictures_(kPicturesKept), faces_(kFacesKept) {
  setObjectName("pieces");
  setModel(model);
  setItemDelegate(delegate_);
  setProperty("fullHeight", true);
  fit();
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, signal, this, [this] {
      heights_.clear();
      fit();
    });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    heights_.clear();
    fit();
  });
  connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
    // A reason in place of a drawing changes the card's height: the list is laid out again.
    // Outlines alone leave the texts, and the heights, as they were.
    const int width = viewport()->width();
    bool moved = false;
    for (int row = from.row(); row <= to.row() && row < heights_.size(); ++row) {
      const int was = heights_[row].height;
      moved = moved || (was >= 0 && cardHeight(row, width) != was);
    }
    if (moved) {
      fit();
      scheduleDelayedItemsLayout();
    }
  });
}

MetreLaserRoomList::~MetreLaserRoomList() = default;

int MetreLaserRoomList::cardHeight(int row, int width) {
  if (!model_) return 0;
  if (heightsWidth_ != width || heights_.size() != model_->rowCount()) {
    heights_ = QList<Measured>(model_->rowCount());
    heightsWidth_ = width;
  }
  Measured& measured = heights_[row];
  const MetreLaserRoomCard& card = model_->card(row);
  QString texts = faceTexts(card);
  if (measured.height < 0 || measured.texts != texts) {
    measured = {face_->heightFor(card, width), std::move(texts)};
    ++measures_;
  }
  return measured.height;
}

int MetreLaserRoomList::lineHeight(int row, int width) { return delegate_->height(row, width); }

void MetreLaserRoomList::paintDrawing(QPainter* painter, const MetreLaserRoomCard& card, const QRect& place) {
  const bool dark = appTheme().isDark();
  const qreal ratio = viewport()->devicePixelRatioF();
  const Picture* kept = pictures_.object(card.id);
  const bool same = kept && kept->shows(card, dark);
  if (same && kept->image.size() == (QSizeF(place.size()) * ratio).toSize() && kept->image.devicePixelRatio() == ratio) {
    painter->drawImage(place.topLeft(), kept->image);
    return;
  }
  if (!drawing_.contains(card.id)) draw(card, place.size(), ratio, dark);
  if (!same) return;
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(QRectF(place), kept->image);
  painter->restore();
}

const MetreLaserRoomList::FaceLook& MetreLaserRoomList::faceLook(const MetreLaserRoomCard& card, int width,
                                                                 bool hovered, bool pressed) {
  const bool dark = appTheme().isDark();
  const qreal ratio = viewport()->devicePixelRatioF();
  QString texts = faceTexts(card);
  if (const FaceLook* kept = faces_.object(card.id))
    if (kept->texts == texts && kept->width == width && kept->hovered == hovered && kept->pressed == pressed &&
        kept->dark == dark && kept->ratio == ratio)
      return *kept;
  face_->place(card, width, hovered, pressed);
  // Through a picture of its own: the painter of the list is left as it was.
  QPixmap pixmap((QSizeF(face_->size()) * ratio).toSize());
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  face_->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
  ++faceRenders_;
  const qsizetype pixels = std::max<qsizetype>(1, qsizetype(pixmap.width()) * pixmap.height());
  FaceLook look{std::move(texts), width, hovered, pressed, dark, ratio, std::move(pixmap),
                face_->rect(), face_->button(), face_->drawing()};
  if (pixels > faces_.maxCost()) {
    oversized_ = std::move(look);
    return oversized_;
  }
  auto* kept = new FaceLook(std::move(look));
  faces_.insert(card.id, kept, pixels);
  return *kept;
}

void MetreLaserRoomList::changeEvent(QEvent* event) {
  ActionCardList::changeEvent(event);
  // The faces take the style sheet's, the palette's and the font's looks.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::FontChange)
    faces_.clear();
}

void MetreLaserRoomList::draw(const MetreLaserRoomCard& card, const QSize& size, qreal ratio, bool dark) {
  drawing_.insert(card.id);
  auto* watcher = new QFutureWatcher<QImage>(this);
  auto picture = std::make_shared<Picture>(Picture{{}, dark, card.outline, card.surface});
  connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, id = card.id, picture] {
    picture->image = watcher->result();
    watcher->deleteLater();
    drawing_.remove(id);
    ++renders_;
    const bool made = !picture->image.isNull();
    const qsizetype pixels = qsizetype(picture->image.width()) * picture->image.height();
    pictures_.insert(id, new Picture(std::move(*picture)), std::max<qsizetype>(1, pixels));
    // The card shows it; a newer size or look is asked for as it is painted. None could be
    // made (too large): not asked again at once.
    const int row = model_ && made ? model_->rowOf(id) : -1;
    if (row >= 0) update(model_->index(row));
  });
  // The font as a text: the thread gets a font of its own, not the window's shared one.
  watcher->setFuture(QtConcurrent::run(backgroundPool(), [outline = card.outline, surface = card.surface, size, ratio,
                                                          dark, font = face_->drawingFont().toString()] {
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont drawingFont;
    drawingFont.fromString(font);
    painter.setFont(drawingFont);
    FloorPlanPainter(outline, {}, surface, true, dark).paint(painter, QSizeF(size));
    painter.end();
    return image;
  }));
}

QRect MetreLaserRoomList::actionRect(const QString& pieceId, Action action) const {
  if (!model_) return {};
  const int row = model_->rowOf(pieceId);
  if (row < 0) return {};
  const QRect line = visualRect(model_->index(row));
  face_->place(model_->card(row), line.width());
  if (action == Action::Hauteur) return face_->button().translated(line.topLeft());
  return QRect(line.topLeft(), face_->size());
}

QRect MetreLaserRoomList::drawingRect(const QString& pieceId) const {
  if (!model_) return {};
  const int row = model_->rowOf(pieceId);
  if (row < 0) return {};
  const QRect line = visualRect(model_->index(row));
  face_->place(model_->card(row), line.width());
  return face_->drawing().translated(line.topLeft());
}

QString MetreLaserRoomList::shownReason(const QString& pieceId) const {
  if (!model_) return {};
  const int row = model_->rowOf(pieceId);
  if (row < 0) return {};
  face_->take(model_->card(row));
  return face_->reason();
}

std::optional<ActionCardList::Hit> MetreLaserRoomList::hitAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (!model_ || !index.isValid() || index.model() != model_) return std::nullopt;
  const QString id = model_->card(index.row()).id;
  if (actionRect(id, Action::Hauteur).contains(point)) return Hit(index.row(), int(Action::Hauteur));
  if (actionRect(id, Action::Renommer).contains(point)) return Hit(index.row(), int(Action::Renommer));
  return std::nullopt;
}

void MetreLaserRoomList::runAction(int row, int action) {
  if (model_ && row < model_->rowCount()) Q_EMIT triggered(model_->card(row).id, Action(action));
}
