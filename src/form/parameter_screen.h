// The start-up form of the five run parameters.
#pragma once

#include <cstddef>
#include <string_view>

#include "form/run_parameters.h"
#include "platform/console.h"

namespace histo {

// Draws the form, lets the user edit the five fields, and ends on Esc
// (*launch false) or F10 (*launch true); then runs the ending steps.
void RunParameterScreen(Console& console, RunParameters& params, bool* launch);

// Whether the form takes `value` (code page 437) in field 1 to 5 as typed:
// no more characters than the field holds (or than `maxLength` when it is
// given), each of them one that the field accepts.
bool FieldTakes(int field, std::string_view value, size_t maxLength = 0);

}  // namespace histo
