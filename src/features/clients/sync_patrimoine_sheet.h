#pragma once

class BottomSheet;
class QWidget;

// The estate synchronisation sheet of the clients list. The exchange through
// the cloud drive is not connected here yet: its two buttons only say so.
BottomSheet* showSyncPatrimoineModal(QWidget* context);
