#pragma once

#include <QLabel>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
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
  QTimer timer_;
};

/// Where a window of `size` (its frame included) opens beside the main window `main`:
/// right or left of it when the screen's `available` area has the room, else over a
/// corner of the box `box` that hides none of the points `keepClear` (the markers), never
/// over the main window's tool bar, panel or status panel.
QPoint PlaceBeside(const QRect& main, const QRect& box, const QRect& available, const QSize& size,
                   const std::vector<QPoint>& keepClear = {});
