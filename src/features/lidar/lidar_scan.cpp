/*
 * Runs a room scan for the given widget and, when walls were found, pushes the result route with
 * the scan as its argument. The ways out before that leave the user in place: an unsupported
 * device gets a dialog, an empty answer ends in silence, and a scan without walls gets a message.
 */
#include "features/lidar/lidar_scan.h"

#include <QWidget>

#include "shared/navigation/router.h"
#include "features/lidar/lidar_scan_map.h"
#include "platform/platform.h"
#include "platform/room_plan_service.h"
#include "shared/confirm_dialog.h"
#include "shared/json_variant.h"
#include "shared/snack_bar.h"
#include "platform/error_text.h"

void lancerScanLidar(QWidget* context, const QString& missionId, const QString& pieceId, const QString& nom) {
  if (!context) return;
  RoomPlanService& service = Platform::roomPlan();
  if (!service.isSupported()) {
    if (context->isVisible())
      showInfoDialog(context, QStringLiteral("LiDAR non disponible"),
                     QStringLiteral("Votre appareil ne dispose pas de capteur LiDAR. Utilisez une autre méthode de "
                                    "mesure."));
    return;
  }
  try {
    const std::optional<QVariantMap> answer = service.startScan(nom);
    if (!answer || answer->isEmpty()) return;
    const Json scan = jsonFromVariant(*answer);
    // An absent nb_murs also reads as 0 here, so such a scan is turned down even if it lists
    // walls.
    if (lidar::number(scan, "nb_murs") == 0) {
      SnackBar::showMessage(context, QStringLiteral("Aucun mur détecté. Reculez pour cadrer les murs, éclairez la "
                                                    "pièce et relancez le scan."));
      return;
    }
    if (Router* router = Router::of(context))
      router->push("/missions/" + missionId + "/mesurage/lidar-resultat/" + pieceId, variantFromJson(scan));
  } catch (const std::exception& e) {
    QString text = userErrorText(e);
    // Removes the 11 characters of the leading "Exception: " so that only the message itself is
    // shown.
    if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
    SnackBar::showMessage(context, text, 4000);
  }
}
