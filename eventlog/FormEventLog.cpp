/*
 * Shows a list of comma-separated event records in a modal table and exports the same list as text
 * or CSV. ShowLog keeps a pointer to the caller's list, fills the table and blocks until the
 * window closes; the buttons work through that pointer, so the list must outlive their use. Copy
 * and save read the list, not the table, so they can include records added since the last refresh.
 * A null pointer counts as an empty log.
 */
#include "eventlog/FormEventLog.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "eventlog/EventRecords.h"
#include "platform/qt/Application.h"
#include "platform/qt/SafeSave.h"
#include "platform/qt/ToolButton.h"

TfrmEventLog::TfrmEventLog(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Event Log"));
  setSizeGripEnabled(true);
  // Designed as a 472 x 631 window at (552, 266); this is its client area.
  setGeometry(556, 289, 464, 604);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ToolBar1 = new QWidget(this);
  ToolBar1->setFixedHeight(29);
  auto* bar = new QHBoxLayout(ToolBar1);
  bar->setContentsMargins(0, 2, 0, 2);
  bar->setSpacing(0);
  auto makeButton = [&](const char* caption) {
    return AddToolButton(ToolBar1, bar, QSize(90, 21), QString::fromLatin1(caption));
  };
  ToolButton1 = makeButton("Refresh");
  ToolButton2 = makeButton("Copy to Clipboard");
  ToolButton3 = makeButton("Save as CSV...");
  bar->addStretch(1);
  layout->addWidget(ToolBar1);

  lvwLog = new QTableWidget(0, 6, this);
  lvwLog->setHorizontalHeaderLabels({QStringLiteral("timestamp"), QStringLiteral("ant_id"),
                                     QStringLiteral("event"), QStringLiteral("ants_in"),
                                     QStringLiteral("area"), QStringLiteral("distance")});
  for (int i = 0; i < 6; ++i) lvwLog->setColumnWidth(i, kMinColumnWidths[i]);
  lvwLog->verticalHeader()->setVisible(false);
  lvwLog->verticalHeader()->setDefaultSectionSize(17);
  lvwLog->horizontalHeader()->setSectionsClickable(false);
  lvwLog->horizontalHeader()->setHighlightSections(false);
  // With sorting on, QTableWidget could move a row as soon as one cell is set, and the remaining
  // cells would land in another row.
  lvwLog->setSortingEnabled(false);
  lvwLog->setShowGrid(true);
  lvwLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvwLog->setSelectionMode(QAbstractItemView::SingleSelection);
  lvwLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvwLog->setStyleSheet(QStringLiteral("QTableWidget { background-color: rgb(255, 251, 240); }"));
  layout->addWidget(lvwLog, 1);
  StatusLine = new QLabel(this);
  StatusLine->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(StatusLine);

  // The handlers can throw, as SaveCsv does when a write fails, and Qt does not support exceptions
  // leaving a slot, hence the guard around each click.
  connect(ToolButton1, &QToolButton::clicked, this,
          [this] { TApplication::Guard([this] { ToolButton1Click(); }); });
  connect(ToolButton2, &QToolButton::clicked, this,
          [this] { TApplication::Guard([this] { ToolButton2Click(); }); });
  connect(ToolButton3, &QToolButton::clicked, this,
          [this] { TApplication::Guard([this] { ToolButton3Click(); }); });
}

void TfrmEventLog::ShowLog(const TRecordLines& Lines) {
  FLines = &Lines;
  FillList();
  exec();
}

void TfrmEventLog::FillList() {
  // Dropping the rows also deletes their items, which the table owns.
  lvwLog->setRowCount(0);
  if (!FLines) return;
  // Holds back repainting during the fill; the early return sits above this, so updates are not
  // left off.
  lvwLog->setUpdatesEnabled(false);
  lvwLog->setRowCount(static_cast<int>(FLines->size()));
  int row = 0;
  for (const std::string_view record : *FLines) {
    // The record is only a view into the list, so the fields are taken from a copy.
    std::string line(record);
    std::string field;
    for (int column = 0; column < 6; ++column) {
      NextField(line, field);
      lvwLog->setItem(row, column, new QTableWidgetItem(QString::fromStdString(field)));
    }
    ++row;
  }
  // Wide enough for what they hold ("ant_12141"), and never narrower than designed.
  lvwLog->resizeColumnsToContents();
  // The resize above may also shrink columns, so the minimum is applied after it: with a minimum
  // of 60, a fitted 45 becomes 60 and a fitted 75 stays.
  for (int i = 0; i < 6; ++i)
    lvwLog->setColumnWidth(i, std::max(kMinColumnWidths[i], lvwLog->columnWidth(i)));
  lvwLog->setUpdatesEnabled(true);
}

void TfrmEventLog::ToolButton1Click() {
  FillList();
}

void TfrmEventLog::ToolButton2Click() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(RecordsAsText(FLines ? *FLines : TRecordLines{})));
  StatusLine->setText(
      QStringLiteral("Copied %1 records to the clipboard").arg(FLines ? FLines->size() : 0));
}

QString TfrmEventLog::DefaultCsvPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
      .filePath(QStringLiteral("trelvo-events.csv"));
}

void TfrmEventLog::ToolButton3Click() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save as CSV"), DefaultCsvPath(),
                                   QStringLiteral("CSV files (*.csv);;All files (*)"));
  // Cancelling the dialog gives an empty path; nothing is written and the status line keeps its
  // text.
  if (!path.isEmpty()) SaveCsv(path);
}

void TfrmEventLog::SaveCsv(const QString& path) {
  const std::string bytes = RecordsAsCsv(FLines ? *FLines : TRecordLines{});
  // A short write counts as failure: for 500 bytes, a result of 499 or -1 returns false.
  SaveSafely(path, [&bytes](QIODevice& file) {
    return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
  });
  // Reached only if the save did not throw. The path is substituted last, so a "%1" inside it
  // stays as it is.
  StatusLine->setText(
      QStringLiteral("Saved %1 records to %2").arg(FLines ? FLines->size() : 0).arg(path));
}
