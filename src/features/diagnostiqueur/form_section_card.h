#pragma once

#include <QFrame>
#include <QString>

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
};
