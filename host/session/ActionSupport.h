// What the two action languages (page actions, runtime actions) share: the error a step
// throws, the field readers, and the text that lists the names of a {name, handler} table.
// Used inside host/session only.
#pragma once

#include <string>

#include "host/app/HostError.h"
#include "host/app/JsonFields.h"
#include "platform/Controls.h"

namespace orv::actions {

// A step that cannot be done throws this; the driver turns it into an error naming the step.
using ActionError = JsonFieldError;

inline std::string What(const Json& action) { return action.value("do", std::string("?")); }

inline HostError ActionFailed(size_t index, const std::string& what, const std::string& why) {
  return HostError{"action " + std::to_string(index) + " (" + what + "): " + why};
}

inline const Json& Need(const Json& action, const char* key) {
  if (!action.contains(key)) throw ActionError{"\"" + What(action) + "\" needs \"" + key + "\""};
  return action[key];
}

inline int IntOf(const Json& j, const std::string& what) { return JsonInt(j, what); }
inline double NumberOf(const Json& j, const std::string& what) { return JsonNumber(j, what); }
inline std::string TextOf(const Json& j, const std::string& what) { return JsonText(j, what); }

// As a user does before typing over a field: everything selected and removed.
inline void ClearText(CWnd* control) {
  control->SendMessage(EM_SETSEL, 0, -1);
  control->SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(""));
}

// "a, b, c": the names of a table's rows, for the error that lists what is valid.
template <typename Rows>
std::string NamesOf(const Rows& rows) {
  std::string names;
  for (const auto& row : rows) names += (names.empty() ? "" : ", ") + std::string(row.name);
  return names;
}

}  // namespace orv::actions
