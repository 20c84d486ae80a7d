#pragma once
// Layout of image buttons (a glyph beside or above a caption) and the buttons each message
// type shows.

#include "base/UserPrompts.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace arcavel {

enum TButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

struct TButtonGeometry {
  QPoint Glyph;   // top-left corner of the glyph
  QRect Caption;  // where the caption goes
};

// Places a glyph of size Glyph and a caption of size Caption in a client area of size Client.
// Margin -1 centres the block (Spacing -1 then spreads the free space evenly over both outer
// gaps and the gap between); Spacing -1 with a margin centres the caption in the rest. A
// missing glyph or caption sets the spacing to 0. Right-to-left swaps left and right.
TButtonGeometry LayoutGlyphAndCaption(QSize client, QSize glyph, QSize caption, TButtonLayout layout, int margin,
                                      int spacing, bool rightToLeft = false);

// One button of a message box, left to right.
struct TMsgButton {
  const char *Caption;  // untranslated, domain "dialogs-svg"
  const char *Glyph;    // icon name in the set "dialogs"
  int Result;
  bool Default;
};

// The buttons of a message type; the last is the cancel button (Esc), none for mdtCustom.
std::vector<TMsgButton> MessageButtons(TMsgDialogType type, TMsgDlgBtn defaultButton);
// Icon name of a message type in the set "dialogs"; empty for mdtCustom.
const char *MessageIconName(TMsgDialogType type);
// Untranslated default caption of a message type (empty for mdtCustom).
const char *MessageDefaultCaption(TMsgDialogType type);

}  // namespace arcavel
