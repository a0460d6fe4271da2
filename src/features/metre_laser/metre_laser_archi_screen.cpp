/*
 * Shows a level's closed rooms as one plan that can be zoomed and moved. The screen reads rows and
 * placements at once, loads and lays out the outlines on a background thread, then hands the rooms
 * to the view. The view doesn't normally redraw the rooms at each repaint: it has a picture larger
 * than the visible part drawn in the background and copies it while it still matches. Each request
 * has a rising generation number, which stops outdated drawings and keeps their results off the
 * screen. Members are changed on the window's thread, and the workers get copies.
 */
#include "features/metre_laser/metre_laser_archi_screen.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "data/db/drift_db.h"
#include "features/metre_laser/floor_plan_painter.h"
#include "features/metre_laser/metre_repository.h"
#include "shared/theme.h"
#include "platform/error_text.h"
#include "platform/background_pool.h"

namespace {

constexpr double kArchiGap = 0.5;
constexpr double kArchiMargin = 50;  // pixels around the level
constexpr double kArchiRoomMargin = 34;

// Needs at least one point: with none, the result is an infinite, inverted box.
QRectF archiBounds(const MetreVertices& points) {
  double minX = std::numeric_limits<double>::infinity(), minZ = minX;
  double maxX = -minX, maxZ = -minX;
  for (const QPointF& p : points) {
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minZ = std::min(minZ, p.y());
    maxZ = std::max(maxZ, p.y());
  }
  return QRectF(QPointF(minX, minZ), QPointF(maxX, maxZ));
}

// Of every point of every room; none without a point.
std::optional<QRectF> planBounds(const QList<ArchiRoom>& rooms) {
  double minX = std::numeric_limits<double>::infinity(), minZ = minX;
  double maxX = -minX, maxZ = -minX;
  bool any = false;
  for (const ArchiRoom& r : rooms)
    for (const QPointF& p : r.placed) {
      any = true;
      minX = std::min(minX, p.x());
      maxX = std::max(maxX, p.x());
      minZ = std::min(minZ, p.y());
      maxZ = std::max(maxZ, p.y());
    }
  if (!any) return std::nullopt;
  return QRectF(QPointF(minX, minZ), QPointF(maxX, maxZ));
}

// Drawing pixels a metre where the level fits a view of that size.
double planFit(const QRectF& bounds, QSizeF view) {
  // The 1 m floor avoids a huge scale for a tiny level. A 10 by 8 m level in a 900 by 600 view
  // gets min(800 / 10, 500 / 8) = 62.5 pixels a metre.
  const double w = std::max(bounds.width(), 1.0), h = std::max(bounds.height(), 1.0);
  return std::min((view.width() - 2 * kArchiMargin) / w, (view.height() - 2 * kArchiMargin) / h);
}

}  // namespace

QList<ArchiRoom> layoutArchiRooms(const QList<QVariantMap>& rooms, const QHash<QString, RoomPlacement>& placements) {
  QList<MetreVertices> outlines;
  outlines.reserve(rooms.size());
  // One outline per row, even an empty one, because the other overload pairs them by index.
  for (const QVariantMap& row : rooms) outlines << MetreRepository::decodeVertices(row.value("vertices_json").toString());
  return layoutArchiRooms(rooms, outlines, placements);
}

QList<ArchiRoom> layoutArchiRooms(const QList<QVariantMap>& rooms, const QList<MetreVertices>& outlines,
                                  const QHash<QString, RoomPlacement>& placements) {
  QList<ArchiRoom> placed;
  QList<ArchiRoom> rest;
  for (qsizetype i = 0; i < rooms.size(); ++i) {
    const QVariantMap& row = rooms[i];
    ArchiRoom room;
    room.nom = row.value("nom").toString();
    room.surface = row.value("surface_sol").toDouble();
    // A row with no matching outline is treated as having no corners.
    const MetreVertices vertices = i < outlines.size() ? outlines[i] : MetreVertices{};
    const auto placement = placements.constFind(row.value("id").toString());
    if (placement != placements.cend()) {
      room.placed = transformPolygon(vertices, *placement, computeCentroid(vertices));
      room.fromAssembly = true;
      placed << room;
    } else if (vertices.size() >= 3) {
      room.placed = vertices;
      rest << room;
    }
  }
  double cursor = 0;
  for (ArchiRoom& room : rest) {
    const QRectF box = archiBounds(room.placed);
    // Shifts each room so its left edge is at the cursor and its top at 0: rooms 4 m and 3 m wide
    // take 0 to 4 and 4.5 to 7.5.
    for (QPointF& p : room.placed) p += QPointF(cursor - box.left(), -box.top());
    cursor += box.width() + kArchiGap;
  }
  // Assembled rooms come first, so positions in the result don't match those of the input rows.
  return placed + rest;
}

