/*
 * Waits for a pause in typing, asks the service for matching companies and publishes its answer
 * through resultsChanged(). Each setText() and clear() raises generation_, which makes any answer
 * still on its way stale.
 */
#include "features/diagnostiqueur/inline_company_lookup.h"

InlineCompanyLookup::InlineCompanyLookup(QObject* parent)
    : InlineCompanyLookup(CompanySearchService(), parent) {}

InlineCompanyLookup::InlineCompanyLookup(CompanySearchService service, QObject* parent)
    : QObject(parent), service_(std::move(service)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kDebounceMs);
  connect(&timer_, &QTimer::timeout, this, &InlineCompanyLookup::send);
}

void InlineCompanyLookup::setText(const QString& text) {
  timer_.stop();
  text_ = text.trimmed();
  ++generation_;
  // The length is counted after trimming, so " a " is too short.
  if (text_.size() < 2) {
    if (!results_.empty()) {
      results_ = Json::array();
      Q_EMIT resultsChanged();
    }
    return;
  }
  timer_.start();
}

void InlineCompanyLookup::clear() {
  timer_.stop();
  ++generation_;
  results_ = Json::array();
  Q_EMIT resultsChanged();
}

void InlineCompanyLookup::send() {
  const quint64 generation = generation_;
  // The number copied at sending is compared on arrival: sent at 4, dropped if a keystroke has
  // made it 5.
  service_.inlineLookup(text_, this, [this, generation](std::optional<Json> results) {
    if (generation != generation_ || !results) return;
    results_ = std::move(*results);
    Q_EMIT resultsChanged();
  });
}
