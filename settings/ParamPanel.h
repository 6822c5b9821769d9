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
#include "settings/Params.h"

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
  /// A field's range and unit as its tool tip shows it: "Sensorial Radius: 1 to 150 px".
  static QString RangeText(const TParamInfo& p);
  static const char* UnitText(const TParamInfo& p);
  /// Shows the values: the slider and the spin fields each limit theirs as they take it.
  /// Raises no handler of the main window but the spin fields' own.
  void Show(const TPanelValues& v);

  QLabel* Label10;
  QComboBox* cbxPreset;
  QPushButton* Button1;
  QLabel* Label5;
  QLineEdit* edtNAnts;
  QCheckBox* chkIndicator;
  QLabel* Label3;
  QSlider* barSpeed;
  QLabel* lblSpeed;  ///< the slider's value and unit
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
  /// The spin field or check box of a parameter, with the table's caption, range and
  /// designed value, its top at y.
  TSpinField* addSpin(const char* key, int y);
  QCheckBox* addCheck(const char* key, int y);
  static size_t indexOf(const TParamInfo& p) { return static_cast<size_t>(&p - kParams.data()); }

  // Each parameter's spin field or check box, by its place in the table; the speed has
  // the slider.
  std::array<TSpinField*, kParamCount> spins_{};
  std::array<QCheckBox*, kParamCount> checks_{};
};
