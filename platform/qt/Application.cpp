/*
 * Passes Qt events through a try block and turns an escaping exception into a modal error box,
 * then reports the event as unhandled.
 */
#include "platform/qt/Application.h"

#include <QMessageBox>
#include <exception>

namespace {
bool g_errorBoxShowing = false;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown error"));
  }
  return false;
}

QString TApplication::ErrorMessage(const QString& message) {
  QString text = message;
  // "Failed" gains a full stop; "Failed!" does not, since "!" sorts before ".".
  if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
  return text;
}

void TApplication::ShowException(const QString& message) {
  if (g_errorBoxShowing) return;  // one box at a time
  // exec runs a nested event loop, so handlers can throw again meanwhile; those messages are
  // dropped.
  g_errorBoxShowing = true;
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), ErrorMessage(message),
                  QMessageBox::Ok);
  box.exec();
  g_errorBoxShowing = false;
}

bool TApplication::ErrorBoxShowing() {
  return g_errorBoxShowing;
}
