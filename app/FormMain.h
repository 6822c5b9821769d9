#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/FormInspect.h"
#include "app/VideoWriter.h"
#include "app/qvLabel.h"
#include "eventlog/FormChart.h"
#include "platform/Clock.h"
#include "platform/qt/BackSurface.h"
#include "platform/qt/DXDraw.h"
#include "platform/qt/DXTimer.h"
#include "runner/Runner.h"
#include "runner/Scenario.h"
#include "settings/ParamPanel.h"
#include "world/World.h"

/// A panel whose children anchored to its right edge keep their distance from it.
class TPanel : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  /// Keeps `child` `rightGap` pixels left of the right edge (measured to its left side).
  void AnchorRight(QWidget* child, int rightGap);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<std::pair<QWidget*, int>> anchored_;
};

/// Releases of more ants than this are confirmed first: a typo of a few zeros would
/// otherwise keep the window busy for minutes.
constexpr int64_t kConfirmReleaseAbove = 20000;

/// The main window: tool bar, parameter panel, drawing area and status panel. Its
/// handlers read the controls and call the world; the world does the work.
class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  /// `presetFile`: the preset file to use; by default "trelvo.ini" beside the program.
  explicit TfrmMain(const QString& presetFile = QString(), QWidget* parent = nullptr);
  ~TfrmMain() override;

  /// Shows the window at its designed size (IN and OUT are placed for that size), then
  /// maximised.
  void ShowMaximizedAsDesigned();

  TWorld& World() { return FWorld; }
  /// Resizes the window so that the box is `width` x `height` (the menu, the bars and
  /// the panel take what they take).
  void ResizeBox(int width, int height);

  // Commands: one action each, which the menu, the tool bar, the links and the keys use.
  QMenuBar* MenuBar1;
  QAction* actReleaseRegular;
  QAction* actReleaseSearching;
  QAction* actPause;
  QAction* actStep;
  QAction* actEliminatePher;
  QAction* actEliminateAnts;
  QAction* actClearAll;
  QAction* actResetMarkers;
  QAction* actOpenScenario;
  QAction* actOpenWorld;
  QAction* actInspectNext;
  QAction* actPauseAt;
  QAction* actRepeatable;  ///< checkable: a repeatable session runs
  QAction* actSaveAsScenario;
  QAction* actRecordVideo;  ///< checkable: a video is being recorded
  QAction* actSaveWorld;
  QAction* actSavePicture;
  QAction* actQuit;
  QAction* actResetCounters;
  QAction* actResetTimer;
  QAction* actStopTimer;
  QAction* actViewEventLog;
  QAction* actViewChart;
  QAction* actAbout;
  /// One line of feedback: what was saved where.
  QStatusBar* StatusBar1;

  // Controls, named as on the form.
  QWidget* ToolBar1;
  QToolButton* btnDumb;
  QToolButton* btnSearching;
  QToolButton* btnPause;
  QToolButton* btnStep;
  QComboBox* cbxSpeedUp;
  QToolButton* btnSavePicture;
  QToolButton* btnOpenScenario;
  QWidget* Panel1;
  TPanel* Panel2;
  QWidget* Panel3;
  TParamPanel* Panel4 = nullptr;
  QScrollArea* Panel4Scroll;  ///< holds Panel4
  QScrollArea* BoxScroll;     ///< holds dxdAnts
  TDXDraw* dxdAnts;
  TDXTimer* dxtTimer;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label4;
  QLabel* lblAntsIn;
  QLabel* lblAntsOut;
  QLabel* lblPheromones;
  TqvHyperLabel* qvHyperLabel1;
  TqvHyperLabel* qvHyperLabel2;
  TqvHyperLabel* qvHyperLabel3;
  TqvHyperLabel* qvHyperLabel4;
  TqvHyperLabel* qvHyperLabel5;
  TqvHyperLabel* qvHyperLabel6;
  TqvHyperLabel* qvHyperLabel7;
  TqvHyperLabel* qvHyperLabel8;
  TqvHyperLabel* qvHyperLabel9;     ///< "View Chart"
  TfrmChart* FChart = nullptr;      ///< made on first use, owned as a child window
  TfrmInspect* FInspect = nullptr;  ///< made on first selection, owned as a child window

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormDestroy();
  void btnDumbClick();
  void btnSearchingClick();
  void dxdAntsInitialize();
  void dxdAntsFinalize();
  void dxdAntsMouseDown(int X, int Y);
  void dxdAntsMouseMove(int X, int Y);
  void dxdAntsMouseUp(int X, int Y);
  void dxtTimerTimer(int LagCount);
  void barSpeedChange();
  void chkIndicatorClick();
  void updDirectionChanging();
  void edtDirectionChange();
  void cbxPresetChange();
  void cbxPresetKeyDown(int Key);
  void Button1Click();
  void qvHyperLabel1Click();
  void ResetCounters();
  void EliminatePher();
  void EliminateAnts();
  void qvHyperLabel5Click();
  void qvHyperLabel6Click();
  void qvHyperLabel7Click();
  void qvHyperLabel8Click();
  void qvHyperLabel9Click();

  /// "Pause" / "Resume" (Space): the simulation's clock stands still while paused.
  void btnPauseClick();
  /// "Step" (period), while paused: one frame, the clock moved by one frame's time.
  void btnStepClick();
  /// The speed-up chooser: k frames per display refresh, each a frame's time.
  void cbxSpeedUpChange();
  int SpeedUp() const { return speedUp_; }
  bool Fastest() const { return fastest_; }
  /// "Pause At...": asks for a time, then PauseAt.
  void btnPauseAtClick();
  /// Pauses by itself at the first frame at which the experiment timer reads `seconds` or
  /// more (0: never), at any speed.
  void PauseAt(double seconds);
  /// The speed-up the machine reaches: the one asked while the display keeps its rate,
  /// less when the frames take longer than a refresh.
  double ReachedSpeedUp() const;
  bool Paused() const { return FSimClock->Paused(); }

  /// "Open Scenario...": asks for a scenario file, then OpenScenario.
  void btnOpenScenarioClick();
  /// Plays a scenario in the box, as trelvo-run plays it: the world starts afresh with the
  /// scenario's size, markers and parameters, each display refresh runs its next frame at
  /// its frame rate on the simulation's clock (k frames with speed-up k x), its commands
  /// at their frames; Pause and Step work as usual. Throws TScenarioError.
  void OpenScenario(const QString& path, const std::vector<std::string>& overrides = {});
  /// The scenario being played, or null.
  const TScenarioPlayer* Player() const { return FPlayer.get(); }

  /// Selects an ant or a mark for the inspector (0: none), which shows its state every
  /// frame until it leaves; the box rings it. Changes nothing in the simulation.
  void Select(TObjId id);
  TObjId Selected() const { return FSelected; }
  /// "Inspect Next Ant": the ant after the selected one, by keyboard.
  void InspectNextAnt();
  TfrmInspect* Inspector() const { return FInspect; }

  /// A repeatable session: the box starts afresh as a scenario of its size, markers and
  /// panel from `clock`, at the display's nominal rate, and every command the user gives
  /// joins it at its frame and runs through it, as trelvo-run would run it.
  void StartRepeatable(uint32_t clock);
  bool Recording() const { return recording_; }
  /// "Save as Scenario...": asks for a file, then SaveAsScenario.
  void btnSaveAsScenarioClick();
  /// Writes the session so far as a scenario: trelvo-run on it gives the window's records
  /// bit for bit. Throws when no session runs, or with the path and the system's reason.
  void SaveAsScenario(const QString& path);

  /// "Record Video...": every frame the box runs from now on (at any speed, each step)
  /// goes into a video, .mp4 (H.264) or .webm (VP9) by the name; throws TVideoError.
  void StartVideo(const QString& path);
  /// Ends the video and puts it in place; throws TVideoError (and leaves no file).
  void StopVideo();
  bool RecordingVideo() const { return video_ != nullptr; }

  /// "Save World...": asks for a file, then SaveWorld.
  void btnSaveWorldClick();
  /// Saves everything the box's next frame depends on, with the panel and, while a
  /// scenario plays, where it stands: trelvo-run --from-state goes on from it. Throws
  /// TWorldStateError and leaves an older file as it was.
  void SaveWorld(const QString& path);
  /// "Open World...": asks for a saved world, then OpenWorld.
  void btnOpenWorldClick();
  /// Puts a saved world in the box as it was (its size, the panel, the timer, the
  /// counters, the chart and the records) and goes on from there; a scenario saved with
  /// it plays on. Throws TWorldStateError and leaves the box as it was.
  void OpenWorld(const QString& path);

  /// "Save Picture...": asks for a file, then SavePicture.
  void btnSavePictureClick();
  /// Writes the box as last drawn to a PNG file, through a temporary file renamed into
  /// place; throws with the path and the system's reason.
  void SavePicture(const QString& path);

  void ApplyDefaultPreset();
  void DrawDirectionIndicator();
  void LoadPresetNames();
  void LoadPreset(const QString& name);
  void SavePreset(const QString& name);
  const QString& PresetFile() const { return FPresetFile; }
  /// "trelvo.ini" beside the program in its build tree or where one lies already, else
  /// in the user's configuration folder.
  static QString DefaultPresetFile();
  /// The chooser's selected entry as the handlers see it: the entry picked from the
  /// list, or -1 while the user types.
  int PresetIndex() const { return presetIndex_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  /// Space pauses and period steps when the control with the focus has no use for them.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  /// What the window holds beside and around the box.
  QSize chrome() const;
  void createActions();
  void createMenuBar();
  QAction* makeAction(const char* text, const QKeySequence& key, const char* tip);
  void createToolBar();
  void createStatusPanel();
  void createDrawingArea();
  void wireEvents();
  TqvHyperLabel* addLink(const char* caption, int x, int y);
  void showCounters();
  void release(TAntState kind);
  /// Asks before a release of this many ants, showing what was typed.
  bool confirmRelease(const QString& typed, int64_t count);

  void showTimeState();
  /// One frame of the scenario: its commands, then its step, on `surface`.
  void scenarioFrame(TDrawSurface& surface);
  /// Gives the box the scenario's size without the resize rescaling the markers (the
  /// scenario's own resize does).
  void setBoxSize(int32_t width, int32_t height);
  /// Puts values into the panel in the built-in preset's order, with the slider's and the
  /// indicator switch's handlers.
  void applyPanelValues(const TPanelValues& v);
  /// Ends a scenario's play ("Clear all"): the box fills the window again.
  void closeScenario();
  /// Frames run with a fixed rate when stepping or running faster than the display.
  int32_t stepRate() const;

  std::unique_ptr<TSimClock> FSimClock;  // before the world, so that it outlives it
  TWorld FWorld;
  /// True while IN (or OUT) follows the pointer: from a press in its hit area to the
  /// release. Only the window drags; the world just moves a marker.
  bool FDragIn = false;
  bool FDragOut = false;
  TObjId FSelected = 0;     ///< the object the inspector shows
  bool recording_ = false;  ///< a repeatable session runs: commands go through FPlayer
  std::unique_ptr<TVideoWriter> video_;
  QString videoPath_;
  TBackSurface videoSurface_;  ///< where a video's unseen frames are drawn
  QImage videoFrame_;
  void recordFrame(TDrawSurface& surface);
  void actRecordVideoToggled(bool on);
  void actRepeatableToggled(bool on);
  /// In a session, keeps the command of that name (it runs through the session) and says
  /// so; else false, and the caller runs it itself.
  bool recordOnly(const char* name);
  void record(TScenarioCommand c);
  /// A set_parameters command for what the panel changed since the last release copied it.
  void recordParameters();
  QString FSelectedName;
  void refreshInspector();
  /// The chart's sample of the marks and the ants by state, while it is open.
  void sampleForChart();
  /// Puts a tool window beside the main window, or over a corner of the box that hides
  /// neither marker.
  void placeToolWindow(QWidget* tool);
  std::unique_ptr<TScenario> FScenario;      // the scenario being played, if any
  std::unique_ptr<TScenarioPlayer> FPlayer;  // plays FScenario on FWorld
  QString FPresetFile;
  int speedUp_ = 1;
  bool fastest_ = false;
  int framesLastRefresh_ = 1;  ///< with "Fastest", how many the last refresh ran
  uint32_t pauseAtMs_ = 0;     ///< the experiment timer's reading to pause at; 0 for none
  /// This refresh's frames, only the last drawn: the speed-up's number, or as many as fit
  /// with "Fastest"; a pause-at time reached ends them, drawn. `clockOfNext` gives the
  /// clock the next frame runs at (and may move it there), `more` whether one may run.
  void runFrames(const std::function<uint32_t()>& clockOfNext,
                 const std::function<void(TDrawSurface&)>& frame,
                 const std::function<bool()>& more);
  bool reachesPauseAt(uint32_t clock) const;
  void pauseAtReached();
  int presetIndex_ = -1;
  bool redrawPending_ = true;  ///< a handler ran since the last frame was drawn
  bool destroyed_ = false;
  bool startedOnce_ = false;  ///< shown before: the focus is the user's
};
