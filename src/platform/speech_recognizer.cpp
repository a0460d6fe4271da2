#include "platform/speech_recognizer.h"

QString speechErrorMessage(const QString& code) {
  if (code == "error_audio_error")
    return "Micro indisponible : vérifiez le micro dans les réglages du système et qu'aucun autre programme ne "
           "l'utilise.";
  if (code == "error_insufficient_permissions")
    return "Reconnaissance vocale refusée : la clé du fournisseur d'IA manque ou n'est pas acceptée "
           "(Réglages → Intelligence Artificielle).";
  if (code == "error_network")
    return "Reconnaissance vocale : problème réseau, le service n'a pas répondu — vérifiez la connexion et "
           "réessayez.";
  if (code == "error_no_match") return "Rien n'a été reconnu — parlez plus près du micro et réessayez.";
  if (code == "error_speech_timeout") return "Aucune parole entendue — réessayez.";
  if (code == "error_server")
    return "Reconnaissance vocale : le service de transcription a répondu par une erreur — réessayez dans un "
           "instant.";
  if (code == "error_answer_too_large")
    return "Reconnaissance vocale : la réponse du service est trop volumineuse — dictez un passage plus court et "
           "réessayez.";
  if (code == "error_unavailable")
    return "Dictée indisponible : le fournisseur d'IA choisi ne transcrit pas la voix (OpenAI ou Mistral le font, "
           "Réglages → Intelligence Artificielle).";
  if (code == "error_settings_timeout")
    return "Dictée indisponible : le trousseau n'a pas donné le fournisseur d'IA à temps — réessayez.";
  return "Reconnaissance vocale : erreur inattendue du moteur — réessayez.";
}
