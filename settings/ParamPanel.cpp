/*
 * Builds the parameter panel out of Qt widgets at fixed positions and moves values between those
 * widgets and a TPanelValues. Captions, ranges and starting values come from the parameter table,
 * and each spin field or check box is stored in an array slot matching its parameter's place in
 * that table. Values and Show then walk the table instead of naming controls, so a control that is
 * not stored in its slot is not read or set as its own. The speed slider has no slot and is what
 * both fall back to.
 */
#include "settings/ParamPanel.h"

#include <QPainter>

#include "settings/AntPicture.h"

void TGroupPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(255, 251, 240));
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::NoBrush);
  // The two-pixel pen straddles the rectangle's edge, so the inset of 1 keeps the whole outline
  // inside the widget: at width 213 the sides run along x = 1 and x = 212.
  p.drawRect(QRect(1, 1, width() - 2, height() - 2));
}

TParamPanel::TParamPanel(QWidget* parent) : QWidget(parent) {
  setFixedWidth(226);
  // The designed height: below it the group would cut off its last controls, so the main
  // window scrolls the panel instead.
  setMinimumHeight(670);

  Label10 = new QLabel(QStringLiteral("Presets"), this);
  Label10->move(5, 4);
  cbxPreset = new QComboBox(this);
  cbxPreset->setEditable(true);
  // Text typed into the editable box is not added to the list when Enter is pressed.
  cbxPreset->setInsertPolicy(QComboBox::NoInsert);
  cbxPreset->setGeometry(5, 18, 148, 21);
  Button1 = new QPushButton(QStringLiteral("Save"), this);
  Button1->setGeometry(157, 18, 61, 21);

  Label5 = new QLabel(QStringLiteral("Number of Ants"), this);
  Label5->move(5, 44);
  edtNAnts = new QLineEdit(this);
  edtNAnts->setGeometry(5, 58, 65, 21);

  const TParamInfo& display = Param("display");
  chkIndicator = new QCheckBox(QString::fromLatin1(display.caption), this);
  chkIndicator->setGeometry(5, 85, 150, 17);
  chkIndicator->setChecked(display.designed != 0);
  // Stored by hand because addCheck would place the box inside Panel6, and this one sits on the
  // panel itself.
  checks_[indexOf(display)] = chkIndicator;

  const TParamInfo& speed = Param("speed");
  Label3 = new QLabel(QString::fromLatin1(speed.caption), this);
  Label3->move(5, 110);
  barSpeed = new QSlider(Qt::Horizontal, this);
  barSpeed->setGeometry(1, 122, 218, 36);
  // The range must come before the value: a new slider runs from 0 to 99 and would clamp a larger
  // value.
  barSpeed->setRange(speed.min, speed.max);
  barSpeed->setValue(speed.designed);
  barSpeed->setTickPosition(QSlider::TicksBothSides);
  barSpeed->setTickInterval(30);
  barSpeed->setToolTip(RangeText(speed));
  lblSpeed = new QLabel(this);
  lblSpeed->setGeometry(120, 110, 99, 14);
  lblSpeed->setAlignment(Qt::AlignRight);
  const auto showSpeed = [this, unit = QString::fromLatin1(UnitText(speed))] {
    lblSpeed->setText(QString::number(barSpeed->value()) + QLatin1Char(' ') + unit);
  };
  connect(barSpeed, &QSlider::valueChanged, this, showSpeed);
  // The value was set before the connection was made, so the label needs this first call to show
  // anything.
  showSpeed();

  Label11 = new QLabel(QStringLiteral("Parameters"), this);
  Label11->move(7, 164);

  Panel6 = new TGroupPanel(this);
  Panel6->setGeometry(5, 178, 213, 451);

  Panel5 = new QFrame(Panel6);
  Panel5->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel5->setLineWidth(1);
  Panel5->setAutoFillBackground(true);
  QPalette white = Panel5->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel5->setPalette(white);
  Panel5->setGeometry(5, 7, 50, 50);
  imgAntDir = new QLabel(Panel5);
  imgAntDir->setGeometry(1, 1, 48, 48);

  // Panel6 must exist by now, since addSpin and addCheck make their widgets its children; y counts
  // from its top.
  updDirection = addSpin("ant_direction", 57);
  updPherDuration = addSpin("pheromone_duration", 82);
  updPherReinforcement = addSpin("pheromone_reinforcement", 107);
  updSensorialRadius = addSpin("sensorial_radius", 132);
  updSearchingRadius = addSpin("searching_radius", 157);
  updWalkBeforePause = addSpin("walk_before_pause", 181);
  updPheromoneSpacing = addSpin("pheromone_spacing", 205);

  chkFollowsPher = addCheck("follow_pher", 235);
  chkFollowsRPher = addCheck("follow_r_pher", 253);
  chkSearcherFollows = addCheck("searcher_follows", 271);
  chkDropFollow = addCheck("drop_follow", 289);
  chkStochastic = addCheck("stochastic", 307);
  chkOnlyStopped = addCheck("onlystopped", 325);

  imgAnt = AntPicture();
}

