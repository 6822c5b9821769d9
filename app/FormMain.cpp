#include "app/FormMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>

#include "app/FormAbout.h"
#include "app/VideoWriter.h"
#include "eventlog/FormEventLog.h"
#include "platform/IntParse.h"
#include "platform/qt/Application.h"
#include "platform/qt/QImageCanvas.h"
#include "platform/qt/SafeSave.h"
#include "platform/qt/ToolButton.h"
#include "runner/ScenarioCommands.h"
#include "runner/WorldState.h"
#include "settings/AntPicture.h"
#include "settings/DirectionIndicator.h"
#include "settings/Presets.h"
#include "world/Inspect.h"

namespace {

QColor qcolor(TColor c) {
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

void setBackground(QWidget* w, TColor c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, qcolor(c));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

QLabel* addLabel(QWidget* parent, const char* caption, int x, int y, TColor color) {
  auto* label = new QLabel(QString::fromLatin1(caption), parent);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, qcolor(color));
  label->setPalette(pal);
  label->move(x, y);
  return label;
}

}  // namespace

void TPanel::AnchorRight(QWidget* child, int rightGap) {
  anchored_.emplace_back(child, rightGap);
  child->move(width() - rightGap, child->y());
}

void TPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (auto& [child, gap] : anchored_) child->move(width() - gap, child->y());
}

// -----------------------------------------------------------------------------------------

