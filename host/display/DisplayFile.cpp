/*
 * Turns display files into records and back, and replaces a file on disk so that a failed save
 * leaves the old one whole. Reading goes from the file's bytes through ParseDisplayFile, which
 * checks each length against what is left before it takes anything and gives the byte offset with
 * an error. Writing encodes everything in memory first, then goes through a temporary file, a sync
 * and a rename. The parser and the encoder must agree on field order and on which bytes each
 * checksum covers, so a change to one needs the same change in the other.
 */
#include "host/display/DisplayFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "platform/ByteOrder.h"

namespace orv {

namespace {

// Eight bytes without a closing zero, so it is compared by length and not as a string.
constexpr char kMagic[8] = {'O', 'R', 'V', 'D', 'S', 'P', 'L', '\x1A'};

// A cursor that checks nothing itself: callers ask Has before each read, which also keeps pos_
// from passing the end and left() from wrapping. It holds a reference, so the bytes must outlive
// it.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  size_t pos() const { return pos_; }
  size_t left() const { return b_.size() - pos_; }
  bool Has(size_t n) const { return left() >= n; }
  uint32_t U32() {
    const uint32_t v = GetLittleEndian<uint32_t>(b_.data() + pos_);
    pos_ += 4;
    return v;
  }
  uint16_t U16() {
    const uint16_t v = GetLittleEndian<uint16_t>(b_.data() + pos_);
    pos_ += 2;
    return v;
  }
  // Returns a pointer into the file's bytes, not a copy; callers copy what they want to keep.
  const uint8_t* Take(size_t n) {
    const uint8_t* p = b_.data() + pos_;
    pos_ += n;
    return p;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) { AppendLittleEndian(out, v); }
void PutU16(std::vector<uint8_t>& out, uint16_t v) { AppendLittleEndian(out, v); }

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
  // The inner call yields zlib's starting value. An empty record gives 0, which the encoder stores
  // and the parser expects alike.
  return uint32_t(crc32_z(crc32_z(0L, Z_NULL, 0), data, size));
}

// The layout is 8 magic bytes, version, object count, the objects, then from version 2 a script
// count and the scripts. Numbers are little-endian. Nothing is returned unless the whole file
// passes.
Result<DisplayFileData> ParseDisplayFile(const std::vector<uint8_t>& bytes) {
  Reader r(bytes);
  auto truncated = [&](const std::string& what) {
    return HostError{"display file truncated: " + what + " is cut off", int64_t(r.pos())};
  };
  // A length field at `at` that promises more than the file still holds.
  auto overrun = [&](const std::string& what, size_t at) {
    return HostError{"display file truncated: " + what + " but only " + std::to_string(r.left()) + " follow",
                     int64_t(at)};
  };
  if (!r.Has(8)) return truncated("the header");
  if (memcmp(r.Take(8), kMagic, 8) != 0) return HostError{"not a display file (wrong magic bytes)", 0};
  if (!r.Has(8)) return truncated("the header");
  const uint32_t version = r.U32();
  // All versions up to the current one are read: version 1 ends after the objects, version 2 adds
  // scripts, and version 3 adds the object each script belongs to.
  if (version < 1 || version > kDisplayFormatVersion)
    return HostError{"display file format version " + std::to_string(version) + " is not supported", 8};
  const size_t countOffset = r.pos();
  const uint32_t count = r.U32();
  // Bounds the loop before it starts, so a damaged count is reported as such and not as a cut-off
  // object much later.
  if (count > kMaxDisplayObjects)
    return HostError{"display file damaged: object count " + std::to_string(count) + " is implausible",
                     int64_t(countOffset)};

  DisplayFileData data;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string which = "object " + std::to_string(i);
    DisplayObjectRecord object;
    if (!r.Has(2)) return truncated(which + " (its type name)");
    const uint16_t nameLength = r.U16();
    // The same limits WriteDisplayFile applies. The length has been read by now, so the error
    // steps back 2 bytes to point at it.
    if (nameLength == 0 || nameLength > 255)
      return HostError{"display file damaged: " + which + " has a type name of " +
                           std::to_string(nameLength) + " bytes",
                       int64_t(r.pos() - 2)};
    if (!r.Has(nameLength)) return truncated(which + " (its type name)");
    const uint8_t* name = r.Take(nameLength);
    object.typeName.assign(reinterpret_cast<const char*>(name), nameLength);
    if (!r.Has(16)) return truncated(which + " (its rectangle)");
    // Stored as unsigned and turned back through int32_t, so negative coordinates survive:
    // 0xFFFFFFF6 becomes -10.
    object.rect.left = int32_t(r.U32());
    object.rect.top = int32_t(r.U32());
    object.rect.right = int32_t(r.U32());
    object.rect.bottom = int32_t(r.U32());
    if (!r.Has(8)) return truncated(which + " (its record length)");
    const size_t lengthOffset = r.pos();
    const uint32_t length = r.U32();
    const uint32_t crc = r.U32();
    // Compared with what is left and not added to the position, so a huge length cannot overflow,
    // and it is refused before anything is copied. A length of 500 with 120 bytes left fails here.
    if (length > r.left())
      return overrun(which + " announces a record of " + std::to_string(length) + " bytes", lengthOffset);
    // Kept for Display::Load, which reports errors inside the record by their place in the file.
    object.recordOffset = int64_t(r.pos());
    const uint8_t* record = r.Take(length);
    object.record.assign(record, record + length);
    // The checksum covers the record's bytes alone, not the type name or the rectangle.
    if (Crc32(object.record.data(), object.record.size()) != crc)
      return HostError{"display file damaged: the record of " + which + " fails its checksum",
                       object.recordOffset};
    data.objects.push_back(std::move(object));
  }
  if (version >= 2) {
    if (!r.Has(4)) return truncated("the script count");
    const size_t scriptCountOffset = r.pos();
    const uint32_t scripts = r.U32();
    if (scripts > kMaxDisplayObjects)
      return HostError{"display file damaged: script count " + std::to_string(scripts) + " is implausible",
                       int64_t(scriptCountOffset)};
    for (uint32_t i = 0; i < scripts; ++i) {
      const std::string which = "script " + std::to_string(i);
      const size_t start = r.pos();
      // -1 stands for a script that belongs to no object; scripts from version 2 files all get it.
      int object = -1;
      std::string objectBytes;  // in the checksum as stored
      if (version >= 3) {
        if (!r.Has(4)) return truncated(which);
        const uint8_t* at = r.Take(4);
        // The raw bytes are kept because the checksum runs over them from version 3 on. For
        // version 2 the string stays empty, so the sum covers name and source only.
        objectBytes.assign(reinterpret_cast<const char*>(at), 4);
        object = GetLittleEndian<int32_t>(at);
        // All objects have been read by now, so the owner can be checked: with three objects, -1
        // to 2 are valid.
        if (object < -1 || object >= int(data.objects.size()))
          return HostError{"display file damaged: " + which + " belongs to object " + std::to_string(object) +
                               ", which is not on the display",
                           int64_t(start)};
      }
      // First the name, then the source, each with its own length in front. Either may be empty.
      std::string parts[2];
      for (std::string& part : parts) {
        if (!r.Has(4)) return truncated(which);
        const size_t lengthOffset = r.pos();
        const uint32_t length = r.U32();
        if (length > r.left()) return overrun(which + " announces " + std::to_string(length) + " bytes", lengthOffset);
        const uint8_t* text = r.Take(length);
        part.assign(reinterpret_cast<const char*>(text), length);
      }
      if (!r.Has(4)) return truncated(which + " (its checksum)");
      const std::string joined = objectBytes + parts[0] + parts[1];
      if (Crc32(reinterpret_cast<const uint8_t*>(joined.data()), joined.size()) != r.U32())
        return HostError{"display file damaged: " + which + " fails its checksum", int64_t(start)};
      // The key is the object together with the name, so two objects may each have a script of the
      // same name, but one object may not have it twice.
      if (!data.scripts.emplace(std::pair{object, parts[0]}, parts[1]).second)
        return HostError{"display file damaged: " + which + " repeats a name", int64_t(start)};
    }
  }
  // Left-over bytes mean that a count or the version does not fit the content, so the file is
  // refused rather than partly read.
  if (r.left() != 0)
    return HostError{"display file damaged: " + std::to_string(r.left()) + " unexpected bytes after the " +
                         (version >= 2 ? "last script" : "last object"),
                     int64_t(r.pos())};
  return data;
}

