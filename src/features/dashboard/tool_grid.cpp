/*
 * Places child tiles in a grid whose column count follows the width. heightForWidth and place
 * share columnsFor and tileWidth, so the height asked of the parent layout matches the rows laid
 * out; adding a tile or resizing places them all again.
 */
#include "features/dashboard/tool_grid.h"

#include <QResizeEvent>

#include <cmath>

namespace {

double tileWidth(int width, int columns) {
  return (width - ToolGrid::kSpacing * (columns - 1)) / double(columns);
}

}  // namespace

ToolGrid::ToolGrid(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ToolGrid::addTile(QWidget* tile) {
  if (tile->parentWidget() != this) tile->setParent(this);
  tiles_.append(tile);
  place();
  updateGeometry();
}

int ToolGrid::columnsFor(int width) {
  // At 600 px, 600 / 140 rounds up to 5 columns, each (600 - 32) / 5 = 113.6 px wide.
  return qMax(1, int(std::ceil(width / double(kMaxTileWidth + kSpacing))));
}

int ToolGrid::heightForWidth(int width) const {
  if (tiles_.isEmpty() || width <= 0) return 0;
  const int columns = columnsFor(width);
  // Division rounded up: 7 tiles in 5 columns take (7 + 4) / 5 = 2 rows.
  const int rows = int((tiles_.size() + columns - 1) / columns);
  const double tileHeight = tileWidth(width, columns) / kAspectRatio;
  return int(std::ceil(rows * tileHeight + (rows - 1) * kSpacing));
}

QSize ToolGrid::sizeHint() const {
  const int width = 4 * kMaxTileWidth + 3 * kSpacing;
  return {width, heightForWidth(width)};
}

QSize ToolGrid::minimumSizeHint() const { return {kMaxTileWidth, 0}; }

void ToolGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void ToolGrid::place() {
  if (tiles_.isEmpty() || width() <= 0) return;
  const int columns = columnsFor(width());
  const double w = tileWidth(width(), columns);
  const double h = w / kAspectRatio;
  for (qsizetype i = 0; i < tiles_.size(); ++i) {
    const int row = int(i / columns), column = int(i % columns);
    // Rounds each position from the exact width, so rounding errors do not add up across columns.
    const int x = int(std::round(column * (w + kSpacing)));
    const int y = int(std::round(row * (h + kSpacing)));
    tiles_[i]->setGeometry(x, y, int(std::round(w)), int(std::round(h)));
  }
}
