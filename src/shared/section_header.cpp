#include "shared/section_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include "shared/text_label.h"

SectionHeader::SectionHeader(const QString& title, const QList<QWidget*>& trailing, QWidget* parent)
    : QWidget(parent), title_(new TextLabel(title)), row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(0, 8, 0, 8);
  row_->setSpacing(8);
  title_->setProperty("sectionHeader", true);
  title_->setWordWrap(true);
  title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row_->addWidget(title_, 1);
  for (QWidget* w : trailing) addTrailing(w);
}

void SectionHeader::addTrailing(QWidget* widget) { row_->addWidget(widget, 0, Qt::AlignVCenter); }

QString SectionHeader::title() const { return title_->text(); }

void SectionHeader::setTitle(const QString& title) { title_->setText(title); }
