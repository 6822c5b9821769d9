#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <array>
#include <string>
#include <vector>

#include "eventlog/ChartModel.h"
#include "eventlog/EventRecords.h"

/// The live chart: over experiment time, the ants in the box, the ants that left through
/// OUT and the ants removed by a command, as step lines from the event records; below
/// them what became of the ants released in this experiment and how long they stayed.
/// Not modal; it follows the records while it is open and starts afresh when a release
/// empties them.
class TfrmChart : public QWidget {
  Q_OBJECT

 public:
  /// `log`: the main window's timer and records, not owned; it must outlive the window.
  explicit TfrmChart(const TExperimentLog& log, QWidget* parent = nullptr);

  /// Rebuilds the chart when the records changed or time moved on since it was drawn.
  void Refresh();
  /// The box's marks and ants by state at experiment time `ms`, kept a tenth of a second
  /// apart; a time before the last starts the samples afresh (a new experiment).
  void Sample(uint64_t ms, const TStateCounts& counts);
  /// Whether a sample at `ms` would be kept (counting the box costs a pass over it).
  bool Due(uint64_t ms) const;
  /// Saves the chart as a PNG or SVG picture, or its data as CSV, by the name's ending;
  /// throws with the path and the reason.
  void SaveChart(const QString& path);
  /// The data as CSV: each sample's time, the three counts from the records, the marks
  /// and the ants by state.
  std::string DataCsv() const;
  size_t Samples() const { return sampleMs_.size(); }
  /// Every line, and the switch that shows it.
  std::vector<QLineSeries*> Lines() const;
  std::vector<QCheckBox*> Switches() const { return switches_; }
  QPushButton* btnSave;
  const TChartModel& Model() const { return model_; }
  /// The summary under the chart, for a model and the experiment time now.
  static QString Summary(const TChartModel& m);

  QChartView* chartView;
  QLabel* lblSummary;
  QValueAxis* axisX;
  QValueAxis* axisY;

 private:
  const TExperimentLog& FLog;
  TChartModel model_;
  size_t shownCount_ = static_cast<size_t>(-1);
  uint64_t shownNow_ = UINT64_MAX;
  QLineSeries* inBox_;
  QLineSeries* leftOut_;
  QLineSeries* removed_;
  QLineSeries* marks_;
  std::array<QLineSeries*, 5> states_{};
  QValueAxis* axisMarks_;
  std::vector<QCheckBox*> switches_;
  std::vector<uint64_t> sampleMs_;
  std::vector<TStateCounts> samples_;
  size_t shownSamples_ = 0;
  QTimer timer_;
};

/// Where a window of `size` (its frame included) opens beside the main window `main`:
/// right or left of it when the screen's `available` area has the room, else over a
/// corner of the box `box` that hides none of the points `keepClear` (the markers), never
/// over the main window's tool bar, panel or status panel.
QPoint PlaceBeside(const QRect& main, const QRect& box, const QRect& available, const QSize& size,
                   const std::vector<QPoint>& keepClear = {});
