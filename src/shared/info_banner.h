#pragma once

#include <QFrame>
#include <QString>

class QLabel;

enum class BannerKind { info, warning, success };

// A rounded box with an icon and a short text: information, warning or success.
class InfoBanner : public QFrame {
  Q_OBJECT
 public:
  explicit InfoBanner(const QString& text, BannerKind kind = BannerKind::info, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  BannerKind kind() const { return kind_; }
  QColor background() const;
  QColor foreground() const;
  QString iconName() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();
  QString text_;
  BannerKind kind_;
  QLabel* icon_;
  QLabel* label_;
};
