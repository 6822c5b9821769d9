#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

/// The About box: the program's picture, name and version, and who made it.
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* owner = nullptr);

  QFrame* Panel1;
  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Version;
  QLabel* Copyright;
  QLabel* Comments;
  QPushButton* OKButton;
};
