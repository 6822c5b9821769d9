/*
 * Builds a small fixed-layout dialog in its constructor: a raised panel holding the picture and
 * text labels, with an OK button below that closes it. Each child widget has the dialog or the
 * panel as parent, so all are freed with the dialog.
 */
#include "app/FormAbout.h"

#include <QGuiApplication>
#include <QScreen>

#include "settings/AntPicture.h"

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner, Qt::Tool) {
  setWindowTitle(QStringLiteral("About"));
  setSizeGripEnabled(true);
  resize(168, 145);  // a 176 x 172 window

  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setGeometry(8, 8, 153, 92);

  // The ant on white, with the white made transparent so that the panel shows through.
  QImage ant = AntPicture().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < ant.height(); ++y) {
    // The cast holds because ARGB32 stores each pixel as one QRgb. The test masks out alpha, so
    // only exact white becomes 0, fully transparent; 0xFFFEFFFF stays.
    auto* row = reinterpret_cast<QRgb*>(ant.scanLine(y));
    for (int x = 0; x < ant.width(); ++x)
      if ((row[x] & 0xFFFFFFu) == 0xFFFFFFu) row[x] = 0;
  }
  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setGeometry(8, 8, 23, 32);
  ProgramIcon->setPixmap(QPixmap::fromImage(ant));

  ProductName = new QLabel(QStringLiteral("Trelvo"), Panel1);
  ProductName->move(44, 8);
  // TRELVO_VERSION must be a string literal, as it is joined at compile time.
  Version = new QLabel(QStringLiteral("Trelvo - " TRELVO_VERSION), Panel1);
  Version->move(44, 26);
  Copyright = new QLabel(QStringLiteral("\u00A9 The Trelvo developers"), Panel1);
  Copyright->move(8, 53);
  // The licence's full text is in LICENSE and, installed, /usr/share/doc/trelvo/copyright.
  Comments = new QLabel(QStringLiteral("Under the MIT licence"), Panel1);
  Comments->setGeometry(8, 69, 129, 20);
  Comments->setWordWrap(true);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setGeometry(49, 105, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  // Needs the size set above: on a 1920 x 1040 area at 0,0 the centre (959, 519) less (83, 72)
  // gives (876, 447). Without a screen the position is left alone.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}
