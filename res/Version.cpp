/*
 * Fills in the module's version block: the numeric versions, the language and code page, and the
 * descriptive strings.
 */
#include "res/Resources.h"

void AddVersionBlock(ModuleResources& res) {
  VersionBlock& v = res.version;
  // The FileVersion and ProductVersion strings below repeat these numbers as text, so all three
  // places change together.
  const WORD version[4] = {6, 0, 1, 1};
  for (int i = 0; i < 4; ++i) v.fileVersion[i] = v.productVersion[i] = version[i];
  v.language = 0x0804;  // Chinese (PRC)
  v.codePage = 1200;
  v.strings = {
      {"CompanyName", "Orvantide"},
      {"FileDescription", "OrvantideIndication DLL"},
      {"FileVersion", "6, 0, 1, 1"},
      {"InternalName", "OrvantideIndication"},
      {"LegalCopyright", "Copyright (C) 2026 Orvantide"},
      {"OriginalFilename", "OrvantideIndication.DLL"},
      {"ProductName", "OrvantideIndication Dynamic Link Library"},
      {"ProductVersion", "6, 0, 1, 1"},
  };
}