ArchiPlanView::ArchiPlanView(QWidget* parent) : ZoomPanView(0.3, 10, Qt::LeftButton, parent) {
  setObjectName("planArchiVue");
}

void ArchiPlanView::setRooms(QList<ArchiRoom> rooms) {
  rooms_ = std::move(rooms);
  // Pictures are matched by this number instead of comparing rooms; without the change an old
  // picture would still be taken as valid.
  ++version_;
  bounds_ = planBounds(rooms_);
  update();
}

void ArchiPlanView::paintPlan(QPainter& painter, const QList<ArchiRoom>& rooms, QSizeF viewSize, bool dark,
                              const std::function<bool()>& stop) {
  const std::optional<QRectF> bounds = planBounds(rooms);
  if (!bounds) return;
  const double s = planFit(*bounds, viewSize);
  for (const ArchiRoom& room : rooms) {
    if (room.placed.size() < 3) continue;
    // Asked before each room, so an outdated drawing ends after the room in progress at the
    // latest.
    if (stop && stop()) return;
    const QRectF box = archiBounds(room.placed);
    // The level's top left corner is put at the margin on both axes; paintLast() relies on this
    // fixed point.
    const QPointF topLeft = (box.topLeft() - bounds->topLeft()) * s + QPointF(kArchiMargin, kArchiMargin);
    // FloorPlanPainter takes 68 pixels off its canvas, twice the 34 added here, and so finds the
    // same scale again: a 4 m side at 62.5 gives 250 + 68 = 318, and (318 - 68) / 4 = 62.5.
    // Changing just one of the two margins would make rooms drift out of proportion with the
    // level.
    const QRectF canvas(topLeft - QPointF(kArchiRoomMargin, kArchiRoomMargin),
                        QSizeF(box.width() * s + 2 * kArchiRoomMargin, box.height() * s + 2 * kArchiRoomMargin));
    painter.save();
    painter.translate(canvas.topLeft());
    FloorPlanPainter(room.placed, room.nom, room.surface, true, dark).paint(painter, canvas.size());
    painter.restore();
  }
}

bool ArchiPlanView::Shot::serves(const Shot& wanted, const QRect& shown) const {
  // An empty area means there is no picture yet. Scale and the rest must match exactly, since the
  // picture is copied without resizing.
  if (area.isEmpty() || rooms != wanted.rooms || view != wanted.view || dark != wanted.dark || font != wanted.font ||
      scale != wanted.scale)
    return false;
  const QPointF move = wanted.at - at;
  const QPoint whole = move.toPoint();
  // Only a move by whole pixels can reuse the picture, as a fraction would blur it. The moved area
  // must also cover everything shown.
  return std::abs(move.x() - whole.x()) < 1e-6 && std::abs(move.y() - whole.y()) < 1e-6 &&
         area.translated(whole).contains(shown);
}

void ArchiPlanView::paintDrawing(QPainter& painter) {
  if (!bounds_) return;
  const QTransform device = painter.deviceTransform();
  const double scale = device.m11();
  // Rotation, shear or uneven scaling can't be described by one scale and an offset, so such a
  // painter gets the plan drawn directly.
  if (device.type() > QTransform::TxScale || scale <= 0 || !qFuzzyCompare(scale, device.m22())) {
    paintPlan(painter, rooms_, size(), appTheme().isDark());
    return;
  }
  // What the view shows, in the device's pixels.
  const QRect shown = (painter.worldTransform().inverted() * device).mapRect(QRectF(rect())).toAlignedRect();
  if (shown.isEmpty()) return;
  Shot wanted;
  wanted.rooms = version_;
  wanted.view = size();
  wanted.dark = appTheme().isDark();
  wanted.font = painter.font().toString();
  wanted.scale = scale;
  wanted.at = QPointF(device.dx(), device.dy());
  // Half the visible size is added on each side, so 800 by 600 becomes 1600 by 1200 and short
  // moves need no new drawing.
  wanted.area = shown.adjusted(-shown.width() / 2, -shown.height() / 2, shown.width() / 2, shown.height() / 2);
  if (picture_.shot.serves(wanted, shown)) {
    // Pixel for pixel, where the pixels of a whole drawing would fall.
    const QPointF move = wanted.at - picture_.shot.at;
    painter.save();
    // Cancels the whole transform down to the device, so that the coordinates of drawImage() are
    // device pixels.
    painter.setWorldTransform(device.inverted() * painter.worldTransform());
    painter.drawImage(picture_.shot.area.topLeft() + move.toPoint(), picture_.image);
    painter.restore();
    return;
  }
  // A new picture is requested unless the one in progress will do; otherwise every repaint would
  // restart the work. Meanwhile the previous picture is shown.
  if (!drawing() || !asking_.serves(wanted, shown)) ask(wanted);
  paintLast(painter, wanted);
}