TfrmMain::TfrmMain(const QString& presetFile, QWidget* parent)
    : QWidget(parent),
      FSimClock(std::make_unique<TSimClock>()),
      FPresetFile(presetFile.isEmpty() ? DefaultPresetFile() : presetFile) {
  setWindowTitle(QStringLiteral("Trelvo 1.0"));
  setWindowIcon(AntIcon());
  // Every other window (event log, About, chart, error boxes) takes the program's icon.
  QApplication::setWindowIcon(windowIcon());
  setBackground(this, clSilver);  // clBtnFace

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  createActions();
  createMenuBar();
  outer->setMenuBar(MenuBar1);
  createToolBar();
  outer->addWidget(ToolBar1);

  Panel1 = new QWidget(this);
  auto* panel1Layout = new QVBoxLayout(Panel1);
  panel1Layout->setContentsMargins(0, 0, 0, 0);
  panel1Layout->setSpacing(0);
  Panel3 = new QWidget(Panel1);
  auto* panel3Layout = new QHBoxLayout(Panel3);
  panel3Layout->setContentsMargins(0, 0, 0, 0);
  panel3Layout->setSpacing(0);
  // The panel scrolls where the window is too short for it (a large scale factor), and
  // the box scrolls where a scenario's box is larger than the window can show.
  Panel4Scroll = new QScrollArea(Panel3);
  Panel4 = new TParamPanel(Panel4Scroll);
  Panel4Scroll->setWidget(Panel4);
  Panel4Scroll->setWidgetResizable(true);
  Panel4Scroll->setFrameShape(QFrame::NoFrame);
  Panel4Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Panel4Scroll->setFixedWidth(Panel4->width() +
                              Panel4Scroll->verticalScrollBar()->sizeHint().width());
  panel3Layout->addWidget(Panel4Scroll);
  createDrawingArea();
  BoxScroll = new QScrollArea(Panel3);
  BoxScroll->setWidget(dxdAnts);
  BoxScroll->setWidgetResizable(true);  // the free box fills it; a scenario's keeps its size
  BoxScroll->setFrameShape(QFrame::NoFrame);
  panel3Layout->addWidget(BoxScroll, 1);
  panel1Layout->addWidget(Panel3, 1);
  createStatusPanel();
  panel1Layout->addWidget(Panel2);
  outer->addWidget(Panel1, 1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  outer->addWidget(StatusBar1);

  dxtTimer = new TDXTimer(this);
  // Refreshes are counted against real time: the simulation's clock stands while paused
  // and runs ahead when faster, and the rate it is stepped with comes from this meter.
  dxtTimer->SetRealClock([clock = FSimClock.get()] { return clock->Real(); });
  // The designed client size: the drawing area is 471 x 670 in it. Narrower than its
  // tool bar the buttons would overlap; the box keeps at least a corner to see.
  ResizeBox(471, 670);
  setMinimumSize(std::max(ToolBar1->layout()->sizeHint().width(), chrome().width() + 120),
                 chrome().height() + 120);

  wireEvents();
  FormCreate();
  dxtTimer->SetEnabled(true);  // enabled as designed; ticks do nothing until it can draw
}

TfrmMain::~TfrmMain() {
  FormDestroy();
  dxdAnts->Finalize();
}

namespace {

/// A menu text with its "&" and the button's caption without it: the caption keeps its
/// "...", which Qt's own stripping would drop.
void setCaption(QAction* action, const QString& text) {
  action->setText(text);
  action->setIconText(QString(text).remove(QLatin1Char('&')));
}

}  // namespace

QAction* TfrmMain::makeAction(const char* text, const QKeySequence& key, const char* tip) {
  auto* action = new QAction(QString::fromUtf8(text), this);
  setCaption(action, QString::fromUtf8(text));
  if (!key.isEmpty()) action->setShortcut(key);
  const QString status = QString::fromUtf8(tip);
  action->setStatusTip(status);
  // The tool tip names the keys, so that a mouse user learns them.
  action->setToolTip(key.isEmpty()
                         ? status
                         : status + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                               QStringLiteral(")"));
  return action;
}

void TfrmMain::createActions() {
  actReleaseRegular =
      makeAction("Release &Regular Ant", QKeySequence(Qt::CTRL | Qt::Key_R),
                 "Release the number of regular ants typed into \"Number of Ants\"");
  actReleaseSearching =
      makeAction("Release &Searching Ant", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
                 "Release the number of searching ants typed into \"Number of Ants\"");
  actPause =
      makeAction("&Pause", QKeySequence(Qt::Key_F8), "Pause or resume the simulation (also Space)");
  actStep =
      makeAction("S&tep", QKeySequence(Qt::Key_F10), "Run one frame while paused (also period)");
  actStep->setEnabled(false);
  actEliminatePher =
      makeAction("Eliminate P&heromones", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                 "Remove every pheromone mark");
  actEliminateAnts = makeAction("Eliminate &Ants", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
                                "Remove every ant at the next frame");
  actClearAll = makeAction("&Clear all", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X),
                           "Remove every ant and mark, and stop the timer");
  actResetMarkers = makeAction("Reset &Markers", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
                               "Put IN and OUT back where they start");
  actOpenScenario =
      makeAction("&Open Scenario...", QKeySequence::Open, "Play a trelvo-run scenario in the box");
  actOpenWorld = makeAction("Open &World...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                            "Open a saved world and go on from it");
  actPauseAt = makeAction("Pause &At...", QKeySequence(Qt::CTRL | Qt::Key_F8),
                          "Pause by itself when the experiment timer reaches a time");
  actRepeatable =
      makeAction("Re&peatable Session", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                 "Start the box afresh and keep every command, to repeat it in trelvo-run");
  actRepeatable->setCheckable(true);
  actSaveAsScenario =
      makeAction("Save as Sce&nario...", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
                 "Save the repeatable session as a scenario of trelvo-run");
  actRecordVideo =
      makeAction("Record &Video...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
                 "Record every frame of the box to an MP4 or WebM video; again to stop");
  actRecordVideo->setCheckable(true);
  actInspectNext = makeAction("&Inspect Next Ant", QKeySequence(Qt::CTRL | Qt::Key_I),
                              "Show the state of the next ant (or click an ant or a mark)");
  actSaveWorld = makeAction("Sa&ve World...", QKeySequence::Save,
                            "Save the world as it is now, to go on from it later");
  actSavePicture = makeAction("Save Pict&ure...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                              "Save the box as a PNG picture");
  actQuit = makeAction("&Quit", QKeySequence::Quit, "Close the window");
  actResetCounters = makeAction("Reset &Counters", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                                "Set the ants-out counter to zero");
  actResetTimer = makeAction("Reset &Timer", QKeySequence(Qt::CTRL | Qt::Key_T),
                             "Restart the experiment timer; the records stay");
  actStopTimer = makeAction("&Stop Timer", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
                            "Stop the experiment timer");
  actViewEventLog =
      makeAction("View &Event Log", QKeySequence(Qt::CTRL | Qt::Key_E), "Show the event records");
  actViewChart = makeAction("View C&hart", QKeySequence(Qt::CTRL | Qt::Key_H),
                            "Show the chart of ants in the box and the time they stay");
  actAbout = makeAction("&About", QKeySequence(Qt::Key_F1), "About Trelvo");
}

void TfrmMain::createMenuBar() {
  MenuBar1 = new QMenuBar(this);
  QMenu* simulation = MenuBar1->addMenu(QStringLiteral("&Simulation"));
  simulation->addActions({actReleaseRegular, actReleaseSearching});
  simulation->addSeparator();
  simulation->addActions({actPause, actStep, actPauseAt});
  simulation->addSeparator();
  simulation->addActions({actEliminatePher, actEliminateAnts, actClearAll, actResetMarkers});
  simulation->addSeparator();
  simulation->addActions(
      {actOpenScenario, actOpenWorld, actSaveWorld, actSavePicture, actRecordVideo});
  simulation->addSeparator();
  simulation->addActions({actRepeatable, actSaveAsScenario});
  simulation->addSeparator();
  simulation->addAction(actQuit);
  QMenu* experiment = MenuBar1->addMenu(QStringLiteral("&Experiment"));
  experiment->addActions({actResetCounters, actResetTimer, actStopTimer});
  QMenu* view = MenuBar1->addMenu(QStringLiteral("&View"));
  view->addActions({actViewEventLog, actViewChart, actInspectNext});
  QMenu* help = MenuBar1->addMenu(QStringLiteral("&Help"));
  help->addAction(actAbout);
}

void TfrmMain::createToolBar() {
  ToolBar1 = new QWidget(this);
  ToolBar1->setFixedHeight(33);
  setBackground(ToolBar1, clSilver);
  auto* layout = new QHBoxLayout(ToolBar1);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);
  auto makeButton = [&](QAction* action) {
    QToolButton* b = AddToolButton(ToolBar1, layout, QSize(116, 21), QString(), action);
    b->installEventFilter(this);  // Return presses it, as Space does
    return b;
  };
  btnDumb = makeButton(actReleaseRegular);
  btnSearching = makeButton(actReleaseSearching);
  btnPause = makeButton(actPause);
  btnStep = makeButton(actStep);
  // Short captions: the bar keeps its buttons within the designed width.
  for (QToolButton* b : {btnPause, btnStep}) b->setFixedWidth(60);
  // The style's disabled grey is all but the bar's silver: a darker grey still reads as
  // disabled and can be read.
  QPalette pal = ToolBar1->palette();
  for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
    pal.setColor(QPalette::Disabled, role, QColor(0x60, 0x60, 0x60));
  ToolBar1->setPalette(pal);
  cbxSpeedUp = new QComboBox(ToolBar1);
  for (const char* k : {"1x", "2x", "4x", "8x", "16x", "Fastest"})
    cbxSpeedUp->addItem(QString::fromLatin1(k));
  cbxSpeedUp->setFixedHeight(21);
  cbxSpeedUp->setToolTip(QStringLiteral("Frames run per display refresh"));
  layout->addWidget(cbxSpeedUp);
  layout->addSpacing(4);
  btnSavePicture = makeButton(actSavePicture);
  btnOpenScenario = makeButton(actOpenScenario);
  layout->addStretch(1);
  // The bar never widens the window: on a narrow one its last buttons are cut off.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  ToolBar1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TfrmMain::createStatusPanel() {
  Panel2 = new TPanel(Panel1);
  Panel2->setFixedHeight(75);
  setBackground(Panel2, clWhite);
  Label2 = addLabel(Panel2, "Ants In", 8, 6, clGray);
  lblAntsIn = addLabel(Panel2, "0", 73, 6, clBlack);
  Label1 = addLabel(Panel2, "Ants Out", 8, 20, clGray);
  lblAntsOut = addLabel(Panel2, "0", 73, 20, clBlack);
  Label4 = addLabel(Panel2, "Pheromones", 8, 34, clGray);
  lblPheromones = addLabel(Panel2, "0", 73, 34, clBlack);
  for (QLabel* value : {lblAntsIn, lblAntsOut, lblPheromones}) value->setMinimumWidth(56);

  qvHyperLabel2 = addLink("Reset Counters", 134, 4);
  qvHyperLabel3 = addLink("Eliminate Pheromones", 134, 21);
  qvHyperLabel4 = addLink("Eliminate Ants", 134, 38);
  qvHyperLabel5 = addLink("Clear all", 134, 55);
  qvHyperLabel6 = addLink("Reset Timer", 261, 4);
  qvHyperLabel7 = addLink("Stop Timer", 261, 21);
  qvHyperLabel8 = addLink("View Event Log", 261, 38);
  qvHyperLabel9 = addLink("View Chart", 261, 55);
  qvHyperLabel1 = addLink("About", 656, 53);
  // Anchored right and bottom: it keeps its distance from the lower right corner.
  Panel2->AnchorRight(qvHyperLabel1, 697 - 656);
}

TqvHyperLabel* TfrmMain::addLink(const char* caption, int x, int y) {
  auto* link = new TqvHyperLabel(Panel2);
  link->setText(QString::fromLatin1(caption));
  link->SetRegularColor(clNavy);
  link->SetHyperColor(clRed);
  link->adjustSize();
  link->move(x, y);
  return link;
}

void TfrmMain::createDrawingArea() {
  dxdAnts = new TDXDraw(Panel3);
  dxdAnts->setObjectName(QStringLiteral("dxdAnts"));
  dxdAnts->setFocusPolicy(Qt::ClickFocus);  // so that Space and period reach the shortcuts
}

void TfrmMain::wireEvents() {
  // Every handler runs guarded: what it throws is shown in the error box. Any of them
  // may change what the box shows, so each asks for a redraw, which a paused box
  // otherwise skips.
  auto on = [this](auto* sender, auto signal, auto handler) {
    connect(sender, signal, this, [this, handler](auto&&... args) {
      TApplication::Guard([&] { handler(args...); });
      redrawPending_ = true;
    });
  };
  const auto command = [&](QAction* action, auto handler) {
    on(action, &QAction::triggered, [handler](bool) { handler(); });
  };
  command(actReleaseRegular, [this] { btnDumbClick(); });
  command(actReleaseSearching, [this] { btnSearchingClick(); });
  command(actSavePicture, [this] { btnSavePictureClick(); });
  command(actOpenScenario, [this] { btnOpenScenarioClick(); });
  command(actOpenWorld, [this] { btnOpenWorldClick(); });
  command(actInspectNext, [this] { InspectNextAnt(); });
  command(actPauseAt, [this] { btnPauseAtClick(); });
  on(actRepeatable, &QAction::toggled, [this](bool on) { actRepeatableToggled(on); });
  command(actSaveAsScenario, [this] { btnSaveAsScenarioClick(); });
  on(actRecordVideo, &QAction::toggled, [this](bool on) { actRecordVideoToggled(on); });
  command(actSaveWorld, [this] { btnSaveWorldClick(); });
  command(actPause, [this] { btnPauseClick(); });
  command(actStep, [this] {
    if (FSimClock->Paused()) btnStepClick();
  });
  command(actQuit, [this] { close(); });
  command(actResetCounters, [this] { ResetCounters(); });
  command(actEliminatePher, [this] { EliminatePher(); });
  command(actEliminateAnts, [this] { EliminateAnts(); });
  command(actClearAll, [this] { qvHyperLabel5Click(); });
  command(actResetMarkers, [this] {
    if (recording_) {
      // Where PlaceMarkers puts them, as two moves the runner repeats.
      const int32_t w = FWorld.AreaWidth(), h = FWorld.AreaHeight();
      for (const auto& [name, x, y] :
           {std::tuple{"move_in", w / 2, h / 2}, {"move_out", w - 40, h - 20}}) {
        TScenarioCommand c;
        c.name = name;
        c.x = x;
        c.y = y;
        record(std::move(c));
      }
    } else {
      FWorld.PlaceMarkers();
    }
    StatusBar1->showMessage(QStringLiteral("IN and OUT are back where they start"), 5000);
  });
  command(actResetTimer, [this] { qvHyperLabel6Click(); });
  command(actStopTimer, [this] { qvHyperLabel7Click(); });
  command(actViewEventLog, [this] { qvHyperLabel8Click(); });
  command(actViewChart, [this] { qvHyperLabel9Click(); });
  command(actAbout, [this] { qvHyperLabel1Click(); });
  on(cbxSpeedUp, QOverload<int>::of(&QComboBox::currentIndexChanged),
     [this](int) { cbxSpeedUpChange(); });
  // Enter after typing a count releases regular ants.
  connect(Panel4->edtNAnts, &QLineEdit::returnPressed, actReleaseRegular, &QAction::trigger);
  on(dxdAnts, &TDXDraw::OnInitialize, [this] { dxdAntsInitialize(); });
  on(dxdAnts, &TDXDraw::OnFinalize, [this] { dxdAntsFinalize(); });
  on(dxdAnts, &TDXDraw::OnResize, [this] { FormResize(); });
  on(dxdAnts, &TDXDraw::OnMouseDown, [this](int x, int y) { dxdAntsMouseDown(x, y); });
  on(dxdAnts, &TDXDraw::OnMouseMove, [this](int x, int y) { dxdAntsMouseMove(x, y); });
  on(dxdAnts, &TDXDraw::OnMouseUp, [this](int x, int y) { dxdAntsMouseUp(x, y); });
  connect(dxtTimer, &TDXTimer::OnTimer, this,
          [this](int lag) { TApplication::Guard([&] { dxtTimerTimer(lag); }); });
  on(Panel4->barSpeed, &QSlider::valueChanged, [this](int) { barSpeedChange(); });
  on(Panel4->chkIndicator, &QCheckBox::clicked, [this](bool) { chkIndicatorClick(); });
  on(Panel4->updDirection, &TSpinField::OnChanging, [this] { updDirectionChanging(); });
  on(Panel4->updDirection, &TSpinField::OnChange, [this] { edtDirectionChange(); });
  // The chooser changes when the user picks an entry or types; the program's own
  // selections raise nothing.
  on(Panel4->cbxPreset, QOverload<int>::of(&QComboBox::activated), [this](int index) {
    presetIndex_ = index;
    cbxPresetChange();
  });
  // A name being typed applies nothing (typing "defaults" must not reset the panel at
  // "default"); a preset is applied when it is picked from the list.
  connect(Panel4->cbxPreset->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString&) { presetIndex_ = -1; });
  // Keys reach the chooser itself, which has the focus and hands them to its text.
  Panel4->cbxPreset->installEventFilter(this);
  on(Panel4->Button1, &QPushButton::clicked, [this](bool) { Button1Click(); });
  // Each link is its command's action.
  const std::pair<TqvHyperLabel*, QAction*> links[] = {
      {qvHyperLabel1, actAbout},         {qvHyperLabel2, actResetCounters},
      {qvHyperLabel3, actEliminatePher}, {qvHyperLabel4, actEliminateAnts},
      {qvHyperLabel5, actClearAll},      {qvHyperLabel6, actResetTimer},
      {qvHyperLabel7, actStopTimer},     {qvHyperLabel8, actViewEventLog},
      {qvHyperLabel9, actViewChart}};
  for (const auto& [link, action] : links) {
    connect(link, &TqvHyperLabel::OnClick, action, &QAction::trigger);
    link->setToolTip(action->toolTip());
  }
  FWorld.OnCountersChanged = [this] { showCounters(); };
}

