// The start-up form of the five run parameters.
#pragma once

#include "form/run_parameters.h"
#include "platform/console.h"

namespace histo {

// Draws the form, lets the user edit the five fields, and ends on Esc
// (*launch false) or F10 (*launch true); then runs the ending steps.
void RunParameterScreen(Console& console, RunParameters& params, bool* launch);

}  // namespace histo
