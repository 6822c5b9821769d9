#pragma once

#include <QAction>
#include <QBoxLayout>
#include <QToolButton>

/// A tool bar's button as the forms draw them: its caption only, flat until the mouse is
/// over it, of a fixed size, added to the bar's layout. With `action` it is that
/// command's button (its caption, state and tool tip are the action's).
inline QToolButton* AddToolButton(QWidget* bar, QBoxLayout* layout, const QSize& size,
                                  const QString& caption, QAction* action = nullptr) {
  auto* b = new QToolButton(bar);
  if (action) {
    b->setDefaultAction(action);
  } else {
    b->setText(caption);
  }
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setAutoRaise(true);
  b->setFixedSize(size);
  layout->addWidget(b);
  return b;
}
