#pragma once

// Only the libraries that hold Qt Network code include this header.
#include <QDebug>
#include <QNetworkReply>
#include <QString>

// Why a request failed, as the user reads it ("serveur injoignable : vérifiez la connexion
// à Internet puis réessayez"); Qt's own text goes to the log.
inline QString networkErrorText(QNetworkReply::NetworkError error, const QString& technical) {
  qWarning().noquote() << "network" << error << technical;
  switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
      return QStringLiteral("serveur injoignable : vérifiez la connexion à Internet puis réessayez");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
      return QStringLiteral("la connexion a été interrompue : réessayez");
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("connexion sécurisée impossible : vérifiez la date et l'heure de l'ordinateur puis réessayez");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
      return QStringLiteral("le proxy ne répond pas : vérifiez les réglages réseau du système");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
      return QStringLiteral("le serveur renvoie vers une adresse refusée : réessayez plus tard");
    default: return QStringLiteral("échange avec le serveur impossible : réessayez plus tard");
  }
}
