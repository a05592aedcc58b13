#pragma once
// The blue gradient bar with the white caption at the top of the settings
// forms' frameless dialogs (device groups, user edit, role editors).
#include <QString>

class QWidget;
class TKVImagePanel;

// Makes `img1` across the top of parent, width wide, with the caption label
// `lblTitle` on it.
TKVImagePanel* MakeDialogTitleBar(QWidget* parent, int width, const QString& caption);
