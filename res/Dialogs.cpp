#include "res/Resources.h"

// The property pages' templates join the table when the pages are built.
void AddDialogTemplates(ModuleResources&) {}
