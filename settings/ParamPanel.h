#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include "platform/qt/SpinField.h"
#include "settings/PanelValues.h"

/// The cream parameters group, framed by a two-pixel outline.
class TGroupPanel : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// The left panel of the main window: presets, number of ants, indicators, speed, and
/// the parameters group with the direction indicator, seven spin fields and six check
/// boxes. It holds the controls only; the main window handles their events.
class TParamPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TParamPanel(QWidget* parent = nullptr);

  /// Every value as the controls hold it now (spin fields read as they are).
  TPanelValues Values();

  QLabel* Label10;
  QComboBox* cbxPreset;
  QPushButton* Button1;
  QLabel* Label5;
  QLineEdit* edtNAnts;
  QCheckBox* chkIndicator;
  QLabel* Label3;
  QSlider* barSpeed;
  QLabel* Label11;
  TGroupPanel* Panel6;
  QFrame* Panel5;
  QLabel* imgAntDir;
  TSpinField* updDirection;
  TSpinField* updPherDuration;
  TSpinField* updPherReinforcement;
  TSpinField* updSensorialRadius;
  TSpinField* updSearchingRadius;
  TSpinField* updWalkBeforePause;
  TSpinField* updPheromoneSpacing;
  QCheckBox* chkFollowsPher;
  QCheckBox* chkFollowsRPher;
  QCheckBox* chkSearcherFollows;
  QCheckBox* chkDropFollow;
  QCheckBox* chkStochastic;
  QCheckBox* chkOnlyStopped;
  /// The hidden ant picture the direction indicator copies.
  QImage imgAnt;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  TSpinField* addSpin(const char* caption, int y, int16_t min, int16_t max, int16_t designed);
  QCheckBox* addCheck(const char* caption, int y);
};