void ArchiPlanView::paintLast(QPainter& painter, const Shot& now) const {
  if (picture_.image.isNull()) return;
  const Shot& then = picture_.shot;
  // Where it was in the plan's coordinates, then where the plan fits the view now.
  QRectF area(QPointF(then.area.topLeft() - then.at) / then.scale, QSizeF(then.area.size()) / then.scale);
  const double fitThen = bounds_ ? planFit(*bounds_, then.view) : 0, fitNow = bounds_ ? planFit(*bounds_, now.view) : 0;
  if (then.view != now.view && fitThen > 0 && fitNow > 0) {
    // The plan grows from its margin, not from the view's corner: if the fit goes from 60 to 90, k
    // = 1.5 and a point at 110 moves to 50 + 60 * 1.5 = 140.
    const double k = fitNow / fitThen;
    const QPointF margin(kArchiMargin, kArchiMargin);
    area = QRectF(margin + (area.topLeft() - margin) * k, area.size() * k);
  }
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(area, picture_.image);
  painter.restore();
}

void ArchiPlanView::ask(const Shot& shot) {
  asking_ = shot;
  Job job{++asked_, shot, rooms_};
  // Tells a drawing in progress that it is outdated. At most one job runs and one waits, and a
  // newer request replaces the waiting one.
  latest_->store(asked_);
  if (running_) waiting_ = std::move(job);
  else start(std::move(job));
}

