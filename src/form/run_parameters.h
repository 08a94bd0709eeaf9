// The five run parameters, set on the parameter screen.
#pragma once

#include "common/short_string.h"

namespace histo {

struct RunParameters {
  ShortString<255> TargetName{"HISTO"};
  ShortString<255> SourceFilter{"HIS*.TXT"};
  ShortString<255> FirstCardLetter{};
  // The number while the screen runs; the whole first-card address text
  // (letter slot, then the digits as typed) after it.
  ShortString<255> FirstCard{"1"};
  ShortString<255> StateFileName{"ETAT.TXT"};
};

// The screen's ending steps: a blank letter when none, upper-cased; the
// letter put in front of the number; ".HIS" appended to the target.
void FinishParameters(RunParameters& params);

}  // namespace histo
