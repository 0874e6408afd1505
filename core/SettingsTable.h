// The faceplate's settings keys, in one table: each key's name, type, default and the member
// that holds it. The object's save and load and its constructor read it; so do the host's
// `set`, the host's reading of point settings and the generator of docs/settings.md. Built once
// as the library orvsettings (standard library and platform/ only), which module and host link.
#pragma once

#include <cstdint>
#include <variant>

#include "platform/CString.h"
#include "platform/Types.h"

class CIndicationWizard;

// Int, Short and Real are stored as numbers, Bool as an int that is 0 or 1, Text as the
// escaped text, Font as the 120 hexadecimal digits of the 60-byte font description.
enum class SettingType { Int, Short, Real, Bool, Text, Font };

// The member a key holds; its C++ type gives the document encoding.
using SettingMember = std::variant<int32_t CIndicationWizard::*, int16_t CIndicationWizard::*,
                                   double CIndicationWizard::*, CString CIndicationWizard::*,
                                   LOGFONT CIndicationWizard::*>;

// What a new faceplate holds.
struct SettingDefault {
  double number = 0;          // Int, Short, Bool and Real keys
  const char* text = "";      // Text keys, in the ANSI code page
  int32_t fontHeight = 0;     // Font keys: height and weight in the module's default face
  int32_t fontWeight = 0;
};

struct SettingKey {
  const char* name;  // the document key (case-sensitive), also the member's name
  SettingType type;
  SettingDefault value;
  SettingMember member;
  const char* meaning;  // one line for the user's documentation
};

constexpr int kSettingKeyCount = 47;
// Every key, in document order.
extern const SettingKey kSettingKeys[kSettingKeyCount];
// Null when there is no such key.
const SettingKey* FindSettingKey(const char* name);

// The one rule for the numbers of a settings document, as atoi and atof read them: leading
// white space, the longest leading number, the rest ignored; 0 when there is none. Ints
// saturate at the 32-bit range, a short keeps the low 16 bits of the int, a real is finite.
int32_t SettingTextToInt(const char* text);
int16_t SettingTextToShort(const char* text);
double SettingTextToReal(const char* text);

// The font codec of the document: the 60 bytes of the description in memory order, its 32-bit
// fields little-endian whatever the machine's order, as upper-case hexadecimal digits.
CString FontToHex(const LOGFONT& font);
// Overwrites as many leading bytes of the font as the text holds and gives their count; a text
// too long for the font changes nothing and gives -1, an empty one gives 0.
int HexToFont(const char* hex, LOGFONT& font);
