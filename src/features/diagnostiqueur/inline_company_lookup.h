#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "features/diagnostiqueur/company_search_service.h"
#include "shared/json.h"

// The look-up that runs while a company name is typed: 400 ms after the last
// change, from 2 characters. Only the answer to the latest request is shown;
// a failed request leaves the list as it was.
class InlineCompanyLookup : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDebounceMs = 400;

  explicit InlineCompanyLookup(QObject* parent = nullptr);
  InlineCompanyLookup(CompanySearchService service, QObject* parent = nullptr);

  // Call on every change of the company-name field.
  void setText(const QString& text);
  // Empties the list and forgets any pending request.
  void clear();
  // The raw company objects of the last answer.
  const Json& results() const { return results_; }
  bool isEmpty() const { return results_.empty(); }

 Q_SIGNALS:
  void resultsChanged();

 private:
  void send();
  CompanySearchService service_;
  QTimer timer_;
  QString text_;
  quint64 generation_ = 0;
  Json results_ = Json::array();
};
