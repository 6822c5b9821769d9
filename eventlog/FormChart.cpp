/*
 * Draws the experiment as lines over time and keeps them up to date by polling. A timer calls
 * Refresh twice a second, which rebuilds the model from the event log, refills the step lines,
 * adds the sampled marks and ants by state, and then fits the axes to what was found. The samples
 * come from outside through Sample and are held here, as the log lacks them. The switches and
 * SaveChart go through Refresh as well, so a picture or CSV matches the log at that moment.
 * PlaceBeside stands apart and picks the window's position from plain rectangles.
 */
#include "eventlog/FormChart.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QPainter>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <algorithm>

#include "platform/qt/Application.h"
#include "platform/qt/SafeSave.h"

namespace {

// Turns steps into corner points. Steps of 1 at 2 s and 3 at 5 s with `until` 8 give (0,0), (2,0),
// (2,1), (5,1), (5,3), (8,3). Without steps it is a flat line at 0.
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
  // Swaps all points in one go, so the chart is not updated for each point.
  series->replace(points);
}

void applyAxis(QValueAxis* axis, double top, int maxTicks, bool integral) {
  const TNiceAxis nice = NiceAxis(top, maxTicks, integral);
  axis->setRange(0, nice.max);
  // The anchor and interval below count only with dynamic ticks; they put the ticks at 0, step, 2
  // × step and so on.
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(nice.step);
  axis->setLabelFormat(QStringLiteral("%.") + QString::number(nice.decimals) + QStringLiteral("f"));
}

QString secondsText(double ms) {
  return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
}

QString share(int32_t part, int32_t whole) {
  // 2 of 3 gives "67 %"; a `whole` of 0 gives "0 %" instead of a division by zero.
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
  marks_ = addLine("marks (right axis)");
  for (size_t k = 0; k < states_.size(); ++k)
    states_[k] = addLine((std::string(kStateNames[k]) + " ants").c_str());
  axisX = new QValueAxis(chart);
  axisX->setTitleText(QStringLiteral("experiment time (s), from the first release"));
  axisY = new QValueAxis(chart);
  axisY->setTitleText(QStringLiteral("ants"));
  axisMarks_ = new QValueAxis(chart);
  axisMarks_->setTitleText(QStringLiteral("marks"));
  chart->addAxis(axisX, Qt::AlignBottom);
  chart->addAxis(axisY, Qt::AlignLeft);
  chart->addAxis(axisMarks_, Qt::AlignRight);
  // Series and axes must both belong to the chart before they are attached, so this follows the
  // addSeries and addAxis calls. The marks get a scale of their own, and the other lines share the
  // ants axis.
  for (QLineSeries* s : Lines()) {
    s->attachAxis(axisX);
    s->attachAxis(s == marks_ ? axisMarks_ : axisY);
  }
  chartView = new QChartView(chart, this);
  // A switch for each line; the ants by state start hidden, the chart as it was.
  auto* switches = new QGridLayout;
  int at = 0;
  for (QLineSeries* s : Lines()) {
    auto* box = new QCheckBox(s->name(), this);
    const bool shown = s == inBox_ || s == leftOut_ || s == removed_;
    // Set before the signal is connected: the handler calls Refresh, which writes to lblSummary,
    // and that label is not created yet.
    box->setChecked(shown);
    s->setVisible(shown);
    connect(box, &QCheckBox::toggled, this, [this, s](bool on) {
      s->setVisible(on);
      // No log has this many records, so the early return in Refresh cannot apply, even when
      // neither the records nor the time have changed.
      shownCount_ = static_cast<size_t>(-1);  // redrawn with the right axes
      Refresh();
    });
    switches->addWidget(box, at / 3, at % 3);  // three to a row: the window stays narrow
    ++at;
    switches_.push_back(box);
  }
  btnSave = new QPushButton(QStringLiteral("Save Chart..."), this);
  btnSave->setToolTip(QStringLiteral("Save the chart as PNG or SVG, or its data as CSV"));
  connect(btnSave, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Chart"), QStringLiteral("trelvo-chart.png"),
        QStringLiteral("PNG picture (*.png);;SVG picture (*.svg);;CSV data (*.csv)"));
    // A cancelled dialog returns an empty path, and nothing is saved.
    if (!path.isEmpty()) TApplication::Guard([&] { SaveChart(path); });
  });
  // Rounds up to the first row below the switches: nine of them fill rows 0 to 2, and (9 + 2) / 3
  // is row 3.
  switches->addWidget(btnSave, (at + 2) / 3, 2, Qt::AlignRight);
  lblSummary = new QLabel(this);
  lblSummary->setWordWrap(true);
  lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chartView, 1);
  layout->addLayout(switches);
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
  // Skips the work when records, rounded time and samples are all as last drawn. The rounding
  // turns 1,234,567 ms into 1,234,500, so calls within the same tenth of a second count as
  // unchanged.
  if (events.size() == shownCount_ && now == shownNow_ && samples_.size() == shownSamples_) return;
  model_ = TChartModel::FromRecords(FLog, now);
  shownCount_ = events.size();
  shownNow_ = now;
  shownSamples_ = samples_.size();

  // The lines reach on to the time now while the experiment goes on, else they end
  // with its last record.
  const bool goesOn = FLog.FTimerRunning || model_.stillInside > 0;
  // At least one second, and `top` below at least 1, so that an empty experiment still gives the
  // axes a range.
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
  // The sampled lines, at most about 2,000 points each.
  const size_t stride = std::max<size_t>(1, samples_.size() / 2000);
  int32_t topMarks = 1;
  QList<QPointF> marks;
  std::array<QList<QPointF>, 5> states;
  // Both vectors are filled together in Sample, so one index serves for the time and its counts.
  // With 10,000 samples the stride is 5 and 2,000 points are drawn.
  for (size_t i = 0; i < samples_.size(); i += stride) {
    const double x = static_cast<double>(sampleMs_[i]) / 1000.0;
    until = std::max(until, x);
    marks.append(QPointF(x, samples_[i].marks));
    topMarks = std::max(topMarks, samples_[i].marks);
    for (size_t k = 0; k < states.size(); ++k) {
      states[k].append(QPointF(x, samples_[i].ants[k]));
      // A hidden line does not stretch the ants axis, which is why a switch has to bring about a
      // full redraw.
      if (states_[k]->isVisible()) top = std::max(top, samples_[i].ants[k]);
    }
  }
  marks_->replace(marks);
  for (size_t k = 0; k < states.size(); ++k) states_[k]->replace(states[k]);
  axisMarks_->setVisible(marks_->isVisible());
  // Time may have ticks at fractions of a second; the two axes below carry counts and keep to
  // whole steps.
  applyAxis(axisX, until, 8, false);
  applyAxis(axisY, top, 6, true);
  applyAxis(axisMarks_, topMarks, 6, true);
  lblSummary->setText(Summary(model_));
}

