#include <QFont>
#include <QLocale>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "app/FormMain.h"
#include "platform/Numbers.h"
#include "platform/qt/Application.h"
#include "runner/Scenario.h"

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

  // trelvo [--scenario FILE [--set KEY=VALUE]...]: plays a scenario in the box.
  QString scenario;
  std::vector<std::string> overrides;
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == QLatin1String("--scenario") && hasValue) {
      scenario = args[++i];
    } else if (args[i] == QLatin1String("--set") && hasValue) {
      overrides.push_back(args[++i].toStdString());
    } else {
      std::fprintf(stderr, "usage: trelvo [--scenario FILE [--set KEY=VALUE]...]\n");
      return 2;
    }
  }
  if (!overrides.empty() && scenario.isEmpty()) {
    std::fprintf(stderr, "trelvo: --set needs --scenario\n");
    return 2;
  }
  if (!scenario.isEmpty()) {
    try {
      LoadScenario(scenario.toStdString(), overrides);  // bad input ends here, before a window
    } catch (const TScenarioError& e) {
      std::fprintf(stderr, "trelvo: %s\n", e.what());
      return 2;
    }
  }

  TfrmMain frmMain;
  frmMain.ShowMaximizedAsDesigned();
  if (!scenario.isEmpty()) {
    // Once shown: showing places the markers for the window, the scenario then its own.
    QTimer::singleShot(0, &frmMain, [&] {
      TApplication::Guard([&] { frmMain.OpenScenario(scenario, overrides); });
    });
  }
  return app.exec();
}
