#pragma once

#include <QPointer>
#include <QWidget>

// A layer over the whole window of a widget (bottom sheets, full-screen pages): it
// follows the window's size, takes the focus, and Escape dismisses it.
class WindowOverlay : public QWidget {
  Q_OBJECT
 public:
  // The window that overlays for context cover.
  static QWidget* windowOf(QWidget* context);
  // Shows the overlay above everything else in the window.
  void present();

 protected:
  explicit WindowOverlay(QWidget* context);
  // Escape, the back control or a tap outside: closes without a result.
  virtual void dismiss() = 0;
  // Closes (and later deletes) the overlay and gives the focus back.
  void closeOverlay();

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> previousFocus_;
};
