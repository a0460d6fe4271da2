#pragma once

#include <QString>

class BottomSheet;
class ProviderScope;
class QWidget;

// The estate import of one client: pick a JSON file, confirm, merge, see the
// summary. The sheet stays open after every outcome.
BottomSheet* showImportBiensModal(QWidget* context, ProviderScope& scope, const QString& clientId);
// The client import: pick a JSON file; every client of it is added at once.
BottomSheet* showImportClientsModal(QWidget* context, ProviderScope& scope);
