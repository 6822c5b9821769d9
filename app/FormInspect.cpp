#include "app/FormInspect.h"

#include <QHeaderView>
#include <QVBoxLayout>

TfrmInspect::TfrmInspect(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("Inspector"));
  setAccessibleName(QStringLiteral("Inspector"));
  tblState = new QTableWidget(0, 2, this);
  tblState->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
  tblState->verticalHeader()->hide();
  // Rows as tall as their text: the whole state fits without scrolling.
  tblState->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  tblState->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblState->horizontalHeader()->setStretchLastSection(true);
  // The field names whole, at any scale; the values take the rest.
  tblState->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tblState->setAccessibleName(QStringLiteral("State of the selected object"));
  lblEnded = new QLabel(this);
  lblEnded->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tblState);
  layout->addWidget(lblEnded);
  resize(320, 560);
}

void TfrmInspect::Show(const TInspection& rows) {
  lblEnded->clear();
  tblState->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    for (int c = 0; c < 2; ++c) {
      const std::string& text =
          c == 0 ? rows[static_cast<size_t>(i)].first : rows[static_cast<size_t>(i)].second;
      QTableWidgetItem* item = tblState->item(i, c);
      if (!item) {
        item = new QTableWidgetItem;
        tblState->setItem(i, c, item);
      }
      // Set only when it changed: a frame renews every row, most stay as they were.
      const QString value = QString::fromStdString(text);
      if (item->text() != value) item->setText(value);
    }
  }
}

void TfrmInspect::Ended(const QString& why) {
  lblEnded->setText(why);
}
