/*
 * Keeps the module's objects and their hosts in two parallel lists and moves them to and from
 * display files and settings records. Index i means the same object in both lists, in the scripts
 * and in the drawing order, so adding and removing must change them together. Loading and saving
 * both run through the object's own Serialize, with an archive in the matching direction, and
 * exceptions from it become error results here. An object holds a pointer to its host, so objects
 * are destroyed before their hosts.
 */
#include "host/display/Display.h"

#include <algorithm>

#include "platform/Archive.h"

namespace orv {

namespace {

// The archive layer raises its exception on a short or bad record; the object does not catch
// it, so the host does, and turns it into an error with the place in the file.
Status SerializeLoad(CSuperWizard* object, const std::vector<uint8_t>& bytes, int64_t baseOffset,
                     const std::string& which) {
  // An archive error adds the read position to the record's place in the file: a record at 200
  // that fails at position 12 reports 212. Other exceptions tell no position, so they report the
  // start of the record.
  CArchive ar(CArchive::load, bytes);
  try {
    object->Serialize(ar);
  } catch (const CArchiveException& e) {
    return HostError{which + ": settings record damaged: " + e.what(), baseOffset + int64_t(ar.Position())};
  } catch (const std::exception& e) {
    return HostError{which + ": loading failed: " + e.what(), baseOffset};
  }
  return Status::Ok();
}

}  // namespace

CSuperWizard* Display::Make(std::unique_ptr<ObjectHost>* facet, int index) {
  *facet = std::make_unique<ObjectHost>(host_, index);
  return module_.create(facet->get());
}

CSuperWizard* Display::Add() {
  std::unique_ptr<ObjectHost> facet;
  CSuperWizard* object = Make(&facet, int(objects_.size()));
  if (object) {
    objects_.push_back(object);
    facets_.push_back(std::move(facet));
  }
  return object;
}

Status Display::Remove(size_t index) {
  if (index >= objects_.size()) return HostError{"there is no object " + std::to_string(index)};
  // Marks are kept by address, so this one goes before the object does; otherwise a later object
  // at the same address would inherit it.
  qualityMarks_.erase(objects_[index]);
  module_.destroy(objects_[index]);
  objects_.erase(objects_.begin() + std::ptrdiff_t(index));
  facets_.erase(facets_.begin() + std::ptrdiff_t(index));
  // Hosts behind the gap take their new places: with four objects and index 1 removed, the former
  // 2 and 3 become 1 and 2. The scripts are then renumbered for the same removal.
  for (size_t i = index; i < facets_.size(); ++i) facets_[i]->SetIndex(int(i));
  host_.Scripts().RemoveObject(int(index));
  return Status::Ok();
}

Result<size_t> Display::Copy(size_t index, const RECT& rect) {
  // The settings are read before anything is added, so a bad index or a failed save leaves the
  // display as it was.
  Result<SettingsRecord> settings = Settings(index);
  if (!settings.ok()) return settings.error();
  CSuperWizard* copy = Add();
  if (!copy) return HostError{"the module could not create an object"};
  const size_t to = objects_.size() - 1;
  if (Status s = LoadSettings(to, settings.value()); !s) {
    // Takes back what Add did, with the object destroyed while its host still exists. The scripts
    // have not been copied yet, so they need no undoing.
    module_.destroy(copy);
    objects_.pop_back();
    facets_.pop_back();
    return s.error();
  }
  // Set after the settings, so that loading them cannot move the copy away from the requested
  // rectangle.
  RestoreBounds(copy, rect);
  host_.Scripts().CopyObject(int(index), int(to));
  return to;
}

// Also run by the destructor. Scripts are not touched here.
void Display::Clear() {
  for (CSuperWizard* object : objects_) module_.destroy(object);
  objects_.clear();
  facets_.clear();
  qualityMarks_.clear();
}

void Display::RestoreBounds(CSuperWizard* object, const RECT& rect) {
  object->SetBounds(&rect);
  if (object->GetBounds() != rect) object->SetBounds(&rect);
}

Status Display::Load(const DisplayFileData& data) {
  // The new objects grow in local lists and replace the current ones only when every step has
  // succeeded, so a damaged file leaves the objects on the display in place.
  std::vector<CSuperWizard*> made;
  std::vector<std::unique_ptr<ObjectHost>> madeFacets;
  // Must run before the return, while `madeFacets` still holds the hosts these objects point to.
  auto discard = [&] {
    for (CSuperWizard* object : made) module_.destroy(object);
  };
  for (size_t i = 0; i < data.objects.size(); ++i) {
    const DisplayObjectRecord& record = data.objects[i];
    const std::string which = "object " + std::to_string(i);
    std::unique_ptr<ObjectHost> facet;
    CSuperWizard* object = Make(&facet, int(i));
    if (!object) {
      discard();
      return HostError{which + ": the module could not create an object"};
    }
    made.push_back(object);
    madeFacets.push_back(std::move(facet));
    const std::string type = object->GetTypeName().str();
    // Checked before Serialize, so that an object is not fed a record written by another type.
    if (type != record.typeName) {
      discard();
      return HostError{which + " is of type '" + Utf8(record.typeName) + "', but the module makes '" + Utf8(type) + "'",
                       record.recordOffset};
    }
    RestoreBounds(object, record.rect);
    if (Status status = SerializeLoad(object, record.record, record.recordOffset, which); !status) {
      discard();
      return status;
    }
  }
  // The last step that can fail. It comes after all objects are made, so a damaged object record
  // returns before the host's scripts are replaced.
  if (Status status = host_.RestoreScripts(data.scripts); !status) {
    discard();
    return status;
  }
  // Destroys the old objects and drops their marks. It has to come before the moves, or it would
  // destroy the new ones.
  Clear();
  objects_ = std::move(made);
  facets_ = std::move(madeFacets);
  return Status::Ok();
}

Status Display::LoadFile(const std::string& path) {
  Result<DisplayFileData> data = ReadDisplayFile(path);
  if (!data.ok()) return data.error();
  // ReadDisplayFile has already put the path into its own errors, so only those from Load get it
  // here.
  if (Status status = Load(data.value()); !status) return InFile(path, status.error());
  return Status::Ok();
}

Result<DisplayFileData> Display::Store() {
  DisplayFileData data;
  for (size_t i = 0; i < objects_.size(); ++i) {
    CSuperWizard* object = objects_[i];
    CArchive ar(CArchive::store);
    try {
      object->Serialize(ar);
    } catch (const std::exception& e) {
      return HostError{"object " + std::to_string(i) + ": saving failed: " + e.what()};
    }
    DisplayObjectRecord record;
    record.typeName = object->GetTypeName().str();
    record.rect = object->GetBounds();
    record.record = ar.TakeBuffer();
    data.objects.push_back(std::move(record));
  }
  data.scripts = host_.Scripts().Sources();
  return data;
}

Status Display::SaveFile(const std::string& path) {
  Result<DisplayFileData> data = Store();
  if (!data.ok()) return data.error();
  return WriteDisplayFile(path, data.value());
}

int Display::ObjectAt(POINT point) const {
  // Runs from the last object drawn to the first, so the one on top wins. The test comes before
  // the decrement, which makes an empty list end at once despite the unsigned index.
  for (size_t i = objects_.size(); i-- > 0;) {
    RECT r = objects_[i]->GetBounds();
    // PtInRect leaves out the right and bottom edges: a rectangle from 10 to 20 is hit at 19 but
    // not at 20.
    if (PtInRect(&r, point)) return int(i);
  }
  return -1;
}

SIZE Display::Extent() const {
  // Starts at 1 x 1, which an empty display keeps. Only right and bottom edges count, so the
  // extent is measured from (0, 0) and not from the leftmost object.
  SIZE size{1, 1};
  for (CSuperWizard* object : objects_) {
    RECT r = object->GetBounds();
    size.cx = std::max<LONG>(size.cx, r.right);
    size.cy = std::max<LONG>(size.cy, r.bottom);
  }
  return size;
}

Result<SettingsRecord> Display::Settings(size_t index) {
  CSuperWizard* object = At(index);
  if (!object) return HostError{"there is no object " + std::to_string(index)};
  CArchive ar(CArchive::store);
  try {
    object->Serialize(ar);
  } catch (const std::exception& e) {
    return HostError{"object " + std::to_string(index) + ": saving failed: " + e.what()};
  }
  return DecodeSettingsRecord(ar.Buffer());
}

Status Display::LoadSettings(size_t index, const SettingsRecord& record) {
  CSuperWizard* object = At(index);
  if (!object) return HostError{"there is no object " + std::to_string(index)};
  // The offset is 0 because these bytes come from memory: an error position counts from the start
  // of the encoded record.
  return SerializeLoad(object, EncodeSettingsRecord(record), 0, "object " + std::to_string(index));
}

}  // namespace orv
