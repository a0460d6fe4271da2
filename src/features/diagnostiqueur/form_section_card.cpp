/*
 * Builds a titled card whose content folds away under a clickable header. The content can be
 * supplied as a function that runs only when the section is first open, which spares the cost of
 * sections nobody unfolds. Opening goes through setExpanded(), which fills before it shows; only a
 * header click emits toggled().
 */
#include "features/diagnostiqueur/form_section_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <utility>

#include "shared/theme.h"
#include "shared/material_icons.h"

FormSectionCard::FormSectionCard(const QString& key, const QString& title, const QString& icon, bool expanded,
                                 QWidget* parent)
    : QFrame(parent), key_(key) {
  setProperty("card", true);
  setObjectName("section_" + key);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  header_ = new QWidget(this);
  header_->setCursor(Qt::PointingHandCursor);
  // The header is a plain QWidget without a click signal, so its mouse events are caught in
  // eventFilter().
  header_->installEventFilter(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(16, 12, 12, 12);
  row->setSpacing(12);
  auto* iconLabel = new QLabel(header_);
  iconLabel->setPixmap(MaterialIcons::pixmap(icon, 22, appTheme().scheme.primary));
  row->addWidget(iconLabel);
  title_ = new QLabel(title, header_);
  title_->setProperty("textStyle", "titleSmall");
  row->addWidget(title_, 1);
  arrow_ = new QLabel(header_);
  row->addWidget(arrow_);
  col->addWidget(header_);

  content_ = new QWidget(this);
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(16, 0, 16, 16);
  contentLayout_->setSpacing(10);
  col->addWidget(content_);
  // Comes last because it uses the content and the arrow made above. No fill function is set yet,
  // so an open section is filled by fillOnFirstOpen().
  setExpanded(expanded);
}

void FormSectionCard::setTitle(const QString& title) { title_->setText(title); }
QString FormSectionCard::title() const { return title_->text(); }
// Asks for the section's own hidden flag: isVisible() would also be false while a parent is not
// shown yet.
bool FormSectionCard::expanded() const { return !content_->isHidden(); }

void FormSectionCard::fillOnFirstOpen(std::function<void(QVBoxLayout*)> make) {
  fill_ = std::move(make);
  if (expanded()) fill();
}

void FormSectionCard::fill() {
  // The function is taken out before it runs, so it runs once even if it expands the section
  // again.
  if (const auto pending = std::exchange(fill_, nullptr)) pending(contentLayout_);
}

void FormSectionCard::setExpanded(bool expanded) {
  if (expanded) fill();
  content_->setVisible(expanded);
  arrow_->setPixmap(MaterialIcons::pixmap(expanded ? "expand_less" : "expand_more", 22,
                                          appTheme().scheme.onSurfaceVariant));
}

bool FormSectionCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Toggled before the signal so that listeners receive the new state.
    toggle();
    Q_EMIT toggled(key_, expanded());
    return true;
  }
  return QFrame::eventFilter(watched, event);
}