// --- Start-up, show, resize, shut-down -------------------------------------------------------

void TfrmMain::FormCreate() {
  // The world list and the record list exist with FWorld; the rest in start-up order.
  FWorld.SetShowIndicators(Panel4->chkIndicator->isChecked());
  DrawDirectionIndicator();
  LoadPresetNames();
  {
    QSignalBlocker block(Panel4->cbxPreset);
    Panel4->cbxPreset->setCurrentIndex(0);
  }
  presetIndex_ = 0;
  cbxPresetChange();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // Only keys matter here; the tool buttons are watched from before the panel exists.
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  if (auto* button = qobject_cast<QToolButton*>(watched)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      button->animateClick();
      return true;
    }
  }
  if (Panel4 && watched == Panel4->cbxPreset) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
      TApplication::Guard([this] { cbxPresetKeyDown(13); });
  }
  return QWidget::eventFilter(watched, event);  // the key goes on to the chooser
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  // Only keys the focused control left alone arrive here: a button or a check box takes
  // Space, a text field takes both.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    actPause->trigger();
  } else if (event->key() == Qt::Key_Period && event->modifiers() == Qt::NoModifier) {
    actStep->trigger();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void TfrmMain::ShowMaximizedAsDesigned() {
  show();
  setWindowState(windowState() | Qt::WindowMaximized);
  // Without a window manager nobody acts on the maximised state; fill the screen's
  // available area ourselves once a window manager has had its chance.
  QTimer::singleShot(300, this, [this] {
    const QScreen* s = screen();
    if (!s || !(windowState() & Qt::WindowMaximized)) return;
    const QRect avail = s->availableGeometry();
    if (frameGeometry().width() < avail.width() - 16 ||
        frameGeometry().height() < avail.height() - 16) {
      setGeometry(avail);
    }
  });
}

QSize TfrmMain::chrome() const {
  // Fixed heights and widths, known before the window is first laid out.
  return {Panel4Scroll->width(), MenuBar1->sizeHint().height() + ToolBar1->height() +
                                     Panel2->height() + StatusBar1->sizeHint().height()};
}

void TfrmMain::ResizeBox(int width, int height) {
  resize(chrome() + QSize(width, height));
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  FormShow();
  // The keyboard starts in the count: type a number, Return releases (then the box takes
  // the keyboard, where Space pauses).
  if (!startedOnce_) Panel4->edtNAnts->setFocus(Qt::OtherFocusReason);
  startedOnce_ = true;
}

void TfrmMain::FormShow() {
  FWorld.SetAreaSize(dxdAnts->width(), dxdAnts->height());
  FWorld.PlaceMarkers();
}

void TfrmMain::FormResize() {
  FWorld.ResizeArea(dxdAnts->width(), dxdAnts->height());
}

void TfrmMain::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // A video under way is finished: what was recorded is kept.
  if (video_) TApplication::Guard([this] { StopVideo(); });
  FWorld.Clear();
}

