#include "services/smtp_transfer.h"

#include <exception>

#include "platform/on_demand_library.h"

extern "C" {
using SmtpSend = QString(const SmtpTransfer&);
}

QString sendSmtpTransfer(const SmtpTransfer& transfer) {
  try {
    return onDemandFunction<SmtpSend>("tarvelinko_smtp", "tarvelinko_smtp_send")(transfer);
  } catch (const std::exception& error) {
    return QStringLiteral("Envoi SMTP impossible : ") + QString::fromUtf8(error.what());
  }
}
