// Tag names of a point, formed by appending fixed suffixes to its device tag number.
#pragma once

#include "platform/CString.h"

// The measured value, the FAIL signal and the trend display of a point.
inline CString PvTagName(const CString& devNum) { return devNum + "_MES.PV"; }
inline CString FailTagName(const CString& devNum) { return devNum + "_AOL" + ".PV"; }
inline CString TrendDisplayName(const CString& devNum) { return devNum + "_H" + ".drw"; }

// The six limit and range tags, in the order MHH, MH, ML, MLL, Start, End.
inline constexpr int kLimitTagCount = 6;
inline constexpr const char* kLimitTagSuffixes[kLimitTagCount] = {".HH",  ".HI",   ".LO",
                                                                  ".LL", ".EULO", ".EUHI"};

// Sets each name to the tag number followed by its suffix.
inline void FormLimitTagNames(const CString& devNum, CString* const (&names)[kLimitTagCount]) {
  for (int i = 0; i < kLimitTagCount; ++i) *names[i] = devNum + kLimitTagSuffixes[i];
}