// Writes the current version whatever version the data was read from, so saving brings an older
// file up to date. An object with a 5-byte name and a 40-byte record takes 2 + 5 + 16 + 8 + 40 =
// 71 bytes.
std::vector<uint8_t> EncodeDisplayFile(const DisplayFileData& data) {
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  PutU32(out, kDisplayFormatVersion);
  PutU32(out, uint32_t(data.objects.size()));
  for (const DisplayObjectRecord& object : data.objects) {
    // The cast to 16 bits relies on WriteDisplayFile having refused names over 255 bytes.
    PutU16(out, uint16_t(object.typeName.size()));
    out.insert(out.end(), object.typeName.begin(), object.typeName.end());
    PutU32(out, uint32_t(object.rect.left));
    PutU32(out, uint32_t(object.rect.top));
    PutU32(out, uint32_t(object.rect.right));
    PutU32(out, uint32_t(object.rect.bottom));
    PutU32(out, uint32_t(object.record.size()));
    PutU32(out, Crc32(object.record.data(), object.record.size()));
    out.insert(out.end(), object.record.begin(), object.record.end());
  }
  PutU32(out, uint32_t(data.scripts.size()));
  for (const auto& [key, source] : data.scripts) {
    const auto& [object, name] = key;
    // An index and not a pointer, because `out` may move in memory as it grows.
    const size_t objectAt = out.size();
    PutU32(out, uint32_t(int32_t(object)));
    PutU32(out, uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    PutU32(out, uint32_t(source.size()));
    out.insert(out.end(), source.begin(), source.end());
    // Takes the object number as it was just stored, then name and source, without their lengths:
    // the same bytes in the same order as the parser joins them.
    const std::string joined = std::string(out.begin() + objectAt, out.begin() + objectAt + 4) + name + source;
    PutU32(out, Crc32(reinterpret_cast<const uint8_t*>(joined.data()), joined.size()));
  }
  return out;
}

Result<DisplayFileData> ReadDisplayFile(const std::string& path) {
  std::string text;
  if (const int why = ReadWholeFile(path, &text); why != 0)
    return HostError{"cannot open display file '" + path + "': " + strerror(why)};
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  Result<DisplayFileData> parsed = ParseDisplayFile(bytes);
  if (!parsed.ok()) return InFile(path, parsed.error());
  return parsed;
}

namespace {

// When this process began: temporary files older than that belong to saves that died.
const auto kProcessStart = std::filesystem::file_time_type::clock::now();

// The file a save must replace: the path itself, or where its chain of symbolic links ends
// (a link is kept and its target saved; a dangling link gets its target made).
Result<std::string> SaveTarget(const std::string& path) {
  std::filesystem::path target = path;
  // The limit ends a chain of links that leads back to itself, which would otherwise loop for
  // ever.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    // A path that does not exist yet ends the search too, which covers a new file as well as the
    // missing target of a link.
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target.string();
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) return HostError{"cannot follow the link '" + path + "': " + ec.message()};
    // A relative link counts from the folder that holds it: /a/x.orvd linking to ../b/y.orvd leads
    // to /a/../b/y.orvd.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return HostError{"cannot save '" + path + "': too many levels of symbolic links"};
}

// mkstemp's names for `base`: base + "." + six of [A-Za-z0-9].
bool IsTemporaryOf(const std::string& name, const std::string& base) {
  // Seven more characters are the dot and the six from mkstemp: for `plant.orvd` with 10, a name
  // of 17 such as `plant.orvd.a1B2c3` fits, while `plant.orvd.bak` does not.
  if (name.size() != base.size() + 7 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
    return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Removes what earlier saves of the same display left when they were killed before the rename.
void RemoveStaleTemporaries(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string base = target.filename().string();
  std::error_code ec;
  // The forms taking an error code do not throw, so a folder that cannot be read just ends the
  // clean-up and the save goes on.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsTemporaryOf(name, base)) continue;
    std::error_code ignored;
    if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
    const auto written = std::filesystem::last_write_time(it->path(), ignored);
    // A temporary written since this process began may belong to a save still under way, so it
    // stays.
    if (!ignored && written < kProcessStart) std::filesystem::remove(it->path(), ignored);
  }
}

mode_t NewFileMode() {
  // umask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
  // gives 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Status WriteDisplayFile(const std::string& path, const DisplayFileData& data) {
  // Checked before the disk is touched: the parser refuses such names, so the saved display could
  // not be loaded again.
  for (const DisplayObjectRecord& object : data.objects)
    if (object.typeName.empty() || object.typeName.size() > 255)
      return HostError{"cannot save: an object's type name has " + std::to_string(object.typeName.size()) + " bytes"};
  const std::vector<uint8_t> bytes = EncodeDisplayFile(data);
  // Links are resolved first because rename would replace the link itself. From here on the work
  // is done on the target, while messages keep the path the caller gave.
  Result<std::string> resolved = SaveTarget(path);
  if (!resolved.ok()) return resolved.error();
  const std::string target = resolved.value();
  RemoveStaleTemporaries(target);
  // The replaced file's mode and owner carry over, so a private display stays private.
  struct stat old{};
  const bool replacing = stat(target.c_str(), &old) == 0;
  // Placed beside the target because rename cannot cross file systems. mkstemp writes the final
  // name into the string, which the clean-up and the rename then use.
  std::string temp = target + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return HostError{"cannot create a temporary file next to '" + path + "': " + strerror(errno)};
  auto fail = [&](const std::string& what) {
    // Taken first, because close and unlink may change errno.
    const std::string why = strerror(errno);
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return HostError{what + " '" + path + "': " + why};
  };
  size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than offered, so the loop goes on from what was accepted; a call
    // interrupted by a signal is repeated.
    ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    written += size_t(n);
  }
  if (replacing) {
    // Owner first: a change of owner may clear the set-id bits the mode then restores.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) {
      // Not ours to give away: the file keeps this user as owner, as any rewrite by them would.
    }
    // The mask drops the file type bits of st_mode and keeps the permissions with the set-id and
    // sticky bits.
    if (fchmod(fd, old.st_mode & 07777) != 0) return fail("cannot write");
  } else if (fchmod(fd, NewFileMode()) != 0) {
    return fail("cannot write");
  }
  // The data must be on disk before the rename; otherwise a crash could leave the display's name
  // on an incomplete file.
  if (fsync(fd) != 0) return fail("cannot write");
  const int closed = close(fd);
  // Cleared even when close failed, so that `fail` does not close the descriptor a second time.
  fd = -1;
  if (closed != 0) return fail("cannot write");
  // The switch happens in one step: anyone opening the path gets the whole old file or the whole
  // new one.
  if (rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace");
  // The rename lasts only once the folder is on disk too.
  const std::filesystem::path folder = std::filesystem::path(target).has_parent_path()
                                           ? std::filesystem::path(target).parent_path()
                                           : std::filesystem::path(".");
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const int dirSynced = fsync(dir);
    const int why = errno;
    close(dir);
    // EINVAL means the file system cannot sync a folder, which is accepted. For other errors the
    // new file is already in place, but it is not certain to survive a crash.
    if (dirSynced != 0 && why != EINVAL) return HostError{"cannot write '" + path + "': " + strerror(why)};
  }
  return Status::Ok();
}

}  // namespace orv
