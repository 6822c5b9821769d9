#pragma once

#include <QIODevice>
#include <QString>
#include <functional>

/// Writes a file as TFileOutput does: through a temporary file that replaces it only once
/// complete, so a failure leaves no half file and keeps an older one. `write` returns false when it
/// could not write everything. Throws std::runtime_error naming the file and the
/// system's reason.
void SaveSafely(const QString& path, const std::function<bool(QIODevice& file)>& write);
