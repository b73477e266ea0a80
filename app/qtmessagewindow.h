// The hidden window of the high-resolution timer on Qt: a QObject of the creating
// (user-interface) thread that receives the timer's messages as posted events.
#pragma once

#include "support/highrestimer.h"

// Makes windows owned by the thread that calls the factory. Deleting a window drops the
// events still queued for it.
lumivo::THRWindowFactory QtHRWindowFactory();
