#include "shared/random.h"

#include <QRandomGenerator>
#include <QUuid>

namespace {
std::function<int(int)>& generator() {
  static std::function<int(int)> fn;
  return fn;
}
}  // namespace

int Random::nextInt(int max) {
  if (max <= 0) return 0;
  if (generator()) return generator()(max);
  return int(QRandomGenerator::global()->bounded(max));
}

void Random::setGenerator(std::function<int(int)> fn) { generator() = std::move(fn); }

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }
