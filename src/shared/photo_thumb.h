#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

// One stored photo as a square thumbnail (64 px unless told). The picture is decoded
// once at that size, off the window's thread, and kept by file, modification time and
// size; until then a placeholder shows. A click opens it in a zoomable view, decoded
// the same way at the view's size; a long
// press (or the context menu) asks "Supprimer cette photo ?" and, when confirmed,
// calls onDelete: the caller removes the path from its record and decides about the
// file. A photo whose file is missing takes no space; one that does not decode, or
// whose size is beyond the limits, shows "Photo illisible" in its square.
class PhotoThumb : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 64;
  static constexpr int kLongPressMs = 500;

  PhotoThumb(const QString& storedPath, std::function<void()> onDelete, QWidget* parent = nullptr)
      : PhotoThumb(storedPath, std::move(onDelete), kSize, parent) {}
  PhotoThumb(const QString& storedPath, std::function<void()> onDelete, int side, QWidget* parent = nullptr);
  QString storedPath() const { return storedPath_; }
  // The file is there: the thumbnail takes its place, decoded or not yet.
  bool hasPhoto() const { return present_; }
  // The picture is decoded and shown (false while the placeholder shows).
  bool isDecoded() const { return !thumbnail_.isNull(); }
  // The file is there but is no picture, or one beyond the limits.
  bool isUnreadable() const { return unreadable_; }
  QSize sizeHint() const override;

  void openViewer();
  void askDelete();

  // How many pictures were decoded for thumbnails since the start, for tests.
  static int decodeCount();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void setPicture(const QImage& image);

  int side_;
  QString storedPath_;
  QString file_;
  QString key_;
  bool present_ = false;
  bool unreadable_ = false;
  std::function<void()> onDelete_;
  QPixmap thumbnail_;
  QTimer longPress_;
  bool longPressed_ = false;
};
