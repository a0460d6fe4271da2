/*
 * Sends one message through a library loaded on demand, turning a thrown exception into a returned
 * error text, so callers only check whether it is empty.
 */
#include "services/smtp_transfer.h"

#include <exception>

#include "platform/on_demand_library.h"
#include "platform/error_text.h"

extern "C" {
using SmtpSend = void(const SmtpTransfer&, QString* error);
}

QString sendSmtpTransfer(const SmtpTransfer& transfer) {
  try {
    QString error;
    onDemandFunction<SmtpSend>("tarvelinko_smtp", "tarvelinko_smtp_send")(transfer, &error);
    return error;
  } catch (const std::exception& error) {
    return QStringLiteral("Envoi SMTP impossible : ") + userErrorText(error);
  }
}
