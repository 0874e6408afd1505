// Register images of tag values: the 16-bit words of an int16..float64 in either word order,
// and the tag's engineering value (raw * scale + offset). Nothing converts a double that does not fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/sources/SourcesConfig.h"

namespace orv {

// The raw number held in `words` (RegisterCount words); nullopt for a NaN or infinite float.
std::optional<double> DecodeWords(const uint16_t* words, RegisterType type, WordOrder order);
// Fills RegisterCount words; false with *why when the raw value does not fit the type.
bool EncodeWords(double raw, RegisterType type, WordOrder order, uint16_t* words, std::string* why);

// Engineering value of a binding from its words (registers) or its bit (coils, discrete inputs).
std::optional<double> DecodeValue(const TagBinding& binding, const uint16_t* words);
std::optional<double> DecodeBit(const TagBinding& binding, uint8_t bit);
// Words (or, for a coil, words[0] as 0/1) holding an engineering value; false with *why.
bool EncodeValue(const TagBinding& binding, double value, uint16_t* words, std::string* why);

}  // namespace orv
