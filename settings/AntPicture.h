#pragma once

#include <QIcon>
#include <QImage>

/// The ant seen from above, head up, on white: 23 x 32, as the direction indicator and
/// the About box show it.
QImage AntPicture();
/// The window icon: the same ant on a transparent 32 x 32 square.
QIcon AntIcon();
