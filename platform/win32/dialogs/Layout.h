// Fitting a dialog template's boxes to the sizes its texts need.
#pragma once
#include <vector>

namespace qmdlg {

struct LayoutBox {
  int x = 0, y = 0, w = 0, h = 0;  // the template's box, pixels
  int needW = 0, needH = 0;        // what the control's content needs
  bool group = false;              // a group box: holds the boxes inside it
  bool stretch = true;             // may widen to its container's edge (push buttons move instead)
  int headerH = 0;                 // a group box's label band at its top
};

struct Placed {
  int x = 0, y = 0, w = 0, h = 0;
};

struct LayoutRules {
  int edgeSnap = 0;      // a box this close to its container's right edge stays at it
  int tieX = 0, tieY = 0;  // boxes whose left (top) edges were this close move together
};

// The template's positions and sizes are the minimum. A box whose content
// needs more grows; what stands right of it (overlapping rows) or below it
// (overlapping columns) moves on by the same amount, keeping the template's
// gaps; group boxes grow around what they hold and keep their label band
// clear; boxes whose left or top edges (nearly) met in the template move
// together; boxes that stood at their container's right edge stay there.
// `width` and `height` come in as the template's client size and go out as
// the grown one.
std::vector<Placed> FitLayout(const std::vector<LayoutBox>& boxes, int* width, int* height, const LayoutRules& rules);

}  // namespace qmdlg
