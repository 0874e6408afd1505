/*
 * Compares a word with candidates in lower case and turns the nearest one within a length-based
 * limit into a hint for an error message. DidYouMean wraps the answer of ClosestWord. Both give an
 * empty string when nothing is near enough, so a caller can append the result unconditionally.
 */
#include "host/app/Spelling.h"

#include <algorithm>

namespace orv {

namespace {

// Edits between the two words, a swap of two neighbours counting as one (optimal string alignment).
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // "hte" against "the": d[2][2] becomes d[0][0] + 1 = 1, where two substitutions would cost
      // 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = std::string::npos;
  for (const std::string& c : candidates) {
    // Case is a slip too: mhh for MHH.
    const size_t d = EditDistance(Lower(word), Lower(c));
    // Strictly less, so the earlier candidate wins a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  // Three letters allow 1 edit, nine allow 3. Without candidates bestDistance stays npos, above
  // the limit.
  return bestDistance <= std::max<size_t>(1, word.size() / 3) ? best : "";
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string guess = ClosestWord(word, candidates);
  return guess.empty() ? "" : " (did you mean '" + guess + "'?)";
}

}  // namespace orv
