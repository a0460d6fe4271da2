/*
 * Turns exceptions into the French text shown to the user. userErrorText() asks libraryText()
 * whether the type is one it knows from the standard library or the JSON reader: if so, a fixed
 * sentence is returned and the original text is logged; otherwise what() is shown as it stands.
 * errorText() and errorLine() go through it.
 */
#include "platform/error_text.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <any>
#include <functional>
#include <future>
#include <new>
#include <optional>
#include <regex>
#include <system_error>
#include <typeinfo>
#include <variant>

namespace {

// A failure that only a fault of the program can cause: nothing the user can change.
QString programFault() {
  return QStringLiteral("Erreur interne du programme : réessayez ; si elle persiste, redémarrez l'application.");
}

// Completes a lower-case cause: "accès refusé" becomes "Accès refusé."
QString sentence(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text + '.';
}

std::optional<QString> libraryText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return QStringLiteral("Mémoire insuffisante : fermez d'autres programmes puis réessayez.");
  // The cast also catches derived types such as std::filesystem::filesystem_error.
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    const std::error_code code = system->code();
    // Only these categories carry errno values; in another, such as that of iostreams, the same
    // number means something else.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
      return sentence(systemErrorText(code.value()));
    return QStringLiteral("Opération sur le disque impossible : réessayez.");
  }
  if (dynamic_cast<const nlohmann::json::exception*>(&e))
    return QStringLiteral("Données illisibles : leur format n'est pas celui attendu.");
  // Our own code throws std::invalid_argument with French sentences; the standard
  // conversions (std::stoi, std::stod …) name themselves.
  if (typeid(e) == typeid(std::invalid_argument) && QByteArray(e.what()).startsWith("sto")) return programFault();
  // Exact types, unlike the casts above: a class derived from std::out_of_range keeps its own
  // message, and std::bad_any_cast needs its own entry although it derives from std::bad_cast.
  const std::type_info& type = typeid(e);
  if (type == typeid(std::out_of_range) || type == typeid(std::length_error) || type == typeid(std::bad_cast) ||
      type == typeid(std::bad_optional_access) || type == typeid(std::bad_variant_access) ||
      type == typeid(std::bad_function_call) || type == typeid(std::bad_any_cast) || type == typeid(std::future_error) ||
      type == typeid(std::regex_error) || type == typeid(std::bad_typeid) || type == typeid(std::bad_exception))
    return programFault();
  return std::nullopt;
}

}  // namespace

QString userErrorText(const std::exception& error) {
  const std::optional<QString> shown = libraryText(error);
  if (!shown) return QString::fromUtf8(error.what());
  qWarning().noquote() << "failure:" << typeid(error).name() << QString::fromUtf8(error.what());
  return *shown;
}

QString errorText(std::exception_ptr error) {
  try {
    // The pointer must not be null: rethrowing a null one is undefined.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return userErrorText(e);
  } catch (...) {
    return QStringLiteral("Erreur inconnue");
  }
}

QString errorLine(const std::exception& error) { return QStringLiteral("Erreur : ") + userErrorText(error); }

// toStdString() gives UTF-8, which userErrorText() reads back with fromUtf8().
std::runtime_error failure(const QString& message) { return std::runtime_error(message.toStdString()); }
