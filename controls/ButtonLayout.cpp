/*
 * Computes where an image button's glyph and caption go, and maps each message type to its
 * buttons, icon and caption. The layout is plain arithmetic on sizes along one main axis, with the
 * other axis centred. The three lookups switch over the same enum, so a new message type needs a
 * case in each of them. Their texts come back untranslated, which leaves translation to the
 * caller.
 */
#include "controls/ButtonLayout.h"

#include "platform/Translate.h"

namespace arcavel {

TButtonGeometry LayoutGlyphAndCaption(QSize client, QSize glyph, QSize caption, TButtonLayout layout, int margin,
                                      int spacing, bool rightToLeft) {
  // Swapped before anything is measured, so the steps below need no reading direction; top and
  // bottom stay as they are.
  if (rightToLeft && layout == blGlyphLeft) layout = blGlyphRight;
  else if (rightToLeft && layout == blGlyphRight) layout = blGlyphLeft;
  const bool across = layout == blGlyphLeft || layout == blGlyphRight;
  const int W = client.width(), H = client.height();
  QPoint g;
  if (across) g.setY((H - glyph.height() + 1) / 2);
  else g.setX((W - glyph.width() + 1) / 2);
  // This also turns a negative spacing into 0, so a lone glyph or caption with margin -1 is simply
  // centred.
  if (caption.width() == 0 || glyph.width() == 0) spacing = 0;
  const int room = across ? W : H;
  const int g1 = across ? glyph.width() : glyph.height(), t1 = across ? caption.width() : caption.height();
  if (margin == -1) {
    // With room 100, glyph 16 and caption 40, margin and spacing both become 44 / 3 = 14 and the
    // far gap gets the remaining 16. A fixed spacing of 4 gives margin 41 / 2 = 20 instead.
    if (spacing < 0) margin = spacing = (room - g1 - t1) / 3;
    else margin = (room - (g1 + spacing + t1) + 1) / 2;
  } else if (spacing < 0) {
    spacing = ((room - (margin + g1)) - t1) / 2;
  }
  QPoint t((W - caption.width() + 1) / 2, (H - caption.height() + 1) / 2);
  switch (layout) {
    case blGlyphLeft: g.setX(margin), t.setX(g.x() + glyph.width() + spacing); break;
    case blGlyphRight: g.setX(W - margin - glyph.width()), t.setX(g.x() - spacing - caption.width()); break;
    case blGlyphTop: g.setY(margin), t.setY(g.y() + glyph.height() + spacing); break;
    case blGlyphBottom: g.setY(H - margin - glyph.height()), t.setY(g.y() - spacing - caption.height()); break;
  }
  return {g, QRect(t, caption)};
}

// If def names no button of the type, none is the default, except that the single Close button
// always is.
std::vector<TMsgButton> MessageButtons(TMsgDialogType type, TMsgDlgBtn def) {
  switch (type) {
    case mdtInformation:
    case mdtWarning:
    case mdtError: return {{N_("&Close"), "close", mrCancel, true}};
    case mdtConfirm: return {{N_("&Yes"), "ok", mrYes, def == mbYes}, {N_("&No"), "error", mrNo, def == mbNo}};
    // Yes answers mrOk here, not mrYes, so callers must test for that.
    case mdtConfirmError: return {{N_("&Yes"), "ok", mrOk, def == mbYes}, {N_("Cancel"), "cancel", mrCancel, false}};
    case mdtConfirmRetry:
      return {{N_("&Retry"), "arrow-rev-green", mrRetry, def == mbRetry}, {N_("Cancel"), "cancel", mrCancel, false}};
    case mdtConfirmCancel: return {{N_("&Yes"), "ok", mrYes, def == mbYes}, {N_("Cancel"), "cancel", mrCancel, false}};
    case mdtConfirmYesNo:
      return {{N_("&Yes"), "ok", mrYes, def == mbYes}, {N_("&No"), "error", mrNo, def == mbNo},
              {N_("Cancel"), "cancel", mrCancel, false}};
    case mdtCustom: break;
  }
  return {};
}

const char *MessageIconName(TMsgDialogType type) {
  switch (type) {
    case mdtInformation: return "info-blue";
    case mdtWarning: return "warning";
    case mdtError:
    case mdtConfirmError:
    case mdtConfirmRetry: return "error";
    case mdtConfirm:
    case mdtConfirmCancel:
    case mdtConfirmYesNo: return "query-green";
    case mdtCustom: break;
  }
  return "";
}

const char *MessageDefaultCaption(TMsgDialogType type) {
  switch (type) {
    case mdtInformation: return N_("Information");
    case mdtWarning: return N_("Warning");
    case mdtError:
    case mdtConfirmError:
    case mdtConfirmRetry: return N_("Error");
    case mdtConfirm:
    case mdtConfirmCancel:
    case mdtConfirmYesNo: return N_("Confirm");
    case mdtCustom: break;
  }
  return "";
}

}  // namespace arcavel