std::vector<QLineSeries*> TfrmChart::Lines() const {
  std::vector<QLineSeries*> lines = {inBox_, leftOut_, removed_, marks_};
  lines.insert(lines.end(), states_.begin(), states_.end());
  return lines;
}

bool TfrmChart::Due(uint64_t ms) const {
  // With the last sample at 500 ms, 599 is too soon, 600 is due, and 499 is due because time went
  // back. The sum is compared rather than a difference, which would wrap for an earlier `ms`.
  return sampleMs_.empty() || ms < sampleMs_.back() || ms >= sampleMs_.back() + 100;
}

void TfrmChart::Sample(uint64_t ms, const TStateCounts& counts) {
  if (!Due(ms)) return;
  // Both vectors are emptied together to keep their indexes matched, and the times in them stay
  // ascending.
  if (!sampleMs_.empty() && ms < sampleMs_.back()) {  // a new experiment
    sampleMs_.clear();
    samples_.clear();
  }
  sampleMs_.push_back(ms);
  samples_.push_back(counts);
}

// Reads the model as of the last Refresh, so a caller that wants current counts refreshes first,
// as SaveChart does. Every sample gets a row, also those the drawn lines skip.
std::string TfrmChart::DataCsv() const {
  // Each step line's value at a time: the last step at or before it.
  auto at = [](const std::vector<TChartStep>& steps, double seconds) {
    int32_t v = 0;
    for (const TChartStep& s : steps) {
      // Relies on steps in ascending time. With 1 from 2 s and 3 from 5 s, a sample at 4.9 s gets
      // 1 and one at 5 s gets 3; before the first step it is 0.
      if (s.seconds > seconds) break;
      v = s.value;
    }
    return v;
  };
  std::string out = "seconds,ants_in_box,left_through_out,removed_by_command,marks";
  for (const char* name : kStateNames) out += std::string(",") + name;
  out += "\n";
  for (size_t i = 0; i < samples_.size(); ++i) {
    const double s = static_cast<double>(sampleMs_[i]) / 1000.0;
    // The time is printed to a tenth but looked up unrounded: a sample at 1,234 ms shows 1.2 and
    // takes the counts at 1.234 s.
    out += QString::number(s, 'f', 1).toStdString() + "," + std::to_string(at(model_.inBox, s)) +
           "," + std::to_string(at(model_.leftOut, s)) + "," +
           std::to_string(at(model_.removed, s)) + "," + std::to_string(samples_[i].marks);
    for (const int32_t n : samples_[i].ants) out += "," + std::to_string(n);
    out += "\n";
  }
  return out;
}

