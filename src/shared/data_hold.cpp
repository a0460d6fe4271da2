/*
 * Holds a process-wide flag under which commits and file writes are refused, except on a thread
 * that has a Restoring object alive.
 */
#include "shared/data_hold.h"

#include <atomic>
#include <stdexcept>

namespace {

// Read by the commits of every thread.
std::atomic_bool dataHeld{false};
// Per thread, so the exemption of the restoring thread does not let other threads write meanwhile.
thread_local bool restoring = false;

}  // namespace

bool DataHold::held() { return dataHeld.load(); }
void DataHold::hold() { dataHeld.store(true); }
void DataHold::release() { dataHeld.store(false); }
bool DataHold::refusesCommits() { return !restoring && dataHeld.load(); }

DataHold::Restoring::Restoring() { restoring = true; }
DataHold::Restoring::~Restoring() { restoring = false; }

QString DataHold::refusedText() { return QStringLiteral("Données en cours de restauration : rien n'est enregistré."); }

void DataHold::refuseFileWrites() {
  if (refusesCommits()) throw std::runtime_error(refusedText().toStdString());
}
