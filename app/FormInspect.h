#pragma once

#include <QLabel>
#include <QTableWidget>
#include <QWidget>

#include "world/Inspect.h"

/// The inspector: one ant's or one mark's state, label and value, as the simulation holds
/// it, renewed every frame while the object is selected; a line says how the selection
/// ended. Not modal, and it reads only: selecting changes nothing in the world.
class TfrmInspect : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmInspect(QWidget* parent = nullptr);
  /// The rows of the selected object.
  void Show(const TInspection& rows);
  /// The selection ended: the rows stay as last shown, under this line.
  void Ended(const QString& why);

  QTableWidget* tblState;
  QLabel* lblEnded;
};
