#include "features/croquis/croquis_canvas.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "features/croquis/croquis_editor_model.h"
#include "shared/theme.h"

namespace {

// Room around the page when fitting it, and the height kept free for the bars.
constexpr double kFitSideRoom = 40;
constexpr double kFitTopRoom = 180;
constexpr double kFitPageTop = 20;
constexpr double kPanMargin = 2000;

}  // namespace

CroquisCanvas::CroquisCanvas(CroquisEditorModel& model, QWidget* parent)
    : ZoomPanView(0.05, 12, Qt::LeftButton, parent), model_(model) {
  setObjectName("croquisCanvas");
  setMinimumSize(120, 120);
  cache_.drawInBackground([this] { update(); });
  connect(&model_, &CroquisEditorModel::changed, this, qOverload<>(&QWidget::update));
  connect(this, &ZoomPanView::tapped, this, [this](QPointF p) {
    model_.zoom = scale();
    model_.tapUp(p);
  });
  connect(this, &ZoomPanView::dragStarted, this, [this](QPointF p) {
    model_.zoom = scale();
    model_.panStart(p);
  });
  connect(this, &ZoomPanView::dragMoved, this, [this](QPointF p) {
    model_.zoom = scale();
    model_.panUpdate(p);
  });
  connect(this, &ZoomPanView::dragEnded, this, [this] { model_.panEnd(); });
}

void CroquisCanvas::autoCenter() {
  fitted_ = true;  // without a size, the page is drawn as the view stands
  const double w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  const double s = std::max(0.05, std::min(w / (kCroquisPageWidth + kFitSideRoom),
                                           (h - kFitTopRoom) / (kCroquisPageHeight + kFitSideRoom)));
  setView(s, QPointF((w - kCroquisPageWidth * s) / 2, kFitPageTop));
  model_.zoom = s;
}

void CroquisCanvas::zoomCentre(double factor) {
  zoomAt(QPointF(width() / 2.0, height() / 2.0), factor);
  model_.zoom = scale();
}

void CroquisCanvas::showEvent(QShowEvent* event) {
  ZoomPanView::showEvent(event);
  if (centred_) return;
  centred_ = true;
  // After the first layout, once the view has its size.
  QTimer::singleShot(0, this, &CroquisCanvas::autoCenter);
}

QPointF CroquisCanvas::boundedOffset(QPointF offset) const {
  // On each axis the view stays inside the page and its margin, unless it is wider than both.
  auto bound = [this](double o, double viewSize, double pageSize) {
    const double most = kPanMargin * scale();
    const double least = viewSize - (pageSize + kPanMargin) * scale();
    return least > most ? o : std::clamp(o, least, most);
  };
  return {bound(offset.x(), width(), kCroquisPageWidth), bound(offset.y(), height(), kCroquisPageHeight)};
}

bool CroquisCanvas::drawsOnDrag() const { return !model_.pansOnDrag(); }

void CroquisCanvas::paintBackground(QPainter& painter) { painter.fillRect(rect(), appTheme().scaffoldBackground); }

void CroquisCanvas::paintDrawing(QPainter& painter) {
  // The first picture is asked for at the scale the page is shown at, not at the one before.
  if (!fitted_) return;
  CroquisPainter drawing = model_.painter();
  drawing.cache = &cache_;
  drawing.paint(painter);
}
