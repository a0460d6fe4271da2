#include "shared/data_hold.h"

namespace {

bool dataHeld = false;

}  // namespace

bool DataHold::held() { return dataHeld; }
void DataHold::hold() { dataHeld = true; }
void DataHold::release() { dataHeld = false; }
