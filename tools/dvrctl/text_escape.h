#pragma once

// dvrctl prints every text from a DVR escaped (see base/text_escape.h).

#include "base/text_escape.h"

namespace dvrctl {

using quenmar::EscapeText;

}  // namespace dvrctl
