#pragma once

#include <QFunctionPointer>
#include <QString>

// Parts of the application whose libraries pull in large stacks (TLS, Kerberos,
// LDAP…) live in libraries of their own, loaded the first time one of their
// functions is needed instead of at every start. They sit beside the application's
// library, in the build tree as once installed.
//
//   auto open = onDemandFunction<PdfOpen>("tarvelinko_qpdf", "tarvelinko_pdf_open");
//
// Throws std::runtime_error with a French message when the library or the
// function cannot be found.
QFunctionPointer onDemandSymbol(const char* library, const char* symbol);

// The folder of the application's library, where those libraries and the helper programs
// are installed.
QString applicationLibraryFolder();

template <typename Fn>
Fn* onDemandFunction(const char* library, const char* symbol) {
  return reinterpret_cast<Fn*>(onDemandSymbol(library, symbol));
}
