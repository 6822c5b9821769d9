#pragma once

#include <QApplication>
#include <QString>
#include <exception>

/// The application object. An exception that a handler or a frame lets through is shown
/// in an error box captioned with the application's title; then the event loop and the
/// frames go on.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  /// The message as the error box shows it: "." added when the last character sorts
  /// after ".".
  static QString ErrorMessage(const QString& message);
  /// Shows the modal error box for a message.
  static void ShowException(const QString& message);
  static bool ErrorBoxShowing();

  /// Runs a handler and shows what it throws in the error box right there, so that an
  /// exception never unwinds through Qt's own frames (which would leak what they hold).
  template <class F>
  static void Guard(F&& handler) {
    try {
      handler();
    } catch (const std::exception& e) {
      ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
      ShowException(QStringLiteral("Unknown error"));
    }
  }
};
