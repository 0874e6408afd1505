/*
 * Fills one table through four Add functions on the first call and returns that same table on
 * later ones.
 */
#include "res/Resources.h"

const ModuleResources& ModuleResourcesAnsi() {
  static const ModuleResources resources = [] {
    ModuleResources res;
    AddStringTable(res);
    AddDialogTemplates(res);
    AddBitmaps(res);
    AddVersionBlock(res);
    return res;
  }();
  return resources;
}
