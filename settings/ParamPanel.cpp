#include "settings/ParamPanel.h"

#include <QPainter>

#include "settings/AntPicture.h"

void TGroupPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(255, 251, 240));
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(1, 1, width() - 2, height() - 2));
}

TParamPanel::TParamPanel(QWidget* parent) : QWidget(parent) {
  setFixedWidth(226);

  Label10 = new QLabel(QStringLiteral("Presets"), this);
  Label10->move(5, 4);
  cbxPreset = new QComboBox(this);
  cbxPreset->setEditable(true);
  cbxPreset->setInsertPolicy(QComboBox::NoInsert);
  cbxPreset->setGeometry(5, 18, 148, 21);
  Button1 = new QPushButton(QStringLiteral("Save"), this);
  Button1->setGeometry(157, 18, 61, 21);

  Label5 = new QLabel(QStringLiteral("Number of Ants"), this);
  Label5->move(5, 44);
  edtNAnts = new QLineEdit(this);
  edtNAnts->setGeometry(5, 58, 65, 21);

  chkIndicator = new QCheckBox(QStringLiteral("Display indicators"), this);
  chkIndicator->setGeometry(5, 85, 150, 17);
  chkIndicator->setChecked(true);

  Label3 = new QLabel(QStringLiteral("Speed"), this);
  Label3->move(5, 110);
  barSpeed = new QSlider(Qt::Horizontal, this);
  barSpeed->setGeometry(1, 122, 218, 36);
  barSpeed->setRange(kSpeedRange.min, kSpeedRange.max);
  barSpeed->setValue(50);
  barSpeed->setTickPosition(QSlider::TicksBothSides);
  barSpeed->setTickInterval(30);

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

  updDirection = addSpin("Ant Direction Max Variance", 57, 0, 360, 270);
  updPherDuration = addSpin("Pheromone Duration (secs)", 82, 1, 120, 20);
  updPherReinforcement = addSpin("Pher. Reinforcement (secs)", 107, 1, 480, 20);
  updSensorialRadius = addSpin("Sensorial Radius", 132, 1, 150, 45);
  updSearchingRadius = addSpin("Searching Radius", 157, 1, 150, 90);
  updWalkBeforePause = addSpin("Walk before pause", 181, 1, 150, 50);
  updPheromoneSpacing = addSpin("Pheromone Spacing", 205, 1, 150, 20);

  chkFollowsPher = addCheck("Ant follows pheromone", 235);
  chkFollowsRPher = addCheck("Ant follows reinforced pheromone", 253);
  chkSearcherFollows = addCheck("Searcher follows reinforced trail", 271);
  chkDropFollow = addCheck("Drop pheromone while following trail", 289);
  chkStochastic = addCheck("Stochastic pheromone following", 307);
  chkOnlyStopped = addCheck("Change direction only when stopped", 325);

  imgAnt = AntPicture();
}

TSpinField* TParamPanel::addSpin(const char* caption, int y, int16_t min, int16_t max,
                                 int16_t designed) {
  auto* label = new QLabel(QString::fromLatin1(caption), Panel6);
  label->move(5, y + 4);
  auto* field = new TSpinField(Panel6, min, max, designed);
  field->Edit()->setGeometry(159, y, 33, 21);
  field->UpDown()->setGeometry(192, y, 16, 21);
  return field;
}

QCheckBox* TParamPanel::addCheck(const char* caption, int y) {
  auto* box = new QCheckBox(QString::fromLatin1(caption), Panel6);
  // Wider than designed: the substitute font needs the room for the longest captions.
  box->setGeometry(6, y, 205, 17);
  return box;
}

void TParamPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The group is anchored to all four sides: 41 pixels stay free below it.
  Panel6->setGeometry(5, 178, 213, std::max(0, height() - 178 - 41));
}

TPanelValues TParamPanel::Values() {
  TPanelValues v;
  v.speed = barSpeed->value();
  v.display = chkIndicator->isChecked();
  v.pheromoneDuration = updPherDuration->Read();
  v.pheromoneReinforcement = updPherReinforcement->Read();
  v.antDirection = updDirection->Read();
  v.walkBeforePause = updWalkBeforePause->Read();
  v.pheromoneSpacing = updPheromoneSpacing->Read();
  v.sensorialRadius = updSensorialRadius->Read();
  v.searchingRadius = updSearchingRadius->Read();
  v.followPher = chkFollowsPher->isChecked();
  v.followRPher = chkFollowsRPher->isChecked();
  v.searcherFollows = chkSearcherFollows->isChecked();
  v.dropFollow = chkDropFollow->isChecked();
  v.stochastic = chkStochastic->isChecked();
  v.onlyStopped = chkOnlyStopped->isChecked();
  return v;
}
