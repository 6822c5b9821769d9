// Writes the program's icon (the ant the window shows) as a PNG file, for installing.

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include "settings/AntPicture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QGuiApplication app(argc, argv);
  return AntIcon().pixmap(32, 32).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
