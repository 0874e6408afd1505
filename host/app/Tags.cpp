/*
 * Holds tags in a vector where a tag's place is its id minus 1, with a map from name to id beside
 * it. No tag is removed, so ids stay valid. Write, SetQuality and Tick report through MarkChanged,
 * and TakeChanged hands over the collected ids and starts a new batch. Define by itself marks
 * nothing.
 */
#include "host/app/Tags.h"

#include <algorithm>
#include <cmath>

namespace orv {

int TagStore::Define(const std::string& name, double value, std::optional<Generator> generator) {
  auto found = byName_.find(name);
  if (found != byName_.end()) {
    Tag& tag = tags_[size_t(found->second - 1)];
    tag.value = value;
    // Replaced even when the argument was left out: redefining a simulated tag without a generator
    // stops its simulation.
    tag.generator = generator;
    return tag.id;
  }
  Tag tag;
  tag.id = int(tags_.size()) + 1;
  tag.name = name;
  tag.value = value;
  tag.generator = generator;
  tags_.push_back(tag);
  byName_[name] = tag.id;
  return tag.id;
}

int TagStore::Id(const std::string& name) const {
  auto found = byName_.find(name);
  return found == byName_.end() ? -1 : found->second;
}

// The pointer goes into tags_, so defining a new tag may leave it dangling.
const Tag* TagStore::Find(const std::string& name) const {
  int id = Id(name);
  return id < 0 ? nullptr : &tags_[size_t(id - 1)];
}

const Tag* TagStore::FindById(int id) const {
  if (id < 1 || size_t(id) > tags_.size()) return nullptr;
  return &tags_[size_t(id - 1)];
}

bool TagStore::Read(const std::string& name, double* value) const {
  const Tag* tag = Find(name);
  if (!tag) return false;
  *value = tag->value;
  return true;
}

std::optional<double> TagStore::Write(const std::string& name, double value) {
  int id = Id(name);
  if (id < 0) {
    id = Define(name, value);
    MarkChanged(id);
    return std::nullopt;
  }
  Tag& tag = tags_[size_t(id - 1)];
  double old = tag.value;
  tag.value = value;
  MarkChanged(id);
  return old;
}

bool TagStore::SetQuality(const std::string& name, bool good) {
  int id = Id(name);
  if (id < 0) return false;
  Tag& tag = tags_[size_t(id - 1)];
  if (tag.good != good) {
    tag.good = good;
    MarkChanged(id);
  }
  return true;
}

// The top 53 bits of the draw fit a double exactly, so the result stays below 1. The standard
// distributions may differ between libraries.
double TagStore::Uniform() { return double(rng_() >> 11) * 0x1.0p-53; }

void TagStore::Tick(double dt) {
  time_ += dt;
  for (Tag& tag : tags_) {
    if (!tag.generator) continue;
    const Generator& g = *tag.generator;
    switch (g.kind) {
      case Generator::Constant:
        break;
      case Generator::Ramp:
        tag.value += g.rate * dt;
        // Without two limits in order the ramp runs on unbounded; the check also keeps span above
        // zero for fmod.
        if (g.min && g.max && *g.max > *g.min) {
          const double span = *g.max - *g.min;
          // With limits 0 and 100, 130 wraps to 30 and -30 to 70, however many spans one step
          // crossed.
          if (tag.value > *g.max) tag.value = *g.min + std::fmod(tag.value - *g.min, span);
          if (tag.value < *g.min) tag.value = *g.max - std::fmod(*g.max - tag.value, span);
        }
        break;
      case Generator::Sine:
        // Computed from time_ alone, so a value written by hand lasts only until the next tick.
        tag.value = g.offset + g.amplitude * std::sin(2.0 * M_PI * time_ / (g.period != 0 ? g.period : 1.0));
        break;
      case Generator::RandomWalk:
        tag.value += (Uniform() * 2.0 - 1.0) * g.step;
        if (g.min) tag.value = std::max(tag.value, *g.min);
        if (g.max) tag.value = std::min(tag.value, *g.max);
        break;
    }
    MarkChanged(tag.id);
  }
}

void TagStore::MarkChanged(int id) {
  // Flags grow only when needed, to the full tag count, which covers any id given out so far.
  if (size_t(id) > isChanged_.size()) isChanged_.resize(tags_.size(), 0);
  char& flag = isChanged_[size_t(id - 1)];
  if (!flag) {
    flag = 1;
    changed_.push_back(id);
  }
}

std::vector<int> TagStore::TakeChanged() {
  // Clears just the flags of listed ids; one left set would keep its tag out of later batches.
  for (int id : changed_) isChanged_[size_t(id - 1)] = 0;
  std::vector<int> out;
  out.swap(changed_);
  return out;
}

}  // namespace orv
