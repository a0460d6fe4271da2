#include "platform/room_plan_service.h"

std::optional<QString> roomPlanErrorMessage(const QString& method, const QString& code, const QString& message) {
  const QString cause = message.isEmpty() ? code : message;
  if (method == QLatin1String("openUsdz")) {
    if (code == QLatin1String("not_found"))
      return QStringLiteral("Le modèle 3D de ce scan est introuvable (rescannez la pièce).");
    return QStringLiteral("Vue 3D impossible : ") + cause;
  }
  if (code == QLatin1String("cancelled")) return std::nullopt;
  if (code == QLatin1String("LIDAR_NOT_AVAILABLE"))
    return QStringLiteral("Votre appareil ne dispose pas de capteur LiDAR. Utilisez une autre méthode de mesure.");
  if (code == QLatin1String("IOS_VERSION")) return QStringLiteral("Le scan LiDAR nécessite iOS 16 ou plus récent.");
  if (code == QLatin1String("SCAN_FAILED"))
    return (message.isEmpty() ? QStringLiteral("Le scan a échoué.") : message) +
           QStringLiteral(" Éloignez-vous un peu, éclairez la pièce et réessayez.");
  return QStringLiteral("Scan impossible : ") + cause;
}

QVariant RoomPlanService::invoke(const QString& method, const QVariantMap& arguments) {
  if (!channel_)
    throw PlatformChannelError(QStringLiteral("unavailable"),
                               QStringLiteral("aucun scanner de pièce n'est installé sur cet ordinateur."));
  return channel_->invokeMethod(method, arguments);
}

std::optional<QVariantMap> RoomPlanService::startScan(const QString& titre) {
  QVariant answer;
  try {
    answer = invoke(QStringLiteral("startScan"), {{"titre", titre}});
  } catch (const PlatformChannelError& error) {
    const auto text = roomPlanErrorMessage(QStringLiteral("startScan"), error.code, error.message);
    if (!text) return std::nullopt;
    throw std::runtime_error(text->toStdString());
  }
  if (!answer.isValid() || answer.isNull()) return std::nullopt;
  if (answer.typeId() == QMetaType::QVariantMap) return answer.toMap();
  if (answer.typeId() != QMetaType::QVariantHash)
    throw std::runtime_error("Scan impossible : réponse du scanner illisible.");
  const QVariantHash hash = answer.toHash();
  QVariantMap map;
  for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
  return map;
}

void RoomPlanService::openUsdz(const QString& path) {
  try {
    invoke(QStringLiteral("openUsdz"), {{"path", path}});
  } catch (const PlatformChannelError& error) {
    throw std::runtime_error(roomPlanErrorMessage(QStringLiteral("openUsdz"), error.code, error.message)->toStdString());
  }
}
