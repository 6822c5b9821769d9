#include "eventlog/FormChart.h"

#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <algorithm>

namespace {

void fillSteps(QLineSeries* series, const std::vector<TChartStep>& steps, double until) {
  QList<QPointF> points;
  int32_t last = 0;
  for (const TChartStep& s : steps) {
    points.append(QPointF(s.seconds, last));  // a step: along, then up or down
    points.append(QPointF(s.seconds, s.value));
    last = s.value;
  }
  if (!steps.empty()) points.append(QPointF(until, last));
  series->replace(points);
}

}  // namespace

TfrmChart::TfrmChart(const TExperimentLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window), FLog(log) {
  setWindowTitle(QStringLiteral("Chart"));
  resize(640, 420);
  auto* chart = new QChart();
  inBox_ = new QLineSeries(chart);
  inBox_->setName(QStringLiteral("ants in the box"));
  out_ = new QLineSeries(chart);
  out_->setName(QStringLiteral("ants out so far"));
  chart->addSeries(inBox_);
  chart->addSeries(out_);
  axisX_ = new QValueAxis(chart);
  axisX_->setTitleText(QStringLiteral("experiment time (s)"));
  axisY_ = new QValueAxis(chart);
  axisY_->setTitleText(QStringLiteral("ants"));
  axisY_->setLabelFormat(QStringLiteral("%d"));
  chart->addAxis(axisX_, Qt::AlignBottom);
  chart->addAxis(axisY_, Qt::AlignLeft);
  for (QLineSeries* s : {inBox_, out_}) {
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
  }
  chartView = new QChartView(chart, this);
  lblSummary = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chartView, 1);
  layout->addWidget(lblSummary);
  connect(&timer_, &QTimer::timeout, this, &TfrmChart::Refresh);
  timer_.start(500);
  Refresh();
}

void TfrmChart::Refresh() {
  const std::vector<std::string>& lines = FLog.FEventLog;
  const std::string first = lines.empty() ? std::string() : lines.front();
  // While the experiment runs, the lines reach on to the time now.
  const double now = FLog.FTimerRunning ? FLog.Elapsed() / 1000.0 : 0;
  if (lines.size() == shownCount_ && first == shownFirst_ && now <= shownUntil_) return;
  if (lines.size() != shownCount_ || first != shownFirst_) model_ = TChartModel::FromRecords(lines);
  shownCount_ = lines.size();
  shownFirst_ = first;
  double until = std::max(1.0, now);
  shownUntil_ = now;
  int32_t top = 1;
  for (const auto* steps : {&model_.inBox, &model_.out}) {
    for (const TChartStep& s : *steps) {
      until = std::max(until, s.seconds);
      top = std::max(top, s.value);
    }
  }
  fillSteps(inBox_, model_.inBox, until);
  fillSteps(out_, model_.out, until);
  axisX_->setRange(0, until);
  axisY_->setRange(0, top + 1);
  lblSummary->setText(model_.antsLeft == 0
                          ? QStringLiteral("No ant has left yet.")
                          : QStringLiteral("%1 ants left; time in the box: mean %2 s, median %3 s.")
                                .arg(model_.antsLeft)
                                .arg(model_.meanMs / 1000.0, 0, 'f', 1)
                                .arg(model_.medianMs / 1000.0, 0, 'f', 1));
}
