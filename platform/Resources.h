// Resources of a module: string table, dialog templates, bitmaps, version block.
// Texts are held in the ANSI code page once registered.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/CString.h"

// Styles that only dialog templates use.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD DS_SETFONT = 0x00000040;

// One control of a dialog template; positions in dialog units.
struct DialogItemTemplate {
  UINT id;                // 0xFFFF (-1) for controls without an id
  std::string className;  // "STATIC", "EDIT", "BUTTON", "COMBOBOX"
  CString text;
  short x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
};

struct DialogTemplate {
  UINT id;
  CString caption;
  short cx, cy;  // size in dialog units
  CString fontFace;
  int pointSize;
  DWORD style;
  std::vector<DialogItemTemplate> items;  // template order is tab order
};

struct BitmapResource {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row from the top
};

struct VersionBlock {
  WORD fileVersion[4] = {0, 0, 0, 0};
  WORD productVersion[4] = {0, 0, 0, 0};
  WORD language = 0;  // 0x0804: Chinese (PRC)
  WORD codePage = 0;  // 1200
  std::vector<std::pair<std::string, std::string>> strings;  // name, value (ASCII)
};

struct ModuleResources {
  std::map<UINT, CString> strings;
  std::map<UINT, DialogTemplate> dialogs;
  std::map<std::string, BitmapResource> bitmaps;  // by name, or by id in decimal
  VersionBlock version;
};