void TfrmChart::SaveChart(const QString& path) {
  Refresh();
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("csv")) {
    const std::string text = DataCsv();
    SaveSafely(path, [&text](QIODevice& file) {
      // A short write or an error return differs from the full size and is reported as failure.
      return file.write(text.data(), static_cast<qint64>(text.size())) ==
             static_cast<qint64>(text.size());
    });
  } else if (suffix == QLatin1String("svg")) {
    SaveSafely(path, [this](QIODevice& file) {
      QSvgGenerator svg;
      svg.setOutputDevice(&file);
      svg.setSize(chartView->size());
      // The view box equals the size, so one widget pixel is one SVG unit and the drawing is not
      // scaled.
      svg.setViewBox(QRect(QPoint(0, 0), chartView->size()));
      svg.setTitle(windowTitle());
      QPainter painter(&svg);
      chartView->render(&painter);
      // Ended here rather than by the destructor, so that its result can be returned to
      // SaveSafely.
      return painter.end();
    });
  } else {
    // Any other ending, or none, is written as PNG.
    SaveSafely(path, [this](QIODevice& file) { return chartView->grab().save(&file, "PNG"); });
  }
}

QString TfrmChart::Summary(const TChartModel& m) {
  if (m.released == 0) return QStringLiteral("No ant released in this experiment yet.");
  // Each arg fills the lowest number left, so the order of the calls matters. The percent sign
  // that `share` brings in is followed by a bracket, not a digit, and later calls pass over it.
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
  // Without a median the longest stay seen is given as its lower bound.
  text += m.medianMs ? secondsText(*m.medianMs)
                     : QStringLiteral("not reached yet (over %1: fewer than half have left)")
                           .arg(secondsText(m.longestSeenMs));
  text += QStringLiteral(".");
  // With no ant gone through OUT, mean and median are 0 and would read as real times.
  if (m.leftThroughOut > 0) {
    text += QStringLiteral("\nOf the %1 that left through OUT: mean %2, median %3.")
                .arg(m.leftThroughOut)
                .arg(secondsText(m.leftMeanMs), secondsText(m.leftMedianMs));
  }
  return text;
}

QPoint PlaceBeside(const QRect& main, const QRect& box, const QRect& available, const QSize& size,
                   const std::vector<QPoint>& keepClear) {
  // QRect::right() is the last pixel inside, so the difference is the free width: 1919 - 999
  // leaves 920, and a window 640 wide opens at x = 1000.
  if (available.right() - main.right() >= size.width())
    return {main.right() + 1, std::max(available.top(), main.top())};
  if (main.left() - available.left() >= size.width())
    return {main.left() - size.width(), std::max(available.top(), main.top())};
  // No room beside it: over a corner of the box, clear of the controls around it, the
  // one that hides the fewest markers (with their labels) of the lower right, lower
  // left, upper right and upper left.
  const int left = box.left() + 8;
  // Eight pixels in from the edge: a box over x 0 to 799 and a window 640 wide give 152. If the
  // box is too narrow, the window starts at its left edge.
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
    // Strictly fewer, so a tie stays with the corner tried first: counts of 2, 1, 1, 3 choose the
    // lower left, and no markers at all the lower right.
    if (fewest < 0 || hidden < fewest) {
      fewest = hidden;
      best = corner;
    }
  }
  return best;
}
