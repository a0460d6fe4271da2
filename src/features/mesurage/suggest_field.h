#pragma once

#include <QStringList>
#include <QWidget>

class ChipWrap;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;

// A text field with a strip of suggestion chips below it while it has the keyboard:
// every suggestion for an empty text, else those that contain the text without regard
// to case. A chip puts its text into the field. changed() tells every change.
class SuggestField : public QWidget {
  Q_OBJECT
 public:
  SuggestField(const QString& hint, const QStringList& suggestions, const QString& text = {},
               QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return line_; }
  QString text() const;
  // The suggestions the strip shows now (whether or not it is visible).
  QStringList shownSuggestions() const;
  bool stripVisible() const;
  void setSuggestions(const QStringList& suggestions);

 Q_SIGNALS:
  void changed(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  QStringList suggestions_;
  QStringList shown_;
  QLineEdit* line_;
  QScrollArea* strip_;
  QWidget* chips_;
  QHBoxLayout* row_;
};
