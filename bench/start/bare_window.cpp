// The floor of bench_start: a window of the application's size and style with
// nothing in it, started the way the application starts.
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Tarvelinko"));
  window.resize(1280, 800);
  window.setCentralWidget(new QLabel(QStringLiteral("Tableau de bord")));
  window.show();
  return app.exec();
}