void TfrmMain::dxdAntsInitialize() {
  dxtTimer->SetEnabled(true);
}

void TfrmMain::dxdAntsFinalize() {
  dxtTimer->SetEnabled(false);
}

// --- The frame -------------------------------------------------------------------------------

void TfrmMain::dxtTimerTimer(int /*LagCount*/) {
  if (destroyed_ || !dxdAnts->CanDraw()) return;
  // Whatever ran, the inspector and the chart show the box as it now is.
  struct Shown {
    TfrmMain* w;
    ~Shown() {
      w->refreshInspector();
      w->sampleForChart();
    }
  } shown{this};
  if (FSimClock->Paused()) {
    // Nothing moves or ages, so the box is drawn again only when a command, a drag, a
    // resize or a switch may have changed it.
    if (!redrawPending_) return;
    redrawPending_ = false;
    FWorld.RenderFrame(*dxdAnts, dxtTimer->FrameRate());
    FWorld.UpdateCounters();
    return;
  }
  if (FPlayer) {
    if (FPlayer->Finished()) {  // the scenario's last frame has run: the box stands
      if (redrawPending_) FWorld.RenderFrame(*dxdAnts, FScenario->frameRate);
      redrawPending_ = false;
      return;
    }
    runFrames([this] { return FPlayer->ClockAfter(FPlayer->Frame() + 1); },
              [this](TDrawSurface& surface) { scenarioFrame(surface); },
              [this] { return !FPlayer->Finished(); });
    // Its last frame may have been one of the unseen ones: the next refresh shows it.
    if (FPlayer->Finished()) redrawPending_ = true;
    showTimeState();
    return;
  }
  if (speedUp_ == 1 && !fastest_) {
    // At normal speed the clock follows real time: the frame runs at its reading now.
    const bool pauses = reachesPauseAt(FSimClock->Now());
    FWorld.RunFrame(*dxdAnts, dxtTimer->FrameRate());
    recordFrame(*dxdAnts);
    if (pauses) pauseAtReached();
    return;
  }
  // Several frames for this refresh, each a frame's time on the clock; only the last is
  // shown.
  const int32_t rate = stepRate();
  runFrames(
      [this, rate] {
        FSimClock->AdvanceFrame(rate);
        return FSimClock->Now();
      },
      [this, rate](TDrawSurface& surface) { FWorld.RunFrame(surface, rate); }, [] { return true; });
  showTimeState();  // the speed-up reached follows the measured rate
}

void TfrmMain::runFrames(const std::function<uint32_t()>& clockOfNext,
                         const std::function<void(TDrawSurface&)>& frame,
                         const std::function<bool()>& more) {
  TNullSurface unseen(dxdAnts->Width(), dxdAnts->Height());
  const auto started = std::chrono::steady_clock::now();
  // "Fastest" leaves a quarter of the refresh interval to the event loop and the flip.
  const double budgetMs = 750.0 / stepRate();
  int ran = 0;
  while (more()) {
    const bool pauses = reachesPauseAt(clockOfNext());
    bool last = ran + 1 >= speedUp_;
    if (fastest_) {
      // One more fits while the time so far and two frames' worth (this one and its
      // drawing) stay within the budget.
      const double spent =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count();
      last = ran > 0 && spent + 2 * spent / ran > budgetMs;
    }
    last = last || pauses;
    // A video takes every frame: the unseen ones are drawn aside for it.
    if (video_ && !last &&
        (videoSurface_.Width() != dxdAnts->Width() || videoSurface_.Height() != dxdAnts->Height()))
      videoSurface_.Resize(dxdAnts->Width(), dxdAnts->Height(),
                           std::max(1, static_cast<int>(dxdAnts->devicePixelRatioF() + 0.01)));
    TDrawSurface& target = last     ? static_cast<TDrawSurface&>(*dxdAnts)
                           : video_ ? static_cast<TDrawSurface&>(videoSurface_)
                                    : static_cast<TDrawSurface&>(unseen);
    frame(target);
    recordFrame(target);
    ++ran;
    if (pauses) pauseAtReached();
    if (last) break;
  }
  framesLastRefresh_ = std::max(ran, 1);
}

bool TfrmMain::reachesPauseAt(uint32_t clock) const {
  const TExperimentLog& log = FWorld.Log();
  return pauseAtMs_ > 0 && log.FTimerRunning && clock - log.FTimerStart >= pauseAtMs_;
}

void TfrmMain::pauseAtReached() {
  pauseAtMs_ = 0;
  if (!FSimClock->Paused()) btnPauseClick();
  StatusBar1->showMessage(QStringLiteral("Paused at %1 s of the experiment timer")
                              .arg(QString::number(FWorld.Log().Elapsed() / 1000.0, 'f', 2)));
}

void TfrmMain::PauseAt(double seconds) {
  pauseAtMs_ = seconds > 0 ? static_cast<uint32_t>(std::llround(seconds * 1000)) : 0;
  showTimeState();
}

void TfrmMain::btnPauseAtClick() {
  bool ok = false;
  const double now = FWorld.Log().FTimerRunning ? FWorld.Log().Elapsed() / 1000.0 : 0.0;
  const double seconds = QInputDialog::getDouble(
      this, QStringLiteral("Pause At"),
      QStringLiteral("Pause when the experiment timer reaches (seconds; 0 for never):"),
      pauseAtMs_ ? pauseAtMs_ / 1000.0 : std::ceil(now) + 60, 0, 4294967.0, 2, &ok);
  if (ok) PauseAt(seconds);
}

int32_t TfrmMain::stepRate() const {
  // The display's nominal rate, not the rate reached: a machine that cannot keep up
  // makes the speed-up fall short, never a coarser frame.
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(dxtTimer->RefreshRate())));
}

double TfrmMain::ReachedSpeedUp() const {
  const int32_t asked = fastest_ ? framesLastRefresh_ : speedUp_;
  const int32_t measured = dxtTimer->FrameRate();
  if (measured <= 0) return asked;  // not measured yet
  return static_cast<double>(asked) * measured / stepRate();
}

void TfrmMain::btnPauseClick() {
  FSimClock->SetPaused(!FSimClock->Paused());
  // A scenario's frames set its time; otherwise faster runs move the clock by frames.
  if (!FSimClock->Paused() && (speedUp_ > 1 || FPlayer)) FSimClock->HoldAt(FSimClock->Now());
  showTimeState();
}

void TfrmMain::btnStepClick() {
  if (!FSimClock->Paused() || destroyed_ || !dxdAnts->CanDraw()) return;
  if (FPlayer) {
    if (!FPlayer->Finished()) {
      scenarioFrame(*dxdAnts);
      recordFrame(*dxdAnts);
    }
    showTimeState();
    return;
  }
  const int32_t rate = stepRate();
  FSimClock->AdvanceFrame(rate);
  FWorld.RunFrame(*dxdAnts, rate);
  recordFrame(*dxdAnts);
}

namespace {

/// The file a "Save ..." command writes: asked for, starting in the user's folder of that
/// kind with a name to suggest; empty when the user cancels.
QString askToSave(QWidget* parent, const QString& title, QStandardPaths::StandardLocation where,
                  const QString& name, const QString& filter) {
  const QString folder = QStandardPaths::writableLocation(where);
  return QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(name), filter);
}

}  // namespace

// --- Recording a video -----------------------------------------------------------------------

