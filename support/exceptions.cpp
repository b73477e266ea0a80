// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/exceptions.h"

namespace lumivo {

void ThrowListIndexError(int index)
{
    // Puts the index into the text in decimal; the function never returns.
    throw EStringListError("Listenindex überschreitet das Maximum (" + std::to_string(index) + ")");
}

}  // namespace lumivo
