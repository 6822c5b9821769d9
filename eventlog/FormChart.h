#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <string>
#include <vector>

#include "eventlog/ChartModel.h"
#include "eventlog/EventRecords.h"

/// The live chart: ants in the box and ants out so far over experiment time, as step
/// lines from the event records, and below them how many ants left and their mean and
/// median time in the box. Not modal; it follows the records while it is open and starts
/// afresh when a release empties them.
class TfrmChart : public QWidget {
  Q_OBJECT

 public:
  /// `log`: the main window's timer and records, not owned; it must outlive the window.
  explicit TfrmChart(const TExperimentLog& log, QWidget* parent = nullptr);

  /// Rebuilds the chart when the records changed since it was last drawn.
  void Refresh();
  const TChartModel& Model() const { return model_; }

  QChartView* chartView;
  QLabel* lblSummary;

 private:
  const TExperimentLog& FLog;
  double shownUntil_ = -1;
  TChartModel model_;
  size_t shownCount_ = static_cast<size_t>(-1);
  std::string shownFirst_;
  QLineSeries* inBox_;
  QLineSeries* out_;
  QValueAxis* axisX_;
  QValueAxis* axisY_;
  QTimer timer_;
};
