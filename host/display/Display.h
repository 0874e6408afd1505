// A display in memory: the module's live objects in drawing order, made from a display file
// and saved back to one. Objects are created and destroyed through the module's exports.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/display/DisplayFile.h"
#include "host/app/HostApp.h"
#include "host/app/ModuleLibrary.h"
#include "host/app/ObjectHost.h"
#include "host/display/SettingsRecord.h"

namespace orv {

class Display {
 public:
  Display(ModuleLibrary& module, HostApp& host) : module_(module), host_(host) {}
  ~Display() { Clear(); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // A new object with its defaults; null when the module could not make one.
  CSuperWizard* Add();
  // Object `index` destroyed; later ones move down, and so do their scripts.
  Status Remove(size_t index);
  // A copy of object `index` (settings, scripts) at the end, moved to `rect`.
  Result<size_t> Copy(size_t index, const RECT& rect);
  // Replaces the objects by those of the file's records. On an error nothing is kept.
  Status Load(const DisplayFileData& data);
  Status LoadFile(const std::string& path);
  // The records of every object (its Serialize), with type names and rectangles.
  Result<DisplayFileData> Store();
  Status SaveFile(const std::string& path);
  void Clear();

  const std::vector<CSuperWizard*>& Objects() const { return objects_; }
  size_t Size() const { return objects_.size(); }
  CSuperWizard* At(size_t i) const { return i < objects_.size() ? objects_[i] : nullptr; }
  // The topmost object whose rectangle holds the point, or -1.
  int ObjectAt(POINT point) const;
  // Right and bottom edge of everything on the display (at least 1 x 1).
  SIZE Extent() const;

  // Settings document of one object, through its own Serialize (ANSI code page).
  Result<SettingsRecord> Settings(size_t index);
  // Hands an edited record back to the object through its Serialize.
  Status LoadSettings(size_t index, const SettingsRecord& record);

  // Moves an object to a stored rectangle; SetBounds derives one edge, so a rectangle the
  // object made itself comes back exactly after at most two calls.
  static void RestoreBounds(CSuperWizard* object, const RECT& rect);

  HostApp& Host() { return host_; }
  // The host object `i` was made with (it names the object in everything it asks).
  ObjectHost* FacetOf(size_t i) const { return i < facets_.size() ? facets_[i].get() : nullptr; }

  // Objects whose point has a value that is not good: the host draws its mark over them.
  void SetQualityMark(const CSuperWizard* object, bool bad) {
    if (bad) qualityMarks_.insert(object);
    else qualityMarks_.erase(object);
  }
  bool QualityMarked(const CSuperWizard* object) const { return qualityMarks_.count(object) != 0; }

 private:
  // An object made with a facet of its own, still outside the display.
  CSuperWizard* Make(std::unique_ptr<ObjectHost>* facet, int index);

  ModuleLibrary& module_;
  HostApp& host_;
  std::vector<CSuperWizard*> objects_;
  std::vector<std::unique_ptr<ObjectHost>> facets_;  // one per object, in the same order
  std::set<const CSuperWizard*> qualityMarks_;
};

}  // namespace orv