const char* TParamPanel::UnitText(const TParamInfo& p) {
  const std::string unit = p.unit;
  if (unit == "px_s") return "px/s";
  if (unit == "deg") return "degrees";
  // Returns the table's own pointer; one into the local string would dangle.
  return p.unit;
}

QString TParamPanel::RangeText(const TParamInfo& p) {
  const QString unit = QString::fromLatin1(UnitText(p));
  // The caption loses its " (secs)" because the unit follows the range anyway. The space before
  // the unit belongs to the last argument, so a parameter without a unit leaves no trailing blank.
  return QStringLiteral("%1: %2 to %3%4")
      .arg(QString::fromLatin1(p.caption).remove(QStringLiteral(" (secs)")))
      .arg(p.min)
      .arg(p.max)
      .arg(unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
}

TSpinField* TParamPanel::addSpin(const char* key, int y) {
  const TParamInfo& p = Param(key);
  auto* label = new QLabel(QString::fromLatin1(p.caption), Panel6);
  label->move(5, y + 4);
  auto* field = new TSpinField(Panel6, static_cast<int16_t>(p.min), static_cast<int16_t>(p.max),
                               static_cast<int16_t>(p.designed));
  field->Edit()->setGeometry(159, y, 33, 21);
  field->Edit()->setToolTip(RangeText(p));
  field->UpDown()->setToolTip(RangeText(p));
  field->UpDown()->setGeometry(192, y, 16, 21);
  // indexOf subtracts addresses, so p must be a reference into kParams, never a copy.
  spins_[indexOf(p)] = field;
  return field;
}

QCheckBox* TParamPanel::addCheck(const char* key, int y) {
  const TParamInfo& p = Param(key);
  auto* box = new QCheckBox(QString::fromLatin1(p.caption), Panel6);
  // Wider than designed: the substitute font needs the room for the longest captions.
  box->setGeometry(6, y, 205, 17);
  box->setChecked(p.designed != 0);
  checks_[indexOf(p)] = box;
  return box;
}

void TParamPanel::resizeEvent(QResizeEvent* event) {
  // At the minimum height of 670 this gives 670 - 178 - 41 = 451, the height set in the
  // constructor; below 219 it stays at 0.
  QWidget::resizeEvent(event);
  // The group is anchored to all four sides: 41 pixels stay free below it.
  Panel6->setGeometry(5, 178, 213, std::max(0, height() - 178 - 41));
}

TPanelValues TParamPanel::Values() {
  TPanelValues v;
  for (const TParamInfo& p : kParams) {
    const size_t i = indexOf(p);
    if (spins_[i]) {
      p.Set(v, spins_[i]->Read());
    } else if (checks_[i]) {
      p.Set(v, checks_[i]->isChecked() ? 1 : 0);
    } else {
      // Reached when both slots are empty, which must hold for the speed alone: another parameter
      // without a control would take the slider's value.
      p.Set(v, barSpeed->value());
    }
  }
  return v;
}

void TParamPanel::Show(const TPanelValues& v) {
  for (const TParamInfo& p : kParams) {
    const size_t i = indexOf(p);
    if (spins_[i]) {
      spins_[i]->Apply(Low16(p.Get(v)));
    } else if (checks_[i]) {
      checks_[i]->setChecked(p.Get(v) != 0);
    } else {
      // The slider clamps to its range, so a speed above the maximum comes back from Values as the
      // maximum. A changed value also updates lblSpeed through valueChanged.
      barSpeed->setValue(p.Get(v));
    }
  }
}
