#pragma once

#include <QDialog>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>
#include <string>
#include <vector>

#include "eventlog/EventRecords.h"

/// The event log window: the records as a six-column table, rebuilt from the record
/// list on opening and on "Refresh", and copied whole to the clipboard. It keeps no
/// copy of the records; the simulation may add to them while it is open.
class TfrmEventLog : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmEventLog(QWidget* owner = nullptr);

  /// Shows the records modally; returns when the window is closed.
  void ShowLog(const TRecordLines& Lines);
  /// Rebuilds the table from the record list.
  void FillList();
  void ToolButton1Click();
  void ToolButton2Click();
  /// "Save as CSV...": asks for a file, then SaveCsv.
  void ToolButton3Click();
  /// Writes the records as CSV: to a temporary file renamed into place, so that a
  /// failure leaves no half file and keeps an older one. Throws with the path and the
  /// system's reason.
  void SaveCsv(const QString& path);
  /// Where "Save as CSV..." starts: "trelvo-events.csv" in the user's documents folder.
  static QString DefaultCsvPath();

  QWidget* ToolBar1;
  QToolButton* ToolButton1;
  QToolButton* ToolButton2;
  QToolButton* ToolButton3;
  QTableWidget* lvwLog;
  /// What the last copy or save did.
  QLabel* StatusLine;
  /// The designed column widths: the columns widen for longer contents, never narrow.
  static constexpr int kMinColumnWidths[6] = {100, 60, 40, 50, 60, 60};

 private:
  const TRecordLines* FLines = nullptr;  ///< not owned
};
