// One JSON object per recorded drawing primitive: the GDI call, its coordinates, its text in
// UTF-8, and the pen, brush, font and text colour in effect, colours as "#rrggbb".
#pragma once

#include "host/app/HostApp.h"
#include "platform/RecordingSurface.h"

namespace orv {

Json PrimitiveJson(const RecordedPrimitive& primitive);

}  // namespace orv
