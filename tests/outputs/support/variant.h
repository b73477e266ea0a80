// SPDX-License-Identifier: GPL-3.0-or-later
// The tagged values of DLLSendMessage, made as the host makes them.
#pragma once

#include "lumivo_plugin.h"

namespace lumivo::output::test {

inline LumivoVariant VariantI4(int32_t value)
{
    LumivoVariant v{};
    v.vt = LUMIVO_VT_I4;
    v.value.i4 = value;
    return v;
}

inline LumivoVariant VariantI8(int64_t value)
{
    LumivoVariant v{};
    v.vt = LUMIVO_VT_I8;
    v.value.i8 = value;
    return v;
}

}  // namespace lumivo::output::test