void TfrmMain::StartVideo(const QString& path) {
  StopVideo();
  const QImage& shown = dxdAnts->BackSurface();
  const int fps = FPlayer ? FScenario->frameRate : stepRate();
  video_ = std::make_unique<TVideoWriter>(path.toStdString(), shown.width(), shown.height(), fps);
  videoPath_ = path;
  videoFrame_ = QImage(shown.width(), shown.height(), QImage::Format_RGB32);
  actRecordVideo->setChecked(true);
  StatusBar1->showMessage(QStringLiteral("Recording every frame to %1").arg(path));
}

void TfrmMain::StopVideo() {
  if (!video_) return;
  std::unique_ptr<TVideoWriter> video = std::move(video_);
  actRecordVideo->setChecked(false);
  video->Finish();  // a failure leaves no file, and the error box says why
  StatusBar1->showMessage(
      QStringLiteral("Saved the video (%1 frames) to %2").arg(video->Frames()).arg(videoPath_));
}

void TfrmMain::recordFrame(TDrawSurface& surface) {
  if (!video_) return;
  const QImage& picture = &surface == dxdAnts ? dxdAnts->BackSurface() : videoSurface_.Image();
  if (&surface != dxdAnts && &surface != &videoSurface_) return;
  // The video keeps its first size: a box resized since shows in its top left corner.
  videoFrame_.fill(Qt::black);
  QPainter painter(&videoFrame_);
  painter.drawImage(0, 0, picture);
  painter.end();
  video_->Add(videoFrame_);
}

void TfrmMain::actRecordVideoToggled(bool on) {
  if (on == (video_ != nullptr)) return;
  if (!on) {
    StopVideo();
    return;
  }
  const QString path = askToSave(this, QStringLiteral("Record Video"),
                                 QStandardPaths::MoviesLocation, QStringLiteral("trelvo.mp4"),
                                 QStringLiteral("MP4 video (*.mp4);;WebM video (*.webm)"));
  if (path.isEmpty()) {
    actRecordVideo->setChecked(false);
    return;
  }
  try {
    StartVideo(path);
  } catch (...) {
    actRecordVideo->setChecked(false);
    throw;
  }
}

void TfrmMain::scenarioFrame(TDrawSurface& surface) {
  // As trelvo-run: the commands of frame k, then frame k + 1 at the scenario's rate.
  FPlayer->RunCommands([this](int32_t w, int32_t h) { setBoxSize(w, h); });
  if (FPlayer->Finished()) return;
  FSimClock->HoldAt(FPlayer->ClockAfter(FPlayer->Frame() + 1));
  FWorld.RunFrame(surface, FScenario->frameRate);
  FPlayer->FrameDone();
  if (FPlayer->Finished()) FPlayer->RunCommands([this](int32_t w, int32_t h) { setBoxSize(w, h); });
}

void TfrmMain::setBoxSize(int32_t width, int32_t height) {
  const QSignalBlocker block(dxdAnts);  // the world is resized by whoever asked
  dxdAnts->setFixedSize(width, height);
  // The window grows to show the whole box where the screen has room; a larger box
  // scrolls, and the window stays on the screen.
  const QScreen* s = screen();
  if (s && isVisible() && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    const QRect avail = s->availableGeometry();
    const QSize decoration = frameGeometry().size() - size();
    const QSize fits = (chrome() + QSize(width, height)).boundedTo(avail.size() - decoration);
    resize(fits.expandedTo(size()).boundedTo(avail.size() - decoration));
    QRect frame = frameGeometry();
    frame.moveLeft(std::clamp(frame.left(), avail.left(), avail.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), avail.top(), avail.bottom() - frame.height() + 1));
    move(frame.topLeft());
  }
  layout()->activate();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void TfrmMain::btnOpenScenarioClick() {
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Open Scenario"), QString(), QStringLiteral("Scenarios (*.json)"));
  if (!path.isEmpty()) OpenScenario(path);
}

void TfrmMain::OpenScenario(const QString& path, const std::vector<std::string>& overrides) {
  auto scenario = std::make_unique<TScenario>(LoadScenario(path.toStdString(), overrides));
  FPlayer.reset();
  FScenario = std::move(scenario);
  FWorld.Clear();
  setBoxSize(FScenario->width, FScenario->height);
  FPlayer = std::make_unique<TScenarioPlayer>(*FScenario, FWorld);
  FSimClock->HoldAt(FPlayer->ClockAfter(0));
  FPlayer->Start();
  // The panel shows the scenario's parameters (the box is empty yet: nothing else
  // takes them); the run itself releases with its own copy.
  applyPanelValues(FScenario->params);
  {
    // The panel holds the scenario's values now, not a preset's.
    const QSignalBlocker block(Panel4->cbxPreset);
    Panel4->cbxPreset->setCurrentIndex(-1);
    Panel4->cbxPreset->setEditText(QString());
    Panel4->cbxPreset->lineEdit()->setPlaceholderText(QStringLiteral("scenario's values"));
    presetIndex_ = -1;
  }
  StatusBar1->showMessage(QStringLiteral("Playing scenario %1").arg(path));
  // A box larger than the view opens scrolled to IN, where the ants come out.
  const TDoublePoint in = FWorld.Context().InPoint;
  BoxScroll->ensureVisible(static_cast<int>(in.X), static_cast<int>(in.Y),
                           BoxScroll->viewport()->width() / 2, BoxScroll->viewport()->height() / 2);
  FWorld.UpdateCounters();
  if (FChart) FChart->Refresh();
  redrawPending_ = true;
  showTimeState();
}

void TfrmMain::cbxSpeedUpChange() {
  // The last entry is "Fastest": as many frames as fit in a refresh, counted as they run.
  fastest_ = cbxSpeedUp->currentIndex() == cbxSpeedUp->count() - 1;
  speedUp_ = fastest_ ? 2 : 1 << cbxSpeedUp->currentIndex();
  // From where the clock stands: at normal speed it follows real time again; faster,
  // only the frames move it.
  if (!FSimClock->Paused()) {
    if (FPlayer) {
      FSimClock->HoldAt(FSimClock->Now());  // a scenario's frames set its time
    } else if (speedUp_ > 1) {
      FSimClock->Hold();
    } else {
      FSimClock->Follow();
    }
  }
  showTimeState();
}

void TfrmMain::showTimeState() {
  const bool paused = FSimClock->Paused();
  setCaption(actPause, paused ? QStringLiteral("Res&ume") : QStringLiteral("&Pause"));
  actStep->setEnabled(paused && !(FPlayer && FPlayer->Finished()));
  std::string status;
  if (paused) {
    status = "paused";
  } else if (fastest_) {
    status = "fastest: " + QString::number(ReachedSpeedUp(), 'f', 0).toStdString() + "x";
  } else if (speedUp_ > 1) {
    status = "speed-up: " + std::to_string(speedUp_) + "x";
    const double reached = ReachedSpeedUp();
    if (reached < 0.95 * speedUp_) {
      status += " asked, " + QString::number(reached, 'f', 1).toStdString() + "x reached";
    }
  }
  if (pauseAtMs_ > 0)
    status += (status.empty() ? "" : ", ") + std::string("pauses at ") +
              QString::number(pauseAtMs_ / 1000.0, 'f', 2).toStdString() + " s";
  if (recording_) {
    const size_t kept = FScenario->commands.size();
    status = "repeatable session from clock " + std::to_string(FScenario->clock) + ": " +
             std::to_string(FPlayer->Frame()) + " frames, " + std::to_string(kept) +
             (kept == 1 ? " command" : " commands") + (status.empty() ? "" : ", " + status);
  } else if (FPlayer) {
    const std::string frames =
        std::to_string(FPlayer->Frame()) + " of " + std::to_string(FScenario->frames) + " frames";
    status = "scenario " + FScenario->file + ": " +
             (FPlayer->Finished() ? "finished, " + frames : frames) +
             (status.empty() ? "" : ", " + status);
  }
  FWorld.SetStatusText(status);
}

