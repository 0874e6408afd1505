/*
 * Reads scripted actions from JSON and queues the answers that choosers will be given.
 * ParseActions checks the outer form only, a list of objects each with a "do" text, so later code
 * can read that name without testing it again. QueueAnswer converts the values of one answer
 * action and appends them to the host's answer queues; an ActionError thrown on the way becomes a
 * HostError.
 */
#include "host/session/Actions.h"

#include <cstring>

#include "host/app/JsonRead.h"
#include "host/session/ActionSupport.h"
#include "platform/Gdi.h"

namespace orv {

using namespace actions;

// --- reading actions -------------------------------------------------------------------------

Result<Json> ParseActions(const std::string& jsonText) {
  Result<Json> parsed = ParseJsonText(jsonText, "actions are not valid JSON");
  if (!parsed.ok()) return parsed.error();
  Json root = std::move(parsed.value());
  // Moved out, never copied: a copy recurses through the whole tree.
  if (root.is_object() && root.contains("actions")) {
    // Goes through a local because root would otherwise be assigned from a value it still owns.
    Json list = std::move(root["actions"]);
    root = std::move(list);
  }
  if (!root.is_array()) return HostError{"actions must be a JSON list of {\"do\": ...} objects"};
  for (size_t i = 0; i < root.size(); ++i)
    if (!root[i].is_object() || !root[i].contains("do") || !root[i]["do"].is_string())
      return HostError{"action " + std::to_string(i) + " must be an object with a \"do\" text"};
  return root;
}

Result<Json> LoadActions(const std::string& path) { return LoadTextFile(path, "actions file", ParseActions); }

namespace {

LOGFONT FontOf(const Json& j) {
  if (!j.is_object()) throw ActionError{"\"font\" must be an object {face, height, weight}"};
  // In GDI a negative height asks for a character height and a positive one for a cell height, so
  // the sign matters.
  const LONG height = j.contains("height") ? IntOf(j["height"], "font height") : -12;
  const LONG weight = j.contains("weight") ? IntOf(j["weight"], "font weight") : FW_NORMAL;
  const BYTE italic = j.contains("italic") && j["italic"].get<bool>() ? 1 : 0;
  const std::string face = Ansi(j.contains("face") ? TextOf(j["face"], "font face") : "Arial");
  // LF_FACESIZE counts the closing zero, and the length is taken after the conversion to ANSI: 31
  // bytes pass, 32 do not.
  if (face.size() >= LF_FACESIZE) throw ActionError{"font face is longer than 31 bytes"};
  LOGFONT lf = MakeLogFont(height, weight, face.c_str());
  lf.lfItalic = italic;
  return lf;
}

}  // namespace

Status QueueAnswer(HostApp& host, const Json& action) {
  try {
    bool any = false;
    if (action.contains("color")) {
      const int index = IntOf(action["color"], "color");
      // The limits are those of a signed 16-bit number and are tested before the index is made
      // into a ColorIndex.
      if (index < -32768 || index > 32767) throw ActionError{"color must be a palette index -32768..32767"};
      host.Answers().colorAnswers.push_back(ColorIndex(index));
      any = true;
    }
    if (action.contains("font")) {
      host.Answers().fontAnswers.push_back(FontOf(action["font"]));
      any = true;
    }
    if (action.contains("browse")) {
      host.Answers().browseAnswers.push_back(Ansi(TextOf(action["browse"], "browse")));
      any = true;
    }
    if (action.contains("area")) {
      host.Answers().areaAnswers.push_back(Ansi(TextOf(action["area"], "area")));
      any = true;
    }
    // Each key present fills its own queue, so one action may answer several choosers; one with
    // none of the four would do nothing unnoticed and is refused.
    if (!any) throw ActionError{"\"answer\" needs one of color, font, browse, area"};
  } catch (const ActionError& e) {
    return HostError{e.message};
  }
  return Status::Ok();
}

}  // namespace orv
