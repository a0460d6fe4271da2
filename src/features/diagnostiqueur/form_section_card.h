#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A card of the diagnostician form: its header (icon, title, arrow) opens and
// closes it; the content is shown only while it is open.
class FormSectionCard : public QFrame {
  Q_OBJECT
 public:
  FormSectionCard(const QString& key, const QString& title, const QString& icon, bool expanded,
                  QWidget* parent = nullptr);

  const QString& key() const { return key_; }
  QWidget* content() const { return content_; }
  QVBoxLayout* contentLayout() const { return contentLayout_; }
  void setTitle(const QString& title);
  QString title() const;
  bool expanded() const;
  void setExpanded(bool expanded);
  void toggle() { setExpanded(!expanded()); }
  // Fills the content when the card first opens (at once if it is open): a card left
  // closed makes none of its widgets, which the page would style as it opens.
  void fillOnFirstOpen(std::function<void(QVBoxLayout* content)> make);
  // Fills it now if it is still waiting (its widgets are wanted while it is closed).
  void fill();
  QWidget* header() const { return header_; }

 Q_SIGNALS:
  void toggled(const QString& key, bool expanded);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString key_;
  QWidget* header_;
  QLabel* title_;
  QLabel* arrow_;
  QWidget* content_;
  QVBoxLayout* contentLayout_;
  std::function<void(QVBoxLayout*)> fill_;
};
