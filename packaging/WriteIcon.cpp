// Writes the program's icon (the ant the window shows) as PNG files, one a size, for the
// desktop's icon theme: DIR/NxN/trelvo.png.

#include <QDir>
#include <QGuiApplication>

#include "settings/AntPicture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  for (const int size : AntIconSizes()) {
    const QString folder = QStringLiteral("%1/%2x%2").arg(dir).arg(size);
    if (!QDir().mkpath(folder)) return 1;
    if (!AntIconImage(size).save(folder + QStringLiteral("/trelvo.png"), "PNG")) return 1;
  }
  return 0;
}