void ArchiPlanView::start(Job job) {
  running_ = true;
  auto* watcher = new QFutureWatcher<QImage>(this);
  // Generation and shot are copied here, before the job is moved into the worker, and the signal
  // is connected before the future is set so that the end isn't missed.
  connect(watcher, &QFutureWatcher<QImage>::finished, this,
          [this, watcher, generation = job.generation, shot = job.shot] {
            QImage image = watcher->result();
            watcher->deleteLater();
            running_ = false;
            // A picture asked for before another is never shown.
            if (generation == asked_) {
              shown_ = generation;
              // A null image leaves the previous picture in place.
              if (!image.isNull()) {
                picture_ = {shot, std::move(image)};
                ++pictures_;
              }
              update();
            }
            if (waiting_) {
              // The waiting job is taken out before start(), leaving the slot free for the next
              // request.
              Job next = std::move(*waiting_);
              waiting_.reset();
              start(std::move(next));
            }
          });
  // The worker holds its own job and the shared generation, not the view, so it doesn't depend on
  // the view's members while drawing.
  watcher->setFuture(QtConcurrent::run(backgroundPool(), [job = std::move(job), latest = latest_] {
    QImage image(job.shot.area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    // A new QImage holds undefined pixels, and the plan doesn't cover all of them.
    image.fill(Qt::transparent);
    QPainter q(&image);
    q.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.fromString(job.shot.font);
    q.setFont(font);
    // Shifts device coordinates so the area's corner becomes pixel (0,0): with the plan's origin
    // at x = 100 and the area starting at -400, the origin falls at 500 in the image.
    q.setTransform(QTransform(job.shot.scale, 0, 0, job.shot.scale, job.shot.at.x() - job.shot.area.left(),
                              job.shot.at.y() - job.shot.area.top()));
    bool stopped = false;
    paintPlan(q, job.rooms, job.shot.view, job.shot.dark,
              [&] { return stopped = latest->load() != job.generation; });
    q.end();
    // An interrupted drawing lacks some rooms, so it is returned as null and not as a picture.
    return stopped ? QImage() : image;
  }));
}

MetreLaserArchiScreen::MetreLaserArchiScreen(ProviderScope& scope, const QString& missionId, const QString& niveauId,
                                             const QString& bienId, QWidget* parent)
    : PageScaffold(QStringLiteral("Plan architectural"), parent),
      scope_(scope),
      missionId_(missionId),
      niveauId_(niveauId),
      bienId_(bienId) {
  setObjectName("metreLaserArchiScreen");
  QToolButton* recentre = addAction("center_focus_strong", QStringLiteral("Recadrer"));
  recentre->setObjectName("recadrer");
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* hint = new QLabel(QStringLiteral("Pince pour zoomer · 1 doigt pour déplacer · icône cible pour recadrer"));
  hint->setObjectName("astuce");
  hint->setWordWrap(true);
  hint->setContentsMargins(16, 8, 16, 8);
  hint->setProperty("muted", true);
  col->addWidget(hint);
  unreadable_ = new QLabel;
  unreadable_->setObjectName("piecesIllisibles");
  unreadable_->setWordWrap(true);
  unreadable_->setContentsMargins(16, 0, 16, 8);
  unreadable_->hide();
  col->addWidget(unreadable_);
  view_ = new ArchiPlanView;
  col->addWidget(view_, 1);
  setBody(page);
  connect(recentre, &QToolButton::clicked, view_, &ZoomPanView::resetView);
  // Comes last because it fills the labels and view created above, and on failure puts a message
  // in place of the body.
  load();
}

void MetreLaserArchiScreen::load() {
  QList<QVariantMap> closed;
  QHash<QString, RoomPlacement> placements;
  try {
    MetreRepository repo(*scope_.read(driftDbProvider));
    for (const QVariantMap& row : repo.piecesWithoutOutlines(niveauId_))
      if (row.value("closed").toInt() == 1) closed << row;
    if (const auto assembly = repo.loadAssembly(missionId_, bienId_))
      readPlacements(assembly->value("placements_json").toString(), placements);
  } catch (const std::exception& e) {
    setBodyMessage(QStringLiteral("Erreur : ") + userErrorText(e));
    return;
  }
  QStringList ids;
  for (const QVariantMap& row : closed) ids << row.value("id").toString();
  // An assembly that places none of the closed rooms counts as automatic layout.
  const bool saved = std::any_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return placements.contains(id); });
  setSubtitle(QStringLiteral("%1 pièce(s) · ").arg(closed.size()) +
              (saved ? QStringLiteral("assemblage sauvé") : QStringLiteral("disposition automatique (assemble d'abord !)")));
  // A level at the bounds is 8 MB of outlines: read, decoded and laid out on a thread of
  // their own, then drawn.
  struct Laid {
    QList<ArchiRoom> rooms;
    QStringList unreadable;
  };
  auto* laying = new QFutureWatcher<Laid>(this);
  connect(laying, &QFutureWatcher<Laid>::finished, this, [this, laying] {
    const Laid laid = laying->result();
    laying->deleteLater();
    rooms_ = laid.rooms;
    unreadable_->setText(laid.unreadable.join('\n'));
    unreadable_->setVisible(!laid.unreadable.isEmpty());
    view_->setRooms(rooms_);
  });
  // The database handle is read from the scope here, on the window's thread; the worker receives
  // it with copies of the rest.
  laying->setFuture(QtConcurrent::run(backgroundPool(), [db = scope_.read(driftDbProvider), niveau = niveauId_, closed,
                                                          ids, placements] {
    MetreOutlines read;
    try {
      read = readOutlines(db, niveau, ids);
    } catch (const std::exception& e) {
      const QString why = QStringLiteral("Erreur : ") + userErrorText(e);
      // When the read throws, both lists are still empty, so each room gets an empty outline and
      // the reason. The loop at the end indexes them by room and needs one entry for each.
      for (qsizetype i = 0; i < ids.size(); ++i) {
        read.outlines << MetreVertices{};
        read.unreadable << why;
      }
    }
    Laid laid;
    laid.rooms = layoutArchiRooms(closed, read.outlines, placements);
    for (qsizetype i = 0; i < closed.size(); ++i)
      if (read.outlines[i].size() < 3 && !read.unreadable[i].isEmpty())
        laid.unreadable << unreadableRoomLine(closed[i].value("nom").toString(), read.unreadable[i]);
    return laid;
  }));
}
