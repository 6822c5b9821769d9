#include <QFont>
#include <QLocale>

#include "app/FormMain.h"
#include "platform/Numbers.h"
#include "platform/qt/Application.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Trelvo"));
  // The window's fonts: "MS Sans Serif" 8 pt at 96 dpi, drawn by a metric twin.
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont uiFont(QStringLiteral("MS Sans Serif"));
  uiFont.setPixelSize(11);
  QApplication::setFont(uiFont);
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 128)
    FormatSettings.DecimalSeparator = point[0].toLatin1();

  TfrmMain frmMain;
  frmMain.ShowMaximizedAsDesigned();
  return app.exec();
}
