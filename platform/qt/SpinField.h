#pragma once

#include <QLineEdit>
#include <QObject>
#include <QToolButton>
#include <QWidget>

#include "platform/SpinModel.h"

/// The up-down control attached to a spin field's edit: two stacked arrow buttons.
class TUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TUpDown(QWidget* parent = nullptr);
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 signals:
  void Step(int delta);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};

/// A spin field: an edit and its up-down, on a TSpinModel that holds the semantics.
/// The two widgets are separate children of the parent so that each can be placed where
/// the panel wants it. The Up and Down keys in the edit and the mouse wheel over either
/// step it as the arrows do; leaving the edit shows the value in force.
class TSpinField : public QObject {
  Q_OBJECT

 public:
  TSpinField(QWidget* parent, int16_t min, int16_t max, int16_t position);

  QLineEdit* Edit() const { return edit_; }
  TUpDown* UpDown() const { return updown_; }
  TSpinModel& Model() { return model_; }

  int16_t Read() { return model_.Read(); }
  void Set(int16_t v) { model_.Set(v); }
  void Apply(int16_t v) { model_.Apply(v); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  /// Before a new position takes effect (the up-down's changing notification).
  void OnChanging();
  /// After the edit's text changed, by typing or by a new position.
  void OnChange();

 private:
  TSpinModel model_;
  QLineEdit* edit_;
  TUpDown* updown_;
  int wheelAngle_ = 0;  // eighths of a degree turned and not yet stepped
};
