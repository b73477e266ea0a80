// SPDX-License-Identifier: GPL-3.0-or-later
// Failures that reach the user as an error box. Messages are German.
#pragma once

#include <stdexcept>
#include <string>

namespace lumivo {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not an integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An index outside a list.
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// "Listenindex überschreitet das Maximum (index)".
[[noreturn]] void ThrowListIndexError(int index);

}  // namespace lumivo
