#pragma once

#include <QIcon>
#include <QImage>
#include <vector>

/// The ant seen from above, head up, on white: 23 x 32, as the direction indicator and
/// the About box show it.
QImage AntPicture();
/// The program's icon at one size: the same ant on a transparent square.
QImage AntIconImage(int size);
/// The sizes the icon is drawn at, for the windows and the desktop's icon theme.
const std::vector<int>& AntIconSizes();
/// The window icon, at every one of those sizes.
QIcon AntIcon();
