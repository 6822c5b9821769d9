#include "platform/qt/SafeSave.h"

#include <QDir>
#include <QSaveFile>
#include <stdexcept>

void SaveSafely(const QString& path, const std::function<bool(QIODevice& file)>& write) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit()) {
    throw std::runtime_error("Unable to save " + QDir::toNativeSeparators(path).toStdString() +
                             ": " + file.errorString().toStdString());
  }
}
