// Accessible names for a window's controls, from their captions without access marks or padding.
#pragma once

class QWidget;

// Names every button, check box, group box, menu and labelled edit under `root` that has no
// accessible name yet, from its caption (or its label's) trimmed, the access mark taken out. Menu
// items with padded captions are read trimmed too.
void nameControlsFromCaptions(QWidget* root);
