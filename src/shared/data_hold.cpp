#include "shared/data_hold.h"

#include <atomic>

namespace {

// Read by the commits of every thread.
std::atomic_bool dataHeld{false};
thread_local bool restoring = false;

}  // namespace

bool DataHold::held() { return dataHeld.load(); }
void DataHold::hold() { dataHeld.store(true); }
void DataHold::release() { dataHeld.store(false); }
bool DataHold::refusesCommits() { return !restoring && dataHeld.load(); }

DataHold::Restoring::Restoring() { restoring = true; }
DataHold::Restoring::~Restoring() { restoring = false; }
