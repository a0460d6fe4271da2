#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class BottomSheet;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The content of a search sheet: a header, a search field that searches 500 ms
// after the last keystroke from 3 characters, a loading indicator and the result
// cards. Subclasses run the search and turn results into cards.
class SearchSheet : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDebounceMs = 500;
  static constexpr int kMinChars = 3;

  QLineEdit* field() const { return field_; }
  bool loading() const { return loading_; }
  // The result cards shown, in order.
  QList<QWidget*> cards() const { return cards_; }
  // Shows this content in a bottom sheet over the window of context, at 85 % of its height.
  BottomSheet* present(QWidget* context);
  // Closes the sheet (when presented).
  void finish();
  // At least the height the sheet opens at.
  QSize sizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  SearchSheet(const QString& title, const QString& subtitle, const QString& fieldLabel, const QString& hint,
              const QString& loadingText, QWidget* parent = nullptr);
  // Runs the search; the subclass calls showResults() with the cards when it completes.
  virtual void search(const QString& query) = 0;
  void showResults(const QList<QWidget*>& cards);
  // A result card: title, subtitle, an arrow; clicking runs onPick.
  QWidget* makeCard(const QString& title, const QString& subtitle, std::function<void()> onPick);

 private:
  void onTimer();
  QLineEdit* field_;
  QWidget* loadingRow_;
  QVBoxLayout* list_;
  QList<QWidget*> cards_;
  QTimer timer_;
  bool loading_ = false;
  QPointer<BottomSheet> sheet_;
};
