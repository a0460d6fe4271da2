#pragma once

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

// One stored photo as a square thumbnail (64 px unless told). A click opens it in a zoomable view; a
// long press (or the context menu) asks "Supprimer cette photo ?" and, when confirmed,
// calls onDelete: the caller removes the path from its record and decides about the
// file. A photo whose file is missing takes no space.
class PhotoThumb : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 64;
  static constexpr int kLongPressMs = 500;

  PhotoThumb(const QString& storedPath, std::function<void()> onDelete, QWidget* parent = nullptr)
      : PhotoThumb(storedPath, std::move(onDelete), kSize, parent) {}
  PhotoThumb(const QString& storedPath, std::function<void()> onDelete, int side, QWidget* parent = nullptr);
  QString storedPath() const { return storedPath_; }
  bool hasPhoto() const { return !thumbnail_.isNull(); }
  QSize sizeHint() const override;

  void openViewer();
  void askDelete();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int side_;
  QString storedPath_;
  QString file_;
  std::function<void()> onDelete_;
  QPixmap thumbnail_;
  QTimer longPress_;
  bool longPressed_ = false;
};
