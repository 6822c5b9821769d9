#include "eventlog/FormChart.h"

#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <algorithm>

namespace {

void fillSteps(QLineSeries* series, const std::vector<TChartStep>& steps, double until) {
  QList<QPointF> points;
  int32_t last = 0;
  points.append(QPointF(0, 0));
  for (const TChartStep& s : steps) {
    points.append(QPointF(s.seconds, last));  // a step: along, then up or down
    points.append(QPointF(s.seconds, s.value));
    last = s.value;
  }
  points.append(QPointF(until, last));
  series->replace(points);
}

void applyAxis(QValueAxis* axis, double top, int maxTicks, bool integral) {
  const TNiceAxis nice = NiceAxis(top, maxTicks, integral);
  axis->setRange(0, nice.max);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(nice.step);
  axis->setLabelFormat(QStringLiteral("%.") + QString::number(nice.decimals) + QStringLiteral("f"));
}

QString secondsText(double ms) {
  return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
}

QString share(int32_t part, int32_t whole) {
  return QString::number(whole > 0 ? 100.0 * part / whole : 0.0, 'f', 0) + QStringLiteral(" %");
}

}  // namespace

TfrmChart::TfrmChart(const TExperimentLog& log, QWidget* parent)
    : QWidget(parent, Qt::Tool), FLog(log) {  // a tool window stays above the box it follows
  setWindowTitle(QStringLiteral("Chart"));
  resize(640, 460);
  auto* chart = new QChart();
  auto addLine = [chart](const char* name) {
    auto* series = new QLineSeries(chart);
    series->setName(QString::fromLatin1(name));
    chart->addSeries(series);
    return series;
  };
  inBox_ = addLine("ants in the box");
  leftOut_ = addLine("left through OUT so far");
  removed_ = addLine("removed by a command so far");
  axisX = new QValueAxis(chart);
  axisX->setTitleText(QStringLiteral("experiment time (s), from the first release"));
  axisY = new QValueAxis(chart);
  axisY->setTitleText(QStringLiteral("ants"));
  chart->addAxis(axisX, Qt::AlignBottom);
  chart->addAxis(axisY, Qt::AlignLeft);
  for (QLineSeries* s : {inBox_, leftOut_, removed_}) {
    s->attachAxis(axisX);
    s->attachAxis(axisY);
  }
  chartView = new QChartView(chart, this);
  lblSummary = new QLabel(this);
  lblSummary->setWordWrap(true);
  lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chartView, 1);
  layout->addWidget(lblSummary);
  connect(&timer_, &QTimer::timeout, this, &TfrmChart::Refresh);
  timer_.start(500);
  Refresh();
}

void TfrmChart::Refresh() {
  const std::vector<TEventEntry>& events = FLog.FEvents;
  // The ants still inside stay longer with every moment: while any is, the summary and
  // the lines follow the time, in steps of a tenth of a second.
  const uint64_t now = events.empty() ? 0 : FLog.ExperimentMs() / 100 * 100;
  if (events.size() == shownCount_ && now == shownNow_) return;
  model_ = TChartModel::FromEvents(events, now);
  shownCount_ = events.size();
  shownNow_ = now;

  // The lines reach on to the time now while the experiment goes on, else they end
  // with its last record.
  const bool goesOn = FLog.FTimerRunning || model_.stillInside > 0;
  double until = std::max(1.0, goesOn ? static_cast<double>(now) / 1000.0 : 0.0);
  int32_t top = 1;
  for (const auto* steps : {&model_.inBox, &model_.leftOut, &model_.removed}) {
    for (const TChartStep& s : *steps) {
      until = std::max(until, s.seconds);
      top = std::max(top, s.value);
    }
  }
  fillSteps(inBox_, model_.inBox, until);
  fillSteps(leftOut_, model_.leftOut, until);
  fillSteps(removed_, model_.removed, until);
  removed_->setVisible(!model_.removed.empty());
  applyAxis(axisX, until, 8, false);
  applyAxis(axisY, top, 6, true);
  lblSummary->setText(Summary(model_));
}

QString TfrmChart::Summary(const TChartModel& m) {
  if (m.released == 0) return QStringLiteral("No ant released in this experiment yet.");
  QString text = QStringLiteral(
                     "%1 ants released: %2 left through OUT (%3), %4 removed by a "
                     "command, %5 still in the box.")
                     .arg(m.released)
                     .arg(m.leftThroughOut)
                     .arg(share(m.leftThroughOut, m.released))
                     .arg(m.removedByCommand)
                     .arg(m.stillInside);
  text += QStringLiteral(
      "\nTime in the box until leaving through OUT, counting the ants still "
      "inside or removed for as long as they were seen: median ");
  text += m.medianMs ? secondsText(*m.medianMs)
                     : QStringLiteral("not reached yet (over %1: fewer than half have left)")
                           .arg(secondsText(m.longestSeenMs));
  text += QStringLiteral(".");
  if (m.leftThroughOut > 0) {
    text += QStringLiteral("\nOf the %1 that left through OUT: mean %2, median %3.")
                .arg(m.leftThroughOut)
                .arg(secondsText(m.leftMeanMs), secondsText(m.leftMedianMs));
  }
  return text;
}

QPoint PlaceBeside(const QRect& main, const QRect& box, const QRect& available, const QSize& size,
                   const std::vector<QPoint>& keepClear) {
  if (available.right() - main.right() >= size.width())
    return {main.right() + 1, std::max(available.top(), main.top())};
  if (main.left() - available.left() >= size.width())
    return {main.left() - size.width(), std::max(available.top(), main.top())};
  // No room beside it: over a corner of the box, clear of the controls around it, the
  // one that hides the fewest markers (with their labels) of the lower right, lower
  // left, upper right and upper left.
  const int left = box.left() + 8;
  const int right = std::max(box.left(), box.right() + 1 - size.width() - 8);
  const int top = box.top() + 8;
  const int bottom = std::max(box.top(), box.bottom() + 1 - size.height() - 8);
  QPoint best;
  int fewest = -1;
  for (const QPoint corner :
       {QPoint(right, bottom), QPoint(left, bottom), QPoint(right, top), QPoint(left, top)}) {
    const QRect over =
        QRect(corner, size).adjusted(-12, -12, 40, 12);  // a marker's circle and label
    const int hidden = static_cast<int>(std::count_if(
        keepClear.begin(), keepClear.end(), [&](const QPoint& p) { return over.contains(p); }));
    if (fewest < 0 || hidden < fewest) {
      fewest = hidden;
      best = corner;
    }
  }
  return best;
}
