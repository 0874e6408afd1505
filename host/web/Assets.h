// The page, its script and its style, compiled into the program from host/web/assets/.
#pragma once

#include <string>

namespace orv {

struct WebAssetTexts {
  std::string page, script, style;
};
const WebAssetTexts& WebAssets();

}  // namespace orv
