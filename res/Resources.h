// The module's resources, written in UTF-8 here and held in code page 936 once built.
#pragma once

#include "platform/Resources.h"

// Built once, on first use.
const ModuleResources& ModuleResourcesAnsi();

// Pieces of the table, each in its own source.
void AddStringTable(ModuleResources& res);
void AddDialogTemplates(ModuleResources& res);
void AddBitmaps(ModuleResources& res);
void AddVersionBlock(ModuleResources& res);
