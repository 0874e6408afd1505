// The tag database: named doubles with ids that stay fixed for the session, change tracking
// for notification batches, and simulation generators advanced by ticks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orv {

struct Generator {
  enum Kind { Constant, Ramp, Sine, RandomWalk };
  Kind kind = Constant;
  // Ramp: value += rate * dt, wrapping from max back to min when both are set.
  double rate = 1.0;
  // Sine: offset + amplitude * sin(2 pi t / period).
  double offset = 0.0;
  double amplitude = 1.0;
  double period = 10.0;  // seconds
  // Random walk: a uniform step in [-step, step] per tick, kept inside [min, max].
  double step = 1.0;
  std::optional<double> min;
  std::optional<double> max;
};

struct Tag {
  int id = -1;
  std::string name;  // code page 936 bytes
  double value = 0.0;
  std::optional<Generator> generator;
  // False while the source that feeds the tag cannot be reached; the value is then the last good one.
  bool good = true;
};

class TagStore {
 public:
  explicit TagStore(uint64_t seed = 1) : rng_(seed) {}

  // Defines a tag (or gives an existing one a new value); ids count from 1 in order of definition.
  int Define(const std::string& name, double value, std::optional<Generator> generator = {});
  int Id(const std::string& name) const;  // -1 for an unknown name
  const Tag* Find(const std::string& name) const;
  const Tag* FindById(int id) const;
  bool Read(const std::string& name, double* value) const;
  // Stores the value, defining the tag when it is new; marks it changed. Returns the old value.
  std::optional<double> Write(const std::string& name, double value);

  // Sets the quality of a known tag; a change marks the tag changed. False for an unknown name.
  bool SetQuality(const std::string& name, bool good);

  // Advances the simulation by dt seconds; every generated tag is marked changed.
  void Tick(double dt);
  double Time() const { return time_; }
  void Seed(uint64_t seed) { rng_.seed(seed); }

  // Ids changed since the last call, in order of first change.
  std::vector<int> TakeChanged();
  const std::vector<Tag>& All() const { return tags_; }

 private:
  void MarkChanged(int id);
  double Uniform();  // [0, 1), the same on every platform for a seed
  std::vector<Tag> tags_;  // index = id - 1
  std::map<std::string, int> byName_;
  std::vector<int> changed_;
  std::vector<char> isChanged_;  // index = id - 1: in changed_ already, so marking is O(1)
  std::mt19937_64 rng_;
  double time_ = 0.0;
};

}  // namespace orv
