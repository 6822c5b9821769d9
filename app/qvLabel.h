#pragma once

#include <QLabel>

#include "platform/Color.h"

/// A label that looks and behaves like a link: underlined, a pointing hand over it, and
/// HyperColor instead of RegularColor while the mouse is over it.
class TqvHyperLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TqvHyperLabel(QWidget* owner = nullptr);

  TColor RegularColor() const { return regularColor_; }
  TColor HyperColor() const { return hyperColor_; }
  /// Both setters repaint at once.
  void SetRegularColor(TColor c);
  void SetHyperColor(TColor c);
  bool MouseOver() const { return FMouseOver; }
  /// The colour the text is painted in now.
  TColor CurrentColor() const { return FMouseOver ? hyperColor_ : regularColor_; }

 signals:
  void OnClick();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool FMouseOver = false;
  TColor regularColor_ = clBlack;
  TColor hyperColor_ = clRed;
};
