#include "shared/sheet_header.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shared/icon_circle.h"

SheetHeader::SheetHeader(const QString& icon, ThemeColor color, const QString& title, const QString& subtitle,
                         QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), subtitle_(new QLabel(subtitle)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new IconCircle(icon, std::move(color), 32, 0.12), 0, Qt::AlignHCenter);
  column->addSpacing(12);
  title_->setProperty("sheetText", "title");
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  column->addWidget(title_);
  column->addSpacing(4);
  subtitle_->setProperty("muted", true);
  subtitle_->setProperty("sheetText", "subtitle");
  subtitle_->setAlignment(Qt::AlignCenter);
  subtitle_->setWordWrap(true);
  column->addWidget(subtitle_);
}

QString SheetHeader::title() const { return title_->text(); }
QString SheetHeader::subtitle() const { return subtitle_->text(); }
