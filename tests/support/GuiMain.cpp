/*
 * Starts GoogleTest first, which strips its own flags from argv, then builds the application
 * object that stays alive until the last test has run.
 */
#include <gtest/gtest.h>

#include <QFont>

#include "platform/qt/Application.h"

int main(int argc, char** argv) {
  // GUI tests never need a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Trelvo"));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  return RUN_ALL_TESTS();
}