void TfrmMain::showCounters() {
  lblAntsIn->setText(QString::number(FWorld.AntsIn()));
  lblAntsOut->setText(QString::number(FWorld.AntsOut()));
  lblPheromones->setText(QString::number(FWorld.PheromoneCount()));
}

// --- Mouse on the drawing area ---------------------------------------------------------------

// Every button acts alike. One press may grab both markers, which then move together;
// the press itself moves nothing.
void TfrmMain::dxdAntsMouseDown(int X, int Y) {
  if (FWorld.HitsIn(X, Y)) FDragIn = true;
  if (FWorld.HitsOut(X, Y)) FDragOut = true;
  // Elsewhere a press selects what it is on, or nothing.
  if (!FDragIn && !FDragOut) Select(ObjectAt(FWorld, X, Y));
}
void TfrmMain::dxdAntsMouseMove(int X, int Y) {
  if (recording_) return;  // a session keeps where a drag ends, as a scenario moves a marker
  if (FDragIn) FWorld.MoveIn(X, Y);
  if (FDragOut) FWorld.MoveOut(X, Y);
}
void TfrmMain::dxdAntsMouseUp(int X, int Y) {
  if (recording_) {
    for (const auto& [dragged, name] : {std::pair{FDragIn, "move_in"}, {FDragOut, "move_out"}}) {
      if (!dragged) continue;
      TScenarioCommand c;
      c.name = name;
      c.x = X;
      c.y = Y;
      record(std::move(c));
    }
  }
  dxdAntsMouseMove(X, Y);
  FDragIn = FDragOut = false;
}

// --- Release ---------------------------------------------------------------------------------

void TfrmMain::release(TAntState kind) {
  const QString typed = Panel4->edtNAnts->text();
  const int64_t count = TWorld::AntsToRelease(typed.toStdString());
  if (count > TWorld::kMaxReleaseCount) {
    // As trelvo-run refuses it: far more than a box can run, and memory may run out.
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("Trelvo"),
        QStringLiteral("\"Number of Ants\" reads \"%1\", which would release %2 ants. At most "
                       "%3 can be released at once.")
            .arg(typed, QLocale().toString(static_cast<qlonglong>(count)),
                 QLocale().toString(static_cast<qlonglong>(TWorld::kMaxReleaseCount))),
        QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return;
  }
  if (count > kConfirmReleaseAbove && !confirmRelease(typed, count)) return;
  if (recording_) {
    // What the panel changed since is a command of its own, just before.
    recordParameters();
    TScenarioCommand c;
    c.name = kind == asSearching ? "release_searching" : "release_regular";
    c.count = typed.toStdString();
    record(std::move(c));
  } else {
    const TAntParams snapshot = Panel4->Values().ToAntParams();
    FWorld.ReleaseFromText(typed.toStdString(), kind, snapshot);
  }
  // The keyboard moves on to the box, where Space pauses, rather than staying in the
  // count, where it would type a blank.
  dxdAnts->setFocus(Qt::OtherFocusReason);
}

bool TfrmMain::confirmRelease(const QString& typed, int64_t count) {
  const double megabytes = static_cast<double>(count) * TWorld::kBytesPerAnt / 1e6;
  const QString text =
      QStringLiteral(
          "\"Number of Ants\" reads \"%1\", which releases %2 ants. They take about %3 MB of "
          "memory, and so many can take the box a long time to release and to run.\n\nRelease "
          "them?")
          .arg(typed, QLocale().toString(static_cast<qlonglong>(count)),
               QLocale().toString(megabytes, 'f', 0));
  QMessageBox box(QMessageBox::Question, QStringLiteral("Trelvo"), text,
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TfrmMain::btnDumbClick() {
  release(asRegular);
}
void TfrmMain::btnSearchingClick() {
  release(asSearching);
}

// --- Inspector -------------------------------------------------------------------------------

void TfrmMain::Select(TObjId id) {
  const bool had = FSelected != 0;
  FSelected = id;
  FWorld.SetHighlight(id);
  redrawPending_ = true;  // the ring shows at once, also while paused
  if (id == 0) {
    if (had && FInspect) FInspect->Ended(QStringLiteral("Nothing selected."));
    return;
  }
  const TSimObject* o = FWorld.Objects().Find(id);
  FSelectedName =
      o ? QString::fromStdString(o->IsPheromone() ? "mark #" + std::to_string(id) : o->FName)
        : QString();
  if (!FInspect) {
    FInspect = new TfrmInspect(this);
    placeToolWindow(FInspect);
  }
  FInspect->setWindowTitle(QStringLiteral("Inspector: %1").arg(FSelectedName));
  FInspect->show();
  refreshInspector();
}

void TfrmMain::InspectNextAnt() {
  const TObjId next = NextAnt(FWorld, FSelected);
  if (next == 0) {
    StatusBar1->showMessage(QStringLiteral("No ant to inspect: the box is empty"));
    return;
  }
  Select(next);
}

void TfrmMain::sampleForChart() {
  if (!FChart || !FChart->isVisible() || FWorld.Log().FEvents.empty()) return;
  const uint64_t ms = FWorld.Log().ExperimentMs();
  if (FChart->Due(ms)) FChart->Sample(ms, CountStates(FWorld));
}

void TfrmMain::refreshInspector() {
  if (FSelected == 0 || !FInspect) return;
  const TInspection rows = Inspect(FWorld, FSelected, GetTickCount());
  if (!rows.empty()) {
    FInspect->Show(rows);
    return;
  }
  // It left the box: say how, and end the selection.
  const std::string how = HowItLeft(FWorld, FSelectedName.toStdString());
  const QString why = QStringLiteral("%1 %2.").arg(
      FSelectedName, how.empty() ? QStringLiteral("is gone") : QString::fromStdString(how));
  FSelected = 0;
  FWorld.SetHighlight(0);
  FInspect->Ended(why);
  StatusBar1->showMessage(why);
}

// --- Saved worlds ----------------------------------------------------------------------------

void TfrmMain::btnSaveWorldClick() {
  const QString path =
      askToSave(this, QStringLiteral("Save World"), QStandardPaths::DocumentsLocation,
                QStringLiteral("trelvo-world.json"), QStringLiteral("Saved worlds (*.json)"));
  if (!path.isEmpty()) SaveWorld(path);
}

void TfrmMain::SaveWorld(const QString& path) {
  TSavedMoment moment = TSavedMoment::At(FSimClock->Now());
  if (FPlayer) moment.position = FPlayer->Position();
  moment.panel = Panel4->Values();
  SaveWorldState(path.toStdString(), FWorld, moment);
  StatusBar1->showMessage(QStringLiteral("Saved the world to %1").arg(path));
}

void TfrmMain::btnOpenWorldClick() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open World"), QString(),
                                                    QStringLiteral("Saved worlds (*.json)"));
  if (!path.isEmpty()) OpenWorld(path);
}

