#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpacerItem;

// The one input for a number, on every screen. It takes "," or "." as the decimal
// point, keeps the text as it is typed, and hands on a value only when the text reads
// as a number within its bounds; otherwise a French message under the field says why
// and the value from before the typing began is handed back (so that "150", on the way
// to a refused "1500", is not what stays). An empty text is "no value" unless the field
// is required.
// A value set by the page (a refresh) never replaces the text of the field being typed in.
class NumberField : public QWidget {
  Q_OBJECT
 public:
  // What the number is; each kind has its physical bounds.
  enum class Kind {
    Length,     // m, 0 to 1,000
    CeilingHeight,  // m, 1 to 10: a dwelling's height under its ceilings
    Surface,    // m², 0 to 100,000
    Levels,     // whole, 1 to 200
    Year,       // whole, 1000 to 2100
    Percent,    // 0 to 100
    Count,      // whole, 0 to 100,000
    Money,      // €, 0 to 10,000,000
    Thickness,  // cm or mm, 0 to 10,000
    Measure,    // any other quantity that is never negative, 0 to 1,000,000,000
  };
  struct Bounds {
    double min = 0;
    double max = 0;
    bool whole = false;
  };
  static Bounds bounds(Kind kind);

  // name goes to the line edit (what tests and focus follow).
  explicit NumberField(Kind kind, const QString& name = {}, QWidget* parent = nullptr);
  ~NumberField() override;

  QLineEdit* lineEdit() const { return edit_; }
  // Made the first time a message is shown; null until then.
  QLabel* messageLabel() const { return message_; }
  QString text() const;
  // The message shown under the field; empty while the text is right.
  QString message() const;

  // Bounds other than the kind's (a range the form asks for).
  void setRange(double min, double max);
  void setWhole(bool whole);
  // An empty text is refused with a message instead of being "no value".
  void setRequired(bool required);
  void setPlaceholderText(const QString& text);
  // A unit shown after the field ("m", "m²").
  void setUnit(const QString& unit);
  // Readings typed by the laser metre are turned into numbers as they come.
  void acceptLaserReadings();

  // The value of the text as it stands (none when empty or refused).
  std::optional<double> value() const;
  // The page shows a stored value, with a decimal comma: ignored while the user types in the field.
  void setValue(std::optional<double> value);
  // The same with the page's own text form of it ("1.02" is shown "1,02").
  void setText(const QString& text);
  // Text the user chose by other means (a button): shown even while the field has focus,
  // then handed on as if typed.
  void fill(const QString& text);
  // Puts back text the user typed (a page built again while they typed); hands nothing on.
  void restoreTypedText(const QString& text, int cursor);
  // Empty as made, even while it has the focus: no text, no message, no typing under way
  // (a form used again for a new element); hands nothing on.
  void clear();

  // The first field under root whose text is refused (its message shown), if any.
  static NumberField* firstRefused(const QWidget* root);

  // The shortest text of a value as pages keep it ("9.5", "20"; none: empty); the field
  // shows it with a comma.
  static QString textOf(double value);
  static QString textOf(std::optional<double> value);

 Q_SIGNALS:
  // The user's text now reads as this value (none: emptied).
  void valueEdited(std::optional<double> value);

 protected:
  bool event(QEvent* event) override;

 private:
  struct Reading {
    std::optional<double> value;
    QString message;
  };
  Reading read(const QString& text) const;
  static int messageLineHeight();
  void edited();
  void showMessage(const QString& message);

  QLineEdit* edit_;
  QHBoxLayout* row_;
  // The message's line is kept under the field from the start, empty until a message is
  // first shown; most fields never show one.
  QSpacerItem* messageLine_;
  QLabel* message_ = nullptr;
  QLabel* unit_ = nullptr;  // made when a unit is set
  Bounds bounds_;
  bool required_ = false;
  bool laser_ = false;
  QString shownText_;  // the text before the edit being handled
  // While the user types in the field: the value its text had when they began
  // (known: that text was a right one).
  struct Session {
    std::optional<double> before;
    bool known = false;
  };
  std::optional<Session> session_;
  std::optional<double> handed_;  // the value last handed on
};
