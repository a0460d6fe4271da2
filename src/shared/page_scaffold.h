#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

struct AppTheme;
class ElidedLabel;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QScrollArea;
class ScrollArea;
class QScrollBar;

// The frame of a page: an app bar (back arrow when the page can go back, title,
// actions on the right), the body, and an optional bottom bar.
class PageScaffold : public QWidget {
  Q_OBJECT
 public:
  explicit PageScaffold(const QString& title = {}, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  // A small line under the title; hidden when empty.
  void setSubtitle(const QString& subtitle);
  QString subtitle() const;

  // An icon button (Material Icons name) at the right of the app bar, in the
  // text colour or in a colour of the theme (the danger colour of a deletion).
  QToolButton* addAction(const QString& iconName, const QString& tooltip,
                         std::function<QColor(const AppTheme&)> colour = {});
  void addActionWidget(QWidget* widget);

  // The page content. A scrolled body scrolls vertically inside the page.
  // Buttons given float over its bottom right corner and do not scroll.
  void setBody(QWidget* body, bool scrolled = false, const QList<QPushButton*>& floating = {});
  QWidget* body() const { return body_; }
  // Where the next scrolled body is best made: inside the scroll area that will show it.
  // A body laid out before it is moved is styled again, widget by widget, at each move.
  QWidget* scrolledBodyParent();
  // A scrolled body back at its top, as a page just made shows it.
  void scrollToTop();
  // A body of one centred message (an error, nothing to show).
  QLabel* setBodyMessage(const QString& text);
  // A body of one centred line with a filled button under it: a list with nothing yet.
  QPushButton* setBodyPrompt(const QString& text, const QString& buttonLabel);
  void setBottomBar(QWidget* bar);

  // What the back arrow does; by default it closes the page through the router.
  void setBackHandler(std::function<void()> handler) { backHandler_ = std::move(handler); }
  QToolButton* backButton() const { return back_; }
  // What the back arrow does, for the other ways back (keyboard, mouse back button).
  void goBack();
  // Another icon for the back button ("close" for a form that saves as it goes).
  void setBackIcon(const QString& iconName, const QString& tooltip);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

  // Brings a scroll bar whose content is being rebuilt back to value once its range allows.
  static void keepScrollAt(QScrollBar* bar, int value);

 private:
  void refreshBack();
  void restyleIcons();

  QWidget* appBar_;
  QHBoxLayout* actionsLayout_;
  QToolButton* back_;
  ElidedLabel* title_;
  QLabel* subtitle_;
  QVBoxLayout* layout_;
  QPointer<QWidget> body_;
  QPointer<QWidget> bodyHolder_;
  QPointer<QScrollArea> scroll_;
  // The scroll area of scrolledBodyParent(), hidden until setBody() shows it.
  QPointer<ScrollArea> nextScroll_;
  QPointer<QWidget> bottomBar_;
  struct IconButton {
    QToolButton* button;
    QString name;
    std::function<QColor(const AppTheme&)> colour;  // the text colour when empty
  };
  QList<IconButton> iconButtons_;
  std::function<void()> backHandler_;
};