void TfrmMain::OpenWorld(const QString& path) {
  // Read whole before anything changes: a refused file leaves the box as it was.
  const TSavedMoment moment = LoadWorldState(path.toStdString(), FWorld);
  FPlayer.reset();
  FScenario.reset();
  if (moment.position) {
    int64_t frame = 0;
    TAntParams params;
    FScenario = std::make_unique<TScenario>(
        ContinuedScenario(moment, nullptr, path.toStdString(), frame, params));
    FPlayer = std::make_unique<TScenarioPlayer>(*FScenario, FWorld);
    FPlayer->Resume(frame, params);
  }
  setBoxSize(FWorld.AreaWidth(), FWorld.AreaHeight());
  {
    // The panel as it stood; the ants keep their own speed and the box its indicators.
    const QSignalBlocker speed(Panel4->barSpeed);
    const QSignalBlocker indicators(Panel4->chkIndicator);
    if (moment.panel) Panel4->Show(*moment.panel);
    Panel4->chkIndicator->setChecked(FWorld.Context().ShowIndicators);
    const QSignalBlocker block(Panel4->cbxPreset);
    Panel4->cbxPreset->setCurrentIndex(-1);
    Panel4->cbxPreset->setEditText(QString());
    Panel4->cbxPreset->lineEdit()->setPlaceholderText(QStringLiteral("saved world's values"));
    presetIndex_ = -1;
  }
  // The clock goes on from the saved reading: a scenario's frames set it, else it follows
  // real time from there as before.
  FSimClock->HoldAt(moment.clock);
  if (!FPlayer && !FSimClock->Paused() && speedUp_ == 1) FSimClock->Follow();
  showCounters();
  if (FChart) FChart->Refresh();
  redrawPending_ = true;
  showTimeState();
  StatusBar1->showMessage(QStringLiteral("Opened the world %1").arg(path));
}

// --- Picture of the box --------------------------------------------------------------------

void TfrmMain::btnSavePictureClick() {
  const QString path =
      askToSave(this, QStringLiteral("Save Picture"), QStandardPaths::PicturesLocation,
                QStringLiteral("trelvo-box.png"), QStringLiteral("PNG images (*.png)"));
  if (!path.isEmpty()) SavePicture(path);
}

void TfrmMain::SavePicture(const QString& path) {
  SaveSafely(path, [this](QIODevice& file) { return dxdAnts->BackSurface().save(&file, "PNG"); });
  StatusBar1->showMessage(QStringLiteral("Saved the picture to %1").arg(path));
}

// --- Panel -----------------------------------------------------------------------------------

void TfrmMain::barSpeedChange() {
  if (recording_) {
    TScenarioCommand c;
    c.name = "speed";
    c.value = Panel4->barSpeed->value();
    record(std::move(c));
    return;
  }
  FWorld.SetSpeed(Panel4->barSpeed->value());
}

void TfrmMain::chkIndicatorClick() {
  if (recording_) {
    TScenarioCommand c;
    c.name = "set_parameters";
    c.parameters.emplace_back(&Param("display"), Panel4->chkIndicator->isChecked() ? 1 : 0);
    record(std::move(c));
  } else {
    FWorld.SetShowIndicators(Panel4->chkIndicator->isChecked());
  }
}

void TfrmMain::updDirectionChanging() {
  DrawDirectionIndicator();
}

void TfrmMain::edtDirectionChange() {
  int32_t v = 0;
  if (TryStrToInt(Panel4->updDirection->Edit()->text().toStdString(), v)) {
    Panel4->updDirection->Set(Low16(v));
  }
  DrawDirectionIndicator();
}

void TfrmMain::DrawDirectionIndicator() {
  QImage picture(48, 48, QImage::Format_RGB32);
  picture.fill(Qt::white);
  {
    TQImageCanvas canvas(&picture);
    ::DrawDirectionIndicator(canvas, Panel4->updDirection->Model().Position(), 48, 48,
                             ToPicture(Panel4->imgAnt));
  }
  Panel4->imgAntDir->setPixmap(QPixmap::fromImage(picture));
}

void TfrmMain::applyPanelValues(const TPanelValues& d) {
  Panel4->Show(d);
  barSpeedChange();
  chkIndicatorClick();
}

void TfrmMain::ApplyDefaultPreset() {
  applyPanelValues(TPanelValues::BuiltInDefaults());
}

// --- Presets ---------------------------------------------------------------------------------

void TfrmMain::LoadPresetNames() {
  QSignalBlocker block(Panel4->cbxPreset);
  Panel4->cbxPreset->clear();
  Panel4->cbxPreset->clearEditText();
  try {
    for (const std::string& name : TIniFile(FPresetFile.toStdString()).ReadSections())
      Panel4->cbxPreset->addItem(QString::fromStdString(name));
  } catch (const TIniReadError& e) {
    // The window still opens, with the built-in preset; the error box says why the
    // stored ones are missing once the event loop runs.
    const QString message = QString::fromStdString(e.what());
    QTimer::singleShot(0, this, [message] { TApplication::ShowException(message); });
  }
  Panel4->cbxPreset->insertItem(0, QStringLiteral("Default"));
}

void TfrmMain::cbxPresetChange() {
  if (IsDefaultPresetName(Panel4->cbxPreset->currentText().toStdString())) {
    ApplyDefaultPreset();
  } else if (presetIndex_ > 0) {
    LoadPreset(Panel4->cbxPreset->itemText(presetIndex_));
  }
}

void TfrmMain::LoadPreset(const QString& name) {
  // The values as the file holds them: the panel's controls limit each as they take it.
  applyPanelValues(ReadPreset(TIniDocument::Load(FPresetFile.toStdString()), name.toStdString()));
}

QString TfrmMain::DefaultPresetFile() {
  const QString programDir = QCoreApplication::applicationDirPath();
  // $XDG_CONFIG_HOME/Trelvo, ~/.config/Trelvo when it is not set.
  const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  return QString::fromStdString(ChoosePresetFile(
      programDir.toStdString(), configDir.toStdString(),
      [](const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }));
}

