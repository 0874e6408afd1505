// orvantide add DISPLAY [--rect L,T,R,B] [KEY=VALUE...]
// orvantide remove DISPLAY --object N
// orvantide copy DISPLAY --object N [--rect L,T,R,B]
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"
#include "host/session/Commands.h"

namespace orv {

namespace {

// Adds, removes or copies one object in a display file. All three commands share this option set,
// though each fills only the fields it registers, and all go the same way: load the whole display,
// change it in memory, save it back to the same path. Each failure returns before the save or from
// it, so a rejected change does not reach the file.
struct ObjectOptions {
  std::string display;
  int object = 0;
  std::string rect;
  std::vector<std::string> assignments;
};

// The rectangle of a new object: --rect, or the next place of the default layout in its size.
RECT PlaceOf(const std::optional<RECT>& rect, size_t index, const RECT& current) {
  // An explicit rectangle wins unchanged; index and current matter only without one.
  if (rect) return *rect;
  // Only the size of current is used, not its position: 200,0,388,321 gives 188 wide and 321 high.
  return DefaultSlot(index, current.right - current.left, current.bottom - current.top);
}

// Has three outcomes: empty text is a success holding no rectangle, good text a success holding
// one, and bad text an error. Callers must check ok() before they look at the optional.
Result<std::optional<RECT>> OptionalRect(const std::string& text) {
  if (text.empty()) return std::optional<RECT>{};
  Result<RECT> rect = ParseObjectRect(text);
  if (!rect.ok()) return rect.error();
  return std::optional<RECT>{rect.value()};
}

// Open has to succeed first, because the file is loaded into c.display.
Status Load(CliContext& c, const std::string& display) {
  if (Status s = Open(c, stderr); !s) return s;
  return c.display->LoadFile(display);
}

int RunAdd(CliContext& c, const ObjectOptions& o) {
  // Assignments and rectangle are parsed before the display is loaded, so a mistyped argument
  // fails without opening the module.
  auto changes = ParseAssignments(o.assignments);
  if (!changes.ok()) return Fail(changes.error());
  auto rect = OptionalRect(o.rect);
  if (!rect.ok()) return Fail(rect.error());
  if (Status s = Load(c, o.display); !s) return Fail(s.error());
  // Tested before Add, so a full display gets its own message rather than the general one for a
  // failed creation.
  if (c.display->Size() >= kMaxDisplayObjects) return Fail(HostError{"the display holds the most objects it can"});
  CSuperWizard* object = c.display->Add();
  if (!object) return Fail(HostError{"the module could not create an object"});
  // The new object is the last one: after loading three objects it has index 3, which is also its
  // place in the default layout.
  const size_t index = c.display->Size() - 1;
  // The object still has its default bounds here, and they supply the size when --rect is absent.
  // They must be read before RestoreBounds moves it.
  const RECT place = PlaceOf(rect.value(), index, object->GetBounds());
  Display::RestoreBounds(object, place);
  // Settings go in after the object is placed. If one is rejected, the command ends before
  // SaveFile and the added object is dropped with the process.
  if (!changes->empty())
    if (auto result = SetSettings(*c.display, index, changes.value()); !result.ok()) return Fail(result.error());
  if (Status s = c.display->SaveFile(o.display); !s) return Fail(s.error());
  std::cout << "added object " << index << " " << RectText(object->GetBounds()) << "\n";
  return 0;
}

int RunRemove(CliContext& c, const ObjectOptions& o) {
  if (Status s = Load(c, o.display); !s) return Fail(s.error());
  // The check comes before the casts to size_t below, where a negative number would turn into a
  // huge index.
  if (Status s = CheckObjectIndex(*c.display, o.object); !s) return Fail(s.error());
  if (Status s = c.display->Remove(size_t(o.object)); !s) return Fail(s.error());
  if (Status s = c.display->SaveFile(o.display); !s) return Fail(s.error());
  // The count is taken after the removal. Objects behind the removed one have moved down, so
  // indexes noted earlier may no longer fit.
  std::cout << "removed object " << o.object << "; " << c.display->Size() << " left\n";
  return 0;
}

int RunCopy(CliContext& c, const ObjectOptions& o) {
  auto rect = OptionalRect(o.rect);
  if (!rect.ok()) return Fail(rect.error());
  if (Status s = Load(c, o.display); !s) return Fail(s.error());
  if (Status s = CheckObjectIndex(*c.display, o.object); !s) return Fail(s.error());
  // The size before copying is the index the copy will get. With three objects it takes default
  // place 3, in the size of its source.
  const RECT place = PlaceOf(rect.value(), c.display->Size(), c.display->At(size_t(o.object))->GetBounds());
  Result<size_t> copy = c.display->Copy(size_t(o.object), place);
  if (!copy.ok()) return Fail(copy.error());
  if (Status s = c.display->SaveFile(o.display); !s) return Fail(s.error());
  std::cout << "copied object " << o.object << " to object " << copy.value() << " "
            << RectText(c.display->At(copy.value())->GetBounds()) << "\n";
  return 0;
}

}  // namespace

void AddObjectCommands(CLI::App& app, CliContext& c) {
  // Each subcommand has its own options object, so a value parsed for one cannot show up in
  // another. The callback's shared pointer keeps it alive until parsing runs.
  auto add = std::make_shared<ObjectOptions>();
  CLI::App* sub = app.add_subcommand("add", "Add a default faceplate to a display, optionally with settings");
  sub->add_option("DISPLAY", add->display, "Display file")->required();
  sub->add_option("--rect", add->rect, "Rectangle L,T,R,B (default: the next place in rows of eight)");
  sub->add_option("ASSIGNMENTS", add->assignments, "KEY=VALUE settings of the new object, as for set");
  Document(sub, "orvantide add plant.orvd Title=LIC105 DevNum=LIC105");
  sub->callback([&c, add] { c.exitCode = RunAdd(c, *add); });

  auto remove = std::make_shared<ObjectOptions>();
  // sub is only a handle that is pointed at the next subcommand; app owns them all, so the earlier
  // ones stay registered.
  sub = app.add_subcommand("remove", "Remove one object from a display (later ones move down one index)");
  sub->add_option("DISPLAY", remove->display, "Display file")->required();
  // Required here, so that leaving out --object cannot remove object 0 through the field's initial
  // value.
  AddObjectOption(sub, remove->object, ObjectDefault::First)->required();
  Document(sub, "orvantide remove plant.orvd --object 2");
  sub->callback([&c, remove] { c.exitCode = RunRemove(c, *remove); });

  auto copy = std::make_shared<ObjectOptions>();
  sub = app.add_subcommand("copy", "Copy one object (settings and trend script) to the end of the display");
  sub->add_option("DISPLAY", copy->display, "Display file")->required();
  AddObjectOption(sub, copy->object, ObjectDefault::First)->required();
  sub->add_option("--rect", copy->rect, "Rectangle of the copy (default: the next place in rows of eight)");
  Document(sub, "orvantide copy plant.orvd --object 0 --rect 200,0,388,321");
  sub->callback([&c, copy] { c.exitCode = RunCopy(c, *copy); });
}

}  // namespace orv
