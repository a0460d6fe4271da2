#include "features/lidar/lidar_scan.h"

#include <QPointer>
#include <QWidget>

#include "shared/confirm_dialog.h"

void lancerScanLidar(QWidget* context, const QString&, const QString&, const QString&) {
  if (!context || !context->isVisible()) return;
  showInfoDialog(context, QStringLiteral("LiDAR non disponible"),
                 QStringLiteral("Votre appareil ne dispose pas de capteur LiDAR. Utilisez une autre méthode de mesure."));
}