void TfrmMain::SavePreset(const QString& name) {
  QDir().mkpath(QFileInfo(FPresetFile).absolutePath());  // the configuration folder may be new
  TIniDocument ini = TIniDocument::Load(FPresetFile.toStdString());
  WritePreset(ini, name.toStdString(), Panel4->Values());
  ini.Save();  // the whole preset in one replacement; throws when it cannot write
  QComboBox* box = Panel4->cbxPreset;
  int index = -1;
  for (int i = 0; i < box->count() && index < 0; ++i) {
    if (box->itemText(i).compare(name, Qt::CaseInsensitive) == 0) index = i;
  }
  QSignalBlocker block(box);
  if (index < 0) {
    box->addItem(name);
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
  presetIndex_ = index;
  StatusBar1->showMessage(QStringLiteral("Saved preset \"%1\" to %2").arg(name, FPresetFile));
}

void TfrmMain::Button1Click() {
  const QString name = Panel4->cbxPreset->currentText();
  if (!name.isEmpty() && !IsDefaultPresetName(name.toStdString())) SavePreset(name);
}

void TfrmMain::cbxPresetKeyDown(int Key) {
  if (Key == 13) Button1Click();
}

// --- Status panel commands -------------------------------------------------------------------

void TfrmMain::qvHyperLabel1Click() {
  TAboutBox box;  // freed however it closes
  box.exec();
}

void TfrmMain::ResetCounters() {
  if (recordOnly("reset_counters")) return;
  FWorld.ResetCounters();
}
void TfrmMain::EliminatePher() {
  if (recordOnly("eliminate_pheromones")) return;
  FWorld.EliminatePher();
}
void TfrmMain::EliminateAnts() {
  if (recordOnly("eliminate_ants")) return;
  FWorld.EliminateAnts();
}
void TfrmMain::qvHyperLabel5Click() {
  if (recordOnly("clear_all")) return;  // a repeatable session goes on
  FWorld.ClearAll();
  if (FPlayer) closeScenario();
}

void TfrmMain::closeScenario() {
  // Back to the free box: it fills the window again, and the clock follows real time.
  recording_ = false;
  actRepeatable->setChecked(false);
  FPlayer.reset();
  FScenario.reset();
  dxdAnts->setMinimumSize(0, 0);
  dxdAnts->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (!FSimClock->Paused() && speedUp_ == 1) FSimClock->Follow();
  showTimeState();
}
void TfrmMain::qvHyperLabel6Click() {
  if (recordOnly("reset_timer")) return;
  FWorld.ResetTimer();
}
void TfrmMain::qvHyperLabel7Click() {
  if (recordOnly("stop_timer")) return;
  FWorld.StopTimer();
}

// --- A repeatable session --------------------------------------------------------------------

void TfrmMain::StartRepeatable(uint32_t clock) {
  // A scenario of the box as it stands, with no commands yet: the user's commands join it
  // at their frames and run through it, so the runner can repeat the session.
  auto s = std::make_unique<TScenario>();
  s->file = "the window's session";
  s->width = dxdAnts->width();
  s->height = dxdAnts->height();
  // Whole pixels, as a scenario gives its markers.
  const TDoublePoint in = FWorld.Context().InPoint, out = FWorld.Context().OutPoint;
  s->in = TDoublePoint{static_cast<double>(TruncToInt32(in.X)),
                       static_cast<double>(TruncToInt32(in.Y))};
  s->out = TDoublePoint{static_cast<double>(TruncToInt32(out.X)),
                        static_cast<double>(TruncToInt32(out.Y))};
  s->params = Panel4->Values();
  s->clock = clock;
  s->frameRate = stepRate();
  s->frames = INT64_C(1000000000);
  FPlayer.reset();
  FScenario = std::move(s);
  FWorld.Clear();
  setBoxSize(FScenario->width, FScenario->height);
  FPlayer = std::make_unique<TScenarioPlayer>(*FScenario, FWorld);
  FSimClock->HoldAt(FPlayer->ClockAfter(0));
  FPlayer->Start();
  recording_ = true;
  actRepeatable->setChecked(true);
  FWorld.UpdateCounters();
  if (FChart) FChart->Refresh();
  redrawPending_ = true;
  showTimeState();
  StatusBar1->showMessage(
      QStringLiteral("A repeatable session from clock %1: every command is kept").arg(clock));
}

void TfrmMain::actRepeatableToggled(bool on) {
  if (on == recording_) return;
  if (!on) {
    closeScenario();
    return;
  }
  bool ok = false;
  const QString text = QInputDialog::getText(
      this, QStringLiteral("Repeatable Session"),
      QStringLiteral(
          "The box starts afresh and keeps every command. Starting clock (0 to 4294967295):"),
      QLineEdit::Normal, QString::number(kDefaultClock), &ok);
  if (!ok) {  // cancelled
    actRepeatable->setChecked(false);
    return;
  }
  bool whole = false;
  const qulonglong clock = text.trimmed().toULongLong(&whole);
  if (!whole || clock > UINT32_MAX) {
    actRepeatable->setChecked(false);
    StatusBar1->showMessage(
        QStringLiteral("A starting clock is a whole number from 0 to 4294967295, not \"%1\"")
            .arg(text));
    return;
  }
  StartRepeatable(static_cast<uint32_t>(clock));
}

bool TfrmMain::recordOnly(const char* name) {
  if (!recording_) return false;
  TScenarioCommand c;
  c.name = name;
  record(std::move(c));
  return true;
}

void TfrmMain::record(TScenarioCommand c) {
  c.frame = FPlayer->Frame();
  c.info = ScenarioCommandNamed(c.name);
  FScenario->commands.push_back(std::move(c));
  // It runs now, as the runner runs the commands of this frame before the next.
  FPlayer->RunCommands([this](int32_t w, int32_t h) { setBoxSize(w, h); });
  redrawPending_ = true;
}

void TfrmMain::recordParameters() {
  const TPanelValues now = Panel4->Values();
  TScenarioCommand c;
  c.name = "set_parameters";
  const TAntParams releases = FPlayer->Params();
  const TAntParams panel = now.ToAntParams();
  for (const TParamInfo& info : kParams) {
    const bool differs = info.antNumber ? releases.*(info.antNumber) != panel.*(info.antNumber)
                         : info.antFlag ? releases.*(info.antFlag) != panel.*(info.antFlag)
                                        : false;
    if (differs) c.parameters.emplace_back(&info, info.Get(now));
  }
  if (!c.parameters.empty()) record(std::move(c));
}

void TfrmMain::SaveAsScenario(const QString& path) {
  if (!recording_) throw std::runtime_error("no repeatable session: start one first");
  // The session so far: its start, and every command at its frame; the frames run.
  nlohmann::ordered_json doc;
  const TScenario& s = *FScenario;
  doc["width"] = s.width;
  doc["height"] = s.height;
  doc["in"] = {static_cast<int32_t>(s.in->X), static_cast<int32_t>(s.in->Y)};
  doc["out"] = {static_cast<int32_t>(s.out->X), static_cast<int32_t>(s.out->Y)};
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (const TParamInfo& info : kParams) {
    if (info.IsCheck()) {
      params[info.key] = info.Get(s.params) != 0;
    } else {
      params[info.key] = info.Get(s.params);
    }
  }
  doc["parameters"] = params;
  doc["clock"] = s.clock;
  doc["frame_rate"] = s.frameRate;
  doc["frames"] = FPlayer->Frame();
  doc["commands"] = nlohmann::ordered_json::parse(ScenarioCommandsJson(s.commands));
  const std::string text = doc.dump(1) + "\n";
  SaveSafely(path, [&text](QIODevice& file) {
    return file.write(text.data(), static_cast<qint64>(text.size())) ==
           static_cast<qint64>(text.size());
  });
  StatusBar1->showMessage(QStringLiteral("Saved the session as a scenario: %1").arg(path));
}

void TfrmMain::btnSaveAsScenarioClick() {
  const QString path =
      askToSave(this, QStringLiteral("Save as Scenario"), QStandardPaths::DocumentsLocation,
                QStringLiteral("trelvo-session.json"), QStringLiteral("Scenarios (*.json)"));
  if (!path.isEmpty()) SaveAsScenario(path);
}
void TfrmMain::qvHyperLabel8Click() {
  TfrmEventLog log;  // freed however it closes; the frames go on while it is open
  log.ShowLog(FWorld.Log().FEventLog);
}

void TfrmMain::placeToolWindow(QWidget* tool) {
  // Beside the main window, or over the box's lower right: never over the controls.
  const QRect box(dxdAnts->mapToGlobal(QPoint(0, 0)), dxdAnts->size());
  const QSize frame = frameGeometry().size() - geometry().size();
  const QRect available = screen() ? screen()->availableGeometry() : frameGeometry();
  const auto global = [this](const TDoublePoint& p) {
    return dxdAnts->mapToGlobal(QPoint(static_cast<int>(p.X), static_cast<int>(p.Y)));
  };
  tool->move(PlaceBeside(frameGeometry(), box, available, tool->size() + frame,
                         {global(FWorld.Context().InPoint), global(FWorld.Context().OutPoint)}));
}

void TfrmMain::qvHyperLabel9Click() {
  if (!FChart) {
    FChart = new TfrmChart(FWorld.Log(), this);
    placeToolWindow(FChart);
  }
  FChart->show();
  FChart->raise();
  FChart->activateWindow();
}
