#pragma once

#include <QString>

struct Client;

// How a client is named everywhere: persons ("Particulier", "Notaire") by
// surname and first name, organisations by company name, each falling back on
// the other, then "(sans nom)".
QString clientDisplayName(const Client& client);
