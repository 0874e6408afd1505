// A complete small host of the OrvantideIndication faceplate module: it loads the module, makes
// one faceplate, draws it into a PNG as the editor would, starts the runtime, presses the
// faceplate's left button (the alarm-setting panel opens) and draws it again.
//
//   minimal-host [MODULE [PALETTE [OUT_DIR]]]     writes OUT_DIR/editor.png and OUT_DIR/panel.png
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "core/SuperWizard.h"
#include "platform/DC.h"
#include "platform/Module.h"
#include "platform/Wnd.h"
#include "raster/RasterSurface.h"

// Every service the module may ask for. A real host shows choosers and property sheets; this
// one answers "nothing chosen", cancels sheets, lets everyone operate and keeps written values.
class MinimalHost : public CWizardHost {
 public:
  std::map<int, COLORREF> palette;  // index -> colour; an index not listed draws black
  std::map<std::string, double> tags;
  bool runtime = false;
  CWnd* window = nullptr;  // parent of the module's in-place editors at runtime

  const char* BrowseVariable(int, int, const char*) override { return nullptr; }
  ColorIndex ChooseColor(ColorIndex current) override { return current; }
  COLORREF GetPaletteColor(ColorIndex i) override { return palette.count(i) ? palette[i] : RGB(0, 0, 0); }
  BOOL IsRuntime() override { return runtime; }
  BOOL CompileScript(const char*, const char*) override { return FALSE; }
  BOOL RunScript(const char*) override { return FALSE; }
  BOOL CheckScript(const char*) override { return FALSE; }
  BOOL WriteVariable(const char* name, double value) override {
    if (!name || !*name) return FALSE;
    tags[name] = value;
    return TRUE;
  }
  BOOL ReadVariable(const char* name, double* value) override {
    auto it = tags.find(name ? name : "");
    if (it == tags.end() || !value) return FALSE;
    *value = it->second;
    return TRUE;
  }
  void Invalidate() override {}  // we redraw after every step anyway
  CWnd* GetHostWindow() override { return window; }
  int GetUserLevel() override { return 1; }
  void CheckVariable(const char*) override {}
  BOOL ChooseSafetyArea(CString*, CString) override { return FALSE; }
  BOOL IsInSafetyArea(CString area) override { return area.IsEmpty(); }
  void AddPropertyPage(CPropertyPage*) override {}
  void BeginPropertySheet() override {}
  int RunPropertySheet() override { return 0; }
  int GetVariableId(CString) override { return -1; }
  void SetObjectFlags(int) override {}
};

// "index #rrggbb" a line; ';' starts a comment.
static void LoadPalette(const std::string& path, std::map<int, COLORREF>& palette) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    int index = 0;
    unsigned rgb = 0;
    if (std::sscanf(line.c_str(), " %d #%6x", &index, &rgb) == 2)
      palette[index] = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
}

// The object on a light canvas with a margin: clipped to its rectangle, transparent text background.
static bool DrawToPng(CSuperWizard* object, const std::string& path) {
  const RECT r = object->GetBounds();
  const int margin = 10, w = r.right - r.left, h = r.bottom - r.top;
  RasterSurface surface(w + 2 * margin, h + 2 * margin, 0x00F0F0F0);
  surface.SetOrigin(margin - r.left, margin - r.top);
  const RECT clip{margin, margin, margin + w, margin + h};
  surface.SetClip(&clip);
  CDC dc(&surface);
  dc.SetBkMode(TRANSPARENT);
  object->Draw(&dc);
  std::string error;
  const bool written = surface.WritePng(path, &error);
  if (!written) std::fprintf(stderr, "minimal-host: %s\n", error.c_str());
  return written;
}

int main(int argc, char** argv) {
  const std::string modulePath = argc > 1 ? argv[1] : ORV_MODULE;
  const std::string palettePath = argc > 2 ? argv[2] : ORV_PALETTE;
  const std::string outDir = argc > 3 ? argv[3] : ".";

  void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return std::fprintf(stderr, "minimal-host: %s\n", dlerror()), 1;
  auto create = reinterpret_cast<CreateSuperWizardFn>(dlsym(module, "CreateSuperWizard"));
  auto destroy = reinterpret_cast<DeleteSuperWizardFn>(dlsym(module, "DeleteSuperWizard"));
  if (!create || !destroy) return std::fprintf(stderr, "minimal-host: not a faceplate module\n"), 1;
  if (AfxModuleLoadFailed(AfxInstanceOf(reinterpret_cast<const void*>(create))))
    return std::fprintf(stderr, "minimal-host: the module refused to attach\n"), 1;

  MinimalHost host;
  LoadPalette(palettePath, host.palette);
  CWnd window;  // the display window
  window.Create("MinimalHostDisplay", "display", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 400}, nullptr, 0);
  host.window = &window;

  CSuperWizard* object = create(&host);
  if (!object) return std::fprintf(stderr, "minimal-host: no object\n"), 1;
  const RECT at{20, 20, 20 + 188, 20 + 321};
  object->SetBounds(&at);  // a move (same width): the width follows the height at 10:17
  bool ok = DrawToPng(object, outDir + "/editor.png");

  // Runtime: tags named, ids resolved, first values delivered; then the operator's press on the
  // left button, a square of width/12 at the top left just under the title bar (height/12).
  host.runtime = true;
  object->Activate(0);
  object->ResolveVariables();
  const RECT r = object->GetBounds();
  const int side = (r.right - r.left) / 12, titleBottom = r.top + (r.bottom - r.top) / 12;
  const POINT press{r.left + (1 + side) / 2, titleBottom + (1 + side) / 2};
  const int handled = object->OnRuntimeMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(press.x, press.y));
  ok = DrawToPng(object, outDir + "/panel.png") && ok;
  std::printf("%s: %ld,%ld-%ld,%ld; press at %ld,%ld handled %d\n", object->GetTypeName().GetString(),
              long(r.left), long(r.top), long(r.right), long(r.bottom), long(press.x), long(press.y), handled);

  destroy(object);  // before the window: the object deletes its editors, the window's children
  window.DestroyWindow();
  RasterSurface::ReleaseFontCache();
  dlclose(module);
  return ok ? 0 : 1;
}
