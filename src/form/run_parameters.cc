/*
 * Completes the typed parameters in place; the letter is settled first because it goes in front:
 * "a" and "12" give "A12".
 */
#include "form/run_parameters.h"

namespace histo {

void FinishParameters(RunParameters& params) {
  if (params.FirstCardLetter.empty()) params.FirstCardLetter = ShortString<255>(" ");
  params.FirstCardLetter = UpperCaseText(params.FirstCardLetter.view());
  ShortString<255> card = params.FirstCardLetter;
  card.Append(params.FirstCard.view());
  params.FirstCard = card;
  params.TargetName.Append(".HIS");
}

}  // namespace histo
