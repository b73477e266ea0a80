// SPDX-License-Identifier: GPL-3.0-or-later
// The test plug-ins whose entries throw a C++ exception: the same source as the others,
// compiled as C++.
#include "testplugin.c"
