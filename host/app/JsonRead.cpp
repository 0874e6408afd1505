#include "host/app/JsonRead.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orv {

namespace {

// Builds the tree without recursion. Objects take keys in order; a repeated key replaces the
// earlier value in its place (as the library's own parser does) but is found through an index
// once an object grows, so an object of n keys costs O(n), not O(n^2).
class TreeBuilder {
 public:
  explicit TreeBuilder(Json& root) : root_(root) {}

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool v) { return Put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return Put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Put(Json(v)); }
  bool string(Json::string_t& v) { return Put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return Put(Json::binary(v)); }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(Json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& ex) {
    errorAt = position;
    error = ex.what();
    return false;
  }

  std::size_t errorAt = 0;
  std::string error;

 private:
  struct Frame {
    Json* node;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;  // made once the object is large
  };
  static constexpr size_t kScanLimit = 16;

  bool Open(Json container) {
    if (stack_.size() >= size_t(kMaxJsonDepth)) {  // ParseJsonText finds it first
      error = "nested too deep";
      return false;
    }
    Json* node = Place(std::move(container));
    stack_.push_back(Frame{node, nullptr});
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }
  bool Put(Json value) {
    Place(std::move(value));
    return true;
  }
  // Where a value goes: the root, the end of the open list, or the pending key of the open object.
  // Pointers to open containers stay valid: only the innermost one grows.
  Json* Place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& top = stack_.back();
    if (top.node->is_array()) {
      auto& list = top.node->get_ref<Json::array_t&>();
      list.push_back(std::move(value));
      return &list.back();
    }
    auto& object = top.node->get_ref<Json::object_t&>();
    if (!top.index && object.size() >= kScanLimit) {
      top.index = std::make_unique<std::unordered_map<std::string, size_t>>();
      for (size_t i = 0; i < object.size(); ++i) top.index->emplace((object.begin() + long(i))->first, i);
    }
    if (top.index) {
      auto [at, fresh] = top.index->emplace(key_, object.size());
      if (!fresh) return &((object.begin() + long(at->second))->second = std::move(value));
    } else {
      for (auto& [k, v] : object)
        if (k == key_) return &(v = std::move(value));
    }
    object.emplace_back(std::move(key_), std::move(value));
    return &object.back().second;
  }

  Json& root_;
  std::vector<Frame> stack_;
  std::string key_;
};

// The library's message without its "[json.exception...] parse error at line 1, column 2: " head.
std::string Reason(const std::string& what) {
  std::string s = what;
  if (s.rfind("[json.exception.", 0) == 0) {
    const size_t close = s.find("] ");
    if (close != std::string::npos) s = s.substr(close + 2);
  }
  if (s.rfind("parse error", 0) == 0) {
    const size_t colon = s.find(": ");
    if (colon != std::string::npos) s = s.substr(colon + 2);
  }
  return s;
}

// The first bracket that opens level kMaxJsonDepth + 1, outside texts; npos when none does.
size_t TooDeepAt(const std::string& text) {
  int depth = 0;
  bool inText = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inText) {
      if (c == '\\') ++i;
      else if (c == '"') inText = false;
    } else if (c == '"') {
      inText = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string::npos;
}

}  // namespace

std::string LineColumnOf(const std::string& text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

Result<Json> ParseJsonText(const std::string& text, const std::string& what) {
  if (const size_t deep = TooDeepAt(text); deep != std::string::npos)
    return HostError{what + ": nested deeper than " + std::to_string(kMaxJsonDepth) + " levels, at " +
                     LineColumnOf(text, deep)};
  Json root;
  TreeBuilder builder(root);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text, &builder);
  } catch (const std::exception& e) {  // the library's own, or memory
    return HostError{what + ": " + Reason(e.what())};
  }
  if (!parsed) {
    // The position is one past the byte that failed.
    const size_t at = builder.errorAt > 0 ? builder.errorAt - 1 : 0;
    return HostError{what + ": " + Reason(builder.error) + ", at " + LineColumnOf(text, at)};
  }
  return root;
}

}  // namespace orv
