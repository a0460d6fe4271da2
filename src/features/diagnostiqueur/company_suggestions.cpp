/*
 * Offers companies in a two-line pop-up under a line edit and reports the one picked. show() keeps
 * the array and fills the item model from it, each row carrying its array index under
 * Qt::UserRole. The completer's activated signal reads that index back, so picked() hands out the
 * whole company object and not the text of the row.
 */
#include "features/diagnostiqueur/company_suggestions.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStandardItemModel>

#include "features/diagnostiqueur/entreprise_result.h"

CompanySuggestions::CompanySuggestions(QLineEdit* field, Subtitle subtitle, QObject* parent)
    : QObject(parent), field_(field), subtitle_(std::move(subtitle)), model_(new QStandardItemModel(this)) {
  completer_ = new QCompleter(model_, this);
  // The rows already are the answer to a search, so the completer must not filter them again.
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  // Attached by setWidget, not setCompleter: picking must not write the list's text
  // into the field.
  completer_->setWidget(field);
  completer_->popup()->setObjectName("companySuggestions");
  connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this, [this](const QModelIndex& index) {
    const int row = index.data(Qt::UserRole).toInt();
    if (row < 0 || row >= static_cast<int>(companies_.size())) return;
    // A copy, because a receiver of picked() may call show(), which replaces companies_.
    const Json company = companies_[static_cast<size_t>(row)];
    completer_->popup()->hide();
    Q_EMIT picked(company);
  });
}

QAbstractItemView* CompanySuggestions::popup() const { return completer_->popup(); }

void CompanySuggestions::show(const Json& companies) {
  companies_ = companies.is_array() ? companies : Json::array();
  model_->clear();
  for (size_t i = 0; i < companies_.size(); ++i) {
    const Json& company = companies_[i];
    // Two lines: the name, then its number and town.
    auto* item = new QStandardItem(companyText(company, "nom_complet") + QChar(QChar::LineSeparator) +
                                   subtitle_(company));
    item->setData(static_cast<int>(i), Qt::UserRole);
    item->setEditable(false);
    model_->appendRow(item);
  }
  // An answer can arrive after the user has left the field; the list then stays closed.
  if (companies_.empty() || !field_->hasFocus()) {
    completer_->popup()->hide();
    return;
  }
  completer_->complete();
}
