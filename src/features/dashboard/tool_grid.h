#pragma once

#include <QList>
#include <QWidget>

// Tiles in as many equal columns as fit tiles at most 132 px wide, each a
// little wider than tall.
class ToolGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxTileWidth = 132;
  static constexpr int kSpacing = 8;
  static constexpr double kAspectRatio = 1.05;

  explicit ToolGrid(QWidget* parent = nullptr);
  void addTile(QWidget* tile);
  const QList<QWidget*>& tiles() const { return tiles_; }
  static int columnsFor(int width);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  QList<QWidget*> tiles_;
};
