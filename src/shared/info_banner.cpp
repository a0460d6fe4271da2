/*
 * A frame that paints its own rounded background and lays an icon beside a wrapped label. The
 * kind, set at construction, picks the background, the text colour and the icon, and the colours
 * are read from the current theme at each call. applyTheme pushes the text colour into the icon
 * and the label, while paintEvent asks for the background as it draws.
 */
#include "shared/info_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "shared/theme.h"
#include "shared/material_icons.h"
#include "shared/theme_color.h"
#include "shared/text_label.h"

// The icon and the label are made without a parent: adding them to the row, already installed on
// this frame, makes the frame their owner.
InfoBanner::InfoBanner(const QString& text, BannerKind kind, QWidget* parent)
    : QFrame(parent), kind_(kind), icon_(new QLabel), label_(new TextLabel) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  icon_->setFixedSize(18, 18);
  label_->setWordWrap(true);
  label_->setProperty("bannerText", true);  // its size from the application's style sheet
  label_->setTextFormat(Qt::RichText);
  label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(label_, 1, Qt::AlignTop);
  setText(text);
  applyTheme();
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &InfoBanner::applyTheme);
}

void InfoBanner::setText(const QString& text) {
  // The raw text is kept for text(). For the label, escaping comes before the line breaks are put
  // in; the other way round, the break tags would be escaped and shown.
  text_ = text;
  // Rich text only to get the line height; the text itself is shown as typed.
  label_->setText(QString("<div style=\"line-height: 140%\">%1</div>")
                      .arg(text.toHtmlEscaped().replace('\n', "<br>")));
  setAccessibleName(text);
}

QColor InfoBanner::background() const {
  const AppTheme& t = appTheme();
  switch (kind_) {
    case BannerKind::warning: return t.semantic.warningContainer;
    case BannerKind::success: return t.semantic.successContainer;
    case BannerKind::info: break;
  }
  return withOpacity(t.scheme.primary, 0.10);
}

QColor InfoBanner::foreground() const {
  const AppTheme& t = appTheme();
  switch (kind_) {
    case BannerKind::warning: return t.semantic.onWarningContainer;
    case BannerKind::success: return t.semantic.onSuccessContainer;
    case BannerKind::info: break;
  }
  return t.scheme.onSurface;
}

// A warning shares the icon of an information; only the colours tell them apart.
QString InfoBanner::iconName() const { return kind_ == BannerKind::success ? "check_circle_outline" : "info_outline"; }

void InfoBanner::applyTheme() {
  icon_->setPixmap(MaterialIcons::pixmap(iconName(), 18, foreground()));
  // palette() is changed as a copy, so it must be set back on the label to count.
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, foreground());
  label_->setPalette(palette);
  // The background is stored nowhere; this repaint makes paintEvent fetch the new one.
  update();
}

void InfoBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 12, 12);
  p.fillPath(box, background());
}
