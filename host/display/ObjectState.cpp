/*
 * Draws the object into a recording and looks for a text primitive equal to the panel title
 * resource; a null object or an unloadable title gives false.
 */
#include "host/display/ObjectState.h"

#include "host/display/Compositor.h"
#include "platform/RecordingSurface.h"
#include "res/ResourceIds.h"

namespace orv {

bool ShowsLimitPanel(CSuperWizard* object) {
  if (!object) return false;
  CString title;
  if (!title.LoadString(IDS_PANEL_TITLE)) return false;
  RecordingSurface drawing;
  DrawObject(drawing, object);
  for (const RecordedPrimitive& p : drawing.Primitives())
    if ((p.op == RecordedPrimitive::DrawText || p.op == RecordedPrimitive::TextOut) && p.textAnsi == title.str())
      return true;
  return false;
}

}  // namespace orv
