// "Did you mean": the candidate a mistyped word was most likely meant to be.
#pragma once

#include <string>
#include <vector>

namespace orv {

// The candidate closest to `word` by edit distance when it is close enough to be a slip (at
// most a third of the word's letters, at least one), else empty.
std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean 'X'?)" for the closest candidate, or empty.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace orv
